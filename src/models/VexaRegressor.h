#pragma once
// The project's regression model: optional Savitzky-Golay preprocessing, optional band selection, scaling and a
// linear model, with host stages for training and saving and device copies for images and live frames.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtNumeric>

#include <cstdint>
#include <functional>
#include <vector>

class VexaAFDataSet;
class VexaAFPipelineM1;
class VexaAFPipelineM7;
class VexaAFPipelineM9;
class VexaAFPipelineM10;
class VexaAFPipelineM12;
class VexaDataSet;

class VexaRegressor : public QObject {
    Q_OBJECT
public:
    explicit VexaRegressor(QObject *parent = nullptr);
    ~VexaRegressor() override;

    // The project's sets; never owned or deleted here. The per-object result vectors are sized to them.
    void setTrainingSet(VexaDataSet *set);
    void setTestSet(VexaDataSet *set);
    int setBandSelection(int count, const int32_t *indices);
    void setRegVarList(const QStringList &names) { regVarList = names; }
    // Replaces the preprocessing stage for the training set's band count; -1 (nothing changed) without a training
    // set or (no stage left) when the filter cannot be built.
    int setPreprocessing(bool enabled, int derivative, int windowSize);
    bool isTrained() const { return model != nullptr; }
    bool hasOutlierModel() const { return outlierModel != nullptr; }
    // The name at index, empty outside the list; the first index of name, -1 when absent.
    QString regVarName(int index) const;
    int regVarIndex(const QString &name) const;
    // used = whether prep exists; its filter type and window only then.
    void preprocessingSettings(bool *used, int *filterType, int *window) const;

    // B x N spectra (all bands) to R x N outputs. onOwnDevice selects backendDevice and runs the device copies,
    // otherwise the host stages on the active backend. Compute failures leave as vx::Exception, a call on an
    // untrained regressor as std::logic_error.
    vx::Array predict(const vx::Array &X, bool onOwnDevice);
    // One outlier score per column (1 x N); NaN while no outlier model exists.
    vx::Array outlierScores(const vx::Array &X, bool onOwnDevice);
    // Targets and device predictions of variable for every training object; R-squared and the total sum of
    // squares of the targets. 0, -7003 (no training set), -7005 (not one sample per object), -7008 (the set has
    // no targets for variable) or -7009 (the model has no output for it); CPU afterwards.
    int testDesignSet(double *rSquared, double *totalSumOfSquares, unsigned variable);
    // The same on the test set; Q-squared against the caller's training total. 0, -7006, -7005, -7008 or -7009.
    int testExternalSet(double *qSquared, double trainingTotalSumOfSquares, unsigned variable);
    // Host outlier scores of the training and test samples. 0, -7003, or -7007 when a score is not finite.
    int computeOutlierScores();
    void cloneToBackend();

    // Rebuilds band selection, scaling, the folded linear model and (when enabled) the outlier model from the
    // training set. components below 1: no projection; latentVariableCount 0 or less: as many as the data allow.
    // 0, -7003 (no training set), -7004 (solver failed), -7011 (the scaled spectra or the targets, the model's
    // coefficients, its predictions of the training spectra or its outlier scores of them are not finite), or -1
    // (band selection or projection refused). A failure, or a compute exception passing through, keeps the
    // installed model with its own band selection and scaling.
    int train(int components, int latentVariableCount);
    // Chooses (components[i], latentVariables[i]) by repeated random sub-sampling of the training objects; the
    // winner is in bestCandidate / bestRmse. 0, -7001 (lengths differ), -7002 (a split failed), -7010 (no
    // candidate gave a finite error; a training part of spectra or targets that are not finite gives none) or the
    // code of the first failing repetition; a failure, or a compute exception passing through, gives the
    // installed model its band selection and scaling back. Virtual so that a caller's choice of grid,
    // repetitions, fraction and seed can be watched on its way to a real search.
    virtual int selectModel(const std::vector<int> &components, const std::vector<int> &latentVariables,
                            int repetitions, float fraction, unsigned seedBase);
    // One random split of the training objects into trainSubset / testSubset; 0 or -1. A negative seed draws one.
    int makeRandomSubsets(float fraction, int seed);
    // Trains on trainSubset, predicts testSubset and adds its squared errors and sample count to the sums; a
    // training part that is not finite makes the error sum undefined instead.
    int trainAndTest(int components, int latentVariables);
    // The statistics below from the stored targets and predictions; -1 (nothing written) without training
    // results. Without test results the test fields keep their values.
    int computeStatistics();
    // Live frames with the device copies: frame P x B (pixels first) or B x P (bands first) of all bands; decisions
    // are the frame's P classifier codes. values receives V x P predictions (pixel j at j x V); display P codes:
    // 0 for another class than targetClass, 1 .. 254 for the variable's value between lower and upper (clipped),
    // 255 for a pixel decided 255 when that is the target. Bounds that leave no range give 1 inside them. Throws
    // std::invalid_argument for a frame of another pixel count than P or a variable that does not exist.
    void applyToFrame(const vx::Array &frame, int P, const uint8_t *decisions, uint8_t *display, float *values,
                      int targetClass, float lower, float upper, int variable);
    // As applyToFrame; the caller's frame array is released (empty afterwards).
    void applyToFrameBandsFirst(vx::Array &frame, int P, const uint8_t *decisions, uint8_t *display, float *values,
                                int targetClass, float lower, float upper, int variable);

