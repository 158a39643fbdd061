// Images in the window: adding files with reference scans among them, dropped folders per format, removing and
// renaming, the test flags (singly, by fraction, by pattern) and how the list draws them.

#include "support/ProjectFixture.h"
#include "vexa_paths.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QtTest>

// Runs the image list actions on a window fixture with prepared answers for the dialogs, then
// checks that the project and the list items agree. Flags are stored twice, in the project and in
// the item roles, so many tests compare both. init() gives each test a new window and no settings
// file.
class TestImageActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void addingFilesSkipsReferenceScans();
    void addingFilesThatExist();
    void droppedFoldersPerFormat_data();
    void droppedFoldersPerFormat();
    void droppedReferenceFileIsReported();
    void removingImages();
    void renamingRefusesTakenAndOutsideNames();
    void reversingFlagsEachImage();
    void fractionOfTestImages_data();
    void fractionOfTestImages();
    void selectingByPattern_data();
    void selectingByPattern();
    void listDrawsTheStatusColours();
    void contextMenuFollowsTheSelection();
    void crossValidationFlagsOnlyTheSavedSelection();
    void revealOpensTheImageFolder();

private:
    QTemporaryDir settingsDir;
    // Path of the settings file, passed on through the iniPath property and read back in
    // selectingByPattern().
    QString ini;
    std::unique_ptr<ProjectFixture> f;
};

void TestImageActions::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    ini = settingsDir.filePath(QStringLiteral("vexa.ini"));
    qApp->setProperty("iniPath", ini);
}

void TestImageActions::init()
{
    // Deleted so that values saved by one test cannot become the defaults of the next.
    QFile::remove(ini);
    f = std::make_unique<ProjectFixture>();
}

void TestImageActions::addingFilesSkipsReferenceScans()
{
    VEXA_REQUIRE_SCENES(f, 2);
    // The names differ only in case, so the two files stay apart only on a case-sensitive file
    // system.
    for (const char *name : {"whiteref", "WhiteRef"}) {
        QFile::copy(f->hdr(0), f->dir.filePath(QLatin1String(name) + QStringLiteral(".hdr")));
        QFile::copy(f->dir.filePath(QStringLiteral("scene0.raw")),
                    f->dir.filePath(QLatin1String(name) + QStringLiteral(".raw")));
    }
    f->makeProject(14, {});
    // In an ENVI project the reference names are ordinary scans.
    QVERIFY(!VexaProjectActions::isReferenceFile(14, f->dir.filePath(QStringLiteral("whiteref.hdr"))));
    // The format is switched in place, so the same folder is now judged by the rules of format 19.
    f->bench->project()->formatId = 19;
    const QString white = f->dir.filePath(QStringLiteral("whiteref.hdr"));
    f->prompts.answer(QStringList{f->hdr(0), white, f->dir.filePath(QStringLiteral("WhiteRef.hdr"))});
    f->actions->on_actionFileAddImages_triggered();
    // Of the three paths only whiteref.hdr is skipped; WhiteRef.hdr passes, so the comparison of
    // names respects case.
    QCOMPARE(f->countLines(QStringLiteral("Skipping")), 1);
    QCOMPARE(f->countLines(QStringLiteral("<font color=\"yellow\">Skipping %1 </font>(use ENVI project type to open "
                                          "correction and raw files)")
                               .arg(white)),
             1);
    QCOMPARE(f->prompts.questions().first().kind, QStringLiteral("openMany"));
    // The file dialog starts in the project's data directory.
    QCOMPARE(f->prompts.questions().first().text, f->dir.path());

    // Every path skipped: nothing new, no row selected.
    f->log.clear();
    f->images->clearSelection();
    const int before = f->images->count();
    f->prompts.answer(QStringList{white});
    f->actions->on_actionFileAddImages_triggered();
    QCOMPARE(f->images->count(), before);
    QVERIFY(f->images->selectedItems().isEmpty());
}

