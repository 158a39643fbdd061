#pragma once

#include <QString>
#include <QWidget>

// The serial-stepper panel beside the recording panel: moves the stepper stage by hand.
class VexaStageVorlith : public QWidget {
    Q_OBJECT

public:
    explicit VexaStageVorlith(QWidget *parent = nullptr);
    void updateControls();

signals:
    void displayMessage(QString message);
};
