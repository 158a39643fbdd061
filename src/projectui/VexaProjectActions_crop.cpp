// Cutting, turning and filtering project images without touching their files, and labels imported from a
// picture.

#include "projectui/VexaProjectActions.h"

#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "projectui/VexaImageItemDelegate.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QImageReader>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// The rows the batch actions work on, in the selection model's order.
QList<int> selectedRows(QListWidget *images)
{
    // Callers get a copy of the row numbers, so a selection change during a batch does not alter
    // the set being worked on. A null list gives no rows.
    QList<int> rows;
    if (images)
        for (const QModelIndex &index : images->selectionModel()->selectedIndexes())
            rows.append(index.row());
    return rows;
}

} // namespace

void VexaProjectActions::refreshImageItem(int row)
{
    // The model actions own the status refresh; the window forwards to them when it is there.
    QObject *window = workbench().dialogParent();
    // When the window has the slot it does the whole refresh, and the code below is only the
    // fallback. The signature is needed for the lookup, whereas invokeMethod takes the bare name
    // and gets the type from Q_ARG.
    if (window && window->metaObject()->indexOfSlot("refreshImageListItemStatus(int)") >= 0) {
        QMetaObject::invokeMethod(window, "refreshImageListItemStatus", Q_ARG(int, row));
        return;
    }
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    // item() returns null for a row outside the list, so an index of -1 ends at the next check.
    QListWidgetItem *item = images ? images->item(row) : nullptr;
    if (!project || !item)
        return;
    item->setText(project->imageName(row));
    item->setData(TestRole, project->isTestImage(row));
    item->setData(TemplateRole, row == project->objRepTemplateImage);
    item->setData(InvalidRole, project->isImageInvalid(row));
    const int samples = project->imageSampleCount(row);
    item->setData(SamplesRole, samples > 0);
    item->setToolTip(samples > 0 ? QStringLiteral("%1 samples").arg(samples) : QString());
}

// Finds the visible part in view coordinates, maps it to the image and only then shrinks it, so
// the margin is a tenth of the image rectangle. Without a view the rectangle is null.
QRect VexaProjectActions::defaultCropRect() const
{
    VexaImageWidget *view = imageView();
    if (!view)
        return QRect();
    QRect visible(0, 0, view->contentsRect().width(), view->contentsRect().height());
    if (QScrollArea *area = view->scrollArea) {
        // The scroll bars give the top left corner. The smaller of area and view gives each side,
        // so an area 800 wide around a view 500 wide counts as 500.
        visible = QRect(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(),
                        qMin(area->width(), view->contentsRect().width()),
                        qMin(area->height(), view->contentsRect().height()));
    }
    QRect rect = view->mapRectToImage(visible);
    // A tenth of each side in, so that the rectangle's edges and corners can be grabbed inside the view.
    const int dx = int(float(rect.width()) * 0.1f);
    const int dy = int(float(rect.height()) * 0.1f);
    // A rectangle of 200 by 100 moves in by 20 and 10 on each side and leaves 160 by 80. A side
    // under 10 truncates to no margin at all.
    rect.adjust(dx, dy, -dx, -dy);
    return rect;
}