void TestImageActions::addingFilesThatExist()
{
    VEXA_REQUIRE_SCENES(f, 3);
    VexaProject *project = f->makeProject(14, {});
    f->prompts.answer(QStringList{f->hdr(0), f->hdr(1)});
    f->actions->on_actionFileAddImages_triggered();
    QCOMPARE(project->imageNames(), QStringList({"scene0", "scene1"}));
    QCOMPARE(f->images->count(), 2);
    // The image added last becomes the current one.
    QCOMPARE(f->images->currentRow(), 1);
    QCOMPARE(f->views->imageViewKind, 2);

    // One known and one new file: the known one is reported, and the new one must still be added.
    f->prompts.answer(QStringList{f->hdr(0), f->hdr(2)});
    f->actions->on_actionFileAddImages_triggered();
    QCOMPARE(f->countLines(QStringLiteral("<font color=\"yellow\">Image already exists:</font> 'scene0'")), 1);
    QCOMPARE(project->imageNames(), QStringList({"scene0", "scene1", "scene2"}));
    QCOMPARE(f->images->item(2)->text(), QStringLiteral("scene2"));
    QCOMPARE(f->images->currentRow(), 2);

    // A missing data directory is reported and asked for; a cancelled choice asks for no image file.
    project->dataDir = f->dir.filePath(QStringLiteral("gone"));
    // No answer is queued here, so the folder question counts as cancelled and exactly one
    // question is added.
    const int asked = f->prompts.questions().size();
    f->actions->on_actionFileAddImages_triggered();
    QCOMPARE(f->countLines(QStringLiteral("Data directory not accessible")), 1);
    QCOMPARE(f->prompts.questions().size(), asked + 1);
    QCOMPARE(f->prompts.questions().last().kind, QStringLiteral("dir"));

    // An empty one (a new project's) likewise; the images are then asked for from the directory chosen, in the
    // same action, and named from there (the project holds that scene already).
    project->dataDir.clear();
    // Answers are used in the order they are queued: the folder first, then the files.
    f->prompts.answer(f->dir.path());
    f->prompts.answer(QStringList{f->hdr(0)});
    f->actions->on_actionFileAddImages_triggered();
    QCOMPARE(f->countLines(QStringLiteral("<b><font color=\"red\">Data directory not accessible ''</font></b>")), 1);
    // One question from the cancelled attempt plus the folder and file questions of this one.
    QCOMPARE(f->prompts.questions().size(), asked + 3);
    QCOMPARE(f->prompts.questions().at(asked + 1).kind, QStringLiteral("dir"));
    QCOMPARE(f->prompts.questions().at(asked + 2).kind, QStringLiteral("openMany"));
    QCOMPARE(f->prompts.questions().at(asked + 2).text, f->dir.path());
    QCOMPARE(project->dataDir, f->dir.path());
    // The log was not cleared, so the duplicate reported earlier in this test counts as well.
    QCOMPARE(f->countLines(QStringLiteral("<font color=\"yellow\">Image already exists:</font> 'scene0'")), 2);
    QVERIFY(f->prompts.allAnswersUsed());
}

void TestImageActions::droppedFoldersPerFormat_data()
{
    QTest::addColumn<int>("formatId");
    QTest::addColumn<QStringList>("names");
    // The expected order ignores case. A case-sensitive sort would put B before a, and
    // whiteReference before whiteref.
    const QStringList hdr{"drop/a", "drop/B", "drop/whiteref", "drop/whiteReference"};
    QTest::newRow("Senop: every header, any case") << 8 << hdr;
    QTest::newRow("ENVI") << 14 << hdr;
    // The two formats leave out different names: this one whiteReference, format 19 whiteref.
    QTest::newRow("Headwall drops its references") << 10 << QStringList{"drop/a", "drop/B", "drop/whiteref"};
    QTest::newRow("own format drops its references") << 19 << QStringList{"drop/a", "drop/B", "drop/whiteReference"};
    QTest::newRow("Cubert") << 4 << QStringList{"drop/c"};
    QTest::newRow("Cubert CU3") << 20 << QStringList{"drop/c"};
    QTest::newRow("MAT") << 5 << QStringList{"drop/d"};
    QTest::newRow("Cubert TIFF") << 11 << QStringList{"drop/e"};
    QTest::newRow("Silios") << 15 << QStringList{"drop/e"};
    QTest::newRow("multi-lens JPEG") << 22 << QStringList{"drop/f"};
    // For this format and the two below, the dropped folder is itself the scan, so its own name is
    // expected and not those of its files.
    QTest::newRow("SpecIm: the folder itself") << 1 << QStringList{"drop"};
    QTest::newRow("TIFF stack") << 6 << QStringList{"drop"};
    QTest::newRow("Spectrocam") << 12 << QStringList{"drop"};
}

