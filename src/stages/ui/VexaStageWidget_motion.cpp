// The stage panel's motion, speed, stage-type adaptation and per-stage settings.

#include "stages/VexaStageBase.h"
#include "stages/ui/VexaStageSettings.h"
#include "stages/ui/VexaStageWidget.h"
#include "ui_VexaStageWidget.h"

#include <QDebug>
#include <QSettings>

#include <cmath>

// Carries a chosen position and speed from the panel to the stage and adapts the panel to the
// stage in use. Moves end in setPosition, which sends the speed, then the target, and uses up
// speedOverride. The slider's value has no fixed unit: at precision level 1 it counts tenths of a
// mm/s, at level 0 whole ones, so the level must be set before the value. For a new stage
// updateStageType sets the limits, then labels and defaults, and loads the stored values last,
// because the spin boxes clamp them to the limits.
void VexaStageWidget::connectControls()
{
    auto spinMove = [this](QToolButton *button, QSpinBox *spin) {
        connect(button, &QToolButton::clicked, this, [this, spin]() { moveFromControl(spin->value()); });
    };
    spinMove(ui->whiteStartButton, ui->whiteStartSpinBox);
    spinMove(ui->whiteEndButton, ui->whiteEndSpinBox);
    spinMove(ui->scanStartButton, ui->scanStartSpinBox);
    spinMove(ui->scanEndButton, ui->scanEndSpinBox);
    connect(ui->whiteCenterButton, &QToolButton::clicked, this,
            [this]() { moveFromControl((ui->whiteStartSpinBox->value() + ui->whiteEndSpinBox->value()) / 2); });
    auto pin = [this](QToolButton *button, QSpinBox *spin) {
        connect(button, &QToolButton::clicked, this, [this, spin]() { setSpinBoxValue(spin); });
    };
    pin(ui->whiteStartSetButton, ui->whiteStartSpinBox);
    pin(ui->whiteEndSetButton, ui->whiteEndSpinBox);
    pin(ui->scanStartSetButton, ui->scanStartSpinBox);
    pin(ui->scanEndSetButton, ui->scanEndSpinBox);

    VexaVariablePrecisionSlider *slider = ui->speedSlider;
    connect(slider, &QSlider::valueChanged, this, [this, slider]() {
        const int level = slider->precisionLevel();
        // Level 1 gives one decimal: a slider value of 25 reads 2.5 mm/s, and at level 0 the same
        // 25 reads 25 mm/s.
        ui->speedLabel->setText(
            QStringLiteral("Speed: %1 mm/s").arg(slider->value() / std::pow(10.0, level), 0, 'f', level));
        // A drag changes the value many times, and the stage gets just the final one from
        // sliderReleased. Key and wheel steps go out here at once.
        if (!slider->isSliderDown())
            sendSelectedSpeed();
    });
    connect(slider, &QSlider::sliderReleased, this, &VexaStageWidget::sendSelectedSpeed);
    connect(slider, &VexaVariablePrecisionSlider::precisionLevelChanged, this, [this](int level) {
        // The blockers keep setChecked from emitting toggled, whose handlers below would shift the
        // precision level a second time.
        const QSignalBlocker slow(ui->speedSlowButton);
        const QSignalBlocker fast(ui->speedFastButton);
        ui->speedSlowButton->setChecked(level == 1);
        ui->speedFastButton->setChecked(level == 0);
        updateControls();
    });
    connect(ui->speedSlowButton, &QToolButton::toggled, this, [slider](bool on) {
        if (on)
            slider->setPrecisionLevel(slider->precisionLevel() + 1);
    });
    connect(ui->speedFastButton, &QToolButton::toggled, this, [slider](bool on) {
        if (on)
            slider->setPrecisionLevel(slider->precisionLevel() - 1);
    });
}

bool VexaStageWidget::fineSpeed() const
{
    return currentStage && currentStage->hasCapability(CapFineSpeed);
}

void VexaStageWidget::sendSelectedSpeed()
{
    if (isConnected() && currentStage->canMove(2))
        currentStage->setTargetSpeed(selectedSpeed(), true);
}

void VexaStageWidget::moveFromControl(int position)
{
    stopSteps(false);
    setPosition(position);
}

