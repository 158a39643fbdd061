// The layers over the current image and their editing: which label layer the view shows and how each is built,
// storing label strokes in the project, undo and redo of strokes, clearing, the brush size, the transparency of
// class colours with the blinking alpha warning, the saturated-pixel backdrop, zoom, copying the view and the
// view's context menu.

#include "views/ui/VexaViewActions.h"

#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace {

// The oldest entry stays behind as the state undo falls back to, so ten entries allow at most nine
// undo steps in a row.
constexpr int undoListCapacity = 10;

// Looks a control up by its object name, which is matched at run time; the result can be null when
// no such slider exists, so callers check it before use.
QSlider *slider(const VexaWorkbench &bench, const char *name)
{
    return bench.findKnown<QSlider>(QLatin1String(name));
}

QLabel *label(const VexaWorkbench &bench, const char *name)
{
    return bench.findKnown<QLabel>(QLatin1String(name));
}

// Moves a slider without emitting valueChanged, for places where the program follows a value
// rather than the user setting one. A missing slider is ignored.
void setSliderQuietly(QSlider *s, int value)
{
    if (!s)
        return;
    const QSignalBlocker blocker(s);
    s->setValue(value);
}

} // namespace

// ---- building the label layer

void VexaViewActions::storePendingStrokes(int index)
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    if (!v || !project)
        return;
    // Only strokes of the label brush are class labels. Marks left in the same layer by another
    // tool, such as the separation brush, must not be written into the project as labels.
    if (v->labelsModified && v->tool == LabelBrush) {
        // The project gets its own pixels, apart from the layer the brush goes on changing. The
        // data set is updated only when a cube is loaded.
        project->setImageLabelImage(index, v->labelLayer.copy());
        if (project->currentCube)
            project->updateImageDataSet(index, v->labelLayer);
    } else {
        project->clearImageLabelFlag(index);
    }
}

// Draws the layer numbered labelLayerShown over the image. An image change is recognised by index
// differing from currentImageIndex, so a caller showing a new image must call this before it
// updates currentImageIndex. Layers 2 and 5 switch the view to layer 1 when they have no picture
// to show.
void VexaViewActions::showLabelLayer(const QImage &image, int index, bool fromRedraw)
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    if (!v || !project)
        return;
    // Image changes push the labels they show; redraws keep what is there; layer switches push only a first
    // state.
    const bool imageChange = !fromRedraw && index != currentImageIndex;
    auto showLabels = [&](bool pushUndo) {
        QImage labels;
        // On a redraw the view's layer wins over the project's, because it may hold strokes not
        // stored yet. With the separation or mask brush active that layer holds other marks, so
        // the labels come from the project instead.
        const bool ownStrokes =
            fromRedraw && !v->labelLayer.isNull() && v->tool != SeparationBrush && v->tool != MaskBrush;
        labels = ownStrokes ? v->labelLayer : project->labelImage(index);
        v->setImageAndLabels(image, labels, project->classNames, classRow(), true);
        if (pushUndo && !labels.isNull())
            addLabelImageToUndoList(labels);
    };
    switch (labelLayerShown) {
    case 0:
        qInfo().noquote() << "w: imch 7";
        v->setImage(image);
        break;
    case 1:
        qInfo().noquote() << "w: imch 8";
        // Returning from layer 2 to layer 1 with three entries in the undo list adds nothing, so
        // the strokes can still be undone. With an empty list the labels shown become the first
        // entry, the one undo never removes.
        showLabels(imageChange || (!fromRedraw && labelUndoList.isEmpty()));
        break;
    case 2: {
        qInfo().noquote() << "w: imch 9";
        QImage *decisions = project->classifier ? project->currentDecisionImage() : nullptr;
        if (decisions && !decisions->isNull()) {
            // The view gets a copy, and the decision picture is not released here, unlike the
            // regression and visualization pictures further down, which are deleted once shown.
            v->setImageAndLabels(image, decisions->copy(), project->classifier->classNames, 0, false);
        } else {
            // The layer is changed for the whole view and not just for this drawing, so the
            // context menu and the alpha sliders agree with the labels that appear.
            setLabelLayerShown(1);
            showLabels(imageChange);
        }
        break;
    }
    case 3:
        qInfo().noquote() << "w: imch 10";
        showObjects(image);
        break;
    case 4: {
        qInfo().noquote() << "w: imch 12";
        // The model side refreshes the image's matrix before it reads the selection.
        const QImage labels = project->labelImage(index);
        // The error picture comes from an optional callback. Without the callback, or when it
        // returns a null image, the plain labels are shown.
        const QImage errors = classifierErrors ? classifierErrors(index, labels) : QImage();
        v->setImageAndLabels(image, errors.isNull() ? labels : errors, project->classNames, 0, false);
        break;
    }
    case 5: {
        qInfo().noquote() << "w: imch 13";
        // Without a callback the variable is -1, no picture is requested, and the layer falls back
        // to the labels. The range is then 0 to 0 and goes unused.
        const int variable = regressionVariable ? regressionVariable() : -1;
        const QPair<float, float> range = regressionRange ? regressionRange() : qMakePair(0.0f, 0.0f);
        // The picture is ours to release.
        std::unique_ptr<QImage> regression(variable >= 0 ? project->regressionImage(variable, range.first, range.second)
                                                         : nullptr);
        if (regression && !regression->isNull()) {
            v->setImageAndLabels(image, *regression, QStringList(), 0, false);
        } else {
            setLabelLayerShown(1);
            showLabels(false);
        }
        break;
    }
    case 6: {
        qInfo().noquote() << "w: imch 14";
        auto *algorithms = workbench().findKnown<QListWidget>(QStringLiteral("visAlgList"));
        const int row = algorithms ? algorithms->currentRow() : -1;
        // The picture is deleted when this case ends. With no list or no selected row the row is
        // -1, nothing is computed, and the bare image is shown.
        std::unique_ptr<QImage> picture(row >= 0 ? project->visualizationImage(row) : nullptr);
        if (picture)
            v->setImageAndLabels(image, *picture, QStringList(), 0, false);
        else
            v->setImage(image);
        // Drawing computes the automatic range and maps the ranges to bands; the panel shows what was drawn.
        if (auto *panel = workbench().findKnown<VexaVisWidget>(QStringLiteral("visWidget"))) {
            panel->updateRangeControls();
            panel->updateAlgStatus();
        }
        // Line set 2 belongs to this layer; currentImageLabelsChanged skips setActiveLines for
        // layer 6 so that this choice is not overwritten.
        if (VexaSpectralPlot *p = plot())
            p->setActiveLineSet(2);
        break;
    }
    case 7:
        qInfo().noquote() << "w: imch 11";
        setObjLabToImageWidget(project->image(index));
        v->regionClass = classRow();
        // The view holds a pointer to the project's own colour list. Later colour changes reach it
        // without another call, but the pointer must not be used after the project is gone.
        v->classColors = &project->classColors;
        v->setImage(image);
        v->setSelectionTool(SelectionRegions);
        v->tool = RegionHover;
        v->repaint();
        break;
    default:
        v->setImage(image);
        break;
    }
}

