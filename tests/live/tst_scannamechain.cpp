// A scan name typed on a master reaches its worker and that worker's worker over loopback, one command for each
// change of the name: the link between three instances' live actions, wired as the window wires them.

#include "live/VexaLiveActions.h"
#include "live/VexaMasterWorker.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTextCursor>
#include <QtTest>

#include <memory>

namespace {

// One instance: the recording panel and the live actions that link it to a master and to workers.
struct Instance {
    Instance() : recording(new VexaRecCorWidget(&root)), bench(&root, &prompts), actions(bench)
    {
        recording->setObjectName(QStringLiteral("recordingWidget"));
        actions.workerServerPort = 0;
        QObject::connect(recording, &VexaRecCorWidget::broadcastToWorkers, &actions, &VexaLiveActions::workerBroadcast);
    }
    ~Instance()
    {
        if (actions.masterLink())
            actions.masterLink()->close();
    }
    // Becomes a worker of master; the commands it runs from then on are counted.
    bool follow(Instance &master)
    {
        qApp->setProperty("masterHost", QStringLiteral("127.0.0.1"));
        qApp->setProperty("masterPort", int(master.actions.workerServer()->port()));
        if (actions.connectToMaster() != 0)
            return false;
        commands = std::make_unique<QSignalSpy>(actions.masterLink(), &VexaMasterLink::command);
        // A newcomer is told the current name at once.
        return QTest::qWaitFor([&]() { return commands->count() == 1; }, 5000);
    }
    QStringList received() const
    {
        QStringList out;
        for (const auto &args : *commands)
            out << args.at(0).toString();
        return out.mid(1);
    }
    QWidget root;
    VexaRecCorWidget *recording;
    VexaScriptedPrompts prompts;
    VexaWorkbench bench;
    VexaLiveActions actions;
    std::unique_ptr<QSignalSpy> commands;
};

} // namespace

class TestScanNameChain : public QObject {
    Q_OBJECT

private slots:
    void eachChangeOnce();
};

void TestScanNameChain::eachChangeOnce()
{
    Instance master, worker, workersWorker;
    QCOMPARE(master.actions.startWorkerServer(), 0);
    QCOMPARE(worker.actions.startWorkerServer(), 0);
    QVERIFY(worker.follow(master));
    QVERIFY(workersWorker.follow(worker));

    // "abc" typed on the master, one character after the other.
    auto *editor = master.recording->findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"));
    QVERIFY(editor);
    for (const QChar c : QStringLiteral("abc")) {
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(c);
        editor->setTextCursor(cursor);
    }
    // A step of the name's number and a redraw (the editor disabled and enabled again, as the panel's rules do).
    editor->selectAll();
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(QStringLiteral("plate_a7"));
    editor->modifyCurrentSegmentValue(1);
    editor->setEnabled(false);
    editor->setEnabled(true);
    const QStringList expected{"scan name a", "scan name ab", "scan name abc", "scan name plate_a7",
                               "scan name plate_a8"};
    (void)QTest::qWaitFor([&]() { return workersWorker.received().size() >= expected.size(); }, 5000);
    // Nothing more is on its way.
    QTest::qWait(200);
    QVERIFY2(worker.received() == expected, qPrintable(worker.received().join(QLatin1Char('|'))));
    QCOMPARE(workersWorker.received(), expected);
    QCOMPARE(worker.recording->scanName(), QStringLiteral("plate_a8"));
    QCOMPARE(workersWorker.recording->scanName(), QStringLiteral("plate_a8"));

    // The name a worker already holds is no change there and goes no further.
    master.actions.workerBroadcast(QStringLiteral("scan name plate_a8"));
    QTRY_COMPARE(worker.received().size(), expected.size() + 1);
    QTest::qWait(200);
    QCOMPARE(workersWorker.received(), expected);
}

QTEST_MAIN(TestScanNameChain)
#include "tst_scannamechain.moc"
