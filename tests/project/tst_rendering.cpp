// Pictures of the project's images for the views: turned as numpy.rot90 turns the unturned picture, the label
// colour table, the automatic display range, and the current image and cube that previews and bands move.

#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/VexaVisAlg.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

constexpr int W = 5, L = 3, B = 4;

// A small ENVI scan whose sample (x, y, b) is 10 + x + 7y + 31b, BIL uint16.
void writeScene(const QString &dir)
{
    QFile h(dir + "/scene.hdr");
    QVERIFY(h.open(QIODevice::WriteOnly));
    h.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\ndata type = 12\n"
                           "interleave = bil\nbyte order = 0\nwavelength = {420, 530, 600, 700}\n")
                .arg(W)
                .arg(L)
                .arg(B)
                .toLatin1());
    QFile d(dir + "/scene.raw");
    QVERIFY(d.open(QIODevice::WriteOnly));
    for (int y = 0; y < L; ++y)
        for (int b = 0; b < B; ++b)
            for (int x = 0; x < W; ++x) {
                const quint16 v = quint16(10 + x + 7 * y + 31 * b);
                d.write(reinterpret_cast<const char *>(&v), 2);
            }
}

// The pixels of a picture row by row, one byte per pixel for indexed pictures and four otherwise.
QByteArray pixels(const QImage &picture)
{
    const QImage p =
        picture.format() == QImage::Format_Indexed8 ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    const int bpp = p.format() == QImage::Format_Indexed8 ? 1 : 4;
    QByteArray out;
    for (int y = 0; y < p.height(); ++y)
        out.append(reinterpret_cast<const char *>(p.constScanLine(y)), p.width() * bpp);
    return out;
}

} // namespace

class TstRendering : public QObject {
    Q_OBJECT
private slots:
    void init();
    void labelColourTable();
    void previewFromFileThenFromCube();
    void rotationEqualsNumpy();
    void bandImageMovesTheCurrentImage();
    void visualization();
    void pointNames();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VexaProject> m_project;
};

void TstRendering::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    writeScene(m_dir->path());
    m_project = std::make_unique<VexaProject>(14);
    m_project->dataDir = m_dir->path();
    QCOMPARE(m_project->addImage(QStringLiteral("scene")), 0);
    m_project->previewRed = 2;
    m_project->previewGreen = 1;
    m_project->previewBlue = 0;
    m_project->currentBand = 3;
}

void TstRendering::labelColourTable()
{
    m_project->classColors = {QColor(0, 0, 0, 0), QColor(255, 0, 0), QColor(0, 255, 0, 63)};
    const QImage labels = m_project->labelImage(0);
    QCOMPARE(labels.size(), QSize(W, L));
    const QVector<QRgb> table = labels.colorTable();
    QCOMPARE(table.size(), 256);
    QCOMPARE(table[0], qRgba(0, 0, 0, 0));
    QCOMPARE(table[1], qRgb(255, 0, 0));
    QCOMPARE(table[2], qRgba(0, 255, 0, 63));
    QCOMPARE(table[3], qRgb(3, 3, 3));
    QCOMPARE(table[255], qRgb(255, 255, 255));
    QVERIFY(m_project->image(0)->labelsTakenOut);
    QVERIFY(m_project->labelImage(1).isNull());
    QCOMPARE(m_project->lastErrorKind, 1);
}

void TstRendering::previewFromFileThenFromCube()
{
    // A format without a preview file: nothing until the cube is loaded, then the composite of the cube.
    QSignalSpy stretched(m_project.get(), &VexaProject::displayValueUpdatedByAutoStretch);
    QVERIFY(m_project->previewImage(0).isNull());
    QCOMPARE(m_project->lastErrorKind, 4);
    QCOMPARE(m_project->currentImage, 0);
    QVERIFY(m_project->loadCurrentCube(0));
    const QImage preview = m_project->previewImage(0);
    QCOMPARE(preview.size(), QSize(W, L));
    QCOMPARE(stretched.count(), 1);
    // The range is the union of the three preview bands' ranges.
    float low[3], high[3];
    for (int i = 0; i < 3; ++i)
        m_project->currentCube->bandDisplayRange(2 - i, 0.01f, 0.99f, &low[i], &high[i]);
    QCOMPARE(stretched.at(0).at(0).toFloat(), std::min({low[0], low[1], low[2]}));
    QCOMPARE(stretched.at(0).at(1).toFloat(), std::max({high[0], high[1], high[2]}));
    QVERIFY(m_project->previewImage(3).isNull());
    QCOMPARE(m_project->lastErrorKind, 1);
}

