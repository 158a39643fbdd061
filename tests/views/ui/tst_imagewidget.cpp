/*
 * Drives an image view widget with synthetic mouse and wheel events and checks what comes back:
 * the edited label image, the emitted signals, public state such as the current tool and zoom, and
 * the painted pixels. Small helpers build flat pictures and indexed label images and deliver
 * events synchronously, so a test can inspect the result straight after each call. Tests share no
 * fixture: each builds its own widget, loads an image, picks a tool, plays a gesture and compares.
 * Where a function has a partner ending in _data, that partner supplies the rows and the function
 * runs once per row. One test compares the blending with a Python script, and another writes a
 * picture under the build directory.
 */
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// RGB32 pixels are opaque, so these pictures hide the backdrop. Tests about transparency build an
// ARGB32 image instead.
QImage rgbImage(int w, int h, QRgb color = qRgb(40, 80, 120))
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// In an Indexed8 image a pixel holds a class number and the table gives its colour, so tests read
// results with pixelIndex rather than pixel. All 256 entries are filled, because setPixel and
// color need an index inside the table. The entries are opaque and differ from one another: entry
// 1 is (1, 254, 0).
QImage labelImage(int w, int h, uchar fill = 0)
{
    QImage labels(w, h, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table.append(qRgba(i, 255 - i, i / 2, 255));
    labels.setColorTable(table);
    labels.fill(fill);
    return labels;
}

// sendEvent runs the widget's handler before it returns, so no event loop has to spin and the
// widget need not be shown. The position is passed on as given, even outside the widget, which the
// tests use for releases beyond the edge.
void mouse(QWidget *w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos.toPoint()), button, buttons, mods);
    QApplication::sendEvent(w, &event);
}

void press(QWidget *w, QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    mouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
}

void drag(QWidget *w, QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A move is caused by no button, so the held left button appears only in the button state.
    // That state is the sole difference between this and hover.
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, mods);
}

void hover(QWidget *w, QPointF pos)
{
    mouse(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton);
}

void release(QWidget *w, QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The button state describes the moment after the event, so the released button is named as
    // the cause but is no longer among those held.
    mouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
}

// The delta is in eighths of a degree, so 120 is one notch of an ordinary wheel. The pixel delta
// stays empty, leaving the vertical angle as the only movement the widget can read.
void wheel(QWidget *w, QPointF pos, int delta, Qt::KeyboardModifiers mods)
{
    QWheelEvent event(pos, w->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

QString screenshotPath(const QString &name)
{
    // mkpath also succeeds when the directory already exists, so repeated runs can call this
    // freely.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    return QStringLiteral(VEXA_BINARY_DIR "/screenshots/%1.png").arg(name);
}

} // namespace

// Qt Test runs the private slots in the order declared here, after initTestCase. It pairs a slot
// with its _data slot by name, so both must be renamed together.
class TestImageWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void clickPaintsDiscAtRoundedPoint_data();
    void clickPaintsDiscAtRoundedPoint();
    void shiftErases_data();
    void shiftErases();
    void maskBrushCodes();
    void finishStrokeFromOutside();
    void strokeOutsideEditableLayerDoesNothing();
    void wheelZoom_data();
    void wheelZoom();
    void wheelKeepsPointUnderPointer();
    void shiftWheelAsksForBands();
    void positionReports_data();
    void positionReports();
    void composesLikeAlphaComposite();
    void colourTables();
    void regionSizeThreshold_data();
    void regionSizeThreshold();
    void nextRegionName_data();
    void nextRegionName();
    void regionRenaming();
    void regionHover_data();
    void regionHover();
    void rectangleStaysInsideImage();
    void pointDragReportsPosition();
    void previewAsksForCube();
    void sessionRectangle();
    void viewWindow();
    void objectBoxes();
    void screenshot();
};

void TestImageWidget::initTestCase()
{
    // The region signal carries the view's own table and lists.
    qRegisterMetaType<int *>("int*");
    // QSignalSpy keeps signal arguments as QVariant, which requires their types to be known by
    // name. Registering here puts that in place before any test creates a spy.
    qRegisterMetaType<QStringList *>("QStringList*");
}

// The label point is the widget position divided by the zoom, with halves rounded up: at zoom 2,
// 15 / 2 = 7.5 gives 8 and 21 / 2 = 10.5 gives 11. At zoom 0.5, (6, 7) becomes (12, 14). Position
// reports truncate instead, see positionReports_data.
void TestImageWidget::clickPaintsDiscAtRoundedPoint_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("widgetPos");
    QTest::addColumn<QPoint>("labelPoint");
    QTest::addColumn<int>("brush");
    QTest::newRow("zoom 1") << 1.0 << QPointF(10, 12) << QPoint(10, 12) << 4;
    QTest::newRow("zoom 2, halves round up") << 2.0 << QPointF(15, 21) << QPoint(8, 11) << 4;
    QTest::newRow("zoom 0.5") << 0.5 << QPointF(6, 7) << QPoint(12, 14) << 9;
}

// A press and release on one spot must paint a full disc even though no move comes between them.
// Class 2 is selected on a layer of zeros, so any pixel with index 2 comes from this click.
void TestImageWidget::clickPaintsDiscAtRoundedPoint()
{
    QFETCH(double, zoom);
    QFETCH(QPointF, widgetPos);
    QFETCH(QPoint, labelPoint);
    QFETCH(int, brush);
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(32, 32), labelImage(32, 32), {"bg", "leaf", "stem"}, 2, true);
    view.setBrushSize(brush);
    view.setScale(zoom);

    QStringList order;
    QString finishedClass;
    connect(&view, &VexaImageWidget::labelStrokeFinished, this, [&](QString name) {
        order << "finished";
        finishedClass = name;
    });
    // The finish signal comes first, and the image handed to the undo list already holds the
    // stroke. A failed QCOMPARE in here leaves only the lambda, so the test body carries on,
    // although the failure is recorded.
    connect(&view, &VexaImageWidget::addLabelImageToUndoList, this, [&](QImage &labels) {
        order << "undo";
        QCOMPARE(labels.pixelIndex(labelPoint.x(), labelPoint.y()), 2);
    });
    press(&view, widgetPos);
    release(&view, widgetPos);
    QCOMPARE(order, (QStringList{"finished", "undo"}));
    QCOMPARE(finishedClass, QStringLiteral("stem"));
    QVERIFY(view.labelsModified);

    // Every painted pixel lies within the brush radius of the label point, every pixel well inside is painted,
    // and the painted pixels are centred on it.
    const QImage labels = view.labelImage();
    // A pixel is judged by its centre, hence the added 0.5, while the label point is a corner
    // between pixels. The margin of 0.75 is just over half a pixel diagonal, so pixels cut by the
    // rim may go either way. For brush 4 the radius is 2: centres up to 1.25 away must be painted,
    // those beyond 2.75 must not.
    const double r = brush / 2.0;
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < labels.height(); ++y) {
        for (int x = 0; x < labels.width(); ++x) {
            const double d = std::hypot(x + 0.5 - labelPoint.x(), y + 0.5 - labelPoint.y());
            const bool painted = labels.pixelIndex(x, y) == 2;
            if (d <= r - 0.75)
                QVERIFY2(painted, qPrintable(QStringLiteral("hole at %1,%2").arg(x).arg(y)));
            if (d > r + 0.75)
                QVERIFY2(!painted, qPrintable(QStringLiteral("stray at %1,%2").arg(x).arg(y)));
            if (painted) {
                sx += x + 0.5;
                sy += y + 0.5;
                ++count;
            }
        }
    }
    // Guards the two divisions below. The mean of the painted centres then catches a disc shifted
    // to one side, which the rim margins alone could let through.
    QVERIFY(count > 0);
    QVERIFY(std::abs(sx / count - labelPoint.x()) < 0.5);
    QVERIFY(std::abs(sy / count - labelPoint.y()) < 0.5);
    // The stroke layer is left cleared for the next stroke.
    QCOMPARE(view.strokeLayer.pixelIndex(labelPoint.x(), labelPoint.y()), 1);
}

