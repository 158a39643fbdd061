// Interleave conversions and band operations of VexaSpectralCube. They run on the CPU backend as blocked host
// loops over the cube's own buffer (the compute layer's CPU arrays would only add copies of the same bytes); the
// device selection still follows the rule that the CPU is selected again on every exit.

#include "images/VexaSpectralCube.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Owns a sample buffer until it is handed to a cube.
struct SampleBuffer {
    // Null for a count of 0 or less and after release.
    void *p = nullptr;
    // Throws when the memory cannot be had, so code after a construction with a positive count can
    // use the pointer unchecked.
    SampleBuffer(qint64 count, int type)
    {
        if (count > 0) {
            p = VexaSpectralCube::allocateSamples(count, type);
            if (!p)
                throw vx::Exception("out of memory: cannot allocate " + std::to_string(count) + " samples");
        }
    }
    // Frees the block on every exit that did not hand it over, exceptions included; after release
    // it gets null, which freeSamples ignores.
    ~SampleBuffer() { VexaSpectralCube::freeSamples(p); }
    void *release()
    {
        void *r = p;
        p = nullptr;
        return r;
    }
    template <typename T> T *as() { return static_cast<T *>(p); }
};

// Converts one sample. Only floating-point to uint16 needs care, because C++ leaves the conversion
// of a value outside the target range undefined. So 12.9 gives 12, -3 gives 0 and 70000 gives
// 65535.
template <typename Tout, typename Tin> inline Tout convertSample(Tin v)
{
    if constexpr (std::is_same_v<Tout, uint16_t> && std::is_floating_point_v<Tin>) {
        // Truncation as the compute layer's cast does, saturating at the ends (NaN gives 0).
        if (!(v > 0))
            return 0;
        if (v >= 65535)
            return 65535;
        return uint16_t(v);
    } else {
        return Tout(v);
    }
}

// Square tile kernels: dst[c * ds + r] = src[r * ss + c] for r, c < K. SSE2 is part of x86-64, so these need no
// run-time check; other machines take the scalar tile.
#if defined(__SSE2__)
constexpr bool haveSse2 = true;

// Transposes 8 x 8 samples in three rounds of interleaving, of 16, 32 and 64 bits. After the
// first, b0 starts with column 0 of rows 0 and 1; after the second, c0 holds column 0 of rows 0 to
// 3 and then column 1 of the same rows; the third joins it with c4 from rows 4 to 7. When out is
// given, the columns are left there and dst is not touched.
inline void transposeTile(const uint16_t *src, qint64 ss, uint16_t *dst, qint64 ds, __m128i *out = nullptr)
{
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + ss));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * ss));
    const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 3 * ss));
    const __m128i a4 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 4 * ss));
    const __m128i a5 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 5 * ss));
    const __m128i a6 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 6 * ss));
    const __m128i a7 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 7 * ss));
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i b4 = _mm_unpacklo_epi16(a4, a5), b5 = _mm_unpackhi_epi16(a4, a5);
    const __m128i b6 = _mm_unpacklo_epi16(a6, a7), b7 = _mm_unpackhi_epi16(a6, a7);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
    __m128i cols[8] = {_mm_unpacklo_epi64(c0, c4), _mm_unpackhi_epi64(c0, c4), _mm_unpacklo_epi64(c1, c5),
                       _mm_unpackhi_epi64(c1, c5), _mm_unpacklo_epi64(c2, c6), _mm_unpackhi_epi64(c2, c6),
                       _mm_unpacklo_epi64(c3, c7), _mm_unpackhi_epi64(c3, c7)};
    if (out) {
        for (int k = 0; k < 8; ++k)
            out[k] = cols[k];
        return;
    }
    for (int k = 0; k < 8; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + k * ds), cols[k]);
}

