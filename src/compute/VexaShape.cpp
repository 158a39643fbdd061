// Creation, gathering and shape operations of VexaArrayOps.h. Shape operations only move elements, so they work
// on the element size (1, 2, 4 or 8 bytes) rather than on the type, which keeps one loop per size.

#include "compute/VexaArrayOps.h"
#include "compute/VexaDispatch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx {

using detail::convertValue;
using detail::dispatch;

namespace {

// Must run before dim is used to index a Dims or passed to splitAt, which does no checking of its
// own.
void checkDim(const char *op, int dim)
{
    if (dim < 0 || dim > 3)
        throw Exception(std::string(op) + ": dimension " + std::to_string(dim) + " is not 0..3");
}

// Calls f(U{}) with an unsigned integer type of the element size of t.
template <typename F> void dispatchSize(DType t, F &&f)
{
    // f is instantiated for all four types, so its body must compile for each. Moving values as
    // unsigned integers copies their bits unchanged, NaN payloads included; the default case
    // serves the 8-byte types.
    switch (dtypeSize(t)) {
    case 1:
        f(uint8_t{});
        break;
    case 2:
        f(uint16_t{});
        break;
    case 4:
        f(uint32_t{});
        break;
    default:
        f(uint64_t{});
        break;
    }
}

// inner = product of dims before dim, outer = product of dims after it.
void splitAt(const Dims &d, int dim, int64_t &inner, int64_t &outer)
{
    inner = 1;
    outer = 1;
    for (int i = 0; i < dim; ++i)
        inner *= d[i];
    for (int i = dim + 1; i < 4; ++i)
        outer *= d[i];
}

// Reads idx as a flat list, whatever its shape, and checks every entry against size, so lookup can
// index without further tests.
std::vector<int64_t> indexList(const Array &idx, int64_t size, const char *op)
{
    if (idx.type() == DType::b8)
        throw Exception(std::string(op) + ": indices must be numbers, not b8");
    std::vector<int64_t> out(size_t(idx.elements()));
    dispatch(idx.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = idx.constData<T>();
        for (size_t i = 0; i < out.size(); ++i) {
            const double v = double(p[i]);
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // rejected. The check precedes truncation: with size 5, 4.9 is accepted and becomes 4,
            // while 5.0 and -0.5 throw.
            if (!(v >= 0.0 && v < double(size)))
                throw Exception(std::string(op) + ": index " + std::to_string(v) + " outside 0.." +
                                std::to_string(size - 1));
            out[i] = int64_t(v);
        }
    });
    return out;
}

} // namespace

// ---- creation

Array constant(double value, const Dims &dims, DType type)
{
    Array out(dims, type);
    const int64_t n = out.elements();
    dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        const T v = convertValue<T>(value);
        T *p = out.data<T>();
        for (int64_t i = 0; i < n; ++i)
            p[i] = v;
    });
    return out;
}

// Each element gets its own coordinate along dim. A 2 x 3 array with dim 1 holds 0, 0, 1, 1, 2, 2
// in memory order.
Array range(const Dims &dims, int dim, DType type)
{
    checkDim("range", dim);
    Array out(dims, type);
    int64_t inner, outer;
    splitAt(dims, dim, inner, outer);
    const int64_t len = dims[dim];
    dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        T *p = out.data<T>();
        for (int64_t o = 0; o < outer; ++o)
            for (int64_t k = 0; k < len; ++k) {
                // One conversion serves the whole run of inner elements that share this
                // coordinate.
                const T v = convertValue<T>(double(k));
                T *q = p + (o * len + k) * inner;
                for (int64_t i = 0; i < inner; ++i)
                    q[i] = v;
            }
    });
    return out;
}

Array identity(int64_t n, DType type)
{
    Array out = zeros(Dims(n, n), type);
    dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        T *p = out.data<T>();
        // Diagonal elements lie n + 1 apart in memory: for n = 3 the ones go to offsets 0, 4 and
        // 8.
        for (int64_t i = 0; i < n; ++i)
            p[i * n + i] = convertValue<T>(1.0);
    });
    return out;
}

// ---- gathering

