// The window's actions on the regression panel's plots and table: their context menu, the clipboard copies, the
// plot styles, auto scale, the jump to the image that holds the selected sample, the colour-map bounds of the
// regression layer and the per-pixel outlier score switch.

#include "modelui/VexaModelActions.h"

#include "models/VexaRegressor.h"
#include "modelui/VexaRegressionWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QTableWidget>
#include <qcustomplot.h>

#include <memory>

namespace {

constexpr int regressionLayer = 5;

VexaRegressionWidget *regressionPanel(const VexaWorkbench &bench)
{
    return bench.findKnown<VexaRegressionWidget>(QStringLiteral("regressionWidget"));
}

// What the current result tab shows, as the clipboard picture takes it; null for a tab the panel does not have.
QWidget *resultTabWidget(VexaRegressionWidget *panel)
{
    // The tab numbers are shared with showRegContextMenu, which treats 0, 2 and 3 as plots and
    // everything else as the table; a change in the tab order has to be made in both.
    switch (panel->currentResultTab()) {
    case 0:
        return panel->regPlot();
    case 1:
        return panel->getStatsTable();
    case 2:
        return panel->outlierPlot();
    case 3:
        return panel->errorPlot();
    default:
        return nullptr;
    }
}

} // namespace

// Goes from the selected sample's name to the project's image index and uses that as the list row.
// A name that no image holds gives a negative index and nothing happens.
void VexaModelActions::on_actionregPlotGoToPointScan_triggered()
{
    VexaProject *project = workbench().project();
    VexaRegressionWidget *panel = regressionPanel(workbench());
    if (!project || !panel)
        return;
    const QString name = panel->selectedPointName();
    const int index = project->findImageWithPoint(name);
    if (index < 0)
        return;
    // The index is shown counted from 1. Both names go into one arg() call, which replaces them in
    // a single pass, so a percent sign with a digit inside the point name is not taken for a
    // placeholder.
    workbench().displayMessage(QStringLiteral("Switching to image %1 containing the point %2 (%3)")
                                   .arg(index + 1)
                                   .arg(name.toHtmlEscaped(), project->imageName(index).toHtmlEscaped()));
    if (auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
        list->imageList()->setCurrentRow(index);
}

void VexaModelActions::on_actionAutoScaleCurrentRegPlot_triggered()
{
    if (VexaRegressionWidget *panel = regressionPanel(workbench()))
        panel->autoScaleCurrentPlot();
}

// An empty text leaves the clipboard as it was instead of wiping it.
void VexaModelActions::on_actionregWidgetCopyStatsAsText_triggered()
{
    VexaRegressionWidget *panel = regressionPanel(workbench());
    if (!panel)
        return;
    const QString text = panel->copyStatsAsText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void VexaModelActions::on_actioncopyRegPlotAsImage_triggered()
{
    VexaRegressionWidget *panel = regressionPanel(workbench());
    QWidget *shown = panel ? resultTabWidget(panel) : nullptr;
    if (!shown)
        return;
    QPixmap picture(shown->size());
    // A new pixmap has undefined content, so the window background is drawn as well; without it,
    // areas the widget does not paint could show garbage.
    shown->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QApplication::clipboard()->setPixmap(picture);
}

// The style is passed on only if the plot exists; a toggle before that is not remembered here. The
// two toggles below work the same way for their own plots.
void VexaModelActions::on_actionRegPlotDark_toggled(bool checked)
{
    VexaRegressionWidget *panel = regressionPanel(workbench());
    if (panel && panel->regPlot())
        panel->setStyleRegPlot(checked);
}

void VexaModelActions::on_actionOutPlotDark_toggled(bool checked)
{
    VexaRegressionWidget *panel = regressionPanel(workbench());
    if (panel && panel->outlierPlot())
        panel->setStyleOutPlot(checked);
}

void VexaModelActions::on_actionErrPlotDark_toggled(bool checked)
{
    VexaRegressionWidget *panel = regressionPanel(workbench());
    if (panel && panel->errorPlot())
        panel->setStyleErrPlot(checked);
}

// Sets the switch and recomputes nothing. Applying the model to an image reads it later to decide
// whether the log lines carry a score.
void VexaModelActions::on_actionRegShowConfidence_toggled(bool checked)
{
    VexaProject *project = workbench().project();
    if (project && project->regressor)
        project->regressor->useOutlierModel = checked;
}

void VexaModelActions::updateRegColorMapBounds(double minVal, double maxVal)
{
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    VexaProject *project = workbench().project();
    // New bounds matter only while the regression layer is on screen; with another layer shown,
    // this would replace that layer's picture.
    if (!view || !project || view->labelLayerShown != regressionLayer)
        return;
    // The image is handed over as an owning pointer and freed at the end of this method, so the
    // view is given a deep copy. A null result leaves the view unchanged.
    const std::unique_ptr<QImage> coloured(project->regressionColorImage(float(minVal), float(maxVal)));
    if (coloured)
        view->setLabelImage(coloured->copy());
}

// Builds the menu anew on each call from the workbench's shared actions. The menu does not take
// ownership of them, so they outlive it.
void VexaModelActions::showRegContextMenu(const QPoint &pos)
{
    VexaRegressionWidget *panel = regressionPanel(workbench());
    if (!panel)
        return;
    QMenu menu(QStringLiteral("Context menu"), workbench().dialogParent());
    // A name the workbench does not know is left out of the menu.
    auto add = [this, &menu](const char *name) {
        if (QAction *action = workbench().action(QLatin1String(name)))
            menu.addAction(action);
    };
    const int tab = panel->currentResultTab();
    QWidget *origin = nullptr;
    if (tab == 0 || tab == 2 || tab == 3) {
        if (QAction *goTo = workbench().action(QStringLiteral("actionregPlotGoToPointScan"))) {
            // The action is shared, so its text is rewritten each time to name the current sample,
            // for example "Go to scan of the test point P7".
            goTo->setText(QStringLiteral("Go to scan of the %1 point %2")
                              .arg(panel->selectedIsTraining ? QStringLiteral("training") : QStringLiteral("test"),
                                   panel->selectedPointName()));
            menu.addAction(goTo);
        }
        add("actionAutoScaleCurrentRegPlot");
        add("actioncopyRegPlotAsImage");
        // Each plot has its own style switch, chosen by tab: 0 the regression plot, 2 the outlier
        // plot, 3 the error plot.
        add(tab == 0 ? "actionRegPlotDark" : tab == 2 ? "actionOutPlotDark" : "actionErrPlotDark");
        // The position belongs to the plot the pointer last selected a sample on, whichever tab is shown.
        origin = panel->hoverOnRegPlot   ? static_cast<QWidget *>(panel->regPlot())
                 : panel->hoverOnOutPlot ? static_cast<QWidget *>(panel->outlierPlot())
                                         : static_cast<QWidget *>(panel->errorPlot());
    } else {
        add("actionregWidgetCopyStatsAsText");
        add("actioncopyRegPlotAsImage");
        origin = panel->getStatsTable();
    }
    // exec() expects screen coordinates while pos is relative to the origin widget. If that widget
    // is missing, pos is used as it is.
    menu.exec(origin ? origin->mapToGlobal(pos) : pos);
}
