#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>

class QAction;
class QSettings;
class QSplashScreen;
class QWidget;
class VexaProject;
class VexaPromptService;

// What the subsystems' window actions see of the main window, and all they see: the current project and the
// signal that it was replaced, the log and the progress, the settings file, the prompt service, the splash
// screen during start-up, and the window's docks, panels and actions found by object name. The window listens
// to the signals and draws; tests build a workbench without any window.
class VexaWorkbench : public QObject {
    Q_OBJECT

public:
    // root: the object below which docks, panels and actions are looked up by name (the window; in tests any
    // widget). prompts is not owned.
    VexaWorkbench(QObject *root, VexaPromptService *prompts, QObject *parent = nullptr);
    ~VexaWorkbench() override;

    // The one project of the window (owned here, may be null until the first action ran).
    VexaProject *project() const { return m_project; }
    // Deletes the old project, takes ownership of the new one and reports it; the old one is gone before the
    // signal, so that no receiver can reach it any more.
    void replaceProject(VexaProject *newProject);

    VexaPromptService &prompts() const { return *m_prompts; }
    // Another service for every later question (tests of the whole window answer through a script). Not owned.
    void setPrompts(VexaPromptService *prompts) { m_prompts = prompts; }

    // The settings file named by the application property iniPath, opened afresh for each use as every part of
    // the system does, so that all of them see one file.
    QString settingsPath() const;
    std::unique_ptr<QSettings> openSettings() const;
    // The folder of the settings file: vexa.log and the other side files live there.
    QString settingsDirectory() const;

    // Lookups below the root; null when nothing of that name and type exists.
    QAction *action(const QString &objectName) const;
    QWidget *widget(const QString &objectName) const;
    template <class T> T *find(const QString &objectName) const
    {
        if (T *found = m_root ? m_root->findChild<T *>(objectName) : nullptr)
            return found;
        for (const QPointer<QObject> &root : m_searchRoots) {
            if (!root)
                continue;
            if (auto *self = qobject_cast<T *>(root.data()); self && root->objectName() == objectName)
                return self;
            if (T *found = root->findChild<T *>(objectName))
                return found;
        }
        return nullptr;
    }
    // As find, and remembered for as long as the object lives: for callers that run often (the action rule runs
    // between camera frames) and must not search the window's tree each time.
    template <class T> T *findKnown(const QString &objectName) const
    {
        if (T *known = qobject_cast<T *>(m_known.value(objectName).data()))
            return known;
        T *found = find<T>(objectName);
        if (found)
            m_known.insert(objectName, found);
        return found;
    }
    // Objects of the window that can leave its tree and are searched as well: the docking library takes every
    // dock but the front tab of an area, and every closed dock, out of the window's children, and the quality
    // panel never has a parent. Not owned.
    void addSearchRoot(QObject *object) { m_searchRoots.append(object); }
    // The widget that modal dialogs of actions belong to (the window), or null.
    QWidget *dialogParent() const;

    // True while a batch operation runs; the cancel button clears it and the batch loops poll it.
    bool batchRunning() const { return m_batchRunning; }
    void setBatchRunning(bool running);

    // Start-up's splash screen, shown until the first action has finished with it.
    void setSplash(QSplashScreen *splash);
    bool hasSplash() const { return !m_splash.isNull(); }
    void showSplashMessage(const QString &text);

    // What the compute layer (or a library under it) threw where a window action entered it, logged in red as
    // "Compute exception: <what>"; the action then ends without leaving the exception to the event loop.
    void displayComputeFailure(const std::exception &e);

public slots:
    // The user-message sink: HTML, reaches the log panel.
    void displayMessage(QString html);
    // A panel's error text, logged in red.
    void displayError(QString text);
    // Single operations: the status-bar progress, text with %p for the percentage.
    void setProgress(QString text, int value);
    // Batches: bar shown from 0 to max, the cancel button when asked for, batchRunning set.
    void startBatchProgress(int max, bool showCancelButton = false);
    void setBatchProgress(QString text, int value);
    // As setBatchProgress, then lets pending events run, for loops that keep the graphical thread busy.
    void setBatchProgressNoGUI(QString text, int value);
    void endBatchProgress();
    // The one rule for the state of the window's actions runs after every change an action makes.
    void updateActions();
    void finishSplash();

signals:
    void projectReplaced(VexaProject *project);
    void messageDisplayed(QString html);
    void progressChanged(QString text, int value);
    void batchProgressStarted(int max, bool showCancelButton);
    void batchProgressChanged(QString text, int value);
    void batchProgressEnded();
    void actionUpdateRequested();

private:
    QPointer<QObject> m_root;
    QList<QPointer<QObject>> m_searchRoots;
    mutable QHash<QString, QPointer<QObject>> m_known;
    VexaPromptService *m_prompts = nullptr;
    VexaProject *m_project = nullptr;
    bool m_batchRunning = false;
    QPointer<QSplashScreen> m_splash;
};
