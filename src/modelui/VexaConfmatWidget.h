#pragma once

#include <QString>
#include <QWidget>

#include "models/VexaROC.h"

// A confusion matrix of the classifier's current operating point; its cost and constraint edits go to the window,
// which owns the operating points.
class VexaConfmatWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaConfmatWidget(QWidget *parent = nullptr);
    void setFontSize(int pointSize);
    bool highlightEnabled = false;
    int fontSize() const { return m_fontSize; }

signals:
    void costUpdated(int trueClass, int decision, float cost);
    void opPointUpdated();
    void curopUpdated(VexaROC *roc);
    void highlightSamples();

private:
    int m_fontSize = 9;
};
