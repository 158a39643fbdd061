#pragma once
// The HAIP Black Industry line-scan camera, reached over its own network through the HAIP plug-in. Its frames
// come bands first.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqHaip_BlackIndustry : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqHaip_BlackIndustry(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    // The device choice with the camera's address sent before the opening, its mode and gain after it.
    int openDevice() override;
    int initializeAcquisition() override;
    // References of the camera's bands-first frames, always averaged; a failed pull waits for the next frame.
    int recordReference(bool white) override;
    int setCorrection(VexaImage *scan, const QString &directory) override;
    // The white maximum and dark minimum over the reference lines, bands x width like the frames.
    int prepareCorrection() override;
    // The line-scan loop in the camera's form: bands first, its own camera time, no frame signals.
    void startAcquisition() override;

    // The settings' default camera address, on the camera's own private network.
    static constexpr const char *defaultHost = "192.168.10.10";
    static constexpr int defaultPort = 7892;
    QString cameraHost = QString::fromLatin1(defaultHost);
    int cameraPort = defaultPort;
    int cameraMode = 0;
    int cameraGain = 100;
};
