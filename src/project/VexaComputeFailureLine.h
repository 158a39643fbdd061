#pragma once
// The log line of a compute failure, wherever the project or a window action meets one.

#include "compute/VexaComputeException.h"

#include <QString>

#include <exception>

// "Compute exception: <what>" in red, the text escaped.
inline QString vexaComputeFailureLine(const std::exception &e)
{
    return QStringLiteral("<font color=\"red\">%1</font>")
        .arg(QString::fromStdString(vx::exceptionText(e)).toHtmlEscaped());
}
