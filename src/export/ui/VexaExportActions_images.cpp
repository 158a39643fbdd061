// The window's exports of one file per selected image from the models' outputs (decision and label pictures as
// indexed PNG, the regression output as MAT) and of the project's labelled data sets as MAT objects.

#include "data/VexaDataSet.h"
#include "export/VexaProjectExport.h"
#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaImage.h"
#include "project/VexaProject.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QImage>

#include <memory>

// Writes one picture per selected image through runEach and stops at the first image that fails or
// when the user cancels. Both menu actions below share it, and the flag picks the exporter call
// and the wording of the messages.
void VexaExportActions::exportClassPictures(bool decisions)
{
    VexaProject *p = workbench().project();
    VexaExportBatch batch(workbench(), views);
    if (!p || !batch.ask(true))
        return;
    // With followView off and runEach called with false, next() makes no row current, so the views
    // stay on the image the user has open.
    batch.followView = false;
    const QString what = decisions ? QStringLiteral("decision image") : QStringLiteral("label image");
    QString reason;
    bool failed = false;
    const int written = batch.runEach(
        [&](int k, VexaImage *image, QString *) {
            // k counts positions in the selection while row is the image's index in the project;
            // with rows 4 and 9 selected, k = 1 gives row 9.
            const int row = batch.row(k);
            VexaProjectExport exporter(p);
            bool ok = false;
            if (decisions) {
                // The picture belongs to the cache, which the export may touch: work on a copy.
                const QImage *picture = p->decisionImage(row);
                // A null picture leaves ok false without calling the exporter, so it ends the
                // batch like a failed write.
                ok = picture && exporter.exportDecisionImage(batch.directory, batch.postfix, row, k, batch.count(),
                                                             QImage(*picture));
            } else {
                ok = exporter.exportLabelImage(batch.directory, batch.postfix, row, k, batch.count());
            }
            if (!ok) {
                // Progress ends before the warning is shown; the second finish() after the loop
                // then returns at once.
                batch.finish();
                workbench().prompts().warning(
                    QStringLiteral("Export"),
                    QStringLiteral("Cannot export %1 %2 to '%3'").arg(what, image->baseName, batch.directory));
            }
            return ok;
        },
        false, &reason, &failed);
    batch.finish();
    // A failed run has already warned and a cancelled one was announced by next(), so both skip
    // this message. An empty selection also counts as failed but is still reported, with a count
    // of 0.
    if (!failed || batch.count() == 0)
        workbench().displayMessage(QStringLiteral("%1 %2%3 exported to '%4'")
                                       .arg(written)
                                       .arg(what, VexaExportBatch::plural(written), batch.directory));
    if (decisions)
        batch.restore();
}

void VexaExportActions::on_actionExportDecisionImages_triggered()
{
    exportClassPictures(true);
}

void VexaExportActions::on_actionExportLabelImages_triggered()
{
    exportClassPictures(false);
}

// Writes the regression output of the chosen variable per selected image. The callback returns
// true whatever happens to a single image, so cancelling is the one thing that stops the loop
// early.
void VexaExportActions::on_actionExportRegImages_triggered()
{
    VexaProject *p = workbench().project();
    VexaExportBatch batch(workbench(), views);
    if (!p || !batch.ask(true))
        return;
    // Without views or their callbacks the export falls back to variable 0 and the range 0 to 1.
    const int variable = views && views->regressionVariable ? views->regressionVariable() : 0;
    const QPair<float, float> range =
        views && views->regressionRange ? views->regressionRange() : qMakePair(0.0f, 1.0f);
    // Counted by hand because runEach counts each callback that returns true, which here includes
    // images that wrote nothing.
    int written = 0;
    // The regression works on the current image, so the row is made current even when it is alone; an image
    // without output writes no file and the batch goes on.
    batch.runEach(
        [&](int k, VexaImage *image, QString *) {
            const int row = batch.row(k);
            // The project hands over a new picture, and the unique_ptr frees it at the end of each
            // round.
            std::unique_ptr<QImage> picture(p->regressionImage(variable, range.first, range.second));
            if (picture && !picture->isNull()) {
                const QByteArray mask =
                    VexaProjectExport::regressionMask(*picture, image->rotation, image->width, image->height);
                VexaProjectExport exporter(p);
                if (exporter.exportRegressionImage(batch.directory, batch.postfix, row, k, batch.count(), mask))
                    ++written;
                else
                    workbench().displayMessage(QStringLiteral("<font color=\"yellow\">%1</font>")
                                                   .arg(exporter.lastErrorMessage().toHtmlEscaped()));
            }
            // Drops each exported image from the cache, except the one that was current when the
            // batch started.
            if (row != batch.savedIndex())
                p->imageCache.remove(image->name());
            // Integer percent of the images before this one: with 4 images it shows 0, 25, 50 and
            // 75, and the call after the loop sets 100.
            workbench().setProgress(QStringLiteral("Exporting image ..."), k * 100 / batch.count());
            return true;
        },
        true);
    workbench().setProgress(QStringLiteral("Done."), 100);
    batch.end();
    // Only the files written are counted.
    batch.reportCount(QStringLiteral("image"), written);
}

// Exports the labelled data of the whole project, whatever images are selected, so no batch is
// involved.
void VexaExportActions::exportDataSet(bool classification)
{
    VexaProject *p = workbench().project();
    if (!p)
        return;
    const QString chosen =
        classification ? workbench().prompts().getSaveFileName(QStringLiteral("Export as Matlab file"), QString(),
                                                               QStringLiteral("Plugins (*.mat);;All files (*.*)"))
                       : workbench().prompts().getSaveFileName(QStringLiteral("Export data set"), QString(),
                                                               QStringLiteral("Matlab files (*.mat);;All files (*.*)"));
    if (chosen.isEmpty())
        return;
    // The ending is compared without regard to case: "set.MAT" is kept, "set.dat" becomes
    // "set.dat.mat".
    const QString path = chosen.toLower().endsWith(QStringLiteral(".mat")) ? chosen : chosen + QStringLiteral(".mat");
    VexaProjectExport exporter(p);
    int r = -1;
    if (classification) {
        int count = 0;
        // maxValidEnabled decides which training set is built; the exporter then takes ownership
        // of it through the move.
        std::unique_ptr<VexaDataSet> set(p->maxValidEnabled ? p->validTrainingDataSet(&count)
                                                            : p->trainingDataSet(&count));
        r = exporter.exportClassData(path, std::move(set));
    } else {
        r = exporter.exportRegData(path);
    }
    if (r != 0)
        workbench().displayMessage(
            QStringLiteral("<font color=\"yellow\">Error exporting labeled data set to '%1'</font>").arg(path));
    else
        workbench().displayMessage(
            QStringLiteral("Labeled data set exported as Vantelor Toolbox zorvel object to: %1").arg(path));
}

void VexaExportActions::on_actionClassExportData_triggered()
{
    exportDataSet(true);
}

void VexaExportActions::on_actionRegExportData_triggered()
{
    exportDataSet(false);
}
