// The level-5 MAT writer: its exact element bytes where the format leaves no choice, and what an outside reader
// (scipy.io, matio) makes of the elements and of the data-set objects, including the project's two data-set
// exports.

#include <QtTest>

#include "data/VexaDataSet.h"
#include "export/VexaMat.h"
#include "export/VexaProjectExport.h"
#include "project/VexaProject.h"
#include "support/exportoracle.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

// Taking ints lets numbers and character constants stand side by side, and zero bytes are kept,
// where a C string would end at the first one.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The node at a dotted path of struct and object fields ("d.prop.class").
QJsonObject node(const QJsonObject &root, const QString &path)
{
    // Each step goes through "values" to the named field, so "prop.class" takes two steps. A field
    // that does not exist gives an empty object, and the helpers below turn that into empty lists
    // that fail against non-empty expectations.
    QJsonObject n = root;
    for (const QString &part : path.split(QLatin1Char('.')))
        n = n.value(QStringLiteral("values")).toObject().value(part).toObject();
    return n;
}

// Matrix values arrive as one flat list in column-major order, the order in which MAT files store
// them.
QVector<double> numbers(const QJsonObject &n)
{
    QVector<double> v;
    for (const QJsonValue &x : n.value(QStringLiteral("values")).toArray())
        v << x.toDouble();
    return v;
}

QStringList rows(const QJsonObject &n)
{
    QStringList r;
    for (const QJsonValue &x : n.value(QStringLiteral("rows")).toArray())
        r << x.toString();
    return r;
}

QList<int> shape(const QJsonObject &n)
{
    QList<int> s;
    for (const QJsonValue &x : n.value(QStringLiteral("shape")).toArray())
        s << x.toInt();
    return s;
}

// The char rows of each item of a cell.
QStringList cellTexts(const QJsonObject &cell)
{
    QStringList texts;
    // The rows of an item are joined without a separator, so a one-row text comes back unchanged.
    // A text of several rows would run together.
    for (const QJsonValue &item : cell.value(QStringLiteral("items")).toArray())
        texts << rows(item.toObject()).join(QString());
    return texts;
}

// The element tests build bare elements, and readers need the 128-byte file header in front of
// them. The file is closed when the function returns, so its content is on disk before the oracle
// opens the path.
QString saveBuffer(const QTemporaryDir &dir, const QString &name, const QByteArray &body)
{
    VexaMat mat;
    mat.writeHeader();
    QByteArray file = mat.buffer() + body;
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(file);
    return path;
}

// The writer stores label l as the code -101 - l: label 0 becomes -101, label 2 becomes -103. The
// expected lists can thus be written as plain labels.
QVector<double> codes(std::initializer_list<int> labels)
{
    QVector<double> c;
    for (int l : labels)
        c << -101 - l;
    return c;
}

} // namespace

class TstMat : public QObject {
    Q_OBJECT
private slots:
    void nameForms_data();
    void nameForms();
    void header();
    void fieldNamesAreCutTo31();
    void elementsReadByScipy();
    void labelAndPropertyLists();
    void classificationSet();
    void regressionSet();
    void tooLargeSetIsRefused();
    void projectDataSetExports();
    void saveFailureKeepsBuffer();
};

// The first bytes give the data type, 1 for 8-bit characters. Names of up to four bytes use the
// small form, with type, length and text packed into eight bytes; longer ones have an eight-byte
// tag followed by text padded to a multiple of eight. "data" is the longest small name, and
// "featname" fills its block without padding.
void TstMat::nameForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QString() << bytes({1, 0, 0, 0, 0, 0, 0, 0});
    QTest::newRow("f") << QStringLiteral("f") << bytes({1, 0, 1, 0, 'f', 0, 0, 0});
    QTest::newRow("lab") << QStringLiteral("lab") << bytes({1, 0, 3, 0, 'l', 'a', 'b', 0});
    QTest::newRow("data") << QStringLiteral("data") << bytes({1, 0, 4, 0, 'd', 'a', 't', 'a'});
    QTest::newRow("zorvel") << QStringLiteral("zorvel")
                            << bytes({1, 0, 0, 0, 6, 0, 0, 0, 'z', 'o', 'r', 'v', 'e', 'l', 0, 0});
    QTest::newRow("featname") << QStringLiteral("featname")
                              << bytes({1, 0, 0, 0, 8, 0, 0, 0, 'f', 'e', 'a', 't', 'n', 'a', 'm', 'e'});
}

