// White references: the header and data written for a scan directory, checked with GDAL, Spectral Python and
// numpy's truncated mean of the marked rectangle, and every way the action stops before it writes.

#include "images/ui/VexaCorrectionDialog.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "projectui/VexaWhiteReference.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {
// A line-scan scan directory scan42/capture/scan42.hdr (BIL uint16, 640 samples, 224 bands) and numpy's mean
// over the rectangle x 5..24, y 3..12; then, given a written reference, what GDAL and Spectral Python see.
const char *kMake = R"(
import json, sys
import numpy as np
d = sys.argv[1]
rng = np.random.default_rng(7)
cube = rng.integers(0, 4096, size=(16, 224, 640)).astype(np.uint16)
cube[:, 0, :] = 60000  # a saturated band stays in range
cube.tofile(d + "/scan42/capture/scan42.raw")
open(d + "/scan42/capture/scan42.hdr", "w").write(
    "ENVI\nsamples = 640\nlines = 16\nbands = 224\nheader offset = 0\ndata type = 12\ninterleave = bil\n"
    "byte order = 0\n")
mean = cube[3:13, :, 5:25].astype(np.float64).mean(axis=(0, 2))
print(json.dumps(np.trunc(mean).astype(int).tolist()))
)";
// Takes the header, the raw file and a path for the copy. A failed assert or a failing gdalinfo
// ends the script with a non-zero code, so python() returns nothing. "first" is the spectrum of
// sample 0, and "same" compares every other sample with it, so the two together cover the whole
// line.
const char *kCheck = R"(
import json, subprocess, sys
import numpy as np
import spectral.io.envi as envi
hdr, raw = sys.argv[1], sys.argv[2]
info = json.loads(subprocess.run(["gdalinfo", "-json", raw], check=True, capture_output=True).stdout)
# Spectral Python insists on a "byte order" line, which the reference header does not carry (the format's
# default, little-endian, applies): it reads the header as written, and the data through a copy that names it.
header = envi.read_envi_header(hdr)
assert header["samples"] == "640" and header["lines"] == "1" and header["wavelength"][-1] == "223.00"
copy = sys.argv[3]
open(copy, "w").write(open(hdr).read() + "byte order = 0\n")
img = envi.open(copy, raw)
data = img.load()
print(json.dumps(dict(
    driver=info["driverShortName"], size=info["size"], bands=len(info["bands"]), type=info["bands"][0]["type"],
    interleave=img.metadata["interleave"], shape=list(img.shape), dtype=str(np.dtype(img.dtype).newbyteorder("=")),
    first=np.asarray(data)[0, 0, :].ravel().astype(int).tolist(),
    same=bool((np.asarray(data) == np.asarray(data)[:, :1, :]).all()))))
)";

// Runs a script to its end and returns its standard output. An empty result stands for failure,
// with the script's error text sent to the test log, so callers must check the result or what they
// parse from it.
QByteArray python(const char *script, const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
            QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// Marks x 5..24, y 3..12 and accepts.
int markAndAccept(QDialog &dialog)
{
    // The view is found by its object name. Without it the dialog counts as rejected, so a test
    // that expects a written reference fails instead of dereferencing null.
    auto *view = dialog.findChild<VexaImageWidget *>(QStringLiteral("imageWidget"));
    if (!view)
        return QDialog::Rejected;
    // QRect takes a width and a height: 5 + 20 - 1 = 24 and 3 + 10 - 1 = 12. That is the box [5 3
    // 24 12] in the log and the slice [3:13, :, 5:25] in the numpy script.
    view->selectionRect = QRect(5, 3, 20, 10);
    // Going through accept() lets the dialog do its own work on the selection, and the result
    // returned is the one the dialog settled on.
    dialog.accept();
    return dialog.result();
}

// A file that is missing or can't be opened reads as empty, so tests compare with known content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Qt Test runs the slots in the order declared here, on one shared scan directory. initTestCase
// fills it, the created reference stays in it afterwards, and failedDataLeavesNoHeader clears that
// away before setting up its own case.
class TstWhiteReference : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void headerAndValues();
    void createdReferenceReadByGdalAndSpectral();
    void stopsBeforeWriting_data();
    void stopsBeforeWriting();
    void failedDataLeavesNoHeader();
    void selectOnlyLogsTheBox();

private:
    // A fresh workbench with scripted prompts for each test. The member order matters: the
    // workbench holds pointers to root and prompts, and actions is built on the workbench, so each
    // is constructed after what it needs and destroyed before it.
    struct Run {
        QWidget root;
        VexaScriptedPrompts prompts;
        VexaWorkbench workbench{&root, &prompts};
        VexaProjectActions actions{workbench};
        QStringList log;
        Run()
        {
            QObject::connect(&workbench, &VexaWorkbench::messageDisplayed, [this](QString m) { log << m; });
        }
    };
    QTemporaryDir dir;
    QString scanDir;
    QString capture;
    // One truncated mean per band, indexed by band, as numpy computed them.
    QList<int> expected;
};

