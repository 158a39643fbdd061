// The window's slots of image and spectral views: each forwards to VexaViewActions.

#include "app/VexaWindow.h"

#include "views/ui/VexaViewActions.h"

// Connects the window's signals for image display, spectral plot, masks, transparency, colour maps
// and display limits to the helper behind m_views. Requests flow one way, from widget or project
// signal through the window to the helper, and just hasClassesDisplayed brings an answer back. The
// window keeps no copy of the values it passes, so bands, limits and indices have their state
// elsewhere. The m_views pointer is followed without a test and must be set before the first
// signal. Several names are overloaded, so the argument list decides which helper method runs.
void VexaWindow::on_actionShowMemoryUse_triggered()
{
    m_views->on_actionShowMemoryUse_triggered();
}

void VexaWindow::on_actionViewImagePreview_triggered()
{
    m_views->on_actionViewImagePreview_triggered();
}

void VexaWindow::on_actionViewSpectralCube_triggered()
{
    m_views->on_actionViewSpectralCube_triggered();
}

void VexaWindow::on_actionPreviousView_triggered()
{
    m_views->on_actionPreviousView_triggered();
}

void VexaWindow::on_actionViewLabelsNone_triggered()
{
    m_views->on_actionViewLabelsNone_triggered();
}

void VexaWindow::on_actionViewLabels_triggered()
{
    m_views->on_actionViewLabels_triggered();
}

void VexaWindow::on_actionViewLabelsDecisions_triggered()
{
    m_views->on_actionViewLabelsDecisions_triggered();
}

void VexaWindow::on_actionViewVisualization_triggered()
{
    m_views->on_actionViewVisualization_triggered();
}

void VexaWindow::on_actionPreviousLabelLayer_triggered()
{
    m_views->on_actionPreviousLabelLayer_triggered();
}

// Follows the check state itself, so showing or hiding the plot through setChecked() in code takes
// the same path as a click.
void VexaWindow::on_actionViewSpectralPlot_toggled(bool checked)
{
    m_views->on_actionViewSpectralPlot_toggled(checked);
}

void VexaWindow::on_actionFocusSpectralPlot_triggered()
{
    m_views->on_actionFocusSpectralPlot_triggered();
}

void VexaWindow::on_actionViewNextBand_triggered()
{
    m_views->on_actionViewNextBand_triggered();
}

void VexaWindow::on_actionViewPreviousBand_triggered()
{
    m_views->on_actionViewPreviousBand_triggered();
}

void VexaWindow::on_actionViewShowMinMaxSpectra_toggled(bool checked)
{
    m_views->on_actionViewShowMinMaxSpectra_toggled(checked);
}

void VexaWindow::on_actionViewSetAlpha_triggered()
{
    m_views->on_actionViewSetAlpha_triggered();
}

void VexaWindow::on_actionSetBrushSize_triggered()
{
    m_views->on_actionSetBrushSize_triggered();
}

void VexaWindow::on_actionViewZoomIn_triggered()
{
    m_views->on_actionViewZoomIn_triggered();
}

void VexaWindow::on_actionViewZoomOut_triggered()
{
    m_views->on_actionViewZoomOut_triggered();
}

void VexaWindow::on_actionViewZoom100_triggered()
{
    m_views->on_actionViewZoom100_triggered();
}

void VexaWindow::on_actionViewFullScreen_triggered()
{
    m_views->on_actionViewFullScreen_triggered();
}

// The white and pattern variants are separate checkable actions. Checking one does not uncheck the
// other here, so any exclusion between them has to come from the helper or an action group.
void VexaWindow::on_actionViewSaturatedAsWhite_triggered(bool checked)
{
    m_views->on_actionViewSaturatedAsWhite_triggered(checked);
}

void VexaWindow::on_actionViewSaturatedAsPattern_triggered(bool checked)
{
    m_views->on_actionViewSaturatedAsPattern_triggered(checked);
}

void VexaWindow::on_actionSetMaxDisplayValue_triggered()
{
    m_views->on_actionSetMaxDisplayValue_triggered();
}

void VexaWindow::on_actionSetMinDisplayValue_triggered()
{
    m_views->on_actionSetMinDisplayValue_triggered();
}