Array lookup(const Array &a, const Array &idx, int dim)
{
    // dim has to be valid before the next line uses it to fetch the size that the indices are
    // checked against.
    checkDim("lookup", dim);
    const std::vector<int64_t> ix = indexList(idx, a.dims(dim), "lookup");
    Dims od = a.dims();
    // The result is as long along dim as the index list, which may repeat or reorder entries. For
    // a 3 x 4 array and indices 3, 0, 0 along dim 1, the result is 3 x 3: column 3, then column 0
    // twice.
    od[dim] = int64_t(ix.size());
    Array out(od, a.type());
    int64_t inner, outer;
    splitAt(a.dims(), dim, inner, outer);
    const int64_t len = a.dims(dim), m = od[dim];
    dispatchSize(a.type(), [&](auto tag) {
        using U = decltype(tag);
        const U *src = static_cast<const U *>(a.raw());
        U *dst = static_cast<U *>(out.rawMutable());
        for (int64_t o = 0; o < outer; ++o) {
            const U *s = src + o * len * inner;
            U *d = dst + o * m * inner;
            if (inner == 1) {
                for (int64_t k = 0; k < m; ++k)
                    d[k] = s[ix[size_t(k)]];
            } else {
                // Along a higher dim each index selects a contiguous slab of inner elements,
                // copied in one go.
                for (int64_t k = 0; k < m; ++k)
                    std::memcpy(d + k * inner, s + ix[size_t(k)] * inner, size_t(inner) * sizeof(U));
            }
        }
    });
    return out;
}

// Returns the flat memory offsets of the nonzero elements in ascending order. For a 2 x 2 array
// stored as 0, 5, 0, 7 the result is 1, 3. NaN counts as nonzero.
Array where(const Array &a)
{
    std::vector<uint32_t> found;
    const int64_t n = a.elements();
    if (n > int64_t(UINT32_MAX))
        throw Exception("where: array of " + a.dims().toString() + " has more elements than u32 indices reach");
    dispatch(a.type(), [&](auto tag) {
        using T = decltype(tag);
        const T *p = a.constData<T>();
        for (int64_t i = 0; i < n; ++i)
            if (p[i] != T(0))
                found.push_back(uint32_t(i));
    });
    return Array(Dims(int64_t(found.size())), found.data());
}

Array join(int dim, const Array &a, const Array &b)
{
    checkDim("join", dim);
    // An empty operand short-circuits the call: the other one is returned with its own type,
    // before the dimension check and the type promotion.
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    for (int i = 0; i < 4; ++i)
        if (i != dim && a.dims(i) != b.dims(i))
            throw Exception("join along " + std::to_string(dim) + ": dimensions " + a.dims().toString() + " and " +
                            b.dims().toString() + " do not match");
    // Both inputs are brought to the common type first, so the rest can copy raw bytes using a
    // single element size.
    const DType t = detail::promote(a.type(), b.type());
    const Array ca = a.as(t), cb = b.as(t);
    Dims od = a.dims();
    od[dim] = a.dims(dim) + b.dims(dim);
    Array out(od, t);
    int64_t inner, outer;
    // inner and outer leave out dim itself, and the other dims are equal, so the split of od holds
    // for both inputs.
    splitAt(od, dim, inner, outer);
    const size_t es = dtypeSize(t);
    const size_t ba = size_t(inner * a.dims(dim)) * es, bb = size_t(inner * b.dims(dim)) * es;
    const char *pa = static_cast<const char *>(ca.raw());
    const char *pb = static_cast<const char *>(cb.raw());
    char *po = static_cast<char *>(out.rawMutable());
    // Alternates one slab of a with one of b. Joining 2 x 3 x 2 and 2 x 1 x 2 along dim 1 copies 6
    // elements, then 2, and does so twice.
    for (int64_t o = 0; o < outer; ++o) {
        std::memcpy(po, pa + o * ba, ba);
        po += ba;
        std::memcpy(po, pb + o * bb, bb);
        po += bb;
    }
    return out;
}

// ---- shape

Array moddims(const Array &a, const Dims &dims)
{
    return a.reshaped(dims);
}

Array flat(const Array &a)
{
    return a.reshaped(Dims(a.elements()));
}

Array transpose(const Array &a)
{
    if (a.dims(2) != 1 || a.dims(3) != 1)
        throw Exception("transpose needs a 2-D array, got " + a.dims().toString());
    return reorder(a, 1, 0, 2, 3);
}