// Each brush announces the end of its stroke with its own signal. The row names the expected one
// as text, matching what the lambdas in the test append.
void TestImageWidget::shiftErases_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("endSignal");
    QTest::newRow("label brush") << int(LabelBrush) << "labelStrokeFinished";
    QTest::newRow("separation brush") << int(SeparationBrush) << "sepLabelStrokeFinished";
    QTest::newRow("mask brush") << int(MaskBrush) << "maskStrokeFinished";
}

// The layer starts filled with 3 and class 1 is selected, so a result of 0 can only mean that
// Shift erased, not that the chosen class was painted.
void TestImageWidget::shiftErases()
{
    QFETCH(int, tool);
    QFETCH(QString, endSignal);
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(40, 20), labelImage(40, 20, 3), {"a", "b", "c", "d"}, 1, true);
    view.tool = VexaImageTool(tool);
    // Both sizes are set so that the width is 3 whichever of them the row's tool uses.
    view.setBrushSize(3);
    view.setMaskBrushSize(3);
    QStringList ends;
    connect(&view, &VexaImageWidget::labelStrokeFinished, this, [&]() { ends << "labelStrokeFinished"; });
    connect(&view, &VexaImageWidget::sepLabelStrokeFinished, this, [&]() { ends << "sepLabelStrokeFinished"; });
    connect(&view, &VexaImageWidget::maskStrokeFinished, this, [&]() { ends << "maskStrokeFinished"; });
    press(&view, QPointF(5, 10), Qt::ShiftModifier);
    // The moves land three columns apart, at 6, 9 and so on up to 30. As every column from 5 to 30
    // is checked below, the view has to join successive positions into a line.
    for (int x = 6; x <= 30; x += 3)
        drag(&view, QPointF(x, 10), Qt::ShiftModifier);
    release(&view, QPointF(30, 10), Qt::ShiftModifier);
    // Comparing the whole list also proves that the other two brushes' signals stayed silent and
    // that this one came exactly once.
    QCOMPARE(ends, QStringList{endSignal});
    const QImage labels = view.labelImage();
    for (int x = 5; x <= 30; ++x)
        QCOMPARE(labels.pixelIndex(x, 10), 0);
    // These two pixels lie eight rows above the stroke and five columns past its end, so they must
    // keep their old value.
    QCOMPARE(labels.pixelIndex(5, 2), 3);
    QCOMPARE(labels.pixelIndex(35, 10), 3);
}

// The mask brush combines its mark with what lies underneath: background 0 becomes 1 and object 2
// becomes 3. Erasing takes both to 0, so the 2 that was under the stroke does not come back. The
// left half starts as 0 and the right half as 2 to cover both cases.
void TestImageWidget::maskBrushCodes()
{
    VexaImageWidget view;
    QImage labels = labelImage(20, 10, 0);
    for (int x = 10; x < 20; ++x)
        for (int y = 0; y < 10; ++y)
            labels.setPixel(x, y, 2);
    view.setImageAndLabels(rgbImage(20, 10), labels, {}, 0, true);
    view.tool = MaskBrush;
    view.setMaskBrushSize(3);
    QSignalSpy starting(&view, &VexaImageWidget::maskStrokeStarting);
    press(&view, QPointF(3, 5));
    // One segment crosses the border at column 10, so the code has to be chosen pixel by pixel and
    // not once per stroke.
    drag(&view, QPointF(16, 5));
    release(&view, QPointF(16, 5));
    QCOMPARE(starting.count(), 1);
    QCOMPARE(view.labelImage().pixelIndex(4, 5), 1);
    QCOMPARE(view.labelImage().pixelIndex(14, 5), 3);
    // Five rows above the stroke the object pixel keeps its plain 2.
    QCOMPARE(view.labelImage().pixelIndex(14, 0), 2);
    press(&view, QPointF(3, 5), Qt::ShiftModifier);
    drag(&view, QPointF(16, 5), Qt::ShiftModifier);
    release(&view, QPointF(16, 5), Qt::ShiftModifier);
    QCOMPARE(view.labelImage().pixelIndex(4, 5), 0);
    QCOMPARE(view.labelImage().pixelIndex(14, 5), 0);
}

// A stroke can be ended by a call instead of a mouse release, and both signals must then come
// exactly once, just as after a normal release.
void TestImageWidget::finishStrokeFromOutside()
{
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(30, 30), labelImage(30, 30), {"a", "b"}, 1, true);
    view.setBrushSize(2);
    QSignalSpy finished(&view, &VexaImageWidget::labelStrokeFinished);
    QSignalSpy undo(&view, &VexaImageWidget::addLabelImageToUndoList);
    press(&view, QPointF(5, 5));
    drag(&view, QPointF(20, 5));
    QVERIFY(view.strokeActive);
    // The caller leaves the layer in the middle of a stroke: it ends at the last pointer position.
    view.finishStroke();
    QVERIFY(!view.strokeActive);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(undo.count(), 1);
    // The disc is centred on x = 20, so with brush size 2 column 19 belongs to it.
    QCOMPARE(view.labelImage().pixelIndex(19, 5), 1);
    // With no stroke active a second call does nothing. The late release, which still arrives once
    // the user lets go, is ignored too: the count stays 1 and no segment is drawn on to x = 25.
    view.finishStroke();
    QCOMPARE(finished.count(), 1);
    release(&view, QPointF(25, 5));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(view.labelImage().pixelIndex(25, 5), 0);
}

