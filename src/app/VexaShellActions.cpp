#include "app/VexaShellActions.h"

#include "app/VexaAboutDialog.h"
#include "app/VexaStartup.h"
#include "app/VexaUpdateDialog.h"
#include "live/VexaLiveActions.h"
#include "views/ui/VexaImageListWidget.h"

#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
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
    xml.writeStartElement(QStringLiteral("Splitter"));
    xml.writeAttribute(QStringLiteral("Orientation"), QLatin1String(orientation));
    xml.writeAttribute(QStringLiteral("Count"), QString::number(count));
}

void endSplitter(QXmlStreamWriter &xml, std::initializer_list<int> sizes)
{
    QString text;
    for (int size : sizes)
        text += QString::number(size) + QLatin1Char(' ');
    xml.writeTextElement(QStringLiteral("Sizes"), text);
    xml.writeEndElement();
}

} // namespace

QByteArray VexaShellActions::builtInPerspective(BuiltInPerspective which)
{
    // Written as the docking library saves its own states, so that restoring one is the same as restoring a
    // layout saved by the user. Docks the state does not name (Sync, Benchmark, Session) are closed by it.
    QStringList right;
    for (const char *dock : rightColumnTabs)
        right << QLatin1String(dock);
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
        endSplitter(xml, {aloneSize, 765 - aloneSize});
    }
    endSplitter(xml, {346, 781, 773});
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

VexaShellActions::VexaShellActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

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
    if (lastCheckedUpdatesOn.size() < 10 || lastCheckedUpdatesOn.size() > 11) {
        updateCheckDue = true;
    } else {
        const QDate last = QLocale::c().toDate(lastCheckedUpdatesOn, QStringLiteral("dd-MMM-yyyy"));
        updateCheckDue = last.isValid() && last.daysTo(QDate::currentDate()) > 10;
    }
}

void VexaShellActions::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    settings.setValue(QStringLiteral("lastCheckedUpdatesOn"), lastCheckedUpdatesOn);
}

void VexaShellActions::createToolWidgets()
{
    VEXA_PENDING_SLOT();
}

void VexaShellActions::createButtonIcons()
{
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
            if (toolBar && ((type == QEvent::Resize && watched == workbench().dialogParent()) ||
                            (type == QEvent::ActionAdded && watched == toolBar)))
                equaliseCameraButtons(toolBar);
        }
        return false;
    case QEvent::Wheel:
        if (auto *tab = qobject_cast<ads::CDockWidgetTab *>(watched))
            wheelOverDockTab(tab, static_cast<QWheelEvent *>(event));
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

void VexaShellActions::equaliseCameraButtons(QToolBar *toolBar)
{
    QWidget *play = toolBar->widgetForAction(workbench().action(QStringLiteral("actionCameraPlayPause")));
    QWidget *record = toolBar->widgetForAction(workbench().action(QStringLiteral("actionCameraRecordStop")));
    if (!play || !record)
        return;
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

void VexaShellActions::wheelOverDockTab(ads::CDockWidgetTab *tab, QWheelEvent *wheel)
{
    ads::CDockAreaTabBar *bar = nullptr;
    for (QObject *parent = tab->parent(); parent && !bar; parent = parent->parent())
        bar = qobject_cast<ads::CDockAreaTabBar *>(parent);
    if (!bar)
        return;
    const QPoint delta = wheel->angleDelta();
    const int count = bar->count();
    if (delta.x() < 0 || delta.y() < 0) {
        int index = std::min(bar->currentIndex() + 1, count - 1);
        while (index < count && !bar->isTabOpen(index))
            ++index;
        if (index < count)
            emit bar->tabBarClicked(index);
    } else {
        int index = std::max(bar->currentIndex() - 1, 0);
        while (index >= 0 && !bar->isTabOpen(index))
            --index;
        if (index >= 0)
            emit bar->tabBarClicked(index);
    }
}

void VexaShellActions::on_actionPerspectiveDefault_triggered()
{
    if (ads::CDockManager *manager = dockManager())
        manager->restoreState(builtInPerspective(PerspectiveDefault), 0);
}

void VexaShellActions::on_actionPerspectiveAcquisition_triggered()
{
    if (ads::CDockManager *manager = dockManager())
        manager->restoreState(builtInPerspective(PerspectiveAcquisition), 0);
}

void VexaShellActions::on_actionPerspectiveSpectralIndex_triggered()
{
    if (ads::CDockManager *manager = dockManager())
        manager->restoreState(builtInPerspective(PerspectiveSpectralIndex), 0);
}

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
    manager->addPerspective(name);
}

void VexaShellActions::on_actionHelp_triggered(bool)
{
    QDesktopServices::openUrl(QUrl(helpUrl));
}

void VexaShellActions::startUpdateCheck()
{
    delete updateDialog;
    updateDialog = new VexaUpdateDialog(workbench().dialogParent());
    updateDialog->setCheckForUpdatesChecked(checkForUpdates);
    updateDialog->setEndpoint(QUrl(updateCheckUrl), updateProductCode);
    updateDialog->sendRequest();
}

void VexaShellActions::storeUpdateSettings(bool storeCheckBox)
{
    auto settings = workbench().openSettings();
    if (storeCheckBox) {
        checkForUpdates = updateDialog->isCheckForUpdatesChecked();
        settings->setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    }
    lastCheckedUpdatesOn = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy"));
    settings->setValue(QStringLiteral("lastCheckedUpdatesOn"), lastCheckedUpdatesOn);
    updateCheckDue = false;
}

