// Images of the project in the window: adding and removing them, the image list's selection, renaming an image
// and showing its file.

#include "projectui/VexaProjectActions.h"

#include "images/VexaImage.h"
#include "platform/VexaPlainName.h"
#include "project/VexaProject.h"
#include "projectui/VexaImageItemDelegate.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QListWidget>
#include <QTreeView>

namespace {

// The files that make images of a format: the add dialog's filter and the extension cut from dropped names. The
// directory formats and unknown ids have neither.
struct ScanFiles {
    // Name filter for the add action's file dialog. An empty one means there is no file to ask
    // for, and the action ends without a dialog.
    QString filter;
    // Kept with its dot, since its length is what gets cut: ".hdr" takes four characters off
    // "s1.hdr" and leaves the image name "s1".
    QString extension;
};

// Formats 2, 7 and 13 are here for their extension when files are dropped; the add action asks for
// their single file with a filter of its own.
ScanFiles scanFiles(int formatId)
{
    const QString envi = QStringLiteral("ENVI scans (*.hdr)");
    switch (formatId) {
    case 2:
    case 7:
    case 13:
    case 3:
    case 8:
    case 9:
    case 10:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 21:
        return {envi, QStringLiteral(".hdr")};
    case 4:
        return {QStringLiteral("cu3 files (*.cu3)"), QStringLiteral(".cu3")};
    case 20:
        return {QStringLiteral("Cubert scans (*.cu3)"), QStringLiteral(".cu3")};
    case 5:
        return {QStringLiteral("mat files (*.mat)"), QStringLiteral(".mat")};
    case 11:
    case 15:
        return {QStringLiteral("Tiff files (*.tiff)"), QStringLiteral(".tiff")};
    case 22:
        return {QStringLiteral("Multi image JPEGs (*.jpg)"), QStringLiteral(".jpg")};
    // Callers read the empty strings as a stop: no dialog opens, and a drop yields no names.
    default:
        return {};
    }
}

// The path is escaped because the message panel renders HTML, where a "<" in a file name would
// start a tag.
QString skippingLine(const QString &path)
{
    return QStringLiteral("<font color=\"yellow\">Skipping %1 </font>(use ENVI project type to open correction and raw "
                          "files)")
        .arg(path.toHtmlEscaped());
}

// Decides the first image view of a project: kind 2 for these formats, kind 1 for the others. It
// is asked only while the kind is still 0.
bool startsInBandView(int formatId)
{
    return formatId == 3 || formatId == 5 || formatId == 6 || formatId == 7 || formatId == 8 || formatId == 14;
}

// The data directory as paths are compared with it: canonical when it exists, so that canonical file paths
// become names inside it.
QDir dataDirectory(const VexaProject *project)
{
    // canonicalFilePath() is empty for a path that doesn't exist, so the stored spelling is the
    // fallback. If /data links to /mnt/d, the file /mnt/d/a/s1 becomes "a/s1" here, where the
    // plain path would give "../mnt/d/a/s1".
    const QString canonical = QFileInfo(project->dataDir).canonicalFilePath();
    return QDir(canonical.isEmpty() ? project->dataDir : canonical);
}

} // namespace

// Matches the end of the path, so it works on a bare file name as well as on a full path. It needs
// the extension still in place and must therefore run before callers cut it off.
bool VexaProjectActions::isReferenceFile(int formatId, const QString &path)
{
    if (formatId == 10)
        return path.endsWith(QLatin1String("whiteReference.hdr")) || path.endsWith(QLatin1String("darkReference.hdr"));
    if (formatId == 19)
        return path.endsWith(QLatin1String("whiteref.hdr")) || path.endsWith(QLatin1String("darkref.hdr"));
    return false;
}

// Only the list widget gains an entry; the project isn't touched.
void VexaProjectActions::addImageToList(QString imageName)
{
    QListWidget *images = imageList();
    if (!images)
        return;
    auto *item = new QListWidgetItem(imageName);
    // Each flag is stored as an explicit false, so readers find a bool instead of an invalid
    // variant. This happens before the item joins the list, so no change signals are sent for it.
    for (int role : {TestRole, TemplateRole, SamplesRole, InvalidRole, CrossValidationRole})
        item->setData(role, false);
    images->addItem(item);
}

