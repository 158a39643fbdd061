/*
 * Tests the colour map editing widgets from the outside: the stop bar by mouse events, the edit
 * dialog through its child controls, the colour well through its modal chooser, and a panel that
 * ties a bar to a combo. Most maps are built from text by parse, edited in place by the widget
 * under test, and often compared as text again. The widgets work on the test's own map, so each
 * map is declared before its widget and outlives it. Mouse tests depend on the fixed geometry of
 * Bar and xAt, which must change together.
 */
#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaColorMapEditDialog.h"
#include "views/ui/VexaColorMapEditWidget.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaWidgetWithColorMap.h"

#include <QComboBox>

#include <QAction>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {
// A bar 300 pixels wide between its margins, so position p lies at x = 8 + 300 p.
constexpr int BarWidth = 316;
// The height at which send places each mouse event, inside the 48 pixels that Bar gives the
// widget.
constexpr double HandleY = 34;

// Positions outside 0 to 1 are allowed and land beyond the bar: -0.05 gives x = -7 and 1.05 gives
// x = 323.
double xAt(double position)
{
    return 8 + 300 * position;
}

// Delivers the event synchronously, so the widget has handled it when this returns and the map can
// be checked at once.
void send(QWidget *w, QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A release reports no held button, while a press or a move reports the given one as held.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(x, HandleY), w->mapToGlobal(QPoint(int(x), int(HandleY))),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

// Takes ownership of the map, the second half of the returned pair, and drops the first half. The
// result can be tested for null, as drag does.
std::unique_ptr<VexaColorMap> parse(const QString &text)
{
    auto parsed = VexaColorMap::fromString(text);
    return std::unique_ptr<VexaColorMap>(parsed.second);
}

// Writes the fixed name t, so expected strings start with "t;" whatever the map was called before.
QString text(const VexaColorMap *map)
{
    return VexaColorMap::toString(QStringLiteral("t"), map);
}

// Uses the same range, 3 to 254, as Bar. Entry 3 is the low end of that range and so shows the
// colour of the first stop, including a previewed one.
QColor tableColor(const VexaColorMap *map, int entry)
{
    QVector<QRgb> table;
    map->colorTable(table, 3, 254);
    return QColor::fromRgb(table[entry]);
}

struct Bar {
    explicit Bar(VexaColorMap *map) : widget(VexaColorMapEditWidget::SourceVisualization)
    {
        // The size must be set before the grab, because the painted handles depend on it: 316 less
        // two margins of 8 leaves the 300 pixels that xAt counts on.
        widget.resize(BarWidth, 48);
        widget.setRange(3, 254);
        widget.setColorMap(map);
        widget.grab(); // the hit test uses the handles of the last paint
    }
    VexaColorMapEditWidget widget;
};
// The least panel that binds a bar and a combo, counting the table refills it is asked for.
class Panel : public VexaWidgetWithColorMap {
public:
    explicit Panel(VexaProject *project)
        : VexaWidgetWithColorMap(nullptr, VexaColorMapEditWidget::SourceRegression),
          bar(new VexaColorMapEditWidget(VexaColorMapEditWidget::SourceRegression, this)), combo(new QComboBox(this))
    {
        // The project is set before the widgets are bound, so that it is already there for
        // whatever the binding does. Bar and combo are children of the panel, and Qt deletes them
        // with it.
        m_project = project;
        setWidgets(bar, combo);
    }
    void updateColorTable() override { ++refills; }
    VexaColorMapEditWidget *bar;
    QComboBox *combo;
    int refills = 0;
};
} // namespace

// Qt Test runs the slots in the order they are declared, initTestCase before the others, and calls
// drag once for each row of drag_data.
class TestColorMapEdit : public QObject {
    Q_OBJECT

private slots:
    // The enum must be known to the meta type system before a signal spy can store it as an
    // argument, which panelCombo reads back.
    void initTestCase() { qRegisterMetaType<VexaColorMapEditWidget::Source>(); }
    void drag_data();
    void drag();
    void replacingAnEndStop();
    void flipKeepsTheSelectedStop();
    void stopColorDialog();
    void stopLimit();
    void dialogControls();
    void dialogName();
    void colorWell();
    void panelCombo();
    void screenshots();

private:
    // Creates the folder with any missing parents, and does no harm if it exists. The path ends in
    // a slash, so callers just append a file name.
    QString shots() const
    {
        QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
        return QStringLiteral(VEXA_BINARY_DIR "/screenshots/");
    }
};

