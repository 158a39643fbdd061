/*
 * Checks the correction dialog's mean spectrum, selection and picture against figures numpy
 * computes from the same files. initTestCase() runs the embedded Python script, which writes three
 * ENVI scans and expected.json into m_dir, and reads that JSON into m_expected. The tests that
 * follow share both members, while each builds its own dialog and loads a path under m_dir. The
 * dialog is driven through loadImage(), accept() and child widgets found by object name, so no
 * user input is needed.
 */
#include "images/VexaSpectralCube.h"
#include "images/ui/VexaCorrectionDialog.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"

#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// ENVI scans written with numpy, and the mean spectra numpy computes over the dialog's default rectangle
// (x 10, y 10, 20 x 30) and over a rectangle reaching past the edge of a small scan.
const char *kScript = R"(
import json, sys
import numpy as np
out = sys.argv[1]
rng = np.random.default_rng(121)
def scan(name, lines, samples, bands):
    cube = rng.integers(0, 2000, size=(lines, bands, samples)).astype(np.uint16)  # BIL
    cube.tofile(f"{out}/{name}.raw")
    open(f"{out}/{name}.hdr", "w").write(
        "ENVI\nsamples = %d\nlines = %d\nbands = %d\nheader offset = 0\nfile type = ENVI Standard\n"
        "data type = 12\ninterleave = bil\nbyte order = 0\n" % (samples, lines, bands))
    return cube
big = scan("white", 60, 50, 7)
small = scan("small", 20, 16, 3)
# A scene for the picture: a dim gradient with a bright target under the default rectangle.
y, x = np.mgrid[0:160, 0:200]
scene = (100 + 2 * x + y).astype(np.uint16)[:, None, :].repeat(4, axis=1)
scene[12:38, :, 12:28] = 900
scene.tofile(f"{out}/scene.raw")
open(f"{out}/scene.hdr", "w").write("ENVI\nsamples = 200\nlines = 160\nbands = 4\nheader offset = 0\n"
    "data type = 12\ninterleave = bil\nbyte order = 0\n")
json.dump(dict(mean=big[10:40, :, 10:30].astype(np.float64).mean(axis=(0, 2)).tolist(),
               small=small[10:20, :, 10:16].astype(np.float64).mean(axis=(0, 2)).tolist(),
               pixel=int(big[0, 2, 0])),
          open(f"{out}/expected.json", "w"))
)";

} // namespace

class TstCorrectionDialog : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QJsonObject m_expected;

    VexaImageWidget *view(VexaCorrectionDialog &d) { return d.findChild<VexaImageWidget *>("imageWidget"); }

private slots:
    void initTestCase()
    {
        QProcess p;
        // With -c, Python puts the directory into sys.argv[1], where the script takes its output
        // folder from.
        p.start("/usr/bin/python3", {"-c", kScript, m_dir.path()});
        QVERIFY(p.waitForFinished(60000));
        // Python's error output becomes the failure text, so a missing numpy is reported here and
        // not as a failed load later.
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QFile f(m_dir.filePath("expected.json"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_expected = QJsonDocument::fromJson(f.readAll()).object();
    }

    // OK with the default rectangle gives numpy's mean over it, whether the path names the header or not.
    void defaultRectangleMean_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("header path") << "white.hdr";
        QTest::newRow("scan path") << "white";
    }

    void defaultRectangleMean()
    {
        QFETCH(QString, path);
        VexaCorrectionDialog d;
        d.loadImage(m_dir.filePath(path), ".raw");
        QVERIFY(d.cube);
        QCOMPARE(d.imagePath, m_dir.filePath("white"));
        // Seven bands counted from 0 make 6 the last one.
        QCOMPARE(d.findChild<QSpinBox *>("edBand")->maximum(), 6);
        d.accept();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        // Width 20 and height 30 from (10, 10) is the script's slice big[10:40, :, 10:30], which
        // names the lines first.
        QCOMPARE(d.selection, QRect(10, 10, 20, 30));
        const QJsonArray mean = m_expected["mean"].toArray();
        // Equal sizes keep the loop's index inside both lists.
        QCOMPARE(d.meanSpectrum.size(), mean.size());
        for (int b = 0; b < mean.size(); ++b)
            QVERIFY(qAbs(d.meanSpectrum[b] - mean[b].toDouble()) < 1e-3);
    }

    void smallScanClipsTheRectangle()
    {
        VexaCorrectionDialog d;
        d.loadImage(m_dir.filePath("white.hdr"), ".raw");
        d.findChild<QSpinBox *>("edBand")->setValue(5);
        QCOMPARE(d.band, 5);
        // Fewer bands than the band shown: back to band 0.
        d.loadImage(m_dir.filePath("small.hdr"), ".raw");
        QCOMPARE(d.band, 0);
        d.accept();
        const QJsonArray mean = m_expected["small"].toArray();
        for (int b = 0; b < mean.size(); ++b)
            QVERIFY(qAbs(d.meanSpectrum[b] - mean[b].toDouble()) < 1e-3);
    }

    // Half the maximum doubles the contrast: a band value maps to twice the grey index.
    void maximumRedraws()
    {
        VexaCorrectionDialog d;
        d.loadImage(m_dir.filePath("white.hdr"), ".raw");
        d.findChild<QSpinBox *>("edBand")->setValue(2);
        const int value = m_expected["pixel"].toInt();
        const int at1000 = view(d)->imageLayer.pixelIndex(0, 0);
        d.findChild<QDoubleSpinBox *>("edMaxValue")->setValue(500);
        const int at500 = view(d)->imageLayer.pixelIndex(0, 0);
        // A sample of 300 goes from 0.3 to 0.6 of the range, so its index doubles; both indices
        // are whole numbers, hence the difference of 1 allowed. From 500 up the sample reaches the
        // new maximum and must show as 255.
        if (value < 500)
            QVERIFY(qAbs(at500 - 2 * at1000) <= 1);
        else
            QCOMPARE(at500, 255);
        QCOMPARE(view(d)->selectionRect, QRect(10, 10, 20, 30));
    }

    void unreadableScan()
    {
        VexaCorrectionDialog d;
        // A spy records only what is emitted after it is built, so it has to come before
        // loadImage().
        QSignalSpy messages(&d, &VexaCorrectionDialog::displayMessage);
        d.loadImage(m_dir.filePath("missing.hdr"), ".raw");
        QVERIFY(!d.cube);
        QVERIFY(messages.last().at(0).toString().startsWith(
            QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n ")
                .arg(m_dir.filePath("missing"))));
        // Accepting without a cube must still return, and leave no spectrum behind.
        d.accept();
        QVERIFY(d.meanSpectrum.isEmpty());
    }

    void screenshot()
    {
        VexaCorrectionDialog d;
        d.loadImage(m_dir.filePath("scene.hdr"), ".raw");
        QVERIFY(d.cube);
        d.show();
        // The window has to be on screen before its picture is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(d.grab().toImage().save(folder + "/white_reference_dialog.png"));
    }
};

QTEST_MAIN(TstCorrectionDialog)
#include "tst_correction_dialog.moc"