// The last argument of setImageAndLabels says whether the labels may be edited. With false, a
// click leaves the pixels alone, emits no finish signal and does not set labelsModified.
void TestImageWidget::strokeOutsideEditableLayerDoesNothing()
{
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(20, 20), labelImage(20, 20), {"a", "b"}, 1, false);
    QSignalSpy finished(&view, &VexaImageWidget::labelStrokeFinished);
    press(&view, QPointF(5, 5));
    release(&view, QPointF(5, 5));
    QCOMPARE(finished.count(), 0);
    QCOMPARE(view.labelImage().pixelIndex(5, 5), 0);
    QVERIFY(!view.labelsModified);

    // A release outside the widget ends the stroke without a last segment.
    view.labelsEditable = true;
    press(&view, QPointF(5, 5));
    // At zoom 1 the widget is 20 wide, so x = 50 lies outside. The disc from the press stays,
    // while column 15, which a joining segment would have crossed, remains 0.
    release(&view, QPointF(50, 5));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(view.labelImage().pixelIndex(5, 5), 1);
    QCOMPARE(view.labelImage().pixelIndex(15, 5), 0);
}

// A notch forward multiplies the zoom by 1.2 and a notch back by 0.8, so the two do not cancel:
// 1.2 * 0.8 = 0.96. A single event may hold several notches, 240 giving 1.2 * 1.2 = 1.44, while
// 119 is short of one and changes nothing.
void TestImageWidget::wheelZoom_data()
{
    QTest::addColumn<QVector<int>>("deltas");
    QTest::addColumn<double>("zoom");
    QTest::newRow("under a notch") << QVector<int>{119} << 1.0;
    QTest::newRow("two forward") << QVector<int>{240} << 1.44;
    QTest::newRow("two backward") << QVector<int>{-240} << 0.64;
    QTest::newRow("one forward one back") << QVector<int>{120, -120} << 0.96;
}

// The widget takes the size of the zoomed image, rounded to the nearest pixel: 144 x 72 at zoom
// 1.44. The dashed pen gets thinner as the zoom grows, so that its width times the zoom stays 2.
void TestImageWidget::wheelZoom()
{
    QFETCH(QVector<int>, deltas);
    QFETCH(double, zoom);
    VexaImageWidget view;
    view.setImage(rgbImage(100, 50));
    for (int d : deltas)
        wheel(&view, QPointF(10, 10), d, Qt::ControlModifier);
    QVERIFY(std::abs(view.zoom - zoom) < 1e-12);
    QCOMPARE(view.size(), QSize(int(std::floor(100 * zoom + 0.5)), int(std::floor(50 * zoom + 0.5))));
    QVERIFY(std::abs(view.dashedPen.widthF() - 2.0 / zoom) < 1e-9);

    // The window's zoom actions.
    view.setScale(1.0);
    // Relative scaling multiplies the current zoom: 1.25 * 0.75 = 0.9375. The 100 x 50 image then
    // measures 93.75 x 46.875, which rounds to 94 x 47.
    view.setScaleRelative(1.25);
    view.setScaleRelative(0.75);
    QVERIFY(std::abs(view.zoom - 0.9375) < 1e-12);
    QCOMPARE(view.size(), QSize(94, 47));
}

// Zooming inside a scroll area has to move the scroll bars by as much as the image grew to the
// left of and above the pointer, so the same image point stays under it.
void TestImageWidget::wheelKeepsPointUnderPointer()
{
    QScrollArea area;
    area.resize(200, 200);
    // setWidget below hands ownership to the scroll area, so the view lives on the heap and is not
    // deleted here.
    auto *view = new VexaImageWidget(&area, nullptr);
    view->setImage(rgbImage(400, 400));
    area.setWidget(view);
    area.show();
    // The scroll ranges depend on the laid-out viewport. Without a shown window, the values set
    // next could be cut back to an empty range.
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.horizontalScrollBar()->setValue(50);
    area.verticalScrollBar()->setValue(30);
    wheel(view, QPointF(100, 150), 120, Qt::ControlModifier);
    QCOMPARE(view->size(), QSize(480, 480));
    // The same floating-point steps are spelled out on purpose. In doubles 1.2 - 1.0 falls just
    // below 0.2, so 100 times it truncates to 19 and not 20, and 150 times it to 29 and not 30.
    // Writing 0.2 here would shift the expected values by one.
    const double grown = 1.0 * std::pow(1.2, 1) - 1.0;
    QCOMPARE(area.horizontalScrollBar()->value(), 50 + int(100 / 1.0 * grown));
    QCOMPARE(area.verticalScrollBar()->value(), 30 + int(150 / 1.0 * grown));
}

// With Shift the wheel leaves the zoom alone and asks for other bands. Several notches in one
// event give a single signal with the signed count: -360 / 120 = -3.
void TestImageWidget::shiftWheelAsksForBands()
{
    VexaImageWidget view;
    view.setImage(rgbImage(10, 10));
    QSignalSpy bands(&view, &VexaImageWidget::bandUpdateRequested);
    wheel(&view, QPointF(3, 3), -360, Qt::ShiftModifier);
    QCOMPARE(bands.count(), 1);
    QCOMPARE(bands.at(0).at(0).toInt(), -3);
    QCOMPARE(view.zoom, 1.0);
}

// The reported column is cut off, not rounded: 5 / 2 = 2.5 gives 2. Label 3 lies past the three
// class names and so reads as unseen. The mask brush explains its codes 0, 2 and 3. With the
// separation brush the value comes from the object ids, while the text follows the label layer, so
// value 0 can go with a separation label.
void TestImageWidget::positionReports_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<int>("labelValue");
    QTest::addColumn<bool>("objectIds");
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("class name, truncated at zoom 2")
        << int(LabelBrush) << 2.0 << QPointF(5, 5) << 1 << false << 2 << 1 << "leaf";
    QTest::newRow("unseen") << int(LabelBrush) << 1.0 << QPointF(3, 3) << 3 << false << 3 << 3 << "Unseen in training";
    QTest::newRow("mask painted") << int(MaskBrush) << 1.0 << QPointF(3, 3) << 3 << false << 3 << 3 << "mask (painted)";
    QTest::newRow("mask object") << int(MaskBrush) << 1.0 << QPointF(3, 3) << 2 << false << 3 << 2 << "mask (object)";
    QTest::newRow("mask background") << int(MaskBrush) << 1.0 << QPointF(3, 3) << 0 << false << 3 << 0 << "background";
    QTest::newRow("separation mark over object 0")
        << int(SeparationBrush) << 1.0 << QPointF(3, 3) << 1 << true << 3 << 0 << "separation label";
    QTest::newRow("separation over background")
        << int(SeparationBrush) << 1.0 << QPointF(3, 3) << 0 << true << 3 << 0 << "background";
}

