// The window's slots of model training and evaluation views: each forwards to VexaModelActions.

#include "app/VexaWindow.h"

#include "modelui/VexaModelActions.h"

// Carries requests about classes, training, confusion matrices, regression and band subsets from
// the window to the helper behind m_models. Three kinds of entry meet here: menu actions, context
// menu and edit requests that bring a position or an index, and plain calls that refresh views or
// change costs. Each makes one call to the helper's method of the same name, with the arguments in
// the same order, and ends when that call ends. Only getClassifierErrors returns a value. m_models
// must be set before the first of them runs.
void VexaWindow::on_actionViewErrors_triggered()
{
    m_models->on_actionViewErrors_triggered();
}

void VexaWindow::on_actionViewRegression_triggered()
{
    m_models->on_actionViewRegression_triggered();
}

void VexaWindow::on_actionFocusConfmatDock_triggered()
{
    m_models->on_actionFocusConfmatDock_triggered();
}

void VexaWindow::on_actionClassAdd_triggered()
{
    m_models->on_actionClassAdd_triggered();
}

void VexaWindow::on_actionClassAddAuto_triggered()
{
    m_models->on_actionClassAddAuto_triggered();
}

// No class index is passed by this slot or by the colour, remove and merge slots below, so the
// class meant has to come from state the helper can reach at the moment of the call.
void VexaWindow::on_actionClassEditName_triggered()
{
    m_models->on_actionClassEditName_triggered();
}

void VexaWindow::on_actionClassEditColor_triggered()
{
    m_models->on_actionClassEditColor_triggered();
}

void VexaWindow::on_actionClassRemove_triggered()
{
    m_models->on_actionClassRemove_triggered();
}

void VexaWindow::on_actionMergeClassTo_triggered()
{
    m_models->on_actionMergeClassTo_triggered();
}

void VexaWindow::on_actionClassRandomColor_triggered()
{
    m_models->on_actionClassRandomColor_triggered();
}

void VexaWindow::on_actionUseThisClass_triggered()
{
    m_models->on_actionUseThisClass_triggered();
}

// Unlike a toggled slot, this one carries no target state, so the helper has to look up the
// present state before it can flip it.
void VexaWindow::on_actionClassForegroundFlip_triggered()
{
    m_models->on_actionClassForegroundFlip_triggered();
}

void VexaWindow::on_actionClassExcludeFromTrainingFlip_triggered()
{
    m_models->on_actionClassExcludeFromTrainingFlip_triggered();
}

void VexaWindow::on_actionHighlightConfmatSamples_triggered()
{
    m_models->on_actionHighlightConfmatSamples_triggered();
}

// The slots from on_actionclass_0 to on_actionclass_9 carry their digit in the name and pass no
// number, so action 3 needs its own on_actionclass_3_triggered in the helper. Keep the lower-case
// c of actionclass: Qt compares object names case-sensitively when it connects by name.
void VexaWindow::on_actionclass_0_triggered()
{
    m_models->on_actionclass_0_triggered();
}

void VexaWindow::on_actionclass_1_triggered()
{
    m_models->on_actionclass_1_triggered();
}

void VexaWindow::on_actionclass_2_triggered()
{
    m_models->on_actionclass_2_triggered();
}

void VexaWindow::on_actionclass_3_triggered()
{
    m_models->on_actionclass_3_triggered();
}

void VexaWindow::on_actionclass_4_triggered()
{
    m_models->on_actionclass_4_triggered();
}

void VexaWindow::on_actionclass_5_triggered()
{
    m_models->on_actionclass_5_triggered();
}

void VexaWindow::on_actionclass_6_triggered()
{
    m_models->on_actionclass_6_triggered();
}

void VexaWindow::on_actionclass_7_triggered()
{
    m_models->on_actionclass_7_triggered();
}

void VexaWindow::on_actionclass_8_triggered()
{
    m_models->on_actionclass_8_triggered();
}

void VexaWindow::on_actionclass_9_triggered()
{
    m_models->on_actionclass_9_triggered();
}

