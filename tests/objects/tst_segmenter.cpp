// The segmenter's settings checks and its labelling engine. Object lists are compared with an independent
// 4-connected labelling by scipy.ndimage (label_oracle.py), and streams with whole images of the same rows.

#include "compute/VexaArray.h"
#include "compute/VexaBackend.h"
#include "compute/VexaSimd.h"
#include "objects/VexaRowChanges.h"
#include "objects/VexaSegmenter.h"
#include "vexa_paths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <random>

namespace {

// One object in the form both sides of a comparison share, whether it came from a segmenter record
// or from a line of the scipy script. The box limits are inclusive and the last field of the list
// is the object's decision.
struct Obj {
    int id, top, bottom, left, right, area, crow, ccol, decision;
    QVector<int> counts;
    // Leaves out the ID and the per-decision counts. Streams may number the same objects
    // differently, and the comparison with scipy checks counts in one mode only, so tests that
    // need either compare it on its own.
    bool sameShape(const Obj &o) const
    {
        return top == o.top && bottom == o.bottom && left == o.left && right == o.right && area == o.area &&
               crow == o.crow && ccol == o.ccol && decision == o.decision;
    }
};

// Failure text only: tests print the object they got beside the one expected. The counts are not
// in it, so two descriptions can look equal when a check that includes the counts fails.
QString describe(const Obj &o)
{
    return QStringLiteral("id %1 box %2:%3,%4:%5 area %6 centroid %7,%8 decision %9")
        .arg(o.id)
        .arg(o.top)
        .arg(o.bottom)
        .arg(o.left)
        .arg(o.right)
        .arg(o.area)
        .arg(o.crow)
        .arg(o.ccol)
        .arg(o.decision);
}

// Reorders a record: it stores the centroid in places 1 and 2, ahead of the box in 3 to 6, the
// area in 7 and the decision in 8, while Obj wants box, area, then centroid. The 21 counts follow
// from place 9 on.
Obj fromRecord(const VexaObjectRecord &r)
{
    Obj o{r[0], r[3], r[4], r[5], r[6], r[7], r[1], r[2], r[8], {}};
    for (int d = 0; d < 21; ++d)
        o.counts.append(r[9 + d]);
    return o;
}

// Takes tightly packed pixels and copies them row by row, because QImage pads each row to a
// multiple of 4 bytes. A width of 97 has 100 bytes per row, so one copy of the whole block would
// shift every row after the first.
QImage decisionImage(int w, int h, const std::vector<uint8_t> &px)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(y), px.data() + size_t(y) * size_t(w), size_t(w));
    return img;
}

// A segmenter over decisions 0..n-1 with the given foreground decisions and background 0.
void setUp(VexaSegmenter &s, int n, const QVector<int> &fg, int objMask = 1, int minSize = 1)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral("d%1").arg(i);
    // The false says that the classifier has no rejection decision, so n names need exactly n
    // flags. The list must be set before setForeground, which looks the names up in it.
    s.setDecisionList(names, false);
    for (int d : fg)
        s.setForeground(names[d], true);
    // Decision 0 must therefore stay out of fg: a background that is flagged as foreground fails
    // compilation with -3506.
    s.backgroundDecName = names[0];
    s.objMask = objMask;
    s.minObjSize = minSize;
    // Labelling needs compiled decisions. A failing QCOMPARE leaves only this helper: the test is
    // marked as failed, but the calling function goes on running.
    QCOMPARE(s.compileDecisions(), 0);
}

// Gets the expected objects from a separate Python process, so that no labelling code is shared
// with the segmenter. The case goes over in a file and the objects come back as lines of text on
// standard output.
QVector<Obj> oracle(const QImage &img, const QVector<int> &fg, int minSize, int mode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.bin"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The file starts with four 32-bit integers in the machine's byte order, then 256 foreground
    // flags, then the pixels. The script has to read the same layout, so a change here needs one
    // there.
    int32_t head[4] = {img.width(), img.height(), minSize, mode};
    f.write(reinterpret_cast<const char *>(head), sizeof(head));
    // One flag for each value a pixel byte can have, so the script can look up any pixel directly,
    // even one that is no decision of the list.
    QByteArray flags(256, 0);
    for (int d : fg)
        flags[d] = 1;
    f.write(flags);
    // Writes only the width bytes of each row and leaves the padding of QImage's rows out, so the
    // script can read the pixels as one block of height times width.
    for (int y = 0; y < img.height(); ++y)
        f.write(reinterpret_cast<const char *>(img.constScanLine(y)), img.width());
    // Closing writes out what QFile still buffers; the script opens the file by its path and would
    // otherwise find it short.
    f.close();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/label_oracle.py"), path});
    p.waitForFinished(120000);
    // A failing script only leaves a warning with its error text. The list then stays short or
    // empty, and the comparison in the calling test reports the failure.
    if (p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    QVector<Obj> out;
    // An object line has 9 + 21 = 30 numbers. Shorter lines are skipped, among them the empty
    // piece that split leaves after the last line break.
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> v = line.simplified().split(' ');
        if (v.size() < 9 + 21)
            continue;
        // The script prints its columns in Obj's own order, with the box before the centroid, so
        // no reordering as in fromRecord is needed.
        Obj o{v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt(), v[4].toInt(),
              v[5].toInt(), v[6].toInt(), v[7].toInt(), v[8].toInt(), {}};
        for (int d = 0; d < 21; ++d)
            o.counts.append(v[9 + d].toInt());
        out.append(o);
    }
    return out;
}

// Copies the records out, so the result outlives the next image or row given to the segmenter.
// Tests rely on this when they label an image, stream it through the same segmenter and then
// compare both lists.
QVector<Obj> objectsOf(const VexaSegmenter &s)
{
    QVector<Obj> out;
    for (int i = 0; i < s.objectCount(); ++i)
        out.append(fromRecord(*s.object(i)));
    return out;
}

// Feeds the rows one at a time, then blank rows until every object is finished.
QVector<Obj> streamObjects(VexaSegmenter &s, const QImage &img, int mode)
{
    QVector<Obj> out;
    if (s.initSession(true, img.width(), 0) != 0)
        return out;
    const std::vector<uint8_t> blank(size_t(img.width()), 0);
    // An object is reported some rows after its last one: one ending on row 39 comes out only at
    // row 60, 21 rows later. Two periods and one more row of blanks cover the longest such wait,
    // wherever the picture ends.
    const int rows = img.height() + 2 * VexaSegmenter::finishPeriod + 1;
    for (int y = 0; y < rows; ++y) {
        // Blank rows hold decision 0, which setUp makes the background, so they end the open
        // objects without adding pixels to them.
        const uint8_t *row = y < img.height() ? img.constScanLine(y) : blank.data();
        const int r = mode == 1 ? s.labelLineEachForeground(row) : s.labelLineAllForeground(row);
        // An error drops the objects gathered so far, so a caller that compares the number of
        // objects sees a failure and not a partly matching list.
        if (r != 0)
            return {};
        // Must run after every row: the segmenter's list holds only what was finished by the last
        // row, and it is empty again on the next one.
        out += objectsOf(s);
    }
    s.endSession();
    return out;
}