void TestImageWidget::positionReports()
{
    QFETCH(int, tool);
    QFETCH(double, zoom);
    QFETCH(QPointF, pos);
    QFETCH(int, labelValue);
    QFETCH(bool, objectIds);
    QFETCH(int, col);
    QFETCH(int, value);
    QFETCH(QString, text);
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(8, 8), labelImage(8, 8, uchar(labelValue)), {"bg", "leaf", "stem"}, 0, true);
    // The id image is passed as a bare pointer with its dimensions, so it needs one int for each
    // of the 8 * 8 = 64 pixels.
    std::vector<int> ids(64, 0);
    if (objectIds)
        view.setObjectIdImage(ids.data(), 8, 8);
    view.objectLayer = labelImage(8, 8, 0);
    view.tool = VexaImageTool(tool);
    view.setScale(zoom);
    QSignalSpy spy(&view, &VexaImageWidget::positionChanged);
    hover(&view, pos);
    // One move gives one report. Argument 0 is the column, 2 the value and 3 the text.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), col);
    QCOMPARE(spy.at(0).at(2).toInt(), value);
    QCOMPARE(spy.at(0).at(3).toString(), text);
}

void TestImageWidget::composesLikeAlphaComposite()
{
    // Transparent and half transparent picture pixels show the backdrop (red under the toolkit's yellow cross
    // pattern); label entries are opaque, half transparent and fully transparent.
    const int w = 19, h = 13;
    // Three vertical bands carry alpha 0, 128 and 255. The factors keep the channels within a
    // byte: 18 * 13 = 234 and 12 * 19 = 228.
    QImage picture(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgba(x * 13, y * 19, 200, x < 6 ? 0 : (x < 12 ? 128 : 255)));
    QImage labels(w, h, QImage::Format_Indexed8);
    labels.setColorTable({qRgba(0, 0, 0, 0), qRgba(255, 0, 255, 255), qRgba(0, 255, 0, 128), qRgba(10, 20, 30, 60)});
    // Along a row the index runs through all four entries every four columns. Each alpha band is
    // at least six wide, so every label opacity meets every picture opacity.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            labels.setPixel(x, y, uint((x + 2 * y) % 4));

    VexaImageWidget view;
    view.setImageAndLabels(picture, labels, {"a", "b", "c", "d"}, 0, false);
    // RGB32 drops the alpha of the grab, because the comparison concerns final colours only.
    const QImage grabbed = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(grabbed.size(), QSize(w, h));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(picture.save(dir.filePath("picture.png")));
    QVERIFY(labels.save(dir.filePath("labels.png")));
    QVERIFY(grabbed.save(dir.filePath("grabbed.png")));
    // The script lays the picture over the backdrop and the labels over both, in that order. Its
    // backdrop is yellow where x % 8 is 4 or y % 8 is 3 and red elsewhere. A channel may differ by
    // up to 2, since two blending implementations can round differently. The exit status carries
    // the verdict and the printed line names the worst pixel.
    const char *script = R"(
import sys
from PIL import Image
d = sys.argv[1]
pic = Image.open(d + '/picture.png').convert('RGBA')
lab = Image.open(d + '/labels.png').convert('RGBA')
got = Image.open(d + '/grabbed.png').convert('RGB')
w, h = pic.size
back = Image.new('RGBA', (w, h), (255, 0, 0, 255))
px = back.load()
for y in range(h):
    for x in range(w):
        if x % 8 == 4 or y % 8 == 3:
            px[x, y] = (255, 255, 0, 255)
want = Image.alpha_composite(Image.alpha_composite(back, pic), lab).convert('RGB')
worst = 0
for y in range(h):
    for x in range(w):
        a, b = want.getpixel((x, y)), got.getpixel((x, y))
        diff = max(abs(a[i] - b[i]) for i in range(3))
        if diff > worst:
            worst = diff
            where = (x, y, a, b)
print(worst, where if worst else '')
sys.exit(0 if worst <= 2 else 1)
)";
    QProcess python;
    // The interpreter needs Pillow installed. VEXA_PYTHON can select another one, and the
    // directory arrives in the script as sys.argv[1].
    python.start(qEnvironmentVariable("VEXA_PYTHON", "/usr/bin/python3"), {"-c", script, dir.path()});
    // This also returns false when the interpreter cannot be started, so such a setup fails the
    // test instead of passing it by default.
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardOutput() + python.readAllStandardError());
}

