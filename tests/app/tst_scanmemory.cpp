// A recorded scan held in memory in the real window, offscreen: the scan view records a scan played by our
// file-reader plug-in into the memory recorder, the window shows it with its foreground mask (objects found by
// the project's classifier and segmenter, grown by the mask slider, and painted strokes), and the recording panel
// saves it compressed; compression mode goes through three selected project scans as the user saves them. Saved
// scans are read back by compressed_scan.py (python3-spectral for the header, GDAL for the original scan). The frame
// view shows the scan held, raw or corrected as the image view does.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaCompressionMode.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanInMemory.h"
#include "objects/VexaScanMask.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "stages/ui/VexaStageWidget.h"
#include "support/LiveCameraHome.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <qtadvanceddocking/DockWidget.h>

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cstring>

namespace {

// The played scan's pixels per line, lines and bands. They have to match what live_scan.py writes:
// the label file is read as W * H bytes, the masks are compared at W x H and a frame at W x B.
constexpr int W = 32, H = 80, B = 6;

// Returns an empty string on success and otherwise the error text with "(failed)" behind it, so a
// script that fails without a word is still told from success. It blocks the event loop, which
// suits scripts that just work on files.
QString runPython(const QStringList &arguments, QString *output = nullptr)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), arguments);
    py.waitForFinished(60000);
    if (output)
        *output = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    return py.exitCode() == 0 ? QString() : QString::fromUtf8(py.readAllStandardError()) + QLatin1String("(failed)");
}

// A failed QVERIFY in here marks the test as failed but returns from this helper alone; the test
// function goes on.
void save(QWidget *w, const QString &name)
{
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QVERIFY(w->grab().save(folder + QLatin1Char('/') + name));
}

// The non-zero pixels of a picture, as the mask dump the oracle compares with.
bool dumpNonZero(const QImage &image, uchar bits, const QString &path)
{
    // Writes one byte per pixel, 1 where any of the given bits is set. With bits 3, the values 1,
    // 2 and 3 all become 1. The file holds width times height bytes without padding.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (int y = 0; y < image.height(); ++y) {
        // A copy of just the pixels of the line: the image itself stays unchanged, and the padding
        // QImage may put at a line's end is left out.
        QByteArray row(reinterpret_cast<const char *>(image.constScanLine(y)), image.width());
        for (char &c : row)
            c = (uchar(c) & bits) ? 1 : 0;
        f.write(row);
    }
    return true;
}

// Paints bit 1 into the view's mask layer over a rectangle and ends the stroke as the mask brush does.
void paint(VexaWindow &window, const QRect &r)
{
    auto *view = window.workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    // QRect's bottom and right are inclusive, hence <=. A rectangle at 10 with width 6 has its
    // right edge at 15, which gives six columns.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            uchar &v = view->labelLayer.scanLine(y)[x];
            // Set with OR, so the object bit underneath survives: 2 becomes 3.
            v = uchar(v | VexaScanMask::Painted);
        }
    // Checked with its signals blocked, so that nothing connected to the action reacts to the
    // change. The stroke is handed over by the maskChanged call that follows.
    action(window, "actionMaskDrawn")->blockSignals(true);
    action(window, "actionMaskDrawn")->setChecked(true);
    action(window, "actionMaskDrawn")->blockSignals(false);
    window.maskChanged();
}

// One call counts both kinds; any flag other than Painted selects the objects. A painted pixel
// counts as painted even where it also lies on an object.
qint64 bits(const QImage &mask, uchar which)
{
    qint64 painted = 0, objects = 0;
    VexaScanMask::count(mask, &painted, &objects);
    return which == VexaScanMask::Painted ? painted : objects;
}

} // namespace

class TestScanMemory : public QObject {
    Q_OBJECT

private slots:
    void init();
    void scanViewMasksAndSavesCompressed();
    void compressionModeOverThreeScans();
    void uncompressibleScanStaysCurrent();
    void declinedReplacementKeepsTheScan();

private:
    std::unique_ptr<VexaWindow> scanWindow();
    // Classes A, B (background) and C on the played scan, labelled and trained.
    bool trainOnScan(VexaWindow &window);
    // "Compress scans" over the selected images, its directory question answered with folder.
    bool enterCompressionMode(VexaWindow &window, const QString &folder, QString *caption = nullptr);