// The positions in from and moves are fractions of the bar, turned into pixels by drag. Plain
// string literals may fill the QString columns because Qt Test converts them.
void TestColorMapEdit::drag_data()
{
    QTest::addColumn<QString>("stops");
    QTest::addColumn<double>("from");
    QTest::addColumn<QVector<double>>("moves");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QString>("result");
    const QString three = QStringLiteral("t;0 0,0,0;0.5 255,0,0;1 255,255,255;");
    QTest::newRow("inner stop follows the mouse")
        << three << 0.5 << QVector<double>{0.6, 0.7} << false << "t;0 0,0,0;0.7 255,0,0;1 255,255,255;";
    QTest::newRow("first stop does not move left") << three << 0.0 << QVector<double>{-0.05} << false << three;
    QTest::newRow("last stop does not move right") << three << 1.0 << QVector<double>{1.05} << false << three;
    // Dragging an end stop inwards leaves it in place and moves a new stop of the same colour, so
    // three stops become four.
    QTest::newRow("first stop peels a copy")
        << three << 0.0 << QVector<double>{0.1, 0.2} << false << "t;0 0,0,0;0.2 0,0,0;0.5 255,0,0;1 255,255,255;";
    QTest::newRow("last stop peels a copy")
        << three << 1.0 << QVector<double>{0.9, 0.8} << false << "t;0 0,0,0;0.5 255,0,0;0.8 255,255,255;1 255,255,255;";
    // 0.03 of 300 pixels is 9, just short of the ten that would peel off a copy.
    QTest::newRow("end stop within ten pixels stays") << three << 0.0 << QVector<double>{0.03} << false << three;
    QTest::newRow("ctrl moves a copy of an inner stop")
        << three << 0.5 << QVector<double>{0.6, 0.7} << true << "t;0 0,0,0;0.5 255,0,0;0.7 255,0,0;1 255,255,255;";
    // The mouse ends at 0.5, which the red stop holds, so the dragged stop goes one step of 0.001
    // further, to 0.501, and now comes after the red one.
    QTest::newRow("landing on a stop jumps past it")
        << "t;0 0,0,0;0.3 9,9,9;0.5 255,0,0;1 255,255,255;" << 0.3 << QVector<double>{0.4, 0.5} << false
        << "t;0 0,0,0;0.5 255,0,0;0.501 9,9,9;1 255,255,255;";
    // Here 0.501 is taken as well. The stop came from the left, so it keeps going right and
    // settles at the free 0.502.
    QTest::newRow("the first direction holds while blocked")
        << "t;0 0,0,0;0.3 9,9,9;0.5 255,0,0;0.501 1,1,1;1 255,255,255;" << 0.3 << QVector<double>{0.4, 0.5} << false
        << "t;0 0,0,0;0.5 255,0,0;0.501 1,1,1;0.502 9,9,9;1 255,255,255;";
}

void TestColorMapEdit::drag()
{
    QFETCH(QString, stops);
    QFETCH(double, from);
    QFETCH(QVector<double>, moves);
    QFETCH(bool, ctrl);
    QFETCH(QString, result);
    auto map = parse(stops);
    QVERIFY(map);
    Bar bar(map.get());
    const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;
    send(&bar.widget, QEvent::MouseButtonPress, xAt(from), Qt::LeftButton, mods);
    for (double p : moves)
        send(&bar.widget, QEvent::MouseMove, xAt(p), Qt::LeftButton, mods);
    // The release repeats the last move's position, so it adds no movement of its own. It also
    // means that moves must not be empty.
    send(&bar.widget, QEvent::MouseButtonRelease, xAt(moves.last()), Qt::LeftButton, mods);
    // One text comparison covers the number, order, positions and colours of the stops.
    QCOMPARE(text(map.get()), result);
}

