// The main window's construction, first action, settings on close, log lines, progress widgets and looks.

#include "app/VexaLogHandlers.h"
#include "app/VexaLogWidget.h"
#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"

#include "support/LogLineRows.h"
#include "support/ProgramMain.h"
#include "support/SettingsHome.h"

#include "app/VexaShellActions.h"
#include "images/VexaFormatRegistry.h"
#include "live/VexaLiveActions.h"
#include "modelui/VexaModelActions.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaActions.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void firstAction_data();
    void firstAction();
    void title_data();
    void title();
    void logTitleLines();
    void updateCheckDue_data();
    void updateCheckDue();
    void alphaWarning_data();
    void alphaWarning();
    void closeWritesSettingsAndSecondStartRestores();
    void closeAsksAboutUnsavedChanges_data();
    void closeAsksAboutUnsavedChanges();
    void projectTypeWritten_data();
    void projectTypeWritten();
    void logLines_data();
    void logLines();
    void logFile();
    void batchProgress();
    void everyActionsHookIsSet();
    void screenshot();

private:
    std::unique_ptr<VexaWindow> makeWindow(const QStringList &positional = {});
    QString iniPath() const { return vexaSettingsIni(dir); }
    QTemporaryDir dir;
};

void TestWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    vexaUseSettingsHome(dir);
}

void TestWindow::init()
{
    QVERIFY(vexaFreshSettingsHome(dir));
    qApp->setProperty("isWorker", false);
}

std::unique_ptr<VexaWindow> TestWindow::makeWindow(const QStringList &positional)
{
    return std::make_unique<VexaWindow>(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")} + positional);
}

void TestWindow::firstAction_data()
{
    QTest::addColumn<QStringList>("positional");
    QTest::addColumn<QString>("slot");
    QTest::newRow("no argument") << QStringList{} << "on_actionFileNewProject_triggered";
    QTest::newRow("project") << QStringList{"/data/a.vexa"} << "on_actionFileOpenProject_triggered";
    QTest::newRow("upper-case suffix is an image") << QStringList{"/data/a.VEXA"} << "on_createProjectAddImage";
    QTest::newRow("image") << QStringList{"/data/scan.hdr"} << "on_createProjectAddImage";
    QTest::newRow("only the first counts") << QStringList{"scan.hdr", "a.vexa"} << "on_createProjectAddImage";
}

void TestWindow::firstAction()
{
    QFETCH(QStringList, positional);
    QFETCH(QString, slot);
    const QStringList arguments = QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")} + positional;
    QCOMPARE(QString::fromLatin1(VexaWindow::firstActionSlot(arguments)), slot);
    QVERIFY(VexaWindow::staticMetaObject.indexOfSlot((slot + QLatin1String("()")).toLatin1().constData()) >= 0);

    // The first action waits for the event loop and finishes the splash window then. A project named on the
    // command line that does not exist leads to the open dialog, which is turned down here.
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, []() {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start();
    auto window = makeWindow(positional);
    QCOMPARE(window->projectActions()->executableArguments, arguments);
    auto *splash = new QSplashScreen(QPixmap(8, 8));
    window->workbench()->setSplash(splash);
    window->show();
    QTRY_VERIFY(!window->workbench()->hasSplash());
}

void TestWindow::title_data()
{
    QTest::addColumn<bool>("worker");
    QTest::addColumn<QString>("title");
    QTest::newRow("worker") << true << "Vantelor Vexa - Worker";
    QTest::newRow("master or alone") << false << "Vantelor Vexa";
}

void TestWindow::title()
{
    QFETCH(bool, worker);
    QFETCH(QString, title);
    qApp->setProperty("isWorker", worker);
    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->shellActions()->modeWord, 273);
    QCOMPARE(window->projectActions()->computeDevice, 0x10000);
    QCOMPARE(window->workbench()->settingsDirectory(), dir.filePath(QStringLiteral("VantelorBV")));
    QVERIFY(window->objectActions()->segmenter && !window->objectActions()->segmenter->parent());
    QVERIFY(window->viewActions()->colorMap && !window->viewActions()->colorMap->parent());
}

void TestWindow::logTitleLines()
{
    auto window = makeWindow();
    const QTextDocument *log = window->logWidget->document();
    QVERIFY(log->blockCount() >= 2);
    QVERIFY2(QRegularExpression(QStringLiteral("^Vantelor Vexa 5\\.1 \\(23-apr-2024\\) build \\d{4}, .+, CPU only$"))
                 .match(log->firstBlock().text())
                 .hasMatch(),
             qPrintable(log->firstBlock().text()));
    QCOMPARE(log->firstBlock().next().text(), QStringLiteral("Settings loaded from '%1'").arg(iniPath()));
}

void TestWindow::updateCheckDue_data()
{
    QTest::addColumn<QString>("lastChecked");
    QTest::addColumn<bool>("due");
    const QDate today = QDate::currentDate();
    const QString pattern = QStringLiteral("dd-MMM-yyyy");
    QTest::newRow("never") << "" << true;
    QTest::newRow("11 days") << QLocale::c().toString(today.addDays(-11), pattern) << true;
    QTest::newRow("10 days") << QLocale::c().toString(today.addDays(-10), pattern) << false;
    QTest::newRow("today") << QLocale::c().toString(today, pattern) << false;
    QTest::newRow("11 characters, no date") << "12-Foo-2024" << false;
    QTest::newRow("too long") << "2024-04-23 10:00" << true;
}

void TestWindow::updateCheckDue()
{
    QFETCH(QString, lastChecked);
    QFETCH(bool, due);
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("lastCheckedUpdatesOn"), lastChecked);
    auto window = makeWindow();
    QCOMPARE(window->shellActions()->updateCheckDue, due);
}

