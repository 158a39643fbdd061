/*
 * Fills a list with five stage objects, connects the selected one, shows what it reports and
 * decides which controls may be used. Once connectStage has hooked up the signals of currentStage,
 * its state, position and speed reports fill the labels and can also advance the pending steps of
 * a scan. Changes of stage, state or camera end in updateControls, which works out the enabled
 * controls afresh. The text of the connect button is shared state: toggleConnection and
 * updateControls read it, so it must be exactly "Connect" or "Disconnect".
 */
#include "stages/ui/VexaStageWidget.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcquisition.h"
#include "stages/VexaStageBase.h"
#include "stages/VexaStageBaseSerial.h"
#include "stages/VexaStageLargeScanningStage.h"
#include "stages/VexaStageSmallScanningKitMercury.h"
#include "stages/VexaStageSmallScanningKitMoco.h"
#include "stages/VexaStageVantelor.h"
#include "stages/VexaStageVorlithNew.h"
#include "stages/ui/VexaStageSettings.h"
#include "ui_VexaStageWidget.h"
#include "workbench/VexaPromptService.h"

#include <QApplication>
#include <QBitmap>
#include <QDebug>
#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QSettings>
#include <QStyle>
#include <QTimer>

namespace {

// Applies to disabled buttons only. updateControls sets it just while the stage may move, so a
// button disabled because it is held down stands out, while one disabled for lack of a stage looks
// ordinary.
const char *const highlightStyle = ":disabled { background-color: palette(highlight); }";

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

// A button that has never had the property set gives an invalid variant, which reads back as
// SourceNone (0).
ButtonSource sourceOf(const QWidget *button)
{
    return button->property("source").value<ButtonSource>();
}

// A 64 x 64 one-bit drawing in colour, transparent where it is not drawn.
QPixmap drawnPixmap(const std::function<void(QPainter &)> &draw, const QColor &colour)
{
    QBitmap bits(64, 64);
    // A new QBitmap has undefined content, so it is cleared to color0, the transparent value of
    // the mask, before drawing.
    bits.clear();
    {
        // The inner block ends the painter before the bitmap is used as a mask below; a bitmap
        // should not be copied or used while a painter is still active on it.
        QPainter painter(&bits);
        painter.setPen(QPen(Qt::color1, 1));
        painter.setBrush(Qt::NoBrush);
        draw(painter);
    }
    QPixmap pixmap(64, 64);
    pixmap.fill(colour);
    // The pixmap is one solid colour; the mask keeps only the pixels drawn in color1, so the
    // drawing takes that colour and the rest is transparent.
    pixmap.setMask(bits);
    return pixmap;
}

// Draws the same shape twice, for enabled and disabled buttons. The palette is read once here, so
// a later change of colours shows only after the icons are drawn again.
QIcon drawnIcon(const std::function<void(QPainter &)> &draw)
{
    const QPalette palette = QApplication::palette();
    QIcon icon;
    icon.addPixmap(drawnPixmap(draw, palette.color(QPalette::Normal, QPalette::WindowText)), QIcon::Normal);
    icon.addPixmap(drawnPixmap(draw, palette.color(QPalette::Disabled, QPalette::WindowText)), QIcon::Disabled);
    return icon;
}

} // namespace