void TestColorMapEdit::replacingAnEndStop()
{
    const QString stops = QStringLiteral("t;0 0,0,0;0.5 255,0,0;1 255,255,255;");
    auto map = parse(stops);
    Bar bar(map.get());
    QSignalSpy replace(&bar.widget, &VexaColorMapEditWidget::replaceIndexChanged);
    const QColor start = tableColor(map.get(), 3);

    // Beyond the left margin the first stop previews the dragged colour; the stops themselves are untouched.
    send(&bar.widget, QEvent::MouseButtonPress, xAt(0.5));
    // x = 2 lies inside the left margin, which ends at 8.
    send(&bar.widget, QEvent::MouseMove, 2);
    QCOMPARE(bar.widget.replaceIndex(), 0);
    QCOMPARE(tableColor(map.get(), 3), QColor(255, 0, 0));
    QCOMPARE(text(map.get()), stops);
    // Back inside the bar the preview is cancelled.
    send(&bar.widget, QEvent::MouseMove, xAt(0.5));
    QCOMPARE(bar.widget.replaceIndex(), -1);
    QCOMPARE(tableColor(map.get(), 3), start);
    QCOMPARE(text(map.get()), stops);

    // The same move again, this time released outside. The red stop takes over position 0 and its
    // old place at 0.5 goes, leaving two stops.
    send(&bar.widget, QEvent::MouseMove, 2);
    send(&bar.widget, QEvent::MouseButtonRelease, 2);
    QCOMPARE(text(map.get()), QStringLiteral("t;0 255,0,0;1 255,255,255;"));
    QCOMPARE(bar.widget.currentIndex(), 0);
    // The last signal carries -1, which tells listeners that the preview has ended.
    QCOMPARE(replace.last().first().toInt(), -1);

    // Past the right margin the last stop takes the colour and becomes the current stop.
    auto right = parse(QStringLiteral("t;0 0,0,0;0.25 1,2,3;0.5 255,0,0;1 255,255,255;"));
    Bar other(right.get());
    send(&other.widget, QEvent::MouseButtonPress, xAt(0.25));
    // x = 314 lies past the bar's right end at 308. The index is 3 while four stops still exist,
    // and becomes 2 after the release because the dragged stop has merged into the last one.
    send(&other.widget, QEvent::MouseMove, BarWidth - 2);
    QCOMPARE(other.widget.replaceIndex(), 3);
    send(&other.widget, QEvent::MouseButtonRelease, BarWidth - 2);
    QCOMPARE(text(right.get()), QStringLiteral("t;0 0,0,0;0.5 255,0,0;1 1,2,3;"));
    QCOMPARE(other.widget.currentIndex(), 2);
}

void TestColorMapEdit::flipKeepsTheSelectedStop()
{
    auto map = parse(QStringLiteral("t;0 1,1,1;0.14 2,2,2;1 3,3,3;"));
    Bar bar(map.get());
    bar.widget.setCurrentIndex(1);
    // Flipping maps position p to 1 - p, so 0.14 becomes 0.86, and index i of three stops to 2 -
    // i, so the middle stop keeps its index.
    bar.widget.flipStops();
    QCOMPARE(text(map.get()), QStringLiteral("t;0 3,3,3;0.86 2,2,2;1 1,1,1;"));
    QCOMPARE(bar.widget.currentIndex(), 1);
    bar.widget.setCurrentIndex(0);
    // The second flip restores the first order. The selected stop, 3,3,3, moves from index 0 to 2
    // and the selection goes with it.
    bar.widget.flipStops();
    QCOMPARE(bar.widget.currentIndex(), 2);
    QCOMPARE(bar.widget.currentColor(), QColor(3, 3, 3));
    // An index equal to the stop count wraps to the first stop.
    bar.widget.setCurrentIndex(3);
    QCOMPARE(bar.widget.currentIndex(), 0);
}

