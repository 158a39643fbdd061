/*
 * Finds objects in the decision image of the current project image and shows them over the
 * picture, with an optional text list. A redraw with a picture and a separation stroke without one
 * both end in segmentCurrentImage, which refreshes the project's segmenter, picks a labelling
 * method and passes the result to the image widget. The layer actions switch the view to the
 * objects layer and then use a run counter to see whether the view already asked for the
 * segmentation. A scan in memory takes a separate path through the same project segmenter, with
 * two settings changed for that one call. Camera work is passed on through optional hooks.
 */
#include "objects/ui/VexaObjectActions.h"

#include "images/VexaImage.h"
#include "images/VexaImageVantelor.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QDebug>
#include <QElapsedTimer>
#include <QImage>

#include <algorithm>

namespace {

// Compared with the label layer number the views hold, so it has to agree with their numbering.
constexpr int objectsLayer = 3;

// The object-ID colours repeat for every segmentation of a project: the toolkit's generator seeded with the
// project's seed, three values per entry whose low bytes give red, green and blue.
QVector<QRgb> objectIdColors(quint32 seed, int foregroundAlpha, int backgroundAlpha, QStringList *names)
{
    // One entry for each value an 8-bit indexed pixel can hold. Entry 0 is the background with its
    // own alpha, and the names list is filled in step so that an index means the same in both.
    QVector<QRgb> table(256);
    table[0] = qRgba(0, 0, 0, backgroundAlpha);
    names->clear();
    *names << QStringLiteral("background");
    // This reseeds the generator behind qrand, so other qrand calls in the same thread continue
    // from this sequence afterwards.
    qsrand(seed);
    for (int i = 1; i < 256; ++i) {
        // The draws are separate statements to fix their order. Written as arguments of one qRgba
        // call they could be evaluated in any order, and the same seed could then give other
        // colours.
        const int r = qrand() & 0xff;
        const int g = qrand() & 0xff;
        const int b = qrand() & 0xff;
        table[i] = qRgba(r, g, b, foregroundAlpha);
        *names << QStringLiteral("Object %1").arg(i);
    }
    return table;
}

} // namespace

// Finds a column inside the given object on one row: the middle of its longest unbroken run. With
// the object at columns 2 to 4 and 7 to 12 the second run wins, and the result is 7 + 5 / 2 = 9.
// Returns -1 and leaves pOutCol untouched when the row doesn't contain the object. The row isn't
// checked against the image height, so the caller must pass a valid one.
int VexaObjectActions::getPointPositionInObjectForeground(const int *pObjLabBuf, int width, int, int maxSizeObjectInd,
                                                          int row, int *pOutCol)
{
    if (width < 1)
        return -1;
    const int *line = pObjLabBuf + size_t(row) * size_t(width);
    int bestStart = -1;
    int bestEnd = -1;
    for (int c = 0; c < width;) {
        if (line[c] != maxSizeObjectInd) {
            ++c;
            continue;
        }
        int end = c;
        while (end + 1 < width && line[end + 1] == maxSizeObjectInd)
            ++end;
        // The comparison is strict, so of two equally long runs the left one is kept.
        if (bestStart < 0 || end - c > bestEnd - bestStart) {
            bestStart = c;
            bestEnd = end;
        }
        // Continues behind the run just measured, so each pixel of the row is visited about once.
        c = end + 1;
    }
    if (bestStart < 0)
        return -1;
    *pOutCol = bestStart + (bestEnd - bestStart) / 2;
    return 0;
}

void VexaObjectActions::actionSegment_triggered(QImage &image)
{
    // Counted before the work starts, so redrawLabelLayer sees that a segmentation was requested
    // even when segmentCurrentImage returns early.
    ++segmentationRuns;
    segmentCurrentImage(&image);
}