void VexaWindow::on_actionTrainClassifier_triggered()
{
    m_models->on_actionTrainClassifier_triggered();
}

void VexaWindow::on_actionRetrainClassifier_triggered()
{
    m_models->on_actionRetrainClassifier_triggered();
}

void VexaWindow::on_actionReRunExecution_triggered()
{
    m_models->on_actionReRunExecution_triggered();
}

// Restoring this switch from code with setChecked also emits toggled if the value changes, so the
// helper is called just as after a click. The triggered slots are not run by setChecked.
void VexaWindow::on_actionRejectUnseen_toggled(bool checked)
{
    m_models->on_actionRejectUnseen_toggled(checked);
}

void VexaWindow::on_actionResetCostMatrix_triggered()
{
    m_models->on_actionResetCostMatrix_triggered();
}

void VexaWindow::on_actionRemoveClassifier_triggered()
{
    m_models->on_actionRemoveClassifier_triggered();
}

void VexaWindow::on_actionResetBandSelection_triggered()
{
    m_models->on_actionResetBandSelection_triggered();
}

void VexaWindow::on_actionClearBandSelection_triggered()
{
    m_models->on_actionClearBandSelection_triggered();
}

void VexaWindow::on_actionClassifierPreprocessing_triggered()
{
    m_models->on_actionClassifierPreprocessing_triggered();
}

void VexaWindow::on_actionEstimateTestConfmat_triggered()
{
    m_models->on_actionEstimateTestConfmat_triggered();
}

void VexaWindow::on_actionImportDecisions_triggered()
{
    m_models->on_actionImportDecisions_triggered();
}

void VexaWindow::on_actionClfManualModel_triggered()
{
    m_models->on_actionClfManualModel_triggered();
}

void VexaWindow::on_actionShowNormalizedConfmat_toggled(bool checked)
{
    m_models->on_actionShowNormalizedConfmat_toggled(checked);
}

void VexaWindow::on_actionShowTestConfmatNormalized_toggled(bool checked)
{
    m_models->on_actionShowTestConfmatNormalized_toggled(checked);
}

void VexaWindow::on_actionShowImageConfmatNormalized_toggled(bool checked)
{
    m_models->on_actionShowImageConfmatNormalized_toggled(checked);
}

void VexaWindow::on_actionCopyConfmatToClipboard_triggered()
{
    m_models->on_actionCopyConfmatToClipboard_triggered();
}

void VexaWindow::on_actionCopyConfmatToClipboardAsText_triggered()
{
    m_models->on_actionCopyConfmatToClipboardAsText_triggered();
}

void VexaWindow::on_actionConfmatClearAllConstraints_triggered()
{
    m_models->on_actionConfmatClearAllConstraints_triggered();
}

void VexaWindow::on_actionConfmatConstrainEnableFlip_triggered()
{
    m_models->on_actionConfmatConstrainEnableFlip_triggered();
}

void VexaWindow::on_actionConfmatDisableAllConstraints_triggered()
{
    m_models->on_actionConfmatDisableAllConstraints_triggered();
}

void VexaWindow::on_actionConfmatNextSolution_triggered()
{
    m_models->on_actionConfmatNextSolution_triggered();
}

void VexaWindow::on_actionConfmatPrevSolution_triggered()
{
    m_models->on_actionConfmatPrevSolution_triggered();
}

void VexaWindow::on_actionConfmatIncreaseSize_triggered()
{
    m_models->on_actionConfmatIncreaseSize_triggered();
}

void VexaWindow::on_actionConfmatDecreaseSize_triggered()
{
    m_models->on_actionConfmatDecreaseSize_triggered();
}

void VexaWindow::on_actionConfmatDark_toggled(bool checked)
{
    m_models->on_actionConfmatDark_toggled(checked);
}

void VexaWindow::on_actionRegImportPointMetaData_triggered()
{
    m_models->on_actionRegImportPointMetaData_triggered();
}

void VexaWindow::on_actionRegMakeDataSet_triggered()
{
    m_models->on_actionRegMakeDataSet_triggered();
}

