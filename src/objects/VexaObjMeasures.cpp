/*
 * Measures image regions: mean, deviation and signal-to-noise spectra of a cube, histograms and
 * means of a float plane, class fractions, object counts and shape values. The caller builds an
 * 8-bit mask, in which the value 1 marks a counted pixel, and passes it with a box to a measure.
 * The cube measures turn both into a column list and row starts, which one kernel per memory
 * layout walks. These lists and the other scratch buffers are members reused between calls, so
 * calls on one instance must not overlap. Mask-based measures set valid only if they counted
 * something; the cube and histogram measures add into V, which must arrive zeroed.
 */
#include "objects/VexaObjMeasures.h"

#include "compute/VexaBackend.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"
#include "platform/VexaError.h"

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

// Step times count is pi (0.017356865 * 181 = 3.14159), so the angles cover half a turn without
// repeating the first direction. Change the two constants together.
constexpr float feretStep = 0.017356865f;
constexpr int feretAngles = 181;
// Points reserved up front. Clearing the vectors keeps their capacity, so regions up to this size
// never reallocate.
constexpr int initialPoints = 50000;

// Guards the byte-per-pixel access to scan lines: a null image or one of another depth would be
// read or written with the wrong stride.
inline bool eightBit(const QImage &image)
{
    return !image.isNull() && image.depth() == 8;
}

// s plus the counted samples k0..k1 of one row, in column order.
template <typename T> inline float addCounted(const T *row, const int32_t *cols, int k0, int k1, float s)
{
    // The columns are absolute, so row must point at column 0 of the image and not at the box. An
    // empty range returns s unchanged.
    for (int k = k0; k < k1; ++k)
        s += float(row[cols[k]]);
    return s;
}

// One of Welford's updates of the sum of squares s and the mean m by x, with f = 1 / (pixels so far + 1).
inline void welfordStep(float x, float f, float &s, float &m)
{
    // The product needs both the new mean m2 and the old mean m, so m is replaced last. Samples 2
    // and 4 from s = m = 0: f = 1 gives m = 2, s = 0; f = 1/2 gives m = 3, s = 1 * 2 = 2, which is
    // the sum of squares about 3.
    const float m2 = m + (x - m) * f;
    s += (x - m2) * (x - m);
    m = m2;
}

// The updates by the counted samples k0..k1 of one row, kept in locals across the row.
template <typename T>
inline void welfordCounted(const T *row, const int32_t *cols, int k0, int k1, const float *inv, float &sum, float &mean)
{
    float s = sum, m = mean;
    for (int k = k0; k < k1; ++k)
        welfordStep(float(row[cols[k]]), inv[k], s, m);
    sum = s;
    mean = m;
}

// The sums below run in the value buffer itself, in the order rows, then columns, of the counted pixels, so
// every layout adds the same samples in the same order and gives the same floats.
template <typename T>
void sumBIP(const T *d, int W, int B, int y0, int rows, const int32_t *cols, const int32_t *rowStart, float *V)
{
    for (int r = 0; r < rows; ++r) {
        const size_t y = size_t(y0 + r);
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k) {
            // All bands of a pixel lie together, so pixel (y, x) starts at (y * W + x) * B. The
            // product is taken in size_t because it can exceed an int for large cubes.
            const T *p = d + (y * size_t(W) + size_t(cols[k])) * size_t(B);
            for (int b = 0; b < B; ++b)
                V[b] += float(p[b]);
        }
    }
}

template <typename T>
void sumBIL(const T *d, int W, int B, int y0, int rows, const int32_t *cols, const int32_t *rowStart, float *V)
{
    for (int r = 0; r < rows; ++r) {
        const size_t y = size_t(y0 + r);
        // A row without counted pixels adds nothing, so its pass over all the bands is skipped.
        if (rowStart[r] == rowStart[r + 1])
            continue;
        // Each line holds B runs of W samples, so band b of line y starts at (y * B + b) * W. V[b]
        // carries the sum from one line to the next.
        for (int b = 0; b < B; ++b)
            V[b] = addCounted(d + (y * size_t(B) + size_t(b)) * size_t(W), cols, rowStart[r], rowStart[r + 1], V[b]);
    }
}

template <typename T>
void sumBSQ(const T *d, int W, int L, int B, int y0, int rows, const int32_t *cols, const int32_t *rowStart, float *V)
{
    // Bands are whole planes here, so the band loop is outermost and memory is read plane by
    // plane. The sum stays in a local until the band is done.
    for (int b = 0; b < B; ++b) {
        const T *band = d + size_t(b) * size_t(L) * size_t(W);
        float s = V[b];
        for (int r = 0; r < rows; ++r)
            s = addCounted(band + size_t(y0 + r) * size_t(W), cols, rowStart[r], rowStart[r + 1], s);
        V[b] = s;
    }
}

