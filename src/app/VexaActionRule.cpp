/*
 * Turns one snapshot of window, project, camera and session values into the states of the
 * workbench's actions, which it looks up by name. General rules run first, then a reset that can
 * switch a long list of actions off, then the camera rules for formats with a live camera and the
 * project rules, which switch back on what the state allows. The camera rules settle the play and
 * record buttons first, because later steps read their enabled state back from the actions. For
 * live formats the run ends after the camera rules while frames are acquired or drained. Moving a
 * step can therefore change results even when its own conditions stay the same.
 */
#include "app/VexaActionRule.h"

#include "live/VexaAcqWidget.h"
#include "live/VexaRecCorWidget.h"
#include "tools/VexaBenchmarkWidget.h"
#include "tools/VexaQualityWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QMenu>
#include <QSignalBlocker>
#include <QWidget>

namespace {

constexpr int scanView = VexaMode::CameraScanView;             // all of 0x122
constexpr int liveView = VexaMode::CameraLiveView;             // all of 0x121
constexpr int compressionReview = VexaMode::CompressionReview; // all of 0x112

// The values index the icons array handed to apply, so their order has to stay the order in which
// the caller fills it.
enum ButtonIcon { Play, Pause, Record, Stop };

// The exclusive group of the live display, in the order of the controlled live view's values 0 to 3; the
// regression view is value 5.
const char *const cameraViewActions[] = {"actionCameraModeRaw", "actionCameraModeCorrected",
                                         "actionCameraModeDecisions", "actionCameraModeObjects",
                                         "actionCameraModeRegression"};

// Formats for which apply runs the camera rules. All others go straight on to the project rules,
// whatever the acquisition state is.
bool liveCapable(int formatId)
{
    return formatId == 1 || formatId == 16 || formatId == 17 || formatId == 18 || formatId == 19;
}

} // namespace

VexaActionRule::VexaActionRule(VexaWorkbench &workbench) : m_workbench(workbench) {}

// Each user of the result tests it for null, so an action that is not found is skipped and the
// rest of the run goes on.
QAction *VexaActionRule::action(const char *name)
{
    return m_workbench.findKnown<QAction>(QLatin1String(name));
}

QMenu *VexaActionRule::menu(const char *name)
{
    return m_workbench.findKnown<QMenu>(QLatin1String(name));
}

// Reads the live action, so the answer is what the last setOn of this run left or, if no step has
// touched the action yet, what it had before. An action that is not found counts as off.
bool VexaActionRule::isOn(const char *name)
{
    QAction *a = action(name);
    return a && a->isEnabled();
}

// The mark alone is not enough: a checked action keeps its mark when it is disabled, yet counts as
// not on here.
bool VexaActionRule::isOnAndChecked(const char *name)
{
    QAction *a = action(name);
    return a && a->isEnabled() && a->isChecked();
}

void VexaActionRule::setOn(const char *name, bool on)
{
    if (QAction *a = action(name))
        a->setEnabled(on);
}

void VexaActionRule::setOn(std::initializer_list<const char *> names, bool on)
{
    for (const char *name : names)
        setOn(name, on);
}

// Unlike setCameraViewChecked, this lets the action emit its signals when the mark changes, so
// connected handlers run.
void VexaActionRule::setChecked(const char *name, bool checked)
{
    if (QAction *a = action(name))
        a->setChecked(checked);
}

void VexaActionRule::setVisible(const char *name, bool visible)
{
    if (QAction *a = action(name))
        a->setVisible(visible);
}

void VexaActionRule::setMenuEnabled(const char *name, bool enabled)
{
    if (QMenu *m = menu(name))
        m->setEnabled(enabled);
}

// Text, icon and enabled state change together, because the meaning of a camera button depends on
// the state that also decides whether it may be pressed.
void VexaActionRule::setButton(const char *name, const QString &text, const QIcon &icon, bool on)
{
    if (QAction *a = action(name)) {
        a->setText(text);
        a->setIcon(icon);
        a->setEnabled(on);
    }
}

// The index is a position in cameraViewActions, not a live view value: 4 marks the regression
// view, whose value is 5. The other four lose their marks in the same pass.
void VexaActionRule::setCameraViewChecked(int index)
{
    // The marks follow the live processing; they must not switch it again through the handlers, so the
    // group's exclusivity is kept here rather than by the signals.
    for (int i = 0; i < 5; ++i)
        if (QAction *a = action(cameraViewActions[i])) {
            const QSignalBlocker blocker(a);
            a->setChecked(i == index);
        }
}

