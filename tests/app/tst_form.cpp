// The form of the main window as its object names, texts, shortcuts, states, menus and handler slots.

#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"

#include "support/ProgramMain.h"
#include "support/SettingsHome.h"

#include <QActionGroup>
#include <QApplication>
#include <QHash>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

namespace {

// Checks a running main window against tables of what its actions, menus, tool bars and action
// groups should look like. The data methods turn table rows into Qt Test data rows, and the
// matching test methods look the objects up by name and compare them. Two forms are examined: the
// window after its constructor and action rule have run, and a bare form straight from setupUi, so
// the flags can tell which stage sets a state. Both are built once and shared. The tests run in
// declaration order, which matters because connectedByName() breaks connections while checking
// them.
enum RowFlag : unsigned {
    // Each flag has its own bit, so a row can combine them with |. Checkable | Checked is 1 + 2 =
    // 3, and actions() tests the bits one by one. Checkable is compared in the finished window
    // only.
    Checkable = 1u << 0,
    // Expected in both forms: the description sets the check mark and the window still has it
    // after start-up. No flag stands for a check mark that start-up clears, so such a change would
    // need a new flag and a new term in actions().
    Checked = 1u << 1,
    // Hidden already in the form's description. Qt disables an action that is made invisible, so
    // this flag alone implies "not enabled" in the window and in the bare form, and a row need not
    // add Disabled for that.
    Hidden = 1u << 2,
    // Switched off in the form's description, so it is expected in the bare form as well as in the
    // window. An action that is enabled in the description and switched off only when the action
    // rule runs takes RuleOff instead.
    Disabled = 1u << 3,
    // The shortcut context must be Qt::ApplicationShortcut. Without this flag the test demands
    // Qt::WindowShortcut, so leaving it out is a statement too and not an unchecked value.
    AppShortcut = 1u << 4,
    // The row still names the menu the action was in. The flag turns the membership check round,
    // so the test fails if the action is found there again.
    Removed = 1u << 5,       // taken out of its menu at start-up
    // Differs from Hidden in the bare form, where the action must still be visible and enabled.
    // Only the finished window is expected to hide it.
    HiddenAtStart = 1u << 6, // hidden by the constructor
    // The icon must yield an image. Without this flag the action must have no icon at all, except
    // for the two camera buttons that actions() exempts.
    HasIcon = 1u << 7,
    // NoMenuIcon and MenuIcon form a three-way choice: must not show, must show, or not checked
    // when neither is set. A row should carry at most one of them, because MenuIcon decides the
    // expected value when both are present.
    NoMenuIcon = 1u << 8,
    MenuIcon = 1u << 9,
    // Works with ContextShortcut as the icon pair above does. With neither flag set the property
    // is not compared, and with both set ContextShortcut would win.
    NoContextShortcut = 1u << 10,
    ContextShortcut = 1u << 11,
    // What the window's action rule makes of the form's state when it first runs, in a window without a project:
    RuleOff = 1u << 12,     // switched off
    // Counts as invisible in the window but not in the bare form, which knows nothing of the rule.
    // The expected "not enabled" follows from the invisibility, so RuleOff is not needed beside
    // it.
    RuleHidden = 1u << 13,  // hidden (and with it disabled)
    // Expected checked in the window and unchecked in the bare form. A row that used Checked
    // instead would fail on the bare form.
    RuleChecked = 1u << 14, // checked
};

// One expected action. The members point at string literals, so nothing is owned or freed. They
// must not be null, since the tests read the first character or build strings from them; an empty
// string stands for "none" or "not checked", depending on the field.
struct ActionRow {
    // Object name, used for the lookup in both forms and as the label of the data row. It has to
    // match the form's spelling exactly, however odd that spelling is.
    const char *name;
    // Compared literally, including the & that marks the mnemonic and any trailing dots, so a
    // change of wording in the form needs the same change here.
    const char *text;
    // Portable key text such as "Ctrl+Shift+S". An empty string is a checked value: it parses to
    // an empty key sequence, and the action must then have no shortcut.
    const char *shortcut;
    const char *menus; // comma-separated object names of the menus that hold the action
    // A combination of RowFlag bits. Zero means a plain action: visible, enabled, not checkable,
    // without an icon and with a window-wide shortcut context.
    unsigned flags;
    // Empty means not checked. Qt derives an icon text from the action's text when none is set, so
    // a row lists one only where a particular value matters.
    const char *iconText;
    // Empty means not checked, for the same reason as the icon text: Qt falls back to a tool tip
    // made from the action's text.
    const char *tip;
    const char *handlers; // semicolon-separated slot signatures connected by name
};

// The single source for actions(), connectedByName() and shortcutsParseAndAreUnique(). The tests
// look only at the actions listed here, so a new action needs its own row. Names must stay unique
// because they label the data rows. The order also counts in one place: the three owners of the
// Space key are compared in table order.
const ActionRow actionRows[] = {
    {"actionFileNewProject", "&New project", "", "menu_File", 0, "", "", "on_actionFileNewProject_triggered()"},
    {"actionFileOpenProject", "&Open project", "Ctrl+O", "menu_File", 0, "", "",
     "on_actionFileOpenProject_triggered()"},
    {"actionFileSaveProject", "Save project", "Ctrl+S", "menu_File", RuleOff, "", "",
     "on_actionFileSaveProject_triggered()"},
    {"actionFileSaveProjectAs", "Save project &As ...", "Ctrl+Shift+S", "menu_File", RuleOff, "", "",
     "on_actionFileSaveProjectAs_triggered()"},
    {"actionFileSetDataDir", "Set project data directory ...", "", "menu_File", 0, "", "",
     "on_actionFileSetDataDir_triggered()"},
    {"actionFileAddImages", "Add images to project ...", "", "menu_File", 0, "", "",
     "on_actionFileAddImages_triggered()"},
    {"actionFileRemoveImages", "Remove images ...", "", "menu_File", RuleOff, "", "",
     "on_actionFileRemoveImages_triggered()"},
    {"actionSelectWhiteReference", "Select white reference", "", "menu_File", Hidden, "", "",
     "on_actionSelectWhiteReference_triggered()"},
    {"actionRevealImageInExplorer", "Show in Explorer", "", "menu_File", 0, "",
     "Show image or data directory in Explorer", "on_actionRevealImageInExplorer_triggered()"},
    {"actionFileQuit", "&Quit", "", "menu_File", 0, "", "", "on_actionFileQuit_triggered()"},
    {"actionClearRecentProjects", "Clear recent projects", "", "menuRecentProjects", 0, "", "", ""},
    {"actionExportResults", "Export per-image results to Excel", "", "menuExport", RuleOff, "", "",
     "on_actionExportResults_triggered()"},
    {"actionExportObjectResults", "Export object results to Excel", "", "menuExport", RuleOff, "", "",
     "on_actionExportObjectResults_triggered()"},
    {"actionExportRegResults", "Export regression results to Excel", "", "menuExport", RuleOff, "", "",
     "on_actionExportRegResults_triggered()"},
    {"actionExportVisualization", "Export visualization ...", "", "menuExport", RuleOff, "",
     "Export visualization into PNG files. You may use Ctr/Shift to select multiple images.",
     "on_actionExportVisualization_triggered()"},
    {"actionExportObjectVisualization", "Export object visualization ...", "", "menuExport,menuView", Hidden, "", "",
     ""},
    {"actionClassExportData", "Export labeled data to Matlab", "", "menuExport", RuleOff, "", "",
     "on_actionClassExportData_triggered()"},
    {"actionExportLabelImages", "Export label images", "", "menuExport", RuleOff, "", "",
     "on_actionExportLabelImages_triggered()"},
    {"actionExportENVICubes", "Export ENVI cubes", "", "menuExport", RuleOff, "", "",
     "on_actionExportENVICubes_triggered()"},
    {"actionExportENVICube_convertBIL_u16", "Export ENVI cube (convert to BIL uint16)", "", "menuExport", RuleOff, "",
     "", "on_actionExportENVICube_convertBIL_u16_triggered()"},
    {"actionExportCube", "Export cube to Matlab", "", "menuExport", RuleOff, "", "", "on_actionExportCube_triggered()"},
    {"actionExportRegImages", "Export regression images (per-pixel)", "", "menuExport", RuleOff, "", "",
     "on_actionExportRegImages_triggered()"},
    {"actionExportVisFloatImage", "Export visualization (float image)", "", "menuExport", RuleOff, "", "",
     "on_actionExportVisFloatImage_triggered()"},
    {"actionExportObjectLabels", "Export regions", "", "menuExport", RuleOff, "", "Export region definition to Excel",
     "on_actionExportObjectLabels_triggered()"},
    {"actionExportObjRep", "Export region features to Excel", "", "menuExport", RuleOff, "",
     "Export features extracted from objects or regions to Excel", "on_actionExportObjRep_triggered()"},
    {"actionExportObjRepXML", "Export region features to XML", "", "menuExport", RuleOff, "", "",
     "on_actionExportObjRepXML_triggered()"},
    {"actionExportBinnedENVICubes", "Export binned ENVI cube (BIP float)", "", "menuExport", RuleOff, "", "",
     "on_actionExportBinnedENVICubes_triggered()"},
    {"actionExportPreprocessedCube", "Export preprocessed cube", "", "menuExport", RuleOff, "", "",
     "on_actionExportPreprocessedCube_triggered()"},
    {"actionExportToVantelorFormat", "Export images to Vantelor format", "", "menuExport", Hidden, "", "",
     "on_actionExportToVantelorFormat_triggered()"},
    {"actionExportSpecimToVantelorFormat", "Export Specim format to Vantelor format", "", "menuExport", Hidden, "", "",
     "on_actionExportSpecimToVantelorFormat_triggered()"},
    {"actionExportRegionsAsCubes", "Export regions as cubes", "", "menuExport", RuleOff, "", "",
     "on_actionExportRegionsAsCubes_triggered()"},
    {"actionExportImagesAndProjectInROI", "Export images and project in ROI", "", "menuExport", Removed | RuleHidden,
     "", "", "on_actionExportImagesAndProjectInROI_triggered()"},
    {"actionPerspectiveDefault", "Default", "", "menuPerspectives", 0, "", "",
     "on_actionPerspectiveDefault_triggered()"},
    {"actionPerspectiveAcquisition", "Acquisition", "", "menuPerspectives", 0, "", "",
     "on_actionPerspectiveAcquisition_triggered()"},
    {"actionPerspectiveSpectralIndex", "Spectral Index", "", "menuPerspectives", 0, "", "",
     "on_actionPerspectiveSpectralIndex_triggered()"},
    {"actionPerspectiveClear", "Clear", "", "menuPerspectives", Disabled, "", "",
     "on_actionPerspectiveClear_triggered()"},
    {"actionPerspectiveSave", "Save", "", "menuPerspectives", 0, "", "", "on_actionPerspectiveSave_triggered()"},
    {"actionHelp", "Help", "F1", "menuHelp", 0, "", "", "on_actionHelp_triggered(bool)"},
    {"actionCheckForUpdates", "Check for updates", "", "menuHelp", 0, "", "", "on_actionCheckForUpdates_triggered()"},
    {"actionAbout", "About", "", "menuHelp", 0, "", "", "on_actionAbout_triggered()"},
    {"actionShowMemoryUse", "Show memory use", "Shift+M", "menuHelp", Hidden, "", "",
     "on_actionShowMemoryUse_triggered()"},
    {"actionSignIn", "Sign in", "", "menuOperator", 0, "", "", "on_actionSignIn_triggered()"},
    {"actionSignOut", "Sign out", "", "menuOperator", RuleOff, "", "", "on_actionSignOut_triggered()"},
    {"actionConfigureDatabase", "Database", "", "menuOperator", 0, "", "", "on_actionConfigureDatabase_triggered()"},
    {"actionAddUser", "Add user", "", "menuOperator", 0, "", "", "on_actionAddUser_triggered()"},
    {"actionTestSpeed", "Speed", "", "menuTest", 0, "", "", "on_actionTestSpeed_triggered()"},
    {"actionTestScanRecord", "Scan and record", "", "menuTest", 0, "", "", "on_actionTestScanRecord_triggered()"},
    {"actionGetWorkerParameters", "Get worker parameters", "", "menuTest", 0, "", "",
     "on_actionGetWorkerParameters_triggered()"},
    {"actionTestExportResampledToDeviceGrid", "Export resampled to device", "", "menuTest", 0, "", "",
     "on_actionTestExportResampledToDeviceGrid_triggered()"},
    {"actionExportJoinedCube", "Export joined cube", "", "menuTest", 0, "", "",
     "on_actionExportJoinedCube_triggered()"},
    {"actionExportVNFRawCubes", "Export VNF raw cubes", "", "menuTest", 0, "", "",
     "on_actionExportVNFRawCubes_triggered()"},
    {"actionModeCamera", "Camera", "", "menuView", Checkable | HasIcon | NoMenuIcon | RuleOff, "", "",
     "on_actionModeCamera_toggled(bool)"},
    {"actionModeImages", "Images", "", "menuView", Checkable | Checked | HasIcon | NoMenuIcon, "", "",
     "on_actionModeImages_toggled(bool)"},
    {"actionModeOperator", "Operator", "", "menuView", HasIcon | NoMenuIcon, "", "Operator mode",
     "on_actionModeOperator_triggered()"},
    {"actionViewImagePreview", "Image preview", "Shift+P", "menuView",
     Checkable | Checked | HasIcon | NoMenuIcon | RuleOff, "Preview", "", "on_actionViewImagePreview_triggered()"},
    {"actionViewSpectralCube", "Spectral Cube", "Shift+C", "menuView", Checkable | HasIcon | NoMenuIcon | RuleOff,
     "Cube", "Spectral cube", "on_actionViewSpectralCube_triggered()"},
    {"actionPreviousView", "Previous view", "Shift+Space", "menuView", NoContextShortcut | RuleOff, "", "",
     "on_actionPreviousView_triggered()"},
    {"actionViewLabelsNone", "No labels", "Shift+L", "menuView",
     Checkable | AppShortcut | HasIcon | NoMenuIcon | RuleOff, "", "", "on_actionViewLabelsNone_triggered()"},
    {"actionViewLabels", "Class labels", "L", "menuView",
     Checkable | AppShortcut | HasIcon | NoMenuIcon | NoContextShortcut | RuleOff, "Labels", "Class labels",
     "on_actionViewLabels_triggered()"},
    {"actionViewLabelsDecisions", "Classifier Decisions", "D", "menuView",
     Checkable | AppShortcut | HasIcon | NoMenuIcon | NoContextShortcut | RuleOff, "Decisions", "Classifier decisions",
     "on_actionViewLabelsDecisions_triggered()"},
    {"actionObjects", "Objects", "O", "menuView",
     Checkable | AppShortcut | HasIcon | NoMenuIcon | NoContextShortcut | RuleOff, "", "Find connected objects",
     "on_actionObjects_triggered()"},
    {"actionViewObjectLabels", "Regions", "", "menuView", Checkable | HasIcon | NoMenuIcon | RuleOff, "",
     "Define regions to represent known object or areas", "on_actionViewObjectLabels_triggered()"},
    {"actionViewErrors", "Errors", "E", "menuView",
     Checkable | AppShortcut | HasIcon | NoMenuIcon | NoContextShortcut | RuleOff, "", "View classifier errors",
     "on_actionViewErrors_triggered()"},
    {"actionViewRegression", "Regression", "", "menuView", Checkable | HasIcon | NoMenuIcon | RuleOff, "", "",
     "on_actionViewRegression_triggered()"},
    {"actionViewVisualization", "Visualization", "V", "menuView", Checkable | HasIcon | NoMenuIcon | RuleOff, "", "",
     "on_actionViewVisualization_triggered()"},
    {"actionPreviousLabelLayer", "Previous label layer", "Space", "menuView", ContextShortcut | RuleOff, "", "",
     "on_actionPreviousLabelLayer_triggered()"},
    {"actionViewSpectralPlot", "Spectral plot", "", "menuView", Checkable | Checked | Hidden, "", "Spectral plot (s)",
     "on_actionViewSpectralPlot_toggled(bool)"},
    {"actionViewConfusionMatrix", "Confusion matrix", "", "menuView", Checkable | Checked | Hidden, "", "", ""},
    {"actionFocusConfmatDock", "Focus Confusion matrix", "C", "menuView", 0, "", "",
     "on_actionFocusConfmatDock_triggered()"},
    {"actionFocusSpectralPlot", "Focus Spectral plot", "S", "menuView", 0, "", "",
     "on_actionFocusSpectralPlot_triggered()"},
    {"actionViewNextBand", "Next band", "PgUp", "menuView", 0, "", "", "on_actionViewNextBand_triggered()"},
    {"actionViewPreviousBand", "Previous band", "PgDown", "menuView", 0, "", "",
     "on_actionViewPreviousBand_triggered()"},
    {"actionViewShowMinMaxSpectra", "Show min/max spectra", "", "menuView", Checkable | Checked | RuleOff, "", "",
     "on_actionViewShowMinMaxSpectra_toggled(bool)"},
    {"actionViewSetAlpha", "Set alpha", "", "menuView", HasIcon, "", "", "on_actionViewSetAlpha_triggered()"},
    {"actionSetBrushSize", "Set brush size", "", "menuView", HasIcon, "", "", "on_actionSetBrushSize_triggered()"},
    {"actionViewObjects", "View object dock", "", "menuView", Hidden, "", "View Object dock", ""},
    {"actionViewAcquisition", "View objects", "", "menuView", Checkable | Checked | Hidden, "", "", ""},
    {"actionObjLabRemoveAll", "Remove all object labels in this image", "", "menuView", Hidden, "", "",
     "on_actionObjLabRemoveAll_triggered()"},
    {"actionViewZoomIn", "Zoom in", "+", "menuZoom", HasIcon, "Zoom in", "", "on_actionViewZoomIn_triggered()"},
    {"actionViewZoomOut", "Zoom out", "-", "menuZoom", HasIcon, "Zoom out", "", "on_actionViewZoomOut_triggered()"},
    {"actionViewZoom100", "Zoom 100%", "Ctrl+1", "menuZoom", 0, "", "", "on_actionViewZoom100_triggered()"},
    {"actionViewFullScreen", "Full screen", "F11", "menuZoom", 0, "", "", "on_actionViewFullScreen_triggered()"},
    {"actionViewSaturatedAsWhite", "White", "", "menuShow_saturated_data_as", Checkable, "", "",
     "on_actionViewSaturatedAsWhite_triggered(bool)"},
    {"actionViewSaturatedAsPattern", "Pattern", "", "menuShow_saturated_data_as", Checkable | RuleChecked, "", "",
     "on_actionViewSaturatedAsPattern_triggered(bool)"},
    {"actionRotateRight", "Rotate right", ">", "menuRotate_Preview", HasIcon | RuleOff, "",
     "Rotate image to the right (clockwise)", "on_actionRotateRight_triggered()"},
    {"actionRotateLeft", "Rotate left", "<", "menuRotate_Preview", HasIcon | RuleOff, "",
     "Rotate image to the left (counter-clockwise)", "on_actionRotateLeft_triggered()"},
    {"actionSetMaxDisplayValue", "Set max display value", "", "menuDisplay_range", 0, "", "",
     "on_actionSetMaxDisplayValue_triggered()"},
    {"actionSetMinDisplayValue", "Set min display value", "", "menuDisplay_range", 0, "", "",
     "on_actionSetMinDisplayValue_triggered()"},
    {"actionDisplayAutoStretch", "Auto stretch", "", "menuDisplay_range", Checkable | Checked, "", "",
     "on_actionDisplayAutoStretch_toggled(bool)"},
    {"actionAutoStretchSetLimits", "Set auto stretch limit", "", "menuDisplay_range", 0, "", "",
     "on_actionAutoStretchSetLimits_triggered()"},
    {"actionClassAdd", "New class ...", "Ctrl+N", "menuClasses", 0, "", "", "on_actionClassAdd_triggered()"},
    {"actionClassAddAuto", "New class auto-fill", "N", "menuClasses", 0, "", "", "on_actionClassAddAuto_triggered()"},
    {"actionUndoLastStroke", "Undo label stroke", "Ctrl+Z", "menuClasses", HasIcon | RuleOff, "Undo", "",
     "on_actionUndoLastStroke_triggered()"},
    {"actionRedoLabelStroke", "Redo label stroke", "Ctrl+Shift+Z", "menuClasses", HasIcon | RuleOff, "Redo", "",
     "on_actionRedoLabelStroke_triggered()"},
    {"actionClassEditName", "Edit class name", "", "menuClasses", 0, "", "", "on_actionClassEditName_triggered()"},
    {"actionClassEditColor", "Edit class color", "", "menuClasses", Hidden | Disabled, "", "",
     "on_actionClassEditColor_triggered()"},
    {"actionClassRemove", "Remove class", "Backspace", "menuClasses", NoContextShortcut, "", "",
     "on_actionClassRemove_triggered()"},
    {"actionMergeClassTo", "Merge class to ...", "", "menuClasses", 0, "", "", "on_actionMergeClassTo_triggered()"},
    {"actionClassRandomColor", "Random class color", ".", "menuClasses", NoContextShortcut, "", "",
     "on_actionClassRandomColor_triggered()"},
    {"actionUseThisClass", "Set class as current", "T", "menuClasses", NoContextShortcut | RuleOff, "", "",
     "on_actionUseThisClass_triggered()"},
    {"actionClearCurrentImageLabels", "Clear current image labels", "", "menuClasses", RuleOff, "", "",
     "on_actionClearCurrentImageLabels_triggered()"},
    {"actionViewSetMaxValue", "Set max display value", "", "menuClasses", Hidden, "", "",
     "on_actionViewSetMaxValue_triggered()"},
    {"actionLabelRegionToCurrentClass", "Assign label to current class", "A", "menuClasses",
     NoContextShortcut | RuleOff, "", "", "on_actionLabelRegionToCurrentClass_triggered()"},
    {"actionClassForegroundFlip", "Set class as foreground", "F", "menuClasses", NoContextShortcut | RuleOff, "",
     "Set class as foreground", "on_actionClassForegroundFlip_triggered()"},
    {"actionClassExcludeFromTrainingFlip", "Exclude class from training", "X", "menuClasses",
     NoContextShortcut | RuleOff, "", "", "on_actionClassExcludeFromTrainingFlip_triggered()"},
    {"actionCropMode", "Crop mode", "", "menuClasses", Checkable | HasIcon | RuleOff, "", "",
     "on_actionCropMode_toggled(bool)"},
    {"actionCropCube", "Crop cube", "", "menuClasses", HasIcon | RuleOff, "", "", "on_actionCropCube_triggered()"},
    {"actionUncropCube", "Uncrop cube", "", "menuClasses", Removed | HasIcon | RuleOff, "", "",
     "on_actionUncropCube_triggered()"},
    {"actionExportDataToMatFile", "Export data to .mat file", "", "menuClasses", Hidden | Disabled, "", "", ""},
    {"actionLabelDeadPixels", "Label dead pixels", "", "menuClasses", Hidden | Disabled, "", "",
     "on_actionLabelDeadPixels_triggered()"},
    {"actionHighlightConfmatSamples", "Highlight samples at confmat", "", "menuClasses", Hidden, "", "",
     "on_actionHighlightConfmatSamples_triggered()"},
    {"actionEditImageName", "Edit image name", "", "menuClasses", 0, "", "", "on_actionEditImageName_triggered()"},
    {"actionclass_0", "class 0", "0", "menuSelect_class", AppShortcut, "", "", "on_actionclass_0_triggered()"},
    {"actionclass_1", "class 1", "1", "menuSelect_class", AppShortcut, "", "", "on_actionclass_1_triggered()"},
    {"actionclass_2", "class 2", "2", "menuSelect_class", AppShortcut, "", "", "on_actionclass_2_triggered()"},
    {"actionclass_3", "class 3", "3", "menuSelect_class", AppShortcut, "", "", "on_actionclass_3_triggered()"},
    {"actionclass_4", "class 4", "4", "menuSelect_class", AppShortcut, "", "", "on_actionclass_4_triggered()"},
    {"actionclass_5", "class 5", "5", "menuSelect_class", AppShortcut, "", "", "on_actionclass_5_triggered()"},
    {"actionclass_6", "class 6", "6", "menuSelect_class", AppShortcut, "", "", "on_actionclass_6_triggered()"},
    {"actionclass_7", "class 7", "7", "menuSelect_class", AppShortcut, "", "", "on_actionclass_7_triggered()"},
    {"actionclass_8", "class 8", "8", "menuSelect_class", AppShortcut, "", "", "on_actionclass_8_triggered()"},
    {"actionclass_9", "class 9", "9", "menuSelect_class", AppShortcut, "", "", "on_actionclass_9_triggered()"},
    {"actionSetImageAsTest", "Reverse test image flag", "Ctrl+T", "menuImage_flags", NoContextShortcut | RuleOff, "",
     "Flag image as testing or training", "on_actionSetImageAsTest_triggered()"},
    {"actionFlagImageAsTraining", "Flag images as training", "", "menuImage_flags", RuleOff, "",
     "Flag selected images as training", "on_actionFlagImageAsTraining_triggered()"},
    {"actionFlagImageAsTest", "Flag images as test", "", "menuImage_flags", RuleOff, "", "",
     "on_actionFlagImageAsTest_triggered()"},
    {"actionFlagPercImagesAsTesting", "Flag % of images as testing", "Ctrl+Shift+T", "menuImage_flags", RuleOff, "",
     "Flag percentage of images as testing", "on_actionFlagPercImagesAsTesting_triggered()"},
    {"actionObjLabSetImageAsTemplate", "Set image as region template", "", "menuImage_flags", RuleOff, "",
     "Set image as template for region definition (to apply object feature extraction to new scans)",
     "on_actionObjLabSetImageAsTemplate_triggered()"},
    {"actionSetFlagsByRegex", "Set flags by pattern", "/", "menuImage_flags", 0, "", "",
     "on_actionSetFlagsByRegex_triggered()"},
    {"actionImportObjectLabels", "Import regions", "", "menuRegions", 0, "", "Import region definition from Excel",
     "on_actionImportObjectLabels_triggered()"},
    {"actionRemoveObjectLabels", "Remove all regions", "", "menuRegions", 0, "",
     "Remove all object labels in the selected images", "on_actionRemoveObjectLabels_triggered()"},
    {"actionAddRegionsFromCurrentObjects", "Add regions from current objects", "", "menuRegions", 0, "", "",
     "on_actionAddRegionsFromCurrentObjects_triggered()"},
    {"actionAddRegionsFromTemplate", "Add regions from template", "", "menuRegions", 0, "", "",
     "on_actionAddRegionsFromTemplate_triggered()"},
    {"actionTrainClassifier", "Model search", "M", "menuTrain", HasIcon | RuleOff, "", "Run classifier model search",
     "on_actionTrainClassifier_triggered()"},
    {"actionRetrainClassifier", "Retrain", "R", "menuTrain", HasIcon | RuleOff, "", "Retrain classifier",
     "on_actionRetrainClassifier_triggered()"},
    {"actionReRunExecution", "Re-run execution", "Shift+R", "menuTrain", RuleOff, "", "",
     "on_actionReRunExecution_triggered()"},
    {"actionRejectUnseen", "Show unknown", "U", "menuTrain", Checkable | HasIcon | RuleOff, "",
     "Shown data unseen in training", "on_actionRejectUnseen_toggled(bool)"},
    {"actionOptimizerForeignObjects", "Optimize for foreign object detection", "", "menuTrain", Checkable, "", "",
     "on_actionOptimizerForeignObjects_triggered(bool)"},
    {"actionResetCostMatrix", "Reset classifier", "", "menuTrain", RuleOff, "", "",
     "on_actionResetCostMatrix_triggered()"},
    {"actionRemoveClassifier", "Remove classifier", "", "menuTrain", 0, "", "",
     "on_actionRemoveClassifier_triggered()"},
    {"actionRandomSeed", "Random seed", "", "menuTrain", Checkable | RuleOff, "", "",
     "on_actionRandomSeed_triggered(bool)"},
    {"actionExportDecisionImages", "Export decision images ...", "", "menuTrain", RuleOff, "",
     "Export decisions for images selected in the image list. You may use Ctr/Shift to select multiple images.",
     "on_actionExportDecisionImages_triggered()"},
    {"actionApplyPipelineToObjects", "Process objects", "", "menuTrain", Checkable | Hidden | HasIcon, "", "", ""},
    {"actionObjectsSetMinimumSize", "Set minimum object size", "", "menuTrain", Hidden, "", "", ""},
    {"actionResetBandSelection", "Reset band selection", "", "menuTrain", RuleOff, "", "",
     "on_actionResetBandSelection_triggered()"},
    {"actionClearBandSelection", "Clear band selection", "", "menuTrain", RuleOff, "", "",
     "on_actionClearBandSelection_triggered()"},
    {"actionSetMaxValidValue", "Set max validation value", "", "menuTrain", 0, "", "",
     "on_actionSetMaxValidValue_triggered()"},
    {"actionCopySpectralPlotToClipboard", "Spectral plot as image", "", "menuTrain", RuleOff, "", "",
     "on_actionCopySpectralPlotToClipboard_triggered()"},
    {"actionExportClassifierToMat", "Export Classifier to Mat", "", "menuTrain", Hidden, "", "", ""},
    {"actionROC", "ROC", "", "menuTrain", Hidden, "", "", ""},
    {"actionConfmatRedraw", "Confmat redraw", "", "menuTrain", Hidden, "", "", ""},
    {"actionClassifierPreprocessing", "Classifier preprocessing", "", "menuTrain", RuleOff, "", "",
     "on_actionClassifierPreprocessing_triggered()"},
    {"actionSegment", "Segment objects", "Ctrl+Alt+S", "menuTrain", Hidden, "", "", ""},
    {"actionDisplayBandSubset", "Display band subset", "", "menuTrain", Hidden, "", "", ""},
    {"actionEstimateTestConfmat", "Estimate test confmat", "", "menuTrain", Hidden, "", "",
     "on_actionEstimateTestConfmat_triggered()"},
    {"actionLoadModelPipeline", "Load object pipeline", "", "menuTrain", Hidden | HasIcon, "",
     "Load .vpl object pipeline (exported from Vantelor Toolbox)", ""},
    {"actionApplyPipeline", "Apply pipeline", "", "menuTrain", Hidden, "", "", ""},
    {"actionObjectConfmat", "Object confusion matrix", "", "menuTrain", RuleOff, "", "",
     "on_actionObjectConfmat_triggered()"},
    {"actioDevModelInfo", "Model info", "", "", Hidden, "", "", ""},
    {"actionDevModelSet", "Model set", "", "menuTrain", Hidden, "", "", ""},
    {"actionImportDecisions", "Import decisions", "", "menuTrain", Hidden, "", "",
     "on_actionImportDecisions_triggered()"},
    {"actionImportLabelImage", "Import label image", "", "menuTrain", RuleOff, "", "",
     "on_actionImportLabelImage_triggered()"},
    {"actionClfManualModel", "Manual model", "", "menuTrain", Hidden, "", "", "on_actionClfManualModel_triggered()"},
    {"actionExportForVantelorVexaRuntime", "Vantelor Vexa Runtime (single precision)", "", "menuExport_classifier",
     RuleOff, "", "", "on_actionExportForVantelorVexaRuntime_triggered()"},
    {"actionExport54PipelineSinglePrecision", "Vantelor Runtime 5.4 (single precision)", "", "menuExport_classifier",
     RuleOff, "", "", "on_actionExport54PipelineSinglePrecision_triggered()"},
    {"actionExport54PipelineDoublePrecision", "Vantelor Runtime 5.4 (double precision)", "", "menuExport_classifier",
     RuleOff, "", "", "on_actionExport54PipelineDoublePrecision_triggered()"},
    {"actionExport52PipelineDoublePrecision", "Vantelor Runtime <=5.2 (double prec)", "", "menuExport_classifier",
     RuleOff, "", "Double precision (Vantelor Runtime <=5.3)", "on_actionExport52PipelineDoublePrecision_triggered()"},
    {"actionExportAsCubertVexaPlugin", "Cubert plugin (Vantelor Vexa Runtime)", "", "menuExport_classifier", RuleOff,
     "", "", "on_actionExportAsCubertVexaPlugin_triggered()"},
    {"actionExportAsCubertPlugin", "Cubert plugin (Vantelor Runtime)", "", "menuExport_classifier", RuleOff, "", "",
     "on_actionExportAsCubertPlugin_triggered()"},
    {"actionShowNormalizedConfmat", "Show normalized confmat", "Shift+N", "menuConfusion_matrix", Checkable | Checked,
     "", "", "on_actionShowNormalizedConfmat_toggled(bool)"},
    {"actionShowTestConfmatNormalized", "Show normalized test confmat", "", "menuConfusion_matrix",
     Checkable | Checked | MenuIcon, "", "", "on_actionShowTestConfmatNormalized_toggled(bool)"},
    {"actionShowImageConfmatNormalized", "Show normalized image confmat", "", "menuConfusion_matrix",
     Checkable | Checked, "", "", "on_actionShowImageConfmatNormalized_toggled(bool)"},
    {"actionCopyConfmatToClipboard", "Copy to clipboard as image", "", "menuConfusion_matrix", 0, "",
     "Copy confusion matrix to clipboard as image", "on_actionCopyConfmatToClipboard_triggered()"},
    {"actionCopyConfmatToClipboardAsText", "Copy to clipboard as text", "", "menuConfusion_matrix", 0, "", "",
     "on_actionCopyConfmatToClipboardAsText_triggered()"},
    {"actionConfmatClearAllConstraints", "Clear all constraints", "", "menuConfusion_matrix", 0, "", "",
     "on_actionConfmatClearAllConstraints_triggered()"},
    {"actionConfmatConstrainEnableFlip", "Disable constrain", "", "menuConfusion_matrix", 0, "", "",
     "on_actionConfmatConstrainEnableFlip_triggered()"},
    {"actionConfmatDisableAllConstraints", "Disable all constraints", "", "menuConfusion_matrix", 0, "", "",
     "on_actionConfmatDisableAllConstraints_triggered()"},
    {"actionConfmatNextSolution", "Next confmat solution", "]", "menuConfusion_matrix", 0, "", "",
     "on_actionConfmatNextSolution_triggered()"},
    {"actionConfmatPrevSolution", "Prev confmat solution", "[", "menuConfusion_matrix", 0, "", "",
     "on_actionConfmatPrevSolution_triggered()"},
    {"actionConfmatIncreaseSize", "Confmat increase size", "Ctrl++", "menuConfusion_matrix", NoContextShortcut, "", "",
     "on_actionConfmatIncreaseSize_triggered()"},
    {"actionConfmatDecreaseSize", "Confmat decrease size", "Ctrl+-", "menuConfusion_matrix", NoContextShortcut, "", "",
     "on_actionConfmatDecreaseSize_triggered()"},
    {"actionConfmatDark", "Dark background", "", "menuConfusion_matrix", Checkable | Checked, "", "",
     "on_actionConfmatDark_toggled(bool)"},
    {"actionAddPointAnnotation", "Add or update point annotation", "P", "menuRegression_2", NoContextShortcut | RuleOff,
     "", "", "on_actionAddPointAnnotation_triggered()"},
    {"actionRegImportPointMetaData", "Import point meta-data", "", "menuRegression_2", RuleOff, "", "",
     "on_actionRegImportPointMetaData_triggered()"},
    {"actionRemovePointAnnotation", "Remove point annotation ...", "", "menuRegression_2", RuleOff, "", "",
     "on_actionRemovePointAnnotation_triggered()"},
    {"actionRemovePointAnnInImages", "Remove point annotations", "", "menuRegression_2", RuleOff, "",
     "Remove all point annotations on selected images", "on_actionRemovePointAnnInImages_triggered()"},
    {"actionRegMakeDataSet", "Create regression data set", "", "menuRegression_2", RuleOff, "",
     "Create regression data set", "on_actionRegMakeDataSet_triggered()"},
    {"actionRegClearCache", "Clear regression cache", "", "menuRegression_2", RuleOff, "", "",
     "on_actionRegClearCache_triggered()"},
    {"actionRegSelectModel", "Model search", "", "menuRegression_2", RuleOff, "",
     "Search for the best regression model", "on_actionRegSelectModel_triggered()"},
    {"actionRegRetrainModel", "Retrain model", "", "menuRegression_2", RuleOff, "", "Retrain regression model",
     "on_actionRegRetrainModel_triggered()"},
    {"actionRegApplyToImage", "Apply regression to image", "", "menuRegression_2", RuleOff, "", "",
     "on_actionRegApplyToImage_triggered()"},
    {"actionSetPointRadius", "Set point radius", "", "menuRegression_2", RuleOff, "", "",
     "on_actionSetPointRadius_triggered()"},
    {"actionRegManualModel", "Manual model", "", "menuRegression_2", Hidden, "", "",
     "on_actionRegManualModel_triggered()"},
    {"actionRegSetDecisionParameters", "Set decision parameters", "", "menuRegression_2", Hidden, "", "", ""},
    {"actionAcqInitialize", "Initialize", "", "menuAcquisition", RuleOff, "", "", "on_actionAcqInitialize_triggered()"},
    {"actionAcqStart", "Start", "", "menuAcquisition", RuleOff, "", "", "on_actionAcqStart_triggered()"},
    {"actionAcqStop", "Stop", "", "menuAcquisition", RuleOff, "", "", "on_actionAcqStop_triggered()"},
    {"actionAcqCloseDevice", "Close device", "", "menuAcquisition", RuleOff, "", "",
     "on_actionAcqCloseDevice_triggered()"},
    {"actionAcqVisualizeOutput", "Visualize output", "", "menuAcquisition", Checkable | Checked | RuleOff, "", "",
     "on_actionAcqVisualizeOutput_toggled(bool)"},
    {"actionCreateWorker", "Create worker", "", "menuAcquisition", 0, "", "", "on_actionCreateWorker_triggered()"},
    {"actionAcqBeltView", "Belt view", "", "menuAcquisition", Checkable | Checked | RuleOff, "", "",
     "on_actionAcqBeltView_toggled(bool)"},
    {"actionAcqVisualizeWaterfall", "Waterfall view", "", "menuAcquisition", Checkable | RuleOff, "", "",
     "on_actionAcqVisualizeWaterfall_toggled(bool)"},
    {"actionAcqLiveView", "Live view", "", "menuAcquisition", Checkable | HiddenAtStart, "", "",
     "on_actionAcqLiveView_toggled(bool)"},
    {"actionAcqScanView", "Scan view", "", "menuAcquisition", Checkable | RuleOff, "", "",
     "on_actionAcqScanView_toggled(bool)"},
    {"actionAcqApplyCorrection", "Apply correction", "", "menuAcquisition", Checkable | RuleOff, "", "",
     "on_actionAcqApplyCorrection_toggled(bool)"},
    {"actionAcqApplyClassifier", "Apply classifier", "", "menuAcquisition", Checkable | RuleOff, "", "",
     "on_actionAcqApplyClassifier_toggled(bool)"},
    {"actionAcqBandReductionInCamera", "Band reduction in camera", "", "menuAcquisition", Checkable | RuleOff, "", "",
     "on_actionAcqBandReductionInCamera_toggled(bool)"},
    {"actionAcqObjectSegmentation", "Segment objects", "", "menuAcquisition", Checkable | Disabled, "", "",
     "on_actionAcqObjectSegmentation_toggled(bool)"},
    {"actionAcqDisplayInternals", "Display internals", "", "menuAcquisition", Hidden | Disabled, "", "",
     "on_actionAcqDisplayInternals_triggered()"},
    {"actionTest_tiff", "Test tiff", "", "menuAcquisition", Hidden, "", "", ""},
    {"actionAcqVisualizeRegressionOutput", "Visualize regression output", "", "menuAcquisition", Checkable | Disabled,
     "", "",
     "on_actionAcqVisualizeRegressionOutput_triggered(bool);on_actionAcqVisualizeRegressionOutput_toggled(bool)"},
    {"actionAcqShowRegPerPixel", "Show regression per pixel", "", "menuAcquisition", Checkable | Disabled, "", "",
     "on_actionAcqShowRegPerPixel_toggled(bool)"},
    {"actionAcqFindSources", "Find sources", "", "menuSource", 0, "", "", "on_actionAcqFindSources_triggered()"},
    {"actionAcqUnloadPlugins", "Unload plugins", "", "menuSource", 0, "", "", "on_actionAcqUnloadPlugins_triggered()"},
    {"actionUploadCalibration", "Upload calibration", "", "menuDevice", 0, "", "",
     "on_actionUploadCalibration_triggered()"},
    {"actionDownloadCalibration", "Download calibration", "", "menuDevice", 0, "", "",
     "on_actionDownloadCalibration_triggered()"},
    {"actionClearCalibration", "Clear calibration", "", "menuDevice", 0, "", "",
     "on_actionClearCalibration_triggered()"},
    {"actionGetCalibrationStatus", "Get calibration status", "", "menuDevice", 0, "", "",
     "on_actionGetCalibrationStatus_triggered()"},
    {"actionGetSensorFrame", "Get sensor frame", "", "menuDevice", 0, "", "", "on_actionGetSensorFrame_triggered()"},
    {"actionOpenSecondaryDevice", "Open secondary device...", "", "menuFileReader", 0, "", "",
     "on_actionOpenSecondaryDevice_triggered()"},
    {"actionCameraPlayPause", "Play", "Space", "", RuleOff, "", "", "on_actionCameraPlayPause_triggered()"},
    {"actionCameraRecordStop", "Record", "Space", "", RuleOff, "", "", "on_actionCameraRecordStop_triggered()"},
    {"actionCameraModeRaw", "Raw", "", "", Checkable | Checked | HasIcon | RuleOff, "", "",
     "on_actionCameraModeRaw_toggled(bool)"},
    {"actionCameraModeCorrected", "Corrected", "", "", Checkable | HasIcon | RuleOff, "", "",
     "on_actionCameraModeCorrected_toggled(bool)"},
    {"actionCameraModeDecisions", "Decisions", "", "", Checkable | HasIcon | RuleOff, "", "",
     "on_actionCameraModeDecisions_toggled(bool)"},
    {"actionCameraModeObjects", "Objects", "", "", Checkable | HasIcon | RuleOff, "", "",
     "on_actionCameraModeObjects_toggled(bool)"},
    {"actionCameraModeRegression", "Regression", "", "", Checkable | HasIcon | RuleOff, "", "",
     "on_actionCameraModeRegression_toggled(bool)"},
    {"actionClearMask", "Clear mask", "", "", 0, "", "", "on_actionClearMask_triggered()"},
    {"actionViewForegroundMask", "Show mask", "", "", Checkable | Checked, "", "",
     "on_actionViewForegroundMask_toggled(bool)"},
    {"actionMaskObjects", "Object mask", "", "", Checkable, "", "", "on_actionMaskObjects_toggled(bool)"},
    {"actionMaskDrawn", "Draw mask", "", "", Checkable | Checked, "", "", "on_actionMaskDrawn_toggled(bool)"},
    {"actionCopyClassTable", "Copy as table", "", "", Hidden, "", "", "on_actionCopyClassTable_triggered()"},
    {"actionEnableMultipleDirectorySelection", "Enable multiple scan selection", "", "", Checkable, "", "",
     "on_actionEnableMultipleDirectorySelection_toggled(bool)"},
    {"actionCompressScans", "Compress scans", "", "", 0, "", "", "on_actionCompressScans_triggered()"},
    {"actionExitCompressionMode", "Exit compression mode", "", "", 0, "", "",
     "on_actionExitCompressionMode_triggered()"},
    {"actionObjLabRemove", "Remove region", "", "", 0, "", "Remove region", "on_actionObjLabRemove_triggered()"},
    {"actionObjLabAssignToCurrentClass", "Assign region to current class", "", "", 0, "",
     "Assign region to current class", "on_actionObjLabAssignToCurrentClass_triggered()"},
    {"actionObjLabSetName", "Set region name", "", "", 0, "", "Set the unique name for this region",
     "on_actionObjLabSetName_triggered()"},
    {"actionCopyImageToClipboard", "Copy image to clipboard", "Ctrl+C", "", 0, "", "",
     "on_actionCopyImageToClipboard_triggered()"},
    {"actionClearObjectSeparationLabels", "Clear object separation labels", "", "", 0, "",
     "Clear object separation labels", "on_actionClearObjectSeparationLabels_triggered()"},
    {"actionSpectralPlotDark", "Dark background", "", "", Checkable | Checked, "", "",
     "on_actionSpectralPlotDark_toggled(bool)"},
    {"actionSetBandSubset", "Set band subset", "Alt+S", "", 0, "", "", "on_actionSetBandSubset_triggered()"},
    {"actionSetBandSubsetFromClassifier", "Set band subset from classifier", "", "", 0, "", "",
     "on_actionSetBandSubsetFromClassifier_triggered()"},
    {"actionSetBandSubsetFromRegressor", "Set band subset from regressor", "", "", 0, "", "",
     "on_actionSetBandSubsetFromRegressor_triggered()"},
    {"actionCopySpectralPlotCurSpectraToClipboard", "Mean spectra of current class as text", "", "", 0, "", "",
     "on_actionCopySpectralPlotCurSpectraToClipboard_triggered()"},
    {"actionCopySpectralPlotWavelengthsToClipboard", "Wavelengths as text", "", "", 0, "", "",
     "on_actionCopySpectralPlotWavelengthsToClipboard_triggered()"},
    {"actionVisAlgRemove", "Remove spectral index", "", "", 0, "", "", "on_actionVisAlgRemove_triggered()"},
    {"actionVisAlgRename", "Rename spectral index", "", "", 0, "", "", "on_actionVisAlgRename_triggered()"},
    {"actionObjRepRemove", "Remove representation", "", "", 0, "", "Remove object representation",
     "on_actionObjRepRemove_triggered()"},
    {"actionObjConfmatShowLog", "Show log of matching regions to objects", "", "", Checkable | Checked | RuleOff, "",
     "Show log of matching object labels to segmented objects", "on_actionObjConfmatShowLog_toggled(bool)"},
    {"actionObjConfmatSetIoU", "Set matching criteria (minimum IoU)", "", "", RuleOff, "",
     "Set minimum IoU (Intersection over union) for matching", "on_actionObjConfmatSetIoU_triggered()"},
    {"actionregPlotGoToPointScan", "Go to scan", "", "", 0, "", "Go to this point scan",
     "on_actionregPlotGoToPointScan_triggered()"},
    {"actionAutoScaleCurrentRegPlot", "Auto scale reg plot", "", "", 0, "", "",
     "on_actionAutoScaleCurrentRegPlot_triggered()"},
    {"actionregWidgetCopyStatsAsText", "Copy statistics as text", "", "", 0, "", "",
     "on_actionregWidgetCopyStatsAsText_triggered()"},
    {"actioncopyRegPlotAsImage", "Copy plot as image", "", "", 0, "", "", "on_actioncopyRegPlotAsImage_triggered()"},
    {"actionRegPlotDark", "Dark background", "", "", Checkable | Checked, "", "", "on_actionRegPlotDark_toggled(bool)"},
    {"actionOutPlotDark", "Dark background", "", "", Checkable | Checked, "", "", "on_actionOutPlotDark_toggled(bool)"},
    {"actionErrPlotDark", "Dark background", "", "", Checkable | Checked, "", "", "on_actionErrPlotDark_toggled(bool)"},
    {"actionViewImageList", "Image list", "", "", Checkable | Checked, "", "", "on_actionViewImageList_toggled(bool)"},
    {"actionViewOutput", "Output", "", "", Checkable | Checked, "", "", "on_actionViewOutput_toggled(bool)"},
    {"actionViewClassList", "Class list", "", "", Checkable | Checked, "", "", "on_actionViewClassList_toggled(bool)"},
    {"actionCreateWhiteReference", "Create white reference", "", "", RuleOff, "", "",
     "on_actionCreateWhiteReference_triggered()"},
    {"actionRegExportData", "Export regression data", "", "", RuleOff, "", "", "on_actionRegExportData_triggered()"},
    {"actionRegAutoRandomSplit", "Auto random split", "", "", Checkable | Checked, "",
     "If disabled, random seed can be manually selected before training regression model (to repeat identical split as "
     "in previous training)",
     "on_actionRegAutoRandomSplit_toggled(bool)"},
    {"actionDisplayMROIString", "Display MROI string", "", "", Hidden, "", "",
     "on_actionDisplayMROIString_triggered()"},
    {"actionExportCubeDataBSQ", "Export cube data BSQ", "", "", Disabled, "", "",
     "on_actionExportCubeDataBSQ_triggered()"},
    {"actionRegApplyToData", "Apply model to data", "", "", RuleOff, "",
     "Apply regression model to the entire data set", ""},
    {"actionExportWavelengths", "Export wavelengths", "", "", Disabled, "", "",
     "on_actionExportWavelengths_triggered()"},
    {"actionImportBandDef", "Import band definition", "", "", Disabled, "", "", "on_actionImportBandDef_triggered()"},
    {"actionExportCubesWithNewBands", "Export cubes with new bands", "", "", Disabled, "", "",
     "on_actionExportCubesWithNewBands_triggered()"},
    {"actionRegShowConfidence", "Show outlier score per pixel", "", "", Checkable, "", "",
     "on_actionRegShowConfidence_toggled(bool)"},
    {"actionCleanImage", "Clean image", "", "", 0, "", "", "on_actionCleanImage_triggered()"},
    {"actionConvertMVXVantelor", "Convert from Headwall MVX to Vantelor...", "", "", Disabled, "", "",
     "on_actionConvertMVXVantelor_triggered()"},
    {"actionApplyROIFromSpectralWidget", "Apply ROI", "", "", 0, "", "",
     "on_actionApplyROIFromSpectralWidget_triggered()"},
    {"actionSwitchToROIMode", "Switch to ROI mode", "", "", 0, "", "", ""},
};

} // namespace