// Welford's update with S_b in V[b] and the running mean in V[B + b]; inv[n] = 1 / (n + 1) of the n-th counted
// pixel in row-then-column order, so every layout performs the same updates.
template <typename T>
void welfordBIP(const T *d, int W, int B, int y0, int rows, const int32_t *cols, const int32_t *rowStart,
                const float *inv, float *V)
{
    // V must hold 2 * B zeroed floats: the sums of squares first, then the running means. Both are
    // starting values of the update, so leftovers from an earlier call would enter the result.
    float *S = V;
    float *M = V + B;
    for (int r = 0; r < rows; ++r) {
        const size_t y = size_t(y0 + r);
        for (int k = rowStart[r]; k < rowStart[r + 1]; ++k) {
            const T *p = d + (y * size_t(W) + size_t(cols[k])) * size_t(B);
            // k counts on across rows because the row starts are cumulative, so it is the pixel's
            // number in the whole region and picks the right reciprocal.
            const float f = inv[k];
            for (int b = 0; b < B; ++b)
                welfordStep(float(p[b]), f, S[b], M[b]);
        }
    }
}

template <typename T>
void welfordBIL(const T *d, int W, int B, int y0, int rows, const int32_t *cols, const int32_t *rowStart,
                const float *inv, float *V)
{
    for (int r = 0; r < rows; ++r) {
        const size_t y = size_t(y0 + r);
        if (rowStart[r] == rowStart[r + 1])
            continue;
        // Every band takes the same stretch of reciprocals for this line, since the pixel number
        // depends on the position and not on the band.
        for (int b = 0; b < B; ++b) {
            const T *p = d + (y * size_t(B) + size_t(b)) * size_t(W);
            welfordCounted(p, cols, rowStart[r], rowStart[r + 1], inv, V[b], V[B + b]);
        }
    }
}

template <typename T>
void welfordBSQ(const T *d, int W, int L, int B, int y0, int rows, const int32_t *cols, const int32_t *rowStart,
                const float *inv, float *V)
{
    for (int b = 0; b < B; ++b) {
        const T *band = d + size_t(b) * size_t(L) * size_t(W);
        float s = V[b];
        float m = V[B + b];
        for (int r = 0; r < rows; ++r)
            welfordCounted(band + size_t(y0 + r) * size_t(W), cols, rowStart[r], rowStart[r + 1], inv, s, m);
        V[b] = s;
        V[B + b] = m;
    }
}

// The coordinates of the pixels marked 1 inside the box, rowOf(y) giving row y of the plane.
template <typename RowOf>
void collectOnes(const VexaObjBox &b, RowOf rowOf, std::vector<float> &xs, std::vector<float> &ys)
{
    // Clearing keeps the capacity for the next region. Both vectors grow together, so equal
    // indices always belong to one point.
    xs.clear();
    ys.clear();
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        const uint8_t *row = rowOf(y);
        for (int x = b.x0; x < b.x0 + b.w; ++x)
            if (row[x] == 1) {
                xs.push_back(float(x));
                ys.push_back(float(y));
            }
    }
}

// The dispatchers below test for one type and two layouts and treat everything else as the
// remaining case, so a new type or layout must be added there as well as here.
bool cubeSupported(const VexaSpectralCube &cube)
{
    return cube.data && (cube.dataType == VexaTypeUInt16 || cube.dataType == VexaTypeFloat32) &&
           (cube.layout == VexaLayoutBIP || cube.layout == VexaLayoutBIL || cube.layout == VexaLayoutBSQ);
}

// T must match the cube's dataType, because the untyped data pointer is cast without a further
// check. The last branch takes the layout to be BSQ, which holds only after cubeSupported.
template <typename T>
void cubeSum(const VexaSpectralCube &c, int y0, int rows, const int32_t *cols, const int32_t *rs, float *V)
{
    const T *d = static_cast<const T *>(c.data);
    if (c.layout == VexaLayoutBIP)
        sumBIP(d, c.width, c.bands, y0, rows, cols, rs, V);
    else if (c.layout == VexaLayoutBIL)
        sumBIL(d, c.width, c.bands, y0, rows, cols, rs, V);
    else
        sumBSQ(d, c.width, c.lines, c.bands, y0, rows, cols, rs, V);
}

template <typename T>
void cubeWelford(const VexaSpectralCube &c, int y0, int rows, const int32_t *cols, const int32_t *rs, const float *inv,
                 float *V)
{
    const T *d = static_cast<const T *>(c.data);
    if (c.layout == VexaLayoutBIP)
        welfordBIP(d, c.width, c.bands, y0, rows, cols, rs, inv, V);
    else if (c.layout == VexaLayoutBIL)
        welfordBIL(d, c.width, c.bands, y0, rows, cols, rs, inv, V);
    else
        welfordBSQ(d, c.width, c.lines, c.bands, y0, rows, cols, rs, inv, V);
}

} // namespace

