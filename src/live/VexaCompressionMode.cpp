/*
 * Leads the user through a batch of selected scans, compressing them one at a time into a chosen
 * directory. Entering records the selected rows as pending, disables the others and makes the
 * first pending one current. Each save writes the scan held in memory, takes its row off the
 * pending list and moves on; when none is left, the list and the mode are put back. The current
 * row is moved with signals blocked, and the image change is then announced once through a
 * callback.
 */
#include "live/VexaCompressionMode.h"

#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaImage.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanInMemory.h"
#include "platform/VexaPlainName.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QListWidget>

#include <memory>

VexaCompressionMode::VexaCompressionMode(VexaLiveActions &live, VexaScanInMemory &scan, QObject *parent)
    : QObject(parent), m_live(live), m_scan(scan)
{
}

VexaWorkbench &VexaCompressionMode::bench() const
{
    return m_live.workbench();
}

// Looked up afresh on each call and null when the panel is not found, so callers have to check it.
QListWidget *VexaCompressionMode::list() const
{
    auto *panel = bench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    return panel ? panel->imageList() : nullptr;
}

// Returns false so that a caller can record an error and give its own result in one statement.
bool VexaCompressionMode::fail(int code, const QString &message)
{
    lastErrorCode = code;
    lastErrorMessage = message;
    return false;
}

void VexaCompressionMode::showCurrent()
{
    if (m_live.imageChanged)
        m_live.imageChanged();
}

