/*
 * Turns a string with TeX-like math between dollar signs into a tree of nodes, measures that tree
 * and paints it with QPainter. The parser walks the text once and builds rows, fractions, scripts,
 * roots, colours and brackets. The tree holds no sizes or positions, so Layout works these out
 * anew for each size query and each paint. Measuring and drawing repeat the same spacing formulas,
 * so a change to one has to be made in the other or content will overlap or leave its box. The
 * label widget parses when its text is set, reports the measured size to the layout system and
 * draws the tree in its paint event.
 */
#include "views/ui/VexaMathText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Applied once per nesting level: a script of a script is drawn at 0.7 * 0.7 = 0.49 of the base
// size.
constexpr double ScriptScale = 0.7;
constexpr int Padding = 2;

// Maps command names without the backslash to characters. The table is built on the first call and
// shared afterwards.
const QHash<QString, QChar> &greekLetters()
{
    static const QHash<QString, QChar> letters = [] {
        QHash<QString, QChar> h;
        const char *const lower[] = {"alpha", "beta",  "gamma",  "delta",   "epsilon", "zeta", "eta",     "theta",
                                     "iota",  "kappa", "lambda", "mu",      "nu",      "xi",   "omicron", "pi",
                                     "rho",   "sigma", "tau",    "upsilon", "phi",     "chi",  "psi",     "omega"};
        // rho (i = 16) gives U+03C1, sigma (i = 17) skips to U+03C3 and omega (i = 23) ends at
        // U+03C9. The capitals have the same gap at U+03A2, so one offset serves both cases.
        for (int i = 0; i < 24; ++i) {
            // Final sigma sits at U+03C2, so the later letters are one further on.
            const ushort offset = ushort(i < 17 ? i : i + 1);
            h.insert(QLatin1String(lower[i]), QChar(ushort(0x03B1 + offset)));
            QString upper = QLatin1String(lower[i]);
            upper[0] = upper[0].toUpper();
            h.insert(upper, QChar(ushort(0x0391 + offset)));
        }
        h.insert(QStringLiteral("cdot"), QChar(0x22C5));
        h.insert(QStringLiteral("times"), QChar(0x00D7));
        h.insert(QStringLiteral("pm"), QChar(0x00B1));
        h.insert(QStringLiteral("leq"), QChar(0x2264));
        h.insert(QStringLiteral("geq"), QChar(0x2265));
        h.insert(QStringLiteral("neq"), QChar(0x2260));
        return h;
    }();
    return letters;
}

bool isFunctionName(const QString &word)
{
    static const QStringList names = {QStringLiteral("log"), QStringLiteral("ln"),  QStringLiteral("exp"),
                                      QStringLiteral("sin"), QStringLiteral("cos"), QStringLiteral("tan")};
    return names.contains(word);
}
} // namespace

// One element of the parsed formula. Which fields count depends on kind, and Layout indexes
// children without checking, so the parser must fill in the full number of children for each kind.
struct VexaMathText::Node {
    enum Kind { Row, Text, Frac, Scripts, Sqrt, Color, Delimited, Space };
    Kind kind = Row;
    QString text;                                // Text: the characters; Delimited: open and close characters
    bool italic = false;                         // Text
    bool sans = false;                           // Text inside \sf
    bool op = false;                             // Text: an operator, spaced on both sides
    QColor color;                                // Color
    // For Scripts a missing sub or sup is an empty Row, not a null pointer; its zero width tells
    // Layout to ignore it.
    std::vector<std::shared_ptr<Node>> children; // Row, Frac (num, den), Scripts (base, sub, sup), Sqrt, Color

    // Extents around the baseline: ascent counts upwards and descent downwards, so the height is
    // ascent + descent.
    struct Box {
        double width = 0, ascent = 0, descent = 0;
    };
};

namespace {
using Node = VexaMathText::Node;
using NodePtr = std::shared_ptr<Node>;
using Box = Node::Box;

NodePtr makeNode(Node::Kind kind)
{
    auto n = std::make_shared<Node>();
    n->kind = kind;
    return n;
}

// Recursive descent over a single cursor, i, which the methods share. Each method leaves i at the
// first character it did not consume. Malformed input raises no error; it ends up as literal text
// or empty rows.
class Parser {
public:
    explicit Parser(const QString &text) : s(text) {}

