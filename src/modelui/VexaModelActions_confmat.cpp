// The window's confusion matrices: the dock's pages and their refills, the operating-point line, the view
// commands, the errors view's selection, the image list's status marks, the help links, and the editing of costs
// and constraints from the context menu and the menus.

#include "modelui/VexaModelActions.h"

#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "modelui/VexaConfmatWidget.h"
#include "modelui/VexaCostWidgetAction.h"
#include "modelui/VexaCrossValidationWidget.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>

#include <vector>

namespace {

// The order matters: pages 1 to 3 of the dock are looked up here as confmatPage - 1. The object
// matrix on page 4 is a different widget class and is handled separately wherever all panels are
// addressed.
const char *const kConfmatPanels[] = {"confmatTraining", "confmatTest", "confmatImage"};

} // namespace

// Returns null if no such panel is found, so callers test the result.
VexaConfmatWidget *VexaModelActions::confmatPanel(const char *name) const
{
    return workbench().find<VexaConfmatWidget>(QLatin1String(name));
}

// Null if the project, its classifier or the operating points are missing. The object goes with
// the classifier, so the pointer must not be kept across training or removal.
VexaROC *VexaModelActions::operatingPoints() const
{
    VexaProject *project = workbench().project();
    return project && project->classifier ? project->classifier->roc : nullptr;
}

// Picks the classes to display: those the classifier knows, in the project's order instead of the
// classifier's. Index 0 of the project's names is left out. With project names (x, A, B, C) and
// known names (C, A) the result is (A, C).
QStringList VexaModelActions::confmatDisplayNames(const QStringList &known) const
{
    QStringList shown;
    if (VexaProject *project = workbench().project())
        for (int i = 1; i < project->classNames.size(); ++i)
            if (known.contains(project->classNames.at(i)))
                shown << project->classNames.at(i);
    return shown;
}

// Empties the three matrices, the object matrix and the caption. It has to run while the operating
// points still exist or before anything is redrawn after they are gone.
void VexaModelActions::clearConfmatPanels()
{
    for (const char *name : kConfmatPanels)
        if (VexaConfmatWidget *panel = confmatPanel(name))
            panel->clear();
    if (auto *objects = workbench().find<VexaObjConfmatWidget>(QStringLiteral("objConfmat")))
        objects->clear();
    if (auto *line = workbench().find<QLineEdit>(QStringLiteral("confmatCaption")))
        line->clear();
}

void VexaModelActions::projectReplaced()
{
    // The panels point into the old project's operating points, which are gone with it.
    clearConfmatPanels();
    // A session's folds and samples name the old project's images.
    if (auto *panel = workbench().find<VexaCrossValidationWidget>(QStringLiteral("crossValidationWidget"))) {
        // An active session is ended before its images are taken away.
        if (panel->isSessionActive())
            panel->endSession();
        panel->clearImages();
    }
    // The unique connection keeps a second call for the same project from refreshing the panel
    // twice per signal.
    if (VexaProject *project = workbench().project())
        connect(project, &VexaProject::curopChanged, this, &VexaModelActions::refreshConfmat, Qt::UniqueConnection);
}

// Refills the training matrix and the caption from the current operating point. Null operating
// points leave the panel as it is; emptying it is up to the caller, as train does.
void VexaModelActions::refreshConfmat(VexaROC *roc)
{
    VexaConfmatWidget *panel = confmatPanel("confmatTraining");
    if (!roc || !panel)
        return;
    const int n = roc->classCount;
    refreshConfmatCurop(roc);
    panel->setConfmat(n, n, roc->currentConfmat(), roc->classNames, confmatDisplayNames(roc->classNames));
    // The panel receives a bare pointer with no length, so the costs are passed only if a full
    // square is there: 3 classes need 9 values. The factors are widened before multiplying so that
    // the product is not computed as int.
    if (roc->costs.size() >= size_t(n) * size_t(n))
        panel->setCosts(roc->costs.data());
    panel->setROC(roc);
    panel->update();
}

