/*
 * Converts targets in millimetres into controller steps and queues them as short text commands on
 * a 9600 baud line. The ranges are fixed in the constructor, and the start-up adds only the
 * controller's version.
 */
#include "stages/VexaStageSmallScanningKitMoco.h"

#include "stages/VexaStageLoopSmallScanningKitMoco.h"

#include <QSerialPort>

VexaStageDescriptor VexaStageSmallScanningKitMoco::descriptor()
{
    return {QStringLiteral("Small Scanning Kit"),
            QStringLiteral("smallScanningKit"),
            CapSpeedChangeWhileMoving | CapFineSpeed | CapStopWhileStarting,
            1,
            0,
            0};
}

VexaStageSmallScanningKitMoco::VexaStageSmallScanningKitMoco(QObject *parent)
    : VexaStageBaseSerial(descriptor(), parent)
{
    setMmPerStep(0.0005);
    VexaStageInfo &info = stageInfo();
    info.minPosition = 0;
    // 439600 steps of 0.0005 mm are 219.8 mm, cut to whole millimetres.
    info.maxPosition = 219; // 439600 steps
    info.minSpeed = 5;
    info.maxSpeed = 850;
}

VexaStageLoopSerial *VexaStageSmallScanningKitMoco::createLoop()
{
    return new VexaStageLoopSmallScanningKitMoco(this, port());
}

void VexaStageSmallScanningKitMoco::serialSetup(QSerialPort *port)
{
    port->setBaudRate(QSerialPort::Baud9600);
}

int VexaStageSmallScanningKitMoco::move()
{
    if (VexaStageBase::move() == 0)
        return 0;
    // The loop recognises "dv" and "ma" by these prefixes when they are sent and takes its speed
    // and target from them, so a change of spelling has to be made in both places.
    return queueMove("stagesmallmoco:", {{"dv" + QByteArray::number(speedToSteps(targetSpeed())), false},
                                         {"ma" + QByteArray::number(positionToSteps(targetPosition())), false}});
}

int VexaStageSmallScanningKitMoco::halt(bool first)
{
    return queueStop("stagesmallmoco:", {"ab1", false}, first);
}

void VexaStageSmallScanningKitMoco::onInitialized(VexaStageInfo info)
{
    // Minimum and maximum stay those of the constructor, because the loop fills in nothing but the
    // version.
    stageInfo().version = info.version;
    VexaStageBaseSerial::onInitialized(stageInfo());
}