    // Splits the text at dollar signs: outside them characters are collected into one upright text
    // node, inside them parseRow takes over. "a $b$ c" gives the text "a ", a math row and the
    // text " c". A formula without its closing dollar runs to the end of the text.
    NodePtr parseDocument()
    {
        auto row = makeNode(Node::Row);
        QString plain;
        auto flush = [&] {
            if (plain.isEmpty())
                return;
            auto t = makeNode(Node::Text);
            t->text = plain;
            row->children.push_back(t);
            plain.clear();
        };
        while (i < s.size()) {
            if (s[i] == QLatin1Char('$')) {
                flush();
                ++i;
                row->children.push_back(parseRow(QLatin1Char('$'), false));
                if (i < s.size() && s[i] == QLatin1Char('$'))
                    ++i;
            } else {
                plain += s[i++];
            }
        }
        flush();
        return row;
    }

private:
    // Collects atoms until end, which is left for the caller to step over. Spaces yield no atom,
    // so "a b" and "ab" are set equally tight.
    NodePtr parseRow(QChar end, bool sans)
    {
        auto row = makeNode(Node::Row);
        while (i < s.size() && s[i] != end) {
            if (end == QLatin1Char('$') && s[i] == QLatin1Char('}')) {
                ++i; // a stray closing brace
                continue;
            }
            // Stops before \right without consuming it, whatever end the row was given; the \left
            // branch of parseCommand then steps over its six characters.
            if (s.midRef(i, 6) == QLatin1String("\\right"))
                break;
            NodePtr atom = parseAtom(sans);
            if (!atom)
                continue;
            attachScripts(atom, sans);
            row->children.push_back(atom);
        }
        return row;
    }

    // Reads the argument of a command or script: a braced row, or else a single atom. An atom is a
    // whole run of letters or digits, so "x^10" raises both digits and "\frac12" takes 12 as its
    // numerator.
    NodePtr parseGroup(bool sans)
    {
        skipSpaces();
        if (i < s.size() && s[i] == QLatin1Char('{')) {
            ++i;
            NodePtr row = parseRow(QLatin1Char('}'), sans);
            if (i < s.size() && s[i] == QLatin1Char('}'))
                ++i;
            return row;
        }
        // Spaces are already skipped, so null here means the text has ended; the empty row spares
        // callers a null check.
        NodePtr atom = i < s.size() ? parseAtom(sans) : nullptr;
        return atom ? atom : makeNode(Node::Row);
    }

    QString readWord()
    {
        QString word;
        while (i < s.size() && s[i].isLetter())
            word += s[i++];
        return word;
    }

    void skipSpaces()
    {
        while (i < s.size() && s[i].isSpace())
            ++i;
    }

    // Wraps atom in a Scripts node when _ or ^ follows it directly; with a space in between the
    // sign is parsed as an ordinary character.
    void attachScripts(NodePtr &atom, bool sans)
    {
        NodePtr sub, sup;
        // The loop accepts both scripts in either order, so "x_i^2" and "x^2_i" give the same
        // node. If one kind is repeated, the last one wins.
        while (i < s.size() && (s[i] == QLatin1Char('_') || s[i] == QLatin1Char('^'))) {
            const bool isSub = s[i] == QLatin1Char('_');
            ++i;
            (isSub ? sub : sup) = parseGroup(sans);
        }
        if (!sub && !sup)
            return;
        auto scripts = makeNode(Node::Scripts);
        scripts->children = {atom, sub ? sub : makeNode(Node::Row), sup ? sup : makeNode(Node::Row)};
        atom = scripts;
    }

    NodePtr text(const QString &t, bool italic, bool sans, bool op = false)
    {
        auto n = makeNode(Node::Text);
        n->text = t;
        // Sans text stays upright, even for variables that would otherwise be italic.
        n->italic = italic && !sans;
        n->sans = sans;
        n->op = op;
        return n;
    }