void TestImageActions::droppedFoldersPerFormat()
{
    QFETCH(int, formatId);
    QFETCH(QStringList, names);
    // Creates drop along with sub. The empty subfolder must not appear among the names.
    QDir(f->dir.path()).mkpath(QStringLiteral("drop/sub"));
    for (const char *name :
         {"a.hdr", "B.HDR", "c.cu3", "d.mat", "e.tiff", "f.jpg", "whiteref.hdr", "whiteReference.hdr", "notes.txt"}) {
        QFile file(f->dir.filePath(QStringLiteral("drop/") + QLatin1String(name)));
        // Opening for writing creates an empty file, which is enough because the expected names
        // follow from file names and format alone.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto *project = new VexaProject(formatId, f->bench.get());
    project->dataDir = f->dir.path();
    f->actions->replaceProject(project);
    QList<QUrl> urls{QUrl::fromLocalFile(f->dir.filePath(QStringLiteral("drop")))};
    QCOMPARE(f->actions->getListOfScanFilenames(urls), names);
    // Reference scans found inside a dropped folder are left out silently;
    // droppedReferenceFileIsReported() covers those dropped directly.
    QCOMPARE(f->countLines(QStringLiteral("Skipping")), 0);
}

void TestImageActions::droppedReferenceFileIsReported()
{
    for (const char *name : {"x.hdr", "whiteref.hdr", "y.raw"}) {
        QFile file(f->dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    auto *project = new VexaProject(19, f->bench.get());
    project->dataDir = f->dir.path();
    f->actions->replaceProject(project);
    QList<QUrl> urls;
    for (const char *name : {"x.hdr", "whiteref.hdr", "y.raw"})
        urls << QUrl::fromLocalFile(f->dir.filePath(QLatin1String(name)));
    // Only the header gives a scan, named relative to the data directory and without its
    // extension.
    QCOMPARE(f->actions->getListOfScanFilenames(urls), QStringList{"x"});
    QCOMPARE(f->countLines(QStringLiteral("Skipping whiteref.hdr ")), 1);
}

void TestImageActions::removingImages()
{
    VEXA_REQUIRE_SCENES(f, 3);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(3));
    // The rows are not adjacent on purpose: once row 0 is gone, scene2 moves from row 2 to row 1,
    // so removing by the old numbers in rising order would miss it.
    f->select({0, 2});
    f->actions->on_actionFileRemoveImages_triggered();
    QCOMPARE(project->imageNames(), QStringList{"scene1"});
    QCOMPARE(f->images->count(), 1);
    QCOMPARE(f->images->item(0)->text(), QStringLiteral("scene1"));
    // Images are removed without asking for confirmation.
    QCOMPARE(f->prompts.questions().size(), 0);

    f->select({0});
    f->actions->on_actionFileRemoveImages_triggered();
    QVERIFY(project->images.isEmpty());
    QCOMPARE(f->images->count(), 0);
    // With the last image gone, the current index and the band count both return to -1, meaning
    // none.
    QCOMPARE(f->views->currentImageIndex, -1);
    QCOMPARE(project->bandCount, -1);
}

void TestImageActions::renamingRefusesTakenAndOutsideNames()
{
    VEXA_REQUIRE_SCENES(f, 2);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(2));
    // The first name belongs to another image, and the second leads out of the data directory.
    for (const QString &name : {QStringLiteral("scene0"), QStringLiteral("../elsewhere")}) {
        f->select({1});
        f->prompts.answer(name);
        f->actions->on_actionEditImageName_triggered();
        // The name is escaped because the log line is HTML.
        QCOMPARE(f->countLines(QStringLiteral("<font color=\"red\">Cannot change image name to '%1'</font>")
                                   .arg(name.toHtmlEscaped())),
                 1);
        QCOMPARE(project->imageName(1), QStringLiteral("scene1"));
    }
    QCOMPARE(f->prompts.questions().first().title, QStringLiteral("Change image name"));
    f->select({1});
    f->prompts.answer(QStringLiteral("renamed"));
    f->actions->on_actionEditImageName_triggered();
    QCOMPARE(project->imageName(1), QStringLiteral("renamed"));
    QCOMPARE(f->images->item(1)->text(), QStringLiteral("renamed"));
    // The renamed row stays current.
    QCOMPARE(f->images->currentRow(), 1);
}

void TestImageActions::reversingFlagsEachImage()
{
    VEXA_REQUIRE_SCENES(f, 4);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(4));
    f->select({1, 3});
    f->actions->on_actionFlagImageAsTest_triggered();
    // A mixed selection turns image by image; the image left out keeps its flag.
    f->select({0, 1, 2});
    f->actions->on_actionSetImageAsTest_triggered();
    // After flagging 1 and 3, reversing 0, 1 and 2 sets 0 and 2 and clears 1, while 3 was not
    // selected and stays set.
    const QList<bool> expected{true, false, true, true};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(project->isTestImage(i), expected.at(i));
        QCOMPARE(f->images->item(i)->data(TestRole).toBool(), expected.at(i));
    }
}

