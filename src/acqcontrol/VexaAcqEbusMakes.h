#pragma once
// The makes reached through the eBUS plug-in, each one camera model with its own initialisation additions and
// feature commands.

#include "acqcontrol/VexaAcqEbus.h"

class QTimer;
class VexaWebSocket;

class VexaAcqEbus_RedEye2 : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_RedEye2(QObject *parent = nullptr);
    bool canReturnWavelengths() override { return true; }
    // The eBUS device, then the plug-in's wavelength table, flipping and resampling from the settings.
    int openDevice() override;
    int initializeAcquisition() override;
    int setRoi(int x, int y, int width, int height) override;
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

// What one message of the MV.X camera says, read from untrusted bytes: a message that is no JSON object (or is
// larger than a message may be) says nothing. "code" and "errorCode" count only as integers (else 0), "value"
// only as a number.
struct VexaMvxReply {
    bool hasCode = false;
    int code = 0;
    bool hasErrorCode = false;
    int errorCode = 0;
    bool hasValue = false;
    double value = 0.0;
    bool hasStreamId = false;
    QString streamId;
    static VexaMvxReply parse(const QByteArray &data);
};

class VexaAcqEbus_HeadwallMVX : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_HeadwallMVX(QObject *parent = nullptr);
    ~VexaAcqEbus_HeadwallMVX() override;
    bool canReturnWavelengths() override { return false; }
    // The eBUS device, then the control channel to the camera's address: the upgrade, the camera's first
    // message with its "streamID", and the keep-alive.
    int openDevice() override;
    int closeDevice() override;
    int initializeAcquisition() override;
    // Exposure, frame period and shutter travel over the control channel, not through the plug-in.
    int setExposure(double ms) override;
    int getExposure(double *ms) override;
    int setFrameRate(double fps) override;
    int getFrameRate(double *fps) override;
    // 1000 divided by the exposure in milliseconds; -1 when the exposure cannot be read or is 0.
    int getMaxFrameRate(double *fps) override;
    bool isShutterAvailable() override { return true; }
    // Returns after the shutter has had shutterSteps x shutterStepMs to move, events served between the steps.
    int setShutterOpen(bool open) override;

    // The control channel's state; the channel itself is opened with the device.
    QString streamId;
    QTimer *keepAliveTimer = nullptr; // owned
    bool socketOpen = false;
    VexaWebSocket *webSocket = nullptr; // owned
    int shutterSteps = 5;
    int shutterStepMs = 1000;

public slots:
    // A ping frame with the payload "PING"; its result is not awaited.
    void keepAlive();

private:
    // One request and its reply, or the failure's code with the last error set. checkedSend fails an unsent
    // request at once.
    int exchange(const QString &request, bool checkedSend, VexaMvxReply *reply);
    // The common check of a reply's "code" against the one awaited; notResponse holds %1 for the code.
    int checkCode(const VexaMvxReply &reply, int expected, const char *notResponse);
    // The "errorCode" of a set reply: 0, -39108 when absent, or -39109 with refused as the text.
    int checkSetResult(const VexaMvxReply &reply, const char *refused);
    bool m_exchanging = false;
    // Replies of requests whose wait ended before they came; the camera still sends them, in order.
    int m_owedReplies = 0;
};

class VexaAcqEbus_Headwall_MVCNIR : public VexaAcqEbus {
    Q_OBJECT
public:
    explicit VexaAcqEbus_Headwall_MVCNIR(QObject *parent = nullptr);
    QString deviceName() override { return QStringLiteral("Headwall MV.C NIR"); }
    // The eBUS device, the calibration check, then flipping, bad pixels, resampling and shutter mode.
    int openDevice() override;
    int initializeAcquisition() override;
    int uploadCalibration() override;
    bool isShutterAvailable() override { return true; }
    int setShutterOpen(bool open) override;
    int setRoi(int x, int y, int width, int height) override;
    int setRoiSpatial(int offset, int size) override;
    int setRoiSpectral(int offset, int size) override;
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
