// Test, training and invalid flags of the images, the selection by pattern and the image list's context menu.

#include "projectui/VexaProjectActions.h"

#include "compute/VexaArrayOps.h"
#include "project/VexaProject.h"
#include "projectui/VexaImageItemDelegate.h"
#include "projectui/VexaPatternSelectionDialog.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QItemSelection>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QTime>

#include <cmath>

namespace {

// Marks images as test, training or invalid, narrows the list selection by pattern and builds the
// image list's context menu. Image flags are kept twice, in the project and in the list items'
// data roles, and the code here writes both together: the pattern selection filters on the list's
// copy, while the menu asks the project. The menu-driven flag actions work on the rows now
// selected, but flagging by name works on the saved selection. Changes are made row by row first,
// and the repaint follows once at the end.
enum FlagChange { FlagTraining, FlagTest, FlagReverse };

} // namespace

// The row indexes the project and the list alike, so both must hold the images in the same order.
// A row without an item is ignored. It neither repaints nor estimates anew, which leaves a caller
// free to change many rows and do both once.
void VexaProjectActions::setImageTestFlag(int row, bool test)
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images || !images->item(row))
        return;
    QListWidgetItem *item = images->item(row);
    item->setText(project->imageName(row));
    item->setData(TestRole, test);
    project->setImageTest(row, test);
}

void VexaProjectActions::repaintImageList()
{
    // The items are drawn on the viewport, so that is the widget to update.
    if (QListWidget *images = imageList())
        images->viewport()->update();
}

void VexaProjectActions::estimateTestConfmat()
{
    callWindow("on_actionEstimateTestConfmat_triggered()");
}

// Takes a FlagChange as an int, because that enum is visible in this source file only.
void VexaProjectActions::flagSelected(int how)
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images)
        return;
    for (const QModelIndex &index : images->selectionModel()->selectedIndexes()) {
        const int row = index.row();
        // Reversing is decided for each row by itself: a selection of one test and one training
        // image swaps the two flags rather than making them equal.
        const bool test = how == FlagReverse ? !project->isTestImage(row) : how == FlagTest;
        setImageTestFlag(row, test);
    }
    repaintImageList();
    estimateTestConfmat();
}

void VexaProjectActions::on_actionFlagImageAsTest_triggered()
{
    flagSelected(FlagTest);
}

void VexaProjectActions::on_actionFlagImageAsTraining_triggered()
{
    flagSelected(FlagTraining);
}

void VexaProjectActions::on_actionSetImageAsTest_triggered()
{
    flagSelected(FlagReverse);
}

void VexaProjectActions::on_actionFlagPercImagesAsTesting_triggered()
{
    QListWidget *images = imageList();
    if (!images || !workbench().project())
        return;
    const QModelIndexList selected = images->selectionModel()->selectedIndexes();
    const int n = selected.size();
    if (n == 0)
        return;
    // Only the value offered in the prompt is corrected here. An accepted 0 is remembered, but the
    // next prompt then starts from 0.1 again.
    if (testImageFraction <= 0 || testImageFraction > 1)
        testImageFraction = 0.1f;
    bool ok = false;
    const double fraction =
        workbench().prompts().getDouble(QStringLiteral("Fraction of test scans [0,1)"), QStringLiteral("Fraction:"),
                                        double(testImageFraction), 0, 1, 3, &ok);
    if (!ok)
        return;
    testImageFraction = float(fraction);
    // In single precision, as the count always was: 0.3 of 7 is 2.1 and gives 3.
    const float product = float(n) * testImageFraction;
    // Rounding up gives at least one test image for a fraction above 0: 0.001 of 5 is 0.005 and
    // gives 1.
    const int count = int(std::ceil(product));
    if (count <= 0) {
        flagSelected(FlagTraining);
        return;
    }
    // Rounding up can reach the whole selection below a fraction of 1 too: 0.9 of 5 is 4.5 and
    // gives 5, so no draw is needed.
    if (count >= n) {
        flagSelected(FlagTest);
        return;
    }
    // One random number per selected image; the images of the smallest numbers become the test images.
    vx::setSeed(uint64_t(QTime::currentTime().msec()));
    const vx::Array draws = vx::randu(vx::Dims(n), vx::DType::f32);
    vx::Array sorted, order;
    vx::sort(sorted, order, draws, 0, true);
    // Holds, for each rank, the position in the selection it came from. Draws of 0.7, 0.2 and 0.5
    // give 1, 2, 0; with a count of 1 only the second selected image becomes a test image. The
    // others are set to training, so their earlier test flags do not survive.
    const uint32_t *positions = order.data<uint32_t>();
    for (int k = 0; k < n; ++k)
        setImageTestFlag(selected.at(int(positions[k])).row(), k < count);
    repaintImageList();
    estimateTestConfmat();
}

