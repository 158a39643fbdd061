#pragma once
// The format tests' side of the case makers in tests/images/formats: each script writes files with a real tool and
// a table of what numpy finds in them, which the tests read back.

#include <QJsonArray>
#include <QJsonValue>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QVector>

namespace formatCases {

// Runs formats/<script> over dir; empty when it wrote its cases, else what went wrong (the script's errors).
QString make(const QString &script, const QString &dir, int msecs = 120000);

// The JSON array of the file, or an empty one when it cannot be read or parsed.
QJsonArray table(const QString &path);

// A JSON array of numbers.
QVector<double> doubles(const QJsonValue &v);

// The texts a spied message signal carried, in order.
QStringList texts(const QSignalSpy &spy);

} // namespace formatCases