VexaStageWidget::VexaStageWidget(VexaRecCorWidget *recCorWidget, QWidget *parent)
    : QWidget(parent), ui(new Ui::VexaStageWidget), recCorWidget(recCorWidget)
{
    qRegisterMetaType<ButtonSource>("ButtonSource");
    ui->setupUi(this);

    // Only the nearest ancestor with this object name is watched; without one, no event filter is
    // installed.
    for (QWidget *ancestor = parent; ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor->objectName() == QLatin1String("VexaWindow")) {
            ancestor->installEventFilter(this);
            break;
        }
    }

    QComboBox *box = ui->stageCombo;
    const QList<QPair<QString, VexaStageBase *>> stages{
        {QStringLiteral("Vantelor Stage"), new VexaStageVantelor(box)},
        {QStringLiteral("Vorlith"), new VexaStageVorlithNew(box)},
        {QStringLiteral("Large Scanning Stage"), new VexaStageLargeScanningStage(box)},
        {QStringLiteral("Small Scanning Kit (Moco)"), new VexaStageSmallScanningKitMoco(box)},
        {QStringLiteral("Small Scanning Kit (Mercury)"), new VexaStageSmallScanningKitMercury(box)},
    };
    // Stored as QObject pointers because the readers ask the item data for exactly that type and
    // then cast down with qobject_cast.
    for (const auto &stage : stages)
        box->addItem(stage.first, QVariant::fromValue(static_cast<QObject *>(stage.second)));
    // Connected after the list is filled, since adding the first item already changes the current
    // index. The call below then selects the initial stage once.
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, &VexaStageWidget::selectStageEntry);
    selectStageEntry(box->currentIndex());

    connectControls();
    setupButtons();
    drawIcons();
    ui->stopButton->setIcon(stopIcon);

    loadSettings();
    updateStageType();
    saveActions();

    scanMode = false;
    renameAction(QStringLiteral("Scan"), QStringLiteral("Scan and record"));
    setActionVisible(QStringLiteral("Save"), false);
    loadActions();

    fitLayout();
    ui->currentSpeedLabel->setText(QStringLiteral("- mm/s"));
    ui->currentPositionLabel->setText(QStringLiteral("- mm"));
    ui->currentDirectionLabel->clear();
    // Must be set before updateControls, which takes the text "Disconnect" as a sign that a stage
    // is still shown.
    ui->connectButton->setText(QStringLiteral("Connect"));
    updateControls();
}

VexaStageWidget::~VexaStageWidget()
{
    // A stage still connected disconnects as the form deletes it, and must not report to a panel that is going.
    for (const QMetaObject::Connection &c : qAsConst(stageConnections))
        disconnect(c);
    delete ui;
}

// Changes nothing while a stage is connected, because the open connections and the values on show
// belong to that one. An index of -1 yields no stage object and keeps the earlier selection.
void VexaStageWidget::selectStageEntry(int index)
{
    if (currentStage && currentStage->isConnected())
        return;
    auto *stage = qobject_cast<VexaStageBase *>(ui->stageCombo->itemData(index).value<QObject *>());
    if (!stage)
        return;
    currentStage = stage;
    updateStageType();
    updateControls();
}

void VexaStageWidget::setStageType(VexaStageBase *pStage)
{
    if ((currentStage && currentStage->isConnected()) || !pStage)
        return;
    currentStage = pStage;
    updateStageType();
    updateControls();
}

// The match is exact and case-sensitive: "Vorlith" finds its stage, "vorlith" gives null.
VexaStageBase *VexaStageWidget::stageByName(const QString &name) const
{
    if (name.isEmpty())
        return currentStage;
    const int entry = ui->stageCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return entry < 0 ? nullptr : qobject_cast<VexaStageBase *>(ui->stageCombo->itemData(entry).value<QObject *>());
}

bool VexaStageWidget::isConnected() const
{
    return currentStage && currentStage->isConnected();
}

// A stage standing still between two steps of a sequence does not count as ready, because steps
// still holds work for it. isConnected comes first as it also rules out a null currentStage.
bool VexaStageWidget::isReady() const
{
    return isConnected() && steps.isEmpty() && currentStage->isReady();
}

void VexaStageWidget::setAcquisition(VexaAcquisition *camera)
{
    // The earlier connection goes first, so that acquisitionStarted is not called for a replaced
    // camera, nor twice when the same camera is set again. A null camera leaves no connection.
    if (acquisitionConnection)
        disconnect(acquisitionConnection);
    acquisition = camera;
    if (camera)
        acquisitionConnection =
            connect(camera, &VexaAcquisition::acquisitionStarted, this, &VexaStageWidget::acquisitionStarted);
    updateControls();
}

