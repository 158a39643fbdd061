/*
 * Fills the About dialog once, in its constructor: a version header, then two licence tabs read
 * from text files. The file names are relative, so they are looked up in the current working
 * directory.
 */
#include "app/VexaAboutDialog.h"
#include "ui_VexaAboutDialog.h"

#include "app/VexaStartup.h"

#include <QFile>
#include <QTextCursor>
#include <QTextStream>

namespace {

// Null when the file is missing or cannot be read: the tab then keeps the text it already has.
bool readText(const QString &fileName, QString *text)
{
    QFile file(fileName);
    // Text mode turns Windows line ends into plain line feeds.
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    // Has to precede readAll(), or the text would be decoded with the stream's default codec.
    stream.setCodec("UTF-8");
    *text = stream.readAll();
    return true;
}

} // namespace

VexaAboutDialog::VexaAboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaAboutDialog)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("About Vantelor Vexa"));

    // All three values go in with one arg() call, so none is scanned for placeholders.
    ui->labelVexaHeader->setText(
        QStringLiteral("<p align=\"center\"><span style=\"font-size:12pt; font-weight:600;\">Vantelor Vexa</span><br/>"
                       "<span style=\"font-size:9pt; font-weight:600;\">Version: %1 build %2, %3</span><br/>"
                       "Copyright (C) Vantelor B.V. All rights reserved.<br/>"
                       "Support: <a href=\"mailto:support@vantelor.example\">support@vantelor.example</a>, "
                       "<a href=\"https://www.vantelor.example\">www.vantelor.example</a></p>")
            .arg(vexaVersionText(), vexaBuildNumber(), vexaBuildKindText()));

    QString text;
    // Plain text: a licence file is not markup, whatever characters it holds.
    if (readText(QStringLiteral("Vantelor_END-USER_License_agreement_202001.txt"), &text))
        ui->textVexaLicense->setPlainText(text);
    // The link is added after setPlainText(), which replaces the whole document and would wipe it.
    // If the file was unreadable, the link follows the form's own text.
    QTextCursor cursor(ui->textVexaLicense->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(QStringLiteral("<p>PDF version: <a href=\"https://www.vantelor.example/legal/"
                                     "Vantelor_END-USER_License_agreement_202001.pdf\">"
                                     "Vantelor_END-USER_License_agreement_202001.pdf</a></p>"));

    if (readText(QStringLiteral("other_licenses.txt"), &text))
        ui->textOtherLicenses->setPlainText(text);
}

VexaAboutDialog::~VexaAboutDialog()
{
    // Frees only the structure of widget pointers; the widgets are children of the dialog and go
    // with it.
    delete ui;
}
