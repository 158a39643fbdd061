/*
 * Drives a stage whose step count runs negative while its positions are positive millimetres.
 * move() converts the target and queues speed, position and start command as one batch through the
 * loop. The ranges from the constructor hold until the start-up has measured the travel, and
 * onInitialized() then replaces the positions.
 */
#include "stages/VexaStageVorlithNew.h"

#include "stages/VexaStageLoopVorlith.h"

#include <QDebug>
#include <QSerialPort>

#include <algorithm>

VexaStageDescriptor VexaStageVorlithNew::descriptor()
{
    return {QStringLiteral("Vorlith"),
            QStringLiteral("vorlith"),
            CapSpeedChangeWhileMoving | CapAnswersEveryRequest | CapStopWhileStarting,
            3,
            1,
            1};
}

VexaStageVorlithNew::VexaStageVorlithNew(QObject *parent) : VexaStageBaseSerial(descriptor(), parent)
{
    setMmPerStep(0.001);
    stageInfo().minPosition = 0;
    stageInfo().maxPosition = 250;
    stageInfo().positionTolerance = 1;
    stageInfo().minSpeed = 10;
    stageInfo().maxSpeed = 80;
}

VexaStageLoopSerial *VexaStageVorlithNew::createLoop()
{
    return new VexaStageLoopVorlith(this, port());
}

void VexaStageVorlithNew::serialSetup(QSerialPort *port)
{
    port->setBaudRate(QSerialPort::Baud115200);
}

void VexaStageVorlithNew::queueRequests(QVector<QByteArray> requests)
{
    // Without a loop the requests are dropped silently. The cast relies on createLoop() making no
    // other kind of loop.
    if (auto *vorlith = static_cast<VexaStageLoopVorlith *>(serialLoop()))
        vorlith->queueRequests(requests);
}

int VexaStageVorlithNew::move()
{
    if (VexaStageBase::move() == 0)
        return 0;
    qInfo().noquote() << "stagevorlith: position" << targetPosition() << targetSpeed();
    const int speedSteps = speedToSteps(targetSpeed());
    const int positionSteps = positionToSteps(targetPosition());
    // The u value follows the speed 10000 steps lower but not below 10000: speed 50000 gives
    // 40000, and 15000 gives 10000. "#1A" has to come last, as it starts the move with the values
    // sent before it.
    queueRequests({"#1u" + QByteArray::number(std::max(speedSteps - 10000, 10000)),
                   "#1o" + QByteArray::number(speedSteps), "#1s" + QByteArray::number(positionSteps), "#1A"});
    stageUpdateStatus();
    return 0;
}

int VexaStageVorlithNew::halt(bool first)
{
    return queueStop("stagevorlith:", {"#1S", true}, first);
}

void VexaStageVorlithNew::onInitialized(VexaStageInfo info)
{
    stageInfo().version = info.version;
    // Truncation towards zero, as the controller's ends are whole steps of a negative count.
    stageInfo().minPosition = static_cast<int>(-1.0 * info.minPosition * 0.001);
    // The sign is turned and steps become millimetres: -250900 gives 250.9, which is cut to 250.
    stageInfo().maxPosition = static_cast<int>(-1.0 * info.maxPosition * 0.001);
    VexaStageBaseSerial::onInitialized(stageInfo());
}