// Generated decision images, named for the table.
QImage pattern(const QString &name)
{
    // The fixed seed makes a random picture the same each time its name is asked for, so separate
    // tests and table rows work on identical pixels.
    std::mt19937 rng(7);
    auto image = [](int w, int h, auto f) {
        std::vector<uint8_t> px(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * size_t(w) + size_t(x)] = uint8_t(f(x, y));
        return decisionImage(w, h, px);
    };
    // Runs of 4 pixels with gaps of 3, in alternating decisions: columns 0 to 3 are decision 1, 7
    // to 10 decision 2. With a single row, nothing can ever merge with a row above.
    if (name == QLatin1String("single row"))
        return image(97, 1, [](int x, int) { return (x % 7 < 4) ? 1 + (x / 7) % 2 : 0; });
    // Runs of 3 rows with gaps of 2, the decision cycling through 1, 2 and 3. Each row is one
    // pixel wide, so the first and last columns coincide.
    if (name == QLatin1String("single column"))
        return image(1, 83, [](int, int y) { return (y % 5 < 3) ? 1 + (y / 5) % 3 : 0; });
    // Pixels that touch only at corners are separate objects under 4-connection, so this gives 478
    // objects of one pixel. That is also more than the 255 IDs an 8-bit output image can tell
    // apart.
    if (name == QLatin1String("checkerboard"))
        return image(33, 29, [](int x, int y) { return (x + y) % 2 ? 1 : 0; });
    // Every pixel is foreground here. Joined by same decision the picture falls into 31 * 30 = 930
    // single pixels, joined by any foreground it is one object of 930.
    if (name == QLatin1String("checkerboard of two decisions"))
        return image(31, 30, [](int x, int y) { return (x + y) % 2 ? 1 : 2; });
    // Draws by walking: lo and hi limit the columns of the current turn, hi also its lowest row,
    // and top its first row. A blocked step only changes direction and draws no new pixel.
    if (name == QLatin1String("spiral")) {
        const int n = 41;
        std::vector<uint8_t> px(size_t(n * n), 0);
        int x = 0, y = 0, dx = 1, dy = 0, lo = 0, hi = n - 1, top = 0;
        // A square spiral whose turns are two pixels apart: one object that merges on many rows.
        for (int step = 0; step < n * n * 4 && lo <= hi; ++step) {
            px[size_t(y * n + x)] = 1;
            const int nx = x + dx, ny = y + dy;
            // Going up stops at top + 2, not at top, which keeps one background row between this
            // turn and the start of its first row. In the first turn the walk up column 0 ends on
            // row 2, with row 1 left blank.
            const bool turn =
                (dx == 1 && nx > hi) || (dy == 1 && ny > hi) || (dx == -1 && nx < lo) || (dy == -1 && ny < top + 2);
            if (turn) {
                if (dx == 1) {
                    dx = 0;
                    dy = 1;
                } else if (dy == 1) {
                    dx = -1;
                    dy = 0;
                } else if (dx == -1) {
                    dx = 0;
                    dy = -1;
                } else {
                    dx = 1;
                    dy = 0;
                    // A full turn is done, so the limits close in by two on each side: with n = 41
                    // the second turn uses columns up to 38 and starts on row 2.
                    lo += 2;
                    hi -= 2;
                    top += 2;
                    // Ends the spiral when the next run to the right would have no pixel within
                    // the narrowed limits.
                    if (x + 1 > hi)
                        break;
                }
                continue;
            }
            x = nx;
            y = ny;
        }
        return decisionImage(n, n, px);
    }
    if (name == QLatin1String("objects touching every border"))
        return image(40, 30, [](int x, int y) {
            // The side columns take the corners, so the frame is two columns of decision 1 and two
            // rows of decision 2. With the inner block that makes five objects by same decision,
            // but two by any foreground, where the frame closes into a ring.
            if (x == 0 || x == 39)
                return 1;
            if (y == 0 || y == 29)
                return 2;
            return (x > 10 && x < 20 && y > 5 && y < 25) ? 1 : 0;
        });
    // The 32 teeth start as separate runs and meet only in the last row, so 32 labels have to
    // become one object at the very end of the picture.
    if (name == QLatin1String("comb"))
        return image(64, 40, [](int x, int y) { return (y == 39 || x % 2 == 0) ? 1 : 0; });
    if (name == QLatin1String("u shapes"))
        return image(50, 20, [](int x, int y) {
            // In each cell of 10 columns two arms come down in columns 1 and 7 and are joined by
            // row 15. Neighbouring cells differ in decision, so row 15 joins all five cells only
            // when any foreground counts as connected.
            const int cx = x % 10;
            return (cx == 1 || cx == 7 || y == 15) && y > 2 && y < 16 ? 1 + (x / 10) % 2 : 0;
        });
    // Twelve objects of one pixel each; a labelling that also joined across corners would find a
    // single one.
    if (name == QLatin1String("diagonal pixels"))
        return image(12, 12, [](int x, int y) { return x == y ? 1 : 0; });
    // Blocks of 5 by 5 pixels with decisions 0 to 4. The labelling tests flag 1 to 3, so decision
    // 4 appears in the picture without being foreground or the background decision, and must still
    // separate objects.
    if (name == QLatin1String("random blobs")) {
        std::uniform_int_distribution<int> dec(0, 4);
        std::vector<uint8_t> seed(size_t(24 * 18));
        for (auto &v : seed)
            v = uint8_t(dec(rng));
        return image(120, 90, [&](int x, int y) { return seed[size_t((y / 5) * 24 + x / 5)]; });
    }
    // Sparse rows, then rows with a run on every pixel: the runs outgrow the room below the rows mid-image.
    if (name == QLatin1String("sparse, then dense"))
        return image(37, 30,
                     [](int x, int y) { return y < 20 ? (x % 9 == 3 && y % 4 != 0 ? 1 : 0) : 1 + (x + y) % 2; });
    // Columns past 65,535.
    if (name == QLatin1String("wide rows"))
        return image(70001, 3, [](int x, int y) {
            // The run in columns 65531 to 65544 crosses the largest 16-bit column number and
            // stands on all three rows, so it has 3 * 14 = 42 pixels. A column kept in 16 bits
            // would give it a wrong box and centroid.
            return (x > 65530 && x < 65545) || x == 70000 || (y == 1 && x % 5000 < 3) ? 1 : 0;
        });
    if (name == QLatin1String("random noise")) {
        std::uniform_int_distribution<int> dec(0, 3);
        std::vector<uint8_t> px(size_t(150 * 110));
        for (auto &v : px)
            v = uint8_t(dec(rng));
        return decisionImage(150, 110, px);
    }
    // A name without a pattern gives a null image, which matchesIndependentLabelling turns into a
    // failure. The names in the tables must match the strings above exactly.
    return QImage();
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows of a slot with _data at the end of
// its name as input for the slot without it. Each test makes its own segmenters, so they don't
// depend on the order they run in.
class TestSegmenter : public QObject {
    Q_OBJECT
private slots:
    void compileErrors_data();
    void compileErrors();
    void setDecisionsTakesProjectFlags();
    void queries();
    void ruleDecision_data();
    void ruleDecision();
    void matchesIndependentLabelling_data();
    void matchesIndependentLabelling();
    // Both labelling tests run over the same table, so a picture added there is checked against
    // scipy and as a stream too.
    void streamMatchesWholeImage_data() { matchesIndependentLabelling_data(); }
    void streamMatchesWholeImage();
    void streamMatchesWholeImage_random();
    void streamFinishesEveryTwentyRows();
    void reusedSegmenterMatchesNewOne();
    void objectDecisions();
    void outputImagesAndMasks();
    void regressionMeans();
    void limits();
    void rowChangesOnEveryPath();
};

void TestSegmenter::compileErrors_data()
{
    QTest::addColumn<int>("flags"); // flag vector length (-1: none)
    QTest::addColumn<bool>("unknown");
    QTest::addColumn<QString>("flagged"); // decisions flagged, as digits
    QTest::addColumn<QString>("background");
    QTest::addColumn<int>("decType");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("rule1Name");
    QTest::addColumn<bool>("rule2On");
    QTest::addColumn<QString>("rule2Name");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QString none;
    // With -1 the test leaves the flag vector unset, which is a case of its own (-3500) and
    // differs from a vector of the wrong length (-3502).
    QTest::newRow("no flags") << -1 << false << ""
                              << "a" << 1 << none << none << false << none << -3500
                              << "Empty decision list or foregound specification.";
    // A classifier that can reject needs one flag more than it has classes, the last one for
    // Unknown. Three classes with three flags give -3501, and the next row shows four flags
    // passing.
    QTest::newRow("unknown missing") << 3 << true << "1"
                                     << "a" << 1 << none << none << false << none << -3501
                                     << "Incorrect foreground definition due to missing unknown class";
    QTest::newRow("unknown present") << 4 << true << "1"
                                     << "a" << 1 << none << none << false << none << 0 << "OK";
    QTest::newRow("wrong length") << 4 << false << "1"
                                  << "a" << 1 << none << none << false << none << -3502
                                  << "Incorrect length of decision list or foreground specification";
    QTest::newRow("none flagged") << 3 << false << ""
                                  << "a" << 1 << none << none << false << none << -3520
                                  << "No decision flagged as foreground.";
    QTest::newRow("all flagged") << 3 << false << "012"
                                 << "a" << 1 << none << none << false << none << -3521
                                 << "All decisions flagged as foreground.";
    QTest::newRow("background missing") << 3 << false << "1"
                                        << "zz" << 1 << none << none << false << none << -3505
                                        << "Background decision not present in classifier decision list.";
    QTest::newRow("background flagged") << 3 << false << "1"
                                        << "b" << 1 << none << none << false << none << -3506
                                        << "Background decision is flagged as foreground.";
    // Unknown is a valid rule decision when the classifier can reject, as the last row shows, but
    // not a background: it counts as a name that is not in the list.
    QTest::newRow("unknown is no background") << 4 << true << "1"
                                              << "Unknown" << 1 << none << none << false << none << -3505
                                              << "Background decision not present in classifier decision list.";
    QTest::newRow("default missing") << 3 << false << "1"
                                     << "a" << 2 << "zz"
                                     << "b" << false << none << -3507
                                     << "Rule: Default decision not present in classifier decision list";
    QTest::newRow("default not flagged") << 3 << false << "1"
                                         << "a" << 2 << "c"
                                         << "b" << false << none << -3508
                                         << "Rule: Default decision not flagged as foreground";
    // Rule 1's name is checked although this test never sets the rule's enabled flag, and an empty
    // name counts as missing from the list. Rule decision type 2 therefore needs a valid rule 1.
    QTest::newRow("rule 1 disabled and empty")
        << 3 << false << "1"
        << "a" << 2 << "b"
        << "" << false << none << -3513 << "Rule 1 decision not present in the classifier decision list";
    QTest::newRow("rule 1 not flagged") << 3 << false << "1"
                                        << "a" << 2 << "b"
                                        << "c" << false << none << -3514 << "Rule 1 decision not flagged as foreground";
    QTest::newRow("rule 1 unknown without rejection")
        << 3 << false << "1"
        << "a" << 2 << "b"
        << "Unknown" << false << none << -3512 << "Rule 1: Classifier does not return 'unknown' decision";
    QTest::newRow("rule 1 unknown not flagged")
        << 4 << true << "1"
        << "a" << 2 << "b"
        << "Unknown" << false << none << -3511 << "Rule 1: 'Unknown' decision not flagged as foreground.";
    // A rule 2 that is off may hold any name: zz is not in the list, yet compilation succeeds.
    // Switched on, the same name gives -3517.
    QTest::newRow("rule 2 off") << 3 << false << "1"
                                << "a" << 2 << "b"
                                << "b" << false << "zz" << 0 << "OK";
    QTest::newRow("rule 2 unknown without rejection")
        << 3 << false << "1"
        << "a" << 2 << "b"
        << "b" << true << "Unknown" << -3516 << "Rule 2: Classifier does not return 'unknown' decision";
    QTest::newRow("rule 2 unknown not flagged")
        << 4 << true << "1"
        << "a" << 2 << "b"
        << "b" << true << "Unknown" << -3515 << "Rule 2: 'Unknown' decision not flagged as foreground.";
    QTest::newRow("rule 2 missing") << 3 << false << "1"
                                    << "a" << 2 << "b"
                                    << "b" << true << "zz" << -3517
                                    << "Rule 2 decision not present in the classifier decision list";
    QTest::newRow("rule 2 not flagged") << 3 << false << "1"
                                        << "a" << 2 << "b"
                                        << "b" << true << "c" << -3518 << "Rule 2 decision not flagged as foreground";
    // Index 3, just after the three classes, is the flag of Unknown. With it set, Unknown may be
    // the default decision and a rule's decision at the same time.
    QTest::newRow("unknown as rule decision") << 4 << true << "13"
                                              << "a" << 2 << "Unknown"
                                              << "Unknown" << true << "b" << 0 << "OK";
}

void TestSegmenter::compileErrors()
{
    QFETCH(int, flags);
    QFETCH(bool, unknown);
    QFETCH(QString, flagged);
    QFETCH(QString, background);
    QFETCH(int, decType);
    QFETCH(QString, defaultName);
    QFETCH(QString, rule1Name);
    QFETCH(bool, rule2On);
    QFETCH(QString, rule2Name);
    QFETCH(int, code);
    QFETCH(QString, message);

    VexaSegmenter s;
    s.classNames = QStringList{"a", "b", "c"};
    s.useUnknown = unknown;
    // The fields are set directly and not through setDecisions, so that combinations that can't
    // come from a matching list, such as four flags for three classes, reach the check.
    if (flags >= 0) {
        s.foregroundVec.reset(new QVector<bool>(flags, false));
        for (QChar c : flagged)
            (*s.foregroundVec)[c.digitValue()] = true;
    }
    s.backgroundDecName = background;
    s.objDecType = decType;
    s.ruleDefDecName = defaultName;
    s.rule1.decisionName = rule1Name;
    s.rule2.enabled = rule2On;
    s.rule2.decisionName = rule2Name;
    QCOMPARE(s.compileDecisions(), code);
    QCOMPARE(s.lastErrorCode, code);
    QCOMPARE(s.lastErrorMessage, message);
    // The compiled flag follows the returned code exactly; a failed check must not leave a
    // segmenter that accepts images.
    QCOMPARE(s.compiled, code == 0);
    // A failed check clears the name it checked and sets its index to -1.
    if (code == -3505 || code == -3506) {
        QVERIFY(s.backgroundDecName.isEmpty());
        QCOMPARE(s.backgroundDecision, -1);
    } else {
        QCOMPARE(s.backgroundDecName, background);
    }
    if (code == -3507 || code == -3508)
        QVERIFY(s.ruleDefDecName.isEmpty());
    // Codes -3510 to -3514 belong to rule 1 and -3515 to -3519 to rule 2, so a new check should
    // take a code from its rule's range to be covered here.
    if (code <= -3510 && code >= -3514) {
        QVERIFY(s.rule1.decisionName.isEmpty());
        QCOMPARE(s.rule1Decision, -1);
    }
    if (code <= -3515 && code >= -3519) {
        QVERIFY(s.rule2.decisionName.isEmpty());
        QCOMPARE(s.rule2Decision, -1);
    }
    // With rule 2 off its index is -1 even after a successful compilation, so code that uses the
    // index must look at the rule's enabled flag first.
    if (code == 0 && decType == 2 && !rule2On)
        QCOMPARE(s.rule2Decision, -1);
}

void TestSegmenter::setDecisionsTakesProjectFlags()
{
    VexaSegmenter s;
    // Set before setDecisions, because that call also compiles: without a valid background it
    // would return an error and not 0.
    s.backgroundDecName = "bg";
    // Project classes: Unknown (flag for the rejection decision), bg, leaf (foreground), stone (foreground, not a
    // decision of the classifier, so appended), dust (not foreground, not appended).
    const QStringList project{"Unknown", "bg", "leaf", "stone", "dust"};
    // The length of 5 is given because the flags contain zero bytes, and a QByteArray made from a
    // plain C string ends at the first of them.
    QCOMPARE(s.setDecisions({"bg", "leaf"}, true, project, QByteArray("\x01\x00\x01\x01\x00", 5)), 0);
    QCOMPARE(s.classNames, (QStringList{"bg", "leaf", "stone"}));
    // The flags follow the class names, with the rejection decision's flag at the end. Three names
    // therefore have four flags, and decision 3 is Unknown.
    QCOMPARE(*s.foregroundVec, (QVector<bool>{false, true, true, true}));
    QCOMPARE(s.decisionName(3), QStringLiteral("Unknown"));
    QCOMPARE(s.foregroundCount(), 3);

    // 30 decisions with 21 flagged are refused.
    QStringList many;
    QVector<bool> flags;
    for (int i = 0; i < 30; ++i) {
        many << QStringLiteral("c%1").arg(i);
        // Flags decisions 1 to 21, one more than the 20 allowed, and leaves 0 free to be the
        // background. Clearing flag 21 further down reaches the limit exactly, which passes.
        flags << (i >= 1 && i <= 21);
    }
    s.backgroundDecName = "c0";
    QCOMPARE(s.setDecisions(many, false, many, flags), -3522);
    QCOMPARE(s.lastErrorMessage, QStringLiteral("Max 20 foreground classes allowed."));
    flags[21] = false;
    QCOMPARE(s.setDecisions(many, false, many, flags), 0);
}

void TestSegmenter::queries()
{
    VexaSegmenter s;
    QCOMPARE(s.cacheKey(), QStringLiteral("not-compiled"));
    QCOMPARE(s.firstForegroundDecision(), -1);
    QCOMPARE(s.setForeground("x", true), -1); // no flag vector yet
    setUp(s, 4, {2, 3}, 1, 50);
    // The key contains the minimum size, so results stored under it are not mixed up when only
    // that size changes. While the decisions are not compiled, the key says so instead.
    QCOMPARE(s.cacheKey(), QStringLiteral("seg2-50"));
    QCOMPARE(s.decisionName(1), QStringLiteral("d1"));
    QCOMPARE(s.decisionName(7), QStringLiteral("Unknown"));
    // A size of 0 is ignored and the 50 stays, so the minimum can't be switched off by passing
    // zero.
    s.setMinObjectSize(0);
    QCOMPARE(s.minObjSize, 50);
    QVERIFY(s.compiled); // the minimum size does not need a new compilation
    // Changing one flag makes the compiled state invalid: names and the foreground count are
    // unavailable until the next compilation. The first foreground decision comes from the flags
    // themselves, so it already answers 1.
    QCOMPARE(s.setForeground("d1", true), 0);
    QVERIFY(!s.compiled);
    QCOMPARE(s.cacheKey(), QStringLiteral("not-compiled"));
    QCOMPARE(s.decisionName(1), QString());
    QCOMPARE(s.foregroundCount(), -1);
    QCOMPARE(s.firstForegroundDecision(), 1);
    QCOMPARE(s.initSession(true, 10, 0), -3600);
    QCOMPARE(s.lastErrorMessage, QStringLiteral("initSession: Decisions not compiled."));
    QCOMPARE(s.compileDecisions(), 0);
    QCOMPARE(s.initSession(true, 10, 0), 0);
    // A negative line number is refused and the current one kept, here the 0 a new session starts
    // from.
    QCOMPARE(s.setLineIndex(-1), -1);
    QCOMPARE(s.lineIndex(), 0);
    QCOMPARE(s.setLineIndex(500), 0);
    QCOMPARE(s.lineIndex(), 500);
}

void TestSegmenter::ruleDecision_data()
{
    QTest::addColumn<int>("kind1");
    QTest::addColumn<bool>("rule2On");
    QTest::addColumn<int>("kind2");
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("decision");
    QTest::addColumn<int>("result");
    // Kind 3 compares the value passed in, and the threshold of rule 1 is 4.0: 5.0 fires, while
    // 4.0 does not because the comparison is strict. When nothing fires, the default decision 0
    // stands.
    QTest::newRow("rule 1 fires") << 3 << false << 0 << 5.0f << 3 << 0;
    // A rule that needs pixel counts can't be judged from a value alone. The result is -1 to say
    // so, and the decision holds what is known so far, here the default.
    QTest::newRow("needs counts") << 1 << false << 0 << 5.0f << 0 << -1;
    QTest::newRow("not greater") << 3 << false << 0 << 4.0f << 0 << 0;
    // Rule 2 is applied after rule 1 and overrides it. As 5.0 is above its 4.5, the answer is
    // decision 1 and final, even though rule 1 could not be judged.
    QTest::newRow("rule 2 decides last") << 1 << true << 3 << 5.0f << 1 << 0;
    // The other way round, rule 1 has fired and gives 3, but rule 2 might still change that and
    // needs counts, so the result is -1.
    QTest::newRow("rule 2 needs counts") << 3 << true << 2 << 5.0f << 3 << -1;
}

void TestSegmenter::ruleDecision()
{
    QFETCH(int, kind1);
    QFETCH(bool, rule2On);
    QFETCH(int, kind2);
    QFETCH(float, value);
    QFETCH(int, decision);
    QFETCH(int, result);
    VexaSegmenter s;
    s.objDecType = 2;
    s.defaultDecision = 0;
    // The fields are enabled, decision name, kind, whole-number threshold and real threshold. Rule
    // 1 takes effect with enabled false; only rule 2 depends on that flag.
    s.rule1 = {false, "x", kind1, 0, 4.0f};
    // The index is set by hand because nothing is compiled here; the names x and y are never
    // looked up.
    s.rule1Decision = 3;
    s.rule2 = {rule2On, "y", kind2, 0, 4.5f};
    s.rule2Decision = 1;
    // A value that no case expects, so a call that leaves the decision unwritten is noticed.
    int d = 99;
    QCOMPARE(s.ruleDecision(value, &d), result);
    QCOMPARE(d, decision);
    // Without rule decisions (type 2) the call refuses and also writes -1 into the decision, so a
    // caller doesn't go on with the previous one.
    s.objDecType = 1;
    QCOMPARE(s.ruleDecision(value, &d), -1);
    QCOMPARE(d, -1);
}

void TestSegmenter::matchesIndependentLabelling_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("minSize");
    const char *names[] = {"single row",
                           "single column",
                           "checkerboard",
                           "checkerboard of two decisions",
                           "spiral",
                           "objects touching every border",
                           "comb",
                           "u shapes",
                           "diagonal pixels",
                           "random blobs",
                           "random noise",
                           "sparse, then dense",
                           "wide rows"};
    // Each picture runs in both modes, since many of them, such as the two-decision checkerboard,
    // have quite different objects in each.
    for (const char *n : names) {
        QTest::newRow(qPrintable(QStringLiteral("%1, same decision").arg(n))) << QString(n) << 1 << 1;
        QTest::newRow(qPrintable(QStringLiteral("%1, any foreground").arg(n))) << QString(n) << 2 << 1;
    }
    // A single block of 5 by 5 has 25 pixels and is dropped, while two joined blocks have 50 and
    // are kept, so both outcomes occur in this picture.
    QTest::newRow("random blobs, minimum size 30") << "random blobs" << 1 << 30;
    QTest::newRow("random noise, minimum size 3") << "random noise" << 2 << 3;
}

