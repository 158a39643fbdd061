// Window slots of the image and spectral views, connected by name or by the panel wiring. The issue that builds
// this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionShowMemoryUse_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewImagePreview_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewSpectralCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionPreviousView_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewLabelsNone_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewLabelsDecisions_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewVisualization_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionPreviousLabelLayer_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewSpectralPlot_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFocusSpectralPlot_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewNextBand_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewPreviousBand_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewShowMinMaxSpectra_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewSetAlpha_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetBrushSize_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewZoomIn_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewZoomOut_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewZoom100_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewFullScreen_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewSaturatedAsWhite_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewSaturatedAsPattern_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetMaxDisplayValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetMinDisplayValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionDisplayAutoStretch_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAutoStretchSetLimits_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionUndoLastStroke_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRedoLabelStroke_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClearCurrentImageLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewSetMaxValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetMaxValidValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopySpectralPlotToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClearMask_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewForegroundMask_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionMaskDrawn_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopyClassTable_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopyImageToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClearObjectSeparationLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSpectralPlotDark_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopySpectralPlotCurSpectraToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCopySpectralPlotWavelengthsToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionVisAlgRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionVisAlgRename_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewImageList_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewOutput_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateCurrentSpectrum(int, int, int, QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::changeBandByDelta(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateCurrentImageDataSet(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::addLabelImageToUndoList(QImage &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::cTableUpdated(QVector<QRgb> &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::maskChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showPseudoItemView()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showImageWidgetContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::currentImageLabelsChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::fillNewVisAlg(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::currentVisAlgChanged(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showVisAlgListContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setCurrentBand(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showSpectralContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updatePreviewBands(int, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateStatusBar(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setAlpha(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setCurrentClassAlpha(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateAlphaSliders()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateAlphaSlidersAndValues()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::alphaWarningTimer_triggered()
{
    VEXA_PENDING_SLOT();
}
