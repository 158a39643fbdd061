/*
 * Tests the loading of multi-lens JPEG pictures against cases that a Python script makes once for
 * the whole run: cutting a picture into a cube, parsing camera types from an ini file, and the
 * errors for input that is refused. The slots share one temporary folder holding the script's
 * pictures and tables. The ini file reaches loadMetaData through the application's iniPath
 * property, which outlives a slot, so a test that loads sets it first.
 */
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageAgrowing.h"
#include "images/VexaSpectralCube.h"

#include "support/FormatCases.h"
#include "support/ImagesOracle.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using formatCases::texts;
using imagesOracle::readFile;

} // namespace

class TstAgrowing : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Filled once by initTestCase and only read afterwards.
    QJsonObject m_expected;

    // Every call overwrites the same types.ini, so only the last text is in force; the section
    // header is added here and callers pass just the key lines.
    QString writeIni(const QByteArray &text)
    {
        const QString path = m_dir.filePath("types.ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write("[Agrowing]\n" + text);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString failure = formatCases::make(QStringLiteral("make_agrowing.py"), m_dir.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_expected = QJsonDocument::fromJson(readFile(m_dir.filePath("agrowing.json"))).object();
    }

    // The planted lens shifts come back, the origins and cube equal those numpy finds on the decoded picture.
    void registersAndCuts()
    {
        // Not the types.ini that writeIni overwrites, so the result does not depend on which slots
        // ran before.
        qApp->setProperty("iniPath", m_dir.filePath("vexa.ini"));
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatAgrowing, "field"));
        auto *agrowing = qobject_cast<VexaImageAgrowing *>(image.get());
        QVERIFY(agrowing);
        // Attached before loadMetaData, since a spy records only what is emitted after it was
        // made.
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        QCOMPARE(image->loadMetaData(m_dir.path()), 0);
        QCOMPARE(texts(messages).first(), QStringLiteral("Using camera type cam"));
        // Both sides come from the script's table: this checks the reference itself, not the image
        // class.
        QCOMPARE(m_expected["shifts"], m_expected["planted"]);
        QJsonArray origins;
        for (const QPoint &p : agrowing->lensOrigins)
            origins.append(QJsonArray{p.x(), p.y()});
        QCOMPARE(origins, m_expected["origins"].toArray());
        QCOMPARE(image->width, m_expected["width"].toInt());
        QCOMPARE(image->height, m_expected["height"].toInt());
        QCOMPARE(image->bandCount, 12);
        QVector<double> wl;
        for (const QJsonValue &v : m_expected["wavelengths"].toArray())
            wl.append(v.toDouble());
        QCOMPARE(*image->wavelengths, wl);
        // Equal wavelengths (530 of lenses 2 and 5) keep the order of the groups.
        QCOMPARE(agrowing->cameraType.bands[3].lens, 2);
        QCOMPARE(agrowing->cameraType.bands[4].lens, 5);
        QCOMPARE(texts(messages).last(),
                 QStringLiteral("Image \"field\" width=%1 height=%2 bands=12").arg(image->width).arg(image->height));

        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
        QVERIFY(cube);
        QCOMPARE(cube->dataType, int(VexaTypeUInt8));
        QCOMPARE(cube->layout, int(VexaLayoutBIP));
        // Compared as a bool, so a mismatch reports false against true and not the bytes.
        QCOMPARE(QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())) ==
                     readFile(m_dir.filePath("expected/field.raw")),
                 true);

        // Read back from a project file the image has no camera type; loading reads the header again.
        VexaImageAgrowing fresh("field");
        fresh.width = image->width;
        fresh.height = image->height;
        fresh.bandCount = image->bandCount;
        std::unique_ptr<VexaSpectralCube> again(fresh.loadCube(m_dir.path()));
        QVERIFY(again);
        QCOMPARE(again->sizeBytes(), cube->sizeBytes());
    }

    // The valid column lists the keys in sorted order, because keys() of a QMap returns them so
    // whatever their order in the ini.
    void cameraTypes_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("valid");
        // A 2x3 grid needs 2 * 3 = 6 comma-separated groups; the text has three.
        QTest::newRow("groups short of the grid")
            << QByteArray("cam=\"100x100;2x3;R1,R2,R3\"\n")
            << QStringList{"Invalid format: cam: expected 6 wavelength groups, got 3"} << QStringList{};
        // The semicolon at the end does not count as opening a fourth, empty part.
        QTest::newRow("trailing semicolon")
            << QByteArray("cam=\"100x100;1x1;R500;\"\n") << QStringList{} << QStringList{"cam"};
        QTest::newRow("four parts") << QByteArray("cam=\"100x100;1x1;R500;x\"\n")
                                    << QStringList{"Invalid format: cam: expected 3 parts, got 4"} << QStringList{};
        QTest::newRow("grid not RxC") << QByteArray("cam=\"100x100; 2 by 3 ;R1\"\n")
                                      << QStringList{"Invalid format: cam: filters as RxC, got 2 by 3"}
                                      << QStringList{};
        // The rejected b has two parts by the same count, and it does not keep a from being read.
        QTest::newRow("one of two") << QByteArray("b=\"1x1;1x1;\"\na=\"100x100;1x2;R500,G600\"\n")
                                    << QStringList{"Invalid format: b: expected 3 parts, got 2"} << QStringList{"a"};
    }

    // The path goes straight to readCameraTypes, so iniPath plays no part here.
    void cameraTypes()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, valid);
        VexaImageAgrowing image("x");
        QSignalSpy spy(&image, &VexaImage::displayMessage);
        const QMap<QString, VexaAgrowingCameraType> types = image.readCameraTypes(writeIni(ini));
        QCOMPARE(texts(spy), messages);
        QCOMPARE(types.keys(), valid);
    }

    // Lens 0 has 650 and 550, lens 1 nothing, lens 2 has 450 and 650. Sorted by wavelength the
    // lenses are 2, 0, 0, 2. The empty group between the commas still counts, or the 1x3 grid
    // would be one group short.
    void bandsOfGroups()
    {
        VexaImageAgrowing image("x");
        const auto types = image.readCameraTypes(writeIni("cam=\"10x10;1x3;R650G550,,B450R650\"\n"));
        const VexaAgrowingCameraType &t = types.value("cam");
        QCOMPARE(t.wavelengths, (QList<double>{450, 550, 650, 650}));
        QCOMPARE(t.bands.size(), 4);
        QCOMPARE(int(t.bands[0].lens), 2);
        QCOMPARE(int(t.bands[2].lens), 0); // the lens named first keeps its place among equals
        QCOMPARE(int(t.bands[3].channel), 0);
        QVERIFY(t.groups[1].isEmpty());
    }

    void refusals()
    {
        QFile::copy(m_dir.filePath("field.jpg"), m_dir.filePath("other.jpg"));
        VexaImageAgrowing none("field");
        qApp->setProperty("iniPath", writeIni("cam=\"1x1;1x1\"\n"));
        QCOMPARE(none.loadMetaData(m_dir.path()), -1);
        QCOMPARE(none.lastErrorMessage(), QStringLiteral("-1: No valid camera types found in vexa.ini"));

        VexaImageAgrowing unknown("field");
        // A well-formed type this time, but the picture is 288 x 160, so none matches.
        qApp->setProperty("iniPath", writeIni("cam=\"640x480;1x1;R500\"\n"));
        QCOMPARE(unknown.loadMetaData(m_dir.path()), -1);
        QCOMPARE(unknown.lastErrorMessage(), QStringLiteral("-1: Unable to detect camera type"));

        // Two types of the same size: both are reported, the one whose key sorts last is used; a 1 x 1 grid
        // is the whole picture.
        VexaImageAgrowing twice("other");
        QSignalSpy spy(&twice, &VexaImage::displayMessage);
        qApp->setProperty("iniPath", writeIni("b=\"288x160;1x1;G500\"\na=\"288x160;1x1;R500\"\n"));
        QCOMPARE(twice.loadMetaData(m_dir.path()), 0);
        // Only the first two messages are compared; loading may emit more after them.
        QCOMPARE(texts(spy).mid(0, 2), (QStringList{"Using camera type a", "Using camera type b"}));
        // Channel 1 is the G of type b; type a would have given 0 for its R.
        QCOMPARE(int(twice.cameraType.bands[0].channel), 1);
        QCOMPARE(twice.width, 288);
        QCOMPARE(twice.lensOrigins, QList<QPoint>{QPoint(0, 0)});
    }

    // The size a picture states is checked against the camera types and a pixel limit before it is decoded:
    // the frame header is patched, the data behind it left as it was.
    void statedSizeBeforeDecoding_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("error");
        // 8200 * 8200 = 67240000, just above 67108864 = 8192 * 8192. The ini has a type of exactly
        // this size, so the limit alone can refuse it.
        QTest::newRow("above the limit") << 8200 << 8200 << QByteArray("big=\"8200x8200;1x1;R500\"\n")
                                         << QStringLiteral("-1: The 8200 x 8200 picture %1 is larger than the "
                                                           "67108864 pixels a multi-lens picture may have");
        // 600 million pixels are far over the limit too, yet the camera error is expected: the
        // types are matched before the limit is tested.
        QTest::newRow("no camera of that size") << 30000 << 20000 << QByteArray("cam=\"288x160;1x1;R500\"\n")
                                                << QStringLiteral("-1: Unable to detect camera type");
    }

    void statedSizeBeforeDecoding()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QByteArray, ini);
        QFETCH(QString, error);
        QByteArray jpeg = readFile(m_dir.filePath("field.jpg"));
        // FF C0 starts a baseline frame header: two bytes of length and one of precision follow,
        // then height and width, high byte first. 8200 is 0x2008, stored as 20 08.
        const int at = jpeg.indexOf("\xFF\xC0");
        QVERIFY(at > 0);
        jpeg[at + 5] = char(height >> 8);
        jpeg[at + 6] = char(height & 0xFF);
        jpeg[at + 7] = char(width >> 8);
        jpeg[at + 8] = char(width & 0xFF);
        QFile f(m_dir.filePath("stated.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(jpeg);
        // Closing flushes the data, which loadMetaData then reads through the file's name.
        f.close();
        VexaImageAgrowing image("stated");
        qApp->setProperty("iniPath", writeIni(ini));
        QCOMPARE(image.loadMetaData(m_dir.path()), -1);
        QCOMPARE(image.lastErrorMessage(), error.arg(m_dir.filePath("stated.jpg")));

        // Not a JPEG at all: no size is stated, nothing is decoded.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // mid(2) drops the JPEG start marker. The patched frame header is still in the file, but
        // must not be taken for a stated size.
        f.write(QByteArray("\x89PNG\r\n\x1a\n", 8) + jpeg.mid(2));
        f.close();
        QCOMPARE(image.loadMetaData(m_dir.path()), -1);
        QCOMPARE(image.lastErrorMessage(),
                 QStringLiteral("-1: %1 is not a JPEG picture with a size").arg(m_dir.filePath("stated.jpg")));
    }
};

// Creates the application object behind qApp before a slot sets iniPath on it.
QTEST_MAIN(TstAgrowing)
#include "tst_agrowing.moc"
