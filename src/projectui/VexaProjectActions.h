#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"
#include "workbench/VexaPeer.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QAction;
class QColor;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;
class QSettings;
class VexaAcquisition;
class VexaImageWidget;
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
    // The last fraction entered for random test images.
    float testImageFraction = 0.1f;
    int selectedImageCount = 0;
    bool preloadSpectralCube = false;
    // The view actions, which make an image current; set by the window.
    VexaPeer<VexaViewActions> views{this, "views"};
    // What these actions need of the window shell, the camera side and the model panels, which lie above them:
    // the mode word, the acquisition state (-1 none, 0 closed, 1 open, 2 acquiring, 3 draining) and whether a
    // cross-validation session runs. Unset: images mode, no camera, no session.
    VexaHook<int()> modeWord{this, "modeWord"};
    VexaHook<int()> acquisitionState{this, "acquisitionState"};
    VexaHook<bool()> crossValidationActive{this, "crossValidationActive"};
    // What the model panels above these actions take from the image list; unset: nothing follows it. Outside a
    // cross-validation session every selection change hands over the selected images' names in selection order;
    // a selection of exactly one image is reported once that image is current; removing images empties the
    // panels that list them.
    VexaHook<void(const QStringList &names)> crossValidationFeed{this, "crossValidationFeed"};
    VexaHook<void()> singleImageSelected{this, "singleImageSelected"};
    VexaHook<void()> imagesRemoved{this, "imagesRemoved"};
    // One row of the class list, drawn by the class actions above; unset: a plain item with name and colour.
    VexaHook<void(QListWidget *list, const QString &name, const QColor &color)> addClassItem{this, "addClassItem"};
    // Ends the event loop; unset: the application's quit.
    VexaHook<void()> quit{this, "quit"};
    // After a project is opened: with a sign-in required and nobody signed in, the sign-in, and the end of the
    // program when it is refused. Unset: no sign-in is required.
    VexaHook<void()> enforceSignIn{this, "enforceSignIn"};

    // Absolute path of the project file; null for a project never saved or opened.
    QString projectPath;
    // Set by a request to open a named file; while set, a named project file that does not exist is reported.
    bool openRequested = false;
    // Absolute paths, most recent first, at most ten.
    QStringList recentProjects;
    QList<QAction *> recentActions;
    // The rows selected at the last selection change outside a cross-validation session; the flags sent by the
    // cross-validation panel apply to these.
    QList<QPersistentModelIndex> savedImageSelection;

    // Refills the class list and the image list from the project, then selects the first class and image.
    void fillFromProject();
    // Before the current project is dropped: a modified project is offered for saving. False when the user
    // cancels, or chose to save and the save failed; the project must then stay.
    bool offerToSaveModifiedProject();
    // Writes the project to projectPath; false (the project stays modified) after a message on failure.
    bool writeProject(bool modelsOnly);

    // Images: one item per name at the end of the list; one image by name (0, or -1 after a message); the image
    // names for dropped files and folders; a second chance at the data directory after a load failed.
    void addImageToList(QString imageName);
    int addImageToProject(QString imageName);
    QStringList getListOfScanFilenames(QList<QUrl> &urlList);
    bool handleImageLoadingError();
    // A white or dark reference scan of a Headwall or own-format project, which is never an image itself.
    static bool isReferenceFile(int formatId, const QString &path);
    // -1 without a selected row (outputs untouched), else 0.
    int getStateOfSelectedImages(bool *outAllTraining, bool *outAllTesting, bool *outMixedSelection,
                                 bool *outSomeCrossValidation);
    // The test flag of the image at row, in its list item and in the project.
    void setImageTestFlag(int row, bool test);
    // The image list's context menu for the present selection, owned by the caller.
    QMenu *createImagesContextMenu();
    // The crop rectangle that crop mode starts with: the visible part of the image, a tenth of each side in.
    QRect defaultCropRect() const;
    // The list item of the image at row brought in line with the project: name, flags, samples.
    void refreshImageItem(int row);

    // ---- new projects and the start-up image (VexaProjectActions_new.cpp)
    // Runs the new-project dialog, then builds the project chosen there or hands the recent project picked to the
    // open action; false when the dialog was cancelled or the chosen backend is unknown (the program then ends).
    bool createProject(bool okOnly);
    // Files and list files dropped on the window, added to the project in their order.
    void dropFiles(const QList<QUrl> &urls);
    // The seed dialog's choices reach whichever project is current.
    void bindRandomSeedDialog(VexaRandomSeedDialog *dialog);
    // The camera the window works with, which lies above these actions (null: none); set by the window.
    VexaHook<VexaAcquisition *()> currentAcquisition{this, "currentAcquisition"};
    // Ends a running live session as the session panel's Stop does, which lies above these actions: its end, its
    // frame count and the objects it still holds are stored. Unset: no session runs.
    VexaHook<void()> endSession{this, "endSession"};
    // Whether a live session is started (unset: none is).
    VexaHook<bool()> sessionStarted{this, "sessionStarted"};
    // What replaces the project or the camera or ends the program runs inside the camera's loop while the camera
    // acquires: a running session is ended while the camera still runs, so that its end and frame count are those
    // the panel's Stop would store, then the recording is stopped and kept and the loop ended, and the camera lets
    // go of the project's models.
    void stopLiveWork();
    // Before the question of Open or New project: the camera stops, and a recording stopped with it adds its scan to
    // the project that can still be saved. A session on the camera stays started, as after a recording's stop, and
    // the camera keeps the models: a Cancel leaves the session to go on once the camera runs again.
    void stopCameraBeforeAsking();
    // Before the question of Quit and the close box: only a running recording stops, and the log says why, so that
    // its scan is in the project asked about. The session and the camera end only once the answer is to quit.
    void stopRecordingBeforeQuitting();
    // The top-level data directory of the last new project.
    QString dataPath;

signals:
    void MatlabVarNameSet(QString varName, QString wavelengthVarName);

private:
    QListWidget *imageList() const;
    VexaImageWidget *imageView() const;
    // The window's slot of that signature ("name()", "name(bool)" with its argument), when the window has it: the
    // camera, server and model-panel work lies above these actions.
    bool callWindow(const char *slot, QGenericArgument argument = QGenericArgument()) const;
    // The open camera may only change its spatial window while the project holds images.
    void lockCameraSpectralRegion();
    void openRecentProject(const QString &path);
    void quitApplication();
    // The connections of a project to the log, the progress, the image list and the image view; each exists once.
    void connectProject(VexaProject *project);
    void addToRecentProjects(const QString &path);
    void keepCurrentLabelEdits();
    // The frame view takes the geometry of the current cube after a cut or its undoing.
    void showCurrentCubeGeometry();
    void afterImagesAdded(int imagesBefore, int rowToSelect);
    void flagSelected(int how);
    // The flag of role, for every row of the saved selection: set exactly for the images named.
    void flagSavedSelection(const QStringList &names, int role, int (VexaProject::*setFlag)(int, bool));
    void repaintImageList();
    void estimateTestConfmat();
    void rotateSelected(bool clockwise);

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
};
