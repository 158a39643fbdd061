#pragma once
// The vertical Vorlith scanning stage on its stepper controller. Its step counter runs negative, and it measures
// its own travel when it is connected.

#include "stages/VexaStageBaseSerial.h"

class VexaStageVorlithNew : public VexaStageBaseSerial {
    Q_OBJECT

public:
    static VexaStageDescriptor descriptor();
    explicit VexaStageVorlithNew(QObject *parent = nullptr);

public slots:
    int move() override;
    int halt(bool first) override;
    VexaStageLoopSerial *createLoop() override;

protected slots:
    void onInitialized(VexaStageInfo stageInfo) override;
    void serialSetup(QSerialPort *port) override;
    void queueRequests(QVector<QByteArray> requests);
};
