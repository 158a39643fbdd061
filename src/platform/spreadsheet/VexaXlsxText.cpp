/*
 * Protects literal escape sequences on writing and decodes them on reading; both directions ask
 * escapeAt, so they agree on what a sequence is.
 */
#include "platform/spreadsheet/VexaXlsxText.h"

#include <charconv>

namespace {
bool isHex(QChar ch)
{
    const ushort u = ch.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}
} // namespace

bool VexaXlsxText::escapeAt(const QString &text, int at)
{
    if (at < 0 || at + 6 >= text.size() || text[at] != QLatin1Char('_') || text[at + 1] != QLatin1Char('x') ||
        text[at + 6] != QLatin1Char('_'))
        return false;
    for (int k = 2; k < 6; ++k)
        if (!isHex(text[at + k]))
            return false;
    return true;
}

QString VexaXlsxText::escape(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size() + 7);
    for (int i = 0; i < text.size(); ++i) {
        // The text "_x0041_" becomes "_x005F_x0041_", which unescape turns back into "_x0041_".
        if (escapeAt(text, i))
            out += QLatin1String("_x005F");
        out += text[i];
    }
    return out;
}

QString VexaXlsxText::unescape(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (escapeAt(text, i)) {
            out.append(QChar(text.midRef(i + 2, 4).toUShort(nullptr, 16)));
            // With the loop's own step this passes all seven characters, so a decoded underscore
            // cannot start another match.
            i += 6;
            continue;
        }
        out.append(text[i]);
    }
    return out;
}

QByteArray VexaXlsxText::exactNumber(double value)
{
    // The longest shortest form of a double has 24 characters; to_chars adds no terminating zero.
    char buffer[32];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QByteArray(buffer, int(r.ptr - buffer));
}