    VexaLiveCameraHome m_home;
};

void TestScanMemory::init()
{
    QVERIFY(m_home.prepare());
    // The scan is written anew before each test function, into the folder prepare has just set up,
    // so that call has to come first.
    const QString failure = runPython({QStringLiteral(VEXA_TEST_DIR "/oracle/live_scan.py"), m_home.dir->path()});
    if (failure.contains(QLatin1String("No module named")))
        QSKIP("GDAL's Python module is missing");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// A window for the file-reader camera, with 100 live lines, or null if the plug-in cannot be
// added. The later checks for pictures 200 lines high and for 100 live lines rest on this setting.
std::unique_ptr<VexaWindow> TestScanMemory::scanWindow()
{
    if (!m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                          QStringLiteral("vexaacq_filereader_player.so")))
        return nullptr;
    return m_home.window(14,
                         {{QStringLiteral("acqImageHeight"), 100}, {QStringLiteral("acq_FileReader/timed"), false}});
}

bool TestScanMemory::trainOnScan(VexaWindow &window)
{
    VexaProject *project = window.workbench()->project();
    const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QColor colours[] = {QColor(230, 30, 30), QColor(40, 90, 250), QColor(30, 200, 60)};
    for (int i = 0; i < 3; ++i)
        if (project->addClass(names[i], colours[i]) != 0)
            return false;
    // B is not marked, so it stays background, and the objects compared later come from A and C.
    project->setClassForeground(names[0], true);
    project->setClassForeground(names[2], true);
    // The scan has to become image 0, because the cube, the label image and the data set below are
    // all addressed by that index.
    if (project->addImage(QStringLiteral("scan")) != 0 || !project->loadCurrentCube(0))
        return false;
    QFile file(m_home.dir->filePath(QStringLiteral("labels.u8")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QImage labels(W, H, QImage::Format_Indexed8);
    // The pixel values are class labels and not colours, so the 256 entries may share one grey;
    // they make every byte value a valid index.
    labels.setColorTable(QVector<QRgb>(256, qRgb(128, 128, 128)));
    // Copied line by line, since QImage aligns its lines to four bytes while the file has no
    // padding. The size is part of the condition, so a file of another length is not read past its
    // end.
    for (int y = 0; y < H && bytes.size() == W * H; ++y)
        std::memcpy(labels.scanLine(y), bytes.constData() + y * W, W);
    project->setImageLabelImage(0, labels);
    project->updateImageDataSet(0, labels);
    // Classes and images were added straight to the project, so the window's lists are filled from
    // it before the training is triggered.
    window.projectActions()->fillFromProject();
    // The action having run is not enough: the project must hold a classifier afterwards.
    return trigger(window, "actionTrainClassifier") && project->classifier;
}

// The directory question is modal, so trigger does not return until it is answered. The timer
// keeps firing inside the dialog's own event loop, and that is where the answer is given.
bool TestScanMemory::enterCompressionMode(VexaWindow &window, const QString &folder, QString *caption)
{
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&]() {
        // The cast gives null while no dialog is up or another kind of window is active, and the
        // next tick looks again.
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            if (caption)
                *caption = dialog->windowTitle();
            dialog->setDirectory(folder);
            // QFileDialog::accept is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        }
    });
    // The timer repeats, because the moment the dialog appears is not known. It stops when it is
    // destroyed at the end of this function.
    answerer.start(10);
    return trigger(window, "actionCompressScans");
}

