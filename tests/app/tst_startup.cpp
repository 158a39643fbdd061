// Start-up: settings file resolution, master and worker options, the worker tint, the dark palette, the exit
// code after an escaping exception, and the program itself started with its options.

#include "app/VexaStartup.h"

#include "support/ProgramMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QProcess>
#include <QSettings>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sstream>
#include <stdexcept>

// Calls the start-up functions one by one inside the test process, then launches the built program
// as a separate process. The cases share a temporary directory: it becomes the data home before
// anything else runs, and the settings directory in it is emptied before each data row. Palette,
// style sheet and option results live in the application object and survive from row to row, so a
// case sets them anew before reading them. The slots ending in _data supply rows that the slots of
// the same name fetch.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void settingsFile_data();
    void settingsFile();
    void masterAndWorker_data();
    void masterAndWorker();
    void workerTint_data();
    void workerTint();
    void darkPalette();
    void splashCarriesVersion();
    void escapingExceptionEndsWithFailure();
    void program_data();
    void program();

private:
    QString settingsDir() const { return dir.filePath(QStringLiteral("VantelorBV")); }
    QTemporaryDir dir;
};

void TestStartup::initTestCase()
{
    QVERIFY(dir.isValid());
    // Has to precede the first look-up of the settings directory. The comparison below stops the
    // whole run if the look-up does not follow this variable, because Qt Test skips the test
    // functions once initTestCase fails.
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    QCOMPARE(vexaSettingsDirectory(), settingsDir());
}

void TestStartup::init()
{
    // Qt Test calls init before each data row as well. Without this the lab.ini copied by
    // "relative, default copied" would still be there in "relative, no default", which expects no
    // such file.
    QDir(settingsDir()).removeRecursively();
    QVERIFY(QDir().mkpath(settingsDir()));
}

void TestStartup::settingsFile_data()
{
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("value"); // "@" stands for the temporary directory
    QTest::addColumn<bool>("defaultExists");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("copied");
    // With given false the later check of the copy is skipped, so the last column has no effect
    // here.
    QTest::newRow("no option") << false << "" << true << "@/VantelorBV/vexa.ini" << false;
    QTest::newRow("relative, default copied") << true << "lab" << true << "@/VantelorBV/lab.ini" << true;
    QTest::newRow("relative, no default") << true << "lab" << false << "@/VantelorBV/lab.ini" << false;
    QTest::newRow("relative with suffix") << true << "lab.ini" << true << "@/VantelorBV/lab.ini" << true;
    // "lab.INI" does not end in the lower-case suffix, so a second one is appended and the result
    // is lab.INI.ini. The copied column is not examined for absolute values.
    QTest::newRow("absolute, suffix case-sensitive") << true << "@/cfg/lab.INI" << true << "@/cfg/lab.INI.ini" << false;
}

void TestStartup::settingsFile()
{
    QFETCH(bool, given);
    QFETCH(QString, value);
    QFETCH(bool, defaultExists);
    QFETCH(QString, expected);
    QFETCH(bool, copied);
    value.replace(QLatin1Char('@'), dir.path());
    expected.replace(QLatin1Char('@'), dir.path());
    if (defaultExists) {
        // The inner scope matters: QSettings writes its file at the latest when destroyed, so
        // vexa.ini is on disk before the path is resolved. The value 77 identifies the copy later.
        QSettings defaults(settingsDir() + QStringLiteral("/vexa.ini"), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("alpha"), 77);
    }
    // A relative value never depends on the working directory.
    const QString cwd = QDir::currentPath();
    // A path built from the working directory would now begin at the temporary root and differ
    // from the expected one.
    QDir::setCurrent(QDir::tempPath());
    const QString path = vexaResolveIniPath(given, value);
    // Restored before the comparison, because a failing QCOMPARE returns from the function at
    // once.
    QDir::setCurrent(cwd);
    QCOMPARE(path, expected);
    // After the replacement an absolute value starts with the temporary directory, so this picks
    // out the relative rows.
    if (given && !value.startsWith(dir.path())) {
        QCOMPARE(QFile::exists(path), copied);
        if (copied)
            QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("alpha")).toInt(), 77);
    }
}

