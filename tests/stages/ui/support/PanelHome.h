#pragma once
// What the stage panel tests share: a settings file of their own in a temporary folder, read back through
// python's configparser; a stand-in stage whose reports the test makes; and a host named as the main window,
// on which the panel installs its keyboard filter.

#include "stages/VexaStageBase.h"
#include "stages/testkit/StageSettingsFile.h"
#include "stages/ui/VexaStageWidget.h"

#include <QApplication>
#include <QDir>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

using PanelSettings = StageSettingsFile;

// A stage whose controller is the test: it records what the panel asks and reports what the test says.
class StandInStage : public VexaStageBase {
public:
    StandInStage(const VexaStageDescriptor &descriptor, int minPosition, int maxPosition, int minSpeed, int maxSpeed,
                 QObject *parent = nullptr)
        : VexaStageBase(descriptor, parent)
    {
        stageInfo().minPosition = minPosition;
        stageInfo().maxPosition = maxPosition;
        stageInfo().minSpeed = minSpeed;
        stageInfo().maxSpeed = maxSpeed;
    }
    int connectStage() override
    {
        setCurrentState(VexaStageState::Ready);
        return 0;
    }
    int disconnectStage() override
    {
        setCurrentState(VexaStageState::NotConnected);
        return 0;
    }
    int moveToPosition(int position) override
    {
        const int result = VexaStageBase::moveToPosition(position);
        if (result == 0) {
            moves << position;
            if (onMove)
                onMove(position);
        }
        return result;
    }
    int setTargetSpeed(int speed, bool apply) override
    {
        speeds << qMakePair(speed, apply);
        return VexaStageBase::setTargetSpeed(speed, apply);
    }
    int halt(bool) override
    {
        ++stops;
        return 0;
    }
    void report(int position, int speed) { setCurrentStatus(position, speed); }
    void enter(VexaStageState state) { setCurrentState(state); }

    QList<int> moves;
    std::function<void(int)> onMove;
    QList<QPair<int, bool>> speeds;
    int stops = 0;
};

// The descriptor of a stand-in: horizontal left to right unless told otherwise.
inline VexaStageDescriptor standInDescriptor(int capabilities, int direction = 0, int axis = 0)
{
    return {QStringLiteral("Stand-in"), QStringLiteral("standIn"), capabilities, direction, axis, 0};
}

// The panel inside a host named as the main window.
struct PanelHost {
    PanelHost() : window(new QWidget)
    {
        window->setObjectName(QStringLiteral("VexaWindow"));
        auto *layout = new QVBoxLayout(window.get());
        panel = new VexaStageWidget(nullptr, window.get());
        layout->addWidget(panel);
    }
    std::unique_ptr<QWidget> window;
    VexaStageWidget *panel = nullptr;
};
