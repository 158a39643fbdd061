// The quality panel: its pages inside the acquisition panel's tabs, the enabling rules with and without a stage
// and for snapshot cameras, the exposure and square-pixel proposals applied, recalculated and cancelled, the two
// move settings kept across panels, and pictures of the three pages.
#include "support/QualityRig.h"
#include "tools/VexaQualityWidget.h"
#include "vexa_paths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

class TestQualityWidget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesMoveAndSettings();
    void exposureProposal();
    void squarePixelProposal();

private:
    QTemporaryDir m_ini;
};

namespace {

template <typename T> T *child(QWidget *w, const char *name)
{
    T *found = w->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s", name);
    return found;
}

// The acquisition panel's tab widget with its own first page, as the window hands it over.
struct Host {
    QWidget window;
    QTabWidget *tabs = new QTabWidget;
    Host()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(tabs);
        tabs->addTab(new QLabel(QStringLiteral("camera settings")), QStringLiteral("Camera"));
        window.resize(420, 330);
    }
};

void shoot(QWidget &window, const QString &name)
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QVERIFY(window.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/%1.png").arg(name)));
}

} // namespace

void TestQualityWidget::initTestCase()
{
    QVERIFY(m_ini.isValid());
    qApp->setProperty("iniPath", m_ini.filePath(QStringLiteral("vexa.ini")));
}

void TestQualityWidget::pagesMoveAndSettings()
{
    {
        QSettings settings(m_ini.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("quality/exposureMove"), true);
    }
    Host host;
    VexaQualityWidget w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Form"));
    QVERIFY(!child<QCheckBox>(&w, "focusMoveCheckBox")->isChecked());
    QVERIFY(child<QCheckBox>(&w, "exposureMoveCheckBox")->isChecked());
    w.moveTabsTo(host.tabs);
    QCOMPARE(w.pages(), host.tabs);
    QCOMPARE(host.tabs->count(), 4);
    QCOMPARE(host.tabs->tabText(1), QStringLiteral("Focus"));
    QCOMPARE(host.tabs->tabText(2), QStringLiteral("Auto-exposure"));
    QCOMPARE(host.tabs->tabText(3), QStringLiteral("Square pixels"));
    QCOMPARE(host.tabs->currentIndex(), 0);

    // Without a camera nothing starts; without a stage the move boxes are hidden and no scan is offered.
    auto *focusStart = child<QPushButton>(host.tabs, "focusStartButton");
    QVERIFY(!focusStart->isEnabled());
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 96, "bands": 3, "log": false,)"
                                            R"( "scene": {"kind": "focus", "low": 200, "high": 3000}})")));
    w.setAcquisition(&camera);
    QVERIFY(focusStart->isEnabled());
    QVERIFY(child<QCheckBox>(host.tabs, "focusMoveCheckBox")->isHidden());
    QVERIFY(!child<QPushButton>(host.tabs, "speedStartButton")->isEnabled());

    QualityStage stage;
    w.setStage(&stage);
    QVERIFY(!child<QCheckBox>(host.tabs, "focusMoveCheckBox")->isHidden());
    QVERIFY(child<QPushButton>(host.tabs, "speedStartButton")->isEnabled());
    child<QCheckBox>(host.tabs, "exposureMoveCheckBox")->setChecked(true);
    QCOMPARE(child<QLabel>(host.tabs, "exposureStep1Info")->text(),
             QStringLiteral("Make sure that the white reference is between stage white start and white end"));
    host.tabs->setCurrentIndex(1);
    child<QCheckBox>(host.tabs, "focusMoveCheckBox")->setChecked(true);
    shoot(host.window, QStringLiteral("quality_focus"));

    // A focus run writes both move settings; Stop through the window ends it silently.
    QSignalSpy errors(&w, &VexaQualityWidget::displayError);
    QTimer::singleShot(300, &w, [&] {
        QCOMPARE(focusStart->text(), QStringLiteral("Stop"));
        QVERIFY(!host.tabs->isTabEnabled(2));
        w.stop();
    });
    focusStart->click();
    QCOMPARE(w.runningState(), VexaQualityWidget::Idle);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(stage.position(), 60); // the middle of the white area
    {
        QSettings settings(m_ini.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("quality/focusMove")).toBool(), true);
    }
    VexaQualityWidget next;
    QVERIFY(child<QCheckBox>(&next, "focusMoveCheckBox")->isChecked());

    // A snapshot camera cannot scan: its square-pixel page is disabled unless it is the current one.
    QTemporaryDir snapDir;
    QualityCamera snap;
    QVERIFY(snap.open(snapDir, QStringLiteral(R"({"snapshot": true, "width": 16, "height": 8, "bands": 3,)"
                                              R"( "layout": 1, "log": false})")));
    w.setAcquisition(&snap);
    QVERIFY(!host.tabs->isTabEnabled(3));
    QVERIFY(host.tabs->isTabEnabled(2));
}