VexaObjMeasures::VexaObjMeasures()
{
    m_pointX.reserve(initialPoints);
    m_pointY.reserve(initialPoints);
}

VexaObjMeasures::~VexaObjMeasures() = default;

// Cuts a box to the image. The right and bottom ends are summed in 64 bits, so a huge width cannot
// overflow. A box at x0 = -3 with w = 10 on a width of 5 becomes x0 = 0, w = 5; a box wholly
// outside gets a size of 0, on which the pixel loops do nothing.
VexaObjBox VexaObjMeasures::clipped(const VexaObjBox &box, int width, int height)
{
    const int x0 = std::max(box.x0, 0);
    const int y0 = std::max(box.y0, 0);
    const qint64 x1 = std::min<qint64>(qint64(box.x0) + box.w, width);
    const qint64 y1 = std::min<qint64>(qint64(box.y0) + box.h, height);
    VexaObjBox b;
    b.x0 = x0;
    b.y0 = y0;
    b.w = x1 > x0 ? int(x1 - x0) : 0;
    b.h = y1 > y0 ? int(y1 - y0) : 0;
    return b;
}

QImage VexaObjMeasures::newMask(int width, int height)
{
    // A new QImage holds uninitialised bytes, hence the fill. Its scan lines may be padded beyond
    // the width, so mask rows must be reached through scanLine and not by y * width.
    QImage mask(width, height, QImage::Format_Grayscale8);
    mask.fill(0);
    return mask;
}

void VexaObjMeasures::fillMaskAll(QImage &mask)
{
    // 1 is the raw byte that the measures compare with, not a grey level; 255 would count as not
    // selected.
    if (eightBit(mask))
        mask.fill(1);
}

void VexaObjMeasures::foregroundMask(QImage &mask, const QImage &decisions, const std::vector<uint8_t> &flags)
{
    if (!eightBit(mask))
        return;
    // Folds the flags into one entry for each possible byte, so the pixel loop needs no range
    // check. With flags {0, 1}, decision 1 gives 1, while 0 and every value from 2 up give 0.
    uint8_t table[256];
    for (int d = 0; d < 256; ++d)
        table[d] = d < int(flags.size()) && flags[size_t(d)] ? 1 : 0;
    const int w = mask.width();
    for (int y = 0; y < mask.height(); ++y) {
        uchar *m = mask.scanLine(y);
        // Rows the decision image does not cover are cleared, as are the columns beyond its width
        // below. The whole mask is thus rewritten and keeps nothing from earlier use.
        if (!eightBit(decisions) || y >= decisions.height()) {
            std::fill(m, m + w, uchar(0));
            continue;
        }
        const uchar *d = decisions.constScanLine(y);
        const int n = std::min(w, decisions.width());
        for (int x = 0; x < n; ++x)
            m[x] = table[d[x]];
        std::fill(m + n, m + w, uchar(0));
    }
}

// The labels must be packed with exactly the mask's width per row and cover its whole height. Zero
// and negative labels become background.
void VexaObjMeasures::objectMask(QImage &mask, const int32_t *labels)
{
    if (!eightBit(mask) || !labels)
        return;
    const int w = mask.width();
    for (int y = 0; y < mask.height(); ++y) {
        uchar *m = mask.scanLine(y);
        const int32_t *l = labels + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            m[x] = l[x] > 0 ? 1 : 0;
    }
}

void VexaObjMeasures::objectsWithCentroidInRegionMask(QImage &mask, const VexaSegmenter &segmenter,
                                                      const int32_t *labels, const VexaObjBox &box)
{
    if (!eightBit(mask) || !labels)
        return;
    // The decision per object ID is made once per call. IDs are the full 32-bit label values: a table indexed
    // by ID where they are small (the segmenter numbers objects from 1), a map beyond.
    constexpr int32_t tableLimit = 1 << 22;
    std::unordered_map<int32_t, uint8_t> far;
    // Drops the decisions of the previous call. The one remaining entry stands for ID 0, so the
    // table is never empty.
    m_centroidInside.assign(1, 0);
    for (int i = 0; i < segmenter.objectCount(); ++i) {
        const VexaObjectRecord *rec = segmenter.object(i);
        if (!rec)
            continue;
        const int32_t id = (*rec)[VexaObjectRecord::Id];
        const int cx = (*rec)[VexaObjectRecord::CentroidColumn];
        const int cy = (*rec)[VexaObjectRecord::CentroidRow];
        // Both ends are exclusive: with x0 = 10 and w = 5, centroid columns 11 to 14 are inside
        // and 10 is not. objectCountInRegion uses the same rule, so the two must change together.
        const uint8_t inside =
            qint64(box.x0) < cx && cx < qint64(box.x0) + box.w && qint64(box.y0) < cy && cy < qint64(box.y0) + box.h
                ? 1
                : 0;
        if (id > 0 && id < tableLimit) {
            // The table grows to the largest small ID seen. IDs skipped on the way stay 0, so
            // labels without a record are not selected.
            if (size_t(id) >= m_centroidInside.size())
                m_centroidInside.resize(size_t(id) + 1, 0);
            m_centroidInside[size_t(id)] = inside;
        } else {
            far[id] = inside;
        }
    }
    const int32_t known = int32_t(m_centroidInside.size());
    const uint8_t *table = m_centroidInside.data();
    const int w = mask.width();
    for (int y = 0; y < mask.height(); ++y) {
        uchar *m = mask.scanLine(y);
        const int32_t *l = labels + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int32_t id = l[x];
            // The common case is a plain table read. Background and, when no ID went to the map,
            // labels past the table's end are settled without a hash lookup.
            if (id > 0 && id < known) {
                m[x] = table[id];
            } else if (id <= 0 || far.empty()) {
                m[x] = 0;
            } else {
                const auto it = far.find(id);
                m[x] = it == far.end() ? 0 : it->second;
            }
        }
    }
}

