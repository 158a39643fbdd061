/*
 * Drives a stepper stage with text commands sent over a serial port through VexaSerial.
 * Initialising opens the port and sends the set-up commands. After that the stage can be moved
 * while a button is held, homed, which runs it to the upper and then the lower end to measure its
 * travel, or cycled over the step count homing found. connected, homing and cycling decide in
 * updateControls which buttons are enabled. send passes over a failed command, while run reports
 * it and ends the sequence.
 */
#include "stages/ui/VexaStageVorlith.h"

#include "stages/VexaSerial.h"
#include "stages/ui/VexaStageSettings.h"
#include "ui_VexaStageVorlith.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>

#include <cmath>

namespace {

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

const QString failedToHome = QStringLiteral("Failed to home the Vorlith");

} // namespace

VexaStageVorlith::VexaStageVorlith(QWidget *parent) : QWidget(parent), ui(new Ui::VexaStageVorlith)
{
    ui->setupUi(this);
    updateControls();
}

VexaStageVorlith::~VexaStageVorlith()
{
    delete serial;
    delete ui;
}

// Home, move and cycle are locked during homing because waitForEnd processes events, and a click
// could start a second sequence inside the first. Stop stays enabled.
void VexaStageVorlith::updateControls()
{
    const bool busy = cycling || homing;
    const bool idle = connected && !busy;
    ui->btInitStepper->setEnabled(!connected);
    ui->btCloseStepper->setEnabled(connected);
    ui->btStop->setEnabled(connected);
    for (QPushButton *b : {ui->btHome, ui->btMoveUp, ui->btMoveDown, ui->btCycle})
        b->setEnabled(idle);
}

void VexaStageVorlith::send(const QString &command)
{
    bool ok = false;
    serial->query(command, &ok);
}

// On failure it gives the message and resets homing and cycling itself, so callers just return.
bool VexaStageVorlith::run(const QString &command)
{
    int result = 0;
    serial->execute(command, &result);
    if (result == 0)
        return true;
    emit displayMessage(QStringLiteral("Vorlith: Command '%1' failed res=%2").arg(command).arg(result));
    endHoming();
    return false;
}

void VexaStageVorlith::endHoming()
{
    homing = false;
    cycling = false;
    updateControls();
}

void VexaStageVorlith::on_btInitStepper_clicked()
{
    trace(QStringLiteral("vorlith: ini 1"));
    const QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
    const QString portName =
        settings.value(QStringLiteral("acq_eBUS_RedEye/serialPort"), QStringLiteral("COM3")).toString();
    delete serial;
    serial = new VexaSerial;
    serial->timeout = answerTimeoutMs;
    if (serial->open(QIODevice::ReadWrite, portName, QStringLiteral("115200")) != 0)
        emit displayMessage(QStringLiteral("Serial error: %1").arg(serial->errorMessage));
    else
        emit displayMessage(QStringLiteral("Serial opened"));
    speed = settings.value(QStringLiteral("acq_eBUS_RedEye/speed"), 4000).toInt();
    trace(QStringLiteral("vorlith: setting speed to %1").arg(speed));
    // Both limits are accepted. A setting of 20000 becomes 4000 and gives "#1o4000"; one that is
    // not a number reads as 0 and becomes 4000 too.
    if (speed < 100 || speed > 15000) {
        trace(QStringLiteral("vorlith: speed out of bounds, default: %1").arg(4000));
        speed = 4000;
    }
    speedCommand = QStringLiteral("#1o%1").arg(speed);
    trace(QStringLiteral("vorlith: speed cmd=%1").arg(speedCommand));
    emit displayMessage(QStringLiteral("Stage speed set to %1").arg(speed));
    trace(QStringLiteral("vorlith: ini 2"));
    connected = true;
    for (const QString &command :
         {QStringLiteral("#1::feed_const_num+6000"), QStringLiteral("#1::feed_const_denum+1"), QStringLiteral("#1p1"),
          QStringLiteral("#1t1"), QStringLiteral("#1d1"), QStringLiteral("#1s19400"), QStringLiteral("#1N0"),
          speedCommand, QStringLiteral("#1P0"), QStringLiteral("#1b2364"), QStringLiteral("#1u4000"),
          QStringLiteral("#1:ramp_mode=0"), QStringLiteral("#1B0")})
        send(command);
    trace(QStringLiteral("vorlith: ini e"));
    updateControls();
}

