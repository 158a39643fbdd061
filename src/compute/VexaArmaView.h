#pragma once
// Armadillo views of an Array's buffer, for the .cpp files that compute (never include this in a header that
// others include: Armadillo is heavy). A view wraps the buffer without a copy (advanced constructor,
// copy_aux_mem = false, strict = true, so Armadillo never reallocates it); both are column-major, so an array
// of B x N (dim0 fastest) is an arma::Mat of B rows and N columns, i.e. samples as columns.
//
// The read views take a const Array and must not be written through. The write views (…Mut) detach a shared
// buffer first (copy on write), so writes never reach other copies of the array. A view is only valid while
// the array keeps that buffer: do not reshape, assign or release the array while a view is in use.
//
// Element types: float, double, int32_t, uint32_t, uint8_t, uint16_t (b8 has no Armadillo type; cast it first).

#ifndef ARMA_WARN_LEVEL
#define ARMA_WARN_LEVEL 1 // failures are reported as vx::Exception, not printed
#endif
#include <armadillo>

#include "compute/VexaArray.h"
#include "compute/VexaComputeException.h"

#include <type_traits>

namespace vx {

namespace detail {
template <typename T> inline T *viewPointer(const Array &a)
{
    static_assert(!std::is_same_v<T, bool>, "b8 arrays have no Armadillo view; cast them first");
    return const_cast<T *>(a.constData<T>()); // throws vx::Exception when T is not the array's type
}
} // namespace detail

// dims(0) rows, all further dimensions flattened into columns.
template <typename T> inline const arma::Mat<T> armaMat(const Array &a)
{
    return arma::Mat<T>(detail::viewPointer<T>(a), arma::uword(a.dims(0)),
                        arma::uword(a.dims(1) * a.dims(2) * a.dims(3)), false, true);
}
template <typename T> inline arma::Mat<T> armaMatMut(Array &a)
{
    return arma::Mat<T>(a.data<T>(), arma::uword(a.dims(0)), arma::uword(a.dims(1) * a.dims(2) * a.dims(3)), false,
                        true);
}

// Any rows x cols split of the buffer (rows * cols must equal the element count).
template <typename T> inline const arma::Mat<T> armaMat(const Array &a, int64_t rows, int64_t cols)
{
    if (rows < 0 || cols < 0 || rows * cols != a.elements())
        throw Exception("a " + std::to_string(rows) + " x " + std::to_string(cols) + " view does not fit an array of " +
                        a.dims().toString());
    return arma::Mat<T>(detail::viewPointer<T>(a), arma::uword(rows), arma::uword(cols), false, true);
}

// All elements as one column.
template <typename T> inline const arma::Col<T> armaCol(const Array &a)
{
    return arma::Col<T>(detail::viewPointer<T>(a), arma::uword(a.elements()), false, true);
}
template <typename T> inline arma::Col<T> armaColMut(Array &a)
{
    return arma::Col<T>(a.data<T>(), arma::uword(a.elements()), false, true);
}

// dims(0) rows, dims(1) columns, dims(2) * dims(3) slices.
template <typename T> inline const arma::Cube<T> armaCube(const Array &a)
{
    return arma::Cube<T>(detail::viewPointer<T>(a), arma::uword(a.dims(0)), arma::uword(a.dims(1)),
                         arma::uword(a.dims(2) * a.dims(3)), false, true);
}
template <typename T> inline arma::Cube<T> armaCubeMut(Array &a)
{
    return arma::Cube<T>(a.data<T>(), arma::uword(a.dims(0)), arma::uword(a.dims(1)),
                         arma::uword(a.dims(2) * a.dims(3)), false, true);
}

// Copies of Armadillo results into arrays (rows x cols, or rows x cols x slices).
template <typename T> inline Array fromArma(const arma::Mat<T> &m)
{
    return Array(Dims(int64_t(m.n_rows), int64_t(m.n_cols)), m.memptr());
}
template <typename T> inline Array fromArma(const arma::Cube<T> &c)
{
    return Array(Dims(int64_t(c.n_rows), int64_t(c.n_cols), int64_t(c.n_slices)), c.memptr());
}

} // namespace vx
