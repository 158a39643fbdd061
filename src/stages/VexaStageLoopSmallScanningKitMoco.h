#pragma once
// The request loop of the small scanning kit whose motion controller takes short lower-case commands and answers
// with addressed records ended by ETX. Its start-up runs three steps, each once the axis has come to rest.

#include "stages/VexaStageLoopSerial.h"

class VexaStageLoopSmallScanningKitMoco : public VexaStageLoopSerial {
    Q_OBJECT

public:
    static SerialLoopSettings loopSettings();
    VexaStageLoopSmallScanningKitMoco(VexaStageBase *stage, QSerialPort *port, QObject *parent = nullptr);

public slots:
    void initialize() override;
    void updateStatus() override;

protected:
    int handleResponse(const SerialResponse &response) override;
    void requestSent(const SerialRequest &request) override;

private:
    void handleStatusWord(int status);
    void advanceStartUp();

    SerialMotion m_motion;
    int m_initStep = 0;
};
