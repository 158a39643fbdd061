/*
 * Checks reading and loading of the image formats against cases that a Python script writes into
 * one temporary directory. initTestCase runs the script once and keeps its case list; readAndLoad
 * then takes each case through createImage, loadMetaData and loadCube, in that order, and compares
 * sizes, messages and sample bytes with the script's expectations. croppedLoad uses one of the
 * same scans, so it needs that directory too. The header and preview tests write small files of
 * their own, and the rest work on names and format ids.
 */
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageHyspex.h"
#include "images/VexaImageSENOP.h"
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

using formatCases::doubles;
using imagesOracle::readFile;

// Copies the sample buffer, so the result stays valid after the cube is gone. QByteArray takes an
// int length here, so the buffer has to stay below 2^31 bytes.
QByteArray cubeBytes(const VexaSpectralCube &cube)
{
    return QByteArray(static_cast<const char *>(cube.data), int(cube.sizeBytes()));
}

} // namespace

class TstFormats : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Filled by initTestCase and read by readAndLoad_data; Qt Test runs initTestCase before it
    // asks for data rows.
    QJsonArray m_cases;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // An empty text means success; anything else is the reason and becomes the failure
        // message.
        const QString failure = formatCases::make(QStringLiteral("make_envi_formats.py"), m_dir.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_cases = QJsonDocument::fromJson(readFile(m_dir.filePath("cases.json"))).array();
        // A missing or malformed cases.json parses to an empty array, which would leave
        // readAndLoad without rows and its expectations unchecked.
        QVERIFY(m_cases.size() > 10);
    }

    void readAndLoad_data()
    {
        QTest::addColumn<QJsonObject>("c");
        for (const QJsonValue &v : qAsConst(m_cases))
            QTest::newRow(qPrintable(v.toObject().value("name").toString())) << v.toObject();
    }

    void readAndLoad()
    {
        QFETCH(QJsonObject, c);
        const QString name = c.value("name").toString();
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(c.value("format").toInt(), name));
        QVERIFY(image);
        QCOMPARE(image->formatId, c.value("format").toInt());
        QCOMPARE(image->dataFileName(m_dir.path()), m_dir.filePath(name + ".hdr"));
        // The spy has to exist before loadMetaData, because it does not record messages sent
        // earlier.
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        const int rc = image->loadMetaData(m_dir.path());
        // An unreadable header must give -1 and at least one message. The image's fields are not
        // looked at in that case.
        if (!c.value("readable").toBool()) {
            QCOMPARE(rc, -1);
            QVERIFY(!messages.isEmpty());
            return;
        }
        QCOMPARE(rc, 0);
        QCOMPARE(image->width, c.value("width").toInt());
        QCOMPARE(image->height, c.value("height").toInt());
        QCOMPARE(image->previewWidth, image->width);
        QCOMPARE(image->bandCount, c.value("bands").toInt());
        QVERIFY(image->wavelengths);
        QCOMPARE(*image->wavelengths, doubles(c.value("wavelengths")));
        const QVector<double> defaults = doubles(c.value("defaults"));
        QCOMPARE(image->defaultRed, int(defaults[0]));
        QCOMPARE(image->defaultGreen, int(defaults[1]));
        QCOMPARE(image->defaultBlue, int(defaults[2]));
        // QCOMPARE wants the same type on both sides, so maxValue is converted to the double that
        // JSON delivers.
        QCOMPARE(double(image->maxValue), c.value("maxValue").toDouble());
        // Only the last message is compared, so a format may report other things before this
        // summary.
        QCOMPARE(messages.last().at(0).toString(), QStringLiteral("Image \"%1\" width=%2 height=%3 bands=%4")
                                                       .arg(name)
                                                       .arg(image->width)
                                                       .arg(image->height)
                                                       .arg(image->bandCount));
        // Only VexaImageSENOP carries gains. The cast gives null for another class, which the next
        // check turns into a failure instead of a crash.
        if (c.contains("gains")) {
            auto *senop = qobject_cast<VexaImageSENOP *>(image.get());
            QVERIFY(senop && senop->gains);
            QCOMPARE(*senop->gains, doubles(c.value("gains")));
        }
        if (c.contains("fileWavelengths"))
            QCOMPARE(*qobject_cast<VexaImageSENOP *>(image.get())->fileWavelengths,
                     doubles(c.value("fileWavelengths")));

        // Drops the messages of loadMetaData, so that the count further down covers loadCube
        // alone.
        messages.clear();
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
        if (!c.value("loads").toBool()) {
            QVERIFY(!cube);
            QVERIFY(messages.last().at(0).toString().startsWith("<font color=\"red\"><b>Error loading image"));
            return;
        }
        // On an unexpected null cube the image's own last message is shown as the reason.
        QVERIFY2(cube, messages.isEmpty() ? "" : qPrintable(messages.last().at(0).toString()));
        QCOMPARE(cube->layout, c.value("layout").toInt());
        QCOMPARE(cube->dataType, c.value("cubeType").toInt());
        QCOMPARE(cube->width, image->width);
        QCOMPARE(cube->lines, image->height);
        // Compared as hex text so that a mismatch prints readable bytes. This covers sample order,
        // byte order and total size at once.
        QCOMPARE(cubeBytes(*cube).toHex(), readFile(m_dir.filePath("expected/" + name + ".raw")).toHex());
        const bool notice = c.value("searchNotice").toBool();
        const bool warning = c.value("warning").toBool();
        // A load without notice or warning has to be silent; otherwise exactly one message is
        // expected.
        QCOMPARE(messages.size(), (notice || warning) ? 1 : 0);
        if (notice)
            QVERIFY(messages.at(0).at(0).toString().startsWith("<font color=\"yellow\">Did not find cube file"));
        if (warning)
            QVERIFY(messages.at(0).at(0).toString().contains("not a permutation"));
    }

    void croppedLoad()
    {
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatIMEC, "imec_scan"));
        QCOMPARE(image->loadMetaData(m_dir.path()), 0);
        // The arguments are column, row, width and height. The rectangle covers columns 2 to 5 and
        // rows 1 to 3, and loadCube is expected to cut it out while loading.
        image->crop(2, 1, 4, 3);
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
        QVERIFY(cube);
        QCOMPARE(cube->width, 4);
        QCOMPARE(cube->lines, 3);
        // BSQ uint16, 7 x 5 x 4 in the file: compare every band plane of the rectangle.
        const QByteArray full = readFile(m_dir.filePath("expected/imec_scan.raw"));
        const quint16 *src = reinterpret_cast<const quint16 *>(full.constData());
        const quint16 *got = static_cast<const quint16 *>(cube->data);
        // In BSQ the planes follow one another, so a plane is 3 rows of 4 in the crop and 5 rows
        // of 7 in the file. For b = 1, y = 0, x = 0 the crop's sample 12 must equal the file's
        // sample (5 + 0 + 1) * 7 + 0 + 2 = 44.
        for (int b = 0; b < 4; ++b)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    QCOMPARE(got[(b * 3 + y) * 4 + x], src[(b * 5 + y + 1) * 7 + x + 2]);

        // A crop rectangle that does not fit the file gives no cube rather than an uncut one.
        image->uncrop();
        // Columns 5 to 8 are asked for while the file ends at column 6. The rows fit, so the width
        // alone causes the refusal.
        image->crop(5, 0, 4, 2);
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        QVERIFY(!image->loadCube(m_dir.path()));
        QVERIFY(messages.last().at(0).toString().contains("does not lie inside"));
    }

    void senopReorderInPlace()
    {
        // A longer cycle and a fixed point, to check that planes move exactly once.
        VexaImageSENOP image("x");
        // The order is held as doubles and cut to integers: 1.9 counts as 1. Rounding would name
        // place 2 twice, and the list would no longer be a permutation. The cycle here is 0 to 3
        // to 1 to 0, and plane 2 stays.
        image.setSequenceOrder(new QVector<double>{3, 0, 2, 1.9});
        VexaSpectralCube cube(VexaTypeUInt16, VexaLayoutBSQ);
        cube.width = 2;
        cube.lines = 1;
        cube.bands = 4;
        QCOMPARE(cube.allocate(8), 0);
        quint16 *d = static_cast<quint16 *>(cube.data);
        // Each sample tells its plane and column: i = 5 gives plane 2, column 1 and so the value
        // 21.
        for (int i = 0; i < 8; ++i)
            d[i] = quint16(i / 2 * 10 + i % 2);
        QVERIFY(image.reorderBands(&cube));
        // File plane j lands at place order[j]: place 0 <- 1, 1 <- 3, 2 <- 2, 3 <- 0.
        const QVector<int> expect{10, 11, 30, 31, 20, 21, 0, 1};
        // d was taken before the reordering, so reading through it also relies on the planes
        // having moved within the same buffer.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(int(d[i]), expect[i]);
        // Place 4 is one past the last of four bands, and the list after it has a negative place;
        // both orders must be refused.
        image.setSequenceOrder(new QVector<double>{0, 1, 2, 4});
        QVERIFY(!image.reorderBands(&cube));
        image.setSequenceOrder(new QVector<double>{0, 1, -1, 2});
        QVERIFY(!image.reorderBands(&cube));
    }

    void hyspexPreview()
    {
        QTemporaryDir dir;
        QImage pic(20, 10, QImage::Format_RGB32);
        pic.fill(Qt::blue);
        pic.setPixel(5, 4, qRgb(255, 0, 0));
        QVERIFY(pic.save(dir.filePath("scene.jpg"), "JPG", 100));
        VexaImageHyspex image("scene");
        // No header is read here, so the sizes that crop works from are set by hand. Preview and
        // image have the same size, which makes one preview pixel stand for one image pixel.
        image.width = image.previewWidth = 20;
        image.height = image.previewHeight = 10;
        QCOMPARE(image.loadPreviewImage(dir.path()).size(), QSize(20, 10));
        image.crop(4, 3, 6, 5);
        QCOMPARE(image.loadPreviewImage(dir.path()).size(), QSize(6, 5));
        // The crop is still in effect, yet the file name is built from the uncropped name.
        QCOMPARE(image.dataFileName("/data"), QStringLiteral("/data/scene.hdr"));
    }

    // Headers that state what no data file can hold: refused before a list of that size is made, and display
    // bands beyond the integers are not taken.
    void hostileHeaders_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("red");
        const QByteArray cube = "data type = 12\ninterleave = bsq\nheader offset = 0\n";
        QTest::newRow("no wavelengths, 2^31 - 1 bands") << cube + "samples = 1\nlines = 1\nbands = 2147483647\n"
                                                        << -1 << -1;
        // This count fits an int32, so only a limit on the size can refuse it: a list of 3e8
        // doubles would take 2.4 GB.
        QTest::newRow("no wavelengths, 3e8 bands") << cube + "samples = 1\nlines = 1\nbands = 300000000\n" << -1 << -1;
        // With a single band the 400 million pixels of the plane are the only reason to refuse.
        QTest::newRow("plane beyond the label limit") << cube + "samples = 20000\nlines = 20000\nbands = 1\n"
                                                      << -1 << -1;
        const QByteArray small = cube + "samples = 2\nlines = 2\nbands = 4\nwavelength = {400, 500, 600, 700}\n";
        // The header is still accepted; only the display band is dropped, and red keeps its unset
        // value of -1.
        QTest::newRow("default band beyond int32") << small + "default bands = {99999999999, 1, 2}\n" << 0 << -1;
        // The number is taken as written in the header, without shifting it by one.
        QTest::newRow("default bands taken") << small + "default bands = {3, 1, 2}\n" << 0 << 3;
    }

    void hostileHeaders()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, result);
        QFETCH(int, red);
        QTemporaryDir dir;
        QFile hdr(dir.filePath("h.hdr"));
        QVERIFY(hdr.open(QIODevice::WriteOnly));
        hdr.write("ENVI\n" + fields);
        // Closing flushes the buffered text; loadMetaData opens the file by name and could
        // otherwise find it empty.
        hdr.close();
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatENVI, "h"));
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        QCOMPARE(image->loadMetaData(dir.path()), result);
        QCOMPARE(image->defaultRed, red);
        if (result != 0)
            QVERIFY(messages.last().at(0).toString().contains("cannot be held"));
        else
            QCOMPARE(image->wavelengths->size(), image->bandCount);
    }

    void namesStayInsideDataDir_data()
    {
        QTest::addColumn<QString>("name");
        // Steps into sub, back out and then one level above the data directory, although a scan
        // called imec_scan does exist inside it.
        QTest::newRow("parent inside") << "sub/../../imec_scan";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("dots") << "..";
    }

    void namesStayInsideDataDir()
    {
        QFETCH(QString, name);
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatENVI, name));
        // The image itself can be created with such a name; the refusal shows as an empty path.
        QCOMPARE(image->dataFileName(m_dir.path()), QString());
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        QCOMPARE(image->loadMetaData(m_dir.path()), -1);
        QVERIFY(!image->loadCube(m_dir.path()));
        // The spy starts after dataFileName, so these two messages come from loadMetaData and
        // loadCube.
        QCOMPARE(messages.size(), 2);
    }

    void registry()
    {
        QCOMPARE(VexaFormatRegistry::formatName(19), QStringLiteral("Vantelor"));
        QCOMPARE(VexaFormatRegistry::formatName(13), QStringLiteral("CORNING"));
        QCOMPARE(VexaFormatRegistry::formatName(16), QStringLiteral("Inno-spec"));
        // Ids 0 and 23 lie just outside the known range of 1 to 22. They give an empty name here
        // and a null image below.
        QCOMPARE(VexaFormatRegistry::formatName(0), QString());
        QCOMPARE(VexaFormatRegistry::formatName(23), QString());
        QVERIFY(!VexaFormatRegistry::createImage(0, "a"));
        QVERIFY(!VexaFormatRegistry::createImage(23, "a"));
        QVERIFY(VexaFormatRegistry::imagesAreDirectories(12));
        QVERIFY(!VexaFormatRegistry::imagesAreDirectories(14));
    }

    void settingsNames()
    {
        // What the settings' "projectType" holds per format id; 12 and 13 are kept as nothing.
        const QStringList names{
            "",          "SpecIm",     "Hyspex",      "IMEC",       "Cubert",    "Matlab",     "TiffStack", "SpecImIQ",
            "Senop",     "CubertENVI", "Headwall",    "CubertTIFF", "",          "",           "ENVI",      "Silios",
            "Inno-spec", "Resonon",    "Unispectral", "Vantelor",   "CubertCU3", "SiliosENVI", "Agrowing",  ""};
        // The position in the list is the format id. The way back is checked only for non-empty
        // names, since an empty one belongs to several ids and reads as 0.
        for (int id = 0; id < names.size(); ++id) {
            QCOMPARE(vexaFormatSettingsName(id), names[id]);
            if (!names[id].isEmpty())
                QCOMPARE(vexaFormatIdFromSettingsName(names[id]), id);
        }
        QCOMPARE(vexaFormatSettingsName(-1), QString());
        // The match is exact, including case and trailing blanks. CORNING is what formatName gives
        // for id 13, but it is not a settings name, so it reads as 0 too.
        for (const char *other : {"", "CORNING", "Corning", "Spectrocam", "envi", "ENVI "})
            QCOMPARE(vexaFormatIdFromSettingsName(QString::fromLatin1(other)), 0);
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TstFormats)
#include "tst_formats.moc"
