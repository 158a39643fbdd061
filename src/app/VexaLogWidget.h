#pragma once

#include <QPlainTextEdit>
#include <QString>

class QMouseEvent;
class QPoint;

// The log panel: every user-facing message of the system ends here as an HTML paragraph. Anchors in messages
// are reported through linkActivated so that the window can explain them.
class VexaLogWidget : public QPlainTextEdit {
    Q_OBJECT

public:
    // The lines the panel keeps, oldest dropped first: a live line writes one per object for days, and the
    // panel's memory must not grow with them (a few megabytes at this count).
    static constexpr int kMaximumLines = 5000;

    explicit VexaLogWidget(QWidget *parent = nullptr);

    // Appends html as a new paragraph and scrolls to it, so that the newest message is visible.
    void appendMessage(const QString &html);

    // The link anchor under the last left-button press; empty when the press hit no link or another button.
    QString pressedAnchor;
    // The anchor of the link under a viewport position, or an empty text.
    QString anchorAt(const QPoint &pos) const;

signals:
    void linkActivated(QString anchor);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};
