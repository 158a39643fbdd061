// Colour maps: built-in tables against numpy interpolation of their stops, the two index ranges, the
// value-to-index rule, the text form and the end-stop override.

#include "views/VexaColorMap.h"
#include "views/VexaValueIndexRule.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

// Checks colour maps without a window, comparing rendered tables with values worked out
// independently. The built-in rows pass the map's own stops to numpy, which interpolates them
// afresh, and the other tests use small maps whose results can be worked out by hand. Tables have
// 256 entries and are fetched per index range: 3..254 leaves room for the special indices of the
// value rule, 1..255 reserves only entry 0. Each test builds its own maps, so the order of the
// tests does not matter.
class TestColorMap : public QObject {
    Q_OBJECT
private slots:
    void builtInTables_data();
    void builtInTables();
    void newMapAndRanges();
    void valueToIndex_data();
    void valueToIndex();
    void textForm_data();
    void textForm();
    void roundTrip();
    void stopEditing();
    void overridePreview();
};

// Pairs each built-in map with both standard ranges, so the interpolation is tested with strips of
// 252 and 255 pixels.
void TestColorMap::builtInTables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    for (const char *n : {"gray", "plasma", "viridis"}) {
        QTest::addRow("%s 3..254", n) << QString(n) << 3 << 254;
        QTest::addRow("%s 1..255", n) << QString(n) << 1 << 255;
    }
}

// The stops come from the map under test, so this checks the interpolation between them and not
// the stop colours. For plasma, roundTrip pins those colours as text.
void TestColorMap::builtInTables()
{
    QFETCH(QString, name);
    QFETCH(int, first);
    QFETCH(int, last);
    VexaColorMap map;
    map.setBuiltIn(name);
    QVector<QRgb> table;
    map.colorTable(table, first, last);
    QCOMPARE(table.size(), 256);

    // numpy: the stops interpolated linearly at the pixel centres of a strip of last - first + 1 pixels.
    QString stops;
    for (const auto &s : map.stops())
        stops += QString("(%1,%2,%3,%4),").arg(s.first).arg(s.second.red()).arg(s.second.green()).arg(s.second.blue());
    // Pixel i is sampled at (i + 0.5) / n. For 3..254, n is 252 and the first sample lies at about
    // 0.002, so entry 3 is close to the first stop's colour but not taken exactly at it.
    const QString script = QString("import numpy as np\n"
                                   "s=np.array([%1],dtype=float)\nn=%2\nt=(np.arange(n)+0.5)/n\n"
                                   "c=np.stack([np.interp(t,s[:,0],s[:,k]) for k in (1,2,3)],1)\n"
                                   "print(' '.join('%d,%d,%d'%tuple(v) for v in np.rint(c).astype(int)))\n")
                               .arg(stops)
                               .arg(last - first + 1);
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script});
    QVERIFY(py.waitForFinished(60000));
    // One "r,g,b" group per pixel, separated by spaces, so group 0 belongs to table entry first.
    const QList<QByteArray> expected = py.readAllStandardOutput().trimmed().split(' ');
    QCOMPARE(expected.size(), last - first + 1);
    for (int i = 0; i < 256; ++i) {
        // Entries outside the range must be zero in alpha as well, while those inside are fully
        // opaque.
        if (i < first || i > last) {
            QCOMPARE(table[i], 0u);
            continue;
        }
        const QList<QByteArray> rgb = expected[i - first].split(',');
        QCOMPARE(qAlpha(table[i]), 255);
        const int dr = std::abs(qRed(table[i]) - rgb[0].toInt());
        const int dg = std::abs(qGreen(table[i]) - rgb[1].toInt());
        const int db = std::abs(qBlue(table[i]) - rgb[2].toInt());
        // One step per channel is allowed, because the two sides may round an interpolated colour
        // differently.
        QVERIFY2(dr <= 1 && dg <= 1 && db <= 1, qPrintable(QString("entry %1: %2,%3,%4 vs %5")
                                                               .arg(i)
                                                               .arg(qRed(table[i]))
                                                               .arg(qGreen(table[i]))
                                                               .arg(qBlue(table[i]))
                                                               .arg(QString(expected[i - first]))));
    }
    const QImage strip = map.rangeImage(first, last);
    QCOMPARE(strip.size(), QSize(last - first + 1, 1));
    // The alpha bits are forced on before comparing, so only the strip's colour has to match the
    // opaque table entry.
    QCOMPARE(strip.pixel(0, 0) | 0xFF000000u, table[first]);
}

