/*
 * Turns raw counts into reflectance-like floats as (raw - dark) * whiteLevel / (white - dark),
 * with references that are one pixel, one line or a whole cube. updateKind derives the kind from
 * the reference shapes, and prepareCube checks them and builds the dark and gain arrays, ordered
 * bands x width x lines. From there two paths lead on: applyToCube converts a whole cube to
 * float32 BIP, while prepareFrames stores arrays in a frame's own layout for repeated correctFrame
 * calls. Changing a reference drops the stored frame arrays, so prepareFrames has to run again
 * before the next frame.
 */
#include "images/VexaCorrection.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QDebug>

#include <cstring>
#include <memory>
#include <vector>

namespace {

bool isOneByOne(const VexaSpectralCube *c)
{
    return c->width == 1 && c->lines == 1;
}

// The samples of a reference as float32 in their stored order; false for a type other than uint16 and float32 or
// a reference without its samples.
bool referenceSamples(const VexaSpectralCube *ref, int64_t count, std::vector<float> *out)
{
    if (!ref->data || ref->sampleCount() < count)
        return false;
    out->resize(size_t(count));
    if (ref->dataType == VexaTypeFloat32) {
        std::memcpy(out->data(), ref->data, size_t(count) * sizeof(float));
        return true;
    }
    if (ref->dataType == VexaTypeUInt16) {
        const auto *s = static_cast<const uint16_t *>(ref->data);
        for (int64_t i = 0; i < count; ++i)
            (*out)[size_t(i)] = float(s[i]);
        return true;
    }
    return false;
}

// A one-line reference of width x bands in its stored layout, as bands x width (bands fastest).
bool lineReferenceBandsFirst(const VexaSpectralCube *ref, std::vector<float> *out)
{
    const int64_t w = ref->width, b = ref->bands;
    std::vector<float> stored;
    if (!referenceSamples(ref, w * b, &stored))
        return false;
    if (ref->layout == VexaLayoutBIP) {
        *out = std::move(stored);
        return true;
    }
    // BIL and BSQ coincide for one line: width fastest, then bands.
    out->resize(stored.size());
    // For w = 2 and b = 3, the sample of pixel 1 in band 0 moves from stored[1] to out[3], behind
    // the three bands of pixel 0.
    for (int64_t x = 0; x < w; ++x)
        for (int64_t k = 0; k < b; ++k)
            (*out)[size_t(x * b + k)] = stored[size_t(k * w + x)];
    return true;
}

QString sizeText(const VexaSpectralCube *c)
{
    return QStringLiteral("%1 x %2 x %3").arg(c->width).arg(c->lines).arg(c->bands);
}

} // namespace

// The limit counts only the kept tail: with limit 5, "abcdefgh" becomes "...defgh", 8 characters
// long.
QString shortenPathLeft(const QString &text, int limit)
{
    if (text.size() < limit)
        return text;
    return QStringLiteral("...%1").arg(text.right(limit));
}

VexaCorrection::VexaCorrection(QObject *parent) : QObject(parent) {}

VexaCorrection::~VexaCorrection()
{
    delete whiteReference;
    delete darkReference;
}

// Deletes both references and puts the state back to unset, with -1 standing for an unknown
// exposure, temperature or frame rate. Pointers to the old references held elsewhere become
// invalid.
void VexaCorrection::clear()
{
    delete whiteReference;
    delete darkReference;
    whiteReference = nullptr;
    darkReference = nullptr;
    kind = VexaCorrectionUnset;
    referenceLocation = VexaReferenceUnknown;
    whiteLevel = 0.95f;
    whiteExposureMs = -1.0;
    whiteDescription.clear();
    whiteAcquiredAt = QDateTime();
    whiteSensorTemperature = -1.0f;
    whiteFrameRate = -1.0;
    darkExposureMs = -1.0;
    darkDescription.clear();
    darkAcquiredAt = QDateTime();
    darkSensorTemperature = -1.0f;
    darkFrameRate = -1.0;
    releaseFrames();
}

