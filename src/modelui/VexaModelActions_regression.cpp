/*
 * Builds the regression data sets, searches or retrains a model on them and applies it to the
 * objects of the current image. Search and retraining both remake the data first, then hand bands
 * and variables to the regressor, train, refresh the panel and mark the kept output as stale. The
 * project and its regressor point at the same data sets, so a set is detached from the regressor
 * before it is deleted. The model sizes found by the search stay in the regressor, where a
 * retraining picks them up. Search and retraining report their outcome through actionFinished,
 * which the other actions here emit only when they run one of these two.
 */
#include "modelui/VexaModelActions.h"

#include "acquisition/VexaAcquisition.h"
#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QLocale>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

const int regressionLayer = 5;

VexaRegressionWidget *regressionPanel(VexaWorkbench &bench)
{
    return bench.find<VexaRegressionWidget>(QStringLiteral("regressionWidget"));
}

void rebuildIfRegressionShown(VexaViewActions *views)
{
    // Rebuilding the labels is needed only if the regression layer is the one on screen.
    if (views && views->labelLayerShown == regressionLayer)
        views->currentImageLabelsChanged();
}

// The regressor's refusal of a search or a training in red, with its code and text when it set them (a refused
// projection sets none).
void showRefusal(VexaWorkbench &bench, const VexaRegressor &regressor)
{
    const QString cause =
        regressor.lastMessage.isEmpty() ? QString() : QStringLiteral(": %1").arg(regressor.lastMessage.toHtmlEscaped());
    bench.displayMessage(QStringLiteral("<font color=\"red\"><b>Model cannot be built%1</b></font>").arg(cause));
}

// Trains for an action; false, with the reason in the log, when the training is refused or the compute layer
// fails. Either way the installed model stays.
bool trainForAction(VexaWorkbench &bench, VexaRegressor *regressor, int components, int latentVariables)
{
    // The projection's refusal sets no message: one of an earlier failure must not be shown for it.
    regressor->lastError = 0;
    regressor->lastMessage.clear();
    try {
        // Zero means trained. A refusal comes back as another code and a compute failure as an
        // exception, and the two are reported differently.
        if (regressor->train(components, latentVariables) == 0)
            return true;
    } catch (const std::exception &e) {
        bench.displayComputeFailure(e);
        return false;
    }
    showRefusal(bench, *regressor);
    return false;
}

} // namespace

// Candidate pairs for the search, components first and latent variables second. In each pair the
// second number is smaller than the first. The list is built on the first call and lives until the
// program ends, so the reference stays valid.
const std::vector<std::pair<int, int>> &VexaModelActions::regressionSearchGrid()
{
    static const std::vector<std::pair<int, int>> grid{{5, 3},  {10, 4}, {12, 6}, {20, 3},  {25, 5},
                                                       {30, 6}, {30, 8}, {35, 4}, {38, 20}, {42, 6}};
    return grid;
}

// Formats one object as a log line: id padded to three digits, centroid as row then column, area,
// box as left:right top:bottom, and the values. Object 3 with values 1.5 and 2 gives "obj003:
// 40,52 size=310 bbox=[45:60 30:50] regoutput=1.500000,2.000000". A score is appended as "(conf
// ...)" only if its pointer is not null. The values array must hold variableCount numbers.
QString VexaModelActions::regressionObjectLine(const VexaObjectRecord &o, const float *values, int variableCount,
                                               const float *outlierScore)
{
    // The C library's printf, not the toolkit's: the two round exact halves of "%f" differently.
    auto printed = [](const char *format, auto... args) {
        // The first call writes nothing and returns the length without the terminator; the second
        // fills the string. A negative length, which signals a formatting error, becomes an empty
        // string.
        const int size = std::snprintf(nullptr, 0, format, args...);
        std::string text(size_t(std::max(size, 0)), '\0');
        // The size passed includes the terminator, which lands on the string's own closing null
        // character.
        std::snprintf(text.data(), text.size() + 1, format, args...);
        return text;
    };
    std::string joined;
    for (int v = 0; v < variableCount; ++v) {
        if (v > 0)
            joined += ',';
        joined += printed("%f", double(values[v]));
    }
    std::string line = printed("obj%03d: %d,%d size=%d bbox=[%d:%d %d:%d] regoutput=%s", o[VexaObjectRecord::Id],
                               o[VexaObjectRecord::CentroidRow], o[VexaObjectRecord::CentroidColumn],
                               o[VexaObjectRecord::Area], o[VexaObjectRecord::Left], o[VexaObjectRecord::Right],
                               o[VexaObjectRecord::Top], o[VexaObjectRecord::Bottom], joined.c_str());
    if (outlierScore)
        line += printed(" (conf %f)", double(*outlierScore));
    return QString::fromStdString(line);
}

