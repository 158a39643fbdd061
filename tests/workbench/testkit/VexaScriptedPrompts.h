#pragma once

#include "workbench/VexaPromptService.h"

#include <QList>
#include <QVariant>

#include <functional>

// The prompt service of the tests: answers come from a script queued in advance, one per modal question in the
// order the questions are asked; every question is recorded. A question with no answer left is answered as
// cancelled and counted, so that a test sees an action asking more than it expected.
class VexaScriptedPrompts : public VexaPromptService {
public:
    struct Question {
        QString
            kind; // "message", "text", "int", "double", "item", "color", "open", "openMany", "save", "dir", "dialog"
        QString title;
        QString text;
        // The name filter of a file question.
        QString filter;
    };

    // The next answer: a QMessageBox::StandardButton (as int), a QString, an int, a double, a QColor or a
    // QStringList, as the question needs; an invalid QVariant cancels.
    void answer(const QVariant &value) { m_answers.append(value); }
    // The next run of one of our own dialogs: the function fills it in and gives its result code.
    void answerDialog(std::function<int(QDialog &)> run) { m_dialogs.append(std::move(run)); }

    const QList<Question> &questions() const { return m_questions; }
    int unanswered() const { return m_unanswered; }
    bool allAnswersUsed() const { return m_answers.isEmpty() && m_dialogs.isEmpty(); }

    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString getText(const QString &title, const QString &label, const QString &text, bool *ok,
                    QLineEdit::EchoMode echo) override;
    int getInt(const QString &title, const QString &label, int value, int minValue, int maxValue, int step,
               bool *ok) override;
    double getDouble(const QString &title, const QString &label, double value, double minValue, double maxValue,
                     int decimals, bool *ok) override;
    QString getItem(const QString &title, const QString &label, const QStringList &items, int current, bool editable,
                    bool *ok) override;
    QColor getColor(const QColor &initial, const QString &title) override;
    QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter,
                            QFileDialog::Options options) override;
    QStringList getOpenFileNames(const QString &caption, const QString &dir, const QString &filter,
                                 QFileDialog::Options options) override;
    QString getSaveFileName(const QString &caption, const QString &dir, const QString &filter,
                            QFileDialog::Options options) override;
    // The answer is the file name, or a QStringList of file name and chosen filter.
    QString getSaveFileNameAndFilter(const QString &caption, const QString &dir, const QString &filter,
                                     QString *selectedFilter, QFileDialog::Options options) override;
    QString getExistingDirectory(const QString &caption, const QString &dir, QFileDialog::Options options) override;
    int exec(QDialog &dialog) override;

private:
    // The next answer, or an invalid QVariant (cancel) when the script has none left.
    QVariant next(const QString &kind, const QString &title, const QString &text, const QString &filter = QString());

    QList<QVariant> m_answers;
    QList<std::function<int(QDialog &)>> m_dialogs;
    QList<Question> m_questions;
    int m_unanswered = 0;
};