void VexaShellActions::checkForUpdatesInitiate()
{
    startUpdateCheck();
}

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

int VexaShellActions::acquisitionState() const
{
    return live ? live->acquisitionState : -1;
}

bool VexaShellActions::isAcquisitionControlled() const
{
    // The recording panel's object-dependent scan options are not built yet, so only the operator view counts.
    return isMode(VexaMode::OperatorView);
}

void VexaShellActions::on_actionModeCamera_toggled(bool checked)
{
    QAction *camera = workbench().action(QStringLiteral("actionModeCamera"));
    if (isMode(VexaMode::OperatorView)) {
        QWidget *window = workbench().dialogParent();
        if (checked && acquisitionState() == 0 && live) {
            if (window)
                window->setUpdatesEnabled(false);
            live->on_actionAcqInitialize_triggered();
            if (window)
                window->setUpdatesEnabled(true);
        } else if (!checked && acquisitionState() == 1 && live) {
            live->on_actionAcqCloseDevice_triggered();
            savedControlledLiveView = live->cameraView;
            live->cameraView = 0;
            updateActions();
        }
        if (camera) {
            const QSignalBlocker blocker(camera);
            camera->setChecked(acquisitionState() >= 1);
        }
        return;
    }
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

void VexaShellActions::setMode(int mode)
{
    if (modeChangeLocked)
        return;
    if (mode == VexaMode::CameraRequest) {
        QAction *scanView = workbench().action(QStringLiteral("actionAcqScanView"));
        mode = scanView && scanView->isChecked() ? VexaMode::CameraScanView : VexaMode::CameraLiveView;
    }
    if (mode == modeWord) {
        if (isMode(0x110))
            if (QAction *images = workbench().action(QStringLiteral("actionModeImages")))
                images->setChecked(true);
        return;
    }
    const int oldView = modeWord & 0xF00;
    modeWord = mode;

    if (isMode(0x120))
        if (auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget")))
            list->setAcquisitionItemSelected();
    // Leaving the camera (also into the operator view) ends what runs live.
    if (!isMode(0x120) && acquisitionState() >= 2)
        stopAcquisitionOrRecording();

    const char *modeAction = isMode(0x110)   ? "actionModeImages"
                             : isMode(0x120) ? "actionModeCamera"
                             : isMode(0x200) ? "actionModeOperator"
                                             : nullptr;
    if (modeAction)
        if (QAction *action = workbench().action(QLatin1String(modeAction)))
            action->setChecked(true);

    // Space belongs to one action at most: the label layer, "Save and continue" or play/pause.
    const struct {
        const char *action;
        int mask;
    } space[] = {
        {"actionPreviousLabelLayer", 0x111}, {"actionCameraRecordStop", 0x112}, {"actionCameraPlayPause", 0x120}};
    for (const auto &entry : space)
        if (QAction *action = workbench().action(QLatin1String(entry.action)))
            action->setShortcut(isMode(entry.mask) ? QKeySequence(Qt::Key_Space) : QKeySequence());

    createToolWidgets();
    updateActions();
    if ((modeWord & 0xF00) != oldView)
        updateView();
}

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
        if (!developerWindowState.isEmpty() && !developerDockState.isEmpty()) {
            if (window)
                window->restoreState(developerWindowState, 0);
            if (manager)
                manager->restoreState(developerDockState, 0);
        }
        setVisible("menuBar", true);
        setVisible("statusBar", true);
        setVisible("operatorToolBar", false);
        if (window)
            window->setContextMenuPolicy(Qt::DefaultContextMenu);
        if (group)
            group->setExclusive(true);
        if (operatorAction) {
            operatorAction->setIcon(QIcon(QStringLiteral(":/vexaimages/icon_operator.ico")));
            operatorAction->setText(QStringLiteral("Operator"));
        }
    } else if (isMode(VexaMode::OperatorView)) {
        if (manager) {
            const auto docks = manager->dockWidgetsMap();
            for (ads::CDockWidget *dock : docks) {
                const QString name = dock->objectName();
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
    // Scan recording and the camera's frame queue are not built yet: stopping the acquisition is all there is.
    if (live)
        live->on_actionAcqStop_triggered();
}

void VexaShellActions::updateCorrection()
{
    updateActions();
    if (isMode(VexaMode::OperatorView))
        createToolWidgets();
}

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
        sizes[0] = 1;
        sizes[1] = 0;
    }
    splitter->setSizes(sizes);
}

void VexaShellActions::updateActions()
{
    VEXA_PENDING_SLOT();
}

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
        connect(action, &QAction::triggered, action, [manager, name]() { manager->openPerspective(name); });
    }
    if (!names.isEmpty())
        menu->addSeparator();
    QAction *clear = workbench().action(QStringLiteral("actionPerspectiveClear"));
    clear->setEnabled(!names.isEmpty());
    menu->addAction(clear);
    menu->addAction(workbench().action(QStringLiteral("actionPerspectiveSave")));
}

void VexaShellActions::checkForUpdatesFinalize()
{
    if (!updateDialog)
        return;
    // No answer yet, a failed one or one without a readable number: nothing is stored, so the check stays due.
    const double release = updateDialog->releaseNumber();
    if (release > 0) {
        const bool newer = release > vexaReleaseNumber();
        if (newer)
            workbench().prompts().exec(*updateDialog);
        storeUpdateSettings(newer);
    }
    delete updateDialog;
    updateDialog = nullptr;
}
