/*
 * Translates moves and stops into the large stage's command programs and derives its ranges from
 * the configured drive train. A target given during a move is not sent at once: the motion is
 * decelerated and the new program is held in the loop, which sends it when the controller reports
 * rest. A stop discards that held program first.
 */
#include "stages/VexaStageLargeScanningStage.h"

#include "stages/VexaStageLoopLargeScanningStage.h"

#include <QDebug>
#include <QSerialPort>

#include <cmath>

namespace {

struct DriveTrain {
    double mmPerStep;
    int maxPositionSteps;
    int maxSpeedSteps;
};

// Rounded down so that a limit in whole millimetres never lies beyond the drive train's steps.
int floorTimes(int steps, double mmPerStep)
{
    return static_cast<int>(std::floor(steps * mmPerStep));
}

} // namespace

VexaStageDescriptor VexaStageLargeScanningStage::descriptor()
{
    return {
        QStringLiteral("Large Scanning Stage"), QStringLiteral("largeScanningStage"), CapStopWhileStarting, 1, 0, 0};
}

VexaStageLargeScanningStage::VexaStageLargeScanningStage(QObject *parent) : VexaStageBaseSerial(descriptor(), parent)
{
    updateStageInfo();
}

VexaStageLoopLargeScanningStage *VexaStageLargeScanningStage::largeLoop() const
{
    // Valid because createLoop builds this loop type.
    return static_cast<VexaStageLoopLargeScanningStage *>(serialLoop());
}

VexaStageLoopSerial *VexaStageLargeScanningStage::createLoop()
{
    return new VexaStageLoopLargeScanningStage(this, port());
}

void VexaStageLargeScanningStage::serialSetup(QSerialPort *port)
{
    port->setBaudRate(QSerialPort::Baud9600);
}

void VexaStageLargeScanningStage::updateStageInfo()
{
    const QVariant value = setting(QStringLiteral("stageType"), 1);
    // Written back at once so that the key is there to be edited.
    setSetting(QStringLiteral("stageType"), value);
    bool ok = false;
    const int type = value.toInt(&ok);
    VexaStageInfo &info = stageInfo();
    if (!ok || (type != 0 && type != 1)) {
        // An unknown drive train leaves no usable range, so the start-up refuses the stage.
        info.minPosition = info.maxPosition = info.minSpeed = info.maxSpeed = 0;
        return;
    }
    const DriveTrain train =
        type == 1 ? DriveTrain{127.0 / 36000.0, 215600, 6000} : DriveTrain{1.0 / 81.0, 58100, 5600};
    // The step size and the limits must change together. Type 1 gives 215600 * 127 / 36000 =
    // 760.6, so 760 mm, and 21 mm/s; type 0 gives 717 mm and 69 mm/s.
    setMmPerStep(train.mmPerStep);
    info.minPosition = 0;
    info.maxPosition = floorTimes(train.maxPositionSteps, train.mmPerStep);
    info.minSpeed = 2;
    info.maxSpeed = floorTimes(train.maxSpeedSteps, train.mmPerStep);
}

int VexaStageLargeScanningStage::move()
{
    if (VexaStageBase::move() == 0)
        return 0;
    qInfo().noquote() << "stagelarge: position" << targetPosition() << targetSpeed();
    // For type 1, 10 mm/s and 100 mm become "C,S1M2835,IA1M28346,R".
    const SerialRequest request{"C,S1M" + QByteArray::number(speedToSteps(targetSpeed())) + ",IA1M" +
                                    QByteArray::number(positionToSteps(targetPosition())) + ",R",
                                false};
    if (state() == VexaStageState::Moving) {
        // The controller takes no new program while it runs one: decelerate, and send the move once it rests.
        queueRequest({"D", false});
        largeLoop()->holdMove(request);
    } else {
        queueRequest(request);
    }
    stageUpdateStatus();
    return 0;
}

int VexaStageLargeScanningStage::halt(bool first)
{
    // Otherwise the loop would send the held move once the stop brings the controller to rest.
    if (VexaStageLoopLargeScanningStage *loop = largeLoop())
        loop->dropHeldMove();
    return queueStop("stagelarge:", {"C,D", false}, first);
}

void VexaStageLargeScanningStage::onInitialized(VexaStageInfo info)
{
    // The setting is read again at each initialisation, so an edited type takes effect on
    // reconnect; only the version comes from the loop's report.
    updateStageInfo();
    stageInfo().version = info.version;
    VexaStageBaseSerial::onInitialized(stageInfo());
}
