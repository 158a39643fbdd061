#pragma once
// Running mean and sample standard deviation of a stream of values (Welford's single pass), so that a live
// view can show them for every object it is told about without keeping the values.

#include <QObject>

class VexaStreamStat : public QObject {
    Q_OBJECT
public:
    VexaStreamStat();
    ~VexaStreamStat() override;

    void add(float value);
    float mean() const;
    // 0 while fewer than two values were added.
    float standardDeviation() const;
    void reset();

    int valueCount = 0;

private:
    double m_mean = 0.0;
    double m_m2 = 0.0;
};