void TstMat::nameForms()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, expected);
    QByteArray out;
    VexaMat::nameElement(out, name);
    // Comparing hex texts makes a failure show the differing bytes in readable form.
    QCOMPARE(out.toHex(' '), expected.toHex(' '));
}

void TstMat::header()
{
    VexaMat mat;
    mat.writeHeader();
    const QByteArray h = mat.buffer();
    // The fixed layout is 116 bytes of text, 8 bytes of subsystem offset, 2 of version and 2 of
    // byte-order mark.
    QCOMPARE(h.size(), 128);
    QVERIFY(h.startsWith("MATLAB 5.0 MAT-file, Platform: PCWIN64, Created on: "));
    QVERIFY(h.left(116).contains(QByteArray::number(QDate::currentDate().year())));
    QCOMPARE(h.mid(116, 8), QByteArray(8, '\0'));
    // The version 0x0100 is stored low byte first, and "IM" in this order tells readers that the
    // file is little-endian.
    QCOMPARE(h.mid(124, 4), bytes({0, 1, 'I', 'M'}));

    // Text beyond 116 characters is cut so that it cannot run into the fields behind it; shorter
    // text is filled up with spaces, 111 of them for "short".
    const QByteArray cut = VexaMat::headerBytes(QString(200, QLatin1Char('x')));
    QCOMPARE(cut.size(), 128);
    QCOMPARE(cut.left(116), QByteArray(116, 'x'));
    QCOMPARE(cut.mid(124, 4), bytes({0, 1, 'I', 'M'}));
    const QByteArray padded = VexaMat::headerBytes(QStringLiteral("short"));
    QCOMPARE(padded.left(116), QByteArray("short") + QByteArray(111, ' '));
}

void TstMat::fieldNamesAreCutTo31()
{
    const QString longName(40, QLatin1Char('q'));
    QByteArray out;
    // The header returns a position that finishElement() needs later, because the length of the
    // element is not known until its contents have been written.
    const int start = VexaMat::structHeader(out, QStringLiteral("s"), 1, 1, {QStringLiteral("ab"), longName});
    // tag 8, flags 16, dimensions 16, name 8, then the field-name length as a small element: L = 41.
    QCOMPARE(out.mid(48, 8).toHex(' '), bytes({5, 0, 4, 0, 41, 0, 0, 0}).toHex(' '));
    // Both field names share one block of equal slots. The slot is sized by the uncut name, 40
    // characters plus one, so two names take 2 * 41 = 82 bytes even though the long name is stored
    // with 31 characters.
    QCOMPARE(out.mid(56, 8).toHex(' '), bytes({1, 0, 0, 0, 82, 0, 0, 0}).toHex(' '));
    const QByteArray names = out.mid(64, 82);
    QCOMPARE(names.left(41), QByteArray("ab") + QByteArray(39, '\0'));
    QCOMPARE(names.mid(41), QByteArray(31, 'q') + QByteArray(10, '\0'));
    // The names end at byte 64 + 82 = 146, which is no multiple of eight; padding must follow or
    // the next element would start unaligned.
    QCOMPARE(out.size() % 8, 0);
    VexaMat::finishElement(out, start);
    // The length in the tag does not count the tag's own eight bytes.
    QCOMPARE(qFromLittleEndian<quint32>(out.constData() + 4), quint32(out.size() - 8));
}

