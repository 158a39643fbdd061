// The scan-name editor: its segments agree with pcre2grep running the same pattern, and the wheel and the arrow
// keys step the numbered parts with their zero padding.

#include "live/VexaSegmentedLineEdit.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

// Types text into real editor widgets and checks their segments, stepping, colours and change
// signals. One test needs no widget: it matches a fixed list of names with both the editor's
// static matcher and the external pcre2grep program, which must be installed, and compares the two
// outputs line by line. The other tests each build fresh editors through a helper that sends key
// clicks, so no widget state passes from one test to the next. Stepping is table driven: Qt Test
// runs the stepping slot once for each row that its data slot adds, and small action words in the
// row choose the events to send.
class TestSegmentedLineEdit : public QObject {
    Q_OBJECT

private slots:
    void agreesWithPcre2grep();
    void stepping_data();
    void stepping();
    void currentSegmentAndColours();
    void textKeptAsTyped();
    void eachChangeAnnouncedOnce();
};

namespace {

const QStringList corpus = {QStringLiteral("sample_leaf12_x3"),
                            QStringLiteral("scan_12"),
                            QStringLiteral("scan_A12"),
                            QStringLiteral("x1_y2"),
                            QStringLiteral("a_b"),
                            QStringLiteral("12_34"),
                            QStringLiteral("A1_B2"),
                            QStringLiteral("run009"),
                            QStringLiteral("p_q7_r_s88t9"),
                            QStringLiteral("plate_007")};

// Returns the program's output as lines, without the empty piece after the last newline. A program
// that is missing or takes over ten seconds gives one explanatory line instead, which then shows
// up in the failed comparison.
QStringList run(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("pcre2grep"), arguments);
    if (!p.waitForFinished(10000))
        return {QStringLiteral("pcre2grep did not run")};
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An editor shown with text, the cursor at its end, as after typing it.
std::unique_ptr<VexaSegmentedLineEdit> editor(const QString &text)
{
    // The widget has no parent, so the returned pointer is its sole owner.
    auto e = std::make_unique<VexaSegmentedLineEdit>();
    e->resize(400, e->sizeHint().height());
    e->show();
    e->setFocus();
    // Typing instead of setting the text sends each character through the editor's own key and
    // change handling and leaves the cursor at the end.
    QTest::keyClicks(e.get(), text);
    return e;
}

} // namespace

void TestSegmentedLineEdit::agreesWithPcre2grep()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.txt"));
    {
        // The inner block closes the file at its end, so the names are on disk before pcre2grep
        // opens it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QTextStream(&f) << corpus.join(QLatin1Char('\n')) << '\n';
    }
    // The pattern exactly as the editor compiles it.
    const QString pattern = VexaSegmentedLineEdit::segmentPattern().pattern();
    // With --line-offsets each match prints as line:start,length. The second run prints the two
    // capture groups instead, prefix and digits, joined by a bar.
    const QStringList offsets = run({QStringLiteral("--line-offsets"), pattern, path});
    const QStringList parts = run({QStringLiteral("-n"), QStringLiteral("-o1"), QStringLiteral("-o2"),
                                   QStringLiteral("--om-separator=|"), pattern, path});
    QStringList ours, oursParts;
    for (int line = 0; line < corpus.size(); ++line) {
        for (const VexaSegmentedLineEdit::Segment &s : VexaSegmentedLineEdit::findSegments(corpus[line])) {
            // Builds the same text as pcre2grep, with lines counted from 1 and starts from 0: x1
            // in "x1_y2", the fourth name, gives "4:0,2" here and "4:x|1" in the parts list.
            ours << QStringLiteral("%1:%2,%3").arg(line + 1).arg(s.start).arg(s.length);
            oursParts << QStringLiteral("%1:%2|%3")
                             .arg(line + 1)
                             .arg(s.prefix, corpus[line].mid(s.numberStart, s.numberLength));
            // The end is exclusive, and the number always closes its segment.
            QCOMPARE(s.end, s.start + s.length);
            QCOMPARE(s.numberEnd, s.end);
            QCOMPARE(s.whole, corpus[line].mid(s.start, s.length));
        }
    }
    QCOMPARE(ours, offsets);
    QCOMPARE(oursParts, parts);
    // The cases that decide the rule: a bare number has no prefix, and a name without digits has no segment.
    QVERIFY(!ours.join(QLatin1Char(' ')).contains(QStringLiteral("2:")));
    QVERIFY(!ours.join(QLatin1Char(' ')).contains(QStringLiteral("5:")));
    QVERIFY(!ours.join(QLatin1Char(' ')).contains(QStringLiteral("6:")));
}

