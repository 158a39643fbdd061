// The window's current-image actions headless: band pictures and auto-stretch against numpy over cubes read by
// python3-spectral, the spectrum under the cursor for every rotation, label strokes with undo and redo reaching
// the project, the alpha warning, status texts of every label layer and the image list's pseudo item.

#include "support/ViewFixture.h"

#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaPointAnnotation.h"
#include "objects/VexaSegmenter.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Starts the oracle script with the given arguments and blocks for up to 60 seconds until it ends.
// The exit code goes out through code, which must not be null, and the result is standard output
// with the surrounding whitespace removed.
QString runOracle(const QStringList &args, int *code)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{ViewFixture::oracle()} + args);
    py.waitForFinished(60000);
    *code = py.exitCode();
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

// Collects the pixel indices row by row and takes just width bytes of each scan line, because
// QImage pads its lines to a multiple of four bytes. A 30 pixel wide picture has 32 bytes per
// line, and the two padding bytes would spoil a comparison. This holds for formats with one byte
// per pixel.
QByteArray indices(const QImage &image)
{
    QByteArray out;
    for (int y = 0; y < image.height(); ++y)
        out.append(reinterpret_cast<const char *>(image.constScanLine(y)), image.width());
    return out;
}

} // namespace

// A fixture with both scenes written, or the test skipped without python3-spectral.
#define SCENES(f)                                                                                                      \
    if (m_missing)                                                                                                     \
        QSKIP("python3-spectral is missing");                                                                          \
    ViewFixture f;                                                                                                     \
    bool missing##f = false;                                                                                           \
    QVERIFY2(f.writeScenes(&missing##f), qPrintable(f.error))

// Each test builds its own ViewFixture or list widget, so no window or project state passes from
// one test to the next. What they share is m_missing.
class TestViewActions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row, so the column names and types must match the QFETCH lines there.
    void bandPictureAndAutoStretchEqualNumpy_data();
    void bandPictureAndAutoStretchEqualNumpy();
    void spectrumUnderCursorFollowsRotation_data();
    void spectrumUnderCursorFollowsRotation();
    void bandStepping();
    void undoKeepsTenStatesAndRedoEmptiesOnStroke();
    void clearThenUndoRestoresAndStrokesReachTheProject();
    void previousLabelLayerSwapsBack();
    void alphaWarningBlinksAtNinetyAndBelow();
    void statusTexts_data();
    void statusTexts();
    void classTableTexts();
    void percentileDialog();
    void imageListPseudoItem();
    void overlaysTakeWhatTheirPanelsGive();
    void regionsAndPointsFollowTheRotation();
    void strokesMarkTheImageListEntry();

private:
    // Set by initTestCase, which Qt Test runs before the other slots, and read by SCENES. Tests
    // that need no cube build ViewFixture directly and run even when it is true.
    bool m_missing = false;
};

// Writes the scenes once as a trial. A missing Python package sets m_missing and lets this slot
// pass, so the tests that need cubes skip one by one; another failure to write fails here, and Qt
// Test then runs none of the tests.
void TestViewActions::initTestCase()
{
    ViewFixture probe;
    QVERIFY(probe.dir.isValid());
    if (!probe.writeScenes(&m_missing) && !m_missing)
        QFAIL(qPrintable(probe.error));
}

void TestViewActions::bandPictureAndAutoStretchEqualNumpy_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<double>("percentile");
    QTest::newRow("band 0, 1%") << 0 << 0.01;
    QTest::newRow("band 3, 5%") << 3 << 0.05;
    // 0.4 is the largest fraction the percentile dialog accepts, as percentileDialog shows.
    QTest::newRow("band 5, 40%") << 5 << 0.4;
}

