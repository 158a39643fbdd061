#pragma once
// The XML format's escape of texts: a character XML cannot carry is stored as "_xHHHH_" (four hex digits), and
// an underscore that would start such a sequence in the text itself is stored as "_x005F_". The writer and the
// reader apply the same rule so that every text reads back as it was written.

#include <QString>

namespace VexaXlsxText {
// True when text[at] starts "_xHHHH_".
bool escapeAt(const QString &text, int at);
// The text with each "_xHHHH_" of its own protected; control characters are left to the writing library.
QString escape(const QString &text);
QString unescape(const QString &text);
// The shortest decimal form that reads back as the same double, in the C locale's notation.
QByteArray exactNumber(double value);
} // namespace VexaXlsxText