// The caller owns the result. Each reference is cloned because both objects delete theirs. The
// prepared frame arrays and the last error are not carried over, so the copy needs its own
// prepareFrames before correctFrame.
VexaCorrection *VexaCorrection::clone() const
{
    auto *c = new VexaCorrection();
    c->kind = kind;
    c->referenceLocation = referenceLocation;
    c->whiteLevel = whiteLevel;
    c->whiteExposureMs = whiteExposureMs;
    c->whiteReference = whiteReference ? whiteReference->clone() : nullptr;
    c->whiteDescription = whiteDescription;
    c->whiteAcquiredAt = whiteAcquiredAt;
    c->whiteSensorTemperature = whiteSensorTemperature;
    c->whiteFrameRate = whiteFrameRate;
    c->darkExposureMs = darkExposureMs;
    c->darkReference = darkReference ? darkReference->clone() : nullptr;
    c->darkDescription = darkDescription;
    c->darkAcquiredAt = darkAcquiredAt;
    c->darkSensorTemperature = darkSensorTemperature;
    c->darkFrameRate = darkFrameRate;
    return c;
}

// Takes ownership of the cube and deletes the previous one; null removes the reference. Passing
// the cube already held keeps it but still drops the frame arrays, since its samples may have
// changed. The kind is left alone, so updateKind has to follow, or the caller sets the kind.
int VexaCorrection::setWhiteReference(VexaSpectralCube *cube)
{
    if (cube != whiteReference)
        delete whiteReference;
    whiteReference = cube;
    releaseFrames();
    qInfo("mcor: setw 1");
    return 0;
}

int VexaCorrection::setDarkReference(VexaSpectralCube *cube)
{
    if (cube != darkReference)
        delete darkReference;
    darkReference = cube;
    releaseFrames();
    qInfo("mcor: setd 1");
    return 0;
}

void VexaCorrection::releaseFrames()
{
    m_frameDark.release();
    m_frameGain.release();
    // Assigning a new vector gives the memory back, which clear() would keep. Empty is also the
    // sign for correctFrame to use the float dark array.
    m_frameDarkCounts = std::vector<uint16_t>();
}

// Also records success: code 0 replaces an earlier error, so the last code and message describe
// the latest call that reported through here.
int VexaCorrection::setError(int code, const QString &text)
{
    m_lastErrorCode = code;
    m_lastErrorMessage = vexaErrorMessage(code, text);
    return code;
}

// Checks the kind against the references alone; whether they fit a particular cube is decided in
// updateKind and prepareCube. Without references, kind none is valid for every algorithm but -1.
// With both references only algorithm 1 can succeed, and a single reference ends in -4203.
int VexaCorrection::isValid(int algorithm)
{
    qInfo("mcor: isval 1");
    if (algorithm == -1)
        return setError(-4201, QStringLiteral("Unknown correction algorithm"));
    if (kind == VexaCorrectionUnset)
        return setError(-4202, QStringLiteral("Correction state not set"));
    if (kind == VexaCorrectionNone && !whiteReference && !darkReference)
        return setError(0, QStringLiteral("Valid correction state (no correction)"));
    if (whiteReference && darkReference && algorithm == 1) {
        qInfo("mcor: isval 2");
        const VexaSpectralCube *w = whiteReference, *d = darkReference;
        if (w->bands != d->bands)
            return setError(-4204, QStringLiteral("White and dark references have different band count"));
        if (kind == VexaCorrectionPoint && isOneByOne(w) && isOneByOne(d)) {
            qInfo("mcor: isval 3");
            return setError(0, QStringLiteral("Valid correction state (point)"));
        }
        // Line and area references must be wider than one pixel here, and area references must
        // also have more than one line.
        if (kind == VexaCorrectionLine && w->width > 1 && d->width > 1 && w->lines == 1 && d->lines == 1) {
            qInfo("mcor: isval 4");
            return setError(0, QStringLiteral("Valid correction state (frame)"));
        }
        if (kind == VexaCorrectionArea && w->width > 1 && d->width > 1 && w->lines > 1 && d->lines > 1) {
            qInfo("mcor: isval 5");
            return setError(0, QStringLiteral("Valid correction state (cube)"));
        }
    }
    return setError(-4203, QStringLiteral("Invalid correction"));
}