// Result axis i is input axis p[i]. The loops walk the result in memory order and find each source
// element through the input strides, permuted the same way.
Array reorder(const Array &a, int d0, int d1, int d2, int d3)
{
    const int p[4] = {d0, d1, d2, d3};
    bool seen[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        // The range tests come first so that seen is indexed only with 0..3. Four in-range values
        // without a repeat must be a permutation.
        if (p[i] < 0 || p[i] > 3 || seen[p[i]])
            throw Exception("reorder: " + std::to_string(d0) + "," + std::to_string(d1) + "," + std::to_string(d2) +
                            "," + std::to_string(d3) + " is not a permutation of 0,1,2,3");
        seen[p[i]] = true;
    }
    if (p[0] == 0 && p[1] == 1 && p[2] == 2 && p[3] == 3)
        return a;
    const Dims &id = a.dims();
    int64_t inStride[4];
    inStride[0] = 1;
    for (int i = 1; i < 4; ++i)
        inStride[i] = inStride[i - 1] * id[i - 1];
    const Dims od(id[p[0]], id[p[1]], id[p[2]], id[p[3]]);
    Array out(od, a.type());
    if (out.isEmpty())
        return out;
    // For a 2 x 3 x 4 input and order 2, 0, 1, the input strides 1, 2, 6 give s0 = 6, s1 = 1 and
    // s2 = 2. Result element (3, 1, 2) then reads offset 3 * 6 + 1 * 1 + 2 * 2 = 23, which is
    // input element (1, 2, 3).
    const int64_t s0 = inStride[p[0]], s1 = inStride[p[1]], s2 = inStride[p[2]], s3 = inStride[p[3]];
    dispatchSize(a.type(), [&](auto tag) {
        using U = decltype(tag);
        const U *src = static_cast<const U *>(a.raw());
        U *dst = static_cast<U *>(out.rawMutable());
        // Cache-blocked over the first two result axes, which is where a transpose-like move is costly.
        constexpr int64_t B = 32;
        for (int64_t j3 = 0; j3 < od[3]; ++j3)
            for (int64_t j2 = 0; j2 < od[2]; ++j2) {
                const U *s = src + j2 * s2 + j3 * s3;
                U *d = dst + (j3 * od[2] + j2) * od[1] * od[0];
                // The first result axis is contiguous in the source, so whole columns can be
                // copied. This also covers a moved axis whose preceding input dims are all 1.
                if (s0 == 1) {
                    for (int64_t j1 = 0; j1 < od[1]; ++j1)
                        std::memcpy(d + j1 * od[0], s + j1 * s1, size_t(od[0]) * sizeof(U));
                    continue;
                }
                for (int64_t b1 = 0; b1 < od[1]; b1 += B)
                    for (int64_t b0 = 0; b0 < od[0]; b0 += B) {
                        // Clips the last block: with 70 columns the blocks cover 0..31, 32..63 and
                        // 64..69.
                        const int64_t e1 = std::min(od[1], b1 + B), e0 = std::min(od[0], b0 + B);
                        for (int64_t j1 = b1; j1 < e1; ++j1)
                            for (int64_t j0 = b0; j0 < e0; ++j0)
                                d[j1 * od[0] + j0] = s[j1 * s1 + j0 * s0];
                    }
            }
    });
    return out;
}

// The result is written front to back, and the modulo of each result coordinate picks the source
// column. A zero repeat count is allowed and gives an empty result.
Array tile(const Array &a, const Dims &repeats)
{
    for (int i = 0; i < 4; ++i)
        if (repeats[i] < 0)
            throw Exception("tile: negative repeat count in " + repeats.toString());
    const Dims &id = a.dims();
    const Dims od(id[0] * repeats[0], id[1] * repeats[1], id[2] * repeats[2], id[3] * repeats[3]);
    Array out(od, a.type());
    if (out.isEmpty())
        return out;
    if (id[0] == 1) {
        // Single-element columns (a 1 x W x L plane spread over the bands) are filled, not copied one by one.
        dispatchSize(a.type(), [&](auto tag) {
            using U = decltype(tag);
            const U *src = static_cast<const U *>(a.raw());
            U *dst = static_cast<U *>(out.rawMutable());
            for (int64_t j3 = 0; j3 < od[3]; ++j3)
                for (int64_t j2 = 0; j2 < od[2]; ++j2)
                    for (int64_t j1 = 0; j1 < od[1]; ++j1) {
                        const U v = src[((j3 % id[3]) * id[2] + j2 % id[2]) * id[1] + j1 % id[1]];
                        std::fill(dst, dst + od[0], v);
                        dst += od[0];
                    }
        });
        return out;
    }
    const size_t es = dtypeSize(a.type());
    const size_t colBytes = size_t(id[0]) * es;
    const char *src = static_cast<const char *>(a.raw());
    char *dst = static_cast<char *>(out.rawMutable());
    for (int64_t j3 = 0; j3 < od[3]; ++j3)
        for (int64_t j2 = 0; j2 < od[2]; ++j2)
            for (int64_t j1 = 0; j1 < od[1]; ++j1) {
                // For a 2 x 3 input repeated 2 x 2, result column 4 comes from source column 4 % 3
                // = 1, and the loop below writes that column twice to fill 4 rows.
                const int64_t sc = ((j3 % id[3]) * id[2] + j2 % id[2]) * id[1] + j1 % id[1];
                const char *s = src + size_t(sc) * colBytes;
                for (int64_t r = 0; r < repeats[0]; ++r) {
                    std::memcpy(dst, s, colBytes);
                    dst += colBytes;
                }
            }
    return out;
}

} // namespace vx