    VexaDataSet *trainingSet = nullptr;
    VexaDataSet *testSet = nullptr;
    int32_t bandSelectionCount = 0;
    std::vector<int32_t> bandSelection;
    uint32_t backendDevice = 0x10000;
    int32_t modelComponents = -1;
    int32_t modelLatentVariables = -1;
    VexaAFPipelineM10 *fsel = nullptr;         // owned
    VexaAFPipelineM9 *scaling = nullptr;       // owned
    VexaAFPipelineM7 *prep = nullptr;          // owned
    VexaAFPipelineM1 *model = nullptr;         // owned
    VexaAFPipelineM12 *outlierModel = nullptr; // owned
    VexaAFPipelineM10 *fselOnDevice = nullptr;
    VexaAFPipelineM9 *scalingOnDevice = nullptr;
    VexaAFPipelineM7 *prepOnDevice = nullptr;
    VexaAFPipelineM1 *modelOnDevice = nullptr;
    VexaAFPipelineM12 *outlierModelOnDevice = nullptr;
    bool useOutlierModel = true;
    VexaAFDataSet *trainSubset = nullptr; // owned
    VexaAFDataSet *testSubset = nullptr;  // owned
    QStringList regVarList;
    std::vector<double> trainTargets, trainPredictions;
    QStringList trainObjectNames;
    std::vector<double> testTargets, testPredictions;
    QStringList testObjectNames;
    std::vector<double> trainOutlierScores, testOutlierScores;
    // Figures of merit of the last computeStatistics; NaN until then.
    double rmseTrain = qQNaN(), rmseTest = qQNaN();
    double rTrain = qQNaN(), rTest = qQNaN();
    double rpdTrain = qQNaN(), rpdTest = qQNaN();
    double biasTrain = qQNaN(), biasTest = qQNaN();
    double stdTrain = qQNaN(), stdTest = qQNaN();
    double sepTrain = qQNaN(), sepTest = qQNaN();
    double r2Train = qQNaN();
    double r2TestOnTrainTss = qQNaN();
    double r2TestOnTestTss = qQNaN();
    double r2TrainOnAllTss = qQNaN();
    double r2TestOnAllTss = qQNaN();
    double rerTrain = qQNaN(), rerTest = qQNaN();
    // Acceptance limits of the statistics; rmseAcceptance applies only when not taken from the training spread.
    double rmseAcceptance = 0.0;
    double rAcceptance = 0.75;
    double rpdAcceptance = 2.0;
    bool rmseAcceptanceFromStd = true;
    // Running sums and result of model selection; -1 until a selection has chosen.
    int32_t selectionSampleCount = 0;
    double selectionSquaredErrorSum = 0.0;
    int32_t bestCandidate = -1;
    double bestRmse = -1.0;
    int32_t lastError = 0;
    QString lastMessage;

signals:
    void displayMessage(QString text);
    void setBatchProgress(QString text, int value);

private:
    int fail(int code, const QString &text);
    int trainStages(int components, int latentVariableCount);
    int searchModels(const std::vector<int> &components, const std::vector<int> &latentVariables, int repetitions,
                     float fraction, unsigned seedBase);
    // The host band selection and scaling of the installed model again, from its device copies; nothing without
    // an installed model.
    void reinstallHostStages();
    // work's code; the host stages reinstalled when it fails or throws.
    int keepingInstalledModel(const std::function<int()> &work);
    // Creates fsel for the current selection unless it exists or the selection is all bands; 0 or -1 (message).
    int ensureBandSelection(int bandCount);
    // Targets and device predictions of variable for set with the sums of squares; 0, -7005 (sizes), -7008 or
    // -7009 (no such variable).
    int testOn(VexaDataSet *set, unsigned variable, std::vector<double> &targets, std::vector<double> &predictions,
               double *residualSum, double *totalSum);
    void displayCodes(const vx::Array &X, int P, const uint8_t *decisions, uint8_t *display, float *values,
                      int targetClass, float lower, float upper, int variable);
    vx::Array runStages(const vx::Array &X, bool onOwnDevice, bool toModel);
};