void TestSegmenter::matchesIndependentLabelling()
{
    QFETCH(QString, image);
    QFETCH(int, mode);
    QFETCH(int, minSize);
    const QImage img = pattern(image);
    QVERIFY(!img.isNull());
    // Of the five decisions of setUp, 0 is the background and 4 is neither background nor
    // foreground, so both ways of not being an object are covered.
    const QVector<int> fg{1, 2, 3};
    VexaSegmenter s;
    setUp(s, 5, fg, mode, minSize);
    QImage out(img.size(), QImage::Format_Indexed8);
    // The fill stands in for old content: every background pixel has to become 0 in the output, so
    // one that the segmenter skipped would still read 77 and fail.
    out.fill(77);
    const int r = mode == 1 ? s.segmentEachForeground(img, &out, VexaObjOutputIds, true)
                            : s.segmentAllForeground(img, &out, VexaObjOutputIds, true);
    QCOMPARE(r, 0);
    QVERIFY(s.objectsValid);

    const QVector<Obj> expected = oracle(img, fg, minSize, mode);
    const QVector<Obj> got = objectsOf(s);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(got.size(), expected.size());
    int pixels = 0;
    for (int i = 0; i < got.size(); ++i) {
        // IDs must agree as well as shapes: a whole image is numbered in the same order as the
        // script numbers it, without gaps for objects below the minimum size.
        QVERIFY2(got[i].sameShape(expected[i]) && got[i].id == expected[i].id,
                 qPrintable(describe(got[i]) + " vs " + describe(expected[i])));
        // Counts are compared only where an object can mix decisions; with same-decision objects
        // the check stops at shape, decision and ID.
        if (mode == 2)
            QCOMPARE(got[i].counts, expected[i].counts);
        pixels += got[i].area;
    }
    QCOMPARE(s.totalObjectPixels(), pixels);

    // The label plane holds each object's ID on exactly its pixels; the output image their low 8 bits.
    QVector<int> seen(got.size() + 1, 0);
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            // The label plane has no row padding, so its index is y times the width plus x, unlike
            // the rows of a QImage.
            const int id = s.labelPlane[size_t(y * img.width() + x)];
            QVERIFY(id >= 0 && id <= got.size());
            QCOMPARE(int(out.constScanLine(y)[x]), id & 0xFF);
            if (id == 0)
                continue;
            // Works because IDs run from 1 without gaps, so object id is entry id - 1. Filtering
            // or sorting the list before this point would break it.
            const Obj &o = got[id - 1];
            QVERIFY(y >= o.top && y <= o.bottom && x >= o.left && x <= o.right);
            ++seen[id];
        }
    }
    // The box check alone would let a stray pixel inside an object's box pass; the number of
    // pixels that carry the ID must also equal its area.
    for (int i = 0; i < got.size(); ++i)
        QCOMPARE(seen[i + 1], got[i].area);
}

