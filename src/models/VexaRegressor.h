#pragma once
// The project's regression model: optional Savitzky-Golay preprocessing, optional band selection, scaling and a
// linear model, with host stages for training and saving and device copies for images and live frames.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class VexaAFDataSet;
class VexaAFPipelineM1;
class VexaAFPipelineM7;
class VexaAFPipelineM9;
class VexaAFPipelineM10;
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
    bool hasOutlierModel() const { return false; } // the outlier stage is built by its own issue

    // B x N spectra (all bands) to R x N outputs. onOwnDevice selects backendDevice and runs the device copies,
    // otherwise the host stages on the active backend. Compute failures leave as vx::Exception.
    vx::Array predict(const vx::Array &X, bool onOwnDevice);
    // One outlier score per column; NaN while no outlier model exists.
    vx::Array outlierScores(const vx::Array &X, bool onOwnDevice);
    void cloneToBackend();

    VexaDataSet *trainingSet = nullptr;
    VexaDataSet *testSet = nullptr;
    int32_t bandSelectionCount = 0;
    std::vector<int32_t> bandSelection;
    uint32_t backendDevice = 0x10000;
    int32_t modelComponents = -1;
    int32_t modelLatentVariables = -1;
    VexaAFPipelineM10 *fsel = nullptr;   // owned
    VexaAFPipelineM9 *scaling = nullptr; // owned
    VexaAFPipelineM7 *prep = nullptr;    // owned
    VexaAFPipelineM1 *model = nullptr;   // owned
    VexaAFPipelineM10 *fselOnDevice = nullptr;
    VexaAFPipelineM9 *scalingOnDevice = nullptr;
    VexaAFPipelineM7 *prepOnDevice = nullptr;
    VexaAFPipelineM1 *modelOnDevice = nullptr;
    bool useOutlierModel = true;
    VexaAFDataSet *trainSubset = nullptr; // owned
    VexaAFDataSet *testSubset = nullptr;  // owned
    QStringList regVarList;
    std::vector<double> trainTargets, trainPredictions;
    QStringList trainObjectNames;
    std::vector<double> testTargets, testPredictions;
    QStringList testObjectNames;
    std::vector<double> trainOutlierScores, testOutlierScores;
    int32_t lastError = 0;
    QString lastMessage;

signals:
    void displayMessage(QString text);
    void setBatchProgress(QString text, int value);

private:
    vx::Array runStages(const vx::Array &X, bool onOwnDevice, bool toModel);
};
