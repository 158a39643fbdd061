// The window's cube exports over the selected images: ENVI cubes with all or the selected bands, the stored
// samples of native-format scans, BIL uint16 copies, band-binned cubes, and the cube as a MAT file.

#include "export/VexaEnviWriter.h"
#include "export/VexaProjectExport.h"
#include "export/ui/VexaBinnedExportDialog.h"
#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaProject.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <memory>

namespace {

// Local to this file, so exportEnviFamily, declared in the header, takes the kind as an int and
// casts it back.
enum class EnviKind { Whole, NativeRaw, BilUint16 };

} // namespace

// Writes the cube whole when the band selection holds all its bands, else only the selected bands in
// ascending order. 0, or the writer's code with *reason set.
int VexaExportActions::writeSelectedBands(VexaSpectralCube &cube, int loadedBands, const VexaImage *image,
                                          const QString &base, const QString &dataSuffix, QString *reason)
{
    VexaProject *p = workbench().project();
    VexaEnviWriter writer;
    int r = 0;
    // The selection refers to the cube as loaded, hence the separate count. With 100 loaded bands,
    // 100 selected ones write the cube whole, while 40 selected ones go through the band list.
    if (p->selectedBandCount == loadedBands)
        r = writer.writeENVI(cube, image, base, QStringLiteral(".hdr"), dataSuffix);
    else
        r = writer.writeENVIBands(cube, image, p->selectedBands, p->selectedBandCount, base, QStringLiteral(".hdr"),
                                  dataSuffix, int(p->backendDevice));
    if (r != 0)
        *reason = writer.lastErrorMessage();
    return r;
}

// Shared body of the three ENVI exports. The kind decides where the cube comes from, whether it is
// converted before writing and which data suffix it gets; naming, band selection and clean-up are
// common.
void VexaExportActions::exportEnviFamily(int kind)
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    const auto k = EnviKind(kind);
    // Tested before any prompt, so the user is not asked for a folder that the command could not
    // use.
    if (k == EnviKind::NativeRaw && p->formatId != 19) {
        workbench().displayMessage(
            QStringLiteral("This command is applicable only to Vantelor project images in VNF format"));
        return;
    }
    VexaExportBatch batch(workbench(), views);
    if (!batch.askDirectory() || !batch.askPostfix())
        return;
    // Has to precede the batch, because writeSelectedBands reads the selected bands and their
    // count for each image.
    p->updateSelectedBands();
    batch.runCubes([&](int, VexaImage *image, QString *reason) {
        const QString key = image->name();
        // Owns only a cube made for this image, the raw native one or the uint16 copy. A cube from
        // batch.loadCube is merely pointed to and is not freed here.
        std::unique_ptr<VexaSpectralCube> own;
        VexaSpectralCube *cube = nullptr;
        if (k == EnviKind::NativeRaw) {
            // The stored samples, without the reference correction a load applies.
            if (auto *native = dynamic_cast<VexaImageVantelor *>(image))
                own.reset(native->loadVantelorCube(p->dataDir));
            // Null both when the image is of another class and when the load failed; the two are
            // reported alike.
            cube = own.get();
            if (!cube)
                *reason = QStringLiteral("failed to load cube");
        } else {
            cube = batch.loadCube(image, reason);
            // For this kind the project's last error replaces the reason that loadCube may have
            // set.
            if (!cube && k == EnviKind::BilUint16)
                *reason = p->lastErrorMessage;
        }
        // Remains -1 on the paths that never reach the writer, so the image counts as failed.
        int r = -1;
        if (cube) {
            const int loadedBands = cube->bands;
            VexaSpectralCube *written = cube;
            if (k == EnviKind::BilUint16) {
                bool ok = false;
                // own takes the result before ok is looked at, so a cube returned along with a
                // failure is freed too.
                own.reset(cube->toBILUint16(&ok));
                written = ok ? own.get() : nullptr;
                if (!written)
                    *reason = cube->lastErrorMessage();
            }
            const QString base = written ? batch.basePath(image, true, false, reason) : QString();
            if (!base.isEmpty())
                r = writeSelectedBands(*written, loadedBands, image, base,
                                       k == EnviKind::NativeRaw ? QStringLiteral(".vnf") : QStringLiteral(".bin"),
                                       reason);
        }
        // Runs after success and failure alike, so that a long batch does not pile up cubes.
        // Neither cube nor written may be used from here on.
        own.reset();
        p->imageCache.remove(key);
        return r == 0;
    });
}

