// The window's classifier actions: training with and without model search, removing and resetting, the
// preprocessing and prototype-count settings, re-running the classifier on the current image and bringing in
// decisions made elsewhere.

#include "modelui/VexaModelActions.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "modelui/VexaConfmatWidget.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>

#include <exception>
#include <iterator>
#include <memory>

namespace {

// One entry of the preprocessing dialog. The order and width are passed to
// setClassifierPreprocessing, and are compared with the project's preprocessingParam1 and
// preprocessingParam2 to find the entry in force.
struct Preprocessing {
    const char *text;
    bool on;
    int order;
    int width;
};

// The texts must differ from each other, because the chosen row is found again by its text and a
// duplicate would yield the first one. The entry that switches preprocessing off stays at index 0,
// which is the preselection when the project's settings match no row.
const Preprocessing kPreprocessing[] = {
    {"none", false, 0, 0},
    {"smoothing, window 5 pixels", true, 0, 5},
    {"smoothing, window 9 pixels", true, 0, 9},
    {"smoothing, window 15 pixels", true, 0, 15},
    {"1st derivative, window 5 pixels", true, 1, 5},
    {"1st derivative, window 9 pixels", true, 1, 9},
    {"1st derivative, window 15 pixels", true, 1, 15},
    {"2nd derivative, window 9 pixels", true, 2, 9},
    {"2nd derivative, window 15 pixels", true, 2, 15},
};

// Calls a slot by name, so this code needs no header for the receiver's class. The "()" completes
// the signature that indexOfMethod looks up, so just slots without parameters are found. A null
// object or a missing slot is passed over silently.
void invokeSlot(QObject *object, const char *slot)
{
    if (object && object->metaObject()->indexOfMethod(QByteArray(slot).append("()").constData()) >= 0)
        QMetaObject::invokeMethod(object, slot);
}

} // namespace

// Both training commands end up here. Each return path emits actionFinished once: false without a
// project or when training fails, true after the views have been brought up to date.
void VexaModelActions::train(bool search)
{
    VexaProject *project = workbench().project();
    if (!project) {
        emit actionFinished(false);
        return;
    }
    // The live loop may run this from its event processing: it must not decide with the classifier being
    // replaced, nor believe it still has one.
    VexaAcquisition *camera = currentCamera ? currentCamera() : nullptr;
    // The callback itself may be unset and may also return null, hence the two tests.
    if (camera) {
        camera->classifier = nullptr;
        camera->classifierReady = false;
    }
    bool trained = false;
    try {
        // Training can fail by returning false or by throwing. Both leave trained false, and the
        // confusion matrix is still refreshed below before the failure is announced.
        trained = project->trainClassifier(search);
    } catch (const std::exception &e) {
        // The project installs a classifier only once it is trained: the one it had stays.
        workbench().displayComputeFailure(e);
    }
    // Training announces its operating points before the classifier is installed; the training page must end on
    // those of the classifier the project holds now.
    if (project->classifier && project->classifier->roc)
        refreshConfmat(project->classifier->roc);
    else if (VexaConfmatWidget *panel = confmatPanel("confmatTraining"))
        panel->clear();
    if (!trained) {
        emit actionFinished(false);
        return;
    }
    VexaClassifier *classifier = project->classifier;
    // The toggle handler only reaches a classifier that exists at that moment, so a newly trained
    // one takes the setting from the action here. This comes before the segmenter is set up, which
    // reads rejectUnseen from the classifier.
    if (QAction *reject = workbench().action(QStringLiteral("actionRejectUnseen")))
        classifier->setRejectUnseen(reject->isChecked());
    switchLabelLayer(2);
    rebuildLabelLayer();
    auto *objects = workbench().find<VexaObjectWidget>(QStringLiteral("objectWidget"));
    // Only a training with search hands the segmenter to the widget again; a retrain just
    // refreshes the widget further down.
    if (search && objects)
        objects->setSegmenter(project->segmenter);
    if (VexaSegmenter *segmenter = project->segmenter) {
        // The segmenter works with the classifier's decision names and the project's class names,
        // which are separate lists. It must have both before the project and the widget are told
        // to refresh from it.
        segmenter->setDecisions(QStringList(classifier->classNames), classifier->rejectUnseen, project->classNames,
                                project->classForeground);
        project->segmenterRefreshed();
        if (objects)
            objects->updateFromSegmenter();
    }
    // The image and test matrices were computed with the previous classifier, so both are
    // evaluated again.
    refreshImageConfmat(views ? views->currentImageIndex : project->currentImage);
    on_actionEstimateTestConfmat_triggered();
    invokeSlot(workbench().find<QObject>(QStringLiteral("benchmarkWidget")), "updateControls");
    emit actionFinished(true);
}

