#include "stages/VexaStageVantelor.h"

#include "stagecan/stagecan.h"
#include "stages/VexaStageLoopVantelor.h"

#include <QDateTime>
#include <QDebug>

#include <vector>

namespace {

VexaStageDescriptor vantelorDescriptor()
{
    VexaStageDescriptor descriptor;
    descriptor.name = QStringLiteral("Vantelor Stage");
    descriptor.settingsKey = QStringLiteral("Vantelor");
    descriptor.capabilities = CapSpeedChangeWhileMoving | CapReportsRelease | CapReportsSpeed;
    return descriptor;
}

constexpr qint64 homingStartMs = 3000;
constexpr qint64 motionStartMs = 500;
// The stage counts whole millimetres, the library tenths.
constexpr int libraryUnitsPerMm = 10;

} // namespace

VexaStageVantelor::VexaStageVantelor(QObject *parent) : VexaStageBase(vantelorDescriptor(), parent)
{
    VexaStageInfo &info = stageInfo();
    info.minPosition = 0;
    info.maxPosition = 400;
    info.positionTolerance = 1;
    info.minSpeed = 10;
    info.maxSpeed = 70;
}

VexaStageVantelor::~VexaStageVantelor()
{
    disconnectStage();
}

QString VexaStageVantelor::lastErrorText()
{
    const int32_t length = stage_last_error_length();
    std::vector<char> buffer(size_t(qMax(length, 0)) + 1, 0);
    // The size given is the buffer's own: another thread may store a longer error between the two calls, and the
    // library must then refuse it rather than write past the buffer.
    if (stage_last_error(buffer.data(), int32_t(buffer.size())) > 0)
        return QString::fromUtf8(buffer.data());
    return QString();
}

VexaStageLoopVantelor *VexaStageVantelor::vantelorLoop() const
{
    return static_cast<VexaStageLoopVantelor *>(loop());
}

int VexaStageVantelor::connectStage()
{
    if (state() != VexaStageState::NotConnected)
        return 0;
    // A loop that reported the connection lost is still there; a new connection gets a new loop.
    stopLoop();
    qInfo().noquote() << "stagevt: connect";
    if (stage_connect() != 0) {
        const QString text = lastErrorText();
        qInfo().noquote() << "stagevt: error" << text;
        return setError(-1, QStringLiteral("Failed to connect to the stage: %1").arg(text));
    }
    setCurrentState(VexaStageState::Starting);

    auto *loop = new VexaStageLoopVantelor(this);
    if (startLoop(loop) != 0) {
        delete loop;
        // Without a loop nobody would ever let the library go, and every later connect would be refused.
        stage_disconnect();
        setCurrentState(VexaStageState::NotConnected);
        return setError(errorCode(), errorText());
    }
    const quint64 generation = loopGeneration();
    connect(
        loop, &VexaStageLoopVantelor::retryMovement, this,
        [this, generation] {
            if (generation == loopGeneration())
                move();
        },
        Qt::QueuedConnection);

    qInfo().noquote() << "stagevt: initialize";
    loop->setHomingDeadline(QDateTime::currentMSecsSinceEpoch() + homingStartMs);
    if (stage_initialize() == 0)
        return 0;
    // The loop runs on; its homing watchdog ends it.
    const QString text = lastErrorText();
    qInfo().noquote() << "stagevt: error" << text;
    return setError(-1, QStringLiteral("Failed to initialize stage: %1").arg(text));
}

int VexaStageVantelor::disconnectStage()
{
    stopLoop();
    if (state() != VexaStageState::NotConnected) {
        qInfo().noquote() << "stagevt: disconnect";
        stage_disconnect();
        setCurrentState(VexaStageState::NotConnected);
    }
    return 0;
}

int VexaStageVantelor::move()
{
    if (VexaStageBase::move() == 0)
        return 0;
    qInfo().noquote() << "stagevt: position" << targetPosition() << targetSpeed();
    if (stage_move(uint32_t(targetPosition() * libraryUnitsPerMm), uint32_t(targetSpeed())) != 0) {
        const QString text = lastErrorText();
        qInfo().noquote() << "stagevt: error" << text;
        return setError(-1, QStringLiteral("Failed to move stage: %1").arg(text));
    }
    vantelorLoop()->setMoveDeadline(QDateTime::currentMSecsSinceEpoch() + motionStartMs);
    return 0;
}

int VexaStageVantelor::halt(bool)
{
    if (!loop())
        return 0;
    qInfo().noquote() << "stagevt: stop";
    if (stage_stop() == 0) {
        vantelorLoop()->setMoveDeadline(-1);
        return 0;
    }
    const QString text = lastErrorText();
    qInfo().noquote() << "stagevt: error" << text;
    return setError(-1, QStringLiteral("Failed to stop stage: %1").arg(text));
}

void VexaStageVantelor::onInitialized(VexaStageInfo stageInfo)
{
    VexaStageInfo &own = this->stageInfo();
    own.model = stageInfo.model;
    own.version = stageInfo.version;
    VexaStageBase::onInitialized(own);
}