void VexaActionRule::apply(const VexaActionInputs &in, const QIcon icons[4], QWidget *maskControl)
{
    // 1. - 2.
    setChecked("actionViewSaturatedAsPattern", in.showSaturatedAsPattern);
    // Class row 0 switches these off. The last name is also in the list of reset and no later step
    // switches it on, so whenever the reset takes effect it ends up off for any row.
    setOn({"actionClassEditName", "actionClassRemove", "actionMergeClassTo", "actionClassRandomColor",
           "actionClassExcludeFromTrainingFlip"},
          in.classRow != 0);

    // 3.
    if (in.sessionPanel) {
        // Without a session panel these four actions keep their earlier states. With one, a
        // running session has to be paused before signing out: signed in, started and not paused
        // gives both sign-in and sign-out off.
        setOn({"actionConfigureDatabase", "actionAddUser"}, !in.sessionStarted);
        setOn("actionSignIn", !in.signedIn && !in.sessionStarted);
        setOn("actionSignOut", in.signedIn && (!in.sessionStarted || in.sessionPaused));
    }

    // 4. - 5.
    if (vexaModeHas(in.modeWord, VexaMode::SubMode2))
        maskActions(in, maskControl);
    reset(in);

    // 6.
    setVisible("actionExportSpecimToVantelorFormat", in.formatId == 1);
    setVisible("actionExportToVantelorFormat", in.formatId == 10);
    setVisible("actionExportImagesAndProjectInROI", in.formatId == 19);
    // For live formats the camera rules decide both menus again from the acquisition state. What
    // is set here lasts only for the other formats, where it is off.
    setMenuEnabled("menuSource", in.formatId == 19);
    setMenuEnabled("menuSetSource", in.formatId == 19);

    // 7.
    setOn("actionModeOperator", in.sessionPanel && !in.sessionStarted);

    // 8. - 10.
    if (liveCapable(in.formatId) && !cameraRules(in, icons))
        return;
    // Reached by formats without camera rules and by live ones whose camera is closed or idle. The
    // return above also skips undo and redo, which then keep the states of an earlier run.
    if (in.hasProject)
        projectRules(in);

    // 11.
    setOn("actionUndoLastStroke", in.undoCount > 1);
    // One entry is enough for redo, while undo needs two: an undo count of 1 leaves undo off.
    setOn("actionRedoLabelStroke", in.redoCount > 0);
}

// Called in sub-mode 2 only; in other modes the mask actions and the control keep whatever they
// had.
void VexaActionRule::maskActions(const VexaActionInputs &in, QWidget *maskControl)
{
    if (in.scanInMemory && in.scanInMemoryCompressible) {
        setOn({"actionViewForegroundMask", "actionMaskDrawn"}, true);
        setOn("actionMaskObjects", in.classifier && in.segmenterCompiled);
        // Has to follow the setOn for actionMaskObjects, whose fresh state it reads. The control
        // is enabled only with a classifier, a compiled segmenter and the action checked.
        if (maskControl)
            maskControl->setEnabled(isOnAndChecked("actionMaskObjects"));
        setOn("actionClearMask", true);
    } else {
        setOn({"actionViewForegroundMask", "actionMaskDrawn", "actionMaskObjects", "actionClearMask"}, false);
        if (maskControl)
            maskControl->setEnabled(false);
    }
}

