/*
 * Answers each question by running a modal Qt dialog over one parent widget and handing back what
 * the user chose. The plain questions go to Qt's static dialog functions, with the arguments put
 * into their order; the message box and the save dialog with a suffix are built as objects,
 * because they need settings or results that go through the object. A call blocks in a nested
 * event loop until its dialog closes, so other slots can run in the meantime. The parent is read
 * at each call, so a change counts from the next dialog on.
 */
#include "workbench/VexaQtPromptService.h"

#include <QColorDialog>
#include <QDialog>
#include <QInputDialog>

VexaQtPromptService::VexaQtPromptService(QWidget *parent) : m_parent(parent) {}

void VexaQtPromptService::setParentWidget(QWidget *parent)
{
    m_parent = parent;
}

QMessageBox::StandardButton VexaQtPromptService::message(QMessageBox::Icon icon, const QString &title,
                                                         const QString &text, QMessageBox::StandardButtons buttons,
                                                         QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, m_parent);
    box.setDefaultButton(defaultButton);
    // A result of -1 stands for no button of the box, so there is nothing to map back; the caller
    // gets Cancel then, even if buttons did not offer it.
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

QString VexaQtPromptService::getText(const QString &title, const QString &label, const QString &text, bool *ok,
                                     QLineEdit::EchoMode echo)
{
    // Qt takes the echo mode before the text. A cancel returns an empty string, so only ok tells
    // it from an empty answer.
    return QInputDialog::getText(m_parent, title, label, echo, text, ok);
}

int VexaQtPromptService::getInt(const QString &title, const QString &label, int value, int minValue, int maxValue,
                                int step, bool *ok)
{
    // A cancel returns the initial value, so the result alone does not show whether the user
    // confirmed it.
    return QInputDialog::getInt(m_parent, title, label, value, minValue, maxValue, step, ok);
}

double VexaQtPromptService::getDouble(const QString &title, const QString &label, double value, double minValue,
                                      double maxValue, int decimals, bool *ok)
{
    return QInputDialog::getDouble(m_parent, title, label, value, minValue, maxValue, decimals, ok);
}

QString VexaQtPromptService::getItem(const QString &title, const QString &label, const QStringList &items, int current,
                                     bool editable, bool *ok)
{
    // A cancel returns the preselected item, not an empty string; callers have to look at ok.
    return QInputDialog::getItem(m_parent, title, label, items, current, editable, ok);
}

QColor VexaQtPromptService::getColor(const QColor &initial, const QString &title)
{
    // A cancel gives an invalid colour, which callers detect with isValid().
    return QColorDialog::getColor(initial, m_parent, title);
}

QString VexaQtPromptService::getOpenFileName(const QString &caption, const QString &dir, const QString &filter,
                                             QFileDialog::Options options)
{
    // A cancel returns an empty string. The null pointer means that the chosen filter is not
    // reported.
    return QFileDialog::getOpenFileName(m_parent, caption, dir, filter, nullptr, options);
}

QStringList VexaQtPromptService::getOpenFileNames(const QString &caption, const QString &dir, const QString &filter,
                                                  QFileDialog::Options options)
{
    return QFileDialog::getOpenFileNames(m_parent, caption, dir, filter, nullptr, options);
}

QString VexaQtPromptService::getSaveFileName(const QString &caption, const QString &dir, const QString &filter,
                                             QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(m_parent, caption, dir, filter, nullptr, options);
}

QString VexaQtPromptService::getSaveFileNameAndFilter(const QString &caption, const QString &dir, const QString &filter,
                                                      QString *selectedFilter, QFileDialog::Options options)
{
    // selectedFilter works both ways: a filter named in it is preselected, and the user's choice
    // is written back.
    return QFileDialog::getSaveFileName(m_parent, caption, dir, filter, selectedFilter, options);
}

QString VexaQtPromptService::getSaveFileNameWithSuffix(const QString &caption, const QString &dir,
                                                       const QString &filter, const QString &defaultSuffix,
                                                       QFileDialog::Options options)
{
    // The static dialog takes no default suffix; the dialog object appends it before it asks about overwriting.
    QFileDialog dialog(m_parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions(options);
    // With the suffix "hdr" a typed "scan" comes back as "scan.hdr", while "scan.raw" keeps its
    // own.
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) yields an empty string for an empty list, where an index would be out of range.
    return dialog.selectedFiles().value(0);
}

QString VexaQtPromptService::getExistingDirectory(const QString &caption, const QString &dir,
                                                  QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(m_parent, caption, dir, options);
}

int VexaQtPromptService::exec(QDialog &dialog)
{
    // The dialog keeps the parent it was built with; m_parent plays no part here.
    return dialog.exec();
}