// Qt Test calls the private slots in the order they are declared, and runs a slot ending in _data
// first to supply the rows for the slot of the same name without that ending. The tests share one
// window, so a new test that triggers actions or changes state can affect whatever is declared
// after it.
class TestForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void actions_data();
    void actions();
    void connectedByName_data();
    // Runs after actions() and before the structural tests on purpose of order only: once it has
    // passed, handlers it tested are no longer connected to their actions. The tests declared
    // below read properties and trigger nothing, so they are not affected. A test that needs a
    // handler to run belongs above this one.
    void connectedByName();
    void shortcutsParseAndAreUnique();
    void menuBarAfterTrims();
    void menuEntries_data();
    void menuEntries();
    void subMenus_data();
    void subMenus();
    void toolBars();
    void actionGroups();
    void windowCarriesTwoShortcuts();

private:
    // Declared before the windows so that it is destroyed after them. Members go in reverse order,
    // and QTemporaryDir removes its directory when it is destroyed, so the directory outlasts a
    // window that was built with it.
    QTemporaryDir dir;
    // The complete window, with constructor and action rule applied. It is created once in
    // initTestCase() and used by the tests through plain pointers, which stay valid until
    // cleanupTestCase().
    std::unique_ptr<VexaWindow> window;
    // A plain QMainWindow that carries the same form without any code of VexaWindow. It gives
    // actions() the state "before start-up" to compare with.
    std::unique_ptr<QMainWindow> bareForm;
    // Needed to call setupUi(). Its pointers refer to objects owned by bareForm and must not be
    // used after that is reset; the tests find the actions through bareForm by name instead.
    Ui::VexaWindow bareUi;
};

