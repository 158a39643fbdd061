/*
 * Sends one command at a time over a serial port, waits for the answer and reads the stepper's
 * status or position from its text. query and execute share send and readAnswer but report
 * differently: query gives a yes or no and emits displayMessage when the write fails, while
 * execute gives a numeric code. open has to come first, since m_port is null until then. Failures
 * leave their code and text in errorCode and errorMessage, which a later success does not clear.
 */
#include "stages/VexaSerial.h"

#include <QSerialPort>
#include <QStringList>

namespace {

const QStringList baudRates{QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                            QStringLiteral("57600"), QStringLiteral("115200")};

} // namespace

VexaSerial::VexaSerial(QObject *parent) : QObject(parent) {}

VexaSerial::~VexaSerial()
{
    if (m_port && m_port->isOpen())
        m_port->close();
    delete m_port;
}

// Returns the code it stores, so that a caller can record an error and return it in one statement.
int VexaSerial::setError(int code, const QString &text)
{
    errorCode = code;
    errorMessage = QStringLiteral("%1: %2").arg(code).arg(text);
    return code;
}

int VexaSerial::open(QIODevice::OpenMode mode, const QString &portName, const QString &baudRate)
{
    close();
    // Each open makes a new port object, so a pointer obtained from port() earlier is no longer
    // valid.
    delete m_port;
    m_port = new QSerialPort(portName);
    if (!baudRates.contains(baudRate))
        return setError(-5001, QStringLiteral("Unsupported boudRate set in configuration file, valid values are "
                                              "(9600,19200,38400,57600,115200)"));
    m_port->setBaudRate(baudRate.toInt(), QSerialPort::AllDirections);
    if (!m_port->open(mode))
        return setError(-5002, QStringLiteral("Cannot open %1 (boudRate %2)").arg(portName, baudRate));
    return 0;
}

int VexaSerial::close()
{
    if (m_port && m_port->isOpen())
        m_port->close();
    return 0;
}

int VexaSerial::send(const QString &command)
{
    if (!m_port || !m_port->isOpen())
        return 0;
    m_port->write((command + QLatin1Char('\r')).toLocal8Bit());
    if (!m_port->waitForBytesWritten(timeout))
        return setError(-5003, QStringLiteral("Write timeout"));
    return 0;
}

// Collects the answer in pieces: up to timeout ms for the first, then up to 10 ms for each further
// one, until a carriage return or a silence ends it. An empty result means that nothing came in
// time.
QByteArray VexaSerial::readAnswer(bool *readTimedOut)
{
    *readTimedOut = false;
    QByteArray answer;
    if (!m_port->waitForReadyRead(timeout))
        return answer;
    answer = m_port->readAll();
    // A single byte counts as complete too, so a lone "?" comes back without the extra 10 ms wait.
    if (answer.size() <= 1 || answer.endsWith('\r'))
        return answer;
    if (!m_port->waitForReadyRead(10))
        return answer;
    // A device that keeps sending without ever ending its line is cut off after twice the timeout.
    for (int waited = 0;; waited += 10) {
        answer += m_port->readAll();
        if (answer.endsWith('\r'))
            return answer;
        // waited grows by 10 per pass: with timeout at 10000 the condition first holds on the
        // 2000th pass, when waited is 19990.
        if (waited + 10 >= 2 * timeout && !*readTimedOut) {
            *readTimedOut = true;
            setError(-5004, QStringLiteral("Reading timout."));
            return answer;
        }
        if (!m_port->waitForReadyRead(10))
            return answer;
    }
}

QString VexaSerial::query(const QString &command, bool *ok)
{
    if (ok)
        *ok = false;
    if (!m_port)
        return QString();
    if (send(command) != 0) {
        emit displayMessage(QStringLiteral("serial error: %1").arg(errorMessage));
        return QString();
    }
    // send also returns 0 for a closed port, so this check keeps readAnswer from waiting on one.
    if (!m_port->isOpen())
        return QString();
    bool timedOut = false;
    const QByteArray answer = readAnswer(&timedOut);
    if (answer.isEmpty())
        return QString();
    if (answer.endsWith('?')) {
        setError(-5101, QStringLiteral("Invalid stepper command"));
    } else if (ok) {
        *ok = true;
    }
    // Drops the last byte, normally the carriage return: "1C250" and its terminator become
    // "1C250", which stepperPositionOf reads as 250.
    return QString::fromLocal8Bit(answer.chopped(1));
}

QString VexaSerial::execute(const QString &command, int *result)
{
    int unused = 0;
    int &code = result ? *result : unused;
    code = -1;
    if (!m_port)
        return QString();
    const int sent = send(command);
    if (sent != 0) {
        // Replaces the -5003 that send has just stored; the text keeps it as res=-5003.
        code = setError(-5006, QStringLiteral("Cannot send data (res=%1)").arg(sent));
        return QString();
    }
    code = 0;
    if (!m_port->isOpen())
        return QString();
    bool timedOut = false;
    const QByteArray answer = readAnswer(&timedOut);
    // readAnswer has already stored the error text, so only the code is passed on and the partial
    // answer is dropped.
    if (timedOut) {
        code = -5004;
        return QString();
    }
    if (answer.isEmpty())
        return QString();
    if (answer.endsWith('?'))
        code = setError(-5101, QStringLiteral("Invalid stepper command"));
    return QString::fromLocal8Bit(answer.chopped(1));
}

bool VexaSerial::stepperStatusOf(const QString &answer, int *status)
{
    // The text before the dollar sign is ignored: "1$161" gives 161, and "1$" gives false because
    // no number follows.
    const int dollar = answer.indexOf(QLatin1Char('$'));
    if (dollar < 0)
        return false;
    bool number = false;
    *status = answer.mid(dollar + 1).toInt(&number, 10);
    return number;
}

bool VexaSerial::stepperPositionOf(const QString &answer, int *position)
{
    if (!answer.startsWith(QLatin1String("1C")))
        return false;
    bool number = false;
    *position = answer.mid(2).toInt(&number, 10);
    return number;
}

bool VexaSerial::stepperStatus(int *status)
{
    bool ok = false;
    return stepperStatusOf(query(QStringLiteral("#1$"), &ok), status);
}

bool VexaSerial::stepperReady()
{
    if (!m_port)
        return false;
    int status = 0;
    return stepperStatus(&status) && status == 161;
}

bool VexaSerial::stepperBusy(bool *known)
{
    if (!m_port)
        return false;
    int status = 0;
    const bool read = stepperStatus(&status);
    // A status outside these four is reported as not busy and not known, so a caller must look at
    // known before taking false to mean that the stepper is idle.
    const bool isKnown = read && (status == 160 || status == 161 || status == 163 || status == 164);
    if (known)
        *known = isKnown;
    return isKnown && status == 160;
}
