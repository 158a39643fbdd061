/*
 * Checks formula rendering through pixels and measured sizes instead of stored reference images.
 * Formulas go through a label that is painted into an image, and the tests compare its pixels with
 * a known colour to see that something was drawn, that nothing is cut off and that highlighting
 * works. Proportions are measured on a bare formula object without painting. The last test saves a
 * sheet of samples for viewing by eye and checks no more than that the save succeeded.
 */
#include "vexa_paths.h"
#include "views/ui/VexaMathText.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {
// Sums the three channel differences so that faint antialiasing is ignored: on white, a grey of
// 235 gives 3 * 20 = 60 and is not ink, while 234 gives 63 and is.
bool isInk(QRgb pixel, QRgb background)
{
    return std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background)) +
               std::abs(qBlue(pixel) - qBlue(background)) >
           60;
}

QImage render(const QString &formula, const QColor &ink = Qt::black)
{
    VexaMathTextLabel label;
    label.getMathText()->setFontSize(12);
    label.getMathText()->setFontColor(ink);
    label.setMath(formula, false);
    // The label gets exactly the size it asks for, so a hint that is too small shows up as ink at
    // the border. The hint is read after the font size and formula are set, since both affect it.
    label.resize(label.sizeHint());
    // A plain widget does not fill its own background. With the fill on, the white Window colour
    // set below becomes the known background that the pixel tests compare with.
    label.setAutoFillBackground(true);
    QPalette palette = label.palette();
    palette.setColor(QPalette::Window, Qt::white);
    label.setPalette(palette);
    return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

class TestMathText : public QObject {
    Q_OBJECT

private slots:
    void formulasFitTheirBox_data();
    void formulasFitTheirBox();
    void highlightAndStructure();
    void screenshots();
};

void TestMathText::formulasFitTheirBox_data()
{
    QTest::addColumn<QString>("formula");
    // One formula of each index kind, as the visualisation algorithms write them.
    const QString a = QStringLiteral("\\sf{500:510}"), b = QStringLiteral("\\sf{520:530}");
    const QString c = QStringLiteral("\\textcolor{cyan}{\\sf{540:550}}"), d = QStringLiteral("\\sf{560}");
    QTest::newRow("A") << QStringLiteral("$I=R_{\\sf{%1}}$").arg(a);
    QTest::newRow("(A-B)/(A+B)") << QStringLiteral("$I=\\frac{R_{%1}-R_{%2}}{R_{%1}+R_{%2}}$").arg(a, b);
    QTest::newRow("1/A-1/B") << QStringLiteral("$I=\\frac{1}{R_{%1}}-\\frac{1}{R_{%2}}$").arg(a, b);
    QTest::newRow("A/B") << QStringLiteral("$I=\\frac{R_{%1}}{R_{%2}}$").arg(a, b);
    // The multi-argument arg() replaces the numbered places in one pass, and a number used twice
    // is filled in both places.
    QTest::newRow("(A-B)/(C+D)") << QStringLiteral("$I=\\frac{R_{%1}-R_{%2}}{R_{%3}+R_{%4}}$").arg(a, b, c, d);
    QTest::newRow("(A+B)/(C+D)") << QStringLiteral("$I=\\frac{R_{%1}+R_{%2}}{R_{%3}+R_{%4}}$").arg(a, b, c, d);
    QTest::newRow("(A-B)/sqrt(A+B)") << QStringLiteral("$I=\\frac{R_{%1}-R_{%2}}{\\sqrt{R_{%1}+R_{%2}}}$").arg(a, b);
    QTest::newRow("(A-B)/(C-B)") << QStringLiteral("$I=\\frac{R_{%1}-R_{%2}}{R_{%3}-R_{%2}}$").arg(a, b, c);
    QTest::newRow("A/(BC)") << QStringLiteral("$I=\\frac{R_{%1}}{R_{%2}R_{%3}}$").arg(a, b, c);
    QTest::newRow("log") << QStringLiteral("$I=log_{10}(\\frac{1.0}{R_{\\sf{%1}}})$").arg(a);
    QTest::newRow("A(1/B-1/C)")
        << QStringLiteral("$I=R_{%1}\\left(\\frac{1}{R_{%2}}-\\frac{1}{R_{%3}}\\right)$").arg(a, b, c);
    QTest::newRow("Greek and operators") << QStringLiteral("$\\lambda_{max}^{2}\\cdot\\Delta\\rho\\times\\alpha$");
    // Text without dollar signs must also be drawn and fit its box.
    QTest::newRow("unmapped") << QStringLiteral("Invalid");
}

void TestMathText::formulasFitTheirBox()
{
    QFETCH(QString, formula);
    const QImage picture = render(formula);
    const QRgb background = qRgb(255, 255, 255);
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += isInk(picture.pixel(x, y), background);
    // Without this check an empty picture would pass the edge tests below.
    QVERIFY2(ink > 20, "the formula left no ink");
    // Glyphs running off any edge would touch the outermost pixels, which the layout keeps clear.
    for (int x = 0; x < picture.width(); ++x) {
        QVERIFY2(!isInk(picture.pixel(x, 0), background), qPrintable(QStringLiteral("top, x %1").arg(x)));
        QVERIFY2(!isInk(picture.pixel(x, picture.height() - 1), background),
                 qPrintable(QStringLiteral("bottom, x %1").arg(x)));
    }
    for (int y = 0; y < picture.height(); ++y) {
        QVERIFY2(!isInk(picture.pixel(0, y), background), qPrintable(QStringLiteral("left, y %1").arg(y)));
        QVERIFY2(!isInk(picture.pixel(picture.width() - 1, y), background),
                 qPrintable(QStringLiteral("right, y %1").arg(y)));
    }
}

void TestMathText::highlightAndStructure()
{
    // Counts pixels close to a colour by turning isInk around. Neutral greys from antialiased
    // black text cannot pass for orange: their summed difference is at least 255, far over the
    // limit of 60.
    auto count = [](const QImage &picture, const QColor &colour) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += !isInk(picture.pixel(x, y), colour.rgb());
        return n;
    };
    const QColor orange(255, 165, 0);
    const QString plain = QStringLiteral("$I=\\frac{R_{\\sf{500}}}{R_{\\sf{520}}}$");
    const QString highlighted = QStringLiteral("$I=\\frac{R_{\\textcolor{orange}{\\sf{500}}}}{R_{\\sf{520}}}$");
    QCOMPARE(count(render(plain), orange), 0);
    QVERIFY(count(render(highlighted), orange) > 5);

    // A fraction stacks its parts; scripts are smaller than their base; a root is wider than what it holds.
    VexaMathText math;
    auto size = [&math](const QString &text) {
        math.parse(text);
        return math.size();
    };
    QVERIFY(size(QStringLiteral("$\\frac{R}{R}$")).height() > 1.5 * size(QStringLiteral("$R$")).height());
    QVERIFY(size(QStringLiteral("$R_{500}$")).width() < size(QStringLiteral("$R500$")).width());
    QVERIFY(size(QStringLiteral("$\\sqrt{R}$")).width() > size(QStringLiteral("$R$")).width());
    // A Greek letter is one glyph, not the letters of its name.
    QVERIFY(size(QStringLiteral("$\\lambda$")).width() < size(QStringLiteral("$lambda$")).width() / 2);
}