// Builds both forms once for the whole run. If a check fails here, Qt Test does not go on to the
// test methods, so they may rely on the set-up being complete.
void TestForm::initTestCase()
{
    // Has to come first: the window is built with this directory, and a temporary directory that
    // could not be created has no usable path.
    QVERIFY(dir.isValid());
    // The table's start-up flags describe the window as this call returns it, without a project
    // loaded. Anything done to the window between here and actions() would have to be reflected in
    // those flags.
    window = vexaMainWindowAtHome(dir);
    bareForm = std::make_unique<QMainWindow>();
    // Fills the plain window with the form's actions, menus and tool bars. Their object names are
    // the same as in the real window, which lets one table row find its action in both.
    bareUi.setupUi(bareForm.get());
}

// Destroys the windows when the last test is done instead of waiting for the test object to go.
// Resetting an empty pointer does nothing, so this also works when the set-up stopped early.
void TestForm::cleanupTestCase()
{
    // The objects that bareUi points to are children of this window and are deleted with it.
    bareForm.reset();
    window.reset();
}

// Passes the index of the row and not the row itself, since a data column needs a type known to
// Qt's meta-type system and int is one. Naming the data row after the action makes a failure name
// its action and lets a single one be run by that name.
void TestForm::actions_data()
{
    QTest::addColumn<int>("row");
    // The number of rows comes from the array itself, so adding a row needs no change here. The
    // cast to int keeps the comparison with the loop variable signed.
    for (int i = 0; i < int(sizeof(actionRows) / sizeof(actionRows[0])); ++i)
        QTest::newRow(actionRows[i].name) << i;
}