// Runs once before the other slots; if a check here fails, Qt Test runs none of them.
void TstWhiteReference::initTestCase()
{
    QVERIFY(dir.isValid());
    scanDir = dir.filePath(QStringLiteral("scan42"));
    capture = scanDir + QStringLiteral("/capture");
    QVERIFY(QDir().mkpath(capture));
    // The script only opens files and makes no folders, so the capture folder has to exist by now.
    const QByteArray out = python(kMake, {dir.path()});
    QVERIFY(!out.isEmpty());
    for (const QJsonValue &v : QJsonDocument::fromJson(out).array())
        expected << v.toInt();
    QCOMPARE(expected.size(), 224);
    // Band 0 is 60000 throughout, so its mean is exact. The value lies above 32767 and would come
    // out wrong if the data were handled as signed 16-bit.
    QCOMPARE(expected[0], 60000);
}

void TstWhiteReference::headerAndValues()
{
    QCOMPARE(VexaWhiteReference::headerText(5, 3),
             QByteArray("ENVI\ndescription = {Scan saved from Vantelor Vexa (5.1 (23-apr-2024))}\nsamples = 5\n"
                        "bands = 3\nlines = 1\ninterleave = BIL\ndata type = 12\n\nwavelength={\n0.00,\n1.00,\n2.00"
                        "\n}\n"));
    // Truncated toward zero; values outside the 16-bit range are held to it.
    const QByteArray data = VexaWhiteReference::lineData({4095.9f, -3.0f, 70000.0f, NAN}, 2);
    // 4 bands of 2 samples at 2 bytes each make 16 bytes. Both samples of a band stand together
    // before the next band, which is the BIL order for one line.
    QCOMPARE(data.size(), 16);
    const auto *v = reinterpret_cast<const quint16 *>(data.constData());
    // 4095.9 is cut to 4095, -3 is raised to 0, 70000 is lowered to 65535, and NaN becomes 0.
    const quint16 want[] = {4095, 4095, 0, 0, 65535, 65535, 0, 0};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(qFromLittleEndian(v[i]), want[i]);
}

