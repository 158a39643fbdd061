// Window slots of the export, connected by name or by the panel wiring. The issue that builds
// this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionExportResults_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportRegResults_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportVisualization_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClassExportData_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportLabelImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportENVICubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportENVICube_convertBIL_u16_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportRegImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportVisFloatImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportBinnedENVICubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportPreprocessedCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportToVantelorFormat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportSpecimToVantelorFormat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportRegionsAsCubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportImagesAndProjectInROI_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportJoinedCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportVNFRawCubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportDecisionImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportForVantelorVexaRuntime_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExport54PipelineSinglePrecision_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExport54PipelineDoublePrecision_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExport52PipelineDoublePrecision_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportAsCubertVexaPlugin_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportAsCubertPlugin_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRegExportData_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportCubeDataBSQ_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportWavelengths_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionImportBandDef_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportCubesWithNewBands_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConvertMVXVantelor_triggered()
{
    VEXA_PENDING_SLOT();
}
