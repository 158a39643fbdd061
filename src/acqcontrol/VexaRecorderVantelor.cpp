#include "acqcontrol/VexaRecorderVantelor.h"

#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaSaveFile.h"

#include <QFile>
#include <QFileInfo>

VexaRecorderVantelor::VexaRecorderVantelor(QObject *parent) : VexaRecorder(parent) {}

VexaRecorderVantelor::~VexaRecorderVantelor()
{
    // Deleting a recorder writes nothing: an unfinished scan keeps its temporary name.
    delete dataFile;
}

int VexaRecorderVantelor::open(const QString &path, const QString &name)
{
    if (const int code = VexaRecorder::open(path, name))
        return code;
    if (const int code = checkScanExists(scanName, {QStringLiteral(".hdr"), QStringLiteral(".vnf")}))
        return code;
    m_dataPath = directory.absoluteFilePath(scanName + QStringLiteral(".vnf"));
    auto *file = new QFile(partialName(m_dataPath));
    // Frames are large: they go to the file in one system call each, past any buffer of the file object.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const QString reason = file->errorString();
        delete file;
        return fail(-6101, QStringLiteral("Cannot open '%1' for writing.").arg(m_dataPath), reason);
    }
    dataFile = file;
    m_writeFailure.clear();
    m_wholeBytes = 0;
    lastError = 0;
    lastMessage = QStringLiteral("Cube file '%1' open for writing").arg(m_dataPath);
    framesWritten = 0;
    headerOffset = 0;
    return 0;
}

int VexaRecorderVantelor::writeFrame(const void *frame)
{
    if (!dataFile)
        return 0;
    if (!m_writeFailure.isEmpty())
        return fail(-6102, m_writeFailure);
    const auto write = [this](const char *data, qint64 bytes) {
        return vexaWriteWhole(data, bytes, [this](const char *p, qint64 n) { return dataFile->write(p, n); });
    };
    const auto failWrite = [this](const QString &text) {
        m_writeFailure = QStringLiteral("%1 (%2)").arg(text, vexaWriteReason(*dataFile));
        return fail(-6102, m_writeFailure);
    };
    // The header describes the whole frames: a frame whose record the disk refused leaves the offset of those.
    int offset = 0;
    if (correction && correction->kind == VexaCorrectionPoint) {
        const VexaSpectralCube *white = correction->whiteReference;
        const VexaSpectralCube *dark = correction->darkReference;
        const qint64 spectrumBytes = qint64(bands) * qint64(sizeof(float));
        m_record.clear();
        if (white && dark)
            m_record = QByteArrayLiteral("MBH0:WR0:DR") + QByteArray::number(bands) + QByteArrayLiteral("::");
        const qint64 textBytes = m_record.size();
        // Point references are spectra: their first bands float32 values.
        auto spectrum = [&](const VexaSpectralCube *c) {
            if (c->data && c->dataType == VexaTypeFloat32 && c->sampleCount() >= bands)
                m_record.append(static_cast<const char *>(c->data), int(spectrumBytes));
            else
                m_record.append(QByteArray(int(spectrumBytes), '\0'));
        };
        if (white)
            spectrum(white);
        if (dark)
            spectrum(dark);
        const qint64 written = write(m_record.constData(), m_record.size());
        if (white && written < textBytes + spectrumBytes)
            return failWrite(QStringLiteral("Error writing white reference"));
        if (written < m_record.size())
            return failWrite(dark ? QStringLiteral("Error writing dark reference")
                                  : QStringLiteral("Error writing white reference"));
        offset = int(m_record.size());
    }
    if (sampleType != VexaTypeUInt16 && sampleType != VexaTypeFloat32)
        return fail(-6102, QStringLiteral("Error writing full frame."));
    const qint64 bytes = qint64(height) * width * bands * sampleBytes(sampleType);
    if (write(static_cast<const char *>(frame), bytes) != bytes)
        return failWrite(QStringLiteral("Error writing full frame."));
    headerOffset = offset;
    m_wholeBytes += offset + bytes;
    ++framesWritten;
    return 0;
}

int VexaRecorderVantelor::finish()
{
    if (!dataFile)
        return fail(-6103, QStringLiteral("File not open"));
    // What the disk took of the refused frame is no part of the scan: the data ends after the last whole frame.
    if (!m_writeFailure.isEmpty())
        dataFile->resize(m_wholeBytes);
    else if (const int error = vexaStoredOnDisk(int(dataFile->handle())))
        // A volume that could not store the frames says so only now: they are kept as those before a full disk.
        m_writeFailure = storeFailure(qt_error_string(error));
    dataFile->close();
    if (m_writeFailure.isEmpty() && dataFile->error() != QFileDevice::NoError)
        m_writeFailure = storeFailure(dataFile->errorString());
    delete dataFile;
    dataFile = nullptr;
    if (!m_writeFailure.isEmpty())
        return keepRecordedFrames();
    QFile::remove(m_dataPath);
    QFile data(partialName(m_dataPath));
    if (!data.rename(m_dataPath))
        return fail(-6101, QStringLiteral("Cannot open '%1' for writing.").arg(m_dataPath), data.errorString());
    if (sampleType == VexaTypeUInt16 || sampleType == VexaTypeFloat32) {
        if (const int code = writeHeader(directory.absoluteFilePath(scanName + QStringLiteral(".hdr")), width, bands,
                                         height, sampleType, layout, wavelengths, headerOffset, comment))
            return code;
    }
    return writeReferences();
}