void TstMat::elementsReadByScipy()
{
    QTemporaryDir dir;
    QByteArray body;
    // One 2 x 3 matrix of every numeric class, values 1..6 in column-major order.
    const struct {
        int classCode;
        const char *name;
        const char *dtype;
        int size;
    } numeric[] = {{VexaMat::ClassDouble, "vdouble", "float64", 8}, {VexaMat::ClassSingle, "vsingle", "float32", 4},
                   {VexaMat::ClassInt8, "vint8", "int8", 1},        {VexaMat::ClassUInt8, "vuint8", "uint8", 1},
                   {VexaMat::ClassInt16, "vint16", "int16", 2},     {VexaMat::ClassUInt16, "vuint16", "uint16", 2},
                   {VexaMat::ClassInt32, "vint32", "int32", 4},     {VexaMat::ClassUInt32, "vuint32", "uint32", 4},
                   {VexaMat::ClassInt64, "vint64", "int64", 8},     {VexaMat::ClassUInt64, "vuint64", "uint64", 8}};
    for (const auto &n : numeric) {
        QByteArray data;
        for (int v = 1; v <= 6; ++v) {
            char raw[8] = {};
            if (n.classCode == VexaMat::ClassDouble) {
                // The added half shows whether the two floating-point classes keep their fractions
                // instead of being stored as integers.
                const double d = v + 0.5;
                std::memcpy(raw, &d, 8);
            } else if (n.classCode == VexaMat::ClassSingle) {
                const float f = v + 0.5f;
                std::memcpy(raw, &f, 4);
            } else {
                const qint64 i = v;
                // Copies the low bytes of a 64-bit number, which gives the right value for each
                // narrower type only where the lowest byte is stored first. The values 1 to 6 fit
                // even int8.
                std::memcpy(raw, &i, size_t(n.size));
            }
            data.append(raw, n.size);
        }
        // The data size is in bytes: 48 for the double matrix but 6 for int8, where the element
        // needs padding before the next one starts.
        VexaMat::numericElement(body, n.classCode, QString::fromLatin1(n.name), 2, 3, data.constData(), data.size());
    }
    // No data and a null pointer must still give a valid 0 x 0 variable, so that readers find the
    // name.
    VexaMat::numericElementOrEmpty(body, VexaMat::ClassDouble, QStringLiteral("empty"), 0, 0, nullptr, 0);
    VexaMat::charElement(body, QStringLiteral("text"), QStringLiteral("quenta1"));
    // The rows of a char matrix have equal length, so shorter names are filled with spaces: three
    // names of up to four characters become 3 x 4.
    VexaMat::charMatrixElement(body, QStringLiteral("names"),
                               {QStringLiteral("ab"), QStringLiteral("cdef"), QStringLiteral("g")});
    VexaMat::charMatrixElement(body, QStringLiteral("nonames"), {});
    VexaMat::cellOfTextsElement(body, QStringLiteral("texts"), {QStringLiteral("class"), QStringLiteral("object")});
    // A 1 x 2 cell of structs, each with a number and a text.
    int cell = VexaMat::cellHeader(body, QStringLiteral("structs"), 1, 2);
    for (int i = 0; i < 2; ++i) {
        // Structs inside a cell have no name of their own and are found by their position.
        const int s = VexaMat::structHeader(body, QString(), 1, 1, {QStringLiteral("n"), QStringLiteral("t")});
        const qint32 v = 10 + i;
        VexaMat::numericElement(body, VexaMat::ClassInt32, QStringLiteral("n"), 1, 1, &v, 4);
        VexaMat::charElement(body, QStringLiteral("t"), QStringLiteral("s%1").arg(i));
        VexaMat::finishElement(body, s);
    }
    VexaMat::finishElement(body, cell);
    const int object =
        VexaMat::objectHeader(body, QStringLiteral("obj"), 1, 1, {QStringLiteral("format")}, QStringLiteral("myclass"));
    // The element is named "f" but is read back below as "format": readers assign contents to
    // fields by their order in the header, so the order of the writes must follow the list of
    // field names.
    VexaMat::charElement(body, QStringLiteral("f"), QStringLiteral("v1"));
    VexaMat::finishElement(body, object);
    // If an element left the body unaligned, the variables after it could not be found.
    QCOMPARE(body.size() % 8, 0);

    const QString path = saveBuffer(dir, QStringLiteral("elements.mat"), body);
    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    const QJsonObject vars = dump.value(QStringLiteral("vars")).toObject();
    for (const auto &n : numeric) {
        const QJsonObject v = vars.value(QString::fromLatin1(n.name)).toObject();
        QCOMPARE(v.value(QStringLiteral("dtype")).toString(), QString::fromLatin1(n.dtype));
        QCOMPARE(shape(v), QList<int>({2, 3}));
        // Only the double and single matrices were filled with halves; the integer classes hold
        // the bare numbers.
        const bool fractional = n.classCode == VexaMat::ClassDouble || n.classCode == VexaMat::ClassSingle;
        const QVector<double> expected =
            fractional ? QVector<double>{1.5, 2.5, 3.5, 4.5, 5.5, 6.5} : QVector<double>{1, 2, 3, 4, 5, 6};
        QCOMPARE(numbers(v), expected);
    }
    QCOMPARE(shape(vars.value(QStringLiteral("empty")).toObject()), QList<int>({0, 0}));
    QCOMPARE(rows(vars.value(QStringLiteral("text")).toObject()), QStringList{QStringLiteral("quenta1")});
    const QJsonObject names = vars.value(QStringLiteral("names")).toObject();
    QCOMPARE(shape(names), QList<int>({3, 4}));
    QCOMPARE(rows(names), QStringList({QStringLiteral("ab  "), QStringLiteral("cdef"), QStringLiteral("g   ")}));
    QCOMPARE(shape(vars.value(QStringLiteral("nonames")).toObject()), QList<int>({0, 0}));
    const QJsonObject texts = vars.value(QStringLiteral("texts")).toObject();
    QCOMPARE(texts.value(QStringLiteral("kind")).toString(), QStringLiteral("cell"));
    QCOMPARE(cellTexts(texts), QStringList({QStringLiteral("class"), QStringLiteral("object")}));
    const QJsonArray structs =
        vars.value(QStringLiteral("structs")).toObject().value(QStringLiteral("items")).toArray();
    QCOMPARE(structs.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject s = structs[i].toObject();
        QCOMPARE(s.value(QStringLiteral("kind")).toString(), QStringLiteral("struct"));
        QCOMPARE(numbers(node(s, QStringLiteral("n"))), QVector<double>{double(10 + i)});
        QCOMPARE(rows(node(s, QStringLiteral("t"))), QStringList{QStringLiteral("s%1").arg(i)});
    }
    const QJsonObject obj = vars.value(QStringLiteral("obj")).toObject();
    QCOMPARE(obj.value(QStringLiteral("kind")).toString(), QStringLiteral("object"));
    QCOMPARE(obj.value(QStringLiteral("classname")).toString(), QStringLiteral("myclass"));
    QCOMPARE(rows(node(obj, QStringLiteral("format"))), QStringList{QStringLiteral("v1")});

    // matio reads the same variables (objects included) with the same classes and dimensions.
    const QStringList listing = matioListing(path);
    // A listing line holds the name, the class number, the number of dimensions and the
    // dimensions. The class numbers are those of the MAT format, for instance 11 for uint16, 6 for
    // double, 4 for char, 1 for a cell and 3 for an object.
    QVERIFY2(listing.contains(QStringLiteral("vuint16 11 2 2x3")), qPrintable(listing.join(QLatin1Char('|'))));
    QVERIFY(listing.contains(QStringLiteral("vdouble 6 2 2x3")));
    QVERIFY(listing.contains(QStringLiteral("empty 6 2 0x0")));
    QVERIFY(listing.contains(QStringLiteral("names 4 2 3x4")));
    QVERIFY(listing.contains(QStringLiteral("structs 1 2 1x2")));
    QVERIFY(listing.contains(QStringLiteral("obj 3 2 1x1")));
}

