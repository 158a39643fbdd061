#pragma once
// The trained per-pixel classifier of a project: selected bands, one affine stage, an RBF layer giving one soft
// output per class, and the decision rule (operating-point weights, arg-max, rejection to "Unseen in training").
// Master stages live on the CPU; cloneToBackend makes the copies that run on the project's backend and device.

#include "compute/VexaArray.h"
#include "compute/VexaGather.h"
#include "compute/VexaProjection.h"

#include <QByteArray>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

class QImage;
class VexaAFDataSet;
class VexaAFPipelineM1;
class VexaAFPipelineM2;
class VexaAFPipelineM3;
class VexaAFPipelineM5;
class VexaAFPipelineM7;
class VexaDataSet;
class VexaImage;
class VexaROC;
class VexaSpectralCube;

class VexaClassifier : public QObject {
    Q_OBJECT
public:
    explicit VexaClassifier(QObject *project = nullptr);
    ~VexaClassifier() override;

    // Soft outputs of every pixel: (width x lines) rows by C columns, float32, on the classifier's device, whose
    // backend stays active. pixels: one row per cube band, one column per pixel (line x width + sample), of any
    // element type; integer samples are converted chunk by chunk.
    // A missing cube or a matrix of another band count throws std::invalid_argument, a classifier without an RBF
    // layer std::logic_error; vx::Exception is left to compute failures and stages that do not fit each other.
    vx::Array execute(VexaSpectralCube *cube, const vx::Array &pixels);
    // The same on the cube's pixels read where they lie (any interleave and sample type), chunk by chunk; a block
    // of another size than the cube throws std::invalid_argument. The soft outputs equal those of the matrix.
    vx::Array execute(VexaSpectralCube *cube, const vx::PixelBlock &pixels);
    // A new 8-bit indexed image (owned by the caller) of decision codes; emits the decision report opened by
    // label. image may be null; a compressed own-format image masks its outside pixels with 255.
    QImage *decide(VexaImage *image, const QString &label, VexaSpectralCube *cube, const vx::Array &softOutputs);
    // The same two steps on a bare pixel matrix of width x lines pixels; mask (width x lines bytes, 0 = outside)
    // may be null. Soft outputs of another size than width x lines by C throw std::invalid_argument.
    vx::Array executeMatrix(const vx::Array &pixels, int width, int lines);
    QImage *decideMatrix(const uint8_t *mask, const QString &label, int width, int lines, const vx::Array &softOutputs);
    // execute keeps the working buffers of one 50000-pixel chunk from call to call, as fresh pages cost more than
    // the work done in them. A caller done with its images gives them back here; cloneToBackend and the
    // destructor do too.
    void releaseWorkBuffers();

    // n codes (0 .. C-1) of the first n samples of a host set, weighted by C weights, without rejection. A set
    // without data or with fewer than n samples throws std::invalid_argument.
    void classifyDataSet(const VexaDataSet *set, const float *weights, uint8_t *codes, int n);

    QString decisionName(int index) const;
    QString cacheKey() const;
    // 0, -1 when oldName is not a class, -2 when newName already is one.
    int renameClass(const QString &oldName, const QString &newName);
    int setBandSelection(int count, const int32_t *indices);
    // Replaces the preprocessing stage; 0, or -1 (no stage left) when the filter cannot be built.
    int setPreprocessing(bool enabled, int derivative, int windowSize);
    void cloneToBackend();
    // Fills rejectionTable from soft outputs with labels and C weights; returns 0.
    int computeRejectionLevels(const VexaAFDataSet &outputs, const float *weights);
    bool canRetrain() const { return !prototypeCounts.isEmpty(); }
    void setRejectUnseen(bool on) { rejectUnseen = on; }
    void setClassRejectionLevel(int classIndex, int level);

