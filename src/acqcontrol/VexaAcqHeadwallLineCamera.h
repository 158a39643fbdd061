#pragma once
// The Headwall Hyperspec line-scan cameras, chosen from the plug-in's device list. The plug-in can resample the
// spectra and mask bad sensor pixels, both switched by the make's settings at initialisation.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqHeadwallHyperspec : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqHeadwallHyperspec(QObject *parent = nullptr);

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int setCorrection(VexaImage *scan, const QString &directory) override;
    int prepareCorrection() override;
    int openDevice() override;
    int initializeAcquisition() override;
    // Whether the camera has a shutter, as the plug-in says; a failure is shown and counts as none.
    bool isShutterAvailable() override;
    int setShutterOpen(bool open) override;
    bool supportsResampling() override { return true; }
};
