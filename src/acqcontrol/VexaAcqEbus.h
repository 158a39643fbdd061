#pragma once
// The line-scan cameras reached through the eBUS plug-in. Their frames carry indices, so gaps count as dropped
// frames, and the camera time is the whole frame period. Every eBUS make begins its initialisation with the
// common step here (the line-scan one and the camera's pixel format) and adds its own.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqEbus : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqEbus(QObject *parent = nullptr);

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    // The common eBUS step: sets neither saturationLevel nor initialized.
    int initializeAcquisition() override;
    // The typed feature "AcquisitionFrameRateMax": 0, or -37108.
    int getMaxFrameRate(double *fps) override;

    // The camera's network address, from the chosen device entry.
    QString cameraAddress;

protected:
    // A make's initialisation: the common step, its own steps before the saturation query (0 or a failure's
    // code) and after it, then initialized; traced "<tag>: in 1", "<tag>: in 2" and "<tag>: in e initialized".
    int initializeEbusMake(const char *tag, const std::function<int()> &before = {},
                           const std::function<void()> &after = {});
};
