/*
 * Moves the window between the live camera pictures, an empty scan view and a finished scan with
 * its foreground mask. setScanView swaps the live pictures for blank ones and back; whether a raw
 * picture has been put aside is also the flag that says the view is on. add fetches a scan
 * according to the mode word, builds blank masks of its size and goes through updateMask, or
 * straight to draw when the cube cannot be compressed. updateMask reconciles the mask bits with
 * two checkable actions, hands the mask to the recording panel and ends in draw. The project, the
 * camera and the image widget hold pointers to data managed here, so these are reset before or
 * right after that data goes.
 */
#include "live/VexaScanInMemory.h"

#include "acqcontrol/VexaRecorderMemory.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "stages/ui/VexaStageWidget.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QSlider>

#include <algorithm>

namespace {

// The two masks share 0x102 and differ only in 0x020 against 0x010, so those two bits are what
// separates the scan view from compression mode in the tests below.
constexpr int kScanViewBits = 0x122;
constexpr int kCompressionBits = 0x112;

QImage blankLike(const QImage *old, int width, int lines)
{
    auto image = QImage(width, lines, QImage::Format_Indexed8);
    // Pixels are indices into the colour table, so the table has to move to the new picture for
    // later values to show in the same colours.
    if (old)
        image.setColorTable(old->colorTable());
    // QImage leaves new pixel memory uninitialised; without the fill, lines not yet recorded would
    // show noise.
    image.fill(0);
    return image;
}

void invokeOnWindow(VexaWorkbench &bench, const char *slot)
{
    // Takes a normalised signature of a slot without arguments. indexOfMethod needs that full
    // form, while invokeMethod wants the bare name, so "stopAcquisitionOrRecording()" is looked up
    // whole and then cut at the bracket. A window that lacks the slot is passed over silently.
    if (QWidget *window = bench.dialogParent())
        if (window->metaObject()->indexOfMethod(slot) >= 0) {
            const QByteArray name = QByteArray(slot).left(QByteArray(slot).indexOf('('));
            QMetaObject::invokeMethod(window, name.constData());
        }
}

} // namespace

VexaScanInMemory::VexaScanInMemory(VexaLiveActions &live, QObject *parent) : QObject(parent), m_live(live) {}

VexaScanInMemory::~VexaScanInMemory()
{
    // The memory recorder's cube is only borrowed, so the flag decides whether the scan is
    // deleted.
    if (m_ownsScan)
        delete m_scan;
    // Non-null only while the scan view is on, when the camera's own regression picture is parked
    // here as a plain pointer.
    delete m_savedRegression;
}

VexaWorkbench &VexaScanInMemory::bench() const
{
    return m_live.workbench();
}

int VexaScanInMemory::modeWord() const
{
    return m_live.modeWord();
}

QImage &VexaScanInMemory::mask() const
{
    // Gives callers something to read and assign when there are no view actions. That fallback is
    // a single static picture shared by all instances.
    static QImage none;
    return m_live.views ? m_live.views->memoryScanMask : none;
}

bool VexaScanInMemory::isCompressionSupported(const VexaSpectralCube *cube)
{
    if (!cube)
        return false;
    // Asks a throwaway compressor instead of repeating its format rules here; a result of 0 means
    // it accepted the cube.
    VexaCompressor test;
    return test.setCube(cube) == 0;
}

bool VexaScanInMemory::actionChecked(const char *name) const
{
    QAction *a = bench().action(QString::fromLatin1(name));
    return a && a->isChecked();
}

void VexaScanInMemory::setActionQuietly(const char *name, bool checked)
{
    if (QAction *a = bench().action(QString::fromLatin1(name))) {
        // Keeps toggled() from being emitted, so bringing a check mark in line with the mask does
        // not run the slots that answer a user's click.
        const QSignalBlocker blocker(a);
        a->setChecked(checked);
    }
}

// ---- the scan view