// If any one condition holds, the whole list goes off; if none holds, nothing is touched and the
// actions carry over from earlier runs. Example: an idle camera with a project, a displayed and
// selected image, no batch and no review leaves the list alone, and dropping the selection
// switches it all off.
void VexaActionRule::reset(const VexaActionInputs &in)
{
    const int s = in.acquisitionState;
    // State 2 is enough by itself, even with an image selected; state 1 counts only without a
    // selection. State 3 is no condition of its own.
    const bool holds = !in.hasProject || in.displayedImageKind == 0 || in.batchRunning || s == 2 ||
                       (s == 1 && !in.imageSelected) || vexaModeHas(in.modeWord, compressionReview);
    if (!holds)
        return;
    // An action added to this list also needs a later step that switches it on, or the rule leaves
    // it off. Names that are not listed, such as the zoom, undo and redo actions, pass through the
    // reset unchanged.
    setOn({"actionFileSaveProject",
           "actionFileSaveProjectAs",
           "actionFileRemoveImages",
           "actionSetImageAsTest",
           "actionFlagImageAsTraining",
           "actionFlagImageAsTest",
           "actionFlagPercImagesAsTesting",
           "actionObjLabSetImageAsTemplate",
           "actionViewImagePreview",
           "actionViewSpectralCube",
           "actionPreviousView",
           "actionViewLabelsNone",
           "actionViewLabels",
           "actionViewLabelsDecisions",
           "actionViewErrors",
           "actionViewRegression",
           "actionViewObjectLabels",
           "actionViewVisualization",
           "actionObjects",
           "actionPreviousLabelLayer",
           "actionApplyPipelineToObjects",
           "actionTrainClassifier",
           "actionRetrainClassifier",
           "actionReRunExecution",
           "actionClassifierPreprocessing",
           "actionRejectUnseen",
           "actionViewSetMaxValue",
           "actionLabelRegionToCurrentClass",
           "actionCreateWhiteReference",
           "actionClearCurrentImageLabels",
           "actionClassForegroundFlip",
           "actionClassExcludeFromTrainingFlip",
           "actionUseThisClass",
           "actionResetBandSelection",
           "actionClearBandSelection",
           "actionViewShowMinMaxSpectra",
           "actionCopySpectralPlotToClipboard",
           "actionExportForVantelorVexaRuntime",
           "actionExport54PipelineSinglePrecision",
           "actionExport54PipelineDoublePrecision",
           "actionExport52PipelineDoublePrecision",
           "actionExportAsCubertPlugin",
           "actionExportAsCubertVexaPlugin",
           "actionClassExportData",
           "actionExportCube",
           "actionExportResults",
           "actionExportVisualization",
           "actionExportObjectResults",
           "actionExportLabelImages",
           "actionExportRegResults",
           "actionExportRegImages",
           "actionExportVisFloatImage",
           "actionExportObjRep",
           "actionExportObjRepXML",
           "actionExportObjectLabels",
           "actionExportENVICubes",
           "actionExportENVICube_convertBIL_u16",
           "actionExportBinnedENVICubes",
           "actionExportPreprocessedCube",
           "actionExportSpecimToVantelorFormat",
           "actionExportRegionsAsCubes",
           "actionResetCostMatrix",
           "actionRandomSeed",
           "actionCropMode",
           "actionCropCube",
           "actionUncropCube",
           "actionRotateRight",
           "actionRotateLeft",
           "actionExportDecisionImages",
           "actionImportLabelImage",
           "actionAcqBandReductionInCamera",
           "actionAcqInitialize",
           "actionAcqStart",
           "actionAcqStop",
           "actionAcqCloseDevice",
           "actionAcqVisualizeOutput",
           "actionAcqVisualizeWaterfall",
           "actionAcqBeltView",
           "actionAcqScanView",
           "actionAcqLiveView",
           "actionAcqApplyCorrection",
           "actionAcqApplyClassifier",
           "actionAcqObjectSegmentation",
           "actionAcqVisualizeRegressionOutput",
           "actionAcqShowRegPerPixel",
           "actionAddPointAnnotation",
           "actionRemovePointAnnotation",
           "actionRemovePointAnnInImages",
           "actionRegMakeDataSet",
           "actionRegExportData",
           "actionRegApplyToData",
           "actionRegApplyToImage",
           "actionRegSelectModel",
           "actionRegRetrainModel",
           "actionRegImportPointMetaData",
           "actionSetPointRadius",
           "actionRegClearCache",
           "actionObjectConfmat",
           "actionObjConfmatSetIoU",
           "actionObjConfmatShowLog",
           "actionModeCamera",
           "actionCameraPlayPause",
           "actionCameraRecordStop",
           "actionCameraModeRaw",
           "actionCameraModeCorrected",
           "actionCameraModeDecisions",
           "actionCameraModeObjects",
           "actionCameraModeRegression"},
          false);
}

