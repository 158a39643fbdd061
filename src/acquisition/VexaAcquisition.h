#pragma once
// The camera object that every camera make implements: bound to one camera plug-in through its entry table and
// handle, it opens and initialises a device, streams frames into the live images and reports through signals.
// The base binds nothing; a make's class names its plug-in family and lets bindPlugin do the work.

#include "acquisition/VexaAcqPluginFamily.h"
#include "compute/VexaArray.h"
#include "compute/VexaFusedOps.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QImage;
class QLibrary;
class VexaClassifier;
class VexaCorrection;
class VexaRecorder;
class VexaRegressor;
class VexaSegmenter;
class VexaSpectralCube;
class VexaImage;
class VexaAcqPrompts;
struct VexaObjectRecord;
struct VexaAcqPluginApi;

// The trace lines a make writes around reading its wavelength table.
struct VexaAcqTableTrace {
    const char *first = nullptr;
    const char *second = nullptr;
    const char *last = nullptr;
    bool countInTrace = false;
};

class VexaAcquisition : public QObject {
    Q_OBJECT
public:
    explicit VexaAcquisition(QObject *parent = nullptr);
    ~VexaAcquisition() override;

    // ---- virtual operations, in slot order; 0 for success, else the failure's code (see lastError)
    virtual QString deviceName();
    // Binds the plug-in at libraryPath (an absolute path into the plug-in folder). 0, -1 or the plug-in's code.
    virtual int loadPlugin(const QString &libraryPath, const QString &initArgs);
    // Gives the plug-in back and unloads it. 0, or -1 when the unload failed (or nothing is bound to this class).
    virtual int releasePlugin();
    virtual int saveSettings(QMap<QString, QVariant> &settings);
    virtual int loadSettings(const QMap<QString, QVariant> &settings);
    virtual bool canReturnWavelengths();
    virtual int setWavelengthsFromHeader(const QString &headerPath);
    virtual int setWavelengthsFromDevice();
    virtual int recordReference(bool white);
    virtual int setCorrection(VexaImage *scan, const QString &directory);
    virtual int setReference(VexaSpectralCube *cube, bool white);
    virtual int setReferenceFromRegion(bool white, int x, int y, int width, int height, int viewWidth, int viewHeight,
                                       int);
    virtual int prepareCorrection();
    virtual int openDevice();
    virtual int initializeAcquisition();
    virtual void startAcquisition();
    virtual void stopAcquisition();
    virtual int closeDevice();
    virtual int setExposure(double ms);
    virtual int getExposure(double *ms);
    virtual int setFrameRate(double fps);
    virtual int getFrameRate(double *fps);
    virtual int getMaxFrameRate(double *fps);
    virtual void setMaxRawDisplayValue(double value);
    virtual int setBand(int band);
    virtual bool isShutterAvailable();
    virtual int setShutterOpen(bool open);
    virtual bool supportsCalibration();
    virtual int clearCalibration();
    virtual int uploadCalibration();
    virtual int downloadCalibration();
    virtual int containsCalibration(bool *contains);
    virtual int saveSensorFrame();
    virtual bool supportsRoi();
    virtual int getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin,
                                   int *spectralStep, int *spectralMax);
    virtual int getRoi(int *x, int *y, int *width, int *height);
    virtual int setRoi(int x, int y, int width, int height);
    virtual int setRoiSpatial(int first, int second);
    virtual int setRoiSpectral(int first, int second);
    virtual bool supportsResampling();
    virtual int getResampling(bool *enabled, double *start, double *step, double *stop, int *count);
    virtual int setResampling(bool enable, double start, double step, double stop, int count);
    virtual int setResamplingWavelengths(const std::vector<double> &wavelengths);
    virtual bool supportsGain();
    virtual int setGain(float gain);
    virtual int getGain(float *gain);
    virtual bool supportsSensorTemperature();
    virtual int getSensorTemperature(float *temperature);
    virtual int executeCommand(const QString &command, void *first, void *second, void *third);
    virtual QString defaultScanName();
    virtual void finishQueuedFrames();

    // ---- non-virtual operations of the base
    void initClassColorTable();
    void clearImages();
    void setObjectSegmentation(bool on);
    void setVisualizeRegressionOutput(bool on) { visualizeRegressionOutput = on; }
    void setShowRegressionPerPixel(bool on) { showRegressionPerPixel = on; }
    // Puts line into headerComment (the extra lines every scan header carries) in place of the earlier lines that
    // begin with prefix, as the stage panel does with ";Stage Type = " and ";Stage = ". The line ends with a line
    // feed; an empty line only removes.
    void setHeaderLine(const QString &prefix, const QString &line);
    // Attaches the recorder the loops hand frames to, sharing the camera's wavelength list with it (not a
    // copy): 0, -37000 (null), -37001 (no wavelengths yet) or -37004 (no output layout); a failure keeps the
    // recorder attached before.
    int setRecorder(VexaRecorder *recorder);
    // "White|Dark reference values range from ..." with the reference's minimum, maximum, mean and deviation.
    void reportReferenceStatistics(bool white);
    // Splits the settings' flat list pixel1,band1,...,pixelN,bandN into the two vectors (appended to), each
    // pair checked against the frame geometry: 0, or -1 at the first bad item with the pairs before it kept.
    int parseBadPixelList(const QStringList &items, QVector<int> &pixels, QVector<int> &bandIndices);

    // ---- fields, in the order of the camera object's description
    int acquisitionType = -1;
    VexaAcqPluginApi *pluginApi = nullptr; // owned
    QLibrary *pluginLibrary = nullptr;     // owned
    void *pluginHandle = nullptr;
    bool isSnapshot = false;
    VexaSpectralCube *snapshotCube = nullptr; // owned
    QDateTime lastStopTime;
    int frameCounter = 0;
    // Every frame a loop of this object processed, never reset: what spans several runs (a session across stops
    // and starts of the camera) counts its frames as the difference of two readings.
    qint64 framesEver = 0;
    std::vector<unsigned char> frameBuffer; // one raw frame, frameSize bytes
    int deviceIndex = 0;
    int width = 0;
    int bands = 0;
    int height = 0;
    bool playbackEnabled = false;
    QString playbackFile;
    int liveLines = 500;
    int liveLineOffset = 0;
    int frameTimeoutMs = 10000;
    // How fast the start-up clock of a slowly starting camera runs against real time: 1 for real cameras,
    // more for a simulated camera whose own clock is shortened by the same rate.
    double startClockRate = 1.0;
    int rawBand = 0;
    int pixelFormat = 0;
    QVector<double> *wavelengths = nullptr; // owned; null while unknown
    int correctionAlgorithm = -1;
    int refFrameCount = 10;
    bool refReduceToSingleFrame = true;
    QImage *rawImage = nullptr;      // not owned
    QImage *decisionImage = nullptr; // not owned
    QImage *objectImage = nullptr;   // not owned
    QStringList liveClassNames;
    QImage *regressionImage = nullptr;         // owned
    std::vector<float> objectRegressionBuffer; // outputs x width of one line
    int regressionOutputIndex = 0;
    float maxDisplayValue = 0.0f;
    float maxRawDisplayValue = 0.0f;
    bool emitImageUpdates = true;
    bool correctionPrepared = false;
    bool applyCorrection = false;
    bool classifierReady = false;
    bool applyClassifier = false;
    bool objectSegmentationAvailable = false;
    bool objectSegmentationOn = false;
    bool hasRegressor = false;
    bool visualizeRegressionOutput = false;
    bool showRegressionPerPixel = false;
    bool emitObjectText = false;
    bool countTargetDecision = false;
    unsigned char targetDecision = 255;
    int targetPixelThreshold = 1;
    int computeBackend = 0x10000;
    QString lastDirectory;
    VexaClassifier *classifier = nullptr; // not owned
    // The operating point's weights the live decisions are made with (f32, 1 x classes): the classifier's current
    // point when a run starts, replaced through setOperatingPointWeights when the user chooses another one.
    vx::Array operatingPointWeights;
    // Takes effect from the next frame; weights of another class count than the classifier's are ignored.
    void setOperatingPointWeights(const float *weights, int count);
    VexaSegmenter *segmenter = nullptr; // not owned
    QVector<QRgb> classColorTable;
    unsigned char foregroundDecision = 0;
    VexaRegressor *regressor = nullptr; // not owned
    float regressionRange[2] = {0.0f, 1.0f};
    bool deviceOpen = false;
    bool initialized = false;
    bool acquiring = false;
    // A stop drops the frames still queued in the camera; a camera that can keep them has the loop drain them
    // first while this is false.
    bool stopImmediately = true;
    double exposure = 4.0;
    double frameRate = 100.0;
    QList<QMetaObject::Connection> windowConnections;
    VexaRecorder *recorder = nullptr; // not owned
    bool recording = false;
    qint64 frameSize = 0;
    int framesRecorded = 0;
    int totalObjectArea = -1;
    int saturationLevel = -1;
    bool continuousTiming = false;
    int displayInterval = 10;
    int captureTarget = -1;
    QString serialNumber;
    QString headerComment;
    QString pluginVersion;
    bool dropDetection = false;
    bool resamplingEnabled = false;
    double resamplingStart = 0.0;
    double resamplingStep = 0.0;
    double resamplingStop = 0.0;
    int resamplingCount = 0; // the rule for the generated list's bound: 0 stop included, 1 excluded, else none
    quint64 frameIndex = 0;
    bool spectralRoiLocked = false;
    // How long a shutter is given to move after a successful command (a blocking wait).
    int shutterSettleMs = 500;
    int lastError = 0;
    QString lastErrorMessage;
    // Snapshot cameras: one decision and one regression display byte per pixel of a cube, width x height each.
    std::vector<uint8_t> decisionPixels;
    std::vector<uint8_t> regressionPixels;

    // Dialogs of the opening and initialisation; null answers every question with a cancel.
    VexaAcqPrompts *prompts = nullptr; // not owned
    // The IPv4 address at the end of the chosen eBUS entry; empty when it has none.
    QString deviceAddress;