    // Needs i to be inside the text. It consumes at least one character even when it returns null
    // for a space, which is what keeps the loop in parseRow moving forward.
    NodePtr parseAtom(bool sans)
    {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            return nullptr;
        }
        if (c == QLatin1Char('{')) {
            return parseGroup(sans);
        }
        if (c == QLatin1Char('\\'))
            return parseCommand(sans);
        if (c.isLetter()) {
            QString word;
            while (i < s.size() && s[i].isLetter())
                word += s[i++];
            // The whole run must match: "log x" gives an upright function name, while "logx" is
            // one italic run.
            if (isFunctionName(word))
                return text(word, false, sans);
            // Letters of a run are separate variables; one node keeps their kerning.
            return text(word, true, sans);
        }
        if (c.isDigit() || c == QLatin1Char('.')) {
            QString number;
            while (i < s.size() && (s[i].isDigit() || s[i] == QLatin1Char('.')))
                number += s[i++];
            return text(number, false, sans);
        }
        ++i;
        // The hyphen becomes the true minus sign U+2212. It counts as an operator wherever it
        // stands, so a leading minus gets space on both sides as well.
        if (c == QLatin1Char('-'))
            return text(QString(QChar(0x2212)), false, sans, true);
        if (c == QLatin1Char('+') || c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return text(QString(c), false, sans, true);
        return text(QString(c), false, sans);
    }

    NodePtr parseCommand(bool sans)
    {
        ++i; // the backslash
        // A backslash before a non-letter is either a small space or an escape that shows the
        // character itself, so "\$" puts a dollar into a formula without ending it.
        if (i < s.size() && !s[i].isLetter()) {
            const QChar c = s[i++];
            if (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char(' '))
                return makeNode(Node::Space);
            return text(QString(c), false, sans);
        }
        // The name takes in all letters that follow, so "\alpha x" finds the Greek letter but
        // "\alphax" looks up the unknown name "alphax".
        const QString name = readWord();
        if (name == QLatin1String("frac")) {
            auto n = makeNode(Node::Frac);
            // The calls must stay in this order, as each moves the cursor: the first group is the
            // numerator, the second the denominator.
            n->children.push_back(parseGroup(sans));
            n->children.push_back(parseGroup(sans));
            return n;
        }
        if (name == QLatin1String("sqrt")) {
            auto n = makeNode(Node::Sqrt);
            n->children.push_back(parseGroup(sans));
            return n;
        }
        // Affects only the next group or atom, not the rest of the enclosing row; groups nested
        // inside it inherit the sans flag.
        if (name == QLatin1String("sf") || name == QLatin1String("mathsf") || name == QLatin1String("textsf"))
            return parseGroup(true);
        if (name == QLatin1String("textcolor") || name == QLatin1String("color")) {
            skipSpaces();
            QString colourName;
            if (i < s.size() && s[i] == QLatin1Char('{')) {
                ++i;
                while (i < s.size() && s[i] != QLatin1Char('}'))
                    colourName += s[i++];
                ++i;
            }
            auto n = makeNode(Node::Color);
            // An unknown colour name leaves the colour invalid, and drawing then keeps the
            // surrounding one. Only the group or atom after the name is coloured.
            n->color = QColor(colourName.trimmed());
            n->children.push_back(parseGroup(sans));
            return n;
        }
        if (name == QLatin1String("left")) {
            auto n = makeNode(Node::Delimited);
            skipSpaces();
            QString open = i < s.size() ? QString(s[i++]) : QString();
            // No closing character is set here, so the row normally ends at \right. Nested pairs
            // match up because the inner call consumes its own \right first; without any \right
            // the row runs to the end of the text.
            NodePtr inner = parseRow(QChar(0), sans);
            QString close;
            if (s.midRef(i, 6) == QLatin1String("\\right")) {
                i += 6;
                skipSpaces();
                close = i < s.size() ? QString(s[i++]) : QString();
            }
            // A dot stands for an invisible delimiter and is stored as a space, which draw leaves
            // blank: "\left( a \right." stores "( ". A missing \right is treated the same way.
            n->text = (open == QLatin1String(".") ? QString(QLatin1Char(' ')) : open) +
                      (close == QLatin1String(".") || close.isEmpty() ? QString(QLatin1Char(' ')) : close);
            n->children.push_back(inner);
            return n;
        }
        const auto &letters = greekLetters();
        const auto found = letters.find(name);
        if (found != letters.end()) {
            // The suffix test covers leq, geq and neq; no Greek name in the table ends in "eq". Of
            // the rest, lowercase letters are italic and capitals upright.
            const bool op = name == QLatin1String("cdot") || name == QLatin1String("times") ||
                            name == QLatin1String("pm") || name.endsWith(QLatin1String("eq"));
            return text(QString(found.value()), !op && found.value().isLower(), sans, op);
        }
        if (isFunctionName(name))
            return text(name, false, sans);
        // An unknown command is shown as typed, backslash included.
        return text(QLatin1Char('\\') + name, false, sans);
    }

