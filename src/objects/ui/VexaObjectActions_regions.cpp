/*
 * Manages the regions drawn on images and compares segmented objects with them. An image keeps its
 * regions as rows of six integers; they are turned into the view's rotation for display, and the
 * view's own state comes back through a slot. The actions over several images work on a copy of
 * the selected rows, show batch progress where the work is long, and reload the current cube at
 * the end. The confusion matrix run adds the matches of all images it reaches into one count
 * array. When exactly one image is selected it also stores boxes and links, from which the hover
 * slot draws outlines for as long as that image stays current.
 */
#include "objects/ui/VexaObjectActions.h"

#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaPointAnnotation.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjectMatching.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

namespace {

// These are values of the views' labelLayerShown: relabelling a patch needs layer 1, and the
// actions that create regions switch to layer 7.
const int labelsLayer = 1;
const int regionsLayer = 7;
// The item data under this role marks the row of the template image; it has to agree with the
// project's objRepTemplateImage.
const int templateRole = Qt::UserRole + 2;
// The confusion matrix run accepts up to this many objects in an image: 1000 are still counted,
// 1001 end the run.
const int maxObjectsPerImage = 1000;

QListWidget *imageList(VexaWorkbench &bench)
{
    auto *images = bench.find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    return images ? images->imageList() : nullptr;
}

// The selected rows of the image list in the order they were selected.
QList<int> selectedRows(VexaWorkbench &bench)
{
    QList<int> rows;
    QListWidget *list = imageList(bench);
    if (!list || !list->selectionModel())
        return rows;
    for (const QModelIndex &index : list->selectionModel()->selectedIndexes()) {
        // The selection lists cells, not rows, so a row can turn up more than once. It is kept at
        // its first place: 4, 2, 4 gives 4, 2.
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    return rows;
}

// The ending for a counted noun in a message: 1 gives "image", while 0 and 2 give "images".
QString plural(int count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Writes the fewest digits that read back as the same double, so 0.5 stays "0.5" without trailing
// zeros. A float argument is widened to double first and shows the digits of that double.
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The one-based box of an object turned into the view: column, row, width, height.
void objectViewBox(const VexaObjectRecord &o, const VexaImage *image, int *box)
{
    // Right and Bottom belong to the object, hence the 1 added to the extents. Left 10 and Right
    // 14 give column 11 and width 5 before the turn. The caller's box must have room for at least
    // four integers.
    rotateRect(o[VexaObjectRecord::Left] + 1, o[VexaObjectRecord::Top] + 1,
               o[VexaObjectRecord::Right] - o[VexaObjectRecord::Left] + 1,
               o[VexaObjectRecord::Bottom] - o[VexaObjectRecord::Top] + 1, image->width, image->height, image->rotation,
               &box[0], &box[1], &box[2], &box[3]);
}

// The separation mask the segmentations of an image use: its strokes when the segmenter separates, else blank.
QString settingsPath()
{
    // The path is read from a property of the application object, so that property must be set
    // before the settings are used; without an application object the path is empty.
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("iniPath").toString() : QString();
}

} // namespace

void VexaObjectActions::setObjLabToImageWidget(VexaImage *image)
{
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!view)
        return;
    if (!image) {
        // With no image the view is given a count of zero and null lists, so it is not left with
        // the names and notes of an image shown before.
        view->setObjLabCount(0, nullptr, nullptr);
        return;
    }
    // The view edits the names and notes in place, so the image always has lists for it to share.
    if (!image->objLabNames)
        image->objLabNames = new QStringList;
    if (!image->objLabNotes)
        image->objLabNotes = new QStringList;
    // The count and the shared lists go first, then each region is filled in by its index. Without
    // records the loop below does not run.
    view->setObjLabCount(image->objLabCount, image->objLabNames, image->objLabNotes);
    const qint32 *rows = image->objLabRecords ? image->objLabRecords->constData() : nullptr;
    for (int i = 0; rows && i < image->objLabCount; ++i) {
        // A record is six integers: number, column, row, width, height and class index. Region 2
        // therefore starts at element 12. Only the box is turned; the number and the class pass
        // unchanged.
        const qint32 *r = rows + i * 6;
        int x = 0, y = 0, w = 0, h = 0;
        rotateRect(r[1], r[2], r[3], r[4], image->width, image->height, image->rotation, &x, &y, &w, &h);
        view->setObjLab(i, r[0], x, y, w, h, r[5]);
    }
}

// The way back from the view: the regions as the view holds them are stored in the current image.
// Without a current image they are dropped.
void VexaObjectActions::updateImageObjLabels(int count, int *labels, QStringList *names, QStringList *notes)
{
    VexaProject *project = workbench().project();
    VexaImage *image = project ? project->image(project->currentImage) : nullptr;
    if (image)
        image->setObjLabFromView(count, labels, names, notes);
}

// Shows the region layer; adding regions rebuilds it even when it is shown already.
static void showRegionLayer(VexaViewActions *views, bool rebuildWhenShown)
{
    if (!views)
        return;
    if (views->labelLayerShown != regionsLayer) {
        // The layer being left must be remembered before the switch; afterwards labelLayerShown
        // would already name the region layer.
        views->previousLabelLayer = views->labelLayerShown;
        views->setLabelLayerShown(regionsLayer);
        views->currentImageLabelsChanged();
    } else if (rebuildWhenShown && views->previousLabelLayer != regionsLayer) {
        // The layer stays as it is and only its content is built anew, so that regions just added
        // appear.
        views->currentImageLabelsChanged();
    }
}

void VexaObjectActions::on_actionViewObjectLabels_triggered()
{
    // False, as nothing was added: when the region layer is shown already, this does nothing.
    showRegionLayer(views, false);
}

void VexaObjectActions::on_actionObjLabAssignToCurrentClass_triggered()
{
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    // A negative hoveredObjLab means that the pointer is over no region; the view itself makes the
    // change.
    if (view && view->hoveredObjLab >= 0)
        view->assignObjLabToCurrentClass(view->hoveredObjLab);
}

void VexaObjectActions::on_actionObjLabRemove_triggered()
{
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (view && view->hoveredObjLab >= 0)
        view->removeObjLab(view->hoveredObjLab);
}

void VexaObjectActions::on_actionObjLabRemoveAll_triggered()
{
    // This acts on the regions the view holds, which are those of the image shown, and not on the
    // other selected images.
    if (auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget")))
        view->removeAllObjLabs();
}

void VexaObjectActions::on_actionObjLabSetName_triggered()
{
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!view || view->hoveredObjLab < 0)
        return;
    // The index is kept before the prompt opens, because the pointer may leave the region while
    // the name is typed.
    const int i = view->hoveredObjLab;
    bool readable = false;
    const QString oldName = view->objLabName(i, &readable);
    // When the view cannot supply the old name the prompt is not opened at all, so no rename is
    // tried on that index.
    if (!readable)
        return;
    bool ok = false;
    const QString newName =
        workbench().prompts().getText(QStringLiteral("Set object name"), QStringLiteral("object name"), oldName, &ok);
    if (!ok)
        return;
    bool accepted = false;
    // The view decides whether the name is allowed. A refusal is only reported, with both names
    // escaped because the message is rich text.
    view->setObjLabName(i, newName, &accepted);
    view->update();
    if (!accepted)
        workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Cannot change object '%1' name to '%2'")
                                       .arg(oldName.toHtmlEscaped(), newName.toHtmlEscaped()));
}

