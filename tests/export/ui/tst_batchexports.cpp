// The window's batch exports over the selected images of a project of two scenes, driven through the actions'
// slots with scripted prompts, and judged by the outside tools: GDAL and Spectral Python for ENVI cubes, PIL for
// the indexed pictures, scipy for MAT files and openpyxl for the results workbook.

#include "acqcontrol/support/GaussianClassifier.h"
#include "data/VexaDataSet.h"
#include "export/support/exportoracle.h"
#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "project/testkit/FakeWindow.h"
#include "project/testkit/VexaLinearRegressor.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/testkit/VexaSelectImages.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const int W = 6;
// The scenes differ in height, so a batch that writes one image twice or mixes them up fails on
// the size alone.
const int kLines[2] = {5, 3};
const int B = 4;
// Base names of the scene files and, in the same order, the texts of the list rows.
const char *kNames[2] = {"sceneA", "sceneB"};

// An ENVI pair band-interleaved by line (or by pixel) whose sample (x, y, b) is value(x, y, b), uint16 or float32.
bool writeEnvi(const QString &base, const QString &dataSuffix, int w, int lines, int bands, bool bip, bool float32,
               const std::function<double(int, int, int)> &value)
{
    QFile hdr(base + ".hdr");
    if (!hdr.open(QIODevice::WriteOnly))
        return false;
    // In an ENVI header data type 4 is 32-bit float, 12 is unsigned 16-bit and byte order 0 is
    // little-endian; the sample bytes written below have to agree with these words.
    QByteArray text = "ENVI\nsamples = " + QByteArray::number(w) + "\nlines = " + QByteArray::number(lines) +
                      "\nbands = " + QByteArray::number(bands) +
                      "\nheader offset = 0\ndata type = " + QByteArray(float32 ? "4" : "12") +
                      "\ninterleave = " + QByteArray(bip ? "bip" : "bil") + "\nbyte order = 0\nwavelength = {";
    // Wavelengths start at 500 and rise by 20, so four bands get 500, 520, 540 and 560. The checks
    // of exported headers count on these numbers.
    for (int b = 0; b < bands; ++b)
        text += (b ? ", " : "") + QByteArray::number(500 + 20 * b);
    hdr.write(text + "}\n");
    QByteArray data;
    for (int y = 0; y < lines; ++y)
        for (int i = 0; i < bands * w; ++i) {
            // The index i runs through one line as it lies in the file. With w = 6 and 4 bands, i
            // = 7 is band 1, x 1 when interleaved by line, and band 3, x 1 when interleaved by
            // pixel.
            const int b = bip ? i % bands : i / w, x = bip ? i / bands : i % w;
            const double v = value(x, y, b);
            if (float32) {
                const float f = float(v);
                data.append(reinterpret_cast<const char *>(&f), sizeof f);
            } else {
                // The low byte goes first, as the header's byte order says. Fractions are cut off,
                // and the value must lie between 0 and 65535 to survive the two bytes.
                const int n = int(v);
                data.append(char(n & 0xff)).append(char((n >> 8) & 0xff));
            }
        }
    QFile raw(base + dataSuffix);
    // Both files are closed by their destructors on return, so the data has left Qt's buffers
    // before a caller hands the paths to another process.
    return raw.open(QIODevice::WriteOnly) && raw.write(data) == data.size();
}

// Sample (x, y, b) is seed + b * 100 + y * 10 + x.
bool writeBil(const QString &base, const QString &dataSuffix, int w, int lines, int bands, int seed, bool bip = false,
              bool float32 = false)
{
    return writeEnvi(base, dataSuffix, w, lines, bands, bip, float32,
                     [seed](int x, int y, int b) { return seed + b * 100 + y * 10 + x; });
}

// Joins the first argument of each recorded signal in the order of arrival. Most tests look at the
// end of the result, since a batch reports its outcome last.
QString joinedLog(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &call : spy)
        lines << call.at(0).toString();
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// A test scripts its answers in the order the action will ask for them, triggers the slot, checks
// the closing log line and then lets outside tools read the files. init() and cleanup() rebuild
// the whole window side around each test, so the tests may replace or alter the project freely.
class TestBatchExports : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void enviCubesEqualTheirSources_data();
    void enviCubesEqualTheirSources();
    void cancelledBatchKeepsTheFirstImageOnly();
    void classPicturesCarryTheirClasses();
    void resultsWorkbookMatchesTheOracle();
    void regressionWorkbookMatchesTheOracle();
    void regressionImagesOpenInScipy();
    void visualisationPicturesShowEachImage();
    void floatScenesAreDrawnOverTheirOwnRanges();
    void binnedCubesEqualNumpyMeans();
    void nativeRawCubesKeepTheStoredSamples();
    void matFilesOpenInScipy();
    void hostileImageNamesStayInTheFolder();
    void headwallNamesKeepTheirFolder();
    void joinedAndPreprocessedCubes();
    void regionsBecomeCubes();
    void bipCubesBecomeBilUint16();
    void recordingsBecomeNativeScans_data();
    void recordingsBecomeNativeScans();

private:
    // Asks the workbench each time, so it follows a test that has called replaceProject().
    VexaProject *project() const { return m_bench->project(); }
    QString out(const QString &name) const { return QDir(m_out->path()).filePath(name); }
    QString source(int i) const { return QDir(m_data->path()).filePath(QLatin1String(kNames[i])); }
    QString decisionsRaw(int i) const { return m_data->filePath(QStringLiteral("decisions%1.raw").arg(i)); }
    void selectBoth() { vexaSelectImages(m_list, {0, 1}); }
    // Both images' pictures as the view shows them, with the postfix "_vis"; the log so far.
    QString exportBothPictures(VexaViewActions &views)
    {
        // The view actions belong to the calling test, so the pointer is lent for this one export
        // and cleared again before their lifetime can end.
        m_actions->views = &views;
        selectBoth();
        // The folder is asked for first and the postfix second; the answers have to be queued in
        // that order.
        m_prompts->answer(m_out->path());
        m_prompts->answer(QStringLiteral("_vis"));
        m_actions->on_actionExportVisualization_triggered();
        m_actions->views = nullptr;
        return joinedLog(*m_log);
    }

    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_out;
    // Each project gets a pointer to this sink, so it is a plain member that outlives the projects
    // made in the tests.
    FakeWindow m_sink;
    std::unique_ptr<QWidget> m_root;
    // Owned by m_root through the widget tree. The pointer is stale after cleanup() until the next
    // init() sets it again.
    VexaImageListWidget *m_list = nullptr;
    std::unique_ptr<VexaScriptedPrompts> m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaExportActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