// Checking the action remembers the brush in use and offers a default rectangle; unchecking gives
// the remembered tool back. The crop and uncrop actions also drive this by setting the action's
// checked state.
void VexaProjectActions::on_actionCropMode_toggled(bool on)
{
    VexaProject *project = workbench().project();
    VexaImageWidget *view = imageView();
    const int index = views ? views->currentImageIndex : -1;
    if (!project || !view || !project->image(index))
        return;
    QAction *cropMode = workbench().action(QStringLiteral("actionCropMode"));
    if (on) {
        if (project->image(index)->cropped) {
            workbench().prompts().warning(QStringLiteral("Image already cropped"),
                                          QStringLiteral("This image is already cropped."));
            if (cropMode) {
                // Unchecking would emit toggled and run the leaving half below for a mode that was
                // never entered, restoring a tool and popping an override cursor.
                const QSignalBlocker blocker(cropMode);
                cropMode->setChecked(false);
            }
            return;
        }
        // Only the two brushes are remembered. With another tool active, previousTool keeps its
        // earlier value.
        if (view->tool == LabelBrush || view->tool == SeparationBrush)
            view->previousTool = view->tool;
        view->setSelectionTool(SelectionRectangle);
        view->selectionRect = defaultCropRect();
        view->repaint();
        workbench().updateActions();
        return;
    }
    view->setSelectionTool(SelectionNone);
    // Assigned after setSelectionTool, so that the remembered tool has the last word.
    view->tool = view->previousTool;
    QApplication::restoreOverrideCursor();
    view->repaint();
    if (QAction *crop = workbench().action(QStringLiteral("actionCropCube")))
        crop->setEnabled(false);
    workbench().updateActions();
}

// Cuts each selected image with the one rectangle drawn in the view. The first image that cannot
// be loaded or cut ends the batch with a message, and those cut before it stay cut.
void VexaProjectActions::on_actionCropCube_triggered()
{
    VexaProject *project = workbench().project();
    VexaImageWidget *view = imageView();
    QListWidget *images = imageList();
    if (!project || !view || !images || !project->currentCube)
        return;
    view->labelsModified = false;
    // Copied once, so that later changes in the view cannot give the images different cuts.
    const QRect rect = view->selectionRect;
    const QList<int> rows = selectedRows(images);
    const int n = rows.size();
    workbench().startBatchProgress(n, true);
    workbench().updateActions();
    const int current = views ? views->currentImageIndex : project->currentImage;
    for (int i = 0; i < n; ++i) {
        const int row = rows.at(i);
        VexaImage *img = project->image(row);
        workbench().setBatchProgress(QStringLiteral("Image %1 of %2").arg(i + 1).arg(n), i + 1);
        VexaSpectralCube *cube = project->loadImageCube(img);
        if (!cube) {
            workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Cannot load the cube '%1'</b></font>")
                                           .arg(project->imageName(row).toHtmlEscaped()));
            break;
        }
        // The rectangle was drawn on the image in view, so the size of that image layer goes along
        // with it. Zero means success.
        if (project->cropImage(row, cube, rect.x(), rect.y(), rect.width(), rect.height(), view->imageLayer.width(),
                               view->imageLayer.height()) != 0) {
            workbench().displayMessage(QStringLiteral("<font color=\"yellow\"><b>Cannot crop image '%1'</b></font>")
                                           .arg(project->imageName(row).toHtmlEscaped()));
            break;
        }
        // Read after the cut, because the image then has its new name, which the list item and the
        // cache key below both need.
        const QString name = img->name();
        workbench().displayMessage(QStringLiteral("Cropping image '%1'").arg(name.toHtmlEscaped()));
        // The cut cube is cached under the new name; samples and labels must both have its geometry.
        project->rebuildImageDataSet(img, project->loadImageCube(img), project->labelImage(row));
        workbench().updateActions();
        if (QListWidgetItem *item = images->item(row))
            item->setText(name);
        // Cut cubes of images not on show leave the cache at once, which keeps a long batch from
        // filling it. The current one stays, as it is loaded again right after the loop.
        if (row != current)
            project->imageCache.remove(name);
    }
    // A break in the loop also arrives here, so the progress ends and the view is brought up to
    // date after a failure too.
    workbench().endBatchProgress();
    // The current cube must be reloaded first, since the geometry announced below is read from it.
    project->loadCurrentCube(current);
    if (views)
        views->imageChanged(current);
    showCurrentCubeGeometry();
    refreshImageItem(current);
    for (int i = 1; i < project->classNames.size(); ++i)
        project->updateClassStats(project->classNames.at(i));
    // Unchecking emits toggled, which runs the leaving half of on_actionCropMode_toggled.
    if (QAction *cropMode = workbench().action(QStringLiteral("actionCropMode")))
        cropMode->setChecked(false);
}

