/*
 * Runs three camera checks from tab pages: focus, exposure and the scan speed that gives square
 * pixels. Each start slot enters its running state and calls a run function that returns once the
 * measurement is over. Focus then goes back to Idle, while a good exposure or speed result waits
 * in a pending state until the user applies or cancels it. The start buttons double as stop
 * buttons through m_stopRequested. updateControls() derives the look of the pages from the state,
 * the camera and the stage, and reaches the tabs through m_holder because they may move to another
 * tab widget.
 */
#include "tools/VexaQualityWidget.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"
#include "tools/VexaQualityStage.h"
#include "ui_VexaQualityWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QTabWidget>

#include <cmath>

namespace {

// QSettings cannot be copied, so this relies on the returned object being built in place, as C++17
// guarantees. The constructor already reads from here, so iniPath has to be set before it runs.
QSettings qualitySettings()
{
    return QSettings(qApp->property("iniPath").toString(), QSettings::IniFormat);
}

// Camera make type id of the line-scan camera whose frame rate does not follow its maximum.
constexpr int headwallMvcVnir = 9;

} // namespace

VexaQualityWidget::VexaQualityWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaQualityWidget)
{
    ui->setupUi(this);
    m_holder = ui->tabWidget;
    connect(m_holder, &QTabWidget::currentChanged, this, &VexaQualityWidget::cancelCurrent);

    connect(ui->focusMoveCheckBox, &QCheckBox::toggled, this, &VexaQualityWidget::updateControls);
    connect(ui->exposureMoveCheckBox, &QCheckBox::toggled, this, &VexaQualityWidget::updateControls);
    connect(ui->focusStartButton, &QPushButton::clicked, this, &VexaQualityWidget::startFocus);
    connect(ui->exposureStartButton, &QPushButton::clicked, this, &VexaQualityWidget::startExposure);
    connect(ui->speedStartButton, &QPushButton::clicked, this, &VexaQualityWidget::startSpeed);
    connect(ui->exposureApplyButton, &QPushButton::clicked, this, &VexaQualityWidget::applyExposureChange);
    connect(ui->exposureCancelButton, &QPushButton::clicked, this, &VexaQualityWidget::cancelExposureChange);
    connect(ui->speedApplyButton, &QPushButton::clicked, this, &VexaQualityWidget::applySpeedChange);
    connect(ui->speedCancelButton, &QPushButton::clicked, this, &VexaQualityWidget::cancelSpeedChange);
    connect(ui->exposureDynamicSpinBox, qOverload<int>(&QSpinBox::valueChanged), this,
            &VexaQualityWidget::exposurePercentChanged);

    // A click anywhere on a box row chooses its adjustment.
    ui->speedChangeStageSpeedBox->installEventFilter(this);
    ui->speedChangeFrameRateBox->installEventFilter(this);
    // The labels let the mouse through, so a click on the text reaches the box and its event
    // filter.
    ui->speedChangeStageSpeedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui->speedChangeFrameRateLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The texts from the form serve as templates: a result takes the place of the '-', and writing
    // the template back clears it. replace() changes each '-' it finds, so a text with a second
    // dash would show the number twice.
    m_exposureText = ui->exposureResultLabel->text();
    m_stageSpeedText = ui->speedChangeStageSpeedLabel->text();
    m_frameRateText = ui->speedChangeFrameRateLabel->text();
    m_speedText = ui->speedResultLabel->text();

    QSettings settings = qualitySettings();
    ui->focusMoveCheckBox->setChecked(settings.value(QStringLiteral("quality/focusMove"), false).toBool());
    ui->exposureMoveCheckBox->setChecked(settings.value(QStringLiteral("quality/exposureMove"), false).toBool());
    updateControls();
}

// Frees only the set of pointers; the pages are deleted by their Qt parent, which after
// moveTabsTo() is the other tab widget.
VexaQualityWidget::~VexaQualityWidget()
{
    delete ui;
}

