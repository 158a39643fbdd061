/*
 * Checks how annotated regions are matched to detected objects and counted in a confusion matrix.
 * One test builds a layout, which maps project classes to rows and decisions to columns, and the
 * others pass a hand-made layout to vexaMatchRegionsToObjects with regions, objects, a minimum IoU
 * and a zeroed count array. The small cases pin the matching rules and the positions of the
 * totals, and a further one rebuilds the counts from the returned links. The last test writes 300
 * random cases to a file and compares the results with those of a Python script.
 */
#include "objects/VexaObjectMatching.h"
#include "vexa_paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <algorithm>
#include <random>

// QFETCH and addColumn carry vectors of these types through QVariant, so both must be declared to
// Qt's meta-type system at global scope, ahead of their first use.
Q_DECLARE_METATYPE(VexaRegionBox)
Q_DECLARE_METATYPE(VexaObjectRecord)

namespace {

// Edges are inclusive, unlike a region's x, y, width and height: box(0, 9, 0, 4, 0) spans 10 rows
// and 5 columns, so 50 pixels. Mind the argument order, rows before columns.
VexaObjectRecord box(int top, int bottom, int left, int right, int decision)
{
    // The braces zero the record's remaining fields, so a test never depends on indeterminate
    // values.
    VexaObjectRecord o{};
    o[VexaObjectRecord::Top] = top;
    o[VexaObjectRecord::Bottom] = bottom;
    o[VexaObjectRecord::Left] = left;
    o[VexaObjectRecord::Right] = right;
    o[VexaObjectRecord::Decision] = decision;
    return o;
}

// One matrix class "a" (row 0 for project class 1, column 0 for decision 0).
VexaObjConfmatLayout oneClass()
{
    VexaObjConfmatLayout layout;
    layout.names = QStringList{QStringLiteral("a")};
    // Indexed by project class; -1 means the class has no row, so class 0 acts as background here.
    layout.regionRow = {-1, 0};
    // The last entry belongs to the unknown decision, which has no column in this layout.
    layout.objectColumn = {0, -1};
    return layout;
}

} // namespace

class TestObjectMatching : public QObject {
    Q_OBJECT

private slots:
    void layoutOfClasses();
    void matchingRules_data();
    void matchingRules();
    void linksCoverTheirFields();
    void randomCasesEqualPython();
};

void TestObjectMatching::layoutOfClasses()
{
    const QStringList decisions{"bg", "fruit", "leaf", "stone"};
    // The unknown decision's flag comes after the decisions' own.
    const QVector<bool> decisionFlags{false, true, true, false, true};
    const QStringList project{"Unknown", "bg", "leaf", "fruit", "stone"};
    const QVector<bool> projectFlags{false, false, true, true, false};
    const VexaObjConfmatLayout layout = vexaObjConfmatLayout(decisions, decisionFlags, true, project, projectFlags);
    // The matrix classes follow the order of the decisions, not that of the project, and "Unknown"
    // comes last.
    QCOMPARE(layout.names, (QStringList{"fruit", "leaf", "Unknown"}));
    // Classes are paired by name: project class 2 is "leaf", so it gets row 1, and class 3,
    // "fruit", gets row 0. The project's own "Unknown" is not flagged and gets no row.
    QCOMPARE(layout.regionRow, (QVector<int>{-1, -1, 1, 0, -1}));
    QCOMPARE(layout.objectColumn, (QVector<int>{-1, 0, 1, -1, 2}));
    // With n = 3 this is 33: n(n + 3) = 18 fields, then three groups of n + 2 = 5 totals.
    QCOMPARE(layout.countSize(), 3 * 9 + 6);
    // Indices outside the tables must give -1, as a class without a row or column does.
    QCOMPARE(layout.rowOf(-1), -1);
    QCOMPARE(layout.columnOf(99), -1);

    // Without the unknown decision there is no "Unknown" class.
    const VexaObjConfmatLayout plain = vexaObjConfmatLayout(decisions, decisionFlags, false, project, projectFlags);
    QCOMPARE(plain.names, (QStringList{"fruit", "leaf"}));
    // The entry for the unknown decision stays in the table even when it has no column.
    QCOMPARE(plain.objectColumn.last(), -1);
}

