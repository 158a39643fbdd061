#pragma once

#include <QSlider>
#include <QWidgetAction>

// The slider of one cost in the confusion matrix's context menu.
class VexaCostWidget : public QSlider {
    Q_OBJECT

public:
    explicit VexaCostWidget(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) {}
};

// A menu row holding a cost slider: the cost of one (class, decision) entry, or with decision -1 the cost of
// every error of a class. Slider positions 0 to 100 span minimum to maximum.
class VexaCostWidgetAction : public QWidgetAction {
    Q_OBJECT

public:
    VexaCostWidgetAction(int classInd, int decInd, float value, float minimum, float maximum, QObject *parent);

    int classIndex() const { return m_classInd; }
    int decisionIndex() const { return m_decInd; }

signals:
    void classDecEntryCostChanged(int classInd, int decInd, float value);
    void classCostOffsetChanged(int classInd, float value);

public slots:
    void changeConfmatEntryCostValue(int val);
    void changeClassOffsetCostValue(int val);

protected:
    QWidget *createWidget(QWidget *parent) override;

private:
    float costAt(int val) const { return m_minimum + (m_maximum - m_minimum) * (float(val) * 0.01f); }

    int m_classInd;
    int m_decInd;
    float m_value;
    float m_minimum;
    float m_maximum;
};
