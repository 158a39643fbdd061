#include "app/VexaWindow.h"
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <memory>

// The visualisation dock of the real window: its formula box, index list and panel reach the view actions
// through the window's forwards, and a new project arrives with the colour maps of the settings file.
class TestVisualisationDock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void indicesAndColorMapsThroughTheWindow();

private:
    QTemporaryDir dir;
};

void TestVisualisationDock::initTestCase()
{
    QVERIFY(dir.isValid());
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    // No test reaches the real update service.
    qputenv("VEXA_UPDATE_URL", "http://127.0.0.1:9");
    qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
    QSettings ini(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("colormap/warm"), QStringLiteral("warm;0 200,0,0;1 255,200,0;"));
}

void TestVisualisationDock::indicesAndColorMapsThroughTheWindow()
{
    auto window = std::make_unique<VexaWindow>(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    VexaWindow *w = window.get();
    QTRY_VERIFY(w->workbench()->project());
    VexaProject *project = w->workbench()->project();
    QTRY_COMPARE(project->colorMapNames, (QStringList{"gray", "plasma", "viridis", "warm"}));
    auto *combo = w->visWidget->findChild<QComboBox *>(QStringLiteral("comboColmap"));
    QCOMPARE(combo->findText(QStringLiteral("warm")), 3);

    QVERIFY(QMetaObject::invokeMethod(w->featureCombo, "activated", Q_ARG(QString, QStringLiteral("A/B"))));
    QCOMPARE(project->visAlgNames, QStringList{"F1:A/B"});
    QCOMPARE(w->visAlgList->count(), 1);
    QCOMPARE(w->visAlgList->item(0)->text(), QStringLiteral("F1:A/B"));
    // A project without images gives ranges from 0 nm: listed, but still being defined.
    QCOMPARE(project->visAlg(0)->state, int(VexaVisAlg::Defining));
    QCOMPARE(project->visAlg(0)->formulaText(-1), QStringLiteral("Invalid"));
    w->visAlgList->setCurrentRow(0);

    w->workbench()->action(QStringLiteral("actionVisAlgRemove"))->trigger();
    QVERIFY(project->visAlgNames.isEmpty());
    QCOMPARE(w->visAlgList->count(), 0);
    QVERIFY(!w->visWidget->visAlg());
    // The indices are stored in the project file, so closing would ask to save it.
    QVERIFY(project->isModified());
    project->modified = false;
    QVERIFY(w->close());
}

QTEST_MAIN(TestVisualisationDock)
#include "tst_visualisationdock.moc"