// Clears the regions of the selected images but guards the template. Among several rows it is
// skipped with a message, and on its own it is cleared only after a question whose default is No.
// Rows 0, 1 and 2 with template 1 report two images.
void VexaObjectActions::on_actionRemoveObjectLabels_triggered()
{
    VexaProject *project = workbench().project();
    const QList<int> rows = selectedRows(workbench());
    if (!project || rows.isEmpty())
        return;
    int cleared = 0;
    for (int row : rows) {
        VexaImage *image = project->image(row);
        if (!image)
            continue;
        if (row == project->objRepTemplateImage) {
            if (rows.size() > 1) {
                workbench().displayMessage(QStringLiteral("<font color=\"yellow\">Template regions are not removed "
                                                          "automatically, remove them explicitly if required</font>"));
                continue;
            }
            if (workbench().prompts().warning(
                    QStringLiteral("Removing template regions"),
                    QStringLiteral("Do you really want to remove the regions from the template image?"),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
                continue;
        }
        // Lets waiting events run between the images, so that the window keeps painting and the
        // messages appear during a long selection.
        QCoreApplication::processEvents();
        image->clearObjectLabels();
        ++cleared;
    }
    workbench().displayMessage(QStringLiteral("Regions removed from %1 image%2.").arg(cleared).arg(plural(cleared)));
    // The refresh runs even when no image was cleared.
    if (imageChanged)
        imageChanged();
}

void VexaObjectActions::on_actionObjLabSetImageAsTemplate_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *list = imageList(workbench());
    if (!project || !list || list->currentRow() < 0)
        return;
    // Without a template the stored row is -1, for which the list returns no item. The old mark is
    // taken off before the new row is examined, so two rows are never left marked by this action.
    if (QListWidgetItem *previous = list->item(project->objRepTemplateImage))
        previous->setData(templateRole, false);
    const int row = list->currentRow();
    // Choosing the template's own row again switches the template off. With template 2, current
    // row 2 gives -1 and current row 5 gives 5.
    if (row == project->objRepTemplateImage) {
        project->objRepTemplateImage = -1;
    } else {
        list->item(row)->setData(templateRole, true);
        project->objRepTemplateImage = row;
    }
    list->viewport()->update();
}

// Copies the template's regions to the selected images in two passes. The first only looks for
// images that already have regions, so that a clash is found before anything has been written:
// either all the receiving images get the regions or none does.
void VexaObjectActions::on_actionAddRegionsFromTemplate_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    VexaImage *templateImage = project->image(project->objRepTemplateImage);
    if (!templateImage) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>No template available</b></font>"));
        return;
    }
    const QList<int> rows = selectedRows(workbench());
    // The image current at the start is kept, so that its cube can be loaded again after the run.
    const int remembered = project->currentImage;
    workbench().startBatchProgress(rows.size(), false);
    int received = 0;
    bool clash = false;
    for (int i = 0; i < rows.size(); ++i) {
        workbench().setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(rows.size()), i + 1);
        VexaImage *image = project->image(rows[i]);
        // The template may be part of the selection: its own regions are no clash, and the second
        // pass leaves it out too.
        if (image && rows[i] != project->objRepTemplateImage && image->objLabCount > 0) {
            workbench().displayMessage(QStringLiteral("<font color=\"yellow\"><b>Image %1 already contains "
                                                      "regions</b></font>")
                                           .arg(image->name().toHtmlEscaped()));
            clash = true;
            break;
        }
    }
    if (!clash) {
        if (!templateImage->objLabRecords)
            workbench().displayMessage(
                QStringLiteral("<font color=\"red\"><b>Template does not contain any regions</b></font>"));
        showRegionLayer(views, true);
        for (int i = 0; i < rows.size(); ++i) {
            workbench().setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(rows.size()), i + 1);
            VexaImage *image = project->image(rows[i]);
            if (!image || rows[i] == project->objRepTemplateImage)
                continue;
            const int count = templateImage->objLabCount;
            // Every image gets its own new name and note lists. The view edits these lists in
            // place, so with shared ones a rename in one image would show up in the template and
            // in the others. The lists are handed over here and not deleted.
            image->setObjLab(count, templateImage->objLabRecords ? templateImage->objLabRecords->constData() : nullptr,
                             new QStringList(templateImage->objLabNames ? *templateImage->objLabNames : QStringList()),
                             new QStringList(templateImage->objLabNotes ? *templateImage->objLabNotes : QStringList()));
            ++received;
        }
    }
    // This is reached after a clash as well, so the progress that was started is always ended; the
    // message then reports 0 images.
    workbench().endBatchProgress();
    project->loadCurrentCube(remembered);
    if (imageChanged)
        imageChanged();
    workbench().displayMessage(
        QStringLiteral("Added regions from template to %1 image%2").arg(received).arg(plural(received)));
}

