// Pipeline files as the run-time reads them: an independent decoder (tests/export/oracle/vpl_decode.py) undoes
// the Base64 framing and the AES-256-ECB layer and parses the node tables; the header entries, node numbering
// and stored arrays must be those of the classifier, in both precisions and every variant.

#include <QtTest>

#include "compute/VexaArray.h"
#include "compute/VexaArrayOps.h"
#include "export/VexaPipelineWriter.h"
#include "export/VexaStore.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "platform/VexaSecurityKeys.h"
#include "support/exportoracle.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <numeric>
#include <vector>

namespace {

// C classes on `selected` of `source` bands, D features and K prototypes, every value distinct so that a
// transposed or shifted array shows; current operating point 1.
std::unique_ptr<VexaClassifier> classifierOf(int source, const std::vector<int32_t> &selected, int D, int K, int C)
{
    // The generator is seeded again on each call, so the arrays depend on the arguments alone and
    // not on which tests ran before.
    vx::setSeed(7);
    auto c = std::make_unique<VexaClassifier>();
    c->sourceBandCount = source;
    // The selection holds zero-based band numbers of the source; variants() expects exactly these
    // numbers, without a shift, in the stored selection array.
    c->setBandSelection(int(selected.size()), selected.data());
    c->inputBandCount = int(selected.size());
    c->affine = new VexaAFPipelineM1(c.get());
    c->affine->inputCount = c->inputBandCount;
    c->affine->outputCount = D;
    // Rows are the selected bands and columns the features. variants() expects d1 = nSel and d2 =
    // D in the stored node, so exchanging the two here would break that check.
    c->affine->weights = vx::randu(vx::Dims(c->inputBandCount, D)) - 0.5;
    c->affine->offsets = vx::randu(vx::Dims(1, D));
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = D;
    c->rbf->classCount = C;
    c->rbf->outputCount = C;
    c->rbf->prototypeCount = K;
    c->rbf->prototypes = vx::randu(vx::Dims(D, K));
    // The widths are negative and go into the file with their sign: variants() compares the stored
    // vector with these values unchanged.
    c->rbf->widths = -vx::randu(vx::Dims(K));
    // Row 0 is the bias and rows 1 to K are the prototype weights. The file keeps the bias last in
    // each column, which is why variants() passes this array through reordered() before comparing.
    c->rbf->outputWeights = vx::randu(vx::Dims(K + 1, C));
    for (int i = 0; i < C; ++i) {
        c->classNames << QStringLiteral("class %1").arg(i);
        // Red drops by 40 per class, so the colours are valid for up to seven classes. Class 1
        // gets (215, 16, 200), which the file must spell as d710c8.
        c->decisionColors << qRgb(255 - 40 * i, 16 * i, i == 0 ? 0 : 200);
    }
    c->roc = new VexaROC();
    c->roc->classNames = c->classNames;
    c->roc->classCount = C;
    c->roc->operatingPointCount = 2;
    c->roc->current = 1;
    // The weights lie one operating point after the other, C values each. Point 0 stays all ones
    // and point 1 gets 0.5, 0.75, 1.0 and so on, so an export that reads the wrong point is
    // noticed.
    c->roc->weights.assign(size_t(2 * C), 1.0f);
    for (int i = 0; i < C; ++i)
        c->roc->weights[size_t(C + i)] = 0.5f + 0.25f * float(i);
    return c;
}

// Gives count consecutive numbers from first on: bandRange(8, 224) is 8 to 231.
std::vector<int32_t> bandRange(int first, int count)
{
    std::vector<int32_t> v(static_cast<size_t>(count));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Goes through 32-bit floats and then widens, which is exact. The expected values can therefore be
// compared with == against both the double and the single precision nodes.
std::vector<double> asDoubles(const vx::Array &a)
{
    const std::vector<float> f = a.as(vx::DType::f32).host<float>();
    return std::vector<double>(f.begin(), f.end());
}

// A node without a "values" entry yields an empty vector, so a missing array fails the comparison
// with its expected values instead of passing unnoticed.
std::vector<double> valuesOf(const QJsonObject &node)
{
    std::vector<double> v;
    for (const QJsonValue &x : node.value(QStringLiteral("values")).toArray())
        v.push_back(x.toDouble());
    return v;
}

std::vector<int> headerOf(const QJsonObject &file)
{
    std::vector<int> h;
    for (const QJsonValue &x : file.value(QStringLiteral("header")).toArray())
        h.push_back(x.toInt());
    return h;
}

// The entries of the header list by code (the list ends with a single 0).
QMap<int, QList<std::vector<int>>> entriesOf(const std::vector<int> &h)
{
    // An entry is a code, a count and that many arguments. In 106, 2, 1, 2, 0 the code 106 gets
    // {1, 2}, the index moves from 0 to 4 and the closing 0 ends the loop. Entries with the same
    // code keep their file order, which the step check relies on.
    QMap<int, QList<std::vector<int>>> e;
    size_t i = 0;
    while (i < h.size() && h[i] != 0) {
        const int code = h[i], count = h[i + 1];
        e[code].append(std::vector<int>(h.begin() + long(i) + 2, h.begin() + long(i) + 2 + count));
        i += size_t(count) + 2;
    }
    // After a proper list the index stands on the last element. A 0 that comes too early, or none
    // at all, leaves a different distance to the end.
    if (i + 1 != h.size())
        e[-1].append({int(i)}); // marks a list that does not end in exactly one 0
    return e;
}

// The column-major (K+1) x n output weights with each column's bias moved behind its K prototype weights.
std::vector<double> reordered(const std::vector<double> &O, int K, int n)
{
    // With K = 2 and two columns, {b0, u0, v0, b1, u1, v1} becomes {u0, v0, b0, u1, v1, b1}.
    std::vector<double> r;
    for (int c = 0; c < n; ++c) {
        r.insert(r.end(), O.begin() + c * (K + 1) + 1, O.begin() + (c + 1) * (K + 1));
        r.push_back(O[size_t(c * (K + 1))]);
    }
    return r;
}

} // namespace

// The tests write a pipeline file, have the outside decoder take it apart and compare the result
// with the objects it was written from. They share one temporary folder and one settings object,
// so a test that changes a setting must undo it.
class TestPipeline : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after the folder and therefore destroyed before it: QSettings writes pending
    // changes in its destructor, and its ini file lives in that folder.
    std::unique_ptr<QSettings> settings;
    QString key11;

