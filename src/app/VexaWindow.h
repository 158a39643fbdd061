/*
 * Receives the user's commands, panel events and drag or close events for the main window and
 * passes the work on, keeping little logic of its own. A form action fires, Qt calls the slot
 * bound to it, and the slot hands over to the actions object of its subsystem. Progress and log
 * requests take a round trip: they go to the workbench, and its signals come back to be drawn by
 * the window's own widgets. The docks, panels and action groups are shared through public pointers
 * that start null, so construction order matters: prompt service and workbench first, then the
 * actions objects, with a panel in place before anything reaches for it.
 */
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QModelIndex>
#include <QRect>
#include <QRgb>
#include <QStringList>
#include <QVector>

#include <memory>

#include "views/ui/VexaColorMapEditWidget.h"

// A bare declaration is enough for a class that appears here only behind a pointer or reference,
// and it spares users of this header a rebuild when that class changes. Types that slots take by
// value, such as QModelIndex and QRect, need their full headers, because the code moc generates
// has to pass copies of them. A nested type such as VexaColorMapEditWidget::Source cannot be
// declared ahead on its own, which is why that widget's header is included.
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;
class QActionGroup;
class QImage;
class QMenu;
class QProgressBar;
class QPushButton;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QComboBox;
class QSettings;

namespace ads {
// These two must be declared inside the docking library's own namespace; declared outside it, they
// would name different classes and the pointers below would not match the library's.
class CDockManager;
class CDockWidget;
} // namespace ads

namespace Ui {
// The form class generated from the .ui file shares its name with the window but is a separate
// type. Inside the window class a plain VexaWindow means the window, so the form has to be written
// with its Ui:: prefix, and code that reaches through the ui pointer must include the generated
// header.
class VexaWindow;
}

class VexaAcqWidget;
class VexaBenchmarkWidget;
class VexaColorMap;
class VexaImage;
class VexaConfmatWidget;
class VexaCrossValidationWidget;
class VexaImageListWidget;
class VexaImageWidget;
class VexaLineScanFrameWidget;
class VexaObjConfmatWidget;
class VexaObjRepWidget;
class VexaObjectWidget;
class VexaQualityWidget;
class VexaRandomSeedDialog;
class VexaRecCorWidget;
class VexaRegressionWidget;
class VexaSessionWidget;
class VexaSpectralPlot;
class VexaStageVorlith;
class VexaStageWidget;
class VexaSyncWidget;
class VexaPasswordCipher;
class VexaVisWidget;
class VexaExportActions;
class VexaImageCubertCU3;
class VexaLiveActions;
class VexaLogWidget;
class VexaModelActions;
class VexaObjectActions;
class VexaProjectActions;
class VexaQtPromptService;
class VexaROC;
class VexaSessionActions;
class VexaShellActions;
class VexaSpectralCube;
class VexaViewActions;
class VexaWorkbench;

// The main window: its form, docks, log and progress widgets. Its commands are the actions of its form, each
// handled by a slot found by name; every slot belongs to the subsystem that does the work and forwards in one
// line to that subsystem's actions object (VexaWindow_<subsystem>.cpp), which owns the subsystem's state (the
// camera plug-ins, the database, the TCP servers, ...) and sees the window only through the workbench, which
// owns the project.
class VexaWindow : public QMainWindow {
    Q_OBJECT

public:
    // The list starts with the program path, so the first real argument is at index 1: a list of
    // size 1 means that none was given, and size 2 means one. The same layout goes to
    // firstActionSlot, which is static and so can be asked without a window. It returns a name,
    // not a member pointer, so a misspelt or renamed slot shows up only at run time.
    explicit VexaWindow(const QStringList &arguments, QWidget *parent = nullptr);
    // Has to be defined where VexaPasswordCipher is a complete type, because passwordCipher is a
    // unique_ptr to a class that is only declared here. Members are destroyed after the destructor
    // body but before the QWidget base deletes the remaining child widgets. A panel that is still
    // a child at that point outlives the cipher lent to it, so its destructor must not use the
    // cipher.
    ~VexaWindow() override;

    // The slot that the zero-delay first action runs for the given argument list (program path first).
    static const char *firstActionSlot(const QStringList &arguments);

    // The subsystems' window actions, which the slots forward to, and the context they see the window through.
    VexaWorkbench *workbench() const { return m_workbench; }
    // The accessors are const but return non-const pointers, so a caller with a const window can
    // still change the subsystems' state. Each returns the member as it stands, which is null
    // until the constructor has built that object; a slot that runs earlier would forward through
    // a null pointer.
    VexaViewActions *viewActions() const { return m_views; }
    VexaProjectActions *projectActions() const { return m_projectActions; }
    VexaModelActions *modelActions() const { return m_models; }
    VexaObjectActions *objectActions() const { return m_objects; }
    VexaLiveActions *liveActions() const { return m_live; }
    VexaSessionActions *sessionActions() const { return m_sessions; }
    VexaExportActions *exportActions() const { return m_export; }
    VexaShellActions *shellActions() const { return m_shell; }

    // Public, so code outside the class can reach the form's actions directly. The widgets and
    // actions behind it exist only after setupUi has run, which is also the step that binds the
    // on_ slots by name.
    Ui::VexaWindow *ui = nullptr;