// Turns segmented objects into regions of the selected images. The user first chooses where the
// class comes from; one pass then clears or checks the images, and a second segments each image's
// decisions and stores the object boxes. It uses the project's segmenter, not the one this object
// owns.
void VexaObjectActions::on_actionAddRegionsFromCurrentObjects_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->segmenter)
        return;
    VexaSegmenter *seg = project->segmenter;

    QDialog dialog(workbench().dialogParent());
    dialog.setWindowTitle(QStringLiteral("Add regions from current objects"));
    auto *layout = new QGridLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("What class do you wish to set for each new region?"), &dialog), 0, 0,
                      1, 2);
    layout->setRowStretch(1, 1);
    auto *removeExisting = new QCheckBox(QStringLiteral("Remove existing regions"), &dialog);
    removeExisting->setObjectName(QStringLiteral("removeExisting"));
    {
        // The check box starts as it was last accepted. The braces end the settings object before
        // the dialog runs; it is opened again for writing only after the dialog was accepted, so
        // cancelling stores nothing.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        removeExisting->setChecked(settings.value(QStringLiteral("removeExistingRegions"), false).toBool());
    }
    layout->addWidget(removeExisting, 2, 0);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *currentClass =
        buttons->addButton(QStringLiteral("Currently selected class"), QDialogButtonBox::YesRole);
    currentClass->setObjectName(QStringLiteral("currentClass"));
    QPushButton *objectDecision =
        buttons->addButton(QStringLiteral("Object decision on reg.annotation"), QDialogButtonBox::NoRole);
    objectDecision->setObjectName(QStringLiteral("objectDecision"));
    layout->addWidget(buttons, 2, 1);
    // Both buttons accept the dialog, so the result alone does not tell them apart; this flag
    // does. The handlers refer to it by reference, which holds because the dialog runs and ends
    // within this function.
    bool byCurrentClass = true;
    QObject::connect(currentClass, &QPushButton::clicked, &dialog, [&]() {
        byCurrentClass = true;
        dialog.accept();
    });
    QObject::connect(objectDecision, &QPushButton::clicked, &dialog, [&]() {
        byCurrentClass = false;
        dialog.accept();
    });
    if (workbench().prompts().exec(dialog) != QDialog::Accepted)
        return;
    const bool remove = removeExisting->isChecked();
    {
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("removeExistingRegions"), remove);
    }
    int classRow = -1;
    if (byCurrentClass) {
        auto *classes = workbench().find<QListWidget>(QStringLiteral("classList"));
        classRow = classes ? classes->currentRow() : -1;
        // A class from row 1 on is needed. Row 0 and no selection (-1) both end the action here,
        // before any region has been removed.
        if (classRow < 1) {
            workbench().displayMessage(QStringLiteral("<font color=\"yellow\"><b>No class selected</b></font>"));
            return;
        }
    }
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (remove && view && view->hoveredObjLab >= 0)
        view->removeObjLab(view->hoveredObjLab);

    const QList<int> rows = selectedRows(workbench());
    const int remembered = project->currentImage;
    workbench().startBatchProgress(rows.size(), false);
    int regionsAdded = 0;
    int imagesReceived = 0;
    bool stop = false;
    for (int i = 0; i < rows.size() && !stop; ++i) {
        workbench().setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(rows.size()), i + 1);
        VexaImage *image = project->image(rows[i]);
        if (!image)
            continue;
        // Existing regions are cleared in this first pass, before any object is known. An image
        // that the second pass skips or does not reach is therefore left without regions.
        if (remove)
            image->clearObjectLabels();
        if (image->objLabCount > 0) {
            workbench().displayMessage(QStringLiteral("<font color=\"yellow\"><b>Image %1 already contains "
                                                      "regions</b></font>")
                                           .arg(image->name().toHtmlEscaped()));
            // Ends this pass and keeps the second one from starting; the progress, the cube and
            // the view are still put in order below.
            stop = true;
        }
    }
    QListWidget *list = imageList(workbench());
    for (int i = 0; i < rows.size() && !stop; ++i) {
        workbench().setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(rows.size()), i + 1);
        const int row = rows[i];
        VexaImage *image = project->image(row);
        if (!image)
            continue;
        // actionSegment_triggered works on the current image, so with several rows each is made
        // current first. This may alter the list's selection, which does no harm since rows was
        // copied beforehand.
        if (rows.size() > 1 && list) {
            list->setCurrentRow(row);
            if (imageChanged)
                imageChanged();
        }
        // The objects are brought up to date with the picture the view would show: the current
        // band when imageViewKind is 2, otherwise the preview.
        if (!seg->objectsValid && views) {
            QImage shown = views->imageViewKind == 2 ? project->currentBandImage(row, views->currentBand)
                                                     : project->previewImage(row);
            actionSegment_triggered(shown);
        }
        showRegionLayer(views, true);
        QImage *decisions = project->decisionImage(row);
        if (!decisions || decisions->isNull())
            continue;
        // A deep copy, so that labelling and the box limits below rest on one fixed picture even
        // if the project replaces its own.
        const QImage decisionCopy = decisions->copy();
        // The mask has to be set before the labelling and match the size of the decisions, since
        // the strokes differ from image to image.
        seg->setSeparationMask(vexaSeparationMask(seg, image, decisionCopy.size()));
        // The confusion matrix run makes the same choice by objMask when no trained regressor is
        // present, so regions made here come from the same kind of labelling.
        if (seg->objMask == 1)
            seg->labelImageEachForeground(decisionCopy);
        else
            seg->labelImageAllForeground(decisionCopy);
        const int objects = seg->objectCount();
        if (objects == 0) {
            workbench().displayMessage(QStringLiteral("<font color=\"yellow\"><b>No objects available</b></font>"));
            // An image without objects ends the whole run, not just its own turn; the regions
            // added to earlier images stay.
            break;
        }
        QVector<qint32> records;
        // The lists are created only once objects are known to exist, and they pass to the image
        // through setObjLab below, so they are not deleted here.
        auto *names = new QStringList;
        auto *notes = new QStringList;
        const int width = decisionCopy.width();
        for (int o = 0; o < objects; ++o) {
            const VexaObjectRecord &rec = *seg->object(o);
            int regionClass = classRow;
            if (!byCurrentClass) {
                // The value -2 stands for an object to which no point has given a decision; it is
                // left out after the search.
                regionClass = -2;
                for (int p = 0; p < image->pointAnnotationCount(); ++p) {
                    const VexaPointAnnotation *point = image->pointAnnotation(p);
                    // Points outside the picture must be dropped before the label plane is read,
                    // as the index below has no check of its own.
                    if (!point || point->x < 0 || point->y < 0 || point->x >= width ||
                        point->y >= decisionCopy.height())
                        continue;
                    // The plane is stored row by row: at width 100 the point x 5, y 2 is element
                    // 205. The sizes are widened before the multiplication so that it cannot
                    // overflow an int.
                    if (seg->labelPlane[size_t(point->y) * size_t(width) + size_t(point->x)] !=
                        rec[VexaObjectRecord::Id])
                        continue;
                    int decision = -1;
                    const float value = point->value(0);
                    // The value of the first variable decides, and a result of 0 means that a
                    // decision was found. Its name is then looked up among the project's classes.
                    if (seg->ruleDecision(value, &decision) == 0) {
                        const QString decisionName = seg->decisionName(decision);
                        regionClass = project->classIndex(decisionName);
                        workbench().displayMessage(
                            QStringLiteral("region %1 mathes point %2 (val=%3, res=%4, objDec=%5)")
                                .arg(QStringLiteral("obj%1").arg(o + 1), point->name.toHtmlEscaped(), shortest(value))
                                .arg(0)
                                .arg(decision) +
                            QStringLiteral(", decName='%1'").arg(decisionName.toHtmlEscaped()));
                    }
                    // The first point that lies on the object settles the matter. If its value
                    // yields no decision, later points are not tried and the object gets no
                    // region.
                    break;
                }
                if (regionClass == -2)
                    continue;
            }
            // One record in the order that setObjLabToImageWidget reads. Left 10 and Right 14 give
            // width 5. Number and name follow the object, so when the second of three objects is
            // left out the names are obj1 and obj3.
            records << o << rec[VexaObjectRecord::Left] << rec[VexaObjectRecord::Top]
                    << rec[VexaObjectRecord::Right] - rec[VexaObjectRecord::Left] + 1
                    << rec[VexaObjectRecord::Bottom] - rec[VexaObjectRecord::Top] + 1 << regionClass;
            *names << QStringLiteral("obj%1").arg(o + 1);
            *notes << QString();
        }
        // Six integers make one region, so 12 values are two regions. The count can be lower than
        // the number of objects, and names and notes have grown along with the records.
        const int made = records.size() / 6;
        image->setObjLab(made, records.constData(), names, notes);
        regionsAdded += made;
        if (made > 0)
            ++imagesReceived;
    }
    workbench().endBatchProgress();
    project->loadCurrentCube(remembered);
    // Stepping through several images moved the list's current row; it goes back to the image that
    // was current at the start.
    if (list && rows.size() > 1)
        list->setCurrentRow(remembered);
    if (imageChanged)
        imageChanged();
    workbench().displayMessage(QStringLiteral("Added %1 regions from objects to %2 image%3")
                                   .arg(regionsAdded)
                                   .arg(imagesReceived)
                                   .arg(plural(imagesReceived)));
}