void TestSegmenter::streamMatchesWholeImage()
{
    QFETCH(QString, image);
    QFETCH(int, mode);
    QFETCH(int, minSize);
    const QImage img = pattern(image);
    VexaSegmenter s;
    setUp(s, 5, {1, 2, 3}, mode, minSize);
    QCOMPARE(mode == 1 ? s.labelImageEachForeground(img) : s.labelImageAllForeground(img), 0);
    // Taken as a copy before the stream starts, because the same segmenter is used for both and
    // the stream replaces its objects.
    QVector<Obj> whole = objectsOf(s);
    QVector<Obj> stream = streamObjects(s, img, mode);
    QCOMPARE(stream.size(), whole.size());
    // Streams number objects in the order they are finished (every 20 rows), so IDs run 1..n in that order.
    for (int i = 0; i < stream.size(); ++i)
        QCOMPARE(stream[i].id, i + 1);
    // Puts both lists in the same order by box, since IDs can't pair the objects up. The sizes
    // have been compared before, so the loop below can index both lists.
    auto byPlace = [](const Obj &a, const Obj &b) {
        return std::tie(a.top, a.left, a.bottom, a.right) < std::tie(b.top, b.left, b.bottom, b.right);
    };
    std::sort(whole.begin(), whole.end(), byPlace);
    std::sort(stream.begin(), stream.end(), byPlace);
    for (int i = 0; i < whole.size(); ++i) {
        QVERIFY2(stream[i].sameShape(whole[i]), qPrintable(describe(stream[i]) + " vs " + describe(whole[i])));
        QCOMPARE(stream[i].counts, whole[i].counts);
    }

    // Objects finished in different steps keep the whole image's IDs; within one step a stream numbers them by
    // label index, and labels are reused, so only the set of objects is the same (checked above).
    setUp(s, 5, {1, 2, 3}, mode, minSize);
    // Four bars in bands of 40 rows, on rows 1, 42, 83 and 124. A stream reports them at rows 20,
    // 60, 100 and 140, each in a step of its own, so here even the IDs must agree with the whole
    // image.
    QImage tall(img.width() + 8, 40 * 4, QImage::Format_Grayscale8);
    tall.fill(0);
    for (int k = 0; k < 4; ++k)
        for (int x = k; x < k + 4 + minSize; ++x)
            tall.scanLine(k * 40 + 1 + k)[x] = uint8_t(1 + k % 3);
    QCOMPARE(mode == 1 ? s.labelImageEachForeground(tall) : s.labelImageAllForeground(tall), 0);
    const QVector<Obj> wholeTall = objectsOf(s);
    const QVector<Obj> streamTall = streamObjects(s, tall, mode);
    QCOMPARE(wholeTall.size(), 4);
    QCOMPARE(streamTall.size(), wholeTall.size());
    for (int i = 0; i < wholeTall.size(); ++i)
        QVERIFY2(streamTall[i].sameShape(wholeTall[i]) && streamTall[i].id == wholeTall[i].id,
                 qPrintable(describe(streamTall[i]) + " vs " + describe(wholeTall[i])));
}