    // True when the shown label layer carries class colours; the alpha handlers branch on it.
    bool hasClassesDisplayed() const;

signals:
    // Signals return nothing to the emitter and may have no listener at all, so a step that must
    // happen cannot depend on one being received. With a direct connection the listeners run
    // before the emit statement returns.
    void alphaChanged(int alpha);
    void progressChanged(QString text, int value);
    void MatlabVarNameSet(QString varName, QString wavelengthVarName);
    // Carries only success or failure, not which action ended, so a listener has to know what it
    // is waiting for and should connect before starting it; an action that finishes synchronously
    // has already emitted by the time its call returns.
    void actionFinished(bool success);

public slots:
    // Log and progress reporting: forwarded to the workbench, whose signals the window draws.
    void displayMessage(QString str);
    // Takes the same text and value pair that progressChanged carries, so the two can be connected
    // to each other without an adapter.
    void setProgress(QString text, int i);
    // Opens a batch; setBatchProgress then reports values against max, and endBatchProgress closes
    // it. With max 200, a value of 50 stands for a quarter of the work. Each start needs its end
    // on failing and cancelled paths too, or the batch is left open. The cancel button is off
    // unless asked for, so long loops that can stop early must pass true.
    void startBatchProgress(int max, bool showCancelButton = false);
    void setBatchProgress(QString text, int val);
    // Same arguments as setBatchProgress, so swapping one for the other compiles without
    // complaint; the choice between them has to be made deliberately at each call.
    void setBatchProgressNoGUI(QString text, int val);
    void endBatchProgress();
    // Window settings.
    void writeSettings();

