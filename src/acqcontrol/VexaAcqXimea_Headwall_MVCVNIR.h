#pragma once
// The Headwall MV.C VNIR camera through the Ximea plug-in. Its stop can keep the frames already transferred into
// the camera's queue: the loop then goes on until it has processed (and recorded) them, and only then stops.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqXimea_Headwall_MVCVNIR : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqXimea_Headwall_MVCVNIR(QObject *parent = nullptr);

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int setCorrection(VexaImage *scan, const QString &directory) override;
    int prepareCorrection() override;
    void stopAcquisition() override;
    void finishQueuedFrames() override;
    QString deviceName() override { return QStringLiteral("Headwall MV.C VNIR"); }
    int openDevice() override;
    int initializeAcquisition() override;
    bool supportsCalibration() override { return true; }
    bool supportsRoi() override { return true; }
    bool supportsResampling() override { return true; }
    bool supportsGain() override { return true; }
    bool supportsSensorTemperature() override { return true; }
    int clearCalibration() override;
    int containsCalibration(bool *contains) override;
    int downloadCalibration() override;
    int saveSensorFrame() override;
    int getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin, int *spectralStep,
                           int *spectralMax) override;
    int getRoi(int *x, int *y, int *width, int *height) override;
    int setRoi(int x, int y, int width, int height) override;
    int setRoiSpatial(int offset, int size) override;
    int setRoiSpectral(int offset, int size) override;
    int uploadCalibration() override;
    int setGain(float gain) override;
    int getGain(float *gain) override;
    int getSensorTemperature(float *temperature) override;

private:
    // A 32-bit count the camera reports; 0 with the failure shown when it cannot be read.
    int readCount(const char *command, const char *failure);
    QMetaObject::Connection m_drainDone;
    bool m_drainArmed = false;
};
