#pragma once

#include "workbench/VexaActions.h"

#include <functional>

class QSettings;
class VexaRuntimeExport;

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
    // The path with extension appended unless its last four characters are that extension in any case.
    static QString withExtension(const QString &path, const QString &extension);

private:
    void exportPipeline(const QString &extension, const QString &kind,
                        const std::function<int(VexaRuntimeExport &, const QString &, int)> &run);
    void exportPlugin(const QString &filter,
                      const std::function<int(VexaRuntimeExport &, const QString &, int, const QString &)> &run);
    // The target type picks the keys the receiving run-time knows; installations for other run-times set it.
    static int exportTargetType(QSettings &settings);
};
