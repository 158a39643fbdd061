// The window's side of a live session: the session panel decides; these slots drive the camera and the view.

#include "live/VexaLiveActions.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>

namespace {

// Null when the workbench has no such widget registered, so callers test the result before they
// touch the view.
VexaImageWidget *imageView(VexaWorkbench &bench)
{
    return bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
}

} // namespace

// The slot is found by name at run time. Renaming it on the window still compiles here, and the
// call then does nothing but log a warning.
void VexaLiveActions::stopAcquisitionForSession()
{
    QMetaObject::invokeMethod(workbench().dialogParent(), "stopAcquisitionOrRecording");
}

// The rectangles drawn for the session go, and the view's tool before the pause comes back.
void VexaLiveActions::endSessionAnnotation()
{
    VexaWorkbench &bench = workbench();
    VexaImageWidget *image = imageView(bench);
    if (!image)
        return;
    image->sessionRects.clear();
    // The old tool comes back only while the session tool is still selected. A tool picked by hand
    // during the pause stays.
    if (image->tool == SessionRect)
        image->tool = image->previousTool;
    image->update();
    // Undoes the connect made in pauseSession, so regions drawn outside a pause no longer reach
    // the session panel.
    if (auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget")))
        QObject::disconnect(image, &VexaImageWidget::sessionAnnotateRegion, session, &VexaSessionWidget::annotate);
}

// Starts the acquisition twice. The first run only gets the processing steps prepared, so that a
// missing one can be refused by name. The second is the session itself and returns when the
// acquisition ends.
void VexaLiveActions::startSession()
{
    VexaWorkbench &bench = workbench();
    // Events run during the trial start and the camera can be destroyed in them. The guarded
    // pointer then turns null, which is tested right after the trial.
    QPointer<VexaAcquisition> camera = currentAcquisition;
    // Nothing may start, and nothing in the panel change, without a camera.
    if (!camera) {
        bench.displayMessage(QStringLiteral("<font color=\"red\">No camera to run a session on</font>"));
        return;
    }
    auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    const bool regression = session && session->isRegressionSession();
    if (VexaImageWidget *image = imageView(bench))
        image->tool = RegionHover;

    // The trial start prepares correction, classifier, segmentation and regression and stops at once.
    const QMetaObject::Connection trial =
        connect(camera, &VexaAcquisition::acquisitionStarted, this, &VexaLiveActions::stopAcquisitionForSession);
    on_actionAcqStart_triggered();
    // Must go before the real start, or acquisitionStarted would end that run at once as well.
    disconnect(trial);
    if (!camera)
        return;

    // No correction, or one of kind none, is a valid choice and is not held against the session.
    // Only a chosen correction that could not be prepared refuses it.
    const bool corrected = camera->correction && camera->correction->kind != VexaCorrectionNone;
    const char *refusal = nullptr;
    if (corrected && !camera->correctionPrepared)
        refusal = "Unable to apply correction";
    else if (!camera->classifierReady)
        refusal = "Unable to apply classifier";
    else if (!camera->objectSegmentationAvailable)
        refusal = "Unable to apply segmentation";
    else if (regression && !camera->hasRegressor)
        refusal = "Unable to apply regression";
    // The first failed step in the chain gives the message. The menu actions and the saved view
    // are still untouched at this point.
    if (refusal) {
        bench.displayMessage(QStringLiteral("<font color=\"red\">%1</font>").arg(QLatin1String(refusal)));
        return;
    }

    auto check = [&bench](const char *name, bool on) {
        if (QAction *a = bench.action(QLatin1String(name)))
            a->setChecked(on);
    };
    check("actionAcqApplyCorrection", corrected);
    check("actionAcqApplyClassifier", true);
    check("actionAcqObjectSegmentation", true);
    check("actionAcqVisualizeRegressionOutput", regression);
    if (camera->isSnapshot)
        check("actionAcqShowRegPerPixel", regression);

    // Takes back the view that stopSession put away. View 1 needs correction and view 5 needs the
    // regression output; without them the view falls to 0, and 0 becomes 1 when correction is on.
    // A saved 5 with regression off and correction on therefore goes 5, 0, 1.
    cameraView = savedCameraView;
    QAction *applyCorrection = bench.action(QStringLiteral("actionAcqApplyCorrection"));
    QAction *showRegression = bench.action(QStringLiteral("actionAcqVisualizeRegressionOutput"));
    const bool correctionOn = applyCorrection && applyCorrection->isChecked();
    if ((cameraView == 1 && !correctionOn) || (cameraView == 5 && !(showRegression && showRegression->isChecked())))
        cameraView = 0;
    if (cameraView == 0 && correctionOn)
        cameraView = 1;
    bench.updateActions();
    if (regression && objectsImage && camera->regressionImage)
        objectsImage->setColorTable(camera->regressionImage->colorTable());
    // Sent ahead of the start, because the next call does not return until the session's
    // acquisition is over.
    workerBroadcast(QStringLiteral("session start"));
    // The real start: the loop runs here until the acquisition stops.
    on_actionAcqStart_triggered();
}

// The view is saved before it is set to 0, since startSession restores it from savedCameraView.
// Annotation ends here too, as a session can be stopped while paused.
void VexaLiveActions::stopSession()
{
    stopAcquisitionForSession();
    workerBroadcast(QStringLiteral("session stop"));
    savedCameraView = cameraView;
    cameraView = 0;
    workbench().updateActions();
    endSessionAnnotation();
}

void VexaLiveActions::pauseSession()
{
    VexaWorkbench &bench = workbench();
    stopAcquisitionForSession();
    workerBroadcast(QStringLiteral("session pause"));
    VexaImageWidget *image = imageView(bench);
    auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    if (!image || !session)
        return;
    // On a second pause in a row the tool is already SessionRect. Saving it again would lose the
    // tool to go back to.
    if (image->tool != SessionRect)
        image->previousTool = image->tool;
    image->tool = SessionRect;
    // The unique connection keeps repeated pauses from delivering one drawn region to the panel
    // several times.
    connect(image, &VexaImageWidget::sessionAnnotateRegion, session, &VexaSessionWidget::annotate,
            Qt::UniqueConnection);
}

// Annotation is closed and the workers are told first, because the start holds control until the
// acquisition stops. There is no trial run here, unlike in startSession.
void VexaLiveActions::resumeSession()
{
    endSessionAnnotation();
    workerBroadcast(QStringLiteral("session resume"));
    on_actionAcqStart_triggered();
}

void VexaLiveActions::sessionAddAnnotationRegion(QRect region)
{
    VexaImageWidget *image = imageView(workbench());
    if (!image)
        return;
    // The rectangles pile up over the pause and are cleared together in endSessionAnnotation.
    image->sessionRects.append(region);
    image->repaint();
}