// Draws each shape once, pointing left, and turns it clockwise for the other directions: key 0 is
// left, 2 up, 1 right and 3 down. Opposite directions therefore differ only in the lowest bit,
// which setStageStatus relies on.
void VexaStageWidget::drawIcons()
{
    stopIcon = drawnIcon([](QPainter &p) { p.drawRect(QRect(QPoint(8, 8), QPoint(56, 56))); });
    const QList<QPair<int, int>> turns{{0, 0}, {2, 90}, {1, 180}, {3, 270}};
    for (const auto &turn : turns) {
        auto rotated = [angle = turn.second](const std::function<void(QPainter &)> &draw) {
            // Both captures are by value, because the returned function outlives the call and the
            // temporary passed as draw.
            return [angle, draw](QPainter &p) {
                // Turns about the centre of the 64 x 64 drawing; the last translation acts first
                // on a point. At 90 degrees the arrow tip (8, 32) becomes (-24, 0), then (0, -24),
                // and lands at (32, 8), the top middle.
                p.translate(32, 32);
                p.rotate(angle);
                p.translate(-32, -32);
                draw(p);
            };
        };
        const QIcon goToEnd = drawnIcon(rotated([](QPainter &p) {
            p.drawRect(QRect(QPoint(8, 8), QPoint(24, 56)));
            p.drawPolygon(QPolygon({QPoint(56, 8), QPoint(32, 32), QPoint(56, 56)}));
        }));
        const QIcon move = drawnIcon(rotated([](QPainter &p) {
            p.drawPolygon(QPolygon({QPoint(56, 8), QPoint(8, 32), QPoint(56, 56)}));
        }));
        directionIcons.insert(turn.first, {goToEnd, move});
    }
}

// ---- connection

void VexaStageWidget::toggleConnection()
{
    if (ui->connectButton->text() == QLatin1String("Connect")) {
        connectStage();
        // Signalled only if the stage really is connected, since connectStage reports a failure by
        // undoing its work and not by a return value. The disconnect branch checks too, as a stage
        // can refuse to disconnect.
        if (isConnected())
            emit stageConnected();
    } else if (ui->connectButton->text() == QLatin1String("Disconnect")) {
        disconnectStage();
        if (!isConnected())
            emit stageDisconnected();
    }
    updateControls();
}

void VexaStageWidget::setPromptService(VexaPromptService *prompts)
{
    // Goes through the whole list, not just the selected stage, so a later selection already has
    // its question. Entries that are not serial stages are skipped.
    for (int i = 0; i < ui->stageCombo->count(); ++i) {
        auto *serial = qobject_cast<VexaStageBaseSerial *>(ui->stageCombo->itemData(i).value<QObject *>());
        if (!serial)
            continue;
        if (!prompts) {
            serial->setPortQuestion(nullptr);
            continue;
        }
        // Answers with the index of the chosen label, or -1 when the prompt is cancelled. The
        // function keeps the bare prompts pointer, so the service must outlive its use here or be
        // taken away first by a call with null.
        serial->setPortQuestion([prompts](const QString &title, const QString &prompt, const QStringList &labels) {
            bool ok = false;
            const QString label = prompts->getItem(title, prompt, labels, 0, false, &ok);
            return ok ? int(labels.indexOf(label)) : -1;
        });
    }
}

