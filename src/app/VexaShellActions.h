#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaPeer.h"

#include "workbench/VexaMode.h"
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class QSettings;
class QToolBar;
class QWheelEvent;
namespace ads {
class CDockManager;
class CDockWidgetTab;
} // namespace ads
class VexaUpdateDialog;
class VexaActionRule;
class VexaLiveActions;
class VexaSessionActions;
struct VexaActionInputs;
class VexaViewActions;
class VexaEventToolButton;
class QWidgetAction;

// The window shell's own actions: modes and views, the action rule, perspectives, the tool widgets, help and the
// update check, with the state they keep (the mode word, the developer layout while the operator view is shown,
// the painted camera-button icons and the update check's settings).
class VexaShellActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaShellActions(VexaWorkbench &workbench, QObject *parent = nullptr);
    ~VexaShellActions() override;

    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;
    void createToolWidgets();
    // Painted rather than loaded so that the pause bars follow the palette's text colour (a worker is tinted).
    void createButtonIcons();
    // Installed on the window, its tool bar and the application.
    bool eventFilter(QObject *watched, QEvent *event) override;

    enum BuiltInPerspective { PerspectiveDefault, PerspectiveAcquisition, PerspectiveSpectralIndex };
    // The docking manager's state of a built-in perspective, in the form the manager saves (compressed XML).
    static QByteArray builtInPerspective(BuiltInPerspective which);

    QPointer<VexaUpdateDialog> updateDialog; // parented by the window, which may go first
    bool updateCheckDue = false;
    bool checkForUpdates = true;
    QString lastCheckedUpdatesOn;
    QString updateCheckUrl;
    QString helpUrl;
    QString updateProductCode;
    int modeWord = VexaMode::Labelling;
    QByteArray developerWindowState;
    QByteArray developerDockState;
    QIcon buttonIcons[4]; // play, pause, record, stop
    // While set (operator view), setMode does nothing.
    bool modeChangeLocked = false;
    int savedControlledLiveView = 0;
    // The camera side, set by the window; without it nothing is acquiring.
    VexaPeer<VexaLiveActions> live{this, "live"};
    VexaPeer<VexaViewActions> views{this, "views"};
    // Without it nobody is signed in and no sign-in is required.
    VexaPeer<VexaSessionActions> sessions{this, "sessions"};
    // The tool bars' pop-up controls: made on first need, kept for the life of the window.
    QWidget *maskControl = nullptr;
    VexaEventToolButton *brushButton = nullptr;
    VexaEventToolButton *alphaButton = nullptr;
    QList<QWidgetAction *> controlActions;

    bool isMode(int mode) const { return vexaModeHas(modeWord, mode); }
    // -1 no camera chosen, 0 closed, 1 open and idle, 2 acquiring, 3 finishing buffered frames.
    int acquisitionState() const;
    bool isAcquisitionControlled() const;
    // What the action rule reads now, from the window's panels, the project and the current acquisition.
    VexaActionInputs actionInputs() const;
    // The action rule on the given state; updateActions runs it on actionInputs().
    void applyActionRule(const VexaActionInputs &inputs);

private:
    ads::CDockManager *dockManager() const;
    // Restores a built-in perspective with the image view at centralSharePercent of the window's width.
    void applyBuiltInPerspective(BuiltInPerspective which);
    static constexpr int centralSharePercent = 52;
    static constexpr int minimumSideSharePercent = 17;
    void equaliseCameraButtons(QToolBar *toolBar);
    void wheelOverDockTab(ads::CDockWidgetTab *tab, QWheelEvent *wheel);

public slots:
    // The window's slots of the same names forward here.
    void on_actionPerspectiveDefault_triggered();
    void on_actionPerspectiveAcquisition_triggered();
    void on_actionPerspectiveSpectralIndex_triggered();
    void on_actionPerspectiveClear_triggered();
    void on_actionPerspectiveSave_triggered();
    void on_actionHelp_triggered(bool);
    void on_actionCheckForUpdates_triggered();
    void on_actionAbout_triggered();
    void on_actionModeCamera_toggled(bool);
    void on_actionModeImages_toggled(bool);
    void on_actionAcqDisplayInternals_triggered();
    void on_actionAcqVisualizeRegressionOutput_triggered(bool);
    void setMode(int mode);
    void updateView();
    void stopAcquisitionOrRecording();
    void updateCorrection();
    void collapseVorlithPanel(bool collapse);
    void updateActions();
    void on_perspectivesChanged();
    void checkForUpdatesInitiate();
    void checkForUpdatesFinalize();

private:
    void startUpdateCheck();
    QWidget *makeMaskControl(QWidget *parent);
    VexaEventToolButton *makeBrushButton(QWidget *parent);
    VexaEventToolButton *makeAlphaButton(QWidget *parent);
    void addControl(QToolBar *toolBar, QWidget *control);
    void invokeOnWindow(const char *slot, int value);
    void storeUpdateSettings(bool storeCheckBox);

    std::unique_ptr<VexaActionRule> m_actionRule;
};