// Returns 0 or -1, not the row that the project's addImage gives. A missing project and a failed
// load show the same warning, and only success refills the window.
int VexaProjectActions::addImageToProject(QString imageName)
{
    VexaProject *project = workbench().project();
    if (!project || project->addImage(imageName) < 0) {
        workbench().prompts().warning(QStringLiteral("Cannot load image"), QStringLiteral("Image cannot be loaded."));
        return -1;
    }
    fillFromProject();
    return 0;
}

// Deals with error kind 5 alone, by asking for another data directory. The result says whether the
// directory set afterwards exists, so a cancel also gives true when the old one is there.
bool VexaProjectActions::handleImageLoadingError()
{
    VexaProject *project = workbench().project();
    if (!project || project->lastErrorKind != 5)
        return false;
    on_actionFileSetDataDir_triggered();
    // The choice ran a dialog and refreshed the view, so the project is fetched again instead of
    // keeping the pointer across it.
    project = workbench().project();
    return project && QDir(project->dataDir).exists();
}

void VexaProjectActions::on_actionEnableMultipleDirectorySelection_toggled(bool checked)
{
    // The native dialog returns one directory, so choosing several means switching to the
    // toolkit's dialog in the add action.
    useNativeDirSelection = !checked;
}

// Asks for paths in one of four ways, depending on the format and the directory setting, then
// turns them into names relative to the data directory. A single path reports trouble in a warning
// box and stops; a list reports each failure in the message panel and goes on.
void VexaProjectActions::on_actionFileAddImages_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // The empty path needs its own test: QDir takes it as the current directory, which exists.
    if (project->dataDir.isEmpty() || !QDir(project->dataDir).exists()) {
        workbench().displayMessage(
            QStringLiteral("<b><font color=\"red\">Data directory not accessible '%1'</font></b>")
                .arg(project->dataDir.toHtmlEscaped()));
        // The images are asked for from the directory just chosen: one choice, not the directory now and the same
        // action again for its images.
        on_actionFileSetDataDir_triggered();
        // A cancelled choice leaves the directory as it was, so the same test ends the action
        // here.
        if (project->dataDir.isEmpty() || !QDir(project->dataDir).exists())
            return;
    }
    const QString dataDir = project->dataDir;
    const int formatId = project->formatId;
    VexaPromptService &prompts = workbench().prompts();
    QString singlePath;
    QStringList paths;
    bool single = false;
    if (project->imagesAreDirectories()) {
        if (useNativeDirSelection) {
            singlePath = prompts.getExistingDirectory(QStringLiteral("Scan directory"), dataDir);
            if (singlePath.isEmpty())
                return;
            single = true;
        } else {
            // The toolkit's own dialog, whose views can be told to tick several directories.
            QFileDialog dialog(workbench().dialogParent());
            dialog.setOption(QFileDialog::DontUseNativeDialog, true);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setDirectory(dataDir);
            // The dialog has a list view and a detail view, and the user can switch between them,
            // so both are set. They are found as child widgets, which exist only because the
            // native dialog is turned off above.
            if (auto *list = dialog.findChild<QListView *>(QStringLiteral("listView")))
                list->setSelectionMode(QAbstractItemView::MultiSelection);
            if (auto *tree = dialog.findChild<QTreeView *>())
                tree->setSelectionMode(QAbstractItemView::MultiSelection);
            if (prompts.exec(dialog) != QDialog::Accepted)
                return;
            paths = dialog.selectedFiles();
        }
    } else if (formatId == 2 || formatId == 7 || formatId == 13) {
        singlePath = prompts.getOpenFileName(QStringLiteral("Image"), dataDir, QStringLiteral("ENVI scans (*.hdr)"));
        if (singlePath.isEmpty())
            return;
        // Image names carry no extension: "a/s1.hdr" becomes "a/s1".
        singlePath.chop(4);
        single = true;
    } else {
        const QString filter = scanFiles(formatId).filter;
        if (filter.isEmpty())
            return;
        paths = prompts.getOpenFileNames(QString(), dataDir, filter);
        if (paths.isEmpty())
            return;
    }

    // Taken before anything is added, because afterImagesAdded recognises the project's first
    // images by a count of 0.
    const int imagesBefore = project->images.size();
    const QDir directory = dataDirectory(project);
    int rowToSelect = -1;
    if (single) {
        workbench().setProgress(QStringLiteral("Loading image..."), 0);
        // The image's name is its path seen from the data directory: /data/a/s1 in /data is
        // "a/s1".
        const QString name = directory.relativeFilePath(singlePath);
        if (project->hasImage(name)) {
            prompts.warning(QStringLiteral("Image exists"), QStringLiteral("Image alredy exists"));
            return;
        }
        const int row = project->addImage(name);
        if (row < 0) {
            prompts.warning(QStringLiteral("Cannot load image"), QStringLiteral("Image cannot be loaded."));
            return;
        }
        rowToSelect = row;
        workbench().setProgress(QStringLiteral("Done"), 100);
    } else {
        workbench().setProgress(QStringLiteral("Loading image..."), 0);
        const int n = paths.size();
        for (int i = 0; i < n; ++i) {
            QString path = paths.at(i);
            // Tested on the full path while it still ends in ".hdr"; after the cut below nothing
            // would match.
            if (isReferenceFile(formatId, path)) {
                workbench().displayMessage(skippingLine(path));
                continue;
            }
            if (!project->imagesAreDirectories()) {
                const QFileInfo info(path);
                // The folder is made canonical to agree with dataDirectory. completeBaseName()
                // drops only the last suffix, so "s1.v2.hdr" keeps the name "s1.v2".
                path = info.absoluteDir().canonicalPath() + QLatin1Char('/') + info.completeBaseName();
            }
            const QString name = directory.relativeFilePath(path);
            if (project->hasImage(name)) {
                workbench().displayMessage(QStringLiteral("<font color=\"yellow\">Image already exists:</font> '%1'")
                                               .arg(name.toHtmlEscaped()));
                // With nothing new to show, the selection falls back to the current image. The
                // last path handled decides, so a later success still wins.
                rowToSelect = project->currentImage;
            } else {
                const int row = project->addImage(name);
                if (row < 0) {
                    workbench().displayMessage(
                        QStringLiteral("<font color=\"red\"><b>Error %1</b></font>\n %2")
                            .arg(QStringLiteral("loading image"), project->lastErrorMessage.toHtmlEscaped()));
                    rowToSelect = project->currentImage;
                } else {
                    rowToSelect = row;
                }
            }
            // Stays below 100 inside the loop: four paths report 0, 25, 50 and 75, and the end is
            // reported after it.
            workbench().setProgress(QStringLiteral("Loading image..."), i * 100 / n);
        }
        workbench().setProgress(QStringLiteral("Done"), 100);
    }
    // The row is still -1 if every path was a reference file.
    afterImagesAdded(imagesBefore, rowToSelect);
}