// Compares one table row with its action in the finished window, then with the same action in the
// bare form. A failed check leaves the method at once, so pointers checked near the top can be
// used freely below, and only the first difference of a row is reported.
void TestForm::actions()
{
    // The type and the name must match the column added in actions_data(); the macro also declares
    // the local variable "row".
    QFETCH(int, row);
    const ActionRow &r = actionRows[row];
    // The search goes through all levels of children and matches both name and type. It gives null
    // when there is no such action, which the next check turns into a failure before the pointer
    // is used.
    auto *action = window->findChild<QAction *>(QLatin1String(r.name));
    QVERIFY(action);
    // The window must own the action directly. An action created below a menu or a tool bar would
    // be found by the search above but fail here.
    QCOMPARE(action->parent(), window.get());
    QCOMPARE(action->text(), QString::fromUtf8(r.text));
    // Both sides are key sequences, so the spelling in the table need not match the way the form
    // writes the keys. An empty table text gives an empty sequence and so asserts that there is no
    // shortcut.
    QCOMPARE(action->shortcut(), QKeySequence::fromString(QLatin1String(r.shortcut)));
    QCOMPARE(action->isCheckable(), bool(r.flags & Checkable));
    // Either source of a check mark is enough in the finished window. For
    // actionViewSaturatedAsPattern the flags are Checkable | RuleChecked, so true is expected
    // here, while the bare form further down must report false.
    QCOMPARE(action->isChecked(), bool(r.flags & (Checked | RuleChecked)));
    // One reason is enough to hide the action. actionAcqLiveView has Checkable | HiddenAtStart,
    // which makes this false although Hidden is not set.
    const bool visible = !(r.flags & (Hidden | HiddenAtStart | RuleHidden));
    QCOMPARE(action->isVisible(), visible);
    // A hidden action is also disabled, so that its shortcut does not fire.
    QCOMPARE(action->isEnabled(), visible && !(r.flags & (Disabled | RuleOff)));

    // The form as built from its description, before the constructor and the action rule change anything.
    auto *formAction = bareForm->findChild<QAction *>(QLatin1String(r.name));
    // The name must exist in the bare form too, so an action that only the window's constructor
    // creates cannot be listed in the table.
    QVERIFY(formAction);
    // Leaves out RuleChecked, because no rule has run on this form. Together with the check on the
    // window it shows whether the mark comes from the description or from start-up.
    QCOMPARE(formAction->isChecked(), bool(r.flags & Checked));
    // HiddenAtStart and RuleHidden are ignored on purpose. For actionExportImagesAndProjectInROI,
    // with Removed | RuleHidden, the action must be visible here and invisible in the window.
    QCOMPARE(formAction->isVisible(), !(r.flags & Hidden));
    // RuleOff plays no part here. actionFileSaveProject carries only that flag, so it has to be
    // enabled in the bare form and disabled in the window that has no project.
    QCOMPARE(formAction->isEnabled(), !(r.flags & (Hidden | Disabled)));
    // Just two contexts are accepted. An action limited to one widget would fail whichever way the
    // flag is set.
    QCOMPARE(action->shortcutContext(), (r.flags & AppShortcut) ? Qt::ApplicationShortcut : Qt::WindowShortcut);
    // Tests the first character, so the comparison is skipped for an empty string. Comparing
    // anyway would fail, because Qt reports a text derived from the action's own.
    if (*r.iconText)
        QCOMPARE(action->iconText(), QString::fromUtf8(r.iconText));
    // Skipped when empty, since the tool tip then falls back to the action's text. actionFileQuit,
    // for example, has no entry for it and is not compared.
    if (*r.tip)
        QCOMPARE(action->toolTip(), QString::fromUtf8(r.tip));
    // Compared only where a row takes a side. Unless an action sets this property itself, it
    // follows an application-wide attribute, which is not a matter of the form.
    // actionShowTestConfmatNormalized has MenuIcon and must give true; actionModeCamera has
    // NoMenuIcon and must give false.
    if (r.flags & (NoMenuIcon | MenuIcon))
        QCOMPARE(action->isIconVisibleInMenu(), bool(r.flags & MenuIcon));
    // Also limited to rows that take a side, because an action that does not set the property
    // follows an application-wide setting. actionPreviousLabelLayer expects true here and
    // actionPreviousView expects false.
    if (r.flags & (NoContextShortcut | ContextShortcut))
        QCOMPARE(action->isShortcutVisibleInContextMenu(), bool(r.flags & ContextShortcut));

    // The camera buttons get painted icons from the constructor; every other icon comes from the resources.
    const bool painted = action == window->ui->actionCameraPlayPause || action == window->ui->actionCameraRecordStop;
    // Three cases: a flagged action must have a loadable image, an unflagged one must have no
    // icon, and the two painted camera buttons are left alone when unflagged, since their icons
    // are not part of the form.
    if (r.flags & HasIcon) {
        // Asks for a 24 pixel image instead of calling isNull() on the icon. An icon made from a
        // file name that does not resolve can still count as non-null, while the pixmap taken from
        // it is empty.
        QVERIFY2(!action->icon().pixmap(24).isNull(), "icon image does not load");
    } else if (!painted) {
        // Catches an icon that was added to the form without setting HasIcon in the table, so the
        // flag stays reliable in both directions.
        QVERIFY(action->icon().isNull());
    }

    // An action may sit in several menus: "menuExport,menuView" gives two rounds. Skipping empty
    // parts matters for an action without a menu, as an empty string would otherwise yield one
    // empty name, and a search by empty name would match any menu.
    for (const QString &menuName : QString::fromLatin1(r.menus).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Finds a menu wherever it hangs below the window, so a menu that has been taken out of
        // the menu bar but still belongs to it is found as well.
        auto *menu = window->findChild<QMenu *>(menuName);
        // Reports the name of the menu, because the data row itself only names the action.
        QVERIFY2(menu, qPrintable(menuName));
        // Membership is expected unless the row says Removed. actionUncropCube names menuClasses
        // and has Removed, so the menu must not contain it. The position within the menu is the
        // business of menuEntries().
        QCOMPARE(menu->actions().contains(action), !(r.flags & Removed));
    }

    // Semicolons separate the handlers because a signature may contain commas between its
    // parameters. actionAcqVisualizeRegressionOutput lists two, one for triggered and one for
    // toggled; an empty string gives no round at all.
    for (const QString &slot : QString::fromLatin1(r.handlers).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The meta-object stores signatures in normalized form, without extra spaces for instance,
        // and compares them as text. The lookup below would miss a differently spaced one. The
        // byte array is kept in a variable so that the pointers taken from it stay valid.
        const QByteArray signature = QMetaObject::normalizedSignature(slot.toLatin1().constData());
        // Proves that the slot exists; a negative index means it was not found. Whether it is
        // connected to the action is checked separately in connectedByName(), so the two failures
        // can be told apart.
        QVERIFY2(window->metaObject()->indexOfSlot(signature.constData()) >= 0, signature.constData());
    }
}