// Stores the strokes twice: in the image, and in the segmenter, because segmentCurrentImage
// doesn't load the separation mask itself when it is called without a picture.
void VexaObjectActions::sepLabelsChanged()
{
    VexaProject *project = workbench().project();
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    VexaImage *current = project ? project->image(project->currentImage) : nullptr;
    if (!view || !current)
        return;
    const QImage strokes = view->labelImage();
    current->setSeparationImage(strokes);
    if (project->segmenter)
        project->segmenter->setSeparationMask(strokes);
    segmentCurrentImage(nullptr);
}

// True only for an image of format 19 that really is a VexaImageVantelor and has its compression
// mask set. A null image gives false.
bool VexaObjectActions::hasScanMask(const VexaImage *image)
{
    const auto *own = image && image->formatId == 19 ? qobject_cast<const VexaImageVantelor *>(image) : nullptr;
    return own && own->compressionMask;
}

// With a picture, the view gets that picture and new labels; with null, only its label layer is
// replaced. The steps are ordered: the segmenter gets its decisions first, then the separation and
// background masks, and only then is the image labelled.
void VexaObjectActions::segmentCurrentImage(QImage *image)
{
    // Without a picture the segmentation follows a separation stroke: the view keeps what it shows.
    const bool afterStroke = image == nullptr;
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    QImage *current = project->currentDecisionImage();
    if (!current || current->isNull() || !project->segmenter)
        return;
    // The cache may drop the picture while the regression output is computed below.
    const QImage decisions = current->copy();
    VexaClassifier *classifier = project->classifier;
    VexaSegmenter *seg = project->segmenter;
    // A failure ends the run here only when a picture was given. After a stroke the run goes on to
    // compileDecisions below, whose code decides whether to stop.
    if (seg->setDecisions(classifier->classNames, classifier->rejectUnseen, project->classNames,
                          project->classForeground) != 0 &&
        !afterStroke) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Segmentation error: %2 (%1)</b></font>")
                                       .arg(seg->lastErrorCode)
                                       .arg(seg->lastErrorMessage.toHtmlEscaped()));
        return;
    }
    project->segmenterRefreshed();
    auto *panel = workbench().findKnown<VexaObjectWidget>(QStringLiteral("objectWidget"));
    if (panel)
        panel->updateFromSegmenter();

    // Pixels are indices into the colour table chosen below, and the fill makes every pixel
    // background until it is labelled.
    QImage output(decisions.size(), QImage::Format_Indexed8);
    output.fill(0);
    QStringList names;
    QVector<QRgb> colors;
    if (seg->objDecOutput == VexaObjOutputIds) {
        colors = objectIdColors(project->randomSeed, project->foregroundAlpha, project->backgroundAlpha, &names);
    } else if (afterStroke) {
        colors = classifier->decisionColors;
        names = classifier->classNames;
    } else {
        colors = seg->colorTable;
        names = seg->classNames;
    }

    if (!afterStroke) {
        // A run with a picture may follow a change of image, so the mask is fetched for the
        // current image at the size of its decisions.
        seg->setSeparationMask(vexaSeparationMask(seg, project->image(project->currentImage), decisions.size(), true));
    }
    // Cleared on every run and set again only for an image with a scan mask, so the flag of a
    // previously shown image can't carry over.
    seg->bgMask = false;
    qInfo().noquote() << (afterStroke ? "wseplab: bgMask false" : "wseg: bgMask false");
    if (hasScanMask(project->image(project->currentImage))) {
        seg->bgMask = true;
        qInfo().noquote() << (afterStroke ? "wseplab: bgMask true" : "wseg: bgMask true");
    }
    if (afterStroke) {
        const int code = seg->compileDecisions();
        // This code has its own prompt because the user can cure it by flagging a class. Other
        // codes go to the object panel as text.
        if (code == -3520) {
            workbench().prompts().warning(
                QStringLiteral("No foreground defined"),
                QStringLiteral("Some classes must be flagged as foreground to run object segmentation. Press 'F' or "
                               "use 'Set class as foreground' command in a context menu using mouse right-click."));
            return;
        }
        if (code != 0) {
            if (panel)
                panel->displayObjectInfo(QStringLiteral("<font color=\"red\"><b>%2 (error %1)</b></font>")
                                             .arg(code)
                                             .arg(seg->lastErrorMessage.toHtmlEscaped()));
            return;
        }
    }
    if (panel)
        panel->displayObjectInfo(QString());

    // Project class k to classifier decision, for the content of all-foreground objects.
    QVector<int> classToDecision(project->classNames.size(), -1);
    // Class 0 maps to the index just past the classifier's last decision when unknowns are used:
    // with three decisions, 0 to 2, that is slot 3. Otherwise it stays -1 and is left out of the
    // listing.
    if (!classToDecision.isEmpty())
        classToDecision[0] = seg->useUnknown ? classifier->classNames.size() : -1;
    // A foreground class the classifier doesn't have gets -1 from indexOf, and the listing skips
    // it like a background class.
    for (int k = 1; k < project->classNames.size(); ++k)
        if (project->isForegroundClass(project->classNames.at(k)))
            classToDecision[k] = classifier->classNames.indexOf(project->classNames.at(k));

    QElapsedTimer timer;
    timer.start();
    const bool keepLabels = seg->objDecOutput == VexaObjOutputIds;
    const bool withRegression = project->regressor && project->regressor->isTrained();
    int result = 0;
    // A trained regressor takes precedence over the objMask setting, which otherwise chooses
    // between labelling each foreground decision separately and all foreground together.
    if (withRegression) {
        const int variable = selectedRegVariable ? selectedRegVariable() : 0;
        // The stored regression output is reused only if both the image and the variable match;
        // otherwise the regressor runs again, and a failure there ends the segmentation.
        if (project->regOutputImage != project->currentImage || project->regOutputKey != variable)
            if (project->executeRegressorOnCube(project->currentImage, variable, project->currentCube) != 0)
                return;
        result = seg->labelImageWithRegression(1, decisions, &output, project->regOutput, seg->objDecOutput,
                                               int(project->backendDevice), keepLabels);
    } else if (seg->objMask == 1) {
        result = seg->segmentEachForeground(decisions, &output, seg->objDecOutput, keepLabels);
    } else {
        result = seg->segmentAllForeground(decisions, &output, seg->objDecOutput, keepLabels);
    }
    // The time includes the regressor run above when the stored output could not be reused.
    const double seconds = timer.nsecsElapsed() * 1e-9;
    output.setColorTable(colors);

    if (result != 0) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Object segmentation error</b></font>"));
        return;
    }
    const int count = seg->objectCount();
    workbench().displayMessage(
        QStringLiteral("<b>%1 object%2 found</b>").arg(count).arg(count > 1 ? QStringLiteral("s") : QString()));
    if (auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        if (afterStroke) {
            if (keepLabels)
                view->setObjectIdImage(seg->labelPlane.data(), output.width(), output.height());
            view->labelLayer = output;
            view->repaintPixmap();
        } else {
            view->setImageAndLabels(*image, output, names, 0, false);
            if (keepLabels)
                view->setObjectIdImage(seg->labelPlane.data(), output.width(), output.height());
        }
    }
    // Leaving on an empty result also keeps the start value of the smallest size from being
    // printed.
    if (!displayObjectList || count == 0)
        return;
    workbench().displayMessage(QStringLiteral("<font color=\"cyan\">%1 objects segmented in %2 msec:</font>\n")
                                   .arg(count)
                                   .arg(seconds * 1000.0, 2, 'g'));
    int smallest = 1000000000;
    for (int i = 0; i < count; ++i) {
        const VexaObjectRecord &o = *seg->object(i);
        smallest = std::min(smallest, o[VexaObjectRecord::Area]);
        const int decision = o[VexaObjectRecord::Decision];
        const QString decisionName = afterStroke ? classifier->decisionName(decision) : seg->decisionName(decision);
        // Held in a local because constData is only valid while the byte array lives, and it is
        // read in the formatting calls below. Escaped since the message display is given HTML.
        const QByteArray name = decisionName.toHtmlEscaped().toLocal8Bit();
        QString line;
        if (seg->objMask == 1 && withRegression) {
            line = QString::asprintf(" obj%03d: %d,%d size=%d bbox=[%d:%d %d:%d] reg=%f (%s)\n", o[0], o[1], o[2], o[7],
                                     o[5], o[6], o[3], o[4], double(seg->objectValues.data()[i]), name.constData());
        } else {
            line = QString::asprintf(" obj%03d: %d,%d size=%d bbox=[%d:%d %d:%d] class=%d (%s)\n", o[0], o[1], o[2],
                                     o[7], o[5], o[6], o[3], o[4], o[8], name.constData());
            if (seg->objMask == 2) {
                // Drops the line break so that the content heading stays on the object's own line.
                // The counts follow as index and pixels: class 2 with 150 pixels adds "2:150 ".
                line.chop(1);
                line += QStringLiteral(" content(classind:pixels)=\n");
                for (int k = 0; k < classToDecision.size(); ++k) {
                    const int d = classToDecision.at(k);
                    if (d >= 0 && d < VexaObjectRecord::countSlots)
                        line += QStringLiteral("%1:%2 ").arg(k).arg(o[VexaObjectRecord::Counts + d]);
                }
            }
        }
        workbench().displayMessage(line);
    }
    workbench().displayMessage(
        count == 1 ? QStringLiteral("1 object found\n")
                   : QStringLiteral("%1 objects found: the smallest object: %2 pixels\n").arg(count).arg(smallest));
}

