#pragma once
// The line-scan file reader: recorded scans played back through the file-reader plug-in as camera lines. Its
// frames keep the scan's interleave, so a pixel-interleaved scan reaches the loop bands first, and its samples
// may be float32.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqFileReader : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqFileReader(QObject *parent = nullptr);
    ~VexaAcqFileReader() override;

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    int initializeAcquisition() override;
    int setCorrection(VexaImage *scan, const QString &directory) override;
    int prepareCorrection() override;
    // As the line-scan capture in the scan's own sample type and layout, without shutter or queue handling.
    int recordReference(bool white) override;
    void startAcquisition() override;
    int closeDevice() override;
    QString deviceName() override { return QStringLiteral("File Reader (Line Scan)"); }
    bool supportsRoi() override { return true; }
    bool supportsResampling() override { return true; }
    int getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin, int *spectralStep,
                           int *spectralMax) override;
    int getRoi(int *x, int *y, int *width, int *height) override;
    int setRoi(int x, int y, int width, int height) override;
    int setRoiSpatial(int offset, int size) override;
    int setRoiSpectral(int offset, int size) override;

    // The plug-in's frame layout (VexaCubeLayout) as last asked; 1 means bands first.
    int frameLayout = 0;
    // A further camera the window attached, bound but never driven here; owned, released with this source's
    // plug-in. Setting one releases the one before.
    VexaAcquisition *secondaryDevice = nullptr;
    void setSecondaryDevice(VexaAcquisition *device);

private:
    void readFrameFormat();
};
