// Model execution on project images: the pixel matrix of a cube on the compute device, decision and regression
// pictures, and the decision entries of the image cache with their two key forms.

#include "project/VexaProject.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaGather.h"
#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaCacheItem.h"
#include "project/VexaComputeFailureLine.h"
#include "project/VexaCubeSampleType.h"

#include <QImage>
#include <QtDebug>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Runs the classifier and regressor over an image's cube on the chosen backend and turns their
// outputs into pictures. Work starts with uploadCube, which fills either executionPixels, a view
// of the cube, or executionScratch, a matrix; executeOnUpload and floatScratch then read whichever
// is filled, and both are emptied before the request ends. Decision pictures stay in imageCache
// under decisionKey. Regression leaves its map in regOutput, tagged with image and variable, so it
// can be recoloured or read per pixel without running the model again. Most public entries pass
// through computedOrShown, which turns exceptions into a message and a failure value.
const int kCpu = vx::packBackendDevice(vx::BackendCPU, 0);

// The uploaded pixels may be the cube's own samples: they must not outlive the request that uploaded them,
// whichever way the request ends.
struct ScratchDrop {
    vx::Array &scratch;
    vx::PixelBlock &pixels;
    ~ScratchDrop()
    {
        scratch = vx::Array();
        pixels = vx::PixelBlock();
    }
};

} // namespace

void VexaProject::collectDeviceMemory()
{
    // On the CPU the compute layer keeps large freed buffers for the next cube of the same size; handing them back
    // after every step would make each upload pay the page faults of fresh memory again. Devices with memory of
    // their own are collected as often as the work allows, to keep their peak low.
    if (vx::unpackBackend(vx::activeBackendDevice()) != vx::BackendCPU)
        vx::deviceGC();
}

// Describes the cube's samples by strides and hands them to the models. Both members are emptied
// first, so after an early return nothing of an earlier cube remains and both stay empty.
void VexaProject::uploadCube(VexaSpectralCube *cube)
{
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    executionScratch = vx::Array();
    executionPixels = vx::PixelBlock();
    vx::DType type = vx::DType::f32;
    // A missing cube, missing samples or a sample type that vexaCubeSampleType does not accept
    // ends here, without an exception or message.
    if (!cube || !cube->data || !vexaCubeSampleType(cube->dataType, &type))
        return;
    vx::PixelBlock pixels;
    pixels.data = cube->data;
    pixels.type = type;
    pixels.width = cube->width;
    pixels.lines = cube->lines;
    pixels.bands = cube->bands;
    // Widened to 64 bits before multiplying, because W * B and W * L are computed from these and
    // could exceed an int.
    const int64_t W = cube->width, L = cube->lines, B = cube->bands;
    // Strides count samples, not bytes. With W=4, L=3 and B=2, band 1 of the pixel at x=1, y=2
    // lies at 1*2 + 2*8 + 1 = 19 in BIP, at 1 + 2*8 + 4 = 21 in BIL and at 1 + 2*4 + 12 = 21 in
    // BSQ.
    switch (cube->layout) {
    case VexaLayoutBIP:
        pixels.xStride = B;
        pixels.yStride = W * B;
        pixels.bandStride = 1;
        break;
    case VexaLayoutBIL:
        pixels.xStride = 1;
        pixels.yStride = W * B;
        pixels.bandStride = W;
        break;
    case VexaLayoutBSQ:
        pixels.xStride = 1;
        pixels.yStride = W;
        pixels.bandStride = W * L;
        break;
    default:
        return;
    }
    // On the CPU the models read the cube where it lies, converting and reordering one chunk of pixels at a
    // time: a reordered or float32 copy of a whole cube cost more than the classifier's own work on it. Every
    // request drops the pixels before the cube can change or go. Devices get their own copy, in the cube's type.
    if (vx::unpackBackend(vx::activeBackendDevice()) == vx::BackendCPU)
        executionPixels = pixels;
    else
        executionScratch = vx::bandsByPixels(pixels, type);
    collectDeviceMemory();
}