void TstMat::labelAndPropertyLists()
{
    QTemporaryDir dir;
    QByteArray body;
    QStringList names;
    // With 25 names the list is longer than the run of distinct markers, so the value used beyond
    // its end is tested too.
    for (int i = 0; i < 25; ++i)
        names << QStringLiteral("n%1").arg(i);
    VexaMat::writePropertyList(body, QStringLiteral("plist"), names, {});
    VexaMat::writePropertyList(body, QStringLiteral("noname"), {}, {});
    // The counts must agree with the labels. The first three labels 2, 0, 1 use each class once,
    // which fits the first list; all four use class 1 twice, which fits the second.
    const qint32 ones[] = {1, 1, 1}, withTwo[] = {1, 2, 1}, labels[] = {2, 0, 1, 1};
    VexaMat::writeLabelList(body, QStringLiteral("single"),
                            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, ones, 3, labels);
    VexaMat::writeLabelList(body, QStringLiteral("multi"),
                            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, withTwo, 4, labels);
    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {saveBuffer(dir, QStringLiteral("lists.mat"), body)});
    const QJsonObject vars = dump.value(QStringLiteral("vars")).toObject();

    const QJsonObject plist = vars.value(QStringLiteral("plist")).toObject();
    QCOMPARE(plist.value(QStringLiteral("classname")).toString(), QStringLiteral("pavrin"));
    QCOMPARE(plist.value(QStringLiteral("fields")).toArray().size(), 6);
    QCOMPARE(rows(node(plist, QStringLiteral("format"))), QStringList{QStringLiteral("1")});
    const QVector<double> c = numbers(node(plist, QStringLiteral("codes")));
    QCOMPARE(c.size(), 25);
    QCOMPARE(c.first(), -101.0);
    // The codes fall by one per name, so the 25th is -101 - 24 = -125.
    QCOMPARE(c.last(), -125.0);
    QCOMPARE(numbers(node(plist, QStringLiteral("autocodes"))), c);
    QCOMPARE(numbers(node(plist, QStringLiteral("manual"))), QVector<double>(25, 0.0));
    // The width is that of the longest name, "n24"; "n3" therefore reads back with a space behind
    // it.
    QCOMPARE(shape(node(plist, QStringLiteral("names"))), QList<int>({25, 3}));
    QCOMPARE(rows(node(plist, QStringLiteral("names"))).at(3), QStringLiteral("n3 "));
    const QStringList markers = cellTexts(node(plist, QStringLiteral("prop.marker")));
    QCOMPARE(markers.size(), 25);
    QCOMPARE(markers.first(), QStringLiteral("b+"));
    QCOMPARE(markers.at(21), QStringLiteral("g."));
    // From index 22 on, the marker no longer changes and stays at "k.".
    QCOMPARE(markers.mid(22), QStringList({QStringLiteral("k."), QStringLiteral("k."), QStringLiteral("k.")}));
    const QJsonArray colours = node(plist, QStringLiteral("prop.color")).value(QStringLiteral("items")).toArray();
    QCOMPARE(colours.size(), 25);
    for (const QJsonValue &colour : colours) {
        QCOMPARE(colour.toObject().value(QStringLiteral("dtype")).toString(), QStringLiteral("float32"));
        // A colour is three single-precision parts, each within 0 to 1, not bytes up to 255.
        for (double v : numbers(colour.toObject()))
            QVERIFY(v >= 0.0 && v <= 1.0);
        QCOMPARE(numbers(colour.toObject()).size(), 3);
    }

    const QJsonObject empty = vars.value(QStringLiteral("noname")).toObject();
    // An empty list keeps its fields, and the empty shapes differ from field to field: 0 x 0 for
    // the names, 1 x 0 for markers and colours, 0 x 1 for the codes.
    QCOMPARE(shape(node(empty, QStringLiteral("names"))), QList<int>({0, 0}));
    QCOMPARE(shape(node(empty, QStringLiteral("prop.marker"))), QList<int>({1, 0}));
    QCOMPARE(shape(node(empty, QStringLiteral("prop.color"))), QList<int>({1, 0}));
    QCOMPARE(shape(node(empty, QStringLiteral("codes"))), QList<int>({0, 1}));

    const QJsonObject single = vars.value(QStringLiteral("single")).toObject();
    QCOMPARE(single.value(QStringLiteral("classname")).toString(), QStringLiteral("quenta"));
    QCOMPARE(rows(node(single, QStringLiteral("format"))), QStringList{QStringLiteral("quenta1")});
    QCOMPARE(numbers(node(single, QStringLiteral("data.code"))), codes({2, 0, 1}));
    QCOMPARE(shape(node(single, QStringLiteral("data.code"))), QList<int>({3, 1}));
    QCOMPARE(numbers(node(single, QStringLiteral("data.sizes"))), QVector<double>({1, 1, 1}));
    // The singleton flag is 1 when each class has exactly one sample. In the second list class 1
    // has two, which turns it to 0.
    QCOMPARE(numbers(node(single, QStringLiteral("data.singleton"))), QVector<double>{1});
    QCOMPARE(shape(node(single, QStringLiteral("data.clflist"))), QList<int>({0, 0}));
    // The label list contains a complete property list as a nested object, the same class that was
    // written on its own above.
    QCOMPARE(node(single, QStringLiteral("data.list")).value(QStringLiteral("classname")).toString(),
             QStringLiteral("pavrin"));
    const QJsonObject multi = vars.value(QStringLiteral("multi")).toObject();
    QCOMPARE(numbers(node(multi, QStringLiteral("data.singleton"))), QVector<double>{0});
    QCOMPARE(numbers(node(multi, QStringLiteral("data.code"))), codes({2, 0, 1, 1}));
}

