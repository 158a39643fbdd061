#pragma once
// The camera questions answered as a user who plays files does: the file list handed over, every other choice
// cancelled; the captions and filters asked are kept.

#include "acquisition/VexaAcqPrompts.h"

#include <QStringList>

class VexaFilePrompts : public VexaAcqPrompts {
public:
    QString getItem(const QString &, const QString &, const QStringList &, int, bool, bool *ok) override
    {
        *ok = false;
        return QString();
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QStringList getOpenFileNames(const QString &caption, const QString &, const QString &filter) override
    {
        asked << caption + QLatin1Char('|') + filter;
        return files;
    }
    QStringList files, asked;
};
