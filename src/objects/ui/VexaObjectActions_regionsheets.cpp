// Regions of the selected images written to and read from a workbook sheet, keyed by image name.

#include "images/VexaImage.h"
#include "objects/ui/VexaObjectActions.h"
#include "platform/VexaVersion.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "project/VexaProject.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QLocale>

#include <cmath>
#include <vector>

namespace {

// Applied by the import only, for each image by itself. The export writes as many rows as an image
// has regions.
constexpr int maxRegionsPerImage = 300;
// Zero-based, so the seventh row of the sheet. The export puts its headers in row 5 and starts its
// data here, and parseRegions starts reading here, so header row and constant have to move
// together.
constexpr int firstDataRow = 6;

// The text goes into the markup as it is, so callers escape file names and error texts before
// passing them in.
QString red(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text);
}

// The workbook for a file name, or null after the message that says why there is none.
std::unique_ptr<VexaWorkbook> workbookFor(VexaWorkbench &wb, const QString &path)
{
    QString error;
    std::unique_ptr<VexaWorkbook> book = VexaWorkbook::forFileName(path, &error);
    if (!book)
        wb.displayMessage(red(QStringLiteral("Error %1:").arg(-1)) +
                          QStringLiteral("\n %1").arg(error.toHtmlEscaped()));
    return book;
}

// One data row after checking. The image name is kept as text because the import matches it
// against the selected images only after the whole sheet has been read.
struct SheetRegion {
    QString image;
    QString name;
    QString note;
    // In order: position in the parsed list, zero-based column, zero-based row, width, height,
    // index into the project's class names.
    qint32 record[6];
};

// The column, row, width or height cell: one-based numbers of at least 1, or any decimal integer text.
bool readIndex(const VexaSheet &s, int row, int col, const QString &what, const QString &what2, int *value,
               QString *error)
{
    switch (s.cellType(row, col)) {
    case VexaCellType::Number: {
        const double v = s.readNum(row, col);
        // Rounds halves up: 2.5 gives 3 and 0.5 gives 1, while 0.4 gives 0 and is refused below.
        const double rounded = std::floor(v + 0.5);
        // Written as a negated comparison so that NaN, for which each comparison is false, is
        // refused as well.
        if (!(rounded >= 1)) {
            *error = QStringLiteral("Error reading %1 (original value: %2, rounded as integer: %3)")
                         .arg(what, QString::number(v, 'g', QLocale::FloatingPointShortest))
                         .arg(rounded, 0, 'f', 0);
            return false;
        }
        *value = int(rounded);
        return true;
    }
    case VexaCellType::String: {
        const QString text = s.readStr(row, col);
        bool ok = false;
        *value = text.toInt(&ok, 10);
        // Text is stricter than a number cell about fractions: a number 12.0 is accepted, but the
        // text "12.0" is not, nor is an empty text or one beyond the int range.
        if (!ok) {
            *error = QStringLiteral("Error reading %1 as integer value (%2)").arg(what, text);
            return false;
        }
        return true;
    }
    case VexaCellType::Empty:
    case VexaCellType::Blank:
        *error = QStringLiteral("Missing %1").arg(what2);
        return false;
    default:
        *error = QStringLiteral("Cannot read %1").arg(what2);
        return false;
    }
}

// Rows firstDataRow up to the sheet's last row, stopping at the first row without an image name. False with
// *error and the zero-based *errorRow and *errorCol of the first bad cell.
bool parseRegions(const VexaSheet &s, const QStringList &classNames, std::vector<SheetRegion> *out, QString *error,
                  int *errorRow, int *errorCol)
{
    // lastRow() is used as an exclusive bound, one past the last row read.
    for (int j = firstDataRow; j < s.lastRow(); ++j) {
        // Anything but text in the first column ends the list without an error, so a blank row
        // hides the rows below it and the export must not leave gaps.
        if (s.cellType(j, 0) != VexaCellType::String)
            break;
        // The error row and column are set ahead of each check, so that a plain return of false
        // already points at the cell at fault.
        SheetRegion r;
        *errorRow = j;
        r.image = s.readStr(j, 0);
        *errorCol = 1;
        if (s.cellType(j, 1) == VexaCellType::String) {
            r.name = s.readStr(j, 1);
        } else if (s.cellType(j, 1) == VexaCellType::Number) {
            // A name typed as digits arrives as a number cell. The shortest exact form turns 12
            // back into "12" instead of adding decimals.
            r.name = QString::number(s.readNum(j, 1), 'g', QLocale::FloatingPointShortest);
        } else {
            *error = QStringLiteral("Error reading object name string (%1)").arg(QStringLiteral("not a text"));
            return false;
        }
        static const char *whats[][2] = {
            {"column index", "column index"}, {"row index", "row index"}, {"width", "width"}, {"height", "height"}};
        // Filled from sheet columns 2 to 5 in the order column, row, width, height. The record
        // below relies on this order.
        int v[4];
        for (int k = 0; k < 4; ++k) {
            *errorCol = 2 + k;
            // One bad cell fails the whole sheet. Regions parsed so far stay in the output list,
            // and the caller drops them.
            if (!readIndex(s, j, 2 + k, QLatin1String(whats[k][0]), QLatin1String(whats[k][1]), &v[k], error))
                return false;
        }
        *errorCol = 6;
        if (s.cellType(j, 6) != VexaCellType::String) {
            *error = QStringLiteral("Class name must be a string ");
            return false;
        }
        const QString className = s.readStr(j, 6);
        // The match is exact, including upper and lower case, and gives the first index if a class
        // name occurs twice. No class is created for a name the project lacks.
        const int classIndex = classNames.indexOf(className);
        if (classIndex < 0) {
            *error = QStringLiteral("Class '%1' does not exist.").arg(className);
            return false;
        }
        // Notes are optional: a cell of another type leaves the note empty and raises no error.
        if (s.cellType(j, 7) == VexaCellType::String)
            r.note = s.readStr(j, 7);
        // Only the position changes base. Cells 11, 21, 5, 4 with class index 2 in the first data
        // row give {0, 10, 20, 5, 4, 2}.
        const qint32 record[6] = {qint32(out->size()), v[0] - 1, v[1] - 1, v[2], v[3], classIndex};
        std::copy(record, record + 6, r.record);
        out->push_back(r);
    }
    return true;
}

} // namespace