// Only pixels inside the clipped box are written, to 1 for the object and 0 for the rest. The mask
// outside keeps its content, so the caller must clear it if it was used before.
void VexaObjMeasures::objectPixelsInBox(QImage &mask, const int32_t *labels, int32_t id, const VexaObjBox &box)
{
    if (!eightBit(mask) || !labels)
        return;
    const VexaObjBox b = clipped(box, mask.width(), mask.height());
    const int w = mask.width();
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        uchar *m = mask.scanLine(y);
        const int32_t *l = labels + size_t(y) * size_t(w);
        for (int x = b.x0; x < b.x0 + b.w; ++x)
            m[x] = l[x] == id ? 1 : 0;
    }
}

void VexaObjMeasures::perimeterMask(const QImage &mask, std::vector<uint8_t> &perimeter)
{
    if (!eightBit(mask))
        return;
    const int w = mask.width(), h = mask.height();
    const size_t bytes = size_t(w) * size_t(h);
    // The buffer only ever grows, so it can be longer than the image; its rows are packed at the
    // mask's width whatever its size.
    if (perimeter.size() < bytes)
        perimeter.resize(bytes);
    // Copied row by row because the mask's scan lines may be padded while the perimeter plane is
    // not.
    for (int y = 0; y < h; ++y)
        std::copy(mask.constScanLine(y), mask.constScanLine(y) + w, perimeter.data() + size_t(y) * size_t(w));
    if (m_erosion.size() < bytes)
        m_erosion.resize(bytes);
    cv::Mat plane(h, w, CV_8U, perimeter.data());
    cv::Mat eroded(h, w, CV_8U, m_erosion.data());
    // A constant border of 0: outside the image is not represented, so represented pixels on the image border
    // are perimeter pixels (OpenCV's own default border would keep them inside).
    cv::erode(plane, eroded, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    // Erosion keeps a pixel only if its whole 3 x 3 neighbourhood is set, so the difference leaves
    // the set pixels that touch an unset one, diagonals included. Of a 5 x 5 block the inner 3 x 3
    // survives and 16 perimeter pixels remain.
    cv::subtract(plane, eroded, plane);
    vx::deviceGC();
}

// Refreshes the perimeter after the mask changed inside box only. The rest of the plane must still
// be valid for this mask; a buffer too small for it is rebuilt in full.
void VexaObjMeasures::updatePerimeterMask(const QImage &mask, std::vector<uint8_t> &perimeter, const VexaObjBox &box)
{
    const int w = mask.width(), h = mask.height();
    if (!eightBit(mask) || perimeter.size() < size_t(w) * size_t(h)) {
        perimeterMask(mask, perimeter);
        return;
    }
    // A changed pixel also alters the perimeter state of its eight neighbours, so the box grows by
    // one on each side: 5 x 5 at (10, 10) becomes 7 x 7 at (9, 9).
    const VexaObjBox b = clipped(VexaObjBox{box.x0 - 1, box.y0 - 1, box.w + 2, box.h + 2}, w, h);
    // The original size is tested too, because growing turns an empty box into one 2 pixels wide.
    if (b.w < 1 || b.h < 1 || box.w < 1 || box.h < 1)
        return;
    // The erosion reads the mask itself around the region (OpenCV looks past a region of interest into its
    // picture and pads only at the picture's edge), so the frame sees its real neighbours.
    const cv::Mat whole(h, w, CV_8U, const_cast<uchar *>(mask.constBits()), size_t(mask.bytesPerLine()));
    const cv::Rect roi(b.x0, b.y0, b.w, b.h);
    // The erosion is packed at the box's width here, not the image's. It is pure scratch, so
    // nothing may rely on its content between calls.
    if (m_erosion.size() < size_t(b.w) * size_t(b.h))
        m_erosion.resize(size_t(b.w) * size_t(b.h));
    cv::Mat eroded(b.h, b.w, CV_8U, m_erosion.data());
    cv::erode(whole(roi), eroded, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat plane(h, w, CV_8U, perimeter.data());
    cv::subtract(whole(roi), eroded, plane(roi));
}

int VexaObjMeasures::collectColumns(const QImage &mask, const VexaObjBox &b)
{
    // One entry more than there are rows, so that row r always spans the entries from
    // m_rowStart[r] up to m_rowStart[r + 1], the last row included.
    m_rowStart.resize(size_t(b.h) + 1);
    if (m_columns.size() < size_t(b.w) * size_t(b.h))
        m_columns.resize(size_t(b.w) * size_t(b.h));
    int32_t n = 0;
    int32_t *cols = m_columns.data();
    for (int r = 0; r < b.h; ++r) {
        m_rowStart[size_t(r)] = n;
        const uchar *m = mask.constScanLine(b.y0 + r);
        for (int x = b.x0; x < b.x0 + b.w; ++x) {
            // The column is stored every time, but n advances only for a counted pixel, so the
            // next column overwrites a rejected one without a branch. Mask 0 1 1 0 1 from x = 10
            // leaves 11, 12, 14 and n = 3. At most one entry per visited pixel is kept, so the
            // store stays within w * h.
            cols[n] = x;
            n += m[x] == 1;
        }
    }
    m_rowStart[size_t(b.h)] = n;
    return n;
}

// Records the message and hands back the code that the measure returns. The code must be negative,
// since callers tell it from a pixel count by its sign.
int VexaObjMeasures::unsupported(const VexaSpectralCube &cube, const char *what)
{
    m_error =
        vexaErrorMessage(unsupportedCube, QStringLiteral("Unsupported data type (%1)/data layout (%2) for %3 export.")
                                              .arg(cube.dataType)
                                              .arg(cube.layout)
                                              .arg(QLatin1String(what)));
    return unsupportedCube;
}

// Shared start of the cube measures: returns the number of counted pixels or the error code, and
// leaves the column list ready for the kernels. An unusable mask counts as 0 pixels, not as an
// error. An unsupported cube returns before result is reset.
int VexaObjMeasures::cubePixels(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box,
                                const char *what, VexaObjBox *clippedBox, VexaObjMeasureResult *result)
{
    if (!cubeSupported(cube))
        return unsupported(cube, what);
    *result = VexaObjMeasureResult();
    if (!eightBit(mask))
        return 0;
    *clippedBox = clipped(box, std::min(mask.width(), cube.width), std::min(mask.height(), cube.lines));
    return collectColumns(mask, *clippedBox);
}

int VexaObjMeasures::meanSpectrum(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, float *V,
                                  VexaObjMeasureResult *result)
{
    VexaObjBox b;
    const int n = cubePixels(cube, mask, box, "mean spectra", &b, result);
    // Passes a negative error code on and turns an empty region into success with valid still 0. V
    // is untouched in both cases.
    if (n < 1)
        return std::min(n, 0);
    if (cube.dataType == VexaTypeUInt16)
        cubeSum<uint16_t>(cube, b.y0, b.h, m_columns.data(), m_rowStart.data(), V);
    else
        cubeSum<float>(cube, b.y0, b.h, m_columns.data(), m_rowStart.data(), V);
    const float inv = 1.0f / float(n);
    for (int k = 0; k < cube.bands; ++k)
        V[k] *= inv;
    result->valid = 1;
    result->pixels = n;
    return 0;
}

// V needs room for twice the number of bands. On return the first half holds the deviations and
// the second half the means, which snrPerBand reads.
int VexaObjMeasures::stdPerBand(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, float *V,
                                VexaObjMeasureResult *result)
{
    VexaObjBox b;
    const int n = cubePixels(cube, mask, box, "std per band", &b, result);
    if (n < 1)
        return std::min(n, 0);
    // Entry i is 1 / (i + 1) whatever the region, so the table is only extended and earlier
    // entries are reused.
    if (m_reciprocals.size() < size_t(n)) {
        const size_t from = m_reciprocals.size();
        m_reciprocals.resize(size_t(n));
        for (size_t i = from; i < size_t(n); ++i)
            m_reciprocals[i] = 1.0f / float(i + 1);
    }
    if (cube.dataType == VexaTypeUInt16)
        cubeWelford<uint16_t>(cube, b.y0, b.h, m_columns.data(), m_rowStart.data(), m_reciprocals.data(), V);
    else
        cubeWelford<float>(cube, b.y0, b.h, m_columns.data(), m_rowStart.data(), m_reciprocals.data(), V);
    // One pixel gives 0 * (1 / 0): not a number, as a sample deviation of one value is.
    const float inv = 1.0f / float(n - 1);
    // Divides by n - 1, the sample deviation: for the samples 2 and 4 the sum of squares is 2,
    // giving sqrt(2 / 1) = 1.414.
    for (int k = 0; k < cube.bands; ++k)
        V[k] = std::sqrt(V[k] * inv);
    result->valid = 1;
    result->pixels = n;
    return 0;
}

int VexaObjMeasures::snrPerBand(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, float *V,
                                VexaObjMeasureResult *result)
{
    const int rc = stdPerBand(cube, mask, box, V, result);
    if (rc != 0)
        return rc;
    // Mean over deviation in decibels, replacing the deviation in place: a mean of 100 with a
    // deviation of 1 gives 40. A constant band with a positive mean gives infinity, and a single
    // pixel gives not a number, both with valid set.
    if (result->valid)
        for (int k = 0; k < cube.bands; ++k)
            V[k] = 20.0f * std::log10(V[cube.bands + k] / V[k]);
    return 0;
}

int VexaObjMeasures::featureHistogram(const float *feature, int featureWidth, int featureHeight, float low, float high,
                                      int binCount, const QImage &mask, const VexaObjBox &box, float *V,
                                      VexaObjMeasureResult *result)
{
    // Refused before result is reset, so on -1 the caller must not read result.
    if (binCount < 1)
        return -1;
    *result = VexaObjMeasureResult();
    if (!eightBit(mask) || !feature || featureWidth < 1)
        return 0;
    const VexaObjBox b = clipped(box, std::min(mask.width(), featureWidth), std::min(mask.height(), featureHeight));
    // The reciprocal of the bin width, so that each pixel costs a multiplication. For 0 to 10 in 5
    // bins f is 0.5, and the value 3.9 falls into bin int(1.95) = 1.
    const float f = 1.0f / ((high - low) / float(binCount));
    int counted = 0;
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        const uchar *m = mask.constScanLine(y);
        const float *v = feature + size_t(y) * size_t(featureWidth);
        for (int x = b.x0; x < b.x0 + b.w; ++x) {
            // Both limits are exclusive. Written as a negated range test it also rejects NaN,
            // which would otherwise reach the conversion to int.
            if (m[x] != 1 || !(low < v[x] && v[x] < high))
                continue;
            // Just below the maximum, single-precision rounding can reach binCount: that value is the last bin's.
            const int k = std::min(int((v[x] - low) * f), binCount - 1);
            V[k] += 1.0f;
            ++counted;
        }
    }
    if (counted < 1)
        return 0;
    // The bins become fractions of the counted values. Pixels outside the range are left out of
    // the divisor and of result->pixels.
    const float inv = 1.0f / float(counted);
    for (int k = 0; k < binCount; ++k)
        V[k] *= inv;
    result->valid = 1;
    result->pixels = counted;
    return 0;
}

void VexaObjMeasures::planeMean(const float *plane, int width, int height, const QImage &mask, const VexaObjBox &box,
                                float *V, VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask) || !plane || width < 1)
        return;
    const VexaObjBox b = clipped(box, std::min(mask.width(), width), std::min(mask.height(), height));
    // Summed in double so that small samples are not lost against a large running sum. Unlike the
    // cube kernels, the result is assigned and V needs no zeroing.
    double sum = 0;
    int n = 0;
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        const uchar *m = mask.constScanLine(y);
        const float *v = plane + size_t(y) * size_t(width);
        for (int x = b.x0; x < b.x0 + b.w; ++x)
            if (m[x] == 1) {
                sum += v[x];
                ++n;
            }
    }
    if (n < 1)
        return;
    V[0] = float(sum / n);
    result->valid = 1;
    result->pixels = n;
}

