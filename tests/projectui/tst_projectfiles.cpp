// Project files from the window: a project saved and opened again keeps its images, flags and labels; the file is
// the container an independent reader decodes; damaged files are refused without being written over later; the
// recent-projects list and the quit question.

#include "project/VexaContainer.h"
#include "support/ProjectFixture.h"
#include "vexa_paths.h"

#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QtTest>

// Each test drives the project window's actions through a ProjectFixture. Answers queued in
// f->prompts feed the dialogs before an action is triggered; afterwards the test reads back the
// questions asked, the log lines, the state of the actions and the files on disk. initTestCase()
// fixes the settings path once, and init() removes that file and builds a new fixture before each
// test function and each data row, so stored settings do not carry over. Two tests also run a
// Python script that encodes or decodes the container independently of the C++ code.
class TestProjectFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTripThroughTheWindow();
    void modelsOnlySaveKeepsTheProjectModified();
    void damagedFilesAreRefusedAndNeverOverwritten_data();
    void damagedFilesAreRefusedAndNeverOverwritten();
    void unreadableBodyLeavesNoPathToSaveOver();
    void missingFileNamedByRequest();
    void modifiedProjectIsOfferedForSavingBeforeOpen();
    void recentProjects();
    void quitAsksOnlyForModifiedProjects();

private:
    // Belongs to the test object and not to the fixture, so the ini path stays valid while
    // fixtures are replaced. The directory is deleted with the test object.
    QTemporaryDir settingsDir;
    QString ini;
    std::unique_ptr<ProjectFixture> f;
    // The key in base 16 with no 0x prefix, passed to the Python container script as a
    // command-line argument.
    QString keyHex() const { return QString::number(VexaContainer::defaultProjectKey(), 16); }
};

void TestProjectFiles::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    ini = settingsDir.filePath(QStringLiteral("vexa.ini"));
    // Published on the application object before init() builds the first fixture. recentProjects()
    // later reads the stored list from this same path.
    qApp->setProperty("iniPath", ini);
}

void TestProjectFiles::init()
{
    QFile::remove(ini);
    // make_unique finishes before the assignment destroys the previous fixture, so the old and the
    // new one exist together for a moment.
    f = std::make_unique<ProjectFixture>();
}

