#pragma once
// The memory recorder the user saves later: the recorded frames stay in memory until they are written as a
// native scan, raw or as one compressed block, with the line or area references beside it.

#include "acqcontrol/VexaRecorderMemory.h"

class VexaRecorderVantelorMemory : public VexaRecorderMemory {
    Q_OBJECT
public:
    explicit VexaRecorderVantelorMemory(QObject *parent = nullptr);

    // Reserves room for maxFrames frames at once, so recording copies frames and allocates nothing: 0 or -1.
    int open(const QString &directoryPath, const QString &scanName) override;
    // 0, or -1 "Out of memory" once the room is used up (with the stop request).
    int writeFrame(const void *frame) override;
    int finish() override;
    int discardScan() override;
    bool hasScan() const override;
    // Writes the scan into the data directory (a relative sub-directory of it allowed): 0, -1, -2.
    int saveScan(const QString &directoryPath, const QString &name) override;

    bool busy = false;

private:
    int writeReferenceFiles(bool white);
};