void VexaModelActions::refreshConfmatCurop(VexaROC *roc)
{
    auto *line = workbench().find<QLineEdit>(QStringLiteral("confmatCaption"));
    if (!roc || !line)
        return;
    // Equal counts mean that the constraints exclude no point, giving for instance "Operating
    // point 4 (from 200)". If just 35 points are admissible, it reads "Operating point 4 (35 valid
    // from 200)".
    if (roc->admissibleCount == roc->operatingPointCount)
        line->setText(QStringLiteral("Operating point %1 (from %2)").arg(roc->current).arg(roc->operatingPointCount));
    else
        line->setText(QStringLiteral("Operating point %1 (%2 valid from %3)")
                          .arg(roc->current)
                          .arg(roc->admissibleCount)
                          .arg(roc->operatingPointCount));
}

// Evaluates the test matrix anew and shows it. If the project cannot evaluate it, the panel is
// cleared so that no matrix of an earlier classifier stays visible.
void VexaModelActions::on_actionEstimateTestConfmat_triggered()
{
    VexaProject *project = workbench().project();
    VexaConfmatWidget *panel = confmatPanel("confmatTest");
    if (!project || !project->classifier || !panel)
        return;
    const QStringList &names = project->classifier->classNames;
    if (project->evaluateTestConfmat())
        panel->setConfmat(names.size(), names.size(), project->testConfmat, names, confmatDisplayNames(names));
    else
        panel->clear();
}

// Does for one image what the test matrix command does for the test set: the project fills
// imageConfmat, and a failed evaluation clears the panel.
void VexaModelActions::refreshImageConfmat(int imageInd)
{
    VexaProject *project = workbench().project();
    VexaConfmatWidget *panel = confmatPanel("confmatImage");
    if (!project || !project->classifier || !panel)
        return;
    const QStringList &names = project->classifier->classNames;
    if (project->evaluateImageConfmat(imageInd))
        panel->setConfmat(names.size(), names.size(), project->imageConfmat, names, confmatDisplayNames(names));
    else
        panel->clear();
}

// Only remembers the page. The copy commands and the context menu use it to decide which matrix
// they act on.
void VexaModelActions::confmatTabCurrentChanged(int tab)
{
    confmatPage = tab;
}

// Pages 2 and 3 are evaluated on demand. The training page is kept current by refreshConfmat and
// needs nothing here. Without views there is no current image, and -1 is passed.
void VexaModelActions::refreshConfmats(int tab)
{
    if (tab == 2)
        on_actionEstimateTestConfmat_triggered();
    else if (tab == 3)
        refreshImageConfmat(views ? views->currentImageIndex : -1);
}

void VexaModelActions::rebuildLabelLayer()
{
    if (views)
        views->currentImageLabelsChanged();
}

void VexaModelActions::switchLabelLayer(int layer)
{
    if (!views)
        return;
    // The layer being left is recorded before it is overwritten, and only on a real change. Going
    // from 1 to 2 and then choosing 2 again still leaves 1 as the previous layer.
    if (views->labelLayerShown != layer)
        views->previousLabelLayer = views->labelLayerShown;
    views->setLabelLayerShown(layer);
}

// Makes the decisions follow a changed operating point. In acquisition state 2 the new weights go
// to the camera and nothing else is touched; otherwise cached decisions are dropped, the label
// layer is rebuilt and the caption is renewed.
void VexaModelActions::updateDecisions()
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    VexaROC *roc = project->classifier->roc;
    if (views && views->acquisitionState && views->acquisitionState() == 2) {
        // While the camera runs, its own classifier decides with the weights handed over here.
        if (roc && roc->currentWeights() && setLiveOperatingPointWeights)
            setLiveOperatingPointWeights(roc->currentWeights(), roc->classCount);
        return;
    }
    // Must precede the rebuild, which would otherwise find the decisions of the former operating
    // point.
    project->invalidateDecisionCache();
    rebuildLabelLayer();
    if (roc)
        refreshConfmatCurop(roc);
}

