// The window's reference slots without the window: a reference rectangle placed inside the visible part of the
// live image, references taken from the one selected scan, and a recorded scan added to the project once.

#include "acqcontrol/VexaRecorderVantelor.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QListWidget>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A camera whose correction taken from a scan is a line correction with both references.
class ScanCamera : public VexaAcquisition {
public:
    // Counts the call and marks the inherited correction as a line correction without looking at
    // the image, so a test can tell whether a scan was taken and how often. Returning 0 reports
    // success.
    int setCorrection(VexaImage *, const QString &) override
    {
        ++taken;
        correction->kind = VexaCorrectionLine;
        return 0;
    }
    int taken = 0;
};

// A native scan of 4 x 2 x 2 uint16 samples written by the file recorder.
void recordScan(const QString &dir, const QString &name)
{
    // The correction and the wavelengths are handed over by address, so they are declared before
    // the recorder and outlive it.
    VexaCorrection none;
    none.kind = VexaCorrectionNone;
    QVector<double> wavelengths{500.0, 600.0};
    VexaRecorderVantelor recorder;
    recorder.layout = VexaLayoutBIL;
    recorder.wavelengths = &wavelengths;
    recorder.setCorrection(&none);
    recorder.setBandCount(2);
    recorder.setWidth(4);
    recorder.setHeight(1);
    // A failed QCOMPARE returns from this helper only; the test is marked as failed, but the
    // caller carries on.
    QCOMPARE(recorder.open(dir, name), 0);
    // One frame is one line of 4 pixels in 2 bands, hence 8 samples.
    std::vector<uint16_t> frame(8, 100);
    recorder.writeFrame(frame.data());
    recorder.writeFrame(frame.data());
    // The height was 1 while writing single lines; two frames have been written, so it becomes 2
    // before finish(). The sub-folder test reads these 2 lines back.
    recorder.height = 2;
    QCOMPARE(recorder.finish(), 0);
}

// The window's image removal, as the live actions call it by name: the selected rows go.
class Root : public QWidget {
    Q_OBJECT
public:
    // Window fills in both pointers at the end of its constructor; the slot uses them unchecked,
    // so it must not run earlier.
    QListWidget *list = nullptr;
    VexaProject *project = nullptr;
public slots:
    void on_actionFileRemoveImages_triggered()
    {
        QStringList names;
        for (QListWidgetItem *item : list->selectedItems()) {
            names << project->imageName(list->row(item));
            delete item;
        }
        project->removeImages(names);
    }
};

struct Window {
    Window()
        : area(new QScrollArea(&root)), view(new VexaImageWidget(area, &root)), list(new VexaImageListWidget(&root)),
          recording(new VexaRecCorWidget(&root)), bench(&root, &prompts), actions(bench)
    {
        // The names are given only after bench and actions have been built, so their constructors
        // cannot find the widgets by name; that has to happen when an action runs.
        view->setObjectName(QStringLiteral("imageWidget"));
        list->setObjectName(QStringLiteral("imageListWidget"));
        recording->setObjectName(QStringLiteral("recordingWidget"));
        // setWidget makes the view a child of the scroll area, which is itself a child of root, so
        // root deletes both.
        area->setWidget(view);
        project = new VexaProject(19);
        // The project looks in the same temporary directory that recordScan writes to.
        project->dataDir = dir.path();
        bench.replaceProject(project);
        root.list = list->imageList();
        root.project = project;
    }
    QTemporaryDir dir;
    // Declared before bench and actions, which depend on it, so it is destroyed after them and
    // takes its child widgets along.
    Root root;
    QScrollArea *area;
    VexaImageWidget *view;
    VexaImageListWidget *list;
    VexaRecCorWidget *recording;
    VexaScriptedPrompts prompts;
    VexaWorkbench bench;
    VexaLiveActions actions;
    VexaProject *project = nullptr;
};

} // namespace

// Each test has a Window with its own directory and project. The scan tests write real files with
// recordScan, so the file name, the project's image name and the list row have to agree.
class TestLiveReferences : public QObject {
    Q_OBJECT

private slots:
    void referenceRectangleInsideTheView();
    void referencesFromTheSelectedScan();
    void recordedScanAddedOnce();
    void scanInASubFolderAddedAndReopened();
};

void TestLiveReferences::referenceRectangleInsideTheView()
{
    Window w;
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(Qt::gray);
    w.view->setImage(image);
    w.view->resize(300, 200);
    // Larger than the 300 x 200 image, so the whole image is visible.
    w.area->resize(600, 400);
    // A tool other than RectHover, so that its return after cancelling can be seen.
    w.view->tool = SeparationBrush;
    w.actions.defineReference(true, true);
    // A tenth of the image is left free on each side: 30 and 20 pixels, leaving 300 - 60 = 240 by
    // 200 - 40 = 160.
    QCOMPARE(w.view->selectionRect, QRect(30, 20, 240, 160));
    QCOMPARE(int(w.view->tool), int(RectHover));
    // Cancelled: the remembered tool is back.
    w.actions.defineReference(true, false);
    QCOMPARE(int(w.view->tool), int(SeparationBrush));
}