void VexaObjMeasures::foregroundPixelCount(const QImage &mask, const VexaObjBox &box, float *V,
                                           VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask))
        return;
    const VexaObjBox b = clipped(box, mask.width(), mask.height());
    int n = 0;
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        const uchar *m = mask.constScanLine(y);
        for (int x = b.x0; x < b.x0 + b.w; ++x)
            n += m[x] == 1;
    }
    // An empty region is reported by valid = 0, with V left as it was, and not as a count of 0.
    if (n < 1)
        return;
    V[0] = float(n);
    result->valid = 1;
    result->pixels = n;
}

void VexaObjMeasures::classFraction(const QImage &decisions, uint8_t classIndex, const QImage &mask,
                                    const VexaObjBox &box, float *V, VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask) || !eightBit(decisions))
        return;
    const VexaObjBox b =
        clipped(box, std::min(mask.width(), decisions.width()), std::min(mask.height(), decisions.height()));
    int n = 0, hits = 0;
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        const uchar *m = mask.constScanLine(y);
        const uchar *d = decisions.constScanLine(y);
        for (int x = b.x0; x < b.x0 + b.w; ++x) {
            // Both tests are 0 or 1, so the pixel loop adds without branching. With 8 counted
            // pixels, 2 of them of the class, the fraction is 0.25.
            const int counted = m[x] == 1;
            n += counted;
            hits += counted & (d[x] == classIndex);
        }
    }
    if (n < 1)
        return;
    V[0] = float(hits) / float(n);
    result->valid = 1;
    result->pixels = n;
}