void VexaStageWidget::connectStage()
{
    trace(QStringLiteral("stage: connecting"));
    VexaStageBase *stage = currentStage;
    if (!stage)
        return;
    stageConnections.clear();
    // Connected before stage->connectStage() runs, so that states and errors raised during
    // connecting reach the panel. The handles are kept because disconnectStage drops the
    // connections through them, including those to lambdas, which have no slot to name.
    stageConnections << connect(stage, &VexaStageBase::statusChanged, this, &VexaStageWidget::setStageStatus)
                     << connect(stage, &VexaStageBase::stateChanged, this,
                                [this](VexaStageState state) { setStageState(static_cast<int>(state)); })
                     << connect(stage, &VexaStageBase::stageInitialized, this,
                                [this, stage]() {
                                    emit displayMessage(QStringLiteral("Stage ready: %1").arg(stage->description()));
                                    updateStageLimits();
                                    emit stageStarted();
                                })
                     << connect(stage, &VexaStageBase::reachedPosition, this, &VexaStageWidget::nextStep)
                     << connect(stage, &VexaStageBase::stoppedByUser, this, [this]() { stopSteps(false); })
                     << connect(stage, &VexaStageBase::buttonPressed, this, &VexaStageWidget::stagePressedButton)
                     << connect(stage, &VexaStageBase::buttonReleased, this, &VexaStageWidget::stageReleasedButton)
                     << connect(stage, &VexaStageBase::updated, this, &VexaStageWidget::stageUpdate)
                     << connect(stage, &VexaStageBase::errored, this, &VexaStageWidget::stageError);
    // Any result other than 0 is a failure. The button still reads "Connect" at this point, and
    // disconnectStage takes down the signal connections made above.
    if (stage->connectStage() != 0) {
        emit displayError(stage->errorText());
        disconnectStage();
        return;
    }
    ui->connectButton->setText(QStringLiteral("Disconnect"));
    updateControls();
    if (stage->hasCapability(CapReportsSpeed)) {
        ui->currentSpeedLabel->setStyleSheet(QString());
        ui->currentSpeedLabel->setToolTip(QString());
    } else {
        ui->currentSpeedLabel->setStyleSheet(
            QStringLiteral("color: %1;").arg(palette().color(QPalette::WindowText).darker(128).name()));
        ui->currentSpeedLabel->setToolTip(QStringLiteral("This speed is the last set speed, not the actual speed"));
    }
    loadStageSettings();
    trace(QStringLiteral("stage: connected"));
}

// Ends the pending steps, then disconnects the stage while its signals are still connected, so its
// last reports are shown. If the stage refuses, the method returns early and keeps the signal
// connections and the "Disconnect" text, so the user can try again.
void VexaStageWidget::disconnectStage()
{
    trace(QStringLiteral("stage: disconnecting"));
    stopSteps(false);
    if (currentStage && currentStage->disconnectStage() != 0) {
        emit displayError(currentStage->errorText());
        return;
    }
    for (const QMetaObject::Connection &c : qAsConst(stageConnections))
        disconnect(c);
    stageConnections.clear();
    lastPosition = lastSpeed = 0;
    // Forgotten so that the same error is displayed again if it occurs on the next connection.
    lastErrorMessage.clear();
    ui->currentSpeedLabel->setText(QStringLiteral("- mm/s"));
    ui->currentPositionLabel->setText(QStringLiteral("- mm"));
    ui->currentDirectionLabel->clear();
    ui->connectButton->setText(QStringLiteral("Connect"));
    updateControls();
    ui->currentSpeedLabel->setStyleSheet(QString());
    ui->currentSpeedLabel->setToolTip(QString());
    {
        // The enclosing block destroys this object, and so writes its changes to the file, before
        // the two save calls below start.
        QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("stage/type"), ui->stageCombo->currentText());
    }
    saveActions();
    saveStageSettings();
    trace(QStringLiteral("stage: disconnected"));
}

// ---- what the stage reports

void VexaStageWidget::setStageState(int state)
{
    switch (state) {
    case 0:
        ui->stateLabel->setText(QStringLiteral("Not connected"));
        break;
    case 1:
        ui->stateLabel->setText(QStringLiteral("Starting"));
        break;
    case 2:
        ui->stateLabel->setText(QStringLiteral("Ready"));
        // While steps are pending the status text stays, as the stage also becomes ready between
        // the moves of a running sequence.
        if (steps.isEmpty())
            ui->statusLabel->clear();
        break;
    case 3:
        ui->stateLabel->setText(QStringLiteral("Moving"));
        break;
    case 4:
        ui->stateLabel->setText(QStringLiteral("Error"));
        // With error code 0 only the label changes and no message is sent.
        if (currentStage && currentStage->errorCode() != 0)
            emit displayError(currentStage->errorText().isEmpty()
                                  ? QStringLiteral("Stage error")
                                  : QStringLiteral("Stage error: %1").arg(currentStage->errorText()));
        break;
    default:
        break;
    }
    // Runs for unknown state values too, since the enable rules ask the stage itself and do not
    // depend on the label.
    updateControls();
}

