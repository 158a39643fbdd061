#include "export/ui/VexaExportActions.h"

#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

VexaExportActions::VexaExportActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

void VexaExportActions::on_actionExportResults_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportRegResults_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportVisualization_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionClassExportData_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportLabelImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportENVICubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportENVICube_convertBIL_u16_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportRegImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportVisFloatImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportBinnedENVICubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportPreprocessedCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportToVantelorFormat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportSpecimToVantelorFormat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportRegionsAsCubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportImagesAndProjectInROI_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportJoinedCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportVNFRawCubes_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportDecisionImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportForVantelorVexaRuntime_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExport54PipelineSinglePrecision_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExport54PipelineDoublePrecision_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExport52PipelineDoublePrecision_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportAsCubertVexaPlugin_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportAsCubertPlugin_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionRegExportData_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportCubeDataBSQ_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportWavelengths_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionImportBandDef_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionExportCubesWithNewBands_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaExportActions::on_actionConvertMVXVantelor_triggered()
{
    VEXA_PENDING_SLOT();
}
