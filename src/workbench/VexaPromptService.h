#pragma once

#include <QColor>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;

// Every modal question of the window, its actions and its dialogs goes through this one interface, so that an
// action runs the same with real dialogs and, in tests, with scripted answers. A cancelled input gives *ok
// false (where there is an ok) or an empty result, as the toolkit's own static dialogs do.
class VexaPromptService {
public:
    virtual ~VexaPromptService();

    // A message box with the given buttons; the button pressed (or the escape button's answer).
    virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;

    virtual QString getText(const QString &title, const QString &label, const QString &text = QString(),
                            bool *ok = nullptr, QLineEdit::EchoMode echo = QLineEdit::Normal) = 0;
    virtual int getInt(const QString &title, const QString &label, int value, int minValue, int maxValue, int step = 1,
                       bool *ok = nullptr) = 0;
    virtual double getDouble(const QString &title, const QString &label, double value, double minValue, double maxValue,
                             int decimals = 1, bool *ok = nullptr) = 0;
    virtual QString getItem(const QString &title, const QString &label, const QStringList &items, int current = 0,
                            bool editable = true, bool *ok = nullptr) = 0;
    // An invalid colour when the choice is cancelled.
    virtual QColor getColor(const QColor &initial, const QString &title) = 0;

    virtual QString getOpenFileName(const QString &caption, const QString &dir = QString(),
                                    const QString &filter = QString(), QFileDialog::Options options = {}) = 0;
    virtual QStringList getOpenFileNames(const QString &caption, const QString &dir = QString(),
                                         const QString &filter = QString(), QFileDialog::Options options = {}) = 0;
    virtual QString getSaveFileName(const QString &caption, const QString &dir = QString(),
                                    const QString &filter = QString(), QFileDialog::Options options = {}) = 0;
    // As getSaveFileName, and the filter the user chose in *selectedFilter (the first one of filter where the
    // dialog cannot tell).
    virtual QString getSaveFileNameAndFilter(const QString &caption, const QString &dir, const QString &filter,
                                             QString *selectedFilter, QFileDialog::Options options = {});
    // As getSaveFileName; a name typed without a suffix gets defaultSuffix (without its point), so that the
    // dialog's overwrite question is asked for the file that will be written.
    virtual QString getSaveFileNameWithSuffix(const QString &caption, const QString &dir, const QString &filter,
                                              const QString &defaultSuffix, QFileDialog::Options options = {});
    // The toolkit dialog's rule: a file name without a point in its last component gets "." + suffix.
    static QString withDefaultSuffix(const QString &path, const QString &suffix);
    virtual QString getExistingDirectory(const QString &caption, const QString &dir = QString(),
                                         QFileDialog::Options options = QFileDialog::ShowDirsOnly) = 0;

    // Runs one of the system's own dialogs modally; its result code (QDialog::Accepted or Rejected).
    virtual int exec(QDialog &dialog) = 0;

    // The four kinds of message box of the toolkit, on top of message().
    QMessageBox::StandardButton information(const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    QMessageBox::StandardButton warning(const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    QMessageBox::StandardButton critical(const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    QMessageBox::StandardButton question(const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};
