#pragma once
// The Headwall Hyperspec line-scan cameras, chosen from the plug-in's device list.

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
};