// Shows the object layer in stages: the bare picture, then whatever the segmentImage callback
// draws, then, if separation is on, the editable separation marks. Each early return leaves the
// result of the stage before it on screen.
void VexaViewActions::showObjects(const QImage &image)
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    // A segmentation that cannot run leaves the bare picture rather than the previous image's objects.
    v->setImage(image);
    // The callback works on its own picture, so image is still unchanged when it is passed on with
    // the separation marks.
    QImage shown = image;
    if (segmentImage)
        segmentImage(shown);
    VexaSegmenter *seg = project->segmenter;
    // Before an image index has been set, the project's current image supplies the marks.
    VexaImage *current = project->image(currentImageIndex >= 0 ? currentImageIndex : project->currentImage);
    // Without separation the objects the segmentation drew stay; otherwise the marks are edited over them.
    if (!seg || seg->objSep == 1 || !current)
        return;
    v->setImageAndLabels(image, current->rotatedSeparationImage(), seg->classNames, classRow(), true);
    // The plane goes to the view as a bare pointer with a width and height, so its capacity must
    // be checked first. An image of 640 by 480 needs 307200 entries; with fewer, no object ids are
    // handed over.
    if (seg->objDecOutput == VexaObjOutputIds && seg->labelPlaneCapacity() >= image.width() * image.height())
        v->setObjectIdImage(seg->labelPlane.data(), image.width(), image.height());
    if (seg->objSep == 2) {
        v->tool = SeparationBrush;
        v->repaintPixmap();
    }
}

// Hands the image's labelled regions to the view. The count is set first, then each rectangle is
// turned from image coordinates to the rotation in which the picture is shown.
void VexaViewActions::setObjLabToImageWidget(VexaImage *image)
{
    VexaImageWidget *v = view();
    if (!v || !image)
        return;
    v->setObjLabCount(image->objLabCount, image->objLabNames, image->objLabNotes);
    for (int i = 0; i < image->objLabCount; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        image->objLabRect(i, &x, &y, &w, &h);
        // The view rectangle starts as the unrotated one, so it holds valid numbers even if the
        // rotation leaves it untouched.
        int xv = x, yv = y, wv = w, hv = h;
        rotateRect(x, y, w, h, image->width, image->height, image->rotation, &xv, &yv, &wv, &hv);
        // objLabRecords is a flat list with six values per region, and the first value of region i
        // is passed on: region 0 reads entry 0, region 2 reads entry 12.
        v->setObjLab(i, image->objLabRecords->at(i * 6), xv, yv, wv, hv, image->objLabClass(i));
    }
}