    // Held by reference, so the string must outlive the parser. The nodes copy their characters
    // and do not depend on it afterwards.
    const QString &s;
    int i = 0;
};

// Computes boxes and paints for one device. Nothing is cached: draw measures its subtree again at
// every level, so the cost grows with nesting depth.
struct Layout {
    const QPaintDevice *device;
    double baseSize;

    QFont font(double size, const Node &n) const
    {
        QFont f = n.sans ? QFont(QStringLiteral("Sans Serif")) : QFont(QStringLiteral("Serif"));
        f.setPointSizeF(size);
        f.setItalic(n.italic);
        return f;
    }
    // Metrics depend on the resolution of the device, so measuring should use the one that is
    // painted on. Without a device Qt's default metrics apply.
    QFontMetricsF metrics(const QFont &f) const
    {
        return device ? QFontMetricsF(f, const_cast<QPaintDevice *>(device)) : QFontMetricsF(f);
    }
    // The height of the fraction bar and of the centre of operators above the baseline.
    double axis(double size) const
    {
        QFont f(QStringLiteral("Serif"));
        f.setPointSizeF(size);
        return metrics(f).xHeight() / 2;
    }
    double opSpace(double size) const { return size * 0.25; }

    // Returns the space a node takes up at the given size, without painting. An empty row measures
    // zero in all directions.
    Box measure(const Node &n, double size) const
    {
        Box b;
        switch (n.kind) {
        case Node::Space:
            b.width = size * 0.2;
            break;
        case Node::Text: {
            const QFontMetricsF fm = metrics(font(size, n));
            b.width = fm.horizontalAdvance(n.text) + (n.op ? 2 * opSpace(size) : 0);
            // Italic glyphs lean past their advance; leave room so they are not clipped.
            if (n.italic)
                b.width += fm.averageCharWidth() * 0.15;
            // These are the font's heights, not those of the glyphs in the text, so text in the
            // same font and size has the same height whatever its letters.
            b.ascent = fm.ascent();
            b.descent = fm.descent();
            break;
        }
        case Node::Row:
            for (const auto &c : n.children) {
                const Box cb = measure(*c, size);
                b.width += cb.width;
                b.ascent = std::max(b.ascent, cb.ascent);
                b.descent = std::max(b.descent, cb.descent);
            }
            break;
        case Node::Color:
            b = measure(*n.children[0], size);
            break;
        // With size 20 the parts are set at 17 and the gap is 3. Taking an axis of 5 and parts
        // with ascent 14 and descent 4, the ascent is 5 + 3 + 18 = 26 and the descent -5 + 3 + 18
        // = 16. The descent subtracts the axis because the bar lies above the baseline.
        case Node::Frac: {
            const double s = size * 0.85;
            const Box num = measure(*n.children[0], s), den = measure(*n.children[1], s);
            const double gap = size * 0.15;
            b.width = std::max(num.width, den.width) + size * 0.4;
            b.ascent = axis(size) + gap + num.descent + num.ascent;
            b.descent = -axis(size) + gap + den.ascent + den.descent;
            break;
        }
        // Both scripts start at the same x, so only the wider one adds to the width. The
        // zero-width tests keep an absent script from stretching the box; the shifts must equal
        // those in draw.
        case Node::Scripts: {
            const Box base = measure(*n.children[0], size);
            const double s = size * ScriptScale;
            const Box sub = measure(*n.children[1], s), sup = measure(*n.children[2], s);
            const double subShift = base.descent * 0.3 + sub.ascent * 0.5;
            const double supShift = base.ascent * 0.5;
            b.width = base.width + std::max(sub.width, sup.width) + size * 0.05;
            b.ascent = std::max(base.ascent, sup.width > 0 ? supShift + sup.ascent : 0.0);
            b.descent = std::max(base.descent, sub.width > 0 ? subShift + sub.descent : 0.0);
            break;
        }
        // Of the extra 0.9 of width, 0.8 lies left of the content for the hook and 0.1 to its
        // right.
        case Node::Sqrt: {
            const Box inner = measure(*n.children[0], size);
            b.width = inner.width + size * 0.9;
            b.ascent = inner.ascent + size * 0.25;
            b.descent = inner.descent + size * 0.05;
            break;
        }
        // Each bracket gets 0.4 of the size or 18% of the content height, whichever is larger. At
        // size 10, content 20 high gives max(4, 3.6) = 4, and content 40 high gives 7.2.
        case Node::Delimited: {
            const Box inner = measure(*n.children[0], size);
            const double h = inner.ascent + inner.descent;
            b.width = inner.width + 2 * std::max(size * 0.4, h * 0.18);
            b.ascent = inner.ascent + size * 0.05;
            b.descent = inner.descent + size * 0.05;
            break;
        }
        }
        return b;
    }

