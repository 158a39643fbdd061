#pragma once
// The horizontal scanning stage whose controller sits on a CAN bus, driven through the CAN stage controller
// library. Its loop reads the library's status every 10 ms and turns it into the stage's reports; it also watches
// that homing starts after connecting and that every move starts after its command.

#include "stages/VexaStageBase.h"

class VexaStageLoopVantelor;

class VexaStageVantelor : public VexaStageBase {
    Q_OBJECT

public:
    explicit VexaStageVantelor(QObject *parent = nullptr);
    // Lets the library go as well, so that a later stage object can connect again.
    ~VexaStageVantelor() override;

    // The library's last error text, taken out of the library; empty when it keeps none.
    static QString lastErrorText();

public slots:
    // 0 on success or when already connected, else -1 with the error set.
    int connectStage() override;
    // Always 0.
    int disconnectStage() override;
    // Sends the stored target position and speed: 0 or -1.
    int move() override;
    // Stops the motor: 0 or -1.
    int halt(bool first) override;

protected slots:
    // Takes only the controller's model and version; the ranges stay the stage's own.
    void onInitialized(VexaStageInfo stageInfo) override;

private:
    VexaStageLoopVantelor *vantelorLoop() const;
};