void VexaWindow::on_actionRegClearCache_triggered()
{
    m_models->on_actionRegClearCache_triggered();
}

void VexaWindow::on_actionRegSelectModel_triggered()
{
    m_models->on_actionRegSelectModel_triggered();
}

void VexaWindow::on_actionRegRetrainModel_triggered()
{
    m_models->on_actionRegRetrainModel_triggered();
}

void VexaWindow::on_actionRegApplyToImage_triggered()
{
    m_models->on_actionRegApplyToImage_triggered();
}

void VexaWindow::on_actionRegManualModel_triggered()
{
    m_models->on_actionRegManualModel_triggered();
}

void VexaWindow::on_actionSetBandSubset_triggered()
{
    m_models->on_actionSetBandSubset_triggered();
}

void VexaWindow::on_actionSetBandSubsetFromClassifier_triggered()
{
    m_models->on_actionSetBandSubsetFromClassifier_triggered();
}

void VexaWindow::on_actionSetBandSubsetFromRegressor_triggered()
{
    m_models->on_actionSetBandSubsetFromRegressor_triggered();
}

void VexaWindow::on_actionregPlotGoToPointScan_triggered()
{
    m_models->on_actionregPlotGoToPointScan_triggered();
}

void VexaWindow::on_actionAutoScaleCurrentRegPlot_triggered()
{
    m_models->on_actionAutoScaleCurrentRegPlot_triggered();
}

void VexaWindow::on_actionregWidgetCopyStatsAsText_triggered()
{
    m_models->on_actionregWidgetCopyStatsAsText_triggered();
}

void VexaWindow::on_actioncopyRegPlotAsImage_triggered()
{
    m_models->on_actioncopyRegPlotAsImage_triggered();
}

void VexaWindow::on_actionRegPlotDark_toggled(bool checked)
{
    m_models->on_actionRegPlotDark_toggled(checked);
}

void VexaWindow::on_actionOutPlotDark_toggled(bool checked)
{
    m_models->on_actionOutPlotDark_toggled(checked);
}

void VexaWindow::on_actionErrPlotDark_toggled(bool checked)
{
    m_models->on_actionErrPlotDark_toggled(checked);
}

void VexaWindow::on_actionViewClassList_toggled(bool checked)
{
    m_models->on_actionViewClassList_toggled(checked);
}

void VexaWindow::on_actionRegAutoRandomSplit_toggled(bool checked)
{
    m_models->on_actionRegAutoRandomSplit_toggled(checked);
}

void VexaWindow::on_actionDisplayMROIString_triggered()
{
    m_models->on_actionDisplayMROIString_triggered();
}

void VexaWindow::on_actionRegShowConfidence_toggled(bool checked)
{
    m_models->on_actionRegShowConfidence_toggled(checked);
}

void VexaWindow::linkActivated(QString anchor)
{
    m_models->linkActivated(anchor);
}

// The position is forwarded unmapped. Qt's customContextMenuRequested gives it in the coordinates
// of the widget that sent it, so with that signal it must be mapped to global coordinates before a
// menu is opened there. The same goes for showRegContextMenu and showConfmatContextMenu.
void VexaWindow::showClassContextMenu(const QPoint &pos)
{
    m_models->showClassContextMenu(pos);
}

void VexaWindow::updateClassItemStyles(int row)
{
    m_models->updateClassItemStyles(row);
}

// A QModelIndex is meant for immediate use, since a change of the model can invalidate it; keeping
// it beyond this call takes a QPersistentModelIndex. An invalid index is passed on like a valid
// one.
void VexaWindow::editClassItem(QModelIndex index)
{
    m_models->editClassItem(index);
}

void VexaWindow::regApplyModelToData()
{
    m_models->regApplyModelToData();
}