void TestStartup::masterAndWorker_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("masterHost");
    // An unset property would read as 0 through toInt, so expecting -1 shows that a missing port
    // is recorded explicitly and stays distinct from port 0.
    QTest::addColumn<int>("masterPort");
    QTest::addColumn<bool>("isWorker");
    QTest::addColumn<QStringList>("positional");
    QTest::newRow("none") << QStringList{} << "" << -1 << false << QStringList{};
    QTest::newRow("host name") << QStringList{"--host", "localhost"} << "" << -1 << false << QStringList{};
    QTest::newRow("IPv4") << QStringList{"-h", "192.168.1.20"} << "192.168.1.20" << -1 << true << QStringList{};
    QTest::newRow("IPv6") << QStringList{"--host", "::1"} << "::1" << -1 << true << QStringList{};
    QTest::newRow("malformed address") << QStringList{"--host", "192.168.1"} << "" << -1 << false << QStringList{};
    // Port 0 is stored as given but does not make the process a worker; port 5000 in the next row
    // does.
    QTest::newRow("port 0") << QStringList{"--port", "0"} << "" << 0 << false << QStringList{};
    QTest::newRow("port 5000") << QStringList{"-p", "5000"} << "" << 5000 << true << QStringList{};
    // The digits before the letter are not used: "50a" gives -1, not 50.
    QTest::newRow("port not a number") << QStringList{"--port", "50a"} << "" << -1 << false << QStringList{};
    QTest::newRow("two positional") << QStringList{"a.vexa", "b.hdr"} << "" << -1 << false
                                    << QStringList{"a.vexa", "b.hdr"};
}

void TestStartup::masterAndWorker()
{
    QFETCH(QStringList, options);
    QFETCH(QString, masterHost);
    QFETCH(int, masterPort);
    QFETCH(bool, isWorker);
    QFETCH(QStringList, positional);
    QCommandLineParser parser;
    // The first entry takes the place of the program name, which QCommandLineParser does not treat
    // as an option. The properties persist on the application, so a row that expects an empty host
    // after one with an address also proves that old values are overwritten.
    const QStringList rest = vexaProcessCommandLine(*qApp, parser, QStringList{"vexa"} + options);
    QCOMPARE(rest, positional);
    QCOMPARE(qApp->property("masterHost").toString(), masterHost);
    QCOMPARE(qApp->property("masterPort").toInt(), masterPort);
    QCOMPARE(qApp->property("isWorker").toBool(), isWorker);
    QCOMPARE(qApp->property("iniPath").toString(), settingsDir() + QStringLiteral("/vexa.ini"));
}

void TestStartup::workerTint_data()
{
    QTest::addColumn<QVariant>("storedRed"); // invalid: key absent
    QTest::addColumn<QString>("writtenRed");
    // The window colour is 53 times the factor per channel: 53 * 0.8 = 42.4 gives 42, and 53 * 1.2
    // = 63.6 gives 64.
    QTest::addColumn<QColor>("window");
    // Green and blue keep their defaults 0.8 and 1.2, so the window colour (53, 53, 53) turns bluish.
    QTest::newRow("defaults") << QVariant() << "0.8" << QColor(42, 42, 64);
    // 3.5 is limited to 2.0, so red becomes 53 * 2 = 106; the next row raises -1 to 0.0 and red
    // becomes 0.
    QTest::newRow("above range") << QVariant("3.5") << "2.0" << QColor(106, 42, 64);
    QTest::newRow("negative") << QVariant("-1") << "0.0" << QColor(0, 42, 64);
    QTest::newRow("integer text") << QVariant("2") << "2.0" << QColor(106, 42, 64);
}

void TestStartup::workerTint()
{
    QFETCH(QVariant, storedRed);
    QFETCH(QString, writtenRed);
    QFETCH(QColor, window);
    const QString ini = settingsDir() + QStringLiteral("/worker.ini");
    // An invalid variant leaves the key out, so the defaults row begins without a file. Otherwise
    // the unnamed QSettings is destroyed at the end of the statement, which writes the file before
    // the tint reads it.
    if (storedRed.isValid())
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("window/workerColorR"), storedRed);
    // The previous row left a tinted palette on the application; this brings the window colour
    // back to (53, 53, 53).
    applyDarkStyle();
    vexaApplyWorkerTint(ini);

    QFile file(ini);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read as plain text because the spelling counts: "2" must come back as "2.0". The newline in
    // the searched text keeps 0.8 from matching a longer number such as 0.85.
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QStringLiteral("workerColorR=") + writtenRed + QLatin1Char('\n')), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("workerColorG=0.8\n")));
    QVERIFY(text.contains(QStringLiteral("workerColorB=1.2\n")));

    const QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor c = palette.color(group, QPalette::Window);
        // One step of difference per channel is allowed for rounding.
        QVERIFY2(qAbs(c.red() - window.red()) <= 1 && qAbs(c.green() - window.green()) <= 1 &&
                     qAbs(c.blue() - window.blue()) <= 1,
                 qPrintable(c.name()));
    }
    // Roles outside the tinted list keep the dark palette.
    QCOMPARE(palette.color(QPalette::Active, QPalette::Text), QColor(Qt::white));
}