// Covers the three ways the label colours change: opacity for the layer, a new class list, and
// edits to a single class. Signal counts are checked between steps, because only some of these
// announce a new table.
void TestImageWidget::colourTables()
{
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(4, 4), labelImage(4, 4), {"a", "b", "c", "d"}, 0, true);
    QSignalSpy tables(&view, &VexaImageWidget::labelCTableUpdated);

    view.setAlpha(100);
    // setAlpha starts at firstAlphaIndex, so entry 0 keeps its 255 here while entries 1 to 255
    // change. Setting that index to 0 brings the background in as well.
    QCOMPARE(qAlpha(view.labelLayer.color(0)), 255);
    QCOMPARE(qAlpha(view.labelLayer.color(1)), 100);
    QCOMPARE(qAlpha(view.labelLayer.color(255)), 100);
    view.firstAlphaIndex = 0;
    view.setAlpha(50);
    QCOMPARE(qAlpha(view.labelLayer.color(0)), 50);

    // With the separation brush entry 0 of the label layer stays, that of the object layer does not.
    view.objectLayer = labelImage(4, 4);
    view.tool = SeparationBrush;
    view.setAlpha(20);
    QCOMPARE(qAlpha(view.labelLayer.color(0)), 50);
    QCOMPARE(qAlpha(view.objectLayer.color(0)), 20);
    QCOMPARE(qAlpha(view.labelLayer.color(7)), 20);
    // None of the three setAlpha calls announced a new table. The class list and single class
    // edits below do.
    QCOMPARE(tables.count(), 0);
    view.tool = LabelBrush;

    QVector<QColor> colors{Qt::black, Qt::red, Qt::green, Qt::blue};
    QStringList names{"bg", "r", "g", "b"};
    view.updateClassList(names, colors);
    QCOMPARE(tables.count(), 1);
    const QVector<QRgb> table = view.labelLayer.colorTable();
    // The table keeps 256 entries although only four classes were given. Those past the list
    // become greys of their own index, such as (4, 4, 4), so a label without a class can still be
    // drawn.
    QCOMPARE(table.size(), 256);
    QCOMPARE(table.at(1), QColor(Qt::red).rgba());
    QCOMPARE(table.at(4), qRgb(4, 4, 4));
    QCOMPARE(table.at(255), qRgb(255, 255, 255));

    view.setClassColor(QStringLiteral("g"), QColor(1, 2, 3));
    QCOMPARE(view.labelLayer.color(2), qRgb(1, 2, 3));
    QCOMPARE(tables.count(), 2);
    // An unknown class name changes nothing and sends no signal.
    view.setClassColor(QStringLiteral("nope"), QColor(9, 9, 9));
    QCOMPARE(tables.count(), 2);
    view.setClassAlpha(3, 77);
    QCOMPARE(qAlpha(view.labelLayer.color(3)), 77);
    QCOMPARE(tables.count(), 3);

    // The result is -2 when the new name is already taken, even by the class being renamed, -1
    // when no class has the old name, and 0 on success.
    QCOMPARE(view.changeClassName("r", "g"), -2);
    QCOMPARE(view.changeClassName("r", "r"), -2);
    QCOMPARE(view.changeClassName("x", "y"), -1);
    QCOMPARE(view.changeClassName("r", "red"), 0);
    QCOMPARE(view.classNames.at(1), QStringLiteral("red"));

    // Half-width labels are drawn doubled.
    QImage half = labelImage(2, 2, 1);
    // A 2 x 2 label image under a 4 x 4 picture gives a scale of 4 / 2 = 2, so picture pixel (3,
    // 3) shows label pixel (1, 1). Its colour is opaque, so no picture shows through, and the mask
    // leaves alpha out of the comparison.
    view.setImageAndLabels(rgbImage(4, 4), half, names, 0, true);
    QCOMPARE(view.labelScale, 2.0);
    const QImage shown = view.composedPixmap.toImage();
    QCOMPARE(shown.pixel(3, 3) & 0xffffff, half.color(1) & 0xffffff);
}

// The extent is the distance dragged, and a box includes both end pixels: (3, 3) makes 4 x 4,
// while (2, 3) makes 3 x 4 and is thrown away.
void TestImageWidget::regionSizeThreshold_data()
{
    QTest::addColumn<QPoint>("extent");
    QTest::addColumn<int>("regions");
    QTest::newRow("3 x 4 adds nothing") << QPoint(2, 3) << 0;
    QTest::newRow("4 x 4 adds a region") << QPoint(3, 3) << 1;
}

void TestImageWidget::regionSizeThreshold()
{
    QFETCH(QPoint, extent);
    QFETCH(int, regions);
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(40, 40), labelImage(40, 40), {"bg", "a"}, 0, true);
    view.setSelectionTool(SelectionRegions);
    view.regionClass = 1;
    QSignalSpy updated(&view, &VexaImageWidget::objLabUpdated);
    hover(&view, QPointF(20, 20));
    // The press switches from hovering to RectCorner, so the drag moves the corner opposite the
    // pressed point. The release returns to RegionHover whether or not the region is kept.
    press(&view, QPointF(20, 20));
    QCOMPARE(view.tool, RectCorner);
    drag(&view, QPointF(20 + extent.x(), 20 + extent.y()));
    release(&view, QPointF(20 + extent.x(), 20 + extent.y()));
    QCOMPARE(view.tool, RegionHover);
    QCOMPARE(view.objLabCount, regions);
    QCOMPARE(updated.count(), regions);
    if (regions) {
        int id, x, y, w, h, cls;
        view.objLabRect(0, id, x, y, w, h, cls);
        // The first region gets id 1, the pressed corner, a width of 23 - 20 + 1 = 4 and the class
        // in regionClass. Name and note are appended along with it, the note as an empty string.
        QCOMPARE(QVector<int>({id, x, y, w, h, cls}), QVector<int>({1, 20, 20, 4, 4, 1}));
        QCOMPARE(view.objLabName(0, nullptr), QStringLiteral("reg1"));
        QCOMPARE(*view.objLabNotes, QStringList{QString()});
    }
}

// The two existing regions have ids 1 and 2, so naming starts at reg3 and counts on while a name
// is in use. That is why reg3 among the names leads to reg4.
void TestImageWidget::nextRegionName_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("next");
    QTest::newRow("after ids 1 and 2") << QStringList{"reg1", "reg2"} << "reg3";
    QTest::newRow("skips a used name") << QStringList{"reg3", "reg1"} << "reg4";
    QTest::newRow("user names") << QStringList{"leaf", "stem"} << "reg3";
}

void TestImageWidget::nextRegionName()
{
    QFETCH(QStringList, names);
    QFETCH(QString, next);
    VexaImageWidget view;
    view.setImage(rgbImage(60, 60));
    QStringList notes{"", ""};
    // The view works on the caller's own lists: the new region's name and note turn up in them
    // below, so they have to stay alive while the view uses them.
    view.setObjLabCount(2, &names, &notes);
    view.setObjLab(0, 1, 2, 30, 5, 5, 0);
    view.setObjLab(1, 2, 10, 30, 5, 5, 0);
    view.setSelectionTool(SelectionRegions);
    view.regionClass = 0;
    // The drag takes place far from both regions, so the press starts a new box instead of acting
    // on an existing one.
    hover(&view, QPointF(40, 5));
    press(&view, QPointF(40, 5));
    drag(&view, QPointF(50, 15));
    release(&view, QPointF(50, 15));
    QCOMPARE(view.objLabCount, 3);
    QCOMPARE(names.last(), next);
    QCOMPARE(notes.size(), 3);
}

