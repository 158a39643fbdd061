// The project actions run without the window: the settings they keep.

#include "compute/VexaBackend.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Saves the project actions' settings to an INI file in a temporary directory, then checks the
// stored keys and the values a second object reads back. The setup runs once and must come first,
// because the round trip uses the path it builds and publishes as an application property.
class TestProjectActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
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

void TestProjectActions::settingsRoundTrip()
{
    // Starts without a file, so no key from an earlier run can satisfy or spoil the checks below.
    QFile::remove(ini);
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    VexaProjectActions actions(workbench);
    actions.replaceProject(new VexaProject(19, &workbench));
    workbench.project()->dataDir = QStringLiteral("/data/scans");
    actions.maxCacheSizeMB = 1200;
    actions.useNativeDirSelection = false;
    actions.preloadSpectralCube = true;
    {
        // The inner scope ends the writer's life; its destructor writes pending changes before the
        // file is opened for reading.
        QSettings settings(ini, QSettings::IniFormat);
        actions.writeSettings(settings);
    }
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("projectType")).toString(), QStringLiteral("Vantelor"));
    QCOMPARE(settings.value(QStringLiteral("dataPath")).toString(), QStringLiteral("/data/scans"));
    // The own format (19) keeps no preload key: only ids up to 14 have one.
    QVERIFY(!settings.contains(QStringLiteral("Vantelor/preloadSpectralCube")));

    // The limits were set on the first object, so 1200 and false can reach this one through the
    // settings.
    VexaProjectActions second(workbench);
    second.readSettings(settings);
    QCOMPARE(second.maxCacheSizeMB, 1200);
    QCOMPARE(second.useNativeDirSelection, false);
}

QTEST_MAIN(TestProjectActions)
#include "tst_projectactions.moc"
