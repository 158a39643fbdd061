#pragma once
// The makes reached through the eBUS plug-in, each one camera model with its own initialisation additions and
// feature commands.

#include "acqcontrol/VexaAcqEbus.h"

class QTimer;

class VexaAcqEbus_RedEye2 : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_RedEye2(QObject *parent = nullptr);
    bool canReturnWavelengths() override { return true; }
    int initializeAcquisition() override;
    bool supportsRoi() override { return true; }
    bool supportsResampling() override { return true; }
    int getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin, int *spectralStep,
                           int *spectralMax) override;
    int getRoi(int *x, int *y, int *width, int *height) override;
};

class VexaAcqEbus_SpecimFX : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_SpecimFX(QObject *parent = nullptr);
    // The camera reports no wavelengths: an ENVI header always gives them.
    bool canReturnWavelengths() override { return false; }
    int initializeAcquisition() override;
};

class VexaAcqEbus_HeadwallMVX : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_HeadwallMVX(QObject *parent = nullptr);
    ~VexaAcqEbus_HeadwallMVX() override;
    bool canReturnWavelengths() override { return false; }
    int initializeAcquisition() override;
    // 1000 divided by the exposure in milliseconds; -1 when the exposure cannot be read or is 0.
    int getMaxFrameRate(double *fps) override;

    // The control channel's state; the channel itself is opened with the device.
    QString streamId;
    QTimer *keepAliveTimer = nullptr; // owned
    bool socketOpen = false;
};

class VexaAcqEbus_Headwall_MVCNIR : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_Headwall_MVCNIR(QObject *parent = nullptr);
    QString deviceName() override { return QStringLiteral("Headwall MV.C NIR"); }
    int initializeAcquisition() override;
    bool supportsCalibration() override { return true; }
    bool supportsRoi() override { return true; }
    bool supportsResampling() override { return true; }
    bool supportsSensorTemperature() override { return true; }
    int clearCalibration() override;
    int containsCalibration(bool *contains) override;
    int downloadCalibration() override;
    int getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin, int *spectralStep,
                           int *spectralMax) override;
    int getRoi(int *x, int *y, int *width, int *height) override;
    int getSensorTemperature(float *temperature) override;
};

class VexaAcqEbus_Avaldata : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_Avaldata(QObject *parent = nullptr);
    // The eBUS device choice, then the plug-in prepares the camera's wavelength table.
    int openDevice() override;
    int initializeAcquisition() override;
    int getMaxFrameRate(double *fps) override;
};