    // Returns the decoded file, or an object whose single key is "skipped" or "failed" with the
    // message. The caller has to look for both keys first, because QSKIP and QVERIFY leave just
    // the function they stand in and would not end the test from here.
    QJsonObject decode(const QString &path, const QString &key)
    {
        const OracleResult r = runOracle(QStringLiteral("vpl_decode.py"), {path, key});
        if (r.skipped)
            return QJsonObject{{QStringLiteral("skipped"), r.message}};
        if (!r.ok)
            return QJsonObject{{QStringLiteral("failed"), r.message}};
        return r.json.object();
    }

private slots:
    void initTestCase()
    {
        // An ini file in the temporary folder keeps the tests away from the user's own settings.
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
        key11 = QString::fromLatin1(vexaPipelineKey(*settings, 11));
        // fromLatin1 turns each byte into one character, so this counts key bytes: AES-256 needs
        // 32.
        QCOMPARE(key11.size(), 32);
    }

    // A store of 20 nodes, 100 pool words and 60 header integers: 2032 plain bytes, already whole blocks, and
    // 2800 characters of text with 35 line breaks.
    void framingOfTheWorkedExample()
    {
        VexaStore store;
        QVERIFY(store.reset(10));
        // The root is node 0, so the eighteen groups get the ids 1 to 18 and the vector below gets
        // 19, which makes 20 nodes.
        for (int i = 0; i < 18; ++i)
            QCOMPARE(storePushGroup(const_cast<VexaStoreImage *>(store.image()), 0, 100 + i), i + 1);
        const std::vector<double> data(100, 1.5);
        QCOMPARE(storePushVector64(const_cast<VexaStoreImage *>(store.image()), 1, 7, 100, data.data()), 19);
        // These integers form no valid entry list, which does not matter here: the test looks at
        // their count and never passes the header to entriesOf().
        for (int i = 0; i < 60; ++i)
            store.appendHeader(i + 1);
        store.finish();
        const QString path = dir.filePath(QStringLiteral("example.vpl"));
        QCOMPARE(store.save(path, 11, *settings), 0);

        const QJsonObject f = decode(path, key11);
        if (f.contains(QStringLiteral("skipped")))
            QSKIP(qPrintable(f.value(QStringLiteral("skipped")).toString()));
        QVERIFY2(!f.contains(QStringLiteral("failed")), qPrintable(f.value(QStringLiteral("failed")).toString()));
        // S = 4 * (8 + 12 * 20 + 2 * 100 + 60) = 2032 bytes: 12 integers per node and two per
        // 8-byte pool word. That is 127 blocks of 16, so the filled size P is the same.
        QCOMPARE(f.value(QStringLiteral("S")).toInt(), 2032);
        QCOMPARE(f.value(QStringLiteral("P")).toInt(), 2032);
        QCOMPARE(f.value(QStringLiteral("magic")).toInt(), 423533);
        // 2728 characters of Base64 hold 35 full lines of 76, so 35 breaks of two characters and
        // the closing "==" bring the text to 2728 + 70 + 2 = 2800.
        QCOMPARE(f.value(QStringLiteral("characters")).toInt(), 2800);
        QCOMPARE(f.value(QStringLiteral("base64Length")).toInt(), 2728);
        QCOMPARE(f.value(QStringLiteral("crlf")).toInt(), 35);
        QCOMPARE(f.value(QStringLiteral("extraPadding")).toString(), QStringLiteral("=="));
        QCOMPARE(f.value(QStringLiteral("lineLengths")).toArray().first().toInt(), 76);
        QVERIFY(!f.value(QStringLiteral("endsWithBreak")).toBool());
        QCOMPARE(f.value(QStringLiteral("plainMagic")).toInt(), 423531);
        QCOMPARE(f.value(QStringLiteral("plainVersion")).toInt(), 3);
        QCOMPARE(f.value(QStringLiteral("N")).toInt(), 20);
        QCOMPARE(f.value(QStringLiteral("U")).toInt(), 100);
        QCOMPARE(f.value(QStringLiteral("H")).toInt(), 60);
        // Nodes are listed by id, so index 19 is the vector pushed last; its parent is the first
        // group and not the root.
        const QJsonObject v = f.value(QStringLiteral("nodes")).toArray().at(19).toObject();
        QCOMPARE(valuesOf(v), data);
        QCOMPARE(v.value(QStringLiteral("parent")).toInt(), 1);
    }

