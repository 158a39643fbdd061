#include "acqcontrol/VexaRecorderVantelor.h"

#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
        delete file;
        return fail(-6101, QStringLiteral("Cannot open '%1' for writing.").arg(m_dataPath));
    }
    dataFile = file;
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
    headerOffset = 0;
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
        const qint64 written = dataFile->write(m_record);
        if (white && written < textBytes + spectrumBytes)
            return fail(-6102, QStringLiteral("Error writing white reference"));
        if (written < m_record.size())
            return fail(-6102, dark ? QStringLiteral("Error writing dark reference")
                                    : QStringLiteral("Error writing white reference"));
        headerOffset = int(m_record.size());
    }
    if (sampleType != VexaTypeUInt16 && sampleType != VexaTypeFloat32)
        return fail(-6102, QStringLiteral("Error writing full frame."));
    const qint64 bytes = qint64(height) * width * bands * sampleBytes(sampleType);
    if (dataFile->write(static_cast<const char *>(frame), bytes) != bytes)
        return fail(-6102, QStringLiteral("Error writing full frame."));
    ++framesWritten;
    return 0;
}

int VexaRecorderVantelor::finish()
{
    if (!dataFile)
        return fail(-6103, QStringLiteral("File not open"));
    dataFile->close();
    const bool written = dataFile->error() == QFileDevice::NoError;
    delete dataFile;
    dataFile = nullptr;
    QFile::remove(m_dataPath);
    if (!written || !QFile::rename(partialName(m_dataPath), m_dataPath))
        return fail(-6101, QStringLiteral("Cannot open '%1' for writing.").arg(m_dataPath));
    if (sampleType == VexaTypeUInt16 || sampleType == VexaTypeFloat32) {
        if (const int code = writeHeader(directory.absoluteFilePath(scanName + QStringLiteral(".hdr")), width, bands,
                                         height, sampleType, layout, wavelengths, headerOffset, comment))
            return code;
    }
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
    QSaveFile data(vnf);
    if (!data.open(QIODevice::WriteOnly))
        return fail(-6101, QStringLiteral("Cannot open '%1' for writing.").arg(vnf));
    if (cube->dataType != VexaTypeUInt16 && cube->dataType != VexaTypeFloat32) {
        data.cancelWriting();
        return fail(-6106, QStringLiteral("Unsupported data type"));
    }
    const qint64 bytes = cube->sizeBytes();
    if (!cube->data || data.write(static_cast<const char *>(cube->data), bytes) != bytes || !data.commit())
        return fail(-6102, white ? QStringLiteral("Error writing white reference")
                                 : QStringLiteral("Error writing dark reference"));
    return writeHeader(hdr, width, bands, cube->lines, cube->dataType, cube->layout, wavelengths, 0,
                       white ? whiteComment : darkComment);
}