VexaObjectActions::VexaObjectActions(VexaWorkbench &workbench, QObject *parent)
    : VexaActions(workbench, parent), segmenter(new VexaSegmenter(nullptr))
{
    // The object panel edits the segmenter of whichever project the window holds.
    connect(&workbench, &VexaWorkbench::projectReplaced, this, [this](VexaProject *project) {
        // The constructor's parameter hides the workbench() method, hence the explicit this. The
        // panel is given null when the window holds no project.
        if (auto *panel = this->workbench().find<VexaObjectWidget>(QStringLiteral("objectWidget"))) {
            panel->setSegmenter(project ? project->segmenter : nullptr);
            panel->updateFromSegmenter();
        }
    });
    connectReportPanel();
}

VexaObjectActions::~VexaObjectActions()
{
    // The segmenter was created here with a null argument and belongs to this object; the
    // project's segmenter is a different one and is not touched.
    delete segmenter;
}

void VexaObjectActions::on_actionObjects_triggered()
{
    // Returning when the layer is already shown keeps previousLabelLayer from being overwritten
    // with the objects layer itself.
    if (!views || views->labelLayerShown == objectsLayer)
        return;
    views->previousLabelLayer = views->labelLayerShown;
    views->setLabelLayerShown(objectsLayer);
    redrawLabelLayer();
}