void TestMathText::screenshots()
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    const QStringList formulas = {
        QStringLiteral("$I=\\frac{R_{\\sf{670:680}}-R_{\\textcolor{orange}{\\sf{800:810}}}}{R_{\\sf{670:680}}+R_{"
                       "\\textcolor{orange}{\\sf{800:810}}}}$"),
        QStringLiteral("$I=\\frac{R_{\\sf{800}}-R_{\\sf{670}}}{\\sqrt{R_{\\sf{800}}+R_{\\sf{670}}}}$"),
        QStringLiteral("$I=R_{\\sf{700}}\\left(\\frac{1}{R_{\\sf{550}}}-\\frac{1}{R_{\\textcolor{cyan}{\\sf{700}}}}"
                       "\\right)$"),
        QStringLiteral("$I=log_{10}(\\frac{1.0}{R_{\\sf{\\sf{970}}}})$")};
    // Each formula gets a row 60 pixels high, so four make a sheet of 420 by 240. A new QImage
    // holds undefined pixels until it is filled.
    QImage sheet(420, 60 * formulas.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int i = 0; i < formulas.size(); ++i)
        painter.drawImage(10, 60 * i + 5, render(formulas[i]));
    // Painting has to be finished before the image is saved.
    painter.end();
    QVERIFY(sheet.save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/formulas.png")));
}

QTEST_MAIN(TestMathText)
#include "tst_mathtext.moc"