void TestProjectFiles::roundTripThroughTheWindow()
{
    VEXA_REQUIRE_SCENES(f, 3);
    VexaProject *project = f->makeProject(14, {"scene0", "scene1", "scene2"});
    QCOMPARE(f->images->count(), 3);
    // Only row 1 is flagged, so the check after reopening can tell a kept flag from one that moved
    // to a neighbour or spread to the other images.
    f->select({1});
    f->actions->on_actionFlagImageAsTest_triggered();
    QImage labels(16, 12, QImage::Format_Indexed8);
    // An indexed image needs a colour table that covers the indexes used. Taking it from the
    // project keeps indexes 1 and 2 tied to the project's own labels.
    labels.setColorTable(project->labelImage(0).colorTable());
    labels.fill(0);
    // Row 4 gets 1 at odd x and 2 at even x, so x = 3..8 reads 1, 2, 1, 2, 1, 2 and the other
    // pixels stay 0. A shifted, transposed or merged label image would not match this pattern.
    for (int x = 3; x < 9; ++x)
        labels.setPixel(x, 4, x % 2 ? 1 : 2);
    project->setImageLabelImage(0, labels);
    // The current image is part of what must survive: after reopening, the index and the list row
    // are both expected to be 2.
    f->select({2});
    project->modified = true;

    // The first save asks for a name, the next one writes silently to the same file.
    const QString path = f->dir.filePath(QStringLiteral("round.vexa"));
    f->prompts.answer(path);
    f->actions->on_actionFileSaveProject_triggered();
    QCOMPARE(f->prompts.questions().size(), 1);
    QCOMPARE(f->prompts.questions().at(0).title, QStringLiteral("Save project"));
    QVERIFY(!project->isModified());
    QCOMPARE(f->countLines(QStringLiteral("Project saved to '%1'").arg(path)), 1);
    // Marked modified again so that there is something to save. No second answer is queued, and
    // the unchanged question count shows that the known path was used.
    project->modified = true;
    f->actions->on_actionFileSaveProject_triggered();
    QCOMPARE(f->prompts.questions().size(), 1);
    QCOMPARE(f->countLines(QStringLiteral("Project saved to")), 2);

    // An independent reader of the container finds the newest body behind a compressed, digested payload.
    QProcess py;
    const QString body = f->dir.filePath(QStringLiteral("round.body"));
    // The script decodes the container at path, writes the plain body to a file and prints the
    // flags on standard output. The body can then be checked without going through the project's
    // own reader.
    py.start(ProjectFixture::python(), {QStringLiteral(VEXA_TEST_DIR "/../project/container_oracle.py"),
                                        QStringLiteral("decode"), keyHex(), path, body});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    QCOMPARE(QString::fromLatin1(py.readAllStandardOutput()).trimmed(), QStringLiteral("flags=5"));
    QFile bodyFile(body);
    QVERIFY(bodyFile.open(QIODevice::ReadOnly));
    QDataStream s(&bodyFile);
    QString tag;
    // The body opens with a string in QDataStream form: a 4-byte length, then UTF-16 text. The six
    // characters of the tag take 4 + 12 = 16 bytes.
    s >> tag;
    QCOMPARE(tag, QStringLiteral("VEXA17"));

    // Opened again (no question: the project is saved), names, flags and label pixels are those saved.
    f->actions->replaceProject(new VexaProject(19, f->bench.get()));
    // The list and the path are emptied first, so what the checks below find can only have come
    // from the file and not from the project saved above.
    f->actions->fillFromProject();
    QCOMPARE(f->images->count(), 0);
    QVERIFY(f->actions->projectPath.isNull());
    f->prompts.answer(path);
    f->actions->on_actionFileOpenProject_triggered();
    // Opening puts a new project on the bench, so the pointer is fetched again instead of reusing
    // the one from before the save.
    VexaProject *opened = f->bench->project();
    QVERIFY(opened);
    QCOMPARE(opened->imageNames(), QStringList({"scene0", "scene1", "scene2"}));
    QCOMPARE(f->images->count(), 3);
    for (int i = 0; i < 3; ++i) {
        // The flag is checked in the project and in the list item's TestRole data, because the
        // list keeps its own copy for display.
        QCOMPARE(opened->isTestImage(i), i == 1);
        QCOMPARE(f->images->item(i)->data(TestRole).toBool(), i == 1);
        QCOMPARE(f->images->item(i)->text(), opened->imageName(i));
    }
    const QImage back = opened->labelImage(0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(back.pixelIndex(x, y), labels.pixelIndex(x, y));
    QCOMPARE(f->views->currentImageIndex, 2);
    QCOMPARE(f->images->currentRow(), 2);
    QCOMPARE(f->actions->projectPath, path);
    QCOMPARE(f->countLines(QStringLiteral("<b>Project loaded</b> from '%1', type: ENVI, 3 images").arg(path)), 1);
    QVERIFY(f->prompts.allAnswersUsed());
}

void TestProjectFiles::modelsOnlySaveKeepsTheProjectModified()
{
    VEXA_REQUIRE_SCENES(f, 2);
    VexaProject *project = f->makeProject(14, {"scene0", "scene1"});
    project->modified = true;
    const QString path = f->dir.filePath(QStringLiteral("models.vexa"));
    // A list answer gives the save dialog both the file name and the chosen filter. The filter is
    // what turns this into a models-only save.
    f->prompts.answer(QStringList{path, QStringLiteral("Vantelor Vexa models (*.vexa)")});
    f->actions->on_actionFileSaveProjectAs_triggered();
    QVERIFY(QFile::exists(path));
    QCOMPARE(f->actions->projectPath, path);
    // The file lacks the images' data, so quitting must still warn.
    QVERIFY(project->isModified());
    int result = 0;
    // The file is read directly, outside the window and with no bench, so the result shows what
    // was written and not what the window still holds. The caller owns the returned project.
    std::unique_ptr<VexaProject> read(
        VexaProject::readFile(path, VexaContainer::defaultProjectKey(), nullptr, &result, nullptr));
    QVERIFY(read);
    // One image is expected here although the project has two; the full save below brings the
    // count to 2.
    QCOMPARE(read->images.size(), 1);

    // The next plain save writes the whole project into that file.
    f->actions->on_actionFileSaveProject_triggered();
    // No answer was queued for this save: Save As had already recorded the path. The flag clears
    // now because the images are in the file too.
    QVERIFY(!project->isModified());
    // reset() receives the newly read project before it deletes the old one, so the two reads do
    // not disturb each other.
    read.reset(VexaProject::readFile(path, VexaContainer::defaultProjectKey(), nullptr, &result, nullptr));
    QVERIFY(read);
    QCOMPARE(read->images.size(), 2);
}

// Each row gives the byte to damage, the exact text of the message box and the log line. The '%1'
// in the log line is filled with the full path in the test, while the box shows only the file
// name.
void TestProjectFiles::damagedFilesAreRefusedAndNeverOverwritten_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("logLine");
    // The box says why as the log line does, without sending the user to the log.
    QTest::newRow("changed byte after the header")
        << 30
        << "Error while loading file.\n\n'damaged.vexa' is damaged: its contents fail the file's integrity check "
           "(error -4)."
        << "Error opening file '%1' (error -4)";
    // Byte 0 lies in the file's prefix, so this file is refused as a foreign format and no error
    // number is given, unlike a failed integrity check.
    QTest::newRow("wrong prefix") << 0 << "Wrong file format."
                                  << "Error opening file '%1': Wrong file format.";
}