void TestImageActions::fractionOfTestImages_data()
{
    QTest::addColumn<double>("fraction");
    // The count is rounded up: 0.3 of 7 is 2.1 and gives 3 test images, where rounding to nearest
    // would give 2.
    QTest::newRow("0.3 of 7") << 0.3;
    QTest::newRow("none") << 0.0;
    QTest::newRow("all") << 1.0;
    QTest::newRow("0.7 of 7") << 0.7;
}

void TestImageActions::fractionOfTestImages()
{
    QFETCH(double, fraction);
    VEXA_REQUIRE_SCENES(f, 7);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(7));
    f->select({0, 1, 2, 3, 4, 5, 6});
    f->prompts.answer(fraction);
    f->actions->on_actionFlagPercImagesAsTesting_triggered();
    QCOMPARE(f->prompts.questions().first().title, QStringLiteral("Fraction of test scans [0,1)"));
    QByteArray expected;
    // The expected count comes from the Python oracle, so the test does not repeat the rounding it
    // checks.
    QCOMPARE(f->runOracle({QStringLiteral("ceil"), QStringLiteral("7"), QString::number(fraction)}, &expected), 0);
    int tests = 0;
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(f->images->item(i)->data(TestRole).toBool(), project->isTestImage(i));
        tests += project->isTestImage(i) ? 1 : 0;
    }
    QCOMPARE(tests, expected.trimmed().toInt());
    // The action keeps the fraction as a float, so the double is narrowed before comparing; 0.3
    // differs between the two types.
    QCOMPARE(f->actions->testImageFraction, float(fraction));
}

void TestImageActions::selectingByPattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QList<int>>("kept");
    QTest::addColumn<QString>("line");
    // The test flags rows 1 and 3 beforehand, so this keyword keeps those two and the next one
    // keeps the other three.
    QTest::newRow("test images") << ":test" << false << QList<int>{1, 3}
                                 << "Selected 2 (test) images from the initial 5 image selection";
    QTest::newRow("training images") << ":train" << false << QList<int>{0, 2, 4}
                                     << "Selected 3 (training) images from the initial 5 image selection";
    QTest::newRow("pattern, any case") << "SCENE[24]" << false << QList<int>{2, 4}
                                       << "Selected 2 (SCENE[24]) images from the initial 5 image selection";
    // Only scene3 ends in e3, and a single hit must be logged as "image", not "images".
    QTest::newRow("one image") << "e3$" << false << QList<int>{3}
                               << "Selected 1 (e3$) image from the initial 5 image selection";
    QTest::newRow("pattern, case counts")
        << "SCENE[24]" << true << QList<int>{} << "No images matching the pattern 'SCENE[24]' found. Deselecting all.";
    // The open bracket makes the expression invalid. It is handled like a pattern without a match:
    // the selection is cleared and the same line is logged.
    QTest::newRow("invalid expression") << "scene(" << false << QList<int>{}
                                        << "No images matching the pattern 'scene(' found. Deselecting all.";
}

