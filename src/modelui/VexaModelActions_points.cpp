// Point annotations from imported meta-data: one point per detected object of each matched image, or per region,
// carrying the values the point import dialog matched to it.

#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "models/VexaClassifier.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaImportPointDialog.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QItemSelectionModel>
#include <QListWidget>

#include <algorithm>
#include <vector>

namespace {

// Variables past the annotation's ten slots are read by the dialog but not stored.
constexpr int storedValueCount = 10;

// Adds one point for the given object, at its centroid row and at a column that lies on the object
// where one is found. The object index counts from 0 and must be valid, while the label plane
// numbers objects from 1, hence object + 1: object 0 is looked up as label 1. The values array
// must hold at least variableCount numbers.
void placeAnnotation(VexaWorkbench &wb, VexaProject *p, VexaImage *image, const VexaSegmenter &seg, int object,
                     const float *values, int variableCount, int width, int height, bool objectMode,
                     const QString &regionName)
{
    const VexaObjectRecord &o = *seg.object(object);
    const int row = o[VexaObjectRecord::CentroidRow];
    int column = o[VexaObjectRecord::CentroidColumn];
    int found = -1;
    // A centroid row outside the image, or a label plane smaller than the image, skips the lookup
    // and leaves found at -1, which takes the same fallback as a failed lookup.
    if (row >= 0 && row < height && int(seg.labelPlane.size()) >= width * height)
        found = VexaObjectActions::getPointPositionInObjectForeground(seg.labelPlane.data(), width, height, object + 1,
                                                                      row, &column);
    // The lookup may have written to column, so the centroid is read again. The point is still
    // added there; only object mode reports it, since only there a region name is known.
    if (found != 0) {
        column = o[VexaObjectRecord::CentroidColumn];
        if (objectMode)
            wb.displayMessage(QStringLiteral("<font color=\"yellow\"><b>In image '%1', could not place annotation in "
                                             "object label region %2 on foreground class</b></font>")
                                  .arg(image->name().toHtmlEscaped(), regionName.toHtmlEscaped()));
    }
    VexaPointAnnotation *point = image->addPointAnnotation(p->nextPointAnnotationName(), column, row);
    for (int i = 0; i < variableCount; ++i)
        point->setValue(i, values[i]);
}

// Returns the index of the largest object that passes the filter, or -1 when none does. The strict
// comparison keeps the first of equals: areas 40, 90, 90 give index 1.
int largestObject(const VexaSegmenter &seg, const std::function<bool(const VexaObjectRecord &)> &accept)
{
    int best = -1;
    for (int k = 0; k < seg.objectCount(); ++k) {
        const VexaObjectRecord &o = *seg.object(k);
        if (accept(o) && (best < 0 || o[VexaObjectRecord::Area] > (*seg.object(best))[VexaObjectRecord::Area]))
            best = k;
    }
    return best;
}

} // namespace