void VexaViewActions::setActiveLines()
{
    if (VexaSpectralPlot *p = plot())
        p->setActiveLineSet(imageViewKind == 2 ? 0 : 1);
}

void VexaViewActions::currentImageLabelsChanged()
{
    VexaImageWidget *v = view();
    // The spectral-index actions choose the layer on the view itself before they ask for it here.
    if (v)
        labelLayerShown = v->labelLayerShown;
    // With view kind 0 only the layer number is taken over; nothing is stored or drawn.
    if (imageViewKind == 0)
        return;
    if (!v || !workbench().project())
        return;
    // Storing has to come before drawing: showLabelLayer reads the labels from the project and
    // replaces the view's layer, so strokes not stored by then would be lost. Passing
    // currentImageIndex also marks the call as a layer switch and not an image change.
    storePendingStrokes(currentImageIndex);
    showLabelLayer(v->imageLayer, currentImageIndex, false);
    if (labelLayerShown != 6)
        setActiveLines();
    updateAlphaSlidersAndValues();
    workbench().updateActions();
}

// Choosing the layer already shown does nothing, which keeps previousLabelLayer pointing at a
// different layer. The new number must go through setLabelLayerShown, because
// currentImageLabelsChanged reads it back from the view and would undo a change made to the member
// alone.
void VexaViewActions::switchLabelLayer(int layer)
{
    if (labelLayerShown == layer)
        return;
    previousLabelLayer = labelLayerShown;
    setLabelLayerShown(layer);
    currentImageLabelsChanged();
}

void VexaViewActions::on_actionViewLabelsNone_triggered()
{
    switchLabelLayer(0);
}

void VexaViewActions::on_actionViewLabels_triggered()
{
    switchLabelLayer(1);
}

void VexaViewActions::on_actionViewLabelsDecisions_triggered()
{
    switchLabelLayer(2);
}

void VexaViewActions::on_actionPreviousLabelLayer_triggered()
{
    // A stroke still being drawn is ended before the labels are left, so that it is part of what
    // currentImageLabelsChanged stores.
    if (labelLayerShown == 1)
        if (VexaImageWidget *v = view())
            v->finishStroke();
    // The two layers trade places, so calling this twice returns to the start: with 2 shown and 1
    // before it, the first call shows 1 and remembers 2.
    const int shown = labelLayerShown;
    setLabelLayerShown(previousLabelLayer);
    previousLabelLayer = shown;
    currentImageLabelsChanged();
}

// ---- undo and redo

void VexaViewActions::addLabelImageToUndoList(QImage &labelImage)
{
    // Entries run from newest to oldest, so a full list drops its last one. A new entry also
    // empties the redo list, since the undone states no longer follow from the current labels.
    if (labelUndoList.size() >= undoListCapacity)
        labelUndoList.removeLast();
    labelUndoList.prepend(labelImage.copy());
    labelRedoList.clear();
    workbench().updateActions();
}

// With both lists empty, the next switch to layer 1 finds no first state and pushes the labels it
// shows, starting a fresh history.
void VexaViewActions::undoClear()
{
    labelUndoList.clear();
    labelRedoList.clear();
}

void VexaViewActions::afterLabelChange()
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    if (!v || !project)
        return;
    // Without a current cube this stops here, with the label image already stored in the project
    // but the list item, the modified flag and the class statistics left as they were.
    if (!storeViewLabels())
        return;
    if (refreshListItem)
        refreshListItem(currentImageIndex);
    v->labelsModified = true;
    workbench().updateActions();
    // Starts at 1 because index 0 stands for unlabelled pixels, the value clearLabels fills in.
    for (int i = 1; i < project->classNames.size(); ++i)
        project->updateClassStats(project->classNames.at(i));
}

// The result tells whether the data set was updated, not whether the labels were stored: without a
// cube the label image is saved and false is still returned.
bool VexaViewActions::storeViewLabels()
{
    VexaImageWidget *v = view();
    VexaProject *project = workbench().project();
    if (!v || !project)
        return false;
    project->setImageLabelImage(currentImageIndex, v->labelLayer);
    if (!project->currentCube)
        return false;
    project->updateImageDataSet(currentImageIndex, v->labelLayer);
    return true;
}

// Puts a saved state back into the view and stores it. It adds nothing to the undo list, because
// adding would clear the redo list in the middle of an undo. The copy keeps the saved entry
// unchanged when the user draws on.
void VexaViewActions::restoreLabelImage(const QImage &labels)
{
    VexaImageWidget *v = view();
    if (!v)
        return;
    v->setLabelImage(labels.copy());
    afterLabelChange();
}

void VexaViewActions::on_actionUndoLastStroke_triggered()
{
    // One entry always has to remain, as it is the state to return to. With entries C, B, A,
    // newest first, undo moves C to the redo list and restores B; after one more undo only A is
    // left and further calls do nothing.
    if (labelUndoList.size() <= 1)
        return;
    labelRedoList.prepend(labelUndoList.takeFirst());
    restoreLabelImage(labelUndoList.first());
}