void VexaProjectActions::on_actionSetFlagsByRegex_triggered()
{
    QListWidget *images = imageList();
    if (!images)
        return;
    auto settings = workbench().openSettings();
    QString text;
    bool caseSensitive = false;
    {
        VexaPatternSelectionDialog dialog(workbench().dialogParent());
        dialog.setPattern(settings->value(QStringLiteral("patternSelection/pattern")).toString());
        dialog.setCaseSensitive(settings->value(QStringLiteral("patternSelection/caseSensitive"), false).toBool());
        if (workbench().prompts().exec(dialog) != QDialog::Accepted)
            return;
        text = dialog.pattern();
        caseSensitive = dialog.caseSensitive();
    }
    // Stored once the dialog is accepted, even when the pattern is empty; an empty pattern then
    // leaves the selection as it is.
    settings->setValue(QStringLiteral("patternSelection/pattern"), text);
    settings->setValue(QStringLiteral("patternSelection/caseSensitive"), caseSensitive);
    if (text.isEmpty())
        return;

    // The pattern only narrows this selection: an image not selected beforehand is never added.
    const QModelIndexList initial = images->selectionModel()->selectedIndexes();
    QModelIndexList kept;
    QString description;
    auto deselectAll = [&](const QString &line) {
        workbench().displayMessage(line);
        images->selectionModel()->clear();
    };
    // A leading colon marks a keyword instead of an expression. Keywords are compared exactly,
    // whatever the case setting says.
    if (text.startsWith(QLatin1Char(':'))) {
        const bool test = text == QLatin1String(":test");
        const bool train = text == QLatin1String(":train");
        if (test || train) {
            description = test ? QStringLiteral("test") : QStringLiteral("training");
            for (const QModelIndex &index : initial)
                if (index.data(TestRole).toBool() == test)
                    kept.append(index);
            if (kept.isEmpty()) {
                deselectAll(QStringLiteral("No %1 images present in the selection. Deselecting all.").arg(description));
                return;
            }
        }
    } else {
        // The expression may match anywhere in the item's text, so 'a1' also finds 'ba12'; anchors
        // are needed to match a whole name.
        const QRegularExpression pattern(text, caseSensitive ? QRegularExpression::NoPatternOption
                                                             : QRegularExpression::CaseInsensitiveOption);
        // An invalid expression matches nothing.
        if (pattern.isValid())
            for (const QModelIndex &index : initial)
                if (pattern.match(index.data(Qt::DisplayRole).toString()).hasMatch())
                    kept.append(index);
        description = text;
        if (kept.isEmpty()) {
            deselectAll(QStringLiteral("No images matching the pattern '%1' found. Deselecting all.")
                            .arg(text.toHtmlEscaped()));
            return;
        }
    }
    // Collected first and applied in one call, so that the selection changes once and not once per
    // image.
    QItemSelection selection;
    for (const QModelIndex &index : qAsConst(kept))
        selection.select(index, index);
    images->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    workbench().displayMessage(QStringLiteral("Selected %1 (%2) image%3 from the initial %4 image selection")
                                   .arg(kept.size())
                                   .arg(description.toHtmlEscaped())
                                   .arg(kept.size() > 1 ? QStringLiteral("s") : QString())
                                   .arg(initial.size()));
}

// The role and the setter must stand for the same flag. Within the saved selection the names are
// the complete answer: with a, b and c saved and only b named, b gets the flag and a and c lose
// it. Images outside the saved selection keep theirs.
void VexaProjectActions::flagSavedSelection(const QStringList &names, int role, int (VexaProject::*setFlag)(int, bool))
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images)
        return;
    for (const QPersistentModelIndex &index : qAsConst(savedImageSelection)) {
        // A persistent index follows its row when others are inserted or removed, and becomes
        // invalid once its own row is gone.
        if (!index.isValid())
            continue;
        const int row = index.row();
        const bool flag = names.contains(project->imageName(row));
        images->item(row)->setData(role, flag);
        (project->*setFlag)(row, flag);
    }
    repaintImageList();
}

void VexaProjectActions::flagImagesAsTest(QStringList names)
{
    flagSavedSelection(names, TestRole, &VexaProject::setImageTest);
}

void VexaProjectActions::flagImagesAsInvalid(QStringList names)
{
    flagSavedSelection(names, InvalidRole, &VexaProject::setImageInvalid);
}

