#pragma once
// Any camera make bound to our simulated plug-in of its family, scripted with a JSON text, and the commands the
// plug-in received, read from its call log.

#include "acqcontrol/VexaAcqMakes.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "vexa_paths.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The plug-in type word of the family whose cameras have typeId.
inline QString familyWordOf(int typeId)
{
    for (const VexaAcqPluginFamily &f : VexaAcqPluginFamily::all())
        if (f.typeIds.contains(typeId))
            return QString::fromLatin1(f.typeWord);
    return QString();
}

inline bool writeScript(const QTemporaryDir &dir, const QByteArray &json)
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(json) == json.size();
}

// A camera of typeId bound to vexaacq_<family>_sim with the script; null when it cannot be bound.
inline std::unique_ptr<VexaAcquisition> boundMake(int typeId, const QTemporaryDir &dir, const QByteArray &script)
{
    std::unique_ptr<VexaAcquisition> camera(vexaCreateAcquisition(typeId));
    if (!camera || !writeScript(dir, script))
        return nullptr;
    const QString plugin = QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_%1_sim.so").arg(familyWordOf(typeId));
    if (camera->loadPlugin(plugin, dir.path()) != 0)
        return nullptr;
    return camera;
}

// The lines of the call log that begin with prefix ("ExecuteCommand " gives the command texts), the prefix cut.
inline QStringList loggedCalls(const QTemporaryDir &dir, const QString &prefix = QStringLiteral("ExecuteCommand "))
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.log")));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QString &line : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}

// Forgets what the log holds so far.
inline void clearCalls(const QTemporaryDir &dir)
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.log")));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

#include "acquisition/VexaAcqPrompts.h"

// Accepts the preselected device and answers file questions with the queued paths (empty when none is left:
// a cancel); keeps the captions it was asked.
class MakePrompts : public VexaAcqPrompts {
public:
    QString getItem(const QString &, const QString &, const QStringList &items, int current, bool, bool *ok) override
    {
        *ok = !cancelList;
        return *ok && current < items.size() ? items[current] : QString();
    }
    QString getOpenFileName(const QString &caption, const QString &, const QString &) override
    {
        return answer(caption);
    }
    QStringList getOpenFileNames(const QString &caption, const QString &, const QString &) override
    {
        const QString path = answer(caption);
        return path.isEmpty() ? QStringList() : QStringList{path};
    }
    QString getSaveFileName(const QString &caption, const QString &, const QString &) override
    {
        return answer(caption);
    }
    QString getExistingDirectory(const QString &caption, const QString &) override { return answer(caption); }
    // Yes/No questions take the queued answers (No once none is left); their titles are kept.
    bool askYesNo(const QString &title, const QString &) override
    {
        questions << title;
        return !yesNo.isEmpty() && yesNo.takeFirst();
    }
    QStringList files, captions, questions;
    QList<bool> yesNo;
    bool cancelList = false;

private:
    QString answer(const QString &caption)
    {
        captions << caption;
        return files.isEmpty() ? QString() : files.takeFirst();
    }
};

// What python's configparser reads from the settings file: the expression printed, c the parser (keys keep
// their case).
inline QString settingsAsPythonReads(const QString &ini, const QString &expression)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser,sys; c=configparser.ConfigParser(interpolation=None); "
                             "c.optionxform=str; c.read(sys.argv[1]); print(%1)")
                  .arg(expression),
              ini});
    py.waitForFinished(30000);
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}
