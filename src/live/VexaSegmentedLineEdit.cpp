/*
 * Edits a name in which numbered parts are coloured and can be stepped. The text is kept
 * HTML-escaped, and segment positions and cursorPosition count in that escaped text. Typing goes
 * through onTextChanged() to parseSegments(), and a step edits the escaped text and then parses it
 * again. Both end in updateHtml(), which rebuilds the document and restores the cursor. Because a
 * redraw itself changes text and cursor, signals are blocked around it, and textChanged is emitted
 * by hand when the plain text differs from what was last announced.
 */
#include "live/VexaSegmentedLineEdit.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// Must agree with toHtmlEscaped(), which replaces just these four characters; otherwise cursor and
// segment positions drift apart.
int escapedLength(QChar c)
{
    switch (c.unicode()) {
    case '&':
        return 5; // &amp;
    case '<':
    case '>':
        return 4; // &lt; &gt;
    case '"':
        return 6; // &quot;
    default:
        return 1;
    }
}

} // namespace

VexaSegmentedLineEdit::VexaSegmentedLineEdit(QWidget *parent) : QTextEdit(parent)
{
    QFont f = font();
    f.setPointSize(20);
    setFont(f);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::NoWrap);
    setAcceptRichText(false);
    connect(this, &QTextEdit::textChanged, this, &VexaSegmentedLineEdit::onTextChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &VexaSegmentedLineEdit::onCursorPositionChanged);
}

const QRegularExpression &VexaSegmentedLineEdit::segmentPattern()
{
    // The prefix must end in a character that is no digit, so the number takes all trailing
    // digits: "a1b07" splits into "a1b" and "07". A part of digits alone is no segment. The
    // underscores are only looked at, not consumed, so neighbouring parts can both match.
    static const QRegularExpression pattern(QStringLiteral("(?<=^|_)([^_]*?[^_\\d])(\\d+)(?=_|$)"));
    return pattern;
}

QVector<VexaSegmentedLineEdit::Segment> VexaSegmentedLineEdit::findSegments(const QString &text)
{
    QVector<Segment> found;
    QRegularExpressionMatchIterator it = segmentPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        Segment s;
        s.whole = m.captured(0);
        s.prefix = m.captured(1);
        // A number too large for an int gives value 0 and fits false, which
        // modifyCurrentSegmentValue() checks before stepping.
        s.value = m.captured(2).toInt(&s.fits);
        s.start = m.capturedStart(0);
        s.end = m.capturedEnd(0);
        s.length = m.capturedLength(0);
        s.numberStart = m.capturedStart(2);
        s.numberEnd = m.capturedEnd(2);
        s.numberLength = m.capturedLength(2);
        found.append(s);
    }
    return found;
}

int VexaSegmentedLineEdit::plainToEscaped(int plainPosition) const
{
    // In "a&b" the plain position 2, behind the ampersand, becomes 1 + 5 = 6. A position past the
    // end counts as the end.
    const QString plain = toPlainText();
    int escaped = 0;
    for (int i = 0; i < plainPosition && i < plain.size(); ++i)
        escaped += escapedLength(plain.at(i));
    return escaped;
}

int VexaSegmentedLineEdit::escapedToPlain(int escapedPosition) const
{
    const QString plain = toPlainText();
    int escaped = 0;
    int i = 0;
    // Reverses plainToEscaped(); a position inside an entity moves on to the character behind it.
    for (; i < plain.size() && escaped < escapedPosition; ++i)
        escaped += escapedLength(plain.at(i));
    return i;
}

void VexaSegmentedLineEdit::onTextChanged()
{
    // Set while updateHtml() emits textChanged itself; without this the redraw would start another
    // parse.
    if (updating)
        return;
    // The listeners hear this change from the signal that called here.
    announcedText = toPlainText();
    escapedText = announcedText.toHtmlEscaped();
    parseSegments();
}

void VexaSegmentedLineEdit::onCursorPositionChanged()
{
    cursorPosition = plainToEscaped(textCursor().position());
    updateCurrentSegment();
}