// Switches to another camera, or to none with null. The old one is disconnected first so that it
// no longer refreshes the controls, and going to Idle ends a pending state whose result belonged
// to the old camera.
void VexaQualityWidget::setAcquisition(VexaAcquisition *acquisition)
{
    if (m_acquisition) {
        disconnect(m_acquisition, &VexaAcquisition::acquisitionStarted, this, &VexaQualityWidget::updateControls);
        disconnect(m_acquisition, &VexaAcquisition::acquisitionStopped, this, &VexaQualityWidget::updateControls);
    }
    m_acquisition = acquisition;
    setRunningState(Idle);
    QWidget *last = m_holder->widget(m_holder->count() - 1);
    if (acquisition && acquisition->pluginApi && acquisition->pluginHandle) {
        const VexaAcqPluginApi &api = *acquisition->pluginApi;
        m_sampleType = api.GetFrameDataTypeFn() ? api.GetFrameDataTypeFn()(acquisition->pluginHandle, 0) : 0;
        m_layout = api.GetFrameDataLayoutFn() ? api.GetFrameDataLayoutFn()(acquisition->pluginHandle, 0) : 0;
    } else {
        m_sampleType = m_layout = 0;
    }
    // For a snapshot camera updateControls() keeps the marked page disabled unless it is the
    // current one. The page is found by position, so it has to stay last in the holder.
    if (last)
        last->setProperty("forceDisable", acquisition ? acquisition->isSnapshot : false);
    if (acquisition) {
        connect(acquisition, &VexaAcquisition::acquisitionStarted, this, &VexaQualityWidget::updateControls);
        connect(acquisition, &VexaAcquisition::acquisitionStopped, this, &VexaQualityWidget::updateControls);
    }
    updateControls();
}

VexaAcquisition *VexaQualityWidget::acquisition() const
{
    return m_acquisition;
}

// Wraps the panel in an adapter owned here, while the panel itself is only borrowed. This replaces
// a stage given through setStage(), which is not owned either.
void VexaQualityWidget::setStageWidget(VexaStageWidget *stage)
{
    m_stageWidget = stage;
    m_panelStage = stage ? std::make_unique<VexaStageWidgetQualityStage>(stage) : nullptr;
    m_stage = m_panelStage.get();
}

VexaStageWidget *VexaQualityWidget::stageWidget() const
{
    return m_stageWidget;
}

void VexaQualityWidget::setStage(VexaQualityStage *stage)
{
    m_stage = stage;
    updateControls();
}

// Hands the pages over to another tab widget, behind the ones it has. cancelCurrent() is connected
// to the host only at the end, because adding and selecting pages can change the current one and
// would cancel a pending result.
void VexaQualityWidget::moveTabsTo(QTabWidget *host)
{
    disconnect(m_holder, &QTabWidget::currentChanged, this, &VexaQualityWidget::cancelCurrent);
    host->setUpdatesEnabled(false);
    const int current = host->currentIndex();
    QTabWidget *own = ui->tabWidget;
    const int pages = own->count();
    for (int i = 0; i < pages; ++i) {
        // Page 0 is taken each time because removal moves the rest down, which also keeps their
        // order. The title must be read before the page is gone.
        QWidget *page = own->widget(0);
        const QString text = own->tabText(0);
        own->removeTab(0);
        host->addTab(page, text);
    }
    m_holder = host;
    host->setCurrentIndex(current);
    host->setUpdatesEnabled(true);
    connect(host, &QTabWidget::currentChanged, this, &VexaQualityWidget::cancelCurrent);
    updateControls();
}

// Locks the pages other than the current one, so the forced page has to be selected before the
// lock. Repeating the present value does nothing, not even switch the page.
void VexaQualityWidget::setStartBlocked(bool blocked, int forceTab)
{
    if (blocked == m_startBlocked)
        return;
    if (blocked && forceTab >= 0)
        m_holder->setCurrentIndex(forceTab);
    m_startBlocked = blocked;
    updateControls();
}

void VexaQualityWidget::stop()
{
    m_stopRequested = true;
}

void VexaQualityWidget::setRunningState(VexaQualityWidget::RunningState state)
{
    m_state = state;
    if (state != Idle)
        ui->focusStatusLabel->clear();
    // Bit 0 marks the states in which a measurement runs, so a new running state needs an odd
    // value and other states an even one.
    if (state & 1)
        writeSettings();
    for (int i = 0; i < m_holder->count(); ++i)
        if (i != m_holder->currentIndex())
            m_holder->setTabEnabled(i, !(state & 1));
    emit stateChanged();
    // Comes last because it sets the tabs again with the camera, the forced disabling and the
    // start block taken into account.
    updateControls();
}

