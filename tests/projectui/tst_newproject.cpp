// The new-project flow, the project built around a start-up image and dropped files, run without the window: the
// dialog is answered by script, the settings are read back with Python's configparser, and the scans are ENVI
// pairs written by GDAL.

#include "acquisition/VexaAcqCubert.h"
#include "compute/VexaBackend.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaProject.h"
#include "projectui/VexaMatlabVarsDialog.h"
#include "projectui/VexaProjectActions.h"
#include "projectui/VexaProjectDialog.h"
#include "projectui/VexaRandomSeedDialog.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSplashScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

namespace {

// Writes ENVI pairs (uint16, 6 x 4 pixels, 3 bands, with wavelengths) through GDAL's ENVI driver.
const char *kEnvi = R"py(
import sys
from osgeo import gdal
import numpy as np
for path in sys.argv[1:]:
    ds = gdal.GetDriverByName("ENVI").Create(path, 6, 4, 3, gdal.GDT_UInt16)
    for b in range(3):
        ds.GetRasterBand(b + 1).WriteArray(np.full((4, 6), 100 * (b + 1), dtype=np.uint16))
    ds.SetMetadataItem("wavelength", "{500, 600, 700}", "ENVI")
    ds = None
)py";

// Prints the asked keys joined by "|", with "<absent>" for a missing one. QSettings stores keys
// without a group under [General], so grouped keys such as Corning/preloadSpectralCube are out of
// reach here. A missing file yields "<absent>" throughout, since configparser skips files it
// cannot find.
const char *kReadIni = R"py(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.read(sys.argv[1])
g = c["General"] if "General" in c else {}
print("|".join(g.get(k, "<absent>") for k in sys.argv[2:]))
)py";

// Runs a script and returns its trimmed output; args start at sys.argv[1]. A failed or late script
// just prints a warning and returns what was written so far, so the caller's comparison has to
// catch it.
QString python(const char *script, const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
            QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning("%s", p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The window as the actions see it: the slots they call on it by name, counted, and the questions of images,
// which the window forwards to the actions once they are set.
class FakeWindow : public QWidget {
    Q_OBJECT
public:
    int disconnects = 0;
    QStringList sources;
    // Null until the fixture has built the actions. Until then the question slots below do
    // nothing, which is why they test it.
    VexaProjectActions *actions = nullptr;
public slots:
    // These slots are found by name at run time, so a changed name or parameter list is not
    // noticed by the compiler.
    void disconnectAcquisition() { ++disconnects; }
    void updateSetSource(QString name) { sources << name; }
    void askMatlabVarName(QString file)
    {
        if (actions)
            actions->askMatlabVarName(file);
    }
    // Dropped here because the fixture collects messages from the workbench's signal instead.
    void displayMessage(QString) {}
    void cubertCU3_fillMetaData(QString dir, VexaImageCubertCU3 *image)
    {
        if (actions)
            actions->cubertCU3_fillMetaData(dir, image);
    }
    // The cube comes back through the double pointer, so it is passed on untouched for the actions
    // to fill.
    void cubertCU3_loadSpectralCube(QString dir, VexaImageCubertCU3 *image, VexaSpectralCube **cube)
    {
        if (actions)
            actions->cubertCU3_loadSpectralCube(dir, image, cube);
    }
};

template <class T> T *child(QObject &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}

// Opens the camera page and selects the entry whose stored full name is equal. The current item
// and the selection are cleared first, so whatever the dialog had preselected does not count as
// the choice.
void selectCamera(QDialog &dialog, const QString &fullName)
{
    child<QTabWidget>(dialog, "tabProjects")->setCurrentIndex(2);
    auto *tree = child<QTreeWidget>(dialog, "treeAcquisition");
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole + 11).toString() == fullName)
            tree->setCurrentItem(*it);
}

// Opens the scans page and picks the first entry with exactly this text at any depth. Without a
// hit value(0) is null and the tree is left with no current item.
void selectFormat(QDialog &dialog, const QString &text)
{
    child<QTabWidget>(dialog, "tabProjects")->setCurrentIndex(1);
    auto *tree = child<QTreeWidget>(dialog, "treeScanProjects");
    tree->setCurrentItem(
        tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchCaseSensitive).value(0));
}

} // namespace