// Uses views without a check, so callers must test it first, as the two actions here do.
void VexaObjectActions::redrawLabelLayer()
{
    const int before = segmentationRuns;
    views->currentImageLabelsChanged();
    // A view that drew the objects layer without asking for the segmentation showed the picture bare; the
    // objects over it are drawn here then, once.
    if (segmentationRuns != before)
        return;
    auto *view = workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (views->labelLayerShown != objectsLayer || views->imageViewKind == 0 || !view || view->imageLayer.isNull())
        return;
    // A separate QImage handle, so the picture passed on stays valid while the view's own layer is
    // being replaced. The pixels are shared, not duplicated.
    QImage shown = view->imageLayer;
    actionSegment_triggered(shown);
}

void VexaObjectActions::on_actionOptimizerForeignObjects_triggered(bool checked)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    // Only stores the choice in the project; no training starts here.
    project->trainingAlgorithm = checked ? 1 : 0;
    workbench().displayMessage(
        checked
            ? QStringLiteral("<font color=\"orange\"><b>Optimizer for unknown object detection enabled</b></font>")
            : QStringLiteral("<font color=\"orange\"><b>Optimizer for unknown object detection disabled</b></font>"));
}

void VexaObjectActions::on_actionMaskObjects_toggled(bool checked)
{
    VexaSpectralCube *scan = scanForObjects ? scanForObjects() : nullptr;
    if (!scan) {
        if (QAction *mask = workbench().action(QStringLiteral("actionMaskObjects"))) {
            // Without a scan the action is switched back off. The blocker keeps that change from
            // emitting toggled and running this slot again.
            const QSignalBlocker blocker(mask);
            mask->setChecked(false);
        }
        return;
    }
    VexaProject *project = workbench().project();
    // Objects are computed only when the mask is switched on; the window update below runs in both
    // directions.
    if (checked && project && project->classifier && project->segmenter && scanObjectsPicture)
        segmentScanInMemory(scan, scanObjectsPicture());
    // The window is reached by method name, so no compile-time dependency on its class is needed.
    // The signature text must match exactly, and a window lacking the method is skipped.
    if (QWidget *window = workbench().dialogParent())
        if (window->metaObject()->indexOfMethod("updateMemoryScanMask(bool,bool)") >= 0)
            QMetaObject::invokeMethod(window, "updateMemoryScanMask", Q_ARG(bool, false), Q_ARG(bool, true));
    workbench().updateActions();
}