    // Training from a host set of the selected bands (the seeds of the default engine are set from randomSeed).
    // Each returns 0, or the negative code also left in lastError with its text in lastMessage.
    // Principal components (k), a discriminant when they outnumber the classes, then the RBF layer.
    int trainProjected(const VexaDataSet *set, int k, bool search);
    // As trainProjected, with one pairwise discriminant output per class pair appended to the affine stage.
    int trainProjectedExtra(const VexaDataSet *set, int k, bool search);
    // The RBF layer straight on the (preprocessed) bands.
    int trainDirect(const VexaDataSet *set);
    // Chooses prototypeCounts among 3, 5, 10, 15 per class on held-out samples; 0, -3001, -3002 or a stage code.
    int modelSearch(const VexaDataSet *set, int k);
    // Live frames, on the active backend and device; frame and weights row (1 x C, the current operating point's
    // weights) live there too. Codes are P bytes, 0 .. C - 1 or C for a rejected pixel. A weights row that does not
    // fit leaves the outputs unweighted (trace "COUGHT ERROR: "). The tiled members need prepareFrameTiles for P
    // pixels and throw vx::Exception otherwise. A frame of another pixel count than P throws std::invalid_argument,
    // a classifier without an RBF layer std::logic_error. Without an affine stage the bands feed the RBF layer
    // directly.
    // Builds the per-acquisition arrays for framePixelCount pixels from the device copies (cloneToBackend first):
    // frameOffsets (D x P) and the prototypes and widths on the device. All prototypes are evaluated at once by
    // a blocked kernel, so no D x P x K tiles are kept (frameWork stays empty).
    void prepareFrameTiles();
    // frame: P x B (pixels first).
    void classifyFrame(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P);
    // As classifyFrame; *count = the pixels whose final code is decision (C counts the rejected ones).
    void classifyFrameCountDecision(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P,
                                    int decision, int *count);
    // As classifyFrameCountDecision (count may be null) of the frame (float(raw) - dark) * gain, raw P x bands
    // (pixels first), dark and gain alike packed once by vx::packCorrection, read once and never written out as a
    // float frame. Returns false, having done nothing, where correctsFrameCounts() does not hold; the caller then
    // corrects the frame itself.
    bool classifyFrameCorrected(const uint16_t *raw, const float *packedCorrection, int64_t bands,
                                const vx::Array &weightsRow, uint8_t *codes, int P, int decision, int *count);
    // Whether classifyFrameCorrected decides frames of this classifier on the current vector path: with an affine
    // stage, on the paths with projection kernels, and on the others where the stage has no more outputs than the
    // skinny kernel takes (more go to the general product, whose sums the corrected projection does not give).
    bool correctsFrameCounts() const;
    // frame: B x P (bands first).
    void classifyFrameBandsFirst(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P);
    // frame: B x P; needs no prepared arrays and works for any P.
    void classifyFrameUntiled(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P);

    // What a benchmark training takes from the project (which models cannot see) and gives back on failure.
    struct BenchmarkSettings {
        uint32_t backendDevice = 0x10000;
        bool preprocessingEnabled = false;
        int derivative = 0;
        int windowSize = 0;
        uint32_t randomSeed = 0;
        int trainingAlgorithm = 0;
        int classifierNumber = 0;
        std::function<void(const QString &)> displayMessage; // may be empty
        int errorCode = 0;                                   // set on failure, as the project keeps it
        QString errorMessage;
    };
    // A stand-alone classifier on the first bandCount bands of trainingSet, judged on testSet: 0 with *classifier
    // (caller-owned) and *error the mean share of wrong samples per decision; -42000 (preprocessing) or -42001
    // (training) with *classifier null and *error 1.
    static int trainForBenchmark(BenchmarkSettings &project, const VexaDataSet *trainingSet, const VexaDataSet *testSet,
                                 int bandCount, VexaClassifier **classifier, float *error);

    // stage = deep copies of W and b.
    static void copyAffineStage(VexaAFPipelineM1 *stage, const vx::Array &W, const vx::Array &b);
    // stage = (W1, b1) applied before (W2, b2): weights W1 W2, offsets b1 W2 + b2.
    static void combineAffineStages(VexaAFPipelineM1 *stage, const vx::Array &W1, const vx::Array &b1,
                                    const vx::Array &W2, const vx::Array &b2);