// Runs VexaProjectActions against a real workbench with a fake window and scripted answers.
// Answers are queued before the action that asks for them, and results are read from the project,
// the message log and the settings file.
class TstNewProject : public QObject {
    Q_OBJECT
private slots:
    void init();
    void firstStart();
    void storedGpuBackendFallsBack();
    void choices_data();
    void choices();
    void cancelKeepsEverything();
    void cubertFileAfterLiveCubert();
    void unknownBackendEnds();
    void startupImage_data();
    void startupImage();
    void recentProjectGoesToOpen();
    void modifiedProjectIsOffered_data();
    void modifiedProjectIsOffered();
    void brushControlTakesStoredSize();
    void droppedListAddsInOrder();
    void matVariablesAsked();
    void matProjectAsksThroughWindow();
    void cu3ImagesReadThroughCamera();
    void seedReachesCurrentProject();
    void cubertRequests();
    void cancelledDataDirectoryChangesNothing();

private:
    // The members are built in dependency order: the workbench takes the window and the prompts,
    // and the actions take the workbench. Destruction runs the other way, so the order of
    // declaration must stay.
    struct Fixture {
        FakeWindow window;
        VexaScriptedPrompts prompts;
        VexaWorkbench workbench{&window, &prompts};
        VexaProjectActions actions{workbench};
        QStringList log;
        int quits = 0;
        Fixture()
        {
            // Replaces the program's exit with a counter, so a flow that ends the program can be
            // checked without stopping the test run.
            actions.quit = [this]() { ++quits; };
            window.actions = &actions;
            QObject::connect(&workbench, &VexaWorkbench::messageDisplayed,
                             [this](const QString &html) { log << html; });
        }
        // Accepts the dialog after choose has set it up; remembers what it offered.
        void accept(std::function<void(QDialog &)> choose = {})
        {
            // The function runs later, when the dialog opens, so choose is captured by value; the
            // caller's argument may be gone by then.
            prompts.answerDialog([this, choose](QDialog &d) {
                devices.clear();
                auto *combo = child<QComboBox>(d, "comboDevice");
                for (int i = 0; i < combo->count(); ++i)
                    devices << combo->itemText(i);
                // Read before choose runs, so it records the dialog's own preselection and not a
                // change made by the test.
                currentDevice = combo->currentIndex();
                if (choose)
                    choose(d);
                return int(QDialog::Accepted);
            });
        }
        // A new project of the format of that text on the scans page, with dir as its data directory.
        VexaProject *create(const QString &format, const QString &dir)
        {
            accept([format, dir](QDialog &d) {
                selectFormat(d, format);
                // The script hands over a plain QDialog. The cast holds because the new-project
                // action opens a VexaProjectDialog.
                static_cast<VexaProjectDialog &>(d).setDataDirectory(dir);
            });
            actions.on_actionFileNewProject_triggered();
            return workbench.project();
        }
        QStringList devices;
        int currentDevice = -1;
    };
    QString ini() const { return m_dir->filePath(QStringLiteral("vexa.ini")); }
    // Reads through Python and not QSettings, so the check sees what really reached the disk, in
    // the order of the keys asked for.
    QString ini(const QStringList &keys) const { return python(kReadIni, QStringList{ini()} + keys); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so every run starts without
// stored settings. Replacing m_dir also removes the previous directory.
void TstNewProject::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Must be set before a Fixture exists, so that the code under test works on the temporary
    // settings file.
    qApp->setProperty("iniPath", ini());
}

void TstNewProject::firstStart()
{
    Fixture f;
    auto *splash = new QSplashScreen(QPixmap(8, 8));
    f.workbench.setSplash(splash);
    // Accepting without a choice takes what the dialog preselects, which on a first start is ENVI
    // with no camera.
    f.accept();
    f.actions.on_actionFileNewProject_triggered();
    QVERIFY(f.prompts.allAnswersUsed());
    QCOMPARE(f.prompts.questions().first().title, QStringLiteral("New project"));
    QVERIFY(!f.workbench.hasSplash());
    // The flow takes the splash away from the workbench but does not delete it, so the test frees
    // it.
    delete splash;
    VexaProject *project = f.workbench.project();
    QVERIFY(project);
    QCOMPARE(project->formatId, 14);
    QCOMPARE(project->acqType, -1);
    // The same number is expected under "backend" in the settings below; it belongs to the
    // processor.
    QCOMPARE(project->backendDevice, 65536u);
    QVERIFY(!project->isModified());
    // This build offers the processor alone, as the compute layer describes it.
    QCOMPARE(f.devices.size(), 1);
    QVERIFY(f.devices.first().startsWith("CPU: "));
    QCOMPARE(f.currentDevice, 0);
    QCOMPARE(ini({"projectType", "acqType", "backend"}), QStringLiteral("ENVI|Unknown|65536"));
    QVERIFY(f.log.contains("<b>Project type: ENVI</b>"));
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TstNewProject::storedGpuBackendFallsBack()
{
    // The temporary QSettings writes its file when it is destroyed at the end of the statement, so
    // the value is on disk before the fixture starts.
    QSettings(ini(), QSettings::IniFormat).setValue("backend", 131073u);
    Fixture f;
    f.accept();
    f.actions.on_actionFileNewProject_triggered();
    QCOMPARE(f.currentDevice, 0);
    QVERIFY(f.devices.first().startsWith("CPU: "));
    QCOMPARE(f.workbench.project()->backendDevice, 65536u);
    // The fallback also replaces the stored number, so the next start does not ask for the
    // unavailable device again.
    QCOMPARE(ini({"backend"}), QStringLiteral("65536"));
    QVERIFY(std::any_of(f.log.begin(), f.log.end(),
                        [](const QString &l) { return l.contains("CUDA, device 1, is not available"); }));
}

// Exactly one of format and camera is used per row: a non-empty format selects on the scans page,
// otherwise the camera page decides. The camera rows all give format 19 and differ in acqType,
// which stays -1 unless a single camera is selected.
void TstNewProject::choices_data()
{
    QTest::addColumn<QString>("format"); // text on the scans page; empty: camera page
    QTest::addColumn<QString>("camera"); // full name on the camera page; empty: nothing selected
    QTest::addColumn<int>("formatId");
    QTest::addColumn<int>("acqType");
    QTest::addColumn<QString>("stored"); // projectType|acqType
    QTest::addColumn<bool>("preload");
    QTest::newRow("group entry") << "Generic"
                                 << "" << 14 << -1 << "ENVI|Unknown" << true;
    QTest::newRow("Corning reads its switch") << "Corning"
                                              << "" << 13 << -1 << "Corning|Unknown" << false;
    // The settings hold false for this format too, yet true is expected, which shows that its
    // switch is not consulted.
    QTest::newRow("Silios ENVI reads none") << "Silios ENVI"
                                            << "" << 21 << -1 << "SiliosENVI|Unknown" << true;
    QTest::newRow("camera page, nothing") << ""
                                          << "" << 19 << -1 << "Vantelor|Unknown" << true;
    QTest::newRow("camera") << ""
                            << "Resonon via Vimba" << 19 << 18 << "Vantelor|Resonon via Vimba" << true;
    QTest::newRow("camera group") << ""
                                  << "Headwall" << 19 << -1 << "Vantelor|Unknown" << true;
}

void TstNewProject::choices()
{
    QFETCH(QString, format);
    QFETCH(QString, camera);
    QFETCH(int, formatId);
    QFETCH(int, acqType);
    QFETCH(QString, stored);
    QFETCH(bool, preload);
    {
        QSettings s(ini(), QSettings::IniFormat);
        s.setValue("Corning/preloadSpectralCube", false);
        s.setValue("SiliosENVI/preloadSpectralCube", false);
        s.setValue("dataPath", "/data/old");
    }
    Fixture f;
    // Capturing by reference is fine here because the dialog is answered within the triggered call
    // below, while these locals are alive.
    f.accept([&](QDialog &d) {
        if (!format.isEmpty())
            selectFormat(d, format);
        else
            selectCamera(d, camera);
        auto *dialog = static_cast<VexaProjectDialog *>(&d);
        dialog->setDataDirectory(m_dir->path());
    });
    f.actions.on_actionFileNewProject_triggered();
    QCOMPARE(f.workbench.project()->formatId, formatId);
    QCOMPARE(f.workbench.project()->acqType, acqType);
    QCOMPARE(f.workbench.project()->dataDir, m_dir->path());
    QCOMPARE(f.actions.preloadSpectralCube, preload);
    QCOMPARE(ini({"projectType", "acqType"}), stored);
    // The old "/data/old" must be overwritten by the directory chosen in the dialog.
    QCOMPARE(ini({"dataPath"}), m_dir->path());
    // The window is told the selected name even when it is empty or just a camera group such as
    // Headwall.
    QCOMPARE(f.window.sources.last(), camera);
}

void TstNewProject::cancelKeepsEverything()
{
    Fixture f;
    f.accept([](QDialog &d) { selectFormat(d, "Senop"); });
    f.actions.on_actionFileNewProject_triggered();
    VexaProject *project = f.workbench.project();
    // Set by hand so that a rejected dialog can be shown to leave the flag alone. The question
    // about unsaved changes comes after the dialog, so no answer to it is queued.
    project->modified = true;
    const QString before = ini({"projectType", "acqType", "dataPath", "backend"});
    f.prompts.answerDialog([](QDialog &d) {
        selectFormat(d, "Corning");
        return int(QDialog::Rejected);
    });
    QVERIFY(!f.actions.createProject(false));
    // Same pointer, so the project was kept and not rebuilt with equal settings.
    QCOMPARE(f.workbench.project(), project);
    QVERIFY(project->isModified());
    QCOMPARE(ini({"projectType", "acqType", "dataPath", "backend"}), before);
    // With OK alone (no project yet) a rejected dialog counts as accepted.
    Fixture g;
    g.prompts.answerDialog([](QDialog &d) {
        selectFormat(d, "Corning");
        return int(QDialog::Rejected);
    });
    g.actions.on_actionFileNewProject_triggered();
    QCOMPARE(g.workbench.project()->formatId, 13);
}

// Follows the number of disconnects through three projects: live Cubert gives 1, Cubert files keep
// it at 1, and ENVI raises it to 2. A Cubert file project leaves the live camera connected,
// because .cu3 files are read through the acquisition plug-in.
void TstNewProject::cubertFileAfterLiveCubert()
{
    Fixture f;
    f.accept([](QDialog &d) { selectCamera(d, "Cubert"); });
    f.actions.on_actionFileNewProject_triggered();
    QCOMPARE(f.workbench.project()->acqType, 0);
    QCOMPARE(f.window.disconnects, 1);
    f.accept([](QDialog &d) { selectFormat(d, "Cubert"); });
    QVERIFY(f.actions.createProject(false));
    QCOMPARE(f.workbench.project()->formatId, 20);
    QCOMPARE(f.window.disconnects, 1);
    f.accept([](QDialog &d) { selectFormat(d, "ENVI"); });
    QVERIFY(f.actions.createProject(false));
    QCOMPARE(f.window.disconnects, 2);
}

void TstNewProject::unknownBackendEnds()
{
    QSettings(ini(), QSettings::IniFormat).setValue("support/email", "help@example.org");
    Fixture f;
    // An emptied list leaves no device selected, which is the unknown backend the flow has to
    // report before it quits.
    f.accept([](QDialog &d) { child<QComboBox>(d, "comboDevice")->clear(); });
    f.prompts.answer(int(QMessageBox::Ok));
    f.actions.on_actionFileNewProject_triggered();
    QVERIFY(f.prompts.allAnswersUsed());
    QCOMPARE(f.prompts.questions().last().text,
             QStringLiteral("Unknown computational backend, contact help@example.org"));
    QCOMPARE(f.quits, 1);
}

void TstNewProject::startupImage_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("formatId"); // 0: no project type
    QTest::addColumn<QString>("projectType");
    QTest::newRow("hdr") << "scan.hdr" << 3 << "IMEC";
    // The suffix is compared with its case, so .HDR gives no project type and nothing is stored,
    // while .hdr gives IMEC.
    QTest::newRow("upper-case suffix") << "scan.HDR" << 0 << "<absent>";
    QTest::newRow("tif") << "scan.tif" << 11 << "CubertTIFF";
}

void TstNewProject::startupImage()
{
    QFETCH(QString, file);
    QFETCH(int, formatId);
    QFETCH(QString, projectType);
    const QString scans = m_dir->filePath("scans");
    QDir().mkpath(scans);
    // GDAL's ENVI driver writes scan.hdr beside scan.raw, and that header is the start-up image or
    // the source of the copy.
    python(kEnvi, {scans + "/scan.raw"});
    // Only the name changes: the .tif still holds the text of an ENVI header, so the type is
    // derived from the suffix and loading then fails.
    if (file != QLatin1String("scan.hdr"))
        QFile::copy(scans + "/scan.hdr", scans + '/' + file);

    Fixture f;
    // Laid out like a command line, with the program name first and the image second.
    f.actions.executableArguments = QStringList{"Vantelor_Vexa", scans + '/' + file};
    if (formatId == 11)
        f.prompts.answer(int(QMessageBox::Ok)); // the warning: an ENVI pair is no Cubert TIFF
    f.actions.on_createProjectAddImage();
    // Checked before the event loop runs again, because the new-project flow that may follow
    // stores a type of its own.
    QCOMPARE(ini({"projectType"}), projectType);
    if (formatId == 0) {
        QVERIFY(
            f.log.contains(QStringLiteral("<font color=\"red\">Cannot derive project type from image name '%1'</font>")
                               .arg(scans + "/scan.HDR")));
        QVERIFY(!f.workbench.project());
        // The new-project flow follows through the event loop.
        f.accept();
        QTRY_VERIFY(f.workbench.project());
        QCOMPARE(f.workbench.project()->formatId, 14);
        return;
    }
    VexaProject *project = f.workbench.project();
    QCOMPARE(project->formatId, formatId);
    QCOMPARE(project->dataDir, scans);
    // The project was built around an image and not opened from a file, so a save has to ask for a
    // name, as the step below relies on.
    QVERIFY(f.actions.projectPath.isEmpty());
    QCOMPARE(project->backendDevice, 65536u);
    if (formatId == 3) {
        QCOMPARE(project->images.size(), 1);
        QCOMPARE(project->imageName(0), QStringLiteral("scan"));
        QCOMPARE(project->imageBandCount(0), 3);
        // Saved and opened again, the project is reported with the type it was made with.
        QVERIFY(f.log.contains(QStringLiteral("<b>Project type: IMEC</b>")));
        const QString saved = m_dir->filePath("startup.vexa");
        f.prompts.answer(saved);
        f.actions.on_actionFileSaveProject_triggered();
        // A second fixture has its own workbench and actions, so the type it reports comes from
        // the saved file and not from memory.
        Fixture reopened;
        reopened.prompts.answer(saved);
        reopened.actions.on_actionFileOpenProject_triggered();
        QVERIFY2(
            reopened.log.contains(QStringLiteral("<b>Project loaded</b> from '%1', type: IMEC, 1 image").arg(saved)),
            qPrintable(reopened.log.join('\n')));
    } else {
        // An ENVI pair is no Cubert TIFF: the empty project of that format stays.
        QCOMPARE(project->images.size(), 0);
        QCOMPARE(f.prompts.questions().last().title, QStringLiteral("Cannot load image"));
    }
}

void TstNewProject::recentProjectGoesToOpen()
{
    const QString saved = m_dir->filePath("kept.vexa");
    {
        Fixture f;
        f.accept([](QDialog &d) { selectFormat(d, "Senop"); });
        f.actions.on_actionFileNewProject_triggered();
        f.prompts.answer(saved);
        f.actions.on_actionFileSaveProject_triggered();
        QVERIFY(QFileInfo::exists(saved));
    }
    const QString before = ini({"projectType", "dataPath"});
    // Builds a handler for accept that picks a row of the recent page. The path is copied into the
    // inner function because that one runs later. QVERIFY returns from the handler alone, so a
    // missing row marks the test failed but does not end it.
    auto pickRecent = [](const QString &path) {
        return [path](QDialog &d) {
            child<QTabWidget>(d, "tabProjects")->setCurrentIndex(0);
            auto *recent = child<QTreeWidget>(d, "listRecent");
            const auto rows = recent->findItems(path, Qt::MatchExactly);
            QVERIFY(!rows.isEmpty());
            recent->setCurrentItem(rows.first());
        };
    };

    Fixture f;
    f.accept(pickRecent(saved));
    f.actions.on_actionFileNewProject_triggered();
    // The format comes from the opened file: 8 is what the Senop project was saved with, whatever
    // the other pages had selected.
    QCOMPARE(f.workbench.project()->formatId, 8);
    QCOMPARE(f.actions.projectPath, saved);
    // The request to open is used up once served, so it cannot affect a later new project.
    QVERIFY(!f.actions.openRequested);
    QVERIFY(
        std::any_of(f.log.begin(), f.log.end(), [](const QString &l) { return l.startsWith("<b>Project loaded"); }));
    // Opening through the dialog must not store the format and directory shown on its other pages.
    QCOMPARE(ini({"projectType", "dataPath"}), before);
    QCOMPARE(ini({"acqType"}), QStringLiteral("Unknown"));

    // A recent file gone since is reported, as only a requested open does; the open then asks for a file, and
    // without one there is no project, so the dialog comes again.
    QVERIFY(QFile::remove(saved));
    Fixture g;
    g.accept(pickRecent(saved));
    // An empty QVariant answers the file question with no file. The queue follows the flow:
    // dialog, open question, dialog again.
    g.prompts.answer(QVariant());
    g.accept();
    g.actions.on_actionFileNewProject_triggered();
    QVERIFY(
        g.log.contains(QStringLiteral("<font color=\"red\"><b>Project file does not exist:</b></font> %1").arg(saved)));
    QCOMPARE(g.prompts.questions().value(1).kind, QStringLiteral("open"));
    QVERIFY(g.workbench.project());
    QVERIFY(g.actions.projectPath.isEmpty());
    QVERIFY(g.prompts.allAnswersUsed());
}

void TstNewProject::modifiedProjectIsOffered_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("cancel keeps it") << int(QMessageBox::Cancel) << false;
    QTest::newRow("discard") << int(QMessageBox::Discard) << true;
    QTest::newRow("save") << int(QMessageBox::Save) << true;
}

