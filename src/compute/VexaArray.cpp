/*
 * Implements the typed, column-major array on top of reference-counted buffers. Copies, reshapes
 * and same-type casts hand out the same buffer, and every write obtains its pointer from
 * rawMutable, which replaces a shared or borrowed buffer with a private copy first. Element-wise
 * reads and casts turn the runtime type into a compile-time one through detail::dispatch, while
 * range reads and writes are strided byte copies that need only the element size. An array with
 * zero elements holds no buffer, so its raw pointer is null.
 */
#include "compute/VexaArray.h"

#include "compute/VexaBufferPool.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaDispatch.h"

#include <cstdlib>
#include <cstring>

namespace vx {

// ---- element types

size_t dtypeSize(DType t)
{
    switch (t) {
    case DType::f32:
        return 4;
    case DType::f64:
        return 8;
    case DType::b8:
        return 1;
    case DType::s32:
        return 4;
    case DType::u32:
        return 4;
    case DType::u8:
        return 1;
    case DType::u16:
        return 2;
    }
    // Reached only when an integer outside the enumerators was cast to DType; the switch has no
    // default, so a new enumerator needs its own case here.
    throw Exception("unknown element type code " + std::to_string(int(t)));
}

const char *dtypeName(DType t)
{
    switch (t) {
    case DType::f32:
        return "f32";
    case DType::f64:
        return "f64";
    case DType::b8:
        return "b8";
    case DType::s32:
        return "s32";
    case DType::u32:
        return "u32";
    case DType::u8:
        return "u8";
    case DType::u16:
        return "u16";
    }
    // Unlike dtypeSize this does not throw, so checkType can still build its message for a bad
    // type.
    return "unknown";
}

bool dtypeIsFloat(DType t)
{
    return t == DType::f32 || t == DType::f64;
}

// The codes have gaps (1, 3, 8 to 10), so each valid one is listed instead of testing a range. On
// false, out is left untouched; a null out just asks whether the code is valid.
bool dtypeFromCode(int code, DType *out)
{
    switch (code) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 6:
    case 7:
    case 11:
        if (out)
            *out = DType(code);
        return true;
    default:
        return false;
    }
}

// ---- Dims

int Dims::ndims() const
{
    // Scans from the last dimension down, so inner dimensions of 1 still count: 640x1x224x1 gives
    // 3.
    for (int i = 3; i > 0; --i)
        if (d[i] > 1)
            return i + 1;
    return 1;
}

bool Dims::operator==(const Dims &o) const
{
    return d[0] == o.d[0] && d[1] == o.d[1] && d[2] == o.d[2] && d[3] == o.d[3];
}

std::string Dims::toString() const
{
    return std::to_string(d[0]) + "x" + std::to_string(d[1]) + "x" + std::to_string(d[2]) + "x" + std::to_string(d[3]);
}

// ---- Array

Array::Array() : m_dims(0, 1, 1, 1) {}

Array::Array(const Dims &dims, DType type) : m_dims(dims), m_type(type)
{
    const size_t es = dtypeSize(type);
    size_t n = 1;
    for (int i = 0; i < 4; ++i) {
        if (dims[i] < 0)
            throw Exception("negative array dimension in " + dims.toString());
        // Dividing the limit keeps the test itself from overflowing. A zero dimension skips the
        // division and turns n into 0, after which the remaining dimensions are checked only for
        // being negative.
        if (dims[i] != 0 && n > (SIZE_MAX / es) / size_t(dims[i]))
            throw Exception("array of " + dims.toString() + " elements is too large");
        n *= size_t(dims[i]);
    }
    if (n > 0)
        m_buf = detail::allocateBuffer(n * es);
}

bool Array::isVector() const
{
    int larger = 0;
    // Counts dimensions that differ from 1, zero included: 5x1x1x1 and the empty 0x1x1x1 are
    // vectors, 1x1x1x1 is not.
    for (int i = 0; i < 4; ++i)
        larger += m_dims[i] != 1;
    return larger == 1;
}

const void *Array::raw() const
{
    return m_buf.get();
}

Array Array::borrowed(const Dims &dims, DType type, const void *host)
{
    for (int i = 0; i < 4; ++i)
        if (dims[i] < 0)
            throw Exception("negative array dimension in " + dims.toString());
    Array out;
    out.m_dims = dims;
    out.m_type = type;
    if (dims.elements() > 0) {
        if (!host)
            throw Exception("borrowed array of " + dims.toString() + " elements without memory");
        // The empty deleter leaves ownership with the caller. Casting const away is tolerable only
        // because m_borrowed makes rawMutable copy before it hands out a writable pointer.
        out.m_buf = std::shared_ptr<void>(const_cast<void *>(host), [](void *) {});
        out.m_borrowed = true;
    }
    return out;
}