// Transposes as uint16 first and widens afterwards. Interleaving with zero makes unsigned 32-bit
// values up to 65535, which fit the signed conversion and are exact in a float. Each column of 8
// becomes two stores of 4.
inline void transposeTile(const uint16_t *src, qint64 ss, float *dst, qint64 ds)
{
    __m128i cols[8];
    transposeTile(src, ss, static_cast<uint16_t *>(nullptr), 0, cols);
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        _mm_storeu_ps(dst + k * ds, _mm_cvtepi32_ps(_mm_unpacklo_epi16(cols[k], zero)));
        _mm_storeu_ps(dst + k * ds + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(cols[k], zero)));
    }
}

// The float tile is 4 x 4, since a register holds four floats. It reads 4 samples from each of 4
// rows and writes 4 to each of 4 destination rows, so the caller must have a full tile left on
// both sides.
inline void transposeTile4(const float *src, qint64 ss, float *dst, qint64 ds)
{
    __m128 r0 = _mm_loadu_ps(src), r1 = _mm_loadu_ps(src + ss), r2 = _mm_loadu_ps(src + 2 * ss),
           r3 = _mm_loadu_ps(src + 3 * ss);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(dst, r0);
    _mm_storeu_ps(dst + ds, r1);
    _mm_storeu_ps(dst + 2 * ds, r2);
    _mm_storeu_ps(dst + 3 * ds, r3);
}
#else
constexpr bool haveSse2 = false;
#endif

// Transposes the part with rows r0 up to r1 and columns c0 up to c1, both ends exclusive, and
// converts each sample. An empty range does nothing, which lets transposeBlocked call it without
// checking for leftovers.
template <typename Tin, typename Tout>
inline void transposeScalar(const Tin *src, qint64 ss, Tout *dst, qint64 ds, qint64 r0, qint64 r1, qint64 c0, qint64 c1)
{
    for (qint64 c = c0; c < c1; ++c) {
        Tout *d = dst + c * ds;
        for (qint64 r = r0; r < r1; ++r)
            d[r] = convertSample<Tout>(src[r * ss + c]);
    }
}

// dst[c * dstStride + r] = src[r * srcStride + c] for r < rows, c < cols. Column blocks of 64 keep the written
// block and the rows read in cache even when the source rows are a whole band plane apart (BSQ).
template <typename Tin, typename Tout>
void transposeBlocked(const Tin *src, qint64 srcStride, Tout *dst, qint64 dstStride, qint64 rows, qint64 cols)
{
    // Vector tiles exist for uint16 to uint16, uint16 to float and float to float. Other pairs,
    // such as uint8 to float or float to uint16, go through the scalar path with its conversion.
    constexpr bool u16Tile =
        std::is_same_v<Tin, uint16_t> && (std::is_same_v<Tout, uint16_t> || std::is_same_v<Tout, float>);
    constexpr bool f32Tile = std::is_same_v<Tin, float> && std::is_same_v<Tout, float>;
    constexpr qint64 K = !haveSse2 ? 8 : u16Tile ? 8 : f32Tile ? 4 : 8;
    // The block width is a multiple of both tile sizes, so only the last block can have columns
    // left over. With 300 columns and K = 8 the second block covers 256 to 299: tiles reach 296
    // and the scalar loop takes the last 4.
    constexpr qint64 colBlock = 256;
    // Rows that fill whole tiles: 10 rows with K = 8 give 8. Without a tile for the types this is
    // 0, and the scalar call at the end of each block then does all the work.
    const qint64 rowsTiled = (u16Tile || f32Tile) && haveSse2 ? rows / K * K : 0;
    for (qint64 cb = 0; cb < cols; cb += colBlock) {
        const qint64 ce = std::min(cols, cb + colBlock);
        const qint64 ceTiled = (u16Tile || f32Tile) && haveSse2 ? cb + (ce - cb) / K * K : cb;
        for (qint64 r = 0; r < rowsTiled; r += K) {
#if defined(__SSE2__)
            for (qint64 c = cb; c < ceTiled; c += K) {
                if constexpr (u16Tile)
                    transposeTile(src + r * srcStride + c, srcStride, dst + c * dstStride + r, dstStride);
                else if constexpr (f32Tile)
                    transposeTile4(src + r * srcStride + c, srcStride, dst + c * dstStride + r, dstStride);
            }
#endif
            // Columns to the right of the last full tile, for the K rows just done.
            transposeScalar(src, srcStride, dst, dstStride, r, r + K, ceTiled, ce);
        }
        // Rows below the last full tile, over the full width of the block.
        transposeScalar(src, srcStride, dst, dstStride, rowsTiled, rows, cb, ce);
    }
}