void VexaModelActions::on_actionTrainClassifier_triggered()
{
    train(true);
}

void VexaModelActions::on_actionRetrainClassifier_triggered()
{
    train(false);
}

// Deletes the classifier after everything drawn from it has been cleared, then resets the camera,
// the label layer and the actions.
void VexaModelActions::on_actionRemoveClassifier_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    // The panels draw from the classifier's operating points, which go with it.
    clearConfmatPanels();
    delete project->classifier;
    // Elsewhere a null pointer is the test for having no classifier, so the pointer must not
    // outlive the object.
    project->classifier = nullptr;
    if (VexaAcquisition *camera = currentCamera ? currentCamera() : nullptr) {
        // The flags that depend on the camera's classifier are reset together with its pointer.
        // The recording widget is updated even if the camera had none.
        if (camera->classifier) {
            camera->classifier = nullptr;
            camera->classifierReady = false;
            camera->objectSegmentationAvailable = false;
            camera->hasRegressor = false;
        }
        invokeSlot(workbench().find<QObject>(QStringLiteral("recordingWidget")), "updateActions");
    }
    // Any layer other than 1 is left for layer 1; if that is already shown, no rebuild is needed.
    if (views && views->labelLayerShown != 1) {
        switchLabelLayer(1);
        rebuildLabelLayer();
    }
    workbench().updateActions();
}

// The costs are reset first, because the best operating point is chosen by them, and the panel is
// refreshed from that choice.
void VexaModelActions::on_actionResetCostMatrix_triggered()
{
    VexaROC *roc = operatingPoints();
    if (!roc)
        return;
    roc->resetCosts();
    roc->chooseBestOperatingPoint();
    refreshConfmat(roc);
    // The project needs no null test here: operatingPoints returns a pointer only if there is a
    // project with a classifier. The cache is dropped before the rebuild so that the layer is not
    // drawn from decisions of the former point.
    workbench().project()->invalidateDecisionCache();
    rebuildLabelLayer();
}

void VexaModelActions::on_actionClassifierPreprocessing_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    QStringList entries;
    int current = 0;
    for (int i = 0; i < int(std::size(kPreprocessing)); ++i) {
        const Preprocessing &p = kPreprocessing[i];
        entries << QLatin1String(p.text);
        // The "none" row matches whenever preprocessing is off, whatever parameters are still
        // stored. Otherwise both must agree: enabled with order 1 and width 9 preselects index 5.
        const bool matches = p.on ? project->preprocessingEnabled && project->preprocessingParam1 == p.order &&
                                        project->preprocessingParam2 == p.width
                                  : !project->preprocessingEnabled;
        if (matches)
            current = i;
    }
    bool ok = false;
    const QString chosen =
        workbench().prompts().getItem(QStringLiteral("Select classifier preprocessing"),
                                      QStringLiteral("Preprocessing:"), entries, current, false, &ok);
    // A cancelled dialog or an unknown text leaves the settings alone; a row of -1 would read
    // before the table.
    const int row = entries.indexOf(chosen);
    if (!ok || row < 0)
        return;
    const Preprocessing &p = kPreprocessing[row];
    project->setClassifierPreprocessing(p.on, p.order, p.width);
    workbench().displayMessage(
        QStringLiteral("<font color=\"orange\"><b>Classifier preprocessing:</b> %1</font>").arg(chosen));
}

// Asks for one prototype count per class, from 0 to 1000. Cancelling a prompt keeps that class's
// count and goes on to the next. The edits gather in a copy that is stored once at the end, and
// nothing is trained here.
void VexaModelActions::on_actionClfManualModel_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    VexaClassifier *classifier = project->classifier;
    QVector<int32_t> counts = classifier->prototypeCounts;
    for (int i = 0; i < classifier->classNames.size() && i < counts.size(); ++i) {
        bool ok = false;
        const int value = workbench().prompts().getInt(
            QStringLiteral("Get par 0"), QStringLiteral("Set par %1 %2").arg(i + 1).arg(classifier->classNames.at(i)),
            counts.at(i), 0, 1000, 1, &ok);
        if (ok)
            counts[i] = value;
    }
    classifier->prototypeCounts = counts;
}