void TestImageActions::selectingByPattern()
{
    QFETCH(QString, pattern);
    QFETCH(bool, caseSensitive);
    QFETCH(QList<int>, kept);
    QFETCH(QString, line);
    VEXA_REQUIRE_SCENES(f, 5);
    f->makeProject(14, ProjectFixture::sceneNames(5));
    f->select({1, 3});
    f->actions->on_actionFlagImageAsTest_triggered();
    f->select({0, 1, 2, 3, 4});
    // The callback stands in for the user: it fills in the dialog and returns its result code.
    // findChild() returns null when nothing fits, so the dialog must contain a line edit and a
    // check box.
    f->prompts.answerDialog([&](QDialog &dialog) {
        dialog.findChild<QLineEdit *>()->setText(pattern);
        dialog.findChild<QCheckBox *>()->setChecked(caseSensitive);
        return int(QDialog::Accepted);
    });
    f->actions->on_actionSetFlagsByRegex_triggered();
    QCOMPARE(f->prompts.questions().last().title, QStringLiteral("Select images"));
    QList<int> rows;
    for (int i = 0; i < 5; ++i)
        if (f->images->item(i)->isSelected())
            rows << i;
    QCOMPARE(rows, kept);
    QCOMPARE(f->countLines(line.toHtmlEscaped()), 1);
    // Read back from the file on disk. Both values are stored for every data row, including those
    // where nothing matched.
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("patternSelection/pattern")).toString(), pattern);
    QCOMPARE(settings.value(QStringLiteral("patternSelection/caseSensitive")).toBool(), caseSensitive);
}

void TestImageActions::listDrawsTheStatusColours()
{
    VEXA_REQUIRE_SCENES(f, 6);
    f->makeProject(14, ProjectFixture::sceneNames(6));
    f->select({1, 4});
    f->actions->on_actionFlagImageAsTest_triggered();
    // These roles are set on the items directly, without the project, so the test depends only on
    // how the delegate draws them.
    f->images->item(2)->setData(InvalidRole, true);
    f->images->item(3)->setData(TemplateRole, true);
    f->images->item(4)->setData(CrossValidationRole, true);
    f->images->item(5)->setData(SamplesRole, true);
    // Only row 2 stays selected, so the other rows show their unselected colours.
    f->select({2});
    f->root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f->root));
    // The viewport is grabbed, not the whole list, because visualItemRect() returns viewport
    // coordinates, which then serve as pixel positions in the picture.
    const QImage grab = f->images->viewport()->grab().toImage();
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(f->imageListWidget->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/image_list_flags.png")));

    // The background at the right end of a row (past its text); the text colour is the one farthest from that
    // background, since the edges of the glyphs are blended into it.
    auto rowRect = [&](int row) { return f->images->visualItemRect(f->images->item(row)); };
    auto background = [&](int row) {
        const QRect r = rowRect(row);
        return grab.pixelColor(r.right() - 2, r.center().y());
    };
    auto textColour = [&](int row) {
        const QRect r = rowRect(row);
        const QColor bg = background(row);
        QColor best = bg;
        int farthest = 0;
        // Only the first 60 pixels of the row are searched, so the text has to start within them.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x < r.left() + 60; ++x) {
                const QColor c = grab.pixelColor(x, y);
                // The distance is the sum of the three channel differences; pure green on white
                // gives 255 + 0 + 255 = 510.
                const int d = qAbs(c.red() - bg.red()) + qAbs(c.green() - bg.green()) + qAbs(c.blue() - bg.blue());
                // If no pixel differs, the background itself is returned, so a row without visible
                // text fails the comparison.
                if (d > farthest) {
                    farthest = d;
                    best = c;
                }
            }
        return best;
    };
    const QColor base = QApplication::palette().color(QPalette::Base);
    QCOMPARE(background(0), base);
    QCOMPARE(textColour(1), QColor(Qt::green));
    // Selected coloured rows take their colour as background.
    QCOMPARE(background(2), QColor(Qt::red));
    QCOMPARE(textColour(3), QColor(Qt::cyan));
    // Row 4 carries both the test and the cross-validation flag; the latter sets the background
    // even though the row is not selected.
    QCOMPARE(background(4), QColor(0, 73, 107));
    QCOMPARE(textColour(4), QColor(0, 255, 128));
    // A default option and an invalid index must still give a usable width.
    QCOMPARE(f->images->itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()).width(), 100);
}