void VexaStageWidget::setStageStatus(int position, int speed)
{
    lastPosition = position;
    lastSpeed = speed;
    // The sign of speed gives only the direction, so its size is shown. With fine speeds the unit
    // is a tenth: 25 is shown as 2.5 mm/s, otherwise as 25 mm/s.
    ui->currentSpeedLabel->setText(fineSpeed() ? QStringLiteral("%1 mm/s").arg(qAbs(speed) / 10.0, 0, 'f', 1)
                                               : QStringLiteral("%1 mm/s").arg(qAbs(speed)));
    ui->currentPositionLabel->setText(QStringLiteral("%1 mm").arg(position));
    if (speed == 0 || !currentStage) {
        ui->currentDirectionLabel->clear();
    } else {
        // The key selects an arrow from directionIcons, and flipping its lowest bit turns the
        // arrow round. With direction() 0, a speed of -5 keeps key 0, the left arrow, and a speed
        // of 5 gives key 1, the right arrow.
        int key = currentStage->direction();
        // The stage's direction is the way increasing positions go; a positive speed travels that way.
        if (speed > 0)
            key ^= 1;
        // fitLayout fixes this label to a square one text line high, so its maximum size is also
        // the size of the arrow. A key without an entry gives an empty picture.
        ui->currentDirectionLabel->setPixmap(
            directionIcons.value(key).second.pixmap(ui->currentDirectionLabel->maximumSize()));
    }
    // Advances the scan once the stage no longer moves towards higher positions and is within
    // tolerance of the end. With an end of 100 and a tolerance of 2, position 98 is enough at
    // speed 0, while 97 is not; positions beyond the end pass as well.
    if (waitingForScanEnd && speed <= 0 && position + positionTolerance() >= ui->scanEndSpinBox->value())
        nextStep();
}

void VexaStageWidget::setStageStatusMessage(QString status)
{
    ui->statusLabel->setText(status);
}

void VexaStageWidget::stageError(int result, QString message)
{
    // An error that keeps coming is displayed once. Only the text is compared, so a new result
    // number with the same text is also dropped. stageUpdate clears the memory on a good result:
    // the sequence error, error, good, error is displayed twice.
    if (message.isEmpty() || message == lastErrorMessage)
        return;
    trace(QStringLiteral("stage: error %1 %2").arg(result).arg(message));
    emit displayError(QStringLiteral("Stage error: %1: %2").arg(result).arg(message));
    lastErrorMessage = message;
}

void VexaStageWidget::stageUpdate(int result)
{
    if (result == 0)
        lastErrorMessage.clear();
}

// ---- button presses

void VexaStageWidget::stagePressedButton(VexaStageButton button)
{
    // Needed before the lookup below, because operator[] would insert an empty entry with a null
    // button for an unknown key.
    if (!buttons.contains(button))
        return;
    const ButtonEntry &entry = buttons[button];
    entry.button->setEnabled(false);
    // Marks the button as held by the stage, so that an updateControls call in the meantime does
    // not enable it again.
    entry.button->setProperty("source", QVariant::fromValue(SourceStage));
    // Stop has no combo and therefore no action to choose, so its press is not passed on.
    if (entry.combo)
        emit buttonPressed(button);
    // A stage that cannot report releases has one sent in its name after 33 ms; otherwise the
    // button would stay marked as held. It uses the stage's own signal and so takes the same path
    // as a real release. The QPointer covers a stage deleted before the timer fires.
    if (currentStage && !currentStage->hasCapability(CapReportsRelease)) {
        QPointer<VexaStageBase> stage = currentStage;
        QTimer::singleShot(33, this, [stage, button]() {
            if (stage)
                emit stage->buttonReleased(button);
        });
    }
}

