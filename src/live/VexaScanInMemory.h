#pragma once

#include "objects/VexaScanMask.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>

class VexaLiveActions;
class VexaSpectralCube;
class VexaWorkbench;

// The window's side of a recorded scan held in memory: the scan view that lets the camera record a whole scan into
// the memory recorder (the camera's live pictures put aside meanwhile), the scan shown as an image once it is
// recorded (or a project image loaded in compression mode), and its foreground mask, painted by the user or found
// as objects, which the recording panel's compressor keeps of the scan.
class VexaScanInMemory : public QObject {
    Q_OBJECT

public:
    explicit VexaScanInMemory(VexaLiveActions &live, QObject *parent = nullptr);
    ~VexaScanInMemory() override;

    // The raw scan shown; null when none. In the scan view the memory recorder's cube (the recorder owns it); in
    // compression mode loaded and owned here.
    VexaSpectralCube *scan() const { return m_scan; }
    // The corrected copy, owned; null when the scan has no correction.
    VexaSpectralCube *correctedScan() const { return m_corrected.get(); }
    bool showCorrectedScan = false;
    // Objects found by segmentation (non-zero = object), the scan's size.
    QImage objectsMask;
    // The foreground mask: kept by the view actions (the alpha controls recolour it there), the scan's size.
    QImage &mask() const;

    // A compressor would take the cube (BIL, uint16); the mask exists for such scans only.
    static bool isCompressionSupported(const VexaSpectralCube *cube);
    bool supportsMask() const { return m_compressible; }
    bool scanViewOn() const { return m_savedRaw != nullptr; }

    // Classifies and segments a scan into an objects picture; set by the window (the object actions do it).
    std::function<void(VexaSpectralCube *scan, QImage *objects)> findObjects;

    void setScanView(bool on);
    // Compression mode: the current project image; the scan view: the memory recorder's scan.
    void add();
    void remove();
    void draw();
    void updateMask(bool painted, bool setObjects);
    void maxFramesChanged(int frames);
    void compressionChanged(bool enabled);
    void recordingToMemoryStarting();
    // Leaves the scan with the caller: compression mode saves it through a recorder that may let go of it.
    void forgetScan();

private:
    VexaWorkbench &bench() const;
    int modeWord() const;
    // The four live pictures replaced by blank ones of frameWidth x lines with the old colour tables.
    void replaceLiveImages(int lines);
    void restoreLiveImages();
    bool actionChecked(const char *name) const;
    void setActionQuietly(const char *name, bool checked);
    void findScanObjects();
    void loadProjectImage();
    void takeRecordedScan();
    void giveMaskToRecording();

    VexaLiveActions &m_live;
    VexaSpectralCube *m_scan = nullptr;
    bool m_ownsScan = false;
    bool m_compressible = false;
    std::unique_ptr<VexaSpectralCube> m_corrected;
    std::unique_ptr<QImage> m_savedRaw, m_savedClass, m_savedObjects;
    QImage *m_savedRegression = nullptr;
    int m_savedLiveImageHeight = -1;
    VexaScanMask m_maskKernel;
};
