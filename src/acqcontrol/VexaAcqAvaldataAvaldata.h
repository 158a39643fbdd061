/*
 * Declares the overrides that choose plug-in, device list and commands; the steps they share with
 * other cameras are inherited from VexaAcqLineScan.
 */
#pragma once
// The Avaldata line-scan cameras through their own plug-in.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqAvaldataAvaldata : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqAvaldataAvaldata(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    int initializeAcquisition() override;
    int getMaxFrameRate(double *fps) override;
};
