/*
 * Puts Qt's modal dialogs behind the VexaPromptService interface, so that callers can ask
 * questions without naming the dialogs themselves. The only state is the parent widget, given to
 * the constructor or later through setParentWidget, and the overrides pass it to the dialogs they
 * create.
 */
#pragma once

#include "workbench/VexaPromptService.h"

#include <QPointer>
#include <QWidget>

// The prompt service of the running program: the toolkit's own modal dialogs over the given parent widget.
class VexaQtPromptService : public VexaPromptService {
public:
    explicit VexaQtPromptService(QWidget *parent = nullptr);

    // Affects dialogs opened afterwards; one already on screen keeps its parent. Null is allowed
    // and gives dialogs without a parent.
    void setParentWidget(QWidget *parent);

    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString getText(const QString &title, const QString &label, const QString &text, bool *ok,
                    QLineEdit::EchoMode echo) override;
    int getInt(const QString &title, const QString &label, int value, int minValue, int maxValue, int step,
               bool *ok) override;
    // As with the other input questions, ok is the only sure sign of a cancel, because the initial
    // value is returned then.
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
    QString getSaveFileNameAndFilter(const QString &caption, const QString &dir, const QString &filter,
                                     QString *selectedFilter, QFileDialog::Options options) override;
    QString getSaveFileNameWithSuffix(const QString &caption, const QString &dir, const QString &filter,
                                      const QString &defaultSuffix, QFileDialog::Options options) override;
    QString getExistingDirectory(const QString &caption, const QString &dir, QFileDialog::Options options) override;
    // Runs a dialog the caller built and still owns, and returns its result code.
    int exec(QDialog &dialog) override;

private:
    // Not owned. The QPointer turns null when the widget is deleted, so a later prompt opens
    // without a parent instead of using a dangling pointer.
    QPointer<QWidget> m_parent;
};