// Compares the picture in the view with one that numpy computes from the same file, band and
// fraction. The fraction and the band are set before the row is selected, because the picture is
// taken from the view right after the selection.
void TestViewActions::bandPictureAndAutoStretchEqualNumpy()
{
    QFETCH(int, band);
    QFETCH(double, percentile);
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    project->autoStretchFraction = float(percentile);
    f.actions->setCurrentBand(band);
    f.images->imageList()->setCurrentRow(0);
    const QImage shown = f.view->imageLayer;
    QCOMPARE(shown.size(), QSize(40, 30));

    int code = 0;
    const QString out = f.dir.path() + QStringLiteral("/band");
    // The fraction is narrowed to float first, as in the project, and printed with nine
    // significant digits, which are enough to identify a float exactly. For 0.01 the script
    // therefore gets 0.00999999978, the value the project holds, so both sides cut at the same
    // percentile.
    runOracle(
        {QStringLiteral("band"), f.hdr(0), QString::number(band), QString::number(float(percentile), 'g', 9), out},
        &code);
    QCOMPARE(code, 0);
    // The script writes two files under the given prefix: the text file holds the low and high
    // limits separated by a space, the raw file the picture's indices.
    QFile range(out + QStringLiteral(".txt"));
    QVERIFY(range.open(QIODevice::ReadOnly));
    const QStringList lowHigh = QString::fromUtf8(range.readAll()).split(QLatin1Char(' '));
    const double low = lowHigh.at(0).toDouble(), high = lowHigh.at(1).toDouble();
    // The display range reached the plot through the project's auto-stretch signal, without echo.
    QVERIFY2(qAbs(f.plot->minDisplayValue() - low) < 1e-3, qPrintable(QString::number(f.plot->minDisplayValue())));
    QVERIFY2(qAbs(f.plot->maxDisplayValue() - high) < 1e-3, qPrintable(QString::number(f.plot->maxDisplayValue())));
    QVERIFY(f.autoStretch->isChecked());
    QFile picture(out + QStringLiteral(".raw"));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    // The comparison is exact, so the raw file must hold 40 x 30 = 1200 bytes in row order,
    // without line padding.
    QCOMPARE(indices(shown), picture.readAll());
}

// The pixels are positions in the rotated picture. At 90 and 270 degrees it is 30 wide and 40
// high, so (28, 35) lies inside it although the unrotated image has no row 35.
void TestViewActions::spectrumUnderCursorFollowsRotation_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPoint>("pixel");
    QTest::newRow("0") << 0 << QPoint(3, 7);
    QTest::newRow("90") << 90 << QPoint(3, 7);
    QTest::newRow("180") << 180 << QPoint(25, 2);
    QTest::newRow("270") << 270 << QPoint(28, 35);
}

void TestViewActions::spectrumUnderCursorFollowsRotation()
{
    QFETCH(int, rotation);
    QFETCH(QPoint, pixel);
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    // The rotation is set before the row is selected, so the picture is already built turned when
    // its width is checked.
    project->image(0)->rotation = rotation;
    f.images->imageList()->setCurrentRow(0);
    // The remainder is non-zero for 90 and 270, where width and height change places, and zero for
    // 0 and 180.
    QCOMPARE(f.view->imageLayer.width(), rotation % 180 ? 30 : 40);
    f.actions->updateCurrentSpectrum(pixel.x(), pixel.y(), 0, QString());
    int code = 0;
    const QString expected = runOracle({QStringLiteral("spectrum"), f.hdr(0), QString::number(rotation),
                                        QString::number(pixel.x()), QString::number(pixel.y())},
                                       &code);
    QCOMPARE(code, 0);
    // Both spectra are rounded to one decimal and compared as text, so differences in how the two
    // programs print their numbers do not count. Comparing the lists also checks the number of
    // bands.
    QStringList got;
    for (double v : *f.plot->currentSpectrum)
        got << QString::number(v, 'f', 1);
    QStringList want;
    for (const QString &v : expected.split(QLatin1Char(' ')))
        want << QString::number(v.toDouble(), 'f', 1);
    QCOMPARE(got, want);
    // The message counts columns, rows and bands from 1: pixel (3, 7) reads "col:4 row:8", and
    // band index 0 reads "band:1". The text after "val:" is left out of the check.
    QVERIFY(f.status->currentMessage().startsWith(
        QStringLiteral("col:%1 row:%2 band:1 wavelength:400.5[nm] val:").arg(pixel.x() + 1).arg(pixel.y() + 1)));
}

// The scenes have six bands, indices 0 to 5. The next and previous actions wrap around at the
// ends, whereas changeBandByDelta stops there.
void TestViewActions::bandStepping()
{
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    f.images->imageList()->setCurrentRow(0);
    f.actions->setCurrentBand(4);
    // The index 4 shows as band 5, and with wavelengths 50 nm apart from 400.5 it lies at 400.5 +
    // 4 * 50 = 600.5.
    QCOMPARE(f.status->currentMessage(), QStringLiteral("band:5 wavelength:600.5[nm]"));
    QCOMPARE(project->currentBand, 4);
    f.actions->on_actionViewNextBand_triggered();
    QCOMPARE(f.actions->currentBand, 5);
    f.actions->on_actionViewNextBand_triggered();
    QCOMPARE(f.actions->currentBand, 0);
    f.actions->on_actionViewPreviousBand_triggered();
    QCOMPARE(f.actions->currentBand, 5);
    f.actions->setCurrentBand(3);
    // 3 + 5 would be 8, so the step stops at 5. It moves the actions' band but leaves the
    // project's at 3, unlike setCurrentBand, which sets both.
    f.actions->changeBandByDelta(5);
    QCOMPARE(f.actions->currentBand, 5);
    QCOMPARE(project->currentBand, 3);
    // 5 - 9 would be -4, so the step stops at 0, and the plot follows.
    f.actions->changeBandByDelta(-9);
    QCOMPARE(f.actions->currentBand, 0);
    QCOMPARE(f.plot->currentBand(), 0);
    // Without a current image a step goes nowhere.
    f.actions->currentImageIndex = -1;
    f.actions->changeBandByDelta(2);
    QCOMPARE(f.actions->currentBand, 0);
}