void TestSegmentedLineEdit::stepping_data()
{
    QTest::addColumn<QString>("text");
    // One or more steps separated by blanks. "set" is followed directly by the value, so "set-4"
    // writes -4; a wheel step may carry "@" and a text position.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("cursorAt"); // -1: not checked
    // The digit count is a minimum width: 09 becomes 10 and 099 becomes 100 within their width,
    // while 99 has to grow to 100.
    QTest::newRow("x09 key up") << "x09"
                                << "keyUp"
                                << "x10" << 3;
    QTest::newRow("x099 wheel up") << "x099"
                                   << "wheelUp"
                                   << "x100" << 4;
    QTest::newRow("x99 key up") << "x99"
                                << "keyUp"
                                << "x100" << 4;
    // Stepping stops at 1, and so does writing a smaller value, with the padding kept: -4 on
    // "x005" gives "x001".
    QTest::newRow("x1 key down stays") << "x1"
                                       << "keyDown"
                                       << "x1" << 2;
    QTest::newRow("x1 wheel down stays") << "x1"
                                         << "wheelDown"
                                         << "x1" << 2;
    QTest::newRow("0 writes 1") << "x5"
                                << "set0"
                                << "x1" << 2;
    QTest::newRow("negative writes 1") << "x005"
                                       << "set-4"
                                       << "x001" << 4;
    QTest::newRow("run9 wheel up") << "run9"
                                   << "wheelUp"
                                   << "run10" << 5;
    QTest::newRow("run009 key up") << "run009"
                                   << "keyUp"
                                   << "run010" << 6;
    QTest::newRow("01 down twice stays") << "a01"
                                         << "keyDown keyDown"
                                         << "a01" << 3;
    QTest::newRow("B2 wheel up under the pointer") << "A1_B2"
                                                   << "wheelUp@4"
                                                   << "A1_B3" << 5;
    // The typing cursor stands in B2, at the end, so this row shows that the pointer's place picks
    // the number and that the cursor then moves there.
    QTest::newRow("A1 wheel up under the pointer") << "A1_B2"
                                                   << "wheelUp@1"
                                                   << "A2_B2" << 2;
    // Positions count plain characters: the ampersand is one, though it takes five in HTML, so the
    // cursor ends at 7.
    QTest::newRow("escaped characters before the segment") << "a&b_x9"
                                                           << "wheelUp@5"
                                                           << "a&b_x10" << 7;
    // 2147483647 is the largest 32-bit int. It can go down but not up, and a number beyond it
    // stays unchanged in both directions.
    QTest::newRow("largest int up stays") << "sample_leaf2147483647"
                                          << "keyUp"
                                          << "sample_leaf2147483647" << -1;
    QTest::newRow("largest int down") << "leaf2147483647"
                                      << "keyDown"
                                      << "leaf2147483646" << 14;
    QTest::newRow("beyond int up stays") << "leaf99999999999"
                                         << "keyUp"
                                         << "leaf99999999999" << -1;
    QTest::newRow("beyond int down stays") << "leaf99999999999"
                                           << "wheelDown"
                                           << "leaf99999999999" << -1;
    QTest::newRow("no segment, nothing") << "scan_12"
                                         << "keyUp"
                                         << "scan_12" << -1;
    QTest::newRow("return does nothing") << "x3"
                                         << "return"
                                         << "x3" << -1;
}