void TestProjectFiles::damagedFilesAreRefusedAndNeverOverwritten()
{
    QFETCH(int, offset);
    QFETCH(QString, boxText);
    QFETCH(QString, logLine);
    VEXA_REQUIRE_SCENES(f, 1);
    VexaProject *project = f->makeProject(14, {"scene0"});
    const QString good = f->dir.filePath(QStringLiteral("good.vexa"));
    f->prompts.answer(good);
    f->actions->on_actionFileSaveProject_triggered();

    QFile in(good);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    in.close();
    // XOR with a non-zero value changes the byte whatever it was, for example 0x00 becomes 0x5A.
    // The file length stays the same, so only the content is wrong.
    bytes[offset] = char(bytes.at(offset) ^ 0x5A);
    // The file name must stay 'damaged.vexa', because the expected box text in the data rows
    // spells it out.
    const QString damaged = f->dir.filePath(QStringLiteral("damaged.vexa"));
    QFile out(damaged);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    f->actions->loadProjectFromFile(damaged);
    const auto &questions = f->prompts.questions();
    QCOMPARE(questions.last().title, QStringLiteral("Cannot open project file"));
    QCOMPARE(questions.last().text, boxText);
    QCOMPARE(f->countLines(logLine.arg(damaged)), 1);
    // The project and its file stay; a plain save goes to the good file and leaves the damaged one alone.
    QCOMPARE(f->bench->project(), project);
    // A failed load must leave projectPath alone. If it took the damaged path, the plain save
    // below would write over that file.
    QCOMPARE(f->actions->projectPath, good);
    project->modified = true;
    f->actions->on_actionFileSaveProject_triggered();
    QFile check(damaged);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), bytes);
    // Two lines: one from the first save and one from the save after the failed load, both naming
    // the good file.
    QCOMPARE(f->countLines(QStringLiteral("Project saved to '%1'").arg(good)), 2);
}