    // A plain image that is not whole blocks is filled with spaces before it is encrypted; the line-break rule
    // holds for every length of the encoding around the positions where it could go wrong.
    void paddingAndLineBreaks()
    {
        VexaStore store;
        QVERIFY(store.reset(4));
        // "abc" and its closing zero fit into one 8-byte word, the 2 in the sum below; the root
        // and this text are the two nodes behind the 24.
        store.pushString(0, 9, QByteArray("abc"));
        store.appendHeader({1, 1, 5, 0}); // S = 4 * (8 + 2 + 24 + 4) = 152, 8 bytes short of whole blocks
        store.finish();
        const QString path = dir.filePath(QStringLiteral("padded.vpl"));
        QCOMPARE(store.save(path, 32, *settings), -1); // type 32 has no key of its own: refused, no file
        QVERIFY(!QFile::exists(path));
        QCOMPARE(store.save(path, 11, *settings), 0);
        const QJsonObject f = decode(path, key11);
        if (f.contains(QStringLiteral("skipped")))
            QSKIP(qPrintable(f.value(QStringLiteral("skipped")).toString()));
        QCOMPARE(f.value(QStringLiteral("S")).toInt(), 152);
        // 152 bytes are nine and a half blocks; eight spaces fill the tenth, giving 160.
        QCOMPARE(f.value(QStringLiteral("P")).toInt(), 160);
        QCOMPARE(f.value(QStringLiteral("padding")).toString(), QString(8, QLatin1Char(' ')));
        const QJsonObject t = f.value(QStringLiteral("nodes")).toArray().at(1).toObject();
        QCOMPARE(t.value(QStringLiteral("text")).toString(), QStringLiteral("abc"));
        QVERIFY(t.value(QStringLiteral("zeroAfter")).toBool());

        // The encoded length A runs from 68 to 332 and so passes 76, 152, 228 and 304, where the
        // text fills its last line exactly.
        for (int bytes = 50; bytes < 250; ++bytes) {
            const QByteArray text = storeFrame(QByteArray(bytes, 'x'));
            const int A = 4 * ((bytes + 2) / 3);
            // At 57 bytes A is 76: one full line, one break and "==" give 80 characters. The break
            // comes before the closing "==", so the text does not end in it.
            QCOMPARE(text.size(), A + 2 * (A / 76) + 2);
            QVERIFY(!text.endsWith("\r\n"));
            QVERIFY(text.endsWith("=="));
            QByteArray stripped = text;
            stripped.replace("\r\n", "");
            // left(A) cuts off the extra "==", which is not part of the encoding; the encoding may
            // end in padding of its own.
            QCOMPARE(QByteArray::fromBase64(stripped.left(A)), QByteArray(bytes, 'x'));
            const QList<QByteArray> lines = text.split('\n');
            // The last line is left out because it may be shorter; for A = 76 it is just "==".
            for (int i = 0; i + 1 < lines.size(); ++i)
                QCOMPARE(lines[i].size(), 77); // 76 characters and the CR
        }
    }