// Gives the uploaded pixels as a float32 matrix with one row per band and one column per pixel.
// The result replaces executionScratch, so a second call during the same request converts nothing.
// It needs a preceding uploadCube and may borrow the cube's memory, so the cube has to outlive its
// use.
vx::Array VexaProject::floatScratch()
{
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    if (executionScratch.isEmpty() && !executionPixels.isEmpty()) {
        // Float32 samples that already lie as the matrix are shared, read only; others are converted once.
        const vx::PixelBlock &pixels = executionPixels;
        if (pixels.type == vx::DType::f32 && pixels.isMatrix())
            executionScratch = vx::Array::borrowed(vx::Dims(pixels.bands, pixels.pixels()), pixels.type, pixels.data);
        else
            executionScratch = vx::bandsByPixels(pixels, vx::DType::f32);
    }
    // A device upload is kept in the cube's own type, so integer samples become float32 only here,
    // when the regressor asks for them.
    if (executionScratch.type() != vx::DType::f32)
        executionScratch = executionScratch.as(vx::DType::f32);
    return executionScratch;
}

// Picks the execute overload that fits what uploadCube left behind. The matrix wins if both
// members are filled, as they are on the CPU once floatScratch has run. The classifier must not be
// null.
vx::Array VexaProject::executeOnUpload(VexaSpectralCube *cube)
{
    if (executionScratch.isEmpty() && !executionPixels.isEmpty())
        return classifier->execute(cube, executionPixels);
    return classifier->execute(cube, executionScratch);
}

// With name "a", training round 3 and operating point 2, the rotated key is "a/clf3/dec" and the
// other "a/clf3-op2/not-rot-dec"; without a ROC the point is written as -1. A new training round
// changes both keys, but a new operating point changes only the unrotated one, so a rotated
// picture is remade only after its entry has left the cache. Without a classifier the key is
// empty.
QString VexaProject::decisionKey(int index, bool rotated)
{
    if (!classifier)
        return QString();
    const QString name = imageName(index);
    if (rotated)
        return QStringLiteral("%1/clf%2/dec").arg(name).arg(classifier->trainingRound);
    return QStringLiteral("%1/clf%2-op%3/not-rot-dec")
        .arg(name)
        .arg(classifier->trainingRound)
        .arg(classifier->roc ? classifier->roc->current : -1);
}

QString VexaProject::imageName(int index)
{
    if (!indexValid(index))
        return QString();
    return images.at(index)->name();
}

// Cleans up after a failed upload or execution: the backend is switched to the CPU, the uploaded
// pixels are released and the cube is converted to BIP. The callers still report failure
// afterwards.
void VexaProject::recoverFromDeviceMemory(VexaSpectralCube *cube, const std::exception &, bool logSecond)
{
    vx::setBackendDevice(kCpu);
    // Released before the conversion, which changes the cube's samples: executionPixels may point
    // straight at them, and a device matrix would keep holding memory.
    executionScratch = vx::Array();
    executionPixels = vx::PixelBlock();
    emit displayMessage(
        QStringLiteral("<font color=\"yellow\">Out of device memory when executing on the cube. Re-trying...</font>"));
    emit progressChanged(QStringLiteral("Re-arranging cube..."), 10);
    try {
        if (cube)
            cube->convertToBIP();
    } catch (const std::exception &e) {
        if (logSecond)
            qInfo().noquote() << QStringLiteral("Exception2: ") + QString::fromStdString(e.what());
    }
    emit progressChanged(QStringLiteral("Re-arranging cube..."), 100);
    emit displayMessage(QStringLiteral("<font color=\"red\">Out of device memory when re-arranging the cube.</font>"));
    // Makes the next decideCurrentImage execute the classifier again instead of reusing
    // currentDecisions.
    decisionsValid = false;
    vx::setBackendDevice(kCpu);
}

// Uploads the cube and stores the classifier's output in currentDecisions. On a compute or
// allocation failure it recovers, empties currentDecisions and returns false; other exceptions
// travel on to computedOrShown. It does not set decisionsValid on success, so the caller has to.
bool VexaProject::executeGuarded(VexaSpectralCube *cube, bool logException)
{
    try {
        uploadCube(cube);
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        currentDecisions = executeOnUpload(cube);
        return true;
    } catch (const vx::Exception &e) {
        if (logException)
            qInfo().noquote() << QStringLiteral("Exception: ") + QString::fromStdString(e.what());
        recoverFromDeviceMemory(cube, e, logException);
    } catch (const std::bad_alloc &e) {
        if (logException)
            qInfo().noquote() << QStringLiteral("Exception: ") + QString::fromStdString(e.what());
        recoverFromDeviceMemory(cube, e, logException);
    }
    currentDecisions = vx::Array();
    return false;
}

