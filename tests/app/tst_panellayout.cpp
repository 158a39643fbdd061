// The window's panels as a new user first meets them, on a large and on a small screen, offscreen in the dark
// style: the confusion matrix is in view whole (or, where the window is too small, within reach of its dock's scroll
// bar), the session panel's class and size plots keep room for their bars and axis labels, "Set from scan" lies
// inside the recording dock, which the recording panel fits whole in the default layout, and the docks that open
// floating open over the window rather than over its menu bar; the checked camera-mode button shows its whole name
// beside its menu's arrow. Screenshots of every case go to build/screenshots.

#include "app/VexaShellActions.h"
#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "vexa_paths.h"

#include "support/ProgramMain.h"
#include "support/SettingsHome.h"

#include "acquisition/VexaAcquisition.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaRecCorWidget.h"
#include "modelui/VexaConfmatWidget.h"
#include "project/VexaProject.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "workbench/VexaWorkbench.h"

#include <qcustomplot.h>
#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockAreaTitleBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>
#include <qtadvanceddocking/FloatingDockContainer.h>

#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// The window, shown at size as at its first start (no settings yet), with its first project.
std::unique_ptr<VexaWindow> firstStart(const QTemporaryDir &home, QSize size)
{
    if (!vexaFreshSettingsHome(home))
        return nullptr;
    auto window = vexaMainWindowAtHome(home);
    window->setWindowState(Qt::WindowNoState);
    window->resize(size);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()) ||
        !QTest::qWaitFor([&window] { return window->workbench()->project(); }))
        return nullptr;
    QTest::qWait(20);
    return window;
}

QString tag(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// The window as it looks with its floating frames over it.
void saveShot(VexaWindow &window, const QString &name, const QList<QWidget *> &floating = {})
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QPixmap shot = window.grab();
    QPainter painter(&shot);
    for (QWidget *frame : floating)
        painter.drawPixmap(frame->geometry().topLeft() - window.geometry().topLeft(), frame->grab());
    painter.end();
    QVERIFY(shot.save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/") + name));
}

// The dock's scroll area around a panel.
QScrollArea *scrollAreaOf(QWidget *panel)
{
    for (QWidget *w = panel->parentWidget(); w; w = w->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(w))
            return area;
    return nullptr;
}

// The part of widget that its dock's viewport shows, in the widget's coordinates.
QRect shownPart(QWidget *widget, QScrollArea *area)
{
    const QRect viewport(area->viewport()->mapTo(area->window(), QPoint(0, 0)), area->viewport()->size());
    const QRect own(widget->mapTo(area->window(), QPoint(0, 0)), widget->size());
    return (viewport & own).translated(-own.topLeft());
}

// Shows dock as the current tab of its area.
void showDock(ads::CDockWidget *dock)
{
    dock->toggleView(true);
    dock->setAsCurrentTab();
    QTest::qWait(20);
}

} // namespace

class TestPanelLayout : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Every case starts a window of its size as a first start.
    void init();
    void cleanup();
    void confusionMatrixInView_data() { sizes(); }
    void confusionMatrixInView();
    void setFromScanInsideTheDock_data() { sizes(); }
    void setFromScanInsideTheDock();
    void floatingDocksOpenOverTheWindow_data() { sizes(); }
    void floatingDocksOpenOverTheWindow();
    void sessionPlotsKeepRoomForTheirAxes_data() { sizes(); }
    void sessionPlotsKeepRoomForTheirAxes();
    void cameraButtonShowsItsName_data() { sizes(); }
    void cameraButtonShowsItsName();
    void cameraPanelFitsItsDock_data() { sizes(); }
    void cameraPanelFitsItsDock();
    void rightDockTabsStartAtTheFirst_data() { sizes(); }
    void rightDockTabsStartAtTheFirst();

private:
    void sizes()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1600 x 1000") << QSize(1600, 1000);
        QTest::newRow("960 x 600") << QSize(960, 600);
    }

    QTemporaryDir m_home;
    std::unique_ptr<VexaWindow> m_window;
};

void TestPanelLayout::initTestCase()
{
    QVERIFY(m_home.isValid());
    applyDarkStyle();
}