void TestSegmentedLineEdit::stepping()
{
    QFETCH(QString, text);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    auto e = editor(text);
    for (const QString &step : action.split(QLatin1Char(' '))) {
        if (step == QLatin1String("keyUp")) {
            QTest::keyClick(e.get(), Qt::Key_Up);
        } else if (step == QLatin1String("keyDown")) {
            QTest::keyClick(e.get(), Qt::Key_Down);
        } else if (step == QLatin1String("return")) {
            QTest::keyClick(e.get(), Qt::Key_Return);
        } else if (step.startsWith(QLatin1String("set"))) {
            e->setCurrentSegmentValue(step.mid(3).toInt());
        } else {
            // A wheel turn over the character at the given plain position (the end of the text by default).
            const int at =
                step.contains(QLatin1Char('@')) ? step.section(QLatin1Char('@'), 1).toInt() : e->toPlainText().size();
            // A separate cursor on the document, used just to find a pixel position; the editor's
            // own cursor stays where typing left it.
            QTextCursor c(e->document());
            c.setPosition(at);
            // The cursor rectangle lies at the left edge of the character at that position, in
            // viewport coordinates; one pixel to the right puts the pointer on the character
            // itself.
            const QPoint pos = e->cursorRect(c).center() + QPoint(1, 0);
            // 120 is one notch of an ordinary wheel, in eighths of a degree.
            const int delta = step.startsWith(QLatin1String("wheelUp")) ? 120 : -120;
            QWheelEvent wheel(pos, e->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(e->viewport(), &wheel);
        }
    }
    QCOMPARE(e->toPlainText(), expected);
    // A step leaves the cursor at the end of the stepped number.
    QFETCH(int, cursorAt);
    if (cursorAt >= 0)
        QCOMPARE(e->textCursor().position(), cursorAt);
}

void TestSegmentedLineEdit::currentSegmentAndColours()
{
    auto e = editor(QStringLiteral("A1_B2"));
    QCOMPARE(e->segmentList().size(), 2);
    // Segment numbers count from 0, and -1 means that there is none.
    QCOMPARE(e->currentSegmentNumber(), 1); // the last one follows the typing
    const auto html = [&]() { return e->toHtml(); };
    QVERIFY(html().contains(QStringLiteral("#00ff00")) && html().contains(QStringLiteral("#ff0000")));

    // A click into the first segment makes it current; a selection made before a step keeps its direction.
    QTextCursor c = e->textCursor();
    // textCursor() hands out a copy, so a move takes effect only after setTextCursor().
    c.setPosition(1);
    e->setTextCursor(c);
    QCOMPARE(e->currentSegmentNumber(), 0);
    c.setPosition(2);
    // Selects backwards, anchor 2 and position 0. Putting it back as 0 to 2 would cover the same
    // text but swap the end that moves.
    c.setPosition(0, QTextCursor::KeepAnchor);
    e->setTextCursor(c);
    e->setCurrentSegment(0);
    QCOMPARE(e->textCursor().anchor(), 2);
    QCOMPARE(e->textCursor().position(), 0);

    // The cursor right after a segment's last character still counts as inside it.
    c.setPosition(5);
    e->setTextCursor(c);
    QCOMPARE(e->currentSegmentNumber(), 1);

    // Disabled: no segment colours, the disabled text colour; enabled again: colours back.
    e->setEnabled(false);
    QVERIFY(!html().contains(QStringLiteral("#00ff00")));
    QVERIFY(html().contains(e->palette().color(QPalette::Disabled, QPalette::Text).name()));
    e->setEnabled(true);
    QVERIFY(html().contains(QStringLiteral("#00ff00")));

    // An empty text has no segment and stepping does nothing.
    auto empty = editor(QString());
    QCOMPARE(empty->currentSegmentNumber(), -1);
    QTest::keyClick(empty.get(), Qt::Key_Up);
    QCOMPARE(empty->toPlainText(), QString());
}

void TestSegmentedLineEdit::textKeptAsTyped()
{
    // Blanks, a trailing one included, and characters that HTML escapes come back as typed.
    auto e = editor(QStringLiteral("a  b <c> \"d\" & "));
    QCOMPARE(e->toPlainText(), QStringLiteral("a  b <c> \"d\" & "));
    QCOMPARE(e->escapedContent(), e->toPlainText().toHtmlEscaped());
}

// Other listeners hear every change once, a step included, and nothing of a redraw.
void TestSegmentedLineEdit::eachChangeAnnouncedOnce()
{
    auto s = editor(QString());
    // Attached while the editor is still empty, so the count starts at 0 and the seven typed
    // characters give 7.
    QSignalSpy changed(s.get(), &QTextEdit::textChanged);
    QTest::keyClicks(s.get(), QStringLiteral("leaf_x4"));
    QCOMPARE(changed.count(), 7);
    QTest::keyClick(s.get(), Qt::Key_Up);
    QCOMPARE(s->toPlainText(), QStringLiteral("leaf_x5"));
    // Replacing 4 by 5 must arrive as one change, not as a removal followed by an insertion.
    QCOMPARE(changed.count(), 8);
    QTest::keyClick(s.get(), Qt::Key_Backspace);
    QCOMPARE(changed.count(), 9);
    // None of these four calls alters the text. Backspace has left "leaf_x", which has no digits,
    // so the last call asks for a segment that does not exist and must be silent too.
    s->setEnabled(false);
    s->setEnabled(true);
    s->resize(300, s->height());
    s->setCurrentSegment(0);
    QCOMPARE(changed.count(), 9);
}

// Supplies the main function with a QApplication, which widgets need before they can be created.
QTEST_MAIN(TestSegmentedLineEdit)
#include "tst_segmentedlineedit.moc"