// Follows renaming and note taking through the prompt service, then the direct calls for renaming
// and removal. Names must stay unique on both routes. The prompts object is declared before the
// view so that it outlives it.
void TestImageWidget::regionRenaming()
{
    VexaScriptedPrompts prompts;
    VexaImageWidget view;
    view.setPromptService(&prompts);
    view.setImage(rgbImage(60, 60));
    QStringList names{"reg1", "reg2"};
    QStringList notes{"", "dry"};
    view.setObjLabCount(2, &names, &notes);
    view.setObjLab(0, 1, 10, 20, 10, 10, 0);
    view.setObjLab(1, 2, 35, 20, 10, 10, 0);
    view.setSelectionTool(SelectionRegions);
    view.regionClass = 0;
    QSignalSpy messages(&view, &VexaImageWidget::displayMessage);
    const QString refused = QStringLiteral("<font color=\"red\"><b>Object name is not unique</b></font>");

    // The title strip lies in the ten rows above the box.
    for (const QString &answer : {QStringLiteral("reg2"), QStringLiteral("reg1"), QStringLiteral("wheat")}) {
        // The answer is queued first because the question comes up while the click is being
        // handled.
        prompts.answer(answer);
        // The hover is needed: it records which region is under the pointer and on which part, and
        // the click acts on that. Row 15 is in the strip above the box, which starts at row 20.
        hover(&view, QPointF(12, 15));
        QCOMPARE(view.hoveredObjLab, 0);
        QVERIFY(view.onTitleStrip);
        press(&view, QPointF(12, 15));
        release(&view, QPointF(12, 15));
    }
    // Two of the three answers are refused: reg2 belongs to the other region, and reg1 is turned
    // down although it is this region's own name. Only wheat is accepted.
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), refused);
    QCOMPARE(names, (QStringList{"wheat", "reg2"}));
    QCOMPARE(prompts.questions().at(0).title, QStringLiteral("Object name"));

    // The note square opens the notes.
    prompts.answerDialog([](QDialog &dialog) {
        // The cast relies on the notes prompt being a QInputDialog.
        auto &input = static_cast<QInputDialog &>(dialog);
        // QCOMPARE returns without a value when it fails, which a lambda returning int does not
        // permit. The inner lambda gives it a void function to return from.
        [&] { QCOMPARE(input.textValue(), QStringLiteral("dry")); }();
        input.setTextValue(QStringLiteral("dry\nbrown"));
        return int(QDialog::Accepted);
    });
    // (37, 22) is two pixels inside the top left corner of region 1, on its note square.
    hover(&view, QPointF(37, 22));
    QVERIFY(view.onNoteSquare);
    press(&view, QPointF(37, 22));
    release(&view, QPointF(37, 22));
    QCOMPARE(notes.at(1), QStringLiteral("dry\nbrown"));
    QCOMPARE(prompts.questions().last().title, QStringLiteral("Object notes"));
    // Each queued answer was asked for, and the unchanged count shows that none of the clicks
    // began a new region.
    QVERIFY(prompts.allAnswersUsed());
    QCOMPARE(view.objLabCount, 2);

    bool ok = false;
    // wheat is now the name of region 0, so region 1 may not take it. The flag reports the
    // refusal.
    view.setObjLabName(1, QStringLiteral("wheat"), &ok);
    QVERIFY(!ok);
    view.setObjLabName(1, QStringLiteral("oat"), &ok);
    QVERIFY(ok);
    QSignalSpy updated(&view, &VexaImageWidget::objLabUpdated);
    // Removal moves later regions down in the table, the names and the notes together. The region
    // keeps its id 2 although its index is now 0, so an id must not be used as an index.
    view.removeObjLab(0);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(names, QStringList{"oat"});
    QCOMPARE(notes, QStringList{"dry\nbrown"});
    int id, x, y, w, h, cls;
    view.objLabRect(0, id, x, y, w, h, cls);
    QCOMPARE(id, 2);
}

// (22, 14) is inside box 0 and also in the strip of region 1, rows 10 to 20, and the nearer region
// 1 wins. A point outside both can still pick a region with neither flag set: (45, 8) is five
// columns right of that strip and two rows above it. (59, 59) is 19 pixels from box 1 on each axis
// and gives -1.
void TestImageWidget::regionHover_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("hovered");
    QTest::addColumn<bool>("note");
    QTest::addColumn<bool>("title");
    // Region 0 spans 10..30 x 10..30, region 1 spans 20..40 x 20..40 (title strips ten rows above).
    QTest::newRow("inside both, nearer title corner of 1") << QPoint(22, 14) << 1 << false << true;
    QTest::newRow("inside 0 only") << QPoint(12, 25) << 0 << false << false;
    QTest::newRow("note square of 1") << QPoint(21, 21) << 1 << true << false;
    QTest::newRow("outside, near") << QPoint(45, 8) << 1 << false << false;
    QTest::newRow("outside, far") << QPoint(59, 59) << -1 << false << false;
}

void TestImageWidget::regionHover()
{
    QFETCH(QPoint, at);
    QFETCH(int, hovered);
    QFETCH(bool, note);
    QFETCH(bool, title);
    VexaImageWidget view;
    view.setImage(rgbImage(60, 60));
    QStringList names{"a", "b"}, notes{"", ""};
    view.setObjLabCount(2, &names, &notes);
    view.setObjLab(0, 1, 10, 10, 20, 20, 0);
    view.setObjLab(1, 2, 20, 20, 20, 20, 0);
    // The search is called directly with image coordinates, so this test needs neither events nor
    // a tool.
    view.findObjLabAt(at.x(), at.y());
    QCOMPARE(view.hoveredObjLab, hovered);
    QCOMPARE(view.onNoteSquare, note);
    QCOMPARE(view.onTitleStrip, title);
}

// The rectangle is grabbed 20 columns right of its left edge, so the new left edge is the pointer
// column minus 20. A step that goes out of range is dropped whole, not trimmed to fit.
void TestImageWidget::rectangleStaysInsideImage()
{
    VexaImageWidget view;
    view.setImage(rgbImage(100, 100));
    view.setSelectionTool(SelectionRectangle);
    view.selectionRect = QRect(20, 20, 40, 40);

    hover(&view, QPointF(40, 40));
    press(&view, QPointF(40, 40));
    QCOMPARE(view.tool, RectMove);
    drag(&view, QPointF(25, 40));
    QCOMPARE(view.selectionRect.topLeft(), QPoint(5, 20));
    // 19 - 20 = -1 would leave the image, so the rectangle stays at 5.
    drag(&view, QPointF(19, 40));
    QCOMPARE(view.selectionRect.topLeft(), QPoint(5, 20));
    // The dropped step did not shift the grip: 79 - 20 = 59. At 80 the left edge would be 60, and
    // left plus width would reach the image width of 100, which is refused.
    drag(&view, QPointF(79, 40));
    QCOMPARE(view.selectionRect.topLeft(), QPoint(59, 20));
    drag(&view, QPointF(80, 40));
    QCOMPARE(view.selectionRect.topLeft(), QPoint(59, 20));
    release(&view, QPointF(80, 40));
    QCOMPARE(view.tool, RectHover);
    QCOMPARE(view.selectionRect.size(), QSize(40, 40));

    // A corner cannot pass the opposite one.
    view.selectionRect = QRect(20, 20, 40, 40);
    // A QRect of width 40 from column 20 ends at 59, so this is exactly its bottom right corner.
    // The hover sets the corner flag that makes the press resize instead of move.
    hover(&view, QPointF(59, 59));
    QVERIFY(view.nearBottomRight);
    press(&view, QPointF(59, 59));
    QCOMPARE(view.tool, RectCorner);
    drag(&view, QPointF(10, 10));
    QCOMPARE(view.selectionRect, QRect(20, 20, 40, 40));
    drag(&view, QPointF(30, 35));
    QCOMPARE(view.selectionRect, QRect(QPoint(20, 20), QPoint(30, 35)));
    release(&view, QPointF(30, 35));
    QCOMPARE(view.mapRectToImage(QRect(10, 20, 30, 41)), QRect(10, 20, 30, 41));
    view.setScale(2.0);
    // Position and size are each divided by the zoom and cut off: 21 / 2 gives 10 and 41 / 2 gives
    // 20.
    QCOMPARE(view.mapRectToImage(QRect(10, 21, 30, 41)), QRect(5, 10, 15, 20));
}