void TestPanelLayout::init()
{
    QFETCH(QSize, size);
    m_window = firstStart(m_home, size);
    QVERIFY(m_window);
    QCOMPARE(m_window->size(), size);
}

void TestPanelLayout::cleanup()
{
    if (m_window && m_window->workbench()->project())
        m_window->workbench()->project()->modified = false;
    m_window.reset();
}

void TestPanelLayout::confusionMatrixInView()
{
    QFETCH(QSize, size);
    VexaWindow &w = *m_window;
    const QStringList names{"Background", "Apple", "Leaf"};
    const float counts[9] = {50, 2, 1, 3, 40, 2, 0, 1, 30};
    for (VexaConfmatWidget *matrix : {w.confmatTraining, w.confmatTest, w.confmatImage})
        matrix->setConfmat(3, 3, counts, names, names);
    w.confmatTabs->setCurrentIndex(1);
    showDock(w.confmatDock);
    saveShot(w, QStringLiteral("layout_confmat_%1.png").arg(tag(size)));

    // Heads and labels are drawn up to the matrix's minimum width ("Class error", "Mean class error").
    VexaConfmatWidget *matrix = w.confmatTraining;
    QScrollArea *area = scrollAreaOf(matrix);
    QVERIFY(area);
    const QSize whole = matrix->minimumSize();
    QVERIFY(matrix->width() >= whole.width() && matrix->height() >= whole.height());
    if (size.width() >= 1600) {
        // A matrix of a few classes is shown whole in the default layout.
        QCOMPARE(shownPart(matrix, area).size().expandedTo(whole), shownPart(matrix, area).size());
    } else {
        // Too narrow a window: the dock scrolls, and its end shows the matrix's right edge.
        QScrollBar *bar = area->horizontalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        QTest::qWait(10);
        QVERIFY(shownPart(matrix, area).right() >= whole.width() - 1);
        saveShot(w, QStringLiteral("layout_confmat_%1_scrolled.png").arg(tag(size)));
    }
}

void TestPanelLayout::setFromScanInsideTheDock()
{
    QFETCH(QSize, size);
    VexaWindow &w = *m_window;
    showDock(w.recordingDock);
    saveShot(w, QStringLiteral("layout_recording_%1.png").arg(tag(size)));
    auto *button = w.recordingWidget->findChild<QPushButton *>(QStringLiteral("btSetFromScan"));
    QVERIFY(button && button->isVisible());
    QScrollArea *area = scrollAreaOf(w.recordingWidget);
    QVERIFY(area);
    QCOMPARE(shownPart(button, area), button->rect());
    // In the default layout the panel fits its dock: no part of it lies beyond the dock's right edge, where the
    // first row's last words ("References" and its box) were cut off.
    if (size.width() >= 1600) {
        // Also with the longest name the panel gives its kinds of correction, a line-scan camera's.
        auto *kind = w.recordingWidget->findChild<QRadioButton *>(QStringLiteral("rbCorNonuniform"));
        auto *references = w.recordingWidget->findChild<QWidget *>(QStringLiteral("lbReference"));
        QVERIFY(kind && references);
        for (const QString &name : {kind->text(), QStringLiteral("Line (non-uniformity)")}) {
            kind->setText(name);
            QTest::qWait(20);
            QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
            QCOMPARE(shownPart(references, area), references->rect());
            QVERIFY(references->width() >= references->sizeHint().width());
            QCOMPARE(shownPart(kind, area), kind->rect());
        }
        saveShot(w, QStringLiteral("layout_recording_%1_line.png").arg(tag(size)));
    }
}

