/*
 * Runs an export over the images selected in the image list. A caller asks for the folder and
 * postfix, then hands runEach a callback; it reads the selection, moves through the rows with
 * next() and stops at the first failure or cancel. Closing is left to the caller: finish() ends
 * the progress, restore() brings back the image that was current at the start, and end() does both
 * in that order. File paths are built from the image names and the chosen folder, and the report
 * functions write the closing message.
 */
#include "export/ui/VexaExportBatch.h"

#include "images/VexaImage.h"
#include "platform/VexaPlainName.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QDir>
#include <QItemSelectionModel>
#include <QListWidget>

VexaExportBatch::VexaExportBatch(VexaWorkbench &workbench, VexaViewActions *views)
    : m_workbench(workbench), m_views(views)
{
}

QList<int> VexaExportBatch::selectedRows(VexaWorkbench &workbench)
{
    QList<int> rows;
    auto *list = workbench.find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (!list || !list->imageList()->selectionModel())
        return rows;
    // The selection may hold several indexes of one row; each row is taken once, in the order the
    // selection model gives them.
    for (const QModelIndex &index : list->imageList()->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row()))
            rows << index.row();
    return rows;
}

bool VexaExportBatch::askDirectory()
{
    directory = m_workbench.prompts().getExistingDirectory(QStringLiteral("Directory to export to"), QString(),
                                                           QFileDialog::ShowDirsOnly);
    return !directory.isEmpty();
}

bool VexaExportBatch::askPostfix()
{
    bool ok = false;
    // Cancelling is told apart by ok, so an empty postfix is a valid answer.
    postfix = m_workbench.prompts().getText(QStringLiteral("Specify exported filename postfix"),
                                            QStringLiteral("Filename postfix"), QStringLiteral("_"), &ok);
    return ok;
}

VexaProject *VexaExportBatch::project() const
{
    return m_workbench.project();
}

// Takes a position in the selection, not a project row, and it must be within the rows stored by
// start().
VexaImage *VexaExportBatch::image(int i) const
{
    return project() ? project()->image(m_rows.at(i)) : nullptr;
}

void VexaExportBatch::start()
{
    start(selectedRows(m_workbench));
}

void VexaExportBatch::start(const QList<int> &rows)
{
    m_rows = rows;
    m_cancelled = false;
    m_finished = false;
    // Must be noted before next() changes the current image, since restore() goes back to this
    // row; -1 means there is nothing to go back to.
    m_savedIndex = project() ? project()->currentImage : -1;
    m_workbench.startBatchProgress(m_rows.size(), true);
}

// Returns false once the batch was cancelled, and the caller must then leave its loop.
bool VexaExportBatch::next(int i, bool current)
{
    m_workbench.setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(m_rows.size()), i + 1);
    if (!m_workbench.batchRunning()) {
        m_cancelled = true;
        m_workbench.displayMessage(
            QStringLiteral("<font color=\"yellow\"><b>Cancelling batch operation...</b></font>"));
        return false;
    }
    // With followView a batch of several rows shows each one. Otherwise a row is made current only
    // on request and only if it is not current already, which spares a single open image a reload.
    if ((followView && m_rows.size() > 1) || (current && project() && project()->currentImage != m_rows.at(i)))
        makeCurrent(m_rows.at(i));
    return true;
}

void VexaExportBatch::makeCurrent(int row)
{
    if (m_views) {
        m_views->imageChanged(row);
        return;
    }
    if (VexaProject *p = project()) {
        p->currentImage = row;
        p->loadCurrentCube(row);
    }
}

// May be called more than once: the flag lets the progress end a single time, until start() clears
// it.
void VexaExportBatch::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_workbench.endBatchProgress();
}

void VexaExportBatch::restore()
{
    VexaProject *p = project();
    if (!p)
        return;
    // The saved cube is loaded before the views are told, and either step is skipped when its
    // index is negative.
    if (m_savedIndex >= 0)
        p->loadCurrentCube(m_savedIndex);
    if (m_views && p->currentImage >= 0)
        m_views->imageChanged(p->currentImage);
    else if (!m_views && p->currentImage >= 0)
        p->loadCurrentCube(p->currentImage);
}

void VexaExportBatch::end()
{
    finish();
    restore();
}