// Makes one data row for each handler and none for an action without any. The row is named after
// the slot and not the action, so the two handlers of actionAcqVisualizeRegressionOutput get
// separate names.
void TestForm::connectedByName_data()
{
    // The column names "action" and "slot" are used again as variable names by the fetches in
    // connectedByName() and have to be changed together with them.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("slot");
    for (const ActionRow &r : actionRows)
        for (const QString &slot : QString::fromLatin1(r.handlers).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            QTest::addRow("%s", qPrintable(slot)) << QString::fromLatin1(r.name) << slot;
}

// Proves a connection by removing it. This changes the shared window for good: the handler under
// test no longer runs when its action is triggered afterwards, and a second pass over the same row
// would fail.
void TestForm::connectedByName()
{
    // A connection made by name exists exactly when disconnecting it succeeds.
    QFETCH(QString, action);
    // The text still has the form written in the table; it is normalized below before it is handed
    // to Qt.
    QFETCH(QString, slot);
    // The sender has to be the action itself. Connections by name are made from the object whose
    // name stands between "on_" and the signal name in the slot.
    QAction *sender = window->findChild<QAction *>(action);
    QVERIFY(sender);
    // Text-based connections mark what a string is with a leading digit, and "1" is what Qt's
    // SLOT() macro puts in front. The macro needs the signature at compile time, so the prefix is
    // added by hand for one taken from the table.
    const QByteArray slotSignature = QByteArray("1") + QMetaObject::normalizedSignature(slot.toLatin1().constData());
    const QStringList candidates = slot.contains(QLatin1String("_toggled("))
                                       ? QStringList{QStringLiteral("toggled(bool)")}
                                       : QStringList{QStringLiteral("triggered(bool)"), QStringLiteral("triggered()")};
    // Starts as false and is kept outside the loop, so success with any one candidate is enough.
    bool connected = false;
    // QAction's triggered signal has a default argument and can be named with or without bool. A
    // slot that takes no argument may be tied to either spelling, so both are tried; toggled has
    // one spelling and needs one round.
    for (const QString &signal : candidates) {
        // The prefix "2" is the counterpart for signals, as the SIGNAL() macro writes it. For the
        // first spelling the result is "2triggered(bool)".
        const QByteArray signalSignature = QByteArray("2") + signal.toLatin1();
        // The left side is tested first, so once a disconnect has succeeded no further one is
        // attempted.
        connected = connected ||
                    QObject::disconnect(sender, signalSignature.constData(), window.get(), slotSignature.constData());
    }
    // Checked after the loop and not inside it, because a failed attempt with the first spelling
    // is normal when the second one fits.
    QVERIFY(connected);
}

// Works on the table alone and never touches the window. It says something about the window
// because actions() has compared the same shortcuts with the real ones. A shortcut with two active
// owners is ambiguous in Qt and triggers neither, which is why duplicates must be deliberate.
void TestForm::shortcutsParseAndAreUnique()
{
    // Maps the normalized key text to the names of the actions that use it, in table order. Hash
    // order is arbitrary, but the checks below look at one key at a time and do not depend on it.
    QHash<QString, QStringList> owners;
    for (const ActionRow &r : actionRows) {
        // Actions without a shortcut are left out; otherwise they would gather under one empty key
        // and look like a clash.
        if (!*r.shortcut)
            continue;
        // Parses in the same way as actions() does, so a text accepted here stands for the same
        // keys there.
        const QKeySequence sequence = QKeySequence::fromString(QLatin1String(r.shortcut));
        // A sequence may hold several key presses in a row, such as "Ctrl+K, Ctrl+C". Exactly one
        // is required, which also lets the next line look at element 0 only.
        QCOMPARE(sequence.count(), 1);
        // The mask removes Ctrl, Shift, Alt and other modifiers, so "Ctrl+Shift+S" leaves the
        // plain S key for the comparison. Text that Qt cannot read as a key ends up as Key_unknown
        // or 0, and the message then shows the table's text.
        QVERIFY2(sequence[0] != 0 && (sequence[0] & ~Qt::KeyboardModifierMask) != Qt::Key_unknown, r.shortcut);
        // The key is the text written back by Qt and not the table's own, so two spellings of the
        // same combination meet in one entry. "Shift+Space" and "Space" remain two different keys.
        owners[sequence.toString()].append(QLatin1String(r.name));
    }
    // Runs after the table has been read completely, since a clash can only be judged once each
    // owner is known.
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        // Space is the one shortcut that several actions are meant to share. The three owners
        // carry RuleOff, so none of them is enabled when the window starts without a project.
        if (it.key() == QLatin1String("Space")) {
            // Compares the full list, not just its length: a fourth owner, a missing one or a
            // different table order fails. Moving these rows in actionRows means adjusting the
            // order here.
            QCOMPARE(it.value(),
                     (QStringList{QStringLiteral("actionPreviousLabelLayer"), QStringLiteral("actionCameraPlayPause"),
                                  QStringLiteral("actionCameraRecordStop")}));
        } else {
            // The message lists the key and its owners. If two rows used "L", it would read "L: "
            // followed by both action names.
            QVERIFY2(it.value().size() == 1, qPrintable(it.key() + QLatin1String(": ") + it.value().join(' ')));
        }
    }
}