// BIL or BSQ into a BIP buffer of Tout (which may be the source buffer itself only for BIL with equal types).
template <typename Tin, typename Tout> void reorderToBIP(const VexaSpectralCube &c, const Tin *src, Tout *dst)
{
    const qint64 W = c.width, L = c.lines, B = c.bands;
    if (c.layout == VexaLayoutBIL) {
        // A BIL line and the same line in BIP fill the same W * B samples, so turning in place
        // needs a copy of only one line. Without the scratch copy the first pixels written would
        // overwrite samples not yet read.
        const bool inPlace = static_cast<const void *>(src) == static_cast<const void *>(dst);
        std::vector<Tin> scratch(inPlace ? size_t(W * B) : 0);
        for (qint64 y = 0; y < L; ++y) {
            const Tin *line = src + y * W * B;
            if (inPlace) {
                std::memcpy(scratch.data(), line, size_t(W * B) * sizeof(Tin));
                line = scratch.data();
            }
            transposeBlocked(line, W, dst + y * W * B, B, B, W);
        }
    } else {
        // For BSQ the whole cube is one matrix of B rows and W * L columns. Its samples move
        // across the entire buffer, so src and dst must be separate blocks.
        transposeBlocked(src, W * L, dst, B, B, W * L);
    }
}

// Adds row[x0..x1) to *sum; the running total stays in a register across the row.
template <typename T> inline void addRowSum(const T *row, qint64 x0, qint64 x1, float *sum)
{
    float s = *sum;
    for (qint64 x = x0; x < x1; ++x)
        s += float(row[x]);
    *sum = s;
}

// BIL or BSQ into BIP keeping the sample type: BIL turns in place line by line, BSQ through a new buffer.
template <typename T> void reorderKeepingType(VexaSpectralCube &c)
{
    // Leaves c.layout as it is, because reorderToBIP reads the old value; the caller sets the new
    // layout afterwards. The BIL branch does not pass through setData, so the caller also has to
    // drop the histograms.
    T *src = static_cast<T *>(c.data);
    if (c.layout == VexaLayoutBIL) {
        reorderToBIP(c, src, src);
    } else {
        SampleBuffer out(c.sampleCount(), c.dataType);
        reorderToBIP(c, src, out.as<T>());
        c.setData(out.release());
    }
}

// Adds the samples of the rectangle to out, one total per band, and expects the caller to have
// zeroed it. Each interleave is walked in memory order: pixel by pixel for BIP, in row pieces of w
// samples for BIL and BSQ.
template <typename T> void meanSum(const VexaSpectralCube &c, int x0, int y0, int w, int h, float *out)
{
    const T *d = static_cast<const T *>(c.data);
    const qint64 W = c.width, L = c.lines, B = c.bands;
    switch (c.layout) {
    case VexaLayoutBIP:
        for (qint64 y = y0; y < y0 + h; ++y)
            for (qint64 x = x0; x < x0 + w; ++x) {
                const T *p = d + (y * W + x) * B;
                for (qint64 b = 0; b < B; ++b)
                    out[b] += float(p[b]);
            }
        break;
    case VexaLayoutBIL:
        for (qint64 y = y0; y < y0 + h; ++y)
            for (qint64 b = 0; b < B; ++b)
                addRowSum(d + (y * B + b) * W, x0, x0 + w, &out[b]);
        break;
    case VexaLayoutBSQ:
        for (qint64 b = 0; b < B; ++b)
            for (qint64 y = y0; y < y0 + h; ++y)
                addRowSum(d + (b * L + y) * W, x0, x0 + w, &out[b]);
        break;
    default:
        break;
    }
}