// No signal name follows the action's name, so Qt cannot bind this slot by name; it needs an
// explicit connect or a direct call. The call (true, 1, 5) arrives as on = true, derivative = 1
// and windowSize = 5, and swapping the two ints would still compile.
void VexaWindow::on_actionUseRegPrep(bool on, int derivative, int windowSize)
{
    m_models->on_actionUseRegPrep(on, derivative, windowSize);
}

// The bounds go on in the order given, without sorting: (0.2, 0.8) arrives as minVal 0.2 and
// maxVal 0.8, and equal or reversed values arrive as they are.
void VexaWindow::updateRegColorMapBounds(double minVal, double maxVal)
{
    m_models->updateRegColorMapBounds(minVal, maxVal);
}

void VexaWindow::regVarUpdated()
{
    m_models->regVarUpdated();
}

void VexaWindow::showRegContextMenu(const QPoint &pos)
{
    m_models->showRegContextMenu(pos);
}

void VexaWindow::refreshConfmats(int tab)
{
    m_models->refreshConfmats(tab);
}

// When fed by QTabWidget::currentChanged, the index counts from 0 and is -1 if there is no current
// page; that -1 is forwarded too.
void VexaWindow::confmatTabCurrentChanged(int tab)
{
    m_models->confmatTabCurrentChanged(tab);
}

void VexaWindow::showConfmatContextMenu(const QPoint &pos)
{
    m_models->showConfmatContextMenu(pos);
}

// The true class comes first and the decision second. Both are ints, so only the order tells them
// apart: (0, 2, 5) means trueClass 0, decision 2, cost 5, while (2, 0, 5) names the mirrored
// entry. setClassDecEntryConstrain keeps the same order of class, then decision.
void VexaWindow::setClassDecEntryCost(int trueClass, int decision, float cost)
{
    m_models->setClassDecEntryCost(trueClass, decision, cost);
}

void VexaWindow::updateDecisions()
{
    m_models->updateDecisions();
}

// The pointer is passed on as it is, null included, and no ownership is taken here. The object
// must stay alive until the call returns, which over a queued connection is later than the emit.
// refreshConfmatCurop takes the same type, so mixing up the two compiles.
void VexaWindow::refreshConfmat(VexaROC *roc)
{
    m_models->refreshConfmat(roc);
}

void VexaWindow::refreshConfmatCurop(VexaROC *roc)
{
    m_models->refreshConfmatCurop(roc);
}

void VexaWindow::refreshImageConfmat(int imageInd)
{
    m_models->refreshImageConfmat(imageInd);
}

// labIm is a non-const reference, so the helper is able to write into the caller's image; pass a
// copy if the original has to stay as it is. The ok pointer is forwarded without being read, so
// whether it may be null is decided in the helper. The image is returned by value and would be
// lost over a signal connection.
QImage VexaWindow::getClassifierErrors(QImage &labIm, bool *ok)
{
    return m_models->getClassifierErrors(labIm, ok);
}

void VexaWindow::refreshImageListItemStatus(int imInd)
{
    m_models->refreshImageListItemStatus(imInd);
}

void VexaWindow::refreshImageListStatusAllItems()
{
    m_models->refreshImageListStatusAllItems();
}

void VexaWindow::setClassCostAddOffset(int classInd, float weight)
{
    m_models->setClassCostAddOffset(classInd, weight);
}

void VexaWindow::setClassDecEntryConstrain(int classInd, int decInd, float value)
{
    m_models->setClassDecEntryConstrain(classInd, decInd, value);
}

// Neither this nor crossValidationEnded identifies a run, so the two can be paired only by the
// order in which they arrive.
void VexaWindow::crossValidationStarted()
{
    m_models->crossValidationStarted();
}

void VexaWindow::crossValidationEnded()
{
    m_models->crossValidationEnded();
}

// The limits are wavelengths and not band indices; this method does no conversion and does not
// order them. A call with (500, 700) arrives as fromWavelength 500 and toWavelength 700, in
// whatever unit the helper expects.
void VexaWindow::selectBandSubsetFromWavelengths(double fromWavelength, double toWavelength)
{
    m_models->selectBandSubsetFromWavelengths(fromWavelength, toWavelength);
}
