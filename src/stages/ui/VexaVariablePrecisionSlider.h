#pragma once

#include <QSlider>

// A slider whose position stands for an absolute value scaled by a power of ten: at level 0 one step covers
// 10^maxPrecision units over the whole range, at the highest level one unit over the low end of it. The stage
// panel's speed slider: "Fast" is level 0, "Slow" level 1 on stages with fine speed.
class VexaVariablePrecisionSlider : public QSlider {
    Q_OBJECT

public:
    explicit VexaVariablePrecisionSlider(QWidget *parent = nullptr);

    // The value the position stands for: position x 10^(maxPrecision - level), truncated toward zero.
    int absoluteValue() const;
    int minimumValue() const { return m_minimum; }
    int maximumValue() const { return m_maximum; }
    int maxPrecision() const { return m_maxPrecision; }
    int precisionLevel() const { return m_precisionLevel; }

signals:
    void precisionLevelChanged(int precisionLevel);

public slots:
    void updateRange();
    void setValues(int min, int max, int maxPrecision);
    // Keeps the absolute value (as far as the new step allows); a level outside 0 .. maxPrecision is ignored.
    void setPrecisionLevel(int precisionLevel);

private:
    double scale(int exponent) const;

    int m_minimum = 0;
    int m_maximum = 0;
    int m_maxPrecision = 0;
    int m_precisionLevel = 0;
};