void TstMat::classificationSet()
{
    // 5 samples of 301 bands: band label codes must stay distinct beyond 255.
    const int n = 5, b = 301;
    std::vector<float> samples(size_t(n) * b);
    // Steps of a quarter between -7 and 242.75 are exact in float, so the values can later be
    // compared without a tolerance. They repeat after 1000 samples, which is no multiple of 301,
    // so neighbouring samples still differ.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 1000) * 0.25f - 7.0f;
    // Labels and counts are passed separately and must agree: class 0 and class 1 occur once,
    // class 2 three times.
    const unsigned char labels[n] = {0, 2, 1, 2, 2};
    const int perClass[3] = {1, 1, 3};
    VexaMat mat;
    mat.writeHeader();
    QCOMPARE(mat.writeClassificationSet(QStringLiteral("data"),
                                        {QStringLiteral("Unknown"), QStringLiteral("leaf"), QStringLiteral("stone")},
                                        perClass, n, b, labels, samples.data()),
             0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("set.mat"));
    QCOMPARE(mat.save(path), 0);
    // The whole set is a single object variable; nothing else may stand beside it in the file.
    QCOMPARE(matioListing(path), QStringList{QStringLiteral("data 3 2 1x1")});
    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    QVERIFY(dump.value(QStringLiteral("header"))
                .toString()
                .startsWith(QStringLiteral("MATLAB 5.0 MAT-file, Platform: PCWIN64")));
    const QJsonObject set = dump.value(QStringLiteral("vars")).toObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(set.value(QStringLiteral("classname")).toString(), QStringLiteral("zorvel"));
    QCOMPARE(rows(node(set, QStringLiteral("format"))), QStringList{QStringLiteral("zorvel2")});
    QCOMPARE(cellTexts(node(set, QStringLiteral("data.sample_prop"))), QStringList{QStringLiteral("class")});
    QCOMPARE(cellTexts(node(set, QStringLiteral("data.feat_prop"))), QStringList{QStringLiteral("featname")});
    QCOMPARE(cellTexts(node(set, QStringLiteral("data.data_prop"))), QStringList{QStringLiteral("data")});
    QCOMPARE(rows(node(set, QStringLiteral("data.name"))), QStringList{QStringLiteral("Vexa set")});
    QCOMPARE(rows(node(set, QStringLiteral("data.prop.lab"))), QStringList{QStringLiteral("class")});
    QCOMPARE(rows(node(set, QStringLiteral("data.prop.featlab"))), QStringList{QStringLiteral("featname")});

    const QJsonObject data = node(set, QStringLiteral("data.prop.data"));
    // The float samples are widened to double in the file, which doubles the space they need.
    QCOMPARE(data.value(QStringLiteral("dtype")).toString(), QStringLiteral("float64"));
    // Bands are the rows and samples the columns, the reverse of what the order of the arguments
    // n, b suggests.
    QCOMPARE(shape(data), QList<int>({b, n}));
    // Column j is sample j: the column-major values are the samples in their stored order.
    const QVector<double> values = numbers(data);
    QCOMPARE(values.size(), n * b);
    for (int i = 0; i < n * b; ++i)
        QCOMPARE(values[i], double(samples[size_t(i)]));

    const QJsonObject classes = node(set, QStringLiteral("data.prop.class"));
    QCOMPARE(classes.value(QStringLiteral("classname")).toString(), QStringLiteral("quenta"));
    QCOMPARE(numbers(node(classes, QStringLiteral("data.code"))), codes({0, 2, 1, 2, 2}));
    QCOMPARE(numbers(node(classes, QStringLiteral("data.sizes"))), QVector<double>({1, 1, 3}));
    QCOMPARE(numbers(node(classes, QStringLiteral("data.singleton"))), QVector<double>{0});
    QCOMPARE(rows(node(classes, QStringLiteral("data.list.names"))),
             QStringList({QStringLiteral("Unknown"), QStringLiteral("leaf   "), QStringLiteral("stone  ")}));

    const QJsonObject bands = node(set, QStringLiteral("data.prop.featname"));
    const QVector<double> bandCodes = numbers(node(bands, QStringLiteral("data.code")));
    QCOMPARE(bandCodes.size(), b);
    // Band 300 has the code -101 - 300 = -401. If the labels went through a byte, 300 would turn
    // into 44 and collide with band 44.
    QCOMPARE(bandCodes[300], -401.0);
    // Each band name occurs once, so this flag is 1 while that of the classes is 0.
    QCOMPARE(numbers(node(bands, QStringLiteral("data.singleton"))), QVector<double>{1});
    const QStringList bandNames = rows(node(bands, QStringLiteral("data.list.names")));
    QCOMPARE(bandNames.first(), QStringLiteral("Band 0  "));
    QCOMPARE(bandNames.last(), QStringLiteral("Band 300"));
}

