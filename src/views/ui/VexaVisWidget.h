#pragma once

#include "views/ui/VexaWidgetWithColorMap.h"
#include <QString>

// The visualisation settings panel: the parameters of the current spectral index and the alphas of its overlay.
class VexaVisWidget : public VexaWidgetWithColorMap {
    Q_OBJECT

public:
    explicit VexaVisWidget(QWidget *parent = nullptr);
    void updateColorTable() override;
    int foregroundAlpha() const { return m_foregroundAlpha; }
    int backgroundAlpha() const { return m_backgroundAlpha; }
    int colorTableUpdates = 0;

signals:
    void visAlgUpdated();
    void displayMessage(QString message);
    void foregroundAlphaChanged(int alpha);
    void backgroundAlphaChanged(int alpha);

public slots:
    void setForegroundAlpha(int alpha);
    void setBackgroundAlpha(int alpha);

private:
    int m_foregroundAlpha = 255;
    int m_backgroundAlpha = 63;
};