void TestPanelLayout::floatingDocksOpenOverTheWindow()
{
    QFETCH(QSize, size);
    VexaWindow &w = *m_window;
    const QRect frame = w.frameGeometry();
    const int menuBottom = w.menuBar()->mapToGlobal(QPoint(0, w.menuBar()->height())).y();
    for (ads::CDockWidget *dock : {w.benchmarkDock, w.sessionDock, w.syncDock}) {
        // Docks no perspective holds open floating from the Window menu.
        dock->toggleViewAction()->trigger();
        QTest::qWait(20);
        QVERIFY(dock->isFloating());
        ads::CFloatingDockContainer *floating = dock->floatingDockContainer();
        QVERIFY(floating && floating->isVisible());
        saveShot(w, QStringLiteral("layout_floating_%1_%2.png").arg(dock->windowTitle(), tag(size)), {floating});
        const QRect placed = floating->frameGeometry();
        QVERIFY2(frame.contains(placed) && placed.top() >= menuBottom,
                 qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 over a window at %6,%7 %8x%9 (menu bar to %10)")
                                .arg(dock->windowTitle())
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(menuBottom)));
        // As large as its panel asks for, unless the window is smaller.
        const QSize wanted = dock->widget()->minimumSizeHint();
        QVERIFY(dock->width() >= wanted.width() || placed.width() * 10 >= frame.width() * 9);
        QVERIFY(dock->height() >= wanted.height() || placed.height() * 10 >= w.dockManager->height() * 9);
        dock->toggleViewAction()->trigger();
    }
}

void TestPanelLayout::sessionPlotsKeepRoomForTheirAxes()
{
    QFETCH(QSize, size);
    VexaWindow &w = *m_window;
    VexaProject *project = w.workbench()->project();
    for (const char *name : {"Background", "Apple", "Leaf"})
        QCOMPARE(project->addClass(QLatin1String(name), QColor(60, 200, 60)), 0);
    w.sessionDock->toggleViewAction()->trigger();
    QTest::qWait(20);
    VexaSessionWidget *panel = w.sessionWidget;
    VexaAcquisition camera;
    panel->setAcquisition(&camera);
    panel->setProject(project, QString());
    // A session without a database; the window would start the camera twice (to prepare it, then for real).
    const QMetaObject::Connection starts = connect(panel, &VexaSessionWidget::sessionStarted, [&camera]() {
        emit camera.acquisitionStarted();
        emit camera.acquisitionStarted();
    });
    panel->startSession();
    disconnect(starts);
    QVERIFY(panel->isSessionStarted());
    for (int i = 0; i < 20; ++i)
        panel->objectFound(0, i % 3, 30 + 7 * i, 0, 0, 4, 4, {});
    panel->updateStats();
    QTest::qWait(20);
    saveShot(w, QStringLiteral("layout_session_%1.png").arg(tag(size)), {w.sessionDock->floatingDockContainer()});

    // Each rect is tall enough for its vertical axis label, which otherwise runs into the next row.
    const QMap<int, VexaSessionClass> &classes = panel->sessionClasses();
    QVERIFY(!classes.isEmpty());
    const VexaSessionClass &any = classes.first();
    for (QCPAxis *axis : {any.bars->valueAxis(), any.box->valueAxis()}) {
        const QFontMetrics label(axis->labelFont());
        const QRect rect = axis->axisRect()->rect();
        QVERIFY2(rect.height() >= label.horizontalAdvance(axis->label()) + label.height(),
                 qPrintable(QStringLiteral("\"%1\" beside a rect of %2 px").arg(axis->label()).arg(rect.height())));
        // The plot is not cut by the panel: a short dock scrolls to it.
        QVERIFY(rect.bottom() < axis->parentPlot()->height());
    }
    panel->stopSession();
    panel->setAcquisition(nullptr);
}

// Only the tool button's own protected option says where the style puts its label.
struct OptionOf : QToolButton {
    static QStyleOptionToolButton of(QToolButton *button)
    {
        QStyleOptionToolButton option;
        static_cast<OptionOf *>(button)->initStyleOption(&option);
        return option;
    }
};

void TestPanelLayout::cameraButtonShowsItsName()
{
    // In camera mode the mode button is checked and carries the camera views' menu.
    QFETCH(QSize, size);
    VexaWindow &w = *m_window;
    w.shellActions()->setMode(289);
    QTest::qWait(20);
    auto *bar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    QAction *camera = w.workbench()->action(QStringLiteral("actionModeCamera"));
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(camera));
    QVERIFY(button);
    saveShot(w, QStringLiteral("layout_camera_button_%1.png").arg(tag(size)));
    const QStyleOptionToolButton option = OptionOf::of(button);
    const QRect label = button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, button);
    const QRect menu =
        button->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, button);
    // The name, centred under the icon, ends before the menu's arrow: checked, the arrow was drawn over its last
    // letter ("Camer").
    QVERIFY(button->isChecked());
    QCOMPARE(button->text(), QStringLiteral("Camera"));
    const int textEnd = label.left() + (label.width() + button->fontMetrics().horizontalAdvance(button->text())) / 2;
    QVERIFY2(textEnd <= menu.left(),
             qPrintable(QStringLiteral("text to %1, arrow from %2").arg(textEnd).arg(menu.left())));
    w.shellActions()->setMode(273);
}

