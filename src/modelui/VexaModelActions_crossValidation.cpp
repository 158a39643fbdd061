/*
 * Keeps the image list and the project in step with a cross-validation session. The start marks
 * the selected images and takes them out of the test set; the end wipes the session marks from all
 * rows and puts back the selection saved by the project actions. Feeding the panel a set of fewer
 * than two images also runs the end step. List rows are used directly as project image indices, so
 * both must keep the same order.
 */
#include "modelui/VexaModelActions.h"

#include "modelui/VexaCrossValidationWidget.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "views/ui/VexaImageListWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {

const int testRole = Qt::UserRole + 1;
const int invalidRole = Qt::UserRole + 4;
const int crossValidationRole = Qt::UserRole + 5;
// The page of the confusion-matrix dock that shows the object confusion matrix.
const int objectsConfmatPage = 4;

QListWidget *imageList(VexaWorkbench &bench)
{
    auto *images = bench.find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    return images ? images->imageList() : nullptr;
}

VexaCrossValidationWidget *crossValidationPanel(VexaWorkbench &bench)
{
    return bench.find<VexaCrossValidationWidget>(QStringLiteral("crossValidationWidget"));
}

} // namespace

void VexaModelActions::crossValidationStarted()
{
    VexaProject *project = workbench().project();
    if (VexaCrossValidationWidget *panel = crossValidationPanel(workbench()); panel && project)
        panel->setRandomSeed(project->randomSeed);
    QListWidget *list = imageList(workbench());
    if (!list)
        return;
    // Only the test flag has a counterpart in the project; the cross-validation mark lives in the
    // item data alone.
    for (QListWidgetItem *item : list->selectedItems()) {
        item->setData(testRole, false);
        item->setData(crossValidationRole, true);
        if (project)
            project->setImageTest(list->row(item), false);
    }
    list->viewport()->update();
}

void VexaModelActions::crossValidationEnded()
{
    VexaProject *project = workbench().project();
    QListWidget *list = imageList(workbench());
    if (!list)
        return;
    // Walks all rows, not the selection, because the selection may have changed since the marks
    // were set.
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        item->setData(invalidRole, false);
        item->setData(crossValidationRole, false);
        if (project)
            project->setImageInvalid(row, false);
    }
    // The selection the user had before the session, which the project actions keep at every selection change
    // outside a session.
    {
        // The list and its selection model emit separately, so both are blocked; otherwise the
        // clearing and each restored row would be announced as a new user selection. With the
        // signals blocked the view is not told to repaint either, hence the explicit viewport
        // update below.
        const QSignalBlocker blocker(list);
        const QSignalBlocker modelBlocker(list->selectionModel());
        list->clearSelection();
        if (projects) {
            for (const QPersistentModelIndex &index : qAsConst(projects->savedImageSelection)) {
                // A persistent index turns invalid when its row is removed, and an index of
                // another model must not reach this selection model.
                if (index.isValid() && index.model() == list->model())
                    list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        }
    }
    list->viewport()->update();
}

void VexaModelActions::feedCrossValidation(const QStringList &names)
{
    VexaCrossValidationWidget *panel = crossValidationPanel(workbench());
    if (!panel || panel->isSessionActive())
        return;
    // One grouping for the whole selection rather than one per image handed over.
    panel->setBlockSampling(true);
    panel->clearImages();
    // A single image cannot be split into folds: with one name the panel stays empty, and the
    // session marks are cleared below.
    if (names.size() > 1) {
        for (const QString &name : names)
            panel->addImage(name);
    }
    panel->setBlockSampling(false);
    panel->findSamples();
    if (names.size() <= 1)
        crossValidationEnded();
}

void VexaModelActions::clearCrossValidationImages()
{
    if (VexaCrossValidationWidget *panel = crossValidationPanel(workbench()))
        panel->clearImages();
}

void VexaModelActions::singleImageSelected()
{
    auto *tabs = workbench().find<QTabWidget>(QStringLiteral("confmatTabs"));
    if (objects && tabs && tabs->currentIndex() == objectsConfmatPage)
        objects->on_actionObjectConfmat_triggered();
}