// Label reuse in streams is where engines break: many random images of blobs of several decisions, long enough
// that labels are recycled many times, must give the whole image's set of objects.
void TestSegmenter::streamMatchesWholeImage_random()
{
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        // Pictures are 8 to 67 columns wide and 30 to 229 rows high, so even the lowest passes a
        // reporting row. The fixed seed repeats the same 40 rounds, and the round number in a
        // failure text is enough to find the picture again.
        const int w = 8 + int(rng() % 60), h = 30 + int(rng() % 200), cell = 1 + int(rng() % 4);
        const int mode = 1 + round % 2, minSize = 1 + int(rng() % 4);
        std::vector<uint8_t> px(size_t(w * h));
        // The extra row and column of blocks cover a cut-off last block: with width 10 and blocks
        // of 4, column 9 falls in block 2, which 10 / 4 = 2 blocks would not include.
        std::vector<uint8_t> seeds(size_t((w / cell + 1) * (h / cell + 1)));
        for (auto &v : seeds)
            v = uint8_t(rng() % 4);
        // Large blocks alone would have smooth edges. One pixel in ten gets a random decision of
        // its own, which adds tiny objects, holes and late merges.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y * w + x)] =
                    (rng() % 10 == 0) ? uint8_t(rng() % 4) : seeds[size_t((y / cell) * (w / cell + 1) + x / cell)];
        const QImage img = decisionImage(w, h, px);
        VexaSegmenter s;
        setUp(s, 4, {1, 3}, mode, minSize);
        QCOMPARE(mode == 1 ? s.labelImageEachForeground(img) : s.labelImageAllForeground(img), 0);
        QVector<Obj> whole = objectsOf(s);
        QVector<Obj> stream = streamObjects(s, img, mode);
        QCOMPARE(stream.size(), whole.size());
        // The area is a further key because differently shaped objects can have the same box, and
        // they would otherwise be in no fixed order.
        auto byPlace = [](const Obj &a, const Obj &b) {
            return std::tie(a.top, a.left, a.bottom, a.right, a.area) <
                   std::tie(b.top, b.left, b.bottom, b.right, b.area);
        };
        std::sort(whole.begin(), whole.end(), byPlace);
        std::sort(stream.begin(), stream.end(), byPlace);
        for (int i = 0; i < whole.size(); ++i)
            QVERIFY2(stream[i].sameShape(whole[i]) && stream[i].counts == whole[i].counts,
                     qPrintable(QString("round %1: ").arg(round) + describe(stream[i]) + " vs " + describe(whole[i])));
    }
}