bool meanSupported(int type, int layout)
{
    if (type == VexaTypeUInt16)
        return true;
    return type == VexaTypeFloat32 && (layout == VexaLayoutBIP || layout == VexaLayoutBIL);
}

// Copies source band idx[j] to position j of the result, with n bands as the new stride. The
// indices are used unchecked, so selectBands tests them first. BIP picks single samples inside
// each pixel, while BIL copies whole rows and BSQ whole planes.
template <typename T> void gatherBands(const VexaSpectralCube &c, const int *idx, int count, T *dst)
{
    const T *src = static_cast<const T *>(c.data);
    const qint64 W = c.width, L = c.lines, B = c.bands, n = count;
    switch (c.layout) {
    case VexaLayoutBIP:
        for (qint64 p = 0; p < W * L; ++p) {
            const T *s = src + p * B;
            T *d = dst + p * n;
            // The indices jump around inside a pixel, which defeats the hardware prefetcher; fetch ahead by hand.
            for (qint64 k = 0; k < B * qint64(sizeof(T)); k += 64)
                __builtin_prefetch(reinterpret_cast<const char *>(s + 4 * B) + k);
            for (qint64 j = 0; j < n; ++j)
                d[j] = s[idx[j]];
        }
        break;
    case VexaLayoutBIL:
        for (qint64 y = 0; y < L; ++y)
            for (qint64 j = 0; j < n; ++j)
                std::memcpy(dst + (y * n + j) * W, src + (y * B + idx[j]) * W, size_t(W) * sizeof(T));
        break;
    case VexaLayoutBSQ:
        for (qint64 j = 0; j < n; ++j)
            std::memcpy(dst + j * W * L, src + qint64(idx[j]) * W * L, size_t(W * L) * sizeof(T));
        break;
    default:
        break;
    }
}

// Multiplies each BIP pixel by the weight matrix. S is the stride between pixels as well as the
// length of a weight row, so it must equal the cube's band count, which withNewBands checks.
template <typename T>
void weightBands(const VexaSpectralCube &c, const float *weights, int sourceBands, int newBands, float *dst)
{
    const T *src = static_cast<const T *>(c.data);
    const qint64 P = qint64(c.width) * c.lines, S = sourceBands, N = newBands;
    for (qint64 p = 0; p < P; ++p) {
        const T *s = src + p * S;
        float *d = dst + p * N;
        for (qint64 n = 0; n < N; ++n) {
            // The weights of one new band lie together: with S = 3, new band 2 uses weights 6, 7
            // and 8.
            const float *w = weights + S * n;
            float acc = 0.0f;
            for (qint64 k = 0; k < S; ++k)
                acc += float(s[k]) * w[k];
            d[n] = acc;
        }
    }
}

} // namespace

int VexaSpectralCube::meanSpectrum(int x, int y, int w, int h, float *out)
{
    if (layout < VexaLayoutBIP || layout > VexaLayoutBSQ)
        return setError(-1, QStringLiteral("Unsupported layout/data type"));
    if (x < 0 || y < 0 || w < 1 || h < 1 || qint64(x) + w > width || qint64(y) + h > lines || !data)
        return setError(
            -1, QStringLiteral("Rectangle %1, %2, %3 x %4 does not lie inside the cube").arg(x).arg(y).arg(w).arg(h));
    // meanSum only adds, so the totals have to start from zero. out must have room for one float
    // per band.
    std::fill(out, out + bands, 0.0f);
    if (meanSupported(dataType, layout)) {
        if (dataType == VexaTypeUInt16)
            meanSum<uint16_t>(*this, x, y, w, h, out);
        else
            meanSum<float>(*this, x, y, w, h, out);
    }
    // One factor for all bands, worked out in double: a 4 x 5 rectangle gives 0.05. The rectangle
    // test above guarantees at least one pixel, so the division is defined.
    const float factor = float(1.0 / (double(w) * double(h)));
    for (int b = 0; b < bands; ++b)
        out[b] *= factor;
    return 0;
}

