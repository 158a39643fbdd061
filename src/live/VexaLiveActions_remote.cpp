// The window's remote control: the command and object-detection servers, and the master and worker link.

#include "live/VexaLiveActions.h"

#include "acquisition/VexaAcquisition.h"
#include "live/VexaCommandServer.h"
#include "live/VexaLiveCommands.h"
#include "live/VexaLogThrottle.h"
#include "live/VexaMasterWorker.h"
#include "live/VexaObjectStreamServer.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanName.h"
#include "live/VexaServerAccess.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// noquote() writes the line as it stands, without the quotes and escapes that qInfo() puts around
// a QString. masterCommand also hands this function to the throttle as its way to write.
void trace(const QString &line)
{
    qInfo().noquote() << line;
}

const QString kFromMaster = QStringLiteral("command received from the master instance");

} // namespace

// The order of the members matters: they are destroyed from last to first, so the command server
// goes before the commands whose table it was built on. The worker access starts out on the local
// host, which holds until readRemoteAccess has run.
struct VexaLiveActions::Remote {
    VexaServerAccess commandAccess, objectAccess, workerAccess{0, QHostAddress(QHostAddress::LocalHost), {}, {}};
    std::unique_ptr<VexaLiveCommands> commands;
    std::unique_ptr<VexaCommandServer> commandServer;
    std::unique_ptr<VexaObjectStreamServer> objectServer;
    std::unique_ptr<VexaWorkerServer> workerServer;
    std::unique_ptr<VexaMasterLink> masterLink;
    // A master that floods its workers must not flood their trace.
    VexaLogThrottle masterCommandTrace{QStringLiteral("w: %1 further master commands not traced")};
};

// Defined here because Remote is complete only in this file, and deleting it needs the complete
// type.
void VexaLiveActions::RemoteDeleter::operator()(Remote *remote) const
{
    delete remote;
}

// Made on first use. Functions that open something go through here; the const accessors below look
// at m_remote instead and create nothing.
VexaLiveActions::Remote &VexaLiveActions::remote()
{
    if (!m_remote)
        m_remote.reset(new Remote);
    return *m_remote;
}

// Null means that no command server has been made or that closeRemote has dropped it, so callers
// must test the result. The three accessors below follow the same rule.
VexaCommandServer *VexaLiveActions::commandServer() const
{
    return m_remote ? m_remote->commandServer.get() : nullptr;
}

VexaObjectStreamServer *VexaLiveActions::objectDetectionServer() const
{
    return m_remote ? m_remote->objectServer.get() : nullptr;
}

VexaWorkerServer *VexaLiveActions::workerServer() const
{
    return m_remote ? m_remote->workerServer.get() : nullptr;
}

VexaMasterLink *VexaLiveActions::masterLink() const
{
    return m_remote ? m_remote->masterLink.get() : nullptr;
}

// Just stores the settings and opens nothing. The open and start functions copy them later, so a
// change read here does not touch a server that is already listening.
void VexaLiveActions::readRemoteAccess(QSettings &settings)
{
    Remote &r = remote();
    // The command and object servers keep the any-address default and stay off unless switched on; the worker
    // server listens on every instance, so it stays on this machine unless a bind address says otherwise.
    r.commandAccess = VexaServerAccess::read(settings, QStringLiteral("commandServer"), commandServerPort,
                                             QHostAddress(QHostAddress::Any));
    r.objectAccess = VexaServerAccess::read(settings, QStringLiteral("objectDetectionServer"),
                                            objectDetectionServerPort, QHostAddress(QHostAddress::Any));
    r.workerAccess = VexaServerAccess::read(settings, QStringLiteral("workerServer"), workerServerPort,
                                            QHostAddress(QHostAddress::LocalHost));
}

void VexaLiveActions::closeRemote()
{
    // Set before anything is torn down, because masterDisconnected tests it and would otherwise
    // ask the user about a connection that is being closed on purpose.
    closing = true;
    if (!m_remote)
        return;
    // The master connection goes first and quietly; then the servers with their connections.
    m_remote->masterLink.reset();
    // Only the servers and the link go; Remote itself stays with its settings and the command
    // table, and the accessors return null from now on.
    m_remote->workerServer.reset();
    m_remote->objectServer.reset();
    m_remote->commandServer.reset();
}