// Checks the menu bar and a few menu properties that the name tables do not cover, in the state
// after start-up has taken entries out.
void TestForm::menuBarAfterTrims()
{
    QStringList titles;
    // Takes the entries from the menu bar itself. A menu that was removed from the bar but still
    // exists therefore does not show up in the list.
    for (QAction *entry : window->ui->menuBar->actions())
        titles << entry->text();
    // Order and spelling both count. There is no title for the test menu, which the window keeps
    // as an object but does not offer in the bar.
    QCOMPARE(titles, (QStringList{"&File", "View", "Data", "Classification", "Regression", "Camera", "Operator",
                                  "Window", "Help"}));
    // A menu bar with this property set opens its menus upwards.
    QVERIFY(!window->ui->menuBar->isDefaultUp());
    // The Test menu's actions keep their handlers although nothing reaches them.
    QCOMPARE(window->ui->menuTest->actions().size(), 8);
    // A QMenu shows no tool tips for its entries unless this is switched on.
    QVERIFY(window->ui->menuRecentProjects->toolTipsVisible());
    // The menu is disabled as a whole while its actions are not: actionUploadCalibration, for
    // instance, has no flags in the table and must be enabled itself. Checking the actions alone
    // would not show this.
    QVERIFY(!window->ui->menuDevice->isEnabled());
    // Agrees with actionGroups(), which expects the matching action group to be empty as well.
    QVERIFY(window->ui->menuSetSource->actions().isEmpty());
    // The clearing entry has to stay at the bottom, below the separator, so entries for projects
    // belong above it.
    QCOMPARE(window->ui->menuRecentProjects->actions().last(), window->ui->actionClearRecentProjects);
    // The panel entries are compared by their visible text. They have no rows in actionRows, and
    // menuEntries_data() has none for this menu, so this is where its content is fixed.
    QStringList panels;
    for (QAction *entry : window->ui->menuDocks->actions())
        panels << entry->text();
    // The list is in alphabetical order, and a new panel has to be put in its sorted place here.
    // QCOMPARE on lists also reports the first index that differs, which points at the entry to
    // look at.
    QCOMPARE(panels, (QStringList{"Benchmark", "Camera", "Classes", "Confusion matrix", "Cross validation",
                                  "Feature extraction", "Frame", "Images", "Objects", "Output", "Recording",
                                  "Regression", "Session", "Spectra", "Stage", "Sync", "Visualization"}));
}

