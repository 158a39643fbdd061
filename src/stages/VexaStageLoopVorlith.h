#pragma once
// The request loop of the vertical Vorlith stage. Its controller echoes every command, so each answer is matched
// against the request it belongs to; the start-up measures the travel between the two ends.

#include "stages/VexaStageLoopSerial.h"

class VexaStageLoopVorlith : public VexaStageLoopSerial {
    Q_OBJECT

public:
    static SerialLoopSettings loopSettings();
    VexaStageLoopVorlith(VexaStageBase *stage, QSerialPort *port, QObject *parent = nullptr);

public slots:
    void initialize() override;
    void updateStatus() override;
    // Appends each command as a request awaiting its answer; also while closing, so a stop still goes out.
    void queueRequests(QVector<QByteArray> requests);

protected:
    int handleResponse(const SerialResponse &response) override;

private:
    bool m_referenceTaken = false;
    bool m_moving = false;
    int m_commandedTarget = 0;
    int m_lastPosition = 0;
    int m_commandedSpeed = 0;
};