// Returns 0 when the kind was settled, -4206 for a band count that differs from the cube's, -1
// with the kind unset when just one reference is present, and 1 when the shapes match no kind. In
// the cases -4206 and 1 the previous kind stays. Neither -1 nor 1 touches the last error.
int VexaCorrection::updateKind(const VexaSpectralCube *cube)
{
    const VexaSpectralCube *w = whiteReference, *d = darkReference;
    if (w && w->bands != cube->bands)
        return setError(-4206, QStringLiteral("White ref has different band count (%1) than the cube (%2)")
                                   .arg(w->bands)
                                   .arg(cube->bands));
    if (d && d->bands != cube->bands)
        return setError(
            -4206,
            QStringLiteral("Dark ref has different band count (%1) than the cube (%2)").arg(d->bands).arg(cube->bands));
    if (!w && !d) {
        kind = VexaCorrectionNone;
        return 0;
    }
    if (!w || !d) {
        kind = VexaCorrectionUnset;
        return -1;
    }
    // The order of the tests decides shapes that fit twice: one-pixel references count as point
    // even for a cube one pixel wide.
    if (isOneByOne(w) && isOneByOne(d)) {
        kind = VexaCorrectionPoint;
        return 0;
    }
    const bool cubeWidth = w->width == cube->width && d->width == cube->width;
    const bool sameLineLayout = (w->layout == VexaLayoutBIL && d->layout == VexaLayoutBIL) ||
                                (w->layout == VexaLayoutBIP && d->layout == VexaLayoutBIP);
    // For a cube of 640 x 500, two references of 640 x 1 make a line correction and two of 640 x
    // 500 an area one. With a one-line cube both tests can hold, and line wins if the references
    // are both BIL or both BIP.
    if (cubeWidth && w->lines == 1 && d->lines == 1 && sameLineLayout) {
        kind = VexaCorrectionLine;
        return 0;
    }
    if (cubeWidth && w->lines == cube->lines && d->lines == cube->lines) {
        kind = VexaCorrectionArea;
        return 0;
    }
    return 1;
}

