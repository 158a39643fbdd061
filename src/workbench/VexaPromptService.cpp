#include "workbench/VexaPromptService.h"

VexaPromptService::~VexaPromptService() = default;

QMessageBox::StandardButton VexaPromptService::information(const QString &title, const QString &text,
                                                           QMessageBox::StandardButtons buttons)
{
    return message(QMessageBox::Information, title, text, buttons);
}

QMessageBox::StandardButton VexaPromptService::warning(const QString &title, const QString &text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Warning, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton VexaPromptService::critical(const QString &title, const QString &text,
                                                        QMessageBox::StandardButtons buttons)
{
    return message(QMessageBox::Critical, title, text, buttons);
}

QMessageBox::StandardButton VexaPromptService::question(const QString &title, const QString &text,
                                                        QMessageBox::StandardButtons buttons,
                                                        QMessageBox::StandardButton defaultButton)
{
    return message(QMessageBox::Question, title, text, buttons, defaultButton);
}