// Follows one scan from the camera to the file: training, scan view, recording into memory, object
// mask, growth, painted stroke, raw and corrected display, compressed save and the way back. Each
// part uses the state the one before it left.
void TestScanMemory::scanViewMasksAndSavesCompressed()
{
    auto window = scanWindow();
    QVERIFY(window);
    QVERIFY(trainOnScan(*window));
    VexaProject *project = window->workbench()->project();
    VexaWorkbench *bench = window->workbench();
    VexaLiveActions *live = window->liveActions();
    VexaScanInMemory *scan = live->scanInMemory();
    // Set before the camera actions are triggered, so the answer is there when a file is asked
    // for.
    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("scan.vnf"))};
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = live->currentAcquisition;
    QVERIFY(camera);
    // Given before the scan starts; the checks after it expect a corrected copy beside the raw
    // one.
    QCOMPARE(camera->setCorrection(project->images.first(), m_home.dir->path()), 0);
    window->frameDock->toggleView(true);

    // The scan view puts the camera's live pictures aside and gives it pictures for a whole scan.
    QImage *ownRaw = live->rawImage.get();
    QCOMPARE(ownRaw->height(), 200);
    QVERIFY(trigger(*window, "actionAcqScanView"));
    QVERIFY(action(*window, "actionAcqScanView")->isChecked());
    QCOMPARE(window->shellActions()->modeWord, int(VexaMode::CameraScanView));
    QVERIFY(live->rawImage.get() != ownRaw);
    QCOMPARE(live->rawImage->height(), 2000);
    // The camera holds a plain pointer to the picture the live actions own. Both have to change
    // together, or the camera would go on drawing into the picture put aside.
    QCOMPARE(camera->rawImage, live->rawImage.get());
    auto *recording = bench->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    QVERIFY(recording->isScanModeEnabled());
    auto *stage = bench->find<VexaStageWidget>(QStringLiteral("stageWidget"));
    QVERIFY(stage && stage->isScanModeEnabled());
    // The number of frames sets the live lines, and the picture has twice as many: with 80 frames
    // its height goes from 2000 to 160.
    recording->findChild<QSpinBox *>(QStringLiteral("spinMaxFrames"))->setValue(H);
    QCOMPARE(camera->liveLines, H);
    QCOMPARE(live->rawImage->size(), QSize(W, 2 * H));

    // A whole scan into memory: the recorder is full after H lines, the scan stops and the window takes it.
    recording->setDataDirectory(m_home.dir->path());
    // Without time stamp and index the scan's file name is the bare name, and the save below can
    // be looked for as leaf.vnz.
    recording->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    recording->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    recording->findChild<QTextEdit *>(QStringLiteral("edScan"))->setPlainText(QStringLiteral("leaf"));
    window->workbench()->updateActions();
    QCOMPARE(action(*window, "actionCameraPlayPause")->text(), QStringLiteral("Scan"));
    QVERIFY(trigger(*window, "actionCameraPlayPause"));
    QTRY_VERIFY(scan->scan());
    // The scan can be there before the acquisition has come to rest, so the state is waited for
    // separately before anything is compared.
    QTRY_COMPARE(live->acquisitionState, 1);
    QCOMPARE(scan->scan()->lines, H);
    QVERIFY(scan->supportsMask());
    QVERIFY(scan->correctedScan());
    QVERIFY(scan->showCorrectedScan);
    QCOMPARE(scan->mask().size(), QSize(W, H));

    // The objects: those the project's own segmentation finds in the same scan, as bit 2.
    QVERIFY(action(*window, "actionMaskObjects")->isChecked());
    QVERIFY(action(*window, "actionMaskObjects")->isEnabled());
    // The reference is computed away from the camera: the project decides the same scan from disk
    // and its segmenter labels the objects. Each non-zero label must then meet a set object bit in
    // the live mask, and each zero a cleared one.
    QImage expected = VexaScanMask::blank(W, H, 0, 255);
    QImage *offline = project->decisionImage(0);
    QVERIFY(offline && project->segmenter);
    // A copy, so the segmenter works on a picture of the test's own and not on the one the project
    // keeps.
    const QImage decisions = offline->copy();
    QCOMPARE(project->segmenter->segmentEachForeground(decisions, &expected, VexaObjOutputIds, false), 0);
    QCOMPARE(expected.size(), QSize(W, H));
    qint64 objectPixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool object = expected.constScanLine(y)[x] != 0;
            // A bool adds as 0 or 1, so this counts the object pixels of the reference.
            objectPixels += object;
            QVERIFY2(bool(scan->mask().constScanLine(y)[x] & VexaScanMask::Object) == object,
                     qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
        }
    // Two empty masks would agree as well; the minimum makes sure there were objects to compare.
    QVERIFY(objectPixels > 200);
    QVERIFY(recording->isCompressionEnabled());

    // The dilation slider grows the objects by a square of side 2v + 1.
    auto *slider = bench->find<QSlider>(QStringLiteral("maskSlider"));
    QVERIFY(slider && slider->isEnabled());
    // A value of 2 gives a square of side 5. The expected mask is grown from objectsMask, the
    // objects before growth, so moving the slider must not add to an earlier growth.
    slider->setValue(2);
    QImage grown = VexaScanMask::blank(W, H, 0, 255);
    VexaScanMask kernel;
    QVERIFY(kernel.replaceObjects(&grown, scan->objectsMask, 2));
    QCOMPARE(bits(scan->mask(), VexaScanMask::Object), bits(grown, VexaScanMask::Object));
    QVERIFY(bits(grown, VexaScanMask::Object) > objectPixels);

    // Painted pixels over an object hold 3 and count once; unchecking "Draw mask" clears the painted bit.
    const QRect stroke(10, 50, 6, 6);
    paint(*window, stroke);
    QVERIFY(action(*window, "actionMaskDrawn")->isChecked());
    // The stroke is 6 by 6 pixels, and all 36 count as painted, also those lying on an object.
    QCOMPARE(bits(scan->mask(), VexaScanMask::Painted), qint64(36));
    int overlap = 0;
    for (int y = stroke.top(); y <= stroke.bottom(); ++y)
        for (int x = stroke.left(); x <= stroke.right(); ++x)
            overlap += scan->mask().constScanLine(y)[x] == 3;
    // The stroke has to touch an object, or the case of a pixel holding both bits would go
    // untested.
    QVERIFY(overlap > 0);
    action(*window, "actionMaskDrawn")->setChecked(false);
    QCOMPARE(bits(scan->mask(), VexaScanMask::Painted), qint64(0));
    // Clearing the painted bit must leave the other one alone: a pixel with 3 goes back to 2 and
    // not to 0.
    QCOMPARE(bits(scan->mask(), VexaScanMask::Object), bits(grown, VexaScanMask::Object));
    // Painted again, because the saved file is to be checked with both kinds of mask pixels in it.
    paint(*window, stroke);
    QCOMPARE(bits(scan->mask(), VexaScanMask::Painted), qint64(36));
    auto *view = bench->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    QCOMPARE(view->tool, MaskBrush);
    QVERIFY(view->labelsVisible);
    // Enlarged for the picture alone, with the events processed so the view is repainted before it
    // is grabbed, and set back afterwards.
    view->setScale(5.0);
    QCoreApplication::processEvents();
    save(window.get(), QStringLiteral("scan_in_memory_mask.png"));
    view->setScale(1.0);

    // Raw and corrected are the two copies already held; the frame view shows the one drawn, a line at a time.
    auto *frame = window->frameWidget;
    // Compared by address: the frame view works on the very cube the scan panel holds. Its picture
    // is W pixels by B bands, one line of the scan.
    QCOMPARE(frame->cube(), scan->correctedScan());
    QCOMPARE(frame->frameImage().size(), QSize(W, B));
    // A copy of its own, so it still shows the corrected frame after the view has drawn the raw
    // one.
    const QImage corrected = frame->frameImage().copy();
    action(*window, "actionCameraModeRaw")->setChecked(true);
    QVERIFY(!scan->showCorrectedScan);
    // The project's current cube has to follow the switch as well, so that the image view and the
    // frame view show the same copy.
    QCOMPARE(project->currentCube, scan->scan());
    QCOMPARE(frame->cube(), scan->scan());
    QVERIFY(frame->frameImage() != corrected);
    action(*window, "actionCameraModeCorrected")->setChecked(true);
    QVERIFY(scan->showCorrectedScan);
    QCOMPARE(project->currentCube, scan->correctedScan());
    QCOMPARE(frame->cube(), scan->correctedScan());

    // Saved compressed by the recording panel, read back from outside.
    const QString maskDump = m_home.dir->filePath(QStringLiteral("leaf_mask.u8"));
    // The value 3 takes in both bits, so the dump holds objects and stroke together, which is what
    // the compressed file is to keep.
    QVERIFY(dumpNonZero(scan->mask(), 3, maskDump));
    QCOMPARE(action(*window, "actionCameraRecordStop")->text(), QStringLiteral("Save"));
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QVERIFY(QFile::exists(m_home.dir->filePath(QStringLiteral("leaf.vnz"))));
    QString out;
    // The script gets the saved scan's name without extension, the original and the mask dump. It
    // prints the number of pixels kept first and the wavelengths from the third word on.
    const QString failure = runPython({QStringLiteral(VEXA_TEST_DIR "/oracle/compressed_scan.py"),
                                       m_home.dir->filePath(QStringLiteral("leaf")),
                                       m_home.dir->filePath(QStringLiteral("scan.vnf")), maskDump},
                                      &out);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // A pixel that is both object and painted is stored once, so the overlap is taken off. With
    // 300 object pixels and 10 of the 36 painted ones among them, 326 are expected.
    QCOMPARE(out.section(QLatin1Char(' '), 0, 0).toLongLong(), bits(grown, VexaScanMask::Object) + 36 - overlap);
    QCOMPARE(out.section(QLatin1Char(' '), 2), QStringLiteral("450,520,590,660,730,800"));

    // Leaving the scan view gives the camera its own pictures back and the panel drops its scan.
    action(*window, "actionAcqScanView")->setChecked(false);
    QCOMPARE(live->rawImage.get(), ownRaw);
    QCOMPARE(camera->rawImage, ownRaw);
    // Back to the 100 lines of the setting; the 80 belonged to the scan view.
    QCOMPARE(camera->liveLines, 100);
    QVERIFY(!scan->scan());
    QVERIFY(!recording->isScanModeEnabled());
    QVERIFY(!stage->isScanModeEnabled());
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    project->modified = false;
}

