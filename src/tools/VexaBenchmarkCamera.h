#pragma once
// What the benchmark panel needs of a camera: geometry, region of interest and the plug-in's frame calls. The panel
// sees the camera only through this, so it can time any camera the window hands it.

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

class QObject;
class VexaAcquisition;
class VexaClassifier;
class VexaSpectralCube;

// Band counts or spatial pixels a camera accepts.
struct BandRange {
    int minimum = 0, increment = 1, maximum = 0;
};

class VexaBenchmarkCamera {
public:
    virtual ~VexaBenchmarkCamera() = default;
    virtual bool supportsRoi() = 0;
    // The accepted spatial and spectral sizes; 0, or the camera's code.
    virtual int roiRequirements(BandRange *spatial, BandRange *spectral) = 0;
    // 0, or the camera's code with lastMessage set.
    virtual int setRoi(int x, int y, int width, int height) = 0;
    virtual int bandCount() = 0;
    virtual int sampleCount() = 0;
    // 0 when the camera gives none.
    virtual double exposure() = 0;
    virtual QString lastMessage() = 0;

    // The plug-in's frame calls: bytes per frame, start, one frame (0 when delivered), stop, and the error text.
    virtual int64_t frameSize() = 0;
    virtual int startFrames() = 0;
    virtual int nextFrame(void *buffer, uint64_t *index, int timeoutMs) = 0;
    virtual int stopFrames() = 0;
    virtual QString frameError() = 0;
    // Whether index gaps count as dropped frames.
    virtual bool checksFrameIndex() = 0;

    // What a sweep changes and puts back afterwards: the ROI, the resampling and the band of the raw live view.
    // A camera that cannot tell its ROI reports the whole frame. 0, or the camera's code.
    virtual int roi(int *x, int *y, int *width, int *height)
    {
        *x = *y = 0;
        *width = sampleCount();
        *height = bandCount();
        return 0;
    }
    virtual bool supportsResampling() { return false; }
    virtual int resampling(bool *enabled, double *start, double *step, double *stop, int *count)
    {
        *enabled = false;
        *start = *step = *stop = 0;
        *count = 0;
        return 0;
    }
    virtual int setResampling(bool, double, double, double, int) { return 0; }
    virtual int displayBand() { return 0; }
    virtual void setDisplayBand(int) {}
    // Resampling to an explicit wavelength list (the project's own bands); 0, or the camera's code.
    virtual int setResamplingWavelengths(const std::vector<double> &) { return -1; }

    // The wavelengths of the frames as they come now. A camera that tells none succeeds with an empty list.
    virtual bool canReturnWavelengths() { return false; }
    virtual int setWavelengthsFromDevice() { return 0; }
    virtual QVector<double> wavelengths() { return {}; }
    // The plug-in's frame layout (2 = band-interleaved by line) and the packed compute backend and device.
    virtual int frameLayout() { return 2; }
    virtual int computeDevice() { return 0; }
    virtual bool isAcquiring() { return false; }
    // A model pass needs a prepared reference correction or none; a sweep prepares it again when it ends.
    virtual bool correctionUsable() { return true; }
    virtual void refreshCorrection() {}

    // The window's acquisition loop, which a sweep with display updates runs: its start, its reaching the frame
    // target and its dropped frames, connected for the sweep.
    virtual QList<QMetaObject::Connection> connectLoop(QObject *, std::function<void()>, std::function<void()>,
                                                       std::function<void(int)>)
    {
        return {};
    }
    // While set, a stop drops the frames still queued in the camera; returns the value before.
    virtual bool setDiscardQueue(bool discard) { return discard; }
    // One step of the loop: the reference correction put aside, frames frames with a display every interval, the
    // loop classifying with the project's classifier when classify is set. endLoopStep puts the correction back.
    virtual void beginLoopStep(bool, int, int) {}
    virtual void endLoopStep() {}
};

// The window's camera object with its bound plug-in.
class VexaAcquisitionBenchmarkCamera : public VexaBenchmarkCamera {
public:
    explicit VexaAcquisitionBenchmarkCamera(VexaAcquisition *camera) : m_camera(camera) {}
    bool supportsRoi() override;
    int roiRequirements(BandRange *spatial, BandRange *spectral) override;
    int setRoi(int x, int y, int width, int height) override;
    int bandCount() override;
    int sampleCount() override;
    double exposure() override;
    QString lastMessage() override;
    int64_t frameSize() override;
    int startFrames() override;
    int nextFrame(void *buffer, uint64_t *index, int timeoutMs) override;
    int stopFrames() override;
    QString frameError() override;
    bool checksFrameIndex() override;
    int roi(int *x, int *y, int *width, int *height) override;
    bool supportsResampling() override;
    int resampling(bool *enabled, double *start, double *step, double *stop, int *count) override;
    int setResampling(bool enable, double start, double step, double stop, int count) override;
    int displayBand() override;
    void setDisplayBand(int band) override;
    int setResamplingWavelengths(const std::vector<double> &list) override;
    bool canReturnWavelengths() override;
    int setWavelengthsFromDevice() override;
    QVector<double> wavelengths() override;
    int frameLayout() override;
    int computeDevice() override;
    bool isAcquiring() override;
    bool correctionUsable() override;
    void refreshCorrection() override;
    QList<QMetaObject::Connection> connectLoop(QObject *context, std::function<void()> started,
                                               std::function<void()> captured,
                                               std::function<void(int)> dropped) override;
    bool setDiscardQueue(bool discard) override;
    void beginLoopStep(bool classify, int frames, int interval) override;
    void endLoopStep() override;
    VexaAcquisition *acquisition() const { return m_camera; }

private:
    VexaAcquisition *m_camera;
    // The reference correction while a loop step runs without it.
    int m_keptKind = 0;
    VexaSpectralCube *m_keptWhite = nullptr, *m_keptDark = nullptr;
    // The loop settings a step changes.
    bool m_keptApply = false;
    int m_keptTarget = -1, m_keptInterval = 10;
};