void TestLiveReferences::referencesFromTheSelectedScan()
{
    Window w;
    const QString longName = QStringLiteral("a_very_long_scan_name_of_forty_chars_x1");
    QCOMPARE(longName.size(), 39);
    // With 40 characters the name exceeds the 30 that the description keeps, so the shortening is
    // exercised.
    const QString name40 = longName + QStringLiteral("2");
    recordScan(w.dir.path(), name40);
    recordScan(w.dir.path(), QStringLiteral("other"));
    QVERIFY(w.project->addImage(name40) >= 0);
    QVERIFY(w.project->addImage(QStringLiteral("other")) >= 0);
    QListWidget *list = w.list->imageList();
    // Rows are added in the order of the project's images, so row 0 stands for name40 in both.
    list->addItem(name40);
    list->addItem(QStringLiteral("other"));
    // selectAll() needs a mode that allows several selected rows.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ScanCamera camera;
    w.actions.currentAcquisition = &camera;

    // Two selected scans: nothing.
    list->selectAll();
    w.actions.setCorFromScan();
    QCOMPARE(camera.taken, 0);
    // One: its references, described by the last 30 characters of its name.
    QSignalSpy white(w.recording, &VexaRecCorWidget::whiteReferenceRecorded);
    QSignalSpy dark(w.recording, &VexaRecCorWidget::darkReferenceRecorded);
    list->clearSelection();
    list->item(0)->setSelected(true);
    w.actions.setCorFromScan();
    QCOMPARE(camera.taken, 1);
    // The first ten characters go, which leaves "from scan ...g_scan_name_of_forty_chars_x12".
    QCOMPARE(camera.correction->whiteDescription, QStringLiteral("from scan ...") + name40.right(30));
    QCOMPARE(camera.correction->darkDescription, camera.correction->whiteDescription);
    QCOMPARE(white.count(), 1);
    QCOMPARE(dark.count(), 1);
    // The camera is a local declared after the Window and is destroyed first, so the actions must
    // not keep pointing to it.
    w.actions.currentAcquisition = nullptr;
}

void TestLiveReferences::recordedScanAddedOnce()
{
    Window w;
    recordScan(w.dir.path(), QStringLiteral("leaf_1"));
    // The action gets only a scan name, so the recording widget must know the directory the scan
    // was recorded in.
    w.recording->setDataDirectory(w.dir.path());
    w.actions.addRecordedScanToProject(QStringLiteral("leaf_1"));
    QCOMPARE(w.project->images.size(), 1);
    QCOMPARE(w.list->imageList()->count(), 1);
    // Saved again under the same name: still one image of that file.
    w.actions.addRecordedScanToProject(QStringLiteral("leaf_1"));
    QCOMPARE(w.project->images.size(), 1);
    QCOMPARE(w.project->imageName(0), QStringLiteral("leaf_1"));
    // A scan the project cannot read is reported.
    w.actions.addRecordedScanToProject(QStringLiteral("missing"));
    // The failed call leaves the image added earlier in place.
    QCOMPARE(w.project->images.size(), 1);
}

void TestLiveReferences::scanInASubFolderAddedAndReopened()
{
    Window w;
    QVERIFY(QDir(w.dir.path()).mkdir(QStringLiteral("line2")));
    recordScan(w.dir.path(), QStringLiteral("line2/leaf_1"));
    // The header must lie in the folder itself, which shows that the slash in the name was used as
    // a path.
    QVERIFY(QFileInfo::exists(w.dir.filePath(QStringLiteral("line2/leaf_1.hdr"))));
    w.recording->setDataDirectory(w.dir.path());
    w.actions.addRecordedScanToProject(QStringLiteral("line2/leaf_1"));
    QCOMPARE(w.project->images.size(), 1);
    // The image name keeps its folder part, relative to the data directory; the saved project
    // relies on this to find the scan again.
    QCOMPARE(w.project->imageName(0), QStringLiteral("line2/leaf_1"));
    const QString file = w.dir.filePath(QStringLiteral("scans.vexa"));
    QCOMPARE(w.project->writeFile(file, 0x1234), 0);
    int result = -1;
    QString message;
    // Takes the same number that writeFile was given. A null result fails the test with the text
    // returned in message.
    std::unique_ptr<VexaProject> reopened(VexaProject::readFile(file, 0x1234, nullptr, &result, &message));
    QVERIFY2(reopened, qPrintable(message));
    QCOMPARE(reopened->imageName(0), QStringLiteral("line2/leaf_1"));
    // Loading the cube proves that the stored name leads to the file; the 4 samples and 2 lines
    // are those written by recordScan.
    const VexaSpectralCube *cube = reopened->loadImageCube(reopened->images[0]);
    QVERIFY(cube);
    QCOMPARE(cube->width, 4);
    QCOMPARE(cube->lines, 2);
    // No absolute name is taken.
    for (const QString &name : {QStringLiteral("/tmp/leaf_1"), QStringLiteral("C:/leaf")})
        QCOMPARE(w.project->addImage(name), -4001);
}

// QTEST_MAIN sets up the application object that the widgets need. The moc include after it is
// required because Root and the test class declare Q_OBJECT in a source file.
QTEST_MAIN(TestLiveReferences)
#include "tst_livereferences.moc"