void TestWindow::alphaWarning_data()
{
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("blinking");
    QTest::newRow("90") << 90 << true;
    QTest::newRow("91") << 91 << false;
}

void TestWindow::alphaWarning()
{
    QFETCH(int, alpha);
    QFETCH(bool, blinking);
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("alpha"), alpha);
    auto window = makeWindow();
    QCOMPARE(window->viewActions()->alphaWarningBlinking, blinking);
    QCOMPARE(window->viewActions()->alphaWarningTimer->isActive(), blinking);
    if (blinking)
        QCOMPARE(window->viewActions()->alphaWarningTimer->interval(), 500);
}

void TestWindow::closeWritesSettingsAndSecondStartRestores()
{
    {
        auto window = makeWindow();
        // First start: maximised, since no layout has been saved yet.
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        window->viewActions()->alpha = 120;
        window->liveActions()->commandServerPort = 52000;
        window->setWindowState(Qt::WindowNoState);
        window->resize(700, 500);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->close());
    }
    QSettings settings(iniPath(), QSettings::IniFormat);
    QVERIFY(!settings.value(QStringLiteral("window/dockstate")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("window/geometry")).toByteArray().isEmpty());
    QCOMPARE(settings.value(QStringLiteral("alpha")).toInt(), 120);
    QCOMPARE(settings.value(QStringLiteral("commandServer/port")).toInt(), 52000);
    QCOMPARE(settings.value(QStringLiteral("backgroundAlpha")).toInt(), 63);
    // Keys that the window only reads stay out of the file.
    QVERIFY(!settings.contains(QStringLiteral("workerServer/port")));
    QVERIFY(!settings.contains(QStringLiteral("userRequired")));

    auto second = makeWindow();
    QVERIFY(!(second->windowState() & Qt::WindowMaximized));
    QCOMPARE(second->size(), QSize(700, 500));
    QCOMPARE(second->viewActions()->alpha, 120);
    QCOMPARE(second->liveActions()->commandServerPort, 52000);
}

void TestWindow::closeAsksAboutUnsavedChanges_data()
{
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("userRequired");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    QTest::newRow("unmodified") << false << false << int(QMessageBox::Cancel) << false << true;
    QTest::newRow("discard") << true << false << int(QMessageBox::Discard) << true << true;
    QTest::newRow("cancel") << true << false << int(QMessageBox::Cancel) << true << false;
    // The save dialog is cancelled, so the project stays modified: the window must stay open.
    QTest::newRow("save fails") << true << false << int(QMessageBox::Save) << true << false;
    QTest::newRow("sign-in required, nobody signed in") << true << true << int(QMessageBox::Cancel) << false << true;
}

void TestWindow::closeAsksAboutUnsavedChanges()
{
    QFETCH(bool, modified);
    QFETCH(bool, userRequired);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("userRequired"), userRequired);
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->show();
    QTRY_VERIFY(window->workbench()->project());
    window->workbench()->project()->modified = modified;
    window->viewActions()->alpha = 99;

    bool questionShown = false;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, [&]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            questionShown = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("Vantelor Vexa"));
            QCOMPARE(box->text(), QStringLiteral("The document has been modified.\nDo you want to save your changes?"));
            box->button(QMessageBox::StandardButton(answer))->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
    });
    answerer.start(10);
    QCOMPARE(window->close(), closed);
    QCOMPARE(questionShown, asked);
    QCOMPARE(window->isVisible(), !closed);
    // The settings are written first, also when the close is then cancelled.
    QCOMPARE(QSettings(iniPath(), QSettings::IniFormat).value(QStringLiteral("alpha")).toInt(), 99);
}

void TestWindow::projectTypeWritten_data()
{
    QTest::addColumn<QString>("lastType");
    QTest::addColumn<QString>("writtenType");
    QTest::addColumn<bool>("preloadKey");
    QTest::newRow("first start: ENVI") << ""
                                       << "ENVI" << true;
    QTest::newRow("format 16") << "Inno-spec"
                               << "Inno-spec" << false;
    QTest::newRow("format 1") << "SpecIm"
                              << "SpecIm" << true;
    QTest::newRow("format 14") << "ENVI"
                               << "ENVI" << true;
}

