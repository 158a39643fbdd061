#pragma once

#include "app/VexaToolButton.h"

// A pop-up button that reports the wheel and keys over it and its pop-up, with an alternative behaviour while a
// modifier is held (Control turns the alpha wheel from all classes to the current one).
class VexaEventToolButton : public VexaToolButton {
    Q_OBJECT

public:
    explicit VexaEventToolButton(Qt::KeyboardModifiers mask, QWidget *parent = nullptr);

    bool isAlternative() const { return m_alternative; }
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void eventTriggered(QEvent *event);
    void eventTriggeredNormal(QEvent *event);
    void eventTriggeredAlternative(QEvent *event);
    void switchedToAlternative();
    void switchedToNormal();

public slots:
    void switchToAlternative();
    void switchToNormal();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool masked(Qt::KeyboardModifiers modifiers) const { return m_mask && (modifiers & m_mask); }

    Qt::KeyboardModifiers m_mask;
    bool m_alternative = false;
};
