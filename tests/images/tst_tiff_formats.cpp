/*
 * Loads scans stored as TIFF pictures and other files through the format registry and compares the
 * cubes with what Python computed for them. initTestCase() has a script fill a temporary folder
 * with scans, JSON tables and expected samples; the table-driven tests take their rows from there.
 * A load goes through createImage(), then loadMetaData() for size, bands and wavelengths, then
 * loadCube(), with signal spies catching messages and progress. Tests that need special pictures
 * write them with tifffile into a folder of their own.
 */
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageSilios.h"
#include "images/VexaSpectralCube.h"

#include "support/FormatCases.h"
#include "support/ImagesOracle.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

using formatCases::doubles;
using formatCases::texts;
using imagesOracle::readFile;

} // namespace

// m_dir holds the generated files for the whole run and is deleted together with the test object.
class TstTiffFormats : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QJsonArray table(const char *file) { return formatCases::table(m_dir.filePath(file)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // make() returns the failure as text, empty on success. A failure here ends the run before
        // any data function looks for its table.
        const QString failure = formatCases::make(QStringLiteral("make_tiff_formats.py"), m_dir.path());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    // Every format against the cube that numpy makes of the same file (tifffile wrote it).
    void readAndLoad_data()
    {
        QTest::addColumn<QJsonObject>("c");
        // Each row carries its whole JSON object. The name serves three times: as row label, as
        // image name and as the stem of the expected .raw file.
        for (const QJsonValue &v : table("cases.json"))
            QTest::newRow(qPrintable(v.toObject().value("name").toString())) << v.toObject();
    }

    void readAndLoad()
    {
        QFETCH(QJsonObject, c);
        std::unique_ptr<VexaImage> image(
            VexaFormatRegistry::createImage(c.value("format").toInt(), c.value("name").toString()));
        QVERIFY(image);
        // Connected before the first load, so that a missing cube can be reported with everything
        // the image said on the way.
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        QCOMPARE(image->loadMetaData(m_dir.path()), 0);
        QCOMPARE(image->width, c.value("width").toInt());
        QCOMPARE(image->height, c.value("height").toInt());
        QCOMPARE(image->bandCount, c.value("bands").toInt());
        QVERIFY(image->wavelengths);
        QCOMPARE(*image->wavelengths, doubles(c.value("wavelengths")));

        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
        QVERIFY2(cube, qPrintable(texts(messages).join('\n')));
        // Type and layout are compared before the samples, because equal bytes mean equal cubes
        // only when both agree.
        QCOMPARE(cube->dataType, c.value("cubeType").toInt());
        QCOMPARE(cube->layout, c.value("layout").toInt());
        QCOMPARE(cube->width, image->width);
        QCOMPARE(cube->lines, image->height);
        QCOMPARE(cube->bands, image->bandCount);
        const QByteArray expected = readFile(m_dir.filePath("expected/" + c.value("name").toString() + ".raw"));
        // Comparing a bool keeps a mismatch from dumping the samples into the log. Arrays of
        // different length count as unequal, so the size is checked too.
        QCOMPARE(QByteArray(static_cast<const char *>(cube->data), int(cube->sizeBytes())) == expected, true);
    }

    // A large Cubert TIFF read after a cube of its size was released reads into the buffer kept from it, sparing
    // the fresh pages: it must hold the new file's samples, not the old cube's.
    void cubertTiffReusesAReleasedBuffer()
    {
        // Gives null when any of the steps fails. The image is destroyed on return while the cube
        // lives on, so the cube's samples must not depend on it.
        const auto load = [this](const char *name) {
            std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatCubertTIFF, name));
            return std::unique_ptr<VexaSpectralCube>(
                image && image->loadMetaData(m_dir.path()) == 0 ? image->loadCube(m_dir.path()) : nullptr);
        };
        std::unique_ptr<VexaSpectralCube> a = load("cubert_large_a");
        QVERIFY(a);
        // Kept only to compare addresses; it is not read through after the reset.
        const void *released = a->data;
        // The first cube has to be gone before the second load, or its buffer would still be in
        // use and could not be handed out again.
        a.reset();
        const std::unique_ptr<VexaSpectralCube> b = load("cubert_large_b");
        QVERIFY(b);
        // The equal address shows that the buffer was reused; the comparison after it shows that
        // the old samples were overwritten.
        QCOMPARE(static_cast<const void *>(b->data), released);
        QVERIFY(QByteArray(static_cast<const char *>(b->data), int(b->sizeBytes())) ==
                readFile(m_dir.filePath(QStringLiteral("expected/cubert_large_b.raw"))));
    }

    // A cropped image loads the whole picture and hands out the rectangle.
    void croppedLoads_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        QTest::newRow("CubertTIFF") << int(VexaFormatCubertTIFF) << "cubert_rows3";
        QTest::newRow("Silios") << int(VexaFormatSilios) << "plain";
        QTest::newRow("TiffStack") << int(VexaFormatTiffStack) << "scan";
        QTest::newRow("Spectrocam") << int(VexaFormatSpectrocam) << "spc";
    }

    void croppedLoads()
    {
        QFETCH(int, format);
        QFETCH(QString, name);
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(format, name));
        QCOMPARE(image->loadMetaData(m_dir.path()), 0);
        // Loaded before crop() is called, since the same image object hands out only the rectangle
        // afterwards.
        std::unique_ptr<VexaSpectralCube> whole(image->loadCube(m_dir.path()));
        QVERIFY(whole);
        // The arguments are left, top, width and height, so pixel (0, 0) of the part is pixel (1,
        // 2) of the whole. The width and height fields are set to the rectangle's size separately.
        image->crop(1, 2, 3, 2);
        image->width = 3;
        image->height = 2;
        std::unique_ptr<VexaSpectralCube> part(image->loadCube(m_dir.path()));
        QVERIFY(part);
        QCOMPARE(part->width, 3);
        QCOMPARE(part->lines, 2);
        // Whole spectra are compared as doubles, which keeps the check independent of how each
        // cube orders its samples. Both buffers take the whole cube's band count, as cropping
        // changes only x and y.
        QVector<double> a(whole->bands), b(whole->bands);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                QVERIFY(whole->spectrum(1 + x, 2 + y, a));
                QVERIFY(part->spectrum(x, y, b));
                QCOMPARE(a, b);
            }
    }

    // Missing bands, unreadable wavelengths, damaged files: a message and no image or no cube, never a crash.
    void refused_data()
    {
        QTest::addColumn<QJsonObject>("c");
        for (const QJsonValue &v : table("bad.json"))
            QTest::newRow(qPrintable(v.toObject().value("name").toString())) << v.toObject();
    }

    void refused()
    {
        QFETCH(QJsonObject, c);
        std::unique_ptr<VexaImage> image(
            VexaFormatRegistry::createImage(c.value("format").toInt(), c.value("name").toString()));
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        QCOMPARE(image->loadMetaData(m_dir.path()), -1);
        // The table cannot know the temporary folder, so its texts hold %1 in place of it.
        const QString text = c.value("message").toString().replace("%1", m_dir.path());
        QVERIFY(!messages.isEmpty());
        // An empty text in the table means that some message must appear, whatever its wording.
        if (!text.isEmpty())
            QCOMPARE(texts(messages).last(), text);
        // Even with the header taken for granted, the loader refuses the file rather than read past it.
        image->width = image->height = 6;
        image->bandCount = 10;
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(m_dir.path()));
        QVERIFY(!cube);
    }

    // The two formats notice a missing scan at different steps: the stack when reading the
    // metadata, the Cubert one only when loading the cube.
    void missingFolderAndFile()
    {
        std::unique_ptr<VexaImage> stack(VexaFormatRegistry::createImage(VexaFormatTiffStack, "nowhere"));
        QSignalSpy messages(stack.get(), &VexaImage::displayMessage);
        QCOMPARE(stack->loadMetaData(m_dir.path()), -1);
        QCOMPARE(texts(messages).last(),
                 QStringLiteral("Scan directory does not exist '%1'").arg(m_dir.filePath("nowhere")));
        std::unique_ptr<VexaImage> cubert(VexaFormatRegistry::createImage(VexaFormatCubert, "nothing"));
        // Success here does not mean that the file exists, so a caller still has to check the cube
        // for null.
        QCOMPARE(cubert->loadMetaData(m_dir.path()), 0);
        std::unique_ptr<VexaSpectralCube> cube(cubert->loadCube(m_dir.path()));
        QVERIFY(!cube);
    }

    // The rows fix the parser's rules: the label matches in any case, the first eight numbers
    // count and more are ignored, and the line must end in carriage return and line feed.
    void filterCentering_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QVector<double>>("wavelengths");
        const QVector<double> eight{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("nine numbers give the first eight") << "Filter's centering (nm) :1 2 3 4 5 6 7 8 9\r\n"
                                                           << 0 << eight;
        // Splitting at each space would give an empty piece between 1 and 2; it must not count as
        // a number or use up one of the eight places.
        QTest::newRow("double spaces are skipped") << "filter's CENTERING (NM) :1  2 3 4 5 6 7 8\r\n" << 0 << eight;
        QTest::newRow("seven numbers") << "Filter's centering (nm) :1 2 3 4 5 6 7\r\n" << -1 << QVector<double>();
        QTest::newRow("bare line feed") << "Filter's centering (nm) :1 2 3 4 5 6 7 8\n" << -1 << QVector<double>();
    }

    void filterCentering()
    {
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QVector<double>, wavelengths);
        VexaImageSilios image("scene_01");
        QCOMPARE(image.readFilterCentering(text), result);
        // The list exists after a refusal too, but is empty: seven numbers are not kept as a
        // partial result.
        QVERIFY(image.wavelengths);
        QCOMPARE(*image.wavelengths, wavelengths);
    }

    // A band picture whose tags the cube's limits allow but which the picture codec will not decode (taller than
    // it takes) refuses the cube with a message; before, the codec's own exception ended the program.
    void bandPictureTheCodecRefuses()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("p");
        QProcess p;
        // One column of 1,100,000 rows is only about 2 MB of samples, and zeros compress well, so
        // the height alone makes the picture unusual.
        p.start("/usr/bin/python3",
                {"-c",
                 "import sys, numpy, tifffile\n"
                 "tifffile.imwrite(f'{sys.argv[1]}/p/a_F1_500_x.tif', numpy.zeros((1100000, 1), numpy.uint16), "
                 "photometric='minisblack', compression='zlib')\n",
                 dir.path()});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatSpectrocam, "p"));
        QCOMPARE(image->loadMetaData(dir.path()), 0);
        // The metadata is read without trouble, so the refusal has to come from loadCube().
        QCOMPARE(image->height, 1100000);
        // Created after loadMetaData(), so only messages from loading the cube are counted.
        QSignalSpy messages(image.get(), &VexaImage::displayMessage);
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir.path()));
        QVERIFY(!cube);
        QVERIFY(!messages.isEmpty());
        const QString text = texts(messages).last();
        // Only the fixed start and the path are compared; the words after the last colon are left
        // open.
        QVERIFY2(text.contains(QLatin1String("cannot read the picture ")) &&
                     text.contains(QLatin1String("/p/a_F1_500_x.tif: ")),
                 qPrintable(text));
    }

    // With 40 bands the report step is 2: reports follow bands 2, 5, 8, ... (0-based).
    void bandProgress()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("p");
        QProcess p;
        // Writes 40 pictures of 2 rows and 3 columns, each filled with its 0-based band number, so
        // a sample tells which file it came from.
        p.start("/usr/bin/python3",
                {"-c",
                 "import sys, numpy, tifffile\n"
                 "for b in range(40):\n"
                 "    tifffile.imwrite(f'{sys.argv[1]}/p/a_F{b + 1}_{500 + b}_x.tif', numpy.full((2, 3), b, "
                 "numpy.uint16))\n",
                 dir.path()});
        QVERIFY(p.waitForFinished(60000) && p.exitCode() == 0);
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatSpectrocam, "p"));
        QCOMPARE(image->loadMetaData(dir.path()), 0);
        // The 539 comes from the name a_F40_539_x.tif. Sorted as text, a_F9_508_x.tif would be
        // last and give 508, so this also checks that bands follow their numbers.
        QCOMPARE(image->wavelengths->at(39), 539.0);
        QSignalSpy progress(image.get(), &VexaImage::progressChanged);
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir.path()));
        QVERIFY(cube);
        QList<int> values;
        for (const QList<QVariant> &args : progress)
            values.append(args.at(1).toInt());
        // 0 is the report at the start. Then band 2 of 40 gives 5 percent, band 5 gives 12.5,
        // rounded to 13, and band 8 gives 20.
        QCOMPARE(values.mid(0, 4), (QList<int>{0, 5, 13, 20}));
        // A band has 2 * 3 = 6 samples and the bands lie one after another, so index 39 * 6 is the
        // first pixel of the last band.
        QCOMPARE(static_cast<const quint16 *>(cube->data)[39 * 6], quint16(39));
    }
};

QTEST_MAIN(TstTiffFormats)
#include "tst_tiff_formats.moc"
