#pragma once
// One line of every message level as the trace file holds it, for the tests of the line format: the file handler
// and the window's session lines must agree on it.

#include <QDateTime>
#include <QString>
#include <QtTest>

// The columns "type" (a QtMsgType as int) and "line" (what the line reads for the message "x" at vexaLogLineTime).
inline void vexaAddLogLineRows()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("line");
    QTest::newRow("information") << int(QtInfoMsg) << "2024-04-23 10:38:40.123 x";
    QTest::newRow("debug") << int(QtDebugMsg) << "2024-04-23 10:38:40.123 Debug: x";
    QTest::newRow("warning") << int(QtWarningMsg) << "2024-04-23 10:38:40.123 Warning: x";
    QTest::newRow("critical") << int(QtCriticalMsg) << "2024-04-23 10:38:40.123 Critical: x";
    QTest::newRow("fatal") << int(QtFatalMsg) << "2024-04-23 10:38:40.123 Fatal: x";
}

inline QDateTime vexaLogLineTime()
{
    return QDateTime(QDate(2024, 4, 23), QTime(10, 38, 40, 123));
}
