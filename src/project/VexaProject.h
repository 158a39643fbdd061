#pragma once
// The document of the workbench: everything a project file stores and everything the views, the model actions
// and the live acquisition need to know about the open project. The main window owns exactly one and replaces
// it whole on "new" and "open"; the project owns its images, data sets, band selection, models, segmenter,
// colour maps, visualisation algorithms and the cache of loaded cubes and decision pictures.
//
// The project reports to its parent object (the main window) by name: the parent provides the slots
// displayMessage(QString) and setBatchProgress(QString,int), to which the project connects its images' and its
// regressor's signals, and the answers to a .cu3 image's requests, cubertCU3_fillMetaData(QString,
// VexaImageCubertCU3*) and cubertCU3_loadSpectralCube(QString,VexaImageCubertCU3*,VexaSpectralCube**). Any QObject with
// those slots serves, which is how the project is tested without a window.

#include "compute/VexaArray.h"
#include "compute/VexaGather.h"
#include "objects/VexaObjMeasures.h"

#include <QCache>
#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <cstdint>
#include <exception>

class QDataStream;
class QImage;
class VexaCacheItem;
class VexaClassifier;
class VexaColorMap;
class VexaDataSet;
class VexaImage;
class VexaImageMatlab;
class VexaObjRepItem;
class VexaROC;
class VexaRegressor;
class VexaSegmenter;
class VexaSpectralCube;
class VexaVisAlg;

class VexaProject : public QObject {
    Q_OBJECT
public:
    VexaProject(int formatId, QObject *parent = nullptr);
    ~VexaProject() override;

    // ---- image creation (format registry)
    // The internal name of the project's format id; empty for an id outside 1 to 22.
    QString formatName() const;
    // Creates, reads and appends the image named name in dataDir. Returns its index, or -1 (no class for the
    // format id, nothing changed), -4001 (header not readable, or a name that leaves the data directory) or
    // -4002 (band count differs from the project's), with lastErrorCode and lastErrorMessage set for the last two.
    int addImage(const QString &name);

    // ---- accessors
    VexaImage *image(int index) const;
    QStringList imageNames() const;
    int findImageWithPoint(const QString &name) const;
    int pointAnnotationCount(int index) const;
    int imageBandCount(int index);
    bool hasImage(const QString &name) const;
    bool imagesAreDirectories() const;
    bool isModified() const { return modified; }
    bool isImageInvalid(int index);
    bool isTestImage(int index);
    int setImageInvalid(int index, bool flag);
    int setImageTest(int index, bool flag);
    bool isImageCached(int index);
    // The spectrum under a position of the displayed (possibly rotated) current image; false when index is not
    // the current image or no cube is loaded.
    bool spectrumAt(int index, int x, int y, QVector<double> *out) const;
    void updateSelectedBands();
    void setMaxCacheSize(int megabytes);
    void setDisplayMaxValue(float value) { displayMax = value; }
    void setDisplayMinValue(float value) { displayMin = value; }
    void setMaxValidValue(bool on, float value);
    void setClassifierPreprocessing(bool on, int param1, int param2);
    void reportCacheUse();
    // Refills the classifier's decision colour table from the class colours.
    void updateClassifierColors();
    // The segmenter after refilling its colour table from the class colours.
    VexaSegmenter *segmenterRefreshed();
    void initColorMaps();
    // Copies the map's visualisation range into a 256-entry table and completes it with the project's special
    // colours and alphas; -1 leaves a table of another size untouched.
    int fillVisColorTable(VexaColorMap *map, QVector<QRgb> &table) const;
    VexaVisAlg *visAlg(int index) const;
    QString visAlgName(int index) const;
    void imageWavelengthRange(int imageIndex, int *first, int *last) const;
    QString newVisAlgName() const;

    static int packBackendDevice(int backend, int device);
    static int backendFromPacked(quint32 packed);
    static int deviceFromPacked(quint32 packed);

    int setError(int code, const QString &text, int kind = 0);

