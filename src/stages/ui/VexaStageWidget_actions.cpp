// The stage panel's function buttons A, B and C: the actions they run, their choice per mode in the settings,
// presses from the screen, the stage and the keypad, and the Alt + arrow moves of the keyboard filter.

#include "stages/VexaStageBase.h"
#include "stages/ui/VexaStageSettings.h"
#include "stages/ui/VexaStageWidget.h"
#include "ui_VexaStageWidget.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QSettings>
#include <QStandardItemModel>

namespace {

// Turns presses of the function buttons into calls on a table of functions. setupButtons ties
// buttons to combo boxes, keys and actions, and must run before loadActions, which has nothing to
// fill while the button table is empty. Screen signals and filterKey both emit buttonPressed and
// buttonReleased; handleAction then reads the action key from the button's property and calls its
// function with true or false. The key stays in the combo item's data while the visible text is
// renamed. The number at the start of a key equals its row, and settings and defaults rely on
// that.
const QStringList actionKeys{
    QStringLiteral("00. Cycle"),
    QStringLiteral("01. Cycle scanning area"),
    QStringLiteral("02. Move left"),
    QStringLiteral("03. Move right"),
    QStringLiteral("04. Stop"),
    QStringLiteral("05. Move to start"),
    QStringLiteral("06. Move to center"),
    QStringLiteral("07. Move to end"),
    QStringLiteral("08. Move to white reference"),
    QStringLiteral("09. Scan and record"),
    QStringLiteral("10. Save"),
    QStringLiteral("11. Increment scan name"),
};

QStandardItem *rowItem(QComboBox *box, int row)
{
    auto *model = qobject_cast<QStandardItemModel *>(box->model());
    return model ? model->item(row) : nullptr;
}

} // namespace