void VexaSegmentedLineEdit::parseSegments()
{
    const int remembered = currentSegmentIndex;
    const int oldCount = segments.size();
    // updateHtml() cuts escapedText at the segment positions, so the old segments must go before
    // the changed text is drawn.
    segments.clear();
    currentSegmentIndex = -1;
    updateHtml();
    segments = findSegments(escapedText);
    // With nothing current the last segment is chosen. If the last one was current and the count
    // changed, the new last one takes over: typing "_x3" behind "leaf12" moves from segment 0 to
    // 1. Otherwise the index stays, or becomes -1 when it no longer exists.
    if (remembered < 0 || (segments.size() != oldCount && remembered == oldCount - 1))
        currentSegmentIndex = segments.size() - 1;
    else
        currentSegmentIndex = remembered < segments.size() ? remembered : -1;
    updateHtml();
}

void VexaSegmentedLineEdit::setCurrentSegment(int index)
{
    if (index != currentSegmentIndex)
        currentSegmentIndex = index >= 0 && index < segments.size() ? index : -1;
    updateHtml();
}

void VexaSegmentedLineEdit::updateCurrentSegment()
{
    if (segments.isEmpty())
        return;
    for (int i = 0; i < segments.size(); ++i) {
        // Both edges count as inside, so a cursor right behind the number still selects it.
        // Segments have at least an underscore between them, so no position fits two. A cursor
        // outside them all leaves the current segment as it was.
        if (segments[i].start <= cursorPosition && cursorPosition <= segments[i].end) {
            if (i != currentSegmentIndex)
                currentSegmentIndex = i;
            updateHtml();
            return;
        }
    }
}

void VexaSegmentedLineEdit::setCurrentSegmentValue(int value)
{
    if (currentSegmentIndex < 0)
        return;
    // A copy, because parseSegments() clears the list it comes from.
    const Segment current = segments[currentSegmentIndex];
    // Values below 1 become 1, and the old width is the least width: "009" set to 10 gives "010",
    // while "99" set to 100 grows to "100".
    QString number = QString::number(value < 1 ? 1 : value);
    if (number.size() < current.numberLength)
        number = number.rightJustified(current.numberLength, QLatin1Char('0'));
    escapedText.replace(current.numberStart, current.numberLength, number);
    const int remembered = currentSegmentIndex;
    parseSegments();
    if (currentSegmentIndex != remembered)
        currentSegmentIndex = remembered < segments.size() ? remembered : -1;
    updateHtml();
    if (currentSegmentIndex >= 0) {
        QTextCursor cursor = textCursor();
        // The cursor goes behind the number, whose end may have moved: "leaf9" ends at 5, "leaf10"
        // at 6. With signals blocked onCursorPositionChanged() does not run, so cursorPosition is
        // set by hand below.
        const bool blocked = blockSignals(true);
        cursor.setPosition(escapedToPlain(segments[currentSegmentIndex].numberEnd));
        setTextCursor(cursor);
        blockSignals(blocked);
        cursorPosition = segments[currentSegmentIndex].numberEnd;
    }
}

void VexaSegmentedLineEdit::modifyCurrentSegmentValue(int difference)
{
    if (currentSegmentIndex < 0)
        return;
    const Segment &current = segments[currentSegmentIndex];
    // A number that does not fit an int, or a step past the largest one, would come out as another number.
    const qint64 next = qint64(current.value) + difference;
    if (!current.fits || next > std::numeric_limits<int>::max())
        return;
    // The lower bound only keeps the narrowing to int valid; setCurrentSegmentValue() then raises
    // anything below 1, so stepping down from 1 stays at 1.
    setCurrentSegmentValue(int(qMax<qint64>(next, std::numeric_limits<int>::min())));
}