void VexaObjMeasures::objectCountInRegion(const VexaSegmenter &segmenter, const VexaObjBox &box, float *V,
                                          VexaObjMeasureResult *result)
{
    // The box is not clipped, since only coordinates are compared and no pixel is read. The ends
    // are 64-bit so that the sums cannot overflow.
    const qint64 x0 = box.x0, y0 = box.y0, x1 = qint64(box.x0) + box.w, y1 = qint64(box.y0) + box.h;
    int centroids = 0, boxes = 0;
    for (int i = 0; i < segmenter.objectCount(); ++i) {
        const VexaObjectRecord *rec = segmenter.object(i);
        if (!rec)
            continue;
        const qint64 cx = (*rec)[VexaObjectRecord::CentroidColumn], cy = (*rec)[VexaObjectRecord::CentroidRow];
        centroids += x0 < cx && cx < x1 && y0 < cy && cy < y1;
        // The object's whole bounding box must lie strictly inside, so an object whose Left equals
        // x0 is not counted here, although its centroid may be.
        boxes += x0 < (*rec)[VexaObjectRecord::Left] && (*rec)[VexaObjectRecord::Right] < x1 &&
                 y0 < (*rec)[VexaObjectRecord::Top] && (*rec)[VexaObjectRecord::Bottom] < y1;
    }
    V[0] = float(centroids);
    V[1] = float(boxes);
    // Zero objects is a proper answer, so valid is set whatever the counts are.
    result->valid = 1;
}