void VexaStageWidget::setupButtons()
{
    buttons.insert(VexaStageButton::ButtonA,
                   {ui->aButton, ui->aFunctionCombo, Qt::KeypadModifier, QList<int>{Qt::Key_Minus}});
    buttons.insert(VexaStageButton::ButtonB,
                   {ui->bButton, ui->bFunctionCombo, Qt::KeypadModifier, QList<int>{Qt::Key_Plus}});
    buttons.insert(VexaStageButton::ButtonC,
                   {ui->cButton, ui->cFunctionCombo, Qt::KeypadModifier, QList<int>{Qt::Key_Enter}});
    // The stop entry has no combo box and no keys, so handleAction and filterKey pass it over; the
    // stop itself hangs on the clicked connection further down.
    buttons.insert(VexaStageButton::ButtonStop, {ui->stopButton, nullptr, Qt::NoModifier, QList<int>{}});
    // The property tells who holds a button down, so that in filterKey a key release undoes only
    // what a key press began.
    for (QToolButton *b :
         {ui->aButton, ui->bButton, ui->cButton, ui->stopButton, ui->moveLeftDownButton, ui->moveRightUpButton})
        b->setProperty("source", QVariant::fromValue(SourceNone));

    // Moves that act once: the press ends a running cycle or scan without halting the stage, since
    // a new target follows, and the release does nothing. The target comes from a function because
    // limits and spin boxes can change after setup.
    auto move = [this](std::function<int()> where) {
        return [this, where](bool pressed) {
            if (!pressed)
                return;
            stopSteps(false);
            setPosition(where());
        };
    };
    // Moves that last while the button is down: the release stops the stage, but not if a cycle or
    // scan has begun in the meantime, whose motion it would cut short.
    auto moveHeld = [this](std::function<int()> where) {
        return [this, where](bool pressed) {
            if (pressed) {
                stopSteps(false);
                setPosition(where());
            } else if (!cycling && !scanning) {
                stop();
            }
        };
    };
    actions.insert(actionKeys[0], [this](bool pressed) {
        if (!pressed)
            return;
        // Pressed during a cycle of the scanning area, this switches to the full range instead of
        // stopping; the next press then stops it.
        if (!cycling || cycleScanningArea)
            startCycle(false);
        else
            stopCycle(true);
    });
    actions.insert(actionKeys[1], [this](bool pressed) {
        if (!pressed)
            return;
        if (cycling && cycleScanningArea)
            stopCycle(true);
        else
            startCycle(true);
    });
    actions.insert(actionKeys[2], moveHeld([this] { return leftPosition(); }));
    actions.insert(actionKeys[3], moveHeld([this] { return rightPosition(); }));
    actions.insert(actionKeys[4], [this](bool pressed) {
        if (pressed)
            stopSteps(true);
    });
    actions.insert(actionKeys[5], move([this] { return minimumPosition(); }));
    actions.insert(actionKeys[6], move([this] { return (minimumPosition() + maximumPosition()) / 2; }));
    actions.insert(actionKeys[7], move([this] { return maximumPosition(); }));
    actions.insert(actionKeys[8],
                   move([this] { return (ui->whiteStartSpinBox->value() + ui->whiteEndSpinBox->value()) / 2; }));
    actions.insert(actionKeys[9], [this](bool pressed) {
        if (!pressed)
            return;
        if (scanning)
            stopScan(true);
        else
            startScan();
    });
    actions.insert(actionKeys[10], [this](bool pressed) {
        if (pressed)
            emit saveScanInMemory();
    });
    actions.insert(actionKeys[11], [this](bool pressed) {
        if (pressed)
            emit incrementScanName();
    });

    for (auto it = buttons.begin(); it != buttons.end(); ++it) {
        const VexaStageButton key = it.key();
        QToolButton *button = it->button;
        connect(button, &QToolButton::pressed, this, [this, key, button]() {
            button->setProperty("source", QVariant::fromValue(SourceScreen));
            emit buttonPressed(key);
        });
        connect(button, &QToolButton::released, this, [this, key, button]() {
            button->setProperty("source", QVariant::fromValue(SourceNone));
            emit buttonReleased(key);
        });
        QComboBox *box = it->combo;
        if (!box)
            continue;
        // Text and data start out equal. The loop further down shortens the text, and the data
        // remains the lasting key.
        for (const QString &action : actionKeys)
            box->addItem(action, action);
        connect(box, &QComboBox::currentTextChanged, this, [box, button](const QString &text) {
            const int row = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
            button->setProperty("action", row < 0 ? QVariant() : box->itemData(row));
        });
        // The items were added before the handler was connected, so the first choice has to be
        // copied by hand.
        button->setProperty("action", box->currentData());
    }
    for (const QString &action : actionKeys)
        renameAction(action, action.section(QLatin1Char('.'), 1).trimmed());

    connect(this, &VexaStageWidget::buttonPressed, this, [this](VexaStageButton b) { handleAction(b, true); });
    connect(this, &VexaStageWidget::buttonReleased, this, [this](VexaStageButton b) { handleAction(b, false); });

    connect(ui->goLeftDownButton, &QToolButton::clicked, this, [this]() { moveFromControl(leftPosition()); });
    connect(ui->goRightUpButton, &QToolButton::clicked, this, [this]() { moveFromControl(rightPosition()); });
    connect(ui->moveLeftDownButton, &QToolButton::pressed, this, [this]() { moveFromControl(leftPosition()); });
    connect(ui->moveRightUpButton, &QToolButton::pressed, this, [this]() { moveFromControl(rightPosition()); });
    for (QToolButton *held : {ui->moveLeftDownButton, ui->moveRightUpButton})
        connect(held, &QToolButton::released, this, [this]() {
            // The buttons move the stage while held, except during a cycle or a scan.
            if (!cycling && !scanning)
                stop();
        });
    connect(ui->stopButton, &QToolButton::clicked, this, [this]() { stopSteps(true); });
    // setChecked does not emit clicked, so when recordedWhite unchecks the box, this record of the
    // user's choice stays as it was.
    connect(ui->recordWhiteCheck, &QCheckBox::clicked, this, [this](bool on) { recordWhiteClick = on ? 1 : -1; });
    connect(ui->recordDarkCheck, &QCheckBox::clicked, this, [this](bool on) { recordDarkClick = on ? 1 : -1; });
    connect(ui->connectButton, &QPushButton::clicked, this, &VexaStageWidget::toggleConnection);
}

QList<QComboBox *> VexaStageWidget::comboBoxes() const
{
    return {ui->aFunctionCombo, ui->bFunctionCombo, ui->cFunctionCombo};
}

// Searches the item data and not the visible text, so an action is found by its original name even
// while it reads "Stop scan". Gives -1 without a match. An empty name matches row 0, so
// handleAction tests for that separately.
int VexaStageWidget::findAction(const QString &name) const
{
    // A key matches by its end, so "Cycle" finds "00. Cycle" and not "01. Cycle scanning area".
    QComboBox *box = ui->aFunctionCombo;
    for (int row = 0; row < box->count(); ++row)
        if (box->itemData(row).toString().endsWith(name, Qt::CaseInsensitive))
            return row;
    return -1;
}

void VexaStageWidget::handleAction(VexaStageButton button, bool down)
{
    if (!buttons.contains(button))
        return;
    const ButtonEntry entry = buttons.value(button);
    if (!entry.combo)
        return;
    // Locking the box while the button is down keeps the choice the same, so the release reaches
    // the action that the press started. It comes before the next return so that a release unlocks
    // the box even without a usable action.
    entry.combo->setEnabled(!down);
    const QString key = entry.button->property("action").toString();
    const int row = findAction(key);
    if (row < 0 || key.isEmpty())
        return;
    if (isActionEnabled(row) && actions.contains(key))
        actions.value(key)(down);
}