void VexaModelActions::on_actionReRunExecution_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->classifier)
        return;
    switchLabelLayer(2);
    const int index = views ? views->currentImageIndex : project->currentImage;
    const QString name = project->imageName(index);
    // This is the key under which imported decisions are stored too, so a re-run also discards
    // those for the current image. Training round 3 and an image named "a" give "a/clf3/dec".
    project->imageCache.remove(QStringLiteral("%1/clf%2/dec").arg(name).arg(project->classifier->trainingRound));
    project->decisionsValid = false;
    rebuildLabelLayer();
    workbench().setProgress(QStringLiteral("Re-run execution."), 100);
}

void VexaModelActions::on_actionImportDecisions_triggered()
{
    VexaProject *project = workbench().project();
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (!project || !list)
        return;
    const QString folder =
        workbench().prompts().getExistingDirectory(QStringLiteral("Directory with decisions in .mat files"));
    if (folder.isEmpty())
        return;
    // The rows are copied up front, so the loop does not depend on the selection staying as it is.
    QList<int> rows;
    for (const QModelIndex &index : list->imageList()->selectionModel()->selectedIndexes())
        rows << index.row();
    const int N = rows.size();
    workbench().startBatchProgress(N);
    workbench().updateActions();
    const QDir dir(folder);
    for (int i = 0; i < N; ++i) {
        // Progress counts every selected image, including those skipped below.
        workbench().setBatchProgressNoGUI(QStringLiteral("Image %1 of %2").arg(i + 1).arg(N), i + 1);
        VexaImage *image = project->image(rows.at(i));
        if (!image)
            continue;
        // Only the last suffix is replaced: "scan.01.raw" looks for "scan.01.mat".
        const QString fileName = QFileInfo(image->baseName).completeBaseName() + QStringLiteral(".mat");
        const QString path = dir.absoluteFilePath(fileName);
        if (!QFileInfo::exists(path)) {
            workbench().displayMessage(
                QStringLiteral("[%1 of %2: <font color=\"red\"><b>Decision file '%3' not found, skipping</b></font>]")
                    .arg(i + 1)
                    .arg(N)
                    .arg(fileName.toHtmlEscaped()));
            continue;
        }
        uint8_t *buffer = nullptr;
        if (project->importDecisions(rows.at(i), path, &buffer) != 0 || !buffer)
            continue;
        // The buffer belongs to this function from here on and is released with delete[] at the
        // end of the iteration, after its pixels have been copied.
        std::unique_ptr<uint8_t[]> owned(buffer);
        const int width = image->width, lines = image->height;
        QImage decisions(width, lines, QImage::Format_Indexed8);
        decisions.setColorTable(project->classifier->decisionColors);
        for (int y = 0; y < lines; ++y)
            std::copy(buffer + size_t(y) * size_t(width), buffer + size_t(y + 1) * size_t(width),
                      decisions.scanLine(y));
        const QString name = project->imageName(rows.at(i));
        const int round = project->classifier->trainingRound;
        const int current = project->classifier->roc ? project->classifier->roc->current : -1;
        // The decisions are stored under two keys, each with its own QImage object. The second key
        // also names the current operating point, or -1 without operating points.
        project->imageCache.insert(QStringLiteral("%1/clf%2/dec").arg(name).arg(round),
                                   new VexaCacheItem(new QImage(decisions)), 1);
        project->imageCache.insert(QStringLiteral("%1/clf%2-op%3/not-rot-dec").arg(name).arg(round).arg(current),
                                   new VexaCacheItem(new QImage(decisions)), 1);
        workbench().displayMessage(
            QStringLiteral("[%1 of %2: Decisions for file '%3' <font color=\"green\"><b>imported OK</b></font>]")
                .arg(i + 1)
                .arg(N)
                .arg(fileName.toHtmlEscaped()));
    }
    workbench().setBatchProgress(QString(), N);
    workbench().endBatchProgress();
    workbench().updateActions();
}
