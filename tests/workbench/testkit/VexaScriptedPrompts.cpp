/*
 * Answers modal questions from two queues, one of plain values and one of functions that run
 * dialogs, without showing anything. The value questions go through next(), which records the
 * question and takes the oldest answer; each method then turns the QVariant into its own return
 * type and its own form of cancelling. exec() does the same with the dialog queue, and both share
 * the list of questions and the count of unanswered ones.
 */
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QDialog>

QVariant VexaScriptedPrompts::next(const QString &kind, const QString &title, const QString &text,
                                   const QString &filter)
{
    // Recorded before the queue is looked at, so a question without an answer shows up in the list
    // too.
    m_questions.append({kind, title, text, filter});
    if (m_answers.isEmpty()) {
        ++m_unanswered;
        return QVariant();
    }
    return m_answers.takeFirst();
}

QMessageBox::StandardButton VexaScriptedPrompts::message(QMessageBox::Icon, const QString &title, const QString &text,
                                                         QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton)
{
    const QVariant answer = next(QStringLiteral("message"), title, text);
    // An invalid answer, queued or for want of one, becomes Cancel only if the caller offered that
    // button.
    if (!answer.isValid())
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
    return QMessageBox::StandardButton(answer.toInt());
}

QString VexaScriptedPrompts::getText(const QString &title, const QString &label, const QString &, bool *ok,
                                     QLineEdit::EchoMode)
{
    const QVariant answer = next(QStringLiteral("text"), title, label);
    if (ok)
        *ok = answer.isValid();
    return answer.toString();
}

int VexaScriptedPrompts::getInt(const QString &title, const QString &label, int value, int, int, int, bool *ok)
{
    const QVariant answer = next(QStringLiteral("int"), title, label);
    if (ok)
        *ok = answer.isValid();
    // A cancelled number question gives back the preset value, so only ok tells it from a
    // confirmed one.
    return answer.isValid() ? answer.toInt() : value;
}

double VexaScriptedPrompts::getDouble(const QString &title, const QString &label, double value, double, double, int,
                                      bool *ok)
{
    const QVariant answer = next(QStringLiteral("double"), title, label);
    if (ok)
        *ok = answer.isValid();
    return answer.isValid() ? answer.toDouble() : value;
}

QString VexaScriptedPrompts::getItem(const QString &title, const QString &label, const QStringList &items, int current,
                                     bool, bool *ok)
{
    const QVariant answer = next(QStringLiteral("item"), title, label);
    if (ok)
        *ok = answer.isValid();
    // value() gives an empty string when current is outside the list.
    return answer.isValid() ? answer.toString() : items.value(current);
}

QColor VexaScriptedPrompts::getColor(const QColor &, const QString &title)
{
    const QVariant answer = next(QStringLiteral("color"), title, QString());
    return answer.isValid() ? answer.value<QColor>() : QColor();
}

QString VexaScriptedPrompts::getOpenFileName(const QString &caption, const QString &dir, const QString &filter,
                                             QFileDialog::Options)
{
    // An invalid QVariant turns into an empty string, the same result a cancelled file dialog
    // gives.
    return next(QStringLiteral("open"), caption, dir, filter).toString();
}

QStringList VexaScriptedPrompts::getOpenFileNames(const QString &caption, const QString &dir, const QString &filter,
                                                  QFileDialog::Options)
{
    return next(QStringLiteral("openMany"), caption, dir, filter).toStringList();
}

QString VexaScriptedPrompts::getSaveFileName(const QString &caption, const QString &dir, const QString &filter,
                                             QFileDialog::Options)
{
    return next(QStringLiteral("save"), caption, dir, filter).toString();
}

QString VexaScriptedPrompts::getSaveFileNameAndFilter(const QString &caption, const QString &dir, const QString &filter,
                                                      QString *selectedFilter, QFileDialog::Options)
{
    const QVariant answer = next(QStringLiteral("save"), caption, dir, filter);
    // A plain string becomes a list of one entry, so both forms of answer work. Without a chosen
    // filter the first one counts: "XLSX files (*.xlsx);;XLS files (*.xls)" gives "XLSX files
    // (*.xlsx)".
    const QStringList parts = answer.toStringList();
    if (selectedFilter)
        *selectedFilter = parts.size() > 1 ? parts.at(1) : filter.section(QStringLiteral(";;"), 0, 0);
    return parts.value(0);
}

QString VexaScriptedPrompts::getExistingDirectory(const QString &caption, const QString &dir, QFileDialog::Options)
{
    return next(QStringLiteral("dir"), caption, dir).toString();
}

int VexaScriptedPrompts::exec(QDialog &dialog)
{
    m_questions.append({QStringLiteral("dialog"), dialog.windowTitle(), dialog.objectName()});
    if (m_dialogs.isEmpty()) {
        ++m_unanswered;
        return QDialog::Rejected;
    }
    // The function is taken off the queue before it runs on the caller's dialog, so a dialog it
    // opens in turn gets the next one.
    return m_dialogs.takeFirst()(dialog);
}