void TestColorMapEdit::stopColorDialog()
{
    auto map = parse(QStringLiteral("t;0 0,0,0;0.5 255,0,0;1 255,255,255;"));
    Bar bar(map.get());
    Bar second(map.get());
    QSignalSpy opened(&bar.widget, &VexaColorMapEditWidget::colorEditDialogOpened);
    QSignalSpy closed(&bar.widget, &VexaColorMapEditWidget::colorEditDialogClosed);
    // Closes the dialog and runs pending deferred deletes at once, without an event loop, so that
    // a later findChild does not meet a dialog already due for deletion. Do not use the pointer
    // afterwards.
    auto finish = [](QColorDialog *dialog, bool accept) {
        accept ? dialog->accept() : dialog->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    bar.widget.setCurrentIndex(1);
    bar.widget.editStopColor();
    auto *dialog = bar.widget.findChild<QColorDialog *>();
    QVERIFY(dialog);
    QCOMPARE(opened.count(), 1);
    // One dialog for the whole program: a second request from any bar is refused.
    second.widget.editStopColor();
    QVERIFY(!second.widget.findChild<QColorDialog *>());
    bar.widget.setCurrentIndex(0);
    // The open dialog follows the selection: choosing stop 0 loads its black into the dialog.
    QCOMPARE(dialog->currentColor(), QColor(0, 0, 0));
    bar.widget.setCurrentIndex(1);
    dialog->setCurrentColor(QColor(0, 0, 255));
    // A colour picked in the open dialog is written to the map at once. Rejecting must therefore
    // put back the red that the stop had before.
    QCOMPARE(map->stopColor(1), QColor(0, 0, 255));
    finish(dialog, false);
    QCOMPARE(map->stopColor(1), QColor(255, 0, 0));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!VexaColorMapEditWidget::stopColorDialogOpen());

    bar.widget.editStopColor();
    dialog = bar.widget.findChild<QColorDialog *>();
    QVERIFY(dialog);
    dialog->setCurrentColor(QColor(0, 128, 0));
    finish(dialog, true);
    QCOMPARE(text(map.get()), QStringLiteral("t;0 0,0,0;0.5 0,128,0;1 255,255,255;"));

    // A stop added without a colour is black and opens the dialog for itself.
    bar.widget.setCurrentIndex(0);
    // The new stop goes halfway between the current stop and the next, (0 + 0.5) / 2 = 0.25, and
    // becomes the current one.
    bar.widget.addStop();
    QCOMPARE(map->stopCount(), 4);
    QCOMPARE(bar.widget.currentPosition(), 0.25);
    QCOMPARE(bar.widget.currentColor(), QColor(0, 0, 0));
    dialog = bar.widget.findChild<QColorDialog *>();
    QVERIFY(dialog);
    finish(dialog, false);
}

void TestColorMapEdit::stopLimit()
{
    VexaColorMap map;
    QGradientStops stops;
    // Both ends are included, so this makes 1001 stops, one at each step of 0.001, and leaves no
    // free place at three decimals.
    for (int i = 0; i <= 1000; ++i)
        stops << QGradientStop(i / 1000.0, Qt::black);
    map.setStops(stops);
    Bar bar(&map);
    bar.widget.addStop(0.5, Qt::red);
    QCOMPARE(map.stopCount(), 1001);
    // The call returns with the menu still open, so its entries can be read before it is hidden.
    bar.widget.showContextMenu(QPointF(20, 10));
    const QList<QAction *> entries = bar.widget.contextMenu()->actions();
    bar.widget.contextMenu()->hide();
    // Checking the text first makes sure that entry 1 is still the one whose state is tested next.
    QCOMPARE(entries.at(1)->text(), QStringLiteral("Add stop"));
    QVERIFY(!entries.at(1)->isEnabled());

    // The dialog has its own button for adding a stop and must refuse under the same limit.
    VexaColorMapEditDialog dialog;
    dialog.setColorMap(&map);
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("addColorButton"))->isEnabled());
}

