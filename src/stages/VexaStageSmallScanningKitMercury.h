#pragma once
// The small scanning kit fitted with the axis-numbered motor controller. It shares its name and its settings with
// the kit on the other controller; its travel is a setting in controller steps.

#include "stages/VexaStageBaseSerial.h"

class VexaStageSmallScanningKitMercury : public VexaStageBaseSerial {
    Q_OBJECT

public:
    static VexaStageDescriptor descriptor();
    explicit VexaStageSmallScanningKitMercury(QObject *parent = nullptr);

public slots:
    int move() override;
    int halt(bool first) override;
    VexaStageLoopSerial *createLoop() override;

protected slots:
    void onInitialized(VexaStageInfo stageInfo) override;
    void serialSetup(QSerialPort *port) override;
};