// Reads both references as floats and fills dark and gain for a cube of the given size. Returns 0,
// or a code with the reason in text; being const, it leaves recording the error to the caller.
// Point and line corrections yield arrays of a single line, area ones as many lines as the cube
// has.
int VexaCorrection::prepareCube(int cubeWidth, int cubeLines, int cubeBands, vx::Array *dark, vx::Array *gain,
                                QString *text) const
{
    const VexaSpectralCube *w = whiteReference, *d = darkReference;
    if (!w || !d) {
        *text = QStringLiteral("Invalid correction");
        return -4203;
    }
    // The camera side sets the kind directly, so the shapes are checked here against the cube; a reference that
    // does not fit would otherwise be read past its end.
    const bool bandsFit = w->bands == cubeBands && d->bands == cubeBands;
    const bool widthFits = w->width == cubeWidth && d->width == cubeWidth;
    // For a kind other than point, line or area only the band count is tested here; the default
    // case of the switch below rejects it.
    bool fits = bandsFit;
    if (kind == VexaCorrectionPoint)
        fits = fits && isOneByOne(w) && isOneByOne(d);
    else if (kind == VexaCorrectionLine)
        fits = fits && widthFits && w->lines == 1 && d->lines == 1;
    else if (kind == VexaCorrectionArea)
        fits = fits && widthFits && w->lines == cubeLines && d->lines == cubeLines;
    // These checks come before the general misfit, so a wrong layout or type is reported with its
    // own code. Area samples are used in stored order without a transpose, which is why only BIP
    // will do.
    if (kind == VexaCorrectionArea) {
        for (const VexaSpectralCube *r : {w, d})
            if (r->layout != VexaLayoutBIP) {
                *text = QStringLiteral("BIP cube reference expected, got %1").arg(r->layout);
                return -4305;
            }
        if (w->dataType != VexaTypeFloat32 && w->dataType != VexaTypeUInt16) {
            *text = QStringLiteral("white cube reference should have float data type, got %1").arg(w->dataType);
            return -4306;
        }
        if (d->dataType != VexaTypeFloat32 && d->dataType != VexaTypeUInt16) {
            *text = QStringLiteral("Dark cube reference should have float data type, got %1").arg(d->dataType);
            return -4306;
        }
    }
    if (!fits) {
        *text = QStringLiteral("References of %1 and %2 do not fit the cube of %3 x %4 x %5")
                    .arg(sizeText(w), sizeText(d))
                    .arg(cubeWidth)
                    .arg(cubeLines)
                    .arg(cubeBands);
        return -4307;
    }

    // 64-bit sizes keep the product of bands, width and lines from overflowing int.
    const int64_t B = cubeBands, W = cubeWidth;
    std::vector<float> white, black;
    bool read = false;
    int64_t planeLines = 1;
    switch (kind) {
    case VexaCorrectionPoint:
        read = referenceSamples(w, B, &white) && referenceSamples(d, B, &black);
        break;
    case VexaCorrectionLine:
        if (w->layout != VexaLayoutBIL && w->layout != VexaLayoutBIP) {
            *text = QStringLiteral("BIL or BIP line reference expected, got %1").arg(w->layout);
            return -4305;
        }
        read = lineReferenceBandsFirst(w, &white) && lineReferenceBandsFirst(d, &black);
        break;
    case VexaCorrectionArea:
        planeLines = cubeLines;
        read = referenceSamples(w, B * W * cubeLines, &white) && referenceSamples(d, B * W * cubeLines, &black);
        break;
    default:
        *text = QStringLiteral("Invalid correction");
        return -4203;
    }
    if (!read) {
        *text = QStringLiteral("Reference samples of type %1 and %2 cannot be read").arg(w->dataType).arg(d->dataType);
        return -4306;
    }
    const float level = whiteLevel;
    const size_t n = white.size();
    std::vector<float> g(n);
    // With level 0.95, white 4000 and dark 200 the gain is 0.95 / 3800 = 0.00025, so a raw value
    // of 2100 becomes 1900 * 0.00025 = 0.475. A sample equal to the white reference comes out as
    // the level itself.
    for (size_t i = 0; i < n; ++i)
        g[i] = level / (white[i] - black[i]);

    try {
        if (kind == VexaCorrectionPoint) {
            // One line of the cube's width: every line of the cube uses the same arrays.
            *dark = vx::Array(vx::Dims(B, W, 1), vx::DType::f32);
            *gain = vx::Array(vx::Dims(B, W, 1), vx::DType::f32);
            float *dp = dark->data<float>(), *gp = gain->data<float>();
            // Repeats the one spectrum for each pixel, so that applyToCube can treat a point
            // correction like a line one: with B = 3, pixel 2 starts at index 6.
            for (int64_t x = 0; x < W; ++x) {
                std::memcpy(dp + x * B, black.data(), size_t(B) * sizeof(float));
                std::memcpy(gp + x * B, g.data(), size_t(B) * sizeof(float));
            }
        } else {
            *dark = vx::Array(vx::Dims(B, W, planeLines), black.data());
            *gain = vx::Array(vx::Dims(B, W, planeLines), g.data());
        }
    } catch (const vx::Exception &e) {
        *text = QString::fromStdString(vx::exceptionText(e));
        return -1;
    }
    return 0;
}