signals:
    void displayMessage(QString str);
    void updateImageWidget();
    void updateViewOffset(int amount);
    void updateSpeedDisplayCameraEach10Frames(qlonglong elapsedTotal, qlonglong elapsedCamera, qlonglong elapsedAlg);
    void updateSpeedDisplayCameraEach10FramesMicro(qlonglong elapsedTotal, qlonglong elapsedCamera,
                                                   qlonglong elapsedAlg);
    void updateSpeedDisplayCameraEachFrame(qlonglong elapsedTotal, qlonglong elapsedCamera, qlonglong elapsedAlg);
    void updateSpeedDisplayCameraEachFrameMicro(qlonglong elapsedTotal, qlonglong elapsedCamera, qlonglong elapsedAlg);
    void updateSpeedDisplayText(QString text, bool orange);
    void acquisitionStarted();
    void acquisitionStopped();
    void objectDetected(QString str);
    void objectFound(int id, int classIndex, int size, int x, int y, int width, int height,
                     QVector<float> regressionValues);
    void objectFound(int id, int classIndex, int size, int x, int y, int width, int height);
    void frameGeometryChanged();
    void framesDropped(int amount);
    void framesCaptured();
    void exposureChanged(double exposure);
    void startAcquisitionFromWindow();
    void processingBuffers(int framesInBuffer);
    void buffersProcessed();
    void frameAvailable();
    void frameProcessed();
    void classifierTargetDetected();
    // The recorder refused a frame of the running recording (a full disk): the recording must end, since the
    // frames after it cannot join the scan. Emitted once per recording, after the message that names the cause.
    void recordingFailed();

