#include "platform/VexaPlainName.h"

#include <QDir>
#include <QString>
#include <QStringList>

bool vexaIsPlainName(const QString &name)
{
    // Backslashes are refused on every platform: a project file written on one system is opened on another.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return false;
    // QDir::absoluteFilePath hands an absolute name back unchanged instead of putting it inside the folder.
    return !QDir::isAbsolutePath(name);
}

bool vexaIsPlainPath(const QString &path)
{
    // A drive letter is a plain entry name here, but takes a path elsewhere on the system that wrote it.
    if (path.size() > 1 && path.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (!vexaIsPlainName(part))
            return false;
    return true;
}

bool vexaIsRelativePath(const QString &path)
{
    QStringView rest(path);
    while (rest.startsWith(QLatin1String("../")))
        rest = rest.mid(3);
    return vexaIsPlainPath(rest.toString());
}
