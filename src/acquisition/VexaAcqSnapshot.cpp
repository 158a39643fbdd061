// What the snapshot cameras share: a whole cube per frame. Their initialisation builds the cube the plug-in
// fills and the per-pixel buffers once; their loop corrects, classifies, regresses and segments every cube as one
// image, reusing what the start sized; their references come from a whole cube or a rectangle of the last one.
#include "acquisition/VexaAcquisition.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImageRotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>

// The box is printed as rows first, then columns, all inclusive: top 5, bottom 15, left 12 and
// right 28 become box=5:15,12:28. The format ends in a space so that the caller's tail, such as
// class=2, can follow directly.
QString VexaAcquisition::objectText(const VexaObjectRecord &o, const QString &tail)
{
    return QStringLiteral("object %1: size: %2, row=%3, col=%4, box=%5:%6,%7:%8 ")
               .arg(o[VexaObjectRecord::Id])
               .arg(o[VexaObjectRecord::Area])
               .arg(o[VexaObjectRecord::CentroidRow])
               .arg(o[VexaObjectRecord::CentroidColumn])
               .arg(o[VexaObjectRecord::Top])
               .arg(o[VexaObjectRecord::Bottom])
               .arg(o[VexaObjectRecord::Left])
               .arg(o[VexaObjectRecord::Right]) +
           tail;
}

// ---- opening

