/*
 * Connects a stage to its controller over a serial port and runs the exchange through a request
 * loop on another thread. Connecting picks and opens a port, builds the type's loop around it,
 * hands the port to the loop's thread and queues the start-up requests; the status poll begins
 * only once the controller is reported as initialised. Commands go out through the loop's queue
 * and are dropped when there is no loop. Disconnecting runs the other way: the loop has to end and
 * give the port back before the port can be closed.
 */
#include "stages/VexaStageBaseSerial.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QInputDialog>
#include <QMap>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace {

QList<VexaSerialPortEntry> systemPorts()
{
    QList<VexaSerialPortEntry> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation(), info.manufacturer(), info.serialNumber()});
    return ports;
}

int dialogChoice(const QString &title, const QString &prompt, const QStringList &labels)
{
    // A dialog needs a widget application; without one the first label is taken unasked.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return 0;
    bool ok = false;
    const QString item = QInputDialog::getItem(nullptr, title, prompt, labels, 0, false, &ok);
    return ok ? labels.indexOf(item) : -1;
}

VexaStageBaseSerial::PortLister &portLister()
{
    static VexaStageBaseSerial::PortLister lister = systemPorts;
    return lister;
}

VexaStageBaseSerial::PortChooser &portChooser()
{
    static VexaStageBaseSerial::PortChooser chooser = dialogChoice;
    return chooser;
}

// Halves go up for negative values too: 2.5 gives 3, -2.5 gives -2.
int roundHalfUp(double value)
{
    return static_cast<int>(std::floor(value + 0.5));
}

} // namespace

void VexaStageBaseSerial::setPortLister(PortLister lister)
{
    // An empty lister restores the system list, since calling an empty std::function would throw.
    portLister() = lister ? std::move(lister) : PortLister(systemPorts);
}

void VexaStageBaseSerial::setPortChooser(PortChooser chooser)
{
    portChooser() = chooser ? std::move(chooser) : PortChooser(dialogChoice);
}

VexaStageBaseSerial::VexaStageBaseSerial(const VexaStageDescriptor &descriptor, QObject *parent)
    : VexaStageBase(descriptor, parent)
{
}

VexaStageBaseSerial::~VexaStageBaseSerial()
{
    // The loop must give the port back before the port can go.
    stopLoop();
    closePort();
}

bool VexaStageBaseSerial::statusTimerActive() const
{
    return m_statusTimer && m_statusTimer->isActive();
}

// The cast holds because connectStage hands startLoop only what createLoop returned.
VexaStageLoopSerial *VexaStageBaseSerial::serialLoop() const
{
    return static_cast<VexaStageLoopSerial *>(loop());
}

int VexaStageBaseSerial::connectStage()
{
    // A stage in the Error state also counts as connected here and must be disconnected before it
    // can connect anew.
    if (state() != VexaStageState::NotConnected)
        return 0;
    // The map sorts the labels, so the index the chooser returns refers to that order; ports with
    // the same label collapse into the last one listed.
    QMap<QString, VexaSerialPortEntry> byLabel;
    for (const VexaSerialPortEntry &entry : portLister()()) {
        const QString label = QStringLiteral("%1 - %2 %3").arg(entry.portName, entry.manufacturer, entry.serialNumber);
        qInfo().noquote() << "stageserial: port" << label;
        byLabel.insert(label, entry);
    }
    if (byLabel.isEmpty())
        return setError(-1, QStringLiteral("No serial ports available"));
    const QStringList labels = byLabel.keys();
    int choice = 0;
    // A single port is taken without asking.
    if (labels.size() > 1) {
        const PortChooser &ask = m_portQuestion ? m_portQuestion : portChooser();
        choice = ask(QStringLiteral("Select serial port"),
                     QStringLiteral("The serial port the %1 is connected to").arg(name()), labels);
        if (choice < 0 || choice >= labels.size())
            return setError(-2, QStringLiteral("Canceled"));
    }
    qInfo().noquote() << "stageserial: connect" << labels.at(choice);
    const int opened = openPort(byLabel.value(labels.at(choice)));
    if (opened != 0)
        return opened;

    setCurrentState(VexaStageState::Starting);
    VexaStageLoopSerial *serial = createLoop();
    const int started = startLoop(serial);
    if (started != 0)
        return started;
    connect(
        serial, &VexaStageLoopSerial::receivedResponse, this,
        [this, serial](SerialResponse response) {
            // A queued response can arrive after its loop was stopped and deleted, so the pointer
            // is compared before it is used.
            if (serialLoop() != serial)
                return;
            const int result = unknownResponse(response);
            serial->handledResponse(result != 0);
        },
        Qt::QueuedConnection);
    // A QObject can only be pushed away from the thread that owns it, so this happens here, after
    // startLoop has given the loop its new thread.
    m_port->moveToThread(serial->thread());

    delete m_statusTimer;
    // Created but not started: onInitialized starts it, and its existence tells stop that no
    // disconnect is under way.
    m_statusTimer = new QTimer(this);
    connect(m_statusTimer, &QTimer::timeout, this, &VexaStageBaseSerial::stageUpdateStatus);
    stageInitialize();
    return 0;
}

