// Scans of the makers that store reference scans beside them, and capture folders: written with Spectral Python,
// corrected as numpy computes the makers' formulas, with the progress, the reference and header rules and the
// failures of each format.

#include <QtTest>

#include "images/VexaFormatRegistry.h"
#include "images/VexaImageHeadwall.h"
#include "images/VexaImageInnoScan.h"
#include "images/VexaImageSpecim.h"
#include "images/VexaSpectralCube.h"

#include "support/ImagesOracle.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Keeps an image together with all it has reported. The signal handlers write into this object, so
// it has to live as long as the image can emit.
struct Opened {
    std::unique_ptr<VexaImage> image;
    QStringList messages;
    QList<QPair<QString, int>> progress;
};

// Connects both signals before any load, so messages from loadMetaData() are in the list as well;
// a test that wants only those of loadCube() clears it in between.
std::unique_ptr<Opened> open(int format, const QString &name)
{
    auto o = std::make_unique<Opened>();
    o->image.reset(VexaFormatRegistry::createImage(format, name));
    // The handlers keep this plain address. It stays valid when the unique_ptr is returned,
    // because the object itself does not move.
    Opened *raw = o.get();
    QObject::connect(o->image.get(), &VexaImage::displayMessage, [raw](const QString &m) { raw->messages << m; });
    QObject::connect(o->image.get(), &VexaImage::progressChanged,
                     [raw](const QString &t, int p) { raw->progress << qMakePair(t, p); });
    return o;
}

// Replaces a file that already exists, which the header tests use to change a scan between loads.
// If the file cannot be opened, nothing is written and no error is given; the load that follows
// has to show it.
void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// Compares bits, so infinities match themselves, while 0 and -0 differ. NaN is the exception: two
// of them may have different bits and a plain == would reject them, so any NaN matches any other.
bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

} // namespace

class TstVendor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reflectanceEqualsNumpy_data();
    void reflectanceEqualsNumpy();
    void progressInBlocksOfLines();
    void referenceMismatch();
    void referenceScansRefused_data();
    void referenceScansRefused();
    void missingReferences();
    void strictHeader_data();
    void strictHeader();
    void captureHeaderChoice();
    void captureRecord();

private:
    QTemporaryDir m_dir;
    // One line per case: folder, image name and format number, separated by single spaces. A first
    // line that starts with '!' carries a failure instead.
    QStringList m_cases;
    // When this is not empty, the tests that need the generated scans skip and give it as the
    // reason.
    QString m_skip;
};

// A failed script does not fail this step. The outcome is kept in m_cases and m_skip, so the tests
// that write their own files still run.
void TstVendor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_cases = imagesOracle::run(QStringLiteral("vendor_cases.py"), m_dir.path(), &m_skip);
}

void TstVendor::reflectanceEqualsNumpy_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("image");
    QTest::addColumn<int>("format");
    // Without cases there is still one row, with the reason in its folder column: the skip text,
    // the '!' line, or "!no cases" for an empty list. The test then skips or fails with that text.
    if (!m_skip.isEmpty() || m_cases.isEmpty() || m_cases.first().startsWith(QLatin1Char('!'))) {
        QTest::newRow("oracle") << (m_skip.isEmpty() ? m_cases.value(0, QStringLiteral("!no cases")) : m_skip)
                                << QString() << 0;
        return;
    }
    for (const QString &c : m_cases) {
        // Splitting at spaces means that neither folder nor image names in the list may contain
        // one.
        const QStringList f = c.split(QLatin1Char(' '));
        // This folder yields the raw uint16 scan instead of a corrected float cube, so it has no
        // place here; referenceMismatch() covers it.
        if (f[0] != QLatin1String("headwall_bands"))
            QTest::newRow(qPrintable(f[0])) << f[0] << f[1] << f[2].toInt();
    }
}