void VexaExportActions::on_actionExportENVICubes_triggered()
{
    exportEnviFamily(int(EnviKind::Whole));
}

void VexaExportActions::on_actionExportVNFRawCubes_triggered()
{
    exportEnviFamily(int(EnviKind::NativeRaw));
}

void VexaExportActions::on_actionExportENVICube_convertBIL_u16_triggered()
{
    exportEnviFamily(int(EnviKind::BilUint16));
}

// The current cube only has to pass the type check and give the dialog its band limit; the chosen
// values then apply to each selected image, loaded in turn.
void VexaExportActions::on_actionExportBinnedENVICubes_triggered()
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    const VexaSpectralCube *current = p->currentCube;
    if (!current || current->dataType != VexaTypeFloat32 || current->layout != VexaLayoutBIP) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\">This functionality only support BIP float cubes</font>"));
        return;
    }
    VexaExportBatch batch(workbench(), views);
    if (!batch.askDirectory())
        return;
    VexaBinnedExportDialog dialog(current->bands, workbench().dialogParent());
    if (workbench().prompts().exec(dialog) != QDialog::Accepted)
        return;
    // The dialog supplies the postfix here in place of askPostfix, so it has to be set before the
    // batch runs.
    batch.postfix = dialog.postfix();
    // With a binning of 4 and a stride of 2, one bin averages bands 0 to 3 and the next starts at
    // band 2, so the bins overlap; equal values place them side by side.
    const int binning = dialog.binning();
    const int stride = dialog.stride();
    batch.runCubes([&](int, VexaImage *image, QString *reason) {
        const QString key = image->name();
        VexaSpectralCube *cube = batch.loadCube(image, reason);
        if (!cube)
            return false;
        const QString base = batch.basePath(image, true, true, reason);
        int r = -1;
        if (!base.isEmpty()) {
            VexaEnviWriter writer;
            r = writer.writeBinnedENVI(*cube, image, binning, stride, base, QStringLiteral(".hdr"),
                                       QStringLiteral(".bin"), int(p->backendDevice));
            if (r != 0)
                *reason = writer.lastErrorMessage();
        }
        // The key was taken before the load, and the removal also happens when the path or the
        // write failed.
        p->imageCache.remove(key);
        return r == 0;
    });
}

// Both MAT slots end here and differ only in headwallRule, which is handed on to the naming of the
// files.
void VexaExportActions::exportCubesToMat(bool headwallRule)
{
    VexaProject *p = workbench().project();
    VexaExportBatch batch(workbench(), views);
    if (!p || !batch.ask(true))
        return;
    // The row is made current even when it is the only one: the MAT writer takes the current cube.
    const int written = batch.runEach(
        [&](int i, VexaImage *image, QString *) {
            // i counts within the batch, whereas the project loads by its own row number, which
            // batch.row supplies.
            if (!p->loadCurrentCube(batch.row(i)))
                return false;
            const QString base = batch.basePath(image, true, headwallRule);
            // Without a base name the folder stands in for the path, for the message only: the
            // test below stops before the exporter is called.
            const QString path = base.isEmpty() ? batch.directory : base + QStringLiteral(".mat");
            VexaProjectExport exporter(p);
            if (base.isEmpty() || exporter.exportCubeMat(path) != 0) {
                workbench().displayMessage(
                    QStringLiteral("<font color=\"yellow\">Error exporting spectral cube to '%1'</font>").arg(path));
                return false;
            }
            return true;
        },
        true);
    // runEach leaves closing the batch and reporting the count to its caller, unlike the runCubes
    // exports above.
    batch.end();
    batch.reportCount(QStringLiteral("cube"), written);
}

void VexaExportActions::on_actionExportCube_triggered()
{
    exportCubesToMat(true);
}

void VexaExportActions::on_actionExportImagesAndProjectInROI_triggered()
{
    exportCubesToMat(false);
}
