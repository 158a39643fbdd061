#include "modelui/VexaModelActions.h"

#include "modelui/VexaCrossValidationWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalBlocker>

namespace {

const int testRole = Qt::UserRole + 1;
const int invalidRole = Qt::UserRole + 4;
const int crossValidationRole = Qt::UserRole + 5;

QListWidget *imageList(VexaWorkbench &bench)
{
    auto *images = bench.find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    return images ? images->imageList() : nullptr;
}

} // namespace

void VexaModelActions::crossValidationStarted()
{
    VexaProject *project = workbench().project();
    if (auto *panel = workbench().find<VexaCrossValidationWidget>(QStringLiteral("crossValidationWidget"));
        panel && project)
        panel->setRandomSeed(project->randomSeed);
    QListWidget *list = imageList(workbench());
    if (!list)
        return;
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
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        item->setData(invalidRole, false);
        item->setData(crossValidationRole, false);
        if (project)
            project->setImageInvalid(row, false);
    }
    // The selection the user had before the session, which the feeding of the panel keeps on the list.
    {
        const QSignalBlocker blocker(list);
        const QSignalBlocker modelBlocker(list->selectionModel());
        list->clearSelection();
        const QVariantList saved = list->property("savedSelection").toList();
        for (const QVariant &row : saved) {
            if (QListWidgetItem *item = list->item(row.toInt()))
                list->selectionModel()->select(list->model()->index(list->row(item), 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    list->viewport()->update();
}