void TstMat::regressionSet()
{
    const int n = 4, b = 3, t = 2;
    const float samples[n * b] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Targets are stored sample by sample: 0.5 and 10 belong to sample 0, 1.5 and 11 to sample 1.
    const float targets[n * t] = {0.5f, 10, 1.5f, 11, 2.5f, 12, 3.5f, 13};
    const qint32 objects[n] = {1, 0, 1, 1};
    VexaMat mat;
    mat.writeHeader();
    QCOMPARE(mat.writeRegressionSet(QStringLiteral("data"), {QStringLiteral("obj A"), QStringLiteral("obj B")}, n, b, t,
                                    objects, samples, targets),
             0);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reg.mat"));
    QCOMPARE(mat.save(path), 0);
    EXPORT_ORACLE(dump, QStringLiteral("mat_dump.py"), {path});
    const QJsonObject set = dump.value(QStringLiteral("vars")).toObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(set.value(QStringLiteral("classname")).toString(), QStringLiteral("zorvel"));
    QCOMPARE(cellTexts(node(set, QStringLiteral("data.sample_prop"))),
             QStringList({QStringLiteral("class"), QStringLiteral("object"), QStringLiteral("target")}));
    QCOMPARE(rows(node(set, QStringLiteral("data.name"))), QStringList{QStringLiteral("Vexa reg set")});
    const QJsonArray fields = node(set, QStringLiteral("data.prop")).value(QStringLiteral("fields")).toArray();
    // Objects and targets take the third and fourth place among the seven fields, a position that
    // matters because contents are matched to fields by order.
    QCOMPARE(fields.size(), 7);
    QCOMPARE(fields[2].toString(), QStringLiteral("object"));
    QCOMPARE(fields[3].toString(), QStringLiteral("target"));
    QCOMPARE(numbers(node(set, QStringLiteral("data.prop.data"))),
             QVector<double>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    const QJsonObject unknown = node(set, QStringLiteral("data.prop.class"));
    // A regression set has no classes, so the writer supplies a single class "unknown" that holds
    // all four samples, each with label 0.
    QCOMPARE(rows(node(unknown, QStringLiteral("data.list.names"))), QStringList{QStringLiteral("unknown")});
    QCOMPARE(numbers(node(unknown, QStringLiteral("data.sizes"))), QVector<double>{4});
    QCOMPARE(numbers(node(unknown, QStringLiteral("data.code"))), codes({0, 0, 0, 0}));
    const QJsonObject objs = node(set, QStringLiteral("data.prop.object"));
    // The caller passes no counts for objects; the writer derives them from the labels 1, 0, 1, 1,
    // which give one sample of the first object and three of the second.
    QCOMPARE(numbers(node(objs, QStringLiteral("data.sizes"))), QVector<double>({1, 3}));
    QCOMPARE(numbers(node(objs, QStringLiteral("data.code"))), codes({1, 0, 1, 1}));
    // Row i of the n x t target matrix holds sample i's targets.
    const QJsonObject target = node(set, QStringLiteral("data.prop.target"));
    QCOMPARE(target.value(QStringLiteral("dtype")).toString(), QStringLiteral("float32"));
    QCOMPARE(shape(target), QList<int>({n, t}));
    // Unlike the samples, the targets have one row per sample, so column-major storage regroups
    // them: first the first target of all samples, then the second.
    QCOMPARE(numbers(target), QVector<double>({0.5, 1.5, 2.5, 3.5, 10, 11, 12, 13}));
}

void TstMat::tooLargeSetIsRefused()
{
    // 2 million samples of 200 bands need 3.2 GB as doubles: more than one buffer (and one MAT element) holds.
    // The refusal comes before any sample is read.
    VexaMat mat;
    mat.writeHeader();
    const int perClass[1] = {0};
    // The number of values, 400 million, still fits an int, but their 3.2 billion bytes do not, so
    // the limit has to be checked in 64 bits. Null pointers are passed because neither labels nor
    // samples may be touched before the refusal.
    QCOMPARE(mat.writeClassificationSet(QStringLiteral("data"), {QStringLiteral("Unknown")}, perClass, 2000000, 200,
                                        nullptr, nullptr),
             -1);
    QCOMPARE(mat.writeRegressionSet(QStringLiteral("data"), {}, 2000000, 200, 1, nullptr, nullptr, nullptr), -1);
    // Only the file header is left, so neither refusal has added a partial element to the buffer.
    QCOMPARE(mat.buffer().size(), 128);
    QVERIFY(mat.lastErrorMessage().contains(QStringLiteral("too large")));
}

void TstMat::projectDataSetExports()
{
    QTemporaryDir dir;
    VexaProject project(14);
    VexaProjectExport exporter(&project);

    // No samples: the export writes nothing.
    const QString none = dir.filePath(QStringLiteral("none.mat"));
    // The class set is an argument, while the regression set is taken from project.regData, which
    // has not been assigned yet. Both calls must fail before they create a file.
    QCOMPARE(exporter.exportClassData(none, nullptr), -1);
    QVERIFY(!QFile::exists(none));
    QCOMPARE(exporter.exportRegData(none), -1);
    QVERIFY(!QFile::exists(none));

    auto set = std::make_unique<VexaDataSet>(true, 3, 2, 0);
    const float values[] = {1, 2, 3, 4, 5, 6};
    // Three samples of two bands need exactly these six values, stored one sample after the other.
    std::copy(values, values + 6, set->data);
    set->labels[0] = 1, set->labels[1] = 0, set->labels[2] = 1;
    set->classes = 2;
    set->classNames = QStringList{QStringLiteral("Unknown"), QStringLiteral("A")};
    // The counts are handed over as a plain array and have to match the labels set above: class 0
    // once, class 1 twice.
    set->setSamplesPerClass(new int[2]{1, 2});
    const QString classPath = dir.filePath(QStringLiteral("class.mat"));
    // The set is moved into the call, so it must not be used here afterwards; the checks below
    // rely on the file alone.
    QCOMPARE(exporter.exportClassData(classPath, std::move(set)), 0);

    auto reg = new VexaDataSet(false, 2, 2, 1);
    const float regValues[] = {7, 8, 9, 10};
    std::copy(regValues, regValues + 4, reg->data);
    reg->targets[0] = 0.25f, reg->targets[1] = 0.75f;
    reg->objectLabels[0] = 0, reg->objectLabels[1] = 0;
    reg->objectNames = QStringList{QStringLiteral("o1")};
    // The project gets the plain pointer and the test does not delete it. The assignment has to
    // come before exportRegData, which reads the set from there.
    project.regData = reg;
    const QString regPath = dir.filePath(QStringLiteral("reg.mat"));
    QCOMPARE(exporter.exportRegData(regPath), 0);

    EXPORT_ORACLE(classDump, QStringLiteral("mat_dump.py"), {classPath});
    const QJsonObject cls = classDump.value(QStringLiteral("vars")).toObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(numbers(node(cls, QStringLiteral("data.prop.data"))), QVector<double>({1, 2, 3, 4, 5, 6}));
    // Two bands by three samples, the same orientation as a set written directly with VexaMat.
    QCOMPARE(shape(node(cls, QStringLiteral("data.prop.data"))), QList<int>({2, 3}));
    QCOMPARE(numbers(node(cls, QStringLiteral("data.prop.class.data.code"))), codes({1, 0, 1}));
    QCOMPARE(numbers(node(cls, QStringLiteral("data.prop.class.data.sizes"))), QVector<double>({1, 2}));
    EXPORT_ORACLE(regDump, QStringLiteral("mat_dump.py"), {regPath});
    const QJsonObject rs = regDump.value(QStringLiteral("vars")).toObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(numbers(node(rs, QStringLiteral("data.prop.target"))), QVector<double>({0.25, 0.75}));
    // Both samples carry object label 0, so the only object counts two.
    QCOMPARE(numbers(node(rs, QStringLiteral("data.prop.object.data.sizes"))), QVector<double>{2});
    QCOMPARE(rows(node(rs, QStringLiteral("data.prop.object.data.list.names"))), QStringList{QStringLiteral("o1")});
}

void TstMat::saveFailureKeepsBuffer()
{
    QTemporaryDir dir;
    const QString locked = unwritableFolder(dir.path());
    const QStringList before = filesIn(dir.path());
    VexaMat mat;
    mat.writeHeader();
    QCOMPARE(mat.save(locked + QStringLiteral("/out.mat")), -1);
    // The path is part of the message, and the system's reason follows after it, so only the
    // beginning is compared.
    QVERIFY2(mat.lastErrorMessage().startsWith(QStringLiteral("Cannot open file '%1/out.mat' for writing").arg(locked)),
             qPrintable(mat.lastErrorMessage()));
    QCOMPARE(filesIn(dir.path()), before);
    QVERIFY(filesIn(locked).isEmpty());
    // The same object saves again without being rebuilt: a failed save must leave the contents in
    // place so that the user can try another folder.
    QCOMPARE(mat.save(dir.filePath(QStringLiteral("out.mat"))), 0);
    // The file must hold the complete buffer, which here is only the header.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("out.mat"))).size(), qint64(mat.buffer().size()));
}

QTEST_GUILESS_MAIN(TstMat)
#include "tst_mat.moc"