void TestSegmenter::streamFinishesEveryTwentyRows()
{
    VexaSegmenter s;
    setUp(s, 3, {1}, 1, 1);
    const int w = 16;
    QCOMPARE(s.initSession(true, w, 0), 0);
    // Object A covers rows 30..38 (reported after row 40), B rows 31..39 (only after row 60), C is still open
    // at the end of the session and never reported.
    std::vector<std::vector<uint8_t>> rows(100, std::vector<uint8_t>(w, 0));
    for (int y = 30; y <= 38; ++y)
        rows[size_t(y)][2] = 1;
    for (int y = 31; y <= 39; ++y)
        rows[size_t(y)][9] = 1;
    for (int y = 70; y < 100; ++y)
        rows[size_t(y)][5] = 1;
    QVector<int> reportedAt;
    for (int y = 0; y < 100; ++y) {
        QCOMPARE(s.labelLineEachForeground(rows[size_t(y)].data()), 0);
        for (int i = 0; i < s.objectCount(); ++i) {
            reportedAt << y;
            // The report at row 40 must be A, which starts in column 2, and every other one must
            // be B in column 9. C starts in column 5, so it would fail here if it were reported.
            QCOMPARE(s.object(i)->values[VexaObjectRecord::Left], i == 0 && y == 40 ? 2 : 9);
        }
        if (y % 20 != 0)
            QCOMPARE(s.objectCount(), 0);
    }
    QCOMPARE(reportedAt, (QVector<int>{40, 60}));
    s.endSession();
    // Ending the session sets the row width to 0, and from then on a row is refused with -1 until
    // initSession is called again.
    QCOMPARE(s.rowWidth(), 0);
    QCOMPARE(s.labelLineEachForeground(rows[0].data()), -1);

    // Regression rows: the means of an object's values are read with it, one or several outputs per pixel.
    for (int outputs : {1, 3}) {
        QCOMPARE(s.initSession(true, w, outputs), 0);
        // Row 20 is the first reporting row after the object's rows 0 to 3, so the loop stops
        // there, while the object and its means can still be read.
        for (int y = 0; y <= 20; ++y) {
            std::vector<uint8_t> row(w, 0);
            std::vector<float> values(size_t(w * outputs), 0.0f);
            if (y < 4)
                for (int x = 3; x < 7; ++x) {
                    row[size_t(x)] = 1;
                    // Values are interleaved: all outputs of a pixel stand together. Output k is y
                    // + k, and rows 0 to 3 average 1.5, so its mean has to be 1.5 + k, which a
                    // float holds exactly.
                    for (int k = 0; k < outputs; ++k)
                        values[size_t(x * outputs + k)] = float(y + k);
                }
            const int r = outputs == 1 ? s.labelLineRegression(row.data(), values.data())
                                       : s.labelLineMultiRegression(row.data(), values.data());
            QCOMPARE(r, 0);
        }
        QCOMPARE(s.objectCount(), 1);
        for (int k = 0; k < outputs; ++k)
            QCOMPARE(s.objectValues[size_t(k)], 1.5f + float(k));
        s.endSession();
    }

    // Row numbers continue from setLineIndex, so a long object carries the camera's line numbers.
    QCOMPARE(s.initSession(true, w, 0), 0);
    QCOMPARE(s.setLineIndex(1000), 0);
    for (int y = 0; y < 200; ++y) {
        std::vector<uint8_t> row(w, y < 150 ? 1 : 0);
        QCOMPARE(s.labelLineEachForeground(row.data()), 0);
        if (s.objectCount() > 0) {
            QCOMPARE(s.objectCount(), 1);
            QCOMPARE(s.object(0)->values[VexaObjectRecord::Top], 1000);
            QCOMPARE(s.object(0)->values[VexaObjectRecord::Bottom], 1149);
            QCOMPARE(s.object(0)->values[VexaObjectRecord::Area], 150 * w);
            QCOMPARE(s.object(0)->values[VexaObjectRecord::CentroidRow], 1075); // 74.5 rounds away from zero
        }
    }
}

// The project's segmenter serves image after image and stream after stream, and its tables and plane are not
// cleared between sessions: whatever ran before, a reused segmenter must give exactly what a new one gives.
void TestSegmenter::reusedSegmenterMatchesNewOne()
{
    // The sizes go down from 150 by 110 and back up at the end, so tables that were left from a
    // larger image, and ones that have to grow again, are both exercised.
    const char *names[] = {"random noise", "random blobs", "comb", "spiral", "u shapes", "single row", "random noise"};
    VexaSegmenter reused;
    int step = 0;
    for (const char *name : names) {
        const QImage img = pattern(QString::fromLatin1(name));
        const int w = img.width(), h = img.height();
        std::vector<float> values(size_t(w) * size_t(h));
        for (size_t p = 0; p < values.size(); ++p)
            values[p] = float(p % 97);
        // 1 same decision, 2 any foreground, 3 same decision with one regression output.
        for (int mode : {1, 2, 3}) {
            // The minimum size cycles through 1 to 4 over all steps, so objects kept in one run
            // are dropped in another and their leftovers would show.
            const int minSize = 1 + step++ % 4;
            VexaSegmenter fresh;
            QImage outputs[2];
            VexaSegmenter *engines[2] = {&reused, &fresh};
            for (int e = 0; e < 2; ++e) {
                VexaSegmenter &s = *engines[e];
                setUp(s, 5, {1, 2, 3}, mode == 2 ? 2 : 1, minSize);
                outputs[e] = QImage(img.size(), QImage::Format_Indexed8);
                outputs[e].fill(0);
                const int r = mode == 1   ? s.segmentEachForeground(img, &outputs[e], VexaObjOutputIds, true)
                              : mode == 2 ? s.segmentAllForeground(img, &outputs[e], VexaObjOutputIds, true)
                                          : s.segmentWithRegression(1, img, &outputs[e], values.data(), 1, true);
                QCOMPARE(r, 0);
            }
            const QString where = QStringLiteral("%1, mode %2: ").arg(QLatin1String(name)).arg(mode);
            const QVector<Obj> got = objectsOf(reused), expected = objectsOf(fresh);
            QCOMPARE(got.size(), expected.size());
            for (int i = 0; i < got.size(); ++i)
                QVERIFY2(got[i].sameShape(expected[i]) && got[i].id == expected[i].id &&
                             got[i].counts == expected[i].counts,
                         qPrintable(where + describe(got[i]) + " vs " + describe(expected[i])));
            QCOMPARE(reused.totalObjectPixels(), fresh.totalObjectPixels());
            QVERIFY2(outputs[0] == outputs[1], qPrintable(where + "output images differ"));
            // Only the first width times height labels belong to this image; the reused
            // segmenter's plane may be longer, with labels of a larger image behind them.
            QVERIFY2(std::equal(fresh.labelPlane.begin(), fresh.labelPlane.begin() + ptrdiff_t(w) * h,
                                reused.labelPlane.begin()),
                     qPrintable(where + "label planes differ"));
            if (mode == 3)
                QVERIFY2(std::equal(fresh.objectValues.begin(), fresh.objectValues.begin() + fresh.objectCount(),
                                    reused.objectValues.begin()),
                         qPrintable(where + "object means differ"));

            // A stream in between leaves records of its own behind.
            if (mode != 3) {
                // streamObjects passes no regression values, so mode 3 has no stream. For the
                // other modes this leaves a finished stream behind for the next image to cope
                // with.
                VexaSegmenter freshStream;
                setUp(freshStream, 5, {1, 2, 3}, mode, minSize);
                const QVector<Obj> a = streamObjects(reused, img, mode), b = streamObjects(freshStream, img, mode);
                QCOMPARE(a.size(), b.size());
                for (int i = 0; i < a.size(); ++i)
                    QVERIFY2(a[i].sameShape(b[i]) && a[i].id == b[i].id && a[i].counts == b[i].counts,
                             qPrintable(where + "stream: " + describe(a[i]) + " vs " + describe(b[i])));
            }
        }
    }
}