void TestForm::menuEntries_data()
{
    // Entries from top to bottom after the start-up trims: "-" a separator, a menu name a sub-menu.
    QTest::addColumn<QString>("menu");
    // The column type is registered with Qt as it stands, so the expected entries can travel as a
    // ready-made list.
    QTest::addColumn<QStringList>("entries");
    // A local table of plain strings keeps a menu and its entries together. Entries that carry
    // Removed in actionRows must be absent here: menuExport does not list
    // actionExportImagesAndProjectInROI, and menuClasses goes from actionCropCube straight to a
    // separator, without actionUncropCube.
    const struct {
        // Entries are separated by commas without spaces. A space after a comma would become part
        // of the name and make the comparison fail.
        const char *menu, *entries;
    } rows[] = {
        {"menu_File", "actionFileNewProject,actionFileOpenProject,menuRecentProjects,actionFileSaveProject,"
                      "actionFileSaveProjectAs,-,actionFileSetDataDir,actionFileAddImages,actionFileRemoveImages,"
                      "actionSelectWhiteReference,actionRevealImageInExplorer,menuExport,-,actionFileQuit"},
        {"menuRecentProjects", "-,actionClearRecentProjects"},
        {"menuExport", "actionExportResults,actionExportObjectResults,actionExportRegResults,actionExportVisualization,"
                       "actionExportObjectVisualization,actionClassExportData,actionExportLabelImages,"
                       "actionExportENVICubes,actionExportENVICube_convertBIL_u16,actionExportCube,"
                       "actionExportRegImages,actionExportVisFloatImage,actionExportObjectLabels,actionExportObjRep,"
                       "actionExportObjRepXML,actionExportBinnedENVICubes,actionExportPreprocessedCube,"
                       "actionExportToVantelorFormat,actionExportSpecimToVantelorFormat,actionExportRegionsAsCubes"},
        {"menuWindow", "menuDocks,menuPerspectives"},
        {"menuPerspectives", "actionPerspectiveDefault,actionPerspectiveAcquisition,actionPerspectiveSpectralIndex,-,"
                             "actionPerspectiveClear,actionPerspectiveSave"},
        {"menuHelp", "actionHelp,actionCheckForUpdates,actionAbout,actionShowMemoryUse"},
        {"menuOperator", "actionSignIn,actionSignOut,-,actionConfigureDatabase,actionAddUser"},
        {"menuTest", "actionTestSpeed,actionTestScanRecord,-,actionGetWorkerParameters,-,"
                     "actionTestExportResampledToDeviceGrid,actionExportJoinedCube,actionExportVNFRawCubes"},
        {"menuView",
         "actionModeCamera,actionModeImages,actionModeOperator,-,actionViewImagePreview,actionViewSpectralCube,"
         "actionPreviousView,-,actionViewLabelsNone,actionViewLabels,actionViewLabelsDecisions,actionObjects,"
         "actionViewObjectLabels,actionViewErrors,actionViewRegression,actionViewVisualization,"
         "actionPreviousLabelLayer,-,actionViewSpectralPlot,actionViewConfusionMatrix,actionFocusConfmatDock,"
         "actionFocusSpectralPlot,-,menuZoom,-,actionViewNextBand,actionViewPreviousBand,actionViewShowMinMaxSpectra,-,"
         "actionViewSetAlpha,actionSetBrushSize,menuShow_saturated_data_as,menuRotate_Preview,actionViewObjects,"
         "actionViewAcquisition,actionObjLabRemoveAll,actionExportObjectVisualization,menuDisplay_range"},
        {"menuZoom", "actionViewZoomIn,actionViewZoomOut,actionViewZoom100,actionViewFullScreen"},
        {"menuShow_saturated_data_as", "actionViewSaturatedAsWhite,actionViewSaturatedAsPattern"},
        {"menuRotate_Preview", "actionRotateRight,actionRotateLeft"},
        {"menuDisplay_range",
         "actionSetMaxDisplayValue,actionSetMinDisplayValue,actionDisplayAutoStretch,actionAutoStretchSetLimits"},
        {"menuClasses",
         "actionClassAdd,actionClassAddAuto,-,actionUndoLastStroke,actionRedoLabelStroke,-,actionClassEditName,"
         "actionClassEditColor,actionClassRemove,actionMergeClassTo,actionClassRandomColor,menuSelect_class,"
         "actionUseThisClass,actionClearCurrentImageLabels,actionViewSetMaxValue,actionLabelRegionToCurrentClass,-,"
         "actionClassForegroundFlip,actionClassExcludeFromTrainingFlip,menuImage_flags,-,actionCropMode,actionCropCube,"
         "-,actionExportDataToMatFile,actionLabelDeadPixels,actionHighlightConfmatSamples,menuRegions,"
         "actionEditImageName"},
        {"menuSelect_class", "actionclass_0,actionclass_1,actionclass_2,actionclass_3,actionclass_4,actionclass_5,"
                             "actionclass_6,actionclass_7,actionclass_8,actionclass_9"},
        {"menuImage_flags", "actionSetImageAsTest,actionFlagImageAsTraining,actionFlagImageAsTest,"
                            "actionFlagPercImagesAsTesting,actionObjLabSetImageAsTemplate,actionSetFlagsByRegex"},
        {"menuRegions", "actionImportObjectLabels,actionRemoveObjectLabels,actionAddRegionsFromCurrentObjects,"
                        "actionAddRegionsFromTemplate"},
        {"menuTrain",
         "actionTrainClassifier,actionRetrainClassifier,actionReRunExecution,actionRejectUnseen,"
         "actionOptimizerForeignObjects,actionResetCostMatrix,actionRemoveClassifier,actionRandomSeed,-,"
         "actionExportDecisionImages,menuExport_classifier,actionApplyPipelineToObjects,-,actionObjectsSetMinimumSize,"
         "actionResetBandSelection,actionClearBandSelection,actionSetMaxValidValue,actionCopySpectralPlotToClipboard,"
         "actionExportClassifierToMat,actionROC,actionConfmatRedraw,-,actionClassifierPreprocessing,-,actionSegment,"
         "actionDisplayBandSubset,actionEstimateTestConfmat,menuConfusion_matrix,actionLoadModelPipeline,"
         "actionApplyPipeline,-,actionObjectConfmat,actioDevModelInfo,actionDevModelSet,actionImportDecisions,"
         "actionImportLabelImage,actionClfManualModel"},
        {"menuExport_classifier", "actionExportForVantelorVexaRuntime,-,actionExport54PipelineSinglePrecision,"
                                  "actionExport54PipelineDoublePrecision,actionExport52PipelineDoublePrecision,"
                                  "actionExportAsCubertVexaPlugin,actionExportAsCubertPlugin"},
        {"menuConfusion_matrix",
         "actionShowNormalizedConfmat,actionShowTestConfmatNormalized,actionShowImageConfmatNormalized,"
         "actionCopyConfmatToClipboard,-,actionCopyConfmatToClipboardAsText,actionConfmatClearAllConstraints,"
         "actionConfmatConstrainEnableFlip,actionConfmatDisableAllConstraints,-,actionConfmatNextSolution,"
         "actionConfmatPrevSolution,-,actionConfmatIncreaseSize,actionConfmatDecreaseSize,actionConfmatDark"},
        {"menuRegression_2", "actionAddPointAnnotation,actionRegImportPointMetaData,actionRemovePointAnnotation,"
                             "actionRemovePointAnnInImages,actionRegMakeDataSet,actionRegClearCache,-,"
                             "actionRegSelectModel,actionRegRetrainModel,-,actionRegApplyToImage,actionSetPointRadius,"
                             "actionRegManualModel,actionRegSetDecisionParameters"},
        {"menuAcquisition",
         "menuSource,menuSetSource,actionAcqInitialize,actionAcqStart,actionAcqStop,actionAcqCloseDevice,menuDevice,"
         "actionAcqVisualizeOutput,-,actionCreateWorker,-,actionAcqBeltView,actionAcqVisualizeWaterfall,"
         "actionAcqLiveView,actionAcqScanView,-,actionAcqApplyCorrection,actionAcqApplyClassifier,"
         "actionAcqBandReductionInCamera,actionAcqObjectSegmentation,actionAcqDisplayInternals,actionTest_tiff,"
         "actionAcqVisualizeRegressionOutput,actionAcqShowRegPerPixel"},
        {"menuSource", "actionAcqFindSources,actionAcqUnloadPlugins"},
        {"menuDevice", "actionUploadCalibration,actionDownloadCalibration,actionClearCalibration,"
                       "actionGetCalibrationStatus,-,actionGetSensorFrame"},
        {"menuFileReader", "actionOpenSecondaryDevice"},
    };
    // The menu name serves as row label and as value; Qt Test stores the C string as a QString,
    // which fits the column type. The entry texts are split without dropping empty parts, so a
    // doubled comma would show up as an empty entry and fail.
    for (const auto &r : rows)
        QTest::newRow(r.menu) << r.menu << QString::fromLatin1(r.entries).split(QLatin1Char(','));
}