void VexaQualityWidget::writeSettings() const
{
    QSettings settings = qualitySettings();
    settings.setValue(QStringLiteral("quality/focusMove"), ui->focusMoveCheckBox->isChecked());
    settings.setValue(QStringLiteral("quality/exposureMove"), ui->exposureMoveCheckBox->isChecked());
}

void VexaQualityWidget::resetProgressBar(QProgressBar *bar)
{
    if (!bar)
        return;
    bar->setFormat(QString());
    bar->setTextVisible(false);
    bar->setValue(bar->minimum());
}

bool VexaQualityWidget::stageConnected() const
{
    return m_stage && m_stage->isConnected();
}

bool VexaQualityWidget::snapshot() const
{
    return m_acquisition && m_acquisition->isSnapshot;
}

int VexaQualityWidget::cameraType() const
{
    return m_acquisition ? m_acquisition->acquisitionType : -1;
}

// Works the controls out from the present state, so it can be called after any change. It must run
// to the end, as the stop flag is lowered there.
void VexaQualityWidget::updateControls()
{
    const bool bound = m_acquisition;
    const bool idle = bound && m_state == Idle;
    const bool stage = stageConnected();
    const bool running = isRunning();

    // Tabs: while the user's acquisition runs or drains, only the host's own first page.
    auto *line = qobject_cast<VexaAcqLineScan *>(m_acquisition.data());
    const bool cameraBusy = bound && (m_acquisition->acquiring || (line && line->processingQueuedBuffers));
    for (int i = 0; i < m_holder->count(); ++i) {
        QWidget *page = m_holder->widget(i);
        // The current page stays enabled while the camera is free: QTabWidget moves away from a
        // current page that gets disabled, and that change would set off cancelCurrent().
        bool enabled;
        if (cameraBusy)
            enabled = i == 0;
        else
            enabled = i == m_holder->currentIndex() ||
                      (!running && !page->property("forceDisable").toBool() && !m_startBlocked);
        m_holder->setTabEnabled(i, enabled);
    }

    // Focus page.
    ui->focusMoveCheckBox->setVisible(stage);
    ui->focusStep1Info->setText(stage && ui->focusMoveCheckBox->isChecked()
                                    ? tr("Make sure that the pattern is between stage white start and white end")
                                    : tr("Make sure that the pattern is under the camera"));
    if (m_state == FocusRunning) {
        // The text is more than a label: startFocus() compares it with tr("Stop") to tell a stop
        // from a start. The exposure and speed buttons work the same way.
        ui->focusStartButton->setText(tr("Stop"));
        ui->focusStartButton->setEnabled(true);
    } else {
        ui->focusStartButton->setText(tr("Start"));
        for (QWidget *w : {static_cast<QWidget *>(ui->focusMoveCheckBox), static_cast<QWidget *>(ui->focusStep1Label),
                           static_cast<QWidget *>(ui->focusStep2Label), static_cast<QWidget *>(ui->focusStep1Info),
                           static_cast<QWidget *>(ui->focusStartButton), static_cast<QWidget *>(ui->focusStatusLabel)})
            w->setEnabled(idle);
    }

    // Exposure page.
    ui->exposureMoveCheckBox->setVisible(stage);
    ui->exposureStep1Info->setText(stage && ui->exposureMoveCheckBox->isChecked()
                                       ? tr("Make sure that the white reference is between stage white start and "
                                            "white end")
                                       : tr("Make sure that the white reference is under the camera"));
    const QList<QWidget *> exposureSteps{
        ui->exposureMoveCheckBox,  ui->exposureStep1Info,      ui->exposureStep1Label,
        ui->exposureStep2Label,    ui->exposureStep3Label,     ui->exposureDynamicPrefix,
        ui->exposureDynamicSuffix, ui->exposureDynamicSpinBox, ui->exposureStartButton};
    const QList<QWidget *> exposureResult{ui->exposureStep4Label, ui->exposureResultLabel, ui->exposureCancelButton,
                                          ui->exposureApplyButton};
    if (m_state == ExposureRunning) {
        ui->exposureDynamicSpinBox->setEnabled(false);
        ui->exposureStartButton->setText(tr("Stop"));
        ui->exposureStartButton->setEnabled(true);
        for (QWidget *w : exposureResult)
            w->setEnabled(false);
    } else {
        ui->exposureStartButton->setText(tr("Start"));
        // With a result pending the steps stay usable, so the percentage can be changed or the
        // search repeated without cancelling first.
        const bool pending = m_state == ExposurePending;
        for (QWidget *w : exposureSteps)
            w->setEnabled(idle || (pending && bound));
        for (QWidget *w : exposureResult)
            w->setEnabled(pending);
    }

    // Square-pixel page.
    const QList<QWidget *> speedSteps{ui->speedStep1Label, ui->speedStep1Info, ui->speedStep2Label,
                                      ui->speedStartButton};
    const QList<QWidget *> speedResult{
        ui->speedStep3Label,           ui->speedStep3Info,       ui->speedResultLabel,
        ui->speedChangeStageSpeed,     ui->speedChangeFrameRate, ui->speedChangeStageSpeedLabel,
        ui->speedChangeFrameRateLabel, ui->speedApplyButton,     ui->speedCancelButton};
    if (m_state == SpeedRunning) {
        ui->speedStartButton->setText(tr("Stop"));
        ui->speedStartButton->setEnabled(true);
        ui->speedStep2Label->setEnabled(true);
        for (QWidget *w : speedResult)
            w->setEnabled(false);
    } else {
        ui->speedStartButton->setText(tr("Scan"));
        const bool pending = m_state == SpeedPending;
        const bool ready = (idle || pending) && bound && !snapshot() && stage;
        for (QWidget *w : speedSteps)
            w->setEnabled(ready);
        // The two boxes carry whether their adjustment is valid (set when the result arrives).
        for (QWidget *w : speedResult)
            w->setEnabled(ready && pending);
        // With a result pending the boxes keep what startSpeed() gave them; in the other states of
        // this branch both go off.
        if (!(ready && pending)) {
            ui->speedChangeStageSpeedBox->setEnabled(false);
            ui->speedChangeFrameRateBox->setEnabled(false);
        }
    }

    // Lowered only on Idle, so the start slots must look at the flag before they return to Idle;
    // otherwise a stop by the user would be reported as an error.
    if (m_state == Idle && m_stopRequested)
        m_stopRequested = false;
}

