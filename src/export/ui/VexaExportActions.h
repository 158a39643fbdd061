#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"
#include "workbench/VexaPeer.h"

#include <QByteArray>
#include <QVector>

#include <functional>
#include <memory>

class QSettings;
class VexaImage;
class VexaRuntimeExport;
class VexaSheet;
class VexaSpectralCube;
class VexaViewActions;
class VexaWorkbook;

// The window's export actions: cubes, data sets, decisions, results and trained pipelines.
class VexaExportActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaExportActions(VexaWorkbench &workbench, QObject *parent = nullptr);

public slots:
    // The window's slots of the same names forward here.
    void on_actionExportResults_triggered();
    void on_actionExportRegResults_triggered();
    void on_actionExportVisualization_triggered();
    void on_actionClassExportData_triggered();
    void on_actionExportLabelImages_triggered();
    void on_actionExportENVICubes_triggered();
    void on_actionExportENVICube_convertBIL_u16_triggered();
    void on_actionExportCube_triggered();
    void on_actionExportRegImages_triggered();
    void on_actionExportVisFloatImage_triggered();
    void on_actionExportBinnedENVICubes_triggered();
    void on_actionExportPreprocessedCube_triggered();
    void on_actionExportToVantelorFormat_triggered();
    void on_actionExportSpecimToVantelorFormat_triggered();
    void on_actionExportRegionsAsCubes_triggered();
    void on_actionExportImagesAndProjectInROI_triggered();
    void on_actionExportJoinedCube_triggered();
    void on_actionExportVNFRawCubes_triggered();
    void on_actionExportDecisionImages_triggered();
    void on_actionExportForVantelorVexaRuntime_triggered();
    void on_actionExport54PipelineSinglePrecision_triggered();
    void on_actionExport54PipelineDoublePrecision_triggered();
    void on_actionExport52PipelineDoublePrecision_triggered();
    void on_actionExportAsCubertVexaPlugin_triggered();
    void on_actionExportAsCubertPlugin_triggered();
    void on_actionRegExportData_triggered();
    void on_actionExportCubeDataBSQ_triggered();
    void on_actionExportWavelengths_triggered();
    void on_actionImportBandDef_triggered();
    void on_actionExportCubesWithNewBands_triggered();
    void on_actionConvertMVXVantelor_triggered();

public:
    // Makes images current so that the view follows a batch and the regression works on the row; without it a
    // row only becomes the project's current image.
    VexaPeer<VexaViewActions> views{this, "views"};
    // Retrains the regressor (the model actions' retraining) when it lacks the outlier model the regression
    // results need.
    VexaHook<void()> retrainRegressor{this, "retrainRegressor"};

    // The path with extension appended unless its last four characters are that extension in any case.
    static QString withExtension(const QString &path, const QString &extension);

private:
    void exportPipeline(const QString &extension, const QString &kind,
                        const std::function<int(VexaRuntimeExport &, const QString &, int)> &run);
    void exportPlugin(const QString &filter,
                      const std::function<int(VexaRuntimeExport &, const QString &, int, const QString &)> &run);
    int writeSelectedBands(VexaSpectralCube &cube, int loadedBands, const VexaImage *image, const QString &base,
                           const QString &dataSuffix, QString *reason);
    void exportEnviFamily(int kind);
    void exportCubesToMat(bool headwallRule);
    void exportClassPictures(bool decisions);
    void exportDataSet(bool classification);
    // The results workbook asked for, with its sheet "Images" and the version cells; null (after the message
    // when the name has no workbook kind) when there is none.
    std::unique_ptr<VexaWorkbook> resultsWorkbook(QString *path, VexaSheet **sheet);
    bool saveResults(VexaWorkbook &book, const QString &path, int images);
    // The target type picks the keys the receiving run-time knows; installations for other run-times set it.
    static int exportTargetType(QSettings &settings);
};
