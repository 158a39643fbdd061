/*
 * Turns a spectral cube into one float per pixel by a chosen formula and draws the result as an
 * indexed image. setKind, setParameter and finishDefinition fix the formula and its wavelength
 * ranges; mapping turns these into band ranges and makes the object Ready; computeSamples then
 * sums the bands of each range and combines the sums. The display range is separate state: the
 * range methods set it from the result and the renderers read it, so a new result is drawn with
 * the old range until one of them runs. Both forms of class list are first reduced to a 256-entry
 * table indexed by label byte.
 */
#include "views/VexaVisAlg.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "views/VexaValueIndexRule.h"
#include "views/VexaVisImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct KindInfo {
    const char *text;
    int parameters;
};

// Kind k is entry k - 1, so the order must match the case numbers in computeSamples and
// formulaText: kind 4 is entry 3, A/B with two parameters. The count sizes the parameter list and
// so decides which of A..D exist when the formula runs.
const KindInfo kinds[] = {{"A", 1},           {"(A-B)/(A+B)", 2}, {"1/A-1/B", 2},         {"A/B", 2},
                          {"(A-B)/(C+D)", 4}, {"(A+B)/(C+D)", 4}, {"(A-B)/sqrt(A+B)", 2}, {"(A-B)/(C-B)", 3},
                          {"A/(B*C)", 3},     {"log(1/A)", 1},    {"A(1/B-1/C)", 3}};

// Drops the fraction, so a band at 550.9 matches a request for 550 and not 551. Both band lookups
// use it, which keeps single wavelengths and ranges consistent.
int wholeWavelength(double w)
{
    return int(std::floor(w));
}

// Sums bands first..last of every pixel into out, band by band in ascending order (so every layout gives the
// same float result). Band-interleaved-by-pixel cubes are summed pixel by pixel to read them once, in order.
template <typename T> void sumTyped(const T *data, int layout, int w, int h, int bands, int first, int last, float *out)
{
    // Widened before multiplying, so that offsets into a large cube are not computed in int.
    const size_t W = size_t(w), H = size_t(h), B = size_t(bands);
    if (layout == VexaLayoutBIP) {
        for (size_t p = 0; p < W * H; ++p) {
            const T *px = data + p * B;
            float acc = 0.0f;
            for (int b = first; b <= last; ++b)
                acc += float(px[b]);
            out[p] = acc;
        }
        return;
    }
    // These layouts add onto out, so it must hold zeros on entry; sumBands sees to that.
    for (int b = first; b <= last; ++b) {
        if (layout == VexaLayoutBIL) {
            for (size_t y = 0; y < H; ++y) {
                const T *src = data + (y * B + size_t(b)) * W;
                float *dst = out + y * W;
                for (size_t x = 0; x < W; ++x)
                    dst[x] += float(src[x]);
            }
        } else {
            // Each band is a whole plane of H * W samples. computeSamples lets only the three
            // known layouts through, so this branch is BSQ.
            const T *src = data + size_t(b) * H * W;
            for (size_t p = 0; p < W * H; ++p)
                out[p] += float(src[p]);
        }
    }
}

void sumBands(const void *samples, int dataType, int layout, int w, int h, int bands, int first, int last, float *out)
{
    // Cleared before the checks, so an empty band range or an unknown data type yields zeros and
    // not the sums of an earlier computation.
    std::fill_n(out, size_t(w) * size_t(h), 0.0f);
    if (last < first)
        return;
    switch (dataType) {
    case VexaTypeUInt16:
        sumTyped(static_cast<const uint16_t *>(samples), layout, w, h, bands, first, last, out);
        break;
    case VexaTypeFloat32:
        sumTyped(static_cast<const float *>(samples), layout, w, h, bands, first, last, out);
        break;
    case VexaTypeUInt8:
        sumTyped(static_cast<const uint8_t *>(samples), layout, w, h, bands, first, last, out);
        break;
    case VexaTypeUInt32:
        sumTyped(static_cast<const uint32_t *>(samples), layout, w, h, bands, first, last, out);
        break;
    default:
        break;
    }
}