void TestViewActions::undoKeepsTenStatesAndRedoEmptiesOnStroke()
{
    SCENES(f);
    f.makeProject(2);
    // Each test that paints with stroke shows the window first.
    f.root.show();
    f.images->imageList()->setCurrentRow(0);
    // Selecting an image already puts its untouched labels in the undo list, so the list starts
    // with one state and not empty.
    QCOMPARE(f.actions->labelUndoList.size(), 1);
    f.view->brushSize = 1;
    // Stroke k paints a dot at column k of row 5: the state after stroke k has k dots.
    auto dots = [](const QImage &labels) {
        // Counts the pixels of row 5 with a class other than index 0. With a brush of size 1 and
        // strokes two columns apart, each stroke adds exactly one.
        int n = 0;
        for (int x = 0; x < labels.width(); ++x)
            n += labels.pixelIndex(x, 5) != 0 ? 1 : 0;
        return n;
    };
    // The strokes land in columns 2, 4 and so on up to 22, so none covers another.
    for (int k = 1; k <= 11; ++k)
        f.stroke(QPoint(2 * k, 5), QPoint(2 * k, 5));
    // Eleven strokes and the initial state make twelve, but ten are kept, newest first. The
    // initial state and the one after the first stroke drop out, so the oldest one left has two
    // dots.
    QCOMPARE(f.actions->labelUndoList.size(), 10);
    QCOMPARE(dots(f.actions->labelUndoList.first()), 11);
    QCOMPARE(dots(f.actions->labelUndoList.last()), 2);
    int undos = 0;
    // The last entry is the state on show and has nothing older to return to. Ten entries
    // therefore allow nine undos, and a tenth call changes nothing.
    while (f.actions->labelUndoList.size() > 1) {
        f.actions->on_actionUndoLastStroke_triggered();
        ++undos;
    }
    QCOMPARE(undos, 9);
    QCOMPARE(dots(f.view->labelLayer), 2);
    f.actions->on_actionUndoLastStroke_triggered();
    QCOMPARE(dots(f.view->labelLayer), 2);
    // The nine undone states wait in the redo list. One redo brings back the third dot and leaves
    // eight.
    f.actions->on_actionRedoLabelStroke_triggered();
    QCOMPARE(dots(f.view->labelLayer), 3);
    QCOMPARE(f.actions->labelRedoList.size(), 8);
    // Column 30 is still free, so the three dots become four. A new stroke starts from the state
    // on show, and the undone states no longer follow from it, which is why the redo list must be
    // empty.
    f.stroke(QPoint(30, 5), QPoint(30, 5));
    QVERIFY(f.actions->labelRedoList.isEmpty());
    QCOMPARE(dots(f.view->labelLayer), 4);
    // New class colours reach the kept states.
    QVector<QRgb> table(256, qRgba(1, 2, 3, 4));
    f.actions->cTableUpdated(table);
    for (const QList<QImage> *list : {&f.actions->labelUndoList, &f.actions->labelRedoList})
        for (const QImage &kept : *list)
            QCOMPARE(kept.colorTable().value(7), table.at(7));
}

