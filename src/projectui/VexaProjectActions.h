#pragma once

#include "workbench/VexaActions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QPoint;
class QSettings;
class QUrl;
class VexaAcquisition;
class VexaProjectDialog;
class VexaRandomSeedDialog;
class VexaImageCubertCU3;
class VexaProject;
class VexaSpectralCube;
class VexaViewActions;

// The window's project, image and annotation actions, and what they keep between actions: the compute
// device of the current project, the start-up arguments the first action reads, and the project settings.
class VexaProjectActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaProjectActions(VexaWorkbench &workbench, QObject *parent = nullptr);

    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;
    // The one place where the window's project is created, opened or replaced: hands it to the workbench and
    // selects the compute backend and device it names (the CPU when that fails, with a message).
    void replaceProject(VexaProject *newProject);

    // Program path, then the positional arguments.
    QStringList executableArguments;
    int computeDevice = 0x10000;
    int maxCacheSizeMB = 3000;
    bool useNativeDirSelection = true;
    bool listCUDADevices = true;
    bool listOpenCLDevices = true;
    double testImageFraction = 0.1;
    int selectedImageCount = 0;
    bool preloadSpectralCube = false;
    // The view actions, which make an image current; set by the window.
    VexaViewActions *views = nullptr;

    // Refills the class list and the image list from the project, then selects the first class and image.
    void fillFromProject();

    // ---- new projects and the start-up image (VexaProjectActions_new.cpp)
    // Runs the new-project dialog, then builds the project chosen there or hands the recent project picked to the
    // open action; false when the dialog was cancelled or the chosen backend is unknown (the program then ends).
    bool createProject(bool okOnly);
    // Files and list files dropped on the window, added to the project in their order.
    void dropFiles(const QList<QUrl> &urls);
    // The seed dialog's choices reach whichever project is current.
    void bindRandomSeedDialog(VexaRandomSeedDialog *dialog);
    // The camera the window works with, which lies above these actions (null: none); set by the window.
    std::function<VexaAcquisition *()> currentAcquisition;
    // The top-level data directory of the last new project.
    QString dataPath;

signals:
    void MatlabVarNameSet(QString varName, QString wavelengthVarName);

public slots:
    // The window's slots of the same names forward here.
    void on_actionFileNewProject_triggered();
    void on_actionFileOpenProject_triggered();
    void on_actionFileSaveProject_triggered();
    void on_actionFileSaveProjectAs_triggered();
    void on_actionFileSetDataDir_triggered();
    void on_actionFileAddImages_triggered();
    void on_actionFileRemoveImages_triggered();
    void on_actionSelectWhiteReference_triggered();
    void on_actionRevealImageInExplorer_triggered();
    void on_actionFileQuit_triggered();
    void on_actionRotateRight_triggered();
    void on_actionRotateLeft_triggered();
    void on_actionCropMode_toggled(bool);
    void on_actionCropCube_triggered();
    void on_actionUncropCube_triggered();
    void on_actionEditImageName_triggered();
    void on_actionSetImageAsTest_triggered();
    void on_actionFlagImageAsTraining_triggered();
    void on_actionFlagImageAsTest_triggered();
    void on_actionFlagPercImagesAsTesting_triggered();
    void on_actionSetFlagsByRegex_triggered();
    void on_actionRandomSeed_triggered(bool);
    void on_actionImportLabelImage_triggered();
    void on_actionEnableMultipleDirectorySelection_toggled(bool);
    void on_actionCreateWhiteReference_triggered();
    void on_actionCleanImage_triggered();
    void on_createProjectAddImage();
    void updateRecentProjects(bool forceLoad = false);
    void clearRecentProjects();
    void imageSelectionChanged();
    void imageChanged();
    void showImagesContextMenu(const QPoint &pos);
    void flagImagesAsTest(QStringList names);
    void flagImagesAsInvalid(QStringList names);
    void unflagImagesAsInvalid();
    void loadProjectFromFile(QString fileName);
    void setDataDir(QString dir);
    void askMatlabVarName(QString fileName);
    void cubertCU3_fillMetaData(QString dataDir, VexaImageCubertCU3 *image);
    void cubertCU3_loadSpectralCube(QString dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube);

private:
    // New projects (VexaProjectActions_new.cpp).
    void listComputeDevices(VexaProjectDialog &dialog);
    QObject *projectOwner() const;
    void updateSetSource(const QString &name);
    void reportUnknownBackend();
    void cubertCU3_request(const QString &dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube);
    bool quitRequested = false;
    bool lastCreateSucceeded = false;
    bool recentHandedOver = false;
};