// Gives the patch under the pointer the class selected in the class list. The patch is found by
// segmenting the label picture itself with only one class as foreground, and every pixel of the
// object under the pointer is then rewritten. It works only while the label layer is shown.
void VexaObjectActions::on_actionLabelRegionToCurrentClass_triggered()
{
    VexaProject *project = workbench().project();
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    auto *classes = workbench().find<QListWidget>(QStringLiteral("classList"));
    if (!project || !view || !views || views->labelLayerShown != labelsLayer || !segmenter)
        return;
    // All changes go into this copy, so a segmentation error below leaves the picture in the view
    // untouched.
    QImage labels = view->labelImage().copy();
    // The pixel values are used as class indexes, which only an indexed 8-bit picture provides.
    if (labels.isNull() || labels.format() != QImage::Format_Indexed8)
        return;
    const int b = classes ? classes->currentRow() : -1;
    const int col = view->lastCol;
    const int row = view->lastRow;
    if (b < 0 || col < 0 || row < 0 || col >= labels.width() || row >= labels.height())
        return;
    const int c = labels.pixelIndex(col, row);
    // Nothing is done on an unlabelled pixel (0) or when the patch has the chosen class already.
    if (c == 0 || c == b)
        return;

    // The segmenter owned here is set up anew for this task, so the decision list and object size
    // of the project's segmenter stay as they are.
    VexaSegmenter *seg = segmenter;
    qInfo().noquote() << "wlagseg: bgMask false";
    seg->bgMask = false;
    VexaImage *current = project->image(project->currentImage);
    // Set on every call, because the flag would otherwise stay from an image with a scan mask to
    // one without.
    if (hasScanMask(current)) {
        seg->bgMask = true;
        qInfo().noquote() << "wlabseg: bgMask true";
    }
    auto refuse = [this, seg]() {
        workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Segmentation error %1: %2</b></font>")
                                       .arg(seg->lastErrorCode)
                                       .arg(seg->lastErrorMessage.toHtmlEscaped()));
    };
    // With a minimum of 1 even a single-pixel patch counts as an object and can be relabelled.
    seg->setMinObjectSize(1);
    seg->setDecisionList(project->classNames, false);
    // Only the class the view reports under the cursor is foreground. The flags belong to the list
    // set just before and must be in place before the decisions are compiled.
    for (int k = 0; seg->foregroundVec && k < seg->foregroundVec->size(); ++k)
        (*seg->foregroundVec)[k] = k == view->labelAtCursor;
    seg->backgroundDecName = QStringLiteral("Unknown");
    if (seg->compileDecisions() != 0) {
        refuse();
        return;
    }
    // The strokes are taken by the settings of the project's segmenter, although the owned one
    // does the work, so patches are parted as in the project's segmentation.
    seg->setSeparationMask(vexaSeparationMask(project->segmenter, current, labels.size(), true));
    QImage ids(labels.size(), QImage::Format_Indexed8);
    ids.setColorTable(labels.colorTable());
    // The label plane keeps full object numbers; the 8-bit picture would mix objects 256 apart.
    if (seg->segmentEachForeground(labels, &ids, VexaObjOutputIds, true) != 0) {
        refuse();
        return;
    }
    const size_t width = size_t(labels.width());
    // The object number under the pointer is read from the full plane. In 8 bits object 300 would
    // read as 44 and be mixed with object 44.
    const int32_t m = seg->labelPlane[size_t(row) * width + size_t(col)];
    for (int y = 0; y < labels.height(); ++y) {
        uchar *line = labels.scanLine(y);
        const int32_t *plane = seg->labelPlane.data() + size_t(y) * width;
        for (int x = 0; x < labels.width(); ++x) {
            // A pixel holds one byte, so the class index has to lie within 0 to 255.
            if (plane[x] == m)
                line[x] = uchar(b);
        }
    }
    view->setLabelImage(labels);
    // The pointer has not moved, so the label noted under it has to be set to the new class by
    // hand.
    view->labelAtCursor = b;
    // The project receives the picture as the view now holds it, so both agree; the view must have
    // been set first.
    project->setImageLabelImage(project->currentImage, view->labelImage());
    // The data set is updated from the spectra, so this part runs only while a cube is loaded; the
    // label picture itself is stored either way.
    if (project->currentCube) {
        project->updateImageDataSet(project->currentImage, view->labelImage());
        workbench().updateActions();
        if (!project->classNames.isEmpty() && project->classNames.first() == QLatin1String("Unknown")) {
            // Index 0 is Unknown in this branch, so the statistics start at class 1.
            for (int k = 1; k < project->classNames.size(); ++k)
                project->updateClassStats(project->classNames.at(k));
        } else {
            project->updateClassStats(QStringLiteral("Unknown"));
        }
    }
    QImage pushed = view->labelImage();
    // The undo list receives the picture after the change.
    views->addLabelImageToUndoList(pushed);
}