void TestObjectMatching::matchingRules_data()
{
    QTest::addColumn<QVector<VexaRegionBox>>("regions");
    QTest::addColumn<QVector<VexaObjectRecord>>("objects");
    QTest::addColumn<float>("minIoU");
    // One entry per region: the index of its object, -1 if it found none, or -2 if its class has
    // no row and it takes no part.
    QTest::addColumn<QVector<int>>("matches");

    const VexaObjectRecord half = box(0, 9, 0, 4, 0); // IoU 0.5 with the 10 x 10 region at the origin
    const VexaRegionBox square{0, 0, 10, 10, 1};
    // The IoU must exceed the minimum; 50 / 100 against 0.5 is no match.
    QTest::newRow("equal to the minimum")
        << QVector<VexaRegionBox>{square} << QVector<VexaObjectRecord>{half} << 0.5f << QVector<int>{-1};
    QTest::newRow("just above") << QVector<VexaRegionBox>{square} << QVector<VexaObjectRecord>{half} << 0.499f
                                << QVector<int>{0};
    // The region covers columns 3 to 7 and rows 4 to 9, just like the object, so the IoU is
    // exactly 1.
    QTest::newRow("region made from the object")
        << QVector<VexaRegionBox>{{3, 4, 5, 6, 1}} << QVector<VexaObjectRecord>{box(4, 9, 3, 7, 0)} << 0.999f
        << QVector<int>{0};
    // Regions choose in list order and an object is used once: the first has only IoU 0.5 but
    // takes the object, which leaves nothing for the perfect fit after it.
    QTest::newRow("earlier region wins") << QVector<VexaRegionBox>{{0, 0, 5, 10, 1}, square}
                                         << QVector<VexaObjectRecord>{box(0, 9, 0, 9, 0)} << 0.3f
                                         << QVector<int>{0, -1};
    // The second region falls back to object 1, with IoU 90 / 100, because object 0 is already
    // taken.
    QTest::newRow("later region takes the next object")
        << QVector<VexaRegionBox>{square, square} << QVector<VexaObjectRecord>{box(0, 9, 0, 9, 0), box(0, 9, 0, 8, 0)}
        << 0.5f << QVector<int>{0, 1};
    // The best IoU wins, and of objects 1 and 2, both at 1, the lower index is kept.
    QTest::newRow("earliest object on ties")
        << QVector<VexaRegionBox>{square}
        << QVector<VexaObjectRecord>{box(0, 9, 0, 4, 0), box(0, 9, 0, 9, 0), box(0, 9, 0, 9, 0)} << 0.0f
        << QVector<int>{1};
    // One shared pixel, (9, 9), is enough: IoU 1 / (100 + 144 - 1) is still above 0.
    QTest::newRow("minimum 0 takes any overlap")
        << QVector<VexaRegionBox>{square} << QVector<VexaObjectRecord>{box(9, 20, 9, 20, 0)} << 0.0f << QVector<int>{0};
    QTest::newRow("minimum 1 takes nothing")
        << QVector<VexaRegionBox>{square} << QVector<VexaObjectRecord>{box(0, 9, 0, 9, 0)} << 1.0f << QVector<int>{-1};
    // The object has 11 x 11 pixels, so the IoU is 100 / 121, about 0.83.
    QTest::newRow("minimum 1, box one pixel larger")
        << QVector<VexaRegionBox>{square} << QVector<VexaObjectRecord>{box(0, 10, 0, 10, 0)} << 1.0f
        << QVector<int>{-1};
    // One column apart: IoU 90 / 110; counting the column after the region as well would give 100 / 100.
    QTest::newRow("region ends at its last column")
        << QVector<VexaRegionBox>{square} << QVector<VexaObjectRecord>{box(0, 9, 1, 10, 0)} << 0.9f << QVector<int>{-1};
    // Class 0 has no row and class -1 lies outside the table; both regions are left out and the
    // object stays unmatched.
    QTest::newRow("region of a background class")
        << QVector<VexaRegionBox>{{0, 0, 10, 10, 0}, {0, 0, 10, 10, -1}}
        << QVector<VexaObjectRecord>{box(0, 9, 0, 9, 0)} << 0.5f << QVector<int>{-2, -2};
}

