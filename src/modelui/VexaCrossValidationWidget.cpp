#include "modelui/VexaCrossValidationWidget.h"

VexaCrossValidationWidget::VexaCrossValidationWidget(QWidget *parent) : QWidget(parent) {}

void VexaCrossValidationWidget::saveSettings()
{
    // The fold settings are the panel's controls, which are not built yet; nothing to write until then.
}

bool VexaCrossValidationWidget::isRunning() const
{
    return m_running;
}

void VexaCrossValidationWidget::actionFinished(bool success)
{
    // Trainings that the panel did not ask for end here too; only its own are reported.
    if (!m_running)
        return;
    const QString method = m_method.toHtmlEscaped();
    emit displayMessage(
        QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, %1")
            .arg(success ? QStringLiteral("finished running <b>%1</b>").arg(method)
                         : QStringLiteral("<font color=\"red\">failed running <b>%1</b></font>").arg(method)));
    m_running = false;
}