void VexaWindow::on_actionDisplayAutoStretch_toggled(bool checked)
{
    m_views->on_actionDisplayAutoStretch_toggled(checked);
}

void VexaWindow::on_actionAutoStretchSetLimits_triggered()
{
    m_views->on_actionAutoStretchSetLimits_triggered();
}

void VexaWindow::on_actionUndoLastStroke_triggered()
{
    m_views->on_actionUndoLastStroke_triggered();
}

void VexaWindow::on_actionRedoLabelStroke_triggered()
{
    m_views->on_actionRedoLabelStroke_triggered();
}

void VexaWindow::on_actionClearCurrentImageLabels_triggered()
{
    m_views->on_actionClearCurrentImageLabels_triggered();
}

void VexaWindow::on_actionViewSetMaxValue_triggered()
{
    m_views->on_actionViewSetMaxValue_triggered();
}

void VexaWindow::on_actionSetMaxValidValue_triggered()
{
    m_views->on_actionSetMaxValidValue_triggered();
}

void VexaWindow::on_actionCopySpectralPlotToClipboard_triggered()
{
    m_views->on_actionCopySpectralPlotToClipboard_triggered();
}

void VexaWindow::on_actionClearMask_triggered()
{
    m_views->on_actionClearMask_triggered();
}

void VexaWindow::on_actionViewForegroundMask_toggled(bool checked)
{
    m_views->on_actionViewForegroundMask_toggled(checked);
}

void VexaWindow::on_actionMaskDrawn_toggled(bool checked)
{
    m_views->on_actionMaskDrawn_toggled(checked);
}

void VexaWindow::on_actionCopyClassTable_triggered()
{
    m_views->on_actionCopyClassTable_triggered();
}

void VexaWindow::on_actionCopyImageToClipboard_triggered()
{
    m_views->on_actionCopyImageToClipboard_triggered();
}

void VexaWindow::on_actionClearObjectSeparationLabels_triggered()
{
    m_views->on_actionClearObjectSeparationLabels_triggered();
}

void VexaWindow::on_actionSpectralPlotDark_toggled(bool checked)
{
    m_views->on_actionSpectralPlotDark_toggled(checked);
}

void VexaWindow::on_actionCopySpectralPlotCurSpectraToClipboard_triggered()
{
    m_views->on_actionCopySpectralPlotCurSpectraToClipboard_triggered();
}

void VexaWindow::on_actionCopySpectralPlotWavelengthsToClipboard_triggered()
{
    m_views->on_actionCopySpectralPlotWavelengthsToClipboard_triggered();
}

void VexaWindow::on_actionVisAlgRemove_triggered()
{
    m_views->on_actionVisAlgRemove_triggered();
}

void VexaWindow::on_actionVisAlgRename_triggered()
{
    m_views->on_actionVisAlgRename_triggered();
}

void VexaWindow::on_actionViewImageList_toggled(bool checked)
{
    m_views->on_actionViewImageList_toggled(checked);
}

void VexaWindow::on_actionViewOutput_toggled(bool checked)
{
    m_views->on_actionViewOutput_toggled(checked);
}

// Takes x, y and band in that order, all int, so a mix-up compiles. The text is a value copy,
// cheap because QString shares its data.
void VexaWindow::updateCurrentSpectrum(int x, int y, int band, QString text)
{
    m_views->updateCurrentSpectrum(x, y, band, text);
}

// A relative step, unlike setCurrentBand, which takes the band itself. A call with -1 reaches the
// helper as -1; adding it to the current band and handling the ends of the range are not done
// here.
void VexaWindow::changeBandByDelta(int delta)
{
    m_views->changeBandByDelta(delta);
}

void VexaWindow::updateCurrentImageDataSet(QString className)
{
    m_views->updateCurrentImageDataSet(className);
}

// A non-const reference: the helper works on the caller's QImage and could alter it. A temporary
// image cannot be passed, and the image must outlive the call.
void VexaWindow::addLabelImageToUndoList(QImage &labelImage)
{
    m_views->addLabelImageToUndoList(labelImage);
}