void TestObjectMatching::matchingRules()
{
    QFETCH(QVector<VexaRegionBox>, regions);
    QFETCH(QVector<VexaObjectRecord>, objects);
    QFETCH(float, minIoU);
    QFETCH(QVector<int>, matches);
    const VexaObjConfmatLayout layout = oneClass();
    QVector<int> counts(layout.countSize(), 0);
    const VexaObjConfmatImageResult result =
        vexaMatchRegionsToObjects(layout, regions, objects.constData(), objects.size(), minIoU, counts.data());
    QCOMPARE(result.regionObject, matches);
    // Regions marked -2 must not enter any region total, while unmatched ones (-1) must.
    const int counted = int(std::count_if(matches.begin(), matches.end(), [](int m) { return m != -2; }));
    const int found = int(std::count_if(matches.begin(), matches.end(), [](int m) { return m >= 0; }));
    // n = 1: B = 4; region totals at 3 (row) and B + 2(n+2) + n + 1 = 12; objects in total at 11.
    QCOMPARE(counts[3], counted);
    QCOMPARE(counts[12], counted);
    // Field 0 is the only class pair of this layout, so it holds the matched pairs.
    QCOMPARE(counts[0], found);
    QCOMPARE(counts[11], objects.size());
    QCOMPARE(result.unmatchedObjects.size(), objects.size() - found);
}

void TestObjectMatching::linksCoverTheirFields()
{
    // Two classes; decision 1 has no column: its object counts only in the all-column totals.
    VexaObjConfmatLayout layout;
    layout.names = QStringList{"a", "b"};
    layout.regionRow = {-1, 0, 1};
    layout.objectColumn = {0, -1, 1};
    // The first region meets object 0, which has no column, the second meets object 1, and the
    // third overlaps nothing.
    const QVector<VexaRegionBox> regions{{0, 0, 10, 10, 1}, {20, 20, 5, 5, 2}, {40, 40, 3, 3, 1}};
    const QVector<VexaObjectRecord> objects{box(0, 9, 0, 9, 1), box(20, 24, 20, 24, 2), box(60, 61, 60, 61, 0)};
    QVector<int> counts(layout.countSize(), 0);
    const VexaObjConfmatImageResult result =
        vexaMatchRegionsToObjects(layout, regions, objects.constData(), objects.size(), 0.5f, counts.data());
    QCOMPARE(result.regionObject, (QVector<int>{0, 1, -1}));
    // Each link stands for one count in its field, so adding up the links must give back the whole
    // count array.
    QVector<int> fromLinks(counts.size(), 0);
    for (const VexaObjConfmatLink &link : result.links) {
        QVERIFY(link.field >= 0 && link.field < counts.size());
        ++fromLinks[link.field];
    }
    QCOMPARE(fromLinks, counts);
    // Capacity the window reserves for the links: (objects + 4) x regions + 4 x objects.
    QVERIFY(result.links.size() <= (objects.size() + 4) * regions.size() + 4 * objects.size());
    // With B = 10 the objects' totals start at 18: fields 18 and 19 are per column, and 20 covers
    // all objects.
    const int n = 2, B = n * (n + 3);
    QCOMPARE(counts[B + 2 * (n + 2) + n], 3);                               // objects in total
    QCOMPARE(counts[B + 2 * (n + 2) + 0] + counts[B + 2 * (n + 2) + 1], 2); // only two have a column
}