// Builds the full path without extension, or returns an empty string. A null image leaves error
// untouched; a refused name fills it.
QString VexaExportBatch::pathFor(const VexaImage *image, bool withCrop, bool headwallRule, const QString &tail,
                                 QString *error) const
{
    if (!image)
        return QString();
    QString name = withCrop ? image->name() : image->baseName;
    if (headwallRule && project() && project()->formatId == 10) {
        // Turns folders into part of the name before the cut below: "a/img" becomes "a__img",
        // where the cut would leave "img".
        name.replace(QLatin1Char('/'), QStringLiteral("__"));
        if (QDir::separator() != QLatin1Char('/')) // and the platform's own separator where it is another
            name.replace(QDir::separator(), QStringLiteral("__"));
    }
    // Added before the cut, so a separator typed into the postfix cannot lead out of the folder
    // either.
    name += tail;
    // Names come from the project file: only their last component may name a file, and only inside the folder.
    const int cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // Without a separator cut is -1 and the whole name stays; "a/img_x" becomes "img_x".
    name = name.mid(cut + 1);
    if (!vexaIsPlainName(name)) {
        if (error)
            *error = QStringLiteral("'%1' is not a file name").arg(name);
        return QString();
    }
    return QDir(directory).absoluteFilePath(name);
}

QString VexaExportBatch::basePath(const VexaImage *image, bool withCrop, bool headwallRule, QString *error) const
{
    return pathFor(image, withCrop, headwallRule, postfix, error);
}

QString VexaExportBatch::plainBasePath(const VexaImage *image, bool withCrop, bool headwallRule, QString *error) const
{
    return pathFor(image, withCrop, headwallRule, QString(), error);
}

QString VexaExportBatch::redError(const QString &reason)
{
    return QStringLiteral("<font color=\"red\"><b>Error exporting ENVI: %1</b></font>").arg(reason);
}

void VexaExportBatch::reportCubes(bool failed, const QString &reason, int exported) const
{
    if (failed)
        m_workbench.displayMessage(redError(reason));
    else
        reportCount(QStringLiteral("cube"), exported);
}

void VexaExportBatch::reportCount(const QString &what, int exported) const
{
    m_workbench.displayMessage(
        QStringLiteral("%1 %2%3 exported to '%4'").arg(exported).arg(what, plural(exported), directory));
}

bool VexaExportBatch::ask(bool withPostfix)
{
    return askDirectory() && (!withPostfix || askPostfix());
}

// Returns how many callbacks succeeded: if the third of 5 fails, the result is 2 and failed is
// true. It does not end the progress, so callers must call finish() or end() afterwards.
int VexaExportBatch::runEach(const Work &work, bool makeCurrent, QString *reasonOut, bool *failedOut)
{
    QString ignored;
    bool stopped = false;
    // The callback always gets a valid pointer, so it may write a reason even when the caller
    // wants none.
    QString *reason = reasonOut ? reasonOut : &ignored;
    bool *failed = failedOut ? failedOut : &stopped;
    // Reads the selection now, so rows and count are valid from here on. An empty selection is
    // marked as failed.
    start();
    *failed = m_rows.isEmpty();
    int done = 0;
    for (int i = 0; i < m_rows.size(); ++i) {
        // A cancel also counts as failed but clears the reason, which tells it apart from a
        // callback that gave one.
        if (!next(i, makeCurrent)) {
            *failed = true;
            reason->clear();
            break;
        }
        if (!work(i, image(i), reason)) {
            *failed = true;
            break;
        }
        ++done;
    }
    return done;
}

void VexaExportBatch::runCubes(const Work &work, bool restoreCurrent)
{
    QString reason;
    bool failed = false;
    const int done = runEach(work, false, &reason, &failed);
    // The batch is closed before the report, so the message comes after the progress has ended.
    if (restoreCurrent)
        end();
    else
        finish();
    reportCubes(failed, reason, done);
}

// Needs a valid reason pointer, which runEach supplies; the text is written only when no cube was
// obtained.
VexaSpectralCube *VexaExportBatch::loadCube(VexaImage *image, QString *reason) const
{
    VexaSpectralCube *cube = project() ? project()->loadImageCube(image) : nullptr;
    if (!cube)
        *reason = QStringLiteral("failed to load cube");
    return cube;
}
