/*
 * Takes a camera from its plug-in file to a running acquisition and back, and keeps the window's
 * panels in step with it. Finding sources fills two parallel lists, cameras and names; choosing
 * one makes it current, initialising opens it and binds recorders, images and panels, and starting
 * runs the camera's loop inside the call. The acquisitionState number links the steps: -1 no
 * source, 0 chosen but closed, 1 open and idle, 2 running, 3 working off queued buffers. A camera
 * given up while its loop is still on the stack is parked and deleted once that loop returns.
 */
#include "live/VexaLiveActions.h"

#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/VexaAcqMakes.h"
#include "acqcontrol/VexaRecorderVantelor.h"
#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPrompts.h"
#include "acquisition/VexaAcqTypeNames.h"
#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaCompressionMode.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveDisplay.h"
#include "live/VexaLiveSourceTable.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanInMemory.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "stages/ui/VexaStageWidget.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QSplitter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <random>

namespace {

void trace(const QString &line)
{
    // With noquote the text is printed without the quotation marks and escapes that a QString
    // otherwise gets in Qt's debug stream.
    qInfo().noquote() << line;
}

// The camera classes ask their questions through this narrow face of the window's prompt service.
class LivePrompts : public VexaAcqPrompts {
public:
    explicit LivePrompts(VexaPromptService &prompts) : m_prompts(prompts) {}
    QString getItem(const QString &title, const QString &label, const QStringList &items, int current, bool editable,
                    bool *ok) override
    {
        return m_prompts.getItem(title, label, items, current, editable, ok);
    }
    QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        return m_prompts.getOpenFileName(caption, dir, filter);
    }
    QStringList getOpenFileNames(const QString &caption, const QString &dir, const QString &filter) override
    {
        return m_prompts.getOpenFileNames(caption, dir, filter);
    }
    bool askYesNo(const QString &title, const QString &text) override
    {
        // Only an explicit Yes gives true; whatever else the message box returns counts as a
        // refusal.
        return m_prompts.message(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    }

private:
    // Borrowed, not owned: the prompt service has to outlive this adapter.
    VexaPromptService &m_prompts;
};

#if defined(Q_OS_WIN)
// The first group takes letters only and so stops at the next underscore; the second takes the
// rest of the base name. For vexaacq_ebus_two.dll they hold "ebus" and "two": the first picks the
// row of the source table, the second goes into the name shown in the menu.
const char *const kPluginPattern = "vexaacq_([a-zA-Z]+)_(.*)\\.dll$";
#else
// The pattern ends at the suffix, so a name with something after it, such as
// vexaacq_ebus_two.so.1, does not match.
const char *const kPluginPattern = "vexaacq_([a-zA-Z]+)_(.*)\\.so$";
#endif

// The recorder layout a camera type writes (VexaCubeLayout); 0 leaves the recorder's own.
int recorderLayout(int cameraType)
{
    // Type 12 gives BIP and type 7 gives BSQ. Type 5 has no case of its own but lies within 0 to
    // 21, so it gives BIL, while -1 (no project) and 22 give 0, on which createRecorders leaves
    // the layout alone.
    switch (cameraType) {
    case 0:
    case 1:
    case 12:
        return VexaLayoutBIP;
    case 2:
    case 7:
    case 13:
        return VexaLayoutBSQ;
    default:
        return cameraType >= 0 && cameraType <= 21 ? VexaLayoutBIL : 0;
    }
}

// Compares band by band in list order with a tolerance of 0.01: 500.000 and 500.008 count as the
// same, 500.00 and 500.02 do not. Lists of different length always differ, and two empty lists are
// equal.
bool sameWavelengths(const QVector<double> &a, const QVector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (std::fabs(a[i] - b[i]) > 0.01)
            return false;
    return true;
}

// After matching, the camera's bands must name the same wavelengths to the thousandth of a nanometre.
bool sameWavelengthsInThousandths(const QVector<double> &a, const QVector<double> &b)
{
    if (a.size() != b.size())
        return false;
    // The products are cut to whole numbers, not rounded: 500.0004 and 500.0009 both become 500000
    // and agree, whereas 500.0009 and 500.0011 become 500000 and 500001 and differ.
    for (int i = 0; i < a.size(); ++i)
        if (qint64(a[i] * 1000.0) != qint64(b[i] * 1000.0))
            return false;
    return true;
}

// The class colours are locked from the start of an acquisition until it has stopped. The wells
// are found by their object name among the children of the class list, so without a class list
// nothing happens.
void setColourWellsEnabled(VexaWorkbench &bench, bool enabled)
{
    if (auto *classes = bench.findKnown<QListWidget>(QStringLiteral("classList")))
        for (VexaColorWell *well : classes->findChildren<VexaColorWell *>(QStringLiteral("colorwell")))
            well->setEnabled(enabled);
}

} // namespace

// C++ initialises members in the order the class declares them, not in the order written here.
// m_compression is built from a reference to the object m_scan owns, so m_scan has to be declared
// before it.
VexaLiveActions::VexaLiveActions(VexaWorkbench &workbench, QObject *parent)
    : VexaActions(workbench, parent), m_prompts(new LivePrompts(workbench.prompts())), m_display(new VexaLiveDisplay),
      m_scan(new VexaScanInMemory(*this)), m_compression(new VexaCompressionMode(*this, *m_scan))
{
    applicationFolder = QCoreApplication::applicationDirPath();
    m_cameraPrompts = m_prompts.get();
}

void VexaLiveActions::setCameraPrompts(VexaAcqPrompts *prompts)
{
    // Null goes back to the window's own prompts. The object passed in is not owned and must
    // outlive its use here. Cameras get the pointer when sources are searched and recorders when
    // they are created, so a change made later does not reach those that already exist.
    m_cameraPrompts = prompts ? prompts : m_prompts.get();
}

VexaLiveActions::~VexaLiveActions()
{
    closeRemote();
    // The plug-ins go back last bound first, as "Unload plugins" gives them back.
    releaseSources(true);
    // The recorders go after the cameras, since a camera keeps a pointer to the recorder attached
    // to it when it was initialised.
    delete fileRecorder;
    delete memoryRecorder;
}

void VexaLiveActions::readSettings(QSettings &settings)
{
    // The servers start with each project, not here.
    startCommandServer = settings.value(QStringLiteral("startCommandServer"), false).toBool();
    // The defaults after the keys apply only while a key is absent from the settings; a port
    // stored by writeSettings takes their place.
    commandServerPort = settings.value(QStringLiteral("commandServer/port"), 51234).toInt();
    objectDetectionServerPort = settings.value(QStringLiteral("objectDetectionServer/port"), 51300).toInt();
    workerServerPort = settings.value(QStringLiteral("workerServer/port"), 51315).toInt();
    readRemoteAccess(settings);
}

void VexaLiveActions::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("startCommandServer"), startCommandServer);
    // The height is stored only for a line-scan camera, so working with a snapshot camera leaves
    // the earlier value in place. on_pluginTriggered reads the key back when a source is chosen
    // and takes 500 if there is none.
    if (currentAcquisition && !currentAcquisition->isSnapshot)
        settings.setValue(QStringLiteral("acqImageHeight"), currentAcquisition->liveLines);
    settings.setValue(QStringLiteral("commandServer/port"), commandServerPort);
    settings.setValue(QStringLiteral("objectDetectionServer/port"), objectDetectionServerPort);
}

// ---- the window's side

int VexaLiveActions::modeWord() const
{
    // The mode is a word of flags, to be tested with vexaModeHas rather than compared. Without the
    // view actions or their hook it reads as plain labelling.
    return views && views->modeWord ? views->modeWord() : VexaMode::Labelling;
}

void VexaLiveActions::setMode(int mode)
{
    if (views && views->setMode)
        views->setMode(mode);
}

bool VexaLiveActions::locked() const
{
    // The hook is optional; as long as none is set, the window counts as unlocked.
    return operatorLocked && operatorLocked();
}

void VexaLiveActions::liveMode()
{
    // While the operator lock is on, the mode stays what it is. Callers such as the start and the
    // play button carry on regardless, so they must read modeWord afterwards instead of assuming a
    // camera mode.
    if (locked())
        return;
    QAction *scan = workbench().action(QStringLiteral("actionAcqScanView"));
    setMode(scan && scan->isChecked() ? VexaMode::CameraScanView : VexaMode::CameraLiveView);
}

// ---- camera sources

void VexaLiveActions::resetSourceMenu()
{
    QMenu *menu = workbench().find<QMenu>(QStringLiteral("menuSource"));
    if (!menu)
        return;
    menu->clear();
    // This entry also marks a place: initializePlugin inserts every source directly in front of
    // it, so the sources stand above it in the order in which they were loaded.
    menu->addAction(workbench().action(QStringLiteral("actionAcqFindSources")));
    menu->addAction(workbench().action(QStringLiteral("actionAcqUnloadPlugins")));
    // The form's own "File Reader" sub-menu is taken out of the Camera menu at start-up; its one entry is offered
    // here, with the sources it applies to.
    VexaProject *project = workbench().project();
    // Type 14 is the line-scan file reader, the only type that
    // on_actionOpenSecondaryDevice_triggered accepts.
    QAction *secondary = workbench().action(QStringLiteral("actionOpenSecondaryDevice"));
    if (secondary && project && project->acqType == 14) {
        menu->addSeparator();
        menu->addAction(secondary);
    }
}

void VexaLiveActions::releaseSource(VexaAcquisition *camera, const QString &name, bool report)
{
    // The conditions are tested from left to right, so the plug-in is released only if it is bound
    // and the camera is not acquiring. A non-zero result is shown only when the caller wants a
    // report, and the object is deleted in either case.
    if (camera->pluginApi && !camera->acquiring && camera->releasePlugin() != 0 && report)
        workbench().displayMessage(QStringLiteral("Error unloading plugin %1").arg(name.toHtmlEscaped()));
    delete camera;
}

// Returns true when the start call for this camera is still on the stack. Deleting the object then
// would pull it from under its own loop, so it is told to stop and parked instead, and the caller
// must not touch it again. False leaves the release to the caller.
bool VexaLiveActions::releaseAfterLoop(VexaAcquisition *camera, const QString &name, bool report)
{
    if (!m_inLoop.contains(camera))
        return false;
    if (camera->acquiring) {
        camera->stopImmediately = true;
        camera->stopAcquisition();
    }
    // From here the window hears nothing more from this camera, not even acquisitionStopped, so a
    // late signal cannot change the state that now belongs to another source.
    for (const QMetaObject::Connection &c : camera->windowConnections)
        disconnect(c);
    camera->windowConnections.clear();
    // on_actionAcqStart_triggered takes the entry out again and releases the camera as soon as the
    // loop has returned.
    m_releasedInLoop.append({camera, name, report});
    return true;
}

void VexaLiveActions::releaseSources(bool report)
{
    // Both lists are emptied from the end together, so each camera is reported under its own name.
    // If the names run out first, an empty one is used.
    while (!acquisitionList.isEmpty()) {
        const QString name = sourceNameList.isEmpty() ? QString() : sourceNameList.takeLast();
        VexaAcquisition *camera = acquisitionList.takeLast();
        // The list holds bare addresses. If a deleted camera stayed in it and a new one were
        // created at the same address, initialising would take the new one for already connected.
        m_connectedOnce.removeAll(camera);
        if (!releaseAfterLoop(camera, name, report))
            releaseSource(camera, name, report);
    }
    sourceNameList.clear();
    // No index or pointer may be left over from the lists just emptied.
    currentSourceIndex = -1;
    currentAcquisition = nullptr;
}