void VexaModelActions::on_actionRegMakeDataSet_triggered()
{
    makeRegressionDataSet();
}

// Remakes the training and test sets and gives them to the regressor, which is created here if the
// project has none. It returns true only with a training set installed. If the first step,
// updateRegData, fails, the method returns before it replaces either set; if making the training
// set fails, the project is left with a null training set and the regressor with none.
bool VexaModelActions::makeRegressionDataSet()
{
    VexaProject *project = workbench().project();
    if (!project)
        return false;
    // The work runs in two passes over the images, each with its own batch progress. Each pass
    // closes its progress before its result is checked, so a failure does not leave it open.
    workbench().startBatchProgress(project->imageNames().size(), false);
    const int result = project->updateRegData();
    workbench().endBatchProgress();
    if (result != 0) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\"><b>Error when creating data set: %1:%2</b></font>")
                .arg(project->lastErrorCode)
                .arg(project->lastErrorMessage.toHtmlEscaped()));
        return false;
    }
    workbench().startBatchProgress(project->imageNames().size(), false);
    // The regressor must never keep a set that is gone.
    if (project->regressor)
        project->regressor->setTrainingSet(nullptr);
    delete project->regData;
    project->regData = project->makeRegData();
    workbench().endBatchProgress();
    if (!project->regData) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\"><b>Error %1</b></font>\n %2")
                .arg(QStringLiteral("Error creating training set"), project->lastErrorMessage.toHtmlEscaped()));
        return false;
    }
    // Created on the first successful build and kept for later ones. The signals are connected
    // only here, so repeated builds do not show each message several times.
    if (!project->regressor) {
        auto *regressor = new VexaRegressor();
        regressor->backendDevice = project->backendDevice;
        connect(regressor, &VexaRegressor::displayMessage, &workbench(), &VexaWorkbench::displayMessage);
        connect(regressor, &VexaRegressor::setBatchProgress, &workbench(), &VexaWorkbench::setBatchProgress);
        project->regressor = regressor;
    }
    project->regressor->setTrainingSet(project->regData);
    // The same order as for the training set: detach, delete, make, attach. The result of
    // makeRegTestData is passed on unchecked, so a missing test set does not count as a failure.
    project->regressor->setTestSet(nullptr);
    delete project->regTestData;
    project->regTestData = project->makeRegTestData();
    project->regressor->setTestSet(project->regTestData);
    project->loadCurrentCube(project->currentImage);
    // An optional callback, empty when nobody has set it.
    if (imageChanged)
        imageChanged();
    if (VexaRegressionWidget *panel = regressionPanel(workbench()))
        panel->updateVariableList();
    return true;
}

// What the search and the retraining set up before a training.
static void prepareRegressor(VexaWorkbench &bench, VexaProject *project)
{
    // Must come before the next line, which hands over the band count and the bands that this call
    // refreshes.
    project->updateSelectedBands();
    project->regressor->setBandSelection(project->selectedBandCount, project->selectedBands);
    project->regressor->setRegVarList(project->regVarNames);
    // Goes back to the first variable, so that an index chosen with an earlier variable list is
    // not carried over.
    if (VexaRegressionWidget *panel = regressionPanel(bench))
        panel->setSelectedVariable(0);
}

