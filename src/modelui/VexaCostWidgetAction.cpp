/*
 * Maps a cost range onto an integer slider of 0 to 100 and back. The decision index picks, when
 * the slider is built, which slot and so which signal reports its moves; costAt turns the position
 * into the cost sent.
 */
#include "modelui/VexaCostWidgetAction.h"

#include <cmath>

VexaCostWidgetAction::VexaCostWidgetAction(int classInd, int decInd, float value, float minimum, float maximum,
                                           QObject *parent)
    : QWidgetAction(parent), m_classInd(classInd), m_decInd(decInd), m_value(value), m_minimum(minimum),
      m_maximum(maximum)
{
}

QWidget *VexaCostWidgetAction::createWidget(QWidget *parent)
{
    auto *slider = new VexaCostWidget(parent);
    slider->setSingleStep(1);
    slider->setRange(0, 100);
    const float span = m_maximum - m_minimum;
    // With minimum 0, maximum 5 and value 2 the slider starts at 40; an empty range would divide
    // by zero, so it starts at 0. Set before the connections, so that placing the slider reports
    // no cost change.
    slider->setValue(span != 0.0f ? int(std::lround((m_value - m_minimum) * 100.0f / span)) : 0);
    if (m_decInd == -1)
        connect(slider, &QSlider::valueChanged, this, &VexaCostWidgetAction::changeClassOffsetCostValue);
    else
        connect(slider, &QSlider::valueChanged, this, &VexaCostWidgetAction::changeConfmatEntryCostValue);
    return slider;
}

void VexaCostWidgetAction::changeConfmatEntryCostValue(int val)
{
    emit classDecEntryCostChanged(m_classInd, m_decInd, costAt(val));
}

void VexaCostWidgetAction::changeClassOffsetCostValue(int val)
{
    emit classCostOffsetChanged(m_classInd, costAt(val));
}