// Common end of the add action, run once after the whole batch rather than per image.
void VexaProjectActions::afterImagesAdded(int imagesBefore, int rowToSelect)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // Binding is done only when the project goes from no images to some.
    if (imagesBefore == 0 && !project->images.isEmpty() && views)
        views->bindVisualisation(project);
    // Kind 0 means nothing has been chosen yet; a view the user already picked is kept.
    if (views && views->imageViewKind == 0)
        views->imageViewKind = startsInBandView(project->formatId) ? 2 : 1;
    if (QListWidget *images = imageList()) {
        images->clearSelection();
        // Leaves one selected row, which is what imageSelectionChanged needs to show an image in
        // the modes where it looks at the selection. A row of -1 leaves no current item.
        images->setCurrentRow(rowToSelect, QItemSelectionModel::ClearAndSelect);
    }
    lockCameraSpectralRegion();
    workbench().updateActions();
}

// Sets the lock from the project's image count at the time of the call, so it has to follow the
// adding.
void VexaProjectActions::lockCameraSpectralRegion()
{
    if (const VexaProject *project = workbench().project())
        callWindow("setSpectralRoiLocked(bool)", Q_ARG(bool, !project->images.isEmpty()));
}

// Turns dropped URLs into image names relative to the data directory. Directory formats take each
// URL as one image; the others take matching files and the matching files directly inside a
// dropped folder. Duplicates stay in the list, and dropFiles sorts them out with hasImage.
QStringList VexaProjectActions::getListOfScanFilenames(QList<QUrl> &urlList)
{
    QStringList names;
    VexaProject *project = workbench().project();
    if (!project)
        return names;
    const QDir directory = dataDirectory(project);
    if (project->imagesAreDirectories()) {
        for (const QUrl &url : qAsConst(urlList))
            names.append(directory.relativeFilePath(url.toLocalFile()));
        return names;
    }
    const QString extension = scanFiles(project->formatId).extension;
    if (extension.isEmpty())
        return names;
    const QString pattern = QLatin1Char('*') + extension;
    for (const QUrl &url : qAsConst(urlList)) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.isDir()) {
            // The listing matches patterns without regard to case, so "A.HDR" counts as well.
            const QDir folder(path);
            // entryList gives bare names from this one folder, without its subfolders, so the path
            // is put back before the name is made relative.
            for (const QString &entry : folder.entryList({pattern})) {
                if (isReferenceFile(project->formatId, entry))
                    continue;
                QString name = directory.relativeFilePath(folder.filePath(entry));
                // Cutting by length also suits an entry in other case, since ".HDR" is as long as
                // ".hdr".
                name.chop(extension.size());
                names.append(name);
            }
        } else if (path.endsWith(extension)) {
            QString name = directory.relativeFilePath(path);
            // The name must still have its extension here, or the reference test would not match.
            if (isReferenceFile(project->formatId, name)) {
                workbench().displayMessage(skippingLine(name));
                continue;
            }
            name.chop(extension.size());
            names.append(name);
        }
    }
    return names;
}