    uint32_t backendDevice = 0x10000;
    QVector<int32_t> prototypeCounts;
    int32_t reserved = 0;
    int32_t inputBandCount = 0;
    int32_t trainingRound = -1;
    int32_t sourceBandCount = 0;
    int32_t selectedBandCount = 0;
    std::vector<int32_t> selectedBands;
    vx::Array deviceBandIndices; // s32
    uint32_t randomSeed = 0;
    VexaROC *roc = nullptr; // owned
    bool rejectUnseen = false;
    std::vector<float> rejectionThresholds; // one per class
    int32_t rejectionLevelCount = 0;
    std::vector<float> rejectionLevels;
    int32_t rejectionLevelIndexCount = 0;
    std::vector<int32_t> rejectionLevelIndex;
    std::vector<float> rejectionTable;         // entry (c, i) at c * L + i
    VexaAFPipelineM7 *preprocessing = nullptr; // owned
    VexaAFPipelineM1 *affine = nullptr;        // owned
    VexaAFPipelineM2 *projection = nullptr;    // owned
    VexaAFPipelineM3 *discriminant = nullptr;  // owned
    VexaAFPipelineM5 *rbf = nullptr;           // owned
    VexaAFPipelineM1 *deviceAffine = nullptr;  // owned
    VexaAFPipelineM5 *deviceRbf = nullptr;     // owned
    vx::Array deviceRejectionThresholds;
    QVector<QRgb> decisionColors;
    QStringList classNames;
    QByteArray foregroundFlags;
    bool useForeground = false;
    int32_t framePixelCount = 0;
    vx::Array frameOffsets, framePrototypes, frameWork, frameWidths;
    int32_t lastError = 0;
    QString lastMessage;

    static constexpr int64_t executeChunkPixels = 50000;

public slots:
    void setRandomSeed(uint seed) { randomSeed = seed; }
    void setProgress(QString text, int value);

private:
    void beginTraining(const VexaDataSet *set);
    // Both projected algorithms share every step up to the affine map; extra adds the pairwise outputs.
    int trainProjectedWith(const VexaDataSet *set, int k, bool search, bool extra);
    int finishTraining(VexaAFDataSet *outputs, bool search, bool foldPreprocessing);
    // Codes of the rows x P affine outputs Z; returns the count of decision (or 0 when decision < 0).
    int decideFrame(const float *Z, int64_t rows, const vx::Array &weightsRow, uint8_t *codes, int P, int decision);
    // The frame's affine outputs (*rows of them per pixel, pixel after pixel), in frameProjected or, without an
    // affine stage, frameInput.
    const float *frameAffine(const vx::Array &frame, bool bandsFirst, bool tiled, int P, int64_t *rows);
    // Throws unless prepareFrameTiles made the offsets of D outputs for P pixels.
    void requireFrameTiles(int64_t P, int64_t D) const;
    // z (P x D, pixel after pixel) = y (D x P) plus the tiled offsets, or b where offsets is null.
    static void interleaveOffsets(const float *y, int64_t D, int64_t P, const float *offsets, const float *b, float *z);
    // Live frames' working buffers, kept from line to line: a frame converted to float32 or transposed, the
    // stage's products and outputs, the activations, soft outputs and best weighted outputs.
    vx::Array frameInput;
    std::vector<float> frameProducts, frameProjected, frameActivations, frameSoft, frameBest;
    bool frameWeightsWarned = false; // one user warning per acquisition (prepareFrameTiles) for unfit weights
    // At least elements floats of buffer, which is replaced only when it is too small.
    static float *workBuffer(vx::Array &buffer, int64_t elements);
    vx::Array executePixels(const vx::PixelBlock &pixels);
    // execute's float32 columns of the pixels' selected bands (unless they are read in place), of affine outputs
    // and of RBF activations.
    vx::Array executeColumns, executeProjected, executeActivations;
    vx::PackedProjection executeWeights; // the affine stage's weights as the image's blocks are projected with them

signals:
    void displayMessage(QString text);
    void displayMemInfo(QString text);
    void progressChanged(QString text, int value);
    void curopChanged(VexaROC *roc);
};
