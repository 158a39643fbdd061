#pragma once
// The request loop of the large linear scanning stage. Its controller runs comma-separated command programs and
// answers with single status bytes, a completion byte and two-byte fault messages besides its CR-ended lines. A
// move asked for while the stage still runs is held back until the controller reports it has come to rest.

#include "stages/VexaStageLoopSerial.h"

#include <QMutex>

class VexaStageLoopLargeScanningStage : public VexaStageLoopSerial {
    Q_OBJECT

public:
    static SerialLoopSettings loopSettings();
    VexaStageLoopLargeScanningStage(VexaStageBase *stage, QSerialPort *port, QObject *parent = nullptr);

    // Keeps the move until the next ready status sends it; a later move replaces it. Safe from any thread.
    void holdMove(const SerialRequest &move);
    void dropHeldMove();

public slots:
    void initialize() override;
    void deinitialize() override;
    void updateStatus() override;

protected:
    int messageEnd(const QByteArray &buffer) const override;
    int handleResponse(const SerialResponse &response) override;
    void requestSent(const SerialRequest &request) override;

private:
    int handleFault(const QByteArray &fault);
    int handleCompletion(const QByteArray &request);
    int handleRunState(const QByteArray &status);
    int checkMotorType(const QByteArray &answer);

    QMutex m_pendingMoveLock;
    SerialRequest m_pendingMove;
    bool m_recovering = false;
    SerialMotion m_motion;
};
