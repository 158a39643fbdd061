// The tool bars rebuilt for each mode, the pop-up buttons' rules and the painted camera-button icons.

#include "app/VexaEventToolButton.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "vexa_paths.h"

#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "support/SettingsHome.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

// Checks one real main window, created once with its settings in a temporary home and used by all
// cases in the order they are declared. Cases drive it through mode changes, mouse clicks and
// wheel events sent straight to a widget, then read back tool bar contents, slider values and
// pop-up visibility. Mode, class list and pop-up state carry over from case to case, so the cases
// set the mode they need, hide the pop-up when done and wait before opening it again.
class TestToolButtons : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void toolBarsFollowTheMode_data();
    void toolBarsFollowTheMode();
    void brushFollowsTheSubMode();
    void popupReopensOnlyAfterTheInterval();
    void wheelMovesTheSliders();
    void wheelElsewhereClosesThePopup();
    void buttonIcons();

private:
    // Turns a tool bar into a list of object names with "|" for a separator, so that order and
    // grouping are compared along with the content. toolBar must be the object name of a tool bar
    // in the window.
    QStringList names(const char *toolBar) const;
    VexaEventToolButton *alpha() const
    {
        return window->findChild<VexaEventToolButton *>(QStringLiteral("alphaButton"));
    }
    void wheel(QWidget *target, const QPoint &globalPos, Qt::KeyboardModifiers modifiers);

    QTemporaryDir dir;
    // Declared after dir and therefore destroyed before it; cleanupTestCase releases it earlier
    // still, while the home directory exists.
    std::unique_ptr<VexaWindow> window;
    // Borrowed from the window, so it must not be used after cleanupTestCase.
    VexaShellActions *shell = nullptr;
};

void TestToolButtons::initTestCase()
{
    QVERIFY(dir.isValid());
    window = vexaMainWindowAtHome(dir);
    // The pop-up cases click the button and map its positions to the screen, which calls for a
    // shown window.
    window->show();
    shell = window->shellActions();
}

void TestToolButtons::cleanupTestCase()
{
    window.reset();
}

QStringList TestToolButtons::names(const char *toolBar) const
{
    QStringList result;
    for (QAction *action : window->findChild<QToolBar *>(QLatin1String(toolBar))->actions())
        result << (action->isSeparator() ? QStringLiteral("|") : action->objectName());
    return result;
}

void TestToolButtons::toolBarsFollowTheMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("main");
    QTest::addColumn<QStringList>("edit");
    // These four entries open the main tool bar in all three rows.
    const QStringList modes{"actionModeCamera", "actionModeImages", "actionModeOperator", "|"};
    QTest::newRow("labelling")
        << 273 << modes + QStringList{"actionViewImagePreview", "actionViewSpectralCube",  "|",
                                      "actionViewLabelsNone",   "actionViewLabels",        "actionViewLabelsDecisions",
                                      "actionViewErrors",       "actionViewRegression",    "actionViewObjectLabels",
                                      "actionObjects",          "actionViewVisualization", "|",
                                      "actionTrainClassifier",  "actionRetrainClassifier", "actionRejectUnseen"}
        << QStringList{
               "actionViewZoomIn",  "actionViewZoomOut", "|", "actionUndoLastStroke", "actionRedoLabelStroke", "|",
               "brushButtonAction", "alphaButtonAction", "|", "actionRotateRight",    "actionRotateLeft",      "|",
               "actionCropMode",    "actionCropCube"};
    // Unlike mode 273, the edit tool bar here has the mask actions and lacks undo, redo, rotation
    // and crop, while brush and alpha stay.
    QTest::newRow("compression review") << 274
                                        << modes +
                                               QStringList{"actionCameraPlayPause",   "actionCameraRecordStop",    "|",
                                                           "actionCameraModeRaw",     "actionCameraModeCorrected", "|",
                                                           "actionViewForegroundMask"}
                                        << QStringList{"actionMaskDrawn",
                                                       "|",
                                                       "actionMaskObjects",
                                                       "maskButtonAction",
                                                       "|",
                                                       "actionClearMask",
                                                       "|",
                                                       "actionViewZoomIn",
                                                       "actionViewZoomOut",
                                                       "|",
                                                       "brushButtonAction",
                                                       "alphaButtonAction"};
    // The edit tool bar has no brush here: zoom and alpha remain.
    QTest::newRow("camera live view")
        << 289
        << modes + QStringList{"actionCameraPlayPause",   "actionCameraRecordStop",    "|",
                               "actionCameraModeRaw",     "actionCameraModeCorrected", "actionCameraModeDecisions",
                               "actionCameraModeObjects", "actionCameraModeRegression"}
        << QStringList{"actionViewZoomIn", "actionViewZoomOut", "|", "alphaButtonAction"};
}

