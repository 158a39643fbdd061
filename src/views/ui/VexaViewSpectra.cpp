// The window's side of the spectral plot: the spectrum under the cursor, the labelled samples and class
// statistics after each stroke, the display range and valid value the user sets in the plot, the plot's look,
// the "Spectra" dock, the three clipboard actions and the plot's context menu.

#include "views/ui/VexaViewActions.h"

#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QSlider>
#include <QWidgetAction>

// Reads the spectrum at the pointer into the plot, has the plot redraw it, then writes the status
// bar. The spectrum must come first, because statusText takes the shown value from the same
// currentSpectrum vector.
void VexaViewActions::updateCurrentSpectrum(int col, int row, int labInd, QString className)
{
    const int state = acqState();
    VexaImageWidget *v = view();
    // State 1 blocks the update only while the view has a valid viewSize, whereas 2 and above
    // block it in any case. These early returns also skip pointerRowChanged.
    if (state >= 2 || (state == 1 && v && v->viewSize.isValid()))
        return;
    VexaProject *project = workbench().project();
    VexaSpectralPlot *p = plot();
    if (!project || !p)
        return;
    // In SubMode2 the index stays -1 and goes to spectrumAt like that. In other modes a missing
    // list or no selected row ends the call.
    int index = -1;
    if (!vexaModeHas(mode(), VexaMode::SubMode2)) {
        auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
        index = list ? list->imageList()->currentRow() : -1;
        if (index < 0)
            return;
    }
    // Written straight into the plot's own vector: one spectrum per mouse move, no copy.
    if (p->currentSpectrum && project->spectrumAt(index, col, row, p->currentSpectrum)) {
        p->updateCurrentSpectrum();
        updateStatusBar(col, row, labInd, className, QString());
    }
    // Sent even if no spectrum could be read at this point, so listeners follow the pointer
    // independently of the plot.
    emit pointerRowChanged(row);
}

// Runs after a stroke. The labels go from the view into the project first, and if storeViewLabels
// returns false neither the list item, the actions nor the statistics are touched.
void VexaViewActions::updateCurrentImageDataSet(QString className)
{
    VexaProject *project = workbench().project();
    if (!storeViewLabels())
        return;
    if (refreshListItem)
        refreshListItem(currentImageIndex);
    workbench().updateActions();
    // Painting the first class erases labels of any other class.
    if (!project->classNames.isEmpty() && className == project->classNames.first()) {
        // Starts at 1, so the first class gets no statistics of its own here. With classes A, B
        // and C, painting A recomputes B and C, while painting B recomputes B alone.
        for (int i = 1; i < project->classNames.size(); ++i)
            project->updateClassStats(project->classNames.at(i));
    } else {
        project->updateClassStats(className);
    }
}

void VexaViewActions::updatePreviewBands(int red, int green, int blue)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // The three bands are stored whatever the view shows, but the image is redrawn only when
    // imageViewKind is 1.
    project->previewRed = red;
    project->previewGreen = green;
    project->previewBlue = blue;
    if (imageViewKind == 1)
        currentImageContentChanged();
}

// Takes over a range set by hand in the plot. Automatic stretching is switched off before the
// limits are stored, and the redraw then depends on what is on display: a live item, SubMode2 or a
// stored image.
void VexaViewActions::setDisplayValuesFromSpectralPlot(float minVal, float maxVal)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    if (QAction *stretch = workbench().action(QStringLiteral("actionDisplayAutoStretch")))
        stretch->setChecked(false);
    // Set directly as well, so that the flag is off even when the action was not found or was
    // already unchecked.
    project->autoStretch = false;
    project->setDisplayMaxValue(maxVal);
    project->setDisplayMinValue(minVal);
    if (setLiveMaxDisplayValue)
        setLiveMaxDisplayValue(maxVal);
    // With a live item selected the new limits are kept, but the current stored image is not
    // redrawn.
    if (liveItemSelected())
        return;
    if (vexaModeHas(mode(), VexaMode::SubMode2)) {
        // The window is known here only as a QWidget, so its method is looked up by name. The
        // check keeps Qt from printing a warning for a window without it; renaming the method
        // would end the refresh without a compile error.
        if (QWidget *window = dialogParent())
            if (window->metaObject()->indexOfMethod("updateMemoryScanImage()") >= 0)
                QMetaObject::invokeMethod(window, "updateMemoryScanImage");
        return;
    }
    currentImageContentChanged();
}

void VexaViewActions::setMaxValidValueFromSpectralPlot(bool on, float maxVal)
{
    if (VexaProject *project = workbench().project())
        project->setMaxValidValue(on, maxVal);
}

void VexaViewActions::on_actionSpectralPlotDark_toggled(bool checked)
{
    if (VexaSpectralPlot *p = plot())
        p->setStyle(checked);
}

void VexaViewActions::on_actionViewShowMinMaxSpectra_toggled(bool checked)
{
    if (VexaSpectralPlot *p = plot())
        p->showMinMax(checked);
}

void VexaViewActions::on_actionFocusSpectralPlot_triggered()
{
    if (QWidget *dock = workbench().widget(QStringLiteral("Spectra")))
        QMetaObject::invokeMethod(dock, "raise");
}

void VexaViewActions::on_actionViewSpectralPlot_toggled(bool checked)
{
    // toggleView is called by name with a bool argument, so the dock's class need not be known
    // here. A changed name or argument type would show up only at run time.
    if (QWidget *dock = workbench().widget(QStringLiteral("Spectra")))
        QMetaObject::invokeMethod(dock, "toggleView", Q_ARG(bool, checked));
}