// Labels outside the class vector are not included.
void includedTable(const uint8_t *src, int n, uint8_t *table)
{
    std::memset(table, 0, 256);
    // Only a byte of exactly 1 includes a class. The text character '1' has the value 49 and would
    // leave the class out.
    for (int i = 0; i < n && i < 256; ++i)
        table[i] = src[i] == 1 ? 1 : 0;
}

} // namespace

VexaVisAlg::VexaVisAlg(QObject *parent) : QObject(parent), colorTable(256)
{
    // A grey ramp until another table is assigned: index 200 is drawn as rgb(200, 200, 200).
    for (int i = 0; i < 256; ++i)
        colorTable[i] = qRgb(i, i, i);
}

VexaVisAlg::~VexaVisAlg()
{
    // computeSamples creates these images without a parent, so Qt's object tree does not delete
    // them.
    qDeleteAll(parameterImages);
}

QString VexaVisAlg::kindText(int k)
{
    // The bound 11 is the length of kinds; a new entry needs it raised here and in
    // kindParameterCount.
    return k >= 1 && k <= 11 ? QString::fromLatin1(kinds[k - 1].text) : QString();
}

int VexaVisAlg::kindParameterCount(int k)
{
    return k >= 1 && k <= 11 ? kinds[k - 1].parameters : 0;
}

int VexaVisAlg::setKind(int k)
{
    // The kind is chosen once. The call moves state on from New, so a second one fails and the
    // parameters already set are kept.
    if (state != New || kind != 0)
        return -1;
    kind = k;
    parameterCount = kindParameterCount(k);
    parameters.assign(size_t(parameterCount), VexaVisAlgParameter());
    state = Defining;
    return 0;
}

int VexaVisAlg::setParameter(int index, int wavelengthStart, int wavelengthEnd)
{
    if (state != Defining || kind == 0 || index < 0 || index >= int(parameters.size()))
        return -1;
    VexaVisAlgParameter &p = parameters[size_t(index)];
    p.wavelengthStart = wavelengthStart;
    p.wavelengthEnd = wavelengthEnd;
    // Bands belong to the wavelengths they were mapped from, so they return to unmapped with each
    // change.
    p.bandStart = -1;
    p.bandEnd = -1;
    return 0;
}

int VexaVisAlg::finishDefinition()
{
    if (state != Defining)
        return -1;
    // A parameter that was never set still starts at -1 and fails here, which leaves the state at
    // Defining so it can be corrected. 550..550 passes, 600..550 does not.
    for (const auto &p : parameters)
        if (!(p.wavelengthStart > 0 && p.wavelengthStart <= p.wavelengthEnd))
            return -1;
    state = Defined;
    return 0;
}

void VexaVisAlg::setColorMapName(const QString &name)
{
    colorMapName = name;
}

VexaVisAlgParameter *VexaVisAlg::parameter(int index)
{
    if (index < 0 || index >= int(parameters.size()))
        return nullptr;
    // Points into the vector, so it must not be kept across a setKind that assigns the list.
    // Writing wavelengths through it neither remaps bands nor changes state; updateParameter does
    // both.
    return &parameters[size_t(index)];
}

// Needs an exact match of whole wavelengths and does not look for the nearest band. With bands at
// 550.2, 550.8 and 553.1, 550 gives band 0 and 552 gives -1.
int VexaVisAlg::bandForWavelength(int wavelength) const
{
    if (!wavelengths)
        return -1;
    for (int i = 0; i < wavelengths->size(); ++i)
        if (wholeWavelength(wavelengths->at(i)) == wavelength)
            return i;
    return -1;
}

int VexaVisAlg::bandRangeForWavelengths(int start, int end, int *first, int *last) const
{
    if (!wavelengths || wavelengths->isEmpty())
        return -1;
    // With bands at 500, 510, 520 and 530, the range 505..525 gives first 1 and last 2.
    int f = -1, l = -1;
    for (int i = 0; i < wavelengths->size(); ++i) {
        const int w = wholeWavelength(wavelengths->at(i));
        // Relies on ascending wavelengths: the first band beyond end stops the search, so a
        // smaller one after it would be missed.
        if (w > end)
            break;
        if (f < 0) {
            if (w >= start)
                f = l = i;
        } else {
            l = i;
        }
    }
    // The outputs are left untouched on failure, which is why the callers preset them to -1.
    if (f < 0)
        return -1;
    *first = f;
    *last = l;
    return 0;
}