// QtTest calls this before each test function and once more for each data row, so nothing carries
// over from one to the next.
void TestBatchExports::init()
{
    // Assigning the new folders deletes those of the previous test together with their files.
    m_data = std::make_unique<QTemporaryDir>();
    m_out = std::make_unique<QTemporaryDir>();
    m_root = std::make_unique<QWidget>();
    m_list = new VexaImageListWidget(m_root.get());
    // The workbench is given the root widget and not the list itself, so the name is what
    // identifies the list among the root's children.
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    m_prompts = std::make_unique<VexaScriptedPrompts>();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), m_prompts.get());
    m_actions = std::make_unique<VexaExportActions>(*m_bench);
    // Listening starts before a project exists, so messages from setting one up are recorded as
    // well.
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);

    VexaProject *p = vexaSegmentedProject(&m_sink, m_data->path(), {"bg", "fruit", "leaf"});
    // The colours are those of the decision images below in class order; the picture test expects
    // palette entry 1 to be the red of "fruit".
    vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
    QObject::connect(p, &VexaProject::displayMessage, m_bench.get(), &VexaWorkbench::displayMessage);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(writeEnviScene(m_data->path(), QLatin1String(kNames[i]), W, kLines[i], B));
        // The row added to the list further down must have the same number as the image, because
        // the tests select rows and expect the image of that index.
        const int index = p->addImage(QLatin1String(kNames[i]));
        QCOMPARE(index, i);
        new QListWidgetItem(QLatin1String(kNames[i]), m_list->imageList());
        // Decision 3 is no class of the classifier: such pixels count nowhere.
        QImage decisions(W, kLines[i], QImage::Format_Indexed8);
        decisions.setColorTable({qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(9, 9, 9)});
        QByteArray raw;
        for (int y = 0; y < kLines[i]; ++y)
            for (int x = 0; x < W; ++x) {
                // The pattern depends on the image, so pictures exchanged within a batch differ.
                // In the first image the pixel (1, 1) gets 3, the value without a class.
                const uchar d = uchar((x + 2 * y + i) % 4);
                decisions.scanLine(y)[x] = d;
                // The raw copy has no padding, whereas QImage fills each line up to a multiple of
                // four bytes: 6 pixels take 8 there. The outside readers get the plain W by lines
                // bytes.
                raw.append(char(d));
            }
        QFile file(decisionsRaw(i));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(raw) == raw.size());
        // Stored under the image's own decision key, so the exports find a known decision image;
        // the picture test expects it back pixel by pixel.
        p->imageCache.insert(p->decisionKey(index, false), new VexaCacheItem(new QImage(decisions)), 1);
    }
    // The first image is current and its cube loaded before the workbench takes over. Tests that
    // export just the second image rely on this difference.
    p->currentImage = 0;
    p->loadCurrentCube(0);
    // The workbench has charge of the project from here on: the tests delete no project they pass
    // to replaceProject().
    m_bench->replaceProject(p);
}

// Users go before what they use: the actions refer to the workbench and the spy listens to it,
// while the workbench was built on the root widget and the prompts.
void TestBatchExports::cleanup()
{
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
    m_prompts.reset();
}

void TestBatchExports::enviCubesEqualTheirSources_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("dataSuffix");
    QTest::addColumn<QString>("interleave");
    // The slot is given by name, so a further cube export can be covered by adding a row with its
    // suffix and interleave.
    QTest::newRow("ENVI cubes") << "on_actionExportENVICubes_triggered"
                                << ".bin"
                                << "bsq";
}

void TestBatchExports::enviCubesEqualTheirSources()
{
    QFETCH(QString, slot);
    QFETCH(QString, dataSuffix);
    QFETCH(QString, interleave);
    selectBoth();
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_x"));
    // invokeMethod returns false when no slot has that name, so a misspelt row fails here and not
    // later on missing files.
    QVERIFY(QMetaObject::invokeMethod(m_actions.get(), slot.toLatin1().constData()));
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 cubes exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    for (int i = 0; i < 2; ++i) {
        const QString base = out(QLatin1String(kNames[i]) + QStringLiteral("_x"));
        // The same tool reads the exported cube and its source, and the hashes are compared
        // instead of file bytes because the two files may keep their samples in a different order.
        EXPORT_ORACLE(got, "envi_check.py", {base + ".hdr", base + dataSuffix});
        EXPORT_ORACLE(want, "envi_check.py", {source(i) + ".hdr", source(i) + ".raw"});
        const QJsonObject gdal = got.value("gdal").toObject();
        QCOMPARE(gdal.value("md5").toString(), want.value("gdal").toObject().value("md5").toString());
        // Two independent readers must agree on the exported samples, so a header that just one of
        // them understands is not enough.
        QCOMPARE(got.value("spectral").toObject().value("md5").toString(), gdal.value("md5").toString());
        QCOMPARE(gdal.value("lines").toInt(), kLines[i]);
        QCOMPARE(got.value("spectral").toObject().value("interleave").toString(), interleave);
        QCOMPARE(gdal.value("wavelengths").toArray().size(), B);
    }
    // An answer left over would mean that the action asked for less than the folder and the
    // postfix.
    QVERIFY(m_prompts->allAnswersUsed());
}

void TestBatchExports::cancelledBatchKeepsTheFirstImageOnly()
{
    selectBoth();
    // The cancel button is pressed while the second image is announced.
    connect(m_bench.get(), &VexaWorkbench::batchProgressChanged, this, [this](const QString &text, int) {
        // The announcement comes before the image is exported, and the slot runs directly inside
        // the signal, so the flag is already down when the second cube would be written.
        if (text == QStringLiteral("Image 2 of 2"))
            m_bench->setBatchRunning(false);
    });
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_"));
    m_actions->on_actionExportENVICubes_triggered();
    const QStringList files = filesIn(m_out->path());
    // The finished first image stays as a complete pair, and nothing of the second image is left,
    // not even a header.
    QCOMPARE(files, (QStringList{"sceneA_.bin", "sceneA_.hdr"}));
    // 6 samples, 5 lines, 4 bands and 2 bytes make 240: the cube that was finished before the
    // cancel is whole.
    QCOMPARE(QFileInfo(out("sceneA_.bin")).size(), qint64(W) * kLines[0] * B * 2);
    const QString log = joinedLog(*m_log);
    QVERIFY2(log.contains(QStringLiteral("Cancelling batch operation...")), qPrintable(log));
    // The error line ends after its colon because a cancelled batch has no reason of its own to
    // report; the log line about cancelling explains it.
    QVERIFY(log.endsWith(QStringLiteral("<font color=\"red\"><b>Error exporting ENVI: </b></font>")));
    QVERIFY(!m_bench->batchRunning());
}

void TestBatchExports::classPicturesCarryTheirClasses()
{
    selectBoth();
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_dec"));
    m_actions->on_actionExportDecisionImages_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 decision images exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    for (int i = 0; i < 2; ++i) {
        EXPORT_ORACLE(png, "png_check.py", {out(QLatin1String(kNames[i]) + QStringLiteral("_dec.png"))});
        // PIL calls an indexed picture mode "P". The pixels are then the class numbers themselves
        // and not colours.
        QCOMPARE(png.value("mode").toString(), QStringLiteral("P"));
        const QJsonObject text = png.value("text").toObject();
        QCOMPARE(text.value("ClassFormat").toString(), QStringLiteral("Vantelor Vexa 1"));
        // Three classes are declared even though the decision images hold the value 3 and have
        // four palette entries: the count comes from the classes.
        QCOMPARE(text.value("ClassCount").toString(), QStringLiteral("3"));
        QCOMPARE(text.value("ClassNames").toString(), QStringLiteral("bg,fruit,leaf"));
        QFile raw(decisionsRaw(i));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray want = raw.readAll();
        const QJsonArray pixels = png.value("pixels").toArray();
        QCOMPARE(pixels.size(), want.size());
        // The bytes are read back as unsigned and compared one by one, including the pixels of
        // value 3, which must pass through unchanged.
        for (int k = 0; k < want.size(); ++k)
            QCOMPARE(pixels.at(k).toInt(), int(uchar(want.at(k))));
        QCOMPARE(png.value("palette").toArray().at(1).toArray(), (QJsonArray{200, 0, 0}));
    }

    m_log->clear();
    // A batch of one checks the singular wording of the closing line and that just the selected
    // row is exported.
    vexaSelectImages(m_list, {1});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_lab"));
    m_actions->on_actionExportLabelImages_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 label image exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    EXPORT_ORACLE(labels, "png_check.py", {out(QStringLiteral("sceneB_lab.png"))});
    // Label pictures carry the class names of the project, whereas the decision pictures above
    // were checked against those of the classifier.
    QCOMPARE(labels.value("text").toObject().value("ClassNames").toString(), project()->classNames.join(','));
    QCOMPARE(labels.value("size").toArray(), (QJsonArray{W, kLines[1]}));
}

