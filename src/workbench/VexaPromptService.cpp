/*
 * Builds the convenience prompts on the few virtual ones an implementation must supply: the four
 * message kinds go to message(), and both save variants go to getSaveFileName() and then work on
 * its result. An implementation that overrides just the pure virtual functions therefore gets all
 * of these as well.
 */
#include "workbench/VexaPromptService.h"

#include <QFileInfo>

VexaPromptService::~VexaPromptService() = default;

QString VexaPromptService::getSaveFileNameAndFilter(const QString &caption, const QString &dir, const QString &filter,
                                                    QString *selectedFilter, QFileDialog::Options options)
{
    const QString name = getSaveFileName(caption, dir, filter, options);
    // Filled in even when the name is empty. From "Text (*.txt);;All (*)" it takes "Text (*.txt)",
    // the part before the first separator.
    if (selectedFilter)
        *selectedFilter = filter.section(QStringLiteral(";;"), 0, 0);
    return name;
}

QString VexaPromptService::getSaveFileNameWithSuffix(const QString &caption, const QString &dir, const QString &filter,
                                                     const QString &defaultSuffix, QFileDialog::Options options)
{
    return withDefaultSuffix(getSaveFileName(caption, dir, filter, options), defaultSuffix);
}

QString VexaPromptService::withDefaultSuffix(const QString &path, const QString &suffix)
{
    // An empty path means a cancelled dialog and must stay empty, or it would turn into a file
    // named ".csv". Only the last component is searched for a point: with suffix "csv",
    // "/data.v2/run" becomes "/data.v2/run.csv", while "/data/run.1" is returned unchanged.
    if (path.isEmpty() || suffix.isEmpty() || QFileInfo(path).fileName().contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + suffix;
}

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