void TestProjectFiles::unreadableBodyLeavesNoPathToSaveOver()
{
    // A sound container around a body that is not a project.
    const QString plain = f->dir.filePath(QStringLiteral("garbage.body"));
    QFile body(plain);
    QVERIFY(body.open(QIODevice::WriteOnly));
    body.write(QByteArray("not a project body at all, just bytes"));
    body.close();
    const QString path = f->dir.filePath(QStringLiteral("garbage.vexa"));
    QProcess py;
    // Encoded with 5, the flags value that the round-trip test reads from a file saved by the
    // window, so that only the body is at fault.
    py.start(ProjectFixture::python(), {QStringLiteral(VEXA_TEST_DIR "/../project/container_oracle.py"),
                                        QStringLiteral("encode"), keyHex(), QStringLiteral("5"), plain, path});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);

    f->actions->loadProjectFromFile(path);
    // The title continues after the bracket, so only its fixed start is compared.
    QVERIFY(f->prompts.questions().last().title.startsWith(QStringLiteral("Cannot load project from file (")));
    // The box gives the project's own reason.
    QCOMPARE(f->prompts.questions().last().text,
             QStringLiteral("Error while loading file\n\n-1: Unknown project file version ''"));
    // Here loading gets past the container and fails in the body. The path must be null
    // afterwards, so the next plain save has to ask for a name instead of writing to garbage.vexa.
    QVERIFY(f->actions->projectPath.isNull());
    f->actions->on_actionFileSaveProject_triggered();
    QCOMPARE(f->prompts.questions().last().kind, QStringLiteral("save"));
}

void TestProjectFiles::missingFileNamedByRequest()
{
    const QString missing = f->dir.filePath(QStringLiteral("missing.vexa"));
    // At start-up the argument is used silently; a request names the file in the log; both then ask.
    f->actions->executableArguments = QStringList{QStringLiteral("vexa"), missing};
    f->actions->on_actionFileOpenProject_triggered();
    QCOMPARE(f->countLines(QStringLiteral("Project file does not exist:")), 0);
    // The argument list is emptied once its project argument has been tried, so a later Open does
    // not try the same missing file again.
    QVERIFY(f->actions->executableArguments.isEmpty());
    f->actions->loadProjectFromFile(missing);
    QCOMPARE(
        f->countLines(QStringLiteral("<font color=\"red\"><b>Project file does not exist:</b></font> %1").arg(missing)),
        1);
    // One question from each of the two calls: a missing file falls back to the open dialog both
    // times.
    QCOMPARE(f->prompts.questions().size(), 2);
    for (const auto &question : f->prompts.questions())
        QCOMPARE(question.title, QStringLiteral("Open project"));
    // An image argument is not a project: the list stays for the action that builds a project around it.
    f->actions->executableArguments = QStringList{QStringLiteral("vexa"), QStringLiteral("scan.hdr")};
    f->actions->on_actionFileOpenProject_triggered();
    QCOMPARE(f->actions->executableArguments.size(), 2);
}

void TestProjectFiles::modifiedProjectIsOfferedForSavingBeforeOpen()
{
    VEXA_REQUIRE_SCENES(f, 1);
    VexaProject *first = f->makeProject(14, {"scene0"});
    const QString path = f->dir.filePath(QStringLiteral("first.vexa"));
    f->prompts.answer(path);
    f->actions->on_actionFileSaveProject_triggered();
    first->modified = true;

    // Answers are used in order: the file dialog comes first, then the question about unsaved
    // changes. Queuing them the other way round would give each dialog the wrong kind of answer.
    f->prompts.answer(path);
    f->prompts.answer(int(QMessageBox::Cancel));
    f->actions->on_actionFileOpenProject_triggered();
    // Cancel keeps the same project object on the bench, even though a file had already been
    // chosen.
    QCOMPARE(f->bench->project(), first);
    QCOMPARE(f->prompts.questions().last().kind, QStringLiteral("message"));

    f->prompts.answer(path);
    f->prompts.answer(int(QMessageBox::Discard));
    f->actions->on_actionFileOpenProject_triggered();
    QVERIFY(f->bench->project() != first);
    QVERIFY(f->prompts.allAnswersUsed());
}