void VexaViewActions::on_actionRedoLabelStroke_triggered()
{
    if (labelRedoList.isEmpty())
        return;
    // No capacity check is needed: redo entries come from the undo list and are dropped at the
    // next new entry, so both lists together never exceed the ten entries.
    labelUndoList.prepend(labelRedoList.takeFirst());
    restoreLabelImage(labelUndoList.first());
}

// ---- clearing

void VexaViewActions::clearLabels()
{
    VexaImageWidget *v = view();
    if (!v || v->labelLayer.isNull())
        return;
    QImage labels = v->labelLayer.copy();
    if (labelLayerShown != 3)
        addLabelImageToUndoList(labels);
    // The undo list took its own copy above, so emptying this picture does not reach the saved
    // one.
    labels.fill(0);
    v->setLabelImage(labels);
    // Separation marks are not class labels. The return keeps them away from afterLabelChange,
    // which would store the emptied layer as the image's labels; the window is told by method name
    // instead.
    if (labelLayerShown == 3) {
        v->tool = SeparationBrush;
        if (QWidget *window = dialogParent())
            QMetaObject::invokeMethod(window, "sepLabelsChanged");
        return;
    }
    afterLabelChange();
    workbench().updateActions();
}

void VexaViewActions::on_actionClearCurrentImageLabels_triggered()
{
    clearLabels();
}

// Both clear actions run the same code; the layer shown, not the action chosen, decides whether
// labels or separation marks are cleared.
void VexaViewActions::on_actionClearObjectSeparationLabels_triggered()
{
    clearLabels();
}

// ---- brush, backdrop, zoom

void VexaViewActions::on_actionSetBrushSize_triggered()
{
    VexaImageWidget *v = view();
    if (!v)
        return;
    // The slider sets the start value, limits and step of the prompt. Without it the view's own
    // brush size and a range of 1 to 40 are used.
    QSlider *brush = slider(workbench(), "brushSlider");
    const int value = brush ? brush->value() : v->brushSize;
    bool ok = false;
    const int size = workbench().prompts().getInt(QStringLiteral("Set brush size"), QStringLiteral("Brush size:"),
                                                  value, brush ? brush->minimum() : 1, brush ? brush->maximum() : 40,
                                                  brush ? brush->singleStep() : 1, &ok);
    if (!ok)
        return;
    // Set directly because the slider may be missing, and because a slider already at this value
    // would emit no signal.
    v->brushSize = size;
    if (brush)
        brush->setValue(size);
}

void VexaViewActions::on_actionViewSaturatedAsPattern_triggered(bool checked)
{
    showSaturatedAsPattern = checked;
    if (VexaImageWidget *v = view())
        v->setShowSaturatedAsPattern(showSaturatedAsPattern);
    currentImageContentChanged();
    workbench().updateActions();
}

// Pattern and white are two sides of one flag, so checking this action passes false to the pattern
// action's slot.
void VexaViewActions::on_actionViewSaturatedAsWhite_triggered(bool checked)
{
    on_actionViewSaturatedAsPattern_triggered(!checked);
}

void VexaViewActions::on_actionViewZoom100_triggered()
{
    if (VexaImageWidget *v = view())
        v->setScale(1.0);
}

void VexaViewActions::on_actionViewZoomIn_triggered()
{
    if (VexaImageWidget *v = view())
        v->setScale(v->zoom * 1.25);
}

// The factors are not inverses: zooming in and then out from 1.0 gives 1.25 and then 0.9375. Zoom
// 100 sets exactly 1.0.
void VexaViewActions::on_actionViewZoomOut_triggered()
{
    if (VexaImageWidget *v = view())
        v->setScale(v->zoom * 0.75);
}

// ---- transparency

bool VexaViewActions::hasClassesDisplayed() const
{
    // The live view's own classes belong to the camera side; a project image shows class colours over the
    // picture in these layers.
    if (acqState() < 1) {
        // The result decides what the two alpha sliders mean: foreground and background when true,
        // all labels and the current class when false. Layer 3 counts unless the segmenter outputs
        // decisions, and layer 6 only with at least one class included. Layers 1 and 2 fall under
        // the default and give false.
        switch (labelLayerShown) {
        case 3: {
            const VexaProject *project = workbench().project();
            return project && project->segmenter && project->segmenter->objDecOutput != VexaObjOutputDecisions;
        }
        case 6: {
            const VexaProject *project = workbench().project();
            return project && project->classIncluded.contains(true);
        }
        case 4:
        case 5:
            return true;
        default:
            return false;
        }
    }
    return vexaModeHas(mode(), VexaMode::SubMode2);
}