    // ---- class table and label images
    // Each returns 0, -1 for a class that is absent (or, for addClass, one that exists), -2 for equal names, -3
    // for an empty or taken new name; a failure changes nothing.
    int addClass(const QString &name, const QColor &color);
    QString newClassName() const;
    static QColor defaultClassColor(int paletteIndex, int alpha);
    bool hasClass(const QString &name) const;
    int classIndex(const QString &name) const;
    bool isForegroundClass(const QString &name) const;
    bool isClassIncluded(const QString &name) const;
    int setClassForeground(const QString &name, bool flag);
    int setClassIncluded(const QString &name, bool flag);
    int setClassColor(const QString &name, const QColor &color);
    int renameClass(const QString &oldName, const QString &newName);
    // Moves every label, sample and object label of class from into class to and removes from; to "Unknown"
    // drops the samples. "Unknown" itself cannot be merged away.
    int mergeClass(const QString &from, const QString &to);
    int classSampleCount(const QString &name) const;
    int collectIncludedClassNames(QStringList *out, const QStringList &names) const;
    // 0, -804 (no such image), -805 (wrong size) or -807 (labels past the class list), with labelCheckMessage set.
    int checkLabelImage(const QString &fileName, int index, const QImage &labelImage);
    void setImageLabelImage(int index, const QImage &labelImage);
    void clearImageLabelFlag(int index);
    // Stored label runs with class from renumbered into to and the classes above from moved down by one; an
    // empty array when there is nothing to do (from 0 or equal to to).
    static QByteArray relabelLabelImage(const QByteArray &runs, int from, int to);

    // ---- training samples from labels
    void updateImageDataSet(int index, const QImage &labelImage);
    void rebuildImageDataSet(VexaImage *image, VexaSpectralCube *cube, const QImage &labelImage);
    // Fills set (room for its sampleCount samples of the cube's bands) with the spectra under the non-zero pixels
    // of a label image shown turned by rotation, then keeps only the classes that occur.
    static void extractLabelledSamples(VexaDataSet *set, VexaSpectralCube *cube, const QImage &labelImage, int rotation,
                                       const QStringList &classList);
    bool hasEnoughTrainingData();
    QStringList trainingClassNames(const QStringList &names) const;
    // New sets owned by the caller, or null when no sample was taken.
    VexaDataSet *trainingDataSet(int *sampleCountOut);
    VexaDataSet *validTrainingDataSet(int *candidateCountOut);
    VexaDataSet *trainingDataSetWithCounts(int bandCountIn, const int *bandIndices, int *sampleCountOut);
    VexaDataSet *testDataSetForBands(int bandCountIn, const int *bandIndices);

    // ---- model execution and the decision cache
    // The pixel matrix (bands x pixels) of a cube for the models: on the CPU the cube's samples read where they
    // lie (executionPixels), on a device a copy in the cube's sample type (executionScratch). Either is emptied
    // before the request that uploaded it ends.
    void uploadCube(VexaSpectralCube *cube);
    // Decision pictures owned by imageCache: the current image's turned by its rotation, or any image's in cube
    // orientation. Copy them at once; null on failure, after a red line when the compute layer failed. The
    // regression pictures and runs below end the same way, with null or -1.
    QImage *currentDecisionImage();
    QImage *decisionImage(int index);
    // The decisions of a cube that is no project image (a scan held in memory), a new picture owned by the caller;
    // null after a message when the classifier cannot run on it. Ends on the CPU.
    QImage *decideCube(VexaSpectralCube *cube, const QString &label);
    // New pictures owned by the caller.
    QImage *regressionImage(int variable, float minimum, float maximum);
    QImage *regressionColorImage(float minimum, float maximum);
    QImage *combineRegressionImage(QImage *decisions, const QVector<uint8_t> &foregroundFlags, float minimum,
                                   float maximum);
    int executeRegressorOnCube(int index, int variable, VexaSpectralCube *cube);
    float regressionValueAt(int column, int row);
    int imageSampleCount(int index);
    // One flag per classifier class (and one 0 for "Unseen in training" while rejection is on).
    QVector<uint8_t> foregroundDecisionFlags() const;
    void invalidateDecisionCache();
    void dropDecisionCache(int trainingRound);
    QString decisionKey(int index, bool rotated);

