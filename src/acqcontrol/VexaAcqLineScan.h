#pragma once
// The base of the line-scan cameras, whose frame is one spatial line of width pixels with bands values each, and
// their live loop: pull a frame, unpack it, record it, draw it, correct it, classify or regress it, divide the
// decisions into objects line by line and report. Everything the loop touches per frame is sized at its start.

#include "acquisition/VexaAcquisition.h"
#include "compute/VexaArray.h"

#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdint>
#include <vector>

class VexaAcqPrompts;
struct VexaObjectRecord;
class VexaCorrection;
class VexaImage;
class VexaSpectralCube;

// The per-frame trace lines of the loop: off by default, since a run writes some twenty of them per line.
Q_DECLARE_LOGGING_CATEGORY(vexaAcqLineTrace)

class VexaAcqLineScan : public VexaAcquisition {
    Q_OBJECT
public:
    explicit VexaAcqLineScan(QObject *parent = nullptr);
    ~VexaAcqLineScan() override;

    bool canReturnWavelengths() override;
    int setWavelengthsFromHeader(const QString &headerPath) override;
    int setWavelengthsFromDevice() override;
    int prepareCorrection() override;
    // Pulls refFrameCount frames outside the loop and makes them, averaged into one line unless
    // refReduceToSingleFrame is off, the correction's new dark or white line reference. 0 or a -371xx/-372xx code.
    int recordReference(bool white) override;
    int initializeAcquisition() override;
    void startAcquisition() override;

    // Two 12-bit pixels in three bytes become two 16-bit samples by two table lookups.
    int initPackedConverter(int width, int lines);
    // Fills unpackedFrame from a packed frame of the prepared geometry; 0, or -37110 before initPackedConverter.
    int unpackFrame(const unsigned char *packed);

    bool flipFrame = false; // every line is mirrored across the spatial axis before it is used and recorded

    std::vector<uint16_t> unpackLowTable;
    std::vector<uint16_t> unpackHighTable;
    std::vector<uint16_t> unpackedFrame; // width x lines samples
    int unpackWidth = 0;
    int unpackLines = 0;

    // Frames still queued in the camera after a stop are being drained.
    bool processingQueuedBuffers = false;

    // Regression outputs of one line, frameWidth x variable count, pixel-interleaved.
    std::vector<float> regressionOutput;

protected:
    // Where a make's copy of the loop departs from the camera loop; read once at start.
    struct LoopForm {
        bool bandsFirst = false;            // frames are bands x width, bands fastest (pixel-interleaved)
        bool floatSamples = false;          // float32 samples instead of uint16
        bool gapRule = true;                // frame-index gaps are reported when dropDetection is on
        bool errorInDropText = true;        // a failed pull shows the plug-in's text
        bool drainOnFailure = true;         // a failed pull ends a queue drain
        bool speedInMicros = false;         // the speed figures go out in microseconds
        bool clearObjectArea = true;        // start-up zeroes totalObjectArea
        bool pullTimeOnly = false;          // camera time is the time inside the pull, whatever continuousTiming says
        bool frameSignals = true;           // frameAvailable and frameProcessed for every frame
        bool pluginCameraTime = false;      // camera time is the nanoseconds the plug-in returns as frame index
        bool dropTextInParentheses = false; // "Dropped frames! (%1)"
        bool shortObjectLines = false;      // object lines without line feed, never counted nor sent as objectDetected
        bool regressionMarks = false;       // regression objects marked in the regression view rather than boxed
    };
    LoopForm loopForm;

    // The line-scan forms of preparing the live correction: the references' lines reduced to one (the truncated
    // mean, or the white maximum and dark minimum), the gain whiteLevel / (white - dark + divisorOffset). A failed
    // check leaves the arrays and correctionPrepared as they were.
    struct PrepareForm {
        const char *tag = "acqline";
        bool extreme = false;
        float divisorOffset = 0.0f;
        bool bandTrace = true;        // "scorin 3 " with the band count
        bool blankAfterEnd = true;    // "scorin e " rather than "scorin e"
        bool whiteLevelTrace = false; // "scorin whitelevel=%1" after the gain is formed
        bool bandsFirst = false;      // references and arrays are bands x width, as the make's frames come
    };
    int prepareLineReferences(const PrepareForm &form);
    // One line of width x bands values from the lines of a reference: the mean (truncated to whole counts for
    // integer references), the maximum or the minimum.
    enum class LineReduction { Mean, Maximum, Minimum };
    static std::vector<float> reduceLines(const VexaSpectralCube *cube, LineReduction how);

