/*
 * Drives VexaProject through Qt Test: its defaults, adding images, choosing preview bands, the
 * cube cache and the error state it leaves. A fixture script, run once, writes small scans into a
 * temporary directory, and later tests add those scans by name to fresh projects. Each of these
 * projects is a child of a FakeWindow, which collects the messages that images send past the
 * project, while signal spies record what the project itself emits. Results are read from return
 * codes, from signals in their order and from public fields, so a test connects its spies before
 * the call it examines.
 */
#include "compute/VexaBackend.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"
#include "views/VexaColorMap.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test runs the private slots in the order they are declared and feeds a slot the rows of the
// slot of the same name ending in "_data". The tests share the files in m_dir, which QTemporaryDir
// removes on destruction, so a test that changes a fixture file changes the input of the tests
// after it.
class TstProject : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // A project as the new-project action makes it: data directory and the VNIR preview wavelengths set.
    VexaProject *newProject(int formatId, QObject *parent)
    {
        // The parent owns the project: a test that keeps its FakeWindow on the stack gets the
        // project deleted with the window and must not delete it itself.
        auto *p = new VexaProject(formatId, parent);
        p->dataDir = m_dir.path();
        p->vnirRedWavelength = 600;
        p->vnirGreenWavelength = 530;
        p->vnirBlueWavelength = 420;
        return p;
    }

