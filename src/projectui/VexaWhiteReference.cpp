/*
 * Turns a rectangle marked in a scan into a white reference made of an ENVI header and a raw data
 * file. Both entry points ask for a path through the prompt service and let the correction dialog
 * load and mark the scan; select() then only reports the box, while create() goes on to write. The
 * dialog's mean spectrum and the cube's width feed headerText() and lineData(), whose results must
 * describe the same geometry. A cancelled prompt or dialog ends either path before anything is
 * written.
 */
#include "projectui/VexaWhiteReference.h"

#include "images/VexaSpectralCube.h"
#include "images/ui/VexaCorrectionDialog.h"
#include "platform/VexaSaveFile.h"
#include "platform/VexaVersion.h"
#include "project/VexaProject.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// QRect counts its right and bottom edges as inside, so a box at 10, 20 that is 5 wide and 5 high
// reads [10 20 14 24].
QString boxText(const QRect &box)
{
    return QStringLiteral("OK! box=[%1 %2 %3 %4]").arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom());
}
} // namespace

// Without an open project the prompts get an empty start directory.
QString VexaWhiteReference::dataDirectory() const
{
    return m_workbench.project() ? m_workbench.project()->dataDir : QString();
}

// The layout fields have to agree with lineData(): one line, BIL order, and data type 12, which is
// ENVI's unsigned 16-bit integer. Changing the sample format in one of the two makes the pair
// unreadable.
QByteArray VexaWhiteReference::headerText(int samples, int bands)
{
    QString text = QStringLiteral("ENVI\ndescription = {Scan saved from Vantelor Vexa (%1)}\nsamples = %2\nbands = "
                                  "%3\nlines = 1\ninterleave = BIL\ndata type = 12\n\nwavelength={\n")
                       .arg(vexaWriterVersion())
                       .arg(samples)
                       .arg(bands);
    // The last band is left to the line after the loop because it takes no comma: 3 bands give
    // 0.00, 1.00 and 2.00, with commas after the first two only.
    for (int b = 0; b + 1 < bands; ++b)
        text += QString::asprintf("%.2f,\n", double(b));
    text += QString::asprintf("%.2f", double(bands - 1));
    text += QStringLiteral("\n}\n");
    return text.toLocal8Bit();
}