void VexaSegmentedLineEdit::updateHtml()
{
    // HTML would fold runs of blanks and drop a trailing one while the user types it; non-breaking blanks read
    // back as plain ones.
    const auto keepBlanks = [](QString piece) { return piece.replace(QLatin1Char(' '), QStringLiteral("&nbsp;")); };
    QString html;
    int done = 0;
    // A disabled editor colours no segment; the whole text is then added after the loop in one
    // piece.
    if (isEnabled()) {
        for (int i = 0; i < segments.size(); ++i) {
            const Segment &s = segments[i];
            // Adds the text between segments. "sample_leaf12_x3" is built from "sample_", the
            // coloured "leaf12", "_" and the coloured "x3".
            html += keepBlanks(escapedText.mid(done, s.start - done));
            html += QStringLiteral("<font color=\"%1\">%2</font>")
                        .arg(i == currentSegmentIndex ? QStringLiteral("#0F0") : QStringLiteral("#F00"),
                             keepBlanks(s.whole));
            done = s.end;
        }
    }
    html += keepBlanks(escapedText.mid(done));
    const bool blocked = blockSignals(true);
    const QTextCursor before = textCursor();
    const int selectionStart = before.selectionStart();
    const int selectionEnd = before.selectionEnd();
    const int position = before.position();
    const QColor text = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    // The name goes in with the last arg() call, so a "%1" typed into it is not taken for a
    // placeholder. setHtml() also resets the cursor, hence the positions saved above.
    setHtml(QStringLiteral("<p style=\"font-size: %1pt; color: %2;\">%3</p>")
                .arg(font().pointSize())
                .arg(text.name(), html));
    QTextCursor after(document());
    // The character count includes the closing paragraph mark, so the last valid cursor position
    // is one less.
    const int last = document()->characterCount() - 1;
    if (selectionStart == selectionEnd) {
        after.setPosition(qBound(0, position, last));
    } else if (position == selectionEnd) {
        // The anchor is set first and the moving end second, so a selection keeps its direction
        // and Shift with an arrow key goes on from the same end.
        after.setPosition(qBound(0, selectionStart, last));
        after.setPosition(qBound(0, selectionEnd, last), QTextCursor::KeepAnchor);
    } else {
        after.setPosition(qBound(0, selectionEnd, last));
        after.setPosition(qBound(0, selectionStart, last), QTextCursor::KeepAnchor);
    }
    setTextCursor(after);
    blockSignals(blocked);
    const QString plain = toPlainText();
    if (plain == announcedText)
        return;
    // Stored before the signal, so a redraw caused by a listener does not announce the same text
    // again.
    announcedText = plain;
    updating = true;
    emit textChanged();
    updating = false;
}

QSize VexaSegmentedLineEdit::sizeHint() const
{
    // The height of one line with its frame and margins; the Fixed vertical policy makes this the
    // editor's height.
    const QMargins m = contentsMargins();
    const double h = m.top() + m.bottom() + 2 * frameWidth() + QFontMetricsF(font()).lineSpacing() +
                     2 * document()->documentMargin();
    return QSize(minimumWidth(), int(h));
}

QSize VexaSegmentedLineEdit::minimumSizeHint() const
{
    return sizeHint();
}

void VexaSegmentedLineEdit::wheelEvent(QWheelEvent *event)
{
    setFocus(Qt::OtherFocusReason);
    // The cursor moves to the character under the mouse, so the segment there becomes current and
    // is the one stepped. Between segments the earlier current one is stepped. Each event counts
    // as one step, however far the wheel turned.
    QTextCursor cursor = cursorForPosition(event->position().toPoint());
    const bool blocked = blockSignals(true);
    setTextCursor(cursor);
    blockSignals(blocked);
    cursorPosition = plainToEscaped(cursor.position());
    updateCurrentSegment();
    modifyCurrentSegmentValue(event->angleDelta().y() < 0 ? -1 : 1);
    event->accept();
}

void VexaSegmentedLineEdit::resizeEvent(QResizeEvent *)
{
    updateGeometry();
    updateHtml();
}

void VexaSegmentedLineEdit::keyPressEvent(QKeyEvent *event)
{
    // Enter would break the single line, and Up and Down are kept for stepping, which happens in
    // keyReleaseEvent().
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
        event->accept();
        return;
    default:
        QTextEdit::keyPressEvent(event);
    }
}

void VexaSegmentedLineEdit::keyReleaseEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        modifyCurrentSegmentValue(1);
        event->accept();
        return;
    case Qt::Key_Down:
        modifyCurrentSegmentValue(-1);
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QTextEdit::keyReleaseEvent(event);
    }
}

void VexaSegmentedLineEdit::changeEvent(QEvent *event)
{
    QTextEdit::changeEvent(event);
    // The colours depend on isEnabled(), so the text has to be drawn again.
    if (event->type() == QEvent::EnabledChange)
        updateHtml();
}