    // ---- statistics, clipboard texts, confusion matrices, decision import
    void updateClassStats(const QString &className);
    QString classStatsText(const QString &className, bool withMinMax, bool *ok) const;
    QString bandSelectionText(const QVector<double> *selection, bool *ok) const;
    bool evaluateImageConfmat(int index);
    bool evaluateTestConfmat();
    QString imageName(int index);
    int importDecisions(int index, const QString &path, uint8_t **output);

    // ---- training
    bool trainClassifier(bool search);

    // ---- project file body
    // Writes the newest body ("VEXA17"); modelOnly leaves out the labelled data. The caller sets the stream
    // version to 17. A setting or report value of a type the file does not store is written as text, or left
    // out, with a yellow displayMessage for each.
    void save(QDataStream &stream, bool modelOnly = false);
    // Reads a body of version "VEXA01" to "VEXA17" into this freshly constructed project. 0, -7 (a version-1
    // classifier whose band count differs from the selection), or a negative code of the failure: -1 for an
    // unknown version tag (lastErrorKind 2), a missing section tag or a damaged record, -1001, -1003, -1004,
    // -1005, or the code of an image record or of the regression model record.
    int load(QDataStream &stream);
    // Tells again what load told the views about the bands (their count and wavelengths, the band selection, the
    // preview bands) and the valid-value line, for views connected once the project was read.
    void announceLoadedBands();
    // Writes the project as a ".vexa" file (container compressed, with a SHA-1 digest, scrambled with key)
    // through a temporary file that replaces the target only when complete, so a failed write leaves the old
    // file as it was. The body is streamed into the file, never held whole in memory. 0, or -1 with
    // lastErrorMessage set; values stored as text or left out are told as in save.
    int writeFile(const QString &path, quint64 key, bool modelOnly = false);
    // Reads a ".vexa" file into a new project with the given parent. The project (owned by the caller), or null
    // with *message saying why; *result gets 0, -7 (the project is still returned) or the failure's code.
    static VexaProject *readFile(const QString &path, quint64 key, QObject *parent, int *result, QString *message);

    // ---- regression samples, the regression-variable, visualisation and object-report lists
    // Cache keys of the per-image regression samples: the model key of classifier and segmenter, and an image's
    // key from it (name, radius when set, annotation revision).
    QString regionKey() const;
    QString regionName(const VexaImage *image, const QString &modelKey) const;
    // The cached samples of the annotated training (test) images joined into a new set owned by the caller; null
    // on -43001 / -43002, on -43003 (no training sample) or, for the test set, when there is none.
    VexaDataSet *makeRegData();
    VexaDataSet *makeRegTestData();
    int addRegVar(const QString &name);
    QString regVarName(int index) const;
    int renameRegVar(int index, const QString &name);
    int deleteRegVar(int index);
    int testAnnotationCount() const;
    int trainingAnnotationCount() const;
    bool isVisAlgNameUnique(int index, const QString &name) const;
    int removeVisAlg(int index);
    int renameVisAlg(int index, const QString &name);
    VexaObjRepItem *addObjRep(int kind, const QString &name);
    void removeObjRep(int index);
    bool objRepUsesSpectralFeature(const QString &name, int kind) const;
    // ---- object reports: representations and the measure that needs the project's regressor
    // The representation at index, null outside the list.
    VexaObjRepItem *objRepItem(int index) const;
    // Values per object of the representation at index (0 for none), with the project's band count.
    int objRepValueCount(int index) const;
    int objRepTotalValueCount() const;
    // The first visualisation algorithm of that name, null when none.
    VexaVisAlg *visAlgByName(const QString &name) const;
    // V[0] = the mean regression output of the item's variable on the image's cube over the mask's counted
    // pixels in the box; the output is kept for the next call with the same image and variable. 0, or the
    // regression's own failure code with the outputs untouched.
    int objectRegressionOutput(int index, const VexaObjRepItem &item, VexaSpectralCube *cube, const QImage &mask,
                               const VexaObjBox &box, float *values, VexaObjMeasureResult *result);
    // Forgets the kept regression output, so that the next call computes it again.
    void dropRegressionOutput() { regOutputImage = -1; }
    // Zero-padded window x window median of every band of the image's cached uint16 band-sequential cube, in
    // place; -1 (cube untouched) for another cube or an even window.
    int cleanCube(VexaImage *image, int window);
    // The filter of cleanCube on a band-sequential uint16 buffer of width x lines x bands; window odd.
    static void medianCleanBands(uint16_t *samples, int width, int lines, int bands, int window);
    int dropImageRegCache(int index);