// Follows painted labels from the view into the project, through an undone clear, and into a
// project file and back. The copy in painted is the reference for all three.
void TestViewActions::clearThenUndoRestoresAndStrokesReachTheProject()
{
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    f.root.show();
    f.images->imageList()->setCurrentRow(0);
    f.view->brushSize = 3;
    // The spy is set up before the first stroke, so its count covers the strokes from the start.
    // The first argument of the signal is the class name.
    QSignalSpy stats(project, &VexaProject::classStatsUpdated);
    // Rows of the class list match label indices: row 1 is A and paints 1, row 2 is B and paints
    // 2, row 0 erases.
    f.classes->setCurrentRow(1);
    f.stroke(QPoint(4, 4), QPoint(12, 4));
    f.classes->setCurrentRow(2);
    f.stroke(QPoint(30, 20), QPoint(36, 20));
    const QImage painted = f.view->labelLayer.copy();
    QVERIFY(project->sampleCount > 0);
    QCOMPARE(project->labelImage(0).pixelIndex(8, 4), 1);
    QCOMPARE(project->labelImage(0).pixelIndex(33, 20), 2);
    // A stroke of a class recomputes that class; the first class erases, so it recomputes all others.
    QCOMPARE(stats.count(), 2);
    QCOMPARE(stats.at(0).first().toString(), QStringLiteral("A"));
    QCOMPARE(stats.at(1).first().toString(), QStringLiteral("B"));
    f.classes->setCurrentRow(0);
    // This stroke passes over background alone, yet A and B are both recomputed, which raises the
    // count from 2 to 4. The order follows the class list.
    f.stroke(QPoint(2, 28), QPoint(3, 28));
    QCOMPARE(stats.count(), 4);
    QCOMPARE(stats.at(2).first().toString(), QStringLiteral("A"));
    QCOMPARE(stats.at(3).first().toString(), QStringLiteral("B"));
    // Takes back the erasing stroke, so that the clear below is the newest step and one undo leads
    // back to the painted labels.
    f.actions->on_actionUndoLastStroke_triggered();

    f.actions->on_actionClearCurrentImageLabels_triggered();
    QCOMPARE(project->labelImage(0).pixelIndex(8, 4), 0);
    f.actions->on_actionUndoLastStroke_triggered();
    QCOMPARE(indices(f.view->labelLayer), indices(painted));
    QCOMPARE(indices(project->labelImage(0)), indices(painted));

    // Through the project file and back.
    const QString file = f.dir.path() + QStringLiteral("/labels.vexa");
    // Writing returns 0 on success. Reading gets the same number as writing did.
    QCOMPARE(project->writeFile(file, 0x1234), 0);
    int result = -1;
    QString message;
    // The pointer is declared after the fixture, so the reopened project is destroyed before the
    // workbench it was given.
    std::unique_ptr<VexaProject> reopened(VexaProject::readFile(file, 0x1234, f.bench.get(), &result, &message));
    QVERIFY2(reopened, qPrintable(message));
    QCOMPARE(indices(reopened->labelImage(0)), indices(painted));
}

// The action swaps the layer on show with the one shown before it, so calling it twice returns to
// the start: 1, 0, 1, 0. With layer 0 the view holds a null label picture.
void TestViewActions::previousLabelLayerSwapsBack()
{
    SCENES(f);
    f.makeProject(2);
    f.images->imageList()->setCurrentRow(0);
    QCOMPARE(f.actions->labelLayerShown, 1);
    f.actions->on_actionViewLabelsNone_triggered();
    QCOMPARE(f.actions->labelLayerShown, 0);
    QVERIFY(f.view->labelLayer.isNull());
    f.actions->on_actionPreviousLabelLayer_triggered();
    QCOMPARE(f.actions->labelLayerShown, 1);
    f.actions->on_actionPreviousLabelLayer_triggered();
    QCOMPARE(f.actions->labelLayerShown, 0);
    // Decisions without a classifier fall back to the labels.
    f.actions->on_actionViewLabelsDecisions_triggered();
    // The fallback changes the layer number itself, in the actions and in the view alike, so both
    // agree on what is on show.
    QCOMPARE(f.actions->labelLayerShown, 1);
    QVERIFY(!f.view->labelLayer.isNull());
    QCOMPARE(f.view->labelLayerShown, 1);
}