bool VexaSpectralCube::convertToBIP()
{
    if (layout != VexaLayoutBIL && layout != VexaLayoutBSQ)
        return false;
    if (!data || sampleCount() <= 0)
        return false;
    switch (dataType) {
    case VexaTypeFloat32:
        reorderKeepingType<float>(*this);
        break;
    case VexaTypeUInt16:
    case VexaTypeUInt8: {
        // Integer cubes widen to float32 while they are reordered.
        SampleBuffer out(sampleCount(), VexaTypeFloat32);
        // The reordered samples are complete before setData frees the source, and dataType changes
        // only with the new buffer in place. If the allocation throws, the cube still holds its
        // old samples under its old type and layout.
        if (dataType == VexaTypeUInt16)
            reorderToBIP(*this, static_cast<const uint16_t *>(data), out.as<float>());
        else
            reorderToBIP(*this, static_cast<const uint8_t *>(data), out.as<float>());
        setData(out.release());
        dataType = VexaTypeFloat32;
        break;
    }
    default:
        return false;
    }
    // Set last, because the reordering chooses its source strides by the old layout.
    layout = VexaLayoutBIP;
    bandHistograms.reset();
    // A large source buffer released above is kept for reuse; this gives such kept memory back
    // after the conversion.
    vx::deviceGC();
    return true;
}

int VexaSpectralCube::convertToBIPOnDevice(int device)
{
    // A cube already in BIP counts as success whatever its type, and returns before a device is
    // selected.
    if (layout == VexaLayoutBIP)
        return 0;
    vx::DeviceScope scope(device);
    const bool supported = (layout == VexaLayoutBIL || layout == VexaLayoutBSQ) &&
                           (dataType == VexaTypeUInt16 || dataType == VexaTypeFloat32) && data && sampleCount() > 0;
    if (!supported)
        return setError(-1, QStringLiteral("Unsupported layout or data type"));
    if (dataType == VexaTypeUInt16)
        reorderKeepingType<uint16_t>(*this);
    else
        reorderKeepingType<float>(*this);
    layout = VexaLayoutBIP;
    bandHistograms.reset();
    return 0;
}

VexaSpectralCube *VexaSpectralCube::binBands(int binSize, int step, int device, const QVector<double> &wavelengths,
                                             QVector<double> *binnedWavelengths)
{
    if (!binnedWavelengths)
        return nullptr;
    binnedWavelengths->clear();
    if (binSize < 1 || step < 1) {
        setError(-1, QStringLiteral("Invalid band binning: bin size %1, step %2").arg(binSize).arg(step));
        return nullptr;
    }
    if (wavelengths.size() < bands) {
        setError(-1,
                 QStringLiteral("Wrong number of wavelengths (got %1, expect %2)").arg(wavelengths.size()).arg(bands));
        return nullptr;
    }
    // Only windows that fit completely are used. With 10 bands, a bin size of 4 and a step of 3
    // the starts are 0, 3 and 6; a window from 9 would need bands up to 12. The counter is 64-bit
    // so that a large step cannot overflow it.
    std::vector<int> starts;
    for (qint64 s = 0; s + binSize - 1 < bands; s += step)
        starts.push_back(int(s));
    // The centre of a bin is the mean of its wavelengths: 400, 410, 420 and 430 give 415. The list
    // is filled before the type and layout are checked, so it can hold values although the call
    // returns null.
    for (int s : starts) {
        double sum = 0.0;
        for (int k = s; k < s + binSize; ++k)
            sum += wavelengths[k];
        binnedWavelengths->append(sum / binSize);
    }
    // Only float32 averages are defined; integer cubes are refused rather than handed back unfilled.
    if (dataType != VexaTypeFloat32) {
        setError(-32020, QStringLiteral("Data type (%1) not supported.").arg(dataType));
        return nullptr;
    }
    vx::DeviceScope scope(device);
    if (layout != VexaLayoutBIP) {
        setError(-32021, QStringLiteral("Data layout (%1) not supported.").arg(layout));
        return nullptr;
    }
    const qint64 G = qint64(starts.size());
    const qint64 P = qint64(width) * lines, B = bands;
    std::unique_ptr<VexaSpectralCube> result(newResult(dataType, layout, width, lines, int(G)));
    // With a bin size above the band count G is 0, and the result is a cube with 0 bands and no
    // samples.
    if (G > 0 && P > 0 && data) {
        SampleBuffer out(P * G, dataType);
        const float *src = static_cast<const float *>(data);
        float *dst = out.as<float>();
        for (qint64 p = 0; p < P; ++p) {
            const float *s = src + p * B;
            float *d = dst + p * G;
            for (qint64 g = 0; g < G; ++g) {
                float acc = 0.0f;
                // The windows overlap when step is below binSize, so each sum is formed afresh
                // from its start band.
                for (int k = 0; k < binSize; ++k)
                    acc += s[starts[size_t(g)] + k];
                d[g] = acc / float(binSize);
            }
        }
        result->data = out.release();
    }
    vx::deviceGC();
    setOk();
    return result.release();
}