private slots:
    // Qt Test calls this slot once before all others. If a check in it fails, none of the test
    // slots run, which is right here because they would find no scans to add.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QProcess p;
        p.start("/usr/bin/python3",
                {QStringLiteral(VEXA_SOURCE_DIR "/tests/images/formats/make_envi_formats.py"), m_dir.path()});
        // This is false when the interpreter cannot be started or is still running after 120
        // seconds. A script that ran but failed is caught by the next check, which prints the
        // script's own error output.
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // An IMEC scan whose suggested display bands point past its four bands.
        QFile::copy(m_dir.filePath("imec_scan.raw"), m_dir.filePath("imec_bad.raw"));
        // The replacement matches the header text character by character. If the fixture script
        // wrote the list with other spacing, imec_bad would stay a plain copy of imec_scan, and
        // the row "defaults out of range" in previewRules would get 3, 2, 1 instead of 1, 2, 3.
        QFile in(m_dir.filePath("imec_scan.hdr"));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray hdr = in.readAll().replace("default bands = { 3 , 2 , 1 , 0 }", "default bands = { 3 , 2 , 10 }");
        QFile out(m_dir.filePath("imec_bad.hdr"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The bytes reach the disk when the local QFile is destroyed at the end of this slot,
        // before any test reads the header.
        out.write(hdr);
    }

    // Checks a project straight from its constructor. Other tests lean on these values: a band
    // count of -1 means no image has fixed the number of bands yet, and a failed addImage must
    // leave it so.
    void defaults()
    {
        VexaProject p(14);
        QCOMPARE(p.classNames, QStringList{"Unknown"});
        QCOMPARE(p.classColors.size(), 1);
        QCOMPARE(p.classColors[0].rgba(), qRgba(0, 0, 0, 0));
        QCOMPARE(*p.classForeground, QVector<bool>{false});
        QCOMPARE(p.classIncluded, QVector<bool>{false});
        QCOMPARE(p.regVarNames, QStringList{"var1"});
        QCOMPARE(p.randomSeed, 42u);
        QCOMPARE(p.colorMapNames, (QStringList{"gray", "plasma", "viridis"}));
        QCOMPARE(p.colorMaps->size(), 3);
        QCOMPARE(p.imageCache.maxCost(), 3000);
        QCOMPARE(p.regCache.maxCost(), 3000);
        QCOMPARE(p.maxCacheSizeMB, 3000);
        // The backend sits in the upper 16 bits and the device in the lower 16, so 0x10000 is
        // backend 1, device 0. See packing() for the reverse direction.
        QCOMPARE(p.backendDevice, 0x10000u);
        QCOMPARE(p.bandCount, -1);
        QVERIFY(!p.isModified());
        QVERIFY(!p.notifyViews);
        QCOMPARE(p.formatName(), QStringLiteral("ENVI"));
        QCOMPARE(p.bandColorTable.size(), 256);
        // Entries up to 253 shown here are plain grey, while the last two are set apart: 254 is an
        // opaque blue-green and 255 is white with alpha 0, so it draws nothing.
        QCOMPARE(p.bandColorTable[253], qRgba(253, 253, 253, 255));
        QCOMPARE(p.bandColorTable[254], qRgba(0, 200, 200, 255));
        QCOMPARE(p.bandColorTable[255], qRgba(255, 255, 255, 0));
        QCOMPARE(p.regColorTable.size(), 256);
        QCOMPARE(p.regColorTable[0], qRgba(0, 0, 0, 63));
        QVector<QRgb> plasma(256);
        // The colour maps lie in the order of colorMapNames, so index 1 is plasma. The table is
        // filled over 1 to 255 because entry 0 of regColorTable is not a map colour but black with
        // alpha 63.
        p.colorMaps->at(1)->colorTable(&plasma, 1, 255);
        QCOMPARE(p.regColorTable[128], plasma[128]);
        QCOMPARE(p.backgroundColor, QColor(0, 0, 0));
        QCOMPARE(p.aboveRangeColor, QColor(0, 255, 255, 255));
        QCOMPARE(p.objRepWhat, 1);
        QCOMPARE(p.objRepTemplateImage, -1);
        QCOMPARE(VexaProject(13).formatName(), QStringLiteral("CORNING"));
        QCOMPARE(VexaProject(19).formatName(), QStringLiteral("Vantelor"));
        QVERIFY(VexaProject(12).imagesAreDirectories());
    }

    // setAlpha changes the alpha of "leaf" from 255 to 100 but leaves class 0 fully transparent,
    // and it does not touch foregroundAlpha. Setting the seed to the value it already has, 42,
    // sends no message; only the change to 7 does.
    void alphaAndSeed()
    {
        VexaProject p(14);
        p.classNames << "leaf";
        p.classColors << QColor(10, 20, 30, 255);
        p.setAlpha(100);
        QCOMPARE(p.classColors[0].rgba(), qRgba(0, 0, 0, 0));
        QCOMPARE(p.classColors[1].rgba(), qRgba(10, 20, 30, 100));
        QCOMPARE(p.foregroundAlpha, 255);
        QVERIFY(p.isModified());

        QSignalSpy messages(&p, &VexaProject::displayMessage);
        p.setRandomSeed(42);
        QCOMPARE(messages.size(), 0);
        p.setRandomSeed(7);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Random seed: 7"));
        QCOMPARE(p.randomSeed, 7u);
    }

    // Shows the two ways an image's signals travel: progress is repeated by the project's own
    // signal, while text messages go to the window. The image is made to emit by hand, so no file
    // has to be loaded for it.
    void forwardedSignals()
    {
        FakeWindow window;
        VexaProject *p = newProject(14, &window);
        QCOMPARE(p->addImage("swir224"), 0);
        QSignalSpy progress(p, &VexaProject::progressChanged);
        emit p->images.at(0)->progressChanged("Loading...", 40);
        QCOMPARE(progress.size(), 1);
        QCOMPARE(progress.at(0).at(0).toString(), QStringLiteral("Loading..."));
        QCOMPARE(progress.at(0).at(1).toInt(), 40);
        emit p->images.at(0)->displayMessage("from the image");
        QCOMPARE(window.messages.last(), QStringLiteral("from the image"));

        QSignalSpy names(p, &VexaProject::MatlabVarNameSet);
        p->setMatlabDataAndWavelengthVarNames("cube", "wl");
        QCOMPARE(names.size(), 1);
        QCOMPARE(p->matVarName, QStringLiteral("cube"));
        QCOMPARE(p->matWavelengthVarName, QStringLiteral("wl"));
        // Setting the variable name alone changes the field without emitting, so the spy still
        // holds the single signal from the call that set both names.
        p->setMatlabVarName("other");
        QCOMPARE(p->matVarName, QStringLiteral("other"));
        QCOMPARE(names.size(), 1);
    }

    void packing()
    {
        // Backend 2 shifted left by 16 bits gives 0x20000, and adding device 1 gives 0x20001.
        QCOMPARE(VexaProject::packBackendDevice(2, 1), 0x20001);
        QCOMPARE(VexaProject::backendFromPacked(0x20001), 2);
        QCOMPARE(VexaProject::deviceFromPacked(0x20001), 1);
    }

    void cacheLimitAndCurrentCube()
    {
        VexaProject p(14);
        auto *cube = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIP);
        // The cache item is given the address of currentCube, so that dropping the entry can reset
        // that pointer; without it currentCube would point at a deleted cube after an eviction.
        // QCache owns the item from here on.
        p.imageCache.insert("a", new VexaCacheItem(cube, &p.currentCube), 10);
        p.currentCube = cube;
        // A negative limit is ignored: the entry and the old limit of 3000 both stay. A limit of 0
        // is valid and, since the entry costs 10, empties the cache.
        p.setMaxCacheSize(-5);
        QCOMPARE(p.imageCache.count(), 1);
        QCOMPARE(p.maxCacheSizeMB, 3000);
        QSignalSpy messages(&p, &VexaProject::displayMessage);
        p.reportCacheUse();
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("cache: 1 entries, total costs: 10 MBs"));
        p.setMaxCacheSize(0);
        QCOMPARE(p.imageCache.count(), 0);
        QCOMPARE(p.maxCacheSizeMB, 0);
        QVERIFY(!p.currentCube);
    }

    // The cube holds 0 to 11 with both bands of a pixel side by side, so pixel (x, y) starts at (y
    // * 3 + x) * 2. Pixel (0, 1) therefore reads 6 and 7, and pixel (2, 1) reads 10 and 11, which
    // tells the rotations apart.
    void spectrumUnderRotatedView()
    {
        VexaProject p(14);
        auto *img = new VexaImage("a");
        img->width = 3;
        img->height = 2;
        // images, imageTest and imageInvalid run in parallel with one entry per image. Code that
        // appends an image by hand, as here, has to append to all three.
        p.images.append(img);
        p.imageTest.append(false);
        p.imageInvalid.append(false);
        auto *cube = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIP);
        cube->width = 3;
        cube->lines = 2;
        cube->bands = 2;
        QCOMPARE(cube->allocate(12), 0);
        quint16 *d = static_cast<quint16 *>(cube->data);
        for (int i = 0; i < 12; ++i)
            d[i] = quint16(i);
        p.imageCache.insert("a", new VexaCacheItem(cube, &p.currentCube), 1);
        p.currentCube = cube;
        QVector<double> s;
        QVERIFY(!p.spectrumAt(0, 0, 0, &s)); // not the current image
        p.currentImage = 0;
        img->rotation = 90;
        QVERIFY(p.spectrumAt(0, 0, 0, &s)); // view (0, 0) is cube pixel (0, H - 1)
        QCOMPARE(s, (QVector<double>{6, 7}));
        img->rotation = 270;
        QVERIFY(p.spectrumAt(0, 1, 0, &s)); // cube pixel (W - 0 - 1, 1)
        QCOMPARE(s, (QVector<double>{10, 11}));
        QCOMPARE(p.isImageCached(0), true);
        // An index past the last image gives false rather than an out-of-range access.
        QCOMPARE(p.isImageCached(3), false);
        QCOMPARE(p.lastErrorKind, 1);
    }

    void unknownFormats_data()
    {
        QTest::addColumn<int>("formatId");
        QTest::newRow("0") << 0;
        QTest::newRow("23") << 23;
        QTest::newRow("-3") << -3;
    }

    // An unsupported format makes addImage return -1 without a message and without touching the
    // error state. The code is set to 5 beforehand so that an overwritten value would show.
    void unknownFormats()
    {
        QFETCH(int, formatId);
        FakeWindow window;
        VexaProject *p = newProject(formatId, &window);
        p->lastErrorCode = 5;
        QSignalSpy all(p, &VexaProject::displayMessage);
        QCOMPARE(p->addImage("vnir224"), -1);
        QCOMPARE(p->lastErrorCode, 5);
        QVERIFY(p->images.isEmpty());
        QCOMPARE(all.size(), 0);
        QCOMPARE(p->bandCount, -1);
        QCOMPARE(p->formatName(), QString());
    }

    // Each row names the rule that should win. The quarter rule takes bands at one, two and three
    // quarters of the count: 224 bands give 56, 112, 168 and four bands give 1, 2, 3. For the
    // nearest-wavelength rule the bands lie about 2.72 nm apart, so 600 nm falls at (600 - 397) /
    // 2.72 = 74.6, which is band 75.
    void previewRules_data()
    {
        QTest::addColumn<int>("formatId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("vnirSettings");
        QTest::addColumn<QVector<int>>("preview");
        QTest::addColumn<bool>("vnirMessage");
        // Bands nearest 600, 530 and 420 nm of 397 + i * 607 / 223.
        QTest::newRow("VNIR rule") << 14 << "vnir224" << true << QVector<int>{75, 49, 8} << true;
        QTest::newRow("VNIR without settings") << 14 << "vnir224" << false << QVector<int>{56, 112, 168} << true;
        QTest::newRow("quarter rule") << 14 << "swir224" << true << QVector<int>{56, 112, 168} << false;
        QTest::newRow("header defaults") << 3 << "imec_scan" << true << QVector<int>{3, 2, 1} << false;
        QTest::newRow("defaults out of range") << 3 << "imec_bad" << true << QVector<int>{1, 2, 3} << false;
        QTest::newRow("band indices as wavelengths") << 14 << "envi_three" << true << QVector<int>{2, 1, 0} << false;
    }

    void previewRules()
    {
        QFETCH(int, formatId);
        QFETCH(QString, name);
        QFETCH(bool, vnirSettings);
        QFETCH(QVector<int>, preview);
        QFETCH(bool, vnirMessage);
        FakeWindow window;
        VexaProject *p = newProject(formatId, &window);
        // With the wavelengths at zero the project still sends the VNIR message, now reading
        // "0,0,0", but takes its bands by the quarter rule.
        if (!vnirSettings)
            p->vnirRedWavelength = p->vnirGreenWavelength = p->vnirBlueWavelength = 0;
        QSignalSpy bands(p, &VexaProject::previewBandsSet);
        QSignalSpy messages(p, &VexaProject::displayMessage);
        QCOMPARE(p->addImage(name), 0);
        QCOMPARE(bands.size(), 1);
        QCOMPARE((QVector<int>{bands.at(0).at(0).toInt(), bands.at(0).at(1).toInt(), bands.at(0).at(2).toInt()}),
                 preview);
        QCOMPARE((QVector<int>{p->previewRed, p->previewGreen, p->previewBlue}), preview);
        const QString vnirText = QStringLiteral("Setting default VNIR R,G,B wavelengths to %1 nm (you may change these "
                                                "defaults in vexa.ini file)")
                                     .arg(vnirSettings ? "600,530,420" : "0,0,0");
        QCOMPARE(messages.size(), vnirMessage ? 1 : 0);
        if (vnirMessage)
            QCOMPARE(messages.at(0).at(0).toString(), vnirText);
        // The image's own messages reach the window, not the project's signal.
        QVERIFY(window.messages.last().startsWith(QStringLiteral("Image \"%1\"").arg(name)));
    }

    // Follows one project through a first image, a second that fits and a third that does not. The
    // first image fixes the band count and the preview bands; later ones must agree with that
    // count.
    void addImageSignalsAndState()
    {
        FakeWindow window;
        VexaProject *p = newProject(14, &window);
        QStringList order;
        connect(p, &VexaProject::displayValueUpdated, [&order] { order << "displayValueUpdated"; });
        connect(p, &VexaProject::bandDetailsLoaded, [&order](int n, QVector<double> *wl) {
            order << QStringLiteral("bandDetailsLoaded %1 %2").arg(n).arg(wl ? wl->size() : -1);
        });
        connect(p, &VexaProject::bandSelectionLoaded, [&order] { order << "bandSelectionLoaded"; });
        connect(p, &VexaProject::previewBandsSet, [&order] { order << "previewBandsSet"; });
        connect(p, &VexaProject::imageAdded, [&order](QString n) { order << "imageAdded " + n; });
        QCOMPARE(p->addImage("vnir224"), 0);
        // The order matters to receivers: band details come before the selection and the preview
        // bands. imageAdded is missing because notifyViews is still false, and displayValueUpdated
        // because the maximum did not change.
        QCOMPARE(order, (QStringList{"bandDetailsLoaded 224 224", "bandSelectionLoaded", "previewBandsSet"}));
        QVERIFY(p->isModified());
        QCOMPARE(p->bandCount, 224);
        QCOMPARE(p->selectedBandCount, 224);
        QCOMPARE(p->selectedBands[223], 223);
        QCOMPARE(p->imageTest.size(), 1);
        QCOMPARE(p->imageInvalid.size(), 1);
        QCOMPARE(p->images.at(0)->backendDevice, 0x10000);

        // Only band 3 is cleared. The indices -1 and 224 lie just outside 0 to 223 and are
        // ignored, so the count of unselected bands is 1.
        p->setBandAsSelected(3, false);
        p->setBandAsSelected(-1, false);
        p->setBandAsSelected(224, false);
        QCOMPARE(p->bandSelection->count(false), 1);
        p->previewRed = 10;
        order.clear();
        p->notifyViews = true;
        QCOMPARE(p->addImage("swir224"), 1);
        // A second image selects every band again; set preview bands are kept.
        QCOMPARE(order, (QStringList{"bandSelectionLoaded", "imageAdded swir224"}));
        QCOMPARE(p->bandSelection->count(false), 0);
        QCOMPARE(p->previewRed, 10);
        QCOMPARE(p->imageNames(), (QStringList{"vnir224", "swir224"}));
        QVERIFY(p->hasImage("swir224"));
        QCOMPARE(p->imageBandCount(1), 224);
        QCOMPARE(p->imageBandCount(2), -1);
        QCOMPARE(p->lastErrorKind, 1);

        QCOMPARE(p->setImageTest(1, true), 0);
        QVERIFY(p->isTestImage(1));
        QCOMPARE(p->setImageInvalid(5, true), -1);

        // A 120-band scan does not fit a 224-band project.
        p->lastErrorKind = 0;
        // The refused image leaves no trace in the lists: images and imageTest both stay at two
        // entries.
        QCOMPARE(p->addImage("vnir120"), -4002);
        QCOMPARE(p->lastErrorCode, -4002);
        QCOMPARE(p->lastErrorMessage, QStringLiteral("-4002: Wrong number of bands (got 120, expect 224)"));
        QCOMPARE(p->lastErrorKind, 3);
        QCOMPARE(p->images.size(), 2);
        QCOMPARE(p->imageTest.size(), 2);
    }

    // The rows cover two kinds of refusal that share the code -4001: an image that cannot be read,
    // with empty brackets in the message, and a name that is absolute or climbs out through "..",
    // which the message quotes.
    void addImageFailures_data()
    {
        QTest::addColumn<int>("formatId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("header without wavelengths")
            << 2 << "hyspex_nowl" << QStringLiteral("-4001: Cannot add image ()");
        QTest::newRow("missing header") << 14 << "nothing_here" << QStringLiteral("-4001: Cannot add image ()");
        QTest::newRow("absolute name")
            << 14 << "/vnir224"
            << QStringLiteral("-4001: Cannot add image ('/vnir224' is not a name inside the data directory)");
        QTest::newRow("parent inside the name")
            << 14 << "sub/../../vnir224"
            << QStringLiteral("-4001: Cannot add image ('sub/../../vnir224' is not a name inside the data directory)");
    }

    void addImageFailures()
    {
        QFETCH(int, formatId);
        QFETCH(QString, name);
        QFETCH(QString, message);
        FakeWindow window;
        VexaProject *p = newProject(formatId, &window);
        // A refusal must leave the project as new. The band count stays -1, so the next image can
        // still fix it, and the project does not count as modified.
        QCOMPARE(p->addImage(name), -4001);
        QCOMPARE(p->lastErrorMessage, message);
        QVERIFY(p->images.isEmpty());
        QCOMPARE(p->bandCount, -1);
        QVERIFY(!p->isModified());
    }

    // The header of this scan carries a maximum, which addImage takes over as displayMax. It is
    // announced both as the second argument of displayValueUpdated and as a message.
    void maximumFromHeader()
    {
        FakeWindow window;
        VexaProject *p = newProject(7, &window);
        QSignalSpy range(p, &VexaProject::displayValueUpdated);
        QSignalSpy messages(p, &VexaProject::displayMessage);
        QCOMPARE(p->addImage("iq_scan"), 0);
        QCOMPARE(p->displayMax, 4095.0f);
        QCOMPARE(range.size(), 1);
        QCOMPARE(range.at(0).at(1).toFloat(), 4095.0f);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Max value changed to 4095"));
    }

    // Every scan the vendor-format fixture writes, added as the first image of a project of its format.
    void everyFormatThroughAddImage_data()
    {
        QTest::addColumn<QJsonObject>("c");
        QFile f(m_dir.filePath("cases.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray cases = QJsonDocument::fromJson(f.readAll()).array();
        QSet<int> formats;
        for (const QJsonValue &v : cases) {
            QTest::newRow(qPrintable(v.toObject().value("name").toString())) << v.toObject();
            formats.insert(v.toObject().value("format").toInt());
        }
        // Guards the coverage itself: if the fixture stopped writing scans for one of these
        // formats, the test would otherwise pass with fewer rows.
        QCOMPARE(formats, (QSet<int>{2, 3, 7, 8, 9, 13, 14, 18, 21}));
    }

    void everyFormatThroughAddImage()
    {
        QFETCH(QJsonObject, c);
        FakeWindow window;
        VexaProject *p = newProject(c.value("format").toInt(), &window);
        const int rc = p->addImage(c.value("name").toString());
        // Some fixture scans are meant to be refused. For these only the code and the empty image
        // list are compared, as the case has no bands to check.
        if (!c.value("readable").toBool()) {
            QCOMPARE(rc, -4001);
            QVERIFY(p->images.isEmpty());
            return;
        }
        QCOMPARE(rc, 0);
        QCOMPARE(p->bandCount, c.value("bands").toInt());
        QVector<double> wl;
        for (const QJsonValue &x : c.value("wavelengths").toArray())
            wl.append(x.toDouble());
        QCOMPARE(*p->images.at(0)->wavelengths, wl);
        QVector<int> preview;
        for (const QJsonValue &x : c.value("preview").toArray())
            preview.append(x.toInt());
        QCOMPARE((QVector<int>{p->previewRed, p->previewGreen, p->previewBlue}), preview);
        QCOMPARE(p->images.at(0)->formatId, c.value("format").toInt());
    }

    // With no bands each quarter position is 0, so the preview bands become 0, 0, 0 although no
    // such band exists. The test writes just a header, closed before addImage reads it.
    void zeroBandImage()
    {
        QFile hdr(m_dir.filePath("empty_scan.hdr"));
        QVERIFY(hdr.open(QIODevice::WriteOnly));
        hdr.write("ENVI\nsamples = 2\nlines = 2\nbands = 0\ndata type = 12\ninterleave = bsq\n");
        hdr.close();
        FakeWindow window;
        VexaProject *p = newProject(14, &window);
        QCOMPARE(p->addImage("empty_scan"), 0);
        QCOMPARE((QVector<int>{p->previewRed, p->previewGreen, p->previewBlue}), (QVector<int>{0, 0, 0}));
        QCOMPARE(p->selectedBandCount, 0);
    }

    // The project is put on backend 2 by its field alone and then deleted; afterwards the
    // process-wide compute layer must stand on the CPU backend, so one project's device does not
    // carry over to the next.
    void destructionLeavesTheCpuSelected()
    {
        auto *p = new VexaProject(14);
        p->backendDevice = VexaProject::packBackendDevice(2, 0);
        delete p;
        QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    }

    void senopThroughProject()
    {
        FakeWindow window;
        VexaProject *p = newProject(8, &window);
        QCOMPARE(p->addImage("senop_scan"), 0);
        QCOMPARE(*p->images.at(0)->wavelengths, (QVector<double>{450, 500, 550}));
        // The caller owns the cube that loadCube returns. The gains turn the samples into 32-bit
        // floats, so the cube's type is checked before its data is cast.
        std::unique_ptr<VexaSpectralCube> cube(p->images.at(0)->loadCube(p->dataDir));
        QVERIFY(cube);
        QCOMPARE(cube->dataType, int(VexaTypeFloat32));
        // The first sample of file band 1 (value 11) times its gain 1, then of file band 2 (21) times 2.
        QCOMPARE(static_cast<float *>(cube->data)[0], 11.0f);
        QCOMPARE(static_cast<float *>(cube->data)[6], 42.0f);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstProject)
#include "tst_project.moc"