void TestProjectFiles::recentProjects()
{
    f->makeProject(14, {});
    QStringList saved;
    for (int i = 0; i < 11; ++i) {
        // Prepending gives newest first: after eleven saves saved.at(0) is p10 and saved.at(10) is
        // p0, so index i holds p(10 - i).
        saved.prepend(f->dir.filePath(QStringLiteral("p%1.vexa").arg(i)));
        f->prompts.answer(saved.first());
        f->actions->on_actionFileSaveProjectAs_triggered();
    }
    // Saving one that is listed moves it to the head and keeps one copy.
    f->prompts.answer(saved.at(5));
    f->actions->on_actionFileSaveProjectAs_triggered();
    // The list is capped at ten, so p0 drops out and p10..p1 remain. Moving index 5 to the front
    // gives p5, p10, p9, p8, p7, p6, p4, p3, p2, p1.
    QStringList expected = saved.mid(0, 10);
    expected.move(5, 0);
    QCOMPARE(f->actions->recentProjects, expected);
    QCOMPARE(f->actions->recentActions.size(), 10);
    QCOMPARE(f->actions->recentActions.first()->text(), QStringLiteral("p5"));
    QCOMPARE(f->actions->recentActions.first()->data().toString(), saved.at(5));
    QCOMPARE(f->recentMenu->actions().last()->objectName(), QStringLiteral("actionClearRecentProjects"));

    QByteArray listed;
    // The stored list is also read from the ini file by the external script, one path per line,
    // which checks the file itself and not just the list in memory.
    const int rc = f->runOracle({QStringLiteral("recent"), ini}, &listed);
    QCOMPARE(rc, 0);
    QCOMPARE(QString::fromUtf8(listed).trimmed().split(QLatin1Char('\n')), expected);

    // A recent entry opens its project without a dialog.
    f->bench->project()->modified = false;
    const int asked = f->prompts.questions().size();
    // Index 3 is p8. Opening it also moves it to the head of recentProjects, while expected keeps
    // the old order and still names p8 at index 3.
    f->actions->recentActions.at(3)->trigger();
    QCOMPARE(f->prompts.questions().size(), asked);
    QCOMPARE(f->actions->projectPath, expected.at(3));
    QCOMPARE(f->actions->recentProjects.first(), expected.at(3));

    // An empty entry gives no menu entry but stays in the stored list.
    {
        // The inner scope ends the QSettings object, whose destructor writes pending changes out
        // before updateRecentProjects() reads the list.
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("recentProjects"), QStringList{QString(), saved.at(0)});
    }
    f->actions->updateRecentProjects(true);
    // Two stored entries, one of them empty, give one menu action. The stored list keeps its size
    // of 2, so filtering happens only when the menu is built.
    QCOMPARE(f->actions->recentActions.size(), 1);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("recentProjects")).toStringList().size(), 2);

    f->actions->clearRecentProjects();
    QVERIFY(f->actions->recentActions.isEmpty());
    QVERIFY(!f->recentMenu->isEnabled());
    // Two actions stay in the disabled menu after clearing; neither belongs to a recent project.
    QCOMPARE(f->recentMenu->actions().size(), 2);
    QVERIFY(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("recentProjects")).toStringList().isEmpty());
}

void TestProjectFiles::quitAsksOnlyForModifiedProjects()
{
    VexaProject *project = f->makeProject(14, {});
    project->modified = false;
    f->actions->on_actionFileQuit_triggered();
    QCOMPARE(f->quits, 1);
    QCOMPARE(f->prompts.questions().size(), 0);

    project->modified = true;
    QString text, informative;
    // The callback sees the dialog while it is open and copies its texts into locals for the
    // checks below. The cast relies on the quit question being a QMessageBox.
    f->prompts.answerDialog([&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        text = box.text();
        informative = box.informativeText();
        return int(QMessageBox::Cancel);
    });
    f->actions->on_actionFileQuit_triggered();
    // The count stays at 1: Cancel stops the quit.
    QCOMPARE(f->quits, 1);
    QCOMPARE(text, QStringLiteral("The project has been modified."));
    QCOMPARE(informative, QStringLiteral("Do you want to quit the application?"));
    QCOMPARE(f->status->currentMessage(), QStringLiteral("Ready."));
    f->prompts.answerDialog([](QDialog &) { return int(QMessageBox::Yes); });
    f->actions->on_actionFileQuit_triggered();
    QCOMPARE(f->quits, 2);
    // Quitting with Yes neither saves the project nor clears its modified state.
    QVERIFY(project->isModified());
}

// Supplies main() with a QApplication, which the widgets need. Because the Q_OBJECT class is
// defined in a .cpp file, its moc output has to be included below.
QTEST_MAIN(TestProjectFiles)
#include "tst_projectfiles.moc"
