/*
 * Sets up and tears down the view actions object, moves its lasting view state to and from the
 * settings, and recolours stored label images. The constructor makes the spare gray colour map and
 * ties the object to the workbench's project changes. Each value read has its own default, equal
 * to the member's initial value, so an empty settings file changes nothing.
 */
#include "views/ui/VexaViewActions.h"

#include "project/VexaProject.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaImageWidget.h"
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
    // Directly connected slots run in the order of connection, so a new project reaches the
    // visualisation dock before projectReplaced runs.
    connect(&workbench, &VexaWorkbench::projectReplaced, this, &VexaViewActions::bindVisualisation);
    connect(&workbench, &VexaWorkbench::projectReplaced, this, &VexaViewActions::projectReplaced);
}

VexaViewActions::~VexaViewActions()
{
    // Only the map that is still spare is deleted: addColorMap puts a fresh one here when it hands
    // the old one to the project. The timer is a child of this object and goes with it.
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
    // The brush sizes live in the image view, so without a view the stored sizes stay as they
    // were.
    if (const auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        settings.setValue(QStringLiteral("brushSize"), view->brushSize);
        settings.setValue(QStringLiteral("maskBrushSize"), view->maskBrushSize);
    }
    settings.setValue(QStringLiteral("showSaturatedAsPattern"), showSaturatedAsPattern);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthR"), defaultVNIRWavelengthR);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthG"), defaultVNIRWavelengthG);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthB"), defaultVNIRWavelengthB);
}

// Only the colour tables are exchanged; the pixels keep their class indices, so no stroke is
// changed. The loop takes references because a copy would leave the lists in the old colours.
void VexaViewActions::cTableUpdated(QVector<QRgb> &colorTable)
{
    // Undone and redone strokes come back in the colours the classes have now.
    for (QList<QImage> *list : {&labelUndoList, &labelRedoList})
        for (QImage &labels : *list)
            labels.setColorTable(colorTable);
}
