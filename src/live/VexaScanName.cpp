/*
 * Checks scan names as they stand and turns other text into one plain entry; both ways go by the
 * same two character tests.
 */
#include "live/VexaScanName.h"

#include "platform/VexaPlainName.h"

namespace {

bool refusedCharacter(QChar c)
{
    static const QString refused = QStringLiteral("/\\:*?\"<>|!");
    return refused.contains(c);
}

bool controlCharacter(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
           c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
}

} // namespace

bool vexaScanNameIsValid(const QString &name)
{
    if (!vexaIsPlainPath(name) || name.contains(QStringLiteral("..")))
        return false;
    for (QChar c : name) {
        // A slash passes here, as in "day1/leaf2", because it joins folders; vexaCleanScanName()
        // replaces it.
        if ((c != QLatin1Char('/') && refusedCharacter(c)) || controlCharacter(c))
            return false;
    }
    return true;
}

QString vexaCleanScanName(const QString &name)
{
    QString clean;
    clean.reserve(name.size());
    for (QChar c : name) {
        if (controlCharacter(c))
            continue;
        clean += refusedCharacter(c) ? QChar(QLatin1Char('_')) : c;
    }
    // Runs after the control characters are gone, since dropping one can bring two dots together.
    // "a...b" becomes "a_.b".
    while (clean.contains(QStringLiteral("..")))
        clean.replace(QStringLiteral(".."), QStringLiteral("_"));
    // "." names the data directory itself, not a scan in it.
    if (clean == QLatin1String("."))
        clean = QStringLiteral("_");
    return clean;
}
