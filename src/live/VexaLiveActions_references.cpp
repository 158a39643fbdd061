// The camera's references taken from elsewhere than its own capture: from a scan of the project, which carries
// the references it was recorded with, or from a rectangle placed on the live image; and a scan the recording
// panel has just saved added to the project.

#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaImage.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Runs a slot of the window by name; the live actions see the window only as the workbench's dialog parent.
void callWindow(VexaWorkbench &bench, const char *slot)
{
    // The slot is found by name and called without arguments, so it must be a slot or invokable
    // method that takes none; with no window nothing happens. On the window's own thread the call
    // is direct, so the slot has finished when this returns, which addRecordedScanToProject counts
    // on when it removes an image before adding the file again.
    if (QWidget *window = bench.dialogParent())
        QMetaObject::invokeMethod(window, slot);
}

// Both references of the recording panel, and the panels that follow them, told that they are there.
void announceReferences(VexaWorkbench &bench, VexaRecCorWidget *recording)
{
    if (recording) {
        emit recording->whiteReferenceRecorded();
        emit recording->darkReferenceRecorded();
        recording->updateActions();
    }
    // Looked up as a plain QObject and called by name, so the session panel's type is not needed
    // here. It is told even when there is no recording panel.
    if (QObject *session = bench.find<QObject>(QStringLiteral("sessionWidget")))
        QMetaObject::invokeMethod(session, "updateReferenceStatus", Q_ARG(bool, true));
}

} // namespace

// Works on the project's current image, where setCorFromScan goes by the row selected in the image
// list. A missing camera or image ends it silently; a missing recorder or a failed correction is
// shown.
void VexaLiveActions::acqSetRefFromCurrentScan()
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera)
        return;
    VexaWorkbench &bench = workbench();
    if (!camera->recorder) {
        bench.displayMessage(QStringLiteral("Recorder not defined"));
        return;
    }
    VexaProject *project = bench.project();
    // currentImage serves as an index right below, so a value outside 0 to size - 1 has to stop
    // here, as does any value in an empty project.
    if (!project || project->currentImage < 0 || project->currentImage >= project->images.size())
        return;
    VexaImage *image = project->images[project->currentImage];
    const QString name = project->imageName(project->currentImage);
    if (camera->setCorrection(image, project->dataDir) != 0) {
        // Messages are shown as HTML, so a name holding < or & must be escaped to appear as it is.
        bench.displayMessage(QStringLiteral("Error setting references from scan '%1'").arg(name.toHtmlEscaped()));
        return;
    }
    if (auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"))) {
        // One scan supplies both references, so the panel gets the same name for either value of
        // the flag.
        recording->setReferenceInfo(true, name);
        recording->setReferenceInfo(false, name);
    }
}

// Needs a project of format 19 and exactly one selected row, whose number doubles as the index
// into the project's images. The descriptions are set before the panels are told, so that a panel
// reading them in answer to the signals finds the new scan.
void VexaLiveActions::setCorFromScan()
{
    VexaAcquisition *camera = currentAcquisition;
    VexaWorkbench &bench = workbench();
    VexaProject *project = bench.project();
    if (!camera || !project || project->formatId != 19)
        return;
    auto *listWidget = bench.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    QListWidget *list = listWidget ? listWidget->imageList() : nullptr;
    if (!list || !list->selectionModel())
        return;
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    if (selected.size() != 1)
        return;
    const int row = selected.first().row();
    if (row < 0 || row >= project->images.size())
        return;
    // The camera reports its own failure.
    if (camera->setCorrection(project->images[row], project->dataDir) != 0)
        return;
    if (camera->correction->kind != VexaCorrectionNone) {
        // The limit of 30 goes to the image name alone; the words in front of it come on top.
        const QString label = QStringLiteral("from scan %1").arg(shortenPathLeft(project->imageName(row), 30));
        camera->correction->whiteDescription = label;
        camera->correction->darkDescription = label;
    }
    announceReferences(bench, bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")));
    callWindow(bench, "updateCorrection");
}

// With startRefDef true a rectangle is put up on the live image; with false it is taken down and
// the earlier tool comes back. setReference does the same clearing once a reference has been
// taken.
void VexaLiveActions::defineReference(bool, bool startRefDef)
{
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!view)
        return;
    if (!startRefDef) {
        view->tool = view->previousTool;
        view->selectionKind = SelectionNone;
        if (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        view->update();
        return;
    }
    // Just the two brushes are remembered. A second start while the rectangle is up finds
    // RectHover as the tool and must not store it, or leaving would bring the rectangle tool back.
    if (view->tool == LabelBrush || view->tool == SeparationBrush)
        view->previousTool = view->tool;
    view->selectionKind = SelectionRectangle;
    view->tool = RectHover;
    QRect visible;
    if (QScrollArea *area = view->scrollArea) {
        // The scroll bar values are the offset of the visible part within the view, and the
        // smaller of both sizes covers a view that does not fill the area. A view 2000 wide in an
        // area 800 wide, scrolled to 300, gives x 300 and width 800; a view 500 wide gives width
        // 500.
        visible = QRect(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value(),
                        std::min(view->width(), area->width()), std::min(view->height(), area->height()));
    } else {
        visible = view->rect();
    }
    const QRect image = view->mapRectToImage(visible);
    // A tenth of the visible part inwards on every side, each product in single precision towards zero.
    const int dx = int(std::trunc(0.1f * float(image.width())));
    const int dy = int(std::trunc(0.1f * float(image.height())));
    const int rx = int(std::trunc(-0.1f * float(image.width())));
    const int ry = int(std::trunc(-0.1f * float(image.height())));
    // For a mapped part of 640 x 480 pixels at 0,0 the offsets are 64, 48, -64 and -48, which
    // leaves 512 x 384 at 64,48. The last two are negative because adjusted() adds them to the
    // right and bottom edges. A side shorter than 10 pixels gets offsets of 0 and keeps its
    // length.
    view->selectionRect = image.adjusted(dx, dy, rx, ry);
    view->update();
}

void VexaLiveActions::setReference(bool white)
{
    VexaAcquisition *camera = currentAcquisition;
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!camera || !view)
        return;
    const QRect r = view->selectionRect;
    if (camera->setReferenceFromRegion(white, r.x(), r.y(), r.width(), r.height(), view->width(), view->height(), 0) !=
        0) {
        // The tool and the rectangle stay as they are, so the rectangle can be moved and the
        // reference tried again.
        workbench().displayMessage(QStringLiteral("Error defining reference"));
        return;
    }
    view->tool = view->previousTool;
    view->selectionKind = SelectionNone;
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    view->update();
}