void VexaStageWidget::stageReleasedButton(VexaStageButton button)
{
    if (!buttons.contains(button))
        return;
    const ButtonEntry &entry = buttons[button];
    entry.button->setEnabled(true);
    // Lets updateControls enable the button again; until then it counts as held by the stage.
    entry.button->setProperty("source", QVariant::fromValue(SourceNone));
    if (entry.combo)
        emit buttonReleased(button);
}

// ---- enable rules

bool VexaStageWidget::snapshotCamera() const
{
    // The camera pointer is a QPointer, so this is also false once the camera has been deleted.
    return acquisition && acquisition->isSnapshot;
}

void VexaStageWidget::updateControls()
{
    // The stage list is filled before the function buttons exist; their rules apply once they do.
    if (buttons.isEmpty())
        return;
    const bool connected = isConnected();
    const bool mayMove = connected && currentStage->canMove(1);
    const bool maySetSpeed = connected && currentStage->canMove(2);
    // Stays true when the stage has lost its connection by itself and the button still reads
    // "Disconnect", so the last values remain on show until disconnectStage has tidied up.
    const bool showsStage = connected || ui->connectButton->text() == QLatin1String("Disconnect");
    const QString highlight = mayMove ? QLatin1String(highlightStyle) : QString();

    for (VexaStageButton b : {VexaStageButton::ButtonA, VexaStageButton::ButtonB, VexaStageButton::ButtonC}) {
        QToolButton *button = buttons.value(b).button;
        const ButtonSource source = sourceOf(button);
        // A button held on the stage or the keypad is disabled to show it as pressed. One held on
        // the screen stays enabled, because Qt releases a pressed button when it is disabled.
        button->setEnabled(mayMove && source != SourceStage && source != SourceKeyboard);
        button->setStyleSheet(highlight);
        // Without movement the action lists are opened for choosing; while the stage may move,
        // their present state is left alone.
        if (!mayMove)
            buttons.value(b).combo->setEnabled(true);
    }
    // Lets the user break off the start of a stage that supports it, even though ordinary moves
    // are not yet allowed.
    const bool stopWhileStarting = connected && currentStage->state() == VexaStageState::Starting &&
                                   currentStage->hasCapability(CapStopWhileStarting);
    ui->stopButton->setEnabled(mayMove || stopWhileStarting);
    ui->stopButton->setStyleSheet(highlight);
    ui->goLeftDownButton->setEnabled(mayMove);
    ui->goRightUpButton->setEnabled(mayMove);
    for (QToolButton *button : {ui->moveLeftDownButton, ui->moveRightUpButton}) {
        button->setEnabled(mayMove && sourceOf(button) != SourceKeyboard);
        button->setStyleSheet(highlight);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{
             ui->whiteLabel, ui->whiteStartButton, ui->whiteStartSpinBox, ui->whiteStartSetButton,
             ui->whiteCenterButton, ui->whiteEndButton, ui->whiteEndSpinBox, ui->whiteEndSetButton, ui->scanLabel,
             ui->scanStartButton, ui->scanStartSpinBox, ui->scanStartSetButton, ui->scanEndButton, ui->scanEndSpinBox,
             ui->scanEndSetButton})
        w->setEnabled(mayMove);
    for (QWidget *w : std::initializer_list<QWidget *>{ui->speedLabel, ui->speedSlider, ui->speedSliderWidget,
                                                       ui->limitSpeedCheck, ui->speedSlowButton, ui->speedFastButton})
        w->setEnabled(maySetSpeed);
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->currentPositionLabel, ui->currentSpeedLabel, ui->currentDirectionLabel})
        w->setEnabled(showsStage);
    // Locked together with the display: selectStageEntry ignores a change while connected, so an
    // open list could show a stage other than the one in use.
    ui->stageCombo->setEnabled(!showsStage);
    updateRecordChecks(mayMove);
}

