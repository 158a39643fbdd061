#include "views/ui/VexaViewActions.h"

#include "project/VexaProject.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

#include <QSettings>
#include <QTimer>
#include <QToolButton>

VexaViewActions::VexaViewActions(VexaWorkbench &workbench, QObject *parent)
    : VexaActions(workbench, parent), labelKindNames{QStringLiteral("background"), QStringLiteral("error"),
                                                     QStringLiteral("correct")},
      alphaIcon(QStringLiteral(":/vexaimages/icon_alpha.ico")),
      alphaSmallIcon(QStringLiteral(":/vexaimages/icon_alpha_small.ico")), alphaWarningTimer(new QTimer(this)),
      colorMap(new VexaColorMap(nullptr))
{
    connect(alphaWarningTimer, &QTimer::timeout, this, &VexaViewActions::alphaWarningTimer_triggered);
    colorMap->setBuiltIn(QStringLiteral("gray"));
    connect(&workbench, &VexaWorkbench::projectReplaced, this, &VexaViewActions::bindVisualisation);
}

VexaViewActions::~VexaViewActions()
{
    delete colorMap;
}

void VexaViewActions::readSettings(QSettings &settings)
{
    alpha = settings.value(QStringLiteral("alpha"), 255).toInt();
    foregroundAlpha = settings.value(QStringLiteral("foregroundAlpha"), 255).toInt();
    backgroundAlpha = settings.value(QStringLiteral("backgroundAlpha"), 63).toInt();
    showSaturatedAsPattern = settings.value(QStringLiteral("showSaturatedAsPattern"), true).toBool();
    defaultVNIRWavelengthR = settings.value(QStringLiteral("defaultVNIRWavelengthR"), 600.0).toDouble();
    defaultVNIRWavelengthG = settings.value(QStringLiteral("defaultVNIRWavelengthG"), 530.0).toDouble();
    defaultVNIRWavelengthB = settings.value(QStringLiteral("defaultVNIRWavelengthB"), 420.0).toDouble();
}

void VexaViewActions::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("alpha"), alpha);
    settings.setValue(QStringLiteral("foregroundAlpha"), foregroundAlpha);
    settings.setValue(QStringLiteral("backgroundAlpha"), backgroundAlpha);
    if (const auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        settings.setValue(QStringLiteral("brushSize"), view->brushSize);
        settings.setValue(QStringLiteral("maskBrushSize"), view->maskBrushSize);
    }
    settings.setValue(QStringLiteral("showSaturatedAsPattern"), showSaturatedAsPattern);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthR"), defaultVNIRWavelengthR);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthG"), defaultVNIRWavelengthG);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthB"), defaultVNIRWavelengthB);
}

void VexaViewActions::applyAlphaWarning()
{
    if (alpha <= 90 && !alphaWarningBlinking) {
        alphaWarningTimer->start(500);
        alphaWarningBlinking = true;
    } else if (alpha > 90 && alphaWarningBlinking) {
        alphaWarningTimer->stop();
        if (alphaButton)
            alphaButton->setIcon(alphaIcon);
        alphaWarningBlinking = false;
    }
}

void VexaViewActions::on_actionShowMemoryUse_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewImagePreview_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewSpectralCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionPreviousView_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewLabelsNone_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewLabelsDecisions_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewVisualization_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionPreviousLabelLayer_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewSpectralPlot_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionFocusSpectralPlot_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewNextBand_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewPreviousBand_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewShowMinMaxSpectra_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewSetAlpha_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionSetBrushSize_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewZoomIn_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewZoomOut_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewZoom100_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewFullScreen_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewSaturatedAsWhite_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewSaturatedAsPattern_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionSetMaxDisplayValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionSetMinDisplayValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionDisplayAutoStretch_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionAutoStretchSetLimits_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionUndoLastStroke_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionRedoLabelStroke_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionClearCurrentImageLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewSetMaxValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionSetMaxValidValue_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionCopySpectralPlotToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionClearMask_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewForegroundMask_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionMaskDrawn_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionCopyClassTable_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionCopyImageToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionClearObjectSeparationLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionSpectralPlotDark_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionCopySpectralPlotCurSpectraToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionCopySpectralPlotWavelengthsToClipboard_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewImageList_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::on_actionViewOutput_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::updateCurrentSpectrum(int, int, int, QString)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::changeBandByDelta(int)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::updateCurrentImageDataSet(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::addLabelImageToUndoList(QImage &)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::cTableUpdated(QVector<QRgb> &)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::maskChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::showPseudoItemView()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::showImageWidgetContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::currentImageLabelsChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::setCurrentBand(int)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::showSpectralContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::updatePreviewBands(int, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::updateStatusBar(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::setAlpha(int)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::setCurrentClassAlpha(int)
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::updateAlphaSliders()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::updateAlphaSlidersAndValues()
{
    VEXA_PENDING_SLOT();
}

void VexaViewActions::alphaWarningTimer_triggered()
{
    VEXA_PENDING_SLOT();
}

bool VexaViewActions::hasClassesDisplayed() const
{
    // The label layers arrive with the image view; until then no layer shows class colours.
    return false;
}