// Starts the blinking at 90 or below and stops it above 90. The flag lets only a change of state
// through; otherwise each slider step would restart the 500 ms timer and a steady drag could hold
// the blink back.
void VexaViewActions::setAlphaWarning(int value)
{
    if (value <= 90 && !alphaWarningBlinking) {
        alphaWarningTimer->start(500);
        alphaWarningBlinking = true;
    } else if (value > 90 && alphaWarningBlinking) {
        alphaWarningTimer->stop();
        // The timer may stop while the small icon is showing, so the normal one is put back here.
        if (QToolButton *button = alphaButton ? alphaButton : workbench().findKnown<QToolButton>("alphaButton"))
            button->setIcon(alphaIcon);
        alphaWarningBlinking = false;
    }
}

void VexaViewActions::applyAlphaWarning()
{
    setAlphaWarning(alpha);
}

void VexaViewActions::alphaWarningTimer_triggered()
{
    if (!alphaWarningBlinking)
        return;
    QToolButton *button = alphaButton ? alphaButton : workbench().findKnown<QToolButton>("alphaButton");
    if (button)
        button->setIcon(alphaWarningPhase ? alphaSmallIcon : alphaIcon);
    // The phase flips on each tick, so one full blink takes two ticks, or one second.
    alphaWarningPhase = !alphaWarningPhase;
}

// Applies the first alpha slider. Without foreground and background in play, the value is kept in
// alpha and announced through alphaChanged. Otherwise it becomes the foreground alpha and is
// passed to the project, the panels, the view and the scan mask.
void VexaViewActions::setAlpha(int value)
{
    setAlphaWarning(value);
    VexaProject *project = workbench().project();
    const bool classes = hasClassesDisplayed();
    if (labelLayerShown != 6 && !classes) {
        alpha = value;
        QSlider *classSlider = slider(workbench(), "classAlphaSlider");
        if (classSlider && classSlider->isEnabled() && classRow() > 0) {
            // Moved quietly, so that following the common value is not taken for an edit of the
            // single class.
            setSliderQuietly(classSlider, value);
            if (QLabel *l = label(workbench(), "classAlphaValue"))
                l->setText(QString::number(value));
        }
        emit alphaChanged(value);
        return;
    }
    foregroundAlpha = value;
    // Stored before the panels are called, because the regression panel's updateColorTable is
    // invoked without receiving the value.
    if (project)
        project->foregroundAlpha = value;
    if (QWidget *panel = workbench().widget(QStringLiteral("visWidget"))) {
        QMetaObject::invokeMethod(panel, "setForegroundAlpha", Q_ARG(int, value));
        QMetaObject::invokeMethod(panel, "updateColorTable");
    }
    if (QWidget *panel = workbench().widget(QStringLiteral("regressionWidget")))
        QMetaObject::invokeMethod(panel, "updateColorTable");
    if (VexaImageWidget *v = view())
        v->setAlpha(value);
    if (!memoryScanMask.isNull()) {
        QVector<QRgb> table = memoryScanMask.colorTable();
        // Entry 0 is the background and keeps its alpha; setCurrentClassAlpha changes that one.
        // Colours stay and only the alpha is replaced. colorTable returns a copy, so the table has
        // to be set back afterwards.
        for (int i = 1; i < table.size(); ++i)
            table[i] = qRgba(qRed(table[i]), qGreen(table[i]), qBlue(table[i]), value);
        memoryScanMask.setColorTable(table);
    }
}

void VexaViewActions::setCurrentClassAlpha(int value)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    const bool classes = hasClassesDisplayed();
    if (labelLayerShown != 6 && !classes) {
        const int row = classRow();
        // Row 0 has no class alpha of its own to edit here, and the upper limit protects the name
        // lookup below.
        if (row > 0 && row < project->classNames.size()) {
            QColor color = project->classColors.value(row);
            color.setAlpha(value);
            const QString name = project->classNames.at(row);
            project->setClassColor(name, color);
            if (VexaImageWidget *v = view())
                v->setClassColor(name, color);
            if (auto *classes = workbench().findKnown<QListWidget>(QStringLiteral("classList")))
                if (QWidget *rowWidget = classes->itemWidget(classes->item(row)))
                    if (QWidget *well = rowWidget->findChild<QWidget *>(QStringLiteral("colorwell")))
                        QMetaObject::invokeMethod(well, "setColor", Q_ARG(QColor, color));
        }
        // The warning blinks only while no class colour is more opaque than 90.
        int most = 0;
        // The most opaque colour decides: with alphas 0, 60 and 120 the result is 120 and the
        // blinking stops, with 0, 60 and 80 it is 80 and the blinking starts.
        for (const QColor &c : qAsConst(project->classColors))
            most = std::max(most, c.alpha());
        setAlphaWarning(most);
        return;
    }
    // Reached with layer 6 shown but no class included; there is no background to change then, and
    // updateAlphaSliders disables the slider in the same case.
    if (!classes)
        return;
    backgroundAlpha = value;
    project->backgroundAlpha = value;
    if (QWidget *panel = workbench().widget(QStringLiteral("visWidget"))) {
        QMetaObject::invokeMethod(panel, "setBackgroundAlpha", Q_ARG(int, value));
        QMetaObject::invokeMethod(panel, "updateColorTable");
    }
    if (QWidget *panel = workbench().widget(QStringLiteral("regressionWidget")))
        QMetaObject::invokeMethod(panel, "updateColorTable");
    if (VexaImageWidget *v = view())
        v->setClassAlpha(0, value);
    if (!memoryScanMask.isNull()) {
        QVector<QRgb> table = memoryScanMask.colorTable();
        // A mask without a colour table has no entry 0 to write to, so it is left alone.
        if (!table.isEmpty()) {
            table[0] = qRgba(qRed(table[0]), qGreen(table[0]), qBlue(table[0]), value);
            memoryScanMask.setColorTable(table);
        }
    }
}