    // Word counts of the node types, the node limit and the parent checks.
    void nodesAndPool()
    {
        VexaStoreImage *img = storeCreate(2);
        QVERIFY(img);
        const int32_t ints[3] = {1, 2, 3};
        const double reals[3] = {1, 2, 3};
        // A pool word has 8 bytes. Seven characters and their zero fill one, eight need a second,
        // three 32-bit integers take 12 bytes and so two, and three doubles take three. Braces are
        // evaluated from left to right, so the nodes are pushed in the order written.
        struct {
            int id;
            int words;
        } cases[] = {{storePushText(img, 0, 1, 7, "1234567"), 1},
                     {storePushText(img, 0, 2, 8, "12345678"), 2},
                     {storePushInts(img, 0, 3, 3, ints), 2},
                     {storePushVector64(img, 0, 4, 3, reals), 3}};
        for (const auto &c : cases)
            QCOMPARE(img->tables[VexaStoreImage::Size][size_t(c.id)], c.words);
        QCOMPARE(img->tables[VexaStoreImage::Type][size_t(cases[2].id)], int(VexaStoreVector));
        QCOMPARE(img->tables[VexaStoreImage::Type][size_t(cases[3].id)], int(VexaStoreVector));
        QCOMPARE(img->poolUsed, 8); // grown past the 2 words it was created with
        QVERIFY(img->poolCapacity >= 8);

        // Remembered so that the three refused pushes below can be shown to leave no node behind.
        const int count = img->nodeCount;
        QCOMPARE(storePushGroup(img, cases[0].id, 5), -1); // a text is no parent
        // count is the id the next node would get, so it is the first id that names no parent.
        QCOMPARE(storePushGroup(img, count, 5), -1);
        QCOMPARE(storePushGroup(img, -1, 5), -1);
        QCOMPARE(img->nodeCount, count);
        // The check inside also ends the loop: a refused push leaves nodeCount as it is, and
        // without leaving the function here the loop would run forever.
        while (img->nodeCount < VexaStoreImage::maxNodes)
            QVERIFY(storePushGroup(img, 0, 6) > 0);
        QCOMPARE(storePushGroup(img, 0, 6), -1);
        storeFree(img);
    }

    // Two class counts times six allowed pairs of variant and precision make 12 rows, and the two
    // wide ones make 14.
    void variants_data()
    {
        QTest::addColumn<int>("classes");
        QTest::addColumn<int>("variant"); // 0: 4.3 selected, 1: 4.3 all, 2: 5.4 all, 3: 5.4 selected
        QTest::addColumn<int>("precision");
        for (int C : {2, 5})
            for (int v = 0; v < 4; ++v)
                for (int p : {4, 2}) {
                    // The 4.3 writers take no precision argument and store doubles, so a single
                    // precision row would just repeat the other one.
                    if (v < 2 && p == 2)
                        continue;
                    // The row name matters beyond the report: variants() uses it as the file name
                    // and recognises the wide rows by their leading "224".
                    QTest::addRow("%d classes, variant %d, precision %d", C, v, p) << C << v << p;
                }
        QTest::addRow("224 bands, 50 features") << 3 << 3 << 4;
        QTest::addRow("224 bands, 50 features, 4.3") << 3 << 0 << 4;
    }

