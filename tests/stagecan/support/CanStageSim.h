#pragma once
// The simulated adapter and controller for tests: a socat pseudo-terminal pair in a temporary folder, the
// simulator script on one end, and the library's bridge pointed at the other. Everything stops when the object
// goes. What the simulator received comes back with its own time stamps, so timing is judged on its side.

#include "stagecan/bridge.h"
#include "vexa_paths.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

struct SimLine {
    double t = 0;    // seconds, the simulator's monotonic clock
    QString line;    // as received, without the carriage return
    QJsonArray sdo;  // command, index, subindex, value of a decoded request frame, else empty
    int bitrate = 0; // for a bit-rate command, the rate python-can maps it to
};

inline QString vexaPython()
{
    return qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3"));
}

// Runs a Python snippet and returns what it printed; fails the calling test on a non-zero exit.
inline QByteArray runPython(const QString &code, const QByteArray &input = QByteArray())
{
    QProcess python;
    python.start(vexaPython(), {QStringLiteral("-c"), code});
    python.waitForStarted();
    python.write(input);
    python.closeWriteChannel();
    python.waitForFinished(30000);
    if (python.exitCode() != 0)
        qWarning().noquote() << python.readAllStandardError();
    return python.exitCode() == 0 ? python.readAllStandardOutput() : QByteArray();
}

class CanStageSim {
public:
    explicit CanStageSim(const QStringList &simArguments = {}) : m_arguments(simArguments) {}
    ~CanStageSim()
    {
        stop();
        stagecan::setBridgeFactory({});
    }
    CanStageSim(const CanStageSim &) = delete;
    CanStageSim &operator=(const CanStageSim &) = delete;

    // Starts socat and the simulator and makes stage_connect open the pair's other end.
    bool start()
    {
        if (!m_dir.isValid())
            return false;
        for (const QString &path : {adapterPath(), hostPath(), logPath()})
            QFile::remove(path);
        m_socat.start(QStringLiteral("socat"), {QStringLiteral("-d"), QStringLiteral("-d"),
                                                QStringLiteral("pty,raw,echo=0,link=%1").arg(adapterPath()),
                                                QStringLiteral("pty,raw,echo=0,link=%1").arg(hostPath())});
        if (!m_socat.waitForStarted(5000))
            return false;
        if (!QTest::qWaitFor([&] { return QFileInfo::exists(adapterPath()) && QFileInfo::exists(hostPath()); }, 10000))
            return false;
        QStringList arguments = {QStringLiteral(VEXA_SOURCE_DIR "/tests/stagecan/support/canstage_sim.py"),
                                 QStringLiteral("--port"), adapterPath(), QStringLiteral("--log"), logPath()};
        m_sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sim.start(vexaPython(), arguments + m_arguments);
        if (!m_sim.waitForStarted(5000))
            return false;
        if (!QTest::qWaitFor([&] { return m_sim.canReadLine() || m_sim.state() != QProcess::Running; }, 20000))
            return false;
        if (m_sim.readLine().trimmed() != "ready")
            return false;
        const std::string path = hostPath().toStdString();
        stagecan::setBridgeFactory([path] { return stagecan::makeSerialDeviceBridge(path); });
        return true;
    }

    // Connecting gives the adapter 30 ms to answer its version request, and a loaded machine may hold the
    // simulator up for longer. Such a failure is retried on a fresh simulator a few times; connect returns a null
    // text on success, else the error text.
    template <class Connect> bool connectPatiently(Connect connect)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QString error = connect();
            if (error.isNull())
                return true;
            if (!error.contains(QLatin1String("Version number request not replied"))) {
                qWarning().noquote() << "connect failed:" << error;
                return false;
            }
            qWarning().noquote() << "the simulator missed the version request; starting it again";
            stop();
            if (!start())
                return false;
        }
        return false;
    }

    // Ends socat and the simulator: the library's end of the pair hangs up.
    void stop()
    {
        for (QProcess *process : {&m_sim, &m_socat}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(3000);
                }
            }
        }
    }

    QString hostPath() const { return m_dir.filePath(QStringLiteral("host")); }
    QString adapterPath() const { return m_dir.filePath(QStringLiteral("adapter")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("sim.jsonl")); }

    // A controller command on the simulator's standard input ("set 0x3120 0 0x08", "motion off").
    void send(const QByteArray &command) { m_sim.write(command + '\n'); }

    QList<SimLine> lines() const
    {
        QList<SimLine> result;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        while (!file.atEnd()) {
            const QByteArray raw = file.readLine();
            const QJsonObject entry = QJsonDocument::fromJson(raw).object();
            if (entry.isEmpty())
                continue; // a line still being written
            SimLine line;
            line.t = entry.value(QStringLiteral("t")).toDouble();
            line.line = entry.value(QStringLiteral("line")).toString();
            line.sdo = entry.value(QStringLiteral("sdo")).toArray();
            line.bitrate = entry.value(QStringLiteral("bitrate")).toInt();
            result.append(line);
        }
        return result;
    }

    // The decoded request frames that were downloads (command 0x23), in order.
    QList<QJsonArray> downloads() const
    {
        QList<QJsonArray> result;
        for (const SimLine &line : lines()) {
            if (!line.sdo.isEmpty() && line.sdo.at(0).toInt() == 0x23)
                result.append(line.sdo);
        }
        return result;
    }

    int count(const QString &text) const
    {
        int n = 0;
        for (const SimLine &line : lines())
            n += line.line == text;
        return n;
    }

private:
    QStringList m_arguments;
    QTemporaryDir m_dir;
    QProcess m_socat;
    QProcess m_sim;
};