void TestStartup::darkPalette()
{
    applyDarkStyle();
    const QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::white));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::WindowText), QColor(127, 127, 127));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Highlight), QColor(80, 80, 80));
    QCOMPARE(p.color(QPalette::Active, QPalette::Highlight), QColor(255, 193, 142));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::HighlightedText), QColor(127, 127, 127));
    QCOMPARE(p.color(QPalette::Active, QPalette::Shadow), QColor(20, 20, 20));
    QVERIFY(qApp->styleSheet().contains(QLatin1String(":/darkstyle/icon_checkbox_checked.png")));
    // A missing resource gives a null image without any error, so the path named in the style
    // sheet is loaded here as well.
    QVERIFY(!QImage(QStringLiteral(":/darkstyle/icon_checkbox_checked.png")).isNull());
    QVERIFY(!QImage(QStringLiteral(":/vexaimages/vexa_splash_5.0_30oct23.png")).isNull());
}

void TestStartup::splashCarriesVersion()
{
    QSplashScreen *splash = vexaCreateSplash();
    QVERIFY(splash->testAttribute(Qt::WA_DeleteOnClose));
    QVERIFY(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    const QImage picture = splash->pixmap().toImage();
    // The unlettered picture is converted to the splash's pixel format so that equal pixels
    // compare equal.
    const QImage plain =
        QImage(QStringLiteral(":/vexaimages/vexa_splash_5.0_30oct23.png")).convertToFormat(picture.format());
    QCOMPARE(picture.size(), plain.size());
    // The version text starts at (110, 270) on its baseline: white pixels appear just above it, nowhere left of it.
    int changedRight = 0, changedLeft = 0;
    // The rows reach from 12 above the baseline at 270 to 1 below it. Columns are split at 108,
    // leaving two pixels for glyph edges that reach left of the start at 110.
    for (int y = 258; y <= 271; ++y) {
        for (int x = 0; x < 300; ++x) {
            if (picture.pixel(x, y) != plain.pixel(x, y))
                ++(x >= 108 ? changedRight : changedLeft);
        }
    }
    // A minimum count is used since the exact glyph pixels depend on the font and its rendering.
    QVERIFY(changedRight > 20);
    QCOMPARE(changedLeft, 0);
    QCOMPARE(vexaVersionText(), QStringLiteral("5.1 (23-apr-2024)"));
    delete splash;
}

void TestStartup::escapingExceptionEndsWithFailure()
{
    std::ostringstream err;
    // The zero timer fires once the loop runs, so the exception is thrown from inside exec() and
    // not before it.
    QTimer::singleShot(0, qApp, []() { throw std::runtime_error("disk gone"); });
    const int code = vexaRunEventLoop([]() { return QCoreApplication::exec(); }, err);
    QCOMPARE(code, 1);
    QCOMPARE(QString::fromStdString(err.str()), QStringLiteral("disk gone\n"));

    std::ostringstream quiet;
    // A normal result is handed through unchanged; 7 cannot be confused with the failure code 1.
    QCOMPARE(vexaRunEventLoop([]() { return 7; }, quiet), 7);
    QVERIFY(quiet.str().empty());
}

void TestStartup::program_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("settingsFile"); // relative to the temporary directory
    QTest::newRow("relative ini, worker by port")
        << QStringList{"--ini", "lab", "--port", "5000"} << "VantelorBV/lab.ini";
    QTest::newRow("absolute ini, worker by host")
        << QStringList{"-i", "@/cfg/other", "-h", "10.1.2.3"} << "cfg/other.ini";
}

void TestStartup::program()
{
    // The real program, offscreen: a worker writes its tint factors back at once, so the settings file it chose
    // appears while it runs.
    QFETCH(QStringList, options);
    QFETCH(QString, settingsFile);
    // init recreates the settings directory alone, while the second row puts its file in cfg
    // beside it.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cfg"))));
    options.replaceInStrings(QStringLiteral("@"), dir.path());
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VEXA_PROGRAM), options);
    QVERIFY(program.waitForStarted());
    const QString ini = dir.filePath(settingsFile);
    // The file can exist before its content is complete, so the next wait polls the stored value,
    // opening the settings anew on each try.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ini), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(QSettings(ini, QSettings::IniFormat).value("window/workerColorB").toString(),
                              QStringLiteral("1.2"), 5000);
    // A program that wrote the file and then ended or crashed fails here.
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    // Waits for the killed process to end, so that QProcess is not destroyed while it still runs.
    program.waitForFinished();
}

VEXA_PROGRAM_TEST_MAIN(TestStartup)

#include "tst_startup.moc"
