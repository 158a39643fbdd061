#pragma once
// The numerical container of the system: a typed array of up to four dimensions, column-major with dim0
// fastest, whose buffer is shared between copies and detached on the first write through a shared copy.
// Models, data sets and live frames hold their samples in it; the operations in VexaArrayOps.h work on whole
// buffers (Armadillo/BLAS/OpenCV inside), never element by element through virtual calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

// Element types. The numbers are the type codes of the stored array record and must not change.
enum class DType : int { f32 = 0, f64 = 2, b8 = 4, s32 = 5, u32 = 6, u8 = 7, u16 = 11 };

size_t dtypeSize(DType t);
const char *dtypeName(DType t);
bool dtypeIsFloat(DType t);
// True for the codes above; used by readers before they trust a stored code.
bool dtypeFromCode(int code, DType *out);

template <typename T> struct DTypeOf;
template <> struct DTypeOf<float> {
    static constexpr DType value = DType::f32;
};
template <> struct DTypeOf<double> {
    static constexpr DType value = DType::f64;
};
template <> struct DTypeOf<int32_t> {
    static constexpr DType value = DType::s32;
};
template <> struct DTypeOf<uint32_t> {
    static constexpr DType value = DType::u32;
};
template <> struct DTypeOf<uint8_t> {
    static constexpr DType value = DType::u8;
};
template <> struct DTypeOf<uint16_t> {
    static constexpr DType value = DType::u16;
};
template <> struct DTypeOf<bool> {
    static constexpr DType value = DType::b8;
}; // stored as one byte 0/1

// Dimensions; unspecified trailing dimensions are 1, an empty array is 0 x 1 x 1 x 1.
struct Dims {
    int64_t d[4] = {0, 1, 1, 1};
    Dims() = default;
    Dims(int64_t d0, int64_t d1 = 1, int64_t d2 = 1, int64_t d3 = 1) : d{d0, d1, d2, d3} {}
    int64_t operator[](int i) const { return d[i]; }
    int64_t &operator[](int i) { return d[i]; }
    int64_t elements() const { return d[0] * d[1] * d[2] * d[3]; }
    // Number of dimensions up to the last one larger than 1 (at least 1).
    int ndims() const;
    bool operator==(const Dims &o) const;
    bool operator!=(const Dims &o) const { return !(*this == o); }
    std::string toString() const; // "640x512x224x1"
};

class Array {
public:
    Array(); // empty f32
    // Allocated, contents undefined. Throws vx::Exception when the size is negative or cannot be allocated.
    Array(const Dims &dims, DType type);
    // Copies count = dims.elements() elements from host memory.
    template <typename T> Array(const Dims &dims, const T *host) : Array(dims, DTypeOf<T>::value)
    {
        writeHost(host, sizeof(T) * size_t(dims.elements()));
    }
    // A read-only view of host memory the caller owns, without copying it: a cube's samples that already are
    // the matrix a model reads. Writing through the view (or any array sharing it) copies first, so the memory
    // is never written. The caller keeps the memory alive and unchanged while any array shares the view.
    static Array borrowed(const Dims &dims, DType type, const void *host);
    bool isBorrowed() const { return m_borrowed; }

    DType type() const { return m_type; }
    const Dims &dims() const { return m_dims; }
    int64_t dims(int i) const { return m_dims[i]; }
    int64_t elements() const { return m_dims.elements(); }
    int numdims() const { return m_dims.ndims(); }
    size_t bytes() const { return size_t(elements()) * dtypeSize(m_type); }
    bool isEmpty() const { return elements() == 0; }
    bool isScalar() const { return elements() == 1; }
    bool isVector() const; // exactly one dimension differs from 1
    bool isSharedWith(const Array &o) const { return m_buf && m_buf == o.m_buf; }

    // Raw buffer access. The non-const form detaches a shared buffer first (copy on write).
    // Throws vx::Exception when T does not match type().
    template <typename T> const T *data() const
    {
        checkType(DTypeOf<T>::value);
        return static_cast<const T *>(raw());
    }
    // For reads through an array that is not const: data<T>() would pick the writing form and copy a shared
    // buffer (a whole cube, for a pixel matrix) only to read it. Never detaches, never allocates.
    template <typename T> const T *constData() const { return data<T>(); }
    template <typename T> T *data()
    {
        checkType(DTypeOf<T>::value);
        return static_cast<T *>(rawMutable());
    }
    const void *raw() const;
    void *rawMutable();

    // Host copies.
    void host(void *dst) const; // bytes() bytes
    template <typename T> std::vector<T> host() const
    {
        checkType(DTypeOf<T>::value);
        std::vector<T> v(static_cast<size_t>(elements()));
        if (!v.empty())
            host(v.data());
        return v;
    }
    // First element converted to T (any element type).
    template <typename T> T scalar() const { return static_cast<T>(scalarAsDouble()); }
    double scalarAsDouble() const;

    Array copy() const; // deep copy
    // Cast (shares the buffer when the type is already right). Float to integer truncates toward zero and
    // saturates at the type's range, NaN gives 0; integer to integer saturates; to b8 is value != 0.
    Array as(DType type) const;
    Array reshaped(const Dims &dims) const; // shares the buffer; element count must match (moddims)

    // Contiguous sub-ranges (inclusive first..last), always copies.
    Array rows(int64_t first, int64_t last) const;   // along dim0
    Array cols(int64_t first, int64_t last) const;   // along dim1
    Array slices(int64_t first, int64_t last) const; // along dim2
    Array row(int64_t i) const { return rows(i, i); }
    Array col(int64_t i) const { return cols(i, i); }
    // Writes src (dims must match the range) into the range.
    void setRows(int64_t first, int64_t last, const Array &src);
    void setCols(int64_t first, int64_t last, const Array &src);
    void setSlices(int64_t first, int64_t last, const Array &src);

    // Releases the buffer (the array becomes empty), as assigning an empty array does.
    void release();

private:
    void writeHost(const void *src, size_t bytes);
    void checkType(DType t) const;

    std::shared_ptr<void> m_buf;
    Dims m_dims;
    DType m_type = DType::f32;
    bool m_borrowed = false;
};

} // namespace vx