void VexaStageVorlith::on_btCloseStepper_clicked()
{
    trace(QStringLiteral("vorlith: cl 1"));
    delete serial;
    serial = nullptr;
    connected = false;
    ui->btInitStepper->setEnabled(true);
    for (QPushButton *b : {ui->btCloseStepper, ui->btHome, ui->btMoveUp, ui->btStop, ui->btMoveDown, ui->btCycle})
        b->setEnabled(false);
    trace(QStringLiteral("vorlith: cl e"));
}

// The stage runs from the press until manualRelease sends "#1S1". Mode and direction are sent
// again for each move, since homing leaves "#1p4" and its last direction behind. "#1A" comes last,
// after the values the move is to use.
void VexaStageVorlith::manualMove(bool up)
{
    if (!serial)
        return;
    if (!serial->stepperReady())
        send(QStringLiteral("#1D"));
    for (const QString &command : {QStringLiteral("#1p1"), up ? QStringLiteral("#1d0") : QStringLiteral("#1d1"),
                                   speedCommand, QStringLiteral("#1s20000"), QStringLiteral("#1A")})
        send(command);
}

void VexaStageVorlith::manualRelease()
{
    if (!serial)
        return;
    send(QStringLiteral("#1S1"));
    if (!serial->stepperReady())
        send(QStringLiteral("#1D"));
}

void VexaStageVorlith::on_btMoveUp_pressed()
{
    manualMove(true);
}

void VexaStageVorlith::on_btMoveUp_released()
{
    manualRelease();
}

void VexaStageVorlith::on_btMoveDown_pressed()
{
    manualMove(false);
}

void VexaStageVorlith::on_btMoveDown_released()
{
    manualRelease();
}

void VexaStageVorlith::on_btStop_clicked()
{
    trace(QStringLiteral("vorlith: stop 1"));
    if (!serial)
        return;
    cycling = false;
    bool ok = false;
    const QString answer = serial->query(QStringLiteral("#1S1"), &ok);
    trace(QStringLiteral("vorlith: stop 2 %1").arg(answer));
    updateControls();
}

// Polls position and busy state until a leg is over. The upward leg succeeds at position 0 or at
// standstill. The downward leg succeeds at standstill and leaves the largest distance from 0 in
// *maximum: readings of 0, -1200 and -10010 give 10010. Five unreadable positions in a row give
// false; a readable one sets *unreadable back to 0.
bool VexaStageVorlith::waitForEnd(bool lowerEnd, int *unreadable, int *maximum)
{
    // A controller that stops answering would keep this loop going for good: five answers in a row that say
    // nothing end the homing as unreadable ones do.
    int silent = 0;
    for (;;) {
        int result = 0;
        const QString answer = serial->execute(QStringLiteral("#1C"), &result);
        if (result != 0) {
            trace((lowerEnd ? QStringLiteral("vorlith: hom 4down %1 %2") : QStringLiteral("vorlith: hom 3 %1 %2"))
                      .arg(result)
                      .arg(answer));
        } else if (answer.startsWith(QLatin1String("1C"))) {
            int position = 0;
            if (VexaSerial::stepperPositionOf(answer, &position)) {
                *unreadable = 0;
                if (lowerEnd && position != 0)
                    *maximum = qMax(*maximum, std::abs(position));
                if (!lowerEnd && position == 0)
                    return true;
            } else {
                trace(QStringLiteral("vorlith: hom noval %1 %2").arg(result).arg(answer));
                if (++*unreadable > 4)
                    return false;
            }
            QCoreApplication::processEvents();
        }
        silent = answer.isEmpty() ? silent + 1 : 0;
        bool known = false;
        const bool busy = serial->stepperBusy(&known);
        if (known && !busy)
            return true;
        // Silence alone does not end the wait: while the busy state can still be read, polling
        // goes on.
        if (silent > 4 && !known)
            return false;
    }
}

