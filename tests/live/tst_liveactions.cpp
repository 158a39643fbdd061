// The live actions run without the window: the batch cancel button and the server settings.

#include "live/VexaLiveActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runs the live actions on a workbench without a window, with scripted prompts in place of
// dialogs. The cancel test takes acquisition states from its data table, starts a batch, and
// checks both the batch state and the number of update requests. The settings test reads an ini
// file that does not exist yet, changes two values, writes them and looks them up again.
class TestLiveActions : public QObject {
    Q_OBJECT

private slots:
    void cancelClearsTheBatchOutsideQueuedFrames_data();
    void cancelClearsTheBatchOutsideQueuedFrames();
    void serverSettings();
};

void TestLiveActions::cancelClearsTheBatchOutsideQueuedFrames_data()
{
    QTest::addColumn<int>("acquisitionState");
    QTest::addColumn<bool>("stillRunning");
    QTest::newRow("no acquisition") << -1 << false;
    QTest::newRow("acquiring") << 2 << false;
    // With frames still queued the button drops them instead; the batch goes on.
    QTest::newRow("queued frames") << 3 << true;
}

void TestLiveActions::cancelClearsTheBatchOutsideQueuedFrames()
{
    QFETCH(int, acquisitionState);
    QFETCH(bool, stillRunning);
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    VexaLiveActions actions(workbench);
    actions.acquisitionState = acquisitionState;
    workbench.startBatchProgress(10, true);
    // Attached after startBatchProgress, so an update request raised by starting the batch is not
    // counted.
    QSignalSpy updates(&workbench, &VexaWorkbench::actionUpdateRequested);
    actions.on_BatchCancelClicked(false);
    QCOMPARE(workbench.batchRunning(), stillRunning);
    // A cancelled batch asks for exactly one action update; with state 3 nothing was ended and
    // none is expected.
    QCOMPARE(updates.size(), stillRunning ? 0 : 1);
}

void TestLiveActions::serverSettings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("vexa.ini"));
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    VexaLiveActions actions(workbench);
    {
        QSettings settings(ini, QSettings::IniFormat);
        actions.readSettings(settings);
    }
    // Nothing has been written to the file yet, so these are the ports readSettings yields for
    // absent keys.
    QCOMPARE(actions.commandServerPort, 51234);
    QCOMPARE(actions.objectDetectionServerPort, 51300);
    QCOMPARE(actions.workerServerPort, 51315);
    actions.commandServerPort = 52000;
    actions.startCommandServer = true;
    {
        // The QSettings destructor writes pending values out, so this block ends before the checks
        // open the file again.
        QSettings settings(ini, QSettings::IniFormat);
        actions.writeSettings(settings);
    }
    QSettings settings(ini, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("commandServer/port")).toInt(), 52000);
    QCOMPARE(settings.value(QStringLiteral("startCommandServer")).toBool(), true);
    // Read-only keys stay out of the file.
    QVERIFY(!settings.contains(QStringLiteral("workerServer/port")));
}

QTEST_MAIN(TestLiveActions)
#include "tst_liveactions.moc"