// Annotation points take priority over the brush. The layer is editable and a class is selected,
// so a press away from the points would paint, but near a point it must not.
void TestImageWidget::pointDragReportsPosition()
{
    VexaImageWidget view;
    view.setImageAndLabels(rgbImage(50, 50), labelImage(50, 50), {"a", "b"}, 1, true);
    view.setPointAnnCount(2);
    view.setPointAnnPosition(0, 10, 10, "p0");
    view.setPointAnnPosition(1, 30, 30, "p1");
    QSignalSpy moved(&view, &VexaImageWidget::annotationPointPositionUpdated);
    QSignalSpy stroke(&view, &VexaImageWidget::labelStrokeFinished);
    // Three columns and two rows from the point at (30, 30) is near enough to select it.
    hover(&view, QPointF(33, 28));
    QCOMPARE(view.hoveredPoint, 1);
    // The press only arms the point and the first move starts the drag. The release brings back
    // the earlier tool and reports the point's index with its final position.
    press(&view, QPointF(33, 28));
    QCOMPARE(view.tool, PointArmed);
    drag(&view, QPointF(40, 20));
    QCOMPARE(view.tool, PointDrag);
    release(&view, QPointF(41, 21));
    QCOMPARE(view.tool, LabelBrush);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0), (QList<QVariant>{1, 41, 21}));
    QCOMPARE(view.pointPositions.at(1), QPoint(41, 21));
    QCOMPARE(stroke.count(), 0);
    QCOMPARE(view.labelImage().pixelIndex(33, 28), 0);

    QSignalSpy edit(&view, &VexaImageWidget::currentAnnPointEditRequested);
    mouse(&view, QEvent::MouseButtonDblClick, QPointF(41, 21), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(edit.count(), 1);

    // Growing past the capacity forgets the points.
    view.setPointAnnCount(2000);
    // Capacity grows to twice the requested count, 2 * 2000 = 4000. The positions are reset in the
    // process, so callers have to set them again after growing.
    QCOMPARE(view.pointAnnCapacity, 4000);
    QCOMPARE(view.pointPositions.at(1), QPoint());
}

// In a preview a click asks whether to load the cube and paints nothing, even though the layer is
// editable and a class is selected.
void TestImageWidget::previewAsksForCube()
{
    VexaScriptedPrompts prompts;
    VexaImageWidget view;
    view.setPromptService(&prompts);
    view.setImageAndLabels(rgbImage(20, 20), labelImage(20, 20), {"a", "b"}, 1, true);
    view.previewOnly = true;
    QSignalSpy cube(&view, &VexaImageWidget::viewSpectralCube);
    QString text, informative;
    // The handler runs while the box is open, so it only copies the texts. They are compared after
    // the click, where a failed QCOMPARE can end the test itself.
    prompts.answerDialog([&](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        text = box.text();
        informative = box.informativeText();
        return int(QMessageBox::Yes);
    });
    press(&view, QPointF(5, 5));
    release(&view, QPointF(5, 5));
    QCOMPARE(cube.count(), 1);
    QCOMPARE(text, QStringLiteral("Switch to specral cube"));
    QCOMPARE(informative, QStringLiteral("Do you want to switch to spectral cube?"));
    QCOMPARE(view.labelImage().pixelIndex(5, 5), 0);
    // A further press requests no second cube.
    press(&view, QPointF(5, 5));
    QCOMPARE(cube.count(), 1);
}

void TestImageWidget::sessionRectangle()
{
    VexaImageWidget view;
    // The window and tool are set before the image. The widget then takes the window's size of 40
    // x 20, not the picture's 40 x 500, and shows rows 100 to 119.
    view.viewSize = QSize(40, 20);
    view.rowOffset = 100;
    view.tool = SessionRect;
    view.setImage(rgbImage(40, 500));
    QCOMPARE(view.tool, SessionRect);
    QCOMPARE(view.size(), QSize(40, 20));
    QCOMPARE(view.imageRect(), QRect(0, 100, 40, 20));
    QSignalSpy region(&view, &VexaImageWidget::sessionAnnotateRegion);
    // The drag goes from right to left and ends below the widget. Row 15 becomes 115, row 39 is
    // limited to the last visible row 119, and the corners are put in order before the signal. The
    // stored corner then returns to (-1, -1).
    press(&view, QPointF(30, 15));
    drag(&view, QPointF(5, 39));
    release(&view, QPointF(5, 39));
    QCOMPARE(region.count(), 1);
    // Corners clamped to the view window, in rows of the whole recording.
    QCOMPARE(region.at(0).at(0).toRect(), QRect(QPoint(5, 115), QPoint(30, 119)));
    QCOMPARE(view.sessionCorner1, QPoint(-1, -1));
    // Layer changes and the selection tools leave a paused session's tool alone.
    view.setSelectionTool(SelectionRectangle);
    QCOMPARE(view.tool, SessionRect);
    // With the offset ignored the rectangle starts at row 0, although rowOffset still holds 100.
    view.rowOffsetIgnored = true;
    QCOMPARE(view.imageRect(), QRect(0, 0, 40, 20));
}