void VexaLiveActions::addRecordedScanToProject(QString scanName)
{
    VexaWorkbench &bench = workbench();
    VexaProject *project = bench.project();
    if (!project)
        return;
    // Counted before a replaced image is removed: saving the sole image of a project again gives 1
    // here, so it does not pass for a first image further down.
    const int before = project->images.size();
    auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    const QString folder =
        recording && !recording->dataDirectoryPath().isEmpty() ? recording->dataDirectoryPath() : project->dataDir;
    // The path is made relative to dataDir, the form that imageName is compared with below. With
    // dataDir /data/p and the panel's folder /data/p/run, a scan a.raw becomes run/a.raw.
    const QString relative = QDir(project->dataDir).relativeFilePath(QDir(folder).filePath(scanName));
    auto *listWidget = bench.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    QListWidget *list = listWidget ? listWidget->imageList() : nullptr;
    auto *view = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));

    // A scan saved again under its name replaces the project's image of that file.
    if (project->hasImage(relative) && list) {
        for (int i = 0; i < project->images.size(); ++i) {
            if (project->imageName(i) != relative)
                continue;
            // Keeps the view from painting while the image it may be showing is taken out of the
            // project; painting resumes after clearImage.
            if (view)
                view->setUpdatesEnabled(false);
            list->clearSelection();
            // The removal slot is called without a row, so the image to remove has to be the one
            // selected.
            list->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            callWindow(bench, "on_actionFileRemoveImages_triggered");
            if (view) {
                view->clearImage();
                view->setUpdatesEnabled(true);
                view->update();
            }
            // The removal changes the images the loop runs over, so its index must not be used
            // further.
            break;
        }
    }
    if (project->addImage(relative) == -1) {
        bench.displayMessage(QStringLiteral("Cannot add image %1 to project").arg(scanName.toHtmlEscaped()));
        return;
    }
    // A project that announces its images has given the list the row already.
    if (list && list->count() < project->images.size())
        list->addItem(new QListWidgetItem(project->imageName(project->images.size() - 1)));
    bench.setProgress(QStringLiteral("Done"), 100);
    auto *vis = bench.findKnown<VexaVisWidget>(QStringLiteral("visWidget"));
    // The first image of a project starts the visualization afresh: the old state is cleared
    // before the algorithm list is filled again.
    if (before == 0 && !project->images.isEmpty()) {
        if (vis)
            vis->clear(true);
        if (views)
            views->refillVisAlgList();
    }
    // A kind of 0 is replaced according to the project's format, for example 2 for format 7 and 1
    // for format 19; a kind set earlier stays.
    if (views && views->imageViewKind == 0) {
        static const int bandViewFormats[] = {3, 5, 6, 7, 8, 14};
        const bool band = std::find(std::begin(bandViewFormats), std::end(bandViewFormats), project->formatId) !=
                          std::end(bandViewFormats);
        views->imageViewKind = band ? 2 : 1;
    }
    // An image change already under way keeps its selection; the flag is spent here.
    if (views && views->keepSelectionAfterScan) {
        views->keepSelectionAfterScan = false;
    } else if (list) {
        // Raised just around the selection, so that handlers run by the list's signals can tell
        // this change from a click of the user.
        if (views)
            views->selectingImageRow = true;
        list->clearSelection();
        list->setCurrentRow(project->images.size() - 1, QItemSelectionModel::ClearAndSelect);
        if (views)
            views->selectingImageRow = false;
    }
    if (vis && !vis->project()) {
        vis->setProject(project);
        vis->setSpectralPlot(bench.findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")));
    }
    auto *visList = bench.find<QListWidget>(QStringLiteral("visAlgList"));
    // Applied again after the list may have been refilled and the project set; a row of -1 means
    // that no algorithm is chosen.
    if (vis && visList && visList->currentRow() >= 0)
        vis->setVisAlg(visList->currentRow());
    setSpectralRoiLocked(!project->images.isEmpty());
    bench.updateActions();
}