public slots:
    void setAlpha(int alpha);
    void setClassColor(QString className, QColor color);
    void setClassAlpha(QString className, int alpha);

protected:
    // The common binding procedure with one family's entry set, minimum minor and last step. The Imec families'
    // logger command takes imecLogPath and imecLogLevel. Returns 0, -1 or the plug-in's code.
    int bindPlugin(const VexaAcqPluginFamily &family, const QString &libraryPath, const QString &initArgs);

    enum class ReleaseForm { Common, Cubert, FileReader, Haip, ClosingFirst };
    // The release of a bound plug-in in one of its forms. Returns 0, or -1 when the device would not close or the
    // library would not unload.
    int releaseBoundPlugin(ReleaseForm form);

    // Stores code and "%1: %2" of code and text as the last error; returns code.
    int fail(int code, const QString &text);
    // The plug-in's own code and text for handle (null allowed) as the last error; returns the code.
    int failFromPlugin(void *handle);
    QString pluginErrorText(void *handle) const;
    // The same text made safe for the log panel, which renders HTML.
    QString pluginErrorHtml(void *handle) const { return pluginErrorText(handle).toHtmlEscaped(); }
    void trace(const QString &line) const;
    // Reads a double through entry with the trace tag; on failure -1 with failure filled with the plug-in's text.
    int readBack(int (*entry)(void *, double *), const char *tag, const char *failure, double *out);
    void applyColorTable();
    // One feature command through vexaacq_ExecuteCommand: 0, or the plug-in's status as the error code with the
    // plug-in's text (or failure with that text in its placeholder, when given).
    int featureCommand(const char *text, void *first = nullptr, void *second = nullptr, void *third = nullptr,
                       const char *failure = nullptr);
    // As featureCommand with the text prefix followed by suffix.
    int prefixedCommand(const char *prefix, const char *suffix, void *first = nullptr, void *second = nullptr,
                        void *third = nullptr, const char *failure = nullptr);
    // The common saturation query: saturationLevel from the command, -1 when it fails (nothing else changes).
    void querySaturation(const char *command);
    // The wavelength table of the camera through its prefix's two table commands; traces are the make's three
    // trace lines (null entries are left out, the second gets the count when countInTrace).
    int readWavelengthTable(const char *prefix, const VexaAcqTableTrace &traces = VexaAcqTableTrace());
    // Every camera's wavelength readers: one value per band through vexaacq_GetFrameWavelength, and the first
    // "bands" values of an ENVI header's wavelength list.
    int readWavelengthsPerBand();
    int readWavelengthsFromHeader(const QString &headerPath);
    // The frame geometry, a zeroed frame buffer and, for a camera that reports them, the wavelengths, read again
    // after the plug-in's band count changed. 0 or the wavelength reader's code.
    int refreshGeometry();
    // The count and each wavelength of a resampling list; 0 or the first refusal's code.
    int sendResamplingList(const std::vector<double> &list);
    // The settings file of the application, where the makes keep their own keys.
    static QString settingsPath();

    // The band views' scale: max maps to 254, anything above to 255. A zero scale would divide by zero: 0.
    static uint8_t displayByte(float v, float max) { return vx::displayByte(v, max); }
    // "object %1: size: %2, row=%3, col=%4, box=%5:%6,%7:%8 " of the object, then tail.
    static QString objectText(const VexaObjectRecord &object, const QString &tail);

    // A command whose failure is the plug-in's own error: 0 or that error's code.
    int pluginCommand(const char *text, void *first, void *second);
    // Both file readers' opening: the snapshot switch, the preload (and for the line-scan reader the reset and
    // timing) settings written back, the chosen files, then device 0.
    int openFileReader(bool lineScan, const char *tag);

    // ---- snapshot cameras
    // A successful stop keeps its time in lastStopTime.
    bool stampsStopTime = false;
    // Where a snapshot make's initialisation departs from the common one.
    struct SnapshotInit {
        enum Wavelengths { AfterCube, BeforeCube, BeforeInitialising };
        Wavelengths wavelengths = AfterCube;
        int dataType = 1;          // VexaDataType of the cube
        int layout = 1;            // VexaCubeLayout of the cube
        bool pluginFormat = false; // the plug-in's data type and layout instead (and pixelFormat from them)
        bool tenBands = false;     // storage for 10 bands whatever the camera reports
        bool sizesInMessage = true;
        const char *saturation = nullptr;
        std::function<int()> afterPluginInit; // 0 or the failure's code
    };
    int initializeSnapshot(const SnapshotInit &form);
    // The first device after a scan (Cubert, Imec Mosaic), refusing a second opening.
    int openFirstDevice(const char *traceBegin, const char *traceEnd);
    // The opening of the device index 0 after the make's commands, as the snapshot file reader and Snapscan do.
    int openDeviceZero(bool openingMessage);
    // Where a snapshot make's loop departs from the common one.
    struct SnapshotLoop {
        enum Waiting { NoWaiting, CountedPulls, TimedStart };
        enum Failure { ShowAndProcess, DropAndSkip, AnyResultIsCube };
        enum Speed { ModelSum, CameraSum, Micro, TotalOfParts };
        bool resetBand = false; // band 5 shown at every start
        int timeoutMs = 10000;
        Waiting waiting = NoWaiting;
        Failure failure = DropAndSkip;
        Speed speed = ModelSum;
        bool reportObjects = false;  // objectFound and drawing
        bool objectText = false;     // objectDetected with the cubes' object lines, which end "<br/>"
        bool pumpEveryCube = true;   // events after every cube's frame array, else at display updates only
        int intervalAfterTarget = 1; // displayInterval once captureTarget cubes arrived
        bool bandReduced = false;    // the camera delivers only the classifier's bands
    };
    void runSnapshotLoop(const SnapshotLoop &form);
    // The objects the segmenter found in the last cube: log lines, and for the makes that report them
    // objectFound and the boxes drawn into the object image.
    void reportSnapshotObjects(const SnapshotLoop &form, bool byRegression, const QImage &objects, int variables);
    void drawSnapshotObject(const VexaObjectRecord &object, uint8_t colour, bool byRegression);
    // The copy of cube as the white or dark area reference; bipCopy brings the copy to layout 1. 0 or -1.
    int takeReferenceCube(VexaSpectralCube *cube, bool white, bool bipCopy, const char *tag);
    // The mean spectrum of a rectangle of the last cube as a point reference. 0, -37404 or -37405.
    int takeReferenceRegion(bool white, int x, int y, int rectWidth, int rectHeight, int viewWidth, int viewHeight,
                            int angle, const char *tag);
    // Dark and gain arrays bands x width x height from point or area references. 0, -37407, -37408, -37409 or
    // -38412.
    int prepareSnapshotCorrection(const char *tag);

    // The device choice of the makes that list their cameras: scan, offer the list, open the chosen index.
    // Common refuses an empty list ("No device found"); Unchecked offers it; Ebus offers it too, preselects the
    // first device from index 1 on whose name begins with "[" and keeps the address bracketed at the entry's end.
    enum class DeviceList { Common, Unchecked, Ebus };
    int openFromDeviceList(DeviceList form);
    // Where a make's device choice departs from the common one: its trace lines (null ones are left out; the
    // scan line gets the scan's result), the opening message, and its own steps just before the opening (a
    // non-zero result ends the choice with it) and after it, before deviceOpen is set (a non-zero result is
    // returned with deviceOpen unset).
    struct DeviceChoice {
        DeviceList list = DeviceList::Common;
        QString traceBegin, traceScan, traceList, traceEnd;
        bool openingMessage = true;
        // A failed scan shows "Listing devices failed: %1" and a cancel returns -2, both with the last error
        // left as it was.
        bool quietFailures = false;
        std::function<int(const QString &chosen)> beforeOpen;
        std::function<int()> afterOpen;
        // The four trace lines "<tag>: leaddev 1", "... 2 ", "... 3" and "... e" of the makes that list devices
        // without refusing an empty list.
        static DeviceChoice leading(const char *tag);
    };
    int openFromDeviceList(const DeviceChoice &choice);
    // The common device choice of the Resonon cameras on Vimba and Pylon: the camera calibrates itself before
    // it counts as open.
    int openCalibrating();

    // The feature operations a make sends under its command prefix ("Ximea", "Headwall MV.C NIR", ...): each
    // the operation of the same name, the second command of a pair sent only when the first succeeded.
    int roiRequirementsOf(const char *prefix, int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin,
                          int *spectralStep, int *spectralMax);
    int roiOf(const char *prefix, int *x, int *y, int *roiWidth, int *roiHeight);
    int clearCalibrationOf(const char *prefix);
    // withScratch passes a zeroed 64-bit value as the second argument, as the MV.C NIR plug-ins expect.
    int containsCalibrationOf(const char *prefix, bool *contains, bool withScratch);
    // Asks for a file to write and sends command with its path, which the plug-in writes; 0 also when the user
    // cancels (nothing sent). logLine, when given, is logged with the path in front of the command.
    int pathCommand(const char *command, const QString &caption, const QString &filter, const char *logLine);
    // The camera's sensor information file written by the plug-in to a path the user chooses.
    int downloadSensorInfo(const char *prefix);
    // ---- sensor windows, calibration and shutters of the makes that have them (commands under prefix)
    // The whole window: origin (-1, -1), size, origin; then the frame geometry (and wavelengths) read again.
    // Refused with -1 while acquiring, before any command.
    int setRoiOf(const char *prefix, int x, int y, int roiWidth, int roiHeight);
    // One axis of the window; only the geometry of that axis is read again.
    int setRoiSpatialOf(const char *prefix, int offset, int size);
    int setRoiSpectralOf(const char *prefix, int offset, int size);
    // The MV.C NIR's calibration check at opening: the camera's checksum against the one remembered for its
    // serial number, the previous or a chosen sensorInfo file uploaded when it counts as uncalibrated, then the
    // calibrate command and the checksum remembered. 0 or the failing step's code; serial gets the number.
    int checkNirCalibration(QString *serial);
    // The calibration upload the window's action asks for: a chosen sensorInfo file uploaded (for the NIR its
    // checksum and path remembered under the serial number), then the calibrate command in any case.
    int uploadSensorInfoFile(const char *prefix, bool nirMemory);
    // The plug-in's resampling from a settings group: on with its grid and algorithm ("RES_ALGB" 1, else 0),
    // or nothing sent when off. Resampling needs flipped frames. 0 or the failure's code.
    int resampleFromSettings(const QString &group, double start, double step, double stop, bool flipped = true);
    // The RedEye's set-up after its preparation: flipping (sent with flipCommand), the backend device and the
    // resampling from the "acq_eBUS_RedEye" group, and the header line.
    int redEyeSetup(const char *flipCommand);
    // The NIR's shutter mode from the settings (a refusal only shown), then its header line.
    void nirShutterModeAndHeader();
    // The flip-frame switch of the settings group's "flipFrame" (written back), sent with command.
    int flipFromSettings(const QString &group, const char *command, bool *flip);
    // A shutter command with a bool; a refusal is shown and returned at once, success settles shutterSettleMs.
    int shutterCommand(const char *command, bool open, const char *tag);
    // "DeviceSerialNumber" through the plug-in's feature string; 0 or the plug-in's error.
    int readSerialFeature(QString *serial);
    // The local 8-bit path in a zeroed 1024-byte buffer; a path that does not fit is refused with -1.
    int pathIntoBuffer(const QString &path, std::vector<char> &buffer);
    // A camera-reported serial as a part of a settings key: characters that would open another group or key
    // ("/", "\\", "%", control characters) percent-encoded; ordinary serials stay as they are.
    static QString serialKey(const QString &serial);
    // The maximum frame rate through a command writing a double, traced under tag: 0, or -37108.
    int maxFrameRateByCommand(const char *command, const char *tag, double *fps);
    // The correction of a recorded scan of the project becomes the camera's (a copy), and the recorder's; tag
    // begins the two trace lines ("acqhyp: scor").
    int takeCorrectionOf(VexaImage *scan, const char *tag);

public:
    // The reference correction the camera owns, and the arrays prepared from it for the live frames:
    // (frame - darkReference) x whiteReference, in the frame's own order.
    VexaCorrection *correction = nullptr; // owned, never null
    vx::Array darkReference;
    vx::Array whiteReference;

    QString imecLogPath;
    QString imecLogLevel = QStringLiteral("info");
};