    // Each row writes one file and follows the node ids given in the header entries to the arrays.
    // Ids are hard-coded just for the description nodes, whose places are fixed.
    void variants()
    {
        QFETCH(int, classes);
        QFETCH(int, variant);
        QFETCH(int, precision);
        const bool big = QByteArray(QTest::currentDataTag()).startsWith("224");
        const bool selected = variant == 0 || variant == 3;
        const int B = big ? 240 : 12;
        // The small selection has gaps and does not start at 0, so a file that stores positions in
        // place of source band numbers is noticed. The wide one covers bands 8 to 231 of 240.
        const std::vector<int32_t> bands =
            selected ? (big ? bandRange(8, 224) : std::vector<int32_t>{1, 4, 5, 9, 11}) : bandRange(0, B);
        const int D = big ? 50 : 4, K = big ? 30 : 7;
        auto c = classifierOf(B, bands, D, K, classes);
        const int nSel = int(bands.size());

        VexaPipelineWriter writer(*c, *settings);
        const QString path = dir.filePath(QStringLiteral("%1.vpl").arg(QTest::currentDataTag()));
        const int rows = 2500;
        // Starts as a failure, so the check after the dispatch passes only if a writer reported
        // success.
        int r = -1;
        if (variant == 0)
            r = writer.writePipeline43(path, 11, B, rows);
        else if (variant == 1)
            r = writer.writePipeline43AllBands(path, 11, rows);
        else if (variant == 2)
            r = writer.writePipeline54(path, 11, precision, rows);
        else
            r = writer.writePipeline54Selected(path, 11, precision, rows);
        QVERIFY2(r == 0, qPrintable(writer.lastError()));

        const QJsonObject f = decode(path, key11);
        if (f.contains(QStringLiteral("skipped")))
            QSKIP(qPrintable(f.value(QStringLiteral("skipped")).toString()));
        QVERIFY2(!f.contains(QStringLiteral("failed")), qPrintable(f.value(QStringLiteral("failed")).toString()));
        const QJsonArray nodes = f.value(QStringLiteral("nodes")).toArray();
        // An id outside the node list gives an empty object, so a wrong id shows up as a failed
        // comparison and not as a crash.
        auto node = [&](int id) { return nodes.at(id).toObject(); };
        auto text = [&](int id) { return node(id).value(QStringLiteral("text")).toString(); };
        const auto e = entriesOf(headerOf(f));
        QVERIFY(!e.contains(-1));

        // The description and its fixed node numbers: version 1, last step 2, classes 3 .. n + 2, name n + 3.
        const bool line54 = variant >= 2;
        // All three follow from the number of steps: the last step counts from 0, the blocks are
        // the steps plus one, and the layout is three per step. Variant 0 has four steps and so 3,
        // 5 and 12.
        const int lastStep[] = {3, 2, 0, 1}, blocks[] = {5, 4, 2, 3}, layout[] = {12, 9, 3, 6};
        QCOMPARE(e[101].first(), (std::vector<int>{3, line54 ? 10 : 3, 1}));
        QCOMPARE(text(1), line54 ? QStringLiteral("5.4 (28-aug-2018)") : QStringLiteral("4.3 (26-may-2014)"));
        QCOMPARE(e[102].first(), std::vector<int>{blocks[variant]});
        QCOMPARE(e[103].first(), std::vector<int>{lastStep[variant] + 1});
        QCOMPARE(e[104].first(), std::vector<int>{rows});
        QCOMPARE(e[105].first(), std::vector<int>{layout[variant]});
        QCOMPARE(e[106].first(), (std::vector<int>{1, 2}));
        QCOMPARE(valuesOf(node(2)), std::vector<double>{double(lastStep[variant])});
        // The entry is the class count followed by the class node ids: {2, 3, 4} for two classes.
        std::vector<int> classEntry{classes};
        for (int i = 0; i < classes; ++i) {
            classEntry.push_back(3 + i);
            const QColor col = QColor::fromRgb(c->decisionColors[i]);
            // QColor::name() starts with "#", which mid(1) removes because the pattern already has
            // one. Class 1 reads "class 1|#d710c8".
            QCOMPARE(text(3 + i), QStringLiteral("class %1|#%2").arg(i).arg(col.name().mid(1)));
            QCOMPARE(node(3 + i).value(QStringLiteral("code")).toInt(), 10701);
        }
        QCOMPARE(e[107].first(), classEntry);
        QCOMPARE(e[108].first(), std::vector<int>{classes + 3});
        QCOMPARE(text(classes + 3), QStringLiteral("Vexa pipeline"));
        // Precision 4 selects doubles and 2 single precision; the numbers are not byte sizes, and
        // the file encodes them again as 1 and 2.
        QCOMPARE(e[109].first(), std::vector<int>{precision == 2 ? 2 : 1});
        QCOMPARE(e[110].first(), std::vector<int>{3});

        // Steps with their command, input and output texts.
        QStringList steps;
        // Elements 1 to 3 of a step entry are the node ids of its command, input and output texts.
        // Joined like this, one comparison covers the order of the steps and the way each output
        // feeds the next input.
        for (const std::vector<int> &s : e[202])
            steps << text(s[1]) + QLatin1Char(':') + text(s[2]) + QLatin1Char('>') + text(s[3]);
        const QString p = precision == 2 ? QStringLiteral("f") : QStringLiteral("d");
        const QStringList expected[] = {{"d fsel:input>b2", "d affine:b2>b3", "d rbf:b3>b4", "d decide_w:b4>output"},
                                        {"d affine:input>b3", "d rbf:b3>b4", "d decide_w:b4>output"},
                                        {p + " vexa4.w:input>output"},
                                        {p + " fsel:input>b2", p + " vexa4.w:b2>output"}};
        QCOMPARE(steps, expected[variant]);
        // With all bands in use nSel equals B, so the input has the full source band count in
        // every variant; narrowing to the selection is the work of the fsel step.
        QCOMPARE(e[201].first()[3], variant == 1 ? nSel : B);
        QCOMPARE(text(e[201].first()[1]), QStringLiteral("input"));
        QCOMPARE(e.contains(208), variant == 3 && precision == 2);

        // Stored arrays against the classifier's, by the node ids of the entries.
        const std::vector<double> W = asDoubles(c->affine->weights), b = asDoubles(c->affine->offsets),
                                  P = asDoubles(c->rbf->prototypes), widths = asDoubles(c->rbf->widths),
                                  O = reordered(asDoubles(c->rbf->outputWeights), K, classes);
        const std::vector<double> w(c->roc->currentWeights(), c->roc->currentWeights() + classes);
        // Band numbers count from 0 and class labels from 1, so three classes are stored as 1, 2,
        // 3.
        std::vector<double> labels, indices(bands.begin(), bands.end());
        for (int i = 1; i <= classes; ++i)
            labels.push_back(i);
        if (selected) {
            const std::vector<int> &s = e[5052].first();
            QCOMPARE((std::vector<int>(s.begin(), s.begin() + 3)), (std::vector<int>{505201, B, nSel}));
            QCOMPARE(valuesOf(node(s[3])), indices);
        }
        // Single precision adds 4 to the node type: 2 and 3 are the double matrix and vector, 6
        // and 7 their single precision counterparts.
        const int matrixType = precision == 2 ? 6 : 2, vectorType = precision == 2 ? 7 : 3;
        // A d2 of 0 stands for a vector, whose second dimension is not checked. A failing QCOMPARE
        // leaves just this lambda, so the test is marked as failed but the arrays after it are
        // still looked at.
        auto checkArray = [&](int id, int code, int type, int d1, int d2, const std::vector<double> &values) {
            const QJsonObject n = node(id);
            QCOMPARE(n.value(QStringLiteral("code")).toInt(), code);
            QCOMPARE(n.value(QStringLiteral("type")).toInt(), type);
            QCOMPARE(n.value(QStringLiteral("d1")).toInt(), d1);
            if (d2 > 0)
                QCOMPARE(n.value(QStringLiteral("d2")).toInt(), d2);
            // A matrix is flagged and gives its row count as its leading dimension; a vector has neither.
            const bool matrix = type == 2 || type == 6;
            QCOMPARE(n.value(QStringLiteral("matrix")).toInt(), matrix ? 1 : 0);
            QCOMPARE(n.value(QStringLiteral("leading")).toInt(), matrix ? d1 : 0);
            QCOMPARE(valuesOf(n), values);
        };
        if (!line54) {
            const std::vector<int> &a = e[5001].first();
            QCOMPARE((std::vector<int>(a.begin(), a.begin() + 3)), (std::vector<int>{500101, nSel, D}));
            checkArray(a[3], 500101, 2, nSel, D, W);
            checkArray(a[4], 500102, 3, D, 0, b);
            const std::vector<int> &rbf = e[8013].first();
            QCOMPARE((std::vector<int>(rbf.begin(), rbf.begin() + 5)), (std::vector<int>{801301, D, classes, 1, K}));
            checkArray(rbf[5], 801301, 2, D, K, P);
            checkArray(rbf[6], 801302, 3, K, 0, widths);
            checkArray(rbf[7], 801303, 2, K + 1, classes, O);
            // The fourth array of the step has no counterpart in the classifier: it must hold K
            // zeros.
            checkArray(rbf[8], 801304, 3, K, 0, std::vector<double>(size_t(K), 0.0));
            const std::vector<int> &d = e[5041].first();
            QCOMPARE((std::vector<int>(d.begin(), d.begin() + 4)), (std::vector<int>{504101, 1, 1, 0}));
            // The class weights are stored as a matrix of one column, not as a vector, hence the
            // matrix type and d2 = 1.
            checkArray(d[4], 504101, 2, classes, 1, w);
            checkArray(d[5], 504102, 3, classes, 0, labels);
        } else {
            // One entry covers the whole classifier. The pair 0 and nSel - 1 counts within the
            // selected bands, since a selecting step has already run: five bands give 0 to 4
            // whatever their source numbers.
            const std::vector<int> &a = e[7601].first();
            QCOMPARE((std::vector<int>(a.begin(), a.begin() + 10)),
                     (std::vector<int>{760101, 1, nSel, 0, nSel - 1, D, K, classes, 0, 1}));
            checkArray(a[10], 760109, matrixType, nSel, D, W);
            checkArray(a[11], 760110, vectorType, D, 0, b);
            checkArray(a[12], 760111, matrixType, D, K, P);
            checkArray(a[13], 760112, vectorType, K, 0, widths);
            checkArray(a[14], 760113, matrixType, K + 1, classes, O);
            // The labels stay a double vector in single precision files too, so the type is a
            // plain 3 here.
            checkArray(a[15], 760114, 3, classes, 0, labels);
            checkArray(a[16], 760115, matrixType, classes, 1, w);
        }
    }