    // Where a make's reference capture departs from the line-scan one.
    struct CaptureForm {
        bool stopAtOnce = true; // a running camera is stopped without draining its queue
        bool shutter = true;    // a dark reference closes the shutter of cameras that have one
        int dataType = 1;       // VexaDataType of the reference cube: uint16, or float32 taken as it comes
        int layout = 2;         // VexaCubeLayout of the reference cube
        // A failed pull is reported as dropped, events run and the capture waits for the next good frame until
        // refFrameCount have come or a stop clears acquiring; otherwise the first failed pull ends the capture.
        bool retryFailedPulls = false;
        bool alwaysAverage = false; // averaged into one line whatever refReduceToSingleFrame says
        bool readExposure = true;   // the reference's exposure is asked of the camera
        bool fullTraces = true;     // the geometry, frame-size, maximum and hand-over trace lines
        bool useBackend = true;     // the project's compute backend is selected during the capture
    };
    int captureReference(bool white, const CaptureForm &form);

    // The pixel format the camera names through command (a 1024-byte text): pixelFormat from the name, -1 for
    // one it does not know, the packed converter prepared for "Mono12Packed". 0, or -1 when the name cannot be
    // read ("Cannot retrieve PixelFormat" shown) or the converter fails. name receives the text.
    int queryPixelFormat(const char *command, QString *name = nullptr);
    // The initialisation of the makes that add only a pixel format (keepFormat leaves the line-scan one) and
    // the saturation query to the line-scan initialisation, traced under tag; extra is one more trace line
    // after the line-scan initialisation.
    static constexpr int keepFormat = -2;
    int initializeSimple(const char *tag, int format, const char *saturation, const char *extra = nullptr);
    // The trace lines of the make's own steps go to the information log like the base's.
    void traceStep(const char *label) const;

private:
    // Per-frame steps; each returns false when the loop must end. T is the frame's sample type.
    template <typename T> bool processFrame(const T *samples, int row);
    template <typename T> void drawBandLine(const T *samples, int row);
    template <typename T> int runModels(const T *samples, uint8_t *decisionLine, int row);
    bool segmentLine(const uint8_t *decisionLine, int row, int variables);
    // Paints the object's box where its form allows (the fill value for decisions, non-zero regression display
    // for regression objects) and its dashed outline, in both ring rows.
    void drawObject(const VexaObjectRecord &object, uint8_t colour, uint8_t fill, bool byRegression);
    // A cross of 255 at the object's centroid in the regression view, in the ring row the centroid now has.
    void drawRegressionMark(const VexaObjectRecord &object, int row);
    void reportObject(const VexaObjectRecord &object, const QVector<float> &values);
    void writeRing(QImage *image, int row, const uint8_t *line);
    uint8_t *ringLine(QImage *image, int row, std::vector<uint8_t> &fallback);
    // A new array of that shape and type unless the array already is one (its contents are then kept).
    static void keepShape(vx::Array &array, const vx::Dims &dims, vx::DType type);
    // m_selectedDark and m_selectedGain (dims, the model input's shape) of m_selectedBands out of the references,
    // and m_selectedDarkCounts.
    void selectReferences(const vx::Dims &dims, bool bandsFirst);
    void selectDarkCounts();
    // The end of a run by a failure the loop cannot go on from: a message, then the common stop.
    void failRun(const QString &message);

    // Prepared at start, reused for every frame.
    vx::Array m_frame;        // u16 or f32, width x bands (bands x width when bands come first)
    vx::Array m_corrected;    // f32, width x bands
    vx::Array m_modelInput;   // f32, width x classifier bands
    vx::Array m_selectedDark; // f32, width x classifier bands
    vx::Array m_selectedGain; // f32, width x classifier bands
    // m_selectedDark as 16-bit counts where it holds whole counts only (the line references do), else empty: a
    // frame of counts corrected from them reads two bytes less a sample for the same values.
    std::vector<uint16_t> m_selectedDarkCounts;
    // Both, packed in the order the classifier's corrected projection reads them (vx::packCorrection), kept with
    // them from start to start; in use only where the classifier corrects pixels-first frames of its bands in
    // order itself.
    std::vector<float> m_packedCorrection;
    bool m_packedInUse = false; // by this run's frames
    // What the selected references were taken from: the reference arrays (held), the bands and the layout.
    vx::Array m_selectedFrom[2];
    std::vector<int> m_selectedFromBands;
    bool m_selectedFromBandsFirst = false;
    std::vector<int> m_selectedBands;
    bool m_selectedInOrder = false; // m_selectedBands is 0, 1, ..., S - 1
    std::vector<float> m_darkLine, m_whiteLine, m_bandLine;
    std::vector<uint8_t> m_bandBytes, m_decisionFallback[2], m_regressionLine;
    QString m_objectText;
    int m_variables = -1;
    bool m_targetDetected = false;
    bool m_recordingFailed = false; // reported for the recording that runs
    QElapsedTimer m_cameraTimer;
    QElapsedTimer m_algorithmTimer;
    QElapsedTimer m_wallTimer;
};