// Turns a label image into an error picture for whatever is hovered in the image matrix: 0 for
// pixels outside the selection, 1 for wrong decisions, 2 for correct ones. If nothing can be
// selected, the labels come back unchanged and ok is set to false.
QImage VexaModelActions::getClassifierErrors(const QImage &labIm, bool *ok)
{
    bool selected = false;
    QImage result = labIm;
    VexaProject *project = workbench().project();
    VexaConfmatWidget *panel = confmatPanel("confmatImage");
    QImage *decisionsShown = project && project->classifier ? project->currentDecisionImage() : nullptr;
    auto done = [&](const QImage &image) {
        if (ok)
            *ok = selected;
        return image;
    };
    // The pixel loop pairs the two images byte by byte, so they must agree in size and both hold
    // one byte per pixel.
    if (!panel || !decisionsShown || decisionsShown->size() != labIm.size() ||
        labIm.format() != QImage::Format_Indexed8 || decisionsShown->format() != QImage::Format_Indexed8)
        return done(labIm);
    const QImage decisions = *decisionsShown;
    const QStringList &known = project->classifier->classNames;
    const int C = known.size();
    // A class beyond the end of the inclusion list counts as not included.
    auto included = [&](int p) { return p < project->classIncluded.size() && project->classIncluded.at(p); };
    // One entry per (label, decision) pair, so that the picture is one table look-up per pixel.
    std::vector<uint8_t> table(256 * 256, 0);
    // The label selects the row and the decision the column: label 3 with decision 1 is entry 769.
    // Entries never set stay 0 and are drawn as background.
    auto entry = [&](int p, int d) -> uint8_t & { return table[size_t(p) * 256 + size_t(d)]; };
    // A hovered cell takes precedence over hovered totals, so this branch has to come first.
    if (panel->cellHovered()) {
        const QString K = panel->currentClassName(), D = panel->currentDecisionName();
        if (K.isEmpty() || D.isEmpty())
            return done(labIm);
        // Labels are numbered by the project's class list and decisions by the classifier's, so
        // the same name can have two different indices. Every branch therefore goes through names
        // and compares those or the translated indices, never a raw label with a raw decision.
        const int k = project->classNames.indexOf(K), j = known.indexOf(D);
        if (k >= 0 && k < 256 && j >= 0 && j < 256)
            entry(k, j) = K == D ? 2 : 1;
    } else if (panel->classErrorHovered() && panel->decisionTotalHovered()) {
        // With both totals hovered the whole matrix is meant: each included class against each
        // known decision. Labels start at 1, so pixels with label 0 stay background.
        for (int d = 0; d < C && d < 256; ++d) {
            const int m = project->classNames.indexOf(known.at(d));
            for (int p = 1; p < 256; ++p)
                if (included(p))
                    entry(p, d) = p == m ? 2 : 1;
        }
    } else if (panel->classErrorHovered()) {
        const QString K = panel->currentClassName();
        const int k = project->classNames.indexOf(K), j = known.indexOf(K);
        // One true class against all 256 possible decision values. Values that stand for no known
        // class are thus marked as errors as well.
        if (k > 0 && k < 256)
            for (int d = 0; d < 256; ++d)
                entry(k, d) = d == j ? 2 : 1;
    } else if (panel->decisionTotalHovered()) {
        const QString D = panel->currentDecisionName();
        const int k = project->classNames.indexOf(D), j = known.indexOf(D);
        // One decision against all included classes: pixels whose label has the decision's name
        // turn green, the other included ones red.
        if (j >= 0 && j < 256)
            for (int p = 1; p < 256; ++p)
                if (included(p))
                    entry(p, j) = p == k ? 2 : 1;
    } else {
        return done(labIm);
    }
    selected = true;
    for (int y = 0; y < result.height(); ++y) {
        // Taking a writable line detaches the result from the image passed in, so the caller's
        // labels are not altered.
        uchar *out = result.scanLine(y);
        const uchar *d = decisions.constScanLine(y);
        for (int x = 0; x < result.width(); ++x)
            out[x] = table[size_t(out[x]) * 256 + d[x]];
    }
    const int foreground = views ? views->foregroundAlpha : 255, background = views ? views->backgroundAlpha : 63;
    // The three colours match the table's values: 0 background, 1 red, 2 green. The opacities come
    // from the views, or are 63 and 255 without them.
    result.setColorTable({qRgba(0, 0, 0, background), qRgba(255, 0, 0, foreground), qRgba(0, 255, 0, foreground)});
    return done(result);
}

