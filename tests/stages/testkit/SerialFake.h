#pragma once
// A scripted serial controller for the tests: socat makes a pseudo-terminal pair, the python fake answers on one
// end by its rules, and the stage opens the other. The fake logs what it receives with its own time stamps, so
// timing is judged from its clock, not from the test's.

#include "vexa_paths.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>

// One rule of the fake's configuration, built up by its named parts.
class FakeRule {
public:
    // Answers the command with these bytes (Latin-1); no bytes for a command the controller does not answer.
    explicit FakeRule(const QString &match, const QString &reply = QString())
    {
        m_rule.insert(QStringLiteral("match"), match);
        QJsonArray chunks;
        if (!reply.isEmpty())
            chunks.append(QJsonObject{{"bytes", reply}});
        m_rule.insert(QStringLiteral("reply"), chunks);
    }
    FakeRule &prefix() { return put("prefix", true); }
    FakeRule &times(int n) { return put("times", n); }
    FakeRule &when(const QString &state) { return put("when", state); }
    FakeRule &set(const QString &state) { return put("set", state); }
    operator QJsonValue() const { return m_rule; }

private:
    FakeRule &put(const char *key, const QJsonValue &value)
    {
        m_rule.insert(QLatin1String(key), value);
        return *this;
    }
    QJsonObject m_rule;
};

class SerialFake {
public:
    ~SerialFake() { stop(); }

    // rules: the "rules" array of the fake's configuration, terminator: what ends a command. script: another
    // controller taking the same arguments (the moving kit controller, moco_sim.py), with extra arguments.
    bool start(const QJsonArray &rules, const QByteArray &terminator,
               const QString &script = QStringLiteral(VEXA_SOURCE_DIR "/tests/stages/testkit/serial_fake.py"),
               const QStringList &extra = {})
    {
        if (!m_dir.isValid())
            return false;
        QJsonObject config;
        config.insert(QStringLiteral("terminator"), QString::fromLatin1(terminator));
        config.insert(QStringLiteral("rules"), rules);
        QFile file(m_dir.filePath(QStringLiteral("rules.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(config).toJson());
        file.close();

        m_socat.start(QStringLiteral("socat"),
                      {QStringLiteral("pty,raw,echo=0,link=%1").arg(m_dir.filePath(QStringLiteral("fake"))),
                       // Waiting for the stage to open its end makes socat notice when it closes it again, so the
                       // fake sees the hang-up.
                       QStringLiteral("pty,raw,echo=0,wait-slave,pty-interval=0.002,link=%1").arg(stagePort())});
        if (!waitFor([&] { return QFile::exists(stagePort()) && QFile::exists(m_dir.filePath("fake")); }))
            return false;
        const QString python = qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3"));
        m_fake.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_fake.start(python, QStringList{script, m_dir.filePath("fake"), file.fileName(), logPath()} + extra);
        if (!m_fake.waitForStarted(5000))
            return false;
        // Opening the port flushes what is waiting on it, so the stage may write only once the fake has it open.
        return waitFor([&] { return logHas("OPEN\n"); });
    }

    void stop()
    {
        for (QProcess *process : {&m_fake, &m_socat}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(2000)) {
                    process->kill();
                    process->waitForFinished(2000);
                }
            }
        }
    }

    QString stagePort() const { return m_dir.filePath(QStringLiteral("stage")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("fake.log")); }

    // Commands received so far, with the fake's time stamps in seconds.
    QVector<QPair<double, QByteArray>> received() const
    {
        QVector<QPair<double, QByteArray>> commands;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return commands;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 2)
                commands.append({fields[0].toDouble(), QByteArray::fromHex(fields[1])});
        }
        return commands;
    }
    QList<QByteArray> commands() const
    {
        QList<QByteArray> list;
        for (const auto &entry : received())
            list.append(entry.second);
        return list;
    }
    bool hungUp() const { return logHas("HUP\n"); }

    template <typename Condition> static bool waitFor(Condition condition, int timeoutMs = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }

    // A loaded machine can miss a reply window, and the run then takes a course that says nothing about the
    // behaviour under test. attempt(last) returns false for such a run, which is tried again on a fresh fake; the
    // last attempt counts whatever happens.
    template <typename Attempt> static void retryOnMissedWindow(Attempt attempt)
    {
        for (int i = 0; i < 5; ++i) {
            if (attempt(i == 4))
                return;
            qWarning("a reply window was missed on a loaded machine; trying again");
        }
    }
    // Whether a stage's error spy has seen an unanswered request.
    static bool missedReply(const QSignalSpy &errors)
    {
        for (const QList<QVariant> &error : errors)
            if (error.at(1).toString().startsWith(QStringLiteral("No response received")))
                return true;
        return false;
    }

private:
    bool logHas(const QByteArray &line) const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
    }

    QTemporaryDir m_dir;
    QProcess m_socat;
    QProcess m_fake;
};