void TstWhiteReference::createdReferenceReadByGdalAndSpectral()
{
    Run run;
    run.workbench.replaceProject(new VexaProject(1));
    run.workbench.project()->dataDir = dir.path();
    run.prompts.answer(scanDir);
    run.prompts.answerDialog(markAndAccept);
    run.actions.on_actionCreateWhiteReference_triggered();
    QVERIFY(run.prompts.allAnswersUsed());
    // The directory and the dialog are the only two prompts: no reference exists in the folder
    // yet, so no overwrite question comes up.
    QCOMPARE(run.prompts.questions().size(), 2);
    QCOMPARE(run.prompts.questions()[0].title, QStringLiteral("Specim FX scan directory"));
    const QString raw = capture + QStringLiteral("/WHITEREF_scan42.raw");
    const QString hdr = capture + QStringLiteral("/WHITEREF_scan42.hdr");
    // 640 samples x 224 bands x 2 bytes = 286720, a single line.
    QCOMPARE(run.log, (QStringList{QStringLiteral("OK! box=[5 3 24 12]"), QStringLiteral("Cube: pixels=640 bands=224"),
                                   QStringLiteral("286720 bytes written to %1").arg(raw)}));
    const QByteArray header = readAll(hdr);
    QVERIFY(header.contains("\nsamples = 640\nbands = 224\nlines = 1\n"));
    QVERIFY(header.endsWith("222.00,\n223.00\n}\n"));
    QCOMPARE(QFileInfo(raw).size(), 286720);

    // If the script fails, its empty output parses to an empty object and the first comparison
    // below fails.
    const QJsonObject seen =
        QJsonDocument::fromJson(python(kCheck, {hdr, raw, dir.filePath(QStringLiteral("copy.hdr"))})).object();
    QCOMPARE(seen.value(QStringLiteral("driver")).toString(), QStringLiteral("ENVI"));
    QCOMPARE(seen.value(QStringLiteral("size")).toArray(), (QJsonArray{640, 1}));
    QCOMPARE(seen.value(QStringLiteral("bands")).toInt(), 224);
    QCOMPARE(seen.value(QStringLiteral("type")).toString(), QStringLiteral("UInt16"));
    QCOMPARE(seen.value(QStringLiteral("interleave")).toString().toLower(), QStringLiteral("bil"));
    // Spectral Python gives lines, samples, bands, whereas GDAL's size above is width, then
    // height.
    QCOMPARE(seen.value(QStringLiteral("shape")).toArray(), (QJsonArray{1, 640, 224}));
    QCOMPARE(seen.value(QStringLiteral("dtype")).toString(), QStringLiteral("uint16"));
    QVERIFY(seen.value(QStringLiteral("same")).toBool()); // every sample carries the mean
    const QJsonArray first = seen.value(QStringLiteral("first")).toArray();
    QCOMPARE(first.size(), 224);
    for (int b = 0; b < 224; ++b)
        QVERIFY2(first[b].toInt() == expected[b], qPrintable(QStringLiteral("band %1").arg(b)));
}

void TstWhiteReference::stopsBeforeWriting_data()
{
    // The text in each row selects the branch in stopsBeforeWriting that prepares the files and
    // the answers.
    QTest::addColumn<QString>("situation");
    QTest::newRow("cancelled") << "cancel";
    QTest::newRow("no capture folder") << "nocapture";
    QTest::newRow("no scan header") << "noheader";
    QTest::newRow("overwrite refused") << "refuse";
    QTest::newRow("dialog rejected") << "reject";
    QTest::newRow("scan that does not load") << "noload";
}

