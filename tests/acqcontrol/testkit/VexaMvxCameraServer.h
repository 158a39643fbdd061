#pragma once
// A scripted MV.X camera's WebSocket control server on loopback (tests/acqcontrol/oracle/mvx_camera.py, with
// python3-websockets) for the tests that open an MV.X: started in a temporary folder, its port read from its
// first line, its events read from its log.

#include "vexa_paths.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The scripted camera: started in dir with the script, its port read from its first line.
class VexaMvxCameraServer {
public:
    bool start(const QTemporaryDir &dir, const QByteArray &script)
    {
        QFile f(dir.filePath(QStringLiteral("camera.json")));
        if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
            return false;
        f.close();
        m_log = dir.filePath(QStringLiteral("camera.log"));
        m_process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VEXA_SOURCE_DIR "/tests/acqcontrol/oracle/mvx_camera.py"), f.fileName(), m_log});
        if (!m_process.waitForStarted(10000))
            return false;
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(20000))
                return false;
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("PORT "))
            return false;
        port = line.mid(5).toInt();
        return port > 0;
    }
    ~VexaMvxCameraServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The events the camera logged so far ("RECV <text>", "PING <payload>", "CLOSE").
    QStringList events() const
    {
        QFile f(m_log);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int port = 0;

private:
    QProcess m_process;
    QString m_log;
};
