/*
 * Records frames into one block of memory reserved when the recording opens, and writes them to
 * disk only when asked to save. open sizes the block from the geometry and maxFrames, writeFrame
 * copies a frame to writeCursor, or into the ring while buffering, and finish clears busy so that
 * hasScan reports the scan. saveScan then writes the data, the header and any line or area
 * references, in that order.
 */
#include "acqcontrol/VexaRecorderVantelorMemory.h"

#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaSaveFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Writes bytes to path as a whole or not at all; false with the file's error text.
bool saveWhole(const QString &path, const char *bytes, qint64 size, QString *error)
{
    VexaSaveFile file(path);
    // The checks stop at the first failure, so a short write does not reach commit.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes, size) != size || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

VexaRecorderVantelorMemory::VexaRecorderVantelorMemory(QObject *parent) : VexaRecorderMemory(parent) {}

// The path and name are ignored, since nothing touches the disk before saveScan. The former scan
// is freed before the new block is requested, so the two need not fit in memory together, and a
// failed allocation leaves no scan.
int VexaRecorderVantelorMemory::open(const QString &, const QString &)
{
    frameBytes = qint64(height) * width * bands * sampleBytes(sampleType);
    delete scanCube;
    scanCube = nullptr;
    recordingStart = writeCursor = nullptr;
    m_allocatedFrames = 0;
    auto *cube = new VexaSpectralCube(sampleType, layout);
    cube->width = width;
    cube->lines = height;
    cube->bands = bands;
    // An empty geometry or a maxFrames of zero ends up as a failed allocation. The cast on the
    // first factor makes the whole product 64-bit.
    void *room = frameBytes > 0 && maxFrames > 0
                     ? VexaSpectralCube::allocateSamples(qint64(maxFrames) * height * width * bands, sampleType)
                     : nullptr;
    if (!room) {
        delete cube;
        return fail(-1, QStringLiteral("Failed to allocate buffer"));
    }
    cube->setData(room);
    scanCube = cube;
    // Both pointers lead into the cube's samples, so they have to be cleared whenever scanCube is
    // deleted.
    recordingStart = writeCursor = static_cast<char *>(room);
    m_allocatedFrames = maxFrames;
    framesWritten = 0;
    busy = true;
    return 0;
}

int VexaRecorderVantelorMemory::writeFrame(const void *frame)
{
    // ringCount goes on past the capacity, which is how takeBufferedFrames recognises a wrapped
    // ring, while ringNext returns to 0. Without a ring the frame is dropped and still reported as
    // 0.
    if (buffering) {
        if (!ring || ringCapacity <= 0)
            return 0;
        std::memcpy(ring + size_t(ringNext) * size_t(frameBytes), frame, size_t(frameBytes));
        ++ringCount;
        if (++ringNext == ringCapacity)
            ringNext = 0;
        return 0;
    }
    // Holds back room for the ring's frames, which takeBufferedFrames puts in front later: 1000
    // frames reserved and 50 ring slots filled leave 950 to record.
    const int limit = m_allocatedFrames - std::min(ringCapacity, ringCount);
    if (!writeCursor || framesWritten >= limit) {
        emit stopRecordingOutOfMemory();
        stopRequested = true;
        return fail(-1, QStringLiteral("Out of memory"));
    }
    std::memcpy(writeCursor, frame, size_t(frameBytes));
    writeCursor += frameBytes;
    ++framesWritten;
    // The stop is requested along with the last frame that fits, so that frame is kept and returns
    // 0; a further one gets the error above.
    if (framesWritten == limit) {
        emit stopRecordingOutOfMemory();
        stopRequested = true;
    }
    return 0;
}

int VexaRecorderVantelorMemory::finish()
{
    // The compressor must have the cube before saveScan asks it for sizes.
    if (compressor && scanCube)
        compressor->setCube(scanCube);
    busy = false;
    stopRequested = false;
    return 0;
}

int VexaRecorderVantelorMemory::discardScan()
{
    delete scanCube;
    scanCube = nullptr;
    recordingStart = writeCursor = nullptr;
    return 0;
}

// The cube exists from open onwards, so busy is what hides a recording still in progress.
bool VexaRecorderVantelorMemory::hasScan() const
{
    return scanCube && !busy;
}

int VexaRecorderVantelorMemory::saveScan(const QString &dataDirectory, const QString &name)
{
    if (!scanCube || !recordingStart)
        return fail(-1, QStringLiteral("No scan in memory"));
    if (!nameInsideDirectory(name))
        return fail(-1, QStringLiteral("Scan name '%1' is not a name inside the data directory").arg(name));
    // Joined and split again, so that a name with a folder in it works: 'a/b' is saved as b in the
    // folder a, which must already exist.
    const QFileInfo path(QDir(dataDirectory).filePath(name));
    if (!path.dir().exists())
        return fail(-1, QStringLiteral("Data directory does not exist"));
    scanName = path.fileName();
    directory = path.dir();
    this->directoryPath = directory.path();
    if (const int code =
            checkScanExists(scanName, {QStringLiteral(".hdr"), QStringLiteral(".vnf"), QStringLiteral(".vnz")}))
        return code;
    // A copy, so that saving the same scan again does not pile up the size lines in comment.
    QString headerComment = comment;
    QString error;
    if (compressor) {
        // The compressed size is needed first to allocate the block; a size of zero or less is
        // treated as a failure.
        qint64 compressed = 0, full = 0;
        if (compressor->compressedSizeBytes(&compressed) != 0 || compressor->cubeSizeBytes(&full) != 0 ||
            compressed <= 0)
            return fail(-1, QStringLiteral("Cannot save cube: %1").arg(compressor->lastErrorMessage));
        std::vector<char> block(size_t(compressed), 0);
        if (compressor->compress(block.data(), compressed) != 0)
            return fail(-1, QStringLiteral("Cannot save cube: %1").arg(compressor->lastErrorMessage));
        if (!saveWhole(directory.filePath(scanName + QStringLiteral(".vnz")), block.data(), compressed, &error))
            return fail(-1, QStringLiteral("Cannot save cube: %1").arg(error));
        headerComment += QStringLiteral(";VexaCompressedImage = 1\n;VexaCompressedImageSizeBytes = %1\n"
                                        ";VexaFullCubeSizeBytes = %2")
                             .arg(quint64(compressed))
                             .arg(quint64(full));
    } else if (!saveWhole(directory.filePath(scanName + QStringLiteral(".vnf")), recordingStart,
                          qint64(framesWritten) * frameBytes, &error)) {
        return fail(-1, QStringLiteral("Cannot save cube: %1").arg(error));
    }
    // Written after the data, so a failed data write returns before any header describes it.
    if (writeHeader(directory.filePath(scanName + QStringLiteral(".hdr")), width, bands, height, sampleType, layout,
                    wavelengths, 0, headerComment) != 0)
        return fail(-1, QStringLiteral("Failed to save header file: %1").arg(lastMessage));
    if (!correction || (correction->kind != VexaCorrectionLine && correction->kind != VexaCorrectionArea))
        return 0;
    if (const int code = writeReferenceFiles(true))
        return code;
    return writeReferenceFiles(false);
}

int VexaRecorderVantelorMemory::writeReferenceFiles(bool white)
{
    // A reference that is absent or has no samples is skipped with 0, and the scan is saved
    // without it.
    const VexaSpectralCube *cube = white ? correction->whiteReference : correction->darkReference;
    if (!cube || !cube->data)
        return 0;
    const QString base = referenceBase(white);
    const QString which = white ? QStringLiteral("white") : QStringLiteral("dark");
    QString error;
    if (!saveWhole(base + QStringLiteral(".vnf"), static_cast<const char *>(cube->data), cube->sizeBytes(), &error))
        return fail(-1, QStringLiteral("Cannot save %1 reference: %2").arg(which, error));
    if (writeHeader(base + QStringLiteral(".hdr"), width, bands, cube->lines, sampleType, layout, wavelengths, 0,
                    white ? whiteComment : darkComment) != 0)
        return fail(-1, QStringLiteral("Failed to save %1 reference header file: %2").arg(which, lastMessage));
    return 0;
}