void TstVendor::reflectanceEqualsNumpy()
{
    QFETCH(QString, folder);
    QFETCH(QString, image);
    QFETCH(int, format);
    // Has to come before the '!' check and the loads, because the folder column may hold the skip
    // text, which is not a folder.
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    QVERIFY2(!folder.startsWith(QLatin1Char('!')), qPrintable(folder));
    const QString dir = m_dir.filePath(folder);
    auto o = open(format, image);
    QCOMPARE(o->image->loadMetaData(dir), 0);
    std::unique_ptr<VexaSpectralCube> cube(o->image->loadCube(dir));
    QVERIFY2(cube, qPrintable(o->messages.join('\n')));
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));
    QCOMPARE(cube->layout, int(VexaLayoutBIP));
    const QByteArray expected = imagesOracle::readFile(dir + QLatin1Char('/') + image + QStringLiteral(".expected"));
    // Checked before the loop, which reads as many floats from the expected file as the cube has
    // samples and would run past a shorter one.
    QCOMPARE(qint64(expected.size()), cube->sizeBytes());
    const auto *want = reinterpret_cast<const float *>(expected.constData());
    const auto *got = static_cast<const float *>(cube->data);
    // Stops at the first difference. In BIP order, sample i is band i % bands of pixel i / bands,
    // which leads from the reported number back to the place.
    for (qint64 i = 0; i < cube->sampleCount(); ++i)
        if (!sameFloat(got[i], want[i]))
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, numpy %3").arg(i).arg(got[i]).arg(want[i])));
    // White references are looked up in two ways: the folder "innospec" has one named after the
    // scan, scan_White.hdr, and the other case uses whiteref.hdr for the whole folder. The path
    // must be absolute in both.
    if (format == VexaFormatInnospec) {
        auto *inno = static_cast<VexaImageInnospec *>(o->image.get());
        QCOMPARE(inno->scanSpecificReferences, folder == QLatin1String("innospec"));
        QCOMPARE(inno->whiteReferencePath,
                 QFileInfo(dir + (folder == QLatin1String("innospec") ? QStringLiteral("/scan_White.hdr")
                                                                      : QStringLiteral("/whiteref.hdr")))
                     .absoluteFilePath());
    }
    if (format == VexaFormatSpecim)
        QVERIFY(std::isinf(got[0])); // white equal to dark in band 0 of pixel 0
}

// Pins the progress reports as a full sequence of text and percent, for scans of several blocks
// and for one that fits in a single block.
void TstVendor::progressInBlocksOfLines()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    for (const auto &[folder, format] : {std::pair{QStringLiteral("headwall"), int(VexaFormatHeadwall)},
                                         std::pair{QStringLiteral("specim"), int(VexaFormatSpecim)}}) {
        // The Specim scan is named "field", the Headwall one "scan"; the expected reports are the
        // same for both.
        auto o = open(format, format == VexaFormatSpecim ? QStringLiteral("field") : QStringLiteral("scan"));
        QCOMPARE(o->image->loadMetaData(m_dir.filePath(folder)), 0);
        std::unique_ptr<VexaSpectralCube> cube(o->image->loadCube(m_dir.filePath(folder)));
        QVERIFY(cube);
        const QString importing = QStringLiteral("Importing cube...");
        // The steps of 40, 40 and 20 percent show a last block half the size of the others. The
        // closing text repeats 100 as a report of its own.
        const QList<QPair<QString, int>> expected{
            {importing, 0}, {importing, 40}, {importing, 80}, {importing, 100}, {QStringLiteral("Done."), 100}};
        QCOMPARE(o->progress, expected);
    }
    // 80 lines are one block.
    auto o = open(VexaFormatResonon, QStringLiteral("scan"));
    QCOMPARE(o->image->loadMetaData(m_dir.filePath("resonon")), 0);
    std::unique_ptr<VexaSpectralCube> cube(o->image->loadCube(m_dir.filePath("resonon")));
    // By the pattern above these are the start, the end of the only block and the closing text.
    QCOMPARE(o->progress.size(), 3);
}

// References whose width or band count differs from the scan's cannot correct it. For Headwall
// that is an error with a message, yet the load still succeeds with uncorrected counts.
void TstVendor::referenceMismatch()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    auto o = open(VexaFormatHeadwall, QStringLiteral("scan"));
    const QString dir = m_dir.filePath("headwall_bands");
    QCOMPARE(o->image->loadMetaData(dir), 0);
    std::unique_ptr<VexaSpectralCube> cube(o->image->loadCube(dir));
    QVERIFY(cube); // Headwall hands out the raw scan
    QCOMPARE(cube->dataType, int(VexaTypeUInt16));
    auto *headwall = static_cast<VexaImageHeadwall *>(o->image.get());
    // The cube alone does not tell that the correction failed; a caller learns it from this code,
    // from the message or from the uint16 type.
    QCOMPARE(headwall->referenceErrorCode, -3807);
    // Neither reference may stay behind, not even one that was read before the mismatch was found.
    QVERIFY(!headwall->whiteReference && !headwall->darkReference);
    QCOMPARE(
        o->messages.last(),
        QStringLiteral("<font color=\"red\"><b>Error -3807 when loading image: %1</b></font>\n Scan and correction "
                       "scans must have identical width and band count.")
            .arg(QDir(dir).absoluteFilePath("scan")));
}