// Matches the text shown now, exactly, so "Cycle" does not hit "Cycle scanning area". A text that
// is not there changes nothing.
void VexaStageWidget::renameAction(const QString &from, const QString &to)
{
    for (QComboBox *box : comboBoxes()) {
        const int row = box->findText(from, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row >= 0)
            box->setItemText(row, to);
    }
}

// By row, for entries whose present text is not known: updateStageType sets rows 2 and 3 whichever
// axis the last stage had.
void VexaStageWidget::renameAction(int index, const QString &to)
{
    for (QComboBox *box : comboBoxes())
        if (index >= 0 && index < box->count())
            box->setItemText(index, to);
}

void VexaStageWidget::setActionEnabled(const QString &action, bool enabled)
{
    const int row = findAction(action);
    if (row < 0)
        return;
    for (QComboBox *box : comboBoxes())
        if (QStandardItem *item = rowItem(box, row))
            item->setEnabled(enabled);
}

// Hiding a row just takes it out of the popup list, so the entry is disabled too; that makes
// handleAction refuse it and loadActions pass over a stored choice of it.
void VexaStageWidget::setActionVisible(const QString &action, bool visible)
{
    const int row = findAction(action);
    if (row < 0)
        return;
    for (QComboBox *box : comboBoxes()) {
        if (QStandardItem *item = rowItem(box, row))
            item->setEnabled(visible);
        if (auto *view = qobject_cast<QListView *>(box->view()))
            view->setRowHidden(row, !visible);
    }
}

bool VexaStageWidget::isActionEnabled(int index) const
{
    const QStandardItem *item = rowItem(ui->aFunctionCombo, index);
    return item && item->isEnabled();
}

bool VexaStageWidget::isActionEnabled(const QString &action) const
{
    const int row = findAction(action);
    return row >= 0 && isActionEnabled(row);
}

// The two modes have separate entries. The button's caption is part of the name, so a changed
// caption would lose the stored choice.
void VexaStageWidget::saveActions()
{
    QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
    const QString mode = scanMode ? QStringLiteral("scanAction") : QStringLiteral("action");
    for (const ButtonEntry &entry : qAsConst(buttons)) {
        if (!entry.combo)
            continue;
        // The number before the dot is stored, so "09. Scan and record" gives 9 whatever the entry
        // reads at the moment.
        const int number = entry.combo->currentData().toString().section(QLatin1Char('.'), 0, 0).toInt();
        settings.setValue(QStringLiteral("stage/%1%2").arg(mode, entry.button->text()), number);
    }
}

void VexaStageWidget::loadActions()
{
    const QSettings settings(vexaStageSettingsPath(), QSettings::IniFormat);
    const QString mode = scanMode ? QStringLiteral("scanAction") : QStringLiteral("action");
    // The numbers are rows of actionKeys: in scan mode A scans, B increments the scan name and C
    // saves; otherwise A cycles, and B and C move left and right.
    const QMap<VexaStageButton, int> defaults = scanMode ? QMap<VexaStageButton, int>{{VexaStageButton::ButtonA, 9},
                                                                                      {VexaStageButton::ButtonB, 11},
                                                                                      {VexaStageButton::ButtonC, 10}}
                                                         : QMap<VexaStageButton, int>{{VexaStageButton::ButtonA, 0},
                                                                                      {VexaStageButton::ButtonB, 2},
                                                                                      {VexaStageButton::ButtonC, 3}};
    const int last = actionKeys.size() - 1;
    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        if (!it->combo)
            continue;
        bool ok = false;
        int stored = settings.value(QStringLiteral("stage/%1%2").arg(mode, it->button->text())).toInt(&ok);
        // Without this a missing or unreadable value would pass as the 0 that toInt returns, which
        // means Cycle.
        if (!ok)
            stored = -1;
        // Example: a stored 10 is Save. With that entry disabled outside scan mode, button A falls
        // back to row 0. A stored 12 lies past the last row, 11, and falls back too.
        it->combo->setCurrentIndex(stored >= 0 && stored <= last && isActionEnabled(stored) ? stored
                                                                                            : defaults.value(it.key()));
    }
}

// The order matters: the choices are saved while scanMode still names the old mode, and the Save
// entry is settled before loadActions checks which stored choices are enabled.
void VexaStageWidget::setScanModeEnabled(bool enabled)
{
    saveActions();
    scanMode = enabled;
    if (enabled)
        renameAction(QStringLiteral("Scan and record"), QStringLiteral("Scan"));
    else
        renameAction(QStringLiteral("Scan"), QStringLiteral("Scan and record"));
    setActionVisible(QStringLiteral("Save"), enabled);
    loadActions();
}