// Expects the arrays of prepareCube for the same cube size. The result is float32 BIP whatever the
// source layout, and the cube is changed only after all checks and the allocation have succeeded.
// Returns 0, or -1 with the reason in text.
int VexaCorrection::applyToCube(VexaSpectralCube *cube, const vx::Array &dark, const vx::Array &gain, QString *text)
{
    if (cube->dataType != VexaTypeUInt16 && cube->dataType != VexaTypeFloat32) {
        *text = QStringLiteral("Unsupported data type in vnf file correction (got %1)").arg(cube->dataType);
        return -1;
    }
    // A cube in another layout is left as it is, and this counts as success.
    if (cube->layout != VexaLayoutBIP && cube->layout != VexaLayoutBIL && cube->layout != VexaLayoutBSQ)
        return 0;
    const int64_t W = cube->width, L = cube->lines, B = cube->bands;
    const int64_t lineSize = W * B;
    if (!cube->data || dark.dims(0) != B || dark.dims(1) != W || gain.dims() != dark.dims() ||
        (dark.dims(2) != 1 && dark.dims(2) != L)) {
        *text = QStringLiteral("Correction arrays %1 do not fit the cube of %2 x %3 x %4")
                    .arg(QString::fromStdString(dark.dims().toString()))
                    .arg(W)
                    .arg(L)
                    .arg(B);
        return -1;
    }
    const bool isFloat = cube->dataType == VexaTypeFloat32;
    // A float cube is corrected in its own buffer where a line of the result takes the place of the same line of
    // the source (BIP and BIL); otherwise the result needs a buffer of its own.
    const bool inPlace = isFloat && cube->layout != VexaLayoutBSQ;
    // Every sample of the result is written below, so a released buffer of the size may be taken again.
    float *out = inPlace ? static_cast<float *>(cube->data)
                         : static_cast<float *>(VexaSpectralCube::reuseSamples(W * L * B, VexaTypeFloat32));
    if (!out) {
        *text = QStringLiteral("Cannot allocate %1 bytes for the corrected cube").arg(W * L * B * 4);
        return -1;
    }
    const float *dp = dark.constData<float>();
    const float *gp = gain.constData<float>();
    // Arrays of one line serve every line of the cube; only area arrays advance with y.
    const bool perLine = dark.dims(2) == L && L > 1;
    std::vector<float> scratch;
    if (isFloat && cube->layout == VexaLayoutBIL)
        scratch.resize(size_t(lineSize));
    for (int64_t y = 0; y < L; ++y) {
        const float *d = dp + (perLine ? y * lineSize : 0);
        const float *g = gp + (perLine ? y * lineSize : 0);
        float *o = out + y * lineSize;
        switch (cube->layout) {
        case VexaLayoutBIP:
            if (isFloat)
                vx::subtractScale(static_cast<const float *>(cube->data) + y * lineSize, d, g, lineSize, o);
            else
                vx::subtractScale(static_cast<const uint16_t *>(cube->data) + y * lineSize, d, g, lineSize, o);
            break;
        case VexaLayoutBIL:
            if (isFloat) {
                // The transposed line is written over its own source, so the source is read from a
                // copy. BIP needs none, as each sample stays in its place.
                std::memcpy(scratch.data(), o, size_t(lineSize) * sizeof(float));
                vx::subtractScaleTransposed(scratch.data(), W, B, W, d, g, o);
            } else {
                // The strides lead from one band of the line to the next: W samples in BIL, W * L
                // in BSQ, where the bands are whole planes.
                vx::subtractScaleTransposed(static_cast<const uint16_t *>(cube->data) + y * lineSize, W, B, W, d, g, o);
            }
            break;
        default: // BSQ: line y of band b starts at (b * L + y) * W
            if (isFloat)
                vx::subtractScaleTransposed(static_cast<const float *>(cube->data) + y * W, W, B, W * L, d, g, o);
            else
                vx::subtractScaleTransposed(static_cast<const uint16_t *>(cube->data) + y * W, W, B, W * L, d, g, o);
            break;
        }
    }
    // The buffer stays the same but its values do not, so histograms cached from the raw values
    // must go.
    if (inPlace)
        cube->bandHistograms.reset();
    else
        cube->setData(out);
    // Type and layout change last because the loop above still reads the source's layout.
    cube->dataType = VexaTypeFloat32;
    cube->layout = VexaLayoutBIP;
    return 0;
}

