/*
 * Holds the storage shared by the recorders that keep a scan in memory. Recording and saving are
 * refused here with -1, so a derived class supplies them. allocateFrameBuffer prepares an empty
 * ring, the derived writeFrame fills it, and takeBufferedFrames empties and frees it.
 */
#include "acqcontrol/VexaRecorderMemory.h"

#include "images/VexaCompressor.h"
#include "images/VexaSpectralCube.h"

#include <algorithm>
#include <cstring>
#include <new>

VexaRecorderMemory::VexaRecorderMemory(QObject *parent) : VexaRecorder(parent) {}

VexaRecorderMemory::~VexaRecorderMemory()
{
    delete scanCube;
    delete compressor;
    delete[] ring;
}

int VexaRecorderMemory::writeFrame(const void *)
{
    return -1;
}

int VexaRecorderMemory::finish()
{
    return -1;
}

int VexaRecorderMemory::discardScan()
{
    return -1;
}

int VexaRecorderMemory::saveScan(const QString &, const QString &)
{
    return -1;
}

bool VexaRecorderMemory::hasScan() const
{
    return scanCube != nullptr;
}

void VexaRecorderMemory::allocateFrameBuffer(int frames)
{
    ringNext = 0;
    ringCount = 0;
    ringCapacity = std::max(frames, 0);
    delete[] ring;
    ring = nullptr;
    const qint64 bytes = qint64(height) * width * bands * sampleBytes(sampleType);
    if (ringCapacity > 0 && bytes > 0)
        ring = new (std::nothrow) char[size_t(ringCapacity) * size_t(bytes)];
    if (!ring)
        ringCapacity = 0;
}

void VexaRecorderMemory::takeBufferedFrames()
{
    if (!ring || ringCount == 0 || !recordingStart)
        return;
    const int n = std::min(ringCapacity, ringCount);
    const size_t frame = size_t(frameBytes);
    // The ranges overlap when more than n frames were recorded, hence memmove. The block must have
    // room for n frames beyond those recorded.
    std::memmove(recordingStart + size_t(n) * frame, recordingStart, size_t(framesWritten) * frame);
    char *out = recordingStart;
    auto copySlots = [&](int first, int last) {
        for (int s = first; s <= last; ++s, out += frame)
            std::memcpy(out, ring + size_t(s) * frame, frame);
    };
    // Once the ring has wrapped, ringNext is the oldest slot: 120 frames into 50 slots leave it at
    // 20, so slots 20 to 49 go first, then 0 to 19.
    if (ringCount > ringCapacity && ringNext != 0) {
        copySlots(ringNext, n - 1);
        copySlots(0, ringNext - 1);
    } else {
        copySlots(0, n - 1);
    }
    ringNext = 0;
    ringCount = 0;
    delete[] ring;
    ring = nullptr;
}