    // ---- objects of the images: regression samples of the point annotations, regression of whole objects
    // Caches, for every annotated image whose key is missing from regCache, the mean spectra of the objects (or of
    // their pixels within regRadius) under its complete points; an image none of whose points lies on an object
    // gets an empty entry. 0, or -43100 .. -43104, the segmenter's code or a kernel's code (images before the
    // failing one stay cached).
    int updateRegData();
    // Targets, object names and labels of the regions from the image's points; the data rows become 0.
    void fillPointTargets(VexaDataSet *set, VexaImage *image, const int *pointToRegion);
    // The regressor on the mean spectrum of every object of the current image, in the segmenter's object order:
    // objects x outputs predictions and, with an outlier model, one score per object, both new[] arrays owned by
    // the caller and written only on full success. 0 (also when a model, the decisions or the cube is missing),
    // -1 (the segmenter refused the decisions, or the compute layer failed, after a red line) or -43251 (no
    // object).
    int objectRegression(float **predictions, float **outlierScores);

    // ---- images and their cubes
    // The image's cube, owned by imageCache (valid while its entry stays there); null with lastErrorKind 5 (data
    // directory missing) or 4 (the cube cannot be loaded), after a message.
    VexaSpectralCube *loadImageCube(VexaImage *image);
    // The cube of the image at index, which becomes currentCube; null on failure or for an index out of range.
    VexaSpectralCube *loadCurrentCube(int index);
    // Crops the image at index to a rectangle of the displayed (rotated) image of viewWidth x viewHeight. 0, or
    // -1 with nothing changed when the rectangle is empty after clipping or cannot be cut from the cube.
    int cropImage(int index, VexaSpectralCube *cube, int x, int y, int width, int height, int viewWidth,
                  int viewHeight);
    // Returns the image at index to its full size; 0 (the caller checks that it is cropped).
    int uncropImage(int index);
    // Removes the images of the given names, consuming the list.
    void removeImages(QStringList &names);
    void reset();
    // The name that an image carries now for a data-set key of an old body with a rotation suffix.
    QString stripRotationSuffix(const QString &name) const;
    // A new 8-bit indexed picture (owned by the caller) turned by angle degrees.
    static QImage *rotatedImage(const QImage &image, int angle);
    // Drops the cached decision picture of the image at index made by classifier round trainingRound.
    void dropImageCaches(int index, int trainingRound);

    // ---- pictures for the views, turned by the image's display rotation (owned by the caller)
    // The label picture (class colours, then grey for the unused indices); null with lastErrorKind 1 for an index
    // out of range. Marks the image's labels as taken out.
    QImage labelImage(int index);
    // The colour preview, which makes the image current: from the current cube, else the camera's own picture;
    // null with lastErrorKind 1 (index) or 4 (nothing to show).
    QImage previewImage(int index);
    // One band of the image, loading its cube as the current one when needed; null when it cannot be loaded.
    QImage currentBandImage(int index, int band);
    // The visualisation of the current image by the algorithm at that index, masked by the decisions when they
    // separate foreground classes from the others; a picture of the invalid colour when nothing can be rendered.
    // A new picture owned by the caller, or null without a current image or cube, or for an index out of range.
    QImage *visualizationImage(int algorithm);
    // "P%1" with the next number of the automatic point-annotation names.
    QString nextPointAnnotationName();

