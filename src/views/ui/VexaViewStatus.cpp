// The status bar's account of what lies under the pointer, the memory report and the class table copy.

#include "views/ui/VexaViewActions.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QStatusBar>

namespace {

// Six significant digits, not six decimals: 0.123456789 becomes 0.123457 and 1234567 becomes
// 1.23457e+06.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

// Composes the line for the pointer position, with labelLayerShown choosing what follows the
// common part. Cases 3 and 5 return an empty string when the objects they need are missing, and
// then the extras are dropped too.
QString VexaViewActions::statusText(int col, int row, int labInd, const QString &className, const QString &extras) const
{
    const VexaProject *project = workbench().project();
    const VexaSpectralPlot *p = plot();
    const VexaImageWidget *v = view();
    double wavelength = 0;
    double value = 0;
    // Both lookups are bounds-checked separately, since the plot, its wavelengths or its spectrum
    // may be absent or shorter than currentBand. The number then stays 0.
    if (p && p->wavelengths && currentBand >= 0 && currentBand < p->wavelengths->size())
        wavelength = p->wavelengths->at(currentBand);
    if (p && p->currentSpectrum && currentBand >= 0 && currentBand < p->currentSpectrum->size())
        value = p->currentSpectrum->at(currentBand);
    // Columns, rows and bands count from 0 in the code and from 1 on screen, so col 0, row 4, band
    // 9 reads "col:1 row:5 band:10".
    const QString head = QStringLiteral("col:%1 row:%2 band:%3 wavelength:%4[nm]")
                             .arg(col + 1)
                             .arg(row + 1)
                             .arg(currentBand + 1)
                             .arg(number(wavelength));
    const QString plain = head + QStringLiteral(" val:%1").arg(number(value));
    // With a project the number is the name's place in classNames, or -1 for an unknown name, and
    // labInd is ignored. Only without a project is labInd itself shown.
    auto classIndex = [project, labInd](const QString &name) {
        return project ? int(project->classNames.indexOf(name)) : labInd;
    };
    // Back from the turned view to the image, as the cube and the models hold it.
    auto imagePoint = [this, project, v, col, row](int *x, int *y) {
        *x = col;
        *y = row;
        // Without an image or a view there is no rotation to undo, and the point stays at col and
        // row.
        const VexaImage *img = project ? project->image(currentImageIndex) : nullptr;
        if (img && v)
            unrotatePoint(col, row, v->imageLayer.width(), v->imageLayer.height(), img->rotation, x, y);
    };
    QString text;
    switch (labelLayerShown) {
    case 0:
        text = plain;
        break;
    case 1:
        text = plain + QStringLiteral(" label:%1 '%2'").arg(classIndex(className)).arg(className);
        break;
    case 2: {
        int decision = labInd;
        // A label equal to the classifier's class count is shown as decision 0. With 4 classes,
        // labInd 4 gives 0, while labInd 2 gives the index of className in the project. Without a
        // classifier labInd is shown unchanged.
        if (project && project->classifier)
            decision = labInd == project->classifier->classNames.size() ? 0 : classIndex(className);
        text = plain + QStringLiteral(" decision:%1 '%2'").arg(decision).arg(className);
        break;
    }
    case 3: {
        if (!project || !project->segmenter)
            return QString();
        if (project->segmenter->objDecOutput == 2) {
            // Without a classifier the count is -1, so a label of 0 or above cannot match it and
            // goes to classIndex.
            const int classes = project->classifier ? project->classifier->classNames.size() : -1;
            const int decision = labInd == classes ? 0 : classIndex(className);
            text = plain + QStringLiteral(" object decision:%1 '%2'").arg(decision).arg(className);
        } else {
            text = plain + QStringLiteral(" object label:%1 '%2'").arg(labInd).arg(className);
        }
        break;
    }
    case 4: {
        // A label outside labelKindNames leaves the kind blank instead of reading past the list.
        const QString kind = labInd >= 0 && labInd < labelKindNames.size() ? labelKindNames.at(labInd) : QString();
        text = plain + QStringLiteral(" %1 label: '%2'").arg(kind, className);
        break;
    }
    case 5: {
        if (!project || !project->currentCube)
            return QString();
        // Label 0 is reported as background without asking for a regression value. The text starts
        // from head, so the band's own value is left out in both branches.
        if (labInd == 0) {
            text = head + QStringLiteral(" regression: Background pixel");
        } else {
            int x = 0, y = 0;
            imagePoint(&x, &y);
            auto *mutableProject = const_cast<VexaProject *>(project);
            text = head + QStringLiteral(" regression value: %1").arg(number(mutableProject->regressionValueAt(x, y)));
        }
        break;
    }
    case 6: {
        const QString place = QStringLiteral("col:%1 row:%2").arg(col + 1).arg(row + 1);
        auto *algorithms = workbench().findKnown<QListWidget>(QStringLiteral("visAlgList"));
        const int algRow = algorithms ? algorithms->currentRow() : -1;
        // An algorithm is looked up only with a project and a selected row, so a non-null alg also
        // guarantees that project can be used below. Otherwise only the position is shown.
        const VexaVisAlg *alg = project && algRow >= 0 ? project->visAlg(algRow) : nullptr;
        if (!alg) {
            text = place;
            break;
        }
        int x = 0, y = 0;
        imagePoint(&x, &y);
        // valueAt takes the row before the column, the reverse of imagePoint's order. Swapping
        // them would read another pixel.
        text = place + QStringLiteral(" \"%1\"=%2").arg(project->visAlgName(algRow), number(alg->valueAt(y, x)));
        break;
    }
    case 7: {
        text = plain;
        // The hovered index is checked against the current count before the region is queried.
        // Outside that range the line stays as for a plain pixel.
        if (v && v->hoveredObjLab >= 0 && v->hoveredObjLab < v->objLabCount) {
            int id = 0, x = 0, y = 0, w = 0, h = 0, cls = 0;
            v->objLabRect(v->hoveredObjLab, id, x, y, w, h, cls);
            bool ok = false;
            QString name = v->objLabName(v->hoveredObjLab, &ok);
            if (!ok || name.isEmpty())
                name = QStringLiteral("?");
            // The class name is left empty for an index outside classNames; the number is still
            // printed, so the region's class can be told.
            const QString clsName =
                project && cls >= 0 && cls < project->classNames.size() ? project->classNames.at(cls) : QString();
            text += QStringLiteral("  Region %1: c:%2 r:%3 w:%4 h:%5 class:%6 (%7)")
                        .arg(name)
                        .arg(x)
                        .arg(y)
                        .arg(w)
                        .arg(h)
                        .arg(cls)
                        .arg(clsName);
        }
        break;
    }
    default:
        text = plain;
        break;
    }
    return text + extras;
}

// The overloads form a chain: the one without extras passes an empty string to this one, which
// composes the text and hands it to the overload that writes to the bar.
void VexaViewActions::updateStatusBar(int col, int row, int labInd, QString className, QString extras)
{
    updateStatusBar(statusText(col, row, labInd, className, extras));
}

void VexaViewActions::updateStatusBar(int col, int row, int labInd, QString className)
{
    updateStatusBar(col, row, labInd, className, QString());
}

void VexaViewActions::updateStatusBar(QString text)
{
    // A timeout of 0 keeps the message until another replaces it or it is cleared, so the text
    // remains while the pointer rests.
    if (auto *bar = workbench().findKnown<QStatusBar>(QStringLiteral("statusBar")))
        bar->showMessage(text, 0);
}

QString VexaViewActions::memoryUseText(const char *prefix, qint64 allocBytes, qint64 allocBuffers, qint64 lockBytes,
                                       qint64 lockBuffers) const
{
    // Megabytes here are units of 1048576 bytes, padded to five characters with two decimals:
    // 1572864 bytes appear as " 1.50 MB". The exact byte count follows first in the brackets.
    return QStringLiteral("%1: Memory state: %2 MB (%3, %4, %5, %6)")
        .arg(QLatin1String(prefix))
        .arg(double(allocBytes) / double(1 << 20), 5, 'f', 2)
        .arg(allocBytes)
        .arg(allocBuffers)
        .arg(lockBytes)
        .arg(lockBuffers);
}

// Reports CPU memory first, then that of the project's device if it has another backend.
// deviceMemInfo is given no device, so the backend and device have to be selected before the
// second report.
void VexaViewActions::on_actionShowMemoryUse_triggered()
{
    auto report = [this](const char *prefix) {
        size_t bytes = 0, buffers = 0, lockBytes = 0, lockBuffers = 0;
        vx::deviceMemInfo(&bytes, &buffers, &lockBytes, &lockBuffers);
        workbench().displayMessage(
            memoryUseText(prefix, qint64(bytes), qint64(buffers), qint64(lockBytes), qint64(lockBuffers)));
    };
    report("CPU");
    VexaProject *project = workbench().project();
    // A stored 0 names no backend at all: it is the CPU's device 0.
    const int word = project && project->backendDevice ? int(project->backendDevice) : 0x10000;
    // Without a project the word is also the CPU's, so the second report is skipped and the CPU is
    // not listed twice.
    if (vx::unpackBackend(word) != vx::BackendCPU) {
        try {
            vx::setBackend(vx::unpackBackend(word));
            vx::setDevice(vx::unpackDevice(word));
            report("Device");
        } catch (const vx::Exception &e) {
            workbench().displayError(QString::fromStdString(vx::exceptionText(e)).toHtmlEscaped());
        }
        // Placed after the catch block, so the CPU is selected again both after a successful
        // report and after a vx::Exception. Otherwise later work would run with the project's
        // device still selected.
        vx::setBackend(vx::BackendCPU);
    }
    if (project)
        project->reportCacheUse();
}

QString VexaViewActions::classTableText(const QStringList &names, const QVector<QColor> &colors)
{
    QString text = QStringLiteral("Class\tColor\n");
    // value(i) yields a default colour when there are fewer colours than names, and its name is
    // "#000000". Indexing with at() would be out of range there.
    for (int i = 0; i < names.size(); ++i)
        text += QStringLiteral("%1\t%2\n").arg(names.at(i), colors.value(i).name());
    return text;
}

QString VexaViewActions::classTableHtml(const QStringList &names, const QVector<QColor> &colors)
{
    QString html = QStringLiteral(
        "<html>    <body>        <table style=\"border: 1px solid black; border-collapse: collapse;\">"
        "            <tr>                <th style=\"border: 1px solid black; border-collapse: collapse;\">Class</th>"
        "                <th style=\"border: 1px solid black; border-collapse: collapse;\">Color</th>            "
        "</tr>");
    // The class name is escaped, as a '<' in it would otherwise be read as a tag. The colour
    // becomes the background of an empty cell instead of text.
    for (int i = 0; i < names.size(); ++i)
        html += QStringLiteral("<tr>   <td style=\"border: 1px solid black; border-collapse: collapse;\">%1</td>   "
                               "<td style=\"border: 1px solid black; border-collapse: collapse; background: %2;\">"
                               "</td></tr>")
                    .arg(names.at(i).toHtmlEscaped(), colors.value(i).name());
    html += QStringLiteral("</table></body></html>");
    return html;
}

// Puts one table on the clipboard in two formats, so the program that pastes can take either the
// tab-separated text or the HTML. Without a project only the headings are copied.
void VexaViewActions::on_actionCopyClassTable_triggered()
{
    const VexaProject *project = workbench().project();
    const QStringList names = project ? project->classNames : QStringList();
    const QVector<QColor> colors = project ? project->classColors : QVector<QColor>();
    auto *mime = new QMimeData;
    mime->setText(classTableText(names, colors));
    mime->setHtml(classTableHtml(names, colors));
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}