// The question comes after the new-project dialog is accepted and before the old project is
// replaced, so Cancel can still leave project, path and settings as they were.
void TstNewProject::modifiedProjectIsOffered()
{
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    const QString file = m_dir->filePath("old.vexa");
    Fixture f;
    f.accept([](QDialog &d) { selectFormat(d, "Senop"); });
    f.actions.on_actionFileNewProject_triggered();
    VexaProject *project = f.workbench.project();
    project->modified = true;
    // Gives the old project a file name without writing it. Save then needs no question, and the
    // file's existence tells whether a save took place.
    f.actions.projectPath = file;
    const QString settings = ini({"projectType", "acqType", "dataPath", "backend"});

    f.accept([](QDialog &d) { selectFormat(d, "Corning"); });
    f.prompts.answer(answer);
    QCOMPARE(f.actions.createProject(false), replaced);
    QCOMPARE(f.prompts.questions().last().text,
             QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
    QCOMPARE(QFileInfo::exists(file), answer == int(QMessageBox::Save));
    if (!replaced) {
        QCOMPARE(f.workbench.project(), project);
        QVERIFY(project->isModified());
        QCOMPARE(f.actions.projectPath, file);
        QCOMPARE(ini({"projectType", "acqType", "dataPath", "backend"}), settings);
        return;
    }
    QCOMPARE(f.workbench.project()->formatId, 13);
    // The new project has no file of its own: a save asks for one instead of writing over the old project's.
    QVERIFY(f.actions.projectPath.isEmpty());
    // No name is given, so nothing is written; the kind of the last question is what shows that
    // the path was not inherited.
    f.prompts.answer(QVariant());
    f.actions.on_actionFileSaveProject_triggered();
    QCOMPARE(f.prompts.questions().last().kind, QStringLiteral("save"));
}

void TstNewProject::brushControlTakesStoredSize()
{
    QSettings(ini(), QSettings::IniFormat).setValue("brushSize", 7);
    Fixture f;
    // The view's brush sizes are read by the project replacement, the toolbar's control follows them.
    auto *view = new VexaImageWidget(&f.window);
    // The actions find the view and the slider by object name among the window's children, so
    // parent and name both have to be right.
    view->setObjectName("imageWidget");
    auto *brush = new QSlider(&f.window);
    brush->setObjectName("brushSlider");
    // A slider clamps its value to its range, so the range has to be in place before the stored
    // size arrives.
    brush->setRange(1, 40);
    f.accept();
    f.actions.on_actionFileNewProject_triggered();
    QCOMPARE(view->brushSize, 7);
    QCOMPARE(brush->value(), 7);
    // In the mask sub-mode the control stands for the mask brush.
    QSettings(ini(), QSettings::IniFormat).setValue("maskBrushSize", 55);
    // With the earlier maximum of 40 the stored 55 would be clamped to 40, hence the wider range.
    brush->setRange(1, 200);
    f.actions.modeWord = []() { return int(VexaMode::CompressionReview); };
    f.accept();
    QVERIFY(f.actions.createProject(false));
    QCOMPARE(brush->value(), 55);
    // The mask size goes to the control alone; the view's ordinary brush keeps its 7.
    QCOMPARE(view->brushSize, 7);
}

void TstNewProject::droppedListAddsInOrder()
{
    const QString data = m_dir->filePath("data");
    const QString outside = m_dir->filePath("outside");
    QDir().mkpath(data);
    QDir().mkpath(outside);
    python(kEnvi, {data + "/a.raw", data + "/b.raw", outside + "/c.raw"});
    // A relative line, an absolute one, and one of a folder beside the data directory, named by the way there.
    QFile list(data + "/list.txt");
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Text));
    // The blanks around the second line must be trimmed, and all three lines must end up as names
    // relative to the data directory without a suffix.
    list.write(QByteArray("a.hdr\n  ") + (data + "/b.hdr").toUtf8() + "  \n../outside/c.hdr\n");
    list.close();

    Fixture f;
    VexaProject *project = f.create("ENVI", data);
    // Cleared so that the checks by position below count from the drop and not from the creation
    // of the project.
    f.log.clear();
    f.actions.dropFiles({QUrl::fromLocalFile(data + "/list.txt"), QUrl::fromLocalFile(data + "/missing.txt")});
    QCOMPARE(project->imageNames(), (QStringList{"a", "b", "../outside/c"}));
    QCOMPARE(f.log.value(0), QStringLiteral("Dropped files:"));
    // The missing list was dropped second but is reported ahead of the numbered images: the lists
    // are read first and the images added afterwards.
    QVERIFY(f.log.value(1).startsWith("Failed to open file: "));
    QCOMPARE(f.log.value(2), QStringLiteral("1: a"));
    QCOMPARE(f.log.value(3), QStringLiteral("2: b"));
    QCOMPARE(f.log.value(4), QStringLiteral("3: ../outside/c"));
    QVERIFY(f.log.filter(QStringLiteral("Error loading image")).isEmpty());

    f.log.clear();
    // The file is known by its name in the project, so dropping it again adds nothing and just
    // logs a note.
    f.actions.dropFiles({QUrl::fromLocalFile(data + "/a.hdr")});
    QCOMPARE(project->images.size(), 3);
    QVERIFY(f.log.contains("<font color=\"yellow\">Image already exists:</font> 'a'"));
}