// The limit is inclusive: 91 is quiet, 90 warns. The test calls the timer's slot by hand instead
// of waiting, which makes each change of icon predictable.
void TestViewActions::alphaWarningBlinksAtNinetyAndBelow()
{
    ViewFixture f;
    VexaViewActions &a = *f.actions;
    a.setAlpha(91);
    QVERIFY(!a.alphaWarningTimer->isActive());
    a.setAlpha(90);
    QVERIFY(a.alphaWarningTimer->isActive());
    QCOMPARE(a.alphaWarningTimer->interval(), 500);
    QCOMPARE(a.alpha, 90);
    // QIcon has no comparison operator, so the icons are told apart by their cache keys, which
    // copies of one icon share.
    const qint64 normal = a.alphaIcon.cacheKey();
    f.alphaButton->setIcon(a.alphaIcon);
    a.alphaWarningTimer_triggered();
    QCOMPARE(f.alphaButton->icon().cacheKey(), a.alphaSmallIcon.cacheKey());
    a.alphaWarningTimer_triggered();
    QCOMPARE(f.alphaButton->icon().cacheKey(), normal);
    // A third tick leaves the small icon on the button, so the next lines show that going back to
    // 91 also restores the normal icon and does not merely stop the timer.
    a.alphaWarningTimer_triggered();
    a.setAlpha(91);
    QVERIFY(!a.alphaWarningTimer->isActive());
    QCOMPARE(f.alphaButton->icon().cacheKey(), normal);

    // The class rule looks at the most opaque class colour.
    auto *project = new VexaProject(14, f.bench.get());
    project->addClass(QStringLiteral("A"), QColor(255, 0, 0));
    project->addClass(QStringLiteral("B"), QColor(0, 0, 255));
    f.bench->replaceProject(project);
    for (const QString &name : project->classNames)
        f.classes->addItem(name);
    f.classes->setCurrentRow(1);
    // Row 1 is class A. Its alpha drops to 20, but the other classes are still more opaque than
    // 90, so no warning starts.
    a.setCurrentClassAlpha(20);
    QCOMPARE(project->classColors.at(1).alpha(), 20);
    QVERIFY(!a.alphaWarningTimer->isActive());
    // The other classes go down to 80. After A is set to 30 below, the highest alpha is 80, within
    // the limit of 90, and the warning starts.
    for (int i = 0; i < project->classColors.size(); ++i) {
        QColor c = project->classColors.at(i);
        c.setAlpha(i == 1 ? 20 : 80);
        project->setClassColor(project->classNames.at(i), c);
    }
    a.setCurrentClassAlpha(30);
    QVERIFY(a.alphaWarningTimer->isActive());

    // The label layer leaves the background entry alone; without labels every entry follows.
    a.setLabelLayerShown(1);
    a.updateAlphaSliders();
    QCOMPARE(f.view->firstAlphaIndex, 1);
    a.setLabelLayerShown(0);
    a.updateAlphaSliders();
    QCOMPARE(f.view->firstAlphaIndex, 0);
}

void TestViewActions::statusTexts_data()
{
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("labInd");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("text");
    const QString head = QStringLiteral("col:1 row:1 band:1 wavelength:400.5[nm]");
    const QString plain = head + QStringLiteral(" val:0.25");
    QTest::newRow("0 none") << 0 << 0 << QString() << plain;
    QTest::newRow("1 labels") << 1 << 2 << QStringLiteral("B") << plain + QStringLiteral(" label:2 'B'");
    // The label number is looked up by the class name: "X" is no class of the project, so the text
    // says -1 and not the 2 passed in.
    QTest::newRow("1 labels, unknown name") << 1 << 2 << QStringLiteral("X") << plain + QStringLiteral(" label:-1 'X'");
    // Here the index is printed as it was passed, even though class A is number 1.
    QTest::newRow("2 decisions without classifier")
        << 2 << 7 << QStringLiteral("A") << plain + QStringLiteral(" decision:7 'A'");
    QTest::newRow("3 object labels") << 3 << 1 << QStringLiteral("A") << plain + QStringLiteral(" object label:1 'A'");
    // In the errors layer index 2 stands for a correct label and index 1 for a wrong one.
    QTest::newRow("4 errors") << 4 << 2 << QStringLiteral("A") << plain + QStringLiteral(" correct label: 'A'");
    QTest::newRow("4 errors, error") << 4 << 1 << QStringLiteral("B") << plain + QStringLiteral(" error label: 'B'");
    // Without a regression cube the whole text is empty, position included.
    QTest::newRow("5 regression without cube") << 5 << 1 << QString() << QString();
    QTest::newRow("6 no algorithm") << 6 << 0 << QString() << QStringLiteral("col:1 row:1");
    QTest::newRow("7 no region") << 7 << 0 << QString() << plain;
    // An empty region name prints as "?". The region's column and row are printed as stored,
    // without the 1 that is added to the cursor position.
    QTest::newRow("7 unnamed region") << 7 << 1 << QString()
                                      << plain + QStringLiteral("  Region ?: c:3 r:4 w:5 h:6 class:2 (B)");
}