VexaSpectralCube *VexaSpectralCube::withNewBands(const float *weights, int sourceBands, int newBands, int device)
{
    // sourceBands is the caller's statement of how the weights are laid out. A mismatch would
    // shift each weight row and the pixel stride, so it is refused.
    if (!weights || sourceBands != bands || newBands < 1) {
        setError(-1, QStringLiteral("Wrong band weights (got %1 source bands, expect %2)").arg(sourceBands).arg(bands));
        return nullptr;
    }
    if (dataType != VexaTypeUInt16 && dataType != VexaTypeFloat32) {
        setError(-32020, QStringLiteral("Data type (%1) not supported.").arg(dataType));
        return nullptr;
    }
    vx::DeviceScope scope(device);
    if (layout != VexaLayoutBIP) {
        setError(-32021, QStringLiteral("Data layout (%1) not supported.").arg(layout));
        return nullptr;
    }
    // The result is float32 for uint16 input too, since weighted sums can be fractional or
    // negative. Until it is returned the unique_ptr owns it, so an exception from the allocation
    // does not leak it.
    std::unique_ptr<VexaSpectralCube> result(newResult(VexaTypeFloat32, VexaLayoutBIP, width, lines, newBands));
    const qint64 P = qint64(width) * lines;
    if (P > 0 && data) {
        SampleBuffer out(P * newBands, VexaTypeFloat32);
        if (dataType == VexaTypeUInt16)
            weightBands<uint16_t>(*this, weights, sourceBands, newBands, out.as<float>());
        else
            weightBands<float>(*this, weights, sourceBands, newBands, out.as<float>());
        result->data = out.release();
    }
    vx::deviceGC();
    setOk();
    return result.release();
}

VexaSpectralCube *VexaSpectralCube::toBILUint16(bool *ok)
{
    // Cleared first, so that each early return reports failure without setting it again.
    if (ok)
        *ok = false;
    if (layout != VexaLayoutBIP) {
        // This operation's message is the plain text, without its code.
        setErrorPlain(-1, QStringLiteral("Cube with BIP layout expected"));
        return nullptr;
    }
    if ((dataType != VexaTypeUInt16 && dataType != VexaTypeFloat32) || !data || sampleCount() <= 0) {
        setErrorPlain(-1, QStringLiteral("Unsupported layout or data type"));
        return nullptr;
    }
    std::unique_ptr<VexaSpectralCube> result(newResult(VexaTypeUInt16, VexaLayoutBIL, width, lines, bands));
    SampleBuffer out(sampleCount(), VexaTypeUInt16);
    const qint64 W = width, B = bands;
    uint16_t *dst = out.as<uint16_t>();
    for (qint64 y = 0; y < lines; ++y) {
        if (dataType == VexaTypeUInt16)
            transposeBlocked(static_cast<const uint16_t *>(data) + y * W * B, B, dst + y * W * B, W, W, B);
        else
            transposeBlocked(static_cast<const float *>(data) + y * W * B, B, dst + y * W * B, W, W, B);
    }
    result->data = out.release();
    vx::deviceGC();
    if (ok)
        *ok = true;
    return result.release();
}