void VexaModelActions::on_actionRegImportPointMetaData_triggered()
{
    VexaWorkbench &wb = workbench();
    VexaProject *p = wb.project();
    if (!p || !p->classifier || !p->segmenter)
        return;
    auto *list = wb.find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    QList<int> selected;
    if (list && list->imageList()->selectionModel())
        for (const QModelIndex &index : list->imageList()->selectionModel()->selectedRows())
            selected << index.row();

    // The dialog is created once and kept, so images, variables and meta-data are all set afresh
    // below on each run.
    if (!importPointDialog)
        importPointDialog = new VexaImportPointDialog(wb.prompts(), wb.dialogParent());
    VexaImportPointDialog &dialog = *importPointDialog;
    QStringList images;
    QStringList objectImages;
    QStringList objects;
    for (int r : selected) {
        VexaImage *image = p->image(r);
        if (!image)
            continue;
        images << image->name();
        // Builds two parallel lists, one entry per labelled region: an image A with two regions
        // adds A twice to objectImages and its two region names to objects.
        for (int k = 0; k < image->objLabCount; ++k) {
            objectImages << image->name();
            objects << image->objLabName(k);
        }
    }
    dialog.setImages(images, objectImages, objects);
    dialog.setVariables(p->regVarNames);
    dialog.clearMetaData();
    dialog.fillImageTable();
    if (wb.prompts().exec(dialog) != QDialog::Accepted)
        return;

    VexaSegmenter &seg = *p->segmenter;
    // The decision setup applies to all images, so it is done once before the loop. A refusal
    // returns before the batch progress starts, so there is nothing to close.
    if (seg.setDecisions(p->classifier->classNames, p->classifier->rejectUnseen, p->classNames, p->classForeground) !=
        0) {
        // arg() fills the lowest placeholder number first, so the code lands in the brackets and
        // the text before them.
        wb.displayMessage(QStringLiteral("<font color=\"red\"><b>Segmentation error: %2 (%1)</b></font>")
                              .arg(seg.lastErrorCode)
                              .arg(seg.lastErrorMessage.toHtmlEscaped()));
        return;
    }
    p->segmenterRefreshed();

    // The dialog writes one value per variable, which may be more than the annotation keeps.
    const int variableCount = p->regVarNames.size();
    // Sized for the larger of the two counts: 3 variables give 10 floats, 14 variables give 14.
    std::vector<float> values(size_t(std::max(storedValueCount, variableCount)));
    // n counts selected images and rows counts table rows; in object mode one image can take
    // several rows, so the two can differ.
    const int n = selected.size();
    const bool objectMode = dialog.objectMode;
    const int rows = dialog.imageRowCount;
    wb.startBatchProgress(n, true);
    int handled = 0;
    QString previousImage;
    QString lastHandled;
    QStringList cleared;
    for (int r = 0; r < rows; ++r) {
        wb.setBatchProgress(QStringLiteral("Image %1 of %2").arg(handled + 1).arg(n), handled + 1);
        const QString imageName = dialog.imageNameAt(r);
        int index = -1;
        // Names are matched in project order and the first hit wins.
        for (int i = 0; i < p->images.size(); ++i)
            if (p->images.at(i)->name() == imageName) {
                index = i;
                break;
            }
        // An unknown image skips just its own row. The failures further down, in decisions,
        // labelling, values or region lookup, end the whole import with break, and points placed
        // so far stay.
        if (index < 0) {
            wb.displayMessage(QStringLiteral("<font color=\"red\">Failed to load image</font>"));
            continue;
        }
        VexaImage *image = p->image(index);
        QString regionName;
        if (objectMode) {
            // Object rows of one image follow each other when the table is grouped by image, so
            // its cache entry is dropped only when another image begins. The last image has no
            // successor and is dropped after the loop.
            if (!previousImage.isEmpty() && imageName != previousImage)
                p->imageCache.remove(previousImage);
            previousImage = imageName;
            regionName = dialog.objectNameAt(r);
        }
        const QImage *cached = p->decisionImage(index);
        if (!cached || cached->isNull()) {
            wb.displayMessage(QStringLiteral("<font color=\"red\"><b>Cannot process image '%1'</b></font>")
                                  .arg(imageName.toHtmlEscaped()));
            break;
        }
        // A QImage copy shares its pixels by reference count, so decisions stays usable even if
        // the cached image goes away.
        const QImage decisions = *cached;
        // The mask has to be in place before the labelling that follows, and is made to the size
        // of the decision image.
        seg.setSeparationMask(vexaSeparationMask(&seg, image, decisions.size()));
        if (seg.labelImageEachForeground(decisions) != 0) {
            wb.displayMessage(QStringLiteral("<font color=\"red\"><b>Segmentation error.</b></font>"));
            break;
        }
        // This comes before any clearing, so an image without objects keeps the points it already
        // had.
        if (seg.objectCount() == 0)
            continue;
        // Reading the values before the clearing means that a failed read leaves the points of
        // this row's image untouched.
        if (!dialog.getValues(r, values.data())) {
            wb.displayMessage(
                QStringLiteral("<font color=\"red\"><b>Error reading the matched value for image #%1 (%2)</b></font>")
                    .arg(r + 1)
                    .arg(image->name().toHtmlEscaped()));
            break;
        }
        const int w = decisions.width();
        const int h = decisions.height();
        // Image mode: the row speaks for the whole image, so its old points go and the same values
        // are put on the largest object or on each object.
        if (!objectMode) {
            image->clearPointAnnotations();
            ++handled;
            if (dialog.addToLargestObject()) {
                // The filter accepts everything and there is at least one object here, so the
                // index cannot be -1.
                const int k = largestObject(seg, [](const VexaObjectRecord &) { return true; });
                placeAnnotation(wb, p, image, seg, k, values.data(), variableCount, w, h, false, QString());
            } else {
                for (int k = 0; k < seg.objectCount(); ++k)
                    placeAnnotation(wb, p, image, seg, k, values.data(), variableCount, w, h, false, QString());
            }
            p->imageCache.remove(imageName);
            wb.setProgress(QStringLiteral("Adding points..."), rows > 0 ? r * 100 / rows : 0);
            continue;
        }
        // Several rows may name the same image. Clearing on each of them would delete the points
        // of the regions handled before, so it happens on the first row only, and handled counts
        // images instead of rows.
        if (!cleared.contains(imageName)) {
            image->clearPointAnnotations();
            cleared << imageName;
            ++handled;
        }
        lastHandled = imageName;
        const int region = image->objLabIndex(regionName);
        if (region < 0) {
            wb.displayMessage(
                QStringLiteral("<font color=\"red\"><b>Import error: Did not find object %1 in scan %2</b></font>")
                    .arg(regionName.toHtmlEscaped(), imageName.toHtmlEscaped()));
            break;
        }
        int x = 0, y = 0, rw = 0, rh = 0;
        image->objLabRect(region, &x, &y, &rw, &rh);
        // An object belongs to the region when its centroid lies strictly inside the rectangle:
        // with x = 10 and rw = 20, columns 11 to 29 count and 10 and 30 do not. If several
        // qualify, the largest gets the point.
        const int k = largestObject(seg, [&](const VexaObjectRecord &o) {
            const int c = o[VexaObjectRecord::CentroidColumn];
            const int rr = o[VexaObjectRecord::CentroidRow];
            return x < c && c < x + rw && y < rr && rr < y + rh;
        });
        // A region without an object is only a warning, and the next row is still processed.
        if (k < 0)
            wb.displayMessage(QStringLiteral("<font color=\"yellow\"><b>In image '%1', no matching object found for "
                                             "object label region %2</b></font>")
                                  .arg(imageName.toHtmlEscaped(), regionName.toHtmlEscaped()));
        else
            placeAnnotation(wb, p, image, seg, k, values.data(), variableCount, w, h, true, regionName);
        wb.setProgress(QStringLiteral("Adding points..."), n > 0 ? handled * 100 / n : 0);
    }

    // Every way out of the loop ends here, so that the batch state never stays set.
    wb.setProgress(QStringLiteral("Done."), 100);
    wb.setBatchProgress(QStringLiteral("Image %1 of %2").arg(n).arg(n), n);
    wb.endBatchProgress();
    wb.updateActions();
    if (objectMode && !lastHandled.isEmpty())
        p->imageCache.remove(lastHandled);
    p->loadCurrentCube(p->currentImage);
    if (views)
        views->imageChanged(p->currentImage);
    if (auto *panel = wb.find<VexaRegressionWidget>(QStringLiteral("regressionWidget")))
        panel->updateVariableList();
}