void VexaStageWidget::updateRecordChecks(bool mayMove)
{
    // Both boxes are switched off first, so that each early exit below, and a camera without a
    // shutter, leaves them off.
    for (QCheckBox *check : {ui->recordWhiteCheck, ui->recordDarkCheck}) {
        check->setEnabled(false);
        check->setChecked(false);
    }
    VexaCorrection *correction = acquisition ? acquisition->correction : nullptr;
    if (!acquisition || acquisition->isSnapshot || !correction || correction->kind == VexaCorrectionNone)
        return;
    // By default a reference is recorded while there is none; the user's last click overrides that.
    auto wanted = [](bool held, int click) { return held ? click == 1 : click != -1; };
    ui->recordWhiteCheck->setEnabled(mayMove);
    // With no click (0) the box is ticked only while no white reference is held. A click of 1
    // ticks it although one is held, and -1 clears it although none is.
    ui->recordWhiteCheck->setChecked(wanted(correction->whiteReference != nullptr, recordWhiteClick));
    if (acquisition->isShutterAvailable()) {
        ui->recordDarkCheck->setEnabled(mayMove);
        ui->recordDarkCheck->setChecked(wanted(correction->darkReference != nullptr, recordDarkClick));
    }
}

// ---- layout

void VexaStageWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLayout();
}

// Fixes the label widths to their widest expected text, so the row does not shift as the numbers
// change, then shows the motion buttons with text if they fit and as icons if not.
void VexaStageWidget::fitLayout()
{
    const int h = fontMetrics().height();
    const bool fine = fineSpeed();
    const QString widestSpeed = fine ? QStringLiteral("%1 mm/s").arg(maximumSpeed() / 10.0, 0, 'f', 1)
                                     : QStringLiteral("%1 mm/s").arg(maximumSpeed());
    ui->currentSpeedLabel->setFixedWidth(ui->currentSpeedLabel->fontMetrics().horizontalAdvance(widestSpeed));
    ui->currentPositionLabel->setFixedWidth(
        ui->currentPositionLabel->fontMetrics().horizontalAdvance(QStringLiteral("  %1 mm").arg(maximumPosition())));
    ui->stateLabel->setFixedWidth(ui->stateLabel->fontMetrics().horizontalAdvance(QStringLiteral("Not connected")));
    ui->currentDirectionLabel->setFixedSize(h, h);

    const QList<QToolButton *> motion{ui->goLeftDownButton, ui->moveLeftDownButton, ui->stopButton,
                                      ui->moveRightUpButton, ui->goRightUpButton};
    // Measured on the parent, because the minimum widths given to the buttons below feed into the
    // panel's own size.
    const int available = parentWidget() ? parentWidget()->contentsRect().width() : width();
    auto iconsOnly = [&motion]() {
        for (QToolButton *button : motion) {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            // The minimum width must shrink with the style, or the wide one from an earlier pass
            // would remain.
            button->setMinimumWidth(button->iconSize().width());
        }
    };
    if (available < sizeHint().width()) {
        iconsOnly();
        return;
    }
    const int m = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin) + 6;
    int sum = 0;
    for (QToolButton *button : motion) {
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // For example, with a style margin of 6, m is 18; a text of 40 and an icon of 16 then need
        // 74 pixels.
        const int wanted = m + button->fontMetrics().horizontalAdvance(button->text()) + button->iconSize().width();
        button->setMinimumWidth(wanted);
        // Spacing is added once for each button. Five buttons of 74 with a spacing of 6 make 400;
        // with margins of 9 on both sides, 418 pixels must be available.
        sum += wanted + ui->buttonLayout->spacing();
    }
    const QMargins margins = ui->gridLayout->contentsMargins();
    // The text style is already set by now, so this puts all five buttons back to icons; a mix of
    // both styles does not occur.
    if (sum + margins.left() + margins.right() > available)
        iconsOnly();
}
