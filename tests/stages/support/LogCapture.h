/*
 * Swaps in a Qt message handler that appends each message to the list of the living instance. The
 * static handler finds that instance through one static pointer, so only one capture may live at a
 * time.
 */
#pragma once
// Collects the log lines written while it lives, from any thread, so that tests can check trace lines.

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        // Set before the handler goes in, so that the first message already finds its target.
        instance() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The earlier handler comes back before the pointer is cleared, so later messages go
        // there.
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const
    {
        QMutexLocker locker(&m_lock);
        return m_lines;
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix);
        return n;
    }

private:
    static LogCapture *&instance()
    {
        static LogCapture *current = nullptr;
        return current;
    }
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *capture = instance()) {
            QMutexLocker locker(&capture->m_lock);
            capture->m_lines.append(message);
        }
    }

    mutable QMutex m_lock;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