void TestScanMemory::compressionModeOverThreeScans()
{
    auto window = scanWindow();
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    const QDir dir(m_home.dir->path());
    const QStringList names{QStringLiteral("scan_a"), QStringLiteral("scan_b"), QStringLiteral("scan_c")};
    // Three scans of equal content, each with its white and dark reference: three parts with two
    // files each, so six copies per scan.
    for (const QString &name : names) {
        for (const char *part : {"", "_whiteref", "_darkref"})
            for (const char *ext : {".hdr", ".vnf"})
                QVERIFY(
                    QFile::copy(dir.filePath(QStringLiteral("scan%1%2").arg(QLatin1String(part), QLatin1String(ext))),
                                dir.filePath(name + QLatin1String(part) + QLatin1String(ext))));
        QVERIFY(project->addImage(name) >= 0);
    }
    window->projectActions()->fillFromProject();
    auto *panel = window->workbench()->find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    QListWidget *images = panel->imageList();
    QCOMPARE(images->count(), 3);
    // Whatever was selected after the list was filled is dropped first, so exactly the three rows
    // chosen below enter the mode.
    images->clearSelection();
    for (int row : {0, 1, 2})
        images->item(row)->setSelected(true);

    // The directory question, answered with a folder of its own inside the home.
    const QString target = dir.filePath(QStringLiteral("compressed"));
    // Created beforehand, so the dialog is given a folder that exists.
    QVERIFY(QDir().mkpath(target));
    QString caption;
    QVERIFY(enterCompressionMode(*window, target, &caption));
    QCOMPARE(caption, QStringLiteral("Directory to store compressed cubes in"));
    VexaCompressionMode *mode = window->liveActions()->compressionMode();
    VexaScanInMemory *scan = window->liveActions()->scanInMemory();
    // Canonical paths, since a temporary folder may be reached through a symbolic link and the
    // plain texts could then differ.
    QCOMPARE(QDir(mode->compressionDirectory).canonicalPath(), QDir(target).canonicalPath());
    QCOMPARE(window->shellActions()->modeWord, int(VexaMode::CompressionReview));
    QCOMPARE(mode->pendingCompressionRows.size(), 3);
    QCOMPARE(images->currentRow(), 0);
    QVERIFY(scan->scan() && scan->correctedScan() && scan->showCorrectedScan);
    // In ENVI headers 1 is the 8-bit type; the scan of 4-byte floats further down is the
    // counterpart that gets no mask.
    QCOMPARE(scan->scan()->dataType, 1);
    QVERIFY(!panel->acquisitionList()->item(0) || !(panel->acquisitionList()->item(0)->flags() & Qt::ItemIsEnabled));

    // The user saves the second scan first: it leaves the pending list and the third becomes current.
    images->setCurrentRow(1);
    // The scans are shown from memory, so no image of the project is the current one.
    QCOMPARE(project->currentImage, -1);
    const QRect painted[3] = {QRect(2, 3, 5, 4), QRect(10, 20, 8, 2), QRect(30, 70, 2, 10)};
    QStringList dumps;
    for (int i = 0; i < 3; ++i)
        dumps << dir.filePath(QStringLiteral("mask_%1.u8").arg(i));
    paint(*window, painted[1]);
    // Dumped before the save, because the save moves on to the next scan and the mask shown is
    // then that one's.
    QVERIFY(dumpNonZero(scan->mask(), 3, dumps[1]));
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QCOMPARE(images->currentRow(), 2);
    QVERIFY(images->item(1)->data(VexaCompressionMode::CompressedRole).toBool());
    // Rows 0 and 2 are still pending. The panel went forward to 2, although 0 comes first in the
    // list.
    QCOMPARE(mode->pendingCompressionRows.size(), 2);
    QCOMPARE(mode->pendingCompressionRows.first().row(), 0);

    // The last of the list saved: the first, still pending, is next.
    paint(*window, painted[2]);
    QVERIFY(dumpNonZero(scan->mask(), 3, dumps[2]));
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    // There is no row after 2, so the search for a pending scan starts again at the top.
    QCOMPARE(images->currentRow(), 0);
    auto *view = window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    paint(*window, painted[0]);
    view->setScale(4.0);
    QCoreApplication::processEvents();
    save(window.get(), QStringLiteral("compression_mode.png"));
    view->setScale(1.0);
    QVERIFY(dumpNonZero(scan->mask(), 3, dumps[0]));

    // The last pending scan saved: the mode ends, every item is enabled again and the marks are gone.
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QCOMPARE(window->shellActions()->modeWord, int(VexaMode::Labelling));
    QVERIFY(mode->pendingCompressionRows.isEmpty());
    QVERIFY(!scan->scan());
    for (int row = 0; row < 3; ++row) {
        QVERIFY(images->item(row)->flags() & Qt::ItemIsEnabled);
        QVERIFY(!images->item(row)->data(VexaCompressionMode::CompressedRole).toBool());
    }
    for (int i = 0; i < 3; ++i) {
        QString out;
        const QString failure = runPython({QStringLiteral(VEXA_TEST_DIR "/oracle/compressed_scan.py"),
                                           QDir(target).filePath(names[i]), dir.filePath(names[i] + ".vnf"), dumps[i]},
                                          &out);
        QVERIFY2(failure.isEmpty(), qPrintable(names[i] + QLatin1String(": ") + failure));
        // No classes were trained in this test, so the mask is the painted rectangle alone and the
        // number of pixels kept is its area.
        QCOMPARE(out.section(QLatin1Char(' '), 0, 0).toInt(), painted[i].width() * painted[i].height());
        // The scan's references went with it.
        QVERIFY(QFile::exists(QDir(target).filePath(names[i] + QLatin1String("_whiteref.hdr"))));
    }
    project->modified = false;
}