void TestBatchExports::resultsWorkbookMatchesTheOracle()
{
    selectBoth();
    const QString path = out(QStringLiteral("results.xlsx"));
    m_prompts->answer(path);
    m_actions->on_actionExportResults_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 image results exported to '%1'").arg(path)),
             qPrintable(joinedLog(*m_log)));
    QStringList flags;
    // One flag per class in classifier order. The background does not count as foreground, which
    // gives 0,1,1 for these three classes.
    for (const QString &name : project()->classifier->classNames)
        flags << (project()->isForegroundClass(name) ? "1" : "0");
    QCOMPARE(flags.join(','), QStringLiteral("0,1,1"));
    // The tool gets the workbook, the class count, the flags and, for each image, the raw
    // decisions as path:width:lines. It can so count the pixels itself and does not depend on the
    // program's numbers.
    EXPORT_ORACLE(check, "results_check.py",
                  {path, "3", flags.join(','), QStringLiteral("%1:%2:%3").arg(decisionsRaw(0)).arg(W).arg(kLines[0]),
                   QStringLiteral("%1:%2:%3").arg(decisionsRaw(1)).arg(W).arg(kLines[1])});
    QCOMPARE(check.value("mismatches").toString(), QString());
    // The list must come down to this single type: counts stored as text or as floating point
    // numbers would add another.
    QCOMPARE(check.value("types").toArray(), (QJsonArray{"int"}));
    // The writer adds the workbook format's padding to the width in characters.
    QVERIFY2(qAbs(check.value("widthB").toDouble() - 40) < 1,
             qPrintable(QString::number(check.value("widthB").toDouble())));

    // A capital suffix names no workbook kind: refused before anything is written.
    m_prompts->answer(out(QStringLiteral("caps.XLSX")));
    m_actions->on_actionExportResults_triggered();
    // Searched for anywhere in the log instead of at its end, since the reason follows the error
    // number on a line of its own.
    QVERIFY(joinedLog(*m_log).contains(QStringLiteral("Error -1:</b></font>\n the file name ends neither")));
    QVERIFY(!joinedLog(*m_log).contains(QStringLiteral("_msg")));
    QVERIFY(!QFile::exists(out(QStringLiteral("caps.XLSX"))));
}

void TestBatchExports::regressionWorkbookMatchesTheOracle()
{
    VexaProject *p = project();
    // The objects' mean spectra lie on the training line: their values come back exactly.
    const QString trained = vexaGiveLinearRegressor(p);
    QVERIFY2(trained.isEmpty(), qPrintable(trained));
    // Makes the first image training and the second test; the "status" given to the outside tool
    // below must say the same.
    p->imageTest = QVector<bool>{false, true};
    // With a minimum of one pixel no blob of the layouts is dropped for its size; the smallest has
    // two.
    p->segmenter->setMinObjectSize(1);

    // Separate blobs of the two foreground classes on the background; points inside and outside them.
    const char *layouts[2] = {"110022110022000000001110000000", "022200022201000001"};
    // Collects what the outside tool needs to work out the workbook by itself: name, status, cube,
    // decisions and size of each image, and later its points.
    QJsonArray images;
    for (int i = 0; i < 2; ++i) {
        QImage decisions(W, kLines[i], QImage::Format_Indexed8);
        decisions.setColorTable({qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
        QByteArray raw;
        for (int y = 0; y < kLines[i]; ++y)
            for (int x = 0; x < W; ++x)
                raw.append(char(decisions.scanLine(y)[x] = uchar(layouts[i][y * W + x] - '0')));
        // A file name of its own keeps these layouts apart from the decision files written by
        // init().
        const QString rawPath = m_data->filePath(QStringLiteral("objects%1.raw").arg(i));
        QFile file(rawPath);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(raw) == raw.size());
        // Uses the same key as init(), so this layout takes the place of the striped decisions put
        // there before.
        p->imageCache.insert(p->decisionKey(i, false), new VexaCacheItem(new QImage(decisions)), 1);
        // The foreground classes are given as numbers 1 and 2, matching the digits of the layouts.
        images.append(QJsonObject{{"name", p->image(i)->name()},
                                  {"status", i ? "test" : "training"},
                                  {"hdr", source(i) + ".hdr"},
                                  {"raw", source(i) + ".raw"},
                                  {"decisions", rawPath},
                                  {"w", W},
                                  {"h", kLines[i]},
                                  {"foreground", QJsonArray{1, 2}}});
    }
    // The two floats are the values of variables 0 and 1, in the order in which "vars" names them
    // to the tool.
    struct Point {
        int image, x, y;
        float sugar, acid;
    };
    // Two points in the first blob (the later one counts), one between blobs, one in the second image's blob.
    QJsonArray points[2];
    for (const Point &pt :
         {Point{0, 0, 0, 5, 6}, Point{0, 1, 1, 7, 8.5f}, Point{0, 3, 2, 1, 1}, Point{1, 2, 1, 9, 10}}) {
        VexaPointAnnotation *a = p->image(pt.image)->addPointAnnotation(QStringLiteral("p"), pt.x, pt.y);
        a->setValue(0, pt.sugar);
        a->setValue(1, pt.acid);
        // The same point goes to the project and to the tool, so the expected values come from
        // this one table.
        points[pt.image].append(QJsonArray{pt.x, pt.y, QJsonArray{pt.sugar, pt.acid}});
    }
    for (int i = 0; i < 2; ++i) {
        // An element of a QJsonArray is handed out as a copy, so the object is taken out, extended
        // and put back; inserting into the copy alone would lose the points.
        QJsonObject image = images.at(i).toObject();
        image.insert("points", points[i]);
        images.replace(i, image);
    }

    selectBoth();
    // Typed without a suffix, the name is saved as a workbook of the XML kind.
    const QString path = out(QStringLiteral("regression.xlsx"));
    m_prompts->answer(out(QStringLiteral("regression")));
    // The typed name had no suffix, and the closing line must name the file with .xlsx, the path
    // under which the tool then opens it.
    m_actions->on_actionExportRegResults_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 image results exported to '%1'").arg(path)),
             qPrintable(joinedLog(*m_log)));
    const QString specPath = m_data->filePath(QStringLiteral("regression.json"));
    QFile spec(specPath);
    QVERIFY(spec.open(QIODevice::WriteOnly));
    // The description ties the workbook to its sources. The image order in it is the order of the
    // selected rows.
    spec.write(QJsonDocument(QJsonObject{{"xlsx", path},
                                         {"vars", QJsonArray{"sugar", "acid"}},
                                         {"linear", QJsonArray{QJsonArray{0, 1.0}, QJsonArray{3, 0.5}}},
                                         {"images", images}})
                   .toJson());
    // Closed before the tool starts: another process would not see what is still in the file's
    // buffer.
    spec.close();
    EXPORT_ORACLE(check, "regression_check.py", {specPath});
    QCOMPARE(check.value("mismatches").toString(), QString());
    // The layouts hold three separate blobs in the first image and two in the second, so five
    // rows.
    QCOMPARE(check.value("rows").toInt(), 5);
    QVERIFY2(qAbs(check.value("widthB").toDouble() - 40) < 1,
             qPrintable(QString::number(check.value("widthB").toDouble())));
}

