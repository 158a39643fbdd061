/*
 * Shows messages in a read-only panel and turns clicks on their links into a signal. Move, press
 * and release all ask anchorAt, and pressedAnchor carries the link from press to release.
 */
#include "app/VexaLogWidget.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

VexaLogWidget::VexaLogWidget(QWidget *parent) : QPlainTextEdit(parent)
{
    // Comes before the flags below, because setReadOnly sets the interaction flags anew.
    setReadOnly(true);
    setMaximumBlockCount(kMaximumLines);
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

void VexaLogWidget::appendMessage(const QString &html)
{
    appendHtml(html);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString VexaLogWidget::anchorAt(const QPoint &pos) const
{
    // The plain-text layout has no hit test of its own: take the character whose box holds the position, on
    // either side of the nearest cursor position.
    const QTextCursor nearest = cursorForPosition(pos);
    // A point on the right half of character 7 gives position 8; offset 0 tests character 8 and
    // misses, offset -1 finds 7.
    for (int offset : {0, -1}) {
        QTextCursor before(document());
        before.setPosition(qMax(0, nearest.position() + offset));
        QTextCursor after = before;
        if (!after.movePosition(QTextCursor::NextCharacter) || after.block() != before.block())
            continue;
        const QRect start = cursorRect(before);
        const QRect end = cursorRect(after);
        if (pos.x() >= start.left() && pos.x() < end.left() && pos.y() >= start.top() && pos.y() <= start.bottom()) {
            // charFormat describes the character before the cursor, hence after.
            const QTextCharFormat format = after.charFormat();
            return format.isAnchor() ? format.anchorHref() : QString();
        }
    }
    return QString();
}

void VexaLogWidget::mouseMoveEvent(QMouseEvent *event)
{
    viewport()->setCursor(anchorAt(event->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    QPlainTextEdit::mouseMoveEvent(event);
}

void VexaLogWidget::mousePressEvent(QMouseEvent *event)
{
    pressedAnchor = event->button() == Qt::LeftButton ? anchorAt(event->pos()) : QString();
    QPlainTextEdit::mousePressEvent(event);
}

void VexaLogWidget::mouseReleaseEvent(QMouseEvent *event)
{
    // Press and release must meet the same link, so dragging off it cancels the click.
    if (event->button() == Qt::LeftButton && !pressedAnchor.isEmpty() && anchorAt(event->pos()) == pressedAnchor)
        emit linkActivated(pressedAnchor);
    QPlainTextEdit::mouseReleaseEvent(event);
}