// Translates the real menu into the notation of the data table and compares the two lists in one
// go. That covers order, separators and surplus entries, which the membership check in actions()
// cannot see.
void TestForm::menuEntries()
{
    QFETCH(QString, menu);
    QFETCH(QStringList, entries);
    // Named "m" because the fetch above has already declared "menu" for the name.
    auto *m = window->findChild<QMenu *>(menu);
    QVERIFY(m);
    QStringList shown;
    // A menu's action list includes invisible actions. Hidden ones such as actionShowMemoryUse are
    // therefore listed in the expected entries and keep their place in the order.
    for (QAction *entry : m->actions()) {
        // Has to be the first case, since a separator is an action too and would otherwise be
        // added under its object name.
        if (entry->isSeparator())
            shown << QStringLiteral("-");
        else if (entry->objectName().isEmpty() && entry->menu())
            shown << entry->menu()->objectName(); // a sub-menu's own entry
        else
            shown << entry->objectName();
    }
    // An entry with neither a name nor a sub-menu was added as an empty string, so an unexpected
    // unnamed action makes the comparison fail instead of being passed over.
    QCOMPARE(shown, entries);
}

// Lists for each sub-menu its title, the menu that owns it, and whether that menu still shows it.
// The menu at the top level of the menu bar are covered by menuBarAfterTrims().
void TestForm::subMenus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("parentMenu");
    // Kept apart from the parent because ownership and display are separate: taking a menu's entry
    // out of its parent does not change who owns the menu object.
    QTest::addColumn<bool>("shown");
    // menuFileReader is the row with false. It must still exist below menuAcquisition, but its
    // entry must not appear there, which matches the entry list of menuAcquisition in
    // menuEntries_data().
    const struct {
        const char *menu, *title, *parent;
        bool shown;
    } rows[] = {
        {"menuRecentProjects", "Open recent", "menu_File", true},
        {"menuExport", "Export", "menu_File", true},
        {"menuZoom", "Zoom ...", "menuView", true},
        {"menuShow_saturated_data_as", "Show saturated data as", "menuView", true},
        {"menuRotate_Preview", "Rotate image", "menuView", true},
        {"menuDisplay_range", "Display range", "menuView", true},
        {"menuSelect_class", "Select class ...", "menuClasses", true},
        {"menuImage_flags", "Image flags", "menuClasses", true},
        {"menuRegions", "Regions", "menuClasses", true},
        {"menuExport_classifier", "Export classifier as pipeline", "menuTrain", true},
        {"menuConfusion_matrix", "Confusion matrix", "menuTrain", true},
        {"menuSource", "Source", "menuAcquisition", true},
        {"menuSetSource", "Set source", "menuAcquisition", true},
        {"menuDevice", "Device", "menuAcquisition", true},
        {"menuFileReader", "File Reader", "menuAcquisition", false},
        {"menuDocks", "Panels", "menuWindow", true},
        {"menuPerspectives", "Perspectives", "menuWindow", true},
    };
    // The three C strings become QString values and the last one stays a bool, in the order in
    // which the columns were added. Changing that order means changing the columns too.
    for (const auto &r : rows)
        QTest::newRow(r.menu) << r.menu << r.title << r.parent << r.shown;
}

// Checks a sub-menu from its own side, whereas menuEntries() looks at it as one entry of its
// parent.
void TestForm::subMenus()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QString, parentMenu);
    QFETCH(bool, shown);
    auto *sub = window->findChild<QMenu *>(menu);
    auto *parent = window->findChild<QMenu *>(parentMenu);
    // Both pointers are needed below; a misspelled name of either menu stops the row here.
    QVERIFY(sub && parent);
    QCOMPARE(sub->title(), title);
    // Object ownership, which decides when the sub-menu is deleted. It holds for menuFileReader as
    // well, although that one is no longer displayed.
    QCOMPARE(sub->parent(), parent);
    // A sub-menu is displayed through an action of its own, so this action is looked for and not
    // the menu. Comparing with the flag checks both directions: a menu that should be gone must
    // not be there.
    QCOMPARE(parent->actions().contains(sub->menuAction()), shown);
}

// Checks the traits that the three tool bars share in a loop, then the special treatment of the
// operator tool bar.
void TestForm::toolBars()
{
    // The position in this list pairs a tool bar with its title in the next one, so both lists
    // need the same order and length.
    const QList<QToolBar *> bars{window->ui->mainToolBar, window->ui->editToolBar, window->ui->operatorToolBar};
    const QStringList titles{"Main tool bar", "Edit tool bar", "Operator tool bar"};
    for (int i = 0; i < bars.size(); ++i) {
        QCOMPARE(bars[i]->windowTitle(), titles[i]);
        // The window is asked for the area because a tool bar does not know where it is docked.
        QCOMPARE(window->toolBarArea(bars[i]), Qt::TopToolBarArea);
        QCOMPARE(bars[i]->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }
    // The operator tool bar stays where it is: it cannot be dragged, and the area check that
    // follows leaves the top as the only place for it.
    QVERIFY(!window->ui->operatorToolBar->isMovable());
    QCOMPARE(window->ui->operatorToolBar->allowedAreas(), Qt::TopToolBarArea);
    // isHidden() asks about the tool bar itself. isVisible() would not do, as it is also false
    // when merely the window around the tool bar has not been shown.
    QVERIFY(window->ui->operatorToolBar->isHidden());
    // The toggle action is what a main window offers in its context menu for showing and hiding a
    // tool bar. With it disabled and invisible, that menu gives no way to bring up the operator
    // tool bar.
    QVERIFY(!window->ui->operatorToolBar->toggleViewAction()->isEnabled());
    QVERIFY(!window->ui->operatorToolBar->toggleViewAction()->isVisible());
}

// Verifies which actions exclude one another. The groups are reached from their member actions, so
// the test needs no names for them.
void TestForm::actionGroups()
{
    // Members are listed in the order in which they were added to their group. The last list has a
    // second use below as the expected drop-down menu, so a further group has to be inserted
    // before it.
    const QList<QList<QAction *>> groups{
        {window->ui->actionViewImagePreview, window->ui->actionViewSpectralCube},
        {window->ui->actionViewLabelsNone, window->ui->actionViewLabels, window->ui->actionViewLabelsDecisions,
         window->ui->actionObjects, window->ui->actionViewObjectLabels, window->ui->actionViewErrors,
         window->ui->actionViewRegression, window->ui->actionViewVisualization},
        {window->ui->actionViewSaturatedAsWhite, window->ui->actionViewSaturatedAsPattern},
        {window->ui->actionModeCamera, window->ui->actionModeImages},
        {window->ui->actionCameraModeRaw, window->ui->actionCameraModeCorrected, window->ui->actionCameraModeDecisions,
         window->ui->actionCameraModeObjects, window->ui->actionCameraModeRegression},
        {window->ui->actionAcqBeltView, window->ui->actionAcqVisualizeWaterfall, window->ui->actionAcqLiveView,
         window->ui->actionAcqScanView}};
    for (const QList<QAction *> &members : groups) {
        // Any member leads to the group; the first one is enough because the full member list is
        // compared afterwards. The pointer is null for an action without a group, hence the check.
        QActionGroup *group = members.first()->actionGroup();
        QVERIFY(group);
        // Exclusive means that checking one member unchecks the others. It does not force one to
        // be checked at the start: the eight label and result views have no Checked flag in
        // actionRows.
        QVERIFY(group->isExclusive());
        // Compares the members exactly, so an extra action in the group fails just like a missing
        // or misplaced one. Hidden members count too, as actionAcqLiveView shows.
        QCOMPARE(group->actions(), members);
        // With the window as parent, the group is deleted along with it.
        QCOMPARE(group->parent(), window.get());
    }
    // The camera-view actions also form the drop-down menu of the camera mode button.
    QVERIFY(window->ui->actionModeCamera->menu());
    // actionModeCamera therefore has both an object name and a menu. This is the reason why
    // menuEntries() treats an entry as a sub-menu only when its object name is empty; otherwise it
    // would list this menu in place of the action.
    QCOMPARE(window->ui->actionModeCamera->menu()->actions(), groups.last());
    QVERIFY(window->sourceActionGroup);
    // The group belongs to the menu and not to the window, unlike the groups checked above, and is
    // deleted with that menu.
    QCOMPARE(window->sourceActionGroup->parent(), window->ui->menuSetSource);
    // No source is offered right after start-up, in line with the empty menu that
    // menuBarAfterTrims() expects.
    QVERIFY(window->sourceActionGroup->actions().isEmpty());
}

// Covers two shortcuts whose actions are listed without a menu. Qt only delivers a shortcut when
// its action has been added to some widget; being a child of the window is not enough, so the
// window must carry these two itself.
void TestForm::windowCarriesTwoShortcuts()
{
    // actions() of a widget returns what was added with addAction(), not its child objects. The
    // parent check in the actions test therefore does not cover this.
    QVERIFY(window->actions().contains(window->ui->actionCopyImageToClipboard));
    QVERIFY(window->actions().contains(window->ui->actionSetBandSubset));
    // The keys are repeated here as literals, so a change in the form has to be made in actionRows
    // and in these two lines.
    QCOMPARE(window->ui->actionCopyImageToClipboard->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    QCOMPARE(window->ui->actionSetBandSubset->shortcut(), QKeySequence(QStringLiteral("Alt+S")));
}

// Qt Test finds the test methods through the class's meta-object. As the class is defined in a
// source file, the generated code for it is included below and has to come after the class
// definition.
VEXA_PROGRAM_TEST_MAIN(TestForm)

#include "tst_form.moc"