// Needs a stage, so the callers ask stageConnected() first. White from 1000 to 3000 gives 2000.
int VexaQualityWidget::whiteMiddle() const
{
    return (m_stage->whiteStartPosition() + m_stage->whiteEndPosition()) / 2;
}

// A second click comes in while runFocus() is still running further up the stack, and it just
// raises the stop flag. Focus has no result to apply, so the state goes straight back to Idle.
void VexaQualityWidget::startFocus()
{
    ui->focusStatusLabel->clear();
    if (ui->focusStartButton->text() == tr("Stop")) {
        m_stopRequested = true;
        return;
    }
    setRunningState(FocusRunning);
    // -1 stands for no target position. The box is hidden without a stage but can remain checked,
    // hence the test for both.
    const int target = ui->focusMoveCheckBox->isVisible() && ui->focusMoveCheckBox->isChecked() && stageConnected()
                           ? whiteMiddle()
                           : -1;
    if (runFocus(ui->focusStatusLabel, -1, target, nullptr) != 0) {
        if (!m_stopRequested)
            emit displayError(m_error);
        ui->focusStatusLabel->clear();
    } else {
        QApplication::beep();
    }
    setRunningState(Idle);
}

// Searches for the exposure and puts the camera's former settings back on success and on failure
// alike. The value found leaves the widget through changeExposure, once the user applies it.
void VexaQualityWidget::startExposure()
{
    ui->exposureResultLabel->setText(m_exposureText);
    if (ui->exposureStartButton->text() == tr("Stop")) {
        m_stopRequested = true;
        return;
    }
    setRunningState(ExposureRunning);
    // What the camera had before the search, set back afterwards; a camera that cannot tell keeps what it gets.
    double exposure = 0, frameRate = 0;
    const bool hadExposure = m_acquisition->getExposure(&exposure) == 0;
    const bool hadFrameRate = m_acquisition->getFrameRate(&frameRate) == 0;
    const int target =
        ui->exposureMoveCheckBox->isVisible() && ui->exposureMoveCheckBox->isChecked() && stageConnected()
            ? whiteMiddle()
            : -1;
    if (runExposure(m_exposureResult, float(ui->exposureDynamicSpinBox->value()) / 100.0f, target,
                    ui->exposureProgressBar) != 0) {
        if (!m_stopRequested)
            emit displayError(m_error);
        cancelExposureChange();
    } else {
        setRunningState(ExposurePending);
        ui->exposureResultLabel->setText(
            QString(m_exposureText).replace(QLatin1Char('-'), QString::number(m_exposureResult.exposure, 'f', 2)));
        // The property keeps the full value while the label shows two decimals;
        // applyExposureChange() reads the property.
        ui->exposureResultLabel->setProperty("value", m_exposureResult.exposure);
        QApplication::beep();
    }
    if (hadExposure && m_acquisition->setExposure(exposure) != 0)
        emit displayError(tr("Failed to restore exposure"));
    if (hadFrameRate && m_acquisition->setFrameRate(frameRate) != 0)
        emit displayError(tr("Failed to restore framerate"));
}

