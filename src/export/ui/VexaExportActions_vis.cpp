// The window's visualisation exports of the selected images: what the image view shows, as a PNG picture per
// image, and the float images of every spectral index, as one MAT file per image.

#include "export/VexaProjectExport.h"
#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaImage.h"
#include "platform/VexaSaveFile.h"
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"
#include "workbench/VexaWorkbench.h"

#include <QPixmap>
#include <QWidget>

// Makes each selected image current and renders the view widget into a PNG. The first image that
// cannot be saved ends the batch, and the closing message gives the number written before it.
void VexaExportActions::on_actionExportVisualization_triggered()
{
    VexaProject *p = workbench().project();
    auto *view = workbench().find<QWidget>(QStringLiteral("imageWidget"));
    if (!p || !view)
        return;
    VexaExportBatch batch(workbench(), views);
    if (!batch.askDirectory() || !batch.askPostfix())
        return;
    // The picture is taken from the view, so the row is shown even when it is the only one.
    const int written = batch.runEach(
        [&](int, VexaImage *image, QString *) {
            QString error;
            // An empty base means the name was refused; error then holds the reason for the
            // message below.
            const QString base = batch.basePath(image, false, true, &error);
            // The picture has the size of the widget, not that of the image.
            QPixmap picture(view->size());
            view->render(&picture);
            VexaSaveFile file(base + QStringLiteral(".png"));
            // The order matters: an empty base stops before the file is opened, and commit() is
            // reached only after the whole picture was encoded.
            const bool saved =
                !base.isEmpty() && file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit();
            p->imageCache.remove(image->name());
            if (!saved)
                workbench().displayMessage(
                    QStringLiteral("<font color=\"red\">Cannot save '%1'</font>")
                        .arg(base.isEmpty() ? error : file.fileName() + QStringLiteral("': ") + file.errorString()));
            return saved;
        },
        true);
    batch.end();
    batch.reportCount(QStringLiteral("image"), written);
}

void VexaExportActions::on_actionExportVisFloatImage_triggered()
{
    VexaProject *p = workbench().project();
    VexaExportBatch batch(workbench(), views);
    if (!p || !batch.ask(false))
        return;
    // Without a list of indices the count is 0: the check and the compute loop are skipped, and
    // the export call still runs.
    const int algorithms = p->visAlgs ? p->visAlgs->size() : 0;
    // All indices are checked before the batch starts, so one that is not ready stops the export
    // before any file is written.
    for (int a = 0; a < algorithms; ++a)
        if (p->visAlgs->at(a)->state != VexaVisAlg::Ready) {
            workbench().displayMessage(QStringLiteral("<font color=\"red\">Spectral index %1 (%2) not valid</font>")
                                           .arg(a)
                                           .arg(p->visAlgName(a)));
            return;
        }
    batch.followView = false;
    batch.runEach(
        [&](int, VexaImage *image, QString *) {
            const QString base = batch.plainBasePath(image, false, false);
            const QString path = base + QStringLiteral(".mat");
            VexaSpectralCube *cube = p->loadImageCube(image);
            bool ok = cube && !base.isEmpty();
            // Computes the indices on this image's cube and stops at the first that fails. The
            // exporter receives no results as arguments, so this must come before its call.
            for (int a = 0; ok && a < algorithms; ++a)
                ok = p->visAlgs->at(a)->compute(cube) == 0;
            VexaProjectExport exporter(p);
            ok = ok && exporter.exportVisualisationMat(image, path, true) == 0;
            if (!ok)
                workbench().displayMessage(QStringLiteral("<font color=\"red\">Error exporting cube %1</font>")
                                               .arg(cube ? path : QStringLiteral("%1: failed to load cube").arg(path)));
            // Runs on success and failure alike, so the batch leaves none of its images in the
            // cache under this name.
            p->imageCache.remove(image->name());
            return ok;
        },
        false);
    batch.end();
}