// Builds the picture for the errors view. The image matrix is evaluated first, because the
// selection is read from its panel; without a filled matrix the plain labels are returned.
QImage VexaModelActions::errorsLayerImage(int imageIndex)
{
    VexaProject *project = workbench().project();
    if (!project)
        return QImage();
    refreshImageConfmat(imageIndex);
    const QImage labels = project->labelImage(imageIndex);
    VexaConfmatWidget *panel = confmatPanel("confmatImage");
    if (!panel || !panel->hasData())
        return labels;
    bool ok = false;
    QImage errors = getClassifierErrors(labels, &ok);
    if (!ok) {
        // If the first attempt selected nothing, both totals are marked as hovered, which stands
        // for the whole matrix, and the picture is made again. If that fails too, for instance
        // because the decisions differ in size from the labels, the labels are returned unchanged.
        panel->setHoverState(panel->cellHovered(), true, true, panel->hoveredRow(), panel->hoveredColumn());
        errors = getClassifierErrors(labels, &ok);
    }
    return errors;
}

// Shows layer 4, the errors view. It does nothing without views, while the live acquisition entry
// is selected, or in SubMode2.
void VexaModelActions::on_actionHighlightConfmatSamples_triggered()
{
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (!views || (list && list->isLiveAcquisitionSelected()))
        return;
    if (views->modeWord && vexaModeHas(views->modeWord(), VexaMode::SubMode2))
        return;
    // If the layer is already shown, a new selection in the matrix only needs a rebuild; the image
    // is not changed again.
    if (views->labelLayerShown == 4) {
        rebuildLabelLayer();
        return;
    }
    switchLabelLayer(4);
    views->imageChanged(views->currentImageIndex);
}

// List rows and image indices are the same numbers here. The item gets a flag for having samples
// and a tooltip with their count; an image without samples loses its tooltip.
void VexaModelActions::refreshImageListItemStatus(int imInd)
{
    VexaProject *project = workbench().project();
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    QListWidgetItem *item = list ? list->imageList()->item(imInd) : nullptr;
    if (!project || !item)
        return;
    const int samples = project->imageSampleCount(imInd);
    item->setData(Qt::UserRole + 3, samples > 0);
    item->setToolTip(samples > 0 ? QStringLiteral("%1 samples").arg(samples) : QString());
}

// Rewrites the marks of every list item, held in item data from Qt::UserRole + 1 to + 5: test
// image, template image, has samples, invalid, and listed for cross-validation. The numbers are a
// contract with whatever reads the items, so they must not be renumbered here alone.
void VexaModelActions::refreshImageListStatusAllItems()
{
    VexaProject *project = workbench().project();
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (!project || !list)
        return;
    QObject *crossValidation = workbench().find<QObject>(QStringLiteral("crossValidationWidget"));
    QListWidget *images = list->imageList();
    for (int i = 0; i < images->count(); ++i) {
        QListWidgetItem *item = images->item(i);
        item->setData(Qt::UserRole + 1, project->isTestImage(i));
        item->setData(Qt::UserRole + 2, i == project->objRepTemplateImage);
        refreshImageListItemStatus(i);
        item->setData(Qt::UserRole + 4, project->isImageInvalid(i));
        bool listed = false;
        // The panel is asked by method name, with its signature checked first. If the panel or the
        // method is absent, the image counts as not listed.
        if (crossValidation && crossValidation->metaObject()->indexOfMethod("containsImage(QString)") >= 0)
            QMetaObject::invokeMethod(crossValidation, "containsImage", Q_RETURN_ARG(bool, listed),
                                      Q_ARG(QString, project->imageName(i)));
        item->setData(Qt::UserRole + 5, listed);
    }
    // The test marks have just been read anew, so the test matrix is brought in line with them.
    on_actionEstimateTestConfmat_triggered();
}