    // Image and spectral views: forwarded to VexaViewActions (VexaWindow_views.cpp).
    void on_actionShowMemoryUse_triggered();
    // Qt binds these slots by splitting the name: on_, then the object name of the action in the
    // form, then _ and the signal. Here that gives actionViewImagePreview and triggered. The match
    // is case-sensitive and made at run time, so renaming an action in the form without renaming
    // its slot still compiles and leaves the command dead, with no more than a warning in the
    // debug output.
    void on_actionViewImagePreview_triggered();
    void on_actionViewSpectralCube_triggered();
    void on_actionPreviousView_triggered();
    void on_actionViewLabelsNone_triggered();
    void on_actionViewLabels_triggered();
    void on_actionViewLabelsDecisions_triggered();
    void on_actionViewVisualization_triggered();
    void on_actionPreviousLabelLayer_triggered();
    // toggled fires whenever the checked state changes, including when code calls setChecked, so
    // restoring a saved state also runs this slot. Code that only wants to move the check mark has
    // to block the action's signals. Setting the state it already has emits nothing.
    void on_actionViewSpectralPlot_toggled(bool);
    void on_actionFocusSpectralPlot_triggered();
    void on_actionViewNextBand_triggered();
    void on_actionViewPreviousBand_triggered();
    void on_actionViewShowMinMaxSpectra_toggled(bool);
    void on_actionViewSetAlpha_triggered();
    void on_actionSetBrushSize_triggered();
    void on_actionViewZoomIn_triggered();
    void on_actionViewZoomOut_triggered();
    void on_actionViewZoom100_triggered();
    void on_actionViewFullScreen_triggered();
    // triggered, unlike toggled, is emitted when the user activates the action or code calls
    // trigger(), but not by setChecked. Updating the check mark from stored settings therefore
    // does not run this slot, and the code doing so must apply the setting itself.
    void on_actionViewSaturatedAsWhite_triggered(bool);
    void on_actionViewSaturatedAsPattern_triggered(bool);
    void on_actionSetMaxDisplayValue_triggered();
    void on_actionSetMinDisplayValue_triggered();
    void on_actionDisplayAutoStretch_toggled(bool);
    void on_actionAutoStretchSetLimits_triggered();
    void on_actionUndoLastStroke_triggered();
    void on_actionRedoLabelStroke_triggered();
    void on_actionClearCurrentImageLabels_triggered();
    void on_actionViewSetMaxValue_triggered();
    void on_actionSetMaxValidValue_triggered();
    void on_actionCopySpectralPlotToClipboard_triggered();
    void on_actionClearMask_triggered();
    void on_actionViewForegroundMask_toggled(bool);
    void on_actionMaskDrawn_toggled(bool);
    void on_actionCopyClassTable_triggered();
    void on_actionCopyImageToClipboard_triggered();
    void on_actionClearObjectSeparationLabels_triggered();
    void on_actionSpectralPlotDark_toggled(bool);
    void on_actionCopySpectralPlotCurSpectraToClipboard_triggered();
    void on_actionCopySpectralPlotWavelengthsToClipboard_triggered();
    void on_actionVisAlgRemove_triggered();
    void on_actionVisAlgRename_triggered();
    void on_actionViewImageList_toggled(bool);
    void on_actionViewOutput_toggled(bool);
    void updateCurrentSpectrum(int x, int y, int band, QString text);
    void changeBandByDelta(int delta);
    void updateCurrentImageDataSet(QString className);
    // The non-const reference ties this slot to direct calls and direct connections: Qt cannot
    // queue an argument of type QImage&, so a signal from another thread could not deliver it. The
    // same holds for the colour table of cTableUpdated and the label image of getClassifierErrors.
    void addLabelImageToUndoList(QImage &labelImage);
    void cTableUpdated(QVector<QRgb> &colorTable);
    void maskChanged();
    void showPseudoItemView();
    void showImageWidgetContextMenu(const QPoint &pos);
    void currentImageLabelsChanged();
    void fillNewVisAlg(QString formula);
    // Has the shape of QListWidget::currentRowChanged, which sends -1 when the list has no current
    // item, for instance after its last entry is removed. The row must be checked before it is
    // used as an index.
    void currentVisAlgChanged(int row);
    void showVisAlgListContextMenu(const QPoint &pos);
    void setCurrentBand(int band);
    void showSpectralContextMenu(const QPoint &pos);
    void updatePreviewBands(int red, int green, int blue);
    // One of three overloads, with one, four and five parameters. A connection has to name the one
    // it means, by its full signature in SLOT() or with qOverload for a member pointer, because
    // the bare name is ambiguous.
    void updateStatusBar(QString text);
    void setAlpha(int alpha);
    void setCurrentClassAlpha(int alpha);
    void updateAlphaSliders();
    void updateAlphaSlidersAndValues();
    // Not bound by name: it lacks the on_ prefix, and the signal of a QTimer is timeout. It needs
    // an explicit connection.
    void alphaWarningTimer_triggered();
    // The source argument says which colour map editor is speaking, so one set of slots can serve
    // more than one of them. Passing the wrong source still compiles but acts on another editor's
    // map, so a handler that calls a further colour map slot must pass on the value it received.
    void colorMapChanged(VexaColorMapEditWidget::Source source, VexaColorMap *map);
    void currentColorMapChanged(VexaColorMapEditWidget::Source source);
    void currentColorMapIndexChanged(VexaColorMapEditWidget::Source source, int index);
    void currentColorMapReplaceIndexChanged(VexaColorMapEditWidget::Source source, int index);
    void createColorMap(VexaColorMapEditWidget::Source source);
    void editColorMap(VexaColorMapEditWidget::Source source);
    void removeColorMap(VexaColorMapEditWidget::Source source);
    void duplicateColorMap(VexaColorMapEditWidget::Source source);
    void copyColorMapToClipboard(VexaColorMapEditWidget::Source source);
    void pasteColorMapFromClipboard(VexaColorMapEditWidget::Source source);
    void saveColorMapToSettings(VexaColorMapEditWidget::Source source);
    // Takes no source, unlike saveColorMapToSettings, so a caller cannot restrict loading to one
    // editor.
    void loadColorMapsFromSettings();
    void addColorMap(QString name, VexaColorMap *colorMap, QString originalName = QString());
    // The map may be left out, in which case the handler receives null; it must test the pointer
    // before reading from it.
    void colorMapDialog(VexaColorMapEditWidget::Source source, VexaColorMap *colorMap = nullptr);
    void updateColorTables();
    // Shares its name with the imageChanged() of the project group below, but forwards to a
    // different subsystem. A signal with an int can be connected to either, since Qt lets a slot
    // drop trailing arguments, so picking the wrong signature compiles and runs the other handler.
    void imageChanged(int newImageInd);
    void currentImageContentChanged();
    void setObjLabToImageWidget(VexaImage *image);
    // The same two limits can arrive from the project or from the spectral plot, and the numbers
    // alone do not tell which. The origin lies in the choice of slot, so connect each sender to
    // its own variant.
    void setDisplayValuesFromProject(float minVal, float maxVal);
    void setDisplayValuesFromProjectAutoUpdate(float minVal, float maxVal);
    // The limit comes with a separate switch, so no value of maxVal has to be reserved to mean
    // that there is no limit. When on is false, maxVal must not be taken as a limit in force.
    void setMaxValidValueFromProject(bool on, float maxVal);
    void setDisplayValuesFromSpectralPlot(float minVal, float maxVal);
    void setMaxValidValueFromSpectralPlot(bool on, float maxVal);
    void autoStretchPercentileChanged(int value);
    // Calls come in pairs, false before a batch of changes and true after it. An early return
    // between the two would leave the docks in the disabled state.
    void setDockUpdatesEnabled(bool enabled);
    // The unit matters when converting to bytes: 512 gives 536870912, which fits a 32-bit int, but
    // 2048 * 1024 * 1024 is 2147483648, one more than that type can hold. The value has to be
    // widened to 64 bits before it is multiplied.
    void setMaxCacheSize(int megabytes);
    void undoClear();
    // Takes a list row, so the -1 that QListWidget reports for no current item can arrive here as
    // well.
    void showCurrentClassAlpha(int row);
    void updateStatusBar(int col, int row, int labInd, QString className, QString extras);
    void updateStatusBar(int col, int row, int labInd, QString className);
    // Project, image and annotation actions: forwarded to VexaProjectActions (VexaWindow_projectui.cpp).
    void on_actionFileNewProject_triggered();
    void on_actionFileOpenProject_triggered();
    void on_actionFileSaveProject_triggered();
    void on_actionFileSaveProjectAs_triggered();
    void on_actionFileSetDataDir_triggered();
    void on_actionFileAddImages_triggered();
    void on_actionFileRemoveImages_triggered();
    void on_actionSelectWhiteReference_triggered();
    void on_actionRevealImageInExplorer_triggered();
    void on_actionFileQuit_triggered();
    void on_actionRotateRight_triggered();
    void on_actionRotateLeft_triggered();
    void on_actionCropMode_toggled(bool);
    void on_actionCropCube_triggered();
    void on_actionUncropCube_triggered();
    void on_actionEditImageName_triggered();
    void on_actionSetImageAsTest_triggered();
    void on_actionFlagImageAsTraining_triggered();
    void on_actionFlagImageAsTest_triggered();
    void on_actionFlagPercImagesAsTesting_triggered();
    void on_actionSetFlagsByRegex_triggered();
    void on_actionRandomSeed_triggered(bool);
    void on_actionImportLabelImage_triggered();
    void on_actionEnableMultipleDirectorySelection_toggled(bool);
    void on_actionCreateWhiteReference_triggered();
    void on_actionCleanImage_triggered();
    // Starts with on_ but has no second underscore and signal name, so Qt cannot bind it by name;
    // it runs only through an explicit connection or a direct call.
    void on_createProjectAddImage();
    // The default lets a signal without arguments connect through SLOT(updateRecentProjects()),
    // which then runs with false. Connecting a signal that carries a bool by member pointer passes
    // that bool on as forceLoad: a checkable action's triggered(bool) would force a load depending
    // on its check mark.
    void updateRecentProjects(bool forceLoad = false);
    void clearRecentProjects();
    void imageSelectionChanged();
    void imageChanged();
    void showImagesContextMenu(const QPoint &pos);
    // The names are passed by value. QStringList shares its data until one side writes, so the
    // copy is cheap, and the list stays intact even if flagging changes the selection it was built
    // from.
    void flagImagesAsTest(QStringList names);
    void flagImagesAsInvalid(QStringList names);
    // Takes no names, unlike flagImagesAsInvalid, so the images it affects follow from the state
    // at the moment of the call and not from the caller.
    void unflagImagesAsInvalid();
    void loadProjectFromFile(QString fileName);
    void setDataDir(QString dir);
    // Model training and evaluation views: forwarded to VexaModelActions (VexaWindow_modelui.cpp).
    void on_actionViewErrors_triggered();
    void on_actionViewRegression_triggered();
    void on_actionFocusConfmatDock_triggered();
    void on_actionClassAdd_triggered();
    void on_actionClassAddAuto_triggered();
    void on_actionClassEditName_triggered();
    void on_actionClassEditColor_triggered();
    void on_actionClassRemove_triggered();
    void on_actionMergeClassTo_triggered();
    void on_actionClassRandomColor_triggered();
    void on_actionUseThisClass_triggered();
    void on_actionClassForegroundFlip_triggered();
    void on_actionClassExcludeFromTrainingFlip_triggered();
    void on_actionHighlightConfmatSamples_triggered();
    // The object name here is actionclass_0, underscore included: Qt matches the whole name of the
    // action before it looks for the signal. A slot bound this way gets no number as an argument,
    // so the digit exists only in the slot's name, and each of the ten must pass its own index on.
    void on_actionclass_0_triggered();
    void on_actionclass_1_triggered();
    void on_actionclass_2_triggered();
    void on_actionclass_3_triggered();
    void on_actionclass_4_triggered();
    void on_actionclass_5_triggered();
    void on_actionclass_6_triggered();
    void on_actionclass_7_triggered();
    void on_actionclass_8_triggered();
    void on_actionclass_9_triggered();
    void on_actionTrainClassifier_triggered();
    void on_actionRetrainClassifier_triggered();
    void on_actionReRunExecution_triggered();
    void on_actionRejectUnseen_toggled(bool);
    void on_actionResetCostMatrix_triggered();
    void on_actionRemoveClassifier_triggered();
    void on_actionResetBandSelection_triggered();
    void on_actionClearBandSelection_triggered();
    void on_actionClassifierPreprocessing_triggered();
    void on_actionEstimateTestConfmat_triggered();
    void on_actionImportDecisions_triggered();
    void on_actionClfManualModel_triggered();
    void on_actionShowNormalizedConfmat_toggled(bool);
    void on_actionShowTestConfmatNormalized_toggled(bool);
    void on_actionShowImageConfmatNormalized_toggled(bool);
    void on_actionCopyConfmatToClipboard_triggered();
    void on_actionCopyConfmatToClipboardAsText_triggered();
    void on_actionConfmatClearAllConstraints_triggered();
    void on_actionConfmatConstrainEnableFlip_triggered();
    void on_actionConfmatDisableAllConstraints_triggered();
    void on_actionConfmatNextSolution_triggered();
    void on_actionConfmatPrevSolution_triggered();
    void on_actionConfmatIncreaseSize_triggered();
    void on_actionConfmatDecreaseSize_triggered();
    void on_actionConfmatDark_toggled(bool);
    void on_actionRegImportPointMetaData_triggered();
    void on_actionRegMakeDataSet_triggered();
    void on_actionRegClearCache_triggered();
    void on_actionRegSelectModel_triggered();
    void on_actionRegRetrainModel_triggered();
    void on_actionRegApplyToImage_triggered();
    void on_actionRegManualModel_triggered();
    void on_actionSetBandSubset_triggered();
    void on_actionSetBandSubsetFromClassifier_triggered();
    void on_actionSetBandSubsetFromRegressor_triggered();
    // The lower-case letter after action is part of the form's object name. Tidying the capitals
    // here alone would break the binding.
    void on_actionregPlotGoToPointScan_triggered();
    void on_actionAutoScaleCurrentRegPlot_triggered();
    void on_actionregWidgetCopyStatsAsText_triggered();
    void on_actioncopyRegPlotAsImage_triggered();
    void on_actionRegPlotDark_toggled(bool);
    void on_actionOutPlotDark_toggled(bool);
    void on_actionErrPlotDark_toggled(bool);
    void on_actionViewClassList_toggled(bool);
    void on_actionRegAutoRandomSplit_toggled(bool);
    void on_actionDisplayMROIString_triggered();
    void on_actionRegShowConfidence_toggled(bool);
    void linkActivated(QString anchor);
    void showClassContextMenu(const QPoint &pos);
    void updateClassItemStyles(int row);
    // A QModelIndex is valid only until the model changes, so it should be used at once and not
    // stored. After rows are inserted or removed, the same row number may belong to another class.
    void editClassItem(QModelIndex index);
    void regApplyModelToData();
    // Carries three values, while a QAction signal carries at most a bool, and its name has no
    // signal part. It therefore has to be connected explicitly to a sender that supplies all
    // three.
    void on_actionUseRegPrep(bool on, int derivative, int windowSize);
    void updateRegColorMapBounds(double minVal, double maxVal);
    void regVarUpdated();
    void showRegContextMenu(const QPoint &pos);
    void refreshConfmats(int tab);
    // QTabWidget::currentChanged, whose shape this slot has, sends -1 when no page is left, so the
    // tab number needs a range check before it selects a matrix.
    void confmatTabCurrentChanged(int tab);
    void showConfmatContextMenu(const QPoint &pos);
    // The true class comes first and the decision second: (2, 0, 5) sets the cost of deciding 0
    // for a sample of class 2, while (0, 2, 5) sets the opposite error. Both are plain ints, so
    // the compiler does not catch a swap. setClassDecEntryConstrain uses the same order.
    void setClassDecEntryCost(int trueClass, int decision, float cost);
    void updateDecisions();
    void refreshConfmat(VexaROC *roc);
    void refreshConfmatCurop(VexaROC *roc);
    void refreshImageConfmat(int imageInd);
    // Has two results, the returned image and the flag written through ok, so it has to be called
    // directly; a queued call would discard the image. Check ok before using what comes back.
    QImage getClassifierErrors(QImage &labIm, bool *ok);
    void refreshImageListItemStatus(int imInd);
    void refreshImageListStatusAllItems();
    void setClassCostAddOffset(int classInd, float weight);
    void setClassDecEntryConstrain(int classInd, int decInd, float value);
    void crossValidationStarted();
    void crossValidationEnded();
    void selectBandSubsetFromWavelengths(double fromWavelength, double toWavelength);
    // Object detection and object reports: forwarded to VexaObjectActions (VexaWindow_objects.cpp).
    void on_actionExportObjectResults_triggered();
    void on_actionExportObjectLabels_triggered();
    void on_actionExportObjRep_triggered();
    void on_actionExportObjRepXML_triggered();
    void on_actionObjects_triggered();
    void on_actionViewObjectLabels_triggered();
    void on_actionObjLabRemoveAll_triggered();
    void on_actionLabelRegionToCurrentClass_triggered();
    void on_actionLabelDeadPixels_triggered();
    void on_actionObjLabSetImageAsTemplate_triggered();
    void on_actionImportObjectLabels_triggered();
    void on_actionRemoveObjectLabels_triggered();
    void on_actionAddRegionsFromCurrentObjects_triggered();
    void on_actionAddRegionsFromTemplate_triggered();
    void on_actionOptimizerForeignObjects_triggered(bool);
    void on_actionObjectConfmat_triggered();
    void on_actionAddPointAnnotation_triggered();
    void on_actionRemovePointAnnotation_triggered();
    void on_actionRemovePointAnnInImages_triggered();
    void on_actionSetPointRadius_triggered();
    void on_actionMaskObjects_toggled(bool);
    void on_actionObjLabRemove_triggered();
    void on_actionObjLabAssignToCurrentClass_triggered();
    void on_actionObjLabSetName_triggered();
    void on_actionObjRepRemove_triggered();
    void on_actionObjConfmatShowLog_toggled(bool);
    void on_actionObjConfmatSetIoU_triggered();
    void setMinimumObjectSizeTo(int size);
    // Despite its on_ prefix it names no signal, so by-name binding passes it over and an explicit
    // connection is required.
    void on_actionObjectsPerformAlways();
    void setDisplayObjectList(bool display);
    void updateAcquisitionObjectColorTable();
    void updateAnnotationPointPosition(int index, int x, int y);
    // The labels are a bare pointer without a length, so count is the only bound the handler is
    // given. The arrays and lists belong to the caller's side of the call and must stay alive
    // until the slot has run, which a queued connection would not ensure.
    void updateImageObjLabels(int count, int *labels, QStringList *names, QStringList *classNames);
    void sepLabelsChanged();
    void showRegionsForObjConfmatHover(int trueClass, int decision, int x, int y);
    void showObjRepListContextMenu(const QPoint &pos);
    void foregroundDetected();
    // Live acquisition and remote control: forwarded to VexaLiveActions (VexaWindow_live.cpp).
    void on_actionTestSpeed_triggered();
    void on_actionTestScanRecord_triggered();
    void on_actionGetWorkerParameters_triggered();
    void on_actionTestExportResampledToDeviceGrid_triggered();
    void on_actionAcqInitialize_triggered();
    void on_actionAcqStart_triggered();
    void on_actionAcqStop_triggered();
    void on_actionAcqCloseDevice_triggered();
    void on_actionAcqVisualizeOutput_toggled(bool);
    void on_actionCreateWorker_triggered();
    void on_actionAcqBeltView_toggled(bool);
    void on_actionAcqVisualizeWaterfall_toggled(bool);
    void on_actionAcqLiveView_toggled(bool);
    void on_actionAcqScanView_toggled(bool);
    void on_actionAcqApplyCorrection_toggled(bool);
    void on_actionAcqApplyClassifier_toggled(bool);
    void on_actionAcqBandReductionInCamera_toggled(bool);
    void on_actionAcqObjectSegmentation_toggled(bool);
    // The same action also has a triggered slot further down, in the shell group. A click that
    // changes the check mark runs this one first and the triggered one second, while setChecked
    // runs only this one. Work needed in both cases belongs here.
    void on_actionAcqVisualizeRegressionOutput_toggled(bool);
    void on_actionAcqShowRegPerPixel_toggled(bool);
    void on_actionAcqFindSources_triggered();
    void on_actionAcqUnloadPlugins_triggered();
    void on_actionUploadCalibration_triggered();
    void on_actionDownloadCalibration_triggered();
    void on_actionClearCalibration_triggered();
    void on_actionGetCalibrationStatus_triggered();
    void on_actionGetSensorFrame_triggered();
    void on_actionOpenSecondaryDevice_triggered();
    void on_actionCameraPlayPause_triggered();
    void on_actionCameraRecordStop_triggered();
    // When checkable actions share an exclusive group, one switch makes two calls: false for the
    // mode being left and true for the mode chosen. A handler that ignores the bool would act on
    // both.
    void on_actionCameraModeRaw_toggled(bool);
    void on_actionCameraModeCorrected_toggled(bool);
    void on_actionCameraModeDecisions_toggled(bool);
    void on_actionCameraModeObjects_toggled(bool);
    void on_actionCameraModeRegression_toggled(bool);
    void on_actionCompressScans_triggered();
    void on_actionExitCompressionMode_triggered();
    void on_actionApplyROIFromSpectralWidget_triggered();
    void masterDisconnected();
    void startComServer();
    // Returns its status as an int, which reaches only a direct caller; when it runs through a
    // signal connection the result is normally dropped.
    int initMasterWorker();
    void setSpectralRoiLocked(bool locked);
    void showCameraBands();
    // Takes the bool of a button's clicked signal, but the name has no separate signal part, so
    // the cancel button must be connected to it in code.
    void on_BatchCancelClicked(bool checked);
    void updateProjectAcqSettingsFromAcq();
    // Two adjacent bools that the compiler cannot tell apart: white selects which reference is
    // meant, and startRefDef is the separate start flag. Swapping them changes both meanings
    // silently.
    void defineReference(bool white, bool startRefDef);
    void setReference(bool white);
    void acqSetRefFromCurrentScan();
    void setCorFromScan();
    void addRecordedScanToProject(QString fileName);
    void recordingStarted();
    void recordingStopped();
    void workerBroadcast(QString command);
    void addScanInMemory();
    void removeScanInMemory();
    void recordingToMemoryStarting();
    void scanMaxFramesChanged(int maxFrames);
    void compressionChanged(bool compress);
    // The four session controls are grouped with the live slots, apart from the sign-in and
    // database commands of VexaSessionActions, so look for their handling on the live side first.
    void startSession();
    void stopSession();
    void pauseSession();
    void resumeSession();
    // QRect stores inclusive edges: QRect(10, 20, 5, 4) has right() 14 and bottom() 23, not 15 and
    // 24. Loops over the region should run on width and height, or include the right and bottom
    // edges.
    void sessionAddAnnotationRegion(QRect region);
    void acqUpdateImageWidget();
    void updateMemoryScanMask(bool painted, bool setObjects);
    void updateMemoryScanImage();
    void updateOperatorView();
    void updateSetSource(QString currentSource = QString());
    // Binds to a menu, not to an action: QMenu::triggered passes the chosen QAction, so a single
    // slot serves entries that are added at run time and have no slots of their own.
    void on_menuSetSource_triggered(QAction *action);
    void disconnectAcquisition();
    // Live sessions and database: forwarded to VexaSessionActions (VexaWindow_sessions.cpp).
    void on_actionSignIn_triggered();
    void on_actionSignOut_triggered();
    void on_actionConfigureDatabase_triggered();
    void on_actionAddUser_triggered();
    void on_actionModeOperator_triggered();
    // Export: forwarded to VexaExportActions (VexaWindow_export.cpp).
    void on_actionExportResults_triggered();
    void on_actionExportRegResults_triggered();
    void on_actionExportVisualization_triggered();
    void on_actionClassExportData_triggered();
    void on_actionExportLabelImages_triggered();
    void on_actionExportENVICubes_triggered();
    // Everything between on_ and _triggered is the object name, inner underscores included, so the
    // form's action must be called actionExportENVICube_convertBIL_u16.
    void on_actionExportENVICube_convertBIL_u16_triggered();
    void on_actionExportCube_triggered();
    void on_actionExportRegImages_triggered();
    void on_actionExportVisFloatImage_triggered();
    void on_actionExportBinnedENVICubes_triggered();
    void on_actionExportPreprocessedCube_triggered();
    void on_actionExportToVantelorFormat_triggered();
    void on_actionExportSpecimToVantelorFormat_triggered();
    void on_actionExportRegionsAsCubes_triggered();
    void on_actionExportImagesAndProjectInROI_triggered();
    void on_actionExportJoinedCube_triggered();
    void on_actionExportVNFRawCubes_triggered();
    void on_actionExportDecisionImages_triggered();
    void on_actionExportForVantelorVexaRuntime_triggered();
    void on_actionExport54PipelineSinglePrecision_triggered();
    void on_actionExport54PipelineDoublePrecision_triggered();
    void on_actionExport52PipelineDoublePrecision_triggered();
    void on_actionExportAsCubertVexaPlugin_triggered();
    void on_actionExportAsCubertPlugin_triggered();
    void on_actionRegExportData_triggered();
    void on_actionExportCubeDataBSQ_triggered();
    void on_actionExportWavelengths_triggered();
    void on_actionImportBandDef_triggered();
    void on_actionExportCubesWithNewBands_triggered();
    void on_actionConvertMVXVantelor_triggered();
    // Modes, action state, perspectives, tool widgets, help and update check: forwarded to VexaShellActions
    // (VexaWindow_shell.cpp).
    void on_actionPerspectiveDefault_triggered();
    void on_actionPerspectiveAcquisition_triggered();
    void on_actionPerspectiveSpectralIndex_triggered();
    void on_actionPerspectiveClear_triggered();
    void on_actionPerspectiveSave_triggered();
    void on_actionHelp_triggered(bool);
    void on_actionCheckForUpdates_triggered();
    void on_actionAbout_triggered();
    void on_actionModeCamera_toggled(bool);
    void on_actionModeImages_toggled(bool);
    void on_actionAcqDisplayInternals_triggered();
    void on_actionAcqVisualizeRegressionOutput_triggered(bool);
    void setMode(int mode);
    void updateView();
    void stopAcquisitionOrRecording();
    void updateCorrection();
    void collapseVorlithPanel(bool collapse);
    void updateActions();
    // Has no signal part in its name, so it must be connected by hand; Qt's by-name binding skips
    // it.
    void on_perspectivesChanged();
    void checkForUpdatesInitiate();
    // Second step of the update check. It takes no arguments, so whatever checkForUpdatesInitiate
    // obtained has to be kept in state until this runs, and calling it first would find nothing to
    // work on.
    void checkForUpdatesFinalize();

