#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"
#include "workbench/VexaPeer.h"

#include <QColor>
#include <QImage>
#include <QModelIndex>
#include <QPointer>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

class QAction;
class QListWidget;
class QMenu;
class QPoint;
class VexaAcquisition;
class VexaColorWell;
class VexaConfmatWidget;
class VexaObjectActions;
class VexaProjectActions;
class VexaROC;
class VexaImportPointDialog;
class VexaViewActions;

// The window's model actions: classes, training, preprocessing, costs and constraints, and the confusion-matrix
// and regression views' actions.
class VexaModelActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaModelActions(VexaWorkbench &workbench, QObject *parent = nullptr);

    int confmatFontSize = 9;
    // The point import dialog keeps its workbook and matches for the window's life; a child of the window.
    QPointer<VexaImportPointDialog> importPointDialog;

    // ---- confusion matrices, costs and constraints, classifier training
    // The views' state (label layer, current image) and what the window shell above knows of the camera.
    VexaPeer<VexaViewActions> views{this, "views"};
    VexaHook<VexaAcquisition *()> currentCamera{this, "currentCamera"};
    // The live loop's operating-point weights (C floats); unset where the acquisition cannot take them.
    VexaHook<void(const float *weights, int count)> setLiveOperatingPointWeights{this, "setLiveOperatingPointWeights"};
    int confmatPage = 0;
    QPointer<QMenu> confmatMenu;
    // The three-colour errors picture (0 not selected, 1 wrong, 2 right) of a label image, chosen by the hover
    // of the "Current image" panel; ok false (and the label image back) when nothing is selected.
    QImage getClassifierErrors(const QImage &labIm, bool *ok);
    // What the errors layer shows over the image: the errors picture of its labels, all samples when the
    // pointer selects none.
    QImage errorsLayerImage(int imageIndex);

    // ---- the errors and regression layers and the decision's cost slider (VexaModelActions_views.cpp)
    // Sets views and gives the view actions what their layers and menu need of these panels.
    void bindViews(VexaViewActions *viewActions);
    // The offset slider of a decision for the view's menu (owned by it), or null without operating points.
    QAction *costSliderAction(int decision, QMenu *menu);
    // Class list (VexaModelActions_classes.cpp); the object actions lie below and are set by the window.
    VexaPeer<VexaObjectActions> objects{this, "objects"};
    // One row of the class list: number, name, class mark and colour well; the first row is "Unknown".
    void addClassItem(QListWidget *list, const QString &name, const QColor &color);
    void renumberClassItems(QListWidget *list);
    // "F" for a foreground class, then "X" when it is left out of training ("Unknown" shows only "F").
    static QString classMark(bool foreground, bool included, bool unknownRow);
    static QColor randomClassColor(int alpha);

    // ---- the cross-validation panel and the image list (VexaModelActions_crossValidation.cpp)
    // The project actions, whose saved image selection the end of a session restores; set by the window.
    VexaPeer<VexaProjectActions> projects{this, "projects"};
    // Outside a session: the panel takes the selected images (names in selection order) when there are several,
    // and none otherwise, which also ends the session marks.
    void feedCrossValidation(const QStringList &names);
    // The images of the panel are dropped; during a session the panel keeps them.
    void clearCrossValidationImages();
    // A selection of exactly one image, once it is current: the object confusion matrix follows it while its
    // page is the one shown.
    void singleImageSelected();

    // Regression actions (VexaModelActions_regression.cpp). Showing the current image again is the project
    // actions' work, which the window hands over (unset: the view keeps what it shows).
    VexaHook<void()> imageChanged{this, "imageChanged"};
    // "Auto random split" (checked at start); stored only, as the regression panel shows it.
    bool autoRandomSplit = true;
    // Create regression data set; false after its message when no new training set was made, so that nothing
    // runs on the set of an earlier run.
    bool makeRegressionDataSet();
    // The model search tries exactly these (components, latent variables) pairs.
    static const std::vector<std::pair<int, int>> &regressionSearchGrid();
    // One log line of "Apply regression to image" for object o (values: all variables of that object).
    static QString regressionObjectLine(const struct VexaObjectRecord &o, const float *values, int variableCount,
                                        const float *outlierScore);

public slots:
    // The window's slots of the same names forward here.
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
    void editClassItem(QModelIndex index);
    void classColorChanged(VexaColorWell *well);
    void classRejectIndChanged(int ind);
    void regApplyModelToData();
    void on_actionUseRegPrep(bool on, int derivative, int windowSize);
    void updateRegColorMapBounds(double minVal, double maxVal);
    void regVarUpdated();
    void showRegContextMenu(const QPoint &pos);
    void refreshConfmats(int tab);
    void confmatTabCurrentChanged(int tab);
    void showConfmatContextMenu(const QPoint &pos);
    void setClassDecEntryCost(int trueClass, int decision, float cost);
    void updateDecisions();
    void refreshConfmat(VexaROC *roc);
    void crossValidationStarted();
    void crossValidationEnded();
    void selectBandSubsetFromWavelengths(double fromWavelength, double toWavelength);

    // ---- confusion matrices, costs and constraints
    void refreshConfmatCurop(VexaROC *roc);
    void refreshImageConfmat(int imageInd);
    void refreshImageListItemStatus(int imInd);
    void refreshImageListStatusAllItems();
    void setClassCostAddOffset(int classInd, float weight);
    void setClassDecEntryConstrain(int classInd, int decInd, float value);

signals:
    // Once per training call, with its outcome; the cross-validation panel waits for it.
    void actionFinished(bool success);

private:
    VexaConfmatWidget *confmatPanel(const char *name) const;
    // Every matrix panel shows its numbers at this size from now on.
    void setConfmatFontSize(int size);
    // The project classifier's operating points, or null.
    VexaROC *operatingPoints() const;
    // The project's class names shown in a matrix: project order, without "Unknown", only those known to the
    // matrix.
    QStringList confmatDisplayNames(const QStringList &known) const;
    void projectReplaced();
    void clearConfmatPanels();
    // The label layer becomes l, remembering the one replaced.
    void switchLabelLayer(int layer);
    void rebuildLabelLayer();
    // Applies the constraints and chooses the operating point; undone (with a beep) when none is admissible.
    bool reselectOperatingPoint(VexaROC *roc, const std::function<void()> &undo);
    void afterOperatingPointChange(VexaROC *roc);
    void train(bool search);
};