void TestSegmenter::objectDecisions()
{
    // 30 pixels of decision 2 beside 30 of decision 1: one all-foreground object.
    std::vector<uint8_t> px(size_t(20 * 5), 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 0; x < 20; ++x)
            px[size_t(y * 20 + x)] = uint8_t(x < 10 ? 2 : 1);
    const QImage img = decisionImage(20, 5, px);
    VexaSegmenter s;
    setUp(s, 4, {1, 2}, 2, 1);
    QCOMPARE(s.segmentAllForeground(img, nullptr, 2, false), 0);
    QCOMPARE(s.objectCount(), 1);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Decision], 1); // a tie goes to the lower decision
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Counts + 1], 30);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Counts + 2], 30);

    // Same decision: two objects.
    s.objMask = 1;
    // Now the two halves are joined only within their own decision, so the border between columns
    // 9 and 10 separates them.
    QCOMPARE(s.segmentEachForeground(img, nullptr, 1, false), 0);
    QCOMPARE(s.objectCount(), 2);

    // Rules: default d1; rule 1 "size of" d2 > 29 fires, rule 2 "fraction of" d1 > 0.5 does not.
    s.objDecType = 2;
    s.ruleDefDecName = "d1";
    s.rule1 = {false, "d2", VexaSegmenterRule::SizeOf, 29, 0.0f};
    s.rule2 = {true, "d1", VexaSegmenterRule::FractionOf, 0, 0.5f};
    // Rule 1 fires, as 30 is above 29, and gives decision 2. For rule 2, d1 has 30 of 60 pixels,
    // and 0.5 is not above 0.5, so decision 2 stands.
    QCOMPARE(s.compileDecisions(), 0);
    QCOMPARE(s.segmentAllForeground(img, nullptr, 1, false), 0);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Decision], 2);
    // The same 0.5 is now above the threshold, and rule 2 overrides rule 1. The changed threshold
    // takes effect without compiling again; only names and flags are resolved there.
    s.rule2.realThreshold = 0.49f;
    QCOMPARE(s.segmentAllForeground(img, nullptr, 1, false), 0);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Decision], 1);

    // More than 21 decisions: values above 20 are not counted and cannot overrun the records.
    VexaSegmenter m;
    setUp(m, 40, {1, 25, 39}, 2, 1);
    std::vector<uint8_t> q(size_t(12), 25);
    q[0] = 1;
    q[11] = 39;
    // The ten pixels of decision 25 count for the area of 12 but have no counter, so decision 1
    // wins with its single pixel.
    QCOMPARE(m.segmentAllForeground(decisionImage(12, 1, q), nullptr, 1, false), 0);
    QCOMPARE(m.objectCount(), 1);
    QCOMPARE(m.object(0)->values[VexaObjectRecord::Area], 12);
    QCOMPARE(m.object(0)->values[VexaObjectRecord::Counts + 1], 1);
    QCOMPARE(m.object(0)->values[VexaObjectRecord::Decision], 1);
    for (int d = 2; d < 21; ++d)
        QCOMPARE(m.object(0)->values[VexaObjectRecord::Counts + d], 0);
}

void TestSegmenter::outputImagesAndMasks()
{
    VexaSegmenter s;
    setUp(s, 3, {1, 2}, 1, 1);
    // A bar of decision 1 crossed by a column of 255: with bgMask it splits in two.
    std::vector<uint8_t> px(size_t(9 * 3), 0);
    for (int x = 0; x < 9; ++x)
        px[size_t(9 + x)] = x == 4 ? 255 : 1;
    px[2] = 2;
    const QImage img = decisionImage(9, 3, px);
    QImage out(9, 3, QImage::Format_Indexed8);
    s.bgMask = false;
    QCOMPARE(s.segmentEachForeground(img, &out, VexaObjOutputDecisions, false), 0);
    // The lone pixel of decision 2 above the bar and the bar's two halves. Even without bgMask the
    // 255 splits the bar, because it is no foreground decision.
    QCOMPARE(s.objectCount(), 3);
    QCOMPARE(int(out.constScanLine(1)[4]), 0); // 255 is no foreground decision: background decision 0
    s.bgMask = true;
    QCOMPARE(s.segmentEachForeground(img, &out, VexaObjOutputDecisions, false), 0);
    QCOMPARE(s.objectCount(), 3);
    QCOMPARE(int(out.constScanLine(0)[2]), 2);
    QCOMPARE(int(out.constScanLine(1)[0]), 1);
    QCOMPARE(int(img.constScanLine(1)[4]), 255); // the caller's image is left as it was

    // The separation mask splits objects; a mask of another size is refused.
    s.bgMask = false;
    s.objSep = 2;
    QCOMPARE(s.segmentEachForeground(img, &out, 1, false), -3524);
    QCOMPARE(s.lastErrorMessage, QStringLiteral("-3524: object separation mask not matching decision images"));
    QVERIFY(!s.objectsValid);
    QImage mask(9, 3, QImage::Format_Indexed8);
    mask.fill(0);
    // A marked pixel belongs to no object. The right half of the bar, columns 5 to 8, becomes
    // column 5 alone and columns 7 to 8.
    mask.scanLine(1)[6] = 1;
    s.setSeparationMask(mask);
    QCOMPARE(s.segmentEachForeground(img, &out, 1, true), 0);
    QCOMPARE(s.objectCount(), 4); // decision 2, left bar, bar between 255 and the mark, right bar
    // Turns the separation mask off again; the images that follow have other sizes than its 9 by 3
    // and would be refused.
    s.objSep = 1;

    // IDs above 255 wrap in the output image; the label plane keeps them.
    const int n = 300;
    std::vector<uint8_t> dots(size_t(2 * n), 0);
    // Object i + 1 stands in column 2 * i. Column 510 thus has ID 256, whose low 8 bits are 0 and
    // look like background, and column 512 has 257, which shows as 1.
    for (int i = 0; i < n; ++i)
        dots[size_t(2 * i)] = 1;
    QImage wide(2 * n, 1, QImage::Format_Indexed8);
    QCOMPARE(s.segmentEachForeground(decisionImage(2 * n, 1, dots), &wide, 1, true), 0);
    QCOMPARE(s.objectCount(), n);
    QCOMPARE(int(wide.constScanLine(0)[2 * 255]), 0);
    QCOMPARE(s.labelPlane[2 * 255], 256);
    QCOMPARE(int(wide.constScanLine(0)[2 * 256]), 1);

    // An image of height 0 gives no objects and leaves the output alone.
    out.fill(9);
    QCOMPARE(s.segmentEachForeground(QImage(), &out, 1, false), 0);
    QCOMPARE(s.objectCount(), 0);
    QCOMPARE(int(out.constScanLine(0)[0]), 9);

    // Objects of exactly the minimum size are kept; smaller ones take no ID.
    s.setMinObjectSize(3);
    std::vector<uint8_t> sizes{1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1};
    // Runs of 2, 3 and 4 pixels with a minimum of 3: the first is dropped and its pixels are 0 in
    // the label plane, so the other two become IDs 1 and 2.
    QCOMPARE(s.labelImageEachForeground(decisionImage(int(sizes.size()), 1, sizes)), 0);
    QCOMPARE(s.objectCount(), 2);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Area], 3);
    QCOMPARE(s.object(1)->values[VexaObjectRecord::Id], 2);
    QCOMPARE(s.labelPlane[0], 0);
}