void TestScanMemory::uncompressibleScanStaysCurrent()
{
    // A float scan of the own format: shown, but without a mask, and the compressor refuses to save it.
    QFile data(m_home.dir->filePath(QStringLiteral("float.vnf")));
    QVERIFY(data.open(QIODevice::WriteOnly));
    // 8 samples, 5 lines and 2 bands make 80 floats, 320 bytes, which is what the header below
    // describes. Changing one means changing the other.
    const QVector<float> samples(8 * 5 * 2, 0.25f);
    data.write(reinterpret_cast<const char *>(samples.constData()), samples.size() * int(sizeof(float)));
    data.close();
    QFile header(m_home.dir->filePath(QStringLiteral("float.hdr")));
    QVERIFY(header.open(QIODevice::WriteOnly));
    // Data type 4 is ENVI's 32-bit float and byte order 0 its little-endian one, so the samples
    // can be written as they lie in memory on such a machine.
    header.write("ENVI\nsamples = 8\nlines = 5\nbands = 2\nheader offset = 0\ndata type = 4\ninterleave = bil\n"
                 "byte order = 0\nwavelength = {500, 600}\n");
    header.close();
    auto window = scanWindow();
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    QVERIFY(project->addImage(QStringLiteral("float")) >= 0);
    window->projectActions()->fillFromProject();
    QListWidget *images =
        window->workbench()->find<VexaImageListWidget>(QStringLiteral("imageListWidget"))->imageList();
    images->item(0)->setSelected(true);
    // Compressed into the home folder itself; the caption is not asked for here, so the helper's
    // pointer stays null.
    QVERIFY(enterCompressionMode(*window, m_home.dir->path()));
    VexaScanInMemory *scan = window->liveActions()->scanInMemory();
    QVERIFY(scan->scan());
    // The scan is loaded and shown, yet no mask can be drawn on it, so both mask actions have to
    // be off.
    QVERIFY(!scan->supportsMask());
    QVERIFY(!action(*window, "actionMaskDrawn")->isChecked() && !action(*window, "actionMaskObjects")->isChecked());
    QCOMPARE(window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"))->tool, VexaImageTool(1));

    // Attached right before the save, so the last message recorded comes from it and not from
    // entering the mode.
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    // Checked first, because last on an empty list is not allowed.
    QVERIFY(!messages.isEmpty());
    const QString message = messages.last().at(0).toString();
    QVERIFY2(message.startsWith(QLatin1String("Failed to save compressed cube: ")), qPrintable(message));
    QCOMPARE(message, QStringLiteral("Failed to save compressed cube: %1")
                          .arg(window->liveActions()->compressionMode()->lastErrorMessage.toHtmlEscaped()));
    // Without this the comparison above would also hold for a message that gives no reason.
    QVERIFY(!window->liveActions()->compressionMode()->lastErrorMessage.isEmpty());
    // A failed save must not go on to the next scan or end the mode: the user is still on the same
    // row, and nothing was left on disk.
    QCOMPARE(window->shellActions()->modeWord, int(VexaMode::CompressionReview));
    QCOMPARE(images->currentRow(), 0);
    QVERIFY(!QFile::exists(m_home.dir->filePath(QStringLiteral("float.vnz"))));

    // Leaving by hand: the list and the images mode come back.
    QVERIFY(trigger(*window, "actionExitCompressionMode"));
    QCOMPARE(window->shellActions()->modeWord, int(VexaMode::Labelling));
    QVERIFY(!scan->scan());
    // The list allows several rows to be selected again, as is needed to choose scans for the
    // mode.
    QCOMPARE(images->selectionMode(), QAbstractItemView::ExtendedSelection);
    project->modified = false;
}

void TestScanMemory::declinedReplacementKeepsTheScan()
{
    // Compressed into the data folder itself: the scan of the same name is there, and the user keeps it.
    auto window = scanWindow();
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    QVERIFY(project->addImage(QStringLiteral("scan")) >= 0);
    window->projectActions()->fillFromProject();
    QListWidget *images =
        window->workbench()->find<VexaImageListWidget>(QStringLiteral("imageListWidget"))->imageList();
    images->item(0)->setSelected(true);
    const QString original = m_home.dir->filePath(QStringLiteral("scan.vnf"));
    // Noted before the mode is entered, to show at the end that the refused save has left the
    // original's data file at its old size.
    const qint64 size = QFileInfo(original).size();
    QVERIFY(enterCompressionMode(*window, m_home.dir->path()));
    // Gives the scan a mask, so the save has pixels to keep and the refusal is about the name.
    paint(*window, QRect(1, 1, 3, 3));
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionCameraRecordStop"));
    QVERIFY(!messages.isEmpty());
    // The message carries the code, then the reason, with the quotation marks escaped because
    // messages are HTML.
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("Failed to save compressed cube: -2: Scan &quot;scan&quot; already exists"));
    QCOMPARE(window->liveActions()->compressionMode()->lastErrorCode, -2);
    QCOMPARE(window->shellActions()->modeWord, int(VexaMode::CompressionReview));
    QCOMPARE(images->currentRow(), 0);
    // The scan is still held with the mode on, so the user can go on working with it after the
    // refusal.
    QVERIFY(window->liveActions()->scanInMemory()->scan());
    QCOMPARE(QFileInfo(original).size(), size);
    // The existing scan is a .vnf, and the save would have made a .vnz. The clash is therefore
    // found by the scan's name, and no second file may appear beside the first.
    QVERIFY(!QFile::exists(m_home.dir->filePath(QStringLiteral("scan.vnz"))));
    QVERIFY(trigger(*window, "actionExitCompressionMode"));
    project->modified = false;
}

QTEST_MAIN(TestScanMemory)
#include "tst_scanmemory.moc"
