#pragma once
// What every stage type driven over a serial port shares: choosing and opening the port, running the type's
// request loop, the status poll once the controller is ready, the orderly disconnect, a stop that may cancel a
// running start-up, and the conversion of controller steps to millimetres.

#include "stages/VexaStageBase.h"
#include "stages/VexaStageLoopSerial.h"

#include <QList>
#include <QStringList>
#include <QVector>

#include <functional>

class QSerialPort;
class QTimer;

// A serial port as the stage offers it for choice; location is what the port is opened by.
struct VexaSerialPortEntry {
    QString portName;
    QString location;
    QString manufacturer;
    QString serialNumber;
};

class VexaStageBaseSerial : public VexaStageBase {
    Q_OBJECT

public:
    // Lists the ports present; tests and the window may replace it (pseudo-terminals are not enumerated).
    using PortLister = std::function<QList<VexaSerialPortEntry>()>;
    // Asks which port to use: the index into labels, or -1 when cancelled.
    using PortChooser = std::function<int(const QString &title, const QString &prompt, const QStringList &labels)>;
    static void setPortLister(PortLister lister);
    static void setPortChooser(PortChooser chooser);
    // This stage's own way to ask, in place of the shared one: the panel asks through the window's prompts.
    void setPortQuestion(PortChooser question) { m_portQuestion = std::move(question); }

    explicit VexaStageBaseSerial(const VexaStageDescriptor &descriptor, QObject *parent = nullptr);
    ~VexaStageBaseSerial() override;

    double mmPerStep() const { return m_mmPerStep; }
    int statusRate() const { return m_statusRate; }
    bool statusTimerActive() const;

public slots:
    int connectStage() override;
    int disconnectStage() override;
    int stop(bool first) override;

    virtual VexaStageLoopSerial *createLoop() = 0;
    // Reports a message the type's loop did not know; 1.
    virtual int unknownResponse(SerialResponse response);

protected slots:
    virtual void serialSetup(QSerialPort *port) = 0;
    virtual void stageInitialize();
    virtual void stageDeinitialize();
    virtual void stageUpdateStatus();

    void onInitialized(VexaStageInfo stageInfo) override;
    void setCurrentStatus(int steps, int stepSpeed) override;

    void queueRequest(SerialRequest request, bool first);
    void queueRequest(SerialRequest request) { queueRequest(request, false); }
    void queueRequests(QVector<SerialRequest> requests);

protected:
    int openPort(const VexaSerialPortEntry &port);
    int closePort();
    // Steps for a position in mm, rounded half up, negated for controllers that count negatively.
    int positionToSteps(double mm) const;
    // A type's stop command: nothing without a loop, otherwise traced as "<trace>: stop" and queued, ahead of
    // what waits when first. 0.
    int queueStop(const char *trace, const SerialRequest &command, bool first);
    // A type's motion commands once the base has decided a move is needed: traced as "<trace>: position" with
    // target and speed, queued as one batch and followed by a status request. 0.
    int queueMove(const char *trace, const QVector<SerialRequest> &commands);
    // Steps per second for a speed in mm/s, or in 0.1 mm/s on a stage with fine speed, rounded half up.
    int speedToSteps(int speed) const;
    QSerialPort *port() const { return m_port; }
    VexaStageLoopSerial *serialLoop() const;
    void setMmPerStep(double mmPerStep) { m_mmPerStep = mmPerStep; }
    // Starts the status poll; the types call it when their controller is initialised.
    void startStatusTimer();

private:
    QSerialPort *m_port = nullptr;
    QTimer *m_statusTimer = nullptr;
    PortChooser m_portQuestion;
    int m_statusRate = 10;
    double m_mmPerStep = 1.0;
};