// Keeps its own copy of the wavelengths, which updateParameter needs later. The first parameter
// without a band sets Unmapped and ends the loop, so those after it keep the bands they had.
// Mapping to another image can still succeed afterwards, because Unmapped ranks above Defined.
int VexaVisAlg::mapParametersToWavelengths(int imageBandCount, const QVector<double> *imageWavelengths)
{
    // An algorithm still being defined has no trustworthy ranges to map.
    if (state < Defined)
        return -1;
    bandCount = imageBandCount;
    if (!imageWavelengths || imageWavelengths->size() != imageBandCount)
        return -1;
    wavelengths.reset(new QVector<double>(*imageWavelengths));
    for (auto &p : parameters) {
        int first = -1, last = -1;
        if (p.wavelengthStart == p.wavelengthEnd) {
            first = last = bandForWavelength(p.wavelengthStart);
        } else if (bandRangeForWavelengths(p.wavelengthStart, p.wavelengthEnd, &first, &last) != 0) {
            first = last = -1;
        }
        if (first < 0) {
            state = Unmapped;
            return -1;
        }
        p.bandStart = first;
        p.bandEnd = last;
    }
    state = Ready;
    return 0;
}

int VexaVisAlg::mapParametersToBands(const VexaImage *image)
{
    if (!image)
        return -1;
    return mapParametersToWavelengths(image->bandCount, image->wavelengths);
}

int VexaVisAlg::compute(const VexaSpectralCube *cube)
{
    if (!cube)
        return -1;
    return computeSamples(cube->data, cube->dataType, cube->layout, cube->width, cube->lines, cube->bands);
}

// Edits one range using the wavelengths kept from the last mapping. A range that meets no band is
// still stored and the call returns 0; the failure shows only in state, which becomes Unmapped.
int VexaVisAlg::updateParameter(int index, int wavelengthStart, int wavelengthEnd)
{
    if (index < 0 || index >= int(parameters.size()) || state < Defined || !wavelengths)
        return -1;
    VexaVisAlgParameter &p = parameters[size_t(index)];
    if (wavelengthStart == wavelengthEnd) {
        p.bandStart = p.bandEnd = bandForWavelength(wavelengthStart);
    } else {
        p.bandStart = p.bandEnd = -1;
        int first = -1, last = -1;
        if (bandRangeForWavelengths(wavelengthStart, wavelengthEnd, &first, &last) == 0) {
            p.bandStart = first;
            p.bandEnd = last;
        }
    }
    p.wavelengthStart = wavelengthStart;
    p.wavelengthEnd = wavelengthEnd;
    // Checked over all parameters, since giving A a valid range does not make the algorithm Ready
    // while B still has no band.
    bool mapped = true;
    for (const auto &q : parameters)
        if (q.bandStart < 0 || q.bandEnd < 0)
            mapped = false;
    state = mapped ? Ready : Unmapped;
    return 0;
}