void VexaProject::showComputeFailure(const std::exception &e)
{
    emit displayMessage(vexaComputeFailureLine(e));
}

// Wraps the public entries so that no std::exception leaves them: the failure is shown and the
// given value returned. The picture entries name T explicitly, because a bare nullptr would deduce
// std::nullptr_t instead of QImage *.
template <typename T, typename Work> T VexaProject::computedOrShown(T failed, Work work)
{
    try {
        return work();
    } catch (const std::exception &e) {
        showComputeFailure(e);
        return failed;
    }
}

QImage *VexaProject::currentDecisionImage()
{
    return computedOrShown<QImage *>(nullptr, [this] { return decideCurrentImage(); });
}

QImage *VexaProject::decisionImage(int index)
{
    return computedOrShown<QImage *>(nullptr, [this, index] { return decideImage(index); });
}

QImage *VexaProject::regressionImage(int variable, float minimum, float maximum)
{
    return computedOrShown<QImage *>(nullptr, [=] { return makeRegressionImage(variable, minimum, maximum); });
}

QImage *VexaProject::regressionColorImage(float minimum, float maximum)
{
    return computedOrShown<QImage *>(nullptr, [=] { return makeRegressionColorImage(minimum, maximum); });
}

int VexaProject::executeRegressorOnCube(int index, int variable, VexaSpectralCube *cube)
{
    return computedOrShown(-1, [=] { return runRegressorOnCube(index, variable, cube); });
}

// Returns the current image's decision picture, turned by its rotation. The cache item takes the
// picture, so callers must not delete the returned pointer.
QImage *VexaProject::decideCurrentImage()
{
    if (!classifier || currentImage == -1)
        return nullptr;
    const QString title = QStringLiteral("<b>Image %1</b>").arg(currentImage + 1);
    const QString key = decisionKey(currentImage, true);
    if (VexaCacheItem *item = imageCache.object(key))
        if (item->image())
            return item->image();

    qInfo("update step 1c");
    currentCube = loadImageCube(image(currentImage));
    qInfo("update step 2");
    if (!currentCube)
        return nullptr;
    VexaSpectralCube *cube = currentCube;
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    ScratchDrop drop{executionScratch, executionPixels};
    // While the flag is set, currentDecisions is decided again without an upload or execution, so
    // whatever makes those outputs stale has to clear it.
    if (!decisionsValid) {
        if (!executeGuarded(cube, true))
            return nullptr;
        decisionsValid = true;
    }
    classifierNumber = classifier->trainingRound;
    QImage *decisions = classifier->decide(images.at(currentImage), title, cube, currentDecisions);
    // Emptied only now: deciding collects the device memory, which would hand the matrix's buffer back to the
    // system instead of keeping it for the next image's upload.
    executionScratch = vx::Array();
    executionPixels = vx::PixelBlock();
    collectDeviceMemory();
    // Turned only after deciding, because the classifier's outputs follow the cube's own pixel
    // order. The unturned picture is deleted here, since only the turned one goes into the cache.
    const int rotation = images.at(currentImage)->rotation;
    if (rotation > 0) {
        QImage *turned = rotatedImage(*decisions, rotation);
        delete decisions;
        decisions = turned;
    }
    // The item already has the picture when the insert is tried, so after a refused insert the
    // pointer is not given out.
    if (!imageCache.insert(key, new VexaCacheItem(decisions), 1))
        return nullptr;
    return decisions;
}

// Like decideCurrentImage, but for any image and without rotation, so the picture's pixels match
// the cube's columns and lines. The outputs stay in a local: currentDecisions and decisionsValid
// belong to the current image and are left alone.
QImage *VexaProject::decideImage(int index)
{
    if (!classifier)
        return nullptr;
    const QString key = decisionKey(index, false);
    if (VexaCacheItem *item = imageCache.object(key))
        if (item->image())
            return item->image();
    VexaSpectralCube *cube = loadImageCube(image(index));
    if (!cube)
        return nullptr;
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    ScratchDrop drop{executionScratch, executionPixels};
    // Not run through executeGuarded: a failure here reaches decisionImage, which shows it and
    // returns nullptr, without the switch to the CPU or the cube conversion.
    uploadCube(cube);
    vx::Array outputs = executeOnUpload(cube);
    classifierNumber = classifier->trainingRound;
    QImage *decisions =
        classifier->decide(images.at(index), QStringLiteral("<b>Image %1</b>").arg(index + 1), cube, outputs);
    executionScratch = vx::Array();
    executionPixels = vx::PixelBlock();
    collectDeviceMemory();
    if (!imageCache.insert(key, new VexaCacheItem(decisions), 1))
        return nullptr;
    // The outputs were still held during the collection above, so they are released and the memory
    // is collected a second time.
    outputs = vx::Array();
    collectDeviceMemory();
    vx::sync();
    return decisions;
}

