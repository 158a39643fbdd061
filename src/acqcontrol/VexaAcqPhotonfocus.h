#pragma once
// The cameras reached through the Photonfocus plug-in: the Headwall MV.C NIR and the Inno-spec RedEye. Both
// share one initialisation; an unknown pixel format is taken as unpacked frames rather than refused.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqPhotonfocusCamera : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqPhotonfocusCamera(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    int initializeAcquisition() override;
    int getMaxFrameRate(double *fps) override;
    bool supportsRoi() override { return true; }
    bool supportsResampling() override { return true; }
    int getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin, int *spectralStep,
                           int *spectralMax) override;
    int getRoi(int *x, int *y, int *width, int *height) override;
    int setRoi(int x, int y, int width, int height) override;

protected:
    // The region-of-interest command prefix of the camera model.
    const char *roiPrefix = "";
};

class VexaAcqPhotonfocus_HeadwallMVCNIR : public VexaAcqPhotonfocusCamera {
    Q_OBJECT
public:
    explicit VexaAcqPhotonfocus_HeadwallMVCNIR(QObject *parent = nullptr);
    // The device choice, the calibration check, then flipping, resampling and shutter mode.
    int openDevice() override;
    int uploadCalibration() override;
    bool isShutterAvailable() override { return true; }
    int setShutterOpen(bool open) override;
    bool supportsCalibration() override { return true; }
    int clearCalibration() override;
    int containsCalibration(bool *contains) override;
    int downloadCalibration() override;
};

class VexaAcqPhotonfocus_InnoSpecRedEye : public VexaAcqPhotonfocusCamera {
    Q_OBJECT
public:
    explicit VexaAcqPhotonfocus_InnoSpecRedEye(QObject *parent = nullptr);
    // The device choice, the serial number shown, the calibration, flipping and resampling from the settings.
    int openDevice() override;
};
