#pragma once
// The request loop of the small scanning kit whose motor controller takes axis-numbered line commands and answers
// its queries with "axis=value". The status word tells motion and faults; a flagged fault is read from the
// controller's error queue.

#include "stages/VexaStageLoopSerial.h"

class VexaStageLoopSmallScanningKitMercury : public VexaStageLoopSerial {
    Q_OBJECT

public:
    static SerialLoopSettings loopSettings();
    VexaStageLoopSmallScanningKitMercury(VexaStageBase *stage, QSerialPort *port, QObject *parent = nullptr);

public slots:
    void initialize() override;
    void updateStatus() override;

protected:
    int handleResponse(const SerialResponse &response) override;
    void requestSent(const SerialRequest &request) override;

private:
    int handleError(const QByteArray &answer);
    void handleStatusWord(int status);
    void advanceStartUp(int status);

    bool m_moving = false;
    int m_commandedTarget = 0;
    int m_lastPosition = 0;
    int m_initStep = 0;
};