void TestToolButtons::toolBarsFollowTheMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, main);
    QFETCH(QStringList, edit);
    // The bars are read straight after this call, so setMode must rebuild them before it returns,
    // and must clear the old actions, or a second row would find both sets.
    shell->setMode(mode);
    QCOMPARE(names("mainToolBar"), main);
    QCOMPARE(names("editToolBar"), edit);
    // Nobody is signed in and no sign-in is required: the user counts as a developer.
    QCOMPARE(names("operatorToolBar"), (QStringList{"actionConfigureDatabase", "actionAddUser", "|", "actionSignIn"}));
    shell->setMode(273);
}

void TestToolButtons::brushFollowsTheSubMode()
{
    // Mode 274 comes first so that the values for 273 are seen to be set again: the maximum goes
    // from 200 back to 40 and the step from 10 to 1.
    shell->setMode(274);
    auto *slider = window->findChild<QSlider *>(QStringLiteral("brushSlider"));
    QCOMPARE(slider->maximum(), 200);
    QCOMPARE(slider->singleStep(), 10);
    shell->setMode(273);
    QCOMPARE(slider->minimum(), 1);
    QCOMPARE(slider->maximum(), 40);
    QCOMPARE(slider->singleStep(), 1);
}

void TestToolButtons::popupReopensOnlyAfterTheInterval()
{
    VexaEventToolButton *button = alpha();
    QWidget *popup = button->popupWidget();
    // The first click opens the pop-up and checks the button; hiding the pop-up unchecks it by
    // whatever way it was closed.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(popup->isVisible());
    QVERIFY(button->isChecked());
    // The click that closes the pop-up arrives at the button right after the hide.
    popup->hide();
    QVERIFY(!button->isChecked());
    // This click comes within the interval and must be swallowed. Otherwise a click on the button
    // meant to close the pop-up would open it again at once.
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!popup->isVisible());
    QVERIFY(!button->isChecked());
    // 60 ms is long enough for the interval to pass, so the next click opens the pop-up again.
    QTest::qWait(60);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(popup->isVisible());
    popup->hide();
}