void TestBatchExports::regressionImagesOpenInScipy()
{
    VexaProject *p = project();
    const QString trained = vexaGiveLinearRegressor(p);
    QVERIFY2(trained.isEmpty(), qPrintable(trained));
    // A classifier of the project's classes along t = y * W + x, the centres at t 4, 15 and 26.
    delete p->classifier;
    // The project keeps a plain pointer, so the old classifier is deleted first and the new one is
    // released from its unique_ptr into the project's hands.
    p->classifier =
        gaussianClassifier(
            B, 1.0f, [](int c, int b) { return float(b * 1000 + 4 + 11 * c); }, QStringList{"bg", "fruit", "leaf"})
            .release();
    // The mask marks the foreground of the classifier's offline execute + decide of the scene's pixels.
    QByteArray foreground[2];
    for (int i = 0; i < 2; ++i) {
        const int n = W * kLines[i];
        // Holds one pixel after the other, each with its B bands together. Read as a column-major
        // B x n array this makes a column per pixel, the shape executeMatrix() is given.
        std::vector<float> pixels(size_t(n) * B);
        for (int t = 0; t < n; ++t)
            for (int b = 0; b < B; ++b)
                pixels[size_t(t * B + b)] = float(b * 1000 + t);
        // Computes the scores directly from the formula the scenes are written with, so the
        // expected mask does not pass through the exporter's own reading of the cube.
        const vx::Array scores = p->classifier->executeMatrix(vx::Array(vx::Dims(B, n), pixels.data()), W, kLines[i]);
        const std::unique_ptr<QImage> decided(p->classifier->decideMatrix(nullptr, QString(), W, kLines[i], scores));
        QVERIFY(decided);
        for (int t = 0; t < n; ++t) {
            // The pixel is addressed through its scan line because the lines of the decided
            // picture may be padded; t runs without gaps.
            const int d = decided->constScanLine(t / W)[t % W];
            foreground[i].append(char(d == 1 || d == 2 ? 1 : 0));
        }
    }
    // A mask of one single value would let a constant export pass, so both values have to occur in
    // the first image.
    QVERIFY(foreground[0].contains('\1') && foreground[0].contains('\0'));
    selectBoth();
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_reg"));
    m_actions->on_actionExportRegImages_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 images exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    for (int i = 0; i < 2; ++i) {
        EXPORT_ORACLE(mat, "mat_dump.py", {out(QLatin1String(kNames[i]) + QStringLiteral("_reg.mat"))});
        const QJsonObject vars = mat.value("vars").toObject();
        const QJsonObject value = vars.value("regvalue").toObject();
        const QJsonObject mask = vars.value("mask").toObject();
        // Values and mask have different element types in the file: single precision for the
        // regression, bytes for the mask.
        QCOMPARE(value.value("dtype").toString(), QStringLiteral("float32"));
        QCOMPARE(mask.value("dtype").toString(), QStringLiteral("uint8"));
        // Width by lines: column-major values run along a line first, so value k is pixel t = k.
        QCOMPARE(value.value("shape").toArray().at(0).toInt(), W);
        QCOMPARE(value.value("shape").toArray().at(1).toInt(), kLines[i]);
        QCOMPARE(mask.value("shape").toArray(), value.value("shape").toArray());
        const QJsonArray values = value.value("values").toArray(), flags = mask.value("values").toArray();
        QCOMPARE(values.size(), W * kLines[i]);
        // Pixel t holds t in band 0, and the regression value expected for it is t as well. A
        // small tolerance covers the fit, while the mask must match exactly.
        for (int t = 0; t < W * kLines[i]; ++t) {
            QVERIFY2(qAbs(values.at(t).toDouble() - t) < 1e-2,
                     qPrintable(QStringLiteral("image %1 pixel %2: %3").arg(i).arg(t).arg(values.at(t).toDouble())));
            QCOMPARE(flags.at(t).toInt(), int(foreground[i].at(t)));
        }
    }
}

void TestBatchExports::visualisationPicturesShowEachImage()
{
    auto *view = new VexaImageWidget(m_root.get());
    // The view is created beneath the root and gets its name before the view actions are built on
    // the workbench.
    view->setObjectName(QStringLiteral("imageWidget"));
    // Eight screen pixels per sample: the pictures must come out as 48 x 40 and 48 x 24.
    view->setScale(8);
    VexaViewActions views(*m_bench);
    views.imageViewKind = 2; // the current band
    const QString log = exportBothPictures(views);
    QVERIFY2(log.endsWith(QStringLiteral("2 images exported to '%1'").arg(m_out->path())), qPrintable(log));
    // The complete folder listing is compared, so a temporary or stray file would fail as well.
    QCOMPARE(filesIn(m_out->path()), (QStringList{"sceneA_vis.png", "sceneB_vis.png"}));
    QJsonArray pixels[2];
    for (int i = 0; i < 2; ++i) {
        EXPORT_ORACLE(png, "png_check.py", {out(QLatin1String(kNames[i]) + QStringLiteral("_vis.png"))});
        // The view is as large as its image at its zoom: each picture has its own image's size.
        QCOMPARE(png.value("size").toArray(), (QJsonArray{8 * W, 8 * kLines[i]}));
        // Accepts RGB and RGBA; the comparison below reads the three colour channels and ignores
        // an alpha value.
        QVERIFY2(png.value("mode").toString().startsWith(QLatin1String("RGB")),
                 qPrintable(png.value("mode").toString()));
        pixels[i] = png.value("pixels").toArray();
    }
    // After the batch the first image is current again: the view draws what its picture holds.
    QPixmap now(view->size());
    // Draws the live widget into a pixmap and so gives an independent picture of what is on screen
    // once the batch is over.
    view->render(&now);
    const QImage shown = now.toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), QSize(8 * W, 8 * kLines[0]));
    // Samples a grid to save time. The steps 3 and 5 share no factor with the zoom of 8, so the
    // points fall on varying places within the enlarged pixels.
    for (int y = 0; y < shown.height(); y += 3)
        for (int x = 0; x < shown.width(); x += 5) {
            // The tool lists the pixels line by line, so (x, y) is found at y * width + x.
            const QJsonArray rgb = pixels[0].at(y * shown.width() + x).toArray();
            const QRgb c = shown.pixel(x, y);
            QCOMPARE((QJsonArray{rgb.at(0), rgb.at(1), rgb.at(2)}), (QJsonArray{qRed(c), qGreen(c), qBlue(c)}));
        }
}