QString VexaRecorderVantelor::storeFailure(const QString &reason)
{
    return QStringLiteral("Error storing the data file (%1)").arg(reason);
}

int VexaRecorderVantelor::discardScan()
{
    if (!dataFile)
        return -1;
    dataFile->close();
    delete dataFile;
    dataFile = nullptr;
    QFile::remove(partialName(m_dataPath));
    m_writeFailure.clear();
    framesWritten = 0;
    return 0;
}

int VexaRecorderVantelor::keepRecordedFrames()
{
    const QString partial = partialName(m_dataPath);
    // An empty data file is no recording of anything: nothing is left that looks like one.
    if (framesWritten == 0) {
        QFile::remove(partial);
        return fail(-6102, QStringLiteral("%1; no frame was recorded").arg(m_writeFailure));
    }
    const QString kept =
        framesWritten == 1
            ? QStringLiteral("%1; the frame recorded before it is").arg(m_writeFailure)
            : QStringLiteral("%1; the %2 frames recorded before it are").arg(m_writeFailure).arg(framesWritten);
    // The header comes first: the data file takes the scan's name only beside a header that describes it, so
    // whatever a full disk allows, no file looks like a scan that cannot be read.
    const QString hdr = directory.absoluteFilePath(scanName + QStringLiteral(".hdr"));
    if (writeHeader(hdr, width, bands, height, sampleType, layout, wavelengths, headerOffset, comment) == 0) {
        QFile::remove(m_dataPath);
        if (QFile::rename(partial, m_dataPath)) {
            const QString lacking = referencesLacking();
            return fail(-6102, QStringLiteral("%1 the scan '%2'%3").arg(kept, hdr, lacking));
        }
        QFile::remove(hdr);
    }
    return fail(-6102, QStringLiteral("%1 kept in '%2'").arg(kept, partial));
}

QString VexaRecorderVantelor::referencesLacking()
{
    if (!correction || (correction->kind != VexaCorrectionLine && correction->kind != VexaCorrectionArea))
        return QString();
    QStringList lacking;
    QString why;
    for (const bool white : {true, false}) {
        const int code = lacking.isEmpty() ? writeReference(white) : 0;
        if (code == 0 && lacking.isEmpty())
            continue;
        lacking << (white ? QStringLiteral("white") : QStringLiteral("dark"));
        if (code == 0)
            continue;
        why = lastMessage.section(QStringLiteral(": "), 1);
        // A reference whose header did not follow its data is none: its data file goes too, so that no file
        // beside the scan stands for a reference it does not have. Files that were there before are not ours.
        const QString base = referenceBase(white);
        if (code != -3802 && !QFileInfo::exists(base + QStringLiteral(".hdr")))
            QFile::remove(base + QStringLiteral(".vnf"));
    }
    if (lacking.isEmpty())
        return QString();
    return QStringLiteral(", without its %1 reference%2: %3")
        .arg(lacking.join(QStringLiteral(" and ")), lacking.size() > 1 ? QStringLiteral("s") : QString(), why);
}

int VexaRecorderVantelor::writeReferences()
{
    if (correction && (correction->kind == VexaCorrectionLine || correction->kind == VexaCorrectionArea)) {
        if (const int code = writeReference(true))
            return code;
        if (const int code = writeReference(false))
            return code;
    }
    return 0;
}

int VexaRecorderVantelor::writeReference(bool white)
{
    const QString base = referenceBase(white);
    const bool shared = correction->referenceLocation == VexaReferenceDirectory;
    const QString present = white ? QStringLiteral("White reference file '%1' already present")
                                  : QStringLiteral("Dark reference file '%1' already present");
    const QString hdr = base + QStringLiteral(".hdr"), vnf = base + QStringLiteral(".vnf");
    if (QFileInfo::exists(hdr) || QFileInfo::exists(vnf)) {
        // References shared by the directory were written by the first scan and stay as they are.
        if (shared)
            return 0;
        return fail(-3802, present.arg(QFileInfo::exists(hdr) ? base : vnf));
    }
    const VexaSpectralCube *cube = white ? correction->whiteReference : correction->darkReference;
    // A line or area correction needs both references; one that is missing has nothing to write.
    if (!cube)
        return 0;
    VexaSaveFile data(vnf);
    if (!data.open(QIODevice::WriteOnly))
        return fail(-6101, QStringLiteral("Cannot open '%1' for writing.").arg(vnf), data.errorString());
    if (cube->dataType != VexaTypeUInt16 && cube->dataType != VexaTypeFloat32) {
        data.cancelWriting();
        return fail(-6106, QStringLiteral("Unsupported data type"));
    }
    const qint64 bytes = cube->sizeBytes();
    const QString text =
        white ? QStringLiteral("Error writing white reference") : QStringLiteral("Error writing dark reference");
    if (!cube->data)
        return fail(-6102, text);
    if (data.write(static_cast<const char *>(cube->data), bytes) != bytes || !data.commit())
        return fail(-6102, text, data.errorString());
    return writeHeader(hdr, width, bands, cube->lines, cube->dataType, cube->layout, wavelengths, 0,
                       white ? whiteComment : darkComment);
}
