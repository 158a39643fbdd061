#include "platform/VexaPlainName.h"

#include <QDir>
#include <QString>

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