// Works out the exposure for a changed percentage from the last result instead of repeating the
// search. Ignored unless a result is pending with an exposure above 0.
void VexaQualityWidget::exposurePercentChanged(int value)
{
    if (m_state != ExposurePending || !(m_exposureResult.exposure > 0))
        return;
    ExposureResult result;
    if (recalculateExposure(result, m_exposureResult, float(value) / 100.0f) != 0) {
        // The apply button also remembers that the error was shown: it is off after the first
        // failure, so further failing values stay quiet until one succeeds. The last good result
        // is kept to calculate from.
        if (ui->exposureApplyButton->isEnabled()) {
            emit displayError(tr("Failed to recalculate auto-exposure"));
            ui->exposureResultLabel->setText(m_exposureText);
            ui->exposureResultLabel->setEnabled(false);
            ui->exposureApplyButton->setEnabled(false);
        }
        return;
    }
    m_exposureResult = result;
    ui->exposureResultLabel->setText(
        QString(m_exposureText).replace(QLatin1Char('-'), QString::number(result.exposure, 'f', 2)));
    ui->exposureResultLabel->setEnabled(true);
    ui->exposureResultLabel->setProperty("value", result.exposure);
    ui->exposureApplyButton->setEnabled(true);
}

void VexaQualityWidget::applyExposureChange()
{
    emit changeExposure(ui->exposureResultLabel->property("value").toDouble());
    cancelExposureChange();
}

void VexaQualityWidget::cancelExposureChange()
{
    ui->exposureProgressBar->setFormat(QString());
    ui->exposureProgressBar->setValue(ui->exposureProgressBar->minimum());
    ui->exposureResultLabel->setText(m_exposureText);
    // -1 marks that there is no result for exposurePercentChanged() to work from.
    m_exposureResult.exposure = -1;
    setRunningState(Idle);
}