void VexaViewActions::showCurrentClassAlpha(int row)
{
    VexaProject *project = workbench().project();
    if (!project || row < 0 || row >= project->classNames.size() || hasClassesDisplayed())
        return;
    QSlider *classSlider = slider(workbench(), "classAlphaSlider");
    // Held to the end of the method, because both the new minimum set by updateAlphaSliders and
    // the setValue below could emit valueChanged. The blocker inside updateAlphaSliders restores
    // the blocked state it found, so the slider stays silent throughout. A null slider is allowed
    // here.
    const QSignalBlocker blocker(classSlider);
    updateAlphaSliders();
    const int value = project->classColors.value(row).alpha();
    if (classSlider)
        classSlider->setValue(value);
    if (QLabel *l = label(workbench(), "classAlphaValue"))
        l->setText(QString::number(value));
}

void VexaViewActions::updateAlphaSliders()
{
    VexaProject *project = workbench().project();
    QSlider *all = slider(workbench(), "allAlphaSlider");
    QSlider *one = slider(workbench(), "classAlphaSlider");
    const bool classes = hasClassesDisplayed();
    const int row = classRow();
    if (one) {
        const QSignalBlocker blocker(one);
        // A class row starts at 1, while row 0 and the background may go down to 0. Raising the
        // minimum moves a slider standing at 0 to 1, hence the blocker.
        one->setMinimum(!classes && row != 0 ? 1 : 0);
    }
    // The first caption is the grid's label at row 0, column 0; the second is "alphaClassName".
    QLabel *firstCaption = nullptr;
    if (QWidget *popup = workbench().widget(QStringLiteral("alphaPopup")))
        for (QLabel *l : popup->findChildren<QLabel *>())
            if (l->objectName().isEmpty() &&
                (l->text() == QLatin1String("All") || l->text() == QLatin1String("Foreground")))
                firstCaption = l;
    QLabel *secondCaption = label(workbench(), "alphaClassName");
    QLabel *allValue = label(workbench(), "allAlphaValue");
    QLabel *oneValue = label(workbench(), "classAlphaValue");
    if (labelLayerShown == 6 || classes) {
        if (firstCaption)
            firstCaption->setText(QStringLiteral("Foreground"));
        if (allValue)
            allValue->setText(QString::number(foregroundAlpha));
        if (secondCaption)
            secondCaption->setText(QStringLiteral("Background"));
        if (oneValue)
            oneValue->setText(QString::number(backgroundAlpha));
        // The background can be changed only when classes are displayed, so layer 6 without an
        // included class shows the value but locks the slider.
        if (one)
            one->setEnabled(classes);
    } else {
        if (firstCaption)
            firstCaption->setText(QStringLiteral("All"));
        if (allValue && all)
            allValue->setText(QString::number(all->value()));
        if (oneValue && one)
            oneValue->setText(QString::number(one->value()));
        if (one)
            one->setEnabled(row > 0);
        if (secondCaption && project && row >= 0 && row < project->classNames.size())
            secondCaption->setText(project->classNames.at(row));
    }
    // The method is looked up first, since the button may be of a type without it and invokeMethod
    // would then print a warning.
    if (QWidget *button = workbench().widget(QStringLiteral("alphaButton")))
        if (button->metaObject()->indexOfMethod("updatePopupGeometry()") >= 0)
            QMetaObject::invokeMethod(button, "updatePopupGeometry");
    if (VexaImageWidget *v = view())
        v->firstAlphaIndex = labelLayerShown == 1 || classes ? 1 : 0;
}

void VexaViewActions::updateAlphaSlidersAndValues()
{
    updateAlphaSliders();
    QSlider *all = slider(workbench(), "allAlphaSlider");
    QSlider *one = slider(workbench(), "classAlphaSlider");
    if (labelLayerShown == 6 || hasClassesDisplayed()) {
        if (all) {
            all->setValue(foregroundAlpha);
            // setValue signals only when the value changes, so the signal is sent by hand to make
            // the handlers run in any case. After a real change they run twice and must tolerate
            // that.
            emit all->valueChanged(foregroundAlpha);
        }
        if (one) {
            one->setValue(backgroundAlpha);
            emit one->valueChanged(backgroundAlpha);
        }
        return;
    }
    setSliderQuietly(all, alpha);
    if (QLabel *l = label(workbench(), "allAlphaValue"))
        l->setText(QString::number(alpha));
    VexaProject *project = workbench().project();
    const int row = classRow();
    int classAlpha = 0;
    // Row 0, no selection and a row beyond the colour list all leave 0, and at() is never called
    // out of range.
    if (project && row > 0 && row < project->classColors.size())
        classAlpha = project->classColors.at(row).alpha();
    if (one)
        one->setValue(classAlpha);
}