void VexaViewActions::on_actionCopySpectralPlotToClipboard_triggered()
{
    VexaSpectralPlot *p = plot();
    if (!p)
        return;
    // A new QPixmap has undefined content, so DrawWindowBackground is needed to fill it before the
    // plot and its child widgets are painted on top.
    QPixmap picture(p->size());
    p->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    QApplication::clipboard()->setPixmap(picture);
}

void VexaViewActions::on_actionCopySpectralPlotCurSpectraToClipboard_triggered()
{
    VexaProject *project = workbench().project();
    VexaSpectralPlot *p = plot();
    const int row = classRow();
    // Row 0, the first class, and a negative row are both refused. The context menu offers this
    // action on the same classRow() > 0 condition.
    if (!project || !p || row <= 0 || row >= project->classNames.size())
        return;
    const QString className = project->classNames.at(row);
    bool ok = false;
    // showMinMaxSpectra decides both what is copied and which message follows. If the text fails
    // or is empty, the clipboard keeps its former content.
    const QString text = project->classStatsText(className, p->showMinMaxSpectra, &ok);
    if (!ok || text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    // The class name is escaped so that a character such as '<' in it appears as typed where the
    // message is read as rich text.
    workbench().displayMessage(
        p->showMinMaxSpectra
            ? QStringLiteral("Max/Mean/Min spectra of '%1' class copied to clipboard").arg(className.toHtmlEscaped())
            : QStringLiteral("Mean spectra of '%1' class copied to clipboard").arg(className.toHtmlEscaped()));
}

void VexaViewActions::on_actionCopySpectralPlotWavelengthsToClipboard_triggered()
{
    VexaProject *project = workbench().project();
    VexaSpectralPlot *p = plot();
    if (!project || !p)
        return;
    bool ok = false;
    // The text is built from the plot's selected values. As with the class spectra, nothing
    // replaces the clipboard unless there is text to put there.
    const QString text = project->bandSelectionText(p->selectedValues, &ok);
    if (!ok || text.isEmpty())
        return;
    QApplication::clipboard()->setText(text);
    workbench().displayMessage(QStringLiteral("Wavelengths copied to clipboard"));
}

// Builds the menu afresh on each call, so that its entries match the present classifier,
// regressor, class row and band information. Only the plot is required; project and dock may be
// missing.
void VexaViewActions::showSpectralContextMenu(const QPoint &pos)
{
    VexaProject *project = workbench().project();
    VexaSpectralPlot *p = plot();
    QWidget *dock = workbench().widget(QStringLiteral("Spectra"));
    if (!p)
        return;
    QMenu menu(QStringLiteral("Context menu"), p);
    // An action the workbench does not know is left out of the menu, so the other entries still
    // work.
    auto add = [this](QMenu &to, const char *name) {
        if (QAction *action = workbench().action(QLatin1String(name)))
            to.addAction(action);
    };
    add(menu, "actionViewShowMinMaxSpectra");
    menu.addSeparator();
    add(menu, "actionResetBandSelection");
    add(menu, "actionClearBandSelection");
    add(menu, "actionSetBandSubset");
    if (project && project->classifier)
        add(menu, "actionSetBandSubsetFromClassifier");
    if (project && project->regressor)
        add(menu, "actionSetBandSubsetFromRegressor");
    add(menu, "actionViewSetMaxValue");
    menu.addSeparator();
    add(menu, "actionDisplayAutoStretch");
    auto *row = new QWidget(&menu);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("dark"), row));
    auto *stretch = new QSlider(Qt::Horizontal, row);
    stretch->setRange(0, 100);
    stretch->setSingleStep(1);
    // The slider covers fractions from 0 to 0.4 in steps of 0.004: 0.25 gives 62 after truncation,
    // and 0.5 gives 125, which the range set above limits to 100. The value is set before
    // connecting, so opening the menu does not itself call autoStretchPercentileChanged.
    stretch->setValue(project ? int(project->autoStretchFraction * 250) : 0);
    connect(stretch, &QSlider::valueChanged, this, &VexaViewActions::autoStretchPercentileChanged);
    layout->addWidget(stretch);
    layout->addWidget(new QLabel(QStringLiteral("bright"), row));
    // A plain menu entry cannot hold a slider, so the row is wrapped in a widget action. Both
    // belong to the menu and go with it.
    auto *rowAction = new QWidgetAction(&menu);
    rowAction->setDefaultWidget(row);
    menu.addAction(rowAction);
    add(menu, "actionSetMinDisplayValue");
    add(menu, "actionSetMaxDisplayValue");
    menu.addSeparator();
    QMenu *copy = menu.addMenu(QStringLiteral("Copy to clipboard"));
    add(*copy, "actionCopySpectralPlotToClipboard");
    if (classRow() > 0)
        add(*copy, "actionCopySpectralPlotCurSpectraToClipboard");
    if (p->hasBandInfo)
        add(*copy, "actionCopySpectralPlotWavelengthsToClipboard");
    add(menu, "actionSpectralPlotDark");
    // The position is read in the dock's coordinates if the dock exists, otherwise in the plot's.
    // exec() returns only once the menu is closed, which is why the menu can live on the stack.
    menu.exec((dock ? dock : p)->mapToGlobal(pos));
}
