// The export of the objects detected in the selected images, one workbook row per object.

#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "platform/VexaVersion.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "project/VexaProject.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QImage>

namespace {

// The text goes in as markup, so callers escape anything from outside before they pass it.
QString red(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text);
}

QString segmentationError(const VexaSegmenter &seg)
{
    // Code and message fill the placeholders by number, not by position: code -5 with the message
    // "no classes" reads "Segmentation error: no classes (-5)".
    return red(
        QStringLiteral("Segmentation error: %2 (%1)").arg(seg.lastErrorCode).arg(seg.lastErrorMessage.toHtmlEscaped()));
}

} // namespace

void VexaObjectActions::on_actionExportObjectResults_triggered()
{
    VexaWorkbench &wb = workbench();
    VexaProject *p = wb.project();
    if (!p || !p->classifier || !p->segmenter)
        return;
    VexaSegmenter &seg = *p->segmenter;
    // The segmenter takes over the current class names and foreground flags first, since the
    // headings and the labelling below depend on them. A refusal ends the export before the user
    // is asked for a file.
    if (seg.setDecisions(p->classifier->classNames, p->classifier->rejectUnseen, p->classNames, p->classForeground) !=
        0) {
        wb.displayMessage(segmentationError(seg));
        return;
    }
    p->segmenterRefreshed();

    const QString path = wb.prompts().getSaveFileNameWithSuffix(
        QStringLiteral("Save Excel file"), QString(), QStringLiteral("XLSX files (*.xlsx);;XLS files (*.xls)"),
        QStringLiteral("xlsx"));
    // An empty path means the dialog was cancelled, which ends the export without a message.
    if (path.isEmpty())
        return;
    QString cause;
    std::unique_ptr<VexaWorkbook> book = VexaWorkbook::forFileName(path, &cause);
    // Both failures end in a null sheet: without a book the cause comes from forFileName(), with
    // one it is fetched from the book below.
    VexaSheet *sheet = book ? book->addSheet(QStringLiteral("Images")) : nullptr;
    if (!sheet) {
        // The message names the real cause rather than the window's unrelated last error.
        if (book)
            cause = book->errorMessage();
        wb.displayMessage(red(QStringLiteral("Error %1:").arg(-1)) +
                          QStringLiteral("\n %1").arg(cause.toHtmlEscaped()));
        return;
    }

    sheet->writeStr(1, 1, QStringLiteral("version:"));
    sheet->writeStr(1, 2, QStringLiteral("Vantelor Vexa %1").arg(vexaWriterVersion()));
    // Row 4 holds group headings, row 5 the column headings, and the objects start at row 6.
    // "object" above columns 3 and 9 tells the object's index and decision from the image's
    // columns.
    sheet->writeStr(4, 3, QStringLiteral("object"));
    sheet->writeStr(4, 9, QStringLiteral("object"));
    // The order must match columns 0 to 9 as the object loop writes them.
    const char *headers[] = {"index", "image name", "status", "index",  "size",
                             "col",   "row",        "width",  "height", "decision"};
    for (int c = 0; c < 10; ++c)
        sheet->writeStr(5, c, QString::fromLatin1(headers[c]));
    // The foreground decisions whose pixel counts an all-foreground object carries.
    QVector<int> foreground;
    // With flags false, true, true the list becomes 1, 2 and their headings go to columns 10 and
    // 11. The list's size gives the next free column, so a decision is appended only after its
    // heading is written. The countSlots limit keeps each listed decision inside the record's
    // counts.
    if (seg.objMask == 2) {
        sheet->writeStr(4, 10, QStringLiteral("foreground classes"));
        if (seg.foregroundVec)
            for (int d = 0; d < seg.foregroundVec->size() && d < VexaObjectRecord::countSlots; ++d)
                if (seg.foregroundVec->at(d)) {
                    sheet->writeStr(5, 10 + foreground.size(), QStringLiteral("%1:%2").arg(d).arg(seg.decisionName(d)));
                    foreground << d;
                }
    }
    sheet->setCol(0, 0, 6);
    sheet->setCol(1, 1, 40);

    const QList<int> rows = selectedImageRows();
    const int count = rows.size();
    wb.startBatchProgress(count, true);
    int row = 6;
    int exported = 0;
    for (int i = 0; i < count; ++i) {
        wb.setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(count), i + 1);
        const int index = rows.at(i);
        // A single selected image is exported without moving the view.
        if (count > 1 && views)
            views->imageChanged(index);
        VexaImage *image = p->image(index);
        if (!image)
            continue;
        const QString status = p->isTestImage(index) ? QStringLiteral("test") : QStringLiteral("training");
        // No decisions (the project said why): the image has no rows and is not counted as exported.
        const QImage *cached = p->decisionImage(index);
        if (!cached || cached->isNull())
            continue;
        // Copied: the separation image below may push the decision picture out of the cache.
        const QImage decisions = *cached;
        // The mask has to match this image's decision picture in size and be in place before the
        // labelling runs.
        seg.setSeparationMask(vexaSeparationMask(&seg, image, decisions.size()));
        const int result =
            seg.objMask == 1 ? seg.labelImageEachForeground(decisions) : seg.labelImageAllForeground(decisions);
        // One failed image gives up the whole export: save() is not reached, and the progress
        // display must be closed on this way out too.
        if (result != 0) {
            wb.endBatchProgress();
            wb.displayMessage(segmentationError(seg));
            return;
        }
        // The counter doubles as the image index in column 0. If the second of three selected
        // images has no decisions, the third is numbered 2. An image with decisions but no objects
        // still takes a number.
        ++exported;
        const QString name = image->name();
        // The row runs on across images, so the objects of the next image follow directly.
        for (int j = 0; j < seg.objectCount(); ++j, ++row) {
            const VexaObjectRecord &o = *seg.object(j);
            sheet->writeNum(row, 0, exported);
            sheet->writeStr(row, 1, name);
            sheet->writeStr(row, 2, status);
            sheet->writeNum(row, 3, o[VexaObjectRecord::Id]);
            sheet->writeNum(row, 4, o[VexaObjectRecord::Area]);
            // Positions are written counting from 1, while width and height are plain differences:
            // Left 4 and Right 10 give col 5 and width 6.
            sheet->writeNum(row, 5, o[VexaObjectRecord::Left] + 1);
            sheet->writeNum(row, 6, o[VexaObjectRecord::Top] + 1);
            sheet->writeNum(row, 7, o[VexaObjectRecord::Right] - o[VexaObjectRecord::Left]);
            sheet->writeNum(row, 8, o[VexaObjectRecord::Bottom] - o[VexaObjectRecord::Top]);
            sheet->writeNum(row, 9, o[VexaObjectRecord::Decision]);
            // Column 10 + k belongs to the heading written for the same list entry; the list is
            // empty unless objMask is 2.
            for (int k = 0; k < foreground.size(); ++k)
                sheet->writeNum(row, 10 + k, o[VexaObjectRecord::Counts + foreground.at(k)]);
        }
        p->imageCache.remove(name);
    }

    const bool saved = book->save(path);
    // The progress display is closed before the save result is looked at, so both outcomes pass
    // here.
    wb.endBatchProgress();
    // The loop may have moved the view through the selection; this returns it to the project's
    // current image, even after a failed save.
    if (p->loadCurrentCube(p->currentImage) && views)
        views->imageChanged(p->currentImage);
    // A file that could not be written is not reported as exported.
    if (!saved) {
        // Both texts are filled in by one arg() call, so a "%2" inside the path is not taken for a
        // placeholder.
        wb.displayMessage(red(QStringLiteral("Cannot write the Excel file '%1': %2")
                                  .arg(path.toHtmlEscaped(), book->errorMessage().toHtmlEscaped())));
        return;
    }
    wb.displayMessage(
        QStringLiteral("%1 image results exported to '%2'").arg(exported).arg(book->savedPath().toHtmlEscaped()));
}
