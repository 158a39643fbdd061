#pragma once

#include <QString>
#include <QWidget>

// The line-scan frame view ("Frame"): the camera's latest raw frame, scaled to the display range.
class VexaLineScanFrameWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaLineScanFrameWidget(QWidget *parent = nullptr);
    double displayMin() const { return m_min; }
    double displayMax() const { return m_max; }
    bool displayRangeFromAutoScale() const { return m_fromAutoScale; }

signals:
    void updateDisplayRangeFromProject();

public slots:
    void setDisplayRange(double minVal, double maxVal, bool fromAutoScale);

private:
    double m_min = 0;
    double m_max = 0;
    bool m_fromAutoScale = false;
};
