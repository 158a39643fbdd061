// The window's results workbooks of the selected images: the pixel counts of the classifier's decisions per
// image, and the regression estimates of every object with the true values of the points inside it.

#include "export/ui/VexaExportActions.h"
#include "export/ui/VexaExportBatch.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "platform/VexaVersion.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "project/VexaProject.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QImage>

#include <memory>
#include <vector>

namespace {

QString redBold(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text);
}

// One object of the regression results: its image, box, the true values of the last point inside the box and
// the estimates.
void writeObjectRow(VexaSheet &s, int row, int i, const VexaImage &image, const QString &status,
                    const VexaObjectRecord &object, int V, const float *estimates, const float *confidence)
{
    // Columns count from 0 and must match the headings in on_actionExportRegResults_triggered.
    // With V = 2 the image and object data fill 0 to 8, the true values 9 and 10, the estimates 11
    // and 12, column 13 stays blank and the confidence goes to 14. Column 0 holds the image's
    // number, so it repeats for each object of one image.
    s.writeNum(row, 0, i + 1);
    s.writeStr(row, 1, image.name());
    s.writeStr(row, 2, status);
    s.writeNum(row, 3, object[VexaObjectRecord::Id]);
    s.writeNum(row, 4, object[VexaObjectRecord::Area]);
    s.writeNum(row, 5, object[VexaObjectRecord::Left]);
    s.writeNum(row, 6, object[VexaObjectRecord::Right]);
    s.writeNum(row, 7, object[VexaObjectRecord::Top]);
    s.writeNum(row, 8, object[VexaObjectRecord::Bottom]);
    const VexaPointAnnotation *truth = nullptr;
    for (int a = 0; a < image.pointAnnotationCount(); ++a) {
        const VexaPointAnnotation *point = image.pointAnnotation(a);
        // The box edges are inclusive: a box from 10 to 20 takes a point at x = 20. The loop does
        // not stop at a hit, so a later point replaces an earlier one.
        if (point && point->x >= object[VexaObjectRecord::Left] && point->x <= object[VexaObjectRecord::Right] &&
            point->y >= object[VexaObjectRecord::Top] && point->y <= object[VexaObjectRecord::Bottom])
            truth = point;
    }
    for (int v = 0; v < V; ++v) {
        // Without a point in the box the true-value cells stay empty, which keeps "not known"
        // apart from a true value of 0.
        if (truth)
            s.writeNum(row, 9 + v, truth->value(v));
        s.writeNum(row, V + 9 + v, estimates[v]);
    }
    // The confidence is a single number per object and is null when the regression gave no scores.
    if (confidence)
        s.writeNum(row, 2 * V + 10, *confidence);
}

} // namespace

// Asks for the file name and prepares the "Images" sheet with its version line. The caller owns
// the returned book; *sheet is a plain pointer that the callers use while they hold the book and
// never delete. A null result needs no further message: either the user cancelled, or the error
// has been shown here.
std::unique_ptr<VexaWorkbook> VexaExportActions::resultsWorkbook(QString *path, VexaSheet **sheet)
{
    *path = workbench().prompts().getSaveFileNameWithSuffix(QStringLiteral("Save Excel file"), QString(),
                                                            QStringLiteral("XLSX files (*.xlsx);;XLS files (*.xls)"),
                                                            QStringLiteral("xlsx"));
    if (path->isEmpty())
        return nullptr;
    QString cause;
    std::unique_ptr<VexaWorkbook> book = VexaWorkbook::forFileName(*path, &cause);
    *sheet = book ? book->addSheet(QStringLiteral("Images")) : nullptr;
    // One test covers both failures, since a missing book also leaves the sheet null. The cause
    // comes from forFileName in the first case and from the book itself in the second.
    if (!*sheet) {
        if (book)
            cause = book->errorMessage();
        workbench().displayMessage(redBold(QStringLiteral("Error %1:").arg(-1)) +
                                   QStringLiteral("\n %1").arg(cause.toHtmlEscaped()));
        return nullptr;
    }
    (*sheet)->writeStr(1, 1, QStringLiteral("version:"));
    (*sheet)->writeStr(1, 2, QStringLiteral("Vantelor Vexa %1").arg(vexaWriterVersion()));
    return book;
}