// The table belongs to the commands object, which is made once and kept in Remote, so the
// reference stays good for the command server that holds on to it.
VexaCommandTable &VexaLiveActions::commandTable()
{
    Remote &r = remote();
    if (!r.commands)
        r.commands = std::make_unique<VexaLiveCommands>(*this);
    return r.commands->table();
}

// ---- command and object-detection servers

void VexaLiveActions::startComServer()
{
    if (!startCommandServer)
        return;
    // Later projects leave the open servers and their clients alone.
    if (commandServer() && commandServer()->server())
        return;
    // Both results are dropped, so a command server that cannot open does not keep the object
    // server from being tried. The reason for a failed command server is left in lastErrorCode and
    // lastErrorMessage.
    openCommandServer(0, commandServerPort);
    openObjectDetectionServer(objectDetectionServerPort);
}

// Type 0 is the one that opens a server. The server object and its log are set up on the first
// call and used again later, so a second call just opens it with the given port.
int VexaLiveActions::openCommandServer(int communicationType, int port)
{
    if (communicationType == -1) {
        lastErrorCode = -1;
        // Gives "-1: Undefined comm type", the code in front of the text.
        lastErrorMessage = QStringLiteral("%1: %2").arg(-1).arg(QStringLiteral("Undefined comm type"));
        return -1;
    }
    if (communicationType != 0)
        return -1;
    Remote &r = remote();
    if (!r.commandServer) {
        r.commandServer = std::make_unique<VexaCommandServer>(commandTable());
        r.commandServer->log = [this](const QString &html) { workbench().displayMessage(html); };
    }
    // A copy, so that the caller's port replaces the stored one for this opening alone.
    VexaServerAccess access = r.commandAccess;
    access.port = port;
    if (r.commandServer->open(access) != 0) {
        lastErrorCode = r.commandServer->lastErrorCode;
        lastErrorMessage = r.commandServer->lastErrorMessage;
        return -1;
    }
    return 0;
}

// Built like openCommandServer, but the server's own result goes straight back and the last error
// fields are not touched.
int VexaLiveActions::openObjectDetectionServer(int port)
{
    Remote &r = remote();
    if (!r.objectServer) {
        r.objectServer = std::make_unique<VexaObjectStreamServer>();
        r.objectServer->log = [this](const QString &html) { workbench().displayMessage(html); };
    }
    VexaServerAccess access = r.objectAccess;
    access.port = port;
    return r.objectServer->open(access);
}

void VexaLiveActions::acqEmitObjectInfo(QString text)
{
    // Without a server the text is dropped; reporting objects does not open one.
    if (VexaObjectStreamServer *server = objectDetectionServer())
        server->objDet_tcp_objectsDetected(text);
}

// ---- master and workers

void VexaLiveActions::linkMessage(const QString &html)
{
    // The link between instances is set up before anyone looks at a window: its lines go to the trace too.
    trace(QStringLiteral("w: link ") + html);
    workbench().displayMessage(html);
}

// Connects a worker to its master first and then starts the worker server, which an instance does
// whether or not it is a worker itself. A worker that cannot reach its master returns before its
// own server is started.
int VexaLiveActions::initMasterWorker()
{
    // The property decides first: connectToMaster is not called for an instance without it, since
    // an unset property reads as false.
    if (qApp && qApp->property("isWorker").toBool() && connectToMaster() != 0) {
        workbench().displayMessage(
            QStringLiteral("Failed to connect to master: %1").arg(lastErrorMessage.toHtmlEscaped()));
        return lastErrorCode;
    }
    if (startWorkerServer() != 0) {
        workbench().displayMessage(
            QStringLiteral("Failed to start worker server: %1").arg(lastErrorMessage.toHtmlEscaped()));
        return lastErrorCode;
    }
    return 0;
}