    // Paints the node with its left edge at x and returns its right edge, which a Row uses as the
    // start of the next child. The colour travels down as an argument, so a coloured group does
    // not affect what follows it.
    double draw(QPainter &p, const Node &n, double size, double x, double baseline, const QColor &color) const
    {
        const Box b = measure(n, size);
        switch (n.kind) {
        case Node::Space:
            break;
        case Node::Text: {
            p.setFont(font(size, n));
            p.setPen(color);
            p.drawText(QPointF(x + (n.op ? opSpace(size) : 0), baseline), n.text);
            break;
        }
        case Node::Row: {
            double cx = x;
            for (const auto &c : n.children)
                cx = draw(p, *c, size, cx, baseline, color);
            break;
        }
        case Node::Color:
            draw(p, *n.children[0], size, x, baseline, n.color.isValid() ? n.color : color);
            break;
        // Both parts are centred over the full width. With the numbers from measure, the
        // numerator's baseline is 5 + 3 + 4 = 12 above the main one, so its top is 26 above and
        // exactly meets the measured ascent.
        case Node::Frac: {
            const double s = size * 0.85;
            const Box num = measure(*n.children[0], s), den = measure(*n.children[1], s);
            const double gap = size * 0.15;
            const double barY = baseline - axis(size);
            p.setPen(QPen(color, std::max(1.0, size / 16)));
            p.drawLine(QPointF(x + size * 0.1, barY), QPointF(x + b.width - size * 0.1, barY));
            draw(p, *n.children[0], s, x + (b.width - num.width) / 2, barY - gap - num.descent, color);
            draw(p, *n.children[1], s, x + (b.width - den.width) / 2, barY + gap + den.ascent, color);
            break;
        }
        case Node::Scripts: {
            const Box base = measure(*n.children[0], size);
            const double s = size * ScriptScale;
            const Box sub = measure(*n.children[1], s);
            // The base is drawn first because its right edge gives the x shared by both scripts.
            const double cx = draw(p, *n.children[0], size, x, baseline, color) + size * 0.05;
            draw(p, *n.children[1], s, cx, baseline + base.descent * 0.3 + sub.ascent * 0.5, color);
            draw(p, *n.children[2], s, cx, baseline - base.ascent * 0.5, color);
            break;
        }
        case Node::Sqrt: {
            const Box inner = measure(*n.children[0], size);
            // Moved down by one unit so that the stroke of the top line stays within the measured
            // box.
            const double top = baseline - b.ascent + 1;
            const double bottom = baseline + b.descent;
            const double mid = baseline - axis(size);
            QPainterPath sign;
            sign.moveTo(x + size * 0.05, mid);
            sign.lineTo(x + size * 0.25, mid - size * 0.1);
            sign.lineTo(x + size * 0.45, bottom);
            sign.lineTo(x + size * 0.75, top);
            sign.lineTo(x + b.width - size * 0.05, top);
            p.setPen(QPen(color, std::max(1.0, size / 16)));
            p.setBrush(Qt::NoBrush);
            p.drawPath(sign);
            draw(p, *n.children[0], size, x + size * 0.8, baseline, color);
            Q_UNUSED(inner)
            break;
        }
        case Node::Delimited: {
            const Box inner = measure(*n.children[0], size);
            // Recovers the bracket width chosen in measure, which added it twice.
            const double dw = (b.width - inner.width) / 2;
            const double top = baseline - b.ascent, bottom = baseline + b.descent;
            p.setPen(QPen(color, std::max(1.0, size / 16)));
            p.setBrush(Qt::NoBrush);
            // Parentheses are curves stretched over the full height of the content; other
            // delimiters are ordinary glyphs at text size on the baseline, and a space draws
            // nothing.
            auto bracket = [&](QChar c, double left) {
                // The content may have changed the pen's colour.
                p.setPen(QPen(color, std::max(1.0, size / 16)));
                p.setBrush(Qt::NoBrush);
                if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
                    const bool curveLeft = c == QLatin1Char('(');
                    QPainterPath path;
                    const double x0 = curveLeft ? left + dw * 0.75 : left + dw * 0.25;
                    const double x1 = curveLeft ? left + dw * 0.15 : left + dw * 0.85;
                    path.moveTo(x0, top);
                    path.quadTo(x1, (top + bottom) / 2, x0, bottom);
                    p.drawPath(path);
                } else if (c != QLatin1Char(' ')) {
                    QFont f(QStringLiteral("Serif"));
                    f.setPointSizeF(size);
                    p.setFont(f);
                    p.drawText(QPointF(left, baseline), QString(c));
                }
            };
            bracket(n.text.at(0), x);
            draw(p, *n.children[0], size, x + dw, baseline, color);
            bracket(n.text.at(1), x + dw + inner.width);
            break;
        }
        }
        return x + b.width;
    }
};
} // namespace