    // Project, image and annotation actions: forwarded to VexaProjectActions (VexaWindow_projectui.cpp).
    void askMatlabVarName(QString fileName);
    void cubertCU3_fillMetaData(QString dataDir, VexaImageCubertCU3 *image);
    // The cube comes back through the double pointer, so the caller may read it only after the
    // slot has returned. That calls for a direct call or, from another thread, a blocking queued
    // connection; with a plain queued one the caller's pointer could be read too early or be gone
    // by the time it is written.
    void cubertCU3_loadSpectralCube(QString dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube);

private slots:
    // A panel's error text, logged in red.
    void displayError(QString text);
    // The current camera's frame changed size (VexaWindow_live.cpp).
    void frameGeometryChanged();

protected:
    // A close event left accepted closes the window; the handler has to call ignore() on it to
    // keep the window open, for instance when the user cancels.
    void closeEvent(QCloseEvent *event) override;
    // Qt delivers the later move and drop events only if this handler accepts the drag, so file
    // types that dropEvent is meant to take must be accepted here too.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setUpLogging(QSettings &settings);
    // Docks and panels must exist before wirePanels connects them and before restoreLayout runs,
    // because the docking library can put back only docks that are already registered with the
    // manager.
    void createDockWidgets();
    void createActionGroups();
    void restoreLayout(QSettings &settings);
    void wirePanels();
    void trimForm();
    // Const, so it only answers whether the question is due; asking it and acting on the reply are
    // left to the caller.
    bool saveQuestionApplies() const;
    // Drawing half of startBatchProgress, with the same two parameters: the public slot passes the
    // request to the workbench, and this shows it in the status bar. Calling it directly would
    // display a batch the workbench knows nothing about.
    void showBatchProgress(int max, bool showCancelButton);
    void hideBatchProgress();

