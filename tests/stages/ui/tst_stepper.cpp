// The serial command channel and the Vorlith stepper panel against scripted controllers on pseudo-terminal pairs:
// opening, answers understood, refused and missing, the panel's start-up commands, homing to a travel range and
// the bounded homing of a controller that never answers.

#include "support/PanelHome.h"

#include "stages/VexaSerial.h"
#include "stages/testkit/SerialFake.h"
#include "stages/ui/VexaStageVorlith.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPushButton>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace {

QPushButton *button(QWidget *panel, const char *name)
{
    return panel->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Enabled flags of Init, Close, Home, Up, Stop, Down and Cycle.
QString enabledButtons(QWidget *panel)
{
    QString flags;
    for (const char *name :
         {"btInitStepper", "btCloseStepper", "btHome", "btMoveUp", "btStop", "btMoveDown", "btCycle"})
        flags += button(panel, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return flags;
}

// Points the panel at the fake, gives it the answer time-out and initialises it as the user does.
void initialise(VexaStageVorlith &panel, const SerialFake &fake, const PanelSettings &settings, int timeoutMs)
{
    QSettings(settings.path, QSettings::IniFormat)
        .setValue(QStringLiteral("acq_eBUS_RedEye/serialPort"), fake.stagePort());
    panel.answerTimeoutMs = timeoutMs;
    QTest::mouseClick(button(&panel, "btInitStepper"), Qt::LeftButton);
}

} // namespace

class TestStepper : public QObject {
    Q_OBJECT

private slots:
    void openRefusesRatesAndMissingPorts()
    {
        VexaSerial serial;
        QCOMPARE(serial.open(QIODevice::ReadWrite, QStringLiteral("/dev/null"), QStringLiteral("14400")), -5001);
        QCOMPARE(serial.errorMessage, QStringLiteral("-5001: Unsupported boudRate set in configuration file, valid "
                                                     "values are (9600,19200,38400,57600,115200)"));
        QCOMPARE(serial.open(QIODevice::ReadWrite, QStringLiteral("/nonexistent/tty"), QStringLiteral("115200")),
                 -5002);
        QCOMPARE(serial.errorMessage, QStringLiteral("-5002: Cannot open /nonexistent/tty (boudRate 115200)"));
        // Nothing open: nothing is sent and nothing counts as failed, but execute has no port to report on.
        bool ok = true;
        QCOMPARE(serial.query(QStringLiteral("#1$"), &ok), QString());
        QVERIFY(!ok);
        QCOMPARE(serial.send(QStringLiteral("#1A")), 0);
        int result = 0;
        serial.execute(QStringLiteral("#1A"), &result);
        QCOMPARE(result, 0);
    }

    void answersUnderstoodRefusedAndMissing()
    {
        SerialFake fake;
        QVERIFY(fake.start(
            {FakeRule("#1$", "1$161\r"), FakeRule("#1x", "1x?"), FakeRule("#1b", "1"), FakeRule("#1silent")}, "\r"));
        VexaSerial serial;
        serial.timeout = 300;
        QCOMPARE(serial.open(QIODevice::ReadWrite, fake.stagePort(), QStringLiteral("115200")), 0);
        QVERIFY(serial.stepperReady());
        bool known = false;
        QVERIFY(!serial.stepperBusy(&known));
        QVERIFY(known);

        struct Case {
            const char *command;
            QString queryText;
            bool queryOk;
            int executeResult;
        };
        // "?" ends a refused command; a single byte is a whole answer of no text; silence is no answer at all,
        // which execute does not count as a failure.
        const QList<Case> cases{{"#1$", QStringLiteral("1$161"), true, 0},
                                {"#1x", QStringLiteral("1x"), false, -5101},
                                {"#1b", QString(), true, 0},
                                {"#1silent", QString(), false, 0}};
        for (const Case &c : cases) {
            bool ok = !c.queryOk;
            QCOMPARE(serial.query(QString::fromLatin1(c.command), &ok), c.queryText);
            QCOMPARE(ok, c.queryOk);
            int result = 1;
            QCOMPARE(serial.execute(QString::fromLatin1(c.command), &result), c.queryText);
            QCOMPARE(result, c.executeResult);
        }
        QCOMPARE(serial.errorCode, -5101);

        const int sent = fake.commands().size();
        serial.close();
        QCOMPARE(serial.send(QStringLiteral("#1A")), 0);
        QTest::qWait(50);
        QCOMPARE(fake.commands().size(), sent);
    }

    void initialisesWithItsCommands()
    {
        PanelSettings settings;
        SerialFake fake;
        QVERIFY(fake.start({FakeRule("#1", "ok\r").prefix()}, "\r"));
        {
            QSettings ini(settings.path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("acq_eBUS_RedEye/serialPort"), fake.stagePort());
            ini.setValue(QStringLiteral("acq_eBUS_RedEye/speed"), 99);
        }
        VexaStageVorlith panel;
        panel.answerTimeoutMs = 500;
        QSignalSpy messages(&panel, &VexaStageVorlith::displayMessage);
        QCOMPARE(enabledButtons(&panel), QStringLiteral("1000000"));
        QTest::mouseClick(button(&panel, "btInitStepper"), Qt::LeftButton);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Serial opened"));
        QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("Stage speed set to 4000"));
        QCOMPARE(fake.commands(), (QList<QByteArray>{"#1::feed_const_num+6000", "#1::feed_const_denum+1", "#1p1",
                                                     "#1t1", "#1d1", "#1s19400", "#1N0", "#1o4000", "#1P0", "#1b2364",
                                                     "#1u4000", "#1:ramp_mode=0", "#1B0"}));
        QCOMPARE(enabledButtons(&panel), QStringLiteral("0111111"));
        QCOMPARE(serialBaud(panel), 115200);
    }

    void homingFindsTheTravelRange()
    {
        PanelSettings settings;
        SerialFake fake;
        // Up to the upper end at once (position 0), then down over 10000 steps while busy, then at rest; the
        // start-up's own "#1d1" does not count.
        QVERIFY(fake.start(
            {FakeRule("#1C", "1C0\r").when(""), FakeRule("#1d1", "1d1\r").times(1),
             FakeRule("#1d1", "1d1\r").set("down"), FakeRule("#1C", "1C5000\r").when("down").set("lower"),
             FakeRule("#1C", "1C-10000\r").when("lower").set("rest"), FakeRule("#1$", "1$160\r").when("down"),
             FakeRule("#1$", "1$160\r").when("lower"), FakeRule("#1$", "1$161\r"), FakeRule("#1", "ok\r").prefix()},
            "\r"));
        VexaStageVorlith panel;
        initialise(panel, fake, settings, 500);
        const int afterInit = fake.commands().size();
        QTest::mouseClick(button(&panel, "btCycle"), Qt::LeftButton);
        // The cycle homed first: the upper end, then the lower one, whose largest position gives 95 % of it.
        QCOMPARE(panel.homedTravelSteps(), 9500);
        QCOMPARE(panel.cycleCommandText(), QStringLiteral("#1s9500"));
        const QList<QByteArray> sent = fake.commands().mid(afterInit);
        QVERIFY(sent.contains("#1d0"));
        QCOMPARE(sent.mid(sent.size() - 6), (QList<QByteArray>{"#1p1", "#1W100", "#1d0", "#1o4000", "#1s9500", "#1A"}));
        QVERIFY(panel.isCycling());
        QCOMPARE(enabledButtons(&panel), QStringLiteral("0100100"));
        QTest::mouseClick(button(&panel, "btStop"), Qt::LeftButton);
        QCOMPARE(fake.commands().last(), QByteArray("#1S1"));
        QCOMPARE(enabledButtons(&panel), QStringLiteral("0111111"));
    }

    void silentControllerEndsHomingInBoundedTime()
    {
        PanelSettings settings;
        SerialFake fake;
        QVERIFY(fake.start({}, "\r"));
        VexaStageVorlith panel;
        QSignalSpy messages(&panel, &VexaStageVorlith::displayMessage);
        initialise(panel, fake, settings, 50);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(button(&panel, "btHome"), Qt::LeftButton);
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Failed to home the Vorlith"));
        QVERIFY(!panel.isHoming());
        QCOMPARE(panel.homedTravelSteps(), -1);
        QCOMPARE(enabledButtons(&panel), QStringLiteral("0111111"));
        QCOMPARE(fake.commands().last(), QByteArray("#1S1"));
    }

    void homingWithoutARangeRefusesTheCycle()
    {
        PanelSettings settings;
        SerialFake fake;
        QVERIFY(fake.start({FakeRule("#1$", "1$161\r"), FakeRule("#1", "ok\r").prefix()}, "\r"));
        VexaStageVorlith panel;
        QSignalSpy messages(&panel, &VexaStageVorlith::displayMessage);
        initialise(panel, fake, settings, 300);
        // Homing that never reads a position below the upper end leaves the range unknown: no cycle.
        QTest::mouseClick(button(&panel, "btCycle"), Qt::LeftButton);
        QCOMPARE(panel.homedTravelSteps(), -1);
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Failed to home the Vorlith"));
        QVERIFY(!panel.isCycling());
        QTest::mouseClick(button(&panel, "btCloseStepper"), Qt::LeftButton);
        QCOMPARE(enabledButtons(&panel), QStringLiteral("1000000"));
    }

private:
    static int serialBaud(const VexaStageVorlith &panel)
    {
        return panel.serialChannel() && panel.serialChannel()->port() ? panel.serialChannel()->port()->baudRate() : 0;
    }
};

QTEST_MAIN(TestStepper)
#include "tst_stepper.moc"
