/*
 * Keeps a checkable button and its Qt::Popup child in step: a click opens the panel, and the
 * panel's show and hide events, seen through an event filter, set and clear the checked state.
 * Hiding also stamps a time, which the press and release handlers compare with the present so that
 * the closing click does not open the panel again. A layout has to be set before a click can show
 * anything.
 */
#include "app/VexaToolButton.h"

#include <QLayout>
#include <QMouseEvent>
#include <QWheelEvent>

VexaToolButton::VexaToolButton(QWidget *parent) : QToolButton(parent)
{
    m_popup = new QWidget(this, Qt::Popup);
    m_popup->hide();
    m_popup->setMouseTracking(true);
    m_popup->installEventFilter(this);
    setCheckable(true);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setMouseTracking(true);
    connect(this, &QToolButton::clicked, this, &VexaToolButton::popup);
}

void VexaToolButton::setPopupLayout(QLayout *layout)
{
    m_popup->setLayout(layout);
}

void VexaToolButton::setPopupObjectName(const QString &name)
{
    m_popup->setObjectName(name);
}

void VexaToolButton::updatePopupGeometry()
{
    QLayout *layout = m_popup->layout();
    if (!layout)
        return;
    // Invalidating first drops the cached sizes, so contents that changed since the last opening
    // are measured anew.
    layout->invalidate();
    layout->activate();
    const int width = layout->minimumSize().width();
    const int height =
        layout->hasHeightForWidth() ? layout->minimumHeightForWidth(width) : layout->minimumSize().height();
    m_popup->setGeometry(QRect(mapToGlobal(rect().bottomLeft()), QSize(width, height)));
}

void VexaToolButton::popup()
{
    if (!m_popup->layout() || m_popup->isVisible())
        return;
    updatePopupGeometry();
    emit aboutToPopup();
    m_popup->show();
}

bool VexaToolButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_popup)
        return QToolButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
        m_lastGlobalPos = static_cast<QMouseEvent *>(event)->globalPos();
        return false;
    case QEvent::Wheel: {
        m_lastGlobalPos = static_cast<QWheelEvent *>(event)->globalPosition().toPoint();
        const QRect button(mapToGlobal(QPoint(0, 0)), size());
        const QRect panel(m_popup->mapToGlobal(QPoint(0, 0)), m_popup->size());
        // A wheel turn over neither the button nor the panel closes the panel and is consumed.
        if (!button.contains(m_lastGlobalPos) && !panel.contains(m_lastGlobalPos)) {
            m_popup->hide();
            return true;
        }
        return false;
    }
    case QEvent::Show:
        setChecked(true);
        return false;
    case QEvent::Hide:
        m_hiddenAt = QTime::currentTime();
        setChecked(false);
        return false;
    default:
        return false;
    }
}

bool VexaToolButton::swallowClosingClick(QMouseEvent *event)
{
    // An invalid time means the panel was never hidden. A hide 20 ms ago swallows the click; one
    // 50 ms ago lets it through.
    if (!m_hiddenAt.isValid() || m_hiddenAt.msecsTo(QTime::currentTime()) >= 50)
        return false;
    event->accept();
    setChecked(false);
    return true;
}

void VexaToolButton::mousePressEvent(QMouseEvent *event)
{
    if (!swallowClosingClick(event))
        QToolButton::mousePressEvent(event);
}

void VexaToolButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (!swallowClosingClick(event))
        QToolButton::mouseReleaseEvent(event);
}
