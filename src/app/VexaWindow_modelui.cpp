// Window slots of the model training and evaluation views, connected by name or by the panel wiring. The issue that
// builds this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionViewErrors_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewRegression_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFocusConfmatDock_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassAdd_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassAddAuto_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassEditName_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassEditColor_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionMergeClassTo_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassRandomColor_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionUseThisClass_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassForegroundFlip_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassExcludeFromTrainingFlip_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionHighlightConfmatSamples_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_0_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_1_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_2_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_3_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_4_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_5_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_6_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_7_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_8_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionclass_9_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionTrainClassifier_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRetrainClassifier_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionReRunExecution_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRejectUnseen_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionResetCostMatrix_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRemoveClassifier_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionResetBandSelection_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClearBandSelection_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassifierPreprocessing_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionEstimateTestConfmat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionImportDecisions_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClfManualModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionShowNormalizedConfmat_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionShowTestConfmatNormalized_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionShowImageConfmatNormalized_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopyConfmatToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopyConfmatToClipboardAsText_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatClearAllConstraints_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatConstrainEnableFlip_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatDisableAllConstraints_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatNextSolution_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatPrevSolution_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatIncreaseSize_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatDecreaseSize_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfmatDark_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegImportPointMetaData_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegMakeDataSet_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegClearCache_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegSelectModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegRetrainModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegApplyToImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegManualModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetBandSubset_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetBandSubsetFromClassifier_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetBandSubsetFromRegressor_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionregPlotGoToPointScan_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAutoScaleCurrentRegPlot_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionregWidgetCopyStatsAsText_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actioncopyRegPlotAsImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegPlotDark_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionOutPlotDark_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionErrPlotDark_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewClassList_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegAutoRandomSplit_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionDisplayMROIString_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegShowConfidence_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::linkActivated(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showClassContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateClassItemStyles(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::editClassItem(QModelIndex)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::regApplyModelToData()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionUseRegPrep(bool, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateRegColorMapBounds(double, double)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::regVarUpdated()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showRegContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::refreshConfmats(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::confmatTabCurrentChanged(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showConfmatContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setClassDecEntryCost(int, int, float)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateDecisions()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::refreshConfmat(VexaROC *)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::crossValidationStarted()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::crossValidationEnded()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::selectBandSubsetFromWavelengths(double, double)
{
    VEXA_PENDING_SLOT();
}