// The table is handed on by non-const reference, so no copy is made and a change by the helper
// would show in the sender's table.
void VexaWindow::cTableUpdated(QVector<QRgb> &colorTable)
{
    m_views->cTableUpdated(colorTable);
}

void VexaWindow::maskChanged()
{
    m_views->maskChanged();
}

void VexaWindow::showPseudoItemView()
{
    m_views->showPseudoItemView();
}

void VexaWindow::showImageWidgetContextMenu(const QPoint &pos)
{
    m_views->showImageWidgetContextMenu(pos);
}

void VexaWindow::currentImageLabelsChanged()
{
    m_views->currentImageLabelsChanged();
}

void VexaWindow::fillNewVisAlg(QString formula)
{
    m_views->fillNewVisAlg(formula);
}

// Qt item views report row -1 when nothing is current. Such a value is passed through as it is, so
// -1 must be expected at the receiving end.
void VexaWindow::currentVisAlgChanged(int row)
{
    m_views->currentVisAlgChanged(row);
}

void VexaWindow::showVisAlgListContextMenu(const QPoint &pos)
{
    m_views->showVisAlgListContextMenu(pos);
}

void VexaWindow::setCurrentBand(int band)
{
    m_views->setCurrentBand(band);
}

void VexaWindow::showSpectralContextMenu(const QPoint &pos)
{
    m_views->showSpectralContextMenu(pos);
}

// The three band indices are ordered red, green, blue. As they share one type, a wrong order shows
// up as swapped colours rather than as a compile error.
void VexaWindow::updatePreviewBands(int red, int green, int blue)
{
    m_views->updatePreviewBands(red, green, blue);
}

// One of three updateStatusBar overloads. This one takes finished text, while the others take a
// pixel position with label details. Connecting by member pointer needs qOverload to name the one
// that is meant.
void VexaWindow::updateStatusBar(QString text)
{
    m_views->updateStatusBar(text);
}

void VexaWindow::setAlpha(int alpha)
{
    m_views->setAlpha(alpha);
}

// Separate from setAlpha, which takes the same int but has its own path in the helper. Neither
// value is scaled or clamped on the way.
void VexaWindow::setCurrentClassAlpha(int alpha)
{
    m_views->setCurrentClassAlpha(alpha);
}

void VexaWindow::updateAlphaSliders()
{
    m_views->updateAlphaSliders();
}

void VexaWindow::updateAlphaSlidersAndValues()
{
    m_views->updateAlphaSlidersAndValues();
}

void VexaWindow::alphaWarningTimer_triggered()
{
    m_views->alphaWarningTimer_triggered();
}

// The one method here with a return value. Its const covers the window alone: the object behind
// the member pointer is not made const by it.
bool VexaWindow::hasClassesDisplayed() const
{
    return m_views->hasClassesDisplayed();
}

// The source tells the helper which colour map editor the change belongs to, so it must travel
// with the map. The map is passed by pointer, without a copy or a change of ownership here.
void VexaWindow::colorMapChanged(VexaColorMapEditWidget::Source source, VexaColorMap *map)
{
    m_views->colorMapChanged(source, map);
}

void VexaWindow::currentColorMapChanged(VexaColorMapEditWidget::Source source)
{
    m_views->currentColorMapChanged(source);
}

void VexaWindow::currentColorMapIndexChanged(VexaColorMapEditWidget::Source source, int index)
{
    m_views->currentColorMapIndexChanged(source, index);
}

// Same parameter types as currentColorMapIndexChanged, so connecting a signal to the wrong one of
// the two compiles without complaint.
void VexaWindow::currentColorMapReplaceIndexChanged(VexaColorMapEditWidget::Source source, int index)
{
    m_views->currentColorMapReplaceIndexChanged(source, index);
}

void VexaWindow::createColorMap(VexaColorMapEditWidget::Source source)
{
    m_views->createColorMap(source);
}

void VexaWindow::editColorMap(VexaColorMapEditWidget::Source source)
{
    m_views->editColorMap(source);
}

void VexaWindow::removeColorMap(VexaColorMapEditWidget::Source source)
{
    m_views->removeColorMap(source);
}

void VexaWindow::duplicateColorMap(VexaColorMapEditWidget::Source source)
{
    m_views->duplicateColorMap(source);
}