// Each row names a scan the way its format names a reference; the Resonon name even includes the
// file suffix.
void TstVendor::referenceScansRefused_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("Headwall white") << int(VexaFormatHeadwall) << "whiteReference";
    QTest::newRow("Inno-spec dark") << int(VexaFormatInnospec) << "scan_darkref";
    QTest::newRow("Resonon dark") << int(VexaFormatResonon) << "Dark Correction.bil";
}

void TstVendor::referenceScansRefused()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QTemporaryDir dir;
    auto o = open(format, name);
    // The folder is empty and loadMetaData() is not called, so the name alone has to cause the
    // refusal.
    QVERIFY(!o->image->loadCube(dir.path()));
    // Comparing the whole list also rules out a second message, such as one about a missing file.
    QCOMPARE(o->messages,
             QStringList{"<font color=\"red\"><b>To open correction files, use ENVI project type.</b></font>"});
}

void TstVendor::missingReferences()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
    // A scan alone in its folder: Headwall hands out the raw counts, Inno-spec nothing.
    QTemporaryDir dir;
    // Only the header and the samples are copied, so the references of the source folder stay
    // behind. The same pair then serves as a Headwall and as an Inno-spec scan.
    for (const char *suffix : {".hdr", ".bin"})
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("innospec_dir/scan") + suffix),
                            dir.filePath(QStringLiteral("scan") + suffix)));
    auto headwall = open(VexaFormatHeadwall, QStringLiteral("scan"));
    QCOMPARE(headwall->image->loadMetaData(dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> raw(headwall->image->loadCube(dir.path()));
    QVERIFY(raw && raw->dataType == VexaTypeUInt16);
    // The reason is kept on the image even though the cube was handed out.
    QCOMPARE(static_cast<VexaImageHeadwall *>(headwall->image.get())->referenceErrorMessage,
             QStringLiteral("White reference file 'whiteReference.hdr' not present (got '%1')")
                 .arg(dir.filePath("whiteReference")));
    auto inno = open(VexaFormatInnospec, QStringLiteral("scan"));
    QCOMPARE(inno->image->loadMetaData(dir.path()), 0);
    QVERIFY(!inno->image->loadCube(dir.path()));
    // The image reports -3808 for the failed search as a whole; the -3802 of the folder-wide
    // lookup appears only inside the message text.
    QCOMPARE(static_cast<VexaImageInnospec *>(inno->image.get())->referenceErrorCode, -3808);
    // Both paths go into one arg() call, which fills the places in a single pass, so a percent
    // sign in the first path cannot be taken for a place.
    QCOMPARE(inno->messages.last(),
             QStringLiteral("<font color=\"red\"><b>Error -3808 when loading image: %1</b></font>\n Did not find "
                            "scan-specific correction or directory-specific correction. Scan cannot be loaded ('-3802: "
                            "White reference file 'whiteref.hdr' not present (got '%2')')")
                 .arg(dir.filePath("scan"), dir.filePath("White")));

    // A float32 Headwall scan is taken as corrected already; a uint8 one with the warning.
    QByteArray header = imagesOracle::readFile(dir.filePath("scan.hdr"));
    // replace() changes header itself, not a copy. From here on it says data type 4 and one line,
    // which is why the uint8 header further down replaces "data type = 4".
    writeText(dir.filePath("f.hdr"),
              header.replace("data type = 12", "data type = 4").replace("lines = 3", "lines = 1"));
    // One line of 6 * 5 samples at 4 bytes each, 120 bytes; the uint8 file below needs only 30.
    writeText(dir.filePath("f.bin"), QByteArray(6 * 5 * 4, '\0'));
    auto floats = open(VexaFormatHeadwall, QStringLiteral("f"));
    QCOMPARE(floats->image->loadMetaData(dir.path()), 0);
    // Drops what loadMetaData() reported, so that the empty list afterwards speaks for loadCube()
    // alone.
    floats->messages.clear();
    std::unique_ptr<VexaSpectralCube> f(floats->image->loadCube(dir.path()));
    QVERIFY(f && f->dataType == VexaTypeFloat32 && floats->messages.isEmpty());
    writeText(dir.filePath("b.hdr"), header.replace("data type = 4", "data type = 1"));
    writeText(dir.filePath("b.bin"), QByteArray(6 * 5, '\0'));
    auto bytes = open(VexaFormatHeadwall, QStringLiteral("b"));
    QCOMPARE(bytes->image->loadMetaData(dir.path()), 0);
    std::unique_ptr<VexaSpectralCube> b(bytes->image->loadCube(dir.path()));
    QVERIFY(b);
    QCOMPARE(bytes->messages.last(), QStringLiteral("<font color=\"yellow\"><b>Warning: UINT16 or float data type "
                                                    "expected. Cube considered as externally corrected.</b></font>"));
}

// Each header has a single fault, so the expected message can have only one cause. %1 stands for
// the header's path, which is known only once the temporary folder exists.
void TstVendor::strictHeader_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("message");
    const QByteArray wl = "Wavelength = {1, 2}\n";
    QTest::newRow("samples 0") << QByteArray("samples = 0\ndata type = 12\nbands = 2\nlines = 3\n") + wl
                               << "The 'samples' value must be a positive integer (file: %1)";
    // This text has no place for the path, unlike the other three.
    QTest::newRow("no data type") << QByteArray("samples = 4\nbands = 2\nlines = 3\n") + wl
                                  << "Cannot find 'data type' field in .hdr file";
    QTest::newRow("lines 0") << QByteArray("samples = 4\ndata type = 12\nbands = 2\nlines = 0\n") + wl
                             << "The 'lines' value must be a positive integer (file: %1)";
    QTest::newRow("no wavelengths") << QByteArray("samples = 4\ndata type = 12\nbands = 2\nlines = 3\n")
                                    << "Cannot retrieve 'Wavelength' array from meta-data file: %1";
}