// Turns the points through half a circle and takes the extents along both rotated axes at each
// angle; the smallest and largest extents go to V[0] and V[1]. At least one point is required, as
// the extents of none would be infinite.
void VexaObjMeasures::feretOfPoints(float *V, VexaObjMeasureResult *result) const
{
    const int n = int(m_pointX.size());
    const float *X = m_pointX.data();
    const float *Y = m_pointY.data();
    float minWidth = std::numeric_limits<float>::infinity();
    float maxLength = -std::numeric_limits<float>::infinity();
    float theta = 0.0f;
    for (int a = 0; a < feretAngles; ++a, theta += feretStep) {
        const float c = std::cos(theta), s = std::sin(theta);
        // Infinities are neutral for min and max, so the first point always replaces them.
        float pMin = std::numeric_limits<float>::infinity(), pMax = -pMin, qMin = pMin, qMax = -pMin;
        int i = 0;
        // Four points at a time: the extents are order-free, so lanes may take them in any order.
        const cv::v_float32x4 vc = cv::v_setall_f32(c), vs = cv::v_setall_f32(s);
        cv::v_float32x4 lpMin = cv::v_setall_f32(pMin), lpMax = cv::v_setall_f32(pMax);
        cv::v_float32x4 lqMin = lpMin, lqMax = lpMax;
        for (; i + 4 <= n; i += 4) {
            const cv::v_float32x4 x = cv::v_load(X + i), y = cv::v_load(Y + i);
            const cv::v_float32x4 p = x * vc - y * vs;
            const cv::v_float32x4 q = x * vs + y * vc;
            lpMin = cv::v_min(lpMin, p);
            lpMax = cv::v_max(lpMax, p);
            lqMin = cv::v_min(lqMin, q);
            lqMax = cv::v_max(lqMax, q);
        }
        // The lanes are folded into the scalars, which the loop below continues with the last n %
        // 4 points. With fewer than 4 points the folds return the infinities and that loop does
        // all the work.
        pMin = cv::v_reduce_min(lpMin);
        pMax = cv::v_reduce_max(lpMax);
        qMin = cv::v_reduce_min(lqMin);
        qMax = cv::v_reduce_max(lqMax);
        for (; i < n; ++i) {
            const float p = X[i] * c - Y[i] * s;
            const float q = X[i] * s + Y[i] * c;
            pMin = std::min(pMin, p);
            pMax = std::max(pMax, p);
            qMin = std::min(qMin, q);
            qMax = std::max(qMax, q);
        }
        // Distances run between pixel centres, so 1 is added to count the pixels themselves. Four
        // pixels in a row measure 3 + 1 = 4 by 0 + 1 = 1 at angle 0, and a single pixel measures 1
        // by 1.
        const float ep = (pMax - pMin) + 1.0f, eq = (qMax - qMin) + 1.0f;
        minWidth = std::min(minWidth, std::min(ep, eq));
        maxLength = std::max(maxLength, std::max(ep, eq));
    }
    V[0] = minWidth;
    V[1] = maxLength;
    result->valid = 1;
    result->pixels = n;
}

