#pragma once
// The version that files the workbench writes name as their writer (sheet cells, report attributes, cube
// headers). Readers of those files match it, so every writer takes it from here.

#include <QString>

inline QString vexaWriterVersion()
{
    return QStringLiteral("5.1 (23-apr-2024)");
}