int VexaAcquisition::openFirstDevice(const char *traceBegin, const char *traceEnd)
{
    // Scans for devices and opens the one at index 0. Each plug-in step that fails ends the
    // opening with the plug-in's own error text, and each that succeeds shows its message too.
    trace(QString::fromLatin1(traceBegin));
    // A second opening would leave the plug-in's open device behind: the open one stays as it is.
    if (deviceOpen)
        return fail(-37403, QStringLiteral("Device already opened"));
    if (!pluginApi || !pluginApi->ScanDevicesFn() || !pluginApi->OpenDeviceFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    if (pluginApi->ScanDevicesFn()(pluginHandle) != 0)
        return fail(-1, QStringLiteral("Scanning devices failed: %1").arg(pluginErrorText(pluginHandle)));
    emit displayMessage(pluginErrorHtml(pluginHandle));
    deviceIndex = 0;
    if (pluginApi->OpenDeviceFn()(pluginHandle, deviceIndex) != 0)
        return fail(-1, QStringLiteral("Device opening failed: %1").arg(pluginErrorText(pluginHandle)));
    emit displayMessage(pluginErrorHtml(pluginHandle));
    // Set after the plug-in has accepted the opening, so a failed attempt leaves the flag false
    // and can be repeated.
    deviceOpen = true;
    trace(QString::fromLatin1(traceEnd));
    return 0;
}

// Opens index 0 without scanning and without the checks of openFirstDevice. The caller must
// already have made sure that a plug-in is bound, as openFileReader does before its first command.
int VexaAcquisition::openDeviceZero(bool openingMessage)
{
    deviceIndex = 0;
    if (openingMessage)
        emit displayMessage(QStringLiteral("opening device %1...").arg(deviceIndex));
    if (pluginApi->OpenDeviceFn()(pluginHandle, deviceIndex) != 0)
        return fail(-1, QStringLiteral("Device opening failed: %1").arg(pluginErrorText(pluginHandle)));
    emit displayMessage(pluginErrorHtml(pluginHandle));
    deviceOpen = true;
    return 0;
}

// ---- initialisation

int VexaAcquisition::initializeSnapshot(const SnapshotInit &form)
{
    // Runs the plug-in's initialisation, reads the frame's shape and builds what runSnapshotLoop
    // needs: the cube the plug-in writes into and the per-pixel buffers. The form holds what
    // differs between cameras. A failing step returns at once, and initialized is set at the very
    // end.
    if (!pluginApi || !pluginApi->InitializeAcquisitionFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    // Called at the one point that form.wavelengths selects: before the plug-in is initialised,
    // before the cube is built or after it. A failure is shown here and its code handed back,
    // which ends the initialisation.
    auto readWavelengths = [this] {
        const int r = setWavelengthsFromDevice();
        if (r != 0)
            emit displayMessage(QStringLiteral("Cannot create wavelength list: %1").arg(pluginErrorHtml(pluginHandle)));
        return r;
    };
    if (form.wavelengths == SnapshotInit::BeforeInitialising)
        if (const int r = readWavelengths())
            return r;
    // The frame's width, height, bands and size are asked for after this call, and the plug-in's
    // error code goes to the caller unchanged.
    const int init = pluginApi->InitializeAcquisitionFn()(pluginHandle);
    if (init != 0) {
        emit displayMessage(QStringLiteral("Cannot initialize acquisition: %1").arg(pluginErrorHtml(pluginHandle)));
        return init;
    }
    // The camera's own step sits between the plug-in's initialisation and the size queries, so the
    // sizes read below already reflect whatever it sets in the plug-in.
    if (form.afterPluginInit)
        if (const int r = form.afterPluginInit())
            return r;
    trace(QStringLiteral("acq init 4"));
    width = pluginApi->GetFrameWidthFn()(pluginHandle);
    trace(QStringLiteral("acq init 5c imageWidth=%1").arg(width));
    height = pluginApi->GetFrameHeightFn()(pluginHandle);
    trace(QStringLiteral("acq init 5c imageHeight=%1").arg(height));
    bands = pluginApi->GetFrameBandsFn()(pluginHandle);
    trace(QStringLiteral("acq init 53 bands=%1").arg(bands));
    frameSize = qint64(pluginApi->GetFrameSizeFn()(pluginHandle));
    emit displayMessage(form.sizesInMessage ? QStringLiteral("width=%1 height=%2 bands=%3 frameSize=%4")
                                                  .arg(width)
                                                  .arg(height)
                                                  .arg(bands)
                                                  .arg(frameSize)
                                            : QStringLiteral("frameSize=%1").arg(frameSize));
    // A frame without bytes cannot fill a cube, so the initialisation ends before the old
    // snapshotCube is replaced.
    if (frameSize == 0) {
        emit displayMessage(QStringLiteral("Invalid frame size (0)"));
        return -1;
    }
    if (form.wavelengths == SnapshotInit::BeforeCube)
        if (const int r = readWavelengths())
            return r;
    // The form's fixed type and layout count unless it asks for the plug-in's own. In that case
    // pixelFormat follows the type: 2 for the unsigned integers, 3 for the floats, and left as it
    // was for other types.
    int type = form.dataType, layout = form.layout;
    if (form.pluginFormat) {
        layout = pluginApi->GetFrameDataLayoutFn()(pluginHandle, 0);
        type = pluginApi->GetFrameDataTypeFn()(pluginHandle, 0);
        if (type == VexaTypeUInt16 || type == VexaTypeUInt8 || type == VexaTypeUInt32)
            pixelFormat = 2;
        else if (type == VexaTypeFloat32 || type == VexaTypeFloat64)
            pixelFormat = 3;
    }
    // The old cube goes before the new one exists, so pointers into its data taken before a
    // repeated initialisation are no longer valid.
    delete snapshotCube;
    snapshotCube = new VexaSpectralCube(type, layout);
    snapshotCube->width = width;
    snapshotCube->lines = height;
    snapshotCube->bands = bands;
    // With tenBands the storage is sized for ten bands whatever the plug-in reports, while bands
    // keeps the reported number. A frame of 512 x 272 pixels then gets 1,392,640 samples.
    const qint64 samples = qint64(width) * height * (form.tenBands ? 10 : bands);
    // The plug-in writes frameSize bytes into the cube: storage that cannot hold them is as bad as none.
    const qint64 sampleBytes = type == VexaTypeFloat32 ? 4 : 2;
    // The tests run from left to right, so allocate is reached with positive dimensions and a
    // count that fits its int parameter. For 512 x 272 pixels with 16 uint16 bands the storage is
    // 4,456,448 bytes; a larger frameSize is refused, because the plug-in would write past the
    // end.
    if (width <= 0 || height <= 0 || bands <= 0 || samples > INT_MAX || samples * sampleBytes < frameSize ||
        snapshotCube->allocate(int(samples)) != 0) {
        delete snapshotCube;
        snapshotCube = nullptr;
        return fail(-37402, QStringLiteral("Cannot allocate memory"));
    }
    if (form.wavelengths == SnapshotInit::AfterCube)
        if (const int r = readWavelengths())
            return r;
    // One byte per pixel for the class and one for the regression picture. runSnapshotLoop wraps
    // the decision buffer in an image for the length of a run, so neither should be resized while
    // cubes are being taken.
    decisionPixels.assign(size_t(width) * size_t(height), 0);
    regressionPixels.assign(size_t(width) * size_t(height), 0);
    if (form.saturation)
        querySaturation(form.saturation);
    trace(QStringLiteral("acq: device initialized"));
    initialized = true;
    return 0;
}

// ---- references

void VexaAcquisition::reportReferenceStatistics(bool white)
{
    // Reports range, mean and standard deviation of the reference just set. A missing reference,
    // one without samples or one of another type than uint16 and float32 is passed over without a
    // message, since the statistics are for information and no caller depends on them.
    const VexaSpectralCube *cube =
        correction ? (white ? correction->whiteReference : correction->darkReference) : nullptr;
    if (!cube || !cube->data || (cube->dataType != VexaTypeUInt16 && cube->dataType != VexaTypeFloat32))
        return;
    const int64_t n = cube->sampleCount();
    if (n <= 0)
        return;
    const bool floats = cube->dataType == VexaTypeFloat32;
    auto value = [&](int64_t i) {
        return floats ? double(static_cast<const float *>(cube->data)[i])
                      : double(static_cast<const uint16_t *>(cube->data)[i]);
    };
    // The first sample seeds both bounds, which is valid because n is at least 1 here.
    double lo = value(0), hi = lo, sum = 0.0;
    for (int64_t i = 0; i < n; ++i) {
        const double v = value(i);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    // The deviation needs the mean first, hence the second pass over the samples. It divides by n,
    // not n - 1: the values 2, 4, 4 and 6 have mean 4, squares adding up to 8 and a deviation of
    // 1.414.
    const double mean = sum / double(n);
    double squares = 0.0;
    for (int64_t i = 0; i < n; ++i)
        squares += (value(i) - mean) * (value(i) - mean);
    // Reported as the float32 figures a device computes, rounded once from the exact ones.
    const float meanF = float(mean), stdF = float(std::sqrt(squares / double(n)));
    // Bounds of uint16 references are printed as whole numbers and those of float references with
    // three decimals; mean and deviation get three decimals in both cases.
    auto bound = [floats](double v) { return floats ? QString::number(float(v), 'f', 3) : QString::number(qint64(v)); };
    emit displayMessage((white ? QStringLiteral("White") : QStringLiteral("Dark")) +
                        QStringLiteral(" reference values range from ") + bound(lo) + QStringLiteral(" to ") +
                        bound(hi) + QStringLiteral(" (mean = ") + QString::number(meanF, 'f', 3) +
                        QStringLiteral(", std = ") + QString::number(stdF, 'f', 3) + QLatin1Char(')'));
}

// Stores a copy of a whole cube as white or dark reference for area correction, so the caller
// keeps its own cube. The reference is replaced after the copy and the reordering have succeeded;
// a failure before that leaves the former one in place. The loop does not read these cubes itself
// but works from the arrays that prepareSnapshotCorrection builds from them.
int VexaAcquisition::takeReferenceCube(VexaSpectralCube *cube, bool white, bool bipCopy, const char *tag)
{
    const QString name = QString::fromLatin1(tag ? tag : "");
    if (tag)
        trace(name + QStringLiteral(": srefc 1"));
    if (!correction || correction->kind != VexaCorrectionArea)
        return fail(-1, QStringLiteral("invalid correction type"));
    VexaSpectralCube *copy = cube ? cube->clone() : nullptr;
    if (!copy)
        return fail(-1, QStringLiteral("The reference cube cannot be copied"));
    // prepareSnapshotCorrection reads area references as band-interleaved by pixel without looking
    // at their layout, so a cube in another order has to be rearranged when the caller asks for
    // it.
    if (bipCopy && copy->layout != VexaLayoutBIP && copy->convertToBIPOnDevice(computeBackend) != 0) {
        delete copy;
        return fail(-1, QStringLiteral("The reference cube cannot be reordered"));
    }
    if (white)
        correction->setWhiteReference(copy);
    else
        correction->setDarkReference(copy);
    reportReferenceStatistics(white);
    if (tag)
        trace(name + QStringLiteral(": srefc e"));
    return 0;
}

// Averages a rectangle of the last cube into one spectrum and makes it the white or dark reference
// for point correction. The rectangle comes in the coordinates of the view, which may be turned by
// a multiple of 90 degrees, and is first mapped back to the cube's columns and lines.
int VexaAcquisition::takeReferenceRegion(bool white, int x, int y, int rectWidth, int rectHeight, int viewWidth,
                                         int viewHeight, int angle, const char *tag)
{
    const QString name = QString::fromLatin1(tag ? tag : "");
    if (tag)
        trace(name + QStringLiteral(": srr 1"));
    // The angle is compared with the four accepted values and not reduced, so 360 or -90 is
    // refused. This return and the one for an empty rectangle give the code without showing a
    // message.
    if (!snapshotCube || !snapshotCube->data || !correction ||
        (angle != 0 && angle != 90 && angle != 180 && angle != 270))
        return -37404;
    int rx = 0, ry = 0, rw = 0, rh = 0;
    unrotateRect(x, y, rectWidth, rectHeight, viewWidth, viewHeight, angle, &rx, &ry, &rw, &rh);
    rx = std::max(rx, 0);
    ry = std::max(ry, 0);
    // Cuts off what lies beyond the right edge. In a cube 100 pixels wide, a rectangle at 90 with
    // width 20 keeps 10 columns; one starting at 120 ends up with width -20 and is refused below.
    if (rx + rw > snapshotCube->width)
        rw = snapshotCube->width - rx;
    if (ry + rh > snapshotCube->lines)
        rh = snapshotCube->lines - ry;
    if (rw < 1 || rh < 1)
        return -37404;
    if (tag) {
        trace(name + QStringLiteral(": srr 2"));
        trace(name + (white ? QStringLiteral(": srr 2a") : QStringLiteral(": srr 2b")));
    }
    // The mean is taken first, so that a cube it cannot be taken of leaves the reference there was. Float
    // samples are averaged only when a pixel's bands lie together or in lines; others would give zeros.
    const int type = snapshotCube->dataType, layout = snapshotCube->layout;
    const bool averageable = (type == VexaTypeUInt16 && layout >= VexaLayoutBIP && layout <= VexaLayoutBSQ) ||
                             (type == VexaTypeFloat32 && (layout == VexaLayoutBIP || layout == VexaLayoutBIL));
    // The result has the shape of a cube with a single pixel, so it can be stored in the same
    // place as an area reference.
    auto *spectrum = new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIP);
    spectrum->width = 1;
    spectrum->lines = 1;
    spectrum->bands = snapshotCube->bands;
    // The order of the tests matters: spectrum->data may be used once allocate has succeeded, and
    // nothing is computed for a cube that cannot be averaged.
    if (!averageable || spectrum->allocate(snapshotCube->bands) != 0 ||
        snapshotCube->meanSpectrum(rx, ry, rw, rh, static_cast<float *>(spectrum->data)) != 0) {
        delete spectrum;
        return fail(-37405, white ? QStringLiteral("Error extracting white reference")
                                  : QStringLiteral("Error extracting dark reference"));
    }
    if (white)
        correction->setWhiteReference(spectrum);
    else
        correction->setDarkReference(spectrum);
    // Point correction now holds for both references. prepareSnapshotCorrection then expects
    // float32 on each side, so a uint16 cube left as the other reference gives -37408 until it is
    // taken as a region too, and takeReferenceCube refuses its work until the kind is set back to
    // area.
    correction->kind = VexaCorrectionPoint;
    reportReferenceStatistics(white);
    if (tag)
        trace(name + QStringLiteral(": srr e"));
    return 0;
}

// Turns the two references into two arrays with one dark value and one gain per sample of the
// frame, bands first. Point spectra are repeated for each pixel, so the loop applies both kinds
// with the same arithmetic and need not tell them apart. The correction object must exist, and
// width and height must already be those of the camera.
int VexaAcquisition::prepareSnapshotCorrection(const char *tag)
{
    const QString name = QString::fromLatin1(tag);
    trace(name + QStringLiteral(": scorin 1"));
    const VexaSpectralCube *white = correction->whiteReference;
    const VexaSpectralCube *dark = correction->darkReference;
    if (!white)
        return fail(-37407, QStringLiteral("White reference missing"));
    if (!dark)
        return fail(-37407, QStringLiteral("Dark reference missing"));
    if (white->bands != dark->bands)
        return fail(-37409, QStringLiteral("White and dark references must have identical band count"));
    trace(name + QStringLiteral(": scorin 2"));
    const int kind = correction->kind;
    // The count comes from the references and is not compared with the camera's here.
    // runSnapshotLoop compares the total number of elements with its own frame and leaves the
    // arrays unused when they differ.
    const int B = white->bands;
    std::vector<float> d, g;
    vx::Dims dims;
    if (kind == VexaCorrectionPoint) {
        if (white->dataType != VexaTypeFloat32)
            return fail(-37408, QStringLiteral("White reference expected to have float data type"));
        if (dark->dataType != VexaTypeFloat32)
            return fail(-37408, QStringLiteral("Dark reference expected to have float data type"));
        // Spectra: the first bands values of each reference.
        if (!white->data || !dark->data || white->sampleCount() < B || dark->sampleCount() < B)
            return fail(-38412, QStringLiteral("Reference and data cube dimensions must be equal"));
        trace(name + QStringLiteral(": scorin 2b"));
        const float *w = static_cast<const float *>(white->data);
        const float *k = static_cast<const float *>(dark->data);
        const int64_t pixels = int64_t(width) * height;
        d.resize(size_t(B) * size_t(pixels));
        g.resize(d.size());
        for (int b = 0; b < B; ++b) {
            // Storing the reciprocal saves a division per sample in the loop. With white 3000 and
            // dark 200 the gain is 1/2800, and a raw value of 1600 becomes (1600 - 200) / 2800 =
            // 0.5. White and dark must differ in a band for its gain to be finite.
            const float gain = 1.0f / (w[b] - k[b]);
            for (int64_t p = 0; p < pixels; ++p) {
                d[size_t(p * B + b)] = k[b];
                g[size_t(p * B + b)] = gain;
            }
        }
        dims = vx::Dims(B, width, height);
        trace(name + QStringLiteral(": scorin 2e"));
    } else if (kind == VexaCorrectionArea) {
        trace(name + QStringLiteral(": scorin 3"));
        if (white->dataType != VexaTypeUInt16)
            return fail(-37408, QStringLiteral("White reference expected to have uint16 data type"));
        if (dark->dataType != VexaTypeUInt16)
            return fail(-37408, QStringLiteral("Dark reference expected to have uint16 data type"));
        // Area correction pairs samples by position, so both references must have exactly the
        // frame's width and height. This has to hold before the copy below, which indexes both
        // cubes with one running number up to B * width * height.
        if (white->width != dark->width || white->lines != dark->lines || white->width != width ||
            white->lines != height || !white->data || !dark->data)
            return fail(-38412, QStringLiteral("Reference and data cube dimensions must be equal"));
        trace(name + QStringLiteral(": scorin 3b"));
        // Read band-interleaved by pixel, whatever layout the cubes carry.
        const int64_t n = int64_t(B) * width * height;
        const uint16_t *w = static_cast<const uint16_t *>(white->data);
        const uint16_t *k = static_cast<const uint16_t *>(dark->data);
        d.resize(size_t(n));
        g.resize(size_t(n));
        for (int64_t i = 0; i < n; ++i) {
            d[size_t(i)] = float(k[i]);
            // Both values are turned into floats before subtracting, so the difference is formed
            // in float, like the gain of the point branch.
            g[size_t(i)] = 1.0f / (float(w[i]) - float(k[i]));
        }
        dims = vx::Dims(B, width, height);
        trace(name + QStringLiteral(": scorin 3e"));
    }
    // Both vectors stay empty when the kind is neither point nor area. Nothing is uploaded then,
    // though the preparation still counts as done.
    if (!d.empty()) {
        try {
            vx::DeviceScope device(computeBackend);
            // From here on whiteReference holds the gain 1 / (white - dark) and not the white
            // values; code that uses the pair multiplies by it. A compute exception is turned into
            // an error code, and correctionPrepared is then not set by this call.
            darkReference = vx::Array(dims, d.data());
            whiteReference = vx::Array(dims, g.data());
            vx::deviceGC();
        } catch (const std::exception &e) {
            return fail(-37407,
                        QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
        }
    }
    correctionPrepared = true;
    trace(name + QStringLiteral(": scorin e"));
    return 0;
}

// ---- the loop

namespace {

// Copies tightly packed pixels into an 8-bit image row by row, because QImage pads its scan lines
// to multiples of four bytes: a row of 5 pixels takes 8. A missing, smaller or non-8-bit image is
// skipped, and a larger one is filled from its top left corner.
void copyRows(QImage *image, const uint8_t *pixels, int w, int h)
{
    if (!image || image->depth() != 8 || image->width() < w || image->height() < h)
        return;
    for (int y = 0; y < h; ++y)
        std::memcpy(image->scanLine(y), pixels + size_t(y) * size_t(w), size_t(w));
}

} // namespace

// Runs the acquisition until acquiring becomes false, the segmenter fails or an exception arrives.
// The first part sizes the buffers and arranges references and model input in the cube's order;
// the second starts the plug-in and handles one cube per turn: fetch, convert to float, correct,
// classify, regress, segment, report. The caller's thread stays in here, so signals and stop
// requests of that thread are handled through the processEvents calls.
void VexaAcquisition::runSnapshotLoop(const SnapshotLoop &form)
{
    if (!pluginApi || !pluginApi->GetFrameFn() || !snapshotCube || !snapshotCube->data || width <= 0 || height <= 0 ||
        bands <= 0) {
        emit displayMessage(QStringLiteral("Acquisition ERROR: : %1").arg(QStringLiteral("not initialized")));
        return;
    }
    // Fixed for the whole run. Buffers and index arithmetic below rest on these copies, so a
    // change of the members while events are handled cannot shift them.
    const int W = width, H = height, B = bands;
    const int64_t P = int64_t(W) * H;
    const bool bip = snapshotCube->layout == VexaLayoutBIP;
    // The index function knows two orders, bands together per pixel or whole planes per band; a
    // line-interleaved cube would be read at the wrong places and is refused before the camera
    // starts.
    if (!bip && snapshotCube->layout != VexaLayoutBSQ) {
        emit displayMessage(QStringLiteral("Acquisition ERROR: : %1").arg(QStringLiteral("unsupported cube layout")));
        return;
    }
    const bool floats = snapshotCube->dataType == VexaTypeFloat32;
    // Sample (pixel p, band b) of the cube and of everything kept in the cube's own order.
    auto at = [bip, B, P](int64_t p, int64_t b) { return bip ? p * B + b : b * P + p; };

    // Starts the raw view at band 5, or at the last one when there are fewer: 4 bands give band 3.
    // The clamp after it also covers a value kept from a camera with more bands.
    if (form.resetBand)
        rawBand = std::min(5, B - 1);
    rawBand = std::clamp(rawBand, 0, B - 1);
    frameCounter = 0;
    trace(QStringLiteral("acq start 8"));

    // Sized once, so the loop does not allocate them per cube. For 512 x 272 pixels and 16 bands,
    // cube holds 2,228,224 floats, about 9 MB. darkL and gainL stay empty without usable
    // references, and the loop tests for that.
    std::vector<float> cube(static_cast<size_t>(P * B)), darkL, gainL;
    std::vector<float> band(static_cast<size_t>(P));
    std::vector<uint8_t> bandBytes(static_cast<size_t>(P));
    std::vector<int> selectedBands;
    vx::Array modelInput, fullInput, selDark, selGain;
    std::vector<float> regressionValues;
    QImage objectsOut;
    int variables = -1;
    try {
        vx::DeviceScope device(computeBackend);
        // References prepared for another frame size or band count do not match P * B and are left
        // out. The check protects the copy below, which reads P * B values from each array.
        const bool corrected =
            correctionPrepared && darkReference.elements() == P * B && whiteReference.elements() == P * B;
        if (corrected) {
            // The references are bands first; kept in the cube's order for the whole run.
            const std::vector<float> d = darkReference.host<float>(), g = whiteReference.host<float>();
            darkL.resize(cube.size());
            gainL.resize(cube.size());
            for (int64_t p = 0; p < P; ++p)
                for (int64_t b = 0; b < B; ++b) {
                    darkL[size_t(at(p, b))] = d[size_t(p * B + b)];
                    gainL[size_t(at(p, b))] = g[size_t(p * B + b)];
                }
        }
        if (classifierReady && classifier) {
            // A model trained on fewer or other bands names the ones it wants, and those outside
            // the camera's range are dropped. If the form is already band-reduced, or the counts
            // agree, the bands are passed on as they come.
            if (!form.bandReduced && classifier->inputBandCount != B) {
                for (int32_t b : classifier->selectedBands)
                    if (b >= 0 && b < B)
                        selectedBands.push_back(b);
            } else {
                for (int b = 0; b < B; ++b)
                    selectedBands.push_back(b);
            }
            const int64_t S = int64_t(selectedBands.size());
            // The first dimension is the one that runs fastest in memory, as the index k below
            // shows, so the model input keeps the order of the cube: bands together for BIP,
            // pixels together for BSQ.
            const vx::Dims dims = bip ? vx::Dims(S, P) : vx::Dims(P, S);
            modelInput = vx::Array(dims, vx::DType::f32);
            fullInput = vx::Array(bip ? vx::Dims(B, P) : vx::Dims(P, B), vx::DType::f32);
            // The dark values and gains of the selected bands are gathered once into arrays shaped
            // like the model input. In the loop, sample and correction can then be read with the
            // same index k.
            if (corrected) {
                selDark = vx::Array(dims, vx::DType::f32);
                selGain = vx::Array(dims, vx::DType::f32);
                float *sd = selDark.data<float>(), *sg = selGain.data<float>();
                for (int64_t p = 0; p < P; ++p)
                    for (int64_t j = 0; j < S; ++j) {
                        const int64_t k = bip ? p * S + j : j * P + p;
                        sd[k] = darkL[size_t(at(p, selectedBands[size_t(j)]))];
                        sg[k] = gainL[size_t(at(p, selectedBands[size_t(j)]))];
                    }
            }
            // Without a ROC object or without current weights, each class gets the weight 1. At
            // least one element is created even when the model has no class names.
            const float *weights = classifier->roc ? classifier->roc->currentWeights() : nullptr;
            const int C = classifier->classNames.size();
            operatingPointWeights =
                weights && C > 0 ? vx::Array(vx::Dims(1, C), weights) : vx::constant(1.0, vx::Dims(1, std::max(C, 1)));
            // The tile preparation reads the pixel count from the classifier, so it is set to the
            // whole image for this call and put back afterwards. The bands-first path for BIP
            // cubes skips the preparation.
            const int kept = classifier->framePixelCount;
            classifier->framePixelCount = int(P);
            if (!bip)
                classifier->prepareFrameTiles();
            classifier->framePixelCount = kept;
        }
        // One value per pixel and output variable, with room for at least one variable. Without a
        // regressor variables stays at -1.
        if (hasRegressor && segmenter) {
            variables = segmenter->regressionOutputCount();
            regressionValues.assign(size_t(std::max(variables, 1)) * size_t(P), 0.0f);
        }
        objectsOut = QImage(W, H, QImage::Format_Indexed8);
    } catch (const std::exception &e) {
        emit displayMessage(
            QStringLiteral("Acquisition ERROR: : %1").arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
        return;
    }
    // The image wraps decisionPixels without copying, with W bytes per row and no padding. What
    // the classifier writes into the buffer is thus what the segmenter sees, as long as the vector
    // keeps its storage.
    QImage decisionsIn(decisionPixels.data(), W, H, W, QImage::Format_Indexed8);
    frameTimeoutMs = form.timeoutMs;
    trace(QStringLiteral("acq: entering loop"));
    if (pluginApi->StartAcquisitionFn()(pluginHandle) != 0) {
        emit displayMessage(QStringLiteral("Acquisition ERROR: : %1").arg(pluginErrorHtml(pluginHandle)));
        return;
    }
    emit displayMessage(QStringLiteral("Acquisition started"));
    // Set before the signal goes out, so that a slot which clears it in order to stop at once is
    // not overruled.
    acquiring = true;
    emit acquisitionStarted();

    QElapsedTimer total, camera, model, sinceStart;
    total.start();
    sinceStart.start();
    int n = 0, waited = 0;
    // In the other waiting modes the camera counts as ready from the start; with TimedStart the
    // flag marks the end of the warm-up.
    bool ready = form.waiting != SnapshotLoop::TimedStart;
    qint64 modelSum = 0, cameraSum = 0, previousTotal = 0;
    const auto showWaiting = [this](const char *text) { emit updateSpeedDisplayText(QString::fromLatin1(text), true); };
    try {
        vx::DeviceScope device(computeBackend);
        // Nothing in the body clears acquiring: that is left to slots of the emitted signals and
        // to events handled by processEvents, so removing those calls could make a run impossible
        // to stop.
        while (acquiring) {
            camera.start();
            uint64_t index = 0;
            // The plug-in writes straight into snapshotCube, which saves a copy but means the
            // former cube is gone with this call. The camera time measured includes the wait for
            // the cube, up to the time-out.
            const int r = pluginApi->GetFrameFn()(pluginHandle, snapshotCube->data, &index, frameTimeoutMs);
            const qint64 cameraMs = camera.elapsed();
            const qint64 cameraUs = camera.nsecsElapsed() / 1000;
            // In this mode a result of -1 means there is no cube yet, at the start as well as
            // later in the run. The text gains a dot after 500 and 1000 empty pulls and starts
            // over at 1500. Events are handled every 100 pulls so that the wait stays
            // interruptible.
            if (r == -1 && form.waiting == SnapshotLoop::CountedPulls) {
                if (waited == 0)
                    showWaiting("Initializing camera.");
                else if (waited == 500)
                    showWaiting("Initializing camera..");
                else if (waited == 1000)
                    showWaiting("Initializing camera...");
                ++waited;
                if (waited % 100 == 0)
                    QCoreApplication::processEvents();
                if (waited == 1500)
                    waited = 0;
                continue;
            }
            if (r == -1 && !ready) {
                // Elapsed milliseconds are scaled by startClockRate, so a rate of 10 ends the
                // 15000 limit after 1.5 seconds of real time. The same factor applies to the steps
                // at 5000 and 10000.
                const double since = double(sinceStart.elapsed()) * startClockRate;
                if (since < 15000) {
                    showWaiting(since < 5000    ? "Initializing camera."
                                : since < 10000 ? "Initializing camera.."
                                                : "Initializing camera...");
                    QCoreApplication::processEvents();
                    continue;
                }
                // The warm-up has run out: the text is removed, and this result and later ones of
                // -1 go on to the failure handling below instead of being taken for waiting.
                emit updateSpeedDisplayText(QString(), false);
                ready = true;
            } else if (form.waiting != SnapshotLoop::NoWaiting && r != -1) {
                if (!ready || form.waiting == SnapshotLoop::CountedPulls)
                    emit updateSpeedDisplayText(QString(), false);
                // A result other than -1 ends the warm-up, even if it is another error.
                ready = true;
            }
            // A cube that failed is reported and left out of the counters, the timing and the
            // models. Events are handled before the next pull, because a camera that keeps failing
            // would not reach the processEvents calls further down.
            if (r != 0 && form.failure == SnapshotLoop::DropAndSkip) {
                emit displayMessage(QStringLiteral("Dropped frames %1").arg(pluginErrorHtml(pluginHandle)));
                emit framesDropped(1);
                QCoreApplication::processEvents();
                continue;
            }
            // Here the error is shown, but the turn goes on with whatever the cube holds, and the
            // cube is counted.
            if (r != 0 && form.failure == SnapshotLoop::ShowAndProcess)
                emit displayMessage(QStringLiteral("Acquisition ERROR: : %1").arg(pluginErrorHtml(pluginHandle)));

            // The cube in floats, in its own order.
            const int64_t N = P * B;
            if (floats)
                std::memcpy(cube.data(), snapshotCube->data, size_t(N) * sizeof(float));
            else
                std::copy(static_cast<const uint16_t *>(snapshotCube->data),
                          static_cast<const uint16_t *>(snapshotCube->data) + N, cube.begin());
            // Slots that run here may change the band or the correction and classifier switches,
            // which is why these are read after this point.
            if (form.pumpEveryCube)
                QCoreApplication::processEvents();
            model.start();
            // Clamped again for each cube, since the viewer may set another band during the run.
            const int shown = std::clamp(rawBand, 0, B - 1);
            const bool correcting = correctionPrepared && applyCorrection && !darkL.empty();
            const bool kindSet = correction->kind != VexaCorrectionNone;
            // The raw view is for cubes shown uncorrected. If correction is switched on and a kind
            // is set, the corrected band is drawn further down, and without usable references the
            // image keeps its last content.
            if (!(applyCorrection && kindSet)) {
                for (int64_t p = 0; p < P; ++p)
                    bandBytes[size_t(p)] = displayByte(cube[size_t(at(p, shown))], maxRawDisplayValue);
                copyRows(rawImage, bandBytes.data(), W, H);
            }
            bool modelled = false;
            // Models run on uncorrected data if no correction kind is set, and otherwise on
            // corrected data. With a kind set but correction switched off or not prepared, the
            // cube is displayed or counted but not classified, so a model does not get raw values
            // where reflectance is expected.
            if (!kindSet || correcting) {
                if (correcting) {
                    for (int64_t p = 0; p < P; ++p) {
                        const size_t k = size_t(at(p, shown));
                        // The display takes the amount of the difference, whereas the model input
                        // further down keeps its sign. With dark 200 and gain 1/2800, a raw value
                        // of 150 shows as 0.018 but enters the model as -0.018.
                        band[size_t(p)] = std::fabs(cube[k] - darkL[k]) * gainL[k];
                        bandBytes[size_t(p)] = displayByte(band[size_t(p)], maxDisplayValue);
                    }
                    copyRows(rawImage, bandBytes.data(), W, H);
                }
                if (classifierReady && applyClassifier && classifier && !selectedBands.empty()) {
                    modelled = true;
                    const int64_t S = int64_t(selectedBands.size());
                    float *X = modelInput.data<float>();
                    // The regressor needs all bands of the cube, the classifier just its selected
                    // ones. The full input is therefore filled when regression output is wanted,
                    // and the classifier's bands are then taken from it.
                    const bool regress = hasRegressor && regressor && visualizeRegressionOutput;
                    float *F = fullInput.data<float>();
                    if (regress) {
                        // The full cube, corrected when asked, pixel-major for BIP cubes like the cube itself.
                        for (int64_t i = 0; i < N; ++i)
                            F[i] =
                                correcting ? (cube[size_t(i)] - darkL[size_t(i)]) * gainL[size_t(i)] : cube[size_t(i)];
                    }
                    const float *sd = selDark.isEmpty() ? nullptr : selDark.constData<float>();
                    const float *sg = selGain.isEmpty() ? nullptr : selGain.constData<float>();
                    // One branch-free gather per case, so that each inner loop is a plain strided copy.
                    const float *source = regress ? F : cube.data();
                    // With regression the source has already been corrected, so scaling it again
                    // would apply dark and gain twice.
                    const bool scaled = !regress && kindSet && sd;
                    for (int64_t p = 0; p < P; ++p) {
                        // Start and step within the model input for one pixel. With 3 selected
                        // bands and 100 pixels, pixel 2 fills places 6, 7 and 8 in a BIP cube and
                        // 2, 102 and 202 in a BSQ cube.
                        const int64_t k0 = bip ? p * S : p, kStep = bip ? 1 : P;
                        if (scaled) {
                            for (int64_t j = 0; j < S; ++j) {
                                const int64_t k = k0 + j * kStep;
                                X[k] = (source[at(p, selectedBands[size_t(j)])] - sd[k]) * sg[k];
                            }
                        } else {
                            for (int64_t j = 0; j < S; ++j)
                                X[k0 + j * kStep] = source[at(p, selectedBands[size_t(j)])];
                        }
                    }
                    // The call must match the order in which the model input was filled. Both
                    // variants leave one class per pixel in decisionPixels, which the regressor
                    // and, through decisionsIn, the segmenter read next.
                    if (bip)
                        classifier->classifyFrameBandsFirst(modelInput, operatingPointWeights, decisionPixels.data(),
                                                            int(P));
                    else
                        classifier->classifyFrame(modelInput, operatingPointWeights, decisionPixels.data(), int(P));
                    copyRows(decisionImage, decisionPixels.data(), W, H);
                    const bool segmenting = segmenter && objectSegmentationOn;
                    if (regress) {
                        if (bip) {
                            vx::Array view = fullInput;
                            regressor->applyToFrameBandsFirst(
                                view, int(P), decisionPixels.data(), regressionPixels.data(), regressionValues.data(),
                                foregroundDecision, regressionRange[0], regressionRange[1], regressionOutputIndex);
                        } else {
                            regressor->applyToFrame(fullInput, int(P), decisionPixels.data(), regressionPixels.data(),
                                                    regressionValues.data(), foregroundDecision, regressionRange[0],
                                                    regressionRange[1], regressionOutputIndex);
                        }
                        if (showRegressionPerPixel)
                            copyRows(regressionImage, regressionPixels.data(), W, H);
                        // Segmentation by regression values is done for models with a single
                        // output. A failure leaves the loop and so ends the run, not just this
                        // cube.
                        if (segmenting && variables == 1 &&
                            segmenter->segmentWithRegression(1, decisionsIn, &objectsOut, regressionValues.data(),
                                                             segmenter->objDecOutput, false) != 0)
                            break;
                        if (segmenting)
                            reportSnapshotObjects(form, true, objectsOut, variables);
                    } else if (segmenting) {
                        const int result = segmenter->objMask == 1
                                               ? segmenter->segmentEachForeground(decisionsIn, &objectsOut,
                                                                                  segmenter->objDecOutput, false)
                                               : segmenter->segmentAllForeground(decisionsIn, &objectsOut,
                                                                                 segmenter->objDecOutput, false);
                        // Only -1 counts as a failure here and ends the run.
                        if (result == -1)
                            break;
                        copyRows(objectImage, objectsOut.constBits(), W, H);
                        reportSnapshotObjects(form, false, objectsOut, variables);
                    }
                }
            }
            const qint64 modelMs = model.restart();
            // Model times add up over the display interval. Once the classifier is missing or
            // switched off the sum is cleared, so that the display does not go on showing its old
            // times.
            if (modelled)
                modelSum += modelMs;
            else if (classifierReady == false || !applyClassifier)
                modelSum = 0;
            cameraSum += cameraMs;
            // frameCounter starts at zero with each run and is what captureTarget refers to;
            // framesEver is not reset here.
            ++frameCounter;
            ++framesEver;
            ++n;
            // Display and speed figures are updated once per displayInterval cubes, which keeps a
            // fast camera from flooding the window. Unless the form pumps events for each cube,
            // this is also where they are handled.
            if (n >= displayInterval) {
                if (emitImageUpdates)
                    emit updateImageWidget();
                if (!form.pumpEveryCube)
                    QCoreApplication::processEvents();
                const qint64 elapsed = total.restart();
                // Figures in this form are microseconds, and the total shown is the one measured
                // over the interval before, so the first update shows 0.
                if (form.speed == SnapshotLoop::Micro) {
                    emit updateSpeedDisplayCameraEachFrameMicro(previousTotal / n, cameraUs / n,
                                                                modelled ? modelMs * 1000 / n : 0);
                    previousTotal = elapsed * 1000;
                } else if (form.speed == SnapshotLoop::TotalOfParts) {
                    emit updateSpeedDisplayCameraEachFrame((modelSum + cameraMs) / n, cameraMs / n,
                                                           modelled ? modelSum / n : 0);
                } else {
                    // Times are divided by the number of cubes since the last update: 250 ms for
                    // 10 cubes appear as 25.
                    emit updateSpeedDisplayCameraEachFrame(
                        elapsed / n, (form.speed == SnapshotLoop::CameraSum ? cameraSum : cameraMs) / n, modelSum / n);
                }
                n = 0;
                modelSum = 0;
                cameraSum = 0;
            }
            // The comparison is for equality, so a target has to lie ahead of the counter when it
            // is set. Setting it to -1 keeps it from matching again, and the loop runs on unless a
            // slot of framesCaptured clears acquiring.
            if (frameCounter == captureTarget) {
                captureTarget = -1;
                displayInterval = form.intervalAfterTarget;
                emit framesCaptured();
            }
        }
    } catch (const std::exception &e) {
        emit displayMessage(
            QStringLiteral("Acquisition ERROR: : %1").arg(QString::fromLocal8Bit(e.what()).toHtmlEscaped()));
    }
}

void VexaAcquisition::reportSnapshotObjects(const SnapshotLoop &form, bool byRegression, const QImage &objects,
                                            int variables)
{
    Q_UNUSED(objects);
    // Line breaks are added for forms that show the objects as one block of rich text.
    const QString lineEnd = form.objectText ? QStringLiteral("<br/>") : QString();
    QString text;
    const int count = segmenter->objectCount();
    const float range = regressionRange[1] - regressionRange[0];
    for (int i = 0; i < count; ++i) {
        const VexaObjectRecord *o = segmenter->object(i);
        if (!o)
            continue;
        const VexaObjectRecord &r = *o;
        QVector<float> values;
        QString tail;
        if (byRegression) {
            // The values of an object lie together, one per output variable: with 3 variables,
            // those of object 2 begin at index 6.
            const float *v = segmenter->objectValues.data() + size_t(i) * size_t(std::max(variables, 1));
            QStringList printed;
            for (int k = 0; k < variables && v; ++k) {
                values << v[k];
                printed << QString::asprintf("%f", double(v[k]));
            }
            tail = QStringLiteral("regOutput=%1").arg(printed.join(QLatin1Char(',')));
        } else {
            tail = QStringLiteral("class=%1").arg(r[VexaObjectRecord::Decision]);
        }
        const QString line = objectText(r, tail) + lineEnd;
        // Classified objects of such a form are collected and sent as one message after the loop;
        // the others are sent line by line.
        if (form.objectText && !byRegression)
            text += line;
        else
            emit displayMessage(line);
        // Without reportObjects the text is all there is: no objectFound signal and no drawing.
        if (!form.reportObjects)
            continue;
        const int left = r[VexaObjectRecord::Left], top = r[VexaObjectRecord::Top];
        // Box limits are inclusive, hence the + 1: left 12 and right 28 make a width of 17.
        emit objectFound(r[VexaObjectRecord::Id], r[VexaObjectRecord::Decision], r[VexaObjectRecord::Area], left, top,
                         r[VexaObjectRecord::Right] - left + 1, r[VexaObjectRecord::Bottom] - top + 1, values);
        uint8_t colour;
        if (byRegression) {
            const float value = regressionOutputIndex < values.size() ? values[regressionOutputIndex] : 0.0f;
            // Maps the regression range to the grey values 1 to 254, leaving 0 and 255 free. In a
            // range from 0 to 1 the value 0.5 gives 127.5 and is cut to 127; values outside are
            // clamped, and a range of zero width gives 1.
            const float c = range != 0.0f ? (value - regressionRange[0]) / range * 253.0f + 1.0f : 1.0f;
            colour = uint8_t(int(std::clamp(c, 1.0f, 254.0f)));
        } else {
            // With objDecOutput 2 the colour is the class, otherwise the object's number. Just the
            // low eight bits are kept, so object 300 is drawn as 44.
            colour = uint8_t(segmenter->objDecOutput == 2 ? r[VexaObjectRecord::Decision] : r[VexaObjectRecord::Id]);
        }
        drawSnapshotObject(r, colour, byRegression);
    }
    if (!text.isEmpty()) {
        emit displayMessage(text);
        if (emitObjectText)
            emit objectDetected(text);
    }
}

// Colours the pixels of one object inside its box and draws a dashed frame along the box's edge.
// It writes into objectImage directly, so a missing, smaller or non-8-bit image ends it at once.
void VexaAcquisition::drawSnapshotObject(const VexaObjectRecord &o, uint8_t colour, bool byRegression)
{
    if (!objectImage || objectImage->depth() != 8 || objectImage->width() < width || objectImage->height() < height)
        return;
    const QImage *test = byRegression ? regressionImage : decisionImage;
    // Without a usable test image the pixel test is dropped, and membership is decided by what is
    // left of the condition below.
    const bool testable = test && test->depth() == 8 && test->width() >= width && test->height() >= height;
    // The value that marks pixels not taken by an object in the object image: the background class
    // when classes are drawn, 0 when numbers are.
    const uint8_t fill = uint8_t(segmenter->objDecOutput == 2 ? segmenter->backgroundDecision : 0);
    const uint8_t decision = uint8_t(o[VexaObjectRecord::Decision]);
    // Limits the box to the frame, so that the row and column loops stay inside the images.
    const int top = std::max(o[VexaObjectRecord::Top], 0), bottom = std::min(o[VexaObjectRecord::Bottom], height - 1);
    const int left = std::max(o[VexaObjectRecord::Left], 0), right = std::min(o[VexaObjectRecord::Right], width - 1);
    for (int y = top; y <= bottom; ++y) {
        uchar *a = objectImage->scanLine(y);
        const uchar *t = testable ? test->constScanLine(y) : nullptr;
        const int i = y - top;
        for (int x = left; x <= right; ++x) {
            // For regression a pixel belongs to the object if its regression byte is not 0.
            // Otherwise it must carry the object's class and still hold the fill value, so pixels
            // already coloured for another object keep their colour.
            const bool pass = byRegression ? (!t || t[x] != 0) : ((!t || t[x] == decision) && a[x] == fill);
            if (pass)
                a[x] = colour;
        }
        // Dashes are four pixels on and four off, with the corners set in any case. A box from
        // column 10 to 25 gets 10 to 13, 18 to 21 and 25 in its top and bottom rows; the sides
        // follow the same rhythm by rows.
        if (y == top || y == bottom) {
            for (int x = left; x <= right; ++x)
                if (x == left || x == right || (x - left) % 8 < 4)
                    a[x] = colour;
        } else if (i % 8 < 4) {
            a[left] = colour;
            a[right] = colour;
        }
    }
}

// ---- the file readers' opening

int VexaAcquisition::pluginCommand(const char *text, void *first, void *second)
{
    // Sends one text command with up to two untyped arguments. The plug-in has to know from the
    // text what the pointers refer to, so the type of each variable passed must fit its command.
    if (pluginApi->ExecuteCommandFn()(pluginHandle, text, first, second, nullptr) != 0)
        return failFromPlugin(pluginHandle);
    return 0;
}

// Sets the file reader up by commands and then opens its device: first the mode, then the cache
// and playback options, then the files. The first command that fails ends the sequence, leaving
// the device unopened.
int VexaAcquisition::openFileReader(bool lineScan, const char *tag)
{
    const QString name = QString::fromLatin1(tag) + QStringLiteral(": leaddev ");
    if (!pluginApi || !pluginApi->ExecuteCommandFn())
        return fail(-1, QStringLiteral("No acquisition plugin bound"));
    // A local copy, since the command takes a plain pointer to a variable that can be written to.
    bool snapshot = isSnapshot;
    if (const int code = pluginCommand("filereader:Set Camera.Snapshot", &snapshot, nullptr))
        return code;

    QSettings settings(settingsPath(), QSettings::IniFormat);
    bool preload = settings.value(QStringLiteral("acq_FileReader/preloadCubes"), true).toBool();
    // Writing the value back puts the default into the settings file, where it can be found and
    // edited. The line-scan options below are treated the same way.
    settings.setValue(QStringLiteral("acq_FileReader/preloadCubes"), preload);
    bool resetOnStart = true, timed = true;
    if (lineScan) {
        resetOnStart = settings.value(QStringLiteral("acq_FileReader/resetOnStart"), true).toBool();
        timed = settings.value(QStringLiteral("acq_FileReader/timed"), true).toBool();
        settings.setValue(QStringLiteral("acq_FileReader/resetOnStart"), resetOnStart);
        settings.setValue(QStringLiteral("acq_FileReader/timed"), timed);
    }
    settings.sync();
    // A megabyte counts as 1,000,000 bytes here, so the default of 3000 gives 3,000,000,000. That
    // exceeds a signed 32-bit number, hence the 64-bit type.
    quint64 cacheBytes = quint64(settings.value(QStringLiteral("maxCacheSizeMB"), 3000).toInt()) * 1000000ull;
    if (const int code = pluginCommand("filereader:Set PreloadCubes", &preload, &cacheBytes))
        return code;
    if (lineScan) {
        if (const int code = pluginCommand("filereader:Set ResetOnStart", &resetOnStart, nullptr))
            return code;
        if (const int code = pluginCommand("filereader:Set Timed", &timed, nullptr))
            return code;
    }

    trace(name + QStringLiteral("1"));
    // The dialog opens where the project keeps its scans (the window sets lastDirectory), not wherever the program
    // was started from.
    const QStringList files = prompts ? prompts->getOpenFileNames(QStringLiteral("Select image file(s)"), lastDirectory,
                                                                  QStringLiteral("ENVI scans (*.hdr)"))
                                      : QStringList();
    // The plug-in splits the list at ";": a name holding one would reach it as two paths.
    for (const QString &file : files)
        if (file.contains(QLatin1Char(';')))
            return fail(-1, QStringLiteral("File names must not contain ';': %1").arg(file));
    // A cancelled dialog sends an empty list: the plug-in decides what that means.
    const QByteArray list = files.join(QLatin1Char(';')).toLocal8Bit();
    // The cast is needed because the command takes a non-const pointer. The byte array is a named
    // variable so that its text outlives the call.
    if (const int code = pluginCommand("filereader:Set Files", const_cast<char *>(list.constData()), nullptr))
        return code;
    trace(name + QStringLiteral("3"));
    // The device is opened after the files have been handed over, and index 0 is used without a
    // scan.
    if (const int r = openDeviceZero(true))
        return r;
    trace(name + QStringLiteral("e"));
    return 0;
}