void VexaObjectActions::segmentScanInMemory(VexaSpectralCube *scan, QImage *objects)
{
    VexaProject *project = workbench().project();
    VexaClassifier *classifier = project ? project->classifier : nullptr;
    // This local hides the member of the same name: the scan is segmented with the project's
    // segmenter.
    VexaSegmenter *segmenter = project ? project->segmenter : nullptr;
    if (!classifier || !segmenter || !scan || !objects)
        return;
    // decideCube hands over the picture, and the unique_ptr frees it on every way out.
    std::unique_ptr<QImage> decisions(project->decideCube(scan, QStringLiteral("Scan in memory")));
    if (!decisions)
        return;
    if (!segmenter->compiled) {
        segmenter->setDecisions(classifier->classNames, classifier->rejectUnseen, project->classNames,
                                project->classForeground);
        project->segmenterRefreshed();
    }
    // The scan's objects are found one foreground decision at a time and never split by separation marks.
    const int mask = segmenter->objMask, separation = segmenter->objSep;
    segmenter->objMask = 1;
    segmenter->objSep = 1;
    segmenter->segmentEachForeground(*decisions, objects, VexaObjOutputIds, false);
    // The segmenter also serves the project's images, so both settings must be put back. Otherwise
    // the next image would be segmented with the scan's choices.
    segmenter->objMask = mask;
    segmenter->objSep = separation;
}

void VexaObjectActions::setMinimumObjectSizeTo(int size)
{
    // Reaches only the camera's segmenter, and only if the hook is set and returns one; the
    // project's segmenter keeps its own size.
    if (VexaSegmenter *live = cameraSegmenter ? cameraSegmenter() : nullptr)
        live->setMinObjectSize(size);
    workbench().displayMessage(QStringLiteral("Minimum object size changed to %1 pixels").arg(size));
}

// Unlike on_actionObjects_triggered, this goes on to the redraw even when the objects layer is
// already shown.
void VexaObjectActions::on_actionObjectsPerformAlways()
{
    // The scan sub-modes show a scan, not a project image that objects could be found in.
    if (!views || vexaModeHas(views->modeWord ? views->modeWord() : 0, VexaMode::SubMode2))
        return;
    if (views->previousLabelLayer != objectsLayer) {
        views->previousLabelLayer = views->labelLayerShown;
        views->setLabelLayerShown(objectsLayer);
    }
    redrawLabelLayer();
}

void VexaObjectActions::setDisplayObjectList(bool display)
{
    // Read near the end of segmentCurrentImage, so a change takes effect with the next
    // segmentation.
    displayObjectList = display;
}

void VexaObjectActions::updateAcquisitionObjectColorTable()
{
    // The hook may be left unset, in which case the request is silently dropped.
    if (cameraObjectColours)
        cameraObjectColours();
}

void VexaObjectActions::foregroundDetected()
{
    if (cameraForegroundFound)
        cameraForegroundFound();
}