void TstNewProject::matVariablesAsked()
{
    const QString file = m_dir->filePath("v.mat");
    python("import sys, numpy as np, scipy.io\n"
           "scipy.io.savemat(sys.argv[1], {'cube': np.zeros((2, 2, 3)), 'wl': np.array([[1.0, 2.0, 3.0]])})",
           {file});
    Fixture f;
    // Created before the request because a spy records only what is emitted after it is connected.
    QSignalSpy names(&f.actions, &VexaProjectActions::MatlabVarNameSet);
    f.prompts.answerDialog([](QDialog &) { return int(QDialog::Accepted); });
    f.actions.askMatlabVarName(file);
    QCOMPARE(names.size(), 1);
    // Accepted untouched, the dialog offers the three-dimensional array as the cube and the vector
    // as the wavelengths.
    QCOMPARE(names.first(), (QVariantList{"cube", "wl"}));
    QVERIFY(f.log.contains(QStringLiteral("mat file %1 loaded").arg(file)));
    f.prompts.answerDialog([](QDialog &) { return int(QDialog::Rejected); });
    f.actions.askMatlabVarName(file);
    // A rejected dialog emits nothing, so the count stays at the one signal from before.
    QCOMPARE(names.size(), 1);
}

void TstNewProject::matProjectAsksThroughWindow()
{
    const QString file = m_dir->filePath("v.mat");
    // The extra two-dimensional variable makes the choice matter: the cube is not the first entry,
    // so the handler has to pick row 1.
    python("import sys, numpy as np, scipy.io\n"
           "scipy.io.savemat(sys.argv[1], {'other': np.ones((2, 2)), 'cube': np.ones((4, 5, 3)),"
           " 'wl': np.array([[500.0, 600.0, 700.0]])})",
           {file});
    Fixture f;
    VexaProject *project = f.create("Matlab", m_dir->path());
    QCOMPARE(project->formatId, 5);
    // The image asks while it loads; the answer picks the cube's row and keeps the wavelength vector offered.
    f.prompts.answerDialog([](QDialog &d) {
        child<QListWidget>(d, "listWidget")->setCurrentRow(1);
        return int(QDialog::Accepted);
    });
    // Loading reaches the window's askMatlabVarName slot, which forwards to the actions. The
    // chosen names have to be back before the image can finish, so the answer is queued first.
    QCOMPARE(project->addImage("v"), 0);
    QCOMPARE(f.prompts.questions().last().kind, QStringLiteral("dialog"));
    QCOMPARE(project->imageBandCount(0), 3);
    QCOMPARE(*project->image(0)->wavelengths, (QVector<double>{500, 600, 700}));
}

