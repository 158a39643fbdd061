#pragma once
// What the quality measurements need of the scanning stage: its state, limits and moves. They see the stage only
// through this, so they run against the stage panel in the program and against a simulated stage in tests.

class VexaStageWidget;

class VexaQualityStage {
public:
    virtual ~VexaQualityStage() = default;
    virtual bool isConnected() const = 0;
    // Not moving.
    virtual bool isReady() const = 0;
    virtual int position() const = 0;
    // Where the last move was sent.
    virtual int targetPosition() const = 0;
    virtual int positionTolerance() const = 0;
    virtual int minimumSpeed() const = 0;
    virtual int maximumSpeed() const = 0;
    virtual int selectedSpeed() const = 0;
    virtual int whiteStartPosition() const = 0;
    virtual int whiteEndPosition() const = 0;
    // Speeds in 0.1 mm/s rather than whole mm/s.
    virtual bool fineSpeed() const = 0;
    // The speed of the next move only.
    virtual void setSpeedOverride(int speed) = 0;
    virtual void moveTo(int position, bool stopSequence) = 0;
    virtual void setAbsoluteSpeed(int speed) = 0;
    virtual void stop() = 0;
};

// The stage panel of the window behind the interface.
class VexaStageWidgetQualityStage : public VexaQualityStage {
public:
    explicit VexaStageWidgetQualityStage(VexaStageWidget *panel) : m_panel(panel) {}
    VexaStageWidget *panel() const { return m_panel; }
    bool isConnected() const override;
    bool isReady() const override;
    int position() const override;
    int targetPosition() const override;
    int positionTolerance() const override;
    int minimumSpeed() const override;
    int maximumSpeed() const override;
    int selectedSpeed() const override;
    int whiteStartPosition() const override;
    int whiteEndPosition() const override;
    bool fineSpeed() const override;
    void setSpeedOverride(int speed) override;
    void moveTo(int position, bool stopSequence) override;
    void setAbsoluteSpeed(int speed) override;
    void stop() override;

private:
    VexaStageWidget *m_panel;
};
