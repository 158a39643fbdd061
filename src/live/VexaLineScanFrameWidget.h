#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// The line-scan frame view ("Frame"): the camera's latest raw frame, scaled to the display range.
class VexaAcquisition;

class VexaLineScanFrameWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaLineScanFrameWidget(QWidget *parent = nullptr);
    double displayMin() const { return m_min; }
    double displayMax() const { return m_max; }
    bool displayRangeFromAutoScale() const { return m_fromAutoScale; }
    VexaAcquisition *acquisition() const;
    int frameUpdates() const { return m_frameUpdates; }

signals:
    void updateDisplayRangeFromProject();

public slots:
    void setDisplayRange(double minVal, double maxVal, bool fromAutoScale);
    void setAcquisition(VexaAcquisition *acquisition);
    // The camera's latest frame reached the view; the frame picture arrives with the view's own drawing.
    void updateImageFromAcquisition(bool autoScaled);

private:
    double m_min = 0;
    double m_max = 0;
    bool m_fromAutoScale = false;
    QPointer<VexaAcquisition> m_acquisition;
    int m_frameUpdates = 0;
};