void TestImageWidget::viewWindow()
{
    QImage picture = rgbImage(12, 10, qRgb(0, 0, 255));
    for (int y = 0; y < 10; ++y)
        picture.setPixel(0, y, qRgb(0, 255, 0));
    VexaImageWidget view;
    // The window is six rows high, so rows 0 to 5 show picture and rows 6 to 9 turn black although
    // the picture has ten rows. The composed image keeps its full size. The green column 0 shows
    // that nothing moved sideways.
    view.viewRect = QRect(0, 2, 12, 6);
    view.setImage(picture);
    const QImage shown = view.composedPixmap.toImage();
    QCOMPARE(shown.size(), QSize(12, 10));
    QCOMPARE(shown.pixel(5, 3), qRgb(0, 0, 255));
    QCOMPARE(shown.pixel(5, 6), qRgb(0, 0, 0));
    QCOMPARE(shown.pixel(5, 9), qRgb(0, 0, 0));
    QCOMPARE(shown.pixel(0, 5), qRgb(0, 255, 0));

    // Without the pattern the backdrop is white where the picture does not reach.
    view.viewRect = QRect();
    view.setShowSaturatedAsPattern(false);
    QImage clear(12, 10, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    view.setImage(clear);
    // Column 4 would be yellow in the pattern, so white here proves that the pattern is off.
    QCOMPARE(view.composedPixmap.toImage().pixel(4, 4), qRgb(255, 255, 255));
}

void TestImageWidget::objectBoxes()
{
    VexaImageWidget view;
    view.setImage(rgbImage(50, 50));
    // Two objects of 30 ints; values are object-major over three variables.
    std::vector<int> table(2 * VexaImageWidget::regionColumns, 0);
    table[0] = 7;
    table[VexaImageWidget::regionColumns] = 8;
    const float values[6] = {0.1f, 0.5f, 0.9f, 1.1f, 1.5f, 1.9f};
    QString predictor = QStringLiteral("Fat");
    // The last numbers say that there are three variables and that variable 1 is shown. The view
    // picks values[object * 3 + 1], which is 0.5 for object 0 and 1.5 for object 1.
    QCOMPARE(view.setObjRegionsRegressionBegin(2, table.data(), 3, 1, const_cast<float *>(values), predictor), 0);
    view.setObjRegionBBox(1, 4, 5, 20, 30);
    // Index 2 is one past the two objects. The rows checked below are unaffected by this call.
    view.setObjRegionBBox(2, 1, 1, 1, 1);
    view.setObjRegionsEnd();
    QCOMPARE(view.tool, RegressionRegions);
    // The tool in use before the boxes is remembered in previousTool.
    QCOMPARE(view.previousTool, LabelBrush);
    QCOMPARE(view.regionValues[0], 0.5f);
    QCOMPARE(view.regionValues[1], 1.5f);
    QCOMPARE(view.regionTable[0], 7);
    const int *row = view.regionTable.data() + VexaImageWidget::regionColumns;
    // The box arguments are stored in another order: of 4, 5, 20, 30, columns 3 and 4 receive 5
    // and 30, and columns 5 and 6 receive 4 and 20.
    QCOMPARE(QVector<int>({row[3], row[4], row[5], row[6]}), QVector<int>({5, 30, 4, 20}));

    // More boxes than the table holds replace it with one of twice the count.
    QCOMPARE(view.setObjConfmatRegionsBegin(300), 0);
    QCOMPARE(view.regionCapacity, 600);
    // The replacement table starts at zero, so the 7 stored earlier is gone.
    QCOMPARE(view.regionTable[0], 0);
    // 299 is the last valid index for 300 boxes. The final two arguments go to columns 8 and 9 in
    // that order.
    view.setObjConfmatRegionBBox(299, 1, 2, 3, 4, 2, 1);
    QCOMPARE(view.regionTable[299 * VexaImageWidget::regionColumns + 8], 2);
    QCOMPARE(view.regionTable[299 * VexaImageWidget::regionColumns + 9], 1);
    view.setObjConfmatRegionsEnd();
    QCOMPARE(view.tool, ConfmatRegions);
    // Grabbing runs the painting code for all 300 boxes, 299 of which are still zero.
    QVERIFY(!view.grab().isNull());
}

// Paints strokes, points and regions together and saves the result for viewing by eye. The only
// check is that the file could be written.
void TestImageWidget::screenshot()
{
    const int w = 160, h = 120;
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(60 + x / 2, 70 + y / 2, 90));
    for (int y = 90; y < 110; ++y)
        for (int x = 120; x < 150; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    // RGB32 cannot store transparency, so the rectangle gets its alpha of 0 here, after the
    // conversion, and lets the backdrop show.
    for (int y = 90; y < 110; ++y)
        for (int x = 120; x < 150; ++x)
            picture.setPixel(x, y, qRgba(0, 0, 0, 0));
    QImage labels = labelImage(w, h, 0);
    // Class 0 is fully transparent so that unlabelled pixels show the picture. The other two are
    // translucent, which keeps the picture visible under the strokes.
    QVector<QColor> colors{QColor(0, 0, 0, 0), QColor(230, 40, 40, 160), QColor(40, 200, 60, 160)};
    QStringList names{"background", "leaf", "stem"};

    VexaImageWidget view;
    view.setImageAndLabels(picture, labels, names, 1, true);
    view.updateClassList(names, colors);
    view.repaintPixmap();
    view.setBrushSize(9);
    press(&view, QPointF(20, 20));
    for (int x = 22; x < 70; x += 4)
        drag(&view, QPointF(x, 20 + (x - 20) / 3));
    release(&view, QPointF(70, 36));
    view.selectClass(2);
    press(&view, QPointF(30, 80));
    drag(&view, QPointF(60, 95));
    release(&view, QPointF(60, 95));
    view.setPointAnnCount(2);
    view.setPointAnnPosition(0, 100, 30, "P1 fat=12");
    view.setPointAnnPosition(1, 130, 60, "P2");
    view.pointRadius = 6;
    QStringList regionNames{"reg1", "reg2"}, notes{"", "has a note"};
    view.setObjLabCount(2, &regionNames, &notes);
    view.setObjLab(0, 1, 85, 70, 30, 25, 1);
    view.setObjLab(1, 2, 10, 50, 40, 20, 2);
    QVector<QColor> classColors = colors;
    // The view holds a bare pointer to this list, so the list must exist until the grab is done.
    view.classColors = &classColors;
    view.setSelectionTool(SelectionRegions);
    view.regionClass = 1;
    // Scaling comes last because the pointer positions above match image pixels only at zoom 1.
    view.setScale(3.0);
    QVERIFY(view.grab().save(screenshotPath("imageview_labels_regions_points")));
}

// Creates the QApplication that widgets need and runs the slots. The moc include follows because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(TestImageWidget)
#include "tst_imagewidget.moc"