void VexaWindow::copyColorMapToClipboard(VexaColorMapEditWidget::Source source)
{
    m_views->copyColorMapToClipboard(source);
}

void VexaWindow::pasteColorMapFromClipboard(VexaColorMapEditWidget::Source source)
{
    m_views->pasteColorMapFromClipboard(source);
}

void VexaWindow::saveColorMapToSettings(VexaColorMapEditWidget::Source source)
{
    m_views->saveColorMapToSettings(source);
}

// Takes no source, unlike saveColorMapToSettings, so a caller cannot limit loading to one editor.
void VexaWindow::loadColorMapsFromSettings()
{
    m_views->loadColorMapsFromSettings();
}

// The new name comes first and the original name last. Both are QString, so exchanging them is not
// caught by the compiler.
void VexaWindow::addColorMap(QString name, VexaColorMap *colorMap, QString originalName)
{
    m_views->addColorMap(name, colorMap, originalName);
}

void VexaWindow::colorMapDialog(VexaColorMapEditWidget::Source source, VexaColorMap *colorMap)
{
    m_views->colorMapDialog(source, colorMap);
}

void VexaWindow::updateColorTables()
{
    m_views->updateColorTables();
}

// The int overload belongs to the view helper, whereas imageChanged() without arguments goes to
// the project helper. Calling one does not run the other.
void VexaWindow::imageChanged(int newImageInd)
{
    m_views->imageChanged(newImageInd);
}

void VexaWindow::currentImageContentChanged()
{
    m_views->currentImageContentChanged();
}

// Limits from the project and from the spectral plot arrive through different methods, which lets
// the helper tell where a change started. Merging them would lose that distinction. The minimum
// comes before the maximum, and the order of the values is not checked here.
void VexaWindow::setDisplayValuesFromProject(float minVal, float maxVal)
{
    m_views->setDisplayValuesFromProject(minVal, maxVal);
}

void VexaWindow::setDisplayValuesFromProjectAutoUpdate(float minVal, float maxVal)
{
    m_views->setDisplayValuesFromProjectAutoUpdate(minVal, maxVal);
}

// Both values are always forwarded, so maxVal reaches the helper even when on is false.
void VexaWindow::setMaxValidValueFromProject(bool on, float maxVal)
{
    m_views->setMaxValidValueFromProject(on, maxVal);
}

void VexaWindow::setDisplayValuesFromSpectralPlot(float minVal, float maxVal)
{
    m_views->setDisplayValuesFromSpectralPlot(minVal, maxVal);
}

void VexaWindow::setMaxValidValueFromSpectralPlot(bool on, float maxVal)
{
    m_views->setMaxValidValueFromSpectralPlot(on, maxVal);
}

void VexaWindow::autoStretchPercentileChanged(int value)
{
    m_views->autoStretchPercentileChanged(value);
}

// Calls are not counted here: two calls with false and one with true arrive as exactly those three
// calls, so nesting works only if the helper keeps count.
void VexaWindow::setDockUpdatesEnabled(bool enabled)
{
    m_views->setDockUpdatesEnabled(enabled);
}

// The size stays in megabytes. Converting it to bytes needs a 64-bit type: 2048 MB is 2147483648
// bytes, one more than a 32-bit int can hold.
void VexaWindow::setMaxCacheSize(int megabytes)
{
    m_views->setMaxCacheSize(megabytes);
}

void VexaWindow::undoClear()
{
    m_views->undoClear();
}

void VexaWindow::showCurrentClassAlpha(int row)
{
    m_views->showCurrentClassAlpha(row);
}

// Column precedes row, the reverse of the usual matrix order. The version without extras is a
// separate overload with its own helper method, not a default argument.
void VexaWindow::updateStatusBar(int col, int row, int labInd, QString className, QString extras)
{
    m_views->updateStatusBar(col, row, labInd, className, extras);
}

void VexaWindow::updateStatusBar(int col, int row, int labInd, QString className)
{
    m_views->updateStatusBar(col, row, labInd, className);
}

// The image pointer is passed on as received, including null, and the window does not take
// ownership.
void VexaWindow::setObjLabToImageWidget(VexaImage *image)
{
    m_views->setObjLabToImageWidget(image);
}