// Follows one map from its implicit black and white stops to real ones, counting the signals on
// the way. The counts depend on the order of the calls.
void TestColorMap::newMapAndRanges()
{
    VexaColorMap map;
    QCOMPARE(map.stopCount(), 2);
    QCOMPARE(map.stopColor(0), QColor(Qt::black));
    QCOMPARE(map.stopPosition(1), 1.0);
    QVector<QRgb> table;
    map.colorTable(table, 3, 254);
    QCOMPARE(table, QVector<QRgb>(256, 0u)); // nothing rendered yet

    QSignalSpy tables(&map, &VexaColorMap::colorTableChanged);
    QSignalSpy counts(&map, &VexaColorMap::stopCountChanged);
    map.addRange(10, 20); // registered, not rendered
    // The first real stop replaces the implicit black and white ones: the map is red everywhere.
    map.addStop(0.5, QColor(255, 0, 0, 10));
    QCOMPARE(counts.size(), 1);
    // The signal carries the new count: one stop, since the two implicit ones went away in the
    // same step.
    QCOMPARE(counts.at(0).at(0).toInt(), 1);
    // The three are 10..20 and the two ranges a map has from the start, 3..254 and 1..255.
    QCOMPARE(tables.size(), 3); // once per registered range
    // The stop was given with alpha 10, and the map stores it opaque.
    QCOMPARE(map.stopColor(0).alpha(), 255);
    map.colorTable(table, 10, 20);
    QCOMPARE(table[9], 0u);
    QCOMPARE(table[21], 0u);
    QVERIFY(qRed(table[15]) > 200);
    map.colorTable(table, 1, 255);
    QCOMPARE(table[0], 0u);
    QCOMPARE(table[1], qRgb(255, 0, 0));
    QCOMPARE(table[255], qRgb(255, 0, 0));
    // Entry 1 lies before the stop at 0.5 and stays red. Entry 255 is sampled at 254.5 / 255 =
    // 0.998, about 99.6 % of the way from red to blue, hence a bound of 250 and not an exact 255.
    map.addStop(1.0, Qt::blue);
    map.colorTable(table, 1, 255);
    QCOMPARE(table[1], qRgb(255, 0, 0));
    QVERIFY(qBlue(table[255]) > 250);

    // Unknown range: zeros; an index out of range changes nothing.
    map.colorTable(table, 5, 6);
    QCOMPARE(table, QVector<QRgb>(256, 0u));
    tables.clear();
    map.removeStop(7);
    map.setStopColor(-1, Qt::blue);
    QCOMPARE(tables.size(), 0);
    QCOMPARE(map.stopCount(), 2);
}

// Index 1 stands for NaN, 2 for below the range and 255 for above it; 3..254 cover the range
// itself. Inside, the rows fit floor(3 + 251 * (value - min) / (max - min)): 0.5 gives 128.5 and
// so 128, 0.9999 gives 253.97 and so 253.
void TestColorMap::valueToIndex_data()
{
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("index");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("NaN") << 0.0f << 1.0f << nan << 1;
    QTest::newRow("below") << 0.0f << 1.0f << -0.001f << 2;
    QTest::newRow("minus infinity") << 0.0f << 1.0f << -inf << 2;
    QTest::newRow("above") << 0.0f << 1.0f << 1.0001f << 255;
    QTest::newRow("at min") << 0.0f << 1.0f << 0.0f << 3;
    QTest::newRow("at max") << 0.0f << 1.0f << 1.0f << 254;
    QTest::newRow("just below max") << 0.0f << 1.0f << 0.9999f << 253;
    QTest::newRow("middle") << 0.0f << 1.0f << 0.5f << 128;
    // The scale would be 251 / inf = 0, and inf * 0 is NaN, so a value equal to max has to be
    // settled by comparison and not by the formula.
    QTest::newRow("infinite max") << 0.0f << inf << inf << 254;
    QTest::newRow("equal ends, below") << 2.0f << 2.0f << 1.0f << 2;
    // With equal ends the value is both min and max, and min wins: 3, not 254.
    QTest::newRow("equal ends, at") << 2.0f << 2.0f << 2.0f << 3;
    QTest::newRow("equal ends, above") << 2.0f << 2.0f << 3.0f << 255;
}