void VexaObjMeasures::feretDiameter(const QImage &mask, const VexaObjBox &box, float *V, VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask))
        return;
    collectOnes(
        clipped(box, mask.width(), mask.height()), [&mask](int y) { return mask.constScanLine(y); }, m_pointX,
        m_pointY);
    if (!m_pointX.empty())
        feretOfPoints(V, result);
}

// As feretDiameter, but only over perimeter pixels. The outermost pixels of a region belong to its
// perimeter, so fewer points give the same extents. Where the box cuts through a region, the
// pixels along the cut are not perimeter pixels and do not count.
void VexaObjMeasures::feretDiameterMasked(const QImage &mask, const std::vector<uint8_t> &perimeter,
                                          const VexaObjBox &box, float *V, VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask) || perimeter.size() < size_t(mask.width()) * size_t(mask.height()))
        return;
    const size_t w = size_t(mask.width());
    collectOnes(
        clipped(box, mask.width(), mask.height()), [&perimeter, w](int y) { return perimeter.data() + size_t(y) * w; },
        m_pointX, m_pointY);
    if (!m_pointX.empty())
        feretOfPoints(V, result);
}

void VexaObjMeasures::shapeMoments(const QImage &mask, const VexaObjBox &box, float *V, VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask))
        return;
    const VexaObjBox b = clipped(box, mask.width(), mask.height());
    // OpenCV must not be given an empty region, so a box outside the mask ends here with valid =
    // 0.
    if (b.w < 1 || b.h < 1)
        return;
    const cv::Mat whole(mask.height(), mask.width(), CV_8U, const_cast<uchar *>(mask.constBits()),
                        size_t(mask.bytesPerLine()));
    if (m_binary.size() < size_t(b.w) * size_t(b.h))
        m_binary.resize(size_t(b.w) * size_t(b.h));
    cv::Mat binary(b.h, b.w, CV_8U, m_binary.data());
    // Only the value 1 counts, as in the other measures. The comparison writes 255 for a match,
    // which the binary flag of cv::moments treats as 1, so m00 is the pixel count.
    cv::compare(whole(cv::Rect(b.x0, b.y0, b.w, b.h)), cv::Scalar(1), binary, cv::CMP_EQ);
    const cv::Moments m = cv::moments(binary, true);
    const int n = int(std::lround(m.m00));
    if (n < 1)
        return;
    double hu[7];
    cv::HuMoments(m, hu);
    for (int k = 0; k < 7; ++k)
        V[k] = float(hu[k]);
    // The eigenvalues of the matrix of second central moments are a - g / 2 and a + g / 2, and
    // V[7] is the smaller over the larger. A filled block 4 wide and 2 high has mu20 = 10, mu02 =
    // 2 and mu11 = 0, so g = 8, a = 6 and the ratio is 2 / 10 = 0.2. A single pixel gives 0 / 0,
    // not a number.
    const double g = std::sqrt((m.mu20 - m.mu02) * (m.mu20 - m.mu02) + 4.0 * m.mu11 * m.mu11);
    const double a = (m.mu20 + m.mu02) / 2.0;
    const float l1 = float(a - g / 2.0), l2 = float(a + g / 2.0);
    V[7] = std::min(l1, l2) / std::max(l1, l2);
    result->valid = 1;
    result->pixels = n;
}

void VexaObjMeasures::circularity(const QImage &mask, const std::vector<uint8_t> &perimeter, const VexaObjBox &box,
                                  float *V, VexaObjMeasureResult *result)
{
    *result = VexaObjMeasureResult();
    if (!eightBit(mask))
        return;
    const VexaObjBox b = clipped(box, mask.width(), mask.height());
    const size_t w = size_t(mask.width());
    // Without a perimeter of sufficient size the area is still counted, while the edge count stays
    // 0.
    const bool havePerimeter = perimeter.size() >= w * size_t(mask.height());
    int area = 0, edge = 0;
    for (int y = b.y0; y < b.y0 + b.h; ++y) {
        const uchar *m = mask.constScanLine(y);
        const uint8_t *p = havePerimeter ? perimeter.data() + size_t(y) * w : nullptr;
        for (int x = b.x0; x < b.x0 + b.w; ++x)
            if (m[x] == 1) {
                ++area;
                edge += p && p[x] == 1;
            }
    }
    if (area < 1)
        return;
    const float A = float(area), P = float(edge);
    // Four pi times the area over the squared perimeter. P counts pixels and is not a boundary
    // length, so compact shapes can exceed 1: a 3 x 3 block has A = 9 and P = 8, giving 1.77, and
    // A / P = 1.125. If the box holds no perimeter pixel, P is 0 and the first two values are
    // infinite.
    V[0] = A * 12.566371f / (P * P);
    V[1] = A / P;
    V[2] = P;
    result->valid = 1;
    result->pixels = area;
}
