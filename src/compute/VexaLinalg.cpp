// Matrix products and decompositions of VexaArrayOps.h through Armadillo (BLAS and LAPACK), on views of the
// arrays' buffers; products write straight into the result's buffer.

#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaDispatch.h"

namespace vx {

namespace {

// Only the third and fourth dimensions are checked, so a plain vector passes as an n x 1 matrix
// and empty matrices pass too; callers deal with empty ones themselves.
void check2D(const char *op, const Array &a)
{
    if (a.dims(2) != 1 || a.dims(3) != 1)
        throw Exception(std::string(op) + " needs 2-D matrices, got " + a.dims().toString());
}

// Integer operands are refused here, before promotion, so the common type comes from two floating
// types alone.
DType linalgType(const char *op, const Array &a, const Array &b)
{
    if (!dtypeIsFloat(a.type()) || !dtypeIsFloat(b.type()))
        throw Exception(std::string(op) + " needs f32 or f64 matrices, got " + dtypeName(a.type()) + " and " +
                        dtypeName(b.type()));
    return detail::promote(a.type(), b.type());
}

// The first letter stands for a, the second for b; T marks the operand that is transposed.
enum class Trans { NN, TN, NT };

Array product(const char *op, const Array &a, const Array &b, Trans tr)
{
    check2D(op, a);
    check2D(op, b);
    const DType t = linalgType(op, a, b);
    // Result and inner sizes are read after the transposition: for TN with a 5 x 3 and b 5 x 4, m
    // = 3, ka = kb = 5 and n = 4.
    const int64_t m = tr == Trans::TN ? a.dims(1) : a.dims(0);
    const int64_t ka = tr == Trans::TN ? a.dims(0) : a.dims(1);
    const int64_t kb = tr == Trans::NT ? b.dims(1) : b.dims(0);
    const int64_t n = tr == Trans::NT ? b.dims(0) : b.dims(1);
    if (ka != kb)
        throw Exception(std::string(op) + ": inner dimensions of " + a.dims().toString() + " and " +
                        b.dims().toString() + " differ");
    // Named locals rather than temporaries, because the Armadillo views below use their buffers
    // until the product is done.
    const Array ca = a.as(t), cb = b.as(t);
    Array out(Dims(m, n), t);
    if (out.isEmpty())
        return out;
    // With no inner elements each entry is an empty sum: 3 x 0 times 0 x 4 is a 3 x 4 matrix of
    // zeros, which out does not hold yet.
    if (ka == 0)
        return zeros(Dims(m, n), t);
    detail::dispatchFloat(t, op, [&](auto tag) {
        using T = decltype(tag);
        const arma::Mat<T> A = armaMat<T>(ca), B = armaMat<T>(cb);
        // C is a view of out's buffer, so the m x n given to out has to match the shape of the
        // product assigned to it.
        arma::Mat<T> C = armaMatMut<T>(out);
        switch (tr) {
        case Trans::NN:
            C = A * B;
            break;
        case Trans::TN:
            C = A.t() * B;
            break;
        case Trans::NT:
            C = A * B.t();
            break;
        }
    });
    return out;
}

// Returns the matrix's own type, so the callers can view its buffer as that type without
// converting it.
DType floatType(const char *op, const Array &a)
{
    check2D(op, a);
    if (!dtypeIsFloat(a.type()))
        throw Exception(std::string(op) + " needs an f32 or f64 matrix, got " + dtypeName(a.type()));
    return a.type();
}

} // namespace

Array matmul(const Array &a, const Array &b)
{
    return product("matmul", a, b, Trans::NN);
}
Array matmulTN(const Array &a, const Array &b)
{
    return product("matmulTN", a, b, Trans::TN);
}
Array matmulNT(const Array &a, const Array &b)
{
    return product("matmulNT", a, b, Trans::NT);
}

Array inverse(const Array &a)
{
    const DType t = floatType("inverse", a);
    if (a.dims(0) != a.dims(1))
        throw Exception("inverse needs a square matrix, got " + a.dims().toString());
    Array out(a.dims(), t);
    if (out.isEmpty())
        return out;
    detail::dispatchFloat(t, "inverse", [&](auto tag) {
        using T = decltype(tag);
        arma::Mat<T> r;
        // The inverse is built in r, and inv returns false for a singular matrix, which becomes an
        // exception before out is filled.
        if (!arma::inv(r, armaMat<T>(a)))
            throw Exception("inverse: matrix of " + a.dims().toString() + " is singular");
        armaMatMut<T>(out) = r;
    });
    return out;
}

// Full decomposition, a = u * diag(s) * vt: a 5 x 3 matrix gives u 5 x 5, s 3 x 1 in descending
// order and vt 3 x 3.
void svd(Array &u, Array &s, Array &vt, const Array &a)
{
    const DType t = floatType("svd", a);
    if (a.isEmpty())
        throw Exception("svd of an empty matrix");
    detail::dispatchFloat(t, "svd", [&](auto tag) {
        using T = decltype(tag);
        arma::Mat<T> U, V;
        arma::Col<T> S;
        if (!arma::svd(U, S, V, armaMat<T>(a), "std"))
            throw Exception("svd of " + a.dims().toString() + " did not converge");
        // Armadillo returns V itself, while callers get its transpose. The outputs are assigned
        // only from here on, so a failed decomposition leaves them as they were.
        const arma::Mat<T> Vt = V.t();
        u = fromArma(U);
        s = fromArma(arma::Mat<T>(S));
        vt = fromArma(Vt);
    });
}

namespace {

template <typename T> arma::Col<T> singularValues(const Array &a)
{
    arma::Col<T> S;
    if (!arma::svd(S, armaMat<T>(a)))
        throw Exception("singular values of " + a.dims().toString() + " did not converge");
    return S;
}

} // namespace

int64_t rank(const Array &a, double tol)
{
    const DType t = floatType("rank", a);
    if (a.isEmpty())
        return 0;
    return detail::dispatchFloat(t, "rank", [&](auto tag) {
        using T = decltype(tag);
        const arma::Col<T> S = singularValues<T>(a);
        int64_t r = 0;
        // Strictly greater counts: values 5, 0.3 and 1e-9 with tol 1e-6 give rank 2. The tolerance
        // is absolute, so scaling the matrix can change its rank.
        for (arma::uword i = 0; i < S.n_elem; ++i)
            r += double(S[i]) > tol ? 1 : 0;
        return r;
    });
}

// Through the economical SVD, so that the same absolute tolerance as rank() decides which values are zero.
Array pinverse(const Array &a, double tol)
{
    const DType t = floatType("pinverse", a);
    // The shape is transposed even when there is nothing to compute: 0 x 4 gives 4 x 0.
    if (a.isEmpty())
        return Array(Dims(a.dims(1), a.dims(0)), t);
    Array out;
    detail::dispatchFloat(t, "pinverse", [&](auto tag) {
        using T = decltype(tag);
        arma::Mat<T> U, V;
        arma::Col<T> S;
        if (!arma::svd_econ(U, S, V, armaMat<T>(a), "both", "std"))
            throw Exception("pinverse: svd of " + a.dims().toString() + " did not converge");
        // Values not above tol keep a zero reciprocal, which drops their directions instead of
        // blowing them up: 4 and 0.001 with tol 0.01 become 0.25 and 0.
        arma::Col<T> inv(S.n_elem, arma::fill::zeros);
        for (arma::uword i = 0; i < S.n_elem; ++i)
            if (double(S[i]) > tol)
                inv[i] = T(1) / S[i];
        const arma::Mat<T> P = V * arma::diagmat(inv) * U.t();
        out = fromArma(P);
    });
    return out;
}

} // namespace vx
