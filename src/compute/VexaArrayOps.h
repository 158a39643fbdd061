#pragma once
// Whole-array operations of the compute layer. Everything throws vx::Exception on a type or shape mismatch.
//
// Type rules. Binary arithmetic of two arrays of the same type keeps the type; mixed types promote to the wider
// of the two in the order b8 < u8 < u16 < s32 < u32 < f32 < f64. An array combined with a scalar keeps the
// array's type (integer arrays round the scalar toward zero first). Comparisons and logical operations give b8.
// Arithmetic in f32 is done in single precision, in the order written (callers rely on float32 edge cases).
// Integer (and b8) arithmetic is computed in double and stored with the saturating cast of Array::as, so it
// never wraps and integer division by zero is defined (x / 0 saturates, 0 / 0 gives 0).
// A floating array compares with a scalar in its own precision (x == 0.1 on f32 compares with 0.1f); an integer
// array compares with the scalar exactly (s32 2 < 2.5 is true).
//
// Broadcasting. Two operands must have equal dims, or dims where one side is 1 (that side is repeated), as
// tile() would do without the copy.

#include "compute/VexaArray.h"

namespace vx {

// ---- creation
Array constant(double value, const Dims &dims, DType type = DType::f32);
inline Array zeros(const Dims &dims, DType type = DType::f32)
{
    return constant(0.0, dims, type);
}
// Values 0, 1, 2, ... counting along dimension dim, repeated along the others (f32 by default).
// constant() converts value with the saturating cast of Array::as.
Array range(const Dims &dims, int dim = 0, DType type = DType::f32);
// Identity matrix n x n.
Array identity(int64_t n, DType type = DType::f32);

// ---- element-wise arithmetic and functions
Array operator+(const Array &a, const Array &b);
Array operator-(const Array &a, const Array &b);
Array operator*(const Array &a, const Array &b); // element-wise
Array operator/(const Array &a, const Array &b);
Array operator+(const Array &a, double s);
Array operator-(const Array &a, double s);
Array operator*(const Array &a, double s);
Array operator/(const Array &a, double s);
Array operator+(double s, const Array &a);
Array operator-(double s, const Array &a);
Array operator*(double s, const Array &a);
Array operator/(double s, const Array &a);
Array operator-(const Array &a);

Array operator<(const Array &a, const Array &b);
Array operator<=(const Array &a, const Array &b);
Array operator>(const Array &a, const Array &b);
Array operator>=(const Array &a, const Array &b);
Array operator==(const Array &a, const Array &b);
Array operator!=(const Array &a, const Array &b);
Array operator<(const Array &a, double s);
Array operator<=(const Array &a, double s);
Array operator>(const Array &a, double s);
Array operator>=(const Array &a, double s);
Array operator==(const Array &a, double s);
Array operator!=(const Array &a, double s);
Array operator&&(const Array &a, const Array &b);
Array operator||(const Array &a, const Array &b);
Array operator!(const Array &a);

// abs, floor, ceil and round keep the type (the last three change only floating values); sqrt, exp, log and
// pow keep f32/f64 and give f32 for integer arrays.
Array abs(const Array &a);
Array sqrt(const Array &a);
Array exp(const Array &a);
Array log(const Array &a);
Array pow(const Array &a, double p);
Array floor(const Array &a);
Array ceil(const Array &a);
Array round(const Array &a);                 // half away from zero
Array isNaN(const Array &a);                 // b8
Array isInf(const Array &a);                 // b8
Array minOf(const Array &a, const Array &b); // element-wise
Array maxOf(const Array &a, const Array &b);
// cond ? a : b element-wise; cond is b8, a and b broadcast as above.
Array select(const Array &cond, const Array &a, const Array &b);
Array select(const Array &cond, const Array &a, double b);
// a[mask] = value in place (mask of a's dims, any type, non-zero selects; value is cast like Array::as).
// Detaches a shared buffer first.
void assignWhere(Array &a, const Array &mask, double value);

// ---- reductions along one dimension (the result has that dimension 1)
Array sum(const Array &a, int dim = 0);  // f32 stays f32 (accumulated in double); integers give f64
Array mean(const Array &a, int dim = 0); // f32 stays f32, others give f64
Array min(const Array &a, int dim = 0);  // NaN ignored unless all are NaN
Array max(const Array &a, int dim = 0);
Array stdev(const Array &a, int dim = 0); // population form: divides by n
Array count(const Array &a, int dim = 0); // non-zero elements, u32
// Maximum and its index along dim; ties go to the lowest index; idx is u32.
void max(Array &val, Array &idx, const Array &a, int dim = 0);
void min(Array &val, Array &idx, const Array &a, int dim = 0);
// Over all elements, in double. min/max ignore NaN; minAll/maxAll/meanAll of an empty array are NaN,
// allTrue of an empty array is true.
double sumAll(const Array &a);
double meanAll(const Array &a);
double minAll(const Array &a);
double maxAll(const Array &a);
bool anyTrue(const Array &a);
bool allTrue(const Array &a);
int64_t countAll(const Array &a);
double norm(const Array &a); // Euclidean norm of all elements

// ---- sorting (stable: equal keys keep their order; NaN sorts last in both directions)
Array sort(const Array &a, int dim = 0, bool ascending = true);
// Sorted values and the u32 positions they came from.
void sort(Array &out, Array &idx, const Array &a, int dim = 0, bool ascending = true);

// ---- gathering and shape
// Elements of a at the positions idx (any integer type or f32 holding integers; all elements of idx in order)
// along dim; the result has dims(dim) = idx.elements(). Throws for an index outside 0..a.dims(dim)-1.
Array lookup(const Array &a, const Array &idx, int dim = 0);
// Flat (column-major) indices of the non-zero elements, u32.
Array where(const Array &a);
// The other dims must match; types promote as in arithmetic; an empty operand gives the other one.
Array join(int dim, const Array &a, const Array &b);
Array moddims(const Array &a, const Dims &dims); // shares the buffer
Array flat(const Array &a);                      // shares the buffer
Array transpose(const Array &a);                 // 2-D
// Permutes dimensions: the result's dimension i is a's dimension di (out(j0, j1, j2, j3) = a(i) with
// i[d0] = j0, i[d1] = j1, ...). reorder(a, 1, 0, 2) turns a W x B x L cube into B x W x L.
Array reorder(const Array &a, int d0, int d1, int d2 = 2, int d3 = 3);
Array tile(const Array &a, const Dims &repeats); // result dims(i) = a.dims(i) * repeats[i]

// ---- linear algebra (f32 or f64, 2-D; the result has the operands' type, f32 with f64 gives f64)
Array matmul(const Array &a, const Array &b);   // a * b
Array matmulTN(const Array &a, const Array &b); // a' * b
Array matmulNT(const Array &a, const Array &b); // a * b'
Array inverse(const Array &a);                  // throws vx::Exception for a singular matrix
// a = u * diag(s) * vt for a of M x N: u is M x M, s min(M, N) x 1 descending, vt N x N.
void svd(Array &u, Array &s, Array &vt, const Array &a);
// Tolerances are absolute, not relative to the largest singular value: singular values not larger than tol
// count as zero. pinverse inverts only the singular values above tol (through the SVD) and gives N x M.
int64_t rank(const Array &a, double tol = 1e-5);
Array pinverse(const Array &a, double tol = 1e-6);

// ---- random numbers from the process-wide default engine
// The engine is std::mt19937_64 (its output is fixed by the C++ standard), seeded with 0 at start. Every call
// continues the stream, filling elements in column-major order, so the same seed followed by the same calls
// gives the same values. Calls are serialised by a lock. Only f32 and f64 are produced.
void setSeed(uint64_t seed);
uint64_t getSeed(); // the last seed set
// Uniform in [0, 1): f32 from the top 24 bits of one draw, f64 from the top 53.
Array randu(const Dims &dims, DType type = DType::f32);
// Standard normal (Box-Muller, two draws per pair of elements).
Array randn(const Dims &dims, DType type = DType::f32);

} // namespace vx