// Goes up first, so that the downward leg covers the whole range and its largest position is the
// travel. Returns after both legs or at a failure, which on_btCycle_clicked relies on.
void VexaStageVorlith::on_btHome_clicked()
{
    trace(QStringLiteral("vorlith: hom 1"));
    if (!serial)
        return;
    homing = true;
    cycling = false;
    updateControls();
    if (!run(QStringLiteral("#1S1")))
        return;
    trace(QStringLiteral("vorlith: hom 2"));
    if (!serial->stepperReady() && !run(QStringLiteral("#1D")))
        return;
    trace(QStringLiteral("vorlith: hom 2"));
    auto travel = [this](bool down) {
        for (const QString &command :
             {QStringLiteral("#1p4"), QStringLiteral("#1W1"), down ? QStringLiteral("#1d1") : QStringLiteral("#1d0"),
              speedCommand, QStringLiteral("#1A")})
            if (!run(command))
                return false;
        return true;
    };
    if (!travel(false))
        return;
    trace(QStringLiteral("vorlith: hom 2up"));
    int unreadable = 0;
    int maximum = -1;
    // Stops with send, because run would report a failure and call endHoming a second time.
    auto abort = [this]() {
        send(QStringLiteral("#1S1"));
        emit displayMessage(failedToHome);
        endHoming();
    };
    if (!waitForEnd(false, &unreadable, &maximum)) {
        abort();
        return;
    }
    trace(QStringLiteral("vorlith: hom down"));
    if (!travel(true))
        return;
    // Forgets the old travel before the leg that measures it. If that leg fails, -1 remains and
    // cycling homes again first.
    travelSteps = -1;
    cycleCommand.clear();
    maximum = -1;
    if (!waitForEnd(true, &unreadable, &maximum)) {
        abort();
        return;
    }
    if (maximum > 0) {
        // Cycling gets 95% of the travel, cut to a whole number: 10010 gives 9509 and "#1s9509".
        // If no position other than 0 was read, maximum is still -1 and the travel stays unknown.
        travelSteps = static_cast<int>(static_cast<float>(maximum) * 0.95f);
        cycleCommand = QStringLiteral("#1s%1").arg(travelSteps);
    }
    trace(QStringLiteral("vorlith: hom e %1").arg(cycleCommand));
    homing = false;
    updateControls();
}

// Homes first when the travel is unknown, and the second check catches a homing that gave none.
// cycling stays set after the return and keeps the move buttons locked until Stop clears it.
void VexaStageVorlith::on_btCycle_clicked()
{
    if (!serial)
        return;
    trace(QStringLiteral("vorlith: cyc 1"));
    if (!serial->stepperReady())
        send(QStringLiteral("#1D"));
    trace(QStringLiteral("vorlith: cyc 2"));
    if (travelSteps == -1)
        on_btHome_clicked();
    trace(QStringLiteral("vorlith: cyc 2 %1").arg(travelSteps));
    if (travelSteps == -1) {
        emit displayMessage(failedToHome);
        return;
    }
    cycling = true;
    updateControls();
    trace(QStringLiteral("vorlith: cyc 3"));
    // "#1p1" replaces the "#1p4" of homing. The first direction is up, as homing ends at the lower
    // end.
    for (const QString &command : {QStringLiteral("#1p1"), QStringLiteral("#1W100"), QStringLiteral("#1d0"),
                                   speedCommand, cycleCommand, QStringLiteral("#1A")})
        if (!run(command))
            return;
    trace(QStringLiteral("vorlith: cyc e"));
}