// Writes the shown image's labels back to the project. It uses the view's current index, so it
// must run while that index still names the same image.
void VexaProjectActions::keepCurrentLabelEdits()
{
    VexaProject *project = workbench().project();
    VexaImageWidget *view = imageView();
    const int index = views ? views->currentImageIndex : -1;
    if (!project || !view || index < 0)
        return;
    if (view->labelsModified && view->tool == LabelBrush) {
        // copy() gives the project pixels of its own, apart from the layer the view goes on
        // editing.
        project->setImageLabelImage(index, view->labelLayer.copy());
        // The image's data set is updated only if a cube is loaded.
        if (project->currentCube)
            project->updateImageDataSet(index, view->labelLayer);
    } else {
        project->clearImageLabelFlag(index);
    }
}

// Removes the selected rows from the list, then the images from the project by name. If any are
// left the current one is shown; if none are, the view and the project are reset, and a running
// camera takes over the display.
void VexaProjectActions::on_actionFileRemoveImages_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images)
        return;
    keepCurrentLabelEdits();
    QStringList names;
    QList<QListWidgetItem *> items;
    {
        // With the list's signals blocked, its selection slots don't run halfway through, when
        // list rows and project images no longer match.
        const QSignalBlocker blocker(images);
        const QModelIndexList selected = images->selectionModel()->selectedIndexes();
        for (const QModelIndex &index : selected) {
            // Names and items are gathered before any deletion because rows shift: with row 1
            // gone, the old row 2 would be found at 1.
            names.append(project->imageName(index.row()));
            items.append(images->item(index.row()));
        }
        // Deleting a list item also takes it out of its list.
        qDeleteAll(items);
        savedImageSelection.clear();
    }
    if (imagesRemoved)
        imagesRemoved();
    project->removeImages(names);
    workbench().updateActions();
    // The removed images' labels no longer count, so the figures of each class are worked out
    // again.
    for (const QString &name : qAsConst(project->classNames))
        project->updateClassStats(name);
    // The old index may now mean another image: after removing image 2 of four, index 2 would be
    // the former image 3.
    project->currentImage = -1;
    if (views)
        views->currentImageIndex = -1;
    if (images->count() > 0) {
        if (views)
            views->imageChanged(images->currentRow());
        return;
    }
    if (VexaImageWidget *view = imageView())
        view->clearImage();
    if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->clear();
    if (auto *algorithms = workbench().find<QListWidget>(QStringLiteral("visAlgList")))
        algorithms->clear();
    project->reset();
    if (acquisitionState && acquisitionState() >= 1) {
        // The project takes its bands from the camera again, which may now change its spectral window too.
        callWindow("setSpectralRoiLocked(bool)", Q_ARG(bool, false));
        callWindow("showCameraBands()");
        // The checked state of the scan view action picks between modes 290 and 289.
        const QAction *scanView = workbench().action(QStringLiteral("actionAcqScanView"));
        callWindow("setMode(int)", Q_ARG(int, scanView && scanView->isChecked() ? 290 : 289));
        workbench().updateActions();
        return;
    }
    if (views && views->labelLayerShown == 6) {
        if (QAction *none = workbench().action(QStringLiteral("actionViewLabelsNone")))
            none->setChecked(true);
        views->setLabelLayerShown(0);
        // Written after the call above, so that 6 stands as the previous layer whatever the call
        // stores.
        views->previousLabelLayer = 6;
    }
    if (QAction *stretch = workbench().action(QStringLiteral("actionDisplayAutoStretch")))
        stretch->setChecked(project->autoStretch);
    // A null cube tells the listeners that there is nothing to show any more.
    if (views)
        emit views->frameCubeChanged(nullptr, 0, 0);
    workbench().updateActions();
}

