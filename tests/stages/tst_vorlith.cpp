// The Vorlith stage against a scripted stepper controller on a pseudo-terminal pair: the start-up that measures
// the travel, the move commands and the disconnect.

#include "stages/testkit/SerialFake.h"
#include "support/LogCapture.h"

#include "stages/VexaStageVorlithNew.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

namespace {

// Lets the test read the baud rate the stage chose for its port; 0 means that there is no port.
class Vorlith : public VexaStageVorlithNew {
public:
    int baud() const { return port() ? port()->baudRate() : 0; }
};

// Makes a rule that answers one command with fixed bytes. The default for times is so large that
// the rule practically does not run out; a count of 1 lets a later rule for the same command take
// over.
QJsonObject answer(const QString &match, const QString &reply, int times = 1 << 30)
{
    return QJsonObject{{"match", match}, {"reply", QJsonArray{QJsonObject{{"bytes", reply}}}}, {"times", times}};
}

} // namespace

class TestVorlith : public QObject {
    Q_OBJECT

private slots:
    void measuresItsTravelMovesAndDisconnects()
    {
        SerialFake fake;
        // The order of the rules matters. The status answer for a running motor applies only while
        // moving is set, the position is 0 once and -250000 from then on, and the rule for a bare
        // # comes last because it would echo any command.
        QVERIFY(fake.start({answer("#1v", "1v 1.2\r"), FakeRule("#1$", "1$0\r").when("moving"), answer("#1$", "1$1\r"),
                            answer("#1C", "1C0\r", 1), answer("#1C", "1C-250000\r"),
                            // The move to 100 mm runs until it is stopped.
                            QJsonObject{{"match", "#1s-100000"}, {"echo", true}, {"set", "moving"}},
                            QJsonObject{{"match", "#1S"}, {"echo", true}, {"set", ""}},
                            QJsonObject{{"match", "#"}, {"prefix", true}, {"echo", true}}},
                           "\r"));
        VexaStageBaseSerial::setPortLister([&] {
            return QList<VexaSerialPortEntry>{{"vorlith", fake.stagePort(), "", ""}};
        });
        LogCapture log;
        Vorlith stage;
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        QCOMPARE(stage.connectStage(), 0);
        QCOMPARE(stage.baud(), 115200);
        // connectStage returns before the travel has been measured; the signal marks the end of
        // the start-up.
        QVERIFY(initialised.wait(10000));
        QCOMPARE(stage.state(), VexaStageState::Ready);
        QCOMPARE(stage.minimumPosition(), 0);
        // The travel runs from the reference 0 to -250000, which makes 250 mm at 1000 counts per
        // millimetre, with the sign turned round.
        QCOMPARE(stage.maximumPosition(), 250);
        // Only the echoed 1v is cut from the answer, so the space before the number stays.
        QCOMPARE(stage.info().version, QStringLiteral(" 1.2"));
        // The signal may come before the last start-up commands have reached the fake, so all 23
        // are waited for.
        QVERIFY(SerialFake::waitFor([&] { return fake.commands().size() >= 23; }));
        // The first position answer is the reference; two equal answers after the second motion end the travel.
        const QList<QByteArray> start{"#1v",
                                      "#1D",
                                      "#1g254",
                                      "#1:feed_const_num+70000",
                                      "#1:feed_const_denum+1",
                                      "#1u15000",
                                      "#1o25000",
                                      "#1p4",
                                      "#1d1",
                                      "#1A",
                                      "#1$",
                                      "#1C",
                                      "#1p1",
                                      "#1d0",
                                      "#1s100000000",
                                      "#1A",
                                      "#1$",
                                      "#1C",
                                      "#1C",
                                      "#1D-250000",
                                      "#1p2",
                                      "#1s0",
                                      "#1A"};
        // Only the beginning is compared, since status polls may already have followed.
        QCOMPARE(fake.commands().mid(0, start.size()), start);

        const int before = fake.commands().size();
        QCOMPARE(stage.setTargetSpeed(15, false), 0);
        QCOMPARE(stage.moveToPosition(100), 0);
        // Waits until another command has followed the target, because the four commands of the
        // move arrive one by one and are compared as a block below.
        QVERIFY(SerialFake::waitFor([&] {
            const QList<QByteArray> sent = fake.commands().mid(before);
            return sent.contains("#1s-100000") && sent.indexOf("#1s-100000") + 1 < sent.size();
        }));
        const QList<QByteArray> moved = fake.commands().mid(before);
        const int at = moved.indexOf("#1u10000");
        QVERIFY(at >= 0);
        // The speed of 15 and the position of 100 are both scaled by 1000, and the target is
        // negative like the measured travel.
        QCOMPARE(moved.mid(at, 4), (QList<QByteArray>{"#1u10000", "#1o15000", "#1s-100000", "#1A"}));
        QCOMPARE(log.count("stagevorlith: position"), 1);

        // Disconnecting during the move stops the stage first; only the status it asks for follows.
        QVERIFY(SerialFake::waitFor([&] { return stage.state() == VexaStageState::Moving; }));
        const int moving = fake.commands().size();
        QCOMPARE(stage.disconnectStage(), 0);
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        // Once the stage has closed its port no more commands can arrive, so the list read next is
        // complete.
        QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
        const QList<QByteArray> closing = fake.commands().mid(moving);
        const int stop = closing.indexOf("#1S");
        QVERIFY2(stop >= 0, closing.join(' ').constData());
        for (const QByteArray &poll : closing.mid(stop + 1))
            QVERIFY2(poll == "#1C" || poll == "#1$", poll.constData());
        QCOMPARE(log.count("stagevorlith: stop"), 1);
        // The lister refers to the local fake, so it must be removed before the fake goes out of
        // scope.
        VexaStageBaseSerial::setPortLister(nullptr);
    }

    // The descriptor is static, so it can be read without a stage object or a port.
    void describesItself()
    {
        const VexaStageDescriptor descriptor = VexaStageVorlithNew::descriptor();
        QCOMPARE(descriptor.name, QStringLiteral("Vorlith"));
        QCOMPARE(descriptor.settingsKey, QStringLiteral("vorlith"));
        QCOMPARE(descriptor.capabilities, 0x29);
        QCOMPARE(descriptor.direction, 3);
        QCOMPARE(descriptor.axis, 1);
        QCOMPARE(descriptor.flags, 1);
    }
};

QTEST_GUILESS_MAIN(TestVorlith)
#include "tst_vorlith.moc"
