/*
 * Manages a cube's sample buffer and the operations that work on it in host memory: copying,
 * cropping, reading one pixel's spectrum and searching for constant columns. Large buffers are
 * recorded by address in a process-wide table, which tells freeSamples whether a block goes to the
 * compute layer's store or back to the heap; reuseSamples draws from that store before it
 * allocates. Replacing samples goes through setData, which frees the old block and drops the
 * histograms built from it. Offsets are computed from layout, width, lines and bands, so these
 * have to describe the buffer whenever it is read.
 */
#include "images/VexaSpectralCube.h"

#include "compute/VexaBufferPool.h"

#include <QImage>
#include <QLoggingCategory>
#include <QtDebug>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// Cubes are cloned for every reference and often per frame: their trace stays silent unless asked for
// (QT_LOGGING_RULES="vexa.cube.info=true").
Q_LOGGING_CATEGORY(vexaCubeTrace, "vexa.cube", QtWarningMsg)

// Sample buffers are aligned for vector loads; aligned_alloc wants the size as a multiple of the alignment.
constexpr size_t sampleAlignment = 64;
constexpr size_t hugePageBytes = size_t(2) << 20;
constexpr size_t hugeBufferBytes = size_t(8) << 20;

// The sizes of the large sample buffers handed out, so that freeSamples can keep them for reuse (reuseSamples)
// in the compute layer's store instead of returning them to the system.
struct LargeBuffers {
    // Guards sizes, since cubes on different threads share this one table.
    std::mutex mutex;
    // Maps a buffer's address to its full capacity, which can exceed the bytes asked for. An entry
    // exists only while the buffer is handed out.
    std::unordered_map<void *, size_t> sizes;
};

LargeBuffers &largeBuffers()
{
    static LargeBuffers *const b = new LargeBuffers; // outlives the cubes held by other statics
    return *b;
}

// Records a large buffer and passes the pointer through, so that it can wrap a return value. Null
// is passed on without an entry.
void *rememberedLarge(void *p, size_t bytes)
{
    if (p) {
        LargeBuffers &b = largeBuffers();
        std::lock_guard<std::mutex> lock(b.mutex);
        b.sizes[p] = bytes;
    }
    return p;
}

// Walks the bands of one pixel with the stride of the interleave: 1 sample for BIP, width for BIL,
// a whole plane for BSQ. With width 4 and 3 bands, pixel (1, 2) starts at sample 27 in BIP and at
// 25 in BIL. The caller has checked the coordinates and the room in out.
template <typename T> bool readSpectrum(const VexaSpectralCube &c, int x, int y, double *out)
{
    const T *d = static_cast<const T *>(c.data);
    const qint64 w = c.width, l = c.lines, nb = c.bands;
    switch (c.layout) {
    case VexaLayoutBIP: {
        const T *p = d + (qint64(y) * w + x) * nb;
        for (qint64 b = 0; b < nb; ++b)
            out[b] = double(p[b]);
        return true;
    }
    case VexaLayoutBIL: {
        const T *p = d + qint64(y) * nb * w + x;
        for (qint64 b = 0; b < nb; ++b)
            out[b] = double(p[b * w]);
        return true;
    }
    case VexaLayoutBSQ: {
        const T *p = d + qint64(y) * w + x;
        const qint64 plane = w * l;
        for (qint64 b = 0; b < nb; ++b)
            out[b] = double(p[b * plane]);
        return true;
    }
    default:
        return false;
    }
}

// Copies the rectangle keeping the interleave; elem is the sample size in bytes.
void cropCopy(const VexaSpectralCube &c, int x, int y, int w, int h, char *dst, size_t elem)
{
    const char *src = static_cast<const char *>(c.data);
    const qint64 W = c.width, L = c.lines, B = c.bands;
    switch (c.layout) {
    case VexaLayoutBIP: {
        // In BIP all bands of the cut pixels lie side by side, so one copy serves a whole line;
        // the other interleaves need one copy per line and band.
        const size_t row = size_t(w) * B * elem;
        for (qint64 yy = y; yy < y + h; ++yy) {
            std::memcpy(dst, src + ((yy * W) + x) * B * elem, row);
            dst += row;
        }
        break;
    }
    case VexaLayoutBIL: {
        const size_t row = size_t(w) * elem;
        for (qint64 yy = y; yy < y + h; ++yy)
            for (qint64 b = 0; b < B; ++b) {
                std::memcpy(dst, src + ((yy * B + b) * W + x) * elem, row);
                dst += row;
            }
        break;
    }
    case VexaLayoutBSQ: {
        const size_t row = size_t(w) * elem;
        for (qint64 b = 0; b < B; ++b)
            for (qint64 yy = y; yy < y + h; ++yy) {
                std::memcpy(dst, src + ((b * L + yy) * W + x) * elem, row);
                dst += row;
            }
        break;
    }
    default:
        break;
    }
}