// Keeps the saved selection and the cross-validation names up to date and shows an image only when
// exactly one is selected. Choosing an image also stops a running acquisition and switches to mode
// 273.
void VexaProjectActions::imageSelectionChanged()
{
    QListWidget *images = imageList();
    if (!images)
        return;
    const int mode = modeWord ? modeWord() : VexaMode::Labelling;
    // In these modes the view just follows the current row; the selection is neither saved nor
    // passed on.
    if (vexaModeHas(mode, 0x112)) {
        if (views)
            views->imageChanged(images->currentRow());
        return;
    }
    const QModelIndexList selected = images->selectionModel()->selectedIndexes();
    if (!selected.isEmpty() && acquisitionState && acquisitionState() == 2)
        callWindow("stopAcquisitionOrRecording()");
    if (!selected.isEmpty() && mode != 273) {
        if (QObject *window = workbench().dialogParent();
            window && window->metaObject()->indexOfSlot("setMode(int)") >= 0)
            QMetaObject::invokeMethod(window, "setMode", Q_ARG(int, 273));
    }
    selectedImageCount = selected.size();
    // While cross-validation runs, its names and the saved selection stay frozen, whatever is
    // clicked in the list.
    if (!(crossValidationActive && crossValidationActive())) {
        VexaProject *project = workbench().project();
        savedImageSelection.clear();
        QStringList names;
        for (const QModelIndex &index : selected) {
            // A persistent index follows its row when others are inserted or removed, which a
            // plain index does not.
            savedImageSelection.append(QPersistentModelIndex(index));
            names.append(project ? project->imageName(index.row()) : index.data().toString());
        }
        if (crossValidationFeed)
            crossValidationFeed(names);
        if (selectedImageCount > 1)
            return;
    }
    // Also catches an empty selection, and several images during cross-validation, which skip the
    // return above.
    if (selectedImageCount != 1)
        return;
    if (views)
        views->imageChanged(images->currentRow());
    if (singleImageSelected)
        singleImageSelected();
}

// Shows the current row again without looking at the selection or the mode.
void VexaProjectActions::imageChanged()
{
    QListWidget *images = imageList();
    if (images && views)
        views->imageChanged(images->currentRow());
}

void VexaProjectActions::on_actionEditImageName_triggered()
{
    VexaProject *project = workbench().project();
    QListWidget *images = imageList();
    if (!project || !images || images->selectedItems().size() != 1)
        return;
    const int row = images->row(images->selectedItems().first());
    VexaImage *img = project->image(row);
    if (!img)
        return;
    bool ok = false;
    const QString name = workbench().prompts().getText(QStringLiteral("Change image name"),
                                                       QStringLiteral("Image name:"), img->baseName, &ok);
    if (!ok || name.isEmpty())
        return;
    // Cubes, decisions and samples are cached by name, so two images of one name would share them; and the name is
    // the path of the image's files, which must stay inside the data directory.
    const bool taken = name != img->baseName && project->hasImage(name);
    // The order matters: setName runs only after both checks have passed, and a nonzero result
    // from it counts as a refusal too.
    if (taken || !vexaIsPlainName(name) || img->setName(name) != 0) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\">Cannot change image name to '%1'</font>").arg(name.toHtmlEscaped()));
        return;
    }
    project->modified = true;
    // Refilling the window rebuilds what it shows, so the renamed row has to be selected again
    // afterwards.
    fillFromProject();
    images->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void VexaProjectActions::on_actionRevealImageInExplorer_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // The data directory is what opens when no image is shown.
    QString path = project->dataDir;
    const int index = views ? views->currentImageIndex : -1;
    if (index >= 0)
        if (const VexaImage *img = project->image(index)) {
            path = img->dataFileName(project->dataDir);
            // Formats without a main file of their own: the image's name is its path in the data directory.
            if (path.isEmpty())
                path = QDir(project->dataDir).filePath(img->baseName);
        }
    // The file manager shows folders; an image's own folder holds its files.
    const QFileInfo info(path);
    // Both calls give an empty string for a folder that doesn't exist, and then nothing is opened.
    const QString folder = info.isDir() ? info.canonicalFilePath() : info.absoluteDir().canonicalPath();
    if (folder.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