// Both scenes go through the same export with automatic stretch, and the grey values are checked
// at the two ends of each scene's own range.
void TestBatchExports::floatScenesAreDrawnOverTheirOwnRanges()
{
    // Band 0 runs from low to high in 30 steps, one sample just below high keeping the stretch at the full range.
    // For 0.3 .. 1.4 the range's top, summed in float, fell just short of 1.4, so the brightest pixel showed the
    // saturation backdrop; 0.3 .. 1.5 never did.
    const double ranges[2][2] = {{0.3, 1.4}, {0.3, 1.5}};
    QTemporaryDir data;
    auto *p = new VexaProject(14, &m_sink);
    p->dataDir = data.path();
    // The rows from init() belong to the replaced project; without clearing them, row i would no
    // longer stand for image i.
    m_list->imageList()->clear();
    for (int i = 0; i < 2; ++i) {
        const double low = ranges[i][0], high = ranges[i][1];
        QVERIFY(writeEnvi(data.filePath(kNames[i]), ".raw", W, 5, B, false, true, [=](int x, int y, int b) {
            // k runs from 0 to 29, so the first sample is low and the last is high. Sample 28 is
            // lifted from about 96.6 % of the range to 99.5 %. Adding b moves the other bands away
            // from band 0.
            const int k = y * W + x;
            return (k == 28 ? low + (high - low) * 0.995 : low + (high - low) * k / 29.0) + b;
        }));
        QCOMPARE(p->addImage(QLatin1String(kNames[i])), i);
        new QListWidgetItem(QLatin1String(kNames[i]), m_list->imageList());
    }
    auto *view = new VexaImageWidget(m_root.get());
    // Keeps its initial zoom, at which a picture has one pixel per sample, 30 in all; the count is
    // checked below.
    view->setObjectName(QStringLiteral("imageWidget"));
    VexaViewActions views(*m_bench);
    m_bench->replaceProject(p);
    // These three checks pin down the starting state that the expected greys depend on: automatic
    // stretch on, and band 0 shown by the band view.
    QVERIFY(p->autoStretch);
    QCOMPARE(views.imageViewKind, 2);
    QCOMPARE(views.currentBand, 0);
    views.imageChanged(1);
    const QString log = exportBothPictures(views);
    QVERIFY2(log.endsWith(QStringLiteral("2 images exported to '%1'").arg(m_out->path())), qPrintable(log));
    for (int i = 0; i < 2; ++i) {
        EXPORT_ORACLE(png, "png_check.py", {out(QLatin1String(kNames[i]) + QStringLiteral("_vis.png"))});
        const QJsonArray pixels = png.value("pixels").toArray();
        QCOMPARE(pixels.size(), W * 5);
        // Every pixel grey (no backdrop), from black at the scene's minimum to the top grey at its maximum.
        int darkest = 255, brightest = 0;
        for (int k = 0; k < pixels.size(); ++k) {
            const QJsonArray rgb = pixels.at(k).toArray();
            QVERIFY2(rgb.at(0) == rgb.at(1) && rgb.at(1) == rgb.at(2),
                     qPrintable(QStringLiteral("%1 pixel %2: %3 %4 %5")
                                    .arg(kNames[i])
                                    .arg(k)
                                    .arg(rgb.at(0).toInt())
                                    .arg(rgb.at(1).toInt())
                                    .arg(rgb.at(2).toInt())));
            darkest = std::min(darkest, rgb.at(0).toInt());
            brightest = std::max(brightest, rgb.at(0).toInt());
        }
        QCOMPARE(darkest, 0);
        QCOMPARE(brightest, 253);
    }
}

void TestBatchExports::binnedCubesEqualNumpyMeans()
{
    // Only float cubes interleaved by pixel are binned: the uint16 scenes are refused.
    selectBoth();
    // No answers have been queued at this point: the action must refuse before it asks for
    // anything.
    m_actions->on_actionExportBinnedENVICubes_triggered();
    QVERIFY(joinedLog(*m_log).endsWith(
        QStringLiteral("<font color=\"red\">This functionality only support BIP float cubes</font>")));

    QTemporaryDir data;
    auto *p = new VexaProject(14, &m_sink);
    p->dataDir = data.path();
    m_list->imageList()->clear();
    for (int i = 0; i < 2; ++i) {
        // The two true arguments choose interleaving by pixel and float samples, the one kind that
        // is accepted. The seeds 0 and 7 make the two images differ.
        QVERIFY(writeBil(data.filePath(kNames[i]), ".raw", W, kLines[i], B, 7 * i, true, true));
        QCOMPARE(p->addImage(QLatin1String(kNames[i])), i);
        new QListWidgetItem(QLatin1String(kNames[i]), m_list->imageList());
    }
    p->currentImage = 0;
    // The cube of the current image is loaded before the project is handed over, and its type and
    // layout are confirmed below, so a refusal could not be blamed on the test's own scene.
    QVERIFY(p->loadCurrentCube(0));
    m_bench->replaceProject(p);
    QCOMPARE(p->currentCube->dataType, int(VexaTypeFloat32));
    QCOMPARE(p->currentCube->layout, int(VexaLayoutBIP));
    selectBoth();
    m_prompts->answer(m_out->path());
    // Bins of three bands every band overlap: bands 0 .. 2 and 1 .. 3.
    m_prompts->answerDialog([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("postfixEdit"))->setText(QStringLiteral("_bin"));
        dialog.findChild<QSpinBox *>(QStringLiteral("binningSpin"))->setValue(3);
        dialog.findChild<QSpinBox *>(QStringLiteral("strideSpin"))->setValue(1);
        return int(QDialog::Accepted);
    });
    m_actions->on_actionExportBinnedENVICubes_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 cubes exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    for (int i = 0; i < 2; ++i) {
        const QString base = out(QLatin1String(kNames[i]) + QStringLiteral("_bin"));
        // Besides the exported pair the tool gets the source pair with the bin width and the
        // stride, and forms the means itself with numpy.
        EXPORT_ORACLE(cube, "envi_check.py",
                      {base + ".hdr", base + ".bin", data.filePath(kNames[i]) + ".hdr",
                       data.filePath(kNames[i]) + ".raw", "3", "1"});
        QCOMPARE(cube.value("binned_bins").toInt(), 2);
        // Means of three samples are rounded in single precision, so a small difference is allowed
        // here, unlike in the cube tests that compare hashes.
        QVERIFY2(cube.value("binned_max_diff").toDouble() >= 0 && cube.value("binned_max_diff").toDouble() < 1e-3,
                 qPrintable(QString::number(cube.value("binned_max_diff").toDouble())));
        const QJsonObject gdal = cube.value("gdal").toObject();
        QCOMPARE(gdal.value("md5").toString(), cube.value("spectral").toObject().value("md5").toString());
        QCOMPARE(gdal.value("dtype").toString(), QStringLiteral("float32"));
        QCOMPARE(gdal.value("lines").toInt(), kLines[i]);
        // A bin is labelled with the mean of its wavelengths: 500, 520 and 540 give 520, and 520,
        // 540 and 560 give 540.
        QCOMPARE(gdal.value("wavelengths").toArray(), (QJsonArray{520.0, 540.0}));
    }
}

