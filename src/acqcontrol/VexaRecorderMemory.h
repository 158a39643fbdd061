#pragma once
// The base of the recorders that keep a scan in memory: one cube of room for maxFrames frames, allocated when a
// recording opens, and an optional ring of frames taken before the recording that can be put in front of it.

#include "acquisition/VexaRecorder.h"

class VexaCompressor;
class VexaSpectralCube;

class VexaRecorderMemory : public VexaRecorder {
    Q_OBJECT
public:
    explicit VexaRecorderMemory(QObject *parent = nullptr);
    ~VexaRecorderMemory() override;

    int writeFrame(const void *frame) override;
    int finish() override;
    int discardScan() override;
    virtual bool hasScan() const;
    virtual int saveScan(const QString &directoryPath, const QString &name);
    // A ring of frames frames of the recorder's geometry; frames put into it while buffering.
    virtual void allocateFrameBuffer(int frames);
    // Moves the recorded frames back and puts the ring's frames, oldest first, in front of them.
    virtual void takeBufferedFrames();

    int maxFrames = 1000;
    qint64 frameBytes = 0;
    VexaSpectralCube *scanCube = nullptr; // owned
    char *recordingStart = nullptr;
    int ringCapacity = 0;
    int ringNext = 0;
    int ringCount = 0;
    char *ring = nullptr; // owned
    bool buffering = false;
    VexaCompressor *compressor = nullptr; // owned
    char *writeCursor = nullptr;

signals:
    void stopRecordingOutOfMemory();

protected:
    // The frames the cube of the current recording has room for.
    int m_allocatedFrames = 0;
};