    // Before the actions objects: they hold a reference to it.
    VexaQtPromptService *m_prompts = nullptr;
    // These are raw pointers, so their order here neither creates nor deletes anything. The
    // constructor has to build the prompt service first, and teardown has to keep it alive until
    // the actions objects that refer to it are gone.
    VexaWorkbench *m_workbench = nullptr;
    VexaViewActions *m_views = nullptr;
    VexaProjectActions *m_projectActions = nullptr;
    VexaModelActions *m_models = nullptr;
    VexaObjectActions *m_objects = nullptr;
    VexaLiveActions *m_live = nullptr;
    VexaSessionActions *m_sessions = nullptr;
    VexaExportActions *m_export = nullptr;
    VexaShellActions *m_shell = nullptr;

public:
    // The shell's own widgets and state: the log panel and its file, the status-bar progress, the docks and the
    // exclusive groups of the form's actions.
    VexaLogWidget *logWidget = nullptr;
    QString logFilePath;
    bool logMessagesToFile = false;
    bool destroying = false;
    QProgressBar *statusProgressBar = nullptr;
    QProgressBar *batchProgressBar = nullptr;
    QPushButton *batchCancelButton = nullptr;

    // Docks; the panels of the other subsystems take their place as those subsystems are built. Their titles are
    // also their object names, by which actions find them through the workbench.
    ads::CDockManager *dockManager = nullptr;
    // The docking library stores each dock in a saved layout under its object name. As that name
    // is also the title, rewording a title makes the dock unknown to layouts saved earlier, as
    // well as to actions that look it up by the old text.
    ads::CDockWidget *imageDock = nullptr;
    ads::CDockWidget *outputDock = nullptr;
    ads::CDockWidget *classesDock = nullptr;
    ads::CDockWidget *imagesDock = nullptr;
    ads::CDockWidget *objectsDock = nullptr;
    ads::CDockWidget *regressionDock = nullptr;
    ads::CDockWidget *confmatDock = nullptr;
    ads::CDockWidget *visualizationDock = nullptr;
    ads::CDockWidget *featureDock = nullptr;
    ads::CDockWidget *spectraDock = nullptr;
    ads::CDockWidget *cameraDock = nullptr;
    ads::CDockWidget *recordingDock = nullptr;
    ads::CDockWidget *frameDock = nullptr;
    ads::CDockWidget *stageDock = nullptr;
    ads::CDockWidget *syncDock = nullptr;
    ads::CDockWidget *crossValidationDock = nullptr;
    ads::CDockWidget *benchmarkDock = nullptr;
    ads::CDockWidget *sessionDock = nullptr;
    QScrollArea *imageScrollArea = nullptr;