// Reads project->currentCube, so callers load the current cube beforehand. Without a cube nothing
// is sent.
void VexaProjectActions::showCurrentCubeGeometry()
{
    VexaProject *project = workbench().project();
    if (views && project && project->currentCube)
        emit views->frameGeometryChanged(project->currentCube->width, project->currentCube->lines,
                                         project->currentCube->bands);
}

void VexaProjectActions::on_actionUncropCube_triggered()
{
    VexaProject *project = workbench().project();
    VexaImageWidget *view = imageView();
    const int index = views ? views->currentImageIndex : -1;
    VexaImage *img = project ? project->image(index) : nullptr;
    if (!img || !view)
        return;
    if (!img->cropped) {
        workbench().displayMessage(QStringLiteral("Image is not cropped"));
        return;
    }
    // Taken while the image is still cropped, because the rectangle is needed again at the end.
    const QRect kept = img->cropRect();
    // The labels on view go to the project before the cut is undone, so edits made on the cut
    // image are not lost. Only then can the modified flag be cleared.
    project->setImageLabelImage(index, view->labelImage());
    view->labelsModified = false;
    project->uncropImage(index);
    project->loadCurrentCube(index);
    if (views)
        views->imageChanged(index);
    showCurrentCubeGeometry();
    if (QListWidget *images = imageList())
        if (QListWidgetItem *item = images->item(index))
            item->setText(img->name());
    // Must come after uncropImage, since crop mode refuses an image that is still cropped, and
    // before the rectangle is set, since entering the mode puts its default rectangle there.
    if (QAction *cropMode = workbench().action(QStringLiteral("actionCropMode")))
        cropMode->setChecked(true);
    // The last cut is offered again for adjustment.
    view->selectionRect = kept;
    view->repaint();
}

// Turns each selected image by a quarter and keeps its cached decision picture in step. The rows
// are shown one after another, so the last one handled is left on view.
void VexaProjectActions::rotateSelected(bool clockwise)
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    VexaImageWidget *view = imageView();
    const int currentIndex = views ? views->currentImageIndex : -1;
    if (!project || !images || !project->image(currentIndex))
        return;
    QList<int> rows = selectedRows(images);
    // With nothing selected, the image on show is turned.
    if (rows.isEmpty())
        rows.append(currentIndex);
    const int n = rows.size();
    workbench().startBatchProgress(n, true);
    workbench().updateActions();
    for (int i = 0; i < n; ++i) {
        const int row = rows.at(i);
        workbench().setBatchProgress(QStringLiteral("Image %1 of %2").arg(i + 1).arg(n), i + 1);
        // Lets the progress be painted between images. The image pointer is fetched only
        // afterwards, since pending events may run other code.
        QCoreApplication::processEvents();
        if (views)
            views->imageChanged(row);
        VexaImage *img = project->image(row);
        if (!img)
            continue;
        QImage *decisions = nullptr;
        QString key;
        if (project->classifier) {
            key = project->decisionKey(row, true);
            // take() removes the entry and hands over the item, so it is deleted here once its
            // picture has been copied.
            if (VexaCacheItem *item = project->imageCache.take(key)) {
                if (item->image())
                    decisions = new QImage(*item->image());
                delete item;
            }
        }
        img->rotate(clockwise);
        project->modified = true;
        if (decisions) {
            // A cached decision picture turns with its image rather than being computed again.
            QImage *turned = VexaProject::rotatedImage(*decisions, clockwise ? 90 : 270);
            // Goes back under the key it was taken from, and the cache owns the new item. A turn
            // to the left is expressed as 270 degrees.
            project->imageCache.insert(key, new VexaCacheItem(turned), 1);
            delete decisions;
        } else if (project->classifier) {
            // Nothing was cached for this image that could be turned, so the project is told to
            // invalidate its decisions instead.
            project->invalidateDecisionCache();
        }
        // Shown turned without storing the labels as an edit.
        const bool modified = view ? view->labelsModified : false;
        if (view)
            view->labelsModified = false;
        if (views)
            views->imageChanged(row);
        // The flag is put back, so that edits still waiting to be stored are not forgotten.
        if (view)
            view->labelsModified = modified;
    }
    workbench().endBatchProgress();
}