void VexaScanInMemory::replaceLiveImages(int lines)
{
    // The caller must have checked that there is a current acquisition. Can be called again while
    // the view is on, to change the line count: the pictures from before the view stay parked and
    // only the blank ones are replaced.
    VexaAcquisition *camera = m_live.currentAcquisition;
    const int width = camera->width;
    auto fresh = [&](std::unique_ptr<QImage> &slot, std::unique_ptr<QImage> *saved) {
        // Built before the slot is moved away, because it copies the colour table of the picture
        // still in it.
        auto image = std::make_unique<QImage>(blankLike(slot.get(), width, lines));
        if (saved && !*saved)
            *saved = std::move(slot);
        slot = std::move(image);
    };
    // Must be read before the first call of fresh: parking the raw picture makes scanViewOn()
    // true, and the remaining pictures would then be dropped instead of kept.
    const bool keep = !scanViewOn();
    fresh(m_live.rawImage, keep ? &m_savedRaw : nullptr);
    fresh(m_live.classImage, keep ? &m_savedClass : nullptr);
    fresh(m_live.objectsImage, keep ? &m_savedObjects : nullptr);
    // This picture is held by a plain pointer in the camera, so it is handled by hand: parked on
    // the first switch, deleted on later ones, and in both cases only after its colour table was
    // copied.
    auto *regression = new QImage(blankLike(camera->regressionImage, width, lines));
    if (keep)
        m_savedRegression = camera->regressionImage;
    else
        delete camera->regressionImage;
    camera->regressionImage = regression;
    // The camera holds plain pointers to pictures owned by m_live, so they have to follow each
    // replacement.
    camera->rawImage = m_live.rawImage.get();
    camera->decisionImage = m_live.classImage.get();
    camera->objectImage = m_live.objectsImage.get();
}

void VexaScanInMemory::restoreLiveImages()
{
    VexaAcquisition *camera = m_live.currentAcquisition;
    // With nothing parked the slot is left alone, which makes a restore without a scan view
    // harmless. The colour table goes back with the picture, so colours changed during the scan
    // view survive leaving it.
    auto back = [](std::unique_ptr<QImage> &slot, std::unique_ptr<QImage> &saved) {
        if (!saved)
            return;
        if (slot)
            saved->setColorTable(slot->colorTable());
        slot = std::move(saved);
    };
    back(m_live.rawImage, m_savedRaw);
    back(m_live.classImage, m_savedClass);
    back(m_live.objectsImage, m_savedObjects);
    if (m_savedRegression) {
        if (camera && camera->regressionImage) {
            m_savedRegression->setColorTable(camera->regressionImage->colorTable());
            delete camera->regressionImage;
        }
        // The camera takes ownership back; if it has gone meanwhile, the parked picture has no
        // other owner and is deleted.
        if (camera)
            camera->regressionImage = m_savedRegression;
        else
            delete m_savedRegression;
        m_savedRegression = nullptr;
    }
    if (camera) {
        camera->rawImage = m_live.rawImage.get();
        camera->decisionImage = m_live.classImage.get();
        camera->objectImage = m_live.objectsImage.get();
        // The height is -1 when none was saved, and only a positive one is put back.
        if (m_savedLiveImageHeight > 0)
            camera->liveLines = m_savedLiveImageHeight;
    }
    m_savedLiveImageHeight = -1;
}