// Saves the filled book and reports the outcome itself, which is why the exports below can ignore
// the result. The images argument is used for the message alone.
bool VexaExportActions::saveResults(VexaWorkbook &book, const QString &path, int images)
{
    if (!book.save(path)) {
        workbench().displayMessage(redBold(QStringLiteral("Error saving '%1': %2").arg(path, book.errorMessage())));
        return false;
    }
    // A workbook asked for as .xls is written in the XML form: say which file holds the results.
    workbench().displayMessage(QStringLiteral("%1 image results exported to '%2'").arg(images).arg(book.savedPath()));
    return true;
}

// Fills one row per image with the pixel count of each class, the background and foreground sums
// and each foreground class's share of the foreground. The class table goes in first, because the
// column positions of all rows depend on the number of classes C.
void VexaExportActions::on_actionExportResults_triggered()
{
    VexaProject *p = workbench().project();
    if (!p || !p->classifier)
        return;
    QString path;
    VexaSheet *s = nullptr;
    std::unique_ptr<VexaWorkbook> book = resultsWorkbook(&path, &s);
    if (!book)
        return;
    const QStringList names = p->classifier->classNames;
    const int C = names.size();
    // The same fact is kept in two forms: flags by class index for summing the pixels, and a list
    // of indices that gives the share columns their order.
    std::vector<char> foreground(size_t(C), 0);
    QList<int> foregroundClasses;
    s->writeStr(4, 2, QStringLiteral("class names"));
    s->writeStr(5, 2, QStringLiteral("class is foreground"));
    for (int k = 0; k < C; ++k) {
        foreground[size_t(k)] = p->isForegroundClass(names.at(k));
        if (foreground[size_t(k)])
            foregroundClasses << k;
        s->writeStr(4, 3 + k, names.at(k));
        s->writeBool(5, 3 + k, foreground[size_t(k)]);
    }
    // With C = 3 the classes take columns 3 to 5, background 8, foreground 9, and the shares start
    // at 11. The image rows below use the same offsets, so a shift here must be made there too.
    s->writeStr(4, C + 5, QStringLiteral("background"));
    s->writeStr(5, C + 5, QStringLiteral("pixels"));
    s->writeStr(4, C + 6, QStringLiteral("foreground"));
    s->writeStr(5, C + 6, QStringLiteral("pixels"));
    for (int j = 0; j < foregroundClasses.size(); ++j)
        s->writeStr(4, C + 8 + j, names.at(foregroundClasses.at(j)));
    s->writeStr(9, 0, QStringLiteral("index"));
    s->writeStr(9, 1, QStringLiteral("image name"));
    s->setCol(0, 0, 6);
    s->setCol(1, 1, 40);
    s->setCol(2, 2 + C, 10);

    VexaExportBatch batch(workbench(), views);
    batch.followView = false;
    // One buffer serves all images, so it is set back to zero for each; otherwise the counts would
    // add up from image to image.
    std::vector<double> counts(static_cast<size_t>(C));
    // An image whose decisions could not be computed (the project said why) has no counts: the export ends there
    // and counts the rows written before it.
    const int exported = batch.runEach(
        [&](int i, VexaImage *image, QString *) {
            const QImage *decisions = p->decisionImage(batch.row(i));
            if (!decisions)
                return false;
            // Data starts right under the heading in row 9. The batch stops at the first failure,
            // so the rows have no gaps.
            const int r = 10 + i;
            s->writeNum(r, 0, i + 1);
            s->writeStr(r, 1, image->name());
            std::fill(counts.begin(), counts.end(), 0.0);
            for (int y = 0; y < decisions->height(); ++y) {
                // Each byte is read as a class index, which relies on one byte per pixel. Lines
                // are fetched singly because QImage may pad them beyond the width.
                const uchar *line = decisions->constScanLine(y);
                for (int x = 0; x < decisions->width(); ++x)
                    if (line[x] < C) // masked and rejected pixels carry no class
                        counts[line[x]] += 1;
            }
            // The two sums cover counted pixels alone, so together they can be less than width
            // times height when pixels were masked or rejected.
            double back = 0, fore = 0;
            for (int k = 0; k < C; ++k) {
                s->writeNum(r, 3 + k, counts[size_t(k)]);
                (foreground[size_t(k)] ? fore : back) += counts[size_t(k)];
            }
            s->writeNum(r, C + 5, back);
            s->writeNum(r, C + 6, fore);
            // The share is written as a formula on the cells of this row: 30 pixels of a class out
            // of 120 foreground pixels show as 0.25.
            const QString total = VexaSheet::rowColToAddr(r, C + 6);
            for (int j = 0; j < foregroundClasses.size(); ++j)
                s->writeFormula(
                    r, C + 8 + j,
                    QStringLiteral("=%1/%2").arg(VexaSheet::rowColToAddr(r, 3 + foregroundClasses.at(j)), total));
            return true;
        },
        false);
    // The progress ends before the save reports its result. The book is saved even after a failure
    // or a cancel, with the rows written up to then, and the user's image is restored last.
    batch.finish();
    saveResults(*book, path, exported);
    batch.restore();
}

