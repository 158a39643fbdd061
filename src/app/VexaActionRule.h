#pragma once

#include <QIcon>

class QAction;
class QMenu;
class QWidget;
class VexaWorkbench;

// Everything the action rule reads, taken once per run: the rule then decides from plain values and never asks
// a panel twice, and tests can hand it any state without building the subsystems behind it.
struct VexaActionInputs {
    // The window.
    int modeWord = 0x111;
    // -1 no camera chosen, 0 chosen and closed, 1 open and idle, 2 acquiring, 3 processing buffered frames.
    int acquisitionState = -1;
    // 0 nothing shown, 1 image preview, 2 spectral cube.
    int displayedImageKind = 0;
    int labelLayer = 0;
    bool batchRunning = false;
    int imageCount = 0;
    int imageRow = -1;
    bool imageSelected = false;
    int classCount = 0;
    int classRow = -1;
    int visualizationRow = -1;
    int currentImage = -1;
    // 0 raw, 1 corrected, 2 decisions, 3 objects, 5 regression.
    int controlledLiveView = 0;
    bool acquisitionControlled = false;
    bool scanInMemory = false;
    // The scan held in memory is BIL with uint16 samples, the one layout the cube compressor takes.
    bool scanInMemoryCompressible = false;
    bool correctedScanInMemory = false;
    bool scanShownCorrected = false;
    int undoCount = 0;
    int redoCount = 0;
    bool showSaturatedAsPattern = true;
    // 0 no crop rectangle, 1 being drawn, 2 rectangle complete.
    int cropState = 0;
    bool bandInformation = false;

    // The project.
    bool hasProject = false;
    int formatId = 0;
    int cameraType = -1;
    bool currentCube = false;
    int labelledSamples = 0;
    bool classifier = false;
    bool canRetrain = false;
    bool enoughTrainingData = false;
    bool segmenterCompiled = false;
    int objSep = 1;
    bool regressor = false;
    bool regressorTrained = false;
    bool regressorModel = false;
    int regressionVariables = 0;
    bool regressionData = false;
    int visualizationImages = 0;
    int objectReportItems = 0;

    // The current acquisition.
    bool acquisition = false;
    bool snapshotCamera = false;
    bool correctionReady = false;
    bool applyCorrection = false;
    bool classifierPrepared = false;
    bool applyClassifier = false;
    bool segmentationPrepared = false;
    bool regressorPrepared = false;
    bool recordingScan = false;
    bool framesQueued = false;

    // The panels and the database.
    bool referencesDefined = false;
    bool scanAllowed = false;
    bool sessionPanel = false;
    bool sessionStarted = false;
    bool sessionPaused = false;
    bool regressionSession = false;
    bool signedIn = false;
    bool qualityRunning = false;
    bool benchmarkRunning = false;
};

// The window's one rule for the enabled, checked and visible states of its actions, the texts and icons of the
// two camera buttons and the start blocks of the camera panels. Its steps run in a fixed order and later ones
// overwrite earlier ones; some only ever switch actions on or only off, so the result also depends on what
// earlier runs left (which is why it works on the live actions rather than computing a fresh state).
class VexaActionRule {
public:
    explicit VexaActionRule(VexaWorkbench &workbench);
    // icons: play, pause, record, stop. maskControl may be null (the edit tool bar has not made it yet).
    void apply(const VexaActionInputs &in, const QIcon icons[4], QWidget *maskControl);

private:
    QAction *action(const char *name);
    QMenu *menu(const char *name);
    bool isOn(const char *name);
    bool isOnAndChecked(const char *name);
    void setOn(const char *name, bool on);
    void setOn(std::initializer_list<const char *> names, bool on);
    void setChecked(const char *name, bool checked);
    void setVisible(const char *name, bool visible);
    void setMenuEnabled(const char *name, bool enabled);
    void setButton(const char *name, const QString &text, const QIcon &icon, bool on);
    void setCameraViewChecked(int index);

    void maskActions(const VexaActionInputs &in, QWidget *maskControl);
    void reset(const VexaActionInputs &in);
    // False when the rule ends with the camera rules (acquiring or draining).
    bool cameraRules(const VexaActionInputs &in, const QIcon icons[4]);
    void cameraButtons(const VexaActionInputs &in, const QIcon icons[4], bool cameraFree);
    void cameraPanels(const VexaActionInputs &in, bool cameraFree, bool scanRecording);
    void cameraViews(const VexaActionInputs &in);
    void projectRules(const VexaActionInputs &in);

    VexaWorkbench &m_workbench;
};