// A borrowed buffer is copied even when this array is its sole holder, since the memory belongs to
// the caller. A pointer returned earlier does not detach again: if the array is copied afterwards,
// writes through that old pointer show in both, so fetch it anew.
void *Array::rawMutable()
{
    if (m_buf && (m_borrowed || m_buf.use_count() > 1)) {
        // Allocation comes before m_buf is replaced, so a throw here leaves the array as it was.
        std::shared_ptr<void> fresh = detail::allocateBuffer(bytes());
        std::memcpy(fresh.get(), m_buf.get(), bytes());
        m_buf = std::move(fresh);
        m_borrowed = false;
    }
    return m_buf.get();
}

void Array::host(void *dst) const
{
    if (bytes() > 0)
        std::memcpy(dst, m_buf.get(), bytes());
}

void Array::writeHost(const void *src, size_t n)
{
    // n counts bytes, not elements, and must not exceed bytes(). A null src is accepted when there
    // is nothing to copy.
    if (n > 0) {
        if (!src)
            throw Exception("null host pointer for an array of " + m_dims.toString());
        std::memcpy(rawMutable(), src, n);
    }
}

void Array::checkType(DType t) const
{
    if (t != m_type)
        throw Exception(std::string("element type mismatch: array holds ") + dtypeName(m_type) + ", accessed as " +
                        dtypeName(t));
}

double Array::scalarAsDouble() const
{
    if (isEmpty())
        throw Exception("scalar read from an empty array");
    // The tag's value is unused; only its type matters, selecting the pointer type through which
    // element 0 is read.
    return detail::dispatch(m_type, [&](auto tag) {
        using T = decltype(tag);
        return static_cast<double>(static_cast<const T *>(raw())[0]);
    });
}

Array Array::copy() const
{
    Array out(m_dims, m_type);
    // The new buffer has a single owner, so rawMutable returns it without another copy.
    host(out.rawMutable());
    return out;
}

// Two nested dispatches, source type outside and target type inside, give one loop per pair of
// types, with no type test per element. An empty array still comes back with the new type.
Array Array::as(DType type) const
{
    if (type == m_type)
        return *this;
    Array out(m_dims, type);
    const size_t n = size_t(elements());
    if (n == 0)
        return out;
    detail::dispatch(m_type, [&](auto from) {
        using From = decltype(from);
        const From *src = static_cast<const From *>(raw());
        detail::dispatch(type, [&](auto to) {
            using To = decltype(to);
            detail::mapLoop(src, static_cast<To *>(out.rawMutable()), int64_t(n),
                            [](From v) { return detail::convertValue<To>(v); });
        });
    });
    return out;
}

Array Array::reshaped(const Dims &dims) const
{
    for (int i = 0; i < 4; ++i)
        if (dims[i] < 0)
            throw Exception("negative array dimension in " + dims.toString());
    if (dims.elements() != elements())
        throw Exception("cannot reshape " + m_dims.toString() + " to " + dims.toString() + ": element counts differ");
    // Only the dimensions change, as the column-major order of the elements stays: 6x1x1x1 becomes
    // 2x3x1x1 with elements 0 and 1 in its first column. The first write to either array separates
    // them.
    Array out = *this;
    out.m_dims = dims;
    return out;
}

namespace {

void checkRange(const char *what, int64_t first, int64_t last, int64_t size)
{
    // Both ends are inclusive, so last must stay below size: 3..5 on a size of 5 is refused. A
    // dimension of size 0 has no valid range.
    if (first < 0 || last < first || last >= size)
        throw Exception(std::string(what) + " " + std::to_string(first) + ".." + std::to_string(last) + " outside 0.." +
                        std::to_string(size - 1));
}

// Copies `blocks` blocks of `blockBytes` bytes, each `srcStride`/`dstStride` bytes apart.
void copyBlocks(const char *src, size_t srcStride, char *dst, size_t dstStride, size_t blockBytes, size_t blocks)
{
    for (size_t b = 0; b < blocks; ++b)
        std::memcpy(dst + b * dstStride, src + b * srcStride, blockBytes);
}

} // namespace

// A range along dimension `dim` is `outer` blocks of `inner * count` contiguous elements, where inner is the
// product of the dimensions before dim.
Array Array::rows(int64_t first, int64_t last) const
{
    checkRange("rows", first, last, m_dims[0]);
    Dims od = m_dims;
    od[0] = last - first + 1;
    Array out(od, m_type);
    const size_t es = dtypeSize(m_type);
    // For rows 1..2 of a 4x3 f32 array the source starts at byte 4 and advances 16 bytes per
    // column, while the result advances 8; three blocks of 8 bytes are copied.
    copyBlocks(static_cast<const char *>(raw()) + size_t(first) * es, size_t(m_dims[0]) * es,
               static_cast<char *>(out.rawMutable()), size_t(od[0]) * es, size_t(od[0]) * es,
               size_t(m_dims[1] * m_dims[2] * m_dims[3]));
    return out;
}

