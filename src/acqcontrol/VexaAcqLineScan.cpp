/*
 * Runs a line-scan camera through its plug-in, from initialisation over reference capture to the
 * live loop. initializeAcquisition fixes the frame shape; prepareLineReferences turns the recorded
 * references into a dark array and a gain array; startAcquisition selects the classifier's bands
 * from them and then pulls frames. Each frame goes through processFrame, which records it, draws
 * one band, runs the models and segments objects, with the same ring row throughout. The live
 * images hold each row twice, liveLines apart, so a view can read liveLines rows in one piece.
 * Clearing acquiring ends the loop.
 */
#include "acqcontrol/VexaAcqLineScan.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "acquisition/VexaRecorder.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaProjection.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// At this default level info messages are off, and qCInfo tests that before it builds its text, so
// the trace calls in the frame loop cost little until the category is switched on.
Q_LOGGING_CATEGORY(vexaAcqLineTrace, "vexa.acqline", QtWarningMsg)

VexaAcqLineScan::VexaAcqLineScan(QObject *parent) : VexaAcquisition(parent)
{
    isSnapshot = false;
    correction->kind = VexaCorrectionLine;
}

VexaAcqLineScan::~VexaAcqLineScan() = default;

void VexaAcqLineScan::traceStep(const char *label) const
{
    qCInfo(vexaAcqLineTrace).noquote().nospace() << "acqline: st " << label;
}

// ---- wavelengths

bool VexaAcqLineScan::canReturnWavelengths()
{
    return VexaAcquisition::canReturnWavelengths();
}

int VexaAcqLineScan::setWavelengthsFromDevice()
{
    return VexaAcquisition::setWavelengthsFromDevice();
}

int VexaAcqLineScan::setWavelengthsFromHeader(const QString &headerPath)
{
    return VexaAcquisition::setWavelengthsFromHeader(headerPath);
}

// ---- initialisation and packed pixels