// Runs a recording through two exports: first into the native format with its references, then
// from there back to raw samples, which must equal the recording.
void TestBatchExports::nativeRawCubesKeepTheStoredSamples()
{
    // A native-format action in another project says so and writes nothing.
    selectBoth();
    m_actions->on_actionExportVNFRawCubes_triggered();
    QVERIFY(joinedLog(*m_log).endsWith(
        QStringLiteral("This command is applicable only to Vantelor project images in VNF format")));
    // The refusal comes before any prompt is answered, so the output folder must still be empty.
    QVERIFY(filesIn(m_out->path()).isEmpty());

    // Native scans with their references, converted from a recording; the raw export gives back the recorded
    // samples, without the correction a load applies.
    const int w = 5, lines = 4, bands = 3;
    // The recording, the converted scans and the raw export each have a folder of their own, so a
    // project cannot pick up files of another stage.
    QTemporaryDir data, scans;
    QVERIFY(writeBil(data.filePath("scanS"), ".bin", w, lines, bands, 1000));
    // The references are one line high and have the width and bands of the scan. If a correction
    // were applied on the way, the exported samples would no longer match the source.
    QVERIFY(writeBil(data.filePath("whiteReference"), ".bin", w, 1, bands, 4000));
    QVERIFY(writeBil(data.filePath("darkReference"), ".bin", w, 1, bands, 10));
    // Format 10 finds its recordings and the two reference files side by side in the data folder.
    auto *headwall = new VexaProject(10, &m_sink);
    headwall->dataDir = data.path();
    QCOMPARE(headwall->addImage("scanS"), 0);
    m_list->imageList()->clear();
    new QListWidgetItem("scanS", m_list->imageList());
    m_bench->replaceProject(headwall);
    vexaSelectImages(m_list, {0});
    m_prompts->answer(scans.path());
    // The empty postfix keeps the name scanS, under which the native project is asked for the
    // image afterwards.
    m_prompts->answer(QString());
    m_actions->on_actionExportToVantelorFormat_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 cube exported to '%1'").arg(scans.path())),
             qPrintable(joinedLog(*m_log)));

    auto *native = new VexaProject(19, &m_sink);
    native->dataDir = scans.path();
    QCOMPARE(native->addImage("scanS"), 0);
    // The list is not rebuilt: its single row already says scanS, which is image 0 of this project
    // too. It is just selected again.
    m_bench->replaceProject(native);
    vexaSelectImages(m_list, {0});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_raw"));
    m_actions->on_actionExportVNFRawCubes_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 cube exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    QCOMPARE(filesIn(m_out->path()), (QStringList{"scanS_raw.hdr", "scanS_raw.vnf"}));
    EXPORT_ORACLE(got, "envi_check.py", {out("scanS_raw.hdr"), out("scanS_raw.vnf")});
    EXPORT_ORACLE(want, "envi_check.py", {data.filePath("scanS.hdr"), data.filePath("scanS.bin")});
    const QJsonObject gdal = got.value("gdal").toObject();
    // Corrected samples would be floats, as the test of native scans shows when it loads one, so
    // 16-bit integers already tell that the stored values were copied.
    QCOMPARE(gdal.value("dtype").toString(), QStringLiteral("uint16"));
    QCOMPARE(gdal.value("md5").toString(), want.value("gdal").toObject().value("md5").toString());
    QCOMPARE(got.value("spectral").toObject().value("md5").toString(),
             want.value("spectral").toObject().value("md5").toString());
    // The wavelengths have come through both conversions unchanged.
    QCOMPARE(gdal.value("wavelengths").toArray(), (QJsonArray{500.0, 520.0, 540.0}));
}

void TestBatchExports::matFilesOpenInScipy()
{
    // The single selected row is not the current image: its own cube is written, not the current one.
    vexaSelectImages(m_list, {1});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_m"));
    m_actions->on_actionExportCube_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 cube exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    EXPORT_ORACLE(cube, "mat_dump.py", {out(QStringLiteral("sceneB_m.mat"))});
    const QJsonObject c = cube.value("vars").toObject().value("cube").toObject();
    // Width, lines and bands, in this order: (6, 3, 4). The 3 already shows that the second scene
    // was written, since the first one has five lines.
    QCOMPARE(c.value("shape").toArray(), (QJsonArray{W, kLines[1], B}));
    // Sample (x, y, b) of the scene is b * 1000 + y * W + x; column-major values run x fastest.
    const QJsonArray values = c.value("values").toArray();
    QCOMPARE(values.at(W * kLines[1] + W + 1).toDouble(), 1000.0 + W + 1);

    const QString set = out(QStringLiteral("labelled.MAT"));
    m_prompts->answer(set);
    // This action exports the labelled samples of the project, so with nothing painted it must
    // give up and leave no empty file.
    m_actions->on_actionClassExportData_triggered();
    // No label was painted: no samples, no file, and the yellow line.
    QVERIFY(!QFile::exists(set));
    QVERIFY(joinedLog(*m_log).endsWith(
        QStringLiteral("<font color=\"yellow\">Error exporting labeled data set to '%1'</font>").arg(set)));
}

void TestBatchExports::hostileImageNamesStayInTheFolder()
{
    // A project file can name an image "../x": its output must land in the chosen folder under the last component.
    project()->image(0)->baseName = QStringLiteral("../../escape");
    // Backslashes count as separators as well, on whatever platform the test runs: just "other"
    // may remain.
    project()->image(1)->baseName = QStringLiteral("..\\..\\other");
    selectBoth();
    m_prompts->answer(m_out->path());
    // With an empty postfix the file name is the bare last component, so the checks below see
    // exactly what was made of the name.
    m_prompts->answer(QString());
    m_actions->on_actionExportLabelImages_triggered();
    QVERIFY(QFile::exists(out(QStringLiteral("escape.png"))));
    QVERIFY(!QFile::exists(QDir(m_out->path()).absoluteFilePath(QStringLiteral("../../escape.png"))));
    // The listing is compared as a whole, so a folder created from the dots or a file under some
    // other name would also fail.
    QCOMPARE(filesIn(m_out->path()), (QStringList{"escape.png", "other.png"}));
    QVERIFY(joinedLog(*m_log).endsWith(QStringLiteral("2 label images exported to '%1'").arg(m_out->path())));
}

void TestBatchExports::headwallNamesKeepTheirFolder()
{
    // A scan recorded into a folder of a Headwall project: the cube-to-MAT export names its file after the whole
    // name, the folder joined by "__"; exports without the Headwall rule, and other projects, take the last part.
    QVERIFY(QDir(m_data->path()).mkdir(QStringLiteral("day1")));
    // A scene with the size of the second image is written into the new folder, so the renamed
    // image still finds its files.
    QVERIFY(writeEnviScene(m_data->filePath(QStringLiteral("day1")), QStringLiteral("sceneB"), W, kLines[1], B));
    VexaImage *image = project()->image(1);
    image->baseName = QStringLiteral("day1/sceneB");
    // Switching the format number is enough to bring in the naming rule, although the project
    // itself was made for other files.
    project()->formatId = 10;
    vexaSelectImages(m_list, {1});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_m"));
    m_actions->on_actionExportCube_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 cube exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    QCOMPARE(filesIn(m_out->path()), QStringList{QStringLiteral("day1__sceneB_m.mat")});

    // Uses the batch object directly for the name alone: folder and postfix are set by hand, and
    // no export is run.
    VexaExportBatch batch(*m_bench, nullptr);
    batch.directory = m_out->path();
    batch.postfix = QStringLiteral("_x");
    // The last argument asks for the joined folder name. It takes effect only together with format
    // 10: clearing the argument or changing the format leaves just the last part of the name.
    QCOMPARE(QFileInfo(batch.basePath(image, false, true)).fileName(), QStringLiteral("day1__sceneB_x"));
    QCOMPARE(QFileInfo(batch.basePath(image, false, false)).fileName(), QStringLiteral("sceneB_x"));
    project()->formatId = 14;
    QCOMPARE(QFileInfo(batch.basePath(image, false, true)).fileName(), QStringLiteral("sceneB_x"));
}