Array Array::cols(int64_t first, int64_t last) const
{
    checkRange("columns", first, last, m_dims[1]);
    Dims od = m_dims;
    od[1] = last - first + 1;
    Array out(od, m_type);
    const size_t es = dtypeSize(m_type);
    const size_t inner = size_t(m_dims[0]) * es;
    // Here inner is the bytes of one column. Columns 1..2 of a 4x3x2 f32 array start at byte 16,
    // and two blocks of 32 bytes are read 48 bytes apart.
    copyBlocks(static_cast<const char *>(raw()) + size_t(first) * inner, size_t(m_dims[1]) * inner,
               static_cast<char *>(out.rawMutable()), size_t(od[1]) * inner, size_t(od[1]) * inner,
               size_t(m_dims[2] * m_dims[3]));
    return out;
}

Array Array::slices(int64_t first, int64_t last) const
{
    checkRange("slices", first, last, m_dims[2]);
    Dims od = m_dims;
    od[2] = last - first + 1;
    Array out(od, m_type);
    const size_t es = dtypeSize(m_type);
    const size_t inner = size_t(m_dims[0] * m_dims[1]) * es;
    // Chosen slices are contiguous within each index of the last dimension, so one block per such
    // index is enough.
    copyBlocks(static_cast<const char *>(raw()) + size_t(first) * inner, size_t(m_dims[2]) * inner,
               static_cast<char *>(out.rawMutable()), size_t(od[2]) * inner, size_t(od[2]) * inner, size_t(m_dims[3]));
    return out;
}

namespace {

Array sourceFor(const char *what, const Array &src, const Dims &expected, DType type)
{
    if (src.dims() != expected)
        throw Exception(std::string(what) + ": source of " + src.dims().toString() + " does not fit a range of " +
                        expected.toString());
    // With matching types this shares src's buffer instead of copying it.
    return src.as(type);
}

} // namespace

void Array::setRows(int64_t first, int64_t last, const Array &src)
{
    checkRange("rows", first, last, m_dims[0]);
    Dims rd = m_dims;
    rd[0] = last - first + 1;
    // Keeping s alive during the copy matters when src shares this array's buffer: the extra
    // reference makes rawMutable detach, so source and destination never overlap.
    const Array s = sourceFor("setRows", src, rd, m_type);
    const size_t es = dtypeSize(m_type);
    copyBlocks(static_cast<const char *>(s.raw()), size_t(rd[0]) * es,
               static_cast<char *>(rawMutable()) + size_t(first) * es, size_t(m_dims[0]) * es, size_t(rd[0]) * es,
               size_t(m_dims[1] * m_dims[2] * m_dims[3]));
}

void Array::setCols(int64_t first, int64_t last, const Array &src)
{
    checkRange("columns", first, last, m_dims[1]);
    Dims rd = m_dims;
    rd[1] = last - first + 1;
    // Shape and type are settled before rawMutable runs, so a mismatched source throws without
    // detaching or changing this array.
    const Array s = sourceFor("setCols", src, rd, m_type);
    const size_t inner = size_t(m_dims[0]) * dtypeSize(m_type);
    copyBlocks(static_cast<const char *>(s.raw()), size_t(rd[1]) * inner,
               static_cast<char *>(rawMutable()) + size_t(first) * inner, size_t(m_dims[1]) * inner,
               size_t(rd[1]) * inner, size_t(m_dims[2] * m_dims[3]));
}

void Array::setSlices(int64_t first, int64_t last, const Array &src)
{
    checkRange("slices", first, last, m_dims[2]);
    Dims rd = m_dims;
    rd[2] = last - first + 1;
    const Array s = sourceFor("setSlices", src, rd, m_type);
    // Bytes of one whole slice, the unit for both the offset and the strides below.
    const size_t inner = size_t(m_dims[0] * m_dims[1]) * dtypeSize(m_type);
    copyBlocks(static_cast<const char *>(s.raw()), size_t(rd[2]) * inner,
               static_cast<char *>(rawMutable()) + size_t(first) * inner, size_t(m_dims[2]) * inner,
               size_t(rd[2]) * inner, size_t(m_dims[3]));
}

// Drops only this array's reference; others sharing the buffer keep it. The element type is
// retained.
void Array::release()
{
    m_buf.reset();
    m_borrowed = false;
    m_dims = Dims(0, 1, 1, 1);
}

} // namespace vx