QByteArray VexaWhiteReference::lineData(const QVector<float> &meanSpectrum, int samples)
{
    // Two bytes for each sample of each band, so 3 bands of 4 samples take 24 bytes. The buffer
    // starts uninitialized, and the loops below fill it completely.
    QByteArray data(meanSpectrum.size() * samples * 2, Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(data.data());
    for (int b = 0; b < meanSpectrum.size(); ++b) {
        // Means outside the 16-bit range (or not a number) would wrap into nonsense values.
        const float mean = meanSpectrum[b];
        // A mean of 1200.9 is stored as 1200, -5 as 0 and 70000 as 65535. NaN needs its own test
        // because clamp would pass it through to the integer conversion.
        const quint16 value = std::isnan(mean) ? 0 : quint16(std::trunc(std::clamp(mean, 0.0f, 65535.0f)));
        // In BIL order a line holds all samples of one band before the next band starts: means
        // 10.7 and 20.2 over 2 samples give 10 10 20 20.
        for (int s = 0; s < samples; ++s, out += 2)
            qToLittleEndian<quint16>(value, out);
    }
    return data;
}

void VexaWhiteReference::select()
{
    VexaPromptService &prompts = m_workbench.prompts();
    const QString file = prompts.getOpenFileName(QString(), dataDirectory(), QStringLiteral("ENVI scans (*.hdr)"));
    if (file.isEmpty())
        return;
    m_workbench.displayMessage(QStringLiteral("File selected: %1").arg(file.toHtmlEscaped()));
    VexaCorrectionDialog dialog;
    QObject::connect(&dialog, &VexaCorrectionDialog::displayMessage, &m_workbench, &VexaWorkbench::displayMessage);
    // The dialog gets the header's path and the suffix of the data file that belongs to it.
    dialog.loadImage(file, QStringLiteral(".raw"));
    if (prompts.exec(dialog) == QDialog::Accepted)
        m_workbench.displayMessage(boxText(dialog.selection));
}

void VexaWhiteReference::create()
{
    VexaPromptService &prompts = m_workbench.prompts();
    const QString directory = prompts.getExistingDirectory(QStringLiteral("Specim FX scan directory"), dataDirectory(),
                                                           QFileDialog::ShowDirsOnly);
    if (directory.isEmpty())
        return;
    const QDir scanDir(QDir::cleanPath(directory));
    // The layout is checked before the marking, so a wrong directory is reported before the user
    // has spent any work on it.
    if (!QFileInfo(scanDir.filePath(QStringLiteral("capture"))).isDir()) {
        prompts.critical(QStringLiteral("Wrong directory structure"),
                         QStringLiteral("Scan directory '%1' does not contain capture sub-dir.").arg(directory));
        return;
    }
    const QDir capture(scanDir.filePath(QStringLiteral("capture")));
    // The directory's own name is also the scan's file name: for a directory scan7 the header is
    // capture/scan7.hdr and the reference becomes capture/WHITEREF_scan7.hdr and .raw.
    const QString scan = scanDir.dirName();
    const QString scanHeader = capture.filePath(scan + QStringLiteral(".hdr"));
    if (!QFileInfo::exists(scanHeader)) {
        prompts.critical(QStringLiteral("Scan ENVI file not found"),
                         QStringLiteral("Scan header file '%1' not found").arg(scanHeader));
        return;
    }
    const QString headerPath = capture.filePath(QStringLiteral("WHITEREF_") + scan + QStringLiteral(".hdr"));
    const QString dataPath = capture.filePath(QStringLiteral("WHITEREF_") + scan + QStringLiteral(".raw"));
    // Any answer other than Yes keeps the existing reference, and the question comes before the
    // dialog so that a refusal costs no marking.
    if (QFileInfo::exists(headerPath) &&
        prompts.question(QStringLiteral("White ref already exists"),
                         QStringLiteral("Overwrite white reference .hdr and .raw file?"),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        m_workbench.displayMessage(
            QStringLiteral("User selected not to overwrite white reference in '%1'.\nCanceling the operation.")
                .arg(capture.absolutePath().toHtmlEscaped()));
        return;
    }

    VexaCorrectionDialog dialog;
    QObject::connect(&dialog, &VexaCorrectionDialog::displayMessage, &m_workbench, &VexaWorkbench::displayMessage);
    dialog.loadImage(scanHeader, QStringLiteral(".raw"));
    if (prompts.exec(dialog) != QDialog::Accepted)
        return;
    m_workbench.displayMessage(boxText(dialog.selection));
    // A scan that did not load has no geometry and no mean: a reference made of it would be no reference.
    if (!dialog.cube || dialog.meanSpectrum.size() != dialog.cube->bands || dialog.cube->bands < 1) {
        m_workbench.displayError(
            QStringLiteral("No scan loaded from '%1': no white reference written.").arg(scanHeader.toHtmlEscaped()));
        return;
    }

    // Both files are written through save files: the data is complete on disk before the header that
    // describes it replaces the old one, and a data file that fails leaves the old header (or none) in place.
    VexaSaveFile header(headerPath);
    // The header is opened and filled first but committed last; if it can't be opened, the data
    // file is not touched.
    if (!header.open(QIODevice::WriteOnly)) {
        m_workbench.displayMessage(
            QStringLiteral("Error: Could not open header file for writing ('%1').").arg(headerPath.toHtmlEscaped()));
        return;
    }
    header.write(headerText(dialog.cube->width, dialog.cube->bands));
    m_workbench.displayMessage(
        QStringLiteral("Cube: pixels=%1 bands=%2").arg(dialog.cube->width).arg(dialog.cube->bands));

    const QByteArray data = lineData(dialog.meanSpectrum, dialog.cube->width);
    VexaSaveFile raw(dataPath);
    // The chain stops at the first failure, so a short write never reaches commit() and can't
    // replace an existing data file.
    const bool dataWritten = raw.open(QIODevice::WriteOnly) && raw.write(data) == data.size() && raw.commit();
    m_workbench.displayMessage(
        QStringLiteral("%1 bytes written to %2").arg(dataWritten ? data.size() : 0).arg(dataPath.toHtmlEscaped()));
    if (!dataWritten) {
        // Drops the header text written so far, so that the header on disk doesn't change when its
        // data is missing.
        header.cancelWriting();
        m_workbench.displayError(QStringLiteral("Could not write the white reference data '%1' (%2); the header was "
                                                "not written either.")
                                     .arg(dataPath.toHtmlEscaped(), raw.errorString().toHtmlEscaped()));
        return;
    }
    if (!header.commit())
        m_workbench.displayError(QStringLiteral("Could not write the white reference header '%1' (%2).")
                                     .arg(headerPath.toHtmlEscaped(), header.errorString().toHtmlEscaped()));
}