void TestBatchExports::joinedAndPreprocessedCubes()
{
    const int w = 4, bands = 7;
    // Different heights make the order of the two parts visible in the joined file and its line
    // count.
    const int lines[2] = {3, 2};
    QTemporaryDir data;
    auto *p = new VexaProject(14, &m_sink);
    p->dataDir = data.path();
    m_list->imageList()->clear();
    QByteArray joined;
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("bil%1").arg(i);
        // The seeds 0 and 100 tell the images apart; the second one returns in the expected
        // smoothed values.
        QVERIFY(writeBil(data.filePath(name), ".raw", w, lines[i], bands, 100 * i));
        QCOMPARE(p->addImage(name), i);
        new QListWidgetItem(name, m_list->imageList());
        QFile raw(data.filePath(name + ".raw"));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // In a cube interleaved by line, each line is a complete record of all bands. Cubes of
        // equal width and band count can therefore be joined along the lines by appending their
        // bytes.
        joined += raw.readAll();
    }
    m_bench->replaceProject(p);
    selectBoth();
    m_prompts->answer(m_out->path());
    // The second answer is the whole base name of the joined file here, not a postfix: the result
    // is joined.vnf.
    m_prompts->answer(QStringLiteral("joined"));
    m_actions->on_actionExportJoinedCube_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 cubes exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    QFile file(out("joined.vnf"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte for byte the two sources in selection order, so the samples have not been converted on
    // the way.
    QCOMPARE(file.readAll(), joined);
    EXPORT_ORACLE(cube, "envi_check.py", {out("joined.hdr"), out("joined.vnf")});
    const QJsonObject gdal = cube.value("gdal").toObject();
    // The header must give the sum, 3 + 2 = 5 lines; the height of one part would hide the rest of
    // the data.
    QCOMPARE(gdal.value("lines").toInt(), lines[0] + lines[1]);
    QCOMPARE(gdal.value("bands").toInt(), bands);
    QCOMPARE(cube.value("spectral").toObject().value("interleave").toString(), QStringLiteral("bil"));

    // Smoothing over 5 bands keeps a spectrum that is linear in the band: output band j is input band j + 2.
    m_prompts->answer(m_out->path());
    // Just the postfix is changed; the smoothing settings stay as the dialog offers them, so the
    // expected band count depends on those defaults.
    m_prompts->answerDialog([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("postfixEdit"))->setText(QStringLiteral("_sg"));
        return int(QDialog::Accepted);
    });
    m_actions->on_actionExportPreprocessedCube_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 cubes exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    EXPORT_ORACLE(smooth, "envi_check.py", {out("bil1_sg.hdr"), out("bil1_sg.bin")});
    // A window of 5 loses two bands at each end, which leaves 3 of the 7.
    QCOMPARE(smooth.value("gdal").toObject().value("bands").toInt(), bands - 4);
    QCOMPARE(smooth.value("gdal").toObject().value("wavelengths").toArray().first().toDouble(), 500.0);
    QFile filtered(out("bil1_sg.bin"));
    QVERIFY(filtered.open(QIODevice::ReadOnly));
    const QByteArray bytes = filtered.readAll();
    // 4 bytes, 4 samples, 2 lines and 3 bands make 96. Checking the size first keeps the reads
    // below inside the buffer.
    QCOMPARE(bytes.size(), int(sizeof(float)) * w * lines[1] * (bands - 4));
    const auto *values = reinterpret_cast<const float *>(bytes.constData());
    // Pixel (x 3, line 1), band-interleaved by pixel.
    const int at = (1 * w + 3) * (bands - 4);
    for (int j = 0; j < bands - 4; ++j)
        QVERIFY2(qAbs(values[at + j] - float(100 + (j + 2) * 100 + 10 + 3)) < 1e-2,
                 qPrintable(QString::number(values[at + j])));
}