int VexaLiveActions::connectToMaster()
{
    Remote &r = remote();
    // The signals are connected together with the making of the link. Connecting them on each call
    // would run masterCommand several times for one command.
    if (!r.masterLink) {
        r.masterLink = std::make_unique<VexaMasterLink>();
        r.masterLink->log = [this](const QString &html) { linkMessage(html); };
        connect(r.masterLink.get(), &VexaMasterLink::command, this, &VexaLiveActions::masterCommand);
        connect(r.masterLink.get(), &VexaMasterLink::masterLost, this, &VexaLiveActions::masterDisconnected);
    }
    QString host = qApp ? qApp->property("masterHost").toString() : QString();
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    // An unset or unreadable property gives 0, which falls back to workerServerPort just as an
    // empty host falls back to this machine.
    int port = qApp ? qApp->property("masterPort").toInt() : 0;
    if (port <= 0)
        port = workerServerPort;
    const int result = r.masterLink->connectToMaster(host, port);
    // Copied on success too, so that the fields tell of the latest attempt; initMasterWorker
    // builds its message and its result from them.
    lastErrorCode = r.masterLink->lastErrorCode;
    lastErrorMessage = r.masterLink->lastErrorMessage;
    return result;
}

int VexaLiveActions::startWorkerServer()
{
    Remote &r = remote();
    if (!r.workerServer) {
        r.workerServer = std::make_unique<VexaWorkerServer>();
        r.workerServer->log = [this](const QString &html) { linkMessage(html); };
        // The panel is looked up each time the name is asked for, so the server gets the name as
        // it is at that moment, and an empty one while there is no panel.
        r.workerServer->scanName = [this]() {
            auto *panel = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
            return panel ? vexaCleanScanName(panel->scanName()) : QString();
        };
    }
    VexaServerAccess access = r.workerAccess;
    // The port comes from workerServerPort, whatever port the stored access holds; the rest of the
    // access, such as the bind address, is kept.
    access.port = workerServerPort;
    const int result = r.workerServer->start(access);
    lastErrorCode = r.workerServer->lastErrorCode;
    lastErrorMessage = r.workerServer->lastErrorMessage;
    return result;
}

void VexaLiveActions::workerBroadcast(QString command)
{
    VexaWorkerServer *workers = workerServer();
    if (!workers)
        return;
    // In operator view just the session commands go out, the same kind that masterCommand accepts
    // in that view.
    if (vexaModeHas(modeWord(), VexaMode::OperatorView) && !command.startsWith(QLatin1String("session")))
        return;
    workers->broadcast(command);
}

// What a command can do depends on the mode. In operator view four exact session commands are
// known and all else is ignored; otherwise the commands go to the camera and the recording panel.
// Commands that do not fit the present state, such as a start while acquiring, are dropped without
// an answer.
void VexaLiveActions::masterCommand(QString command)
{
    if (remote().masterCommandTrace.admit(trace))
        trace(QStringLiteral("w: master command '%1'").arg(command));
    VexaWorkbench &bench = workbench();
    if (vexaModeHas(modeWord(), VexaMode::OperatorView)) {
        static const QStringList sessions{QStringLiteral("session start"), QStringLiteral("session stop"),
                                          QStringLiteral("session pause"), QStringLiteral("session resume")};
        // Kept in the same order as the list above, since the index found there picks the slot
        // here: "session pause" is 2 and gives pauseSession. The slot is looked for first, so a
        // panel without it leaves the command without effect.
        static const char *const sessionSlots[] = {"startSession", "stopSession", "pauseSession", "resumeSession"};
        const int which = sessions.indexOf(command);
        auto *panel = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
        if (which < 0 || !panel)
            return;
        // The panel's stop is a plain operation; the others are slots as the panel grows them.
        if (which == 1)
            panel->stopSession();
        else if (panel->metaObject()->indexOfMethod((QByteArray(sessionSlots[which]) + "()").constData()) >= 0)
            QMetaObject::invokeMethod(panel, sessionSlots[which]);
        return;
    }
    auto *panel = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (!panel)
        return;
    // Guarded, because the calls below can run other code in which the camera goes away; the
    // pointer then reads as null.
    QPointer<VexaAcquisition> camera = panel->acquisition();
    // Without a ready camera the acq commands are passed over, while the scan commands further
    // down still work.
    if (camera && camera->initialized) {
        if (command.startsWith(QLatin1String("acq start"))) {
            if (!camera->acquiring)
                on_actionAcqStart_triggered();
        } else if (command == QLatin1String("acq stop")) {
            if (camera->acquiring)
                on_actionAcqStop_triggered();
        } else if (command.startsWith(QLatin1String("acq record"))) {
            // Takes all from the third word on: "acq record stage" gives "stage", and a bare "acq
            // record" gives an empty text, which starts a plain recording. A new recording also
            // needs both references and none under way.
            const QString argument = command.section(QLatin1Char(' '), 2);
            if (argument == QLatin1String("stop")) {
                if (camera->recording)
                    panel->stopScan(kFromMaster);
            } else if (panel->referencesDefined() && !camera->recording) {
                // Has to be set before startScan, so that it is in place when the recording
                // begins.
                if (argument == QLatin1String("stage"))
                    recordWithStage = true;
                panel->startScan();
            }
        }
    }
    if (command.startsWith(QLatin1String("scan name")))
        panel->setScanName(vexaCleanScanName(command.section(QLatin1Char(' '), 2)));
    else if (command == QLatin1String("scan save"))
        panel->on_btSave_clicked();
}