int VexaStageBaseSerial::disconnectStage()
{
    if (state() == VexaStageState::NotConnected)
        return 0;
    // The poll ends first, so that the timer queues no more status requests behind the closing
    // ones.
    delete m_statusTimer;
    m_statusTimer = nullptr;
    if (state() == VexaStageState::Moving ||
        (state() == VexaStageState::Starting && hasCapability(CapStopWhileStarting)))
        stop(true);
    stageDeinitialize();
    // The serial loop is drained here, before the stage stops listening to it, so that what it could not send
    // is known; its reports from now on no longer reach the stage.
    VexaStageLoopSerial *serial = serialLoop();
    if (serial)
        serial->stopLoop();
    // Read now, because the stopLoop below deletes the serial loop.
    const QString failure = serial ? serial->drainFailure() : QString();
    stopLoop();
    closePort();
    setCurrentState(VexaStageState::NotConnected);
    if (!failure.isEmpty()) {
        const QString text = QStringLiteral("Closing requests not all sent: %1").arg(failure);
        emit errored(-1, text);
        return setError(-1, text);
    }
    return 0;
}

int VexaStageBaseSerial::stop(bool first)
{
    VexaStageLoopSerial *serial = serialLoop();
    const bool cancelsStart = state() == VexaStageState::Starting && hasCapability(CapStopWhileStarting);
    if (cancelsStart && serial) {
        serial->setNoRequeue(true);
        // The waiting start-up requests go before halt queues its command, or the stop would be
        // cleared with them.
        serial->clearQueue();
    }
    const int result = halt(first);
    if (result != 0)
        return result;
    emit stoppedByUser();
    if (state() == VexaStageState::Ready || state() == VexaStageState::Moving) {
        stageUpdateStatus();
    } else if (cancelsStart && m_statusTimer) {
        // disconnectStage deletes the timer before it calls stop, so a disconnect during start-up
        // is not reported as an error here.
        emit errored(-2, QStringLiteral("Stage initialization stopped by user"));
        setCurrentState(VexaStageState::Error);
    }
    return 0;
}

int VexaStageBaseSerial::unknownResponse(SerialResponse response)
{
    emit errored(-1, QStringLiteral("Unknown response received: %1").arg(QString::fromLatin1(response.response)));
    return 1;
}

void VexaStageBaseSerial::stageInitialize()
{
    if (VexaStageLoopSerial *serial = serialLoop())
        serial->initialize();
}

void VexaStageBaseSerial::stageDeinitialize()
{
    if (VexaStageLoopSerial *serial = serialLoop())
        serial->deinitialize();
}

void VexaStageBaseSerial::stageUpdateStatus()
{
    if (VexaStageLoopSerial *serial = serialLoop())
        serial->updateStatus();
}

void VexaStageBaseSerial::startStatusTimer()
{
    // With the rate of 10 the poll interval is 1000 / 10 = 100 ms.
    if (m_statusTimer)
        m_statusTimer->start(1000 / m_statusRate);
}

