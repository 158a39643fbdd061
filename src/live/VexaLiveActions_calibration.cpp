// The camera's sensor side as the window sets it up: the project's wavelengths delivered through the spectral
// window and resampling, the spectral window taken from the spectral plot, its lock while the project holds
// images, the camera's bands on the plot once the project holds none, what follows a new frame size, and the
// device calibration actions.
#include "live/VexaLiveActions.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaImage.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaRecCorWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QLocale>

#include <cmath>

namespace {

// Gives the fewest digits that read back as the same double, so 400.5 appears as "400.5" without
// trailing zeros.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Equal to the thousandth of a nanometre, or beyond on the covering side.
bool covers(double outer, double inner, bool below)
{
    // Strict coverage passes at once. Otherwise both values are cut to whole thousandths and
    // compared: a camera starting at 400.0004 still covers a project starting at 400.0, since both
    // become 400000, while 400.002 becomes 400002 and fails.
    return (below ? inner > outer : outer > inner) || qint64(outer * 1000.0) == qint64(inner * 1000.0);
}

} // namespace

// Works in a fixed order: check that the camera's range encloses the project's, ask the user,
// switch resampling off, narrow the spectral window if the camera has one, and finally hand over
// the project's wavelengths as resampling targets. Cameras without ROI support skip the window
// step.
int VexaLiveActions::matchCameraWavelengths()
{
    VexaAcquisition *camera = currentAcquisition;
    VexaProject *project = workbench().project();
    // Only failures write the two error members, with the code repeated in front of the text, as
    // in "-2: Canceled". After a success they keep their earlier values, so callers must go by the
    // return value.
    auto failWith = [this](int code, const QString &text) {
        lastErrorCode = code;
        lastErrorMessage = QStringLiteral("%1: %2").arg(code).arg(text);
        return code;
    };
    // The null tests stand before the isEmpty() and first() calls that depend on them. The first
    // image speaks for the whole project's wavelengths.
    if (!camera || !project || project->images.isEmpty() || !project->images.first()->wavelengths ||
        !camera->wavelengths || camera->wavelengths->isEmpty() || project->images.first()->wavelengths->isEmpty())
        return failWith(-1, QStringLiteral("Camera cannot provide matching wavelengths"));
    const QVector<double> p = *project->images.first()->wavelengths;
    if (!camera->supportsResampling())
        return failWith(-1, QStringLiteral("Cannot set resampling"));
    const QVector<double> &c = *camera->wavelengths;
    // Only the end points are compared, which takes both lists to be in ascending order.
    if (!covers(c.first(), p.first(), true) || !covers(c.last(), p.last(), false))
        return failWith(-1, QStringLiteral("Camera cannot provide matching wavelengths"));
    const bool roi = camera->supportsRoi();
    const QString what = roi ? QStringLiteral("ROI and resampling") : QStringLiteral("resampling");
    const QString text =
        QStringLiteral("Current project wavelengths (%1 .. %2) and camera wavelengths (%3 .. %4) do not match.<br/>"
                       "However, the camera may be able to provide them by setting %5.<br/><br/>Do you want attempt "
                       "to set %5?")
            .arg(shortest(p.first()), shortest(p.last()), shortest(c.first()), shortest(c.last()), what);
    if (workbench().prompts().question(QStringLiteral("Setting camera wavelengths to project wavelengths"), text,
                                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return failWith(-2, QStringLiteral("Canceled"));
    bool enabled = false;
    double start = 0, step = 0, stop = 0;
    int count = 0;
    // The count read here is passed back when resampling is switched off; start, step and stop are
    // passed as zero.
    camera->getResampling(&enabled, &start, &step, &stop, &count);
    if (camera->setResampling(false, 0, 0, 0, count) != 0)
        return failWith(-1, QStringLiteral("Failed to disable resampling: %1").arg(camera->lastErrorMessage));
    if (roi) {
        int v[6] = {0, 0, 0, 0, 0, 0};
        if (camera->getRoiRequirements(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 0)
            return failWith(-1, QStringLiteral("Failed to get ROI requirements: %1").arg(camera->lastErrorMessage));
        // The spectral step is raised to at least 1 because the rounding below divides by it.
        const int fullSpatial = v[2], spectralStep = std::max(1, v[4]), fullSpectral = v[5];
        // The window is opened to the full sensor first and the wavelengths are read again, so
        // that the indices found below count from the sensor's first band and not from the start
        // of an earlier, narrower window.
        if (camera->setRoi(0, 0, fullSpatial, fullSpectral) != 0)
            return failWith(-1, QStringLiteral("Failed to set ROI: %1").arg(camera->lastErrorMessage));
        if (camera->setWavelengthsFromDevice() != 0)
            return failWith(-1, QStringLiteral("Failed to get wavelengths: %1").arg(camera->lastErrorMessage));
        const QVector<double> w = camera->wavelengths ? *camera->wavelengths : QVector<double>();
        int s = -1, e = -1;
        // s ends as the last band at or below the project's first wavelength, e as the first band
        // at or above its last one, so the pair encloses the range. Either stays -1 when no band
        // qualifies.
        for (int i = 0; i < w.size(); ++i) {
            if (w[i] <= p.first())
                s = i;
            if (e < 0 && w[i] >= p.last())
                e = i;
        }
        if (s < 0 || e < 0)
            return failWith(-1, QStringLiteral("Cannot find start and end bands"));
        // The start is rounded down and the length up to multiples of the spectral step, so
        // rounding can only widen the window. With s = 13, e = 50 and a step of 8, m is 8 and n is
        // 8 * ceil(43 / 8) = 48, which takes in bands 8 to 55.
        const int m = int(spectralStep * std::floor(double(s) / spectralStep));
        const int n = int(spectralStep * std::ceil(double(e - m + 1) / spectralStep));
        workbench().displayMessage(
            QStringLiteral("Setting spectral ROI from band %1 to band %2 (%3 bands)").arg(m + 1).arg(e + 1).arg(n));
        if (camera->setRoi(0, m, fullSpatial, n) != 0)
            return failWith(-1, QStringLiteral("Failed to set ROI: %1").arg(camera->lastErrorMessage));
    }
    workbench().displayMessage(QStringLiteral("Setting resampling to project wavelengths"));
    const std::vector<double> targets(p.begin(), p.end());
    // A -2 from the camera is passed on as declined; every other nonzero result becomes -1.
    if (const int r = camera->setResamplingWavelengths(targets))
        return failWith(r == -2 ? -2 : -1, camera->lastErrorMessage);
    return 0;
}

// Locking also acts on the ROI tools of the plot and the frame view, if these exist; unlocking
// just clears the camera's flag.
void VexaLiveActions::setSpectralRoiLocked(bool locked)
{
    if (!currentAcquisition)
        return;
    currentAcquisition->spectralRoiLocked = locked;
    if (!locked)
        return;
    if (auto *plot = workbench().findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        if (plot->roiMode())
            plot->switchToROIMode();
    if (auto *frame = workbench().findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget")))
        frame->cancelROI();
}

// Needs a current camera, which showCameraBands checks before calling. The project owns its
// selection, so the old vector is deleted before a new one, with one true flag per camera band,
// takes its place and goes to the plot.
void VexaLiveActions::selectAllCameraBands(VexaSpectralPlot *plot)
{
    plot->setBandInfo(currentAcquisition->bands, currentAcquisition->wavelengths);
    if (VexaProject *project = workbench().project()) {
        delete project->bandSelection;
        project->bandSelection = new QVector<bool>(currentAcquisition->bands, true);
        plot->setBandSelection(project->bandSelection);
    }
}

void VexaLiveActions::showCameraBands()
{
    if (!currentAcquisition)
        return;
    if (VexaProject *project = workbench().project())
        project->bandCount = currentAcquisition->bands;
    if (auto *plot = workbench().findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        selectAllCameraBands(plot);
}

void VexaLiveActions::cameraFrameGeometryChanged()
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera)
        return;
    VexaWorkbench &bench = workbench();
    // A raw band beyond the new band count moves to the middle: band 150 of a camera that now has
    // 100 bands becomes 50.
    if (camera->rawBand >= camera->bands)
        camera->rawBand = camera->bands / 2;
    const bool cameraShown = vexaModeHas(modeWord(), VexaMode::DeveloperView | VexaMode::CameraMode);
    if (cameraShown)
        if (auto *frame = bench.findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget"))) {
            frame->clearData();
            // Line-scan cameras pass 0 as height; only snapshot cameras have a fixed one.
            frame->setFrameGeometry(camera->width, camera->isSnapshot ? camera->height : 0, camera->bands, false);
        }
    // Must come before the view is updated, because rawImage is dereferenced there.
    createLiveImages();
    if (auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        image->rowOffset = 0;
        // A line-scan camera has no frame height of its own to show, so the view is as high as its
        // number of live lines.
        image->viewSize = QSize(camera->width, camera->isSnapshot ? camera->height : camera->liveLines);
        if (cameraShown)
            image->setImage(*rawImage);
    }
    VexaProject *project = bench.project();
    if (project && project->images.isEmpty()) {
        if (auto *plot = bench.findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
            plot->clear();
        showCameraBands();
    }
    if (auto *acqWidget = bench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget")))
        acqWidget->updateFromAcquisition();
    // References taken for the old frame do not fit the new one: the panel takes them anew.
    if (camera->correction && camera->correction->kind != VexaCorrectionNone)
        if (auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"))) {
            // None is called before Nonuniform, so the panel's last request is for nonuniform
            // correction, whichever kind was set before.
            recording->on_rbCorNone_toggled(true);
            recording->on_rbCorNonuniform_toggled(true);
        }
}

// Turns the wavelength range marked on the plot into a band window. It does nothing without ROI
// mode, ROI support or a marked range, or when the first two wavelengths do not ascend.
void VexaLiveActions::on_actionApplyROIFromSpectralWidget_triggered()
{
    VexaAcquisition *camera = currentAcquisition;
    auto *plot = workbench().findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
    double lo = 0, hi = 0;
    if (!camera || !plot || !plot->roiMode() || !camera->supportsRoi() || !camera->wavelengths ||
        camera->wavelengths->size() < 2 || !(camera->wavelengths->at(1) > camera->wavelengths->at(0)) ||
        !plot->roiRange(&lo, &hi))
        return;
    int x = 0, y = 0, w = 0, h = 0;
    // Position and width across the sensor are read so that they can be passed back unchanged;
    // only the spectral start and length are replaced.
    camera->getRoi(&x, &y, &w, &h);
    const QVector<double> &wl = *camera->wavelengths;
    // The defaults hold when the range reaches past the camera's bands: 0 below the first, the
    // band count above the last. The window is e - s bands long, so s = 10 and e = 20 ask for
    // bands 10 to 19.
    int s = 0, e = camera->bands;
    for (int i = 0; i < wl.size(); ++i)
        if (wl[i] <= lo)
            s = i;
    for (int i = 0; i < wl.size(); ++i)
        if (wl[i] >= hi) {
            e = i;
            break;
        }
    workbench().displayMessage(
        QStringLiteral("Setting ROI from %1 (%2 nm) to %3 (%4 nm)").arg(s).arg(shortest(lo)).arg(e).arg(shortest(hi)));
    if (camera->setRoi(x, s, w, e - s) != 0) {
        workbench().displayMessage(
            QStringLiteral("Failed to set ROI: %1").arg(camera->lastErrorMessage.toHtmlEscaped()));
        plot->setROIInvalid(true);
    }
}

namespace {

// One calibration action: the operation, then its success or failure text (with the camera's message).
template <typename Operation>
void calibrationAction(VexaWorkbench &bench, VexaAcquisition *camera, Operation operation, const QString &success,
                       const char *failure)
{
    // A missing camera or one without calibration support ends the action silently. An operation
    // reports success by returning 0.
    if (!camera || !camera->supportsCalibration())
        return;
    if (operation(camera) == 0)
        bench.displayMessage(success);
    else
        bench.displayMessage(QString::fromLatin1(failure).arg(camera->lastErrorMessage.toHtmlEscaped()));
}

} // namespace

void VexaLiveActions::on_actionClearCalibration_triggered()
{
    calibrationAction(
        workbench(), currentAcquisition, [](VexaAcquisition *c) { return c->clearCalibration(); },
        QStringLiteral("Cleared calibration"), "Failed to clear calibration: %1");
}

void VexaLiveActions::on_actionUploadCalibration_triggered()
{
    calibrationAction(
        workbench(), currentAcquisition, [](VexaAcquisition *c) { return c->uploadCalibration(); },
        QStringLiteral("Uploaded and recalibrated"), "Failed to upload and recalibrate: %1");
}

void VexaLiveActions::on_actionDownloadCalibration_triggered()
{
    calibrationAction(
        workbench(), currentAcquisition, [](VexaAcquisition *c) { return c->downloadCalibration(); },
        QStringLiteral("Downloaded calibration"), "Failed to download calibration: %1");
}

// Does not go through calibrationAction because its success text carries the answer, shown as 1 or
// 0.
void VexaLiveActions::on_actionGetCalibrationStatus_triggered()
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera || !camera->supportsCalibration())
        return;
    bool contains = false;
    if (camera->containsCalibration(&contains) == 0)
        workbench().displayMessage(QStringLiteral("Camera contains calibration: %1").arg(contains ? 1 : 0));
    else
        workbench().displayMessage(
            QStringLiteral("Failed to get calibration status: %1").arg(camera->lastErrorMessage.toHtmlEscaped()));
}

void VexaLiveActions::on_actionGetSensorFrame_triggered()
{
    calibrationAction(
        workbench(), currentAcquisition, [](VexaAcquisition *c) { return c->saveSensorFrame(); },
        QStringLiteral("Saved sensor frame"), "Failed to get sensor frame: %1");
}