void TestToolButtons::wheel(QWidget *target, const QPoint &globalPos, Qt::KeyboardModifiers modifiers)
{
    // One notch upwards: Qt counts in eighths of a degree, so 120 is 15 degrees. The local
    // position is derived from the global one so that both name the same point. sendEvent returns
    // after the event is handled, and callers can check the effect on the next line.
    QWheelEvent event(target->mapFromGlobal(globalPos), globalPos, QPoint(), QPoint(0, 120), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

void TestToolButtons::wheelMovesTheSliders()
{
    VexaEventToolButton *button = alpha();
    QWidget *popup = button->popupWidget();
    auto *all = popup->findChild<QSlider *>(QStringLiteral("allAlphaSlider"));
    auto *one = popup->findChild<QSlider *>(QStringLiteral("classAlphaSlider"));
    // The class slider takes part only while a class other than the first is current.
    QVERIFY(window->workbench()->project());
    // The new class lands in row 1 once the list is refilled from the project, and that row
    // becomes the current one.
    window->workbench()->project()->addClass(QStringLiteral("A"), Qt::red);
    window->projectActions()->fillFromProject();
    QCOMPARE(window->classList->currentRow(), 1);
    // Both sliders start from the same known value, so any later difference comes from the wheel.
    all->setValue(100);
    one->setValue(100);
    // Lets the reopening interval pass, since the preceding case ended by hiding this same pop-up.
    QTest::qWait(60);
    // The wheel over the button opens the pop-up.
    wheel(button, button->mapToGlobal(QPoint(2, 2)), Qt::NoModifier);
    QVERIFY(popup->isVisible());
    // Taken after the pop-up has opened, when its place on the screen is known.
    const QPoint inside = popup->mapToGlobal(QPoint(2, 2));
    wheel(popup, inside, Qt::NoModifier);
    QVERIFY(all->value() != 100);
    // The label alpha ("All") also shows on the current class's slider.
    QCOMPARE(one->value(), all->value());
    const int allAfter = all->value();
    // Control redirects the wheel to the class slider and marks the button as alternative; the
    // slider for all classes must keep its value. Hiding the pop-up clears the mark again.
    wheel(popup, inside, Qt::ControlModifier);
    QVERIFY(button->isAlternative());
    QCOMPARE(all->value(), allAfter);
    QVERIFY(one->value() != allAfter);
    popup->hide();
    QVERIFY(!button->isAlternative());
}

void TestToolButtons::wheelElsewhereClosesThePopup()
{
    VexaEventToolButton *button = alpha();
    QWidget *popup = button->popupWidget();
    QTest::qWait(60);
    button->popup();
    QVERIFY(popup->isVisible());
    auto *all = popup->findChild<QSlider *>(QStringLiteral("allAlphaSlider"));
    const int before = all->value();
    // 300 pixels beyond the lower right corner, so clearly outside the pop-up although the event
    // is still delivered to it.
    const QPoint far = popup->mapToGlobal(QPoint(popup->width() + 300, popup->height() + 300));
    QWheelEvent event(popup->mapFromGlobal(far), far, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Qt creates events as accepted. This one is sent unaccepted, which the wheel helper does not
    // do, so it is built by hand.
    event.ignore();
    QApplication::sendEvent(popup, &event);
    QVERIFY(!popup->isVisible());
    // The wheel step that closes the pop-up must not move the slider as well.
    QCOMPARE(all->value(), before);
}

void TestToolButtons::buttonIcons()
{
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    // Row i describes buttonIcons[i], so the order must match. Inside names a pixel that has the
    // icon's colour, outside one that is fully transparent. For pause the centre (32, 32) is
    // transparent while (16, 32) is painted, as between two bars.
    const struct {
        const char *name;
        QPoint inside;
        QColor colour;
        QPoint outside;
    } rows[] = {{"play", {20, 32}, Qt::green, {40, 12}},
                {"pause", {16, 32}, text, {32, 32}},
                {"record", {32, 32}, Qt::red, {10, 10}},
                {"stop", {32, 32}, Qt::red, {4, 32}}};
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    for (int i = 0; i < 4; ++i) {
        const QImage image = shell->buttonIcons[i].pixmap(64, 64).toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(image.save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/camera_button_%1.png").arg(rows[i].name)));
        // QIcon may return a smaller pixmap than asked for; the pixel positions in the table hold
        // for 64 by 64.
        QCOMPARE(image.size(), QSize(64, 64));
        QCOMPARE(QColor(image.pixel(rows[i].inside)).rgb(), rows[i].colour.rgb());
        QCOMPARE(qAlpha(image.pixel(rows[i].outside)), 0);
        // Transparent corners show that the icon is painted without a background.
        for (const QPoint corner : {QPoint(0, 0), QPoint(63, 0), QPoint(0, 63), QPoint(63, 63)})
            QCOMPARE(qAlpha(image.pixel(corner)), 0);
    }
}

QTEST_MAIN(TestToolButtons)
#include "tst_toolbuttons.moc"