void TestColorMap::valueToIndex()
{
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, value);
    QFETCH(int, index);
    QCOMPARE(int(VexaValueIndexRule(min, max).index(value)), index);
}

// The form is a name, then groups of "position r,g,b", each closed by a semicolon. A text that
// breaks the pattern is refused as a whole, while a group that fits it but has an unusable
// position is skipped.
void TestColorMap::textForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");  // the name, or the error message
    QTest::addColumn<QString>("written"); // toString of the map read, empty on failure
    QTest::newRow("gray") << "gray;0 0,0,0;1 255,255,255;"
                          << "gray"
                          << "gray;0 0,0,0;1 255,255,255;";
    QTest::newRow("one stop group") << "gray;0 0,0,0;"
                                    << "Unable to parse invalid color map"
                                    << "";
    // The pattern fits here, but the stops read must reach both 0 and 1.
    QTest::newRow("no stop at 1") << "g;0 0,0,0;0.5 9,9,9;"
                                  << "Missing start or stop value"
                                  << "";
    QTest::newRow("six characters skipped") << "m;0 0,0,0;0.1425 9,9,9;1 1,1,1;"
                                            << "m"
                                            << "m;0 0,0,0;1 1,1,1;";
    QTest::newRow("five characters read") << "m;0 0,0,0;0.142 9,9,9;1 1,1,1;"
                                          << "m"
                                          << "m;0 0,0,0;0.142 9,9,9;1 1,1,1;";
    // Positions 2 and 3 lie outside 0..1. With every group skipped the map has no stops of its
    // own, which counts as black to white and not as an error.
    QTest::newRow("all skipped") << "bw;2 9,9,9;3 8,8,8;"
                                 << "bw"
                                 << "bw;0 0,0,0;1 255,255,255;";
    QTest::newRow("spaces and line break around") << "  a b c;0 1,2,3;1 4,5,6;\n"
                                                  << "a b c"
                                                  << "a b c;0 1,2,3;1 4,5,6;";
    QTest::newRow("space inside a group") << "a;0 1, 2,3;1 4,5,6;"
                                          << "Unable to parse invalid color map"
                                          << "";
    QTest::newRow("later group replaces") << "r;0 1,1,1;0 2,2,2;1 3,3,3;"
                                          << "r"
                                          << "r;0 2,2,2;1 3,3,3;";
    // The component is not clamped to 255: the whole colour reads as black.
    QTest::newRow("component above 255") << "k;0 300,0,0;1 4,5,6;"
                                         << "k"
                                         << "k;0 0,0,0;1 4,5,6;";
    // The misread position lands on 0, so its colour replaces that of the first group.
    QTest::newRow("bad number") << "k;0 1,1,1;1.. 2,2,2;1 3,3,3;"
                                << "k"
                                << "k;0 2,2,2;1 3,3,3;"; // reads as 0
}

void TestColorMap::textForm()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(QString, written);
    const auto parsed = VexaColorMap::fromString(text);
    QCOMPARE(parsed.first, result);
    // A null map signals failure, and the first member then holds the message in place of the
    // name.
    QCOMPARE(parsed.second != nullptr, !written.isEmpty());
    if (parsed.second) {
        QCOMPARE(VexaColorMap::toString(parsed.first, parsed.second), written);
        // The map read has no parent, so the caller must delete it.
        QVERIFY(!parsed.second->parent());
        delete parsed.second;
    }
}

