#pragma once

#include <QPoint>
#include <QTime>
#include <QToolButton>

class QLayout;

// A tool-bar button that opens a frameless pop-up panel under itself (brush size, transparency, mask dilation).
class VexaToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit VexaToolButton(QWidget *parent = nullptr);

    void setPopupLayout(QLayout *layout);
    void setPopupObjectName(const QString &name);
    QWidget *popupWidget() const { return m_popup; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void aboutToPopup();

public slots:
    void popup();
    void updatePopupGeometry();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // True, with the event taken and the button unchecked, when the pop-up closed so recently that this click is
    // the one that closed it.
    bool swallowClosingClick(QMouseEvent *event);

    QWidget *m_popup = nullptr;
    QPoint m_lastGlobalPos;
    QTime m_hiddenAt;
};
