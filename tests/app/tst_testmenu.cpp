// The Test menu's frame-timing test through the window: a simulated camera whose frame indices skip numbers runs
// for the frames asked for, and the clipboard gets the times, the indices with their gaps and the stage speeds.
#include "acquisition/VexaAcquisition.h"
#include "support/LiveCameraHome.h"

#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestTestMenu : public QObject {
    Q_OBJECT
private slots:
    void speedTestCopiesThreeLines();

private:
    VexaLiveCameraHome m_home;
};

namespace {

// Answers the next integer question with value, or cancels it when value is 0.
void answerInt(int value)
{
    QTimer::singleShot(0, qApp, [value] {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (value == 0) {
            dialog->reject();
            return;
        }
        dialog->setIntValue(value);
        dialog->accept();
    });
}

} // namespace

void TestTestMenu::speedTestCopiesThreeLines()
{
    QVERIFY(m_home.prepare());
    QVERIFY(m_home.addPlugin(QStringLiteral("vexaacq_ebus_sim.so"), QStringLiteral("vexaacq_ebus_lab.so")));
    QFile script(m_home.simScriptPath());
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(R"({"wavelengths": [400, 410, 420, 430], "frames": {"periodMs": 2, "indices": [0, 1, 2, 5, 6, 7]}})");
    script.close();
    auto window = m_home.window(8, {{QStringLiteral("acq_FileReader/timed"), false}});
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);

    // Cancel leaves the camera as it was: nothing runs, nothing is copied.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    answerInt(0);
    live->on_actionTestSpeed_triggered();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(live->currentAcquisition->captureTarget, -1);

    answerInt(4);
    live->on_actionTestSpeed_triggered();
    QCOMPARE(live->acquisitionState, 1); // stopped after the frames asked for
    QVERIFY(messages.count() > 0);
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Results are copied to the clipboard"));
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[3], QString());
    QCOMPARE(lines[1], QStringLiteral("Frame IDs\t0\t1\t2\t5"));
    // No stage is connected: its panel reports a speed of 0.
    QCOMPARE(lines[2], QStringLiteral("Stage speeds\t0\t0\t0\t0"));
    const QStringList times = lines[0].split(QLatin1Char('\t'));
    QCOMPARE(times.value(0), QStringLiteral("Times"));
    QCOMPARE(times.size(), 5);
    double previous = -1;
    for (int i = 1; i < times.size(); ++i) {
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(times[i]).hasMatch(),
                 qPrintable(times[i]));
        QVERIFY(times[i].toDouble() >= previous);
        previous = times[i].toDouble();
    }
    // The test's connections are gone: the camera's signals copy nothing more.
    QApplication::clipboard()->setText(QStringLiteral("after"));
    emit live->currentAcquisition->frameAvailable();
    emit live->currentAcquisition->framesCaptured();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("after"));
}

QTEST_MAIN(TestTestMenu)
#include "tst_testmenu.moc"