void TestImageActions::contextMenuFollowsTheSelection()
{
    VEXA_REQUIRE_SCENES(f, 3);
    f->makeProject(14, ProjectFixture::sceneNames(3));
    QAction *flag = f->bench->action(QStringLiteral("actionSetImageAsTest"));
    QAction *remove = f->bench->action(QStringLiteral("actionFileRemoveImages"));
    struct Case {
        QList<int> selected;
        QList<int> tests;
        QString text;
    };
    // A selection that is all training offers flagging as test and one that is all test offers
    // training; a mixed or empty selection offers the reversal.
    const Case cases[] = {{{}, {}, "Reverse test image flag"},
                          {{0, 1}, {}, "Flag images as test"},
                          {{0, 1}, {0, 1}, "Flag images as training"},
                          {{0, 1}, {1}, "Reverse test image flag"}};
    for (const Case &c : cases) {
        // All three rows are set in each round, so flags from the previous case do not carry over.
        for (int i = 0; i < 3; ++i)
            f->actions->setImageTestFlag(i, c.tests.contains(i));
        f->select(c.selected);
        // The caller owns the menu. Deleting it leaves the actions alive, since they belong to the
        // window.
        std::unique_ptr<QMenu> menu(f->actions->createImagesContextMenu());
        QCOMPARE(menu->title(), QStringLiteral("Context menu"));
        // The wording is updated while the menu is built, so it is checked only after that.
        QCOMPARE(flag->text(), c.text);
        QVERIFY(remove->isEnabled());
        QVERIFY(menu->actions().contains(f->bench->action(QStringLiteral("actionImportLabelImage"))));
        // The compress action exists in the window but is left out of the menu for this project.
        QVERIFY(!menu->actions().contains(f->bench->action(QStringLiteral("actionCompressScans"))));
    }
    // While a cross-validation session runs, images of its set cannot be removed.
    f->select({0});
    // Installed before the menu is created, because that is when the remove action is enabled or
    // disabled.
    f->actions->crossValidationActive = [] { return true; };
    std::unique_ptr<QMenu> menu(f->actions->createImagesContextMenu());
    QVERIFY(!remove->isEnabled());
}

void TestImageActions::crossValidationFlagsOnlyTheSavedSelection()
{
    VEXA_REQUIRE_SCENES(f, 4);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(4));
    f->actions->setImageTestFlag(0, true);
    f->actions->setImageTestFlag(3, true);
    f->select({0, 1, 2});
    // The given names decide, not the selected rows: scene0 loses its flag, scene1 gains one,
    // scene2 stays without, and scene3 keeps its flag although it is not selected.
    f->actions->flagImagesAsTest({QStringLiteral("scene1"), QStringLiteral("scene3")});
    const bool expected[] = {false, true, false, true};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(project->isTestImage(i), expected[i]);
        QCOMPARE(f->images->item(i)->data(TestRole).toBool(), expected[i]);
    }
    f->actions->flagImagesAsInvalid({QStringLiteral("scene2")});
    QVERIFY(project->isImageInvalid(2) && !project->isImageInvalid(1));
    QVERIFY(f->images->item(2)->data(InvalidRole).toBool());
    // Takes no names: the invalid mark set just before must disappear from the project and from
    // the list item.
    f->actions->unflagImagesAsInvalid();
    QVERIFY(!project->isImageInvalid(2) && !f->images->item(2)->data(InvalidRole).toBool());
}

// Receives the URLs the desktop services would hand to the file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot, because QDesktopServices calls the handler by its method name.
    void open(const QUrl &url) { urls.append(url); }
};

void TestImageActions::revealOpensTheImageFolder()
{
    VEXA_REQUIRE_SCENES(f, 1);
    f->makeProject(14, ProjectFixture::sceneNames(1));
    QCOMPARE(f->views->currentImageIndex, 0);
    UrlCatcher catcher;
    // While this is registered, file URLs go to the catcher and no file manager opens during the
    // test.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    f->actions->on_actionRevealImageInExplorer_triggered();
    // A data directory that is gone opens nothing.
    f->bench->project()->dataDir = f->dir.filePath(QStringLiteral("gone"));
    f->actions->on_actionRevealImageInExplorer_triggered();
    // The handler is removed before the comparison, because a failing QCOMPARE leaves the function
    // at once and would skip the removal.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // Two triggers but one URL, as the second found no directory. The path is canonical, so a
    // temporary folder reached through a symbolic link still compares equal.
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(f->dir.path()).canonicalFilePath())});
}

QTEST_MAIN(TestImageActions)
#include "tst_imageactions.moc"