// Clears the flag on every row of the list, not just on the saved selection.
void VexaProjectActions::unflagImagesAsInvalid()
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images)
        return;
    for (int row = 0; row < images->count(); ++row) {
        images->item(row)->setData(InvalidRole, false);
        project->setImageInvalid(row, false);
    }
    repaintImageList();
}

// Returns -1 and leaves the outputs untouched without a project, a list or a selection, so callers
// must initialise them. Any output pointer may be null.
int VexaProjectActions::getStateOfSelectedImages(bool *outAllTraining, bool *outAllTesting, bool *outMixedSelection,
                                                 bool *outSomeCrossValidation)
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images)
        return -1;
    const QModelIndexList selected = images->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return -1;
    int tests = 0;
    bool inSavedSelection = false;
    for (const QModelIndex &index : selected) {
        if (project->isTestImage(index.row()))
            ++tests;
        if (savedImageSelection.contains(QPersistentModelIndex(index)))
            inSavedSelection = true;
    }
    // An unset callback counts as no session running.
    const bool sessionRuns = crossValidationActive && crossValidationActive();
    if (outAllTraining)
        *outAllTraining = tests == 0;
    if (outAllTesting)
        *outAllTesting = tests == selected.size();
    // With 5 images selected and 2 of them test images, this is true and the two flags above are
    // false.
    if (outMixedSelection)
        *outMixedSelection = tests != 0 && tests != selected.size();
    // Set to false only when a session runs and at least one selected image is in the saved
    // selection; true means that nothing selected is in use by it.
    if (outSomeCrossValidation)
        *outSomeCrossValidation = !(sessionRuns && inSavedSelection);
    return 0;
}

// The caller deletes the menu. Its actions belong to the workbench and outlive it, so texts and
// enabled states set here stay in effect elsewhere.
QMenu *VexaProjectActions::createImagesContextMenu()
{
    VexaProject *project = workbench().project();
    auto *menu = new QMenu(QStringLiteral("Context menu"), workbench().dialogParent());
    QList<QAction *> reviewed;
    auto add = [&](const char *name, bool reviewedEntry) {
        QAction *action = workbench().action(QLatin1String(name));
        // An action the workbench does not have is left out of the menu, and the caller gets null.
        if (!action)
            return static_cast<QAction *>(nullptr);
        menu->addAction(action);
        if (reviewedEntry)
            reviewed.append(action);
        return action;
    };
    add("actionFileAddImages", true);
    if (project && project->imagesAreDirectories())
        add("actionEnableMultipleDirectorySelection", true);
    // These values stand when nothing is selected: the flag entry then reads 'Reverse test image
    // flag' and removal is not held back.
    bool allTraining = false, allTesting = false, mixed = false, noCrossValidation = true;
    getStateOfSelectedImages(&allTraining, &allTesting, &mixed, &noCrossValidation);
    if (QAction *flag = add("actionSetImageAsTest", true))
        flag->setText(allTraining  ? QStringLiteral("Flag images as test")
                      : allTesting ? QStringLiteral("Flag images as training")
                                   : QStringLiteral("Reverse test image flag"));
    QAction *remove = add("actionFileRemoveImages", true);
    add("actionFileSetDataDir", true);
    const int layer = views ? views->labelLayerShown : 0;
    if (layer == 1) {
        add("actionExportLabelImages", true);
        add("actionImportLabelImage", true);
    } else if (layer == 2) {
        add("actionExportDecisionImages", true);
    }
    add("actionRemovePointAnnInImages", true);
    add("actionExportVisualization", true);
    const int mode = modeWord ? modeWord() : VexaMode::Labelling;
    const bool review = vexaModeHas(mode, 0x112);
    // Added as not reviewed, so that the entry for leaving the compression mode is not disabled
    // along with the others.
    if (project && project->formatId == 19)
        add(review ? "actionExitCompressionMode" : "actionCompressScans", false);
    add("actionObjLabSetImageAsTemplate", true);
    add("actionRevealImageInExplorer", false);
    // Sets both states, because an action disabled for an earlier menu would otherwise stay
    // disabled.
    for (QAction *action : qAsConst(reviewed))
        action->setEnabled(!review);
    // Must come after the loop, which would enable removal again while a session uses the selected
    // images.
    if (remove && !review)
        remove->setEnabled(noCrossValidation);
    return menu;
}

void VexaProjectActions::showImagesContextMenu(const QPoint &pos)
{
    QListWidget *images = imageList();
    if (!images)
        return;
    QMenu *menu = createImagesContextMenu();
    // Blocks until the menu closes, so it can be deleted right after.
    menu->exec(images->mapToGlobal(pos));
    delete menu;
}