// Starts with an empty row, so size and draw work before anything has been parsed.
VexaMathText::VexaMathText() : m_root(makeNode(Node::Row)) {}

VexaMathText::~VexaMathText() = default;

// Zero, negative and NaN sizes are ignored and the previous size stays. The text need not be
// parsed again, because the tree stores no sizes.
void VexaMathText::setFontSize(double points)
{
    if (points > 0)
        m_fontSize = points;
}

// Replaces the previous tree completely. The parser lives only for this call, which keeps its
// reference to text valid.
void VexaMathText::parse(const QString &text)
{
    Parser parser(text);
    m_root = parser.parseDocument();
}

QSizeF VexaMathText::size(const QPaintDevice *device) const
{
    const Box b = Layout{device, m_fontSize}.measure(*m_root, m_fontSize);
    return QSizeF(b.width, b.ascent + b.descent);
}

// Here y is the top edge of the formula, not the baseline, hence the added ascent. The painter's
// state is saved because drawing changes its font, pen, brush and render hints.
void VexaMathText::draw(QPainter &painter, double x, double y) const
{
    const Layout layout{painter.device(), m_fontSize};
    const Box b = layout.measure(*m_root, m_fontSize);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    layout.draw(painter, *m_root, m_fontSize, x, y + b.ascent, m_color);
    painter.restore();
}

VexaMathTextLabel::VexaMathTextLabel(QWidget *parent) : QWidget(parent)
{
    // The fixed vertical policy makes layouts take the height from sizeHint, while the width may
    // vary.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VexaMathTextLabel::setMath(const QString &text, bool doRepaint)
{
    m_text = text;
    m_math.parse(text);
    // Tells the parent layout that sizeHint has changed; without it the label would keep the space
    // of the old formula.
    updateGeometry();
    if (doRepaint)
        repaint();
}

QSize VexaMathTextLabel::sizeHint() const
{
    const QSizeF s = m_math.size(this);
    // Rounds up before adding the padding, so fractional sizes are not cut off: a height of 30.4
    // becomes 31 + 4 = 35.
    return QSize(int(std::ceil(s.width())) + 2 * Padding, int(std::ceil(s.height())) + 2 * Padding);
}

// The same as the hint, so that layouts do not squeeze the label below the size of its formula.
QSize VexaMathTextLabel::minimumSizeHint() const
{
    return sizeHint();
}

void VexaMathTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QSizeF s = m_math.size(this);
    // Left-aligned but centred vertically. At the hinted height of 35, a formula 30.4 high starts
    // at (35 - 30.4) / 2 = 2.3.
    m_math.draw(painter, Padding, (height() - s.height()) / 2);
}
