#pragma once
// The line-scan cameras reached through the eBUS plug-in. Their frames carry indices, so gaps count as dropped
// frames, and the camera time is the whole frame period.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqEbus : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqEbus(QObject *parent = nullptr);

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
};