    // The panels and their parts; the docks own them.
    VexaImageWidget *imageWidget = nullptr;
    // Null until its dock is built, so code that can run during start-up has to check first. Since
    // the docks own the panels, these pointers must not be deleted here, and they dangle once
    // their dock is destroyed.
    QListWidget *classList = nullptr;
    VexaImageListWidget *imageListWidget = nullptr;
    VexaObjectWidget *objectWidget = nullptr;
    VexaRegressionWidget *regressionWidget = nullptr;
    QTabWidget *confmatTabs = nullptr;
    QLineEdit *confmatCaption = nullptr;
    // Tab numbers follow the position of the pages in confmatTabs, so inserting a page ahead of
    // others renumbers them and affects the slots that take a tab index.
    VexaConfmatWidget *confmatTraining = nullptr;
    VexaConfmatWidget *confmatTest = nullptr;
    VexaConfmatWidget *confmatImage = nullptr;
    QLineEdit *objConfmatCaption = nullptr;
    VexaObjConfmatWidget *objConfmat = nullptr;
    QSplitter *visSplitter = nullptr;
    QComboBox *featureCombo = nullptr;
    QListWidget *visAlgList = nullptr;
    VexaVisWidget *visWidget = nullptr;
    VexaObjRepWidget *objRepWidget = nullptr;
    VexaSpectralPlot *spectralPlot = nullptr;
    VexaAcqWidget *acquisitionWidget = nullptr;
    QSplitter *recordingSplitter = nullptr;
    VexaRecCorWidget *recordingWidget = nullptr;
    VexaStageVorlith *vorlithPanel = nullptr;
    VexaLineScanFrameWidget *frameWidget = nullptr;
    VexaStageWidget *stageWidget = nullptr;
    VexaSyncWidget *syncWidget = nullptr;
    // The window's password cipher, lent to the panels that store passwords.
    std::unique_ptr<VexaPasswordCipher> passwordCipher;
    VexaCrossValidationWidget *crossValidationWidget = nullptr;
    VexaBenchmarkWidget *benchmarkWidget = nullptr;
    VexaQualityWidget *qualityWidget = nullptr;
    VexaSessionWidget *sessionWidget = nullptr;
    VexaRandomSeedDialog *randomSeedDialog = nullptr;

    // Exclusive groups of the form's actions, and the drop-down menu of actionModeCamera; each group carries its
    // field name as object name.
    QActionGroup *mainViewGroup = nullptr;
    // As the object name repeats the field name, a lookup by string can find the group. Renaming
    // the field means changing that string and its users as well, which the compiler does not
    // check.
    QActionGroup *labelLayerGroup = nullptr;
    QActionGroup *saturatedGroup = nullptr;
    QActionGroup *modeGroup = nullptr;
    QActionGroup *liveDisplayGroup = nullptr;
    QActionGroup *cameraViewGroup = nullptr;
    QActionGroup *sourceActionGroup = nullptr;
    QMenu *cameraViewMenu = nullptr;
};