void VexaModelActions::linkActivated(QString anchor)
{
    QString text;
    // The tail shared by the two notes on invalid data; only the percentage in front of it
    // differs.
    const QString range = QStringLiteral(
        "of your training data falls out of range defined by the green line in the spectral plot. You may change the "
        "range by dragging the green line or via <i>Set max value (validation)</i> command in <i>Data</i> menu.");
    if (anchor == QLatin1String("#invalid5"))
        text = QStringLiteral("The red \"invalid\" note means that more than 5% ") + range;
    else if (anchor == QLatin1String("#invalid1"))
        text = QStringLiteral("The red \"invalid\" note means that 1% ") + range;
    else if (anchor == QLatin1String("#fewsamples"))
        text = QStringLiteral("When the number of samples is displayed in red, it means that there is less than 50 "
                              "samples available in the corresponding class. Therefore, statistical models cannot be "
                              "optimized.Label additional examples to build a model.");
    workbench().prompts().information(QStringLiteral("Vantelor Vexa"), text);
}

// ---- view commands

void VexaModelActions::on_actionShowNormalizedConfmat_toggled(bool checked)
{
    if (VexaConfmatWidget *panel = confmatPanel("confmatTraining"))
        panel->setShowNormalized(checked);
}

void VexaModelActions::on_actionShowTestConfmatNormalized_toggled(bool checked)
{
    if (VexaConfmatWidget *panel = confmatPanel("confmatTest"))
        panel->setShowNormalized(checked);
}

void VexaModelActions::on_actionShowImageConfmatNormalized_toggled(bool checked)
{
    if (VexaConfmatWidget *panel = confmatPanel("confmatImage"))
        panel->setShowNormalized(checked);
}

// Renders the matrix of the current page into an image and puts that on the clipboard. Other
// pages, a missing panel or an empty size leave the clipboard untouched.
void VexaModelActions::on_actionCopyConfmatToClipboard_triggered()
{
    QWidget *panel = nullptr;
    QSize size;
    // Pages count from 1 and the name table from 0, so the range test also guards the table
    // access.
    if (confmatPage >= 1 && confmatPage <= 3) {
        if (VexaConfmatWidget *matrix = confmatPanel(kConfmatPanels[confmatPage - 1])) {
            panel = matrix;
            size = matrix->imageSize();
        }
    } else if (confmatPage == 4) {
        if (auto *objects = workbench().find<VexaObjConfmatWidget>(QStringLiteral("objConfmat"))) {
            panel = objects;
            size = objects->imageSize();
        }
    }
    if (!panel || size.isEmpty())
        return;
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is filled before the panel paints over it.
    image.fill(Qt::transparent);
    panel->render(&image);
    QApplication::clipboard()->setImage(image);
}

// Follows the same page numbering as the image copy, but takes the text the matrix widget
// produces. Pages other than 1 to 4 return before the clipboard is written.
void VexaModelActions::on_actionCopyConfmatToClipboardAsText_triggered()
{
    QString text;
    if (confmatPage >= 1 && confmatPage <= 3) {
        if (VexaConfmatWidget *matrix = confmatPanel(kConfmatPanels[confmatPage - 1]))
            text = matrix->confmatText();
    } else if (confmatPage == 4) {
        if (auto *objects = workbench().find<VexaObjConfmatWidget>(QStringLiteral("objConfmat")))
            text = objects->confmatText();
    } else {
        return;
    }
    QApplication::clipboard()->setText(text);
}

void VexaModelActions::on_actionFocusConfmatDock_triggered()
{
    if (QWidget *dock = workbench().widget(QStringLiteral("Confusion matrix")))
        QMetaObject::invokeMethod(dock, "raise");
}

// Applies to all matrices at once, not only to the page shown, so the pages keep one look.
void VexaModelActions::on_actionConfmatDark_toggled(bool checked)
{
    for (const char *name : kConfmatPanels)
        if (VexaConfmatWidget *panel = confmatPanel(name))
            panel->setDark(checked);
    if (auto *objects = workbench().find<VexaObjConfmatWidget>(QStringLiteral("objConfmat")))
        objects->setDark(checked);
}

