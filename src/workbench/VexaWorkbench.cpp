/*
 * Carries requests from window actions to whoever draws them: messages, progress and action
 * updates leave as signals, so this code needs no window. The state it keeps is the owned project,
 * the batch flag and guarded pointers to objects that others own. Batch calls come as a pair,
 * startBatchProgress and endBatchProgress, with progress reports between them.
 */
#include "workbench/VexaWorkbench.h"

#include "project/VexaComputeFailureLine.h"
#include "project/VexaProject.h"
#include "workbench/VexaPromptService.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSplashScreen>
#include <QWidget>

VexaWorkbench::VexaWorkbench(QObject *root, VexaPromptService *prompts, QObject *parent)
    : QObject(parent), m_root(root), m_prompts(prompts)
{
}

VexaWorkbench::~VexaWorkbench()
{
    // The project reports to its parent while it is deleted; it goes while the receivers still exist.
    delete m_project;
    m_project = nullptr;
}

void VexaWorkbench::replaceProject(VexaProject *newProject)
{
    // Without this check the delete below would destroy the very project that is being installed.
    // No signal is sent in this case.
    if (newProject == m_project)
        return;
    delete m_project;
    m_project = newProject;
    // The argument may be null when the project was only removed, so receivers have to allow for
    // that.
    emit projectReplaced(m_project);
}

QString VexaWorkbench::settingsPath() const
{
    // An unset property gives an empty path, so iniPath has to be set before the first use.
    return qApp->property("iniPath").toString();
}

std::unique_ptr<QSettings> VexaWorkbench::openSettings() const
{
    return std::make_unique<QSettings>(settingsPath(), QSettings::IniFormat);
}

QString VexaWorkbench::settingsDirectory() const
{
    return QFileInfo(settingsPath()).absoluteDir().absolutePath();
}

QAction *VexaWorkbench::action(const QString &objectName) const
{
    return find<QAction>(objectName);
}

QWidget *VexaWorkbench::widget(const QString &objectName) const
{
    return find<QWidget>(objectName);
}

QWidget *VexaWorkbench::dialogParent() const
{
    // Null when the root has been deleted as well as when it is not a widget.
    return qobject_cast<QWidget *>(m_root.data());
}

void VexaWorkbench::setBatchRunning(bool running)
{
    m_batchRunning = running;
}

void VexaWorkbench::setSplash(QSplashScreen *splash)
{
    m_splash = splash;
}

void VexaWorkbench::showSplashMessage(const QString &text)
{
    if (m_splash)
        m_splash->showMessage(text, Qt::AlignLeft | Qt::AlignTop, Qt::white);
}

void VexaWorkbench::displayMessage(QString html)
{
    emit messageDisplayed(html);
}

void VexaWorkbench::displayError(QString text)
{
    emit messageDisplayed(QStringLiteral("<font color=\"red\">%1</font>").arg(text));
}

void VexaWorkbench::displayComputeFailure(const std::exception &e)
{
    displayMessage(vexaComputeFailureLine(e));
}

void VexaWorkbench::setProgress(QString text, int value)
{
    emit progressChanged(text, value);
}

void VexaWorkbench::startBatchProgress(int max, bool showCancelButton)
{
    // Set before the signal and the action update, so that receivers of both already see a running
    // batch; endBatchProgress clears it first for the same reason.
    m_batchRunning = true;
    emit batchProgressStarted(max, showCancelButton);
    updateActions();
}

void VexaWorkbench::setBatchProgress(QString text, int value)
{
    emit batchProgressChanged(text, value);
}

void VexaWorkbench::setBatchProgressNoGUI(QString text, int value)
{
    setBatchProgress(text, value);
    // This is where a click on the cancel button can get through and clear the batch flag. Other
    // slots may run here too, so callers must expect state to change across the call.
    QCoreApplication::processEvents();
}

void VexaWorkbench::endBatchProgress()
{
    m_batchRunning = false;
    emit batchProgressEnded();
    updateActions();
}

void VexaWorkbench::updateActions()
{
    emit actionUpdateRequested();
}

void VexaWorkbench::finishSplash()
{
    if (!m_splash)
        return;
    // finish() waits until the window is shown before it closes the splash screen; without a
    // window there is nothing to wait for.
    if (QWidget *window = dialogParent())
        m_splash->finish(window);
    else
        m_splash->close();
    // Makes hasSplash() false and a second call a no-op.
    m_splash = nullptr;
}