// Classifies a cube that need not belong to a project image, which is why decide gets a null image
// and nothing is cached. The caller receives the picture itself, or nullptr after a failure
// message.
QImage *VexaProject::decideCube(VexaSpectralCube *cube, const QString &label)
{
    if (!classifier || !cube || !cube->data)
        return nullptr;
    // Declared outside the inner block, which ends the device scope and drops the uploaded pixels
    // before the memory is collected and the CPU is selected.
    QImage *decisions = nullptr;
    {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        ScratchDrop drop{executionScratch, executionPixels};
        try {
            uploadCube(cube);
            vx::Array outputs = executeOnUpload(cube);
            decisions = classifier->decide(nullptr, label, cube, outputs);
        } catch (const std::exception &e) {
            emit displayMessage(QStringLiteral("<font color=\"red\">Cannot classify %1: %2</font>")
                                    .arg(label.toHtmlEscaped(), QString::fromStdString(e.what()).toHtmlEscaped()));
        }
    }
    collectDeviceMemory();
    vx::setBackendDevice(kCpu);
    return decisions;
}

// One flag per decision value, in the order of classNames, so a picture's pixel value can index it
// directly. Classes A (foreground) and B (background) with rejectUnseen give 1, 0, 0: the last
// entry stands for rejected pixels, which never count as foreground.
QVector<uint8_t> VexaProject::foregroundDecisionFlags() const
{
    QVector<uint8_t> flags;
    if (!classifier)
        return flags;
    for (const QString &name : classifier->classNames)
        flags.append(isForegroundClass(name) ? 1 : 0);
    if (classifier->rejectUnseen)
        flags.append(0);
    return flags;
}

namespace {

// At least one class of the classifier is foreground and at least one is not.
bool foregroundSplits(const QVector<uint8_t> &flags, int classCount)
{
    // Only the first classCount flags are looked at, so the entry for rejected pixels cannot pass
    // for a background class. Two foreground classes with rejection give 1, 1, 0 and still return
    // false; an empty list does too.
    bool some = false, notAll = false;
    for (int i = 0; i < classCount && i < flags.size(); ++i) {
        some = some || flags.at(i);
        notAll = notAll || !flags.at(i);
    }
    return some && notAll;
}

} // namespace

// Executes classifier and regressor on one upload of the current cube and returns the coloured
// map, which the caller owns. The decisions are made afresh even if a picture is cached, and
// replace the cached one.
QImage *VexaProject::makeRegressionImage(int variable, float minimum, float maximum)
{
    if (!classifier || !regressor)
        return nullptr;
    const QVector<uint8_t> flags = foregroundDecisionFlags();
    if (!foregroundSplits(flags, classifier->classNames.size()))
        return nullptr;
    const QString title = QStringLiteral("<b>Image %1</b>").arg(currentImage + 1);
    const QString key = decisionKey(currentImage, true);
    currentCube = loadImageCube(image(currentImage));
    if (!currentCube)
        return nullptr;
    VexaSpectralCube *cube = currentCube;
    VexaImage *img = images.at(currentImage);
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    ScratchDrop drop{executionScratch, executionPixels};
    if (!executeGuarded(cube, false))
        return nullptr;
    decisionsValid = true;
    classifierNumber = classifier->trainingRound;
    std::unique_ptr<QImage> decisions(classifier->decide(img, title, cube, currentDecisions));

    // Must come before executionScratch and executionPixels are emptied, as it reuses the pixels
    // uploaded for the classifier.
    const vx::Array predicted = regressor->predict(floatScratch(), true);
    vx::setBackendDevice(static_cast<int>(backendDevice));
    // The row holds one variable for every pixel and is reshaped to width by lines, which needs
    // exactly that many elements. The assignments follow a successful prediction, so an exception
    // from it leaves the earlier map with its own image and variable.
    regOutput = vx::moddims(predicted.row(variable), vx::Dims(cube->width, cube->lines));
    regOutputImage = currentImage;
    regOutputKey = variable;

    // Combined before any rotation, because regOutput, the decisions and the segmenter's labels
    // are matched pixel by pixel in the cube's orientation.
    std::unique_ptr<QImage> result(combineRegressionImage(decisions.get(), flags, minimum, maximum));
    executionScratch = vx::Array();
    executionPixels = vx::PixelBlock();
    collectDeviceMemory();
    if (img->rotation > 0) {
        decisions.reset(rotatedImage(*decisions, img->rotation));
        if (result)
            result.reset(rotatedImage(*result, img->rotation));
    }
    // The decision picture is cached whether or not a regression picture came out of it, so
    // decideCurrentImage can return it later.
    imageCache.insert(key, new VexaCacheItem(decisions.release()), 1);
    return result.release();
}