// Leaves quietly without a project, a file name or a selection. The rows written here have the
// column layout that parseRegions reads back, so a change to one needs the same change in the
// other.
void VexaObjectActions::on_actionExportObjectLabels_triggered()
{
    VexaWorkbench &wb = workbench();
    VexaProject *p = wb.project();
    if (!p)
        return;
    const QString path = wb.prompts().getSaveFileNameWithSuffix(
        QStringLiteral("Save Excel file"), QString(), QStringLiteral("XLSX files (*.xlsx);;XLS files (*.xls)"),
        QStringLiteral("xlsx"));
    if (path.isEmpty())
        return;
    const QList<int> rows = selectedImageRows();
    if (rows.isEmpty())
        return;
    std::unique_ptr<VexaWorkbook> book = workbookFor(wb, path);
    if (!book)
        return;
    VexaSheet *s = book->addSheet(QStringLiteral("Objects"));
    if (!s) {
        wb.displayMessage(red(QStringLiteral("Error %1:").arg(-1)) +
                          QStringLiteral("\n %1").arg(book->errorMessage().toHtmlEscaped()));
        return;
    }
    // The rows above the headers inform the reader of the sheet. The import starts below them and
    // checks neither the version nor the format.
    s->writeStr(1, 0, QStringLiteral("version"));
    s->writeStr(1, 1, QStringLiteral("Vantelor Vexa %1").arg(vexaWriterVersion()));
    s->writeStr(2, 0, QStringLiteral("format"));
    s->writeStr(2, 1, QStringLiteral("regions"));
    s->writeStr(4, 1, QStringLiteral("object"));
    // The order here is the column order of the data cells below. The import goes by column
    // position and not by these titles.
    const char *headers[] = {"image name", "name", "column", "row", "width", "height", "class", "notes"};
    for (int c = 0; c < 8; ++c)
        s->writeStr(5, c, QString::fromLatin1(headers[c]));
    s->setCol(0, 0, 40);

    wb.startBatchProgress(rows.size(), true);
    // Runs on across images and grows only when a region is written, so an image without regions
    // leaves no empty row that would end a later import.
    int row = firstDataRow;
    for (int i = 0; i < rows.size(); ++i) {
        wb.setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(rows.size()), i + 1);
        VexaImage *image = p->image(rows.at(i));
        if (!image)
            continue;
        const QString name = image->name();
        for (int k = 0; k < image->objLabCount; ++k, ++row) {
            int x = 0, y = 0, w = 0, h = 0;
            image->objLabRect(k, &x, &y, &w, &h);
            const int classIndex = image->objLabClass(k);
            s->writeStr(row, 0, name);
            s->writeStr(row, 1, image->objLabName(k));
            // Positions are one-based in the sheet: x = 10 is written as 11, and the import
            // subtracts 1 again. Width and height are written unchanged.
            s->writeNum(row, 2, x + 1);
            s->writeNum(row, 3, y + 1);
            s->writeNum(row, 4, w);
            s->writeNum(row, 5, h);
            // A class index outside the project's list still gets text in its cell. Reading such a
            // row back works only if the project has a class named "Unknown".
            s->writeStr(row, 6,
                        classIndex >= 0 && classIndex < p->classNames.size() ? p->classNames.at(classIndex)
                                                                             : QStringLiteral("Unknown"));
            const QString note = image->objLabNote(k);
            if (!note.isEmpty())
                s->writeStr(row, 7, note);
        }
    }
    // The result is held until the progress display has been ended, so that success and failure
    // both close it.
    const bool saved = book->save(path);
    wb.endBatchProgress();
    // A file that could not be written is not reported as exported.
    if (!saved) {
        wb.displayMessage(red(QStringLiteral("Cannot write the Excel file '%1': %2")
                                  .arg(path.toHtmlEscaped(), book->errorMessage().toHtmlEscaped())));
        return;
    }
    wb.displayMessage(QStringLiteral("Regions for %1 images exported to '%2'")
                          .arg(rows.size())
                          .arg(book->savedPath().toHtmlEscaped()));
}