// Scans between the white positions, then offers two ways to square pixels, another stage speed or
// another frame rate, and enables those within range. Relies on updateControls() enabling the
// button only with a stage connected.
void VexaQualityWidget::startSpeed()
{
    ui->speedChangeStageSpeedLabel->setText(m_stageSpeedText);
    ui->speedChangeFrameRateLabel->setText(m_frameRateText);
    ui->speedResultLabel->setText(m_speedText);
    if (ui->speedStartButton->text() == tr("Stop")) {
        m_stopRequested = true;
        return;
    }
    setRunningState(SpeedRunning);
    SpeedResult result;
    if (runSpeed(result, m_stage->whiteStartPosition(), m_stage->whiteEndPosition(), ui->speedProgress) != 0) {
        if (!m_stopRequested)
            emit displayError(m_error);
        cancelSpeedChange();
        return;
    }
    setRunningState(SpeedPending);

    double maxFrameRate = std::nan("");
    if (m_acquisition->getMaxFrameRate(&maxFrameRate) != 0)
        maxFrameRate = std::nan("");
    // NaN stands for an unknown maximum, which is then estimated from the exposure: 5 gives 1000 /
    // 5 = 200. The one camera type named above gets the estimate in place of its reported maximum.
    // If the exposure cannot be read either, an unknown maximum lets any frame rate pass.
    if (std::isnan(maxFrameRate) || cameraType() == headwallMvcVnir) {
        double exposure = 0;
        if (m_acquisition->getExposure(&exposure) == 0)
            maxFrameRate = 1000.0 / exposure;
    }

    ui->speedResultLabel->setText(
        QString(m_speedText).replace(QLatin1Char('-'), QString::number(result.aspect, 'f', 3)));
    ui->speedChangeFrameRateLabel->setText(
        QString(m_frameRateText).replace(QLatin1Char('-'), QString::number(result.frameRate, 'g', 6)));
    ui->speedChangeFrameRate->setProperty("value", result.frameRate);
    const bool frameRateValid = std::isnan(maxFrameRate) || maxFrameRate >= result.frameRate;
    ui->speedChangeFrameRateBox->setEnabled(frameRateValid);

    int speed = result.stageSpeed;
    QString shown = QString::number(speed);
    if (m_stage->fineSpeed()) {
        // Fine speeds are in tenths. With a maximum of 1000 the limit is 100: 57 is shown as 5.7
        // and kept, while 234 is rounded to 23 and becomes 230, so that the value sent is the one
        // shown.
        if (speed < m_stage->maximumSpeed() / 10) {
            shown = QString::number(speed / 10.0, 'f', 1);
        } else {
            const int whole = int(std::lround(speed / 10.0));
            shown = QString::number(whole);
            speed = whole * 10;
        }
    }
    ui->speedChangeStageSpeedLabel->setText(QString(m_stageSpeedText).replace(QLatin1Char('-'), shown));
    ui->speedChangeStageSpeed->setProperty("value", speed);
    // Tested after the rounding, because the rounded speed is the one that would be set.
    const bool speedValid = m_stage->minimumSpeed() <= speed && speed <= m_stage->maximumSpeed();
    ui->speedChangeStageSpeedBox->setEnabled(speedValid);

    if (!speedValid && !frameRateValid) {
        emit displayError(tr("Cannot set frame rate or stage speed to a valid value for square pixels"));
        cancelSpeedChange();
        return;
    }
    // Moves the choice away from an adjustment that is out of range; at least one is valid here.
    if (ui->speedChangeStageSpeed->isChecked() && !speedValid)
        ui->speedChangeFrameRate->setChecked(true);
    else if (ui->speedChangeFrameRate->isChecked() && !frameRateValid)
        ui->speedChangeStageSpeed->setChecked(true);
}

void VexaQualityWidget::applySpeedChange()
{
    if (ui->speedChangeStageSpeed->isChecked()) {
        if (ui->speedChangeStageSpeed->isEnabled())
            m_stage->setAbsoluteSpeed(ui->speedChangeStageSpeed->property("value").toInt());
        else
            emit displayError(tr("Cannot change stage speed, value out of range"));
    } else if (ui->speedChangeFrameRate->isChecked()) {
        if (ui->speedChangeFrameRate->isEnabled())
            emit changeFrameRate(ui->speedChangeFrameRate->property("value").toInt());
        else
            emit displayError(tr("Cannot change frame rate, value out of range"));
    }
    cancelSpeedChange();
}

// Shared way back to Idle after applying, cancelling and a failed scan; the templates replace the
// numbers.
void VexaQualityWidget::cancelSpeedChange()
{
    ui->speedProgress->setFormat(QString());
    ui->speedProgress->setValue(ui->speedProgress->minimum());
    ui->speedChangeStageSpeedLabel->setText(m_stageSpeedText);
    ui->speedChangeFrameRateLabel->setText(m_frameRateText);
    ui->speedResultLabel->setText(m_speedText);
    setRunningState(Idle);
}

// Runs on a change of page. A pending result is dropped, while a running measurement is left
// alone.
void VexaQualityWidget::cancelCurrent()
{
    if (m_state == ExposurePending)
        cancelExposureChange();
    else if (m_state == SpeedPending)
        cancelSpeedChange();
}

// Makes the whole box act as its button. The release is swallowed only when the choice was made; a
// disabled button lets the event through, so an adjustment out of range cannot be picked this way.
bool VexaQualityWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == ui->speedChangeStageSpeedBox && ui->speedChangeStageSpeed->isEnabled()) {
            ui->speedChangeStageSpeed->setChecked(true);
            return true;
        }
        if (watched == ui->speedChangeFrameRateBox && ui->speedChangeFrameRate->isEnabled()) {
            ui->speedChangeFrameRate->setChecked(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
