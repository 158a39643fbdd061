#pragma once
// Another process holding an SQLite file's write lock: python3's sqlite3 module in a transaction begun with
// BEGIN EXCLUSIVE, held until release() (or the end of the object), as a second program on the machine would.

#include <QProcess>
#include <QString>
#include <QStringList>

class VexaForeignLock {
public:
    ~VexaForeignLock() { release(); }

    // True once the other process holds the lock; error receives its output otherwise. With holdMs the process
    // lets the lock go by itself that long after taking it.
    bool lock(const QString &file, QString *error = nullptr, int holdMs = 0)
    {
        QString python = qEnvironmentVariable("VEXA_PYTHON");
        if (python.isEmpty())
            python = QStringLiteral("/usr/bin/python3");
        const QString script = QStringLiteral("import sqlite3, sys, time\n"
                                              "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
                                              "c.execute('BEGIN EXCLUSIVE')\n"
                                              "print('locked', flush=True)\n"
                                              "if int(sys.argv[2]) > 0:\n"
                                              "    time.sleep(int(sys.argv[2]) / 1000)\n"
                                              "else:\n"
                                              "    sys.stdin.readline()\n"
                                              "c.execute('ROLLBACK')\n");
        m_process.start(python, {QStringLiteral("-c"), script, file, QString::number(holdMs)});
        QByteArray out;
        while (m_process.waitForReadyRead(30000)) {
            out += m_process.readAllStandardOutput();
            if (out.contains("locked"))
                return true;
        }
        if (error)
            *error = QString::fromUtf8(m_process.readAllStandardError());
        m_process.kill();
        m_process.waitForFinished(10000);
        return false;
    }

    // The other process ends its transaction and exits.
    void release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QProcess m_process;
};