// Without a connected stage that can move, this returns early and leaves targetPosition and
// speedOverride as they were.
void VexaStageWidget::setPosition(int position)
{
    if (!isConnected() || !currentStage->canMove(1))
        return;
    int speed = selectedSpeed();
    // An override replaces the slider speed for this one move. With the limit box checked it can
    // slow the move but not exceed the slider: override 300 and slider 120 give 120, without the
    // limit 300.
    if (speedOverride > 0)
        speed = ui->limitSpeedCheck->isChecked() ? qMin(speedOverride, selectedSpeed()) : speedOverride;
    qInfo().noquote() << QStringLiteral("stage: position %1 %2").arg(position).arg(speed);
    // A refused speed or position stays in the stage's error; callers tell by the state that nothing started.
    currentStage->setTargetSpeed(speed, false);
    currentStage->moveToPosition(position);
    // Kept for ensurePositionReached, which compares it with the actual position. Clearing the
    // override then returns the next move to the slider's speed.
    targetPosition = position;
    speedOverride = 0;
}

void VexaStageWidget::moveTo(int position, bool stopMovement)
{
    stopSteps(stopMovement);
    setPosition(position);
}

// Halts the stage but does not itself touch the queued steps or the cycle flag; stopSteps(true)
// ends those as well.
void VexaStageWidget::stop()
{
    qInfo().noquote() << "stage: stop";
    if (currentStage)
        currentStage->stop(false);
}

// Like the getters below, this gives 0 without a stage, so callers need no check of their own; a 0
// therefore does not prove that a stage is there.
int VexaStageWidget::position() const
{
    return currentStage ? currentStage->position() : 0;
}

int VexaStageWidget::speed() const
{
    return currentStage ? currentStage->speed() : 0;
}

int VexaStageWidget::minimumPosition() const
{
    return currentStage ? currentStage->minimumPosition() : 0;
}

int VexaStageWidget::maximumPosition() const
{
    return currentStage ? currentStage->maximumPosition() : 0;
}

int VexaStageWidget::positionTolerance() const
{
    return currentStage ? currentStage->positionTolerance() : 0;
}

int VexaStageWidget::minimumSpeed() const
{
    return currentStage ? currentStage->minimumSpeed() : 0;
}

int VexaStageWidget::maximumSpeed() const
{
    return currentStage ? currentStage->maximumSpeed() : 0;
}

// Directions 0 and 3 have the low end of the range at the left, 1 and 2 at the right, and
// rightPosition gives the opposite end. On a vertical axis left stands for down.
int VexaStageWidget::leftPosition() const
{
    const int direction = currentStage ? currentStage->direction() : 0;
    return direction == 0 || direction == 3 ? minimumPosition() : maximumPosition();
}

int VexaStageWidget::rightPosition() const
{
    const int direction = currentStage ? currentStage->direction() : 0;
    return direction == 1 || direction == 2 ? minimumPosition() : maximumPosition();
}

int VexaStageWidget::whiteStartPosition() const
{
    return ui->whiteStartSpinBox->value();
}

int VexaStageWidget::whiteEndPosition() const
{
    return ui->whiteEndSpinBox->value();
}

int VexaStageWidget::scanStartPosition() const
{
    return ui->scanStartSpinBox->value();
}

int VexaStageWidget::scanEndPosition() const
{
    return ui->scanEndSpinBox->value();
}

void VexaStageWidget::setWhitePosition(int start, int stop)
{
    ui->whiteStartSpinBox->setValue(start);
    ui->whiteEndSpinBox->setValue(stop);
}

void VexaStageWidget::setScanPosition(int start, int stop)
{
    ui->scanStartSpinBox->setValue(start);
    ui->scanEndSpinBox->setValue(stop);
}

void VexaStageWidget::setSpinBoxValue(QSpinBox *pSpinBox)
{
    if (isConnected())
        pSpinBox->setValue(currentStage->position());
}

// ---- speed

int VexaStageWidget::selectedSpeed() const
{
    return ui->speedSlider->absoluteValue();
}

void VexaStageWidget::setSpeed(int speed)
{
    ui->speedSlider->setValue(speed);
}