int VexaVisAlg::computeSamples(const void *samples, int dataType, int layout, int width, int height, int bands)
{
    if (state != Ready || !samples || width < 0 || height < 0)
        return -1;
    // Bands were mapped against an image; a cube with fewer bands must not be read past its end.
    for (const auto &p : parameters)
        if (p.bandStart < 0 || p.bandEnd >= bands)
            return -1;
    const size_t n = size_t(width) * size_t(height);
    // The images are kept between calls and reallocated only when the size changes.
    while (parameterImages.size() < int(parameters.size()))
        parameterImages.append(new VexaVisImage(width, height));
    for (VexaVisImage *img : qAsConst(parameterImages)) {
        // values must follow the size, because sumBands writes width * height floats without
        // checking the length.
        if (img->width != width || img->height != height) {
            img->width = width;
            img->height = height;
            img->values.assign(n, 0.0f);
        }
    }
    const bool knownLayout = layout == VexaLayoutBIP || layout == VexaLayoutBIL || layout == VexaLayoutBSQ;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (!knownLayout)
            continue;
        sumBands(samples, dataType, layout, width, height, bands, parameters[i].bandStart, parameters[i].bandEnd,
                 parameterImages[int(i)]->values.data());
    }
    // Recomputing at the same size writes into the existing result object; a new size replaces it,
    // and pointers to the old one become invalid.
    if (!result || result->width != width || result->height != height)
        result.reset(new VexaVisImage(width, height));

    float *out = result->values.data();
    // The letters stand for sums over a band range, not means: on a flat spectrum A/B with 10
    // bands over 5 gives about 2. A pointer is null when the kind has no such parameter, so a case
    // may read only the letters its entry in kinds counts.
    const float *A = parameters.size() > 0 ? parameterImages[0]->values.data() : nullptr;
    const float *B = parameters.size() > 1 ? parameterImages[1]->values.data() : nullptr;
    const float *C = parameters.size() > 2 ? parameterImages[2]->values.data() : nullptr;
    const float *D = parameters.size() > 3 ? parameterImages[3]->values.data() : nullptr;
    // Zero denominators are not special-cased. 0/0 gives NaN, which rendering draws as index 1,
    // and 5/0 gives infinity, drawn as 255; the range methods skip both.
    switch (kind) {
    case 1:
        std::copy_n(A, n, out);
        break;
    case 2:
        for (size_t p = 0; p < n; ++p)
            out[p] = (A[p] - B[p]) / (A[p] + B[p]);
        break;
    case 3:
        for (size_t p = 0; p < n; ++p)
            out[p] = 1.0f / A[p] - 1.0f / B[p];
        break;
    case 4:
        for (size_t p = 0; p < n; ++p)
            out[p] = A[p] / B[p];
        break;
    case 5:
        for (size_t p = 0; p < n; ++p)
            out[p] = (A[p] - B[p]) / (C[p] + D[p]);
        break;
    case 6:
        for (size_t p = 0; p < n; ++p)
            out[p] = (A[p] + B[p]) / (C[p] + D[p]);
        break;
    case 7:
        for (size_t p = 0; p < n; ++p)
            out[p] = (A[p] - B[p]) / std::sqrt(A[p] + B[p]);
        break;
    case 8:
        for (size_t p = 0; p < n; ++p)
            out[p] = (A[p] - B[p]) / (C[p] - B[p]);
        break;
    case 9:
        for (size_t p = 0; p < n; ++p)
            out[p] = A[p] / (B[p] * C[p]);
        break;
    case 10:
        // Base 10, as in the text from formulaText: A = 0.01 gives 2.
        for (size_t p = 0; p < n; ++p)
            out[p] = std::log10(1.0f / A[p]);
        break;
    case 11:
        for (size_t p = 0; p < n; ++p)
            out[p] = A[p] * (1.0f / B[p] - 1.0f / C[p]);
        break;
    default:
        break;
    }
    return 0;
}

