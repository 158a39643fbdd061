#pragma once
// The small scanning kit fitted with the addressed motion controller. It shares its name and its settings with the
// kit on the other controller; its travel is fixed.

#include "stages/VexaStageBaseSerial.h"

class VexaStageSmallScanningKitMoco : public VexaStageBaseSerial {
    Q_OBJECT

public:
    static VexaStageDescriptor descriptor();
    explicit VexaStageSmallScanningKitMoco(QObject *parent = nullptr);

public slots:
    int move() override;
    int halt(bool first) override;
    VexaStageLoopSerial *createLoop() override;

protected slots:
    void onInitialized(VexaStageInfo stageInfo) override;
    void serialSetup(QSerialPort *port) override;
};