// Exact equality of the stops shows that the positions and colours of the built-in maps survive
// being written as text.
void TestColorMap::roundTrip()
{
    for (const char *name : {"gray", "plasma", "viridis"}) {
        VexaColorMap map;
        map.setBuiltIn(name);
        const QString text = VexaColorMap::toString(name, &map);
        const auto back = VexaColorMap::fromString(text);
        QVERIFY(back.second);
        QCOMPARE(back.first, QString(name));
        QCOMPARE(back.second->stops(), map.stops());
        QCOMPARE(VexaColorMap::toString(name, back.second), text);
        QVector<QRgb> a, b;
        map.colorTable(a, 3, 254);
        back.second->colorTable(b, 3, 254);
        QCOMPARE(a, b);
        delete back.second;
    }
    VexaColorMap plasma;
    plasma.setBuiltIn("plasma");
    QCOMPARE(VexaColorMap::toString("p", &plasma),
             QStringLiteral("p;0 47,0,135;0.14 98,0,164;0.29 146,0,166;0.43 186,47,138;0.57 216,91,105;"
                            "0.71 238,137,73;0.86 246,189,39;1 228,250,21;"));
    VexaColorMap other;
    other.setBuiltIn("no such map");
    // An unknown name leaves the map with its implicit black and white stops.
    QCOMPARE(VexaColorMap::toString("x", &other), QStringLiteral("x;0 0,0,0;1 255,255,255;"));
}

// Stops are addressed by index, and an index can mean another stop after a move or a removal.
void TestColorMap::stopEditing()
{
    VexaColorMap map;
    map.setStops({{0.0, Qt::black}, {0.4, Qt::red}, {1.0, Qt::white}});
    QSignalSpy moved(&map, &VexaColorMap::stopPositionChanged);
    map.setStopPosition(1, 0.9); // re-sorted by the gradient
    QCOMPARE(moved.size(), 1);
    QCOMPARE(map.stopPosition(1), 0.9);
    map.setStopPosition(1, 0.0); // lands on the first stop's position and replaces its colour
    // Moving red from 0.9 to 0.0 merges it with black, so three stops become two.
    QCOMPARE(map.stopCount(), 2);
    QCOMPARE(map.stopColor(0), QColor(Qt::red));
    map.setStops({{0.0, Qt::black}, {1.0, Qt::white}});
    map.removeStop(0);
    // The first call removes black and white slides down to index 0, so the same index empties the
    // map.
    map.removeStop(0);
    QCOMPARE(map.stopCount(), 2); // an empty gradient counts as black to white
    QCOMPARE(map.stopColor(1), QColor(Qt::white));
}

// An override shows one stop in another stop's colour in the rendered tables only. The stops
// change when applyOverride is called, and index -1 drops the preview.
void TestColorMap::overridePreview()
{
    const QColor A(10, 0, 0), B(0, 20, 0), C(0, 0, 30), D(40, 40, 40);
    VexaColorMap map;
    map.setStops({{0.0, A}, {0.3, B}, {0.6, C}, {1.0, D}});
    const QGradientStops original = map.stops();
    map.setOverrideIndex(0, 2);
    QCOMPARE(map.stops(), original);
    QVector<QRgb> table;
    map.colorTable(table, 1, 255);
    QCOMPARE(qBlue(table[1]), 30); // C's colour at position 0
    map.setOverrideIndex(1, 3);    // ignored while an override is active
    QCOMPARE(map.stops(), original);
    map.setOverrideIndex(-1, 0);
    QCOMPARE(map.stops(), original);
    map.colorTable(table, 1, 255);
    QCOMPARE(qRed(table[1]), 10);

    map.setOverrideIndex(0, 2);
    map.applyOverride();
    QCOMPARE(map.stopCount(), 3);
    // Applying moves C to position 0: its old stop at 0.6 is gone and A's colour is lost.
    QCOMPARE(map.stop(0), QGradientStop(0.0, C));
    QCOMPARE(map.stop(1), QGradientStop(0.3, B));
    QCOMPARE(map.stop(2), QGradientStop(1.0, D));
}

QTEST_GUILESS_MAIN(TestColorMap)
#include "tst_colormap.moc"