void VexaLiveActions::on_actionAcqFindSources_triggered()
{
    trace(QStringLiteral("w: finds 1"));
    endRunningSession();
    // A bound plug-in goes back before its object, so that its initialisation never runs twice without a release;
    // the sources cannot be acquiring here (the action is off while a device is initialised).
    while (!acquisitionList.isEmpty()) {
        // The names are not needed, as nothing is reported here; the list of names is cleared as a
        // whole after the loop.
        VexaAcquisition *camera = acquisitionList.takeFirst();
        m_connectedOnce.removeAll(camera);
        if (!releaseAfterLoop(camera, QString(), false))
            releaseSource(camera, QString(), false);
    }
    sourceNameList.clear();
    currentSourceIndex = -1;
    auto *acquisitionMenu = workbench().find<QMenu>(QStringLiteral("menuAcquisition"));
    QMenu *sourceMenu = acquisitionMenu ? acquisitionMenu->findChild<QMenu *>(QStringLiteral("menuSource")) : nullptr;
    if (!sourceMenu)
        return;
    resetSourceMenu();
    delete m_sourceActions;
    m_sourceActions = new QActionGroup(workbench().dialogParent() ? static_cast<QObject *>(workbench().dialogParent())
                                                                  : static_cast<QObject *>(this));
    m_sourceActions->setExclusive(true);
    // A single connection serves all sources; which one was meant is read from the index stored in
    // the action.
    connect(m_sourceActions, &QActionGroup::triggered, this, &VexaLiveActions::on_pluginTriggered);
    currentAcquisition = nullptr;

    trace(QStringLiteral("w: finds 2"));
    auto settings = workbench().openSettings();
    // A missing key gives the word "unset". That word and a stored empty text both lead to the
    // application's own folder.
    QString folder = settings->value(QStringLiteral("pluginPath"), QStringLiteral("unset")).toString();
    if (folder == QLatin1String("unset") || folder.isEmpty())
        folder = applicationFolder;
    workbench().displayMessage(QStringLiteral("Searching plugins at: %1").arg(folder.toHtmlEscaped()));
    trace(QStringLiteral("w: finds path=") + folder);
    // The panel is closed at each search and opened again further down only if a file of the class
    // that needs it turns up.
    if (collapseVorlithPanel)
        collapseVorlithPanel(true);

    VexaProject *project = workbench().project();
    const QDir dir(folder);
    // The order matters: sorted by name without regard to case, it fixes both the menu order and
    // the index under which each source is kept. Folders are listed as well and are sorted out by
    // the isFile test in the loop.
    const QFileInfoList entries = dir.entryInfoList(
        {QStringLiteral("vexaacq_*")}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    static const QRegularExpression pattern(QString::fromLatin1(kPluginPattern));
    QAction *bandReduction = workbench().action(QStringLiteral("actionAcqBandReductionInCamera"));
    for (const QFileInfo &entry : entries) {
        trace(QStringLiteral("w: finds 3, plugin=") + entry.fileName());
        const QRegularExpressionMatch match = pattern.match(entry.fileName());
        // A folder of a plug-in's name is never loaded.
        if (!match.hasMatch() || !entry.isFile())
            continue;
        // Read again for each file, because the body of the loop may change the project's type.
        const int cameraType = project ? project->acqType : -1;
        const int formatId = project ? project->formatId : 0;
        // No row means that the word in the file name does not suit the project's camera type and
        // format; the file is passed over.
        const VexaLiveSourceRow *row = VexaLiveSourceTable::find(match.captured(1), cameraType, formatId);
        if (!row)
            continue;
        // Setting the type to 0 also affects the files still to come, which are then looked up
        // with this type.
        if (std::strcmp(row->className, "VexaAcqCubert") == 0 && project)
            project->acqType = 0;
        VexaAcquisition *camera = VexaLiveSourceTable::create(*row, workbench().dialogParent());
        if (!camera) {
            trace(QStringLiteral("w: finds 3b, no class ") + QString::fromLatin1(row->className));
            continue;
        }
        // Gives the file reader a first folder to open in; on_actionAcqInitialize_triggered sets
        // it again from the project.
        if (std::strcmp(row->typeWord, "filereader") == 0 && project)
            camera->lastDirectory = project->dataDir;
        // Snapshot cameras ask their device and files through the same prompts as the line-scan ones.
        camera->prompts = m_cameraPrompts;
        const QString name = VexaLiveSourceTable::displayName(*row, match.captured(2));
        trace(QStringLiteral("w: finds 3b ") + name);
        VexaLiveSourceTable::applySettings(*row, *camera, *settings, workbench().settingsDirectory(),
                                           [this](const QString &text) { workbench().displayMessage(text); });
        settings->sync();

        // Wiring, in the order the slots of one signal must run.
        auto *acqWidget = workbench().findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
        auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
        // All connections between this camera and the window are collected in the camera's own
        // list, so that releaseAfterLoop can cut them in one go. A connection added without being
        // stored there would survive that cut.
        QList<QMetaObject::Connection> &c = camera->windowConnections;
        c << connect(camera, &VexaAcquisition::displayMessage, &workbench(), &VexaWorkbench::displayMessage);
        c << connect(camera, &VexaAcquisition::updateImageWidget, this, &VexaLiveActions::acqUpdateImageWidget);
        if (acqWidget) {
            // Each row names at most one of four speed signals, so the panel is not fed the same
            // measurement at two rates. A row with another value gets none.
            switch (row->speed) {
            case VexaLiveSourceRow::Each10Frames:
                c << connect(camera, &VexaAcquisition::updateSpeedDisplayCameraEach10Frames, acqWidget,
                             &VexaAcqWidget::updateAcqSpeedDataCameraEach10Frames);
                break;
            case VexaLiveSourceRow::EachFrame:
                c << connect(camera, &VexaAcquisition::updateSpeedDisplayCameraEachFrame, acqWidget,
                             &VexaAcqWidget::updateAcqSpeedDataCameraEachFrame);
                break;
            case VexaLiveSourceRow::Each10FramesMicro:
                c << connect(camera, &VexaAcquisition::updateSpeedDisplayCameraEach10FramesMicro, acqWidget,
                             &VexaAcqWidget::updateAcqSpeedDataCameraEach10FramesMicro);
                break;
            case VexaLiveSourceRow::EachFrameMicro:
                c << connect(camera, &VexaAcquisition::updateSpeedDisplayCameraEachFrameMicro, acqWidget,
                             &VexaAcqWidget::updateAcqSpeedDataCameraEachFrameMicro);
                break;
            }
            if (row->speedText)
                c << connect(camera, &VexaAcquisition::updateSpeedDisplayText, acqWidget,
                             &VexaAcqWidget::updateAcqSpeedDataText);
        }
        if (recording) {
            c << connect(camera, &VexaAcquisition::acquisitionStarted, recording, &VexaRecCorWidget::updateActions);
            c << connect(camera, &VexaAcquisition::acquisitionStopped, recording, &VexaRecCorWidget::updateActions);
        }
        if (acqWidget) {
            c << connect(camera, &VexaAcquisition::acquisitionStarted, acqWidget, &VexaAcqWidget::updateActions);
            c << connect(camera, &VexaAcquisition::acquisitionStopped, acqWidget, &VexaAcqWidget::updateActions);
        }
        // Qt calls the slots of a signal in the order of their connection. The panels'
        // updateActions therefore run first, and only then does acquisitionStopped put the state
        // back to 1.
        c << connect(camera, &VexaAcquisition::acquisitionStopped, this, &VexaLiveActions::acquisitionStopped);
        if (row->objectInfo)
            c << connect(camera, &VexaAcquisition::objectDetected, this, &VexaLiveActions::acqEmitObjectInfo);
        if (row->viewOffset)
            c << connect(camera, &VexaAcquisition::updateViewOffset, this, &VexaLiveActions::acqUpdateViewOffset);
        if (acqWidget)
            c << connect(camera, &VexaAcquisition::framesDropped, acqWidget, &VexaAcqWidget::updateDroppedFrames);
        // These two signals frame the time in state 3: the first enters it, the second returns to
        // state 1.
        if (row->queuedBuffers) {
            c << connect(camera, &VexaAcquisition::processingBuffers, this, &VexaLiveActions::processingAcqBuffers);
            c << connect(camera, &VexaAcquisition::buffersProcessed, this, &VexaLiveActions::acqBuffersProcessed);
        }
        // This one runs the other way, from the views to the camera, but is kept in the same list
        // so that it ends together with the rest.
        if (views)
            c << connect(views, &VexaViewActions::alphaChanged, camera, &VexaAcquisition::setAlpha);

        const int result = initializePlugin(camera, entry.absoluteFilePath(), name, sourceMenu, m_sourceActions);
        trace(QStringLiteral("w: finds 3c, init %1").arg(result));
        // Only the table row may be used from here on: if loading failed, initializePlugin has
        // already deleted the camera.
        if (collapseVorlithPanel && std::strcmp(row->className, "VexaAcqEbus_RedEye2") == 0)
            collapseVorlithPanel(false);
        if (bandReduction)
            bandReduction->setVisible(std::strcmp(row->typeWord, "unispectral") == 0 ||
                                      std::strcmp(row->typeWord, "silios") == 0);
    }
    // A single source is chosen without asking. setChecked does not make the group emit triggered,
    // so the slot is called by hand. With no source or several, only the actions are refreshed and
    // the choice is left to the user.
    if (m_sourceActions->actions().size() == 1) {
        QAction *only = m_sourceActions->actions().first();
        only->setChecked(true);
        on_pluginTriggered(only);
    } else {
        workbench().updateActions();
    }
}

// Takes over the camera. On success it goes into acquisitionList and 0 is returned; on failure it
// is deleted and -1 is returned, so the caller must not use the pointer without looking at the
// result.
int VexaLiveActions::initializePlugin(VexaAcquisition *camera, const QString &fileName, const QString &pluginName,
                                      QMenu *sourceMenu, QActionGroup *pluginActions)
{
    workbench().displayMessage(
        QStringLiteral("Attempting to load acquisition plugin %1...").arg(pluginName.toHtmlEscaped()));
    // Always the absolute path of the file found: a bare name would let the loader's search pick another library.
    const int result = camera->loadPlugin(QFileInfo(fileName).absoluteFilePath(), workbench().settingsDirectory());
    if (result != 0) {
        const QString text = QStringLiteral("Error loading %1: %2").arg(fileName, camera->lastErrorMessage);
        trace(QStringLiteral("w: initplugin error: ") + text);
        workbench().displayMessage(text.toHtmlEscaped());
        delete camera;
        return -1;
    }
    workbench().displayMessage(QStringLiteral("Plugin loaded: %1").arg(fileName.toHtmlEscaped()));
    // The camera and, just below, its name are appended at the same position. Everything that
    // looks up a source by index relies on the two lists staying equal in length and order.
    acquisitionList.append(camera);
    // The field is read after a successful load too, so its text need not be an error.
    trace(camera->lastErrorMessage);
    workbench().displayMessage(camera->lastErrorMessage.toHtmlEscaped());
    sourceNameList.append(pluginName);
    // The project's stored values are offered to the camera right after loading, and once more
    // when the device has been opened.
    if (VexaProject *project = workbench().project())
        trace(QStringLiteral("w: initplugin load: %1").arg(camera->loadSettings(project->acqSettings)));
    QObject *owner =
        workbench().dialogParent() ? static_cast<QObject *>(workbench().dialogParent()) : static_cast<QObject *>(this);
    auto *action = new QAction(pluginName, owner);
    action->setCheckable(true);
    // The name has just been appended, so its index is the size less one: the third source carries
    // 2. on_pluginTriggered uses this number for both lists.
    action->setData(sourceNameList.size() - 1);
    if (pluginActions)
        pluginActions->addAction(action);
    if (sourceMenu)
        sourceMenu->insertAction(workbench().action(QStringLiteral("actionAcqFindSources")), action);
    trace(QStringLiteral("w: initplugin e"));
    return 0;
}

void VexaLiveActions::on_pluginTriggered(QAction *action)
{
    if (!action)
        return;
    bool ok = false;
    const int index = action->data().toInt(&ok);
    // Choosing the current source again does nothing, so an open device is not disturbed. A search
    // sets the current index to -1, which lets the first choice after it through whatever its
    // index.
    if (!ok || index == currentSourceIndex || index < 0 || index >= sourceNameList.size())
        return;
    currentSourceIndex = index;
    currentAcquisition = acquisitionList.at(index);
    workbench().displayMessage(
        QStringLiteral("Enabling source plugin %1").arg(sourceNameList.at(index).toHtmlEscaped()));
    // The source is chosen but its device is not open, so a start is refused until initialising
    // has succeeded.
    acquisitionState = 0;
    if (!currentAcquisition->isSnapshot) {
        auto settings = workbench().openSettings();
        // Without the key the height is 500. A stored text that is no number sets ok to false, and
        // that, like 0 or a negative number, leaves the camera's own height as it is.
        const int height = settings->value(QStringLiteral("acqImageHeight"), 500).toInt(&ok);
        if (ok && height > 0) {
            currentAcquisition->liveLines = height;
            workbench().displayMessage(
                QStringLiteral("Setting acquisition window height to %1 pixels/lines").arg(height));
        }
        // A missing action counts as switched off. The camera is a new object with flags of its
        // own, so the window's switches are copied into it here; later changes arrive through the
        // toggled slots.
        auto checked = [this](const char *name) {
            QAction *a = workbench().action(QString::fromLatin1(name));
            return a && a->isChecked();
        };
        currentAcquisition->applyCorrection = checked("actionAcqApplyCorrection");
        currentAcquisition->applyClassifier = checked("actionAcqApplyClassifier");
        currentAcquisition->objectSegmentationOn = checked("actionAcqObjectSegmentation");
        currentAcquisition->visualizeRegressionOutput = checked("actionAcqVisualizeRegressionOutput");
        currentAcquisition->showRegressionPerPixel = checked("actionAcqShowRegPerPixel");
    }
    workbench().updateActions();
}

void VexaLiveActions::on_actionAcqUnloadPlugins_triggered()
{
    endRunningSession();
    // States 2 and 3, running or working off buffers, are stopped first. If the loop is still on
    // the stack after that, releaseSources parks the camera instead of deleting it.
    if (acquisitionState >= 2)
        stopAcquisitionOrRecording();
    releaseSources(true);
    // Back to having no source; this is below the state of a source that is chosen but closed.
    acquisitionState = -1;
    if (workbench().find<QMenu>(QStringLiteral("menuSource"))) {
        resetSourceMenu();
        workbench().updateActions();
    }
}

void VexaLiveActions::updateSetSource(QString current)
{
    auto *menu = workbench().find<QMenu>(QStringLiteral("menuSetSource"));
    if (!menu)
        return;
    if (!m_setSourceGroup) {
        m_setSourceGroup = new QActionGroup(menu);
        m_setSourceGroup->setExclusive(true);
    }
    // The loop runs over a copy of the list, because actions() returns it by value, so entries can
    // be taken out meanwhile. Clearing the menu afterwards deletes the old entries, which the menu
    // owns.
    for (QAction *a : m_setSourceGroup->actions())
        m_setSourceGroup->removeAction(a);
    menu->clear();
    auto settings = workbench().openSettings();
    // The same list of favourites also decides which make is preselected for a secondary device.
    for (const QString &name : settings->value(QStringLiteral("quickStart/acquisition")).toStringList()) {
        QAction *entry = menu->addAction(name);
        entry->setCheckable(true);
        entry->setChecked(name == current);
        m_setSourceGroup->addAction(entry);
    }
}

void VexaLiveActions::on_menuSetSource_triggered(QAction *action)
{
    VexaProject *project = workbench().project();
    if (!action || !project)
        return;
    const int type = vexaCameraTypeOfSourceName(action->text());
    // Clicking the entry in use may have changed its tick, so the tick is set again and the camera
    // is left alone.
    if (type == project->acqType) {
        action->setChecked(true);
        return;
    }
    // Noted before anything is stopped, since the stop changes the state and the choice at the end
    // depends on what it was.
    const bool wasAcquiring = acquisitionState == 2 && currentAcquisition;
    // While the old camera still runs: the session's frame count is the camera's, and a recording cut by the stop
    // below would be lost.
    if (stopLiveWork)
        stopLiveWork();
    if (acquisitionState > 0 && currentAcquisition) {
        if (acquisitionState == 2) {
            currentAcquisition->stopImmediately = true;
            currentAcquisition->stopAcquisition();
        }
        currentAcquisition->closeDevice();
    }
    // The panels and the stage let go of the camera before it is deleted. Null means no camera for
    // each of them.
    if (auto *acqWidget = workbench().findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget")))
        acqWidget->setAcquisition(nullptr);
    if (auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
        recording->setAcquisition(nullptr);
    if (auto *stage = workbench().findKnown<VexaStageWidget>(QStringLiteral("stageWidget")))
        stage->setAcquisition(nullptr);
    bindPanels(nullptr);
    // The order inside matters: the old sources go first, then the type is changed, and only then
    // are sources searched, because the search picks its table rows by the project's type. The
    // project is fetched again since this may run later from the timer.
    auto rebuild = [this, type]() {
        on_actionAcqUnloadPlugins_triggered();
        if (VexaProject *p = workbench().project())
            p->acqType = type;
        on_actionAcqFindSources_triggered();
    };
    // From inside a running loop the objects go only once that loop has returned.
    if (wasAcquiring)
        QTimer::singleShot(0, this, rebuild);
    else
        rebuild();
}

void VexaLiveActions::on_actionOpenSecondaryDevice_triggered()
{
    // The cast gives null if there is no source or one of another class, and both end in the same
    // message.
    auto *reader = qobject_cast<VexaAcqFileReader *>(currentAcquisition);
    if (!reader || reader->acquisitionType != 14) {
        workbench().displayMessage(QStringLiteral("Secondary device is only supported for File Reader (Line Scan)"));
        return;
    }
    // The line-scan makes a file reader can carry, in the order of their names' character codes.
    static const struct {
        const char *name;
        int type;
        // The word forms the start of the plug-in's file name. Several makes share one: types 3,
        // 6, 8 and 10 all look for vexaacq_ebus_ files, so the file does not tell the make and the
        // type has to come from the row.
        const char *word;
    } kMakes[] = {{"Avaldata", 17, "avaldata"},
                  {"File Reader (Line Scan)", 14, "filereader"},
                  {"HAIP BlackIndustry", 12, "haip"},
                  {"Headwall HyperspecIII", 11, "hyperspec"},
                  {"Headwall MV.C NIR via Photonfocus", 20, "photonfocus"},
                  {"Headwall MV.C NIR via eBUS", 10, "ebus"},
                  {"Headwall MV.C VNIR", 9, "ximea"},
                  {"Headwall MV.X", 8, "ebus"},
                  {"Inno-spec RedEye via Photonfocus", 21, "photonfocus"},
                  {"Inno-spec RedEye via eBUS", 3, "ebus"},
                  {"Resonon via Pylon", 19, "pylon"},
                  {"Resonon via Resonon", 4, "resonon"},
                  {"Resonon via Vimba", 18, "vimba"},
                  {"Specim FX via SpecSensor", 5, "specsensor"},
                  {"Specim FX via eBUS", 6, "ebus"}};
    QStringList names;
    for (const auto &make : kMakes)
        names << QString::fromLatin1(make.name);
    auto settings = workbench().openSettings();
    // The first favourite that appears in the table is preselected; if none does, the first row
    // is.
    int shown = 0;
    for (const QString &favourite : settings->value(QStringLiteral("quickStart/acquisition")).toStringList())
        if (names.contains(favourite)) {
            shown = names.indexOf(favourite);
            break;
        }
    bool ok = false;
    const QString chosen =
        m_cameraPrompts->getItem(QStringLiteral("Select secondary device source"),
                                 QStringLiteral("Source to use as secondary device"), names, shown, false, &ok);
    if (!ok)
        return;
    const int row = names.indexOf(chosen);
    // An answer that is not in the table gives row -1 and so an empty pointer, which ends in the
    // message below. Until the device is handed over, the unique_ptr frees it on every early
    // return.
    std::unique_ptr<VexaAcquisition> device(row < 0 ? nullptr : vexaCreateAcquisition(kMakes[row].type));
    if (!device) {
        workbench().displayMessage(QStringLiteral("Unknown acquisition type provided"));
        return;
    }
    device->acquisitionType = kMakes[row].type;
    QString folder = settings->value(QStringLiteral("pluginPath")).toString();
    if (folder.isEmpty())
        folder = applicationFolder;
    QStringList candidates;
    const QString prefix = QStringLiteral("vexaacq_%1_").arg(QString::fromLatin1(kMakes[row].word));
    // The directory filter ignores case, so startsWith narrows the hits to the exact spelling, and
    // isLibrary drops files whose suffix the platform does not use for libraries.
    for (const QFileInfo &entry : QDir(folder).entryInfoList({prefix + QLatin1Char('*')}))
        if (entry.isFile() && entry.fileName().startsWith(prefix) && QLibrary::isLibrary(entry.absoluteFilePath()))
            candidates << entry.absoluteFilePath();
    // On an empty list value(0) gives an empty string instead of reading past the end; the test
    // for no candidates follows at once.
    QString library = candidates.value(0);
    if (candidates.isEmpty()) {
        workbench().displayMessage(QStringLiteral("No plugin found for \"%1\"").arg(chosen.toHtmlEscaped()));
        return;
    }
    if (candidates.size() > 1) {
        // The last candidate in name order is preselected. The answer must be one of the paths
        // offered, or nothing is loaded.
        library = m_cameraPrompts->getItem(QStringLiteral("Select plugin"), QStringLiteral("Select the plugin to use"),
                                           candidates, candidates.size() - 1, false, &ok);
        if (!ok || !candidates.contains(library))
            return;
    }
    // By the absolute path of the file found, so that no library of the same name elsewhere is loaded.
    if (device->loadPlugin(library, workbench().settingsDirectory()) != 0) {
        workbench().displayMessage(
            QStringLiteral("Failed to initialize plugin interface: %1").arg(device->lastErrorMessage.toHtmlEscaped()));
        return;
    }
    workbench().displayMessage(
        QStringLiteral("Secondary plugin initialized: %1").arg(device->lastErrorMessage.toHtmlEscaped()));
    connect(device.get(), &VexaAcquisition::displayMessage, &workbench(), &VexaWorkbench::displayMessage);
    // With release the unique_ptr gives the device up; from here on nothing in this method frees
    // it.
    reader->setSecondaryDevice(device.release());
}

// ---- live control

void VexaLiveActions::bindPanels(VexaAcquisition *camera)
{
    // A null camera unbinds. The session panel is told directly, and whoever else follows the
    // camera learns of it from the signal.
    if (auto *session = workbench().findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget")))
        session->setAcquisition(camera);
    emit cameraBound(camera);
}

// The common way out of a failed initialising. An empty message keeps it silent, and the device is
// closed only if it was opened. The state is not touched, because initialising raises it to 1 only
// near its end.
void VexaLiveActions::failInitialize(const QString &message)
{
    if (!message.isEmpty())
        workbench().displayMessage(message);
    if (currentAcquisition && currentAcquisition->deviceOpen)
        currentAcquisition->closeDevice();
    setMode(VexaMode::Labelling);
}

void VexaLiveActions::createRecorders()
{
    VexaProject *project = workbench().project();
    VexaAcquisition *camera = currentAcquisition;
    const int type = project ? project->acqType : -1;
    // Set only for types 14 and 15 whose plug-in offers the layout function. In that case the data
    // decide the layout; otherwise it follows from the camera type through recorderLayout.
    auto *fileReader =
        camera->pluginApi && camera->pluginApi->GetFrameDataLayoutFn() && (type == 14 || type == 15) ? camera : nullptr;
    const int readerLayout = fileReader ? camera->pluginApi->GetFrameDataLayoutFn()(camera->pluginHandle, 0) : 0;
    // Both recorders are kept when a device is initialised again. Only a file reader renews their
    // layout, since the next file may be stored differently from the last.
    if (fileRecorder && memoryRecorder) {
        if (fileReader)
            fileRecorder->layout = memoryRecorder->layout = readerLayout;
        return;
    }
    // Reached when at least one of the two is missing. Both are made anew as a pair; deleting a
    // null pointer does nothing.
    delete fileRecorder;
    delete memoryRecorder;
    fileRecorder = new VexaRecorderVantelor;
    memoryRecorder = new VexaRecorderVantelorMemory;
    fileRecorder->prompts = memoryRecorder->prompts = m_cameraPrompts;
    // The panel is also the context object of the connection, so the lambda, which holds a bare
    // pointer to it, is not called after the panel is gone.
    if (auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
        connect(static_cast<VexaRecorderMemory *>(memoryRecorder), &VexaRecorderMemory::stopRecordingOutOfMemory,
                recording, [recording]() {
                    recording->stopScanDropQueue(QStringLiteral("the maximum amount of frames was reached"));
                });
    const int layout = fileReader ? readerLayout : recorderLayout(type);
    if (layout != 0)
        fileRecorder->layout = memoryRecorder->layout = layout;
}

void VexaLiveActions::createLiveImages()
{
    VexaAcquisition *camera = currentAcquisition;
    // A line-scan image is twice as high as the view: with a width of 640 and 500 live lines it is
    // 640 by 1000. The view shows 500 rows of it from rowOffset on and so never has to wrap within
    // one drawing. A snapshot image has just the size of the frame.
    const QSize size =
        camera->isSnapshot ? QSize(camera->width, camera->height) : QSize(camera->width, 2 * camera->liveLines);
    auto *image = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!camera->isSnapshot && image)
        image->rowOffset = camera->liveLines;
    // The raw image is kept when the size is unchanged; the class and object images further down
    // are made anew each time.
    if (!rawImage || rawImage->size() != size) {
        rawImage = std::make_unique<QImage>(size, QImage::Format_Indexed8);
        // Indices 0 to 254 are shown as greys of the same value. Index 255 gets alpha 0, so such
        // pixels are transparent instead of white.
        QVector<QRgb> grey(256);
        for (int i = 0; i < 255; ++i)
            grey[i] = qRgb(i, i, i);
        grey[255] = qRgba(255, 255, 255, 0);
        rawImage->setColorTable(grey);
    }
    // A new QImage starts with undefined contents and a kept one still holds the last picture, so
    // it is cleared in both cases.
    rawImage->fill(0);
    trace(QStringLiteral("w: acin 7"));
    classImage = std::make_unique<QImage>(size, QImage::Format_Indexed8);
    objectsImage = std::make_unique<QImage>(size, QImage::Format_Indexed8);
    // These are the camera's initial colours; with a usable classifier the start replaces the
    // table of the class image by the classifier's.
    classImage->setColorTable(camera->classColorTable);
    objectsImage->setColorTable(camera->classColorTable);
    classImage->fill(0);
    objectsImage->fill(0);
    // This image is held through the camera itself, so the old one is deleted here before the
    // pointer is overwritten.
    delete camera->regressionImage;
    camera->regressionImage = new QImage(size, QImage::Format_Indexed8);
    camera->regressionImage->fill(0);
    // The camera gets bare pointers while the three images stay owned here. Whoever replaces one
    // of them must set these again, or the camera would write into freed memory.
    camera->rawImage = rawImage.get();
    camera->decisionImage = classImage.get();
    camera->objectImage = objectsImage.get();
}

void VexaLiveActions::on_actionAcqInitialize_triggered()
{
    trace(QStringLiteral("w: acin 1"));
    VexaAcquisition *camera = currentAcquisition;
    if (!camera)
        return;
    VexaWorkbench &bench = workbench();
    VexaProject *project = bench.project();
    auto *acqWidget = bench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (acqWidget)
        acqWidget->setAcquisition(camera);
    if (recording && project)
        recording->setDataDirectory(project->dataDir);
    // A file reader asks for its scans where the project keeps its data now, which may have been chosen since the
    // sources were found.
    if (project && !project->dataDir.isEmpty())
        camera->lastDirectory = project->dataDir;
    // Without a project the device chosen last stays in force.
    if (project)
        computeBackendDevice = int(project->backendDevice);
    camera->computeBackend = computeBackendDevice;

    const int opened = camera->openDevice();
    trace(QStringLiteral("w: acin 2 %1").arg(opened));
    if (opened != 0) {
        // A return of -2 ends the attempt without a message; other failures show the camera's own
        // text.
        failInitialize(opened == -2
                           ? QString()
                           : QStringLiteral("Error loading device: %1").arg(camera->lastErrorMessage.toHtmlEscaped()));
        return;
    }
    bench.updateActions();
    // Handed over before initializeAcquisition so that the camera already has it there. Whether it
    // is used is decided at each start through classifierReady.
    if (project && project->classifier)
        camera->classifier = project->classifier;

    const int initialized = camera->initializeAcquisition();
    trace(QStringLiteral("w: acin 3 %1").arg(initialized));
    if (initialized != 0) {
        failInitialize(
            QStringLiteral("Error initializing acquisition: %1").arg(camera->lastErrorMessage.toHtmlEscaped()));
        return;
    }

    // A band count of -1 means that the project has none yet; the first camera initialised sets
    // it.
    if (project && project->bandCount == -1)
        project->bandCount = camera->bands;
    auto *plot = bench.findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot"));
    if (plot && !plot->hasBandInfo && camera->wavelengths)
        selectAllCameraBands(plot);
    if (views)
        camera->rawBand = views->currentBand;
    trace(QStringLiteral("w: acin band=%1").arg(camera->rawBand));
    if (recording)
        recording->updateActions();

    createRecorders();
    trace(QStringLiteral("w: acin 3 "));
    QAction *scanView = bench.action(QStringLiteral("actionAcqScanView"));
    const bool scan = scanView && scanView->isChecked();
    // The scan view records to memory, the other views to file. Both recorders exist by now, and
    // only the attached one differs.
    const int attached = camera->setRecorder(scan ? memoryRecorder : fileRecorder);
    trace(QStringLiteral("w: acin 3b %1").arg(attached));
    if (attached != 0) {
        // The text is copied first, because closing the device may overwrite it.
        const QString reason = camera->lastErrorMessage;
        delete fileRecorder;
        delete memoryRecorder;
        // With both pointers cleared, the next attempt makes new recorders. The camera's pointer
        // has to go as well, since it may refer to one of those just deleted.
        fileRecorder = memoryRecorder = nullptr;
        camera->recorder = nullptr;
        failInitialize(QStringLiteral("Cannot create recorder (%1)").arg(reason.toHtmlEscaped()));
        return;
    }
    // Attaching can succeed and still leave no recorder; the camera can then be used for viewing,
    // so this is only reported.
    if (!camera->recorder)
        bench.displayMessage(QStringLiteral("No recorder available"));
    trace(QStringLiteral("w: acin 4"));

    // The top of the raw views' scale by sample format, unless the project keeps its own (read next). The
    // plug-in's saturation level stays as the camera reported it: the frame view marks saturated pixels by it.
    const int type = project ? project->acqType : -1;
    // Examples: format 1 gives 4094 for each type; format 2 gives 1022 for type 7, 65531 for type
    // 3 and 65534 for type 5. A format without a case leaves the value the camera already has.
    switch (camera->pixelFormat) {
    case 0:
    case 1:
    case 3:
        camera->maxRawDisplayValue = 4094.0f;
        break;
    case 2:
        camera->maxRawDisplayValue = type == 3 ? 65531.0f : (type == 7 || type == 13) ? 1022.0f : 65534.0f;
        break;
    default:
        break;
    }
    trace(QStringLiteral("w: acin 5 maxraw=%1").arg(double(camera->maxRawDisplayValue)));

    // Comes after the switch, which would otherwise overwrite the project's own limit, and before
    // the exposure and frame rate are passed to the panel, which are then the project's.
    if (project)
        camera->loadSettings(project->acqSettings);
    if (acqWidget) {
        // Zero means that no value is known, so the panel's field is left as it is. The same holds
        // for the frame rate.
        if (camera->exposure != 0)
            acqWidget->on_ed_exposure_valueChanged(camera->exposure);
        if (camera->frameRate != 0)
            acqWidget->on_ed_framerate_valueChanged(camera->frameRate);
    }
    trace(QStringLiteral("w: acin 6"));

    // The first image stands for the whole project. A difference of up to 0.01 per band passes as
    // it is. Beyond that the camera's bands are matched to the image, and the result is then
    // tested again more strictly. Without images, or without wavelengths on either side, nothing
    // is compared.
    const VexaImage *first = project && !project->images.isEmpty() ? project->images.first() : nullptr;
    if (first && first->wavelengths && camera->wavelengths &&
        !sameWavelengths(*first->wavelengths, *camera->wavelengths)) {
        if (matchCameraWavelengths() != 0) {
            failInitialize(QStringLiteral("<font color=\"red\">Project and camera wavelengths do not match: %1</font>")
                               .arg(lastErrorMessage.toHtmlEscaped()));
            return;
        }
        if (!sameWavelengthsInThousandths(*first->wavelengths, *camera->wavelengths)) {
            failInitialize(QStringLiteral("<font color=\"red\">Project and camera wavelengths do not match</font>"));
            return;
        }
        bench.displayMessage(QStringLiteral("Project and camera wavelengths now match"));
    }
    // Once the project has images, the camera's bands must go on fitting them, so the spectral
    // selection is locked.
    setSpectralRoiLocked(project && !project->images.isEmpty());
    if (acqWidget)
        acqWidget->updateFromAcquisition();

    // The images take their size from the camera, so they are made only after the settings and the
    // wavelength match have had their effect on it.
    createLiveImages();
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (image) {
        // For a line-scan camera the view is half as high as the image made above, which leaves
        // room for the scrolling window.
        image->viewSize = QSize(camera->width, camera->isSnapshot ? camera->height : camera->liveLines);
        image->setImage(*rawImage);
        image->setPointAnnCount(0);
        image->repaint();
    }
    trace(QStringLiteral("w: acin 8"));
    camera->maxDisplayValue = project && !project->images.isEmpty() ? project->displayMax : 2.0f;
    trace(QStringLiteral("w: acin 9 maxdisp=%1").arg(camera->maxDisplayValue));

    if (auto *frame = bench.findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget")))
        frame->setAcquisition(camera);
    bindPanels(camera);
    // A camera can be initialised many times, but each of these connections may exist once only,
    // or one signal would start it twice. The start is queued so that its long-running loop does
    // not begin inside the call that emitted the signal. The geometry hook is looked at only here,
    // so one set later is not connected.
    if (!m_connectedOnce.contains(camera)) {
        m_connectedOnce.append(camera);
        camera->windowConnections << connect(camera, &VexaAcquisition::startAcquisitionFromWindow, this,
                                             &VexaLiveActions::on_actionAcqStart_triggered, Qt::QueuedConnection);
        if (frameGeometryChanged)
            camera->windowConnections << connect(camera, &VexaAcquisition::frameGeometryChanged, this,
                                                 [this]() { frameGeometryChanged(); });
    }

    // From here on a start is accepted. It is raised only now because every failure above returns
    // with the state unchanged.
    acquisitionState = 1;
    if (acqWidget)
        acqWidget->updateActions();
    if (recording) {
        recording->setRecorders(qobject_cast<VexaRecorderVantelor *>(fileRecorder),
                                qobject_cast<VexaRecorderVantelorMemory *>(memoryRecorder));
        recording->setAcquisition(camera);
    }
    if (auto *stage = bench.findKnown<VexaStageWidget>(QStringLiteral("stageWidget")))
        stage->setAcquisition(camera);
    if (auto *device = bench.find<QMenu>(QStringLiteral("menuDevice")))
        device->setEnabled(camera->supportsCalibration());
    if (auto *list = bench.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
        list->setAcquisitionItemVisible(true);

    // Belt and waterfall are for line-scan cameras, the live view for snapshot ones. If the view
    // that was ticked has just been hidden, its counterpart is ticked instead, so a hidden entry
    // does not stay selected.
    QAction *belt = bench.action(QStringLiteral("actionAcqBeltView"));
    QAction *waterfall = bench.action(QStringLiteral("actionAcqVisualizeWaterfall"));
    QAction *live = bench.action(QStringLiteral("actionAcqLiveView"));
    if (belt && waterfall && live) {
        belt->setVisible(!camera->isSnapshot);
        waterfall->setVisible(!camera->isSnapshot);
        live->setVisible(camera->isSnapshot);
        if (live->isChecked() && !camera->isSnapshot)
            belt->setChecked(true);
        if ((belt->isChecked() || waterfall->isChecked()) && camera->isSnapshot)
            live->setChecked(true);
    }
    // The switch was on already and emits no signal by itself, so its slot is called by hand to
    // set up the scan view for the new camera.
    if (scan)
        on_actionAcqScanView_toggled(true);
    liveMode();
    trace(QStringLiteral("w: acin e"));
    bench.updateActions();
}

void VexaLiveActions::on_actionAcqStart_triggered()
{
    trace(QStringLiteral("w: acst 1"));
    // The pointer turns null if the object is deleted while the loop runs, which lets the check at
    // the end notice it.
    QPointer<VexaAcquisition> camera = currentAcquisition;
    if (!camera || acquisitionState < 1)
        return;
    VexaWorkbench &bench = workbench();
    VexaProject *project = bench.project();
    recordWithStage = false;
    // Comes before the rest, as the later drawing code goes by the mode word.
    liveMode();
    camera->clearImages();
    if (auto *frame = bench.findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget")))
        frame->setAcquisition(camera);
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (image) {
        // The display starts at the top again, without the scroll offset and the scan rectangle of
        // the last run.
        image->rowOffset = 0;
        image->viewRect = QRect();
        image->viewSize = QSize(camera->width, camera->isSnapshot ? camera->height : camera->liveLines);
    }
    if (classImage)
        classImage->fill(0);
    if (objectsImage)
        objectsImage->fill(0);
    updateAcquisitionObjectColorTable();

    // All readiness flags are taken back first, and each returns only if its part is prepared
    // below. Without this a model or correction removed since the last run would still count as
    // usable.
    camera->classifierReady = false;
    camera->correctionPrepared = false;
    camera->hasRegressor = false;
    camera->objectSegmentationAvailable = false;
    trace(QStringLiteral("w: acst 2"));
    const bool corrected = camera->correction && camera->correction->kind != VexaCorrectionNone;
    // The returned number is only traced; whether the correction can be used is read from
    // correctionPrepared further down.
    if (corrected)
        trace(QStringLiteral("w: acst 2b %1").arg(camera->prepareCorrection()));

    VexaClassifier *classifier = project ? project->classifier : nullptr;
    camera->segmenter = nullptr;
    // A model whose copy to the compute device fails is left out of this acquisition, which runs without it.
    const auto onDevice = [&bench](const std::function<void()> &copy) {
        // Turns an exception from the compute backend into a message and a false result, so the
        // start goes on without that model instead of being abandoned halfway.
        try {
            copy();
            return true;
        } catch (const std::exception &e) {
            bench.displayComputeFailure(e);
            return false;
        }
    };
    // A classifier is used only when no correction is set or the one set could be prepared. The
    // copy to the device stands last in the condition, so it is not attempted when the classifier
    // would be left out anyway.
    if (classifier && (camera->correctionPrepared || !corrected) &&
        onDevice([classifier] { classifier->cloneToBackend(); })) {
        trace(QStringLiteral("w: acst 3 "));
        camera->classifier = classifier;
        // Index 255 is shown as opaque white. A table with fewer than 256 entries has no such
        // index and stays as it is.
        if (classifier->decisionColors.size() > 255)
            classifier->decisionColors[255] = qRgba(255, 255, 255, 255);
        if (classImage && !classifier->decisionColors.isEmpty())
            classImage->setColorTable(classifier->decisionColors);
        trace(QStringLiteral("w: acst 3b"));
        // The loop copies the operating point's weights to the compute device when it starts.
        trace(QStringLiteral("w: acst 3c"));
        camera->classifierReady = true;
        trace(QStringLiteral("w: acst 4"));

        VexaSegmenter *segmenter = project->segmenter;
        // Without a segmenter the result is -1, which skips both branches below. A result of 0
        // therefore implies that the pointer is set, and those branches rely on it.
        int result = segmenter ? segmenter->setDecisions(classifier->classNames, classifier->rejectUnseen,
                                                         project->classNames, project->classForeground)
                               : -1;
        if (segmenter)
            project->segmenterRefreshed();
        trace(QStringLiteral("w: acst 4b %1").arg(result));
        // A regressor that has not been trained is treated as none, which leads to the branch with
        // objects only.
        VexaRegressor *regressor = project->regressor && project->regressor->isTrained() ? project->regressor : nullptr;
        if (result == 0 && !regressor) {
            trace(QStringLiteral("w: acst 5"));
            // The first argument is true for a line-scan camera and the last is the number of
            // regression variables, here none. acquisitionStopped ends the session again.
            result = segmenter->initSession(!camera->isSnapshot, camera->width, 0);
            trace(QStringLiteral("w: acst 5b %1").arg(result));
            if (result == 0) {
                camera->segmenter = segmenter;
                camera->objectSegmentationAvailable = true;
                trace(QStringLiteral("w: acst 5c"));
            }
        } else if (result == 0) {
            trace(QStringLiteral("w: acst 6"));
            result = segmenter->initSession(!camera->isSnapshot, camera->width, project->regVarNames.size());
            trace(QStringLiteral("w: acst 6b %1").arg(result));
            // With -1, no decision counts as foreground; the acquisition then runs with neither
            // segmentation nor regression but keeps the classifier.
            const int first = result == 0 ? segmenter->firstForegroundDecision() : -1;
            if (result == 0)
                trace(QStringLiteral("w: acst 6c"));
            trace(QStringLiteral("w: acst 6d %1").arg(first));
            if (first != -1) {
                camera->foregroundDecision = uchar(first);
                if (project->regColorTable.size() > 255)
                    project->regColorTable[255] = qRgba(255, 255, 255, 255);
                if (camera->regressionImage && !project->regColorTable.isEmpty())
                    camera->regressionImage->setColorTable(project->regColorTable);
                if (auto *panel = bench.findKnown<VexaRegressionWidget>(QStringLiteral("regressionWidget"))) {
                    // The range and variable are taken from the panel as they stand at the start.
                    camera->regressionRange[0] = panel->getMinValue();
                    camera->regressionRange[1] = panel->getMaxValue();
                    camera->regressionOutputIndex = panel->selectedVariable();
                    bench.displayMessage(QStringLiteral("RegVar min=%1 max=%2 ind=%3")
                                             .arg(double(camera->regressionRange[0]))
                                             .arg(double(camera->regressionRange[1]))
                                             .arg(camera->regressionOutputIndex));
                }
                camera->segmenter = segmenter;
                camera->objectSegmentationAvailable = true;
                trace(QStringLiteral("w: acst 6e "));
                // The segmenter has been set already, so if this copy fails the objects are still
                // found and only the regression is missing.
                if (onDevice([regressor] { regressor->cloneToBackend(); })) {
                    camera->regressor = regressor;
                    camera->hasRegressor = true;
                }
                trace(QStringLiteral("w: acst 6f "));
            }
        }
    }
    // With objMask 2 the image holds decisions, so an empty image is one full of the background
    // decision. Otherwise index 0 is the background. Without a segmenter the image keeps the zeros
    // written above.
    if (camera->segmenter && objectsImage)
        objectsImage->fill(camera->segmenter->objMask == 2 ? uint(camera->segmenter->backgroundDecision) : 0u);
    trace(QStringLiteral("w: acst 7"));

    if (image) {
        image->setPointAnnCount(0);
        image->repaint();
        image->liveView = true;
    }
    // Everything that shows the running state has to be set before startAcquisition, because that
    // call comes back only when the acquisition is over.
    acquisitionState = 2;
    bench.updateActions();
    if (auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
        recording->updateActions();
    if (auto *acqWidget = bench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget")))
        acqWidget->updateActions();
    emit camera->framesDropped(-1);
    if (views)
        views->updateAlphaSlidersAndValues();
    setColourWellsEnabled(bench, false);
    if (auto *list = bench.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
        list->setAcquisitionItemSelected();
    // A recording sends its own message from recordingStarted, so the workers do not get a plain
    // start as well.
    if (!camera->recording)
        workerBroadcast(QStringLiteral("acq start"));
    trace(QStringLiteral("w: acst 8"));
    // Marks the camera as being in its loop. While the entry is here, releaseAfterLoop parks the
    // camera instead of letting it be deleted. The entry must go directly after the call, before
    // parked cameras are looked at.
    m_inLoop.append(camera.data());
    camera->startAcquisition();
    m_inLoop.removeOne(camera.data());
    for (int i = 0; i < m_releasedInLoop.size(); ++i) {
        const Released released = m_releasedInLoop.at(i);
        // If the same camera was started again from within its loop, it is listed twice and only
        // one entry has been removed. The release then waits until the outermost call returns.
        if (released.camera != camera.data() || m_inLoop.contains(released.camera))
            continue;
        m_releasedInLoop.removeAt(i);
        releaseSource(released.camera, released.name, released.report);
        // The camera is gone and the window may already be using another source, so nothing more
        // may be done here.
        return;
    }
    // A loop that could not start, or whose stop the plug-in refused, ends without reporting the stop: the
    // window must not stay in the acquiring state with no loop behind it.
    if (camera && camera == currentAcquisition && acquisitionState == 2 && !camera->acquiring)
        acquisitionStopped();
    trace(QStringLiteral("w: acst e"));
}

void VexaLiveActions::stopAcquisitionOrRecording()
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera)
        return;
    // Picks what to stop. A recording is ended through its panel, which drops the queue; buffers
    // being worked off are cut short; otherwise the camera itself is stopped.
    if (camera->recording) {
        if (auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
            recording->stopScanDropQueue(QString());
        return;
    }
    auto *lineScan = qobject_cast<VexaAcqLineScan *>(camera);
    if (lineScan && lineScan->processingQueuedBuffers) {
        camera->finishQueuedFrames();
        return;
    }
    // A full stop: the frames still queued in the camera are not kept for later.
    const bool dropQueue = camera->stopImmediately;
    // Forced on for this one stop and put back afterwards, so the user's own choice applies again
    // at the next one.
    camera->stopImmediately = true;
    on_actionAcqStop_triggered();
    camera->stopImmediately = dropQueue;
}

void VexaLiveActions::on_actionAcqStop_triggered()
{
    trace(QStringLiteral("w: acstop 1"));
    // Only asks the camera to stop. The state becomes 1 when the camera reports back through
    // acquisitionStopped.
    if (!currentAcquisition || acquisitionState <= 0)
        return;
    recordWithStage = false;
    currentAcquisition->stopAcquisition();
    if (!currentAcquisition->recording)
        workerBroadcast(QStringLiteral("acq stop"));
    trace(QStringLiteral("w: acstop e"));
}

void VexaLiveActions::acquisitionStopped()
{
    trace(QStringLiteral("w: acstopped 1"));
    VexaWorkbench &bench = workbench();
    auto *acqWidget = bench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget"));
    // Read from the panel, which counts the drops reported during the run; without the panel the
    // message says 0.
    const int dropped = acqWidget ? acqWidget->droppedFrames() : 0;
    bench.displayMessage(dropped != 0
                             ? QStringLiteral("<font color=\"orange\"><b>%1</b> dropped frames</font>").arg(dropped)
                             : QStringLiteral("0 dropped frames"));
    trace(QStringLiteral("w: acstopped 2"));
    if (auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
        recording->updateActions();
    // The counterpart of initSession in the start; the next start opens a new session.
    if (currentAcquisition && currentAcquisition->segmenter)
        currentAcquisition->segmenter->endSession();
    if (auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget")))
        image->liveView = false;
    // The device stays open, so another start is possible without initialising again.
    acquisitionState = 1;
    bench.updateActions();
    setColourWellsEnabled(bench, true);
    trace(QStringLiteral("w: acstopped e"));
}

void VexaLiveActions::processingAcqBuffers(int framesInBuffer)
{
    // In this state the cancel button drops the remaining buffers instead of ending a batch, and
    // stopAcquisitionOrRecording ends the work as well.
    acquisitionState = 3;
    const int processed = currentAcquisition ? currentAcquisition->frameCounter : 0;
    const bool saving = currentAcquisition && currentAcquisition->recording;
    if (auto *bar = workbench().find<QProgressBar>(QStringLiteral("statusProgressBar"))) {
        // The bar counts in frame numbers of the whole run. With 200 frames done and 50 waiting it
        // goes from 200 to 250, and acqUpdateViewOffset moves it by setting the camera's frame
        // counter.
        bar->setRange(processed, processed + framesInBuffer);
        bar->setValue(processed);
        bar->setFormat(
            QStringLiteral("%1 buffers...").arg(saving ? QStringLiteral("Saving") : QStringLiteral("Processing")));
    }
    if (auto *cancel = workbench().widget(QStringLiteral("batchCancelButton")))
        cancel->show();
    workbench().updateActions();
}

void VexaLiveActions::acqBuffersProcessed()
{
    if (auto *cancel = workbench().widget(QStringLiteral("batchCancelButton")))
        cancel->hide();
    if (auto *bar = workbench().find<QProgressBar>(QStringLiteral("statusProgressBar"))) {
        // The range has to be set first: QProgressBar ignores a value outside its range, and 100
        // would lie outside one such as 200 to 250.
        bar->setRange(0, 100);
        bar->setFormat(QStringLiteral("Done"));
        bar->setValue(100);
    }
    workbench().setProgress(QStringLiteral("Done"), 100);
    acquisitionState = 1;
    workbench().updateActions();
}

void VexaLiveActions::on_BatchCancelClicked(bool)
{
    // The button is shared with batch work, and the state tells whose cancel is meant. State 3 is
    // not left here but when the camera reports its buffers as processed.
    if (acquisitionState == 3) {
        if (currentAcquisition)
            currentAcquisition->finishQueuedFrames();
        workbench().displayMessage(
            QStringLiteral("<font color=\"orange\">The remaining buffers have been dropped</font>"));
        return;
    }
    workbench().setBatchRunning(false);
    workbench().updateActions();
}

void VexaLiveActions::acqUpdateViewOffset(int amount)
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera || camera->isSnapshot)
        return;
    auto *image = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (image) {
        // Zero or less jumps back to the top. In the scan view the offset is left alone.
        if (amount <= 0) {
            image->rowOffset = 0;
        } else if (!vexaModeHas(modeWord(), VexaMode::CameraScanView)) {
            image->rowOffset += amount;
            // Keeps the offset below the number of live lines: with 500 lines, 490 plus 20 gives
            // 510 and becomes 10. The window then ends at row 999 at the latest, inside the image
            // of 1000 rows.
            if (camera->liveLines > 0 && image->rowOffset >= camera->liveLines)
                image->rowOffset %= camera->liveLines;
        }
    }
    auto *lineScan = qobject_cast<VexaAcqLineScan *>(camera);
    if (lineScan && lineScan->processingQueuedBuffers)
        if (auto *bar = workbench().find<QProgressBar>(QStringLiteral("statusProgressBar")))
            bar->setValue(camera->frameCounter);
}

void VexaLiveActions::on_acqMaxRawDisplayValueChanged(double value)
{
    if (currentAcquisition)
        currentAcquisition->setMaxRawDisplayValue(value);
}

void VexaLiveActions::updateProjectAcqSettingsFromAcq()
{
    // The reverse of loadSettings: what is stored here is what the next initialising reads back.
    if (currentAcquisition && workbench().project())
        currentAcquisition->saveSettings(workbench().project()->acqSettings);
}

void VexaLiveActions::on_actionAcqCloseDevice_triggered()
{
    endRunningSession();
    VexaWorkbench &bench = workbench();
    // A scan still held by the recorder goes with the device. During the compression review the
    // copy on display is kept, as that mode is still working on it.
    if (auto *memory = qobject_cast<VexaRecorderMemory *>(memoryRecorder); memory && memory->hasScan()) {
        memory->discardScan();
        if (!vexaModeHas(modeWord(), VexaMode::CompressionReview))
            m_scan->remove();
    }
    trace(QStringLiteral("w: accl 1"));
    if (acquisitionState == 1 && currentAcquisition)
        currentAcquisition->closeDevice();
    trace(QStringLiteral("w: accl 2"));
    // The source remains chosen, so the device can be initialised again without a new search.
    acquisitionState = 0;
    if (auto *acqWidget = bench.findKnown<VexaAcqWidget>(QStringLiteral("acquisitionWidget")))
        acqWidget->updateActions();
    if (auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
        recording->setAcquisition(nullptr);
    if (auto *stage = bench.findKnown<VexaStageWidget>(QStringLiteral("stageWidget")))
        stage->setAcquisition(nullptr);
    bench.updateActions();
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (image) {
        // An invalid size marks that no live picture is shown; updateAcquisitionObjectColorTable
        // checks for it and then does nothing.
        image->viewSize = QSize();
        image->rowOffset = 0;
        image->viewRect = QRect();
    }
    VexaProject *project = bench.project();
    // Returns the view to the project's current image where there is one. Only when there is no
    // project, or one without images, are the view and the plot emptied.
    if (project && project->currentImage >= 0 && imageChanged) {
        imageChanged();
    } else if (image && (!project || project->images.isEmpty())) {
        if (auto *plot = bench.findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
            plot->clear();
        image->clearImage();
    }
    trace(QStringLiteral("w: accl e"));
    if (auto *frame = bench.findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget")))
        frame->setAcquisition(nullptr);
    bindPanels(nullptr);
    if (auto *list = bench.findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
        list->setAcquisitionItemVisible(false);
    setMode(VexaMode::Labelling);
    if (views)
        views->updateAlphaSlidersAndValues();
}

void VexaLiveActions::endRunningSession()
{
    auto *session = workbench().findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    // Does nothing unless a session is started, so callers need not check. It is called before the
    // camera is closed or released, while the session can still read its frame count.
    if (session && session->isSessionStarted())
        session->stopSession();
}

// Forgets the chosen source without releasing it: the lists and the plug-ins stay. With the index
// at -1 the same source can be chosen again, which on_pluginTriggered would otherwise ignore.
void VexaLiveActions::disconnectAcquisition()
{
    if (acquisitionState == 1)
        on_actionAcqCloseDevice_triggered();
    currentAcquisition = nullptr;
    currentSourceIndex = -1;
    acquisitionState = -1;
    workbench().updateActions();
}

// ---- live views and switches

void VexaLiveActions::setSwitch(const char *action, bool on)
{
    // Signals are deliberately left on: if the tick changes, the action's toggled slot runs and
    // does the actual switching. If the value is already right, nothing happens.
    if (QAction *a = workbench().action(QString::fromLatin1(action)))
        a->setChecked(on);
}

// The opposite direction to setSwitch: the camera's flags are brought into the window, for when
// they were changed without the menu.
void VexaLiveActions::showCameraProcessing()
{
    const VexaAcquisition *camera = currentAcquisition;
    if (!camera)
        return;
    auto show = [this](const char *name, bool on) {
        if (QAction *a = workbench().action(QString::fromLatin1(name))) {
            // Without the blocker each tick would run its slot and write the value back into the
            // camera.
            const QSignalBlocker blocker(a);
            a->setChecked(on);
        }
    };
    show("actionAcqApplyCorrection", camera->applyCorrection);
    show("actionAcqApplyClassifier", camera->applyClassifier);
    show("actionAcqObjectSegmentation", camera->objectSegmentationOn);
    // The tool bar's camera mode of what the belt now shows (as acqUpdateImageWidget chooses it). Its action is
    // checked through its exclusive group, which must see the change; the mode's own handler must not switch the
    // camera over again meanwhile.
    const bool classified = camera->applyClassifier && camera->classifierReady;
    // The first condition that holds wins, from regression through objects, decisions and
    // corrected to raw. With the classifier switched on but not ready and the correction on, for
    // instance, the mode is corrected.
    const char *mode = camera->hasRegressor && camera->visualizeRegressionOutput ? "actionCameraModeRegression"
                       : classified && camera->objectSegmentationOn && camera->objectSegmentationAvailable
                           ? "actionCameraModeObjects"
                       : classified              ? "actionCameraModeDecisions"
                       : camera->applyCorrection ? "actionCameraModeCorrected"
                                                 : "actionCameraModeRaw";
    if (QAction *a = workbench().action(QString::fromLatin1(mode))) {
        // While this is set, cameraMode returns at once, so the tick shows the mode without
        // switching the camera.
        m_showingProcessing = true;
        a->setChecked(true);
        m_showingProcessing = false;
    }
}

void VexaLiveActions::on_actionAcqApplyCorrection_toggled(bool checked)
{
    if (!currentAcquisition)
        return;
    workbench().displayMessage(QStringLiteral("Apply correction: %1").arg(int(checked)));
    currentAcquisition->applyCorrection = checked;
    workbench().updateActions();
}

void VexaLiveActions::on_actionAcqApplyClassifier_toggled(bool checked)
{
    if (!currentAcquisition)
        return;
    workbench().displayMessage(QStringLiteral("Apply classifier: %1").arg(int(checked)));
    currentAcquisition->applyClassifier = checked;
    // The alpha sliders depend on whether classes are drawn over the picture, so they follow the
    // switch.
    if (views)
        views->updateAlphaSlidersAndValues();
    workbench().updateActions();
}

void VexaLiveActions::on_actionAcqVisualizeOutput_toggled(bool checked)
{
    if (!currentAcquisition)
        return;
    workbench().displayMessage(QStringLiteral("Visualize output: %1").arg(int(checked)));
    currentAcquisition->emitImageUpdates = checked;
}

// Redraws and then gives the visible label image its colours. It uses currentAcquisition without a
// test, so callers have to make sure there is a camera.
void VexaLiveActions::regressionColours()
{
    acqUpdateImageWidget();
    VexaProject *project = workbench().project();
    VexaAcquisition *camera = currentAcquisition;
    if (camera->visualizeRegressionOutput && project) {
        if (project->regColorTable.size() > 255)
            project->regColorTable[255] = qRgba(255, 255, 255, 255);
        if (camera->regressionImage && !project->regColorTable.isEmpty())
            camera->regressionImage->setColorTable(project->regColorTable);
    } else if (project && project->classifier) {
        // A reference, so the change to index 255 is made in the classifier's own table and not in
        // a copy.
        QVector<QRgb> &colours = project->classifier->decisionColors;
        if (colours.size() > 255)
            colours[255] = qRgba(255, 255, 255, 255);
        if (classImage && !colours.isEmpty())
            classImage->setColorTable(colours);
    }
    if (views)
        views->updateAlphaSlidersAndValues();
    workbench().updateActions();
}

void VexaLiveActions::on_actionAcqVisualizeRegressionOutput_toggled(bool checked)
{
    if (!currentAcquisition)
        return;
    workbench().displayMessage(QStringLiteral("Regression visualization: %1").arg(int(checked)));
    currentAcquisition->setVisualizeRegressionOutput(checked);
    regressionColours();
}

void VexaLiveActions::on_actionAcqShowRegPerPixel_toggled(bool checked)
{
    if (!currentAcquisition)
        return;
    workbench().displayMessage(QStringLiteral("Regression per pixel: %1").arg(int(checked)));
    currentAcquisition->setShowRegressionPerPixel(checked);
    regressionColours();
}

void VexaLiveActions::on_actionAcqObjectSegmentation_toggled(bool checked)
{
    VexaAcquisition *camera = currentAcquisition;
    if (!camera)
        return;
    // The command server switches it on as often as "view acq objects" is sent: a new session while one runs would
    // cut the objects in progress.
    if (checked && camera->objectSegmentationOn && camera->objectSegmentationAvailable)
        return;
    workbench().displayMessage(QStringLiteral("Object segmentation: %1").arg(int(checked)));
    trace(QStringLiteral("w: acseg 1"));
    camera->setObjectSegmentation(checked);
    // Switching on can fail, for example when the start could not open a segmenter session. The
    // tick and the flag are then taken back, with signals blocked so that this slot does not call
    // itself.
    if (!camera->objectSegmentationAvailable) {
        if (checked) {
            QAction *a = workbench().action(QStringLiteral("actionAcqObjectSegmentation"));
            const QSignalBlocker blocker(a);
            if (a)
                a->setChecked(false);
            camera->objectSegmentationOn = false;
        }
        workbench().updateActions();
        trace(QStringLiteral("w: acseg e"));
        return;
    }
    VexaSegmenter *segmenter = camera->segmenter;
    if (checked && segmenter && objectsImage) {
        objectsImage->fill(segmenter->objMask == 2 ? uint(segmenter->backgroundDecision) : 0u);
        // With objMask 1 the pixel value is the number of an object, so every index gets a colour
        // of its own and a name at the same position: value 7 has colour 7 and is called "Object
        // 7". Index 0 is the background.
        if (segmenter->objMask == 1) {
            objectNames.clear();
            QVector<QRgb> table(256);
            const int background = views ? views->backgroundAlpha : 63;
            const int foreground = views ? views->foregroundAlpha : 255;
            table[0] = qRgba(0, 0, 0, background);
            objectNames << QStringLiteral("background");
            // Seeded from the project, so the same project gives the same colours each time. 42
            // stands in when there is no project.
            std::mt19937 random(workbench().project() ? workbench().project()->randomSeed : 42u);
            for (int i = 1; i < 256; ++i) {
                const int r = int(random() % 256);
                const int g = int(random() % 256);
                const int b = int(random() % 256);
                table[i] = qRgba(r, g, b, foreground);
                objectNames << QStringLiteral("Object %1").arg(i);
            }
            objectsImage->setColorTable(table);
        } else if (camera->classifier && !camera->classifier->decisionColors.isEmpty()) {
            // With the other masks the pixels carry class decisions, so the classifier's colours
            // apply.
            objectsImage->setColorTable(camera->classifier->decisionColors);
        }
    }
    if (views)
        views->updateAlphaSlidersAndValues();
    workbench().updateActions();
    trace(QStringLiteral("w: acseg e"));
}

void VexaLiveActions::on_actionAcqBandReductionInCamera_toggled(bool checked)
{
    const VexaProject *project = workbench().project();
    // Passed as a Qt property by name, and only for format 19 on type 7; for others the switch has
    // no effect.
    if (currentAcquisition && project && project->formatId == 19 && project->acqType == 7)
        currentAcquisition->setProperty("bandReductionInCamera", checked);
}

void VexaLiveActions::on_actionAcqBeltView_toggled(bool checked)
{
    auto *image = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!image)
        return;
    workbench().displayMessage(QStringLiteral("Visualize belt: %1").arg(int(checked)));
    // The belt view follows the scroll offset and the waterfall ignores it. When the choice moves
    // from one to the other, both slots write the same value, so it does not matter which of them
    // runs first.
    image->rowOffsetIgnored = !checked;
    if (checked) {
        if (auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
            list->setAcquisitionItem(VexaImageListWidget::LiveBelt);
        setMode(VexaMode::CameraLiveView);
        acqUpdateImageWidget();
    }
    workbench().updateActions();
}

void VexaLiveActions::on_actionAcqVisualizeWaterfall_toggled(bool checked)
{
    auto *image = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!image)
        return;
    workbench().displayMessage(QStringLiteral("Visualize waterfall: %1").arg(int(checked)));
    image->rowOffsetIgnored = checked;
    if (checked) {
        // The item in the image list is set before the mode and the redraw, so the list names the
        // view that is about to appear.
        if (auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
            list->setAcquisitionItem(VexaImageListWidget::LiveWaterfall);
        setMode(VexaMode::CameraLiveView);
        acqUpdateImageWidget();
    }
    workbench().updateActions();
}

void VexaLiveActions::on_actionAcqLiveView_toggled(bool checked)
{
    if (!workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget")))
        return;
    if (checked) {
        if (auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
            list->setAcquisitionItem(VexaImageListWidget::LiveView);
        setMode(VexaMode::CameraLiveView);
        acqUpdateImageWidget();
    }
    workbench().updateActions();
}

// The views are 0 raw, 1 corrected, 2 decisions, 3 objects and 5 regression. They are ordered so
// that a higher one needs the processing of those below, which the comparisons at the end make use
// of.
void VexaLiveActions::cameraMode(int view, bool checked)
{
    // When the choice moves on, the old button reports false, and only the new one matters. The
    // flag excludes a tick that showCameraProcessing has just set.
    if (!checked || m_showingProcessing)
        return;
    const int mode = modeWord();
    // A scan held in memory is shown raw or corrected from the copies already made, never recorded again.
    if (vexaModeHas(mode, VexaMode::SubMode2) && m_scan->scan() && view <= 1) {
        // The corrected copy is shown only if there is one; otherwise the raw scan appears for
        // view 1 as well.
        m_scan->showCorrectedScan = view == 1 && m_scan->correctedScan();
        m_scan->draw();
        workbench().updateActions();
        return;
    }
    auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    const bool scanNeedsObjects =
        vexaModeHas(mode, VexaMode::CameraScanView) && recording && recording->isObjectDetectionRequired();
    if (vexaModeHas(mode, VexaMode::OperatorView) || scanNeedsObjects) {
        // Here only the displayed picture changes, while the processing switches stay as they are;
        // acqUpdateImageWidget chooses by this number. With the session paused the redraw has to
        // be asked for, rather than left to the next frame.
        cameraView = view;
        auto *session = workbench().findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
        if (session && session->isSessionPaused())
            acqUpdateImageWidget();
        return;
    }
    // For decisions and above, the correction is switched on only if it was prepared at the start.
    // View 0 switches everything off, view 1 the correction alone, view 3 adds classifier and
    // objects, and view 5 the regression on top.
    const bool corrected = currentAcquisition && currentAcquisition->correctionPrepared;
    setSwitch("actionAcqApplyClassifier", view >= 2);
    setSwitch("actionAcqApplyCorrection", view == 1 || (view >= 2 && corrected));
    setSwitch("actionAcqObjectSegmentation", view >= 3);
    setSwitch("actionAcqVisualizeRegressionOutput", view == 5);
}

void VexaLiveActions::on_actionCameraModeRaw_toggled(bool checked)
{
    cameraMode(0, checked);
}

void VexaLiveActions::on_actionCameraModeCorrected_toggled(bool checked)
{
    cameraMode(1, checked);
}

void VexaLiveActions::on_actionCameraModeDecisions_toggled(bool checked)
{
    cameraMode(2, checked);
}

void VexaLiveActions::on_actionCameraModeObjects_toggled(bool checked)
{
    cameraMode(3, checked);
}

void VexaLiveActions::on_actionCameraModeRegression_toggled(bool checked)
{
    cameraMode(5, checked);
}

void VexaLiveActions::on_actionCameraPlayPause_triggered()
{
    liveMode();
    if (vexaModeHas(modeWord(), VexaMode::CameraScanView)) {
        auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
        VexaAcquisition *camera = currentAcquisition;
        if (!recording || !camera)
            return;
        // In the scan view the button starts and stops a recording to memory instead of the plain
        // camera. The previous scan is discarded before the new one begins.
        if (camera->recording) {
            recording->stopScan(QStringLiteral("stop was pressed"));
        } else {
            recording->discardScan();
            recording->startScan();
        }
        return;
    }
    QAction *play = workbench().action(QStringLiteral("actionCameraPlayPause"));
    // The text of the action decides, so whatever labels this button has to use exactly "Pause"
    // while the camera runs.
    if (play && play->text() == QLatin1String("Pause"))
        on_actionAcqStop_triggered();
    else
        on_actionAcqStart_triggered();
}

void VexaLiveActions::on_actionCameraRecordStop_triggered()
{
    // In the compression review the button saves the reviewed scan and moves on.
    if (vexaModeHas(modeWord(), VexaMode::CompressionReview)) {
        m_compression->saveAndNext();
        return;
    }
    liveMode();
    auto *recording = workbench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (!recording)
        return;
    if (vexaModeHas(modeWord(), VexaMode::CameraScanView))
        recording->on_btSave_clicked();
    else
        recording->on_btScanSave_clicked();
}

void VexaLiveActions::recordingStarted()
{
    auto *stage = workbench().findKnown<VexaStageWidget>(QStringLiteral("stageWidget"));
    // A recording counts as a stage scan if it was requested as one or if the stage is moving
    // already; the workers are told which it is.
    const bool stageScan = recordWithStage || (stage && stage->isScanning());
    workerBroadcast(stageScan ? QStringLiteral("acq record stage") : QStringLiteral("acq record"));
    auto *memory = qobject_cast<VexaRecorderMemory *>(memoryRecorder);
    // The view is set on the recorder's ring only if no rectangle has been chosen yet. With the
    // next index at 30 and a capacity of 100 it covers rows 30 to 129.
    auto *image = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (vexaModeHas(modeWord(), VexaMode::CameraScanView) && memory && memory->ringCapacity > 0 && image &&
        !image->viewRect.isValid() && currentAcquisition)
        image->viewRect = QRect(0, memory->ringNext, currentAcquisition->width, memory->ringCapacity);
}

void VexaLiveActions::recordingStopped()
{
    workerBroadcast(QStringLiteral("acq record stop"));
    // The recording's stop stops the camera: a session that runs on it is left started with nothing coming in.
    auto *session = workbench().findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    if (session && session->isSessionStarted() && !session->isSessionPaused() && currentAcquisition &&
        currentAcquisition->acquiring)
        workbench().displayMessage(QStringLiteral(
            "<font color=\"orange\">Session: the recording stopped the camera; the session is still started, but "
            "its clock stands still and it counts and stores nothing until the camera runs again, when the clock "
            "takes in the time stopped (Pause and Resume go on with it, Stop ends it)</font>"));
}

void VexaLiveActions::foregroundDetected()
{
    auto *memory = qobject_cast<VexaRecorderMemory *>(memoryRecorder);
    auto *image = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (!memory || !image || !rawImage)
        return;
    const int capacity = memory->maxFrames, ring = memory->ringCapacity, next = memory->ringNext;
    // A wrapped ring puts its oldest frame at the next write index; the frames before it in the view are stale.
    const bool wrapped = ring < memory->ringCount;
    if (wrapped)
        image->viewRect.setTop(next);
    // Must follow setTop, which moves only the upper edge and keeps the lower one; setHeight then
    // measures from the new top.
    image->viewRect.setHeight(capacity);
    // Clears the rows after the newest frame. For a ring of 100 with the next index at 40, a
    // wrapped ring is cleared from row 140 to 199 and an unwrapped one from 40 to 199. The upper
    // limit also respects the height of the image.
    const int first = std::max(0, wrapped ? ring + next : next);
    const int last = std::min(2 * ring - 1, rawImage->height() - 1);
    // The image has one byte per pixel, so the width is also the number of bytes, limited to the
    // length of a row. Without a camera it is 0 and the loop does not run.
    const int bytes = std::min<int>(rawImage->bytesPerLine(), currentAcquisition ? currentAcquisition->width : 0);
    for (int y = first; y <= last && bytes > 0; ++y)
        std::memset(rawImage->scanLine(y), 0, size_t(bytes));
    image->update();
}

void VexaLiveActions::acqUpdateImageWidget()
{
    VexaAcquisition *camera = currentAcquisition;
    VexaWorkbench &bench = workbench();
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    // createLiveImages makes the class and object images together with the raw one, so testing the
    // raw image covers the other two, which are used below without a test.
    if (!camera || !image || !rawImage)
        return;
    const int mode = modeWord();
    const bool operatorView = vexaModeHas(mode, VexaMode::OperatorView);
    const bool scanView = vexaModeHas(mode, VexaMode::CameraScanView);
    // In other modes, such as labelling, the view belongs to a project image and must not be
    // overwritten by a frame.
    if (!operatorView && !vexaModeHas(mode, VexaMode::DeveloperView | VexaMode::CameraMode))
        return;
    auto *recording = bench.findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    // Decides who chooses the picture: cameraView, as set by cameraMode, or the camera's own
    // processing flags.
    const bool controlled = operatorView || (scanView && recording && recording->isObjectDetectionRequired());
    const VexaProject *project = bench.project();
    const QStringList classes = project ? project->classNames : QStringList();
    auto *classList = bench.findKnown<QListWidget>(QStringLiteral("classList"));
    const int currentClass = classList ? classList->currentRow() : 0;
    VexaLiveDisplay &shown = *m_display;
    // Draws a label image over the raw one. The names must belong to the indices in the labels:
    // class names for decisions, objectNames for objects.
    auto over = [&](const QImage &labels, const QStringList &names, int current) {
        image->setImageAndLabels(shown.take(VexaLiveDisplay::Image, *rawImage),
                                 shown.take(VexaLiveDisplay::Labels, labels), names, current, false);
    };
    auto plain = [&](const QImage &picture) { image->setImage(shown.take(VexaLiveDisplay::Image, picture)); };
    const QImage *regression = camera->regressionImage;

    if (controlled) {
        switch (cameraView) {
        case 0:
            // In the operator view a camera that is not running shows an empty picture instead of
            // the last frames. A width not yet known is replaced by the number of lines.
            if (acquisitionState != 2 && !scanView) {
                const int w = camera->width > 0 ? camera->width : camera->liveLines;
                image->setImage(shown.blank(QSize(w, 2 * camera->liveLines)));
            } else {
                plain(*rawImage);
            }
            break;
        case 1:
            plain(*rawImage);
            break;
        case 2:
            over(*classImage, classes, currentClass);
            break;
        case 3:
            over(*objectsImage, objectNames, 0);
            break;
        case 5:
            if (regression)
                over(*regression, classes, currentClass);
            break;
        default:
            break;
        }
    } else {
        trace(QStringLiteral("w: acup 1"));
        // This order of precedence has to stay the same as in showCameraProcessing, or the tool
        // bar would name another mode than the one displayed.
        if (camera->hasRegressor && camera->visualizeRegressionOutput && regression) {
            if (camera->showRegressionPerPixel) {
                trace(QStringLiteral("w: acup reg"));
                over(*regression, classes, currentClass);
            } else {
                over(*classImage, classes, currentClass);
            }
        } else if (!camera->applyClassifier || !camera->classifierReady) {
            trace(QStringLiteral("w: acup im"));
            plain(*rawImage);
        } else if (camera->objectSegmentationOn && camera->objectSegmentationAvailable) {
            trace(QStringLiteral("w: acup ob"));
            over(*objectsImage, objectNames, 0);
        } else {
            trace(QStringLiteral("w: acup pix"));
            over(*classImage, classes, currentClass);
        }
    }
    trace(QStringLiteral("w: acup 2"));
    if (!camera->isSnapshot)
        if (auto *frame = bench.findKnown<VexaLineScanFrameWidget>(QStringLiteral("frameWidget")))
            frame->updateImageFromAcquisition(false);
    // The session statistics follow the frames the view shows.
    if (auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget")))
        if (session->isSessionStarted())
            session->updateStats();
}

void VexaLiveActions::updateAcquisitionObjectColorTable()
{
    VexaAcquisition *camera = currentAcquisition;
    VexaWorkbench &bench = workbench();
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    // Needs an open device and a valid live view size. The start sets that size before it calls
    // this.
    if (!camera || acquisitionState <= 0 || !image || !image->viewSize.isValid() || !objectsImage)
        return;
    auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    // A running regression session keeps the colour table it has.
    if (session && session->isSessionStarted() && session->isRegressionSession())
        return;
    const VexaProject *project = bench.project();
    // True when the pixels stand for single objects, or when regression is shown per pixel; each
    // index then gets its own colour. Otherwise the classifier's colours are used.
    const bool oneByOne = (camera->classifierReady && camera->objectSegmentationAvailable &&
                           camera->objectSegmentationOn && camera->segmenter && camera->segmenter->objMask != 2) ||
                          (camera->visualizeRegressionOutput && camera->showRegressionPerPixel);
    if (oneByOne) {
        QVector<QRgb> table(256);
        table[0] = qRgba(0, 0, 0, views ? views->backgroundAlpha : 63);
        const int alpha = views ? views->foregroundAlpha : 255;
        QRandomGenerator random(project ? project->randomSeed : 42u);
        // Maps 32 random bits to 1 to 254: the product shifted by 32 gives 0 to 253, and 1 is
        // added. A draw of 2147483648 gives 127 and so 128. Neither 0 nor 255 can occur.
        auto channel = [&random]() { return int((quint64(random.generate()) * 254u) >> 32) + 1; };
        for (int i = 1; i < 256; ++i) {
            // Three separate statements fix the order of the draws. As arguments of one call their
            // order would be left to the compiler, and the same seed could give other colours.
            const int b = channel();
            const int g = channel();
            const int r = channel();
            table[i] = qRgba(r, g, b, alpha);
        }
        objectsImage->setColorTable(table);
    } else if (project && project->classifier && !project->classifier->decisionColors.isEmpty()) {
        objectsImage->setColorTable(project->classifier->decisionColors);
    }
    if (views)
        views->updateAlphaSlidersAndValues();
}

void VexaLiveActions::updateOperatorView()
{
    if (!vexaModeHas(modeWord(), VexaMode::OperatorView))
        return;
    VexaWorkbench &bench = workbench();
    VexaAcquisition *camera = currentAcquisition;
    const int h = camera ? camera->liveLines : 500;
    // Without a camera both sides are 500; a camera that does not know its width yet gets a
    // square.
    const int w = camera ? (camera->width < 1 ? h : camera->width) : 500;
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    auto *session = bench.findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
    if (image && !(session && session->isSessionStarted())) {
        // Clears the view only while no session is started, so a running session keeps its
        // picture. The blank image has double height when a live view size is set, like the live
        // images themselves.
        image->setPointAnnCount(0);
        image->setImage(m_display->blank(QSize(w, image->viewSize.isValid() ? 2 * h : h)));
    }
    if (QAction *camera = bench.action(QStringLiteral("actionModeCamera"))) {
        // The button only reflects whether a device is open; without the blocker setting it could
        // run its slot.
        const QSignalBlocker blocker(camera);
        camera->setChecked(acquisitionState > 0);
    }
    // The docks have their final sizes only once the mode change has been laid out.
    QPointer<QWidget> window = bench.dialogParent();
    QTimer::singleShot(0, this, [this, window, h, w]() {
        if (window)
            fitOperatorLayout(*window, h, w);
    });
}

namespace {

QSplitter *splitterHolding(QWidget *widget)
{
    // Climbs the parents to the nearest splitter. A null widget, or one outside any splitter,
    // gives null, which callers take as nothing to adjust.
    for (QWidget *p = widget ? widget->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *splitter = qobject_cast<QSplitter *>(p))
            return splitter;
    return nullptr;
}

} // namespace

void VexaLiveActions::fitOperatorLayout(QWidget &window, int h, int w)
{
    VexaWorkbench &bench = workbench();
    auto *image = bench.findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    QSplitter *imageSplitter = splitterHolding(image);
    if (!image || !imageSplitter || h < 1 || w < 1)
        return;
    // Painting is off until the last line so that the intermediate sizes do not flicker. No return
    // may be added in between, or the window would stay frozen.
    window.setUpdatesEnabled(false);
    // Scales the picture so that its h rows fill the splitter: with a height of 1002 and 500 rows
    // the scale is 2.
    image->setScale(double(imageSplitter->height() - 2) / h);
    auto *session = bench.findKnown<QWidget>(QStringLiteral("sessionWidget"));
    if (QSplitter *splitter = splitterHolding(session)) {
        // The picture takes its width at the scale just set and the session panel gets the rest.
        // In a splitter 1600 wide with a handle of 5, a picture of 1100 leaves 493.
        int a = image->width();
        int rest = splitter->width() - 2 - a - splitter->handleWidth();
        // The panel's own hint, or that of the dock area that carries it in the splitter when the panel has none.
        QWidget *area = session;
        while (area->parentWidget() && area->parentWidget() != splitter)
            area = area->parentWidget();
        const int least = std::max(session->minimumSizeHint().width(), area->minimumSizeHint().width());
        // The panel's minimum wins over the picture. If it needs 600 where 493 are left, it gets
        // 602, the picture 991, and the scale is then set by the width instead of the height.
        const bool narrowed = rest < least;
        if (narrowed) {
            rest = least + 2;
            a = splitter->width() - 2 - rest - splitter->handleWidth();
            image->setScale(double(a) / w);
        }
        QList<int> sizes = splitter->sizes();
        // Only the first two visible panes are changed, the picture and then the panel; a pane of
        // size 0 is hidden and stays so. Sizes 0, 800, 800 become 0, a, rest.
        int replaced = 0;
        for (int &size : sizes)
            if (size > 0 && replaced < 2)
                size = replaced++ == 0 ? a : rest;
        splitter->setSizes(sizes);
        QWidget *log = nullptr;
        for (QWidget *child : window.findChildren<QWidget *>())
            if (child->inherits("VexaLogWidget"))
                log = child;
        QSplitter *output = splitterHolding(log);
        if (narrowed && output) {
            // A narrowed picture is also lower, and the height gained goes to the log, up to a
            // quarter of the whole. With a total of 1000, a picture of 600 and a handle of 5, 393
            // are left and the log is given 250.
            const int total = output->height();
            output->setSizes(
                {image->height(), std::min(total - image->height() - output->handleWidth() - 2, total / 4)});
        }
    }
    window.setUpdatesEnabled(true);
}

// ---- still to come with their own work

void VexaLiveActions::on_actionAcqScanView_toggled(bool checked)
{
    // Also called with true at the end of initialising although nothing was toggled, so
    // setScanView has to cope with being told the same value again.
    m_scan->setScanView(checked);
}

void VexaLiveActions::on_actionCompressScans_triggered()
{
    m_compression->enter();
}

void VexaLiveActions::on_actionExitCompressionMode_triggered()
{
    m_compression->exit();
}

void VexaLiveActions::addScanInMemory()
{
    m_scan->add();
}

void VexaLiveActions::removeScanInMemory()
{
    // The same removal is done when the device is closed, except during the compression review.
    m_scan->remove();
}

void VexaLiveActions::recordingToMemoryStarting()
{
    m_scan->recordingToMemoryStarting();
}

void VexaLiveActions::scanMaxFramesChanged(int maxFrames)
{
    m_scan->maxFramesChanged(maxFrames);
}

void VexaLiveActions::compressionChanged(bool compress)
{
    m_scan->compressionChanged(compress);
}

void VexaLiveActions::updateMemoryScanMask(bool painted, bool setObjects)
{
    m_scan->updateMask(painted, setObjects);
}

void VexaLiveActions::updateMemoryScanImage()
{
    // Draws from the scan already held, as cameraMode does when it changes between raw and
    // corrected; nothing is recorded.
    m_scan->draw();
}
