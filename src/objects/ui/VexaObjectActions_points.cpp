// The point annotation actions of the window: add or update the point under the pointer, remove one or all, the
// drawing radius, and a point dragged in the view.

#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaPointAnnotation.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QItemSelectionModel>
#include <QListWidget>

#include <cmath>

QList<int> VexaObjectActions::selectedImageRows() const
{
    QList<int> rows;
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    // Without the list widget or its selection model the result is an empty list, so a loop over
    // the rows simply does nothing.
    if (!list || !list->imageList()->selectionModel())
        return rows;
    for (const QModelIndex &index : list->imageList()->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

namespace {

// Has the views show the current image again after its points changed; without views or a project
// the change is still made, only not drawn.
void showCurrentImage(VexaViewActions *views, VexaProject *project)
{
    if (views && project)
        views->imageChanged(project->currentImage);
}

} // namespace

void VexaObjectActions::on_actionAddPointAnnotation_triggered()
{
    VexaProject *project = workbench().project();
    VexaImage *image = project ? project->image(project->currentImage) : nullptr;
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!image || !view || !askPointValues)
        return;
    // The pointer position and the hovered point are read before the question is asked, so moving
    // the pointer while it is open cannot shift the new point.
    const int pointerColumn = view->lastCol;
    const int pointerRow = view->lastRow;
    // Null here means that no point is hovered: the answer then creates a point, otherwise it
    // updates the hovered one.
    VexaPointAnnotation *point = image->pointAnnotation(view->hoveredPoint);
    QVector<float> values;
    if (!askPointValues(project->regVarNames, point, &values))
        return;
    if (!point) {
        const QString name = project->nextPointAnnotationName();
        // The view reports the pointer in its turned picture while annotations are kept in image
        // coordinates, so the position is turned back before it is stored.
        int x = pointerColumn;
        int y = pointerRow;
        unrotatePointInImage(pointerColumn, pointerRow, image->width, image->height, image->rotation, &x, &y);
        point = image->addPointAnnotation(name, x, y);
    }
    // Variables past the annotation's slots are not stored; the annotation ignores them.
    for (int i = 0; i < project->regVarNames.size(); ++i) {
        // A missing or NaN entry clears the slot instead of leaving its former value. With three
        // variables and the answer 1.5, NaN, slot 0 is set to 1.5 and slots 1 and 2 are cleared.
        if (i < values.size() && !std::isnan(values.at(i)))
            point->setValue(i, values.at(i));
        else
            point->clearValue(i);
    }
    showCurrentImage(views, project);
    if (updateRegressionVariables)
        updateRegressionVariables();
}

void VexaObjectActions::on_actionRemovePointAnnotation_triggered()
{
    VexaProject *project = workbench().project();
    VexaImage *image = project ? project->image(project->currentImage) : nullptr;
    if (!image || image->pointAnnotationCount() == 0)
        return;
    QStringList names;
    for (int i = 0; i < image->pointAnnotationCount(); ++i)
        names << image->pointAnnotation(i)->name;
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    // The hovered point is offered first. An index outside the list falls back to the first name:
    // with three points, -1 and 5 both select entry 0.
    int current = view ? view->hoveredPoint : -1;
    if (current < 0 || current >= names.size())
        current = 0;
    bool ok = false;
    const QString name = workbench().prompts().getItem(QStringLiteral("Select point to remove"),
                                                       QStringLiteral("Point:"), names, current, false, &ok);
    // The point is removed by the chosen name; a result other than 0 counts as nothing removed, so
    // neither the view nor the regression variables are refreshed.
    if (!ok || image->removePointAnnotation(name) != 0)
        return;
    showCurrentImage(views, project);
    if (updateRegressionVariables)
        updateRegressionVariables();
}

void VexaObjectActions::on_actionRemovePointAnnInImages_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    for (int row : selectedImageRows()) {
        VexaImage *image = project->image(row);
        if (!image || image->pointAnnotationCount() == 0)
            continue;
        image->clearPointAnnotations();
        // The refresh runs once for each image that lost points; images without points are passed
        // over above.
        if (updateRegressionVariables)
            updateRegressionVariables();
    }
    // Redraws the current image even when it was not among the selected rows.
    showCurrentImage(views, project);
}

void VexaObjectActions::on_actionSetPointRadius_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    bool ok = false;
    // Offers the project's radius as the preset and takes whole numbers from 0 to 1000; cancelling
    // leaves both the project and the view as they were.
    const int radius = workbench().prompts().getInt(QStringLiteral("Get point radius"), QStringLiteral("point radius:"),
                                                    project->regRadius, 0, 1000, 1, &ok);
    if (!ok)
        return;
    project->regRadius = radius;
    workbench().displayMessage(QStringLiteral("Setting point radius to %1").arg(radius));
    // The view holds its own copy of the radius, so it has to be set here too, or the points would
    // be drawn with the former one.
    if (auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        view->pointRadius = radius;
        view->update();
    }
}

void VexaObjectActions::updateAnnotationPointPosition(int index, int x, int y)
{
    VexaProject *project = workbench().project();
    // The index counts the points of the current image; without a project or a current image the
    // move is dropped.
    if (VexaImage *image = project ? project->image(project->currentImage) : nullptr)
        image->setPointAnnotationPosition(index, x, y);
}
