#pragma once

#include <QString>
#include <QWidget>

class VexaSerial;

namespace Ui {
class VexaStageVorlith;
}

// The older stepper panel beside the recording panel: drives the Vorlith device's stepper controller directly
// over a serial line with "#1" text commands, in the graphical thread: initialise, close, home (find the travel
// range), cycle over the homed range, move up or down while a button is held, and stop.
class VexaStageVorlith : public QWidget {
    Q_OBJECT

public:
    explicit VexaStageVorlith(QWidget *parent = nullptr);
    ~VexaStageVorlith() override;

    void updateControls();

    bool isConnected() const { return connected; }
    bool isCycling() const { return cycling; }
    bool isHoming() const { return homing; }
    int homedTravelSteps() const { return travelSteps; }
    QString cycleCommandText() const { return cycleCommand; }
    QString speedCommandText() const { return speedCommand; }
    VexaSerial *serialChannel() const { return serial; }
    // How long the controller's channel waits for each answer, in ms (given to the channel at initialisation).
    int answerTimeoutMs = 10000;

signals:
    void displayMessage(QString str);

private slots:
    void on_btInitStepper_clicked();
    void on_btCloseStepper_clicked();
    void on_btMoveUp_pressed();
    void on_btMoveUp_released();
    void on_btStop_clicked();
    void on_btMoveDown_pressed();
    void on_btMoveDown_released();
    void on_btCycle_clicked();
    void on_btHome_clicked();

private:
    // Sends with the answer ignored.
    void send(const QString &command);
    // Sends and checks the result; a failure is reported and ends homing and cycling. True on success.
    bool run(const QString &command);
    void endHoming();
    void manualMove(bool up);
    void manualRelease();
    // Waits for an end of travel; lowerEnd also collects the largest position read. False when homing failed.
    bool waitForEnd(bool lowerEnd, int *unreadable, int *maximum);

    Ui::VexaStageVorlith *ui = nullptr;
    VexaSerial *serial = nullptr;
    bool connected = false;
    bool cycling = false;
    bool homing = false;
    int travelSteps = -1;
    QString cycleCommand;
    int speed = 0;
    QString speedCommand;
};