// The size is remembered because the increase and decrease commands step from it, and it is
// applied to every matrix.
void VexaModelActions::setConfmatFontSize(int size)
{
    confmatFontSize = size;
    for (const char *name : kConfmatPanels)
        if (VexaConfmatWidget *panel = confmatPanel(name))
            panel->setFontSize(size);
    if (auto *objects = workbench().find<VexaObjConfmatWidget>(QStringLiteral("objConfmat")))
        objects->setFontSize(size);
}

void VexaModelActions::on_actionConfmatIncreaseSize_triggered()
{
    // The test is made before the step, so 14 still grows to 15 and 15 stays.
    if (confmatFontSize <= 14)
        setConfmatFontSize(confmatFontSize + 1);
}

void VexaModelActions::on_actionConfmatDecreaseSize_triggered()
{
    // Likewise 6 still shrinks to 5 and 5 stays, so these two commands stop at 5 and 15.
    if (confmatFontSize >= 6)
        setConfmatFontSize(confmatFontSize - 1);
}

// ---- costs and constraints

bool VexaModelActions::reselectOperatingPoint(VexaROC *roc, const std::function<void()> &undo)
{
    // The constraints are applied first, since they determine which points are admissible for the
    // choice that follows.
    roc->applyConstraints();
    roc->chooseBestOperatingPoint();
    // A negative index means that no operating point was found under the constraints.
    if (roc->current >= 0)
        return true;
    QApplication::beep();
    // The caller's change is taken back, then the same two steps run again so that the choice
    // matches the restored constraints. The false result tells the caller that its change did not
    // last.
    undo();
    roc->applyConstraints();
    roc->chooseBestOperatingPoint();
    return false;
}

void VexaModelActions::afterOperatingPointChange(VexaROC *roc)
{
    // Shared by the cost edits: the panel shows the new point, then cached decisions are dropped,
    // and only then is the layer rebuilt from fresh ones.
    refreshConfmat(roc);
    if (VexaProject *project = workbench().project())
        project->invalidateDecisionCache();
    rebuildLabelLayer();
}

// Receives the cost slider of a single matrix cell. The indices are tested against both the
// classifier's names and the operating points before they reach the cost matrix.
void VexaModelActions::setClassDecEntryCost(int trueClass, int decision, float cost)
{
    VexaProject *project = workbench().project();
    VexaROC *roc = project && project->classifier ? project->classifier->roc : nullptr;
    // The decision is checked too: the panel's map can point nowhere for a class the project lost.
    if (!roc || roc->operatingPointCount <= 0 || trueClass < 0 || trueClass >= project->classifier->classNames.size() ||
        decision < 0 || decision >= roc->classCount || trueClass >= roc->classCount)
        return;
    roc->setClassDecEntryCost(trueClass, decision, cost);
    // A new cost can make another point the best one. The constraints have not changed, so they
    // are not applied again.
    roc->chooseBestOperatingPoint();
    afterOperatingPointChange(roc);
}

// Receives the slider that works on a whole true class instead of one cell. It is checked and
// followed up like a cell cost, except that there is no decision index to test.
void VexaModelActions::setClassCostAddOffset(int classInd, float weight)
{
    VexaProject *project = workbench().project();
    VexaROC *roc = project && project->classifier ? project->classifier->roc : nullptr;
    if (!roc || roc->operatingPointCount <= 0 || classInd < 0 || classInd >= project->classifier->classNames.size() ||
        classInd >= roc->classCount)
        return;
    roc->setClassCostOffset(classInd, weight);
    roc->chooseBestOperatingPoint();
    afterOperatingPointChange(roc);
}

void VexaModelActions::setClassDecEntryConstrain(int classInd, int, float)
{
    VexaProject *project = workbench().project();
    VexaROC *roc = project && project->classifier ? project->classifier->roc : nullptr;
    if (!roc || classInd < 0 || classInd >= project->classifier->classNames.size())
        return;
    roc->chooseBestOperatingPoint();
    afterOperatingPointChange(roc);
}