    // ---- members (see the project file for what is stored)
    int formatId;
    int acqType = -1;
    QString labelCheckMessage;
    QString dataDir;
    int bandCount = -1;
    bool modified = false;
    quint32 backendDevice = 0x10000;
    int lastErrorCode = 0;
    QString lastErrorMessage;
    QStringList classNames;
    QVector<QColor> classColors;
    QVector<bool> *classForeground = nullptr; // owned
    QVector<bool> classIncluded;
    QMap<QString, int> classStatsSelection;
    QList<VexaImage *> images; // owned
    QVector<QRgb> bandColorTable;
    int previewRed = -1;
    int previewGreen = -1;
    int previewBlue = -1;
    int currentBand = -1;
    double defaultWavelengthRed = 0;
    double defaultWavelengthGreen = 0;
    double defaultWavelengthBlue = 0;
    QVector<bool> imageTest;
    QVector<bool> imageInvalid;
    int currentImage = -1;
    VexaSpectralCube *currentCube = nullptr; // owned by imageCache; cleared when its entry leaves the cache
    int maxCacheSizeMB = 3000;
    QCache<QString, VexaCacheItem> imageCache;
    QMap<QString, VexaDataSet *> imageDataSets; // owned
    int sampleCount = 0;
    QMap<QString, QVector<double> *> classStats; // owned
    float displayMax = 0;
    float displayMin = 0;
    bool autoStretch = true;
    float autoStretchFraction = 0.01f;
    bool maxValidEnabled = false;
    float maxValidValue = 0;
    int trainingAlgorithm = 0;
    bool preprocessingEnabled = false;
    int preprocessingParam1 = 0;
    int preprocessingParam2 = 0;
    VexaClassifier *classifier = nullptr; // owned
    vx::Array executionScratch;
    vx::PixelBlock executionPixels;
    bool decisionsValid = false;
    vx::Array currentDecisions;
    int classifierNumber = 0;
    QVector<bool> *bandSelection = nullptr; // owned
    int selectedBandCount = 0;
    int *selectedBands = nullptr;  // owned
    float *testConfmat = nullptr;  // owned
    float *imageConfmat = nullptr; // owned
    QString matVarName;
    QString matWavelengthVarName;
    VexaSegmenter *segmenter = nullptr; // owned
    quint32 randomSeed = 42;
    int pointAnnotationCounter = 1;
    QStringList regVarNames;
    QCache<QString, VexaDataSet> regCache;
    int regRadius = 0;
    VexaDataSet *regData = nullptr;     // owned
    VexaDataSet *regTestData = nullptr; // owned
    double regMin = 0;
    double regMax = 0;
    VexaRegressor *regressor = nullptr; // owned
    int regOutputImage = -1;
    int regOutputKey = -1;
    vx::Array regOutput;
    QVector<QRgb> regColorTable;
    QColor backgroundColor;
    QColor invalidColor;
    QColor belowRangeColor;
    QColor aboveRangeColor;
    int foregroundAlpha = 255;
    int backgroundAlpha = 63;
    QStringList colorMapNames;
    QList<VexaColorMap *> *colorMaps = nullptr; // owned with its maps
    QStringList visAlgNames;
    QList<VexaVisAlg *> *visAlgs = nullptr; // owned with its algorithms
    int objRepLocation = 0;
    int objRepWhat = 1;
    int objRepTemplateImage = -1;
    QStringList objRepNames;
    QList<VexaObjRepItem *> *objRepItems = nullptr; // the list is owned, the items are not
    QMap<QString, QVariant> acqSettings;
    bool notifyViews = false;
    double vnirRedWavelength = 0;
    double vnirGreenWavelength = 0;
    double vnirBlueWavelength = 0;
    int lastErrorKind = 0;

public slots:
    void displayMemInfo(QString infoString);
    void setProgress(QString text, int i);
    void setAlpha(int alpha);
    void setMatlabVarName(QString varName);
    void setMatlabDataAndWavelengthVarNames(QString varName, QString wavelengthVarName);
    void setRandomSeed(uint seed);
    void setBandAsSelected(int band, bool value);

signals:
    void classColorChanged(QString classname, QColor color);
    void classListUpdated(QStringList &classnames, QVector<QColor> &classcolors);
    void imageAdded(QString imageCubeName);
    void displayMessage(QString str);
    void bandDetailsLoaded(int bands, QVector<double> *pVec);
    void previewBandsSet(int R, int G, int B);
    void classStatsUpdated(QString className, QColor classColor, QVector<double> *pVecMean, QVector<double> *pVecMin,
                           QVector<double> *pVecMax);
    void progressChanged(QString text, int i);
    void displayValueUpdated(float minVal, float maxVal);
    void displayValueUpdatedByAutoStretch(float minVal, float maxVal);
    void maxValidValueUpdated(bool on, float maxVal);
    void maxCacheSizeUpdated(int maxCacheSize);
    void MatlabVarNameSet(QString varName, QString wavelengthsVarName);
    void curopChanged(VexaROC *pROC);
    void bandSelectionLoaded(QVector<bool> *pBandSel);
    void setBatchProgress(QString text, int val);

private:
    bool indexValid(int index);
    VexaDataSet *joinRegressionSets(bool testImages, bool report, bool *empty);
    // Removes and destroys the per-image data set of that name, keeping sampleCount the sum of the others.
    void dropImageDataSet(const QString &name);
    bool insertCube(const QString &key, VexaSpectralCube *cube);
    int loadBody(QDataStream &s, int version);
    // The body writer; a value that the file cannot store as it is adds a line to notes (when given).
    void saveBody(QDataStream &s, bool modelOnly, QStringList *notes);
    void choosePreviewBands(VexaImage *image);
    // The shared walk of the four training and test set builders.
    enum class SetRule { Training, Test };
    VexaDataSet *assembleDataSet(SetRule rule, int bands, const int *bandIndices, bool progress, bool shrink,
                                 const float *maxValid, int *candidates);
    // The out-of-device-memory fallback of the guarded model runs; always ends on the CPU.
    void recoverFromDeviceMemory(VexaSpectralCube *cube, const std::exception &e, bool logSecond);
    void countConfusions(VexaDataSet *set, float **matrix);
    // Uploads the cube and runs the classifier into currentDecisions; false after the out-of-memory fallback.
    bool executeGuarded(VexaSpectralCube *cube, bool logException);
    // What the compute layer threw into a model execution, in red as a compute exception.
    void showComputeFailure(const std::exception &e);
    // Runs work for a caller that takes failed as "cannot be computed": what it throws is shown, and failed comes
    // back. Defined beside its callers.
    template <typename T, typename Work> T computedOrShown(T failed, Work work);
    // The bodies of the model executions, which may throw.
    int regressObjects(float **predictions, float **outlierScores);
    QImage *decideCurrentImage();
    QImage *decideImage(int index);
    QImage *makeRegressionImage(int variable, float minimum, float maximum);
    QImage *makeRegressionColorImage(float minimum, float maximum);
    int runRegressorOnCube(int index, int variable, VexaSpectralCube *cube);
    void collectDeviceMemory();
    // The uploaded pixel matrix as float32, for models that take no other type.
    vx::Array floatScratch();
    // The classifier's soft outputs on the uploaded pixel matrix.
    vx::Array executeOnUpload(VexaSpectralCube *cube);
    void rebuildImageDataSetFrom(VexaImage *image, VexaSpectralCube *cube, const QImage &labelImage);
    // After a change of class colours: the classifier's and the segmenter's colour tables and the cached decision
    // pictures follow them; the project is modified.
    void recolourModels();
    // Gives the cached decision pictures the classifier's colour table again.
    void recolourCachedDecisions();
    static QByteArray relabelRuns(const QByteArray &runs, int from, int to, int *nonZero);
    // The variable-name handshake of a MAT image with the project and the window.
    void connectMatlabImage(VexaImageMatlab *image);
    // Only the Cubert camera's plug-in reads .cu3 files, and the window holds the camera: a .cu3 image's two
    // requests go to the parent. Other images are left alone.
    void connectCubertImage(VexaImage *image);
};