VexaSpectralCube *VexaSpectralCube::selectBands(const int *indices, int count, int device)
{
    if (dataType != VexaTypeUInt16 && dataType != VexaTypeFloat32 && dataType != VexaTypeUInt8 &&
        dataType != VexaTypeUInt32) {
        setError(-32020, QStringLiteral("Data type (%1) not supported.").arg(dataType));
        return nullptr;
    }
    if (!indices || count < 1) {
        setError(-1, QStringLiteral("No bands selected"));
        return nullptr;
    }
    // All indices are tested before anything is allocated, because gatherBands reads through them
    // unchecked. An index may occur more than once here.
    for (int j = 0; j < count; ++j) {
        if (indices[j] < 0 || indices[j] >= bands) {
            setError(-1,
                     QStringLiteral("Band index %1 out of range (the cube has %2 bands)").arg(indices[j]).arg(bands));
            return nullptr;
        }
    }
    vx::DeviceScope scope(device);
    if (layout == VexaLayoutBIL && dataType != VexaTypeUInt16 && dataType != VexaTypeFloat32) {
        setError(-32020, QStringLiteral("Data type (%1) not supported for BIL layout").arg(dataType));
        return nullptr;
    }
    if (layout < VexaLayoutBIP || layout > VexaLayoutBSQ) {
        setError(-32021, QStringLiteral("Data layout (%1) not supported.").arg(layout));
        return nullptr;
    }
    std::unique_ptr<VexaSpectralCube> result(newResult(dataType, layout, width, lines, count));
    const qint64 P = qint64(width) * lines;
    if (P > 0 && data) {
        SampleBuffer out(P * count, dataType);
        switch (dataType) {
        case VexaTypeUInt16:
            gatherBands(*this, indices, count, out.as<uint16_t>());
            break;
        case VexaTypeFloat32:
            gatherBands(*this, indices, count, out.as<float>());
            break;
        case VexaTypeUInt8:
            gatherBands(*this, indices, count, out.as<uint8_t>());
            break;
        // Only uint32 arrives here, as the first test of the method has turned away the other
        // types.
        default:
            gatherBands(*this, indices, count, out.as<uint32_t>());
            break;
        }
        result->data = out.release();
    }
    vx::deviceGC();
    setOk();
    return result.release();
}

int VexaSpectralCube::reduceLines()
{
    if (layout != VexaLayoutBIL)
        return setError(-32029, QStringLiteral("Reduction supported only for BIL layout"));
    if (dataType != VexaTypeUInt16)
        return setError(-32030, QStringLiteral("Unsupported data type (%1)").arg(dataType));
    if (!data || sampleCount() <= 0)
        return setError(-32030, QStringLiteral("Unsupported data type (%1)").arg(dataType));
    const qint64 W = width, B = bands, L = lines;
    // One total per column and band. Doubles keep these integer sums exact, while a float no
    // longer holds every integer above 16777216, a level that 257 samples of 65535 already exceed.
    std::vector<double> sums(size_t(W * B), 0.0);
    const uint16_t *src = static_cast<const uint16_t *>(data);
    for (qint64 y = 0; y < L; ++y) {
        const uint16_t *line = src + y * W * B;
        for (qint64 i = 0; i < W * B; ++i)
            sums[size_t(i)] += line[i];
    }
    SampleBuffer out(W * B, VexaTypeUInt16);
    uint16_t *dst = out.as<uint16_t>();
    // Rounds before the conversion, which alone would truncate: samples 1 and 2 average to 1.5 and
    // give 2.
    for (qint64 i = 0; i < W * B; ++i)
        dst[i] = convertSample<uint16_t>(std::round(float(sums[size_t(i)] / double(L))));
    // The source is freed only now, after the totals have been taken from it. lines has to follow
    // at once, since sampleCount and the offsets would otherwise describe the larger old buffer.
    setData(out.release());
    lines = 1;
    vx::deviceGC();
    return 0;
}