// Picks the level from the size of the speed. With fine speed and a maximum of 200, 15 is below 20
// and goes to slow mode as 15, shown as 1.5 mm/s; 125 goes to fast mode as 13, since round takes
// 12.5 up.
void VexaStageWidget::setAbsoluteSpeed(int speed)
{
    if (!fineSpeed()) {
        ui->speedSlider->setValue(speed);
        return;
    }
    if (speed < maximumSpeed() / 10) {
        // The button comes before the value because its toggled handler switches the level, and
        // the level decides what the value means.
        ui->speedSlowButton->setChecked(true);
        ui->speedSlider->setValue(speed);
    } else {
        ui->speedFastButton->setChecked(true);
        ui->speedSlider->setValue(static_cast<int>(std::round(speed / 10.0)));
    }
}

// A result of 0 means no override. Negative speeds end there, and so does a positive one without a
// stage, because maximumSpeed is then 0.
void VexaStageWidget::setSpeedOverride(int speed)
{
    const int capped = qMin(speed, maximumSpeed());
    speedOverride = capped > 0 ? capped : 0;
}

void VexaStageWidget::setSpeedLimited(bool enabled)
{
    ui->limitSpeedCheck->setChecked(enabled);
}

// ---- stage type

void VexaStageWidget::updateStageLimits()
{
    ui->speedSlider->setValues(minimumSpeed(), maximumSpeed(), fineSpeed() ? 1 : 0);
    // setRange pulls values outside the new limits to the nearest end, so stored positions have to
    // be loaded after this.
    for (QSpinBox *spin : {ui->whiteStartSpinBox, ui->whiteEndSpinBox, ui->scanStartSpinBox, ui->scanEndSpinBox})
        spin->setRange(minimumPosition(), maximumPosition());
}

void VexaStageWidget::updateStageType()
{
    if (!currentStage)
        return;
    updateStageLimits();
    const bool vertical = currentStage->axis() == 1;
    const QString lower = vertical ? QStringLiteral("Move down") : QStringLiteral("Move left");
    const QString upper = vertical ? QStringLiteral("Move up") : QStringLiteral("Move right");
    renameAction(2, lower);
    renameAction(3, upper);
    ui->moveLeftDownButton->setText(lower);
    ui->moveRightUpButton->setText(upper);
    const int lowKey = vertical ? 3 : 0;
    const int highKey = vertical ? 2 : 1;
    ui->goLeftDownButton->setIcon(directionIcons.value(lowKey).first);
    ui->moveLeftDownButton->setIcon(directionIcons.value(lowKey).second);
    ui->moveRightUpButton->setIcon(directionIcons.value(highKey).second);
    ui->goRightUpButton->setIcon(directionIcons.value(highKey).first);
    ui->shortcutInfoLabel->setText(
        vertical ? QStringLiteral("Alt + up/down to move the stage     Shift + Alt + up/down to move slowly")
                 : QStringLiteral("Alt + right/left to move the stage     Shift + Alt + right/left to move slowly"));
    const int direction = currentStage->direction();
    // The same test as in leftPosition, so the captions name the end that the buttons drive to.
    const bool startOnLeft = direction == 0 || direction == 3;
    ui->goLeftDownButton->setText(startOnLeft ? QStringLiteral("Move to start") : QStringLiteral("Move to end"));
    ui->goRightUpButton->setText(startOnLeft ? QStringLiteral("Move to end") : QStringLiteral("Move to start"));

    if (fineSpeed()) {
        ui->speedSlowButton->show();
        ui->speedFastButton->show();
        ui->speedSliderWidget->setStyleSheet(QStringLiteral(
            "#speedSliderWidget { border: 1px solid rgb(25, 25, 25); border-left: none; "
            "border-right: none; } #speedSliderWidget:enabled { background-color: palette(midlight); }"));
        ui->speedFastButton->setChecked(true);
    } else {
        ui->speedSlowButton->hide();
        ui->speedFastButton->hide();
        ui->speedSliderWidget->setStyleSheet(QString());
        ui->speedSliderWidget->setFrameShape(QFrame::NoFrame);
    }

    // For the type tested here the white area is the first 25 mm and the scan starts where it
    // ends: a minimum of 10 gives white 10 to 35 and a scan from 35. Other types get no white
    // width and scan the full range.
    if (ui->stageCombo->currentText() == QLatin1String("Vantelor Stage")) {
        defaultWhiteStart = minimumPosition();
        defaultWhiteEnd = defaultScanStart = minimumPosition() + 25;
    } else {
        defaultWhiteStart = defaultWhiteEnd = 0;
        defaultScanStart = minimumPosition();
    }
    defaultScanEnd = maximumPosition();
    loadStageSettings();
}

