#pragma once
// The large linear scanning stage on its stepper controller. Its travel and speed limits depend on which of two
// drive trains is fitted, chosen by a stage setting; the controller homes the axis while it starts up.

#include "stages/VexaStageBaseSerial.h"

class VexaStageLoopLargeScanningStage;

class VexaStageLargeScanningStage : public VexaStageBaseSerial {
    Q_OBJECT

public:
    static VexaStageDescriptor descriptor();
    explicit VexaStageLargeScanningStage(QObject *parent = nullptr);

public slots:
    int move() override;
    int halt(bool first) override;
    VexaStageLoopSerial *createLoop() override;

protected slots:
    void onInitialized(VexaStageInfo stageInfo) override;
    void serialSetup(QSerialPort *port) override;

private slots:
    void updateStageInfo();

private:
    VexaStageLoopLargeScanningStage *largeLoop() const;
};
