// The Test menu's export onto another device's wavelength grid: the selected cubes resampled band by band and
// written as uint16 BIL ENVI cubes that GDAL and Spectral Python open, with values equal to numpy's interpolation
// of the same spectra, rounded; the grid trimmed to each image and kept trimmed.
#include "live/VexaLiveActions.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/testkit/VexaSelectImages.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs device_grid.py with the given arguments. ok becomes true only if the script ends within 60
// seconds with exit code 0; the returned text joins both output streams, for use as the failure
// message.
QString oracle(const QStringList &arguments, bool *ok)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(VEXA_TEST_DIR "/oracle/device_grid.py")} + arguments);
    *ok = py.waitForFinished(60000) && py.exitCode() == 0;
    return QString::fromUtf8(py.readAllStandardOutput()) + QString::fromUtf8(py.readAllStandardError());
}

// Replaces the content of an existing file, and returns true only if the whole text was taken. The
// file is closed on return, so callers can read it straight away.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every run
// gets a new project, workbench and set of scripted answers.
class TestDeviceGrid : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void exportedCubesMatchNumpy();
    void refusedDeviceHeaders_data();
    void refusedDeviceHeaders();
    void emptySelection();

private:
    // The messages the workbench has shown since init(), oldest first, so last() is the outcome of
    // the latest action.
    QStringList log() const
    {
        QStringList out;
        for (const auto &m : *m_log)
            out << m.at(0).toString();
        return out;
    }

    std::unique_ptr<QTemporaryDir> m_data, m_out;
    std::unique_ptr<QWidget> m_root;
    // Owned by m_root as its child widget, so it is neither reset nor deleted here.
    VexaImageListWidget *m_list = nullptr;
    std::unique_ptr<VexaScriptedPrompts> m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaLiveActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

void TestDeviceGrid::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_out = std::make_unique<QTemporaryDir>();
    m_root = std::make_unique<QWidget>();
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    m_prompts = std::make_unique<VexaScriptedPrompts>();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), m_prompts.get());
    m_actions = std::make_unique<VexaLiveActions>(*m_bench);
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);
    auto *p = new VexaProject(14, m_bench.get());
    p->dataDir = m_data->path();
    // Wavelengths 400 to 470 and 390 to 530 (the scene's own list is rewritten for the second).
    QVERIFY(writeEnviScene(m_data->path(), QStringLiteral("narrow"), 6, 5, 8));
    QVERIFY(writeEnviScene(m_data->path(), QStringLiteral("wide"), 4, 3, 8));
    QFile wide(m_data->filePath(QStringLiteral("wide.hdr")));
    QVERIFY(wide.open(QIODevice::ReadOnly));
    QByteArray text = wide.readAll();
    wide.close();
    // Everything from the wavelength entry on is replaced by eight values in steps of 20, one for
    // each band. This comes before addImage(), so the project meets only the rewritten header.
    text = text.left(text.indexOf("wavelength")) + "wavelength = {390, 410, 430, 450, 470, 490, 510, 530}\n";
    QVERIFY(writeText(wide.fileName(), text));
    // Project and list get the images in the same order, so list rows 0 and 1 are the narrow and
    // the wide image.
    for (const char *name : {"narrow", "wide"}) {
        QVERIFY2(p->addImage(QLatin1String(name)) >= 0, qPrintable(p->lastErrorMessage));
        new QListWidgetItem(QLatin1String(name), m_list->imageList());
    }
    m_bench->replaceProject(p);
}

// The reverse of the order of dependence: the actions refer to the workbench, which was built on
// the root widget and the prompts, so those two go last. The temporary directories stay until
// init() replaces them.
void TestDeviceGrid::cleanup()
{
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
    m_prompts.reset();
}