// The project once its regression data set is made again; null, and the action finished as failed, when there is
// no data set or no regressor.
static VexaProject *projectWithRegressionData(VexaModelActions &actions)
{
    // The failure is already signalled in this helper, so callers just return on null and must not
    // emit actionFinished again.
    const bool made = actions.makeRegressionDataSet();
    VexaProject *project = actions.workbench().project();
    if (!made || !project || !project->regData || !project->regressor) {
        emit actions.actionFinished(false);
        return nullptr;
    }
    return project;
}

// A new model makes the kept regression output stale; the action finishes as done.
static void regressionModelChanged(VexaModelActions &actions, VexaProject *project)
{
    // Both marks are reset before the layer is rebuilt, so that the redraw does not find the old
    // model's output marked as current.
    project->regOutputImage = -1;
    project->regOutputKey = -1;
    rebuildIfRegressionShown(actions.views);
    emit actions.actionFinished(true);
}

// Tries all pairs of the search grid by cross-validation, keeps the sizes of the best one and
// trains the final model with them. Each way out after the batch progress has started closes it
// before actionFinished is emitted.
void VexaModelActions::on_actionRegSelectModel_triggered()
{
    VexaProject *project = projectWithRegressionData(*this);
    if (!project)
        return;
    VexaRegressor *regressor = project->regressor;
    workbench().displayMessage(QStringLiteral("Running regression model search..."));
    prepareRegressor(workbench(), project);
    // Splits the grid into two parallel lists, so the winner's index fits both: candidate 3 means
    // 20 components and 3 latent variables.
    std::vector<int> components, latent;
    for (const auto &pair : regressionSearchGrid()) {
        components.push_back(pair.first);
        latent.push_back(pair.second);
    }
    workbench().startBatchProgress(100, false);
    VexaRegressionWidget *panel = regressionPanel(workbench());
    // Cleared first, because showRefusal prints whatever message is stored and would otherwise
    // show that of an earlier run.
    regressor->lastError = 0;
    regressor->lastMessage.clear();
    int searched = 0;
    try {
        searched = regressor->selectModel(components, latent, 10, 0.7f, 42);
    } catch (const std::exception &e) {
        workbench().displayComputeFailure(e);
        workbench().endBatchProgress();
        emit actionFinished(false);
        return;
    }
    // The index is checked even after a successful return, because it is used below to read both
    // lists.
    if (searched != 0 || regressor->bestCandidate < 0 || size_t(regressor->bestCandidate) >= components.size()) {
        // The regressor's code and text say why, for example a split that the few objects cannot give.
        showRefusal(workbench(), *regressor);
        if (panel)
            panel->setPlotsVisible(false);
        workbench().endBatchProgress();
        emit actionFinished(false);
        return;
    }
    // The first arg() fills %1 although %2 stands earlier in the text: an error of 0.125 with 40
    // bands reads "Best solution (40 features): RMSECV=0.125". The shortest format prints just
    // enough digits to identify the number.
    workbench().displayMessage(QStringLiteral("Best solution (%2 features): RMSECV=%1")
                                   .arg(QString::number(regressor->bestRmse, 'g', QLocale::FloatingPointShortest))
                                   .arg(regressor->bandSelectionCount));
    workbench().setBatchProgress(QStringLiteral("Training %1").arg(90), 90);
    const int best = regressor->bestCandidate;
    // Stored before the training, so the sizes remain available to a later retraining even if this
    // training fails.
    regressor->modelComponents = components[size_t(best)];
    regressor->modelLatentVariables = latent[size_t(best)];
    const bool trained =
        trainForAction(workbench(), regressor, regressor->modelComponents, regressor->modelLatentVariables);
    // Refreshed after a failed training too, so the panel follows the regressor's state either
    // way.
    if (panel)
        panel->updateResults();
    workbench().endBatchProgress();
    if (!trained) {
        emit actionFinished(false);
        return;
    }
    regressionModelChanged(*this, project);
}