void TstVendor::strictHeader()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writeText(dir.filePath("scan.hdr"), "ENVI\n" + header);
    // The three formats have to refuse the same header with the same words, so a change to one of
    // them shows up here.
    for (int format : {int(VexaFormatHeadwall), int(VexaFormatInnospec), int(VexaFormatResonon)}) {
        auto o = open(format, QStringLiteral("scan"));
        QCOMPARE(o->image->loadMetaData(dir.path()), -1);
        // arg() on a text without %1 prints a warning, so the path is filled in only where there
        // is a place for it.
        QCOMPARE(o->messages.last(), message.contains("%1") ? message.arg(dir.filePath("scan.hdr")) : message);
    }
}

// Works through one capture folder that gains files step by step, so the order of the steps
// matters: each choice depends on the headers written so far.
void TstVendor::captureHeaderChoice()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("img/capture");
    // Has no data type, and loadMetaData() still accepts it for this format; strictHeader()
    // expects the other makers' formats to refuse such a header.
    const QByteArray header = "ENVI\nsamples = 2\nlines = 1\nbands = 1\nWavelength = {500}\n";
    for (const char *name : {"a.hdr", "B.hdr", "WHITEREF_z.hdr", "DARKREF_z.hdr"})
        writeText(dir.filePath(QStringLiteral("img/capture/") + name), header);
    auto o = open(VexaFormatSpecim, QStringLiteral("img"));
    QCOMPARE(o->image->loadMetaData(dir.path()), 0);
    // The two reference headers are passed over. "B" before "a" fits an order by character code,
    // where capitals come before small letters.
    QCOMPARE(static_cast<VexaImageSpecim *>(o->image.get())->captureName, QStringLiteral("B"));
    QCOMPARE(o->messages.last(), QStringLiteral("Image \"img\" added (\"B\") width=2 height=1 bands=1"));
    // A header named after the image folder wins over the others.
    writeText(dir.filePath("img/capture/img.hdr"), header);
    // The same object is loaded again, so the earlier choice "B" has to be replaced, not kept.
    QCOMPARE(o->image->loadMetaData(dir.path()), 0);
    QCOMPARE(static_cast<VexaImageSpecim *>(o->image.get())->captureName, QStringLiteral("img"));
    // Only references: no capture.
    if (m_skip.isEmpty()) {
        auto refs = open(VexaFormatSpecim, QStringLiteral("refsonly"));
        // The error gives its own code instead of -1 and names the header that would match the
        // image folder, refsonly.hdr, although only reference headers are there.
        QCOMPARE(refs->image->loadMetaData(m_dir.filePath("specim")), -25001);
        QCOMPARE(refs->image->lastErrorMessage(),
                 QStringLiteral("-25001: Cannot open .hdr file: %1")
                     .arg(QDir(m_dir.filePath("specim")).absoluteFilePath("refsonly/capture/refsonly.hdr")));
    }
    // A reference header of a sample type the format does not read fails the load without a message.
    writeText(dir.filePath("img/capture/img.raw"), QByteArray(4, '\0'));
    // Type 5 in the white header is the unread one; the dark header has the accepted type 12.
    writeText(dir.filePath("img/capture/WHITEREF_img.hdr"), "lines = 1\ndata type = 5\n");
    writeText(dir.filePath("img/capture/DARKREF_img.hdr"), "lines = 1\ndata type = 12\n");
    // Two samples, one line and one band of 2 bytes each make the 4 bytes, the same as for the
    // scan itself.
    writeText(dir.filePath("img/capture/DARKREF_img.raw"), QByteArray(4, '\0'));
    writeText(dir.filePath("img/capture/img.hdr"),
              header + "data type = 12\ninterleave = bil\nbyte order = 0\nheader offset = 0\n");
    o->messages.clear();
    // loadMetaData() is not called again after the header was rewritten, so the size and the
    // capture name are still those of the load before.
    QVERIFY(!o->image->loadCube(dir.path()));
    QVERIFY(o->messages.isEmpty());
}

