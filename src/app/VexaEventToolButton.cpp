/*
 * Gives a tool button with a popup a normal and an alternative state, chosen by the keyboard
 * modifiers in its mask. Events on the button and, through the event filter, on its popup drive
 * the switch. Wheel turns over the popup go out as the signal of the current state, and both of
 * these signals also raise the common one.
 */
#include "app/VexaEventToolButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

VexaEventToolButton::VexaEventToolButton(Qt::KeyboardModifiers mask, QWidget *parent)
    : VexaToolButton(parent), m_mask(mask)
{
    connect(this, &VexaEventToolButton::eventTriggeredNormal, this, &VexaEventToolButton::eventTriggered);
    connect(this, &VexaEventToolButton::eventTriggeredAlternative, this, &VexaEventToolButton::eventTriggered);
}

void VexaEventToolButton::switchToAlternative()
{
    // With an empty mask the button stays normal. The signal goes out only on a real change.
    if (!m_alternative && m_mask) {
        m_alternative = true;
        emit switchedToAlternative();
    }
}

void VexaEventToolButton::switchToNormal()
{
    if (m_alternative) {
        m_alternative = false;
        emit switchedToNormal();
    }
}

bool VexaEventToolButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_popup)
        return VexaToolButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (m_mask) {
            if (masked(static_cast<QKeyEvent *>(event)->modifiers()))
                switchToAlternative();
            else
                switchToNormal();
            return true;
        }
        break;
    case QEvent::Wheel: {
        // The base filter goes first: a wheel turn it consumes neither switches the state nor
        // emits a signal.
        if (VexaToolButton::eventFilter(watched, event))
            return true;
        if (masked(static_cast<QWheelEvent *>(event)->modifiers()))
            switchToAlternative();
        if (m_alternative)
            emit eventTriggeredAlternative(event);
        else
            emit eventTriggeredNormal(event);
        return false;
    }
    case QEvent::Hide:
        // Keeps the alternative state from outliving the popup.
        switchToNormal();
        break;
    default:
        break;
    }
    return VexaToolButton::eventFilter(watched, event);
}

void VexaEventToolButton::mousePressEvent(QMouseEvent *event)
{
    if (masked(event->modifiers()))
        switchToAlternative();
    VexaToolButton::mousePressEvent(event);
}

void VexaEventToolButton::mouseMoveEvent(QMouseEvent *event)
{
    m_lastGlobalPos = event->globalPos();
}

void VexaEventToolButton::wheelEvent(QWheelEvent *event)
{
    // A wheel turn on the button only opens the popup and may switch the state; it emits no
    // triggered signal itself.
    if (!m_popup->isVisible())
        popup();
    if (masked(event->modifiers()))
        switchToAlternative();
    event->accept();
}

void VexaEventToolButton::keyReleaseEvent(QKeyEvent *event)
{
    if (!masked(event->modifiers()))
        switchToNormal();
    QToolButton::keyReleaseEvent(event);
}
