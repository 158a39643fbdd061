// The project actions run without the window: the first action's stand-in project, the settings it keeps and
// the compute device of a replaced project.

#include "compute/VexaBackend.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QtTest>

class TestProjectActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void newProjectTakesTheTypeUsedLast_data();
    void newProjectTakesTheTypeUsedLast();
    void settingsRoundTrip();

private:
    QTemporaryDir dir;
    QString ini;
};

void TestProjectActions::initTestCase()
{
    QVERIFY(dir.isValid());
    ini = dir.filePath(QStringLiteral("vexa.ini"));
    qApp->setProperty("iniPath", ini);
}

void TestProjectActions::newProjectTakesTheTypeUsedLast_data()
{
    QTest::addColumn<QString>("lastType");
    QTest::addColumn<int>("formatId");
    QTest::newRow("none: own format") << "" << 19;
    QTest::newRow("unknown name: own format") << "NoSuchCamera" << 19;
    QTest::newRow("ENVI") << "ENVI" << 14;
    QTest::newRow("first id") << "SpecIm" << 1;
}

void TestProjectActions::newProjectTakesTheTypeUsedLast()
{
    QFETCH(QString, lastType);
    QFETCH(int, formatId);
    QFile::remove(ini);
    if (!lastType.isEmpty())
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("projectType"), lastType);

    QWidget window;
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(&window, &prompts);
    VexaProjectActions actions(workbench);
    QSignalSpy replaced(&workbench, &VexaWorkbench::projectReplaced);
    auto *splash = new QSplashScreen(QPixmap(8, 8));
    workbench.setSplash(splash);

    actions.on_actionFileNewProject_triggered();
    QCOMPARE(replaced.size(), 1);
    QVERIFY(workbench.project());
    QCOMPARE(workbench.project()->formatId, formatId);
    QCOMPARE(workbench.project()->parent(), &workbench);
    QCOMPARE(actions.computeDevice, vx::packBackendDevice(vx::BackendCPU, 0));
    QVERIFY(!workbench.hasSplash());
    QCOMPARE(prompts.questions().size(), 0);
    delete splash;
}

void TestProjectActions::settingsRoundTrip()
{
    QFile::remove(ini);
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    VexaProjectActions actions(workbench);
    actions.createPlaceholderProject();
    workbench.project()->dataDir = QStringLiteral("/data/scans");
    actions.maxCacheSizeMB = 1200;
    actions.useNativeDirSelection = false;
    actions.preloadSpectralCube = true;
    {
        QSettings settings(ini, QSettings::IniFormat);
        actions.writeSettings(settings);
    }
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("projectType")).toString(), QStringLiteral("Vantelor"));
    QCOMPARE(settings.value(QStringLiteral("dataPath")).toString(), QStringLiteral("/data/scans"));
    // The own format (19) keeps no preload key: only ids up to 14 have one.
    QVERIFY(!settings.contains(QStringLiteral("Vantelor/preloadSpectralCube")));

    VexaProjectActions second(workbench);
    second.readSettings(settings);
    QCOMPARE(second.maxCacheSizeMB, 1200);
    QCOMPARE(second.useNativeDirSelection, false);
}

QTEST_MAIN(TestProjectActions)
#include "tst_projectactions.moc"