// Fills the menu anew for the current page and, on the training page, for what is hovered at this
// moment. The sliders and the constraint entries therefore belong to the cell under the pointer
// when the menu was opened.
void VexaModelActions::showConfmatContextMenu(const QPoint &pos)
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    // The menu is created once and reused, so each page clears it before adding its own entries.
    if (!confmatMenu)
        confmatMenu = new QMenu(workbench().dialogParent());
    QMenu *menu = confmatMenu;
    auto add = [&](const char *name) {
        // An action the workbench does not have is simply left out of the menu.
        if (QAction *action = workbench().action(QLatin1String(name)))
            menu->addAction(action);
    };
    switch (confmatPage) {
    case 1: {
        menu->clear();
        VexaConfmatWidget *panel = confmatPanel("confmatTraining");
        VexaROC *roc = project->classifier->roc;
        if (panel && roc) {
            // Displayed rows and columns follow the project's class order, so they are translated
            // to the indices used by the operating points. Negative results are rejected below.
            const int k = panel->dataIndex(panel->hoveredRow()), d = panel->dataIndex(panel->hoveredColumn());
            QObject *owner = workbench().dialogParent() ? static_cast<QObject *>(workbench().dialogParent()) : this;
            if (panel->cellHovered() && k >= 0 && d >= 0 && k < roc->classCount && d < roc->classCount) {
                // The slider starts at the cell's present cost, ranges from 0 to 100 and reports
                // changes to setClassDecEntryCost.
                auto *slider = new VexaCostWidgetAction(k, d, roc->cost(k, d), 0.0f, 100.0f, owner);
                connect(slider, &VexaCostWidgetAction::classDecEntryCostChanged, this,
                        &VexaModelActions::setClassDecEntryCost);
                menu->addAction(slider);
            }
            if (panel->classErrorHovered() && k >= 0 && k < roc->classCount) {
                // A decision of -1 stands for the class as a whole. This slider starts at the
                // class's offset and reports through a different signal, so it reaches
                // setClassCostAddOffset.
                auto *slider = new VexaCostWidgetAction(k, -1, roc->classCostOffset(k), 0.0f, 100.0f, owner);
                connect(slider, &VexaCostWidgetAction::classCostOffsetChanged, this,
                        &VexaModelActions::setClassCostAddOffset);
                menu->addAction(slider);
            }
        }
        add("actionResetCostMatrix");
        add("actionShowNormalizedConfmat");
        add("actionCopyConfmatToClipboard");
        add("actionCopyConfmatToClipboardAsText");
        menu->addSeparator();
        add("actionConfmatNextSolution");
        add("actionConfmatPrevSolution");
        menu->addSeparator();
        add("actionConfmatDecreaseSize");
        add("actionConfmatIncreaseSize");
        add("actionConfmatDark");
        if (panel && roc && panel->cellHovered()) {
            const VexaROCConstrain *constraint =
                roc->constraintFor(panel->currentClassName(), panel->currentDecisionName());
            QAction *flip = workbench().action(QStringLiteral("actionConfmatConstrainEnableFlip"));
            if (constraint && flip) {
                flip->setText(constraint->enabled ? QStringLiteral("Disable constrain")
                                                  : QStringLiteral("Enable constrain"));
                // The key travels with the action, because the hovered cell may have changed by
                // the time the entry is triggered.
                flip->setData(VexaROC::constraintKey(constraint->className, constraint->decisionName));
                menu->addAction(flip);
            }
            add("actionConfmatDisableAllConstraints");
            add("actionConfmatClearAllConstraints");
        }
        break;
    }
    // The test and image pages share a menu apart from the normalizing entry. Costs and
    // constraints are edited only on the training page.
    case 2:
    case 3:
        menu->clear();
        add(confmatPage == 2 ? "actionShowTestConfmatNormalized" : "actionShowImageConfmatNormalized");
        add("actionCopyConfmatToClipboard");
        add("actionCopyConfmatToClipboardAsText");
        add("actionConfmatDecreaseSize");
        add("actionConfmatIncreaseSize");
        add("actionConfmatDark");
        break;
    case 4:
        menu->clear();
        add("actionObjectConfmat");
        add("actionObjConfmatSetIoU");
        add("actionObjConfmatShowLog");
        add("actionConfmatDecreaseSize");
        add("actionConfmatIncreaseSize");
        add("actionCopyConfmatToClipboard");
        add("actionCopyConfmatToClipboardAsText");
        add("actionConfmatDark");
        break;
    default:
        break;
    }
    QWidget *dock = workbench().widget(QStringLiteral("Confusion matrix"));
    // The position is relative to the dock and has to be mapped to the screen; without a dock it
    // is used as it is. popup returns at once, so the chosen action runs later.
    menu->popup(dock ? dock->mapToGlobal(pos) : pos);
}