// Saves an image and loads it into a second one, then uses that second one for the preview and
// path checks.
void TstVendor::captureRecord()
{
    // The capture name travels in the project record; one that would leave the data directory reads nothing.
    VexaImageSpecim image(QStringLiteral("img"));
    image.captureName = QStringLiteral("cap_7");
    QByteArray bytes;
    {
        // The block ends the writing stream before bytes is read. Both streams are set to the same
        // version, since a different one could lay the record out differently.
        QDataStream s(&bytes, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_15);
        image.save(s);
    }
    // Created without a name, so what it needs for the checks below has to come from the record or
    // be set on it here.
    VexaImageSpecim back;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    QCOMPARE(back.load(in), 0);
    QCOMPARE(back.captureName, QStringLiteral("cap_7"));
    // The camera's preview picture beside the capture folder, turned by the rotation, cut to the crop.
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("img"));
    // Unequal sides show whether a turn swaps width and height, and the single blue pixel in the
    // top right corner shows which way it went.
    QImage png(6, 4, QImage::Format_RGB32);
    png.fill(Qt::red);
    png.setPixel(5, 0, qRgb(0, 0, 255));
    QVERIFY(png.save(dir.filePath("img/cap_7.png")));
    // The same size as the picture on disk, so the first preview must come back 6 by 4.
    back.previewWidth = 6;
    back.previewHeight = 4;
    QCOMPARE(back.loadPreviewImage(dir.path()).size(), QSize(6, 4));
    back.rotation = 90;
    const QImage turned = back.loadPreviewImage(dir.path());
    QCOMPARE(turned.size(), QSize(4, 6));
    // Clockwise, pixel (x, y) of a picture 4 high goes to (3 - y, x), so (5, 0) lands on (3, 5). A
    // turn the other way would put it at (0, 0).
    QCOMPARE(turned.pixel(3, 5), qRgb(0, 0, 255)); // the top right corner turns to the bottom right
    // Set back so that the crop is checked without a turn mixed in.
    back.rotation = 0;
    back.crop(1, 1, 2, 2);
    QCOMPARE(back.loadPreviewImage(dir.path()).size(), QSize(2, 2));
    back.captureName = QStringLiteral("../../etc");
    QVERIFY(!back.loadCube(dir.path()));
    // A refused name gives a null picture, just as it gives a null cube, so callers have to test
    // for both.
    QVERIFY(back.loadPreviewImage(dir.path()).isNull());
}

// QImage works without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TstVendor)
#include "tst_vendor.moc"
