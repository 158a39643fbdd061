#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>

class QSerialPort;

// A blocking text channel to a device that takes commands ended by a carriage return and answers with a line
// ended by a carriage return, or by "?" when it did not understand: the stepper controller of the Vorlith
// stepper panel. Runs in the caller's thread and blocks it while it waits; not thread-safe.
class VexaSerial : public QObject {
    Q_OBJECT

public:
    explicit VexaSerial(QObject *parent = nullptr);
    ~VexaSerial() override;

    // 0, -5001 (baud rate not one of the five) or -5002 (the port would not open).
    int open(QIODevice::OpenMode mode, const QString &portName, const QString &baudRate);
    // Closes an open port; the port object stays. Always 0.
    int close();
    // Writes the command and a carriage return: 0 (also without an open port, writing nothing) or -5003.
    int send(const QString &command);
    // The answer without its last character; ok tells whether one came that the device understood.
    QString query(const QString &command, bool *ok);
    // The answer without its last character; result 0 (also for no answer at all), -1 without a port, -5004,
    // -5006 or -5101.
    QString execute(const QString &command, int *result);
    // The controller reports status 161.
    bool stepperReady();
    // The controller reports status 160 (busy); known tells whether the status was 160, 161, 163 or 164.
    bool stepperBusy(bool *known);

    // The text of an answer as it came (without its last character, as query and execute give it): the status after
    // the first "$" of an answer to "#1$", and the position of an answer to "#1C" ("1C" and a decimal number).
    // False when the answer holds none.
    static bool stepperStatusOf(const QString &answer, int *status);
    static bool stepperPositionOf(const QString &answer, int *position);

    int timeout = 10000; // ms: the write and the wait for the first byte of an answer
    int errorCode = 0;
    QString errorMessage;
    QSerialPort *port() const { return m_port; }

signals:
    void displayMessage(QString str);

private:
    int setError(int code, const QString &text);
    // The answer to the command just sent; readTimedOut tells whether the read ran past twice the timeout.
    QByteArray readAnswer(bool *readTimedOut);
    // The decimal status after the first "$" of the answer to "#1$"; false when there is none.
    bool stepperStatus(int *status);

    QSerialPort *m_port = nullptr;
};