// Works in two stages: the whole sheet is parsed first, and only then are images changed. A bad
// cell in the last row therefore leaves the images as they were.
void VexaObjectActions::on_actionImportObjectLabels_triggered()
{
    VexaWorkbench &wb = workbench();
    VexaProject *p = wb.project();
    const QList<int> rows = selectedImageRows();
    if (!p || rows.isEmpty())
        return;
    // A single selected image that already has regions stops the import before a file is asked
    // for, so existing regions are never replaced or mixed with new ones.
    for (int r : rows)
        if (VexaImage *image = p->image(r); image && image->objLabCount > 0) {
            wb.displayMessage(QStringLiteral("<font color=\"yellow\"><b>Remove regions in all images where you wish "
                                             "to import new region definition.</b></font>"));
            return;
        }
    const QString path = wb.prompts().getOpenFileName(QStringLiteral("Open Excel file"), QString(),
                                                      QStringLiteral("Excel files (*.xlsx *.xls)"));
    if (path.isEmpty())
        return;
    std::unique_ptr<VexaWorkbook> book = workbookFor(wb, path);
    if (!book)
        return;
    // The first sheet is taken by position, whatever its name. A failed load and a missing sheet
    // end in the same message.
    VexaSheet *s = book->load(path) ? book->getSheet(0) : nullptr;
    if (!s) {
        wb.displayMessage(QStringLiteral("<font color=\"red\"><b>Error opening Excel file '%1' with region definition")
                              .arg(path.toHtmlEscaped()));
        return;
    }
    std::vector<SheetRegion> regions;
    QString error;
    int errorRow = 0;
    int errorCol = 0;
    if (!parseRegions(*s, p->classNames, &regions, &error, &errorRow, &errorCol)) {
        // Both indexes are zero-based, so 1 is added to each: a bad width in the first data row,
        // at row 6 and column 4, is reported as row 7, column 5.
        wb.displayMessage(red(QStringLiteral("Error importing regions: %1 (row: %2, column: %3)")
                                  .arg(error.toHtmlEscaped())
                                  .arg(errorRow + 1)
                                  .arg(errorCol + 1)));
        if (views)
            views->imageChanged(p->currentImage);
        return;
    }

    wb.startBatchProgress(rows.size(), true);
    int total = 0;
    for (int i = 0; i < rows.size(); ++i) {
        wb.setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(rows.size()), i + 1);
        VexaImage *image = p->image(rows.at(i));
        if (!image)
            continue;
        const QString name = image->name();
        // Flat storage with six values for each region, so region k starts at 6 * k. It has to
        // stay in step with the two text lists.
        std::vector<qint32> records;
        auto *names = new QStringList;
        auto *notes = new QStringList;
        int found = 0;
        // Each image scans the full list by name. Sheet rows that name no selected image are
        // passed over without a message, and selected images sharing a name each get the same
        // regions.
        for (const SheetRegion &r : regions) {
            if (r.image != name)
                continue;
            // Counted before the limit is tested, so that the message can give the full number:
            // with 305 matching rows, found is 305 and 300 are kept.
            ++found;
            // The first ones are kept: a region table holds no more.
            if (names->size() == maxRegionsPerImage)
                continue;
            records.insert(records.end(), r.record, r.record + 6);
            *names << r.name;
            *notes << r.note;
        }
        // Without a match the image is not touched, and the two lists, which are handed to no one,
        // are freed here.
        if (found == 0) {
            delete names;
            delete notes;
            continue;
        }
        if (found > maxRegionsPerImage)
            wb.displayMessage(
                QStringLiteral("More objects in image (%1) than allocated (%2)").arg(found).arg(maxRegionsPerImage));
        // Taken before the lists are passed to the image, since this code neither reads nor
        // deletes them after that call.
        const int count = names->size();
        image->setObjLab(count, records.data(), names, notes);
        total += count;
        wb.displayMessage(QStringLiteral("%1 region%2 imported for image '%3'")
                              .arg(count)
                              .arg(count >= 2 ? QStringLiteral("s") : QString())
                              .arg(name.toHtmlEscaped()));
    }
    wb.endBatchProgress();
    wb.updateActions();
    wb.displayMessage(total > 0 ? QStringLiteral("Imported %1 regions").arg(total)
                                : QStringLiteral("<font color=\"yellow\">No regions imported</font>"));
    if (views)
        views->imageChanged(p->currentImage);
}