// Writes one row per object instead of one per image. Both models are required, and the regression
// is run afresh for each image in the batch.
void VexaExportActions::on_actionExportRegResults_triggered()
{
    VexaProject *p = workbench().project();
    if (!p || !p->classifier || !p->regressor)
        return;
    QString path;
    VexaSheet *s = nullptr;
    std::unique_ptr<VexaWorkbook> book = resultsWorkbook(&path, &s);
    if (!book)
        return;
    const int V = p->regVarNames.size();
    const char *heads[] = {"index", "image name", "status", "index", "size", "mincol", "maxcol", "minrow", "maxrow"};
    for (int c = 0; c < 9; ++c)
        s->writeStr(5, c, QString::fromLatin1(heads[c]));
    s->writeStr(4, 3, QStringLiteral("object"));
    // Each group heading stands over the first column of its group, at the offsets writeObjectRow
    // uses.
    s->writeStr(4, 9, QStringLiteral("true reg.val."));
    s->writeStr(4, V + 9, QStringLiteral("estimated reg.output"));
    s->writeStr(4, 2 * V + 10, QStringLiteral("confidences"));
    for (int v = 0; v < V; ++v) {
        s->writeStr(5, 9 + v, p->regVarName(v));
        s->writeStr(5, V + 9 + v, p->regVarName(v));
    }
    s->setCol(0, 0, 6);
    s->setCol(1, 1, 40);

    VexaExportBatch batch(workbench(), views);
    // Kept outside the callback so that it runs on across images: if the first image has 3 objects
    // they take rows 6 to 8 and the next image starts at 9. An image without objects takes no row.
    int row = 6;
    // The regression works on the current image, so the row is made current even when it is alone. The first
    // image that fails ends the export; the workbook keeps the rows of those before it and counts only them.
    const int exported = batch.runEach(
        [&](int i, VexaImage *image, QString *) {
            const QString status = p->isTestImage(batch.row(i)) ? QStringLiteral("test") : QStringLiteral("training");
            // Asked for before the regression runs, and only while the regressor has no outlier
            // model; once it has one, later images skip this step.
            if (!p->regressor->hasOutlierModel() && retrainRegressor)
                retrainRegressor();
            float *rawPredictions = nullptr, *rawScores = nullptr;
            const int r = p->objectRegression(&rawPredictions, &rawScores);
            // Both arrays are owned from here on, so they are freed on the error return as well as
            // after the rows are written.
            std::unique_ptr<float[]> predictions(rawPredictions), scores(rawScores);
            // Success without values is an image whose decisions, objects or cube could not be had (the project
            // said why where it could): none of its rows exist, so it is no image exported.
            if (r != 0 || !predictions) {
                workbench().displayMessage(redBold(QStringLiteral("Error %1")
                                                       .arg(QStringLiteral("applying regression to image '%1' ")
                                                                .arg(p->imageName(batch.row(i)))
                                                                .toHtmlEscaped())) +
                                           QStringLiteral("\n %1").arg(r != 0
                                                                           ? p->lastErrorMessage.toHtmlEscaped()
                                                                           : QStringLiteral("no regression results")));
                return false;
            }
            // The objects are read after the regression of this image, because predictions and
            // scores are indexed by the same object numbers.
            const int objects = p->segmenter->objectCount();
            // Predictions hold V values per object in a row, scores one: with V = 2, object 3 has
            // its estimates at 6 and 7 and its score at 3.
            for (int o = 0; o < objects; ++o, ++row)
                writeObjectRow(*s, row, i, *image, status, *p->segmenter->object(o), V,
                               predictions.get() + size_t(o) * size_t(V), scores ? scores.get() + o : nullptr);
            return true;
        },
        true);
    batch.finish();
    saveResults(*book, path, exported);
    batch.restore();
}
