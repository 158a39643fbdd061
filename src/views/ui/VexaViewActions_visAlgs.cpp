// The window's spectral indices: the formula box that adds one with default wavelength ranges, the list that
// selects, renames and removes them, and the binding of the visualisation dock to a new project.
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaColorMapEditDialog.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>

namespace {

const int labelsLayer = 1;
const int visualizationLayer = 6;

// The object report panel lives in a library above this one, so it is reached by its object name: new spectral
// feature representations take the feature named here.
void tellObjectReportPanel(VexaWorkbench &workbench, const QString &featureName, bool refill)
{
    QWidget *panel = workbench.find<QWidget>(QStringLiteral("objRepWidget"));
    if (!panel)
        return;
    if (refill)
        QMetaObject::invokeMethod(panel, "updateFromProject");
    panel->setProperty("currentFeatureName", featureName);
}

} // namespace

void VexaViewActions::refillVisAlgList()
{
    auto *list = workbench().find<QListWidget>(QStringLiteral("visAlgList"));
    VexaProject *project = workbench().project();
    if (!list)
        return;
    // Emptying reports row -1 to the selection slot, so the panel never keeps an entry that is gone.
    list->clear();
    if (project)
        list->addItems(project->visAlgNames);
}

void VexaViewActions::bindVisualisation(VexaProject *project)
{
    if (VexaColorMapEditDialog *dialog = colorMapEditDialog) {
        // The map it edits belonged to the project that is gone: neither its accept nor its cancel may reach
        // the new one.
        disconnect(dialog, nullptr, this, nullptr);
        dialog->setColorMap(nullptr);
        for (const char *name : {"visWidget", "regressionWidget"})
            if (auto *panel = workbench().find<VexaWidgetWithColorMap>(QLatin1String(name)))
                panel->setColorMapEditDialogVisible(false, VexaColorMapEditWidget::SourceVisualization);
        colorMapEditDialog = nullptr;
        dialog->deleteLater();
    }
    if (auto *panel = workbench().find<VexaVisWidget>(QStringLiteral("visWidget"))) {
        panel->clear(false);
        panel->setProject(project);
        panel->setSpectralPlot(workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")));
    }
    refillVisAlgList();
    // Queued, so that every other receiver of the new project (the regression panel among them) has let go of
    // the old one before both panels reload their maps.
    QMetaObject::invokeMethod(this, &VexaViewActions::loadColorMapsFromSettings, Qt::QueuedConnection);
}

void VexaViewActions::fillNewVisAlg(QString name)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // Without an image or its wavelengths the ranges start at 0 nm: the index is listed but stays undefined
    // until the user gives it ranges.
    int first = 0, last = 0;
    project->imageWavelengthRange(0, &first, &last);
    const float span = float(last - first);
    const int width = int(span * 0.05f);
    const QString newName = project->newVisAlgName() + name;
    int kind = 0;
    for (int k = 1; k <= 11; ++k)
        if (VexaVisAlg::kindText(k) == name)
            kind = k;
    if (kind > 0) {
        project->visAlgNames.append(newName);
        auto *alg = new VexaVisAlg;
        alg->setKind(kind);
        const int n = alg->parameterCount;
        for (int p = 0; p < n; ++p) {
            const int start = first + int(span * float(p + 1) / float(n + 1));
            alg->setParameter(p, start, start + width);
        }
        alg->finishDefinition();
        alg->setColorMapName(QStringLiteral("plasma"));
        project->visAlgs->append(alg);
        // The indices are stored in the project file.
        project->modified = true;
    }
    if (auto *box = workbench().find<QComboBox>(QStringLiteral("featureCombo"))) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(0);
    }
    refillVisAlgList();
}

void VexaViewActions::currentVisAlgChanged(int algInd)
{
    auto *panel = workbench().find<VexaVisWidget>(QStringLiteral("visWidget"));
    if (panel)
        panel->setVisAlg(algInd);
    if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->setActiveLineSet(plot->activeLineSet());
    workbench().updateActions();
    if (panel)
        tellObjectReportPanel(workbench(), panel->currentVisAlgName(), false);
    if (modeWord && vexaModeHas(modeWord(), VexaMode::SubMode2))
        return;
    QAction *show = workbench().action(QStringLiteral("actionViewVisualization"));
    if (labelLayerShown != visualizationLayer && show && show->isEnabled()) {
        show->setChecked(true);
        previousLabelLayer = labelLayerShown;
        setLabelLayerShown(visualizationLayer);
    }
    currentImageLabelsChanged();
}

void VexaViewActions::on_actionVisAlgRemove_triggered()
{
    auto *list = workbench().find<QListWidget>(QStringLiteral("visAlgList"));
    VexaProject *project = workbench().project();
    if (!list || !project || list->currentRow() < 0)
        return;
    const int row = list->currentRow();
    const QString name = project->visAlgName(row);
    if (project->removeVisAlg(row) != 0)
        return;
    project->modified = true;
    workbench().displayMessage(QStringLiteral("removing spectral feature '%1'").arg(name.toHtmlEscaped()));
    {
        const QSignalBlocker block(list);
        delete list->takeItem(row);
    }
    auto *panel = workbench().find<VexaVisWidget>(QStringLiteral("visWidget"));
    const int current = list->currentRow();
    if (current < 0) {
        if (labelLayerShown != labelsLayer) {
            previousLabelLayer = labelLayerShown;
            setLabelLayerShown(labelsLayer);
            currentImageLabelsChanged();
        }
        if (panel) {
            panel->setVisAlg(-1);
            panel->clearColorMap();
        }
    } else if (panel) {
        panel->setVisAlg(current);
    }
    // Without a current image the panel cannot show another algorithm; it must still let go of the removed one.
    if (panel && panel->visAlg() && panel->visAlg() != project->visAlg(panel->visAlgIndex()))
        panel->clear(true);
}

void VexaViewActions::on_actionVisAlgRename_triggered()
{
    auto *list = workbench().find<QListWidget>(QStringLiteral("visAlgList"));
    VexaProject *project = workbench().project();
    if (!list || !project || list->currentRow() < 0)
        return;
    const int row = list->currentRow();
    const QString oldName = project->visAlgName(row);
    bool ok = false;
    const QString name =
        workbench().prompts().getText(tr("Rename feature"), tr("Feature name:"), oldName, &ok, QLineEdit::Normal);
    if (!ok || name == oldName)
        return;
    if (!project->isVisAlgNameUnique(row, name)) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"yellow\"><b>Cannot rename spectral feature '%1' to '%2'. Choose a "
                           "different name.</b></font>")
                .arg(oldName.toHtmlEscaped(), name.toHtmlEscaped()));
        return;
    }
    project->renameVisAlg(row, name);
    project->modified = true;
    if (QListWidgetItem *item = list->item(row))
        item->setText(name);
    auto *panel = workbench().find<VexaVisWidget>(QStringLiteral("visWidget"));
    tellObjectReportPanel(workbench(), panel ? panel->currentVisAlgName() : QString(), true);
}

void VexaViewActions::showVisAlgListContextMenu(const QPoint &pos)
{
    auto *list = workbench().find<QListWidget>(QStringLiteral("visAlgList"));
    if (!list)
        return;
    QMenu menu(tr("Context menu"), workbench().dialogParent());
    for (const char *name : {"actionVisAlgRename", "actionVisAlgRemove"})
        if (QAction *action = workbench().action(QLatin1String(name))) {
            action->setEnabled(true);
            menu.addAction(action);
        }
    menu.exec(list->mapToGlobal(pos));
}