void TestViewActions::statusTexts()
{
    QFETCH(int, layer);
    QFETCH(int, labInd);
    QFETCH(QString, className);
    QFETCH(QString, text);
    ViewFixture f;
    auto *project = new VexaProject(14, f.bench.get());
    project->addClass(QStringLiteral("A"), QColor(255, 0, 0));
    project->addClass(QStringLiteral("B"), QColor(0, 0, 255));
    f.bench->replaceProject(project);
    QVector<double> wavelengths{400.5, 450.5, 500.5};
    // No cube is read. Three wavelengths and a value of 0.25 for band 0 are put straight into the
    // plot, which gives the "wavelength:400.5[nm] val:0.25" of the expected texts.
    f.plot->setBandInfo(3, &wavelengths);
    (*f.plot->currentSpectrum)[0] = 0.25;
    f.actions->currentBand = 0;
    f.actions->setLabelLayerShown(layer);
    QStringList names{QString()}, notes{QString()};
    // Layer 7 takes its text from the region under the cursor and not from the label index. The
    // region gets number 1, column 3, row 4, size 5 x 6 and class 2; a hovered index of -1 means
    // no region.
    if (layer == 7) {
        f.view->setObjLabCount(1, &names, &notes);
        f.view->setObjLab(0, 1, 3, 4, 5, 6, 2);
        f.view->hoveredObjLab = labInd == 1 ? 0 : -1;
    }
    QCOMPARE(f.actions->statusText(0, 0, labInd, className, QString()), text);
    // Extra text is appended unchanged. Rows that expect an empty text leave this check out.
    if (!text.isEmpty())
        QCOMPARE(f.actions->statusText(0, 0, labInd, className, QStringLiteral(" x")), text + QStringLiteral(" x"));
}

// The plain table has a tab between its columns and a newline after each row, and stays a heading
// alone when there are no classes. In the HTML form a class name is escaped, so "a<b" cannot open
// a tag.
void TestViewActions::classTableTexts()
{
    const QStringList names{QStringLiteral("Unknown"), QStringLiteral("A")};
    const QVector<QColor> colors{QColor(128, 128, 128), QColor(255, 0, 0)};
    QCOMPARE(VexaViewActions::classTableText(names, colors),
             QStringLiteral("Class\tColor\nUnknown\t#808080\nA\t#ff0000\n"));
    QCOMPARE(VexaViewActions::classTableText({}, {}), QStringLiteral("Class\tColor\n"));
    const QString html = VexaViewActions::classTableHtml({QStringLiteral("a<b")}, {QColor(0, 0, 255)});
    QVERIFY(html.contains(QStringLiteral(">a&lt;b</td>")));
    QVERIFY(html.contains(QStringLiteral("background: #0000ff;")));
    QVERIFY(html.endsWith(QStringLiteral("</table></body></html>")));
}

void TestViewActions::percentileDialog()
{
    ViewFixture f;
    auto *project = new VexaProject(14, f.bench.get());
    f.bench->replaceProject(project);
    QSignalSpy log(f.bench.get(), &VexaWorkbench::messageDisplayed);
    // Sets up the reply for the next prompt. Zero lies outside the range, so the action logs a
    // message and the project keeps its 0.01.
    f.prompts.answer(0.0);
    f.actions->on_actionAutoStretchSetLimits_triggered();
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).first().toString(), QStringLiteral("Percentile limit for auto-stretch out of range (0,0.4>"));
    QCOMPARE(project->autoStretchFraction, 0.01f);
    // The upper end belongs to the range, so 0.4 is taken over.
    f.prompts.answer(0.4);
    f.actions->on_actionAutoStretchSetLimits_triggered();
    QCOMPARE(project->autoStretchFraction, 0.4f);
    QCOMPARE(f.prompts.questions().last().text, QStringLiteral("Set percentile (0,0.4>"));
    // The menu slider's position 0 switches the stretch on with percentile 0, which the dialog refuses.
    f.autoStretch->setChecked(false);
    f.actions->autoStretchPercentileChanged(0);
    QCOMPARE(project->autoStretchFraction, 0.0f);
    QVERIFY(project->autoStretch);
    // A range dragged in the plot is the user's: the stretch goes off.
    f.actions->setDisplayValuesFromSpectralPlot(10, 20);
    QVERIFY(!f.autoStretch->isChecked());
    QVERIFY(!project->autoStretch);
    QCOMPARE(project->displayMax, 20.0f);
}