void VexaProjectActions::on_actionRotateRight_triggered()
{
    rotateSelected(true);
}

void VexaProjectActions::on_actionRotateLeft_triggered()
{
    rotateSelected(false);
}

void VexaProjectActions::on_actionCleanImage_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images)
        return;
    const QList<int> rows = selectedRows(images);
    const int n = rows.size();
    workbench().startBatchProgress(n, true);
    workbench().updateActions();
    // Remembered before the loop, which moves the views from image to image; the end of the method
    // returns to it.
    const int current = views ? views->currentImageIndex : project->currentImage;
    for (int i = 0; i < n; ++i) {
        const int row = rows.at(i);
        workbench().setBatchProgress(QStringLiteral("Image %1 of %2").arg(i + 1).arg(n), i + 1);
        // In a batch each image is brought on view before it is filtered. A single image is only
        // redrawn once the filter has succeeded.
        if (n > 1 && views)
            views->imageChanged(row);
        // Only 16-bit band-sequential cubes are filtered; any other is left as it is, without a message.
        if (project->cleanCube(project->image(row), 5) == 0 && views)
            views->imageChanged(row);
    }
    workbench().endBatchProgress();
    // The cube is made current before the view is asked to show it.
    project->loadCurrentCube(current);
    if (views)
        views->imageChanged(current);
}

// Reads the picture, tests its format and lets the project check it against the image before any
// label is replaced. A cancelled file dialog ends without a message.
void VexaProjectActions::on_actionImportLabelImage_triggered()
{
    VexaProject *project = workbench().project();
    VexaImageWidget *view = imageView();
    if (!project || !view)
        return;
    const int index = views ? views->currentImageIndex : project->currentImage;
    const QString fileName = workbench().prompts().getOpenFileName(QStringLiteral("Label image to import"));
    if (fileName.isEmpty())
        return;
    QImageReader reader(fileName);
    QImage picture = reader.read();
    if (picture.isNull()) {
        workbench().displayMessage(QStringLiteral("Cannot load image '%1'").arg(fileName.toHtmlEscaped()));
        return;
    }
    // An indexed picture holds one byte per pixel that can serve as a label number; other formats
    // would deliver colours or packed bits.
    if (picture.format() != QImage::Format_Indexed8) {
        workbench().displayMessage(QStringLiteral("Wrong image format. Expect 8bit indexed image."));
        return;
    }
    // When the project refuses the picture, the text to show is taken from its labelCheckMessage.
    if (project->checkLabelImage(fileName, index, picture) != 0) {
        workbench().displayMessage(project->labelCheckMessage);
        return;
    }
    if (views)
        views->addLabelImageToUndoList(picture);
    // The view gets a deep copy of its own, apart from the picture passed on to the project and
    // the data set.
    view->setLabelImage(picture.copy());
    project->setImageLabelImage(index, picture);
    VexaSpectralCube *cube = project->loadImageCube(project->image(index));
    if (!cube) {
        workbench().displayMessage(QStringLiteral("Cannot load the cube"));
        return;
    }
    project->currentCube = cube;
    project->updateImageDataSet(index, picture);
    // The import counts as a label edit. The flag is set before updateActions, so the actions are
    // refreshed with it.
    view->labelsModified = true;
    workbench().updateActions();
    for (int i = 1; i < project->classNames.size(); ++i)
        project->updateClassStats(project->classNames.at(i));
    // Announced after the class statistics have been updated, so that listeners find the new
    // numbers.
    if (views)
        views->currentImageLabelsChanged();
    refreshImageItem(index);
    workbench().displayMessage(QStringLiteral("Labels imported from '%1'").arg(fileName.toHtmlEscaped()));
}