void VexaObjectActions::on_actionLabelDeadPixels_triggered()
{
    // Hidden and never enabled: nothing is asked of it.
}

void VexaObjectActions::on_actionObjConfmatShowLog_toggled(bool on)
{
    showObjConfmatLog = on;
}

void VexaObjectActions::on_actionObjConfmatSetIoU_triggered()
{
    bool ok = false;
    // Takes values from 0 to 1 with three decimals. The new value applies from the next confusion
    // matrix run, as a run reads it once at its start.
    const double value =
        workbench().prompts().getDouble(QStringLiteral("Set minimum IoU match value"),
                                        QStringLiteral("Minimum IoU value:"), minimumIoU, 0.0, 1.0, 3, &ok);
    if (ok)
        minimumIoU = value;
}

// Segments each selected image, matches its objects to its regions and sums the result. Decisions
// are set up once for all images, and a failure in one image ends the loop while keeping the
// counts so far. With a single image the data for the hover outlines is stored as well.
void VexaObjectActions::on_actionObjectConfmat_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier || !project->segmenter)
        return;
    VexaClassifier *classifier = project->classifier;
    VexaSegmenter *seg = project->segmenter;
    const float minIoU = float(minimumIoU);
    workbench().displayMessage(QStringLiteral("Creating object confusion matrix (minIoU=%1)").arg(shortest(minIoU)));
    // On failure the run ends before the counts are reset, so those of the last run stay.
    if (seg->setDecisions(classifier->classNames, classifier->rejectUnseen, project->classNames,
                          project->classForeground) != 0) {
        workbench().displayMessage(QStringLiteral("Cannot perform object segmentation"));
        return;
    }
    project->segmenterRefreshed();

    QVector<bool> decisionFlags = seg->foregroundVec ? *seg->foregroundVec : QVector<bool>();
    const VexaObjConfmatLayout layout =
        vexaObjConfmatLayout(seg->classNames, decisionFlags, seg->useUnknown, project->classNames,
                             project->classForeground ? *project->classForeground : QVector<bool>());
    const int n = layout.n();
    // Sized and zeroed once, ahead of the loop, since every image adds to the same array. By the n
    // x (n + 6) + 6 layout, n = 3 needs 33 counts.
    objConfmatCounts.fill(0, layout.countSize());
    const QList<int> rows = selectedRows(workbench());
    const int imageCount = rows.size();
    workbench().displayMessage(QStringLiteral("<font color=\"cyan\"><b>Estimating object confusion matrix</b> for "
                                              "%1 selected image%2</font>")
                                   .arg(imageCount)
                                   .arg(imageCount >= 2 ? QStringLiteral("s") : QString()));
    workbench().startBatchProgress(imageCount, true);
    const bool single = imageCount == 1;
    auto show = [&]() {
        if (showObjConfmat)
            showObjConfmat(n, objConfmatCounts.constData(), layout.names, imageCount);
    };
    const int unknownColumn = layout.names.indexOf(QStringLiteral("Unknown"));
    auto colorIndexOfDecision = [&](int decision) {
        // A decision one past the last class stands for Unknown: with three classes, 0 to 2 are
        // looked up by name and 3 gives the Unknown column, or -1 if the layout has none.
        if (decision == seg->classNames.size())
            return unknownColumn;
        return layout.names.indexOf(seg->decisionName(decision));
    };

    for (int i = 0; i < imageCount; ++i) {
        workbench().setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(imageCount), i + 1);
        const int index = rows[i];
        VexaImage *image = project->image(index);
        if (!image)
            continue;
        VexaSpectralCube *cube = project->loadImageCube(image);
        // No decisions (the project said why): the run stops there, as at a failed regression, so that the
        // matrix holds the images before it and none passed over.
        QImage *decisionImage = project->decisionImage(index);
        if (!decisionImage || decisionImage->isNull())
            break;
        const QImage decisions = decisionImage->copy();
        seg->setSeparationMask(vexaSeparationMask(seg, image, decisions.size()));
        int result = 0;
        if (project->regressor && project->regressor->isTrained()) {
            const int variable = selectedRegVariable ? selectedRegVariable() : 0;
            // The regression output is kept for one image and one variable and is reused only if
            // both agree. Output for image 3, variable 0 does not serve image 3, variable 1. A new
            // run needs the cube, so a missing one counts as a failure.
            if (project->regOutputImage != index || project->regOutputKey != variable) {
                if (!cube || project->executeRegressorOnCube(index, variable, cube) != 0) {
                    result = -1;
                }
            }
            if (result == 0) {
                QImage output(decisions.size(), QImage::Format_Indexed8);
                output.setColorTable(decisions.colorTable());
                result = seg->labelImageWithRegression(1, decisions, &output, project->regOutput, VexaObjOutputIds,
                                                       image->backendDevice, false);
            }
        } else if (seg->objMask == 1) {
            result = seg->labelImageEachForeground(decisions);
        } else {
            result = seg->labelImageAllForeground(decisions);
        }
        // With several images the cached data of each is dropped after its segmentation, so memory
        // does not grow with the selection; a single image stays cached.
        if (imageCount > 1)
            project->imageCache.remove(image->name());
        if (result != 0)
            break;
        const int objects = seg->objectCount();
        if (objects > maxObjectsPerImage) {
            workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Too many objects</b></font>"));
            break;
        }
        if (showObjConfmatLog)
            workbench().displayMessage(
                QStringLiteral("image %1 ('%2'):").arg(i + 1).arg(image->name().toHtmlEscaped()));

        QVector<VexaRegionBox> regions;
        const qint32 *records = image->objLabRecords ? image->objLabRecords->constData() : nullptr;
        for (int r = 0; records && r < image->objLabCount; ++r) {
            // The leading number of the record is left out, leaving column, row, width, height and
            // class. The order of the regions is kept, so r indexes both the records and the match
            // results.
            const qint32 *rec = records + r * 6;
            regions.append({rec[1], rec[2], rec[3], rec[4], rec[5]});
        }
        // The records are read as one array from the first object on; without objects there is no
        // first one to ask for.
        const VexaObjectRecord *objectTable = objects > 0 ? seg->object(0) : nullptr;
        // Adds this image's matches to the shared counts in place, and returns which object each
        // region got, the objects left over and the links between count fields and boxes.
        const VexaObjConfmatImageResult matched =
            vexaMatchRegionsToObjects(layout, regions, objectTable, objects, minIoU, objConfmatCounts.data());

        auto storeObjectBox = [&](int j) {
            int *box = objConfmatObjectBoxes.data() + j * 5;
            // A box already filled is kept. Its colour index may rightly be -1 when the decision
            // has no column, so the column is tested too before the box is taken as empty.
            if (box[4] != -1 || box[0] != -1)
                return;
            objectViewBox(objectTable[j], image, box);
            box[4] = colorIndexOfDecision(objectTable[j][VexaObjectRecord::Decision]);
        };
        if (single) {
            objConfmatHoverImage = image;
            objConfmatHoverNames = layout.names;
            objConfmatHoverColors.clear();
            for (const QString &name : layout.names) {
                const int k = project->classNames.indexOf(name);
                // Unknown is white and the other names take the project's class colours; a name
                // the project does not have gets an invalid colour.
                objConfmatHoverColors << (name == QLatin1String("Unknown")
                                              ? QColor(Qt::white)
                                              : (k >= 0 ? project->classColors.value(k) : QColor()));
            }
            // Five integers per box, column, row, width, height and colour index, with -1 meaning
            // not stored yet. Objects that are never stored keep -1.
            objConfmatObjectBoxes.fill(-1, objects * 5);
            objConfmatRegionBoxes.fill(-1, regions.size() * 5);
            // For 3 objects and 2 regions this gives (3 + 4) * 2 + 4 * 3 = 26.
            objConfmatFieldLinkCapacity = (objects + 4) * regions.size() + 4 * objects;
            objConfmatFieldLinks.clear();
            for (const VexaObjConfmatLink &link : matched.links)
                objConfmatFieldLinks << link.field << link.region << link.object;
        }
        for (int r = 0; r < regions.size(); ++r) {
            const int object = matched.regionObject[r];
            // A region marked -2 is passed over without a log line or a box; any other negative
            // value is reported as a region without a match.
            if (object == -2)
                continue;
            const VexaRegionBox &region = regions[r];
            int rv[4];
            rotateRect(region.x, region.y, region.width, region.height, image->width, image->height, image->rotation,
                       &rv[0], &rv[1], &rv[2], &rv[3]);
            QString line = QStringLiteral("  * region '%1' (c:%2,r:%3,w:%4,h%5):")
                               .arg(image->objLabName(r).toHtmlEscaped())
                               .arg(rv[0])
                               .arg(rv[1])
                               .arg(rv[2])
                               .arg(rv[3]);
            if (single) {
                int *box = objConfmatRegionBoxes.data() + r * 5;
                std::copy(rv, rv + 4, box);
                const int classIndex = region.classIndex;
                // Class index 0 goes to the Unknown column when the layout has one; any other
                // index is found by its class name, as the columns need not follow the project's
                // class order.
                box[4] = unknownColumn >= 0 && classIndex == 0
                             ? unknownColumn
                             : layout.names.indexOf(project->classNames.value(classIndex));
            }
            if (object < 0) {
                line += QStringLiteral(" <font color=\"yellow\"><b>no match found at minIoU=%1</b></font>")
                            .arg(shortest(minIoU));
            } else {
                int ov[4];
                objectViewBox(objectTable[object], image, ov);
                line += QStringLiteral(" matching object %1 (c:%2,r:%3,w:%4,h:%5) IoU=%6")
                            .arg(object + 1)
                            .arg(ov[0])
                            .arg(ov[1])
                            .arg(ov[2])
                            .arg(ov[3])
                            .arg(shortest(matched.regionIoU[r]));
                if (single)
                    storeObjectBox(object);
            }
            if (showObjConfmatLog)
                workbench().displayMessage(line);
        }
        // Objects left without a region still need their boxes for the hover outlines, so the loop
        // does its work with the log switched off too.
        for (int j : matched.unmatchedObjects) {
            if (showObjConfmatLog) {
                int ov[4];
                objectViewBox(objectTable[j], image, ov);
                workbench().displayMessage(QStringLiteral("  segmented obj%1 not-matched (c:%2,r:%3,w:%4,h:%5)")
                                               .arg(j)
                                               .arg(ov[0])
                                               .arg(ov[1])
                                               .arg(ov[2])
                                               .arg(ov[3]));
            }
            if (single)
                storeObjectBox(j);
        }
        // The matrix is shown after each image, so the totals can be watched as they grow.
        show();
    }

    workbench().endBatchProgress();
    project->loadCurrentCube(project->currentImage);
    if (imageChanged)
        imageChanged();
    if (single) {
        if (auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget")))
            view->confmatColors = &objConfmatHoverColors;
    }
    // Shown once more at the end, so that the panel is brought up to date even when the loop
    // stopped before reaching its own call.
    show();
}

