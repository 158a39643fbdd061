#pragma once
// The questions that opening and initialising a camera or recording a scan may ask: a device from a list, one or
// more files, a warning answered Yes or No. The
// camera classes sit below the window's libraries, so the window hands them this narrow face of its prompt
// service; tests answer it with scripted choices. A cancel gives *ok false or an empty result.

#include <QString>
#include <QStringList>

class VexaAcqPrompts {
public:
    virtual ~VexaAcqPrompts() = default;
    virtual QString getItem(const QString &title, const QString &label, const QStringList &items, int current,
                            bool editable, bool *ok) = 0;
    virtual QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter) = 0;
    virtual QStringList getOpenFileNames(const QString &caption, const QString &dir, const QString &filter) = 0;
    // A file to write; empty when cancelled (and from prompt sources that cannot ask it).
    virtual QString getSaveFileName(const QString &caption, const QString &dir, const QString &filter)
    {
        Q_UNUSED(caption);
        Q_UNUSED(dir);
        Q_UNUSED(filter);
        return QString();
    }
    // A directory; empty when cancelled (and from prompt sources that cannot ask it).
    virtual QString getExistingDirectory(const QString &caption, const QString &dir)
    {
        Q_UNUSED(caption);
        Q_UNUSED(dir);
        return QString();
    }
    // A warning with the buttons Yes and No; true for Yes. Unanswered questions keep what exists.
    virtual bool askYesNo(const QString &title, const QString &text)
    {
        Q_UNUSED(title);
        Q_UNUSED(text);
        return false;
    }
};