void TestDeviceGrid::exportedCubesMatchNumpy()
{
    const QString device = m_out->filePath(QStringLiteral("device.hdr"));
    // Seven wavelengths for six bands: a list longer than the band count is accepted, while a
    // shorter one is refused, as refusedDeviceHeaders() shows.
    QVERIFY(writeText(device, "ENVI\nsamples = 10\nlines = 1\nbands = 6\n"
                              "wavelength = {395.5, 400.123456, 412.5, 437.25, 455, 480, 999}\n"));
    const QString target = m_out->filePath(QStringLiteral("grid"));
    QVERIFY(QDir().mkpath(target));
    // Answers are queued in the order of the questions: device header, target folder, then the
    // suffix added to each cube's name.
    m_prompts->answer(device);
    m_prompts->answer(target);
    m_prompts->answer(QStringLiteral("_dev"));
    vexaSelectImages(m_list, {0, 1});
    m_actions->on_actionTestExportResampledToDeviceGrid_triggered();
    QVERIFY(m_prompts->allAnswersUsed());
    QCOMPARE(log().last(), QStringLiteral("2 cubes exported to '%1'").arg(target));

    // The narrow image trims the grid to 400.123456 .. 455; the wide one gets no more back.
    const QString grid = QStringLiteral("400.123456,412.5,437.25,455");
    // On its own the wide image, 390 to 530, would also cover 395.5 and 480. Both exports are
    // checked against the same four wavelengths, which shows that the trimmed grid carries over.
    for (const char *name : {"narrow", "wide"}) {
        bool ok = false;
        const QString out = oracle({QDir(target).filePath(QLatin1String(name) + QStringLiteral("_dev")),
                                    m_data->filePath(QLatin1String(name) + QStringLiteral(".hdr")),
                                    m_data->filePath(QLatin1String(name) + QStringLiteral(".raw")), grid},
                                   &ok);
        QVERIFY2(ok, qPrintable(QLatin1String(name) + QStringLiteral(": ") + out));
    }
    QFile header(QDir(target).filePath(QStringLiteral("narrow_dev.hdr")));
    QVERIFY(header.open(QIODevice::ReadOnly));
    // The header carries six significant digits, so 400.123456 is written as 400.123, while the
    // oracle is given the full value.
    QVERIFY(header.readAll().endsWith("wavelength units=Nanometers\nwavelength={400.123,\n412.5,\n437.25,\n455}\n"));
}

void TestDeviceGrid::refusedDeviceHeaders_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("message");
    QTest::newRow("no bands") << QByteArray("ENVI\nwavelength = {400, 410}\n") << QStringLiteral("Failed to get bands");
    QTest::newRow("fewer wavelengths than bands")
        << QByteArray("ENVI\nbands = 3\nwavelength = {400, 410}\n") << QStringLiteral("Failed to get wavelengths");
}

void TestDeviceGrid::refusedDeviceHeaders()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, message);
    const QString device = m_out->filePath(QStringLiteral("device.hdr"));
    QVERIFY(writeText(device, header));
    m_prompts->answer(device);
    m_actions->on_actionTestExportResampledToDeviceGrid_triggered();
    QCOMPARE(log().last(), message);
    // A bad header has to end the action at the first question, before a folder is chosen.
    QCOMPARE(m_prompts->questions().size(), 1); // no folder asked for
}

// With nothing selected the export still runs to its closing message and reports 0 cubes, not an
// error.
void TestDeviceGrid::emptySelection()
{
    const QString device = m_out->filePath(QStringLiteral("device.hdr"));
    QVERIFY(writeText(device, "ENVI\nbands = 2\nwavelength = {410, 420}\n"));
    m_prompts->answer(device);
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_"));
    vexaSelectImages(m_list, {});
    m_actions->on_actionTestExportResampledToDeviceGrid_triggered();
    QCOMPARE(log().last(), QStringLiteral("0 cubes exported to '%1'").arg(m_out->path()));
}

QTEST_MAIN(TestDeviceGrid)
#include "tst_devicegrid.moc"