void TestColorMapEdit::dialogControls()
{
    auto map = parse(QStringLiteral("t;0 0,0,0;0.2 1,1,1;0.4 2,2,2;0.6 3,3,3;1 255,255,255;"));
    VexaColorMapEditDialog dialog;
    dialog.setRange(3, 254);
    dialog.setColorMap(map.get());
    auto *index = dialog.findChild<QSpinBox *>(QStringLiteral("currentIndexSpinBox"));
    auto *position = dialog.findChild<QDoubleSpinBox *>(QStringLiteral("positionSpinBox"));
    auto *remove = dialog.findChild<QPushButton *>(QStringLiteral("removeColorButton"));
    // Three decimals match the 0.001 step by which the bar separates stops.
    QCOMPARE(position->decimals(), 3);
    QCOMPARE(index->maximum(), 4);

    // Index 4 is the last of five stops. End stops are fixed at 0 and 1, so they can be neither
    // removed nor moved here.
    index->setValue(4);
    QVERIFY(!remove->isEnabled());
    QVERIFY(!position->isEnabled());
    index->setValue(2);
    QVERIFY(remove->isEnabled());
    QVERIFY(position->isEnabled());
    QCOMPARE(position->value(), 0.4);
    // 0.45 stays between the neighbours at 0.2 and 0.6, so the stop keeps index 2.
    position->setValue(0.45);
    QCOMPARE(map->stopPosition(2), 0.45);

    QSignalSpy replaced(&dialog, &VexaColorMapEditDialog::colorMapReplaceIndexChanged);
    // While an end stop is being replaced, the dialog counts as if the dragged stop were gone:
    // five stops show as four, so the last index is 3, at position 1.
    dialog.setReplaceIndex(4);
    QCOMPARE(index->value(), 3);
    QCOMPARE(index->maximum(), 3);
    QCOMPARE(position->value(), 1.0);
    dialog.setReplaceIndex(-1);
    dialog.setReplaceIndex(0);
    QCOMPARE(index->value(), 0);
    QCOMPARE(position->value(), 0.0);
    // One signal for each change of the index: to 4, to -1 and to 0.
    QCOMPARE(replaced.count(), 3);
    dialog.setReplaceIndex(-1);
    // The preview changed only what the controls showed; the map kept its five stops throughout.
    QCOMPARE(map->stopCount(), 5);

    // The colour button shows the current stop's colour.
    index->setValue(1);
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("colorButton"))
                ->styleSheet()
                .startsWith(QStringLiteral("background-color: rgb(1, 1, 1);")));
    // Removes the stop at index 1, after which the selection falls back to index 0.
    dialog.findChild<QPushButton *>(QStringLiteral("removeColorButton"))->click();
    QCOMPARE(map->stopCount(), 4);
    QCOMPARE(index->value(), 0);
}

void TestColorMapEdit::dialogName()
{
    VexaColorMapEditDialog dialog;
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("nameEdit"));
    QPushButton *save = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Edit Color Map"));
    QVERIFY(!save->isEnabled());
    // The semicolon separates the fields of the text form, so the name field drops it and "a;b"
    // becomes "ab".
    QTest::keyClicks(name, QStringLiteral("a;b"));
    QCOMPARE(dialog.name(), QStringLiteral("ab"));
    QVERIFY(save->isEnabled());
    name->clear();
    QVERIFY(!save->isEnabled());

    dialog.setName(QStringLiteral("plasma"));
    QCOMPARE(dialog.originalName(true), QStringLiteral("plasma"));
    // Once set, the override is what originalName(true) returns, while originalName(false) goes on
    // giving the name from setName.
    dialog.setOriginalNameOverride(QStringLiteral("viridis"));
    QCOMPARE(dialog.originalName(true), QStringLiteral("viridis"));
    QCOMPARE(dialog.originalName(false), QStringLiteral("plasma"));
}

void TestColorMapEdit::colorWell()
{
    VexaColorWell well(QColor(10, 20, 30));
    QCOMPARE(well.size(), QSize(24, 16));
    // 63 is accepted; 300 and -1 lie outside 0 to 255 and leave it unchanged.
    well.setAlpha(63);
    well.setAlpha(300);
    well.setAlpha(-1);
    QCOMPARE(well.alpha(), 63);
    QSignalSpy changed(&well, &VexaColorWell::colorChanged);

    // Must be called before selectColor, which blocks in the modal chooser. The zero timer then
    // fires inside the chooser's own event loop. Colour and choice are captured by value because
    // pick has returned by that time.
    auto pick = [](const QColor &color, bool accept) {
        QTimer::singleShot(0, [color, accept] {
            auto *chooser = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            QVERIFY(chooser);
            QVERIFY(!chooser->testOption(QColorDialog::ShowAlphaChannel));
            chooser->setCurrentColor(color);
            accept ? chooser->accept() : chooser->reject();
        });
    };
    // The chooser offers no alpha, so the well keeps its own.
    pick(QColor(200, 100, 0), true);
    well.selectColor();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(well.color(), QColor(200, 100, 0, 63));
    QCOMPARE(well.alpha(), 63);
    pick(QColor(1, 2, 3), false);
    well.selectColor();
    // Rejecting the chooser sends no second signal and keeps the colour.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(well.color(), QColor(200, 100, 0, 63));

    // The upper-left half shows the colour opaque, the lower-right half over the checkerboard.
    const QImage picture = well.grab().toImage();
    // The well is 24 by 16 pixels, so (3, 2) lies near its upper-left corner and (20, 13) near its
    // lower-right one.
    QCOMPARE(QColor(picture.pixel(3, 2)), QColor(200, 100, 0));
    QVERIFY(QColor(picture.pixel(20, 13)) != QColor(200, 100, 0));
    QVERIFY(picture.save(shots() + QStringLiteral("colorwell.png")));
}