// Trains again on freshly made data with the sizes already stored in the regressor, without a new
// search.
void VexaModelActions::on_actionRegRetrainModel_triggered()
{
    VexaProject *project = projectWithRegressionData(*this);
    if (!project)
        return;
    VexaRegressor *regressor = project->regressor;
    // A size of -1 means that none has been chosen yet, so the full search runs instead and does
    // its own training.
    if (regressor->modelComponents == -1 || regressor->modelLatentVariables == -1) {
        on_actionRegSelectModel_triggered();
        emit actionFinished(false);
        return;
    }
    prepareRegressor(workbench(), project);
    const bool trained =
        trainForAction(workbench(), regressor, regressor->modelComponents, regressor->modelLatentVariables);
    if (trained)
        workbench().displayMessage(QStringLiteral("Regression model retrained."));
    if (VexaRegressionWidget *panel = regressionPanel(workbench()))
        panel->updateResults();
    if (!trained) {
        emit actionFinished(false);
        return;
    }
    regressionModelChanged(*this, project);
}

// Trains with two sizes typed by the user on the data the regressor already holds; no data set is
// remade. Cancelling either prompt leaves the model as it is. The numbers are not written to
// modelComponents and modelLatentVariables here.
void VexaModelActions::on_actionRegManualModel_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->regressor)
        return;
    bool ok = false;
    const int first =
        workbench().prompts().getInt(QStringLiteral("Get par1"), QStringLiteral("Set par1"), 10, 0, 1000, 1, &ok);
    if (!ok)
        return;
    const int second =
        workbench().prompts().getInt(QStringLiteral("Get par2"), QStringLiteral("Set par2"), 10, 1, 1000, 1, &ok);
    if (!ok)
        return;
    // The result can be ignored because trainForAction has already logged any failure, and the
    // panel is refreshed in both cases.
    trainForAction(workbench(), project->regressor, first, second);
    if (VexaRegressionWidget *panel = regressionPanel(workbench()))
        panel->updateResults();
}

// Predicts the variables for each object of the current image, passes boxes and values to the
// image view and logs one line per object. An untrained regressor is trained first.
void VexaModelActions::on_actionRegApplyToImage_triggered()
{
    VexaProject *project = workbench().project();
    if (!project || !project->regressor)
        return;
    if (!project->regressor->isTrained())
        on_actionRegRetrainModel_triggered();
    VexaRegressor *regressor = project->regressor;
    float *rawPredictions = nullptr;
    float *rawScores = nullptr;
    const int result = project->objectRegression(&rawPredictions, &rawScores);
    // Both arrays are owned from here on, so the early returns below free them as well.
    std::unique_ptr<float[]> predictions(rawPredictions);
    std::unique_ptr<float[]> scores(rawScores);
    // This code stands for an image without objects, which is reported as a plain message and not
    // as an error.
    if (result == -43251) {
        workbench().displayMessage(QStringLiteral("Applying regression model: No object found\n"));
        return;
    }
    VexaSegmenter *seg = project->segmenter;
    VexaImage *image = project->image(project->currentImage);
    // Success without values: the project has told why (no cube, classifier or segmenter).
    if (result != 0 || !predictions || !seg || !image)
        return;
    const int objects = seg->objectCount();
    // At least 1, because this number is also the stride through the predictions: with 3
    // variables, object 2 has entries 6 to 8.
    const int variables = std::max(1, int(regressor->regVarList.size()));
    VexaRegressionWidget *panel = regressionPanel(workbench());
    int variable = panel ? panel->selectedVariable() : 0;
    // The panel's choice may not fit the regressor's list: with 3 variables, an index of 5 or -1
    // falls back to 0.
    if (variable < 0 || variable >= variables)
        variable = 0;
    QString name = regressor->regVarName(variable);
    if (auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"))) {
        // The view takes the records as one flat table, so object o starts at o times the field
        // count.
        std::vector<int> table(size_t(objects) * VexaObjectRecord::fieldCount);
        for (int o = 0; o < objects; ++o)
            std::copy(seg->object(o)->values, seg->object(o)->values + VexaObjectRecord::fieldCount,
                      table.begin() + size_t(o) * VexaObjectRecord::fieldCount);
        if (view->setObjRegionsRegressionBegin(objects, table.data(), variables, variable, predictions.get(), name) !=
            0)
            workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Too many objects to display</b></font>"));
        for (int o = 0; o < objects; ++o) {
            const VexaObjectRecord &rec = *seg->object(o);
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            // The records use the unrotated image's coordinates, so two opposite corners are
            // turned into the displayed orientation. After a turn the first corner need not be the
            // upper left one.
            rotatePoint(rec[VexaObjectRecord::Left], rec[VexaObjectRecord::Top], image->width, image->height,
                        image->rotation, &x1, &y1);
            rotatePoint(rec[VexaObjectRecord::Right], rec[VexaObjectRecord::Bottom], image->width, image->height,
                        image->rotation, &x2, &y2);
            view->setObjRegionBBox(o, x1, y1, x2, y2);
        }
        view->setObjRegionsEnd();
    }
    QString log = QStringLiteral("Applying regression model:\n");
    // Scores are logged only if the switch is on and the regressor delivered them; otherwise the
    // null pointer leaves them out of the line.
    const bool withScores = regressor->useOutlierModel && scores;
    for (int o = 0; o < objects; ++o) {
        log += regressionObjectLine(*seg->object(o), predictions.get() + size_t(o) * size_t(variables), variables,
                                    withScores ? scores.get() + o : nullptr);
        log += QLatin1Char('\n');
    }
    workbench().displayMessage(log);
}