void TestSegmenter::regressionMeans()
{
    VexaSegmenter s;
    setUp(s, 3, {1, 2}, 1, 1);
    s.objDecType = 1;
    // Two rectangles; one output value x + 10 y, and a second output equal to 1.
    const int w = 12, h = 6;
    std::vector<uint8_t> px(size_t(w * h), 0);
    std::vector<float> one(size_t(w * h)), two(size_t(2 * w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = size_t(y * w + x);
            // The first rectangle has a mean column of 2 and the second of 8.5, and both have a
            // mean row of 2.5. With x + 10 y the means are 27 and 33.5.
            px[p] = (x >= 1 && x <= 3 && y >= 1 && y <= 4) ? 1 : (x >= 7 && x <= 10 && y >= 2 && y <= 3) ? 2 : 0;
            one[p] = float(x + 10 * y);
            two[2 * p] = one[p];
            two[2 * p + 1] = 1.0f;
        }
    const QImage img = decisionImage(w, h, px);
    QCOMPARE(s.segmentWithRegression(1, img, nullptr, one.data(), 1, false), 0);
    QCOMPARE(s.objectCount(), 2);
    QCOMPARE(s.objectValues[0], 2.0f + 25.0f);
    QCOMPARE(s.objectValues[1], 8.5f + 25.0f);
    // With two outputs the means are stored object by object: 27 and 1 for the first, then 33.5
    // and 1 for the second.
    QCOMPARE(s.segmentWithRegression(2, img, nullptr, two.data(), 1, false), 0);
    QCOMPARE(s.objectValues[0], 27.0f);
    QCOMPARE(s.objectValues[1], 1.0f);
    QCOMPARE(s.objectValues[2], 33.5f);

    // With one output, rules may decide by the mean output.
    s.objDecType = 2;
    s.ruleDefDecName = "d1";
    // Only the second object's mean of 33.5 is above 30, so it gets d2, while the first with 27
    // keeps the default d1.
    s.rule1 = {false, "d2", VexaSegmenterRule::RegressionOutput, 0, 30.0f};
    QCOMPARE(s.compileDecisions(), 0);
    QCOMPARE(s.segmentWithRegression(1, img, nullptr, one.data(), 1, false), 0);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Decision], 1);
    QCOMPARE(s.object(1)->values[VexaObjectRecord::Decision], 2);

    // The compute-layer form copies the values to the host first.
    s.objDecType = 1;
    QCOMPARE(s.compileDecisions(), 0);
    const vx::Array values(vx::Dims(2 * w * h), two.data());
    QCOMPARE(s.labelImageWithRegression(2, img, nullptr, values, 1, 1 << 16, false), 0);
    QCOMPARE(s.objectValues[2], 33.5f);
    // Twelve values where 2 * 12 * 6 = 144 are needed: the length is checked, and the call fails
    // with no valid objects.
    const vx::Array tooShort(vx::Dims(w), two.data());
    QCOMPARE(s.labelImageWithRegression(2, img, nullptr, tooShort, 1, 1 << 16, false), -1);
    QVERIFY(!s.objectsValid);
    // A backend this process lacks fails cleanly and leaves the CPU selected.
    if (!(vx::availableBackends() & vx::BackendCUDA)) {
        QCOMPARE(s.labelImageWithRegression(2, img, nullptr, values, 1, vx::packBackendDevice(2, 0), false), -1);
        QVERIFY(s.lastErrorMessage.startsWith(QStringLiteral("Compute exception: ")));
        QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    }
}

void TestSegmenter::limits()
{
    VexaSegmenter s;
    setUp(s, 2, {1}, 1, 1);
    // Isolated pixels, one object each: 49,999 objects succeed, the 50,000th fails.
    const int w = 500, h = 400;
    std::vector<uint8_t> px(size_t(w * h), 0);
    int n = 0;
    // Every second row and column gives 250 * 200 = 50,000 places, of which all but the last are
    // filled.
    for (int y = 0; y < h && n < 49999; y += 2)
        for (int x = 0; x < w && n < 49999; x += 2, ++n)
            px[size_t(y * w + x)] = 1;
    QCOMPARE(s.labelImageEachForeground(decisionImage(w, h, px)), 0);
    QCOMPARE(s.objectCount(), 49999);
    // This is row 398, column 499. The unfilled place in column 498 keeps it apart from its
    // neighbours, so it adds a whole object and reaches the limit.
    px[size_t((h - 1) * w - 1)] = 1;
    QCOMPARE(s.labelImageEachForeground(decisionImage(w, h, px)), -1);
    QVERIFY(!s.objectsValid);
    // The count still reads 50,000 after the failure, so callers must look at the return code or
    // objectsValid and not at the count.
    QCOMPARE(s.objectCount(), 50000);

    // One object of nine million pixels: its row and column sums exceed 32 bits, its centroid must not.
    QImage big(2999, 2999, QImage::Format_Grayscale8);
    // The area is 8,994,001 and the mean row 1499, so the sum of rows is about 13.5 thousand
    // million, far above the 4.29 thousand million that fit in 32 bits.
    big.fill(1);
    QCOMPARE(s.labelImageEachForeground(big), 0);
    QCOMPARE(s.objectCount(), 1);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::Area], 2999 * 2999);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::CentroidRow], 1499);
    QCOMPARE(s.object(0)->values[VexaObjectRecord::CentroidColumn], 1499);

    // Labels: the 99,999th label of an image fails.
    s.setMinObjectSize(5);
    // Gives 317 * 317 = 100,489 separate pixels, each needing a label. With the minimum size at 5
    // none of them becomes an object, so it is the label limit that fails and not the object
    // limit.
    const int side = 2 * 317;
    std::vector<uint8_t> grid(size_t(side * side), 0);
    for (int y = 0; y < side; y += 2)
        for (int x = 0; x < side; x += 2)
            grid[size_t(y * side + x)] = 1;
    QCOMPARE(s.labelImageEachForeground(decisionImage(side, side, grid)), -1);
    QVERIFY(!s.objectsValid);
    // A failed segmentation is followed by a good one.
    QCOMPARE(s.labelImageEachForeground(decisionImage(5, 1, {1, 1, 1, 1, 1})), 0);
    QCOMPARE(s.objectCount(), 1);
    QVERIFY(s.objectsValid);
}

// The change scan of every SIMD path this processor has against the definition, on rows whose lengths leave
// every tail and whose changes come singly, in bursts and on every byte; and the whole-image labelling on each path.
void TestSegmenter::rowChangesOnEveryPath()
{
    std::mt19937 rng(11);
    // Remembered because the SIMD path is a setting outside any segmenter; it is put back at the
    // end so later code in this process runs on the path it had.
    const vx::SimdPath before = vx::simdPath();
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        for (int width : {1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 100, 640}) {
            for (int changeEvery : {1, 2, 7, 40, 1000}) {
                std::vector<uint8_t> row(static_cast<size_t>(width));
                uint8_t v = 0;
                for (uint8_t &b : row) {
                    // Adds 1 to 254 modulo 256, which is never 0, so the new byte really differs
                    // from the last one.
                    if (rng() % changeEvery == 0)
                        v = uint8_t(v + 1 + rng() % 254);
                    b = v;
                }
                // A change is the index of a byte that differs from the one before it. Index 0 is
                // never listed, so a row has at most width - 1 changes and a row of one byte has
                // none.
                std::vector<int32_t> expected;
                for (int i = 1; i < width; ++i)
                    if (row[size_t(i)] != row[size_t(i - 1)])
                        expected.push_back(i);
                std::vector<int32_t> got(static_cast<size_t>(width) + 4);
                // The scan returns how many indices it wrote; cutting the buffer to that number
                // makes the comparison cover the count as well as the values.
                got.resize(size_t(vexaRowChanges(row.data(), width, got.data())));
                QVERIFY2(got == expected, qPrintable(QStringLiteral("path %1, width %2, a change every %3")
                                                         .arg(vx::simdPathName(path))
                                                         .arg(width)
                                                         .arg(changeEvery)));
            }
        }
    }
    // The generic path gives the reference labelling, and every available path must then produce
    // the same label plane from the same picture.
    vx::setSimdPath(vx::SimdPath::generic);
    const QImage img = pattern(QStringLiteral("random noise"));
    VexaSegmenter reference;
    setUp(reference, 5, {1, 2, 3}, 1, 1);
    QCOMPARE(reference.labelImageEachForeground(img), 0);
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        VexaSegmenter s;
        setUp(s, 5, {1, 2, 3}, 1, 1);
        QCOMPARE(s.labelImageEachForeground(img), 0);
        QCOMPARE(s.objectCount(), reference.objectCount());
        QVERIFY(std::equal(reference.labelPlane.begin(), reference.labelPlane.begin() + img.width() * img.height(),
                           s.labelPlane.begin()));
    }
    vx::setSimdPath(before);
}

// Runs without a GUI application object: QImage is used only as pixel storage here, so the test
// needs no display.
QTEST_GUILESS_MAIN(TestSegmenter)
#include "tst_segmenter.moc"
