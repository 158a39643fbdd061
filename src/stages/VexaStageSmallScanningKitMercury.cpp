/*
 * Converts targets in millimetres into controller steps and queues them as text commands for axis
 * 1. The constructor sets the scale and the ranges, createLoop() supplies the loop that carries
 * the requests, and move() and halt() feed it. The controller contributes only its model and
 * version.
 */
#include "stages/VexaStageSmallScanningKitMercury.h"

#include "stages/VexaStageLoopSmallScanningKitMercury.h"

#include <QSerialPort>

#include <cmath>

VexaStageDescriptor VexaStageSmallScanningKitMercury::descriptor()
{
    return {QStringLiteral("Small Scanning Kit"),
            QStringLiteral("smallScanningKit"),
            CapSpeedChangeWhileMoving | CapReportsSpeed | CapFineSpeed | CapStopWhileStarting,
            1,
            0,
            0};
}

VexaStageSmallScanningKitMercury::VexaStageSmallScanningKitMercury(QObject *parent)
    : VexaStageBaseSerial(descriptor(), parent)
{
    // Must come before the range below, which is worked out with this scale.
    setMmPerStep(0.0005);
    VexaStageInfo &info = stageInfo();
    info.minPosition = 0;
    // The setting is in steps and the range in whole millimetres, rounded down so as not to pass
    // the end: 499600 steps are 249.8 mm, giving 249.
    info.maxPosition =
        static_cast<int>(std::floor(setting(QStringLiteral("maxPosition"), 499600).toDouble() * mmPerStep()));
    info.minSpeed = 5; // one step per millisecond, 0.5 mm/s
    info.maxSpeed = 660;
}

VexaStageLoopSerial *VexaStageSmallScanningKitMercury::createLoop()
{
    return new VexaStageLoopSmallScanningKitMercury(this, port());
}

void VexaStageSmallScanningKitMercury::serialSetup(QSerialPort *port)
{
    port->setBaudRate(QSerialPort::Baud115200);
}

int VexaStageSmallScanningKitMercury::move()
{
    if (VexaStageBase::move() == 0)
        return 0;
    // The speed goes out ahead of the target, so the move starts with the new one.
    return queueMove("stagesmallmercury:", {{"VEL 1 " + QByteArray::number(speedToSteps(targetSpeed())), false},
                                            {"MOV 1 " + QByteArray::number(positionToSteps(targetPosition())), false}});
}

int VexaStageSmallScanningKitMercury::halt(bool first)
{
    return queueStop("stagesmallmercury:", {"HLT 1", false}, first);
}

void VexaStageSmallScanningKitMercury::onInitialized(VexaStageInfo info)
{
    // Only these two fields are copied, so the range from the settings survives the start-up.
    stageInfo().model = info.model;
    stageInfo().version = info.version;
    VexaStageBaseSerial::onInitialized(stageInfo());
}