void VexaViewActions::on_actionViewSetAlpha_triggered()
{
    bool ok = false;
    const int value = workbench().prompts().getInt(QStringLiteral("Set alhpa"), QStringLiteral("Set label alpha"),
                                                   alpha, 0, 255, 1, &ok);
    if (ok)
        setAlpha(value);
}

// ---- scan mask: the scan held in memory is the live side's; its mask is kept here, where the alphas recolour it

namespace {

// Calls a window method by name if the window has it and does nothing otherwise. The signature
// must be written without spaces, as Qt's meta-object stores it, while name is the bare method
// name.
void callWindow(QWidget *window, const char *signature, const char *name, bool painted, bool objects)
{
    if (window && window->metaObject()->indexOfMethod(signature) >= 0)
        QMetaObject::invokeMethod(window, name, Q_ARG(bool, painted), Q_ARG(bool, objects));
}

} // namespace

void VexaViewActions::maskChanged()
{
    VexaImageWidget *v = view();
    if (!v)
        return;
    // A missing callback counts as a scan without mask support. With support, the drawn layer is
    // taken over only in SubMode2; in other modes the mask stays as it is.
    if (scanSupportsMask && scanSupportsMask()) {
        if (vexaModeHas(mode(), VexaMode::SubMode2)) {
            memoryScanMask = v->labelLayer.copy();
            // Handing the mask to the recording panel is part of the update.
            callWindow(dialogParent(), "updateMemoryScanMask(bool,bool)", "updateMemoryScanMask", true, false);
        }
        return;
    }
    // Without mask support the mask keeps the size and format of the label layer but every pixel
    // is 0, so nothing is marked. It is emptied before the window redraws the scan.
    memoryScanMask = v->labelLayer.copy();
    if (!memoryScanMask.isNull())
        memoryScanMask.fill(0);
    if (QWidget *window = dialogParent())
        if (window->metaObject()->indexOfMethod("updateMemoryScanImage()") >= 0)
            QMetaObject::invokeMethod(window, "updateMemoryScanImage");
}

void VexaViewActions::on_actionMaskDrawn_toggled(bool)
{
    if (scanSupportsMask && scanSupportsMask()) {
        callWindow(dialogParent(), "updateMemoryScanMask(bool,bool)", "updateMemoryScanMask", false, false);
        return;
    }
    if (QAction *drawn = workbench().action(QStringLiteral("actionMaskDrawn"))) {
        // A scan without mask support cannot keep the action checked. Unchecking it with signals
        // on would call this slot again.
        const QSignalBlocker blocker(drawn);
        drawn->setChecked(false);
    }
}

void VexaViewActions::on_actionClearMask_triggered()
{
    if (!scanSupportsMask || !scanSupportsMask())
        return;
    for (const char *name : {"actionMaskDrawn", "actionMaskObjects"})
        if (QAction *a = workbench().action(QString::fromLatin1(name))) {
            // Silent, because a toggled signal would run on_actionMaskDrawn_toggled and update the
            // scan while the old mask is still in place.
            const QSignalBlocker blocker(a);
            a->setChecked(false);
        }
    if (!memoryScanMask.isNull())
        memoryScanMask.fill(0);
    // The update hands the emptied mask to a recording panel that saves compressed, and draws the scan.
    callWindow(dialogParent(), "updateMemoryScanMask(bool,bool)", "updateMemoryScanMask", false, false);
}

void VexaViewActions::on_actionViewForegroundMask_toggled(bool)
{
    if (QWidget *window = dialogParent())
        if (window->metaObject()->indexOfMethod("updateMemoryScanImage()") >= 0)
            QMetaObject::invokeMethod(window, "updateMemoryScanImage");
}

// ---- copying and the context menu

