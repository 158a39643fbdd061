/*
 * Writes the project's classifier as a run-time pipeline file or as a Cubert plugin. The pipeline
 * and plugin slots each pass a lambda with one exporter call to one of two shared routines, which
 * differ mainly in the plugin's comment prompt. The shared routine asks for the path, completes
 * its extension, builds an exporter on the project and the opened settings and runs the lambda. A
 * result of 0 is reported as success, another code as a problem, and an exception through the
 * compute failure display.
 */
#include "export/ui/VexaExportActions.h"

#include "export/VexaRuntimeExport.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QSettings>

#include <exception>

VexaExportActions::VexaExportActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

// Compares exactly four characters, so extension has to be lower case and four long with its dot.
// For ".vxl", "model.VXL" stays as it is and "model.xml" becomes "model.xml.vxl".
QString VexaExportActions::withExtension(const QString &path, const QString &extension)
{
    return path.right(4).toLower() == extension ? path : path + extension;
}

// run receives the exporter, the completed path and the configured target type, and returns 0 on
// success. A cancelled file prompt ends the export without a message.
void VexaExportActions::exportPipeline(const QString &extension, const QString &kind,
                                       const std::function<int(VexaRuntimeExport &, const QString &, int)> &run)
{
    VexaProject *project = workbench().project();
    const QString chosen = workbench().prompts().getSaveFileName(QStringLiteral("Export classifier"), QString());
    if (chosen.isEmpty())
        return;
    const QString path = withExtension(chosen, extension);
    auto settings = workbench().openSettings();
    const int target = exportTargetType(*settings);
    const QString support =
        settings->value(QStringLiteral("support/email"), QStringLiteral("support@vantelor.example")).toString();
    // Stays -1 when there is no project, so the test below reports a problem instead of a success.
    int r = -1;
    if (project) {
        try {
            VexaRuntimeExport exporter(project, *settings);
            r = run(exporter, path, target);
        } catch (const std::exception &e) {
            // This failure has its own display; returning keeps the general problem message from
            // following it.
            workbench().displayComputeFailure(e);
            return;
        }
    }
    if (r == 0)
        workbench().displayMessage(QStringLiteral("Classifier exported as pipeline file '%1' (%2)").arg(path, kind));
    else
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\">Problem exporting the classifier, contact %1</font>").arg(support));
}

int VexaExportActions::exportTargetType(QSettings &settings)
{
    // 11 applies when the key is missing; a stored value that is not a number gives 0.
    return settings.value(QStringLiteral("export/targetType"), 11).toInt();
}

void VexaExportActions::exportPlugin(
    const QString &filter, const std::function<int(VexaRuntimeExport &, const QString &, int, const QString &)> &run)
{
    const QString chosen =
        workbench().prompts().getSaveFileName(QStringLiteral("Export as Cubert plugin"), QString(), filter);
    if (chosen.isEmpty())
        return;
    const QString path = withExtension(chosen, QStringLiteral(".xml"));
    bool ok = false;
    const QString comment = workbench().prompts().getText(QStringLiteral("Plugin comment"),
                                                          QStringLiteral("Enter comment:"), QString(), &ok);
    // ok tells a cancelled prompt from an accepted empty comment, which goes on to the export.
    if (!ok) {
        workbench().displayMessage(QStringLiteral("Export cancelled by user."));
        return;
    }
    int r = -1;
    if (VexaProject *project = workbench().project()) {
        // Declared before the exporter, so the settings outlive the object that is built on them.
        auto settings = workbench().openSettings();
        try {
            VexaRuntimeExport exporter(project, *settings);
            r = run(exporter, path, exportTargetType(*settings), comment);
        } catch (const std::exception &e) {
            workbench().displayComputeFailure(e);
            return;
        }
    }
    // The code is shown as it is; -1 also appears when no project is open.
    if (r != 0)
        workbench().displayMessage(QStringLiteral("Error exporting plugin: %1").arg(r));
    else
        workbench().displayMessage(
            QStringLiteral("Classifier exported as Cubert plugin '%1' (comment: '%2')").arg(path, comment));
}

void VexaExportActions::on_actionExportForVantelorVexaRuntime_triggered()
{
    // The lambda ignores the configured target type and passes 11, unlike the other pipeline
    // exports.
    exportPipeline(QStringLiteral(".vxl"), QStringLiteral("single precision, Vantelor Vexa Runtime"),
                   [](VexaRuntimeExport &e, const QString &path, int) { return e.exportForRuntime(path, 11); });
}

void VexaExportActions::on_actionExport54PipelineSinglePrecision_triggered()
{
    // Apart from the text shown to the user, this differs from the double precision export only in
    // the last argument, 2 against 4.
    exportPipeline(
        QStringLiteral(".vpl"), QStringLiteral("single precision, Vantelor Runtime 5.4 or later"),
        [](VexaRuntimeExport &e, const QString &path, int target) { return e.export54Pipeline(path, target, 2); });
}

void VexaExportActions::on_actionExport54PipelineDoublePrecision_triggered()
{
    exportPipeline(
        QStringLiteral(".vpl"), QStringLiteral("double precision, Vantelor Runtime 5.4 or later"),
        [](VexaRuntimeExport &e, const QString &path, int target) { return e.export54Pipeline(path, target, 4); });
}

void VexaExportActions::on_actionExport52PipelineDoublePrecision_triggered()
{
    // Uses the same extension as the 5.4 exports, so the file name does not tell the two formats
    // apart.
    exportPipeline(
        QStringLiteral(".vpl"), QStringLiteral("double precision, Vantelor Runtime 5.2"),
        [](VexaRuntimeExport &e, const QString &path, int target) { return e.export52Pipeline(path, target, 4); });
}

void VexaExportActions::on_actionExportAsCubertVexaPlugin_triggered()
{
    // Even with the all-files filter the path ends in ".xml": "plugin.txt" becomes
    // "plugin.txt.xml".
    exportPlugin(QStringLiteral("Plugins (*.xml);;All files (*.*)"),
                 [](VexaRuntimeExport &e, const QString &path, int target, const QString &comment) {
                     return e.exportAsCubertVexaPlugin(path, target, comment);
                 });
}

void VexaExportActions::on_actionExportAsCubertPlugin_triggered()
{
    exportPlugin(QString(), [](VexaRuntimeExport &e, const QString &path, int target, const QString &comment) {
        return e.exportAsCubertPlugin(path, target, comment);
    });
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