// Switches the constraint whose key the context menu stored in the action. The key is looked up
// again, since the constraint may have been removed in the meantime.
void VexaModelActions::on_actionConfmatConstrainEnableFlip_triggered()
{
    VexaProject *project = workbench().project();
    VexaROC *roc = project && project->classifier ? project->classifier->roc : nullptr;
    QAction *flip = workbench().action(QStringLiteral("actionConfmatConstrainEnableFlip"));
    if (!roc || !flip)
        return;
    VexaROCConstrain *constraint = roc->constraint(flip->data().toString());
    if (!constraint)
        return;
    constraint->enabled = !constraint->enabled;
    // The undo flips the same flag back, so enabling a constraint that leaves no admissible point
    // ends with it disabled again. The result is not needed: the panel and the decisions are
    // refreshed in both cases.
    reselectOperatingPoint(roc, [constraint] { constraint->enabled = !constraint->enabled; });
    refreshConfmat(roc);
    updateDecisions();
}

// All constraints changed at once: the operating point is chosen again and the decisions follow it.
static void rechooseAfterConstraints(VexaModelActions &actions, VexaROC *roc)
{
    // No undo is needed here, unlike in reselectOperatingPoint: both callers only loosen the
    // constraints, by disabling or removing them.
    roc->applyConstraints();
    roc->chooseBestOperatingPoint();
    actions.refreshConfmat(roc);
    actions.updateDecisions();
}

void VexaModelActions::on_actionConfmatDisableAllConstraints_triggered()
{
    VexaROC *roc = operatingPoints();
    if (!roc)
        return;
    // The constraints stay in the list and can be enabled again one at a time from the context
    // menu.
    roc->setConstraintsEnabled(false);
    rechooseAfterConstraints(*this, roc);
}

void VexaModelActions::on_actionConfmatClearAllConstraints_triggered()
{
    VexaROC *roc = operatingPoints();
    if (!roc)
        return;
    // Here the constraints themselves go, so the context menu no longer offers an entry to enable
    // or disable them.
    roc->removeAllConstraints();
    rechooseAfterConstraints(*this, roc);
}

// Steps to another operating point by hand instead of choosing the best one. The decisions follow
// through updateDecisions, so a running camera receives the new weights.
void VexaModelActions::on_actionConfmatNextSolution_triggered()
{
    VexaROC *roc = operatingPoints();
    if (!roc)
        return;
    roc->nextOperatingPoint();
    refreshConfmat(roc);
    updateDecisions();
}

// The counterpart of the next-solution command, with the same refresh of the matrix and the
// decisions.
void VexaModelActions::on_actionConfmatPrevSolution_triggered()
{
    VexaROC *roc = operatingPoints();
    if (!roc)
        return;
    roc->previousOperatingPoint();
    refreshConfmat(roc);
    updateDecisions();
}

// Without a classifier nothing happens here; train reads the action's state once there is one.
// Otherwise the setting changes the decisions themselves, so the cached ones are dropped before
// the layer is rebuilt.
void VexaModelActions::on_actionRejectUnseen_toggled(bool checked)
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    project->classifier->setRejectUnseen(checked);
    project->invalidateDecisionCache();
    rebuildLabelLayer();
}