void TestQualityWidget::exposureProposal()
{
    Host host;
    VexaQualityWidget w;
    w.moveTabsTo(host.tabs);
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 32, "bands": 4, "log": false, "scene": {"kind": "white",)"
                                            R"( "low": 50, "countsPerMs": 20, "saturation": 4095}})")));
    QCOMPARE(camera.setExposure(7.5), 0);
    w.setAcquisition(&camera);
    host.tabs->setCurrentIndex(2);
    QSignalSpy errors(&w, &VexaQualityWidget::displayError);
    QSignalSpy changes(&w, &VexaQualityWidget::changeExposure);
    child<QPushButton>(host.tabs, "exposureStartButton")->click();
    QCOMPARE(w.runningState(), VexaQualityWidget::ExposurePending);
    auto *result = child<QLabel>(host.tabs, "exposureResultLabel");
    const double proposed = result->property("value").toDouble();
    QCOMPARE(result->text(), QStringLiteral("Exposure will be set to <b>%1 ms</b>").arg(proposed, 0, 'f', 2));
    QVERIFY(std::fabs(proposed - (4095 * 0.9 - 50) / 20) < 0.05);
    double now = 0;
    QCOMPARE(camera.getExposure(&now), 0);
    QCOMPARE(now, 7.5); // the search's exposures are not left on the camera
    shoot(host.window, QStringLiteral("quality_exposure"));

    // A percentage below every point cannot be drawn: the proposal stays, Apply goes off; a valid one comes back.
    auto *percent = child<QSpinBox>(host.tabs, "exposureDynamicSpinBox");
    auto *apply = child<QPushButton>(host.tabs, "exposureApplyButton");
    percent->setValue(0);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors[0][0].toString(), QStringLiteral("Failed to recalculate auto-exposure"));
    QVERIFY(!apply->isEnabled());
    QCOMPARE(w.runningState(), VexaQualityWidget::ExposurePending);
    percent->setValue(50);
    QVERIFY(apply->isEnabled());
    const double half = result->property("value").toDouble();
    QVERIFY(std::fabs(half - (4095 * 0.5 - 50) / 20) < 0.05);
    apply->click();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes[0][0].toDouble(), half);
    QCOMPARE(w.runningState(), VexaQualityWidget::Idle);
    QCOMPARE(result->text(), QStringLiteral("Exposure will be set to <b>- ms</b>"));

    // Switching tabs discards a pending proposal.
    child<QPushButton>(host.tabs, "exposureStartButton")->click();
    QCOMPARE(w.runningState(), VexaQualityWidget::ExposurePending);
    host.tabs->setCurrentIndex(1);
    QCOMPARE(w.runningState(), VexaQualityWidget::Idle);
    QCOMPARE(changes.count(), 1);
}

// A fine-speed stage (0.1 mm/s) proposes 1250 / 1.25 = 1000, shown as 100.0 mm/s below a tenth of its maximum;
// Apply hands it to the stage.
void TestQualityWidget::squarePixelProposal()
{
    Host host;
    VexaQualityWidget w;
    w.moveTabsTo(host.tabs);
    QTemporaryDir dir;
    QualityCamera camera;
    QVERIFY(camera.open(dir, QStringLiteral(R"({"width": 128, "bands": 4, "log": false, "exposure": 0.5,)"
                                            R"( "frames": {"periodMs": 1}, "scene": {"kind": "circle",)"
                                            R"( "circleStart": 150, "circleWidth": 50, "circleHeight": 40,)"
                                            R"( "low": 300, "high": 3000}})")));
    QualityStage stage;
    stage.fine = true;
    stage.selected = 1250;
    stage.maximum = 20000;
    stage.minimum = 10;
    stage.clockRate = 0.1; // the stage moves in 0.1 mm/s
    w.setAcquisition(&camera);
    w.setStage(&stage);
    host.tabs->setCurrentIndex(3);
    QSignalSpy errors(&w, &VexaQualityWidget::displayError);
    QSignalSpy rates(&w, &VexaQualityWidget::changeFrameRate);
    child<QPushButton>(host.tabs, "speedStartButton")->click();
    QVERIFY2(errors.isEmpty(), errors.isEmpty() ? "" : qPrintable(errors[0][0].toString()));
    QCOMPARE(w.runningState(), VexaQualityWidget::SpeedPending);
    QCOMPARE(child<QLabel>(host.tabs, "speedResultLabel")->text(),
             QStringLiteral("Estimated pixel width/height ratio: <b>1.250</b>"));
    QCOMPARE(child<QLabel>(host.tabs, "speedChangeStageSpeedLabel")->text(),
             QStringLiteral("Stage speed to <b>100.0 mm/s</b>"));
    auto *byRate = child<QRadioButton>(host.tabs, "speedChangeFrameRate");
    auto *bySpeed = child<QRadioButton>(host.tabs, "speedChangeStageSpeed");
    QVERIFY(byRate->isChecked());
    QVERIFY(bySpeed->isEnabled());
    // The camera's 0.5 ms exposure allows 2000 fps, more than the proposal.
    QVERIFY(byRate->isEnabled());
    shoot(host.window, QStringLiteral("quality_square_pixels"));

    // A click on the stage-speed row chooses it.
    auto *row = child<QWidget>(host.tabs, "speedChangeStageSpeedBox");
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 5, row->height() / 2));
    QVERIFY(bySpeed->isChecked());
    child<QPushButton>(host.tabs, "speedApplyButton")->click();
    QCOMPARE(stage.selected, 1000);
    QCOMPARE(rates.count(), 0);
    QCOMPARE(w.runningState(), VexaQualityWidget::Idle);
    QCOMPARE(child<QLabel>(host.tabs, "speedChangeStageSpeedLabel")->text(),
             QStringLiteral("Stage speed to <b>- mm/s</b>"));
}

QTEST_MAIN(TestQualityWidget)
#include "tst_qualitywidget.moc"
