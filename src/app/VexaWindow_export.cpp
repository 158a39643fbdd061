// The window's slots of export: each forwards to VexaExportActions.

#include "app/VexaWindow.h"

#include "export/ui/VexaExportActions.h"

// Hands the window's export actions to the helper behind m_export, so the window keeps the slots
// while the work is done there. Each slot takes no argument, returns nothing and calls the method
// of the same name, so what gets exported has to come from state the helper can reach and not from
// the call. The calls are direct: a slot returns when the helper's method does. m_export must be
// set before the first of these slots runs, since each goes straight through it.
void VexaWindow::on_actionExportResults_triggered()
{
    m_export->on_actionExportResults_triggered();
}

// Qt's connectSlotsByName pairs slots with objects at run time by the text pattern
// on_object_signal. Where the connection is made that way, renaming the action or the slot alone
// still compiles, but the action no longer reaches m_export.
void VexaWindow::on_actionExportRegResults_triggered()
{
    m_export->on_actionExportRegResults_triggered();
}

void VexaWindow::on_actionExportVisualization_triggered()
{
    m_export->on_actionExportVisualization_triggered();
}

void VexaWindow::on_actionClassExportData_triggered()
{
    m_export->on_actionClassExportData_triggered();
}

void VexaWindow::on_actionExportLabelImages_triggered()
{
    m_export->on_actionExportLabelImages_triggered();
}

void VexaWindow::on_actionExportENVICubes_triggered()
{
    m_export->on_actionExportENVICubes_triggered();
}

void VexaWindow::on_actionExportENVICube_convertBIL_u16_triggered()
{
    m_export->on_actionExportENVICube_convertBIL_u16_triggered();
}

void VexaWindow::on_actionExportCube_triggered()
{
    m_export->on_actionExportCube_triggered();
}

void VexaWindow::on_actionExportRegImages_triggered()
{
    m_export->on_actionExportRegImages_triggered();
}

void VexaWindow::on_actionExportVisFloatImage_triggered()
{
    m_export->on_actionExportVisFloatImage_triggered();
}

void VexaWindow::on_actionExportBinnedENVICubes_triggered()
{
    m_export->on_actionExportBinnedENVICubes_triggered();
}

void VexaWindow::on_actionExportPreprocessedCube_triggered()
{
    m_export->on_actionExportPreprocessedCube_triggered();
}

void VexaWindow::on_actionExportToVantelorFormat_triggered()
{
    m_export->on_actionExportToVantelorFormat_triggered();
}

void VexaWindow::on_actionExportSpecimToVantelorFormat_triggered()
{
    m_export->on_actionExportSpecimToVantelorFormat_triggered();
}

void VexaWindow::on_actionExportRegionsAsCubes_triggered()
{
    m_export->on_actionExportRegionsAsCubes_triggered();
}

void VexaWindow::on_actionExportImagesAndProjectInROI_triggered()
{
    m_export->on_actionExportImagesAndProjectInROI_triggered();
}

void VexaWindow::on_actionExportJoinedCube_triggered()
{
    m_export->on_actionExportJoinedCube_triggered();
}

void VexaWindow::on_actionExportVNFRawCubes_triggered()
{
    m_export->on_actionExportVNFRawCubes_triggered();
}

void VexaWindow::on_actionExportDecisionImages_triggered()
{
    m_export->on_actionExportDecisionImages_triggered();
}

void VexaWindow::on_actionExportForVantelorVexaRuntime_triggered()
{
    m_export->on_actionExportForVantelorVexaRuntime_triggered();
}

// The precision is fixed by which slot runs, not by an argument: this one calls the
// SinglePrecision method, the next slot the DoublePrecision one. Swapping the two calls would
// compile without a warning, so keep the names equal on both sides.
void VexaWindow::on_actionExport54PipelineSinglePrecision_triggered()
{
    m_export->on_actionExport54PipelineSinglePrecision_triggered();
}

void VexaWindow::on_actionExport54PipelineDoublePrecision_triggered()
{
    m_export->on_actionExport54PipelineDoublePrecision_triggered();
}

void VexaWindow::on_actionExport52PipelineDoublePrecision_triggered()
{
    m_export->on_actionExport52PipelineDoublePrecision_triggered();
}

void VexaWindow::on_actionExportAsCubertVexaPlugin_triggered()
{
    m_export->on_actionExportAsCubertVexaPlugin_triggered();
}

void VexaWindow::on_actionExportAsCubertPlugin_triggered()
{
    m_export->on_actionExportAsCubertPlugin_triggered();
}

void VexaWindow::on_actionRegExportData_triggered()
{
    m_export->on_actionRegExportData_triggered();
}

void VexaWindow::on_actionExportCubeDataBSQ_triggered()
{
    m_export->on_actionExportCubeDataBSQ_triggered();
}

void VexaWindow::on_actionExportWavelengths_triggered()
{
    m_export->on_actionExportWavelengths_triggered();
}

// An import action that goes through m_export as well, so look for its handler in
// VexaExportActions and not in the live or model helpers.
void VexaWindow::on_actionImportBandDef_triggered()
{
    m_export->on_actionImportBandDef_triggered();
}

void VexaWindow::on_actionExportCubesWithNewBands_triggered()
{
    m_export->on_actionExportCubesWithNewBands_triggered();
}

void VexaWindow::on_actionConvertMVXVantelor_triggered()
{
    m_export->on_actionConvertMVXVantelor_triggered();
}