void VexaLiveActions::masterDisconnected()
{
    // Closing down is no loss to ask about, and without a link there is nothing to release.
    if (closing || !masterLink())
        return;
    const QMessageBox::StandardButton answer = workbench().prompts().message(
        QMessageBox::Critical, QStringLiteral("Connection lost"),
        QStringLiteral("Lost connection to the master instance, do you want to continue?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::No) {
        QCoreApplication::quit();
        return;
    }
    workbench().displayMessage(QStringLiteral("Lost connection to master"));
    // This is the link's own release(), not that of the unique_ptr: Remote goes on owning the
    // object, and a later connectToMaster uses it again.
    masterLink()->release();
}

// Starts a second instance that runs on its own and outlives this one. The listening server is
// tested first because its port is handed over on the command line.
void VexaLiveActions::on_actionCreateWorker_triggered()
{
    VexaWorkerServer *workers = workerServer();
    if (!workers || !workers->listening()) {
        workbench().displayError(QStringLiteral("No worker server is listening: a worker would have no master"));
        return;
    }
    // An empty workerProgram means a further instance of this very program.
    const QString program = workerProgram.isEmpty() ? QCoreApplication::applicationFilePath() : workerProgram;
    const QStringList arguments{QStringLiteral("-i"), QStringLiteral("vexa_worker"), QStringLiteral("-p"),
                                QString::number(workers->port())};
    qint64 pid = 0;
    // The arguments go over as a list and not through a shell, so a path with blanks needs no
    // quotes here. The process id is kept only after a start that succeeded.
    if (!QProcess::startDetached(program, arguments, QString(), &pid)) {
        workbench().displayError(QStringLiteral("Cannot start a worker: %1").arg(program.toHtmlEscaped()));
        return;
    }
    lastWorkerPid = pid;
}

// Shows ready command lines for starting a worker by hand, one for each IPv4 address of each
// running interface, so a machine with two such addresses gets two lines. The loopback interface
// is not left out.
void VexaLiveActions::on_actionGetWorkerParameters_triggered()
{
    VexaWorkerServer *workers = workerServer();
    if (!workers || !workers->listening()) {
        workbench().displayError(QStringLiteral("No worker server is listening: there is no port to give"));
        return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    for (const QNetworkInterface &face : QNetworkInterface::allInterfaces()) {
        if (!face.flags().testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry &entry : face.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            workbench().displayMessage(
                QStringLiteral("%1: \"%2\" -h %3 -p %4")
                    .arg(face.humanReadableName().toHtmlEscaped(), program.toHtmlEscaped(), entry.ip().toString())
                    .arg(workers->port()));
        }
    }
}