void TestWindow::projectTypeWritten()
{
    QFETCH(QString, lastType);
    QFETCH(QString, writtenType);
    QFETCH(bool, preloadKey);
    if (!lastType.isEmpty())
        QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("projectType"), lastType);
    auto window = makeWindow();
    QTRY_VERIFY(window->workbench()->project());
    QCOMPARE(vexaFormatSettingsName(window->workbench()->project()->formatId), writtenType);
    window->projectActions()->preloadSpectralCube = true;
    window->writeSettings();
    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("projectType")).toString(), writtenType);
    QCOMPARE(settings.contains(writtenType + QStringLiteral("/preloadSpectralCube")), preloadKey);
    if (preloadKey)
        QCOMPARE(settings.value(writtenType + QStringLiteral("/preloadSpectralCube")).toBool(), true);
}

void TestWindow::logLines_data()
{
    vexaAddLogLineRows();
}

void TestWindow::logLines()
{
    QFETCH(int, type);
    QFETCH(QString, line);
    QCOMPARE(vexaFormatLogLine(QtMsgType(type), QStringLiteral("x"), vexaLogLineTime()), line);
}

void TestWindow::logFile()
{
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("logMessagesToFile"), true);
    {
        auto window = makeWindow({QStringLiteral("scan.hdr")});
        QCOMPARE(window->logFilePath, dir.filePath(QStringLiteral("VantelorBV/vexa.log")));
    }
    qInstallMessageHandler(nullptr);
    QFile file(dir.filePath(QStringLiteral("VantelorBV/vexa.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const QStringList expected{
        stamp + QStringLiteral("====== Vantelor Vexa session$"),
        stamp + QStringLiteral("log file:  \"%1\"$").arg(QRegularExpression::escape(file.fileName())),
        stamp + QStringLiteral("settings file:  \"%1\"$").arg(QRegularExpression::escape(iniPath())),
        stamp + QStringLiteral("\\[arg 0: /opt/vexa/Vantelor_Vexa\\]$"),
        stamp + QStringLiteral("\\[arg 1: scan.hdr\\]$"),
    };
    for (const QString &pattern : expected) {
        const QRegularExpression re(pattern);
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&re](const QString &l) { return re.match(l).hasMatch(); }),
                 qPrintable(pattern + QLatin1String("\n") + lines.join('\n')));
    }
}

void TestWindow::batchProgress()
{
    auto window = makeWindow();
    QVERIFY(window->batchProgressBar->isHidden());
    QVERIFY(window->batchCancelButton->isHidden());
    window->startBatchProgress(5, true);
    QVERIFY(window->workbench()->batchRunning());
    QVERIFY(!window->batchProgressBar->isHidden());
    QVERIFY(!window->batchCancelButton->isHidden());
    // A batch that did not end properly leaves its cancel button to the next one.
    window->startBatchProgress(0);
    QVERIFY(!window->batchCancelButton->isHidden());
    QCOMPARE(window->batchProgressBar->maximum(), 0);
    window->endBatchProgress();
    QVERIFY(!window->workbench()->batchRunning());
    QVERIFY(window->batchProgressBar->isHidden());
    QVERIFY(window->batchCancelButton->isHidden());

    QSignalSpy progress(window.get(), &VexaWindow::progressChanged);
    window->setProgress(QStringLiteral("Scanning: %p%"), 40);
    QCOMPARE(window->statusProgressBar->text(), QStringLiteral("Scanning: 40%"));
    QCOMPARE(progress.count(), 1);
}

void TestWindow::everyActionsHookIsSet()
{
    // Every actions object is the window's child; each knows the hooks it declares, so none is listed here.
    auto window = makeWindow();
    const QList<VexaActions *> actions = window->findChildren<VexaActions *>();
    QCOMPARE(actions.size(), 8);
    QStringList unset;
    int hooks = 0;
    for (const VexaActions *a : actions) {
        hooks += a->hookNames().size();
        for (const QString &name : a->unsetHooks())
            unset << QStringLiteral("%1::%2").arg(QLatin1String(a->metaObject()->className()), name);
    }
    QVERIFY2(unset.isEmpty(), qPrintable(unset.join(QStringLiteral(", "))));
    // The two the window once left unset, found among them.
    QVERIFY(window->liveActions()->hookNames().contains(QStringLiteral("frameGeometryChanged")));
    QVERIFY(
        window->findChild<VexaModelActions *>()->hookNames().contains(QStringLiteral("setLiveOperatingPointWeights")));
    QVERIFY(hooks > 60);
}

void TestWindow::screenshot()
{
    applyDarkStyle();
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->resize(1280, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTest::qWait(50);
    const QImage shot = window->grab().toImage();
    QVERIFY(!shot.isNull());
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(shot.save(folder + QStringLiteral("/main_window.png")));
    // The dark palette reaches the window: a point inside the empty central dock is dark grey, not light.
    const QColor centre = shot.pixelColor(shot.width() / 2, shot.height() / 3);
    QVERIFY2(centre.lightness() < 100, qPrintable(centre.name()));
    QVERIFY(window->close());
}

VEXA_PROGRAM_TEST_MAIN(TestWindow)

#include "tst_window.moc"
