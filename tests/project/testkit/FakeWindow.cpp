/*
 * Keeps messages and progress reports in arrival order as comparable strings.
 */
#include "FakeWindow.h"

void FakeWindow::displayMessage(QString str)
{
    messages.append(str);
}

void FakeWindow::setBatchProgress(QString text, int value)
{
    batch.append(text + QLatin1Char(' ') + QString::number(value));
}