void TstRendering::rotationEqualsNumpy()
{
    QTemporaryDir out;
    m_project->classColors = {QColor(0, 0, 0, 0), QColor(255, 0, 0), QColor(0, 0, 255)};
    VexaImage *image = m_project->image(0);
    QImage labels(W, L, QImage::Format_Indexed8);
    labels.setColorCount(256);
    for (int y = 0; y < L; ++y)
        for (int x = 0; x < W; ++x)
            labels.scanLine(y)[x] = uchar((x + 2 * y) % 3);
    image->setLabelImage(labels);
    m_project->previewImage(0); // makes the image current, as the window does before it loads the cube
    QVERIFY(m_project->loadCurrentCube(0));
    // The view stores the labels back after each picture it takes.
    const auto pictures = [this, image, &labels]() {
        const QImage label = m_project->labelImage(0);
        image->setLabelImage(labels);
        return QList<QImage>{label, m_project->previewImage(0), m_project->currentBandImage(0, 1)};
    };
    const QStringList names{"label", "preview", "band"};
    const QList<QImage> upright = pictures();
    QFile list(out.filePath("pictures.txt"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(!upright[i].isNull(), qPrintable(names[i]));
        QFile f(out.filePath(names[i] + ".raw"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pixels(upright[i]));
        list.write(QStringLiteral("%1 %2 %3 %4\n")
                       .arg(names[i])
                       .arg(upright[i].width())
                       .arg(upright[i].height())
                       .arg(upright[i].format() == QImage::Format_Indexed8 ? 1 : 4)
                       .toLatin1());
    }
    list.close();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/rot90_oracle.py"), out.path()});
    QVERIFY(python.waitForFinished(60000));
    if (python.exitCode() == 77)
        QSKIP("numpy is missing");
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    for (int angle : {90, 180, 270}) {
        image->rotation = angle;
        const QList<QImage> turned = pictures();
        for (int i = 0; i < names.size(); ++i) {
            QFile f(out.filePath(QStringLiteral("%1.%2.raw").arg(names[i]).arg(angle)));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(turned[i].format(), upright[i].format());
            QVERIFY2(pixels(turned[i]) == f.readAll(), qPrintable(QStringLiteral("%1 at %2").arg(names[i]).arg(angle)));
            if (angle != 180)
                QCOMPARE(turned[i].size(), upright[i].size().transposed());
        }
    }
}

void TstRendering::bandImageMovesTheCurrentImage()
{
    QVERIFY(m_project->currentBandImage(5, 0).isNull());
    QCOMPARE(m_project->lastErrorKind, 1);
    m_project->decisionsValid = true;
    QSignalSpy stretched(m_project.get(), &VexaProject::displayValueUpdatedByAutoStretch);
    const QImage band = m_project->currentBandImage(0, 2);
    QVERIFY(!band.isNull());
    QCOMPARE(m_project->currentImage, 0);
    QVERIFY(m_project->currentCube);
    QVERIFY(!m_project->decisionsValid);
    QCOMPARE(stretched.count(), 1);
    // Showing the preview of the same image keeps the cube; the band picture was rendered from it.
    m_project->previewImage(0);
    QVERIFY(m_project->currentCube);
}

void TstRendering::visualization()
{
    QVERIFY(!m_project->visualizationImage(0)); // no current image yet
    m_project->visAlgs->append(new VexaVisAlg);
    auto *ratio = new VexaVisAlg;
    ratio->setKind(4); // A / B
    ratio->setParameter(0, 420, 420);
    ratio->setParameter(1, 530, 530);
    ratio->finishDefinition();
    m_project->visAlgs->append(ratio);
    const int undefined = m_project->visAlgs->size() - 2, defined = undefined + 1;
    QVERIFY(!m_project->currentBandImage(0, 0).isNull());
    QVERIFY(!m_project->visualizationImage(-1));
    QVERIFY(!m_project->visualizationImage(defined + 1));

    // Nothing to render: the whole picture in the invalid colour, at the cube's size.
    std::unique_ptr<QImage> invalid(m_project->visualizationImage(undefined));
    QVERIFY(invalid);
    QCOMPARE(invalid->size(), QSize(W, L));
    for (int y = 0; y < L; ++y)
        QVERIFY(std::all_of(invalid->constScanLine(y), invalid->constScanLine(y) + W, [](uchar v) { return v == 1; }));

    // Unmasked with the automatic range: the algorithm's own rendering over its finite values, then turned.
    std::unique_ptr<QImage> upright(m_project->visualizationImage(defined));
    QVERIFY(upright);
    QCOMPARE(ratio->state, int(VexaVisAlg::Ready));
    QCOMPARE(ratio->minValue, 10.0f / 41.0f);
    QCOMPARE(ratio->maxValue, float(10 + 4 + 14) / float(41 + 4 + 14));
    QVERIFY(*upright == *ratio->renderedImage);
    m_project->image(0)->rotation = 270;
    std::unique_ptr<QImage> turned(m_project->visualizationImage(defined));
    std::unique_ptr<QImage> expected(VexaProject::rotatedImage(*upright, 270));
    QVERIFY(*turned == *expected);
    QVERIFY(!ratio->renderedImage); // the unturned picture is not kept

    // A classifier whose classes are all foreground does not mask: no decision is computed (this one could not).
    m_project->image(0)->rotation = 0;
    m_project->classNames << QStringLiteral("a") << QStringLiteral("b");
    m_project->classForeground->resize(3);
    m_project->setClassForeground(QStringLiteral("a"), true);
    m_project->setClassForeground(QStringLiteral("b"), true);
    m_project->classifier = new VexaClassifier();
    m_project->classifier->classNames = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    std::unique_ptr<QImage> allForeground(m_project->visualizationImage(defined));
    QVERIFY(allForeground && *allForeground == *upright);
}

void TstRendering::pointNames()
{
    QCOMPARE(m_project->nextPointAnnotationName(), QStringLiteral("P1"));
    QCOMPARE(m_project->nextPointAnnotationName(), QStringLiteral("P2"));
    QCOMPARE(m_project->nextPointAnnotationName(), QStringLiteral("P3"));
}

QTEST_MAIN(TstRendering)
#include "tst_rendering.moc"