// ---- settings

QVariant VexaStageWidget::stageSetting(const QSettings &settings, const QString &name,
                                       const QVariant &defaultValue) const
{
    // The stage's own value wins, then the shared entry in the settings file, then the default.
    // Validity decides and not the value, so a stored 0 or false counts.
    const QVariant own = currentStage ? currentStage->setting(name) : QVariant();
    if (own.isValid())
        return own;
    return settings.value(QStringLiteral("stage/%1").arg(name), defaultValue);
}

void VexaStageWidget::loadStageSettings()
{
    if (!currentStage)
        return;
    const QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
    ui->whiteStartSpinBox->setValue(stageSetting(settings, QStringLiteral("whiteStart"), defaultWhiteStart).toInt());
    ui->whiteEndSpinBox->setValue(stageSetting(settings, QStringLiteral("whiteEnd"), defaultWhiteEnd).toInt());
    ui->scanStartSpinBox->setValue(stageSetting(settings, QStringLiteral("scanStart"), defaultScanStart).toInt());
    ui->scanEndSpinBox->setValue(stageSetting(settings, QStringLiteral("scanEnd"), defaultScanEnd).toInt());
    // The speed default is the middle of the range. Fast mode divides the sum by 20, as the slider
    // counts whole mm/s there: 10 and 200 give 210 / 20 = 10, against 105 tenths in slow mode.
    const int sum = minimumSpeed() + maximumSpeed();
    if (fineSpeed()) {
        if (stageSetting(settings, QStringLiteral("speedMode"), QStringLiteral("fast")).toString() ==
            QLatin1String("fast")) {
            ui->speedFastButton->setChecked(true);
            ui->speedSlider->setValue(stageSetting(settings, QStringLiteral("speed"), sum / 20).toInt());
        } else {
            ui->speedSlowButton->setChecked(true);
            ui->speedSlider->setValue(stageSetting(settings, QStringLiteral("speed"), sum / 2).toInt());
        }
    } else {
        // Drops a level left over from a stage with fine speed.
        ui->speedSlider->setPrecisionLevel(0);
        ui->speedSlider->setValue(stageSetting(settings, QStringLiteral("speed"), sum / 2).toInt());
    }
    // Without a stored value the box keeps its present state.
    ui->limitSpeedCheck->setChecked(
        stageSetting(settings, QStringLiteral("limitSpeed"), ui->limitSpeedCheck->isChecked()).toBool());
}

void VexaStageWidget::saveStageSettings()
{
    if (!currentStage)
        return;
    currentStage->setSetting(QStringLiteral("whiteStart"), ui->whiteStartSpinBox->value());
    currentStage->setSetting(QStringLiteral("whiteEnd"), ui->whiteEndSpinBox->value());
    currentStage->setSetting(QStringLiteral("scanStart"), ui->scanStartSpinBox->value());
    currentStage->setSetting(QStringLiteral("scanEnd"), ui->scanEndSpinBox->value());
    if (fineSpeed())
        currentStage->setSetting(QStringLiteral("speedMode"), ui->speedSlider->precisionLevel() == 0
                                                                  ? QStringLiteral("fast")
                                                                  : QStringLiteral("slow"));
    // The raw slider value is stored. With fine speed it has a meaning only together with
    // speedMode, which loadStageSettings applies first.
    currentStage->setSetting(QStringLiteral("speed"), ui->speedSlider->value());
    currentStage->setSetting(QStringLiteral("limitSpeed"), ui->limitSpeedCheck->isChecked());
}

void VexaStageWidget::saveSettings()
{
    {
        QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
        // The inner block ends this settings object, whose destructor writes its changes, before
        // saveActions opens the same file.
        settings.setValue(QStringLiteral("stage/type"), ui->stageCombo->currentText());
    }
    saveActions();
    saveStageSettings();
}

void VexaStageWidget::loadSettings()
{
    {
        const QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
        const int entry = ui->stageCombo->findText(
            settings.value(QStringLiteral("stage/type"), QStringLiteral("Vantelor Stage")).toString(),
            Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (entry >= 0)
            ui->stageCombo->setCurrentIndex(entry);
    }
    loadActions();
    loadStageSettings();
}