// Maps regOutput to palette indices and keeps them only on foreground pixels; the rest are 0. The
// decisions must be unrotated and have the size of the cube. On success the CPU is left as the
// selected backend, so callers that go on computing have to select their device again.
QImage *VexaProject::combineRegressionImage(QImage *decisions, const QVector<uint8_t> &flags, float minimum,
                                            float maximum)
{
    if (!decisions)
        return nullptr;
    const int W = currentCube ? currentCube->width : decisions->width();
    const int L = currentCube ? currentCube->lines : decisions->height();
    auto out = std::make_unique<QImage>(W, L, QImage::Format_Indexed8);
    out->fill(0);

    std::vector<uint8_t> objects;
    // In this mode whole objects decide what is shown: a pixel with a label above 0 is visible
    // whatever its own class. Otherwise objects stays empty and the class flags are used below.
    if (segmenter && segmenter->objSep == 2) {
        if (const VexaImage *img = image(currentImage))
            segmenter->setSeparationMask(const_cast<VexaImage *>(img)->separationImage());
        if (segmenter->labelImageEachForeground(*decisions) != 0)
            return nullptr;
        objects.assign(size_t(W) * size_t(L), 0);
        const int32_t *labels = segmenter->labelPlane.data();
        // The label plane's capacity may differ from W * L, so the copy stops at the smaller;
        // pixels beyond it stay hidden.
        const size_t n = std::min(objects.size(), size_t(segmenter->labelPlaneCapacity()));
        for (size_t i = 0; i < n; ++i)
            objects[i] = labels[i] > 0 ? 1 : 0;
    }

    vx::Array codes;
    {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        const vx::Array v = regOutput.type() == vx::DType::f32 ? regOutput : regOutput.as(vx::DType::f32);
        vx::Array c;
        // Spreads the range over indices 3 to 254. For bounds 2 and 4, k is 125.5 and offset 251,
        // so 2 gives 3, 3 gives ceil(128.5) = 129 and 4 gives 254.
        if (maximum > minimum) {
            const float k = 251.0f / (maximum - minimum);
            const float offset = minimum * k;
            c = vx::ceil((v * double(k) + 3.0) - double(offset));
        } else {
            // Equal bounds leave no range to spread: everything up to the bound is the lowest in-range index.
            c = vx::constant(3.0, v.dims());
        }
        // Values outside the bounds are pinned to the end indices before the conversion to 8 bits,
        // which could not hold them otherwise.
        c = vx::select(v < double(minimum), vx::constant(3.0, v.dims()), c);
        c = vx::select(v > double(maximum), vx::constant(254.0, v.dims()), c);
        codes = c.as(vx::DType::u8);
    }
    // With fewer codes than pixels the picture keeps its fill of 0. The pointer refers to the
    // contents of codes, so codes may be released only after the loop.
    const uint8_t *c = codes.elements() >= int64_t(W) * L ? codes.constData<uint8_t>() : nullptr;
    if (c) {
        for (int y = 0; y < L; ++y) {
            // Rows are fetched through scanLine because QImage pads each line to a multiple of
            // four bytes, while the codes and objects are packed at W per row.
            uchar *row = out->scanLine(y);
            const uchar *d = y < decisions->height() ? decisions->constScanLine(y) : nullptr;
            const uint8_t *cr = c + size_t(y) * size_t(W);
            for (int x = 0; x < W; ++x) {
                bool shown = false;
                if (!objects.empty())
                    shown = objects[size_t(y) * size_t(W) + size_t(x)] != 0;
                else if (d && x < decisions->width())
                    shown = d[x] < flags.size() && flags.at(d[x]) == 1;
                row[x] = shown ? cr[x] : 0;
            }
        }
    }
    emit progressChanged(QStringLiteral("Done."), 100);
    codes = vx::Array();
    collectDeviceMemory();
    vx::sync();
    vx::setBackendDevice(kCpu);
    out->setColorTable(regColorTable);
    return out.release();
}