bool cropSupported(int dataType, int layout)
{
    if (layout < VexaLayoutBIP || layout > VexaLayoutBSQ)
        return false;
    switch (dataType) {
    case VexaTypeUInt16:
    case VexaTypeFloat32:
    case VexaTypeUInt8:
        return true;
    case VexaTypeUInt32:
        return true; // every interleave: the copy is by bytes, nothing depends on the type
    default:
        return false;
    }
}

} // namespace

VexaSpectralCube::VexaSpectralCube() : QObject(nullptr) {}

VexaSpectralCube::VexaSpectralCube(int dataType_, int layout_, QObject *parent)
    : QObject(parent), dataType(dataType_), layout(layout_)
{
}

VexaSpectralCube::~VexaSpectralCube()
{
    freeSamples(data);
}

void *VexaSpectralCube::allocateSamples(qint64 count, int type)
{
    // The count is compared with a quotient because multiplying first could overflow. Halving the
    // limit leaves headroom for the rounding up below.
    const int size = vexaDataTypeSize(type);
    if (count <= 0 || size == 0 || count > qint64(std::numeric_limits<qint64>::max() / 2) / size)
        return nullptr;
    size_t bytes = size_t(count) * size_t(size);
#ifdef __linux__
    // Cubes are hundreds of megabytes and are filled right after allocation: with 4 KiB pages the page faults
    // cost more than reading the file, so large buffers ask for transparent huge pages.
    if (bytes >= hugeBufferBytes) {
        // Rounds up to whole huge pages, as aligned_alloc wants: 9000000 bytes become 5 pages,
        // 10485760 bytes. The rounded size is the one recorded.
        bytes = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
        void *p = std::aligned_alloc(hugePageBytes, bytes);
        if (!p) { // the buffers kept for reuse give way first
            vx::detail::releaseCachedBuffers();
            p = std::aligned_alloc(hugePageBytes, bytes);
        }
        // Only a hint, so its result is ignored; the buffer works with ordinary pages too.
        if (p)
            madvise(p, bytes, MADV_HUGEPAGE);
        return rememberedLarge(p, bytes);
    }
#endif
    bytes = (bytes + sampleAlignment - 1) / sampleAlignment * sampleAlignment;
    return std::aligned_alloc(sampleAlignment, bytes);
}

void *VexaSpectralCube::reuseSamples(qint64 count, int type)
{
    const int size = vexaDataTypeSize(type);
    if (count > 0 && size > 0 && count <= qint64(std::numeric_limits<qint64>::max() / 2) / size &&
        size_t(count) * size_t(size) >= hugeBufferBytes) {
        // The capacity reported by the store is recorded, not the size requested, so that a later
        // freeSamples hands back the block with its real size.
        size_t capacity = 0;
        if (void *p = vx::detail::takeKeptBlock(size_t(count) * size_t(size), &capacity))
            return rememberedLarge(p, capacity);
    }
    return allocateSamples(count, type);
}

void VexaSpectralCube::freeSamples(void *buffer)
{
    if (!buffer)
        return;
    size_t bytes = 0;
    {
        // The entry is erased before the block is given away. Once keepBlock has it, another
        // thread may take the same address and record it anew, and a late erase would remove that
        // new entry.
        LargeBuffers &b = largeBuffers();
        std::lock_guard<std::mutex> lock(b.mutex);
        const auto found = b.sizes.find(buffer);
        if (found != b.sizes.end()) {
            bytes = found->second;
            b.sizes.erase(found);
        }
    }
    if (bytes > 0)
        vx::detail::keepBlock(buffer, bytes);
    else
        std::free(buffer);
}

void VexaSpectralCube::setData(void *buffer)
{
    // Passing the buffer the cube already holds must not free it. The histograms go in either
    // case, as the samples may have been rewritten.
    if (buffer != data)
        freeSamples(data);
    data = buffer;
    bandHistograms.reset();
}

void *VexaSpectralCube::takeData()
{
    void *p = data;
    data = nullptr;
    bandHistograms.reset();
    return p;
}

void VexaSpectralCube::freeData()
{
    setData(nullptr);
}

int VexaSpectralCube::allocate(int count)
{
    if (count <= 0)
        return setError(-32022, QStringLiteral("Zero units requested"));
    if (dataType != VexaTypeUInt16 && dataType != VexaTypeFloat32)
        return setError(-32024, QStringLiteral("Type unsupported by allocate"));
    // The new buffer is obtained before the old one is released, so a failure leaves the cube's
    // samples in place.
    void *p = allocateSamples(count, dataType);
    if (!p)
        return setError(-32022, QStringLiteral("Cannot allocate %1 samples").arg(count));
    setData(p);
    return 0;
}

qint64 VexaSpectralCube::sizeBytes() const
{
    if (!data)
        return 0;
    return sampleCount() * vexaDataTypeSize(dataType);
}

int VexaSpectralCube::sizeInMegabytes() const
{
    const qint64 bytes = sizeBytes();
    // 1 byte and 1000000 bytes both give 1, 1000001 bytes give 2.
    return int((bytes + 999999) / 1000000);
}

