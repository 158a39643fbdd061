// The band selection actions of the window: the typed subset, the bands of the trained models, a wavelength
// range, all on or off, and the selection written as camera regions.

#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaBandSubset.h"
#include "modelui/VexaBandSubsetDialog.h"
#include "modelui/VexaModelActions.h"
#include "project/VexaProject.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <algorithm>

namespace {

// Looked up by name at each use, so callers test the result for null instead of keeping a pointer.
VexaSpectralPlot *spectralPlot(VexaWorkbench &wb)
{
    return wb.find<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
}

// The project's selected band list and the plot follow the selection flags.
void showSelection(VexaWorkbench &wb, VexaProject *project)
{
    project->updateSelectedBands();
    if (VexaSpectralPlot *plot = spectralPlot(wb)) {
        // The vector's pointer is passed, so after replaceSelection() has freed the old vector
        // this call hands the plot the new one.
        plot->setBandSelection(project->bandSelection);
        plot->replot();
    }
}

// The project's selection is replaced whole and the plot shows it.
void replaceSelection(VexaWorkbench &wb, VexaProject *project, const QVector<bool> &selection)
{
    // The project holds this vector by raw pointer, so the old one is freed here. The argument
    // must not refer to that same vector, as it is copied after the delete.
    delete project->bandSelection;
    project->bandSelection = new QVector<bool>(selection);
    showSelection(wb, project);
}

// Rewrites the flags in place, so their number stays the same. Indices outside the vector are
// skipped: with 5 flags, bands {1, 3, 9} leave only 1 and 3 on. A count of 0 turns every band off.
void selectModelBands(VexaWorkbench &wb, VexaProject *project, const int32_t *bands, int count)
{
    if (!project->bandSelection)
        return;
    QVector<bool> &selection = *project->bandSelection;
    selection.fill(false);
    for (int i = 0; i < count; ++i)
        if (bands[i] >= 0 && bands[i] < selection.size())
            selection[bands[i]] = true;
    showSelection(wb, project);
}

} // namespace

void VexaModelActions::on_actionSetBandSubset_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->bandSelection)
        return;
    QString text;
    bool wavelengths = false;
    {
        // The dialog ends with this block, so its text and unit are copied out first.
        VexaBandSubsetDialog dialog(workbench().dialogParent());
        if (workbench().prompts().exec(dialog) != QDialog::Accepted)
            return;
        text = dialog.text();
        wavelengths = dialog.wavelengthUnit();
    }
    VexaSpectralPlot *plot = spectralPlot(workbench());
    // Without a plot or its wavelengths the parser gets an empty list.
    const QVector<double> bandWavelengths = plot && plot->wavelengths ? *plot->wavelengths : QVector<double>();
    QVector<bool> selection;
    QString error;
    // The parser writes to a separate vector, so a rejected text leaves the project's selection as
    // it was.
    const bool ok = vexaParseBandSubset(
        text, wavelengths, *project->bandSelection, bandWavelengths,
        [plot](double w) { return plot ? plot->findNearestBand(w) : 0; }, &selection, &error);
    if (!ok) {
        workbench().displayMessage(error.toHtmlEscaped());
        return;
    }
    replaceSelection(workbench(), project, selection);
    workbench().updateActions();
}

void VexaModelActions::on_actionSetBandSubsetFromClassifier_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    const VexaClassifier &c = *project->classifier;
    // The smaller of the stated count and the array's size is used: a count of 12 over 10 stored
    // bands reads 10.
    selectModelBands(workbench(), project, c.selectedBands.data(),
                     std::min(int(c.selectedBandCount), int(c.selectedBands.size())));
}

void VexaModelActions::on_actionSetBandSubsetFromRegressor_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->regressor)
        return;
    const VexaRegressor &r = *project->regressor;
    // Bounded as for the classifier, so a count larger than the array cannot read past its end.
    selectModelBands(workbench(), project, r.bandSelection.data(),
                     std::min(int(r.bandSelectionCount), int(r.bandSelection.size())));
}

void VexaModelActions::on_actionResetBandSelection_triggered()
{
    // The plot announces every band, which reaches the project through the window's connection.
    if (VexaSpectralPlot *plot = spectralPlot(workbench()))
        plot->resetBandsSelection(true);
    workbench().updateActions();
}

// Takes the same route as on_actionResetBandSelection_triggered() with the opposite flag. Without
// a plot nothing is announced and the selection stays.
void VexaModelActions::on_actionClearBandSelection_triggered()
{
    if (VexaSpectralPlot *plot = spectralPlot(workbench()))
        plot->resetBandsSelection(false);
    workbench().updateActions();
}

void VexaModelActions::selectBandSubsetFromWavelengths(double fromWavelength, double toWavelength)
{
    VexaProject *project = workbench().project();
    VexaSpectralPlot *plot = spectralPlot(workbench());
    // Both the range test and the nearest-band lookup rest on the plot's wavelengths, so nothing
    // changes without them.
    if (!project || !plot || !plot->hasBandInfo || !plot->wavelengths)
        return;
    QVector<bool> selection = vexaBandsInWavelengthRange(fromWavelength, toWavelength, *plot->wavelengths,
                                                         [plot](double w) { return plot->findNearestBand(w); });
    // The plot may know fewer bands than the project.
    selection.resize(project->bandCount > 0 ? project->bandCount : selection.size());
    // If the project has 6 bands and the plot gave 4 flags, the resize has added two that are off.
    // A band count of 0 keeps the plot's size.
    replaceSelection(workbench(), project, selection);
}

void VexaModelActions::on_actionDisplayMROIString_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->bandSelection)
        return;
    project->updateSelectedBands();
    workbench().displayMessage(vexaMroiMessage(*project->bandSelection).toHtmlEscaped());
}
