#pragma once
// Whole-array operations of the compute layer. Everything throws vx::Exception on a type or shape mismatch.
//
// Type rules. Binary arithmetic of two arrays of the same type keeps the type; mixed types promote to the wider
// of the two in the order b8 < u8 < u16 < s32 < u32 < f32 < f64. An array combined with a scalar keeps the
// array's type (integer arrays round the scalar toward zero first). Comparisons and logical operations give b8.
// Arithmetic in f32 is done in single precision, in the order written (callers rely on float32 edge cases).
//
// Broadcasting. Two operands must have equal dims, or dims where one side is 1 (that side is repeated), as
// tile() would do without the copy.

#include "VexaArray.h"

namespace vx {

// ---- creation
Array constant(double value, const Dims &dims, DType type = DType::f32);
inline Array zeros(const Dims &dims, DType type = DType::f32) { return constant(0.0, dims, type); }
// Values 0, 1, 2, ... counting along dimension dim, repeated along the others (f32 by default).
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

Array abs(const Array &a);
Array sqrt(const Array &a);
Array exp(const Array &a);
Array log(const Array &a);
Array pow(const Array &a, double p);
Array floor(const Array &a);
Array ceil(const Array &a);
Array round(const Array &a); // half away from zero
Array isNaN(const Array &a); // b8
Array isInf(const Array &a); // b8
Array minOf(const Array &a, const Array &b); // element-wise
Array maxOf(const Array &a, const Array &b);
// cond ? a : b element-wise; cond is b8, a and b broadcast as above.
Array select(const Array &cond, const Array &a, const Array &b);
Array select(const Array &cond, const Array &a, double b);
// a[mask] = value in place (mask b8 of a's dims).
void assignWhere(Array &a, const Array &mask, double value);

// ---- reductions along one dimension (the result has that dimension 1)
Array sum(const Array &a, int dim = 0);     // f32 stays f32 (accumulated in double); integers give f64
Array mean(const Array &a, int dim = 0);    // f32 stays f32, others give f64
Array min(const Array &a, int dim = 0);     // NaN ignored unless all are NaN
Array max(const Array &a, int dim = 0);
Array stdev(const Array &a, int dim = 0);   // population form: divides by n
Array count(const Array &a, int dim = 0);   // non-zero elements, u32
// Maximum and its index along dim; ties go to the lowest index; idx is u32.
void max(Array &val, Array &idx, const Array &a, int dim = 0);
void min(Array &val, Array &idx, const Array &a, int dim = 0);
// Over all elements.
double sumAll(const Array &a);
double meanAll(const Array &a);
double minAll(const Array &a);
double maxAll(const Array &a);
bool anyTrue(const Array &a);
bool allTrue(const Array &a);
int64_t countAll(const Array &a);
double norm(const Array &a); // Euclidean norm of all elements

// ---- sorting (stable: equal keys keep their order)
Array sort(const Array &a, int dim = 0, bool ascending = true);
// Sorted values and the u32 positions they came from.
void sort(Array &out, Array &idx, const Array &a, int dim = 0, bool ascending = true);

// ---- gathering and shape
// Elements of a at the positions idx (any integer type or f32 holding integers) along dim.
Array lookup(const Array &a, const Array &idx, int dim = 0);
// Flat (column-major) indices of the non-zero elements, u32.
Array where(const Array &a);
Array join(int dim, const Array &a, const Array &b);
Array moddims(const Array &a, const Dims &dims); // shares the buffer
Array flat(const Array &a);                     // shares the buffer
Array transpose(const Array &a);                // 2-D
// Permutes dimensions: the result's dimension i is a's dimension di.
Array reorder(const Array &a, int d0, int d1, int d2 = 2, int d3 = 3);
Array tile(const Array &a, const Dims &repeats);

// ---- linear algebra (f32 or f64; the result has the operands' type)
Array matmul(const Array &a, const Array &b);   // a * b
Array matmulTN(const Array &a, const Array &b); // a' * b
Array matmulNT(const Array &a, const Array &b); // a * b'
Array inverse(const Array &a);                  // throws vx::Exception for a singular matrix
// a = u * diag(s) * vt, singular values descending, s is a column vector.
void svd(Array &u, Array &s, Array &vt, const Array &a);
// Singular values not larger than tol (absolute) count as zero.
int64_t rank(const Array &a, double tol = 1e-5);
Array pinverse(const Array &a, double tol = 1e-6);

// ---- random numbers from the process-wide default engine
void setSeed(uint64_t seed);
uint64_t getSeed();
// Uniform in [0, 1); the same seed gives the same stream.
Array randu(const Dims &dims, DType type = DType::f32);
Array randn(const Dims &dims, DType type = DType::f32);

} // namespace vx