    // What cannot be exported is refused without a file.
    void refusals()
    {
        auto c = classifierOf(6, bandRange(0, 6), 3, 4, 2);
        const QString path = dir.filePath(QStringLiteral("refused.vpl"));
        VexaPipelineWriter writer(*c, *settings);
        QCOMPARE(writer.writePipeline54(path, 15, 4, 100), -1); // no key for type 15
        // Precision 3 is neither of the two known values.
        QCOMPARE(writer.writePipeline54(path, 11, 3, 100), -1);
        // Without a current operating point there are no class weights to store for the decision
        // step.
        c->roc->current = -1;
        QCOMPARE(writer.writePipeline43AllBands(path, 11, 100), -1);
        QVERIFY(!QFile::exists(path));
        settings->setValue(QStringLiteral("security/pipelineKey11"), QString());
        // The operating point is valid again, so the refusal that follows can come only from the
        // changed key setting.
        c->roc->current = 1;
        QCOMPARE(writer.writePipeline43AllBands(path, 11, 100), -1);
        settings->remove(QStringLiteral("security/pipelineKey11"));
        QVERIFY(!QFile::exists(path));
        // The same writer, path and classifier now succeed, which shows that each refusal came
        // from its own cause and left nothing broken behind.
        QCOMPARE(writer.writePipeline43AllBands(path, 11, 100), 0);
    }
};

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