void TestColorMapEdit::panelCombo()
{
    VexaProject project(14);
    Panel panel(&project);
    QSignalSpy changed(&panel, &VexaWidgetWithColorMap::colorMapChanged);
    QSignalSpy wanted(&panel, &VexaWidgetWithColorMap::newColorMapRequested);
    panel.reloadColorMaps(QStringLiteral("viridis"));
    // Four maps and the closing "New" entry, which is not a map.
    QCOMPARE(panel.combo->count(), 5);
    QCOMPARE(panel.combo->itemText(4), QStringLiteral("New"));
    QCOMPARE(panel.currentColorMap(), project.colorMaps->at(2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).value<VexaColorMapEditWidget::Source>(), VexaColorMapEditWidget::SourceRegression);

    // A reload without a selection keeps the map by its name, even when the list moved under it.
    project.colorMapNames.prepend(QStringLiteral("mine"));
    // Names and maps are parallel lists, so both get a new first entry. That moves viridis from
    // index 2 to 3.
    project.colorMaps->prepend(new VexaColorMap());
    panel.reloadColorMaps();
    QCOMPARE(panel.currentColorMapName(), QStringLiteral("viridis"));
    QCOMPARE(panel.currentColorMap(), project.colorMaps->at(3));

    // Picking "New" only asks for a map; the panel keeps the one it had.
    panel.combo->setCurrentIndex(panel.combo->count() - 1);
    QCOMPARE(wanted.count(), 1);
    QCOMPARE(panel.currentColorMap(), project.colorMaps->at(3));

    // Editing on the bar asks the panel to refill its table.
    const int before = panel.refills;
    // The colour goes to the current stop, so one has to be selected first. Refills are compared
    // with the earlier count because loading maps may already have raised it.
    panel.bar->setCurrentIndex(1);
    panel.bar->setCurrentColor(Qt::red);
    QVERIFY(panel.refills > before);
    QSignalSpy removal(&panel, &VexaWidgetWithColorMap::removeColorMapRequested);
    // Sends the bar's signal directly, to check just that the panel passes it on.
    emit panel.bar->removeRequested();
    QCOMPARE(removal.count(), 1);
}

void TestColorMapEdit::screenshots()
{
    VexaColorMap plasma;
    plasma.setBuiltIn(QStringLiteral("plasma"));
    Bar bar(&plasma);
    bar.widget.setCurrentIndex(3);
    const QImage picture = bar.widget.grab().toImage();
    QVERIFY(picture.save(shots() + QStringLiteral("colormap_bar.png")));
    // The bar shows the map's strip: plasma starts dark blue and ends yellow.
    QCOMPARE(QColor(picture.pixel(10, 16)).blue() > 100, true);
    // Both samples lie two pixels inside the ends of the bar, at x = 10 and 306, and above the row
    // of handles. Loose limits on one channel are enough to tell the two ends apart.
    QCOMPARE(QColor(picture.pixel(BarWidth - 10, 16)).red() > 200, true);

    VexaColorMapEditDialog dialog;
    dialog.setRange(3, 254);
    dialog.setName(QStringLiteral("plasma"));
    dialog.setColorMap(&plasma);
    dialog.setCurrentIndex(2);
    dialog.resize(360, 190);
    QVERIFY(dialog.grab().save(shots() + QStringLiteral("colormap_edit_dialog.png")));
}

// Supplies a main with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestColorMapEdit)
#include "tst_colormapedit.moc"