void VexaVisAlg::computeRange()
{
    if (!result)
        return;
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (float v : result->values) {
        if (!std::isfinite(v))
            continue;
        any = true;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // With no finite value lo and hi are still the infinities, so 0..1 gives the index rule a
    // usable span.
    minValue = any ? lo : 0.0f;
    maxValue = any ? hi : 1.0f;
}

// Depth 8 means one byte per label, so each label is a valid index into the 256-entry table.
void VexaVisAlg::rangeOverClasses(const QImage *labels, const uint8_t *included, int skipLabel)
{
    if (state != Ready || !result || !labels || labels->depth() != 8 || labels->width() != result->width ||
        labels->height() != result->height)
        return;
    bool first = true;
    float lo = minValue, hi = maxValue;
    for (int y = 0; y < result->height; ++y) {
        const uint8_t *lab = labels->constScanLine(y);
        const float *v = result->values.data() + size_t(y) * size_t(result->width);
        for (int x = 0; x < result->width; ++x) {
            // Only finite values count, as over the whole image, so one NaN cannot decide the range.
            if (lab[x] == skipLabel || !included[lab[x]] || !std::isfinite(v[x]))
                continue;
            if (first) {
                lo = hi = v[x];
                first = false;
            } else if (v[x] < lo) {
                lo = v[x];
            } else if (v[x] > hi) {
                hi = v[x];
            }
        }
    }
    // When no pixel qualifies the previous range stays, whereas computeRange falls back to 0..1.
    if (!first) {
        minValue = lo;
        maxValue = hi;
    }
}

void VexaVisAlg::computeRangeOverClasses(const QImage *labels, const QVector<bool> *included, int skipLabel)
{
    uint8_t table[256];
    std::memset(table, 0, sizeof(table));
    // A null list leaves the table at zero, so no class is included. Entries past 255 are ignored,
    // as no label byte can reach them.
    if (included)
        for (int i = 0; i < included->size() && i < 256; ++i)
            table[i] = included->at(i) ? 1 : 0;
    rangeOverClasses(labels, table, skipLabel);
}

void VexaVisAlg::computeRangeOverClasses(const QImage *labels, const QByteArray &included, int skipLabel)
{
    uint8_t table[256];
    includedTable(reinterpret_cast<const uint8_t *>(included.constData()), included.size(), table);
    rangeOverClasses(labels, table, skipLabel);
}

// Shared by masked and unmasked drawing. Null labels mean every pixel is drawn by value; with
// labels, included must point to 256 entries.
QImage *VexaVisAlg::render(const QImage *labels, const uint8_t *included, int skipLabel)
{
    if (state != Ready || !result)
        return nullptr;
    const int w = result->width, h = result->height;
    if (labels && (labels->depth() != 8 || labels->width() != w || labels->height() != h))
        return nullptr;
    renderedImage.reset(new QImage(w, h, QImage::Format_Indexed8));
    // The image takes the table as it is now, so a later change to colorTable shows only after
    // another rendering.
    renderedImage->setColorTable(colorTable);
    // With a range of 0..1 the rule has k = 251 and c = 3: 0.5 becomes floor(128.5) = 128, 1.2
    // becomes 255 and -0.1 becomes 2.
    const VexaValueIndexRule rule(minValue, maxValue);
    for (int y = 0; y < h; ++y) {
        // QImage pads its rows to 32 bits while values are packed, so the two need separate row
        // addresses.
        uint8_t *out = renderedImage->scanLine(y);
        const float *v = result->values.data() + size_t(y) * size_t(w);
        if (!labels) {
            for (int x = 0; x < w; ++x)
                out[x] = rule.index(v[x]);
        } else {
            const uint8_t *lab = labels->constScanLine(y);
            for (int x = 0; x < w; ++x) {
                // The skip label is tested first and wins over the class table: its pixels become
                // 1 (invalid), those of excluded classes 0 (background).
                if (lab[x] == skipLabel)
                    out[x] = 1;
                else if (!included[lab[x]])
                    out[x] = 0;
                else
                    out[x] = rule.index(v[x]);
            }
        }
    }
    return renderedImage.get();
}

QImage *VexaVisAlg::renderImage()
{
    return render(nullptr, nullptr, -1);
}

QImage *VexaVisAlg::renderImageMasked(const QImage *labels, const QVector<bool> *included, int skipLabel)
{
    // render takes null labels as a request for the unmasked image, so a missing mask is stopped
    // here.
    if (!labels)
        return nullptr;
    uint8_t table[256];
    std::memset(table, 0, sizeof(table));
    if (included)
        for (int i = 0; i < included->size() && i < 256; ++i)
            table[i] = included->at(i) ? 1 : 0;
    return render(labels, table, skipLabel);
}

QImage *VexaVisAlg::renderImageMasked(const QImage *labels, const QByteArray &included, int skipLabel)
{
    if (!labels)
        return nullptr;
    uint8_t table[256];
    includedTable(reinterpret_cast<const uint8_t *>(included.constData()), included.size(), table);
    return render(labels, table, skipLabel);
}

float VexaVisAlg::valueAt(int row, int column) const
{
    // Returns 0 outside the image or without a result, which a caller cannot tell from a computed
    // 0.
    if (!result || row < 0 || row >= result->height || column < 0 || column >= result->width)
        return 0.0f;
    return result->values[size_t(row) * size_t(result->width) + size_t(column)];
}

// The bars stand for backslashes, and formulaText swaps them at the end; a direct caller gets them
// as they are. 550..560 with colour 0 gives |textcolor{orange}{|sf{550:560}}.
QString VexaVisAlg::parameterLabel(const VexaVisAlgParameter &p, int colour)
{
    const QString plain = p.wavelengthStart == p.wavelengthEnd
                              ? QStringLiteral("|sf{%1}").arg(p.wavelengthStart)
                              : QStringLiteral("|sf{%1:%2}").arg(p.wavelengthStart).arg(p.wavelengthEnd);
    static const char *const names[] = {"orange", "yellow", "cyan", "magenta"};
    if (colour >= 0 && colour <= 3)
        return QStringLiteral("|textcolor{%1}{%2}").arg(QLatin1String(names[colour]), plain);
    return plain;
}

QString VexaVisAlg::formulaText(int highlight) const
{
    // Defined is enough for a formula, since the text uses wavelengths and not bands.
    if (state == Defining || state == Unmapped)
        return QStringLiteral("Invalid");
    const int count = kindParameterCount(kind);
    if (count == 0 || int(parameters.size()) < count || highlight < -1 || highlight >= count)
        return QString();
    // The colour follows the parameter's position, so highlight 1 shows B in yellow wherever it
    // occurs in the formula.
    auto label = [&](int i) { return parameterLabel(parameters[size_t(i)], i == highlight ? i : int(NoColour)); };
    QString text;
    switch (kind) {
    case 1:
        text = (highlight == -1 ? QStringLiteral("$I=R_{|sf{%1}}$") : QStringLiteral("$I=R_{%1}$")).arg(label(0));
        break;
    case 2:
        text = QStringLiteral("$I=|frac{R_{%1}-R_{%2}}{R_{%3}+R_{%4}}$").arg(label(0), label(1), label(0), label(1));
        break;
    case 3:
        text = QStringLiteral("$I=|frac{1}{R_{%1}}-|frac{1}{R_{%2}}$").arg(label(0), label(1));
        break;
    case 4:
        text = QStringLiteral("$I=|frac{R_{%1}}{R_{%2}}$").arg(label(0), label(1));
        break;
    case 5:
        text = QStringLiteral("$I=|frac{R_{%1}-R_{%2}}{R_{%3}+R_{%4}}$").arg(label(0), label(1), label(2), label(3));
        break;
    case 6:
        text = QStringLiteral("$I=|frac{R_{%1}+R_{%2}}{R_{%3}+R_{%4}}$").arg(label(0), label(1), label(2), label(3));
        break;
    case 7:
        // %1 and %2 appear twice on purpose: QString::arg replaces every occurrence of a marker.
        text = QStringLiteral("$I=|frac{R_{%1}-R_{%2}}{|sqrt{R_{%1}+R_{%2}}}$").arg(label(0), label(1));
        break;
    case 8:
        text = QStringLiteral("$I=|frac{R_{%1}-R_{%2}}{R_{%3}-R_{%2}}$").arg(label(0), label(1), label(2));
        break;
    case 9:
        text = QStringLiteral("$I=|frac{R_{%1}}{R_{%2}R_{%3}}$").arg(label(0), label(1), label(2));
        break;
    case 10:
        text = (highlight == -1 ? QStringLiteral("$I=log_{10}(|frac{1.0}{R_{|sf{%1}}})$")
                                : QStringLiteral("$I=log_{10}(|frac{1.0}{R_{%1}})$"))
                   .arg(label(0));
        break;
    case 11:
        text = QStringLiteral("$I=R_{%1}|left(|frac{1}{R_{%2}}-|frac{1}{R_{%3}}|right)$")
                   .arg(label(0), label(1), label(2));
        break;
    default:
        return QString();
    }
    return text.replace(QLatin1Char('|'), QLatin1Char('\\'));
}