void TestBatchExports::regionsBecomeCubes()
{
    // The second rectangle reaches past the cube's corner and keeps only its part inside.
    const qint32 records[12] = {1, 1, 1, 3, 2, 1, 2, 4, 3, 5, 5, 1};
    // Two records of six integers, in which the second to fifth are x, y, width and height. The
    // record 2, 4, 3, 5, 5, 1 starts at (4, 3) and asks for 5 x 5, of which 2 x 2 lie inside the 6
    // x 5 image.
    project()->image(0)->setObjLab(2, records, new QStringList{"leaf", "edge"}, new QStringList{"", ""});
    vexaSelectImages(m_list, {0});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_r"));
    m_actions->on_actionExportRegionsAsCubes_triggered();
    // The closing line counts written regions and not images: one selected image gives two cubes.
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("2 cubes exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    struct Region {
        const char *name;
        int x, y, w, h;
    };
    // The rectangles expected after clipping, with the region names in the order of the records.
    for (const Region &r : {Region{"leaf", 1, 1, 3, 2}, Region{"edge", 4, 3, 2, 2}}) {
        // The name is made of the image, the region and the postfix, so regions of one image do
        // not overwrite each other.
        const QString base = out(QStringLiteral("sceneA_%1_r").arg(QLatin1String(r.name)));
        EXPORT_ORACLE(cube, "envi_check.py", {base + ".hdr", base + ".vnf"});
        const QJsonObject gdal = cube.value("gdal").toObject();
        QCOMPARE(gdal.value("samples").toInt(), r.w);
        QCOMPARE(gdal.value("lines").toInt(), r.h);
        QCOMPARE(gdal.value("bands").toInt(), B);
        QCOMPARE(gdal.value("dtype").toString(), QStringLiteral("float32"));
        QFile file(base + ".vnf");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Confirms the size before the loop walks through the whole buffer with a plain pointer.
        QCOMPARE(bytes.size(), int(sizeof(float)) * r.w * r.h * B);
        const auto *v = reinterpret_cast<const float *>(bytes.constData());
        // The samples lie interleaved by pixel, with the band running fastest. The values are
        // those of the scene at the region's offset: "leaf" starts with 1 * 6 + 1 = 7 and "edge"
        // with 3 * 6 + 4 = 22.
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                for (int b = 0; b < B; ++b)
                    QCOMPARE(*v++, float(b * 1000 + (r.y + y) * W + r.x + x));
    }

    // An image without regions writes nothing, and the count says so.
    const QStringList before = QDir(m_out->path()).entryList(QDir::Files);
    vexaSelectImages(m_list, {1});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_none"));
    m_actions->on_actionExportRegionsAsCubes_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("0 cubes exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    // The listing was taken before the export, so it holds the files of the first part, and
    // equality means that none was added.
    QCOMPARE(QDir(m_out->path()).entryList(QDir::Files), before);

    // Into a folder that cannot be written the export stops at the first region and says why, exporting nothing.
    const QString locked = unwritableFolder(m_out->path());
    // Tries to create a file there itself. The failure proves that the folder is locked, and its
    // error text goes into the expected message, whose wording depends on the system.
    QFile probe(locked + QStringLiteral("/probe"));
    QVERIFY(!probe.open(QIODevice::WriteOnly));
    vexaSelectImages(m_list, {0});
    m_prompts->answer(locked);
    m_prompts->answer(QStringLiteral("_r"));
    // The expected message names the file of "leaf", the first region; the export does not go on
    // to "edge".
    m_actions->on_actionExportRegionsAsCubes_triggered();
    QVERIFY2(
        joinedLog(*m_log).endsWith(QStringLiteral("<font color=\"red\"><b>Error exporting ENVI: -1: Cannot open file "
                                                  "'%1/sceneA_leaf_r.vnf' for writing: %2</b></font>")
                                       .arg(locked, probe.errorString())),
        qPrintable(joinedLog(*m_log)));
}

void TestBatchExports::bipCubesBecomeBilUint16()
{
    QTemporaryDir data;
    // The last argument selects interleaving by pixel, and the samples are already unsigned
    // 16-bit, so the export has to change their order and nothing else.
    QVERIFY(writeBil(data.filePath("bip"), ".raw", 5, 3, 4, 7, true));
    auto *p = new VexaProject(14, &m_sink);
    p->dataDir = data.path();
    QCOMPARE(p->addImage("bip"), 0);
    m_list->imageList()->clear();
    new QListWidgetItem("bip", m_list->imageList());
    m_bench->replaceProject(p);
    vexaSelectImages(m_list, {0});
    m_prompts->answer(m_out->path());
    m_prompts->answer(QStringLiteral("_u16"));
    m_actions->on_actionExportENVICube_convertBIL_u16_triggered();
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 cube exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    EXPORT_ORACLE(got, "envi_check.py", {out("bip_u16.hdr"), out("bip_u16.bin")});
    EXPORT_ORACLE(want, "envi_check.py", {data.filePath("bip.hdr"), data.filePath("bip.raw")});
    QCOMPARE(got.value("spectral").toObject().value("interleave").toString(), QStringLiteral("bil"));
    // The hashes agree although the files are ordered differently: the tool hashes the samples as
    // a reader sees them, not the bytes of the file.
    QCOMPARE(got.value("gdal").toObject().value("md5").toString(),
             want.value("gdal").toObject().value("md5").toString());
    QCOMPARE(got.value("spectral").toObject().value("md5").toString(),
             want.value("spectral").toObject().value("md5").toString());
}

// The two formats lay out their recordings differently and have separate slots, but the native
// scan must meet the same checks.
void TestBatchExports::recordingsBecomeNativeScans_data()
{
    QTest::addColumn<int>("formatId");
    QTest::addColumn<QString>("slot");
    QTest::newRow("Specim FX") << 1 << "on_actionExportSpecimToVantelorFormat_triggered";
    QTest::newRow("Headwall") << 10 << "on_actionExportToVantelorFormat_triggered";
}

void TestBatchExports::recordingsBecomeNativeScans()
{
    QFETCH(int, formatId);
    QFETCH(QString, slot);
    const int w = 5, lines = 4, bands = 3;
    QTemporaryDir data;
    QString source;
    // Format 1 keeps a scan in its own capture folder, with references that carry the scan's name
    // behind a prefix. Format 10 puts them beside the scan under fixed names.
    if (formatId == 1) {
        const QString capture = data.filePath("scanS/capture/");
        QVERIFY(QDir().mkpath(capture));
        QVERIFY(writeBil(capture + "scanS", ".raw", w, lines, bands, 1000));
        // These references are two lines high, and their lines differ by 10. Their mean over the
        // lines lies 5 above the first one, which the reflectance below takes into account.
        QVERIFY(writeBil(capture + "WHITEREF_scanS", ".raw", w, 2, bands, 4000));
        QVERIFY(writeBil(capture + "DARKREF_scanS", ".raw", w, 2, bands, 10));
        source = capture + "scanS";
    } else {
        QVERIFY(writeBil(data.filePath("scanS"), ".bin", w, lines, bands, 1000));
        QVERIFY(writeBil(data.filePath("whiteReference"), ".bin", w, 1, bands, 4000));
        QVERIFY(writeBil(data.filePath("darkReference"), ".bin", w, 1, bands, 10));
        // The base path without a suffix, from which the checks further down build the names of
        // the header and the data file.
        source = data.filePath("scanS");
    }
    auto *p = new VexaProject(formatId, &m_sink);
    p->dataDir = data.path();
    QCOMPARE(p->addImage("scanS"), 0);
    m_list->imageList()->clear();
    new QListWidgetItem("scanS", m_list->imageList());
    m_bench->replaceProject(p);
    vexaSelectImages(m_list, {0});
    m_prompts->answer(m_out->path());
    // The slot for format 1 asks for the folder alone; the other one also asks for a postfix, and
    // the empty answer keeps the file name scanS.
    if (formatId == 10)
        m_prompts->answer(QString());
    QVERIFY(QMetaObject::invokeMethod(m_actions.get(), slot.toLatin1().constData()));
    QVERIFY2(joinedLog(*m_log).endsWith(QStringLiteral("1 cube exported to '%1'").arg(m_out->path())),
             qPrintable(joinedLog(*m_log)));
    EXPORT_ORACLE(got, "envi_check.py", {out("scanS.hdr"), out("scanS.vnf")});
    // The data suffix depends on the format of the recording, while the exported pair has the same
    // names in both cases.
    EXPORT_ORACLE(want, "envi_check.py", {source + ".hdr", source + (formatId == 1 ? ".raw" : ".bin")});
    QCOMPARE(got.value("gdal").toObject().value("md5").toString(),
             want.value("gdal").toObject().value("md5").toString());
    QCOMPARE(got.value("spectral").toObject().value("md5").toString(),
             want.value("spectral").toObject().value("md5").toString());

    // The native project finds the scan's own references beside it and hands out reflectance.
    VexaProject native(19);
    // Points at the export folder, so the scan is loaded with nothing but what the export wrote
    // there.
    native.dataDir = m_out->path();
    QCOMPARE(native.addImage("scanS"), 0);
    // A null cube means that loading failed; the reason is then in lastErrorMessage.
    VexaSpectralCube *cube = native.loadImageCube(native.image(0));
    QVERIFY2(cube, qPrintable(native.lastErrorMessage));
    // Corrected values are fractions, so the loaded cube is float although the file holds 16-bit
    // integers.
    QCOMPARE(cube->dataType, int(VexaTypeFloat32));
    QVector<double> spectrum(bands);
    QVERIFY(cube->spectrum(1, 2, spectrum));
    // (raw - dark) / (white - dark) of band 0 at x 1, line 2; both references are flat along their lines.
    const double raw = 1000 + 20 + 1, dark = 10 + 1, white = 4000 + 1;
    // Format 1 averages two lines to 16 and 4006 and gives 0.95 * 1005 / 3990 = 0.2393; format 10
    // gives 0.95 * 1010 / 3990 = 0.2405. The tolerance of 1e-4 is fine enough to tell a missing
    // average.
    const double darkMean = formatId == 1 ? dark + 5 : dark, whiteMean = formatId == 1 ? white + 5 : white;
    // The white reference stands for the project's white level of 95 %.
    QVERIFY2(qAbs(spectrum[0] - 0.95 * (raw - darkMean) / (whiteMean - darkMean)) < 1e-4,
             qPrintable(QString::number(spectrum[0])));
}

// Real widgets are created and drawn here, so the test needs the full application object and not
// the GUI-less main of the pipeline tests.
QTEST_MAIN(TestBatchExports)
#include "tst_batchexports.moc"