void TestObjectMatching::randomCasesEqualPython()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("cases.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    QTextStream out(&file);
    // The fixed seed repeats the cases on one toolchain. Other standard libraries may draw
    // different ones, which does no harm because the reference is computed from the file written
    // here.
    std::mt19937 gen(2026);
    auto uniform = [&gen](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    const float minima[] = {0.0f, 0.1f, 0.3f, 0.5f, 0.7f, 1.0f};
    QStringList expected;
    for (int c = 0; c < 300; ++c) {
        VexaObjConfmatLayout layout;
        const int n = uniform(1, 4);
        for (int k = 0; k < n; ++k)
            layout.names << QStringLiteral("c%1").arg(k);
        // Two entries more than classes, about one in five without a row, and several may share
        // one.
        for (int k = 0; k < n + 2; ++k)
            layout.regionRow << (uniform(0, 4) == 0 ? -1 : uniform(0, n - 1));
        for (int d = 0; d < n + 2; ++d)
            layout.objectColumn << (uniform(0, 4) == 0 ? -1 : uniform(0, n - 1));
        QVector<VexaObjectRecord> objects;
        for (int j = uniform(0, 12); j > 0; --j) {
            const int left = uniform(0, 30), top = uniform(0, 30);
            // Decisions run from -1 to n + 2, one step past either end of the column table, to
            // exercise the range check.
            objects << box(top, top + uniform(0, 9), left, left + uniform(0, 9), uniform(-1, n + 2));
        }
        QVector<VexaRegionBox> regions;
        for (int i = uniform(0, 12); i > 0; --i) {
            // Half of the regions are objects' own boxes, so that matches are frequent.
            if (!objects.isEmpty() && uniform(0, 1)) {
                const VexaObjectRecord &o = objects[uniform(0, objects.size() - 1)];
                // Shifts of one pixel give IoUs around the minima. For an object one column wide
                // the width can become 0, and x or y can become -1, so these cases are covered
                // too.
                regions.append({o[VexaObjectRecord::Left] + uniform(-1, 1), o[VexaObjectRecord::Top] + uniform(-1, 1),
                                o[VexaObjectRecord::Right] - o[VexaObjectRecord::Left] + 1 + uniform(-1, 1),
                                o[VexaObjectRecord::Bottom] - o[VexaObjectRecord::Top] + 1, uniform(-1, n + 2)});
            } else {
                regions.append({uniform(0, 30), uniform(0, 30), uniform(1, 10), uniform(1, 10), uniform(-1, n + 2)});
            }
        }
        const float minIoU = minima[uniform(0, 5)];
        // Nine significant digits are enough to identify a float uniquely, so the script can
        // recover the same minimum.
        out << "C " << n << ' ' << QString::number(double(minIoU), 'g', 9) << ' ' << regions.size() << ' '
            << objects.size() << '\n';
        out << "rows";
        for (int r : layout.regionRow)
            out << ' ' << r;
        out << "\ncols";
        for (int col : layout.objectColumn)
            out << ' ' << col;
        out << '\n';
        for (const VexaRegionBox &r : regions)
            out << "R " << r.x << ' ' << r.y << ' ' << r.width << ' ' << r.height << ' ' << r.classIndex << '\n';
        for (const VexaObjectRecord &o : objects)
            out << "O " << o[VexaObjectRecord::Top] << ' ' << o[VexaObjectRecord::Bottom] << ' '
                << o[VexaObjectRecord::Left] << ' ' << o[VexaObjectRecord::Right] << ' '
                << o[VexaObjectRecord::Decision] << '\n';

        QVector<int> counts(layout.countSize(), 0);
        const VexaObjConfmatImageResult result =
            vexaMatchRegionsToObjects(layout, regions, objects.constData(), objects.size(), minIoU, counts.data());
        // One line per case: all counts, a bar, then each region's match. The script must print
        // the same form.
        QStringList line;
        for (int v : counts)
            line << QString::number(v);
        line << QStringLiteral("|");
        for (int m : result.regionObject)
            line << QString::number(m);
        expected << line.join(QLatin1Char(' '));
    }
    // Closing makes the text stream write out its buffer; the script must not start before that.
    file.close();

    QProcess py;
    py.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
             {QStringLiteral(VEXA_TEST_DIR "/objmatch_oracle.py"), path});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    const QStringList reference = QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    // Checked before the loop, which indexes both lists by the same number.
    QCOMPARE(reference.size(), expected.size());
    for (int c = 0; c < expected.size(); ++c)
        QCOMPARE(expected[c].trimmed(), reference[c].trimmed());
}

QTEST_MAIN(TestObjectMatching)
#include "tst_objectmatching.moc"
