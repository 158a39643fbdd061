// The object report actions of the window: the two exports and the representation list's context menu, and the
// report panel's hand-over of each new project.

#include "objects/ui/VexaObjRepWidget.h"
#include "objects/ui/VexaObjReport.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"

#include <QListWidget>
#include <QMenu>

// The panel is looked up at each signal instead of being kept, so a replacement that comes while
// there is no panel is simply skipped. The project is set before the update, which is meant to
// read the new one. With this object as context, the connection ends when it is destroyed.
void VexaObjectActions::connectReportPanel()
{
    connect(&workbench(), &VexaWorkbench::projectReplaced, this, [this](VexaProject *project) {
        if (auto *panel = workbench().find<VexaObjRepWidget>(QStringLiteral("objRepWidget"))) {
            panel->setProject(project);
            panel->updateFromProject();
        }
    });
}

void VexaObjectActions::exportObjectReport(int kind)
{
    VexaObjReport report(workbench(), VexaObjReport::Kind(kind));
    // The showImage callback, if set, takes precedence over the views. With neither, the report's
    // own callback is left unset.
    if (showImage)
        report.showImage = [this](int index) { showImage(index); };
    else if (views)
        report.showImage = [this](int index) { views->imageChanged(index); };
    report.run(selectedImageRows());
}

void VexaObjectActions::on_actionExportObjRep_triggered()
{
    exportObjectReport(VexaObjReport::Workbook);
}

void VexaObjectActions::on_actionExportObjRepXML_triggered()
{
    exportObjectReport(VexaObjReport::Xml);
}

void VexaObjectActions::showObjRepListContextMenu(const QPoint &pos)
{
    auto *panel = workbench().find<VexaObjRepWidget>(QStringLiteral("objRepWidget"));
    QAction *remove = workbench().action(QStringLiteral("actionObjRepRemove"));
    if (!panel || !remove)
        return;
    // The menu only borrows the action, which outlives it. The position arrives in list
    // coordinates, while exec expects screen coordinates.
    QMenu menu(QStringLiteral("Context menu"), workbench().dialogParent());
    menu.addAction(remove);
    menu.exec(panel->representationList()->mapToGlobal(pos));
}

void VexaObjectActions::on_actionObjRepRemove_triggered()
{
    auto *panel = workbench().find<VexaObjRepWidget>(QStringLiteral("objRepWidget"));
    VexaProject *project = workbench().project();
    if (!panel || !project)
        return;
    // A row of -1 means that no entry is current, so there is nothing to remove.
    const int row = panel->currentRepresentationRow();
    if (row == -1)
        return;
    // The same row number is used for the project and for the panel, so both must keep their
    // entries in the same order and lose them together.
    project->removeObjRep(row);
    panel->takeRepresentation(row);
}