void TstWhiteReference::stopsBeforeWriting()
{
    QFETCH(QString, situation);
    // Each row works in its own folder, since several of them delete or overwrite scan files that
    // later tests need.
    QTemporaryDir root;
    const QString scan = root.filePath(QStringLiteral("s1"));
    QVERIFY(QDir().mkpath(scan + QStringLiteral("/capture")));
    const QString hdr = scan + QStringLiteral("/capture/WHITEREF_s1.hdr");
    const QString raw = scan + QStringLiteral("/capture/WHITEREF_s1.raw");
    // The scan can be copied under a new name because its header doesn't mention the data file.
    QFile::copy(capture + QStringLiteral("/scan42.hdr"), scan + QStringLiteral("/capture/s1.hdr"));
    QFile::copy(capture + QStringLiteral("/scan42.raw"), scan + QStringLiteral("/capture/s1.raw"));
    Run run;
    // These stay empty for rows that expect no message box, and the check of the last question is
    // then skipped.
    QString box;
    QString text;
    if (situation == QLatin1String("cancel")) {
        run.prompts.answer(QString());
    } else if (situation == QLatin1String("nocapture")) {
        QDir(scan + QStringLiteral("/capture")).removeRecursively();
        run.prompts.answer(scan);
        run.prompts.answer(int(QMessageBox::Ok));
        box = QStringLiteral("Wrong directory structure");
        text = QStringLiteral("Scan directory '%1' does not contain capture sub-dir.").arg(scan);
    } else if (situation == QLatin1String("noheader")) {
        QFile::remove(scan + QStringLiteral("/capture/s1.hdr"));
        run.prompts.answer(scan);
        run.prompts.answer(int(QMessageBox::Ok));
        box = QStringLiteral("Scan ENVI file not found");
        text = QStringLiteral("Scan header file '%1' not found").arg(scan + QStringLiteral("/capture/s1.hdr"));
    } else if (situation == QLatin1String("refuse")) {
        // Both files get known content, so that reading them back shows neither was touched.
        for (const QString &path : {hdr, raw}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        run.prompts.answer(scan);
        run.prompts.answer(int(QMessageBox::No));
        box = QStringLiteral("White ref already exists");
        text = QStringLiteral("Overwrite white reference .hdr and .raw file?");
    } else if (situation == QLatin1String("reject")) {
        run.prompts.answer(scan);
        run.prompts.answerDialog([](QDialog &) { return int(QDialog::Rejected); });
    } else if (situation == QLatin1String("noload")) {
        // The header is still there, so the action gets as far as the dialog, and the failure only
        // shows once the rectangle has been accepted.
        QFile::remove(scan + QStringLiteral("/capture/s1.raw"));
        run.prompts.answer(scan);
        run.prompts.answerDialog(markAndAccept);
    }
    run.actions.on_actionCreateWhiteReference_triggered();
    QVERIFY(run.prompts.allAnswersUsed());
    QCOMPARE(run.prompts.unanswered(), 0);
    if (!box.isEmpty()) {
        QCOMPARE(run.prompts.questions().last().title, box);
        QCOMPARE(run.prompts.questions().last().text, text);
    }
    // Only in this row do the reference files exist beforehand, so it checks their content and
    // returns before the checks that no file exists.
    if (situation == QLatin1String("refuse")) {
        QCOMPARE(readAll(hdr), QByteArray("old"));
        QCOMPARE(readAll(raw), QByteArray("old"));
        QCOMPARE(run.log, QStringList{QStringLiteral("User selected not to overwrite white reference in '%1'.\n"
                                                     "Canceling the operation.")
                                          .arg(scan + QStringLiteral("/capture"))});
        return;
    }
    QVERIFY(!QFile::exists(hdr));
    QVERIFY(!QFile::exists(raw));
    if (situation == QLatin1String("noload"))
        QVERIFY2(run.log.last().contains(QLatin1String("no white reference written")), qPrintable(run.log.last()));
}

void TstWhiteReference::failedDataLeavesNoHeader()
{
    // A folder in the place of the data file: the data cannot be written, and the old header stays as it was.
    const QString hdr = capture + QStringLiteral("/WHITEREF_scan42.hdr");
    const QString raw = capture + QStringLiteral("/WHITEREF_scan42.raw");
    // Clears what an earlier test wrote. The result is ignored, so this test also runs on its own.
    QFile::remove(hdr);
    QFile::remove(raw);
    {
        // The inner block closes the file, so the old header is on disk before the action runs.
        QFile f(hdr);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old header");
    }
    // Opening a folder for writing fails even for root, which removing write permission would not
    // ensure.
    QVERIFY(QDir().mkpath(raw));
    Run run;
    run.prompts.answer(scanDir);
    // The old header is enough to bring up the overwrite question, which has to be accepted to
    // reach the write.
    run.prompts.answer(int(QMessageBox::Yes));
    run.prompts.answerDialog(markAndAccept);
    run.actions.on_actionCreateWhiteReference_triggered();
    QVERIFY(run.prompts.allAnswersUsed());
    // The third message follows the box and the cube size. value() gives an empty string when the
    // log is shorter, so the comparison fails without an out-of-range access.
    QCOMPARE(run.log.value(2), QStringLiteral("0 bytes written to %1").arg(raw));
    QVERIFY(run.log.last().startsWith(QLatin1String("<font color=\"red\">")));
    QCOMPARE(readAll(hdr), QByteArray("old header"));
    QDir(raw).removeRecursively();
    QFile::remove(hdr);
}

void TstWhiteReference::selectOnlyLogsTheBox()
{
    Run run;
    const QString hdr = capture + QStringLiteral("/scan42.hdr");
    run.prompts.answer(hdr);
    run.prompts.answerDialog(markAndAccept);
    // The listing is taken before the action and compared afterwards to show that selecting adds
    // or removes no file in the capture folder.
    const QStringList before = QDir(capture).entryList(QDir::Files);
    run.actions.on_actionSelectWhiteReference_triggered();
    QVERIFY(run.prompts.allAnswersUsed());
    QCOMPARE(run.log,
             (QStringList{QStringLiteral("File selected: %1").arg(hdr), QStringLiteral("OK! box=[5 3 24 12]")}));
    QCOMPARE(QDir(capture).entryList(QDir::Files), before);
}

// Supplies main() with the application object that the widgets in Run and the dialogs need.
QTEST_MAIN(TstWhiteReference)
#include "tst_whitereference.moc"