void VexaViewActions::on_actionCopyImageToClipboard_triggered()
{
    VexaImageWidget *v = view();
    if (!v)
        return;
    QScrollArea *area = v->scrollArea;
    QPixmap picture;
    const QRect contents = area ? area->contentsRect() : QRect(QPoint(), v->size());
    // Without a scroll area, or when the view is smaller than the area in both directions, the
    // whole view is copied; otherwise only the part scrolled into sight.
    if (!area || (v->width() < contents.width() && v->height() < contents.height())) {
        picture = QPixmap(v->size());
        v->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    } else {
        // Finds the visible length and its start along one axis. With a view of 1000, contents of
        // 400, an other bar of 16 and the scroll bar at 50 of 100, the length is 384 and the
        // origin 0.5 * (1000 + 16 - 400) = 308. At full scroll the origin is 616, and 616 + 384
        // ends exactly at 1000.
        auto extent = [](int viewSize, int contentsSize, int otherBarThickness, const QScrollBar *bar, int *origin) {
            if (viewSize <= contentsSize) {
                *origin = 0;
                return viewSize;
            }
            const int size = contentsSize - otherBarThickness;
            // A maximum of 0 means nothing to scroll and gives origin 0, which also avoids a
            // division by zero.
            const int maximum = bar ? bar->maximum() : 0;
            *origin =
                maximum > 0 ? int(double(bar->value()) / maximum * (viewSize + otherBarThickness - contentsSize)) : 0;
            return size;
        };
        const QScrollBar *h = area->horizontalScrollBar();
        const QScrollBar *vb = area->verticalScrollBar();
        // Each bar takes space from the other axis: the horizontal one reduces the visible height,
        // the vertical one the visible width. Hidden bars count as 0.
        const int hThickness = h && h->isVisible() ? h->height() : 0;
        const int vThickness = vb && vb->isVisible() ? vb->width() : 0;
        int x0 = 0, y0 = 0;
        const int w = extent(v->width(), contents.width(), vThickness, h, &x0);
        const int hgt = extent(v->height(), contents.height(), hThickness, vb, &y0);
        // At least one pixel each way, so the pixmap is never null even when the bars use up the
        // whole area.
        picture = QPixmap(std::max(w, 1), std::max(hgt, 1));
        v->render(&picture, QPoint(), QRegion(x0, y0, w, hgt), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QApplication::clipboard()->setPixmap(picture);
}

void VexaViewActions::showImageWidgetContextMenu(const QPoint &pos)
{
    VexaImageWidget *v = view();
    if (!v || vexaModeHas(mode(), VexaMode::OperatorView))
        return;
    VexaProject *project = workbench().project();
    QMenu menu(QStringLiteral("Context menu"), v);
    // An action missing from the workbench is left out of the menu without further notice.
    auto add = [this, &menu](const char *name) {
        if (QAction *action = workbench().action(QLatin1String(name)))
            menu.addAction(action);
    };
    // The decisions layer renames the entry after the decision under the pointer.
    if (QAction *current = workbench().action(QStringLiteral("actionUseThisClass")))
        current->setText(QStringLiteral("Set class as current"));
    if (!liveItemSelected()) {
        // In SubMode2 the view edits a mask, so only brush and mask entries appear, whatever layer
        // is set. A live item gets neither group and is left with the copy entry.
        if (vexaModeHas(mode(), VexaMode::SubMode2)) {
            add("actionSetBrushSize");
            add("actionClearMask");
        } else {
            auto annotations = [&]() {
                add("actionAddPointAnnotation");
                add("actionRemovePointAnnotation");
            };
            switch (labelLayerShown) {
            case 1:
                add("actionUseThisClass");
                add("actionLabelRegionToCurrentClass");
                add("actionSetBrushSize");
                add("actionClearCurrentImageLabels");
                annotations();
                break;
            case 5:
                annotations();
                break;
            case 2:
                annotations();
                if (project && project->classifier) {
                    const QStringList &names = project->classifier->classNames;
                    // The pointer may be over a pixel with no matching class name; the index is
                    // checked before the lookup, and the entry for unseen classes is offered
                    // instead.
                    if (v->labelAtCursor >= 0 && v->labelAtCursor < names.size()) {
                        if (costSlider)
                            if (QAction *slider = costSlider(v->labelAtCursor, &menu))
                                menu.addAction(slider);
                        if (QAction *current = workbench().action(QStringLiteral("actionUseThisClass"))) {
                            // This changes the shared action itself and not just its entry in this
                            // menu, which is why the text is reset at the start of each menu.
                            current->setText(QStringLiteral("Set '%1' as current").arg(names.at(v->labelAtCursor)));
                            menu.addAction(current);
                        }
                    } else {
                        add("actionRejectUnseen");
                    }
                }
                add("actionResetCostMatrix");
                break;
            case 3:
                add("actionClearObjectSeparationLabels");
                break;
            case 7:
                // These three entries act on the region under the pointer and need one; removing
                // all regions does not.
                if (v->hoveredObjLab >= 0) {
                    add("actionObjLabAssignToCurrentClass");
                    add("actionObjLabRemove");
                    add("actionObjLabSetName");
                }
                add("actionObjLabRemoveAll");
                break;
            default:
                break;
            }
        }
    }
    add("actionCopyImageToClipboard");
    // exec returns only after the menu has closed, so the menu can live on the stack. The position
    // arrives in view coordinates and has to be turned into screen coordinates.
    menu.exec(v->mapToGlobal(pos));
}