void VexaStageBaseSerial::onInitialized(VexaStageInfo stageInfo)
{
    // The argument is ignored: a type stores what it needs in its own info first, and that copy is
    // passed on.
    Q_UNUSED(stageInfo);
    startStatusTimer();
    VexaStageBase::onInitialized(this->stageInfo());
}

// Turns controller steps into the stage's units. The sign of the position is dropped, so
// controllers that count negatively report the same millimetres: -25 steps at 0.5 mm give 12.5,
// rounded to 13. Outside a move the speed is 0; with fine speed, 5 steps per second at 0.5 mm give
// 2.5 mm/s, reported as 25.
void VexaStageBaseSerial::setCurrentStatus(int steps, int stepSpeed)
{
    int speed = 0;
    if (state() == VexaStageState::Moving)
        speed = roundHalfUp(stepSpeed * m_mmPerStep * (hasCapability(CapFineSpeed) ? 10.0 : 1.0));
    const int position = roundHalfUp(std::abs(static_cast<double>(steps)) * m_mmPerStep);
    VexaStageBase::setCurrentStatus(position, speed);
}

void VexaStageBaseSerial::queueRequest(SerialRequest request, bool first)
{
    if (VexaStageLoopSerial *serial = serialLoop())
        serial->queueRequest(request, first);
}

void VexaStageBaseSerial::queueRequests(QVector<SerialRequest> requests)
{
    if (VexaStageLoopSerial *serial = serialLoop())
        serial->queueRequests(requests);
}

int VexaStageBaseSerial::openPort(const VexaSerialPortEntry &entry)
{
    if (m_port)
        closePort();
    auto *port = new QSerialPort;
    port->setPortName(entry.location.isEmpty() ? entry.portName : entry.location);
    // QSerialPort applies settings made before open as it opens the port.
    serialSetup(port);
    port->setReadBufferSize(1024);
    if (port->open(QIODevice::ReadWrite)) {
        m_port = port;
        return 0;
    }
    // Error number and text are taken before the port object goes; m_port stays null on failure.
    const int number = static_cast<int>(port->error());
    const QString text = port->errorString();
    delete port;
    return setError(-1, QStringLiteral("Failed to open serial port: %1 (%2)").arg(text).arg(number));
}

int VexaStageBaseSerial::closePort()
{
    if (!m_port)
        return 0;
    // A port still living in the loop's thread must not be closed from here; it is kept and -1
    // returned.
    if (QCoreApplication::instance() && m_port->thread() != QCoreApplication::instance()->thread())
        return setError(-1, QStringLiteral("Loop needs to be stopped before disconnecting"));
    if (m_port->isOpen())
        m_port->close();
    delete m_port;
    m_port = nullptr;
    return 0;
}

int VexaStageBaseSerial::positionToSteps(double mm) const
{
    // Rounded before the sign is applied, so both counting directions get the same magnitude: 12.4
    // mm at 0.5 mm per step gives 25 or -25.
    const int steps = roundHalfUp(mm / m_mmPerStep);
    return (flags() & 1) ? -steps : steps;
}

int VexaStageBaseSerial::speedToSteps(int speed) const
{
    // With fine speed 25 means 2.5 mm/s, which at 0.5 mm per step is 5 steps per second; without
    // it the result is 50.
    const double mmPerSecond = hasCapability(CapFineSpeed) ? speed / 10.0 : speed;
    return roundHalfUp(mmPerSecond / m_mmPerStep);
}

int VexaStageBaseSerial::queueStop(const char *trace, const SerialRequest &command, bool first)
{
    // Still 0 without a loop, so stop goes on to emit stoppedByUser.
    if (!serialLoop())
        return 0;
    qInfo().noquote() << trace << "stop";
    queueRequest(command, first);
    return 0;
}

int VexaStageBaseSerial::queueMove(const char *trace, const QVector<SerialRequest> &commands)
{
    qInfo().noquote() << trace << "position" << targetPosition() << targetSpeed();
    queueRequests(commands);
    // Asks for the status right behind the batch instead of waiting for the next timer tick.
    stageUpdateStatus();
    return 0;
}