// Recolours the stored map with new bounds without running the regressor, so it needs a map of the
// current image. The unrotated decisions are used for matching, and the result is turned at the
// end.
QImage *VexaProject::makeRegressionColorImage(float minimum, float maximum)
{
    if (regOutputImage != currentImage || !classifier || !currentCube)
        return nullptr;
    QImage *decisions = decisionImage(currentImage);
    if (!decisions)
        return nullptr;
    // A QImage copy shares the pixels and keeps them alive even if the cache drops its entry while
    // the map is being combined.
    const QImage d = *decisions;
    const QVector<uint8_t> flags = foregroundDecisionFlags();
    if (!foregroundSplits(flags, classifier->classNames.size()))
        return nullptr;
    QImage copy = d;
    std::unique_ptr<QImage> r(combineRegressionImage(&copy, flags, minimum, maximum));
    if (!r)
        return nullptr;
    return rotatedImage(*r, images.at(currentImage)->rotation);
}

// Fills regOutput without making a picture. If it already holds this image and variable, it
// returns 0 before looking at the regressor or the cube, so whoever changes the model has to reset
// the tags to get a new prediction.
int VexaProject::runRegressorOnCube(int index, int variable, VexaSpectralCube *cube)
{
    if (regOutputImage == index && regOutputKey == variable)
        return 0;
    if (!regressor || !cube)
        return -1;
    ScratchDrop drop{executionScratch, executionPixels};
    // Only the upload is guarded with recovery. An exception from the prediction goes to
    // executeRegressorOnCube, which shows it and returns -1.
    try {
        uploadCube(cube);
    } catch (const vx::Exception &e) {
        recoverFromDeviceMemory(cube, e, false);
        return -1;
    } catch (const std::bad_alloc &e) {
        recoverFromDeviceMemory(cube, e, false);
        return -1;
    }
    // The upload alone says nothing about currentDecisions, so the decisions' flag is left as it was.
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    const vx::Array predicted = regressor->predict(floatScratch(), true);
    vx::setBackendDevice(static_cast<int>(backendDevice));
    regOutput = vx::moddims(predicted.row(variable), vx::Dims(cube->width, cube->lines));
    regOutputImage = index;
    regOutputKey = variable;
    return 0;
}

// Takes the column and row in the cube's orientation, not the rotated picture's. Without a map, or
// outside it, the answer is NaN, which compares unequal to everything, so callers need isnan.
float VexaProject::regressionValueAt(int column, int row)
{
    if (regOutputImage < 0 || regOutput.isEmpty() || column < 0 || row < 0 || column >= regOutput.dims(0) ||
        row >= regOutput.dims(1))
        return std::numeric_limits<float>::quiet_NaN();
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    const vx::Array v = regOutput.type() == vx::DType::f32 ? regOutput : regOutput.as(vx::DType::f32);
    // The first dimension is the width, so pixels follow each other line by line: with width 4,
    // column 1 of row 2 is element 2*4 + 1 = 9.
    return v.constData<float>()[row * regOutput.dims(0) + column];
}

// An unknown index or an image without a data set counts as 0 samples.
int VexaProject::imageSampleCount(int index)
{
    const QString name = imageName(index);
    const VexaDataSet *set = imageDataSets.value(name);
    return set ? set->sampleCount : 0;
}

// Removes both pictures of every image, but only under the keys of the present training round and
// operating point. It therefore has to run before either changes if their entries are to go; for
// another round there is dropDecisionCache.
void VexaProject::invalidateDecisionCache()
{
    if (!classifier)
        return;
    for (int i = 0; i < images.size(); ++i) {
        imageCache.remove(decisionKey(i, true));
        imageCache.remove(decisionKey(i, false));
    }
}

// Takes the round as an argument, so entries can be dropped for a round other than the
// classifier's present one, and without a classifier.
void VexaProject::dropDecisionCache(int trainingRound)
{
    for (int i = 0; i < images.size(); ++i)
        dropImageCaches(i, trainingRound);
}