VexaSpectralCube *VexaSpectralCube::clone() const
{
    auto *copy = new VexaSpectralCube(dataType, layout, nullptr);
    const qint64 count = sampleCount();
    // allocate takes an int, so a larger count is refused before the cast could cut it: 2000 x
    // 2000 x 600 is 2.4 billion samples and gives null. An empty cube gives null too, because
    // allocate refuses 0.
    if (count > std::numeric_limits<int>::max() || copy->allocate(int(count)) != 0) {
        delete copy;
        return nullptr;
    }
    copy->width = width;
    copy->lines = lines;
    copy->bands = bands;
    qCInfo(vexaCubeTrace).noquote() << QStringLiteral("before ref copy 3: ") << width << lines << bands;
    if (data)
        std::memcpy(copy->data, data, size_t(sizeBytes()));
    qCInfo(vexaCubeTrace, "before ref copy 3.2");
    copy->colorTable = colorTable;
    qCInfo(vexaCubeTrace, "before ref copy 4");
    return copy;
}

VexaSpectralCube *VexaSpectralCube::crop(int x, int y, int w, int h, bool inPlace)
{
    // The sums are formed in 64 bits so that a large x and w cannot wrap around and pass the test.
    // A width or height of 0 passes, but then no buffer is allocated and nothing is copied.
    if (x < 0 || y < 0 || w < 0 || h < 0 || qint64(x) + w > width || qint64(y) + h > lines)
        return nullptr;

    VexaSpectralCube *result = nullptr;
    if (!inPlace) {
        result = newResult(dataType, layout, w, h, bands);
    }
    if (!data || !cropSupported(dataType, layout))
        return result; // nothing copied: a cube without data, or (in place) no change
    void *buffer = allocateSamples(qint64(w) * h * bands, dataType);
    if (!buffer)
        return result;
    // The copy has to come before setData, which frees the block it reads from, and before width
    // and lines change, which its offsets depend on.
    cropCopy(*this, x, y, w, h, static_cast<char *>(buffer), size_t(vexaDataTypeSize(dataType)));
    if (!inPlace) {
        result->data = buffer;
        return result;
    }
    setData(buffer);
    width = w;
    lines = h;
    return nullptr;
}

// Makes the frame of a result: dimensions and the shared colour table, but no samples and no
// parent, so the caller owns it.
VexaSpectralCube *VexaSpectralCube::newResult(int type, int lay, int w, int l, int b) const
{
    auto *r = new VexaSpectralCube(type, lay, nullptr);
    r->width = w;
    r->lines = l;
    r->bands = b;
    r->colorTable = colorTable;
    return r;
}

bool VexaSpectralCube::spectrum(int x, int y, QVector<double> &out) const
{
    if (x < 0 || x >= width || y < 0 || y >= lines || !data || out.size() < bands)
        return false;
    switch (dataType) {
    case VexaTypeUInt16:
        return readSpectrum<uint16_t>(*this, x, y, out.data());
    case VexaTypeFloat32:
        return readSpectrum<float>(*this, x, y, out.data());
    case VexaTypeUInt8:
        return readSpectrum<uint8_t>(*this, x, y, out.data());
    case VexaTypeUInt32:
        return readSpectrum<uint32_t>(*this, x, y, out.data());
    default:
        return false; // float64 included: nothing is read, so nothing is reported as read
    }
}

void VexaSpectralCube::markDeadPixels(QImage &image, uchar value) const
{
    if (layout == VexaLayoutBIL)
        findDeadPixels(image, value);
}

int VexaSpectralCube::findDeadPixels(QImage &image, uchar value) const
{
    if (dataType != VexaTypeUInt16 || layout != VexaLayoutBIL || !data || width <= 0 || lines <= 0)
        return 0;
    // The marks are written by cube coordinates as single bytes, so the image must be 8 bits deep
    // and at least as large as the cube.
    if (image.isNull() || image.depth() != 8 || image.width() < width || image.height() < lines)
        return 0;
    const uint16_t *d = static_cast<const uint16_t *>(data);
    const qint64 W = width, B = bands;
    std::vector<uint8_t> candidate(static_cast<size_t>(width));
    std::vector<uint16_t> reference(static_cast<size_t>(width));
    int total = 0;
    for (qint64 b = 0; b < B; ++b) {
        std::memcpy(reference.data(), d + b * W, size_t(W) * 2);
        std::fill(candidate.begin(), candidate.end(), uint8_t(1));
        qint64 left = W;
        for (qint64 y = 1; y < lines && left > 0; ++y) {
            const uint16_t *row = d + (y * B + b) * W;
            for (qint64 x = 0; x < W; ++x) {
                if (candidate[size_t(x)] && row[x] != reference[size_t(x)]) {
                    candidate[size_t(x)] = 0;
                    --left;
                }
            }
        }
        if (left > 0) {
            for (int y = 0; y < lines; ++y) {
                uchar *line = image.scanLine(y);
                for (qint64 x = 0; x < W; ++x)
                    if (candidate[size_t(x)])
                        line[x] = value;
            }
            // Counts per band: a column constant in three bands adds 3 to the total, though its
            // pixels are painted with the same value each time.
            total += int(left);
        }
    }
    return total;
}