void TestViewActions::imageListPseudoItem()
{
    VexaImageListWidget list;
    list.show();
    // The pseudo item lives in a list widget of its own, so selecting it does not clear the image
    // list by itself; the checks further down cover that exclusion in both directions.
    QListWidget *pseudo = list.acquisitionList();
    QVERIFY(pseudo->isHidden());
    QCOMPARE(pseudo->item(0)->text(), QStringLiteral("Live acquisition (belt)"));
    QCOMPARE(list.pseudoItem, 17);
    QVERIFY(pseudo->item(0)->data(VexaImageListWidget::PseudoItemRole).toBool());
    QCOMPARE(list.size(), QSize(500, 490));

    // Item 20 changes the text to the scan in memory, and item 19 leaves that text as it is.
    list.setAcquisitionItem(20);
    QCOMPARE(pseudo->item(0)->text(), QStringLiteral("Scan in memory"));
    list.setAcquisitionItem(19);
    QCOMPARE(pseudo->item(0)->text(), QStringLiteral("Scan in memory"));

    auto *grid = list.findChild<QGridLayout *>(QStringLiteral("gridLayout"));
    QVERIFY(grid);
    // The layout's count shows whether the list is really placed in the grid. Showing it twice
    // must add it once, and hiding it must bring the count back to this number.
    const int items = grid->count();
    list.setAcquisitionItemVisible(true);
    list.setAcquisitionItemVisible(true);
    QCOMPARE(grid->count(), items + 1);
    QVERIFY(!pseudo->isHidden());
    // The height is limited to one line of text plus 3 pixels.
    QCOMPARE(pseudo->maximumHeight(), QFontMetrics(pseudo->font()).height() + 3);

    list.imageList()->addItem(QStringLiteral("a"));
    list.imageList()->addItem(QStringLiteral("b"));
    list.imageList()->item(1)->setSelected(true);
    // Item 19 was set last, and when selected it counts as live acquisition. Item 20, set further
    // down, counts as the scan in memory instead.
    list.setAcquisitionItemSelected();
    QVERIFY(list.imageList()->selectedItems().isEmpty());
    QVERIFY(list.isLiveAcquisitionSelected());
    list.imageList()->item(0)->setSelected(true);
    QVERIFY(pseudo->selectedItems().isEmpty());
    QVERIFY(!list.isLiveAcquisitionSelected());
    list.setAcquisitionItem(20);
    list.setAcquisitionItemSelected();
    QVERIFY(list.isScanInMemorySelected());
    QVERIFY(!list.isLiveAcquisitionSelected());
    list.setAcquisitionItemEnabled(false);
    QVERIFY(!(pseudo->item(0)->flags() & Qt::ItemIsEnabled));
    list.setAcquisitionItemVisible(false);
    QVERIFY(pseudo->isHidden());
    QCOMPARE(grid->count(), items);
}

// The generated moc file is included because the Q_OBJECT class is defined in a .cpp file. The
// tests below it run as well, since they are declared as slots in the class.
QTEST_MAIN(TestViewActions)
#include "tst_viewactions.moc"

void TestViewActions::overlaysTakeWhatTheirPanelsGive()
{
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    f.images->imageList()->setCurrentRow(0);
    const QImage picture = f.view->imageLayer;

    // Errors: the model side's picture over the image, not editable; without one the labels themselves.
    QImage seen;
    // All pixels are 2, which sets this picture apart from the project's labels when the view's
    // layer is compared.
    QImage errors(picture.size(), QImage::Format_Indexed8);
    errors.fill(2);
    errors.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0)});
    // Stands in for the model side and records the labels it was given. It captures local
    // variables by reference, so it must not be called after this method returns.
    f.actions->classifierErrors = [&](int index, const QImage &labels) {
        seen = labels;
        return index == 0 ? errors : QImage();
    };
    f.actions->setLabelLayerShown(4);
    f.actions->currentImageLabelsChanged();
    QCOMPARE(indices(seen), indices(project->labelImage(0)));
    QCOMPARE(indices(f.view->labelLayer), indices(errors));
    QVERIFY(!f.view->labelsEditable);
    // A null picture means there are no errors to show, and the view falls back to the labels.
    f.actions->classifierErrors = [](int, const QImage &) { return QImage(); };
    f.actions->currentImageContentChanged();
    QCOMPARE(indices(f.view->labelLayer), indices(project->labelImage(0)));

    // Regression without a regressor: the panel's variable and range are asked for, the labels come back.
    int asked = 0;
    // The comma expression counts the call and then returns 0. Both callbacks add to the same
    // counter, so 2 means one question each.
    f.actions->regressionVariable = [&] { return ++asked, 0; };
    f.actions->regressionRange = [&] { return ++asked, qMakePair(0.0f, 1.0f); };
    f.actions->setLabelLayerShown(5);
    f.actions->currentImageLabelsChanged();
    QCOMPARE(asked, 2);
    QCOMPARE(f.actions->labelLayerShown, 1);
    QVERIFY(f.view->labelsEditable);

    // Objects: the segmentation gets the picture; with separation by brush the marks are edited over it.
    project->segmenter->objSep = 2;
    project->segmenter->objDecOutput = VexaObjOutputDecisions;
    QImage marks(picture.size(), QImage::Format_Indexed8);
    // The colour table must come before setPixel, which refuses an index that an indexed picture's
    // table does not contain.
    marks.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255)});
    marks.fill(0);
    marks.setPixel(3, 4, 1);
    project->image(0)->setSeparationImage(marks);
    QSize segmented;
    // Records the size and draws nothing, so the mark at (3, 4) in the view can come only from the
    // separation picture.
    f.actions->segmentImage = [&](QImage &image) { segmented = image.size(); };
    f.actions->setLabelLayerShown(3);
    f.actions->currentImageLabelsChanged();
    QCOMPARE(segmented, picture.size());
    QCOMPARE(f.view->tool, SeparationBrush);
    QVERIFY(f.view->labelsEditable);
    QCOMPARE(f.view->labelLayer.pixelIndex(3, 4), 1);
    // Without separation the segmentation's own picture stays.
    project->segmenter->objSep = 1;
    // This time the callback fills the view itself. The comparison shows that the action does not
    // write another label picture over it.
    f.actions->segmentImage = [&](QImage &image) { f.view->setImageAndLabels(image, errors, {}, 0, false); };
    f.actions->currentImageLabelsChanged();
    QCOMPARE(indices(f.view->labelLayer), indices(errors));
}