// Prepares correctFrame for frames of this size and layout; needs references and a kind that fit
// them. Returns 0 or the code that is also recorded as the last error.
int VexaCorrection::prepareFrames(int frameWidth, int frameLines, int frameBands, int frameLayout)
{
    // Dropping the old arrays first means that a failed call cannot leave those of another frame
    // size behind.
    releaseFrames();
    if (frameLayout != VexaLayoutBIP && frameLayout != VexaLayoutBIL && frameLayout != VexaLayoutBSQ)
        return setError(-4203, QStringLiteral("Frame layout %1 is not BIP, BIL or BSQ").arg(frameLayout));
    vx::Array dark, gain;
    QString text;
    const int code = prepareCube(frameWidth, frameLines, frameBands, &dark, &gain, &text);
    if (code != 0)
        return setError(code, text);
    try {
        // correctFrame runs over the frame as one flat sequence, so a single reference line has to
        // be repeated for each line of the frame.
        if (dark.dims(2) != frameLines) {
            dark = vx::tile(dark, vx::Dims(1, 1, frameLines));
            gain = vx::tile(gain, vx::Dims(1, 1, frameLines));
        }
        // The arrays are bands x width x lines; the frame is corrected in its own order.
        if (frameLayout == VexaLayoutBIL) {
            // Width becomes the fastest dimension, then bands, then lines. With 3 bands and a
            // width of 4, the value for pixel 1, band 2 moves from index 1 * 3 + 2 = 5 to 2 * 4 +
            // 1 = 9, where a BIL frame holds that sample.
            dark = vx::reorder(dark, 1, 0, 2);
            gain = vx::reorder(gain, 1, 0, 2);
        } else if (frameLayout == VexaLayoutBSQ) {
            // In BSQ the lines vary before the bands, hence width, lines, bands.
            dark = vx::reorder(dark, 1, 2, 0);
            gain = vx::reorder(gain, 1, 2, 0);
        }
    } catch (const vx::Exception &e) {
        return setError(-1, QString::fromStdString(vx::exceptionText(e)));
    }
    m_frameDark = dark;
    m_frameGain = gain;
    // A dark reference of counts (averaged and truncated, as the line references are) is read as counts: the
    // frame's pass then reads 12 bytes a sample instead of 14, with the same values.
    m_frameDarkCounts.resize(size_t(m_frameDark.elements()));
    // When the dark values are not all whole counts, the vector is emptied again and correctFrame
    // falls back to the float array.
    if (!vx::wholeCounts(m_frameDark.constData<float>(), m_frameDark.elements(), m_frameDarkCounts.data()))
        m_frameDarkCounts = std::vector<uint16_t>();
    return setError(0, QStringLiteral("OK"));
}

// Requires a successful prepareFrames. raw and out must each hold a full frame of the prepared
// size, which is not checked here. The output keeps the frame's layout, unlike applyToCube with
// its BIP result.
void VexaCorrection::correctFrame(const uint16_t *raw, float *out) const
{
    if (!m_frameDarkCounts.empty())
        vx::subtractScale(raw, m_frameDarkCounts.data(), m_frameGain.constData<float>(), m_frameDark.elements(), out);
    else
        vx::subtractScale(raw, m_frameDark.constData<float>(), m_frameGain.constData<float>(), m_frameDark.elements(),
                          out);
}

// Float frames use the float dark array even when the counts exist; size and layout must be the
// prepared ones here too.
void VexaCorrection::correctFrame(const float *raw, float *out) const
{
    vx::subtractScale(raw, m_frameDark.constData<float>(), m_frameGain.constData<float>(), m_frameDark.elements(), out);
}
