/*
 * Runs the main window's shell: it switches modes, fills three tool bars to match, applies dock
 * layouts, handles the update check and gathers the state that decides which actions are
 * available. A mode change goes through setMode, which stores the new word, ends live work that no
 * longer fits, rebuilds the bars and refreshes the actions; updateView follows only when the bits
 * under 0xF00 change. updateActions takes a fresh snapshot through actionInputs and hands it to
 * the rule object. Widgets and actions are found by object name through the workbench, so renaming
 * one breaks its lookup without a compile error.
 */
#include "app/VexaShellActions.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcquisition.h"
#include "app/VexaAboutDialog.h"
#include "app/VexaActionRule.h"
#include "app/VexaEventToolButton.h"
#include "app/VexaStartup.h"
#include "app/VexaUpdateDialog.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanInMemory.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "sessions/ui/VexaSessionActions.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "stages/ui/VexaStageWidget.h"
#include "tools/VexaBenchmarkWidget.h"
#include "tools/VexaQualityWidget.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"

#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <qtadvanceddocking/DockAreaTitleBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockWidget.h>

#include <QDate>
#include <QDesktopServices>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QXmlStreamWriter>
#include <algorithm>

namespace {

// The docks of the right column that every built-in perspective shows, in their tab order.
const char *const rightColumnTabs[] = {
    "Objects",         "Feature extraction", "Camera",  "Recording", "Confusion matrix",
    "Regression",      "Visualization",      "Spectra", "Frame",     "Stage",
    "Cross validation"};

// Widths of the left column, the image and the right column in the states of the built-in perspectives.
constexpr int perspectiveColumns[3] = {346, 781, 773};

// Writes one tab group. The tab count comes from the list itself, so it matches the Widget
// elements that follow, and current has to be one of the names in docks. Flags is written for the
// central area alone.
void writeArea(QXmlStreamWriter &xml, const QStringList &docks, const QString &current, bool central = false)
{
    xml.writeStartElement(QStringLiteral("Area"));
    xml.writeAttribute(QStringLiteral("Tabs"), QString::number(docks.size()));
    xml.writeAttribute(QStringLiteral("Current"), current);
    if (central)
        xml.writeAttribute(QStringLiteral("Flags"), QStringLiteral("1"));
    for (const QString &dock : docks) {
        xml.writeStartElement(QStringLiteral("Widget"));
        xml.writeAttribute(QStringLiteral("Name"), dock);
        xml.writeAttribute(QStringLiteral("Closed"), QStringLiteral("0"));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// Orientation "|" lays the children side by side, "-" one above the other, as the docking library writes them.
void startSplitter(QXmlStreamWriter &xml, const char *orientation, int count)
{
    // Leaves the element open. The caller writes exactly count children, each an area or another
    // splitter, and then calls endSplitter with as many sizes.
    xml.writeStartElement(QStringLiteral("Splitter"));
    xml.writeAttribute(QStringLiteral("Orientation"), QLatin1String(orientation));
    xml.writeAttribute(QStringLiteral("Count"), QString::number(count));
}

// Sizes come after the children and end with a blank, so {384, 381} is written as "384 381 ". This
// also closes the element that startSplitter opened, so the two calls must pair up.
void endSplitter(QXmlStreamWriter &xml, std::initializer_list<int> sizes)
{
    QString text;
    for (int size : sizes)
        text += QString::number(size) + QLatin1Char(' ');
    xml.writeTextElement(QStringLiteral("Sizes"), text);
    xml.writeEndElement();
}

} // namespace

// Writes the layout tree from the outside in. The outer splitter puts the row of columns above
// Output; the row holds Classes over Images, then the image, then the right column. That last
// column is one tab group in the default layout, and in the other two a single dock above a group
// with the remaining tabs.
QByteArray VexaShellActions::builtInPerspective(BuiltInPerspective which)
{
    // Written as the docking library saves its own states, so that restoring one is the same as restoring a
    // layout saved by the user. Docks the state does not name (Sync, Benchmark, Session) are closed by it.
    QStringList right;
    for (const char *dock : rightColumnTabs)
        right << QLatin1String(dock);
    // The dock that gets an area of its own above the other tabs. It stays empty for the default
    // layout, which the code below takes as "do not split the right column".
    QString alone;
    int aloneSize = 0;
    QString front = QStringLiteral("Spectra");
    if (which == PerspectiveAcquisition) {
        alone = QStringLiteral("Recording");
        aloneSize = 292;
        front = QStringLiteral("Camera");
    } else if (which == PerspectiveSpectralIndex) {
        alone = QStringLiteral("Visualization");
        aloneSize = 275;
    }
    // A dock may appear only once in a state, so the one shown alone leaves the tab list. The
    // default layout matches no name here and keeps all tabs.
    right.removeAll(alone);

    QByteArray state;
    QXmlStreamWriter xml(&state);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("QtAdvancedDockingSystem"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("UserVersion"), QStringLiteral("0"));
    xml.writeAttribute(QStringLiteral("Containers"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("CentralWidget"), QStringLiteral("ImageLabel"));
    xml.writeStartElement(QStringLiteral("Container"));
    xml.writeAttribute(QStringLiteral("Floating"), QStringLiteral("0"));
    startSplitter(xml, "-", 2);
    startSplitter(xml, "|", 3);
    startSplitter(xml, "-", 2);
    writeArea(xml, {QStringLiteral("Classes")}, QStringLiteral("Classes"));
    writeArea(xml, {QStringLiteral("Images")}, QStringLiteral("Images"));
    endSplitter(xml, {384, 381});
    writeArea(xml, {QStringLiteral("ImageLabel")}, QStringLiteral("ImageLabel"), true);
    if (alone.isEmpty()) {
        writeArea(xml, right, front);
    } else {
        startSplitter(xml, "-", 2);
        writeArea(xml, {alone}, alone);
        writeArea(xml, right, front);
        // 765 is the height the left column shares out as 384 + 381, so both columns are equally
        // tall. Recording takes 292 and leaves 473 for the tabs; Visualization takes 275 and
        // leaves 490.
        endSplitter(xml, {aloneSize, 765 - aloneSize});
    }
    endSplitter(xml, {perspectiveColumns[0], perspectiveColumns[1], perspectiveColumns[2]});
    writeArea(xml, {QStringLiteral("Output")}, QStringLiteral("Output"));
    endSplitter(xml, {775, 107});
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return qCompress(state);
}

ads::CDockManager *VexaShellActions::dockManager() const
{
    return workbench().find<ads::CDockManager>(QStringLiteral("dockManager"));
}

VexaShellActions::VexaShellActions(VexaWorkbench &workbench, QObject *parent)
    : VexaActions(workbench, parent), m_actionRule(std::make_unique<VexaActionRule>(workbench))
{
}

// Defined here, where VexaActionRule is a complete type, so that the member owning the rule can
// destroy it.
VexaShellActions::~VexaShellActions() = default;

void VexaShellActions::readSettings(QSettings &settings)
{
    // The update check is due when the stored day cannot be a date of the pattern's length or lies more than
    // ten days back. Month names are read in English whatever the locale, so a file written elsewhere parses.
    checkForUpdates = settings.value(QStringLiteral("checkForUpdates"), true).toBool();
    lastCheckedUpdatesOn = settings.value(QStringLiteral("lastCheckedUpdatesOn"), QString()).toString();
    // The environment may name another default service (a test server, an in-house mirror); the setting wins.
    const QString defaultUpdateUrl =
        qEnvironmentVariable("VEXA_UPDATE_URL", QStringLiteral("https://www.vantelor.example"));
    updateCheckUrl = settings.value(QStringLiteral("updateCheck/url"), defaultUpdateUrl).toString();
    updateProductCode = settings.value(QStringLiteral("updateCheck/code"), QStringLiteral("502404231")).toString();
    helpUrl =
        settings.value(QStringLiteral("help/url"), QStringLiteral("https://www.vantelor.example/vexa/help")).toString();
    // The pattern gives eleven characters, two for the day, three for the month, four for the year
    // and two hyphens. A first start has no stored day, fails this length test and is therefore
    // due.
    if (lastCheckedUpdatesOn.size() < 10 || lastCheckedUpdatesOn.size() > 11) {
        updateCheckDue = true;
    } else {
        const QDate last = QLocale::c().toDate(lastCheckedUpdatesOn, QStringLiteral("dd-MMM-yyyy"));
        // Exactly ten days back is not yet due; eleven is.
        updateCheckDue = last.isValid() && last.daysTo(QDate::currentDate()) > 10;
    }
}

// Writes only the two values the program itself changes. The addresses and the product code are
// read but not written, so a default taken from the environment does not become a fixed setting.
void VexaShellActions::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    settings.setValue(QStringLiteral("lastCheckedUpdatesOn"), lastCheckedUpdatesOn);
}

// Calls the slot by name, so this class needs no knowledge of the window's type. The window must
// have an invokable method of that name taking one int; a mismatch shows only at run time. Without
// a window nothing happens.
void VexaShellActions::invokeOnWindow(const char *slot, int value)
{
    if (QWidget *window = workbench().dialogParent())
        QMetaObject::invokeMethod(window, slot, Q_ARG(int, value));
}

QWidget *VexaShellActions::makeMaskControl(QWidget *parent)
{
    auto *control = new QWidget(parent);
    // addControl builds the name of the tool bar action from this one, here "maskButtonAction".
    control->setObjectName(QStringLiteral("maskButton"));
    auto *grid = new QGridLayout(control);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setVerticalSpacing(0);
    grid->setRowStretch(0, 1);
    auto *slider = new QSlider(Qt::Horizontal, control);
    slider->setObjectName(QStringLiteral("maskSlider"));
    slider->setMinimumWidth(100);
    slider->setRange(0, 16);
    slider->setValue(0);
    auto *value = new QLabel(QStringLiteral("0"), control);
    // Room for three digits, so the slider does not shift when the number goes from 9 to 10.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("000")));
    value->setAlignment(Qt::AlignCenter);
    // Mouse events over the number pass through to the widget beneath it instead of ending at the
    // label.
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *caption = new QLabel(QStringLiteral("Object dilation"), control);
    grid->addWidget(slider, 0, 0, Qt::AlignCenter);
    grid->addWidget(value, 0, 1, Qt::AlignCenter);
    grid->addWidget(caption, 1, 0, 1, 2, Qt::AlignHCenter | Qt::AlignBottom);
    connect(slider, &QSlider::valueChanged, this, [this, value](int v) {
        value->setText(QString::number(v));
        if (QWidget *window = workbench().dialogParent())
            QMetaObject::invokeMethod(window, "updateMemoryScanMask", Q_ARG(bool, false), Q_ARG(bool, true));
    });
    return control;
}

// Builds the brush button with its slider in the pop-up. With no modifier in its mask, no held key
// counts as asking for the alternative behaviour, so one slider receives every wheel event. That
// slider serves two sizes, and createToolWidgets changes its range and value when the mode
// changes.
VexaEventToolButton *VexaShellActions::makeBrushButton(QWidget *parent)
{
    auto *button = new VexaEventToolButton(Qt::NoModifier, parent);
    button->setObjectName(QStringLiteral("brushButton"));
    button->setIcon(QIcon(QStringLiteral(":/vexaimages/icon_brush.ico")));
    button->setText(QStringLiteral("Brush"));
    button->setToolTip(QStringLiteral("Brush size"));
    button->setPopupObjectName(QStringLiteral("brushPopup"));
    auto *layout = new QVBoxLayout;
    auto *slider = new QSlider(Qt::Vertical, button->popupWidget());
    slider->setObjectName(QStringLiteral("brushSlider"));
    slider->setMinimumHeight(100);
    slider->setRange(1, 40);
    // A vertical slider normally has its maximum at the top; inverted, the smallest brush is
    // there.
    slider->setInvertedAppearance(true);
    slider->setSingleStep(1);
    auto *value = new QLabel(button->popupWidget());
    value->setAlignment(Qt::AlignCenter);
    value->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(slider, 0, Qt::AlignHCenter);
    layout->addWidget(value);
    button->setPopupLayout(layout);
    connect(slider, &QSlider::valueChanged, this, [this, value](int v) {
        // The mode at the moment of the change decides which size is written. A change made by
        // code after a mode switch would thus land in the new mode's size, which is why
        // createToolWidgets blocks the slider's signals while it adjusts it.
        if (auto *image = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget")))
            (isMode(VexaMode::SubMode2) ? image->maskBrushSize : image->brushSize) = v;
        value->setText(QString::number(v));
    });
    // Wheel events over the button go straight to the slider, so the size changes without a click
    // into the pop-up. The button reports keys through the same signal; these are not passed on.
    connect(button, &VexaEventToolButton::eventTriggered, slider, [slider](QEvent *event) {
        if (event->type() == QEvent::Wheel)
            QCoreApplication::sendEvent(slider, event);
    });
    return button;
}

// Builds the transparency button with two sliders, one for all classes and one for the current
// class. Holding Control over the button sends events to the second slider instead of the first.
// Both report to the window by slot name, and the window brings them up to date before each
// pop-up.
VexaEventToolButton *VexaShellActions::makeAlphaButton(QWidget *parent)
{
    auto *button = new VexaEventToolButton(Qt::ControlModifier, parent);
    button->setObjectName(QStringLiteral("alphaButton"));
    button->setIcon(views ? views->alphaIcon : QIcon(QStringLiteral(":/vexaimages/icon_alpha.ico")));
    button->setText(QStringLiteral("Alpha"));
    button->setToolTip(QStringLiteral("Set transparency"));
    button->setPopupObjectName(QStringLiteral("alphaPopup"));
    QWidget *popup = button->popupWidget();
    auto *grid = new QGridLayout;
    auto centred = [popup](const QString &text) {
        auto *label = new QLabel(text, popup);
        label->setAlignment(Qt::AlignCenter);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    };
    QLabel *className = centred(QString());
    className->setObjectName(QStringLiteral("alphaClassName"));
    auto *all = new QSlider(Qt::Vertical, popup);
    all->setObjectName(QStringLiteral("allAlphaSlider"));
    all->setMinimumHeight(100);
    all->setRange(1, 255);
    all->setSingleStep(5);
    all->setValue(views ? views->alpha : 255);
    auto *one = new QSlider(Qt::Vertical, popup);
    one->setObjectName(QStringLiteral("classAlphaSlider"));
    // Range, step and start value are copied from the first slider, so a change made there applies
    // to both.
    one->setMinimumSize(all->minimumSize());
    one->setRange(all->minimum(), all->maximum());
    one->setSingleStep(all->singleStep());
    one->setValue(all->value());
    QLabel *allValue = centred(QString::number(all->value()));
    allValue->setObjectName(QStringLiteral("allAlphaValue"));
    QLabel *oneValue = centred(QString::number(one->value()));
    oneValue->setObjectName(QStringLiteral("classAlphaValue"));
    grid->addWidget(centred(QStringLiteral("All")), 0, 0);
    grid->addWidget(className, 0, 1);
    grid->addWidget(all, 1, 0, Qt::AlignHCenter);
    grid->addWidget(one, 1, 1, Qt::AlignHCenter);
    grid->addWidget(allValue, 2, 0);
    grid->addWidget(oneValue, 2, 1);
    const QMargins margins = grid->contentsMargins();
    grid->setHorizontalSpacing(margins.left() + margins.right());
    button->setPopupLayout(grid);
    // Connected after the start values are set, so building the button does not itself call the
    // window's setAlpha or setCurrentClassAlpha.
    connect(all, &QSlider::valueChanged, this, [this, allValue](int v) {
        invokeOnWindow("setAlpha", v);
        allValue->setText(QString::number(v));
    });
    connect(one, &QSlider::valueChanged, this, [this, oneValue](int v) {
        invokeOnWindow("setCurrentClassAlpha", v);
        oneValue->setText(QString::number(v));
    });
    connect(button, &VexaEventToolButton::eventTriggeredNormal, all,
            [all](QEvent *event) { QCoreApplication::sendEvent(all, event); });
    connect(button, &VexaEventToolButton::eventTriggeredAlternative, one,
            [one](QEvent *event) { QCoreApplication::sendEvent(one, event); });
    if (QWidget *window = workbench().dialogParent()) {
        // Connected by signature text because only the QWidget interface of the window is known
        // here. The slot must exist under this exact name, or Qt prints a warning at run time and
        // the sliders are not refreshed.
        connect(button, SIGNAL(aboutToPopup()), window, SLOT(updateAlphaSliders()));
        QMetaObject::invokeMethod(window, "updateAlphaSlidersAndValues");
    }
    // Queued, so the geometry is worked out after the direct handlers of aboutToPopup have run.
    // The slot connected above may change the contents and with them the size the pop-up needs.
    connect(button, &VexaToolButton::aboutToPopup, button, &VexaToolButton::updatePopupGeometry, Qt::QueuedConnection);
    return button;
}

void VexaShellActions::addControl(QToolBar *toolBar, QWidget *control)
{
    // One action per control for the window's life: the tool bar only takes it in and out, and the action
    // (parented by the window) keeps the control.
    QWidgetAction *action = nullptr;
    // The control itself is the key. It is looked up on each rebuild, so a control already placed
    // once gets its old action back rather than a second one competing for the same widget.
    for (QWidgetAction *known : controlActions)
        if (known->defaultWidget() == control)
            action = known;
    if (!action) {
        action = new QWidgetAction(workbench().dialogParent());
        // The action takes ownership of the control here; nothing else may delete the control
        // while the action lives.
        action->setDefaultWidget(control);
        action->setObjectName(control->objectName() + QStringLiteral("Action"));
        controlActions.append(action);
    }
    toolBar->addAction(action);
    // Clearing a tool bar releases the control and hides it, so both the action and the control
    // have to be shown again after each rebuild.
    action->setVisible(true);
    control->setVisible(true);
    if (QLayout *layout = toolBar->layout()) {
        // The layout has an item for the control only once the action is on the bar, so this must
        // follow addAction. An index of -1 means it has none, and the alignment is left alone.
        const int index = layout->indexOf(control);
        if (index >= 0)
            layout->itemAt(index)->setAlignment(Qt::Alignment(8));
    }
}

// Empties the three tool bars and fills them again for the current mode, so it can be called at
// any time and as often as needed. Buttons follow the order of the name lists. The mask, brush and
// alpha controls are built when first needed and reused afterwards, which keeps their slider
// connections.
void VexaShellActions::createToolWidgets()
{
    auto *main = workbench().find<QToolBar>(QStringLiteral("mainToolBar"));
    auto *edit = workbench().find<QToolBar>(QStringLiteral("editToolBar"));
    auto *op = workbench().find<QToolBar>(QStringLiteral("operatorToolBar"));
    // Nothing is touched until all three bars exist, so an early call does not leave some filled
    // and others empty.
    if (!main || !edit || !op)
        return;
    // An empty name stands for a separator. A name the workbench does not know is passed over, so
    // a misspelt one shows only as a missing button.
    auto add = [this](QToolBar *bar, std::initializer_list<const char *> names) {
        for (const char *name : names) {
            if (!*name)
                bar->addSeparator();
            else if (QAction *action = workbench().action(QLatin1String(name)))
                bar->addAction(action);
        }
    };
    main->clear();
    add(main, {"actionModeCamera", "actionModeImages", "actionModeOperator", ""});
    if (isMode(0x111)) {
        add(main, {"actionViewImagePreview", "actionViewSpectralCube", "", "actionViewLabelsNone", "actionViewLabels",
                   "actionViewLabelsDecisions", "actionViewErrors", "actionViewRegression", "actionViewObjectLabels",
                   "actionObjects", "actionViewVisualization", "", "actionTrainClassifier", "actionRetrainClassifier",
                   "actionRejectUnseen"});
    } else if (isMode(0x120) || isMode(0x112)) {
        add(main, {"actionCameraPlayPause", "actionCameraRecordStop", ""});
        if (isMode(VexaMode::SubMode2))
            add(main, {"actionCameraModeRaw", "actionCameraModeCorrected", "", "actionViewForegroundMask"});
        else
            add(main, {"actionCameraModeRaw", "actionCameraModeCorrected", "actionCameraModeDecisions",
                       "actionCameraModeObjects", "actionCameraModeRegression"});
    }

    edit->clear();
    const bool subMode2 = isMode(VexaMode::SubMode2);
    if (subMode2) {
        // Built on the first visit to this sub-mode. Until then maskControl is unset, and
        // applyActionRule passes it on in that state.
        if (!maskControl)
            maskControl = makeMaskControl(workbench().dialogParent());
        add(edit, {"actionMaskDrawn", "", "actionMaskObjects"});
        addControl(edit, maskControl);
        add(edit, {"", "actionClearMask", ""});
    }
    add(edit, {"actionViewZoomIn", "actionViewZoomOut", ""});
    if (isMode(0x110) || subMode2) {
        if (isMode(0x111))
            add(edit, {"actionUndoLastStroke", "actionRedoLabelStroke", ""});
        auto *image = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
        if (!brushButton) {
            brushButton = makeBrushButton(workbench().dialogParent());
            brushButton->findChild<QSlider *>(QStringLiteral("brushSlider"))->setValue(image ? image->brushSize : 1);
        } else {
            auto *slider = brushButton->findChild<QSlider *>(QStringLiteral("brushSlider"));
            // Without the blocker a change of range would overwrite a stored size. Coming from a
            // mask brush of 120, setRange(1, 40) cuts the slider to 40 and reports it; as the mode
            // has already changed, the handler would store 40 as brushSize, and setValue below
            // would then read that instead of the user's size.
            const QSignalBlocker blocker(slider);
            if (subMode2) {
                slider->setRange(1, 200);
                slider->setSingleStep(10);
                slider->setValue(image ? image->maskBrushSize : 1);
            } else {
                slider->setRange(1, 40);
                slider->setSingleStep(1);
                slider->setValue(image ? image->brushSize : 1);
            }
        }
        addControl(edit, brushButton);
    }
    if (!alphaButton)
        alphaButton = makeAlphaButton(workbench().dialogParent());
    addControl(edit, alphaButton);
    if (isMode(0x111))
        add(edit, {"", "actionRotateRight", "actionRotateLeft", "", "actionCropMode", "actionCropCube"});

    // No reference correction kind is known yet (-1, which is not "none").
    const bool developer = !sessions || sessions->userIsDeveloper();
    const bool signedIn = sessions && sessions->isSignedIn();
    op->clear();
    if (isMode(VexaMode::OperatorView)) {
        add(op, {"actionModeCamera"});
        if (developer)
            add(op, {"actionModeOperator"});
        add(op, {"", "actionCameraModeCorrected", "actionCameraModeDecisions", "actionCameraModeObjects",
                 "actionCameraModeRegression", ""});
    }
    if (developer)
        add(op, {"actionConfigureDatabase", "actionAddUser", ""});
    add(op, {signedIn ? "actionSignOut" : "actionSignIn"});
}

// Draws the four icons that applyActionRule hands on as one array: a green triangle, two bars, a
// red disc and a red square. Their index is their only name, so the order here must agree with the
// rule that picks them.
void VexaShellActions::createButtonIcons()
{
    // The bars take the text colour of the palette, so they stand out on light and dark themes
    // alike. It is read at this call; a later change of theme does not reach icons already drawn.
    const QColor colors[4] = {Qt::green, QApplication::palette().color(QPalette::WindowText), Qt::red, Qt::red};
    for (int i = 0; i < 4; ++i) {
        QImage image(64, 64, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colors[i]);
        painter.setBrush(colors[i]);
        switch (i) {
        case 0: {
            const QPoint triangle[3] = {QPoint(56, 32), QPoint(8, 56), QPoint(8, 8)};
            painter.drawPolygon(triangle, 3, Qt::OddEvenFill);
            break;
        }
        case 1:
            // QRect built from two points includes both corners. The bars span 8 to 24 and 40 to
            // 56, which puts them evenly about the middle at 32.
            painter.drawRect(QRect(QPoint(8, 8), QPoint(24, 56)));
            painter.drawRect(QRect(QPoint(40, 8), QPoint(56, 56)));
            break;
        case 2:
            painter.drawEllipse(QRect(QPoint(8, 8), QPoint(56, 56)));
            break;
        default:
            painter.drawRect(QRect(QPoint(8, 8), QPoint(56, 56)));
            break;
        }
        // The painter must let go of the image before its pixels are taken over into the pixmap.
        painter.end();
        buttonIcons[i] = QIcon(QPixmap::fromImage(image));
    }
}

bool VexaShellActions::eventFilter(QObject *watched, QEvent *event)
{
    // It sees every event of the program: cheap tests first, and no trace line.
    const QEvent::Type type = event->type();
    switch (type) {
    case QEvent::Destroy:
        return false;
    case QEvent::Resize:
    case QEvent::ActionAdded:
        if (!vexaModeHas(modeWord, 0x112)) {
            QToolBar *toolBar = workbench().find<QToolBar>(QStringLiteral("mainToolBar"));
            // Being application-wide, the filter sees resizes and added actions of all widgets, so
            // the watched object is compared with the window and the tool bar. Filling the bar in
            // createToolWidgets arrives here too, once per added action.
            if (toolBar && ((type == QEvent::Resize && watched == workbench().dialogParent()) ||
                            (type == QEvent::ActionAdded && watched == toolBar)))
                equaliseCameraButtons(toolBar);
        }
        return false;
    case QEvent::Wheel:
        if (auto *tab = qobject_cast<ads::CDockWidgetTab *>(watched))
            wheelOverDockTab(tab, static_cast<QWheelEvent *>(event));
        // The event is not consumed, so the tab still handles the wheel itself after the switch.
        return false;
    case QEvent::ShortcutOverride:
        // Accepting as well as consuming: on some platforms an unaccepted override still fires the shortcut.
        if (vexaModeHas(modeWord, VexaMode::OperatorView)) {
            event->accept();
            return true;
        }
        return false;
    default:
        return false;
    }
}

// Gives the play and record buttons the same width, that of the record button. It works in two
// steps: this call lets the record button shrink to its natural width, and a timer call reads that
// width after layout and sets it on both.
void VexaShellActions::equaliseCameraButtons(QToolBar *toolBar)
{
    QWidget *play = toolBar->widgetForAction(workbench().action(QStringLiteral("actionCameraPlayPause")));
    QWidget *record = toolBar->widgetForAction(workbench().action(QStringLiteral("actionCameraRecordStop")));
    // A button exists only while its action is on the bar, so in modes without the camera buttons
    // there is nothing to do.
    if (!play || !record)
        return;
    // The minimum set by an earlier call would otherwise hold the button at its old width, and it
    // could grow but not become narrower.
    record->setMinimumWidth(0);
    toolBar->adjustSize();
    // The record button's width is final only once the tool bar has laid it out.
    QPointer<QWidget> playButton(play);
    QPointer<QWidget> recordButton(record);
    QTimer::singleShot(0, this, [playButton, recordButton]() {
        if (!playButton || !recordButton)
            return;
        const int width = recordButton->width();
        playButton->setMinimumWidth(width);
        recordButton->setMinimumWidth(width);
    });
}

// Switches tabs with the wheel: a negative turn on either axis goes to the next open tab,
// otherwise to the previous one. Closed docks keep their place in the bar but cannot be shown, so
// they are stepped over.
void VexaShellActions::wheelOverDockTab(ads::CDockWidgetTab *tab, QWheelEvent *wheel)
{
    ads::CDockAreaTabBar *bar = nullptr;
    // The tab is not a direct child of the bar, so the search climbs through its parents until it
    // meets one.
    for (QObject *parent = tab->parent(); parent && !bar; parent = parent->parent())
        bar = qobject_cast<ads::CDockAreaTabBar *>(parent);
    if (!bar)
        return;
    const QPoint delta = wheel->angleDelta();
    const int count = bar->count();
    if (delta.x() < 0 || delta.y() < 0) {
        // With five tabs, the second current and the third closed, the search starts at index 2,
        // skips it and picks index 3. On the last tab it stays at index 4, so the wheel stops at
        // the end rather than wrapping round.
        int index = std::min(bar->currentIndex() + 1, count - 1);
        while (index < count && !bar->isTabOpen(index))
            ++index;
        if (index < count)
            emit bar->tabBarClicked(index);
    } else {
        // Going back from the first tab stays at index 0, so there is no wrapping here either.
        int index = std::max(bar->currentIndex() - 1, 0);
        while (index >= 0 && !bar->isTabOpen(index))
            --index;
        if (index >= 0)
            emit bar->tabBarClicked(index);
    }
}

// Restores a built-in layout and then replaces its stored widths by shares of the real window. If
// the image does not end up in a horizontal splitter with at least one neighbour, the restored
// widths stay as they are.
void VexaShellActions::applyBuiltInPerspective(BuiltInPerspective which)
{
    ads::CDockManager *manager = dockManager();
    if (!manager)
        return;
    manager->restoreState(builtInPerspective(which), 0);
    // The stored sizes are those of one large screen; on a smaller window the side columns would keep them and
    // leave the image a sliver. The image gets a little over half of the width, the sides share the rest as
    // stored, and the stretch factors keep those shares when the window is maximised or resized later.
    ads::CDockAreaWidget *area = manager->centralWidget() ? manager->centralWidget()->dockAreaWidget() : nullptr;
    // The splitter that holds the image's area directly is the row of columns. Requiring two
    // entries also means there is a side column below, so widest gets set and the division by the
    // number of sides is not by zero.
    auto *row = area ? qobject_cast<QSplitter *>(area->parentWidget()) : nullptr;
    if (!row || row->orientation() != Qt::Horizontal || row->count() < 2)
        return;
    const int centre = row->indexOf(area);
    QList<int> sizes = row->sizes();
    // Before the window is first laid out the splitter has no sizes yet: the sides share as the state stores them.
    if (sizes.size() == 3 && std::all_of(sizes.begin(), sizes.end(), [](int size) { return size == 0; }))
        sizes = {perspectiveColumns[0], perspectiveColumns[1], perspectiveColumns[2]};
    int sides = 0;
    for (int i = 0; i < sizes.size(); ++i)
        if (i != centre)
            sides += sizes.at(i);
    const int sideShare = 100 - centralSharePercent;
    QVector<int> percents(sizes.size());
    int widest = -1;
    for (int i = 0; i < sizes.size(); ++i) {
        if (i == centre) {
            percents[i] = centralSharePercent;
            continue;
        }
        // Each side keeps its part of what the image leaves over. From the stored 346 and 773,
        // together 1119, the left column gets about 31 percent of that and the right about 69.
        // When the sides have no width at all they share equally.
        percents[i] = sides > 0 ? sideShare * sizes.at(i) / sides : sideShare / (sizes.size() - 1);
        if (widest < 0 || percents[i] > percents[widest])
            widest = i;
    }
    // A narrow side column still shows its lists; the widest side gives up what that takes.
    for (int i = 0; i < sizes.size(); ++i)
        if (i != centre && i != widest && percents[i] < minimumSideSharePercent) {
            // What a narrow column gains is taken from the widest, so the total stays the same.
            // Rounding down may have lost a percent earlier, which does not matter because only
            // the ratios count.
            percents[widest] -= minimumSideSharePercent - percents[i];
            percents[i] = minimumSideSharePercent;
        }
    // Weights rather than pixels: the splitter shares its width by them, also when it gets its width only later
    // (at the first start the window is laid out after this, and sizes of a width of 0 would carry no shares).
    for (int i = 0; i < sizes.size(); ++i) {
        sizes[i] = 100 * percents[i];
        // At least 1, as a factor of 0 would leave the column out when the splitter shares out
        // extra width.
        row->setStretchFactor(i, std::max(percents[i], 1));
    }
    row->setSizes(sizes);
}

void VexaShellActions::on_actionPerspectiveDefault_triggered()
{
    applyBuiltInPerspective(PerspectiveDefault);
}

void VexaShellActions::on_actionPerspectiveAcquisition_triggered()
{
    applyBuiltInPerspective(PerspectiveAcquisition);
}

void VexaShellActions::on_actionPerspectiveSpectralIndex_triggered()
{
    applyBuiltInPerspective(PerspectiveSpectralIndex);
}

// Removes the perspectives the user has saved. The built-in ones are generated on demand by
// builtInPerspective and are not in the manager's list, so they remain available.
void VexaShellActions::on_actionPerspectiveClear_triggered()
{
    if (ads::CDockManager *manager = dockManager())
        manager->removePerspectives(manager->perspectiveNames());
}

void VexaShellActions::on_actionPerspectiveSave_triggered()
{
    ads::CDockManager *manager = dockManager();
    if (!manager)
        return;
    bool ok = false;
    // Taken as typed: a name with blanks around it is a name of its own.
    const QString name =
        workbench().prompts().getText(QStringLiteral("Create new perspective"), QStringLiteral("Perspective name:"),
                                      QString(), &ok, QLineEdit::Normal);
    // Cancelling and confirming an empty name both end here without a change.
    if (!ok || name.isEmpty())
        return;
    if (manager->perspectiveNames().contains(name)) {
        const QMessageBox::StandardButton answer = workbench().prompts().warning(
            QStringLiteral("Perspective already exists"),
            QStringLiteral("A perspective with the name \"%1\" already exists, do you want to "
                           "overwrite it?")
                .arg(name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Stores the present dock layout under the name. An existing entry of that name is replaced,
    // which is why the question above has to come first.
    manager->addPerspective(name);
}

void VexaShellActions::on_actionHelp_triggered(bool)
{
    QDesktopServices::openUrl(QUrl(helpUrl));
}

// Creates the dialog and sends the request; the start-up check and the menu entry share it and the
// member updateDialog. A dialog left from an earlier check is deleted first, so there is one check
// at a time. The endpoint has to be set before the request goes out.
void VexaShellActions::startUpdateCheck()
{
    delete updateDialog;
    updateDialog = new VexaUpdateDialog(workbench().dialogParent());
    updateDialog->setCheckForUpdatesChecked(checkForUpdates);
    updateDialog->setEndpoint(QUrl(updateCheckUrl), updateProductCode);
    updateDialog->sendRequest();
}

// Notes today as the day of the last check and writes it to the settings at once, without waiting
// for writeSettings. With storeCheckBox set, updateDialog must still exist because its check box
// is read; callers therefore delete the dialog only afterwards.
void VexaShellActions::storeUpdateSettings(bool storeCheckBox)
{
    auto settings = workbench().openSettings();
    if (storeCheckBox) {
        checkForUpdates = updateDialog->isCheckForUpdatesChecked();
        settings->setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    }
    // Written with the C locale and the same pattern that readSettings parses. A month name in the
    // user's language might not be recognised at the next start.
    lastCheckedUpdatesOn = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy"));
    settings->setValue(QStringLiteral("lastCheckedUpdatesOn"), lastCheckedUpdatesOn);
    updateCheckDue = false;
}

// First half of the start-up check: it sends the request and returns without showing anything.
// checkForUpdatesFinalize later looks at what has arrived.
void VexaShellActions::checkForUpdatesInitiate()
{
    startUpdateCheck();
}

// The check from the menu shows the dialog right away, whether or not there is a newer release,
// and blocks until it is closed. The check box is stored in any case, since the user had it in
// view.
void VexaShellActions::on_actionCheckForUpdates_triggered()
{
    startUpdateCheck();
    workbench().prompts().exec(*updateDialog);
    // Whatever the answer was: the user has seen it.
    storeUpdateSettings(true);
    delete updateDialog;
    updateDialog = nullptr;
}

void VexaShellActions::on_actionAbout_triggered()
{
    VexaAboutDialog dialog;
    workbench().prompts().exec(dialog);
}

// Gives -1 when there is no live part, so comparisons with 0 and the "at least 1" and "at least 2"
// tests all fail. As used here, 0 allows opening the camera, 1 allows the operator view to close
// it, and from 2 on setMode has something to stop.
int VexaShellActions::acquisitionState() const
{
    return live ? live->acquisitionState : -1;
}

// The operator view counts as controlled whatever else is set. In the scan view it depends on
// whether the recording panel requires object detection; without that panel the answer is no.
bool VexaShellActions::isAcquisitionControlled() const
{
    if (isMode(VexaMode::OperatorView))
        return true;
    auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    return isMode(VexaMode::CameraScanView) && recording && recording->isObjectDetectionRequired();
}

// The same button does two things. In the operator view it opens and closes the camera and the
// mode stays as it is; elsewhere it asks for a camera mode and only opens the camera if that has
// not been done.
void VexaShellActions::on_actionModeCamera_toggled(bool checked)
{
    QAction *camera = workbench().action(QStringLiteral("actionModeCamera"));
    if (isMode(VexaMode::OperatorView)) {
        QWidget *window = workbench().dialogParent();
        if (checked && acquisitionState() == 0 && live) {
            // Painting is off while the camera opens, so intermediate states of the window are not
            // drawn. Both branches that touch it must pair up, or the window would stay frozen.
            if (window)
                window->setUpdatesEnabled(false);
            live->on_actionAcqInitialize_triggered();
            if (window)
                window->setUpdatesEnabled(true);
        } else if (!checked && acquisitionState() == 1 && live) {
            live->on_actionAcqCloseDevice_triggered();
            // The view is remembered before it is reset to 0, since the next line would lose it.
            savedControlledLiveView = live->cameraView;
            live->cameraView = 0;
            updateActions();
        }
        if (camera) {
            // The button is set to what was really achieved: if opening failed and the state is
            // still 0, it goes back to unchecked. Signals are blocked because the correction would
            // otherwise call this slot again.
            const QSignalBlocker blocker(camera);
            camera->setChecked(acquisitionState() >= 1);
        }
        return;
    }
    // Outside the operator view the button becomes unchecked when another mode is chosen, and that
    // mode's own slot does the work.
    if (!checked)
        return;
    if (acquisitionState() == 0 && live) {
        // Opening the camera sets the mode itself.
        live->on_actionAcqInitialize_triggered();
        return;
    }
    if (!modeChangeLocked)
        setMode(VexaMode::CameraRequest);
}

void VexaShellActions::on_actionModeImages_toggled(bool checked)
{
    if (checked)
        setMode(VexaMode::Labelling);
}

void VexaShellActions::on_actionAcqDisplayInternals_triggered() {}

void VexaShellActions::on_actionAcqVisualizeRegressionOutput_triggered(bool) {}

// Central place for changing the mode. The order matters: the word is stored first, running live
// work is stopped next, and only then are buttons, shortcuts, tool bars and actions brought in
// line. While modeChangeLocked is set, requests are dropped rather than kept for later.
void VexaShellActions::setMode(int mode)
{
    if (modeChangeLocked)
        return;
    // CameraRequest is not stored as a mode. It means "the camera, in whichever view was chosen",
    // and the scan view action decides which of the two it becomes.
    if (mode == VexaMode::CameraRequest) {
        QAction *scanView = workbench().action(QStringLiteral("actionAcqScanView"));
        mode = scanView && scanView->isChecked() ? VexaMode::CameraScanView : VexaMode::CameraLiveView;
    }
    // Asking for the present mode changes nothing, but the image button is checked again in case a
    // click has altered it.
    if (mode == modeWord) {
        if (isMode(0x110))
            if (QAction *images = workbench().action(QStringLiteral("actionModeImages")))
                images->setChecked(true);
        return;
    }
    // Kept for the comparison at the end, because the word is replaced on the next line and
    // everything after that, including slots set off by checking an action, must already see the
    // new mode.
    const int oldView = modeWord & 0xF00;
    modeWord = mode;

    if (isMode(0x120))
        if (auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget")))
            list->setAcquisitionItemSelected();
    // Leaving the camera (also into the operator view) ends what runs live.
    if (!isMode(0x120) && acquisitionState() >= 2) {
        VexaAcquisition *camera = live ? live->currentAcquisition : nullptr;
        auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
        // A scan being recorded is stopped through the recording panel, which is given the reason.
        // All else, and a recording without that panel, takes the general stop.
        if (camera && camera->recording && recording)
            recording->stopScanDropQueue(QStringLiteral("scan mode was exited"));
        else
            stopAcquisitionOrRecording();
    }

    const char *modeAction = isMode(0x110)   ? "actionModeImages"
                             : isMode(0x120) ? "actionModeCamera"
                             : isMode(0x200) ? "actionModeOperator"
                                             : nullptr;
    // Checking the image action can run on_actionModeImages_toggled, which calls
    // setMode(Labelling) again. When that is already the mode, the test for an equal word above
    // ends the round trip.
    if (modeAction)
        if (QAction *action = workbench().action(QLatin1String(modeAction)))
            action->setChecked(true);

    // Space belongs to one action at most: the label layer, "Save and continue" or play/pause.
    const struct {
        const char *action;
        int mask;
    } space[] = {
        {"actionPreviousLabelLayer", 0x111}, {"actionCameraRecordStop", 0x112}, {"actionCameraPlayPause", 0x120}};
    // Taking the key away matters as much as giving it: if two enabled actions shared Space, Qt
    // would treat the shortcut as ambiguous and trigger neither.
    for (const auto &entry : space)
        if (QAction *action = workbench().action(QLatin1String(entry.action)))
            action->setShortcut(isMode(entry.mask) ? QKeySequence(Qt::Key_Space) : QKeySequence());

    createToolWidgets();
    updateActions();
    // Only the bits under 0xF00 select the view. Going from 0x111 to 0x120 keeps 0x100 and leaves
    // the docks alone; going to a word with 0x200 there rearranges the window.
    if ((modeWord & 0xF00) != oldView)
        updateView();
}

// Arranges the window for the developer or the operator view: docks, bars, context menu and the
// behaviour of the mode buttons. It then rebuilds the tool bars and actions itself, so callers
// need not do so.
void VexaShellActions::updateView()
{
    auto *window = qobject_cast<QMainWindow *>(workbench().dialogParent());
    ads::CDockManager *manager = dockManager();
    QAction *operatorAction = workbench().action(QStringLiteral("actionModeOperator"));
    QAction *camera = workbench().action(QStringLiteral("actionModeCamera"));
    QActionGroup *group = camera ? camera->actionGroup() : nullptr;
    auto setVisible = [this](const char *name, bool visible) {
        if (QWidget *widget = workbench().widget(QLatin1String(name)))
            widget->setVisible(visible);
    };

    if (isMode(VexaMode::DeveloperView)) {
        // The layout is restored only when both halves are there; before any has been kept, the
        // present arrangement stays.
        if (!developerWindowState.isEmpty() && !developerDockState.isEmpty()) {
            if (window)
                window->restoreState(developerWindowState, 0);
            if (manager)
                manager->restoreState(developerDockState, 0);
        }
        // Set after the restore, which may bring back other visibilities for the bars.
        setVisible("menuBar", true);
        setVisible("statusBar", true);
        setVisible("operatorToolBar", false);
        if (window)
            window->setContextMenuPolicy(Qt::DefaultContextMenu);
        if (group)
            group->setExclusive(true);
        if (operatorAction) {
            // Icon and text name the view the button leads to, not the present one: "Operator"
            // here and "Developer" in the other branch.
            operatorAction->setIcon(QIcon(QStringLiteral(":/vexaimages/icon_operator.ico")));
            operatorAction->setText(QStringLiteral("Operator"));
        }
    } else if (isMode(VexaMode::OperatorView)) {
        if (manager) {
            const auto docks = manager->dockWidgetsMap();
            for (ads::CDockWidget *dock : docks) {
                const QString name = dock->objectName();
                // Every dock but these three is closed. The image stays where it is, while Session
                // and Output are placed afresh below.
                if (name != QLatin1String("ImageLabel") && name != QLatin1String("Output") &&
                    name != QLatin1String("Session"))
                    dock->toggleView(false);
            }
            const std::pair<const char *, ads::DockWidgetArea> kept[] = {{"Session", ads::RightDockWidgetArea},
                                                                         {"Output", ads::BottomDockWidgetArea}};
            for (const auto &entry : kept) {
                ads::CDockWidget *dock = manager->findDockWidget(QLatin1String(entry.first));
                if (!dock)
                    continue;
                // Taken out and added again, so the dock lands on its fixed side wherever the
                // developer layout had put it, even in a floating frame.
                manager->removeDockWidget(dock);
                manager->addDockWidget(entry.second, dock);
                dock->toggleView(true);
                if (ads::CDockAreaWidget *area = dock->dockAreaWidget())
                    area->titleBar()->setVisible(false);
            }
        }
        setVisible("mainToolBar", false);
        setVisible("editToolBar", false);
        setVisible("operatorToolBar", true);
        if (window)
            window->setContextMenuPolicy(Qt::NoContextMenu);
        setVisible("menuBar", false);
        setVisible("statusBar", false);
        if (group)
            group->setExclusive(false);
        if (camera) {
            // Only the mark is to follow the camera's state. An unblocked change would run
            // on_actionModeCamera_toggled, which in this view opens or closes the device.
            const QSignalBlocker blocker(camera);
            camera->setChecked(acquisitionState() >= 1);
        }
        if (operatorAction) {
            operatorAction->setIcon(QIcon(QStringLiteral(":/vexaimages/icon_labels.ico")));
            operatorAction->setText(QStringLiteral("Developer"));
        }
    }
    createToolWidgets();
    updateActions();
}

void VexaShellActions::stopAcquisitionOrRecording()
{
    if (live)
        live->stopAcquisitionOrRecording();
}

// To be called when the references or the correction of the camera have changed. It prepares the
// correction first, then refreshes the panels that depend on it and finally the actions, because
// actionInputs reads correctionPrepared.
void VexaShellActions::updateCorrection()
{
    if (VexaAcquisition *camera = live ? live->currentAcquisition : nullptr) {
        // Reset before the test, so a camera with no correction, or one of kind none, is left
        // marked as not prepared.
        camera->correctionPrepared = false;
        if (camera->correction && camera->correction->kind != VexaCorrectionNone)
            camera->prepareCorrection();
    }
    if (auto *stage = workbench().findKnown<VexaStageWidget>(QStringLiteral("stageWidget")))
        stage->updateControls();
    // The benchmark's model pass needs a correction that is ready, or none.
    if (auto *benchmark = workbench().findKnown<VexaBenchmarkWidget>(QStringLiteral("benchmarkWidget")))
        benchmark->updateControls();
    // References that came from the camera, or none once they were cleared.
    if (auto *session = workbench().findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget")))
        session->updateReferenceStatus(false);
    updateActions();
    if (isMode(VexaMode::OperatorView))
        createToolWidgets();
}

// Moves space between the two parts of the recording splitter while keeping their sum: {300, 0}
// opens to {260, 40}, and {260, 40} collapses to {300, 0}.
void VexaShellActions::collapseVorlithPanel(bool collapse)
{
    auto *splitter = workbench().find<QSplitter>(QStringLiteral("recordingSplitter"));
    if (!splitter || splitter->count() < 2)
        return;
    QList<int> sizes = splitter->sizes();
    if (!collapse) {
        sizes[0] -= 40;
        sizes[1] = 40;
    } else if (sizes[0] != 0 || sizes[1] != 0) {
        sizes[0] += sizes[1];
        sizes[1] = 0;
    } else {
        // With both sizes 0 there is no ratio to go by, so the first part gets a token 1 and
        // thereby all the space.
        sizes[0] = 1;
        sizes[1] = 0;
    }
    splitter->setSizes(sizes);
}

namespace {

// At least 3 selected bands and at least two classes with more than 10 labelled samples over all images.
bool hasEnoughTrainingData(const VexaProject &project)
{
    if (!project.bandSelection || project.classNames.isEmpty())
        return false;
    if (project.bandSelection->count(true) < 3)
        return false;
    // Samples are added up by class name because each image has its own class list, where the same
    // class may stand at another index. Six samples in one image and five in another make 11,
    // which is enough; ten in total are not.
    QHash<QString, int> samples;
    for (const VexaDataSet *set : project.imageDataSets) {
        if (!set || !set->samplesPerClass)
            continue;
        // Bounded by the class count and by the list of names, so neither array is read past its
        // end.
        for (int c = 0; c < set->classes && c < set->classNames.size(); ++c)
            samples[set->classNames.at(c)] += set->samplesPerClass[c];
    }
    int classes = 0;
    // Only classes the project still lists are counted; samples under other names do not help.
    for (const QString &name : project.classNames)
        if (samples.value(name) > 10)
            ++classes;
    return classes >= 2;
}

// The crop rectangle of the image view: 0 none, 1 while a corner, an edge or the whole is dragged, 2 complete.
int cropStateOf(const VexaImageWidget &view)
{
    if (view.selectionKind != SelectionRectangle || !view.selectionRect.isValid())
        return 0;
    return view.tool == RectMove || view.tool == RectCorner || view.tool == RectEdge ? 1 : 2;
}

} // namespace

// Collects what the action rule needs into one plain value, so the rule can decide without looking
// at widgets itself. A panel, project or camera that is not there leaves its fields at the
// defaults of VexaActionInputs. Nothing is changed here, so it may be called at any time.
VexaActionInputs VexaShellActions::actionInputs() const
{
    VexaActionInputs in;
    VexaWorkbench &bench = workbench();
    in.modeWord = modeWord;
    in.acquisitionState = acquisitionState();
    in.batchRunning = bench.batchRunning();
    in.acquisitionControlled = isAcquisitionControlled();
    if (auto *list = bench.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"))) {
        QListWidget *images = list->imageList();
        in.imageCount = images->count();
        in.imageRow = images->currentRow();
        in.imageSelected = !images->selectedItems().isEmpty();
    }
    if (auto *classes = bench.findKnown<QListWidget>(QStringLiteral("classList"))) {
        in.classCount = classes->count();
        in.classRow = classes->currentRow();
    }
    if (auto *visualizations = bench.findKnown<QListWidget>(QStringLiteral("visAlgList")))
        in.visualizationRow = visualizations->currentRow();
    if (auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        in.labelLayer = image->labelLayerShown;
        in.cropState = cropStateOf(*image);
    }
    if (views) {
        in.showSaturatedAsPattern = views->showSaturatedAsPattern;
        in.displayedImageKind = views->imageViewKind;
        // Overrides the value taken from the image widget above, which thus counts only while
        // there is no views object. Swapping the two blocks would change which one wins.
        in.labelLayer = views->labelLayerShown;
        in.undoCount = views->labelUndoList.size();
        in.redoCount = views->labelRedoList.size();
    }
    if (auto *plot = bench.findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        in.bandInformation = plot->hasBandInfo;
    if (const VexaScanInMemory *scan = live ? live->scanInMemory() : nullptr) {
        in.scanInMemory = scan->scan() != nullptr;
        in.scanInMemoryCompressible = scan->supportsMask();
        in.correctedScanInMemory = scan->correctedScan() != nullptr;
        // Needs the line before it: the corrected scan counts as shown only if it also exists.
        in.scanShownCorrected = scan->showCorrectedScan && in.correctedScanInMemory;
    }

    if (const VexaProject *project = bench.project()) {
        in.hasProject = true;
        in.formatId = project->formatId;
        in.cameraType = project->acqType;
        in.currentImage = project->currentImage;
        in.currentCube = project->currentCube != nullptr;
        in.labelledSamples = project->sampleCount;
        in.classifier = project->classifier != nullptr;
        // The classifier flag set just before guards the pointer. The regressor lines below use
        // the same pattern, so these pairs must keep their order.
        in.canRetrain = in.classifier && project->classifier->canRetrain();
        in.enoughTrainingData = hasEnoughTrainingData(*project);
        if (project->segmenter) {
            in.segmenterCompiled = project->segmenter->compiled;
            in.objSep = project->segmenter->objSep;
        }
        in.regressor = project->regressor != nullptr;
        in.regressorTrained = in.regressor && project->regressor->isTrained();
        in.regressorModel = in.regressorTrained;
        in.regressionVariables = project->regVarNames.size();
        in.regressionData = project->regData != nullptr;
        in.visualizationImages = project->visAlgs ? project->visAlgs->size() : 0;
        in.objectReportItems = project->objRepItems ? project->objRepItems->size() : 0;
    }

    if (live) {
        in.controlledLiveView = live->cameraView;
        if (const VexaAcquisition *acquisition = live->currentAcquisition) {
            in.acquisition = true;
            in.snapshotCamera = acquisition->isSnapshot;
            in.correctionReady = acquisition->correctionPrepared;
            in.applyCorrection = acquisition->applyCorrection;
            in.classifierPrepared = acquisition->classifierReady;
            in.applyClassifier = acquisition->applyClassifier;
            in.segmentationPrepared = acquisition->objectSegmentationAvailable;
            in.regressorPrepared = acquisition->hasRegressor;
            in.recordingScan = acquisition->recording;
            // Only line scan cameras have this queue flag. For other types the cast gives null and
            // the field is false.
            const auto *lineScan = qobject_cast<const VexaAcqLineScan *>(acquisition);
            in.framesQueued = lineScan && lineScan->processingQueuedBuffers;
        }
    }

    if (auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"))) {
        in.referencesDefined = recording->referencesDefined();
        in.scanAllowed = recording->scanAllowed();
    }
    if (auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"))) {
        in.sessionPanel = true;
        in.sessionStarted = session->isSessionStarted();
        in.sessionPaused = session->isSessionPaused();
        in.regressionSession = session->isRegressionSession();
    }
    in.signedIn = sessions && sessions->isSignedIn();
    if (auto *quality = bench.findKnown<VexaQualityWidget>(QStringLiteral("qualityWidget")))
        in.qualityRunning = quality->isRunning();
    if (auto *benchmark = bench.findKnown<VexaBenchmarkWidget>(QStringLiteral("benchmarkWidget")))
        in.benchmarkRunning = benchmark->isRunning();
    return in;
}

void VexaShellActions::applyActionRule(const VexaActionInputs &inputs)
{
    m_actionRule->apply(inputs, buttonIcons, maskControl);
}

// Recomputes all inputs each time, so callers need not say what has changed.
void VexaShellActions::updateActions()
{
    applyActionRule(actionInputs());
}

// Rebuilds the menu from scratch: the built-in layouts, the saved ones by name, then clearing and
// saving. Clearing the menu deletes the entries it created itself, while the shared actions of the
// workbench survive and are added again.
void VexaShellActions::on_perspectivesChanged()
{
    ads::CDockManager *manager = dockManager();
    QMenu *menu = workbench().find<QMenu>(QStringLiteral("menuPerspectives"));
    if (!manager || !menu)
        return;
    menu->clear();
    menu->addAction(workbench().action(QStringLiteral("actionPerspectiveDefault")));
    menu->addAction(workbench().action(QStringLiteral("actionPerspectiveAcquisition")));
    menu->addAction(workbench().action(QStringLiteral("actionPerspectiveSpectralIndex")));
    menu->addSeparator();
    const QStringList names = manager->perspectiveNames();
    for (const QString &name : names) {
        QAction *action = menu->addAction(name);
        // The entry is also the receiver, so the connection ends when the menu is cleared. The
        // name is copied into the handler because the list is local to this call.
        connect(action, &QAction::triggered, action, [manager, name]() { manager->openPerspective(name); });
    }
    if (!names.isEmpty())
        menu->addSeparator();
    QAction *clear = workbench().action(QStringLiteral("actionPerspectiveClear"));
    clear->setEnabled(!names.isEmpty());
    menu->addAction(clear);
    menu->addAction(workbench().action(QStringLiteral("actionPerspectiveSave")));
}

// Second half of the start-up check. It speaks up only if the answer names a release above the
// running one; an answer with the same or an older number just records the day. In each case the
// dialog is removed at the end, even if no answer has come yet.
void VexaShellActions::checkForUpdatesFinalize()
{
    // There is none if no check was started, or if a check from the menu has meanwhile finished
    // and removed it.
    if (!updateDialog)
        return;
    // No answer yet, a failed one or one without a readable number: nothing is stored, so the check stays due.
    const double release = updateDialog->releaseNumber();
    if (release > 0) {
        const bool newer = release > vexaReleaseNumber();
        if (newer)
            workbench().prompts().exec(*updateDialog);
        // The check box is stored only when the dialog was shown, as otherwise the user had no
        // chance to change it.
        storeUpdateSettings(newer);
    }
    delete updateDialog;
    updateDialog = nullptr;
}