// Fills the caption for the matrix field under the pointer and outlines the regions and objects
// counted in it. The boxes and links come from the last run over one image; nothing is segmented
// or matched here.
void VexaObjectActions::showRegionsForObjConfmatHover(int fieldInd, int count, int classInd, int decInd)
{
    auto *caption = workbench().find<QLineEdit>(QStringLiteral("objConfmatCaption"));
    auto *images = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    const bool live = images && images->isLiveAcquisitionSelected();
    // With live acquisition selected, or with bit 2 of the mode word set (2, 3 and 6 have it, 4
    // does not), the stored results are not shown and the caption is emptied.
    if (live || (modeWord && (modeWord() & 2))) {
        if (caption)
            caption->clear();
        return;
    }
    VexaProject *project = workbench().project();
    VexaImage *current = project ? project->image(project->currentImage) : nullptr;
    if (!current)
        return;
    // The caption is set before the checks below, so it also appears for runs over several images,
    // where no outlines are drawn.
    if (caption && objConfmatHoverText)
        caption->setText(objConfmatHoverText());
    const int panelImages = objConfmatImageCount ? objConfmatImageCount() : 0;
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    // The boxes fit only the image they were taken from, so the panel must show a run over one
    // image and that image must be current. If it was deleted the guarded pointer is null and
    // cannot equal the current image.
    if (!view || panelImages != 1 || current != objConfmatHoverImage)
        return;
    // The view is told how many boxes to expect. A field with both a class and a decision has a
    // region and an object for each count, so 3 matches announce 6 boxes; any other field has one
    // box per count.
    view->setObjConfmatRegionsBegin(classInd >= 0 && decInd >= 0 ? 2 * count : count);
    int next = 0;
    auto addBox = [&](const QVector<int> &boxes, int index, int isTrueRegion) {
        // A link may lack a region or an object, so a negative index is skipped, as is one past
        // the stored boxes: index 2 needs 15 integers. Skipped boxes use up no slot number.
        if (index < 0 || (index + 1) * 5 > boxes.size())
            return;
        const int *b = boxes.constData() + index * 5;
        // The view takes the last column and row instead of the extents: column 11 with width 5
        // ends at 15.
        view->setObjConfmatRegionBBox(next++, b[0], b[1], b[0] + b[2] - 1, b[1] + b[3] - 1, b[4], isTrueRegion);
    };
    for (int k = 0; k + 2 < objConfmatFieldLinks.size(); k += 3) {
        if (objConfmatFieldLinks[k] != fieldInd)
            continue;
        // The region goes first and is marked 1 as a true region, then its object marked 0; the
        // view can tell the two apart by this mark.
        addBox(objConfmatRegionBoxes, objConfmatFieldLinks[k + 1], 1);
        addBox(objConfmatObjectBoxes, objConfmatFieldLinks[k + 2], 0);
    }
    // Closes the list opened by setObjConfmatRegionsBegin; all early returns lie before that call,
    // so the pair is never left half done.
    view->setObjConfmatRegionsEnd();
}