void TestPanelLayout::cameraPanelFitsItsDock()
{
    // Only the large screen's default layout has room for the whole panel; a small one scrolls to it.
    QFETCH(QSize, size);
    if (size.width() < 1600)
        return;
    VexaWindow &w = *m_window;
    showDock(w.cameraDock);
    QScrollArea *area = scrollAreaOf(w.acquisitionWidget);
    QVERIFY(area);
    auto *maxRate = w.acquisitionWidget->findChild<QLabel *>(QStringLiteral("lbMaxFrameRate"));
    auto *dropped = w.acquisitionWidget->findChild<QLabel *>(QStringLiteral("lbDropped"));
    QVERIFY(maxRate && dropped);
    // As it starts, and with what an open camera writes there: its maximum and its read-outs as a fast camera
    // fills them.
    const QStringList readOuts{QStringLiteral("lbCam2Speed"), QStringLiteral("lbClfSpeed"),
                               QStringLiteral("lbTotal2Speed")};
    const QList<QPair<QString, QString>> cases{
        {maxRate->text(), QString()},
        {QStringLiteral("Max frame rate: 1234.56"), QStringLiteral("0.01 ms, 142857.14 fps")}};
    for (const auto &shown : cases) {
        maxRate->setText(shown.first);
        for (const QString &name : readOuts)
            w.acquisitionWidget->findChild<QLabel *>(name)->setText(shown.second);
        QTest::qWait(20);
        saveShot(w, QStringLiteral("layout_camera_panel_1600x1000.png"));
        QCOMPARE(area->horizontalScrollBar()->maximum(), 0);
        for (QWidget *widget : w.acquisitionWidget->findChildren<QWidget *>()) {
            auto *label = qobject_cast<QLabel *>(widget);
            if (!widget->isVisible() || !label)
                continue;
            // A caption that wraps is whole at any width its words fit.
            const bool whole = label->wordWrap() || label->width() >= label->sizeHint().width();
            QVERIFY2(shownPart(label, area).width() == label->width() && whole,
                     qPrintable(QStringLiteral("\"%1\" shown %2 px of %3, needs %4")
                                    .arg(label->text())
                                    .arg(shownPart(label, area).width())
                                    .arg(label->width())
                                    .arg(label->sizeHint().width())));
        }
    }
}

void TestPanelLayout::rightDockTabsStartAtTheFirst()
{
    // The right area's tab strip starts at its first tab, whole: it stood scrolled, its first tab reading "a".
    QFETCH(QSize, size);
    VexaWindow &w = *m_window;
    ads::CDockAreaWidget *area = w.objectsDock->dockAreaWidget();
    QVERIFY(area);
    ads::CDockAreaTabBar *tabs = area->titleBar()->tabBar();
    saveShot(w, QStringLiteral("layout_right_tabs_%1.png").arg(tag(size)));
    int first = 0;
    while (first < tabs->count() && !tabs->tab(first)->isVisible())
        ++first;
    QVERIFY(first < tabs->count());
    QWidget *tab = tabs->tab(first);
    const QRect shown = QRect(tab->mapTo(tabs->viewport(), QPoint(0, 0)), tab->size()) & tabs->viewport()->rect();
    QVERIFY2(shown.width() == tab->width(), qPrintable(QStringLiteral("\"%1\" shown %2 px of %3, strip scrolled by %4")
                                                           .arg(tabs->tab(first)->text())
                                                           .arg(shown.width())
                                                           .arg(tab->width())
                                                           .arg(tabs->horizontalScrollBar()->value())));
}

VEXA_PROGRAM_TEST_MAIN(TestPanelLayout)
#include "tst_panellayout.moc"