void VexaCompressionMode::enter()
{
    QListWidget *images = list();
    VexaProject *project = bench().project();
    if (!images || !project || images->selectedItems().isEmpty())
        return;
    // Asked before anything is changed, so cancelling leaves mode, list and pending rows as they
    // were.
    const QString folder = bench().prompts().getExistingDirectory(
        QStringLiteral("Directory to store compressed cubes in"), project->dataDir, QFileDialog::ShowDirsOnly);
    if (folder.isEmpty())
        return;
    compressionDirectory = folder;
    m_live.setMode(VexaMode::CompressionReview);
    if (auto *recording = bench().findKnown<VexaRecCorWidget>(QStringLiteral("recordingWidget")))
        if (auto *memory = qobject_cast<VexaRecorderMemory *>(m_live.memoryRecorder); memory && memory->hasScan())
            recording->discardScan();
    // Persistent indexes follow their items if rows are inserted or moved during the batch, which
    // plain row numbers would not.
    pendingCompressionRows.clear();
    for (const QModelIndex &index : images->selectionModel()->selectedRows(0))
        pendingCompressionRows << QPersistentModelIndex(index);
    // Reads the selection a second time, so it has to come before clearSelection below.
    for (int row = 0; row < images->count(); ++row) {
        QListWidgetItem *item = images->item(row);
        item->setFlags(item->isSelected() ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
    }
    if (auto *panel = bench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
        panel->setAcquisitionItemEnabled(false);
    images->setSelectionMode(QAbstractItemView::SingleSelection);
    {
        // The list and its selection model emit separately, so both are blocked; showCurrent then
        // announces the change once, after the mode and the list are set up.
        const QSignalBlocker blocker(images);
        const QSignalBlocker selection(images->selectionModel());
        images->clearSelection();
        images->setCurrentRow(pendingCompressionRows.first().row(), QItemSelectionModel::ClearAndSelect);
    }
    images->setFocus();
    if (m_live.views)
        m_live.views->updateAlphaSlidersAndValues();
    showCurrent();
}

void VexaCompressionMode::saveAndNext()
{
    QListWidget *images = list();
    if (!images)
        return;
    // A failed save leaves the row pending and current, so the same scan can be saved again.
    if (!saveScanInMemory()) {
        bench().displayMessage(
            QStringLiteral("Failed to save compressed cube: %1").arg(lastErrorMessage.toHtmlEscaped()));
        return;
    }
    const int current = images->currentRow();
    int saved = -1, next = -1;
    // The entry after the removed one moves into its place. With rows 2, 5 and 7 pending, saving 5
    // leads to 7; saving 7 leaves index 2 past the end and wraps round to 2.
    for (int i = 0; i < pendingCompressionRows.size(); ++i)
        if (pendingCompressionRows.at(i).row() == current) {
            pendingCompressionRows.removeAt(i);
            saved = current;
            if (!pendingCompressionRows.isEmpty())
                next = pendingCompressionRows.value(i < pendingCompressionRows.size() ? i : 0).row();
            break;
        }
    if (saved >= 0)
        if (QListWidgetItem *item = images->item(saved))
            item->setData(CompressedRole, true);
    if (pendingCompressionRows.isEmpty()) {
        exit();
        return;
    }
    // Still -1 when the current image was not pending, for example one saved earlier in the batch
    // and picked again.
    if (next < 0)
        next = pendingCompressionRows.first().row();
    // The next pending scan becomes current also when the saved one was pending: the same image would else be
    // loaded again.
    {
        const QSignalBlocker blocker(images);
        const QSignalBlocker selection(images->selectionModel());
        images->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
    }
    images->setFocus();
    showCurrent();
}

// Dresses the scan up as a finished recording in a local recorder and lets that write it. The
// recorder owns only the compressor: the cube is m_scan's, the wavelengths are the image's and the
// correction is held here. On false, lastErrorCode and lastErrorMessage say why.
bool VexaCompressionMode::saveScanInMemory()
{
    lastErrorCode = 0;
    lastErrorMessage.clear();
    QListWidget *images = list();
    VexaProject *project = bench().project();
    // The list row serves as the project's image index, so both must keep the same order.
    VexaImage *image = project && images ? project->image(images->currentRow()) : nullptr;
    if (!image)
        return fail(-1, QStringLiteral("No image is current"));
    VexaSpectralCube *cube = m_scan.scan();
    if (!cube || !cube->data)
        return fail(-1, QStringLiteral("No scan in memory"));

    // The recorder borrows the scan: one frame is one line of width x bands samples.
    VexaRecorderVantelorMemory recorder;
    recorder.prompts = m_live.cameraPrompts();
    recorder.layout = cube->layout;
    recorder.width = cube->width;
    recorder.bands = cube->bands;
    recorder.height = cube->lines;
    recorder.sampleType = cube->dataType;
    // The cast comes first so that the whole product is computed in 64 bits: 1000 samples by 200
    // bands at two bytes each make 400000 bytes a line.
    recorder.frameBytes = qint64(cube->width) * cube->bands * VexaRecorder::sampleBytes(cube->dataType);
    recorder.framesWritten = cube->lines;
    recorder.scanCube = cube;
    recorder.recordingStart = static_cast<char *>(cube->data);
    recorder.wavelengths = image->wavelengths;
    auto *own = project->formatId == 19 ? qobject_cast<VexaImageVantelor *>(image) : nullptr;
    // The recorder gets a clone, not the image's own correction, and one of kind
    // VexaCorrectionNone where there is nothing to clone, so its pointer is set in either case.
    std::unique_ptr<VexaCorrection> correction(own && own->correction ? own->correction->clone() : nullptr);
    if (!correction) {
        correction = std::make_unique<VexaCorrection>();
        correction->kind = VexaCorrectionNone;
    }
    recorder.correction = correction.get();
    // Has to run on each way out from here. The correction is declared after the recorder and so
    // destroyed before it, which would leave the recorder's destructor a dangling pointer. A
    // scanCube that is already null means the recorder let go of the scan while saving, so m_scan
    // must forget it; that is read before the pointer is cleared.
    auto detach = [&]() {
        const bool kept = recorder.scanCube != nullptr;
        recorder.scanCube = nullptr;
        recorder.recordingStart = recorder.writeCursor = nullptr;
        recorder.wavelengths = nullptr;
        recorder.correction = nullptr;
        if (!kept)
            m_scan.forgetScan();
    };

    auto *compressor = new VexaCompressor;
    recorder.compressor = compressor; // the recorder deletes it
    bool ok = true;
    // The mask is set only once the cube was accepted. A failure skips the saving below but still
    // reaches detach.
    if (compressor->setCube(cube) != 0 || compressor->setMask(&m_scan.mask()) != 0)
        ok = fail(compressor->lastErrorCode, compressor->lastErrorMessage);

    // The image's name comes from the project file: it must stay a plain name inside the chosen directory.
    const QString name = image->name();
    const QString target = QDir(compressionDirectory).filePath(name);
    if (ok && !vexaIsPlainName(name)) {
        ok = fail(-1, QStringLiteral("Directory \"%1\" does not exist").arg(QFileInfo(target).path()));
    } else if (ok) {
        const QDir directory = QFileInfo(target).dir();
        // The directory was chosen on entering and may have gone since; mkpath creates it again,
        // missing parents included.
        if (!directory.exists() && !QDir().mkpath(directory.path())) {
            ok = fail(-1, QStringLiteral("Directory \"%1\" does not exist").arg(directory.path()));
        } else {
            const int result = recorder.saveScan(compressionDirectory, name);
            if (result != 0) {
                fail(recorder.lastError, recorder.lastMessage);
                if (result == -2) {
                    detach();
                    return false;
                }
                ok = false;
            } else {
                bench().displayMessage(
                    QStringLiteral("Compressed scan saved to <b>\"%1\"</b>").arg(target.toHtmlEscaped()));
            }
        }
    }
    detach();
    return ok;
}

void VexaCompressionMode::exit()
{
    pendingCompressionRows.clear();
    QListWidget *images = list();
    // Remembered before the list is changed and made current again below, so the user stays on the
    // image last shown.
    const int row = images ? images->currentRow() : -1;
    if (images) {
        for (int i = 0; i < images->count(); ++i) {
            QListWidgetItem *item = images->item(i);
            item->setFlags(item->flags() | Qt::ItemIsEnabled);
            // Clears the marks of the whole list, the one saveAndNext set just before calling this
            // included.
            item->setData(CompressedRole, false);
        }
        images->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    if (auto *panel = bench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget")))
        panel->setAcquisitionItemEnabled(true);
    if (images) {
        const QSignalBlocker blocker(images);
        const QSignalBlocker selection(images->selectionModel());
        images->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
    // The scan is removed and the mode set before showCurrent, so whoever handles the image change
    // finds the labelling mode in force.
    m_scan.remove();
    if (auto *plot = bench().findKnown<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->setStyle(true);
    m_live.setMode(VexaMode::Labelling);
    showCurrent();
}