// ---- keyboard

bool VexaStageWidget::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (!isConnected() || !currentStage->canMove(1))
        return false;
    return filterKey(event);
}

bool VexaStageWidget::filterKey(QEvent *event)
{
    auto *key = static_cast<QKeyEvent *>(event);
    const QEvent::Type type = event->type();
    const bool press = type == QEvent::KeyPress;
    const bool release = type == QEvent::KeyRelease;
    const bool override = type == QEvent::ShortcutOverride;
    // Enter is left to a focused spin box, where it confirms the typed value instead of triggering
    // button C.
    if (key->key() == Qt::Key_Enter && qobject_cast<QAbstractSpinBox *>(QApplication::focusWidget()))
        return false;

    for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        // The modifiers must match exactly, so the plus key of the main block, which lacks the
        // keypad modifier, passes through.
        if (it->keys.isEmpty() || it->modifiers != key->modifiers() || !it->keys.contains(key->key()))
            continue;
        QToolButton *button = it->button;
        // Accepting the override makes Qt deliver the key as a normal press instead of triggering
        // a shortcut bound to it; the button acts on that press.
        if (override) {
            event->accept();
        } else if (key->isAutoRepeat()) {
        } else if (press && button->isEnabled()) {
            // Disabling the button keeps the mouse off it and marks it as held, so a second press
            // does nothing until the release. The signal is emitted on the panel and not on the
            // button, so the screen handler does not overwrite the source.
            button->setEnabled(false);
            button->setProperty("source", QVariant::fromValue(SourceKeyboard));
            emit buttonPressed(it.key());
        } else if (release && !button->isEnabled() &&
                   button->property("source").value<ButtonSource>() == SourceKeyboard) {
            button->setEnabled(true);
            button->setProperty("source", QVariant::fromValue(SourceNone));
            emit buttonReleased(it.key());
        }
        return true;
    }

    QToolButton *arrowButton = nullptr;
    const int axis = currentStage->axis();
    if ((axis == 0 && key->key() == Qt::Key_Left) || (axis == 1 && key->key() == Qt::Key_Down))
        arrowButton = ui->moveLeftDownButton;
    else if ((axis == 0 && key->key() == Qt::Key_Right) || (axis == 1 && key->key() == Qt::Key_Up))
        arrowButton = ui->moveRightUpButton;
    if (arrowButton) {
        const Qt::KeyboardModifiers mods = key->modifiers();
        const bool altOnly = mods == Qt::AltModifier || mods == (Qt::ShiftModifier | Qt::AltModifier);
        const bool heldByKeyboard = arrowButton->property("source").value<ButtonSource>() == SourceKeyboard;
        // A press needs Alt, with or without Shift, but a release counts whatever the modifiers
        // are if the keyboard holds the button. Letting go of Alt before the arrow therefore still
        // ends the move.
        if (((press || override) && altOnly) || (release && heldByKeyboard)) {
            if (key->isAutoRepeat())
                return true;
            // The shortcut override and the key press can both start the move. Whichever comes
            // first disables the button, and the other is swallowed without a second start.
            if ((press || override) && arrowButton->isEnabled()) {
                if (mods & Qt::ShiftModifier)
                    speedOverride = minimumSpeed();
                // Sent by hand to run moveFromControl as a mouse press would. The slow speed has
                // to be set before it, since setPosition uses up speedOverride.
                emit arrowButton->pressed();
                arrowButton->setEnabled(false);
                arrowButton->setProperty("source", QVariant::fromValue(SourceKeyboard));
            } else if (release && !arrowButton->isEnabled() && heldByKeyboard) {
                arrowButton->setEnabled(true);
                arrowButton->setProperty("source", QVariant::fromValue(SourceNone));
                emit arrowButton->released();
            }
            updateControls();
            return true;
        }
    }

    if (key->key() == Qt::Key_Shift && !override) {
        // Shift pressed or released during a keyboard move changes the speed on the way: minimum
        // while down, the slider's speed after. The target stays as it was.
        const bool held = ui->moveLeftDownButton->property("source").value<ButtonSource>() == SourceKeyboard ||
                          ui->moveRightUpButton->property("source").value<ButtonSource>() == SourceKeyboard;
        if (held && isConnected() && currentStage->canMove(2)) {
            if (key->isAutoRepeat())
                return true;
            if (press)
                currentStage->setTargetSpeed(minimumSpeed(), true);
            else if (release)
                currentStage->setTargetSpeed(selectedSpeed(), true);
            return true;
        }
    }
    return false;
}