bool VexaActionRule::cameraRules(const VexaActionInputs &in, const QIcon icons[4])
{
    const int s = in.acquisitionState;
    const bool operatorView = vexaModeHas(in.modeWord, VexaMode::OperatorView);
    // Queued frames or a running quality or benchmark measurement keep the camera busy even when
    // its state is idle. The buttons, closing the device and the image list all depend on this one
    // value.
    const bool cameraFree = in.acquisition && !in.framesQueued && !in.qualityRunning && !in.benchmarkRunning;
    // The recording flag alone does not mean a scan: outside the scan view cameraButtons uses the
    // same flag to offer Stop on the record button.
    const bool scanRecording = in.acquisition && vexaModeHas(in.modeWord, scanView) && in.recordingScan;

    // The acquisition actions by state; the start and stop entries follow the play button, so it comes first.
    cameraButtons(in, icons, cameraFree);
    // In state 0 without a prepared classifier neither branch runs, and the action keeps what
    // reset or an earlier run left.
    if (s == 0 && in.classifierPrepared)
        setOn("actionAcqBandReductionInCamera", true);
    else if (s != 0)
        setOn("actionAcqBandReductionInCamera", false);
    setOn("actionAcqInitialize", s == 0);
    // Start and stop need different states, so they are never on together. Both follow the play
    // button: in the scan view, missing references disable play and with it start.
    setOn("actionAcqStart", s == 1 && isOn("actionCameraPlayPause"));
    setOn("actionAcqStop", s == 2 && isOn("actionCameraPlayPause"));
    setOn("actionAcqCloseDevice", s == 1 && cameraFree);
    setOn({"actionAcqVisualizeOutput", "actionAcqScanView"}, s >= 1);
    // The recording flag is ignored while the camera is idle. In states 2 and 3 a scan being
    // recorded switches both off.
    setOn({"actionAcqVisualizeWaterfall", "actionAcqBeltView"},
          s >= 1 && !in.snapshotCamera && (s == 1 || !scanRecording));
    setOn("actionAcqLiveView", s >= 1 && in.snapshotCamera);
    setOn("actionAcqApplyCorrection", s >= 1 && in.correctionReady);
    setOn("actionAcqApplyClassifier", s >= 1 && in.classifierPrepared);
    // Asks that the classifier is applied as well as prepared, which is stricter than the
    // condition for the objects view in cameraViews.
    setOn("actionAcqObjectSegmentation",
          s >= 1 && in.classifierPrepared && in.applyClassifier && in.segmentationPrepared);
    // With an open camera and no prepared regressor neither branch runs, so both actions keep
    // their states.
    if (s < 1)
        setOn({"actionAcqVisualizeRegressionOutput", "actionAcqShowRegPerPixel"}, false);
    else if (in.regressorPrepared)
        setOn({"actionAcqVisualizeRegressionOutput", "actionAcqShowRegPerPixel"}, true);
    // With no camera chosen yet, the menu is still available if the project has a camera type
    // other than -1.
    setMenuEnabled("menuSource", (s == -1 && in.cameraType != -1) || s == 0);
    setOn("actionAcqFindSources", s == -1);
    setOn("actionAcqUnloadPlugins", s <= 0);
    setMenuEnabled("menuSetSource", s <= 0 && in.formatId == 19);
    // The operator view with a started session switches the camera mode off, except in state 3:
    // the same session gives off in state 2 and on in state 3.
    setOn("actionModeCamera", s >= 0 && (s == 3 || !(operatorView && in.sessionStarted)));

    if (s <= 0) {
        setOn({cameraViewActions[0], cameraViewActions[1], cameraViewActions[2], cameraViewActions[3],
               cameraViewActions[4]},
              false);
        // Compression review brings back the views of the scans in memory after all five were
        // switched off. The mark moves only if the version shown is in memory: with a raw scan
        // alone and scanShownCorrected set, neither branch runs and the marks stay.
        if (vexaModeHas(in.modeWord, compressionReview)) {
            setOn("actionCameraModeRaw", in.scanInMemory);
            setOn("actionCameraModeCorrected", in.correctedScanInMemory);
            if (in.scanInMemory && !in.scanShownCorrected)
                setCameraViewChecked(0);
            else if (in.correctedScanInMemory && in.scanShownCorrected)
                setCameraViewChecked(1);
        }
        if (QWidget *list = m_workbench.findKnown<QWidget>(QStringLiteral("imageListWidget")))
            list->setEnabled(true);
        setOn("actionModeImages", true);
        // Replaces the value from step 7: for a closed camera the operator mode depends only on
        // whether one is chosen, not on the session.
        setOn("actionModeOperator", s == 0);
        return true;
    }

    // Both calls read live actions: the panels need the play and record buttons, the views need
    // the correction, classifier and regression actions. They have to stay below the lines that
    // set those.
    cameraPanels(in, cameraFree, scanRecording);
    cameraViews(in);

    // A scan being recorded in state 2 locks the image list, while a recording in the live view
    // leaves it enabled as long as the camera is free.
    const bool listEnabled = cameraFree && !(s == 2 && scanRecording);
    if (QWidget *list = m_workbench.findKnown<QWidget>(QStringLiteral("imageListWidget")))
        list->setEnabled(listEnabled);
    setOn("actionModeImages", listEnabled);
    setOn("actionModeOperator",
          isOn("actionCameraPlayPause") && in.sessionPanel && !in.sessionStarted && !(s == 2 && scanRecording));

    // Comes after all acquisition actions have their final states; the project rules do not change
    // them.
    if (auto *panel = m_workbench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget")))
        panel->updateActions();
    return s == 1;
}

void VexaActionRule::cameraButtons(const VexaActionInputs &in, const QIcon icons[4], bool cameraFree)
{
    const int s = in.acquisitionState;
    const bool inScanView = vexaModeHas(in.modeWord, scanView);
    const char *play = "actionCameraPlayPause";
    const char *record = "actionCameraRecordStop";
    // Review is tested before the closed camera, so its save button is on in states -1 and 0 too,
    // and it does not wait for a free camera.
    if (s <= 1 && vexaModeHas(in.modeWord, compressionReview)) {
        setButton(play, QStringLiteral("Scan"), icons[Play], false);
        setButton(record, QStringLiteral("Save and continue"), icons[Record], true);
    } else if (s <= 0) {
        // Only the enabled state changes; texts and icons stay as they last were.
        setOn({play, record}, false);
    } else if (s == 1) {
        // Asks for the mark only. This action's enabled state is set after cameraButtons returns
        // and may still be off from reset, so isOnAndChecked would read an outdated state here.
        QAction *scanViewAction = action("actionAcqScanView");
        if (inScanView ||
            (vexaModeHas(in.modeWord, VexaMode::ImagesMode) && scanViewAction && scanViewAction->isChecked())) {
            // In the scan view the references are needed for the scan itself. In the live view
            // below only recording needs them, and playing needs just a free camera.
            setButton(play, QStringLiteral("Scan"), icons[Play], cameraFree && in.referencesDefined);
            setButton(record, QStringLiteral("Save"), icons[Record], cameraFree && in.scanAllowed);
        } else {
            setButton(play, QStringLiteral("Play"), icons[Play], cameraFree);
            setButton(record, QStringLiteral("Record"), icons[Record], cameraFree && in.referencesDefined);
        }
    } else if (inScanView) {
        // Acquiring or draining a scan: the play button stops it, saving waits for the end.
        setButton(play, QStringLiteral("Stop"), icons[Stop], s == 2 && cameraFree);
        setButton(record, QStringLiteral("Save"), icons[Record], false);
    } else {
        // Pause is off during a recording, which is ended with the record button, and that Stop
        // does not ask for references. In state 3 both buttons are off, in this view and in the
        // scan view.
        setButton(play, QStringLiteral("Pause"), icons[Pause], s == 2 && cameraFree && !in.recordingScan);
        if (in.recordingScan)
            setButton(record, QStringLiteral("Stop"), icons[Stop], s == 2 && cameraFree);
        else
            setButton(record, QStringLiteral("Record"), icons[Record], s == 2 && cameraFree && in.referencesDefined);
    }
}

void VexaActionRule::cameraPanels(const VexaActionInputs &in, bool cameraFree, bool scanRecording)
{
    const int s = in.acquisitionState;
    const bool playOff = !isOn("actionCameraPlayPause");
    // These values block everything and stand for state 3, the one state besides 1 and 2 with
    // which this is called.
    bool acquisitionBlocked = true;
    bool toolsBlocked = true;
    int forcedTab = 0;
    bool referencesBlocked = true;
    bool recordBlocked = true;
    if (s == 1 || s == 2) {
        // A running quality or benchmark measurement makes the camera busy, which switches play
        // off and so blocks the acquisition and tool panels. A scan being recorded adds a block
        // for the tools only.
        acquisitionBlocked = playOff;
        toolsBlocked = playOff || (s == 2 && scanRecording);
        forcedTab = in.qualityRunning ? -1 : 0;
        referencesBlocked = !cameraFree || (s == 2 && scanRecording);
        // The guarding button depends on the mode: in the live view it is the record button, in
        // the scan view the play button, since that one starts the scan. A mode word that matches
        // neither leaves recording unblocked.
        recordBlocked = (vexaModeHas(in.modeWord, liveView) && !isOn("actionCameraRecordStop")) ||
                        (vexaModeHas(in.modeWord, scanView) && playOff);
    }
    if (auto *panel = m_workbench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget")))
        panel->setStartBlocked(acquisitionBlocked);
    if (auto *panel = m_workbench.findKnown<VexaBenchmarkWidget>(QStringLiteral("benchmarkWidget")))
        panel->setStartBlocked(toolsBlocked);
    if (auto *panel = m_workbench.findKnown<VexaQualityWidget>(QStringLiteral("qualityWidget")))
        panel->setStartBlocked(toolsBlocked, forcedTab);
    if (auto *panel = m_workbench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"))) {
        panel->setReferencesBlocked(referencesBlocked);
        panel->setRecordBlocked(recordBlocked);
    }
}

void VexaActionRule::cameraViews(const VexaActionInputs &in)
{
    const int s = in.acquisitionState;
    const bool operatorView = vexaModeHas(in.modeWord, VexaMode::OperatorView);
    const bool inScanView = vexaModeHas(in.modeWord, scanView);
    const bool subMode2 = vexaModeHas(in.modeWord, VexaMode::SubMode2);
    // The scan view, or for an idle camera any view of sub-mode 2.
    const bool scanCase = s == 1 ? subMode2 : inScanView;
    // In the operator view the processed views wait for a started session; in other views they do
    // not.
    const bool developerOrStarted = !operatorView || in.sessionStarted;
    const bool correctionOn = isOn("actionAcqApplyCorrection");
    const bool classifierOn = isOn("actionAcqApplyClassifier");

    // Raw is withdrawn only when the acquisition is controlled and correction is on. A scan in
    // memory in sub-mode 2 brings it back even then.
    setOn("actionCameraModeRaw", !(in.acquisitionControlled && correctionOn) || (subMode2 && in.scanInMemory));
    // In an idle scan view a ready correction is not enough and only a corrected scan in memory
    // offers this view. While the scan runs in state 2, the correction counts again.
    setOn("actionCameraModeCorrected",
          (correctionOn && developerOrStarted && (!inScanView || s == 2)) || (in.correctedScanInMemory && scanCase));
    setOn("actionCameraModeDecisions", classifierOn && developerOrStarted);
    // Looks at the prepared parts instead of actionAcqObjectSegmentation, so the view is offered
    // even while the classifier is not applied.
    setOn("actionCameraModeObjects", in.classifierPrepared && in.segmentationPrepared && developerOrStarted);
    setOn("actionCameraModeRegression",
          isOn("actionAcqVisualizeRegressionOutput") && (!operatorView || (in.sessionStarted && in.regressionSession)));

    if (scanCase) {
        // A scan in memory goes by how it is shown, and only without one does the live setting
        // count: a raw scan on show marks 0 even if applyCorrection is set.
        const bool corrected = in.scanInMemory ? in.scanShownCorrected : in.applyCorrection;
        setCameraViewChecked(corrected ? 1 : 0);
    } else if (operatorView) {
        // Values 0 to 3 are already positions in the group and 5 becomes position 4. Another
        // value, such as 4, leaves the marks as they are.
        const int view = in.controlledLiveView;
        if (view >= 0 && view <= 3)
            setCameraViewChecked(view);
        else if (view == 5)
            setCameraViewChecked(4);
    } else if (isOnAndChecked("actionAcqApplyClassifier") && isOnAndChecked("actionAcqVisualizeRegressionOutput")) {
        // The first match wins, from regression down to raw: with classifier, regression and
        // segmentation all on and checked, the mark goes to 4 and not to 3. Without the classifier
        // the other two are ignored and correction decides.
        setCameraViewChecked(4);
    } else if (isOnAndChecked("actionAcqApplyClassifier") && isOnAndChecked("actionAcqObjectSegmentation")) {
        setCameraViewChecked(3);
    } else if (isOnAndChecked("actionAcqApplyClassifier")) {
        setCameraViewChecked(2);
    } else if (isOnAndChecked("actionAcqApplyCorrection")) {
        setCameraViewChecked(1);
    } else {
        setCameraViewChecked(0);
    }
}

// Many conditions here only switch on, so when one stops holding, its actions go off through
// reset. A condition that must also act without a reset has to be passed to setOn as the value, as
// some steps below do.
void VexaActionRule::projectRules(const VexaActionInputs &in)
{
    const int s = in.acquisitionState;
    const bool review = vexaModeHas(in.modeWord, compressionReview);
    // With an open camera, work on images needs one selected in the project; with a closed camera
    // it needs no selection.
    const bool imageWork = s < 1 || in.imageSelected;

    // 1. - 2.
    if (in.formatId == 1)
        setOn("actionCreateWhiteReference", true);
    // The two previous-view actions appear only in the branch that switches on, because reset has
    // already switched them off for review and for an idle camera without a selection.
    if ((s >= 1 && !in.imageSelected) || review) {
        setOn({"actionViewImagePreview", "actionViewSpectralCube", "actionViewLabelsNone", "actionViewLabels",
               "actionRotateRight", "actionRotateLeft"},
              false);
    } else {
        setOn({"actionViewImagePreview", "actionViewSpectralCube", "actionViewLabelsNone", "actionViewLabels",
               "actionRotateRight", "actionRotateLeft", "actionPreviousView", "actionPreviousLabelLayer"},
              true);
    }
    setOn({"actionViewZoomIn", "actionViewZoomOut", "actionViewZoom100"}, true);

    // 3. - 5.
    if (in.classCount >= 1 && imageWork)
        setOn("actionClassForegroundFlip", true);
    if (in.labelLayer == 1 || in.labelLayer == 2)
        setOn("actionUseThisClass", true);
    if (in.imageCount >= 1 && imageWork) {
        setOn({"actionViewObjectLabels", "actionObjLabSetImageAsTemplate", "actionFileSaveProject",
               "actionFileSaveProjectAs", "actionExportVisualization", "actionImportLabelImage"},
              true);
        // Set in both directions, unlike its neighbours: on the label layer, class row 1 gives on
        // and row 0 gives off.
        setOn("actionLabelRegionToCurrentClass", in.labelLayer == 1 && in.classRow > 0);
        if (in.imageRow >= 0)
            setOn({"actionFileRemoveImages", "actionSetImageAsTest", "actionFlagImageAsTraining",
                   "actionFlagImageAsTest", "actionFlagPercImagesAsTesting"},
                  true);
    }
    setOn("actionViewVisualization", in.visualizationRow >= 0 && imageWork);

    // 6. Cropping needs a cube of the project's own images, which a live camera does not give.
    if (in.formatId != 4 && s < 1) {
        setOn("actionCropMode", true);
        // Crop state 1, a rectangle still being drawn, matches neither branch, so the action keeps
        // its state.
        if (in.cropState == 0)
            setOn("actionCropCube", false);
        else if (in.cropState == 2)
            setOn("actionCropCube", true);
        setOn("actionUncropCube", true);
    }
    // Has to follow the block above, which it overrides when there is no current image.
    if (in.currentImage == -1)
        setOn({"actionCropMode", "actionUncropCube"}, false);

    // 7.
    if (in.labelledSamples > 0)
        setOn({"actionClassExportData", "actionExportLabelImages"}, true);
    // The exports are nested: a cube first, then a classifier, then a compiled segmenter or a
    // trained regressor. A trained regressor without a classifier switches on no regression export
    // here.
    if (in.currentCube) {
        setOn({"actionExportCube", "actionExportENVICubes", "actionExportENVICube_convertBIL_u16",
               "actionExportBinnedENVICubes", "actionExportPreprocessedCube", "actionExportSpecimToVantelorFormat",
               "actionExportRegionsAsCubes"},
              true);
        if (in.classifier) {
            setOn({"actionExportDecisionImages", "actionExportResults", "actionExportVisualization"}, true);
            if (in.segmenterCompiled)
                setOn({"actionExportObjectResults", "actionExportObjectLabels"}, true);
            if (in.regressorTrained)
                setOn({"actionExportRegResults", "actionExportRegImages"}, true);
        }
        // These need the cube and at least one item, but no classifier.
        if (in.visualizationImages >= 1)
            setOn("actionExportVisFloatImage", true);
        if (in.objectReportItems >= 1)
            setOn({"actionExportObjRep", "actionExportObjRepXML"}, true);
    }

    // 8.
    if (s >= 1 && !in.imageSelected) {
        // An open camera without a selected image ends the rule here, so the band actions and the
        // marks for view and label layer below stay as they were.
        setOn({"actionTrainClassifier", "actionClassifierPreprocessing", "actionRetrainClassifier",
               "actionReRunExecution", "actionRejectUnseen", "actionConfmatRedraw", "actionRandomSeed"},
              false);
        return;
    }
    setOn({"actionTrainClassifier", "actionClassifierPreprocessing"}, in.enoughTrainingData);
    if (!in.classifier) {
        setOn({"actionViewLabelsDecisions", "actionViewErrors", "actionRetrainClassifier", "actionReRunExecution",
               "actionRejectUnseen", "actionConfmatRedraw", "actionRandomSeed"},
              false);
    } else {
        // Training data is enough for a first training; retraining also needs canRetrain.
        setOn("actionRetrainClassifier", in.enoughTrainingData && in.canRetrain);
        setOn({"actionReRunExecution", "actionRejectUnseen", "actionViewLabelsDecisions", "actionViewErrors",
               "actionObjects"},
              true);
        // Follows the count in both directions: removing the last regression variable switches
        // these off without a reset.
        setOn({"actionAddPointAnnotation", "actionRemovePointAnnotation", "actionRemovePointAnnInImages",
               "actionRegMakeDataSet", "actionRegImportPointMetaData", "actionSetPointRadius"},
              in.regressionVariables >= 1);
        setOn({"actionRegClearCache", "actionExportForVantelorVexaRuntime", "actionExport54PipelineSinglePrecision",
               "actionExport54PipelineDoublePrecision", "actionExport52PipelineDoublePrecision",
               "actionExportAsCubertPlugin", "actionExportAsCubertVexaPlugin", "actionResetCostMatrix",
               "actionConfmatRedraw", "actionRandomSeed"},
              true);
        if (in.regressionData)
            setOn({"actionRegExportData", "actionRegRetrainModel", "actionRegSelectModel"}, true);
        if (in.regressorModel)
            setOn({"actionRegApplyToData", "actionRegApplyToImage"}, true);
        if (in.segmenterCompiled)
            setOn({"actionObjectConfmat", "actionObjConfmatSetIoU", "actionObjConfmatShowLog"}, true);
    }
    // Stands outside the classifier branch, so a trained regressor alone is enough to apply
    // regression to an image.
    if (in.regressorTrained)
        setOn({"actionViewRegression", "actionRegApplyToImage"}, true);
    if (in.bandInformation)
        setOn({"actionResetBandSelection", "actionClearBandSelection", "actionViewShowMinMaxSpectra",
               "actionCopySpectralPlotToClipboard"},
              true);
    // Kind 0, nothing shown, leaves both marks alone.
    if (in.displayedImageKind == 2)
        setChecked("actionViewSpectralCube", true);
    else if (in.displayedImageKind == 1)
        setChecked("actionViewImagePreview", true);
    // Comes after the band block and has the last word on actionViewShowMinMaxSpectra: band
    // information without a current cube ends with it off.
    setOn({"actionViewNextBand", "actionViewPreviousBand", "actionViewSetMaxValue", "actionViewShowMinMaxSpectra"},
          in.currentCube);

    // The position in the table is the labelLayer value, so 3 marks actionObjects and 6 marks
    // actionViewVisualization. The order must not change, and a new layer also needs the range
    // check below extended.
    const char *const layerActions[] = {"actionViewLabelsNone",    "actionViewLabels",      "actionViewLabelsDecisions",
                                        "actionObjects",           "actionViewErrors",      "actionViewRegression",
                                        "actionViewVisualization", "actionViewObjectLabels"};
    if (in.labelLayer >= 0 && in.labelLayer <= 7)
        setChecked(layerActions[in.labelLayer], true);
    // Layer 1 always allows clearing, layer 3 only when objSep is 2, so its default of 1 switches
    // the action off. On other layers the action keeps its state.
    if (in.labelLayer == 1)
        setOn("actionClearCurrentImageLabels", true);
    else if (in.labelLayer == 3)
        setOn("actionClearCurrentImageLabels", in.objSep == 2);
}