// Refreshes the panel's results for the existing data set and regressor; neither a data set build
// nor a training is started from here.
void VexaModelActions::regApplyModelToData()
{
    VexaProject *project = workbench().project();
    if (!project || !project->regData || !project->regressor)
        return;
    workbench().displayMessage(QStringLiteral("Regression model re-applied to data"));
    if (VexaRegressionWidget *panel = regressionPanel(workbench()))
        panel->updateResults();
}

void VexaModelActions::on_actionUseRegPrep(bool on, int derivative, int windowSize)
{
    VexaProject *project = workbench().project();
    if (!project || !project->regressor)
        return;
    // A nonzero result means the settings were refused; the method then stops before reporting
    // them as enabled or disabled.
    if (project->regressor->setPreprocessing(on, derivative, windowSize) != 0) {
        workbench().displayMessage(QStringLiteral("Preprocessing error"));
        return;
    }
    if (!on)
        workbench().displayMessage(QStringLiteral("Preprocessing disabled."));
    else
        workbench().displayMessage(
            QStringLiteral("Preprocessing enabled derivative=%2 window size=%3").arg(derivative).arg(windowSize));
}

void VexaModelActions::on_actionRegClearCache_triggered()
{
    if (VexaProject *project = workbench().project())
        project->regCache.clear();
    workbench().displayMessage(QStringLiteral("Regression cache cleared"));
}

// Passes on a newly chosen variable. While an acquisition runs, the camera gets the index for its
// output; otherwise the image is refreshed and the report is told the variable's name. The actions
// are updated in both cases.
void VexaModelActions::regVarUpdated()
{
    VexaProject *project = workbench().project();
    VexaRegressionWidget *panel = regressionPanel(workbench());
    const int variable = panel ? panel->selectedVariable() : 0;
    // Both the view actions and their state callback may be missing, which counts as not
    // acquiring.
    const bool acquiring = views && views->acquisitionState && views->acquisitionState() == 2;
    if (acquiring) {
        if (VexaAcquisition *camera = currentCamera ? currentCamera() : nullptr)
            camera->regressionOutputIndex = variable;
    } else {
        if (imageChanged)
            imageChanged();
        if (project && project->regressor) {
            // Set as a named Qt property on a plain QObject, so this code needs no knowledge of
            // the report widget's class.
            if (QObject *report = workbench().find<QObject>(QStringLiteral("objRepWidget")))
                report->setProperty("currentRegVarName", project->regressor->regVarName(variable));
        }
    }
    workbench().updateActions();
}