void TestViewActions::regionsAndPointsFollowTheRotation()
{
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    f.images->imageList()->setCurrentRow(0);
    VexaImage *image = project->image(0);
    QCOMPARE(QSize(image->width, image->height), QSize(40, 30));
    image->rotation = 90;
    // Six values per region, in unrotated image coordinates: number, column, row, width, height
    // and class. The first is region 7 at (2, 3), 5 x 4 pixels, class 1; the second starts at
    // index 6.
    const qint32 rows[12] = {7, 2, 3, 5, 4, 1, 9, 30, 20, 6, 8, 2};
    image->setObjLab(2, rows, new QStringList{"left", "right"}, new QStringList{QString(), "note"});
    // P1 gets a value for variable 0 and P2 gets none, which covers both forms of the point's text
    // below.
    image->addPointAnnotation(QStringLiteral("P1"), 5, 6)->setValue(0, 1.5f);
    image->addPointAnnotation(QStringLiteral("P2"), 39, 0);

    f.actions->regressionVariable = [] { return 0; };
    // The image was already on show when its rotation, regions and points were set. Going to the
    // other row and back loads it again with them.
    f.images->imageList()->setCurrentRow(1);
    f.images->imageList()->setCurrentRow(0);
    QCOMPARE(f.view->pointAnnCount, 2);
    int col = 0, row = 0;
    // The expected place comes from rotating (5, 6) within the unrotated size of 40 x 30. The
    // point itself keeps its unrotated position.
    rotatePoint(5, 6, 40, 30, 90, &col, &row);
    QCOMPARE(f.view->pointPositions.at(0), QPoint(col, row));
    QCOMPARE(f.view->pointNames.at(0), QStringLiteral("P1:var1=1.5"));
    // A point without a value for the variable says so.
    QCOMPARE(f.view->pointNames.at(1), QStringLiteral("P2:var1=nan"));

    f.actions->setLabelLayerShown(7);
    f.actions->currentImageLabelsChanged();
    QCOMPARE(f.view->objLabCount, 2);
    QCOMPARE(f.view->objLabNames, image->objLabNames);
    for (int i = 0; i < 2; ++i) {
        int id = 0, x = 0, y = 0, w = 0, h = 0, cls = 0;
        f.view->objLabRect(i, id, x, y, w, h, cls);
        int xv = 0, yv = 0, wv = 0, hv = 0;
        // Rotation changes the place and the size of a region, while its number and class must
        // come through unchanged.
        rotateRect(rows[i * 6 + 1], rows[i * 6 + 2], rows[i * 6 + 3], rows[i * 6 + 4], 40, 30, 90, &xv, &yv, &wv, &hv);
        QCOMPARE((QVector<int>{id, x, y, w, h, cls}), (QVector<int>{rows[i * 6], xv, yv, wv, hv, rows[i * 6 + 5]}));
    }
    QCOMPARE(f.view->tool, RegionHover);
}

void TestViewActions::strokesMarkTheImageListEntry()
{
    SCENES(f);
    VexaProject *project = f.makeProject(2);
    QList<int> refreshed;
    // Collects the image index of each refresh request, so the list shows both how many there were
    // and for which image.
    f.actions->refreshListItem = [&](int index) { refreshed << index; };
    f.images->imageList()->setCurrentRow(1);
    QVERIFY(project->currentCube);
    f.root.show();
    f.stroke(QPoint(4, 10), QPoint(30, 10));
    QVERIFY(project->imageSampleCount(1) > 0);
    // One stroke asks for one refresh of the painted image, the second in the list. Undo and clear
    // below add one each, because both change the labels too.
    QCOMPARE(refreshed, QList<int>{1});
    f.actions->on_actionUndoLastStroke_triggered();
    f.actions->on_actionClearCurrentImageLabels_triggered();
    QCOMPARE(refreshed, (QList<int>{1, 1, 1}));
}