void VexaScanInMemory::setScanView(bool on)
{
    // Switching on does nothing without a camera and a memory recorder. Switching off restores the
    // pictures in any case, but updates the widgets only if there is a camera and the view really
    // was on.
    VexaAcquisition *camera = m_live.currentAcquisition;
    VexaWorkbench &b = bench();
    auto *recording = b.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    auto *acqWidget = b.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    auto *image = b.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    auto scanMode = [&](bool enabled) {
        if (recording)
            recording->setScanModeEnabled(enabled);
        if (acqWidget)
            acqWidget->setScanModeEnabled(enabled);
        if (auto *stage = b.findKnown<VexaStageWidget>(QStringLiteral("stageWidget")))
            stage->setScanModeEnabled(enabled);
    };
    if (on) {
        if (!camera || !m_live.memoryRecorder)
            return;
        if (m_live.acquisitionState > 1)
            invokeOnWindow(b, "stopAcquisitionOrRecording()");
        auto *memory = static_cast<VexaRecorderMemory *>(m_live.memoryRecorder);
        // A snapshot fills one picture of the sensor's height. A line scan gets twice the frame
        // limit: with maxFrames 500 the pictures have 1000 lines, while liveLines and the view
        // size are 500.
        const int lines = camera->isSnapshot ? camera->height : 2 * memory->maxFrames;
        // Has to come before replaceLiveImages, after which scanViewOn() is true. Switching on a
        // second time therefore keeps the height saved first.
        if (!scanViewOn())
            m_savedLiveImageHeight = camera->liveLines;
        replaceLiveImages(lines);
        camera->liveLines = memory->maxFrames;
        if (image) {
            image->rowOffsetIgnored = true;
            image->rowOffset = 0;
            image->viewSize = camera->isSnapshot ? QSize() : QSize(camera->width, camera->liveLines);
            image->setImage(*m_live.rawImage);
            image->repaint();
        }
        if (camera->isSnapshot) {
            setActionQuietly("actionViewForegroundMask", false);
            setActionQuietly("actionMaskDrawn", false);
            setActionQuietly("actionMaskObjects", false);
        }
        m_live.cameraView = recording && recording->isObjectDetectionRequired() && camera->correctionPrepared ? 1 : 0;
        if (auto *list = b.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
            list->setAcquisitionItem(VexaImageListWidget::ScanInMemory);
        m_live.setMode(VexaMode::CameraScanView);
        scanMode(true);
        return;
    }
    // Read before the restore, which empties m_savedRaw and with it the flag.
    const bool wasOn = scanViewOn();
    restoreLiveImages();
    if (!camera || !wasOn)
        return;
    if (image) {
        image->rowOffsetIgnored = actionChecked("actionAcqVisualizeWaterfall");
        image->rowOffset = 0;
        // liveLines already holds the restored height here, so the view gets its former size
        // again.
        image->viewSize = camera->isSnapshot ? QSize() : QSize(camera->width, camera->liveLines);
        if (m_live.rawImage)
            image->setImage(*m_live.rawImage);
    }
    // The camera's processing switches are set again from the check marks of their actions; an
    // action that does not exist counts as off.
    camera->applyCorrection = actionChecked("actionAcqApplyCorrection");
    camera->applyClassifier = actionChecked("actionAcqApplyClassifier");
    camera->objectSegmentationOn = actionChecked("actionAcqObjectSegmentation");
    invokeOnWindow(b, "currentImageContentChanged()");
    scanMode(false);
    if (recording)
        recording->discardScan();
}

void VexaScanInMemory::maxFramesChanged(int frames)
{
    VexaAcquisition *camera = m_live.currentAcquisition;
    if (!camera || camera->isSnapshot || !scanViewOn() || frames < 1 || !vexaModeHas(modeWord(), kScanViewBits))
        return;
    // With frames 200 the pictures become 400 lines high and the view shows 200 of them. Snapshot
    // cameras are left out because their height does not depend on the frame limit.
    camera->liveLines = frames;
    replaceLiveImages(2 * frames);
    // While a recorded scan is on display, only the live pictures change size; the image widget
    // keeps showing the scan.
    if (m_scan)
        return;
    if (auto *image = bench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        image->viewSize = QSize(camera->width, frames);
        image->setImage(*m_live.rawImage);
        image->repaint();
    }
}

void VexaScanInMemory::recordingToMemoryStarting()
{
    VexaWorkbench &b = bench();
    auto *stage = b.findKnown<VexaStageWidget>(QStringLiteral("stageWidget"));
    // An acquisition that belongs to a stage scan, or to a recording made with the stage, is left
    // running.
    const bool stageScan = stage && stage->isScanning();
    if (m_live.acquisitionState > 1 && !stageScan && !m_live.recordWithStage) {
        invokeOnWindow(b, "stopAcquisitionOrRecording()");
        // The loop ends at its next turn; a camera that never ends it must not hold the window for good.
        QDeadlineTimer deadline(10000);
        while (m_live.acquisitionState > 1 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    m_live.setMode(VexaMode::CameraScanView);
    // Read only after the wait, since the events processed there can run other slots and change
    // the acquisition.
    m_live.cameraView = m_live.currentAcquisition && m_live.currentAcquisition->correctionPrepared ? 1 : 0;
    b.updateActions();
}

// ---- the scan shown

void VexaScanInMemory::forgetScan()
{
    VexaProject *project = bench().project();
    // The project only points at the cube, so its pointer is cleared before the cube can go away.
    if (project && project->currentCube == m_scan)
        project->currentCube = nullptr;
    if (m_ownsScan)
        delete m_scan;
    m_scan = nullptr;
    m_ownsScan = false;
}

void VexaScanInMemory::loadProjectImage()
{
    forgetScan();
    m_corrected.reset();
    VexaProject *project = bench().project();
    auto *list = bench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    // The image is chosen by the current row of the image list; without a project, a list or an
    // image at that row there is simply no scan.
    VexaImage *image = project && list ? project->image(list->imageList()->currentRow()) : nullptr;
    if (!image)
        return;
    std::unique_ptr<VexaSpectralCube> loaded(image->loadCube(project->dataDir));
    auto *own = project->formatId == 19 ? qobject_cast<VexaImageVantelor *>(image) : nullptr;
    if (loaded && own && own->correction && own->correction->kind != VexaCorrectionNone) {
        // The loaded cube is the corrected one; the samples as recorded are what a compressed scan keeps.
        m_corrected = std::move(loaded);
        VexaSpectralCube *raw = own->loadVantelorCube(project->dataDir);
        // The raw cube comes from the file at full size. It is cut to the image's rectangle so
        // that it matches the corrected one, because one mask serves both.
        if (raw && image->isCroppedFrom(raw)) {
            const QRect r = image->cropRect();
            raw->crop(r.x(), r.y(), r.width(), r.height(), true);
        }
        m_scan = raw;
    } else {
        m_scan = loaded.release();
    }
    m_ownsScan = true;
}

void VexaScanInMemory::takeRecordedScan()
{
    forgetScan();
    m_corrected.reset();
    auto *memory = static_cast<VexaRecorderMemory *>(m_live.memoryRecorder);
    VexaSpectralCube *cube = memory ? memory->scanCube : nullptr;
    // An empty recording leaves m_scan null, which add() takes as its sign to report that there is
    // no data.
    if (!cube || cube->lines < 1 || !cube->data)
        return;
    // Borrowed from the recorder: forgetScan has already set m_ownsScan to false, and it must stay
    // so.
    m_scan = cube;
    VexaAcquisition *camera = m_live.currentAcquisition;
    if (!camera || !camera->correctionPrepared || !camera->correction)
        return;
    // Serves only to run correctCube with the camera's correction. The correction is cloned so
    // that the camera keeps its own, and the default one is deleted first to make room for it.
    VexaImageVantelor temporary;
    delete temporary.correction;
    temporary.correction = camera->correction->clone();
    std::unique_ptr<VexaSpectralCube> copy(cube->clone());
    // Correction works in place, hence on a copy, and the recorder's cube stays raw. If it fails
    // there is no corrected copy and the raw scan is shown.
    if (copy && temporary.correction && temporary.correctCube(copy.get(), 1) == 0)
        m_corrected = std::move(copy);
}

void VexaScanInMemory::add()
{
    VexaWorkbench &b = bench();
    VexaProject *project = b.project();
    auto *image = b.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (image) {
        // Drops the size and section used for the live view. Repainting stays off until the new
        // picture is set, so every way out of this method has to turn it on again.
        image->viewSize = QSize();
        image->viewRect = QRect();
        image->setUpdatesEnabled(false);
    }
    if (project)
        project->currentImage = -1;
    const int mode = modeWord();
    if (vexaModeHas(mode, kCompressionBits)) {
        loadProjectImage();
    } else if (vexaModeHas(mode, kScanViewBits)) {
        takeRecordedScan();
        if (!m_scan) {
            b.displayMessage(QStringLiteral("No data in cube in memory"));
            // Brings back blank live pictures and the live view size, which the reset above has
            // removed.
            if (auto *memory = static_cast<VexaRecorderMemory *>(m_live.memoryRecorder))
                maxFramesChanged(memory->maxFrames);
            if (image)
                image->setUpdatesEnabled(true);
            return;
        }
    }
    // False for a null scan as well, so a project image that failed to load takes the branch
    // without a mask.
    m_compressible = isCompressionSupported(m_scan);
    if (image)
        image->tool = m_compressible ? MaskBrush : VexaImageTool(1);
    b.updateActions();
    const int width = m_scan ? m_scan->width : 0, lines = m_scan ? m_scan->lines : 0;
    const int background = m_live.views ? m_live.views->backgroundAlpha : 63;
    const int foreground = m_live.views ? m_live.views->foregroundAlpha : 255;
    // Both masks must have exactly the scan's size, as object pixels are carried from one to the
    // other.
    mask() = VexaScanMask::blank(width, lines, background, foreground);
    objectsMask = VexaScanMask::blank(width, lines, background, foreground);
    showCorrectedScan = m_corrected != nullptr;
    if (m_compressible) {
        setActionQuietly("actionViewForegroundMask", true);
        setActionQuietly("actionMaskDrawn", false);
        const bool objects = project && project->classifier && project->segmenter && project->segmenter->compiled;
        setActionQuietly("actionMaskObjects", objects);
        // The objects have to be found first, since updateMask copies them from objectsMask into
        // the mask.
        if (objects)
            findScanObjects();
        updateMask(false, true);
        b.updateActions();
    } else {
        setActionQuietly("actionViewForegroundMask", false);
        setActionQuietly("actionMaskDrawn", false);
        setActionQuietly("actionMaskObjects", false);
        // Called directly because updateMask returns at once, without drawing, for a scan that
        // cannot be compressed.
        draw();
    }
    if (image)
        image->setUpdatesEnabled(true);
}

void VexaScanInMemory::findScanObjects()
{
    if (!findObjects || !m_scan)
        return;
    // Classifies the corrected samples where there are any. Without a callback objectsMask stays
    // blank.
    findObjects(m_corrected ? m_corrected.get() : m_scan, &objectsMask);
    // A failed segmentation leaves no object bits rather than a picture of another size.
    if (objectsMask.size() != QSize(m_scan->width, m_scan->lines) || objectsMask.depth() != 8)
        objectsMask = VexaScanMask::blank(m_scan->width, m_scan->lines, 0, 0);
}

void VexaScanInMemory::remove()
{
    VexaProject *project = bench().project();
    // draw may have made the corrected copy the project's current cube; forgetScan only looks
    // after the raw one.
    if (project && m_corrected && project->currentCube == m_corrected.get())
        project->currentCube = nullptr;
    forgetScan();
    m_corrected.reset();
    m_compressible = false;
    showCorrectedScan = false;
    bench().updateActions();
    mask() = QImage();
    objectsMask = QImage();
    VexaAcquisition *camera = m_live.currentAcquisition;
    if (camera && actionChecked("actionAcqScanView")) {
        // Clears lines left from the last recording, so that the scan view starts empty again.
        for (QImage *live : {camera->rawImage, camera->decisionImage, camera->objectImage, camera->regressionImage})
            if (live)
                live->fill(0);
    }
}

void VexaScanInMemory::draw()
{
    if (!m_scan || !vexaModeHas(modeWord(), VexaMode::SubMode2))
        return;
    VexaWorkbench &b = bench();
    VexaProject *project = b.project();
    auto *image = b.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!project || !image)
        return;
    VexaSpectralCube *s = m_corrected && showCorrectedScan ? m_corrected.get() : m_scan;
    // The project gets a plain pointer to a cube it does not own, which is why forgetScan and
    // remove clear it.
    project->currentCube = s;
    if (auto *frame = b.findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget")))
        frame->setCube(s, project->displayMin, project->displayMax);
    VexaAcquisition *camera = m_live.currentAcquisition;
    auto *plot = b.findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
    const bool bandInfo = plot && plot->hasBandInfo;
    int band = m_live.views ? m_live.views->currentBand : 0;
    if (camera && !bandInfo)
        band = camera->rawBand;
    // The band may come from a camera or view with more bands than this cube: band 250 of a cube
    // with 200 becomes 199, and a cube without bands gives 0.
    band = std::clamp(band, 0, std::max(s->bands - 1, 0));
    float low = project->displayMin, high = project->displayMax;
    auto toPlot = [&]() {
        if (!plot)
            return;
        // The flag is off only while the two limits are set, and then gets its former value back
        // rather than a fixed true.
        const bool echo = plot->echoDisplayRange;
        plot->echoDisplayRange = false;
        plot->setMinDisplayValue(low);
        plot->setMaxDisplayValue(high);
        plot->echoDisplayRange = echo;
    };
    // Three cases: automatic stretch takes the range from the band itself, so a fraction of 0.02
    // asks for the limits at 0.02 and 0.98; raw camera mode without band information spans 0 to
    // the saturation level; otherwise the project's range stays as it is.
    if (project->autoStretch) {
        const float f = project->autoStretchFraction;
        s->bandDisplayRange(band, f, 1.0f - f, &low, &high);
        toPlot();
        if (camera)
            camera->maxDisplayValue = high;
    } else if (camera && !bandInfo && actionChecked("actionCameraModeRaw")) {
        low = 0;
        high = float(camera->saturationLevel > 0 ? camera->saturationLevel : 4095);
        toPlot();
    }
    project->displayMin = low;
    project->displayMax = high;
    // The band picture takes its grey levels from the cube, as the project's own cubes do.
    s->colorTable = &project->bandColorTable;
    const QImage picture = s->bandImage(band, low, high);
    image->setPointAnnCount(0);
    auto *classes = b.findKnown<QListWidget>(QStringLiteral("classList"));
    image->setImageAndLabels(picture, mask(), project->classNames, classes ? classes->currentRow() : 0, true);
    image->setLabelsVisible(actionChecked("actionViewForegroundMask"));
    if (plot)
        plot->setActiveLineSet(0);
    image->tool = m_compressible ? MaskBrush : VexaImageTool(1);
}

// ---- the mask

void VexaScanInMemory::updateMask(bool painted, bool setObjects)
{
    // Pass painted after the mask itself was edited, so that the check marks follow its bits;
    // otherwise the bits follow the check marks. Pass setObjects to write the object bits anew
    // from objectsMask.
    QImage &m = mask();
    if (!m_compressible || m.isNull())
        return;
    VexaWorkbench &b = bench();
    QAction *drawn = b.action(QStringLiteral("actionMaskDrawn"));
    QAction *objects = b.action(QStringLiteral("actionMaskObjects"));
    qint64 paintedCount = 0, objectCount = 0;
    VexaScanMask::count(m, &paintedCount, &objectCount);
    // With 40 painted pixels and no object pixels, the drawn action becomes checked and the
    // objects action unchecked. Without this step a first stroke would be wiped below, its action
    // still being off.
    if (painted) {
        setActionQuietly("actionMaskDrawn", paintedCount > 0);
        setActionQuietly("actionMaskObjects", objectCount > 0);
    }
    // A disabled action counts as off even when checked, so its bits are cleared too.
    auto on = [](QAction *a) { return a && a->isEnabled() && a->isChecked(); };
    if (!on(drawn) && paintedCount > 0)
        VexaScanMask::clearBits(&m, VexaScanMask::Painted);
    if (!on(objects)) {
        if (objectCount > 0)
            VexaScanMask::clearBits(&m, VexaScanMask::Object);
    } else if (setObjects) {
        auto *slider = b.find<QSlider>(QStringLiteral("maskSlider"));
        // objectsMask remains unchanged, so the object bits can be rebuilt with another slider
        // value without segmenting again.
        m_maskKernel.replaceObjects(&m, objectsMask, slider ? slider->value() : 0);
    }
    // Set from what the mask really holds now: if objects were asked for and none remain, the
    // check mark goes out, and the compression test below sees that.
    setActionQuietly("actionMaskDrawn", VexaScanMask::any(m, VexaScanMask::Painted));
    setActionQuietly("actionMaskObjects", VexaScanMask::any(m, VexaScanMask::Object));
    const int mode = modeWord();
    auto *recording = b.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (recording && vexaModeHas(mode, kScanViewBits) && !vexaModeHas(mode, kCompressionBits)) {
        // Compression must be switched first, because giveMaskToRecording passes the mask on only
        // when it is enabled.
        recording->setCompressionEnabled(on(drawn) || on(objects));
        giveMaskToRecording();
    }
    draw();
}

void VexaScanInMemory::giveMaskToRecording()
{
    auto *recording = bench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (recording && recording->isCompressionEnabled())
        recording->setMask(mask());
}

void VexaScanInMemory::compressionChanged(bool enabled)
{
    auto *recording = bench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (!recording)
        return;
    // The compressor keeps the picture it is given, so "no mask" is one that outlives it too.
    static const QImage none;
    // Both choices are lasting objects, so the panel is given the mask itself and not a temporary
    // copy.
    recording->setMask(enabled && m_scan && m_compressible ? mask() : none);
}