void TstNewProject::cu3ImagesReadThroughCamera()
{
    // Our plug-in's stand-in for the maker's file: magic, width, height, bands, wavelengths, uint16 BIP samples.
    QByteArray bytes("VXCU3\0\0\1", 8);
    auto put32 = [&](quint32 v) { bytes.append(reinterpret_cast<const char *>(&v), 4); };
    // Width 3, height 2 and 4 bands, followed by one wavelength for each band.
    for (quint32 v : {3u, 2u, 4u, 500u, 510u, 520u, 530u})
        put32(v);
    // The 24 samples count up from 0, so a sample's value equals its position in the file and a
    // changed order shows at once.
    for (quint16 v = 0; v < 3 * 2 * 4; ++v)
        bytes.append(reinterpret_cast<const char *>(&v), 2);
    QFile scan(m_dir->filePath("scan.cu3"));
    QVERIFY(scan.open(QIODevice::WriteOnly));
    scan.write(bytes);
    scan.close();
    // Declared ahead of both fixtures, whose actions hold a function returning its address, so it
    // outlives them.
    VexaAcqCubert camera;
    QCOMPARE(camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_cubert_cu3.so"), m_dir->path()), 0);

    const QString file = m_dir->filePath("cu3.vexa");
    {
        Fixture f;
        f.actions.currentAcquisition = [&camera]() { return &camera; };
        VexaProject *project = f.create("Cubert", m_dir->path());
        QCOMPARE(project->formatId, 20);
        QCOMPARE(project->addImage("scan"), 0);
        QCOMPARE(project->imageBandCount(0), 4);
        QCOMPARE(*project->image(0)->wavelengths, (QVector<double>{500, 510, 520, 530}));
        f.prompts.answer(file);
        f.actions.on_actionFileSaveProject_triggered();
    }
    // An image read from a project file asks the window for its cube as well.
    Fixture f;
    f.actions.currentAcquisition = [&camera]() { return &camera; };
    f.actions.loadProjectFromFile(file);
    VexaProject *project = f.workbench.project();
    QVERIFY(project);
    QCOMPARE(project->images.size(), 1);
    // The caller owns the cube that loadCube returns; the unique_ptr frees it.
    std::unique_ptr<VexaSpectralCube> cube(project->image(0)->loadCube(project->dataDir));
    QVERIFY(cube);
    QCOMPARE(cube->bands, 4);
    // Position 5 is band 1 of the second pixel (1 * 4 + 1) and holds 5. Stored band by band, the
    // same position would hold the sixth pixel's first band, which is 20.
    QCOMPARE(static_cast<const quint16 *>(cube->data)[5], quint16(5));
    QCOMPARE(project->image(0)->lastErrorMessage(), QStringLiteral("OK"));
}

void TstNewProject::seedReachesCurrentProject()
{
    Fixture f;
    QAction action;
    action.setCheckable(true);
    auto *seeds = new VexaRandomSeedDialog(&action, &f.window);
    seeds->setObjectName("randomSeedDialog");
    // Connects the dialog to whatever project is current at the time a seed is chosen; no project
    // exists yet at this point.
    f.actions.bindRandomSeedDialog(seeds);
    f.accept();
    f.actions.on_actionFileNewProject_triggered();
    // A new project keeps its own seed until one is chosen.
    QCOMPARE(f.workbench.project()->randomSeed, 42u);
    QTest::mouseClick(child<QPushButton>(*seeds, "btChooseRandom"), Qt::LeftButton);
    // The button draws the seed into this box, and the project must receive the same number
    // without further confirmation.
    QCOMPARE(f.workbench.project()->randomSeed, child<QComboBox>(*seeds, "cbSeed_2")->currentText().toUInt());
    f.actions.on_actionRandomSeed_triggered(true);
    QVERIFY(seeds->isVisible());
    seeds->close();
    QVERIFY(!seeds->isVisible());
}

void TstNewProject::cubertRequests()
{
    Fixture f;
    VexaImageCubertCU3 image(QStringLiteral("x"));
    // A recognisable code and text are set first, so the checks can show that the actions replace
    // the message and leave the code at -5.
    image.setLastError(-5, QStringLiteral("before"));
    f.actions.cubertCU3_fillMetaData(m_dir->path(), &image);
    QCOMPARE(image.lastErrorMessage(), QStringLiteral("Cubert acquisition plugin required to import .cu3 files"));
    QCOMPARE(image.lastErrorCode(), -5);

    VexaAcqCubert other;
    // Any type other than Cubert's 0 is refused. The message differs from the one without an
    // acquisition just by its final full stop, which tells the two cases apart.
    other.acquisitionType = 5;
    f.actions.currentAcquisition = [&other]() { return &other; };
    f.actions.cubertCU3_fillMetaData(m_dir->path(), &image);
    QCOMPARE(image.lastErrorMessage(), QStringLiteral("Cubert acquisition plugin required to import .cu3 files."));

    // A Cubert camera without its plug-in answers with its own reason.
    VexaAcqCubert cubert;
    cubert.acquisitionType = 0;
    f.actions.currentAcquisition = [&cubert]() { return &cubert; };
    f.actions.cubertCU3_fillMetaData(m_dir->path(), &image);
    QVERIFY(image.lastErrorCode() != 0);
    // The camera's own message is copied to the image, so the user reads the plug-in's reason and
    // not a general one.
    QCOMPARE(image.lastErrorMessage(), cubert.lastErrorMessage);
}

void TstNewProject::cancelledDataDirectoryChangesNothing()
{
    Fixture f;
    f.accept([&](QDialog &d) { static_cast<VexaProjectDialog &>(d).setDataDirectory(m_dir->path()); });
    f.actions.on_actionFileNewProject_triggered();
    // An empty QVariant stands for a cancelled folder question, after which the directory must be
    // unchanged.
    f.prompts.answer(QVariant());
    f.actions.on_actionFileSetDataDir_triggered();
    QCOMPARE(f.workbench.project()->dataDir, m_dir->path());
    // The folder need not exist: the path is taken as answered, and it reaches the project, the
    // settings and the log.
    f.prompts.answer(QStringLiteral("/data/elsewhere"));
    f.actions.on_actionFileSetDataDir_triggered();
    QCOMPARE(f.workbench.project()->dataDir, QStringLiteral("/data/elsewhere"));
    QCOMPARE(ini({"dataPath"}), QStringLiteral("/data/elsewhere"));
    QVERIFY(f.log.contains("Image directory changed to: '/data/elsewhere'"));
}

// Creates the QApplication that init sets the settings path on and that the widgets need. The moc
// file below covers both Q_OBJECT classes, FakeWindow and the test.
QTEST_MAIN(TstNewProject)
#include "tst_newproject.moc"
