#pragma once

#include "workbench/VexaActions.h"

#include <QString>
#include <QStringList>

class QPoint;
class QSettings;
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
    // Until the new-project dialog exists, a project of the type used last (the own format when none) stands in.
    void createPlaceholderProject();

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
};