int VexaAcqLineScan::initializeAcquisition()
{
    trace(QStringLiteral("acqline: init 1"));
    // Still false when this method returns, even on success. The caller sets it after its own
    // steps, as initializeSimple does, so a failure in between does not leave the device marked as
    // ready.
    initialized = false;
    if (!pluginApi || !pluginApi->InitializeAcquisitionFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    const int result = pluginApi->InitializeAcquisitionFn()(pluginHandle);
    trace(QStringLiteral("acqline: acqInit 2a %1").arg(result));
    if (result != 0) {
        emit displayMessage(QStringLiteral("Cannot initialize acquisition: %1").arg(pluginErrorHtml(pluginHandle)));
        fail(result, pluginErrorText(pluginHandle));
        return result;
    }
    trace(QStringLiteral("acqline: init 3"));
    width = pluginApi->GetFrameWidthFn()(pluginHandle);
    bands = pluginApi->GetFrameBandsFn()(pluginHandle);
    frameSize = qint64(pluginApi->GetFrameSizeFn()(pluginHandle));
    trace(QStringLiteral("acqline: init 4 %1 %2 %3").arg(width).arg(bands).arg(frameSize));
    trace(QStringLiteral("acqline: init 5"));
    // A list that already exists is kept, so a later initialisation does not ask again. An empty
    // path, from a cancelled dialog or from having no prompts object, ends the initialisation; a
    // list that cannot be built is only reported and the initialisation continues.
    if (!wavelengths) {
        int code;
        if (canReturnWavelengths()) {
            code = setWavelengthsFromDevice();
        } else {
            const QString path = prompts
                                     ? prompts->getOpenFileName(QStringLiteral("Select ENVI header file"), QString(),
                                                                QStringLiteral("ENVI header .hdr files (*.hdr)"))
                                     : QString();
            if (path.isEmpty()) {
                emit displayMessage(QStringLiteral("ERROR: No header file provided"));
                return fail(-1, QStringLiteral("No header file provided"));
            }
            emit displayMessage(
                QStringLiteral("Setting wavelength list from the header file: %1").arg(path.toHtmlEscaped()));
            code = setWavelengthsFromHeader(path);
        }
        if (code != 0)
            emit displayMessage(
                QStringLiteral("Error creating wavelength list: %1").arg(lastErrorMessage.toHtmlEscaped()));
        else
            emit displayMessage(QStringLiteral("Wavelength list created (starts with %1, wavelength count=%2)")
                                    .arg(wavelengths->isEmpty() ? 0.0 : wavelengths->first(), 0, 'g')
                                    .arg(wavelengths->size()));
    }
    // Stands for plain 16-bit samples until queryPixelFormat or initializeSimple sets another
    // value, so both have to come after this method.
    pixelFormat = 2;
    trace(QStringLiteral("acqline: init e"));
    return 0;
}

// Asks the plug-in for the name of its pixel format and maps it to pixelFormat. Call it after the
// base initialisation, which sets the width and bands the converter is sized by and resets
// pixelFormat to 2.
int VexaAcqLineScan::queryPixelFormat(const char *command, QString *name)
{
    std::vector<char> buffer(1024, '\0');
    int size = int(buffer.size());
    if (!pluginApi || !pluginApi->ExecuteCommandFn() ||
        pluginApi->ExecuteCommandFn()(pluginHandle, command, buffer.data(), &size, nullptr) != 0) {
        emit displayMessage(QStringLiteral("Cannot retrieve PixelFormat"));
        return -1;
    }
    // Forces an end to the text, in case the plug-in filled all 1024 bytes.
    buffer.back() = '\0';
    const QString format = QString::fromLatin1(buffer.data());
    if (name)
        *name = format;
    emit displayMessage(QStringLiteral("PixelFormat: %1").arg(format));
    // An unknown name gives -1 without failing. The loop and the capture test only for 1, so such
    // frames are read like unpacked ones.
    pixelFormat = format == QLatin1String("Mono12Packed") ? 1
                  : format == QLatin1String("Mono12")     ? 0
                  : format == QLatin1String("Mono16")     ? 2
                                                          : -1;
    if (pixelFormat == 1 && initPackedConverter(width, bands) != 0)
        return -1;
    return 0;
}

int VexaAcqLineScan::initializeSimple(const char *tag, int format, const char *saturation, const char *extra)
{
    const QString name = QString::fromLatin1(tag);
    trace(name + QStringLiteral(": init 1"));
    // Qualified so that the call does not go back to a make's override, which itself calls this
    // method; a virtual call would recurse without end.
    if (const int r = VexaAcqLineScan::initializeAcquisition())
        return r;
    if (extra)
        trace(QString::fromLatin1(extra));
    // Set after the base call, which has just written 2; keepFormat leaves that 2 in place.
    if (format != keepFormat)
        pixelFormat = format;
    querySaturation(saturation);
    trace(QStringLiteral("acq: device initialized"));
    initialized = true;
    trace(name + QStringLiteral(": init e"));
    return 0;
}

// Builds two lookup tables that turn three packed bytes into two 12-bit samples, plus the buffer
// for the unpacked frame. Each table is indexed by two neighbouring bytes, the earlier one in the
// low half. Negative sizes count as 0, which leaves the buffer empty and makes unpackFrame refuse.
int VexaAcqLineScan::initPackedConverter(int frameWidth, int lines)
{
    unpackWidth = std::max(frameWidth, 0);
    unpackLines = std::max(lines, 0);
    unpackLowTable.assign(65536, 0);
    unpackHighTable.assign(65536, 0);
    for (int i = 0; i < 65536; ++i) {
        // The first byte holds the upper eight bits of the first sample, and the middle byte is
        // shared, its low half going to the first sample and its high half to the second. Bytes
        // 0xAB, 0x3C, 0x12 give the index 0x3CAB and so 0xABC here, and the index 0x123C and so
        // 0x123 in the other table.
        unpackLowTable[size_t(i)] = uint16_t(((i << 4) & 0xFFF) | ((i >> 8) & 0xF));
        unpackHighTable[size_t(i)] = uint16_t((i >> 4) & 0xFFF);
    }
    unpackedFrame.assign(size_t(unpackWidth) * size_t(unpackLines), 0);
    return 0;
}

// Leaves the result in unpackedFrame, where it stays until the next call overwrites it; callers
// read it from there.
int VexaAcqLineScan::unpackFrame(const unsigned char *packed)
{
    if (unpackedFrame.empty() || unpackLowTable.empty() || unpackHighTable.empty() || !packed)
        return fail(-37110, QStringLiteral("Convertor not initialized"));
    const uint16_t *low = unpackLowTable.data();
    const uint16_t *high = unpackHighTable.data();
    // The packed frame must hold unpackLines x pairs x 3 bytes, with no padding between lines: at
    // a width of 640 that is 320 pairs, or 960 bytes a line.
    const int pairs = unpackWidth / 2;
    for (int line = 0; line < unpackLines; ++line) {
        // Lines keep the frame's own stride, so that an odd width does not shift every following line; the
        // last pixel of such a line has no partner in the packed data and stays 0.
        uint16_t *out = unpackedFrame.data() + size_t(line) * size_t(unpackWidth);
        const unsigned char *in = packed + size_t(line) * size_t(pairs) * 3;
        for (int p = 0; p < pairs; ++p, in += 3, out += 2) {
            out[0] = low[in[0] | (unsigned(in[1]) << 8)];
            out[1] = high[in[1] | (unsigned(in[2]) << 8)];
        }
    }
    return 0;
}

// ---- references

int VexaAcqLineScan::prepareCorrection()
{
    // The base has no references of its own form; every make names its variant.
    return -1;
}

// Reduces the cube's lines to a single one, position by position, so the order of samples within a
// line is kept whatever the layout is. A cube that is not float32 is read as uint16; other types
// have to be turned away beforehand, as prepareLineReferences does.
std::vector<float> VexaAcqLineScan::reduceLines(const VexaSpectralCube *cube, LineReduction how)
{
    const int64_t n = int64_t(cube->width) * cube->bands;
    const int lines = std::max(cube->lines, 1);
    const bool floats = cube->dataType == VexaTypeFloat32;
    auto value = [&](int64_t i) {
        return floats ? double(static_cast<const float *>(cube->data)[i])
                      : double(static_cast<const uint16_t *>(cube->data)[i]);
    };
    std::vector<double> acc(size_t(n), 0.0);
    // Maximum and minimum start from the first line's values. Starting at 0 would hold every
    // minimum of counts at 0.
    if (how != LineReduction::Mean)
        for (int64_t i = 0; i < n; ++i)
            acc[size_t(i)] = value(i);
    for (int l = 0; l < lines; ++l)
        for (int64_t i = 0; i < n; ++i) {
            const double v = value(int64_t(l) * n + i);
            double &a = acc[size_t(i)];
            a = how == LineReduction::Mean ? a + v : how == LineReduction::Maximum ? std::max(a, v) : std::min(a, v);
        }
    std::vector<float> out(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        // Whole counts are summed exactly; the float32 mean is that sum's quotient rounded once.
        const float m = how == LineReduction::Mean ? float(acc[size_t(i)] / double(lines)) : float(acc[size_t(i)]);
        // For uint16 cubes the fraction is dropped: lines of 10 and 11 have the mean 10.5 and give
        // 10. Float cubes keep 10.5.
        out[size_t(i)] = floats ? m : float(uint16_t(std::min(std::max(m, 0.0f), 65535.0f)));
    }
    return out;
}

// Turns the recorded white and dark cubes into the two arrays the loop corrects with.
// whiteReference does not hold the white itself but the gain, so a sample is corrected as (sample
// - dark) * gain. Types and shapes are checked first, because the reduction and the array copies
// rely on them.
int VexaAcqLineScan::prepareLineReferences(const PrepareForm &form)
{
    const QString tag = QString::fromLatin1(form.tag);
    trace(tag + QStringLiteral(": scorin 1"));
    if (!correction)
        return fail(-37107, QStringLiteral("White reference missing"));
    const VexaSpectralCube *white = correction->whiteReference;
    const VexaSpectralCube *dark = correction->darkReference;
    if (!white)
        return fail(-37107, QStringLiteral("White reference missing"));
    if (white->dataType != VexaTypeUInt16)
        return fail(-37108, QStringLiteral("White reference expected to have uint16 data type"));
    trace(tag + QStringLiteral(": scorin 2"));
    if (!dark)
        return fail(-37107, QStringLiteral("Dark reference missing"));
    if (dark->dataType != VexaTypeUInt16)
        return fail(-37108, QStringLiteral("Dark reference expected to have uint16 data type"));
    // References of another shape than the frames would be combined past their ends.
    if (white->width != width || dark->width != width || white->bands != dark->bands || white->lines < 1 ||
        dark->lines < 1 || !white->data || !dark->data)
        return fail(-37107, QStringLiteral("References do not fit frames of %1 x %2").arg(width).arg(bands));
    // From here the references decide the band count. startAcquisition compares it with the
    // sensor's and refuses to run when they differ.
    bands = dark->bands;
    if (form.bandTrace)
        trace(tag + QStringLiteral(": scorin 3 %1").arg(bands));
    const std::vector<float> w = reduceLines(white, form.extreme ? LineReduction::Maximum : LineReduction::Mean);
    const std::vector<float> d = reduceLines(dark, form.extreme ? LineReduction::Minimum : LineReduction::Mean);
    std::vector<float> gain(w.size());
    const float level = correction->whiteLevel;
    // With a level of 1, a white of 3000, a dark of 200 and no offset, the gain is 1 / 2800; a
    // sample of 1600 then becomes 1400 / 2800 = 0.5.
    for (size_t i = 0; i < w.size(); ++i)
        gain[i] = level / (w[i] - d[i] + form.divisorOffset);
    if (form.whiteLevelTrace)
        trace(tag + QStringLiteral(": scorin whitelevel=%1").arg(double(level)));
    try {
        vx::DeviceScope device(computeBackend);
        // The first dimension varies fastest, so bands first means that the bands of one pixel lie
        // side by side. The values are taken over in the order they lie in the cube, so
        // form.bandsFirst has to match the layout of the frames.
        const vx::Dims dims = form.bandsFirst ? vx::Dims(bands, width) : vx::Dims(width, bands);
        darkReference = vx::Array(dims, d.data());
        whiteReference = vx::Array(dims, gain.data());
        vx::deviceGC();
    } catch (const std::exception &e) {
        return fail(-37107, QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    // Set only once both arrays are in place, because the loop takes this flag as leave to read
    // them.
    correctionPrepared = true;
    trace(tag + (form.blankAfterEnd ? QStringLiteral(": scorin e ") : QStringLiteral(": scorin e")));
    return 0;
}

// ---- the loop

void VexaAcqLineScan::keepShape(vx::Array &array, const vx::Dims &dims, vx::DType type)
{
    // An array that already fits is kept with its old contents, so a restart need not allocate
    // again; whoever uses it has to overwrite it before reading.
    if (array.dims() != dims || array.type() != type)
        array = vx::Array(dims, type);
}

// Picks the dark and gain values of the classifier's bands into m_selectedDark and m_selectedGain,
// in the layout of the model input. m_selectedBands and m_selectedInOrder must be filled in before
// the call.
void VexaAcqLineScan::selectReferences(const vx::Dims &dims, bool bandsFirst)
{
    // The same reference arrays (held here, so no new array can take their place at the same address), bands and
    // layout as at the last start select the same values: they and their packed copy are kept, and a start
    // copies and faults in nothing.
    if (m_selectedFrom[0].raw() == darkReference.raw() && m_selectedFrom[1].raw() == whiteReference.raw() &&
        m_selectedFrom[0].dims() == darkReference.dims() && m_selectedFrom[1].dims() == whiteReference.dims() &&
        m_selectedFromBands == m_selectedBands && m_selectedFromBandsFirst == bandsFirst && darkReference.raw())
        return;
    m_selectedFrom[0] = darkReference;
    m_selectedFrom[1] = whiteReference;
    m_selectedFromBands = m_selectedBands;
    m_selectedFromBandsFirst = bandsFirst;
    // An empty packed copy is the sign for startAcquisition to pack again, since it compares sizes
    // to see whether packing is due.
    m_packedCorrection.clear();
    const int64_t S = int64_t(m_selectedBands.size());
    // Every band in order, in either layout, selects the references as they lie: the arrays are shared.
    if (m_selectedInOrder && S == bands && darkReference.dims() == dims && whiteReference.dims() == dims &&
        darkReference.type() == vx::DType::f32 && whiteReference.type() == vx::DType::f32) {
        m_selectedDark = darkReference;
        m_selectedGain = whiteReference;
        selectDarkCounts();
        return;
    }
    const int64_t P = bandsFirst ? dims[1] : dims[0];
    m_selectedDark = vx::Array(dims, vx::DType::f32);
    m_selectedGain = vx::Array(dims, vx::DType::f32);
    const float *dark = darkReference.constData<float>();
    const float *gain = whiteReference.constData<float>();
    float *sd = m_selectedDark.data<float>();
    float *sg = m_selectedGain.data<float>();
    for (int64_t j = 0; j < S; ++j) {
        const int64_t b = m_selectedBands[size_t(j)];
        // Bands first, with 200 bands and bands 10 and 50 selected, pixel 3 of band 50 moves from
        // 3 * 200 + 50 = 650 to 3 * 2 + 1 = 7. Pixels first, the whole run of band 50 moves
        // instead, at a width of 640 from 32000 to 640.
        if (bandsFirst) {
            for (int64_t x = 0; x < P; ++x) {
                sd[x * S + j] = dark[x * bands + b];
                sg[x * S + j] = gain[x * bands + b];
            }
        } else {
            std::memcpy(sd + j * P, dark + b * P, size_t(P) * sizeof(float));
            std::memcpy(sg + j * P, gain + b * P, size_t(P) * sizeof(float));
        }
    }
    selectDarkCounts();
}

// Tries to keep the selected dark values as 16-bit counts as well, for correcting uint16 frames.
// When vx::wholeCounts declines, the vector is left empty, which runModels takes as the sign to
// use the float values.
void VexaAcqLineScan::selectDarkCounts()
{
    m_selectedDarkCounts.resize(size_t(m_selectedDark.elements()));
    if (!vx::wholeCounts(m_selectedDark.constData<float>(), m_selectedDark.elements(), m_selectedDarkCounts.data()))
        m_selectedDarkCounts = std::vector<uint16_t>();
}

// Returns the image's own row, so that a model can write its result there without a copy, or the
// fallback buffer when the image is absent, too small or not 8-bit. The fallback must hold width
// bytes. The size test is the same as in writeRing, which has to be called afterwards to fill the
// second copy of the row.
uint8_t *VexaAcqLineScan::ringLine(QImage *image, int row, std::vector<uint8_t> &fallback)
{
    if (image && image->width() >= width && image->height() >= 2 * liveLines && image->depth() == 8)
        return image->scanLine(row);
    return fallback.data();
}

// Writes a line to its row and again liveLines further down. With 500 live lines, row 20 also goes
// to row 520, so a view starting at row 21 can read on through row 520 without wrapping. An image
// that does not fit is left alone.
void VexaAcqLineScan::writeRing(QImage *image, int row, const uint8_t *line)
{
    if (!image || image->width() < width || image->height() < 2 * liveLines || image->depth() != 8)
        return;
    uchar *a = image->scanLine(row);
    // A line that ringLine handed out is already in place, and memcpy must not be given
    // overlapping ranges.
    if (a != line)
        std::memcpy(a, line, size_t(width));
    std::memcpy(image->scanLine(row + liveLines), line, size_t(width));
}

// Draws the band chosen for display into the raw image, either as it came or corrected with the
// references of that band.
template <typename T> void VexaAcqLineScan::drawBandLine(const T *samples, int row)
{
    // rawBand can change while the loop runs, so it is clamped again for each line.
    const int band = std::min(std::max(rawBand, 0), bands - 1);
    // A pixel-interleaved frame holds one band every bands samples.
    const int64_t stride = loopForm.bandsFirst ? bands : 1;
    // With 200 bands, band 30 of pixel x is at 30 + 200 * x when bands come first. Otherwise the
    // band is one run, at a width of 640 starting at 30 * 640 = 19200.
    const T *raw = samples + (loopForm.bandsFirst ? int64_t(band) : int64_t(band) * width);
    // When correction is asked for but no prepared references were loaded at the start, neither
    // branch below draws, and the row keeps its earlier contents.
    const bool corrected = applyCorrection && correction && correction->kind != VexaCorrectionNone;
    if (!corrected) {
        qCInfo(vexaAcqLineTrace).noquote() << "acqline: st 11b " << band;
        qCInfo(vexaAcqLineTrace).noquote() << "acqline: st 11c " << maxRawDisplayValue;
        for (int x = 0; x < width; ++x)
            m_bandLine[size_t(x)] = float(raw[x * stride]);
        vx::displayBytes(m_bandLine.data(), width, maxRawDisplayValue, m_bandBytes.data());
        writeRing(rawImage, row, m_bandBytes.data());
        qCInfo(vexaAcqLineTrace).noquote() << "acqline: st 11d ";
    }
    if (correctionPrepared && applyCorrection && !m_darkLine.empty()) {
        traceStep("12a");
        // The references were taken for the band shown at start; a band changed since is drawn with them.
        if (stride == 1) {
            vx::subtractScale(raw, m_darkLine.data(), m_whiteLine.data(), width, m_bandLine.data());
        } else {
            // Samples that are not adjacent are gathered into m_bandLine first and then corrected
            // in place.
            for (int x = 0; x < width; ++x)
                m_bandLine[size_t(x)] = float(raw[x * stride]);
            vx::subtractScale(m_bandLine.data(), m_darkLine.data(), m_whiteLine.data(), width, m_bandLine.data());
        }
        vx::displayBytes(m_bandLine.data(), width, maxDisplayValue, m_bandBytes.data());
        writeRing(rawImage, row, m_bandBytes.data());
    }
}

// Builds the classifier's input from one frame, writes a decision per pixel to decisionLine and,
// when asked, runs the regressor on the same frame. Returns 1 if the regressor ran and 0 if not,
// from which processFrame tells how objects are to be labelled. The samples must be unpacked and
// in the layout named by loopForm.
template <typename T> int VexaAcqLineScan::runModels(const T *samples, uint8_t *decisionLine, int row)
{
    const int64_t P = width;
    const bool corrected = correctionPrepared && applyCorrection;
    const int selected = int(m_selectedBands.size());
    const bool allBands = selected == bands;
    const bool bandsFirst = loopForm.bandsFirst;
    float *X = m_modelInput.data<float>();
    bool decided = false; // by the classifier straight from the counts
    int count = 0;        // of the target decision, pixels first
    // Pixels first, a selected band is a run of P samples; bands first, the model input keeps the selected bands
    // of each pixel together (selected x P), gathered pixel by pixel unless every band is used.
    if (visualizeRegressionOutput) {
        // The regressor gets the whole frame in m_corrected, so every band is corrected here and
        // the classifier's bands are then copied out of the result. In the other branches only the
        // selected bands are worked on.
        traceStep("13c");
        float *F = m_corrected.data<float>();
        const int64_t n = P * bands;
        if (corrected)
            vx::subtractScale(samples, darkReference.constData<float>(), whiteReference.constData<float>(), n, F);
        else
            std::copy(samples, samples + n, F);
        if (bandsFirst && allBands) {
            std::memcpy(X, F, size_t(n) * sizeof(float));
        } else if (bandsFirst) {
            for (int64_t x = 0; x < P; ++x)
                for (int j = 0; j < selected; ++j)
                    X[x * selected + j] = F[x * bands + m_selectedBands[size_t(j)]];
        } else {
            for (int j = 0; j < selected; ++j)
                std::memcpy(X + j * P, F + int64_t(m_selectedBands[size_t(j)]) * P, size_t(P) * sizeof(float));
        }
    } else if (correction->kind != VexaCorrectionNone) {
        traceStep("13a");
        const float *dark = m_selectedDark.constData<float>();
        const float *gain = m_selectedGain.constData<float>();
        // A whole run of the selected references, from counts where the dark has them.
        const auto correctRun = [&](int64_t count) {
            if constexpr (std::is_same_v<T, uint16_t>)
                if (!m_selectedDarkCounts.empty())
                    return vx::subtractScale(samples, m_selectedDarkCounts.data(), gain, count, X);
            vx::subtractScale(samples, dark, gain, count, X);
        };
        // Counts of the leading bands, pixels first: the classifier corrects them as it projects them, so the
        // corrected frame is neither written nor read back.
        if constexpr (std::is_same_v<T, uint16_t>)
            decided = m_packedInUse && classifier->classifyFrameCorrected(
                                           samples, m_packedCorrection.data(), selected, operatingPointWeights,
                                           decisionLine, width, countTargetDecision ? targetDecision : -1, &count);
        // The classifier has already written the decisions, so the model input is not filled for
        // this frame and still holds older values; the classification step below is skipped for
        // the same reason.
        if (decided) {
        } else if (bandsFirst && allBands) {
            correctRun(P * bands);
        } else if (bandsFirst) {
            for (int64_t x = 0; x < P; ++x)
                for (int j = 0; j < selected; ++j) {
                    // dark and gain hold only the selected bands and share the model input's
                    // layout, hence one index for the three. The frame is still indexed by its own
                    // band number: for pixel 3 and band 50 as the second of two selected bands out
                    // of 200, k is 7 and the sample is 650.
                    const int64_t k = x * selected + j;
                    X[k] = (float(samples[x * bands + m_selectedBands[size_t(j)]]) - dark[k]) * gain[k];
                }
        } else if (m_selectedInOrder) {
            // The selected bands are the first ones of the frame and adjacent there, so one run
            // covers them: 50 bands at a width of 640 are the first 32000 samples.
            correctRun(P * selected);
        } else {
            for (int j = 0; j < selected; ++j)
                vx::subtractScale(samples + int64_t(m_selectedBands[size_t(j)]) * P, dark + j * P, gain + j * P, P,
                                  X + j * P);
        }
    } else {
        traceStep("13b");
        if (bandsFirst) {
            for (int64_t x = 0; x < P; ++x)
                for (int j = 0; j < selected; ++j)
                    X[x * selected + j] = float(samples[x * bands + m_selectedBands[size_t(j)]]);
        } else {
            for (int j = 0; j < selected; ++j) {
                const T *src = samples + int64_t(m_selectedBands[size_t(j)]) * P;
                std::copy(src, src + P, X + j * P);
            }
        }
    }

    traceStep("14");
    if (decided) {
    } else if (bandsFirst) {
        // Frame tiles are prepared at the start only for pixels-first input, so bands-first input
        // takes the untiled form. It returns no count of the target decision, which is why the
        // target signal below is limited to pixels-first frames.
        classifier->classifyFrameUntiled(m_modelInput, operatingPointWeights, decisionLine, width);
    } else if (countTargetDecision) {
        classifier->classifyFrameCountDecision(m_modelInput, operatingPointWeights, decisionLine, width, targetDecision,
                                               &count);
    } else {
        classifier->classifyFrame(m_modelInput, operatingPointWeights, decisionLine, width);
    }
    // The count is that of a single line. m_targetDetected keeps the signal to the first line that
    // reaches the threshold; startAcquisition clears it for the next run.
    if (!bandsFirst && countTargetDecision && count >= targetPixelThreshold && !m_targetDetected) {
        m_targetDetected = true;
        emit classifierTargetDetected();
    }
    writeRing(decisionImage, row, decisionLine);
    traceStep("14b");

    if (hasRegressor && regressor && visualizeRegressionOutput) {
        traceStep("15a");
        uint8_t *regressionLine = ringLine(regressionImage, row, m_regressionLine);
        if (bandsFirst) {
            // The bands-first form releases the array it is given: hand it a second reference to the buffer.
            vx::Array view = m_corrected;
            regressor->applyToFrameBandsFirst(view, width, decisionLine, regressionLine, regressionOutput.data(),
                                              foregroundDecision, regressionRange[0], regressionRange[1],
                                              regressionOutputIndex);
        } else {
            regressor->applyToFrame(m_corrected, width, decisionLine, regressionLine, regressionOutput.data(),
                                    foregroundDecision, regressionRange[0], regressionRange[1], regressionOutputIndex);
        }
        writeRing(regressionImage, row, regressionLine);
        traceStep("15b");
        return 1;
    }
    traceStep("17a");
    return 0;
}
// Fills an object's pixels in the object image and outlines its bounding box, in both copies of
// each row. The pixels are told apart by the decision image or, for regression, by the regression
// image, whose rows must therefore be written before the call.
void VexaAcqLineScan::drawObject(const VexaObjectRecord &o, uint8_t colour, uint8_t whereValue, bool byRegression)
{
    if (!objectImage || objectImage->width() < width || objectImage->height() < 2 * liveLines ||
        objectImage->depth() != 8)
        return;
    QImage *test = byRegression ? regressionImage : decisionImage;
    const bool testable = test && test->width() >= width && test->height() >= 2 * liveLines && test->depth() == 8;
    const int L = liveLines;
    const int top = o[VexaObjectRecord::Top], bottom = o[VexaObjectRecord::Bottom];
    const int left = std::max(o[VexaObjectRecord::Left], 0), right = std::min(o[VexaObjectRecord::Right], width - 1);
    const uint8_t decision = uint8_t(o[VexaObjectRecord::Decision]);
    for (int i = 0; i <= bottom - top; ++i) {
        // Object rows count on without end while image rows wrap. With 500 live lines, an object
        // from 1495 to 1502 starts at ring row 495 and continues at row 0 after row 499. This
        // holds as long as objects are numbered from the line that went to ring row 0.
        const int ringRow = ((top % L) + i) % L;
        uchar *a = objectImage->scanLine(ringRow);
        uchar *b = objectImage->scanLine(ringRow + L);
        const uchar *t = testable ? test->constScanLine(ringRow) : nullptr;
        const bool edgeRow = i == 0 || i == bottom - top;
        for (int x = left; x <= right; ++x) {
            // In the decision form a pixel must belong to the object's class and still hold the
            // background value, so a pixel already coloured for another object is not filled
            // again. In the regression form a non-zero regression value is enough. Without a
            // usable test image that part of the test is passed.
            const bool pass = byRegression ? (!t || t[x] != 0) : ((!t || t[x] == decision) && a[x] == whereValue);
            if (pass)
                a[x] = b[x] = colour;
        }
        // Dashed outline, four on and four off, in the object's colour.
        if (edgeRow) {
            for (int x = left; x <= right; ++x)
                if (x == left || x == right || (x - left) % 8 < 4)
                    a[x] = b[x] = colour;
        } else if (i % 8 < 4) {
            a[left] = b[left] = colour;
            a[right] = b[right] = colour;
        }
    }
}

// Draws a cross for an object into the regression image, without touching the object image. A mark
// whose row falls outside the ring is left out.
void VexaAcqLineScan::drawRegressionMark(const VexaObjectRecord &o, int row)
{
    const int L = liveLines;
    if (!regressionImage || regressionImage->width() < width || regressionImage->height() < 2 * L ||
        regressionImage->depth() != 8)
        return;
    const int m = row + (frameCounter - o[VexaObjectRecord::CentroidRow]);
    if (m < 0 || m >= L)
        return;
    const int column = o[VexaObjectRecord::CentroidColumn];
    auto mark = [this, L](int y, int x) {
        // Near the left or right border part of the cross lies outside the image, so each pixel is
        // tested.
        if (x >= 0 && x < width) {
            regressionImage->scanLine(y)[x] = 255;
            regressionImage->scanLine(y + L)[x] = 255;
        }
    };
    for (int x = column - 5; x <= column + 5; ++x)
        mark(m, x);
    for (int y = m - 5; y < m + 5 && y >= 0 && y < L; ++y)
        mark(y, column);
}

void VexaAcqLineScan::reportObject(const VexaObjectRecord &o, const QVector<float> &values)
{
    // The box edges are inclusive, hence the + 1: left 10 and right 14 make a width of 5.
    emit objectFound(o[VexaObjectRecord::Id], o[VexaObjectRecord::Decision], o[VexaObjectRecord::Area],
                     o[VexaObjectRecord::Left], o[VexaObjectRecord::Top],
                     o[VexaObjectRecord::Right] - o[VexaObjectRecord::Left] + 1,
                     o[VexaObjectRecord::Bottom] - o[VexaObjectRecord::Top] + 1, values);
}

// Labels one line of decisions and then shows, reports and draws the objects the segmenter holds
// after it. A variables count of 1 or more selects the regression form, anything lower the class
// form. Returns false only when the segmenter fails, which makes the loop end the run.
bool VexaAcqLineScan::segmentLine(const uint8_t *decisionLine, int row, int variables)
{
    const int L = liveLines;
    const bool usable =
        objectImage && objectImage->width() >= width && objectImage->height() >= 2 * L && objectImage->depth() == 8;
    if (variables >= 1) {
        // With regression marks the objects are drawn into the regression image, so the object
        // image is not cleared.
        if (usable && !loopForm.regressionMarks) {
            std::memset(objectImage->scanLine(row), 0, size_t(width));
            std::memset(objectImage->scanLine(row + L), 0, size_t(width));
        }
        traceStep("16a");
        const int code = m_variables == 1 ? segmenter->labelLineRegression(decisionLine, regressionOutput.data())
                                          : segmenter->labelLineMultiRegression(decisionLine, regressionOutput.data());
        traceStep("16b");
        if (code != 0)
            return false;
        const int V = segmenter->regressionOutputCount();
        for (int i = 0; i < segmenter->objectCount(); ++i) {
            const VexaObjectRecord *o = segmenter->object(i);
            if (!o)
                continue;
            QVector<float> values(V);
            // The values of all objects lie in one array, V per object: with V = 3, object 2
            // starts at element 6.
            const float *means = segmenter->objectValues.data() + size_t(i) * size_t(V);
            QStringList printed;
            for (int v = 0; v < V; ++v) {
                values[v] = means[v];
                printed << QString::asprintf("%f", double(means[v]));
            }
            emit displayMessage(objectText(*o, QStringLiteral("regOutput=%1").arg(printed.join(QLatin1Char(',')))));
            reportObject(*o, values);
            const float span = regressionRange[1] - regressionRange[0];
            const int shown = std::min(std::max(regressionOutputIndex, 0), std::max(V - 1, 0));
            // Maps the shown value from the regression range to 1 to 254: with a range of 10 to
            // 20, a value of 15 gives 0.5 * 253 + 1 = 127.5, drawn as 127. Values beyond the range
            // are clamped, so an object never gets 0, the value of a cleared row. An empty range
            // gives 1.
            float c = V > 0 && span != 0.0f ? (values[shown] - regressionRange[0]) / span * 253.0f + 1.0f : 1.0f;
            c = std::min(std::max(c, 1.0f), 254.0f);
            if (loopForm.regressionMarks)
                drawRegressionMark(*o, row);
            else
                drawObject(*o, uint8_t(int(c)), 0, true);
        }
        return true;
    }

    // The value that stands for background depends on what the colours mean: the background
    // decision when objects are coloured by decision, 0 when they are coloured by id. drawObject
    // gets the same value, as it fills only pixels that still hold it.
    const uint8_t fill = segmenter->objDecOutput == VexaObjOutputDecisions ? uint8_t(segmenter->backgroundDecision) : 0;
    if (usable) {
        // The ring row still holds the line drawn there one turn earlier; it has to go before
        // objects are drawn over it.
        std::memset(objectImage->scanLine(row), fill, size_t(width));
        std::memset(objectImage->scanLine(row + L), fill, size_t(width));
    }
    const int code = segmenter->labelLineEachForeground(decisionLine);
    traceStep("17b");
    if (code != 0)
        return false;
    const int count = segmenter->objectCount();
    if (emitObjectText)
        m_objectText.clear();
    for (int i = 0; i < count; ++i) {
        const VexaObjectRecord *o = segmenter->object(i);
        if (!o)
            continue;
        const QString text = objectText(*o, QStringLiteral("class=%1").arg((*o)[VexaObjectRecord::Decision]) +
                                                (loopForm.shortObjectLines ? QString() : QStringLiteral("\n")));
        emit displayMessage(text);
        // The summed area, the collected text and the objectDetected signal belong to the long
        // form of the object lines. With shortObjectLines, or with emitObjectText off, only the
        // message and the objectFound signal go out.
        if (emitObjectText && !loopForm.shortObjectLines) {
            totalObjectArea += (*o)[VexaObjectRecord::Area];
            m_objectText += text;
        }
        reportObject(*o, QVector<float>());
        const uint8_t colour = segmenter->objDecOutput == VexaObjOutputDecisions
                                   ? uint8_t((*o)[VexaObjectRecord::Decision])
                                   : uint8_t((*o)[VexaObjectRecord::Id]);
        drawObject(*o, colour, fill, false);
    }
    if (emitObjectText && count > 0 && !loopForm.shortObjectLines)
        emit objectDetected(m_objectText);
    return true;
}

// Takes one unpacked frame through recording, drawing, the models and segmentation. Recording
// comes first and gets the samples uncorrected. A step that is switched off or not ready ends the
// work with true, since a frame without decisions is no error; false comes only from a failed
// segmentation.
template <typename T> bool VexaAcqLineScan::processFrame(const T *samples, int row)
{
    if (recording && recorder) {
        traceStep("10");
        // A recorder that has already asked to end the recording (a full memory recorder) has said why.
        const bool stopAsked = recorder->stopRequested;
        // Packed frames are recorded unpacked, as samples holds them.
        if (recorder->writeFrame(samples) != 0 && !stopAsked && !m_recordingFailed) {
            // Holds the message and the signal to the first failed write. The flag is cleared by a
            // frame that passes with recording off, and by the next start.
            m_recordingFailed = true;
            emit displayMessage(QStringLiteral("<font color=\"red\">Recording stopped: %1</font>")
                                    .arg(recorder->lastMessage.toHtmlEscaped()));
            trace(recorder->lastMessage);
            emit recordingFailed();
        }
        traceStep("10b");
        ++framesRecorded;
    } else {
        m_recordingFailed = false;
    }
    if (loopForm.frameSignals)
        emit frameAvailable();
    traceStep("11");
    drawBandLine(samples, row);

    // A frame that cannot be corrected as asked gives no decisions at all rather than wrong ones.
    if (correction->kind != VexaCorrectionNone && !(correctionPrepared && applyCorrection))
        return true;
    if (!(classifierReady && applyClassifier && classifier))
        return true;
    traceStep("12b");
    // Without a usable decision image, even and odd rows go to different buffers, so writing row 7
    // leaves the decisions of row 6 intact.
    uint8_t *decisionLine = ringLine(decisionImage, row, m_decisionFallback[row & 1]);
    const int withRegression = runModels(samples, decisionLine, row);
    if (!(objectSegmentationAvailable && objectSegmentationOn && segmenter))
        return true;
    // The regression form of labelling reads regressionOutput, which is current only if the
    // regressor ran on this frame; otherwise 0 selects the class form.
    return segmentLine(decisionLine, row, withRegression ? m_variables : 0);
}

// Can be called before the camera has been started, for instance when setting up the arrays
// throws, so it stops the acquisition only if one is under way.
void VexaAcqLineScan::failRun(const QString &message)
{
    emit displayMessage(message);
    trace(message);
    if (acquiring)
        stopAcquisition();
}

// Prepares the buffers, references and model input, starts the plug-in and then keeps the caller
// until the run ends. Events are processed only in letEventsRun, after a failed pull and at a
// display update, so a stop asked for in the window is noticed at these points. Setting up before
// the first pull keeps allocation and band selection out of the time per frame.
void VexaAcqLineScan::startAcquisition()
{
    traceStep("1");
    if (!pluginApi || !pluginHandle || !pluginApi->GetFrameFn()) {
        fail(-37005, QStringLiteral("acquisition not initialized"));
        emit displayMessage(lastErrorMessage);
        return;
    }
    const int sensorBands = pluginApi->GetFrameBandsFn()(pluginHandle);
    // The classifier's selected bands are positions in the sensor's frame. With another band count
    // the same positions would pick other bands.
    if (classifier && classifier->sourceBandCount != sensorBands) {
        emit displayMessage(QStringLiteral("<b><font color=\"red\">Number of bands returned by the sensor "
                                           "(Camera.Image.Height=%1) is different from the expected band count in "
                                           "the classifier (%2)")
                                .arg(sensorBands)
                                .arg(classifier->sourceBandCount));
        return;
    }
    // bands may have been taken over from the references since initialisation. Frames of another
    // band count would be indexed at the wrong offsets, so the run is refused.
    if (width <= 0 || bands <= 0 || sensorBands != bands) {
        fail(-37005, QStringLiteral("acquisition not initialized"));
        emit displayMessage(lastErrorMessage);
        return;
    }
    // The loop uses this copy, but drawBandLine, runModels and segmentLine read loopForm itself,
    // so the member must not change during a run.
    const LoopForm form = loopForm;
    const bool bandsFirst = form.bandsFirst;
    const int64_t P = width;
    const int64_t samplesPerFrame = P * bands;
    const size_t sampleBytes = form.floatSamples ? sizeof(float) : sizeof(uint16_t);
    // The display copy-back writes unpacked samples, which outgrow a packed frame.
    frameBuffer.assign(size_t(std::max<int64_t>(frameSize, samplesPerFrame * int64_t(sampleBytes))), 0);
    const bool packed = pixelFormat == 1 && !form.floatSamples;
    // The converter may not have been built yet, as when initializeSimple only set the format, or
    // may have been built for another shape. unpackFrame goes by the converter's own sizes, so
    // they have to equal the frame's.
    if (packed && (unpackWidth != width || unpackLines != bands))
        initPackedConverter(width, bands);

    m_bandLine.assign(size_t(P), 0.0f);
    m_bandBytes.assign(size_t(P), 0);
    m_decisionFallback[0].assign(size_t(P), 0);
    m_decisionFallback[1].assign(size_t(P), 0);
    m_regressionLine.assign(size_t(P), 0);
    if (form.clearObjectArea)
        totalObjectArea = 0;
    frameCounter = 0;
    int row = 0;
    // Clamped before the references of this band are taken below, which needs a band inside the
    // arrays.
    if (rawBand > bands - 1)
        rawBand = bands - 1;
    if (rawBand < 0)
        rawBand = 0;

    try {
        vx::DeviceScope device(computeBackend);
        traceStep("2");
        const vx::Dims frameDims = bandsFirst ? vx::Dims(bands, P) : vx::Dims(P, bands);
        keepShape(m_frame, frameDims, form.floatSamples ? vx::DType::f32 : vx::DType::u16);
        keepShape(m_corrected, frameDims, vx::DType::f32);
        // Emptied first, so that a run without prepared references leaves them empty; drawBandLine
        // tests for this.
        m_darkLine.clear();
        m_whiteLine.clear();
        if (correctionPrepared) {
            // A band is a row of the array when bands vary fastest and a column otherwise. The
            // copies on the host spare the display an array access for each line.
            const vx::Array darkBand = bandsFirst ? darkReference.row(rawBand) : darkReference.col(rawBand);
            const vx::Array whiteBand = bandsFirst ? whiteReference.row(rawBand) : whiteReference.col(rawBand);
            m_darkLine = darkBand.host<float>();
            m_whiteLine = whiteBand.host<float>();
        }
        traceStep("3");
        traceStep("4");
        m_selectedBands.clear();
        m_selectedInOrder = false;
        m_packedInUse = false;
        if (classifierReady && classifier) {
            // A classifier that takes as many bands as the frame has gets all of them in order,
            // and its list of selected bands is not read.
            if (classifier->inputBandCount != bands) {
                for (int32_t b : classifier->selectedBands)
                    if (b >= 0 && b < bands)
                        m_selectedBands.push_back(b);
            } else {
                for (int b = 0; b < bands; ++b)
                    m_selectedBands.push_back(b);
            }
            const int64_t S = int64_t(m_selectedBands.size());
            // Bands 0, 1, ... in order lie as the frame holds them: band-sequential frames are corrected in one run.
            m_selectedInOrder = true;
            // True for bands 0, 1, 2 but not for 1, 2, 3: the run has to begin at the start of the
            // frame as well as be without gaps.
            for (int64_t j = 0; j < S; ++j)
                m_selectedInOrder = m_selectedInOrder && m_selectedBands[size_t(j)] == j;
            const vx::Dims inputDims = bandsFirst ? vx::Dims(S, P) : vx::Dims(P, S);
            keepShape(m_modelInput, inputDims, vx::DType::f32);
            if (correction->kind != VexaCorrectionNone && correctionPrepared) {
                selectReferences(inputDims, bandsFirst);
                // Packed only where the classifier's corrected projection can take them; elsewhere the frame is
                // corrected from the selected references above.
                if (!bandsFirst && m_selectedInOrder && !form.floatSamples && classifier->correctsFrameCounts()) {
                    const size_t packedSize = size_t(vx::packedCorrectionSize(S, P));
                    // selectReferences empties the packed copy whenever it selects anew, so a
                    // matching size means that the copy belongs to the current references and can
                    // be used again.
                    if (m_packedCorrection.size() != packedSize) {
                        m_packedCorrection.resize(packedSize);
                        vx::packCorrection(m_selectedDark.constData<float>(), m_selectedGain.constData<float>(), S, P,
                                           m_packedCorrection.data());
                    }
                    m_packedInUse = true;
                }
                traceStep("4b");
            }
            // Weights of the operating point set on the classifier's ROC. Without them each class
            // gets weight 1, and at least one element is made, so the array is never empty.
            const float *weights = classifier->roc ? classifier->roc->currentWeights() : nullptr;
            const int C = classifier->classNames.size();
            operatingPointWeights =
                weights && C > 0 ? vx::Array(vx::Dims(1, C), weights) : vx::constant(1.0, vx::Dims(1, std::max(C, 1)));
            classifier->framePixelCount = width;
            if (!bandsFirst)
                classifier->prepareFrameTiles();
        }
        traceStep("5");
        m_variables = -1;
        if (hasRegressor && segmenter) {
            m_variables = segmenter->regressionOutputCount();
            regressionOutput.assign(size_t(std::max(m_variables, 1)) * size_t(P), 0.0f);
            traceStep("5c");
        }
        frameIndex = 0;
        bool hasPrevious = false;
        quint64 previous = ~quint64(0);
        frameTimeoutMs = 10000;
        traceStep("6");

        if (pluginApi->StartAcquisitionFn()(pluginHandle) != 0) {
            emit displayMessage(QStringLiteral("Acquisition ERROR: : %1").arg(pluginErrorHtml(pluginHandle)));
            return;
        }
        emit displayMessage(QStringLiteral("Acquisition started"));
        traceStep("6b");
        // Set only after the plug-in has started, so that failRun does not stop a camera on
        // account of an error in the set-up above.
        acquiring = true;
        emit acquisitionStarted();
        m_cameraTimer.start();
        m_wallTimer.start();
        m_targetDetected = false;
        m_recordingFailed = false;
        qint64 cameraMicros = 0, algorithmMillis = 0, algorithmMicros = 0;
        int sinceUpdate = 0;
        // The time the loop lets the window's events run is no frame's: a dialog opened there, or a stop asked
        // for there, holds the loop for as long as it takes, and counted it would show as seconds per frame. It is
        // left out of the wall time of the next report and of the camera time of the next pull.
        qint64 eventNanosSinceReport = 0, eventNanosSincePull = 0;
        QElapsedTimer events;
        auto letEventsRun = [&]() {
            events.start();
            QCoreApplication::processEvents();
            const qint64 spent = events.nsecsElapsed();
            eventNanosSinceReport += spent;
            eventNanosSincePull += spent;
        };
        auto getFrame = pluginApi->GetFrameFn();
        // Frames are pulled straight into the frame array unless they must be unpacked first or the plug-in
        // delivers more bytes than the array holds; frameBuffer then only gets the frame the display shows. The
        // frame the display will show next is pulled straight into frameBuffer rather than copied there.
        unsigned char *frameArray = static_cast<unsigned char *>(m_frame.rawMutable());
        // A frame of 640 x 200 uint16 samples fills 256000 bytes. If the plug-in reports 256064,
        // pulling into the array would write past its end, so such a frame goes to frameBuffer and
        // only its samples are copied over. The pointer above is taken once, so m_frame must keep
        // its storage throughout the loop.
        const bool direct = !packed && frameSize <= samplesPerFrame * int64_t(sampleBytes);
        const size_t frameBytes = size_t(samplesPerFrame) * sampleBytes;
        // When set, the timer restarts just before each pull and measures the pull alone.
        // Otherwise it runs on from the end of the previous pull, and the camera time also covers
        // the processing in between, less the time spent on events.
        const bool timeEachPull = !continuousTiming || form.pullTimeOnly;

        while (acquiring) {
            if (recording && recorder && recorder->stopRequested)
                break;
            traceStep("7");
            if (timeEachPull) {
                m_cameraTimer.restart();
                eventNanosSincePull = 0;
            }
            const bool shownNext = sinceUpdate + 1 == displayInterval && frameBuffer.size() >= frameBytes;
            unsigned char *pullTarget = direct && !shownNext ? frameArray : frameBuffer.data();
            uint64_t index = frameIndex;
            const int result = getFrame(pluginHandle, pullTarget, &index, frameTimeoutMs);
            frameIndex = index;
            if (!form.pluginCameraTime)
                cameraMicros += std::max<qint64>(m_cameraTimer.nsecsElapsed() - eventNanosSincePull, 0) / 1000;
            m_cameraTimer.restart();
            eventNanosSincePull = 0;
            if (result != 0) {
                qCInfo(vexaAcqLineTrace).noquote() << "acqline: st 7b " << result << frameIndex << frameTimeoutMs;
                const QString dropText = form.dropTextInParentheses ? QStringLiteral("Dropped frames! (%1)")
                                                                    : QStringLiteral("Dropped frames! %1");
                emit displayMessage(form.errorInDropText ? dropText.arg(pluginErrorHtml(pluginHandle))
                                                         : QStringLiteral("Dropped frames!"));
                emit framesDropped(1);
                if (processingQueuedBuffers && form.drainOnFailure) {
                    emit displayMessage(QStringLiteral("Failed to process buffers"));
                    finishQueuedFrames();
                }
                // A failed pull does not get as far as the display update, so without this call a
                // camera that delivers nothing would keep the loop going with a stop never
                // noticed.
                letEventsRun();
                continue;
            }
            if (form.pluginCameraTime)
                cameraMicros += qint64(index / 1000);
            // Counts the frames left out between two indices: 41 followed by 44 means two were
            // lost. The first frame has no predecessor and reports nothing, and neither does an
            // index that runs backwards.
            if (dropDetection && form.gapRule) {
                if (hasPrevious && frameIndex > previous + 1)
                    emit framesDropped(int(frameIndex - previous - 1));
                previous = frameIndex;
                hasPrevious = true;
            }
            m_algorithmTimer.start();
            traceStep("8");
            const void *source;
            if (packed) {
                traceStep("8b");
                if (unpackFrame(frameBuffer.data()) != 0) {
                    // Nothing usable came in: count the frame as lost rather than process stale samples.
                    emit framesDropped(1);
                    continue;
                }
                source = unpackedFrame.data();
            } else if (direct) {
                source = pullTarget;
            } else {
                // Copies only the samples; bytes the plug-in appends after them are left behind.
                std::memcpy(frameArray, frameBuffer.data(), frameBytes);
                source = frameArray;
            }
            traceStep("9");

            const bool ok = form.floatSamples ? processFrame(static_cast<const float *>(source), row)
                                              : processFrame(static_cast<const uint16_t *>(source), row);
            if (!ok) {
                // The message comes from the segmenter, which is set whenever processFrame returns
                // false, since only segmentLine does so.
                failRun(QStringLiteral("Object segmentation failed: %1").arg(segmenter->lastErrorMessage));
                break;
            }

            algorithmMicros += m_algorithmTimer.nsecsElapsed() / 1000;
            algorithmMillis += m_algorithmTimer.restart();
            // Only processed frames advance the counters and the ring row; a failed pull leaves
            // the loop body earlier, so lost frames make no gap in the live images.
            ++frameCounter;
            ++framesEver;
            ++sinceUpdate;
            row = row + 1 == liveLines ? 0 : row + 1;

            if (sinceUpdate == displayInterval) {
                if (source != frameBuffer.data())
                    std::memcpy(frameBuffer.data(), source, frameBytes);
                traceStep("18a");
                // A stop that arrives here does not cut the frame short: the update and the
                // remaining signals still go out, and the loop ends at its next test.
                letEventsRun();
                emit updateViewOffset(displayInterval);
                if (emitImageUpdates)
                    emit updateImageWidget();
                // The speeds are given per ten frames. With a display interval of 30, k is 3, so
                // 90 ms summed over the interval are shown as 30.
                const double k = double(displayInterval) / 10.0;
                const bool classified = classifierReady && applyClassifier;
                // The microsecond form takes its total from the wall clock, less the time spent on
                // events; the millisecond form adds the algorithm and camera times. In both, the
                // algorithm figure is 0 while no classifier is applied.
                if (form.speedInMicros) {
                    const qint64 wallMicros =
                        std::max<qint64>(m_wallTimer.nsecsElapsed() - eventNanosSinceReport, 0) / 1000;
                    emit updateSpeedDisplayCameraEach10FramesMicro(qlonglong(wallMicros / k),
                                                                   qlonglong(cameraMicros / k),
                                                                   qlonglong(classified ? algorithmMicros / k : 0));
                } else {
                    const qint64 cameraMillis = cameraMicros / 1000;
                    const qint64 alg = classified ? algorithmMillis : 0;
                    emit updateSpeedDisplayCameraEach10Frames(qlonglong((algorithmMillis + cameraMillis) / k),
                                                              qlonglong(cameraMillis / k), qlonglong(alg / k));
                }
                m_wallTimer.restart();
                eventNanosSinceReport = 0;
                cameraMicros = 0;
                algorithmMillis = 0;
                algorithmMicros = 0;
                sinceUpdate = 0;
            }
            if (form.frameSignals)
                emit frameProcessed();
            // frameCounter is at least 1 at this point, so the -1 cannot match and the signal goes
            // out once for each target set.
            if (frameCounter == captureTarget) {
                captureTarget = -1;
                displayInterval = 10;
                emit framesCaptured();
            }
            vx::deviceGC();
        }
    } catch (const std::exception &e) {
        failRun(QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what())));
    }
    m_bandLine.clear();
    traceStep("e");
}

// ---- reference capture

int VexaAcqLineScan::recordReference(bool white)
{
    return captureReference(white, CaptureForm());
}

// Records one reference with a pull loop of its own: stops a running acquisition, takes
// refFrameCount frames into a cube, averages them if asked, and hands the cube to the correction.
// Returns 0 on success, otherwise the code passed to fail. The recorded reference takes effect on
// frames only after the correction has been prepared again.
int VexaAcqLineScan::captureReference(bool white, const CaptureForm &form)
{
    trace(QStringLiteral("acqline: recref 1 %1").arg(white));
    if (!wavelengths)
        return fail(-37103, QStringLiteral("Wavelenegths not defined"));
    if (!pluginApi || !pluginHandle || !pluginApi->GetFrameFn())
        return fail(-37005, QStringLiteral("acquisition not initialized"));
    const bool wasAcquiring = acquiring;
    const bool keptStopImmediately = stopImmediately;
    // Puts stopImmediately back on whichever return is taken, since the method has many early
    // ones. It acts only when the form changed the flag.
    struct RestoreQueueRule {
        bool &flag;
        bool value;
        bool active;
        ~RestoreQueueRule()
        {
            if (active)
                flag = value;
        }
    } restore{stopImmediately, keptStopImmediately, form.stopAtOnce};
    if (acquiring) {
        if (form.stopAtOnce)
            stopImmediately = true;
        stopAcquisition();
    }
    // The prepared arrays belong to the references before this capture. Cleared this early, the
    // flag stays off after a failed capture too, until the references are prepared again.
    correctionPrepared = false;
    const int N = refFrameCount;
    const bool floats = form.dataType == VexaTypeFloat32;
    const size_t sampleSize = floats ? sizeof(float) : sizeof(uint16_t);
    const int64_t lineSamples = int64_t(width) * bands;
    const QString which = white ? QStringLiteral("white") : QStringLiteral("Dark");
    auto cube = std::make_unique<VexaSpectralCube>(form.dataType, form.layout);
    // allocate takes an int, so the total is tested in 64 bits first. At 640 x 200 a frame has
    // 128000 samples, which allows at most 16777 frames. A frame count or shape of zero is refused
    // as well.
    const int allocated = N > 0 && lineSamples > 0 && int64_t(N) * lineSamples <= INT32_MAX
                              ? cube->allocate(int(int64_t(N) * lineSamples))
                              : -32022;
    if (allocated != 0)
        return fail(-37104, QStringLiteral("Cannot allocate %1 reference (%2)").arg(which, cube->lastErrorMessage()));
    cube->width = width;
    cube->bands = bands;
    cube->lines = N;
    if (form.fullTraces)
        trace(QStringLiteral("acqline: recref 1b bands=%1 width=%2 framesToAcquire=%3").arg(bands).arg(width).arg(N));
    frameSize = qint64(pluginApi->GetFrameSizeFn()(pluginHandle));
    if (form.fullTraces)
        trace(QStringLiteral("acqline: recref 1c frameSize=%1").arg(frameSize));
    emit displayMessage(QStringLiteral("frameSize=%1").arg(frameSize));
    if (frameSize == 0) {
        emit displayMessage(QStringLiteral("Invalid frame size (0)"));
        return fail(-37106, QStringLiteral("Invalid frame size (0)"));
    }
    trace(QStringLiteral("acqline: recref 2aa %1 %2 %3").arg(width).arg(bands).arg(frameSize));
    // Unpacked samples are copied back in place for the display; the buffer holds them too.
    frameBuffer.assign(size_t(std::max<qint64>(frameSize, lineSamples * qint64(sampleSize))), 0);
    trace(QStringLiteral("acqline: recref 2 "));
    // Only a dark reference closes the shutter; for a white one it is left as it is, and so it is
    // when the form or the camera has none.
    const bool shutter = form.shutter && !white && isShutterAvailable();
    if (shutter) {
        trace(QStringLiteral("acqline: recref dark1"));
        const int closed = setShutterOpen(false);
        trace(QStringLiteral("acqline: recref dark1 res=%1").arg(closed));
        // The shutter's own failure says why, not the new cube's empty message.
        if (closed != 0)
            return fail(-37201, QStringLiteral("Cannot record dark reference (%1)").arg(lastErrorMessage));
    }
    // A failure after the shutter has closed must call this before returning, or the camera would
    // stay dark. The result is not looked at, because the failure that led here is the one to
    // report.
    auto reopenShutter = [&] {
        if (shutter)
            setShutterOpen(true);
    };
    if (pluginApi->StartAcquisitionFn()(pluginHandle) != 0) {
        const QString text = QStringLiteral("Acquisition ERROR: : %1").arg(pluginErrorText(pluginHandle));
        emit displayMessage(text.toHtmlEscaped());
        reopenShutter();
        return fail(-37107, text);
    }
    emit displayMessage(QStringLiteral("Acquisition started"));
    acquiring = true;
    trace(QStringLiteral("acqline: recref 2b in progress"));
    std::optional<vx::DeviceScope> device;
    if (form.useBackend)
        device.emplace(computeBackend);
    unsigned char *frameSlots = static_cast<unsigned char *>(cube->data);
    int captured = 0;
    QString pullError;
    while (captured < N && acquiring) {
        uint64_t index = frameIndex;
        // A pull that fails leaves the buffer stale: such a reference would be reported as good and be wrong.
        if (pluginApi->GetFrameFn()(pluginHandle, frameBuffer.data(), &index, frameTimeoutMs) != 0) {
            pullError = pluginErrorText(pluginHandle);
            if (form.retryFailedPulls) {
                emit displayMessage(QStringLiteral("Dropped frames!"));
                // Events run only on this path of the capture, which could otherwise wait for good
                // frames without end: a stop asked for in the window clears acquiring, and the
                // loop ends.
                QCoreApplication::processEvents();
                continue;
            }
            break;
        }
        frameIndex = index;
        const void *source = frameBuffer.data();
        if (pixelFormat == 1 && !floats) {
            if (unpackFrame(frameBuffer.data()) != 0) {
                pullError = lastErrorMessage;
                break;
            }
            source = unpackedFrame.data();
        }
        // Frames are stored one behind the other: with 128000 samples of two bytes, the fourth
        // frame, captured = 3, starts at byte 768000.
        std::memcpy(frameSlots + size_t(captured) * size_t(lineSamples) * sampleSize, source,
                    size_t(lineSamples) * sampleSize);
        ++captured;
    }
    // A stop during a capture that waits for good frames keeps the frames that came, when any did.
    const bool stoppedEarly = form.retryFailedPulls && !acquiring && captured > 0;
    // Must follow the line above, which reads the flag to tell a stop from a complete capture.
    acquiring = false;
    trace(form.fullTraces ? QStringLiteral("acqline: recref 3 end frames=%1").arg(captured)
                          : QStringLiteral("acqline: recref 3 "));
    if (pluginApi->StopAcquisitionFn()(pluginHandle) != 0) {
        reopenShutter();
        return fail(-37105, QStringLiteral("Acquisition ERROR: : %1").arg(pluginErrorText(pluginHandle)));
    }
    if (captured < N && !stoppedEarly) {
        reopenShutter();
        return fail(-37109, QStringLiteral("Frame %1 of the %2 reference was not received: %3")
                                .arg(captured + 1)
                                .arg(white ? QStringLiteral("white") : QStringLiteral("dark"), pullError));
    }
    emit displayMessage(
        QStringLiteral("%1 reference recorded.").arg(white ? QStringLiteral("white") : QStringLiteral("dark")));
    if (shutter) {
        trace(QStringLiteral("acqline: recref dark1 reopen"));
        const int opened = setShutterOpen(true);
        trace(QStringLiteral("acqline: recref dark1 reopen res=%1").arg(opened));
        if (opened != 0)
            return fail(-37202, QStringLiteral("Cannot record dark reference (%1)").arg(lastErrorMessage));
    }
    const int frames = captured;
    // A stop accepted early leaves fewer than the N lines the cube was set up with; the rest of
    // its storage was never filled.
    cube->lines = frames;
    if (refReduceToSingleFrame || form.alwaysAverage) {
        trace(QStringLiteral("acqline: recref 4 "));
        trace(QStringLiteral("acqline: recref 4 w=%1 b=%2").arg(width).arg(bands));
        if (frames > 1) {
            // The mean of whole counts is exact in double; the float32 result is what the camera's float mean gives,
            // and uint16 references drop its fraction.
            std::vector<double> sum(size_t(lineSamples), 0.0);
            for (int n = 0; n < frames; ++n) {
                if (floats) {
                    const float *f = reinterpret_cast<const float *>(frameSlots) + int64_t(n) * lineSamples;
                    for (int64_t i = 0; i < lineSamples; ++i)
                        sum[size_t(i)] += double(f[i]);
                } else {
                    const uint16_t *f = reinterpret_cast<const uint16_t *>(frameSlots) + int64_t(n) * lineSamples;
                    for (int64_t i = 0; i < lineSamples; ++i)
                        sum[size_t(i)] += double(f[i]);
                }
            }
            void *line = VexaSpectralCube::allocateSamples(lineSamples, form.dataType);
            if (!line)
                return fail(-37104, QStringLiteral("Cannot allocate %1 reference (%2)").arg(which, QString()));
            for (int64_t i = 0; i < lineSamples; ++i) {
                const float mean = float(sum[size_t(i)] / double(frames));
                if (floats)
                    static_cast<float *>(line)[i] = mean;
                else
                    static_cast<uint16_t *>(line)[i] = uint16_t(std::min(std::max(mean, 0.0f), 65535.0f));
            }
            // Replaces the block of all frames by the averaged line. frameSlots still points at
            // the former block and must not be used from here on.
            cube->setData(line);
        }
        cube->lines = 1;
        if (form.fullTraces) {
            double maximum = 0.0;
            for (int64_t i = 0; i < lineSamples; ++i)
                maximum = std::max(maximum, floats ? double(static_cast<const float *>(cube->data)[i])
                                                   : double(static_cast<const uint16_t *>(cube->data)[i]));
            trace(QStringLiteral("acqline: recref 4b maxval=%1").arg(maximum));
        }
    } else {
        trace(QStringLiteral("acqline: recref 4c "));
        trace(QStringLiteral("acqline: recref 4c w=%1 b=%2h=%3").arg(width).arg(bands).arg(cube->lines));
    }
    if (form.fullTraces)
        trace(QStringLiteral("acqline: recref 5 "));
    // -1 stands for an exposure that is not known. It is written again after a failed query, as
    // the call may have changed the variable.
    double exposureMs = -1.0;
    if (form.readExposure && getExposure(&exposureMs) != 0)
        exposureMs = -1.0;
    if (white) {
        // release gives up the pointer, so the cube now belongs to the correction.
        correction->setWhiteReference(cube.release());
        correction->whiteExposureMs = exposureMs;
    } else {
        correction->setDarkReference(cube.release());
        correction->darkExposureMs = exposureMs;
    }
    trace(QStringLiteral("acqline: recref 5b "));
    // With this kind set, processFrame gives no decisions until the references have been prepared
    // and correction is switched on.
    correction->kind = VexaCorrectionLine;
    trace(QStringLiteral("acqline: recref e "));
    reportReferenceStatistics(white);
    // A run that was stopped for the capture is started again through the window instead of
    // directly, after the view and the images have been reset.
    if (wasAcquiring) {
        emit updateViewOffset(-1);
        clearImages();
        // Restored ahead of the signal: a slot connected directly may start the new loop at once,
        // long before the guard above is destroyed at the end of this method.
        stopImmediately = keptStopImmediately;
        emit startAcquisitionFromWindow();
    }
    return 0;
}
