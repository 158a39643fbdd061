#pragma once

#include <QString>
#include <QWidget>

// The spectral plot panel: spectra under the cursor and the band picker of the current image; its plot area
// carries its own context menu.
class VexaSpectralPlot : public QWidget {
    Q_OBJECT

public:
    explicit VexaSpectralPlot(QWidget *parent = nullptr);
    QWidget *plotArea() const { return m_plotArea; }
    bool roiMode() const { return m_roiMode; }

signals:
    void currentBandChanged(int band);
    void previewBandsChanged(int red, int green, int blue);
    void bandUnderCursorChanged(QString text);

public slots:
    void switchToROIMode();

private:
    QWidget *m_plotArea = nullptr;
    bool m_roiMode = false;
};
