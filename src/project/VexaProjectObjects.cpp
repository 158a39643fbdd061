// The project's object side of regression: point annotations turned into per-image regression samples through the
// objects the segmenter finds in an image's decisions, and the regressor applied to the mean spectrum of every
// object of the current image.

#include "compute/VexaArray.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/VexaRegionSamples.h"

#include <QDebug>
#include <QImage>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Starting size of the tables that updateRegData reuses from image to image.
constexpr int kInitialTableRoom = 1000;

// A point is a sample only when it carries a value for every regression variable.
bool hasAllValues(const VexaPointAnnotation *point, int variables)
{
    // The count is tested first so that the loop stays inside the point's values. A NaN marks a
    // value that is missing, as deleteRegVar leaves behind.
    if (point->valueCount < variables)
        return false;
    for (int i = 0; i < variables; ++i)
        if (std::isnan(point->values[i]))
            return false;
    return true;
}

// An undeclared layout reads "unknown", while a code outside the list gives an empty string.
QString layoutName(int layout)
{
    switch (layout) {
    case VexaLayoutNone:
        return QStringLiteral("unknown");
    case VexaLayoutBIP:
        return QStringLiteral("BIP");
    case VexaLayoutBIL:
        return QStringLiteral("BIL");
    case VexaLayoutBSQ:
        return QStringLiteral("BSQ");
    default:
        return QString();
    }
}

// Follows the same rule as layoutName; both serve the message about unsupported cubes.
QString dataTypeName(int type)
{
    switch (type) {
    case VexaTypeNone:
        return QStringLiteral("unknown");
    case VexaTypeUInt16:
        return QStringLiteral("uint16");
    case VexaTypeFloat32:
        return QStringLiteral("float");
    case VexaTypeUInt8:
        return QStringLiteral("uint8");
    case VexaTypeFloat64:
        return QStringLiteral("double");
    case VexaTypeUInt32:
        return QStringLiteral("uint32");
    default:
        return QString();
    }
}

} // namespace

// Writes the targets, name and label of each row whose point owns an object. The spectra are only
// zeroed here, as the extraction comes afterwards. A map of -1, 0, -1, 1 sends points 1 and 3 to
// rows 0 and 1.
void VexaProject::fillPointTargets(VexaDataSet *set, VexaImage *image, const int *pointToRegion)
{
    std::memset(set->data, 0, sizeof(float) * size_t(set->sampleCount) * size_t(set->bandCount));
    set->objectNames.clear();
    // One empty name per row, so that names can be assigned by row number below.
    for (int r = 0; r < set->sampleCount; ++r)
        set->objectNames << QString();
    const int points = image->pointAnnotationCount();
    for (int j = 0; j < points; ++j) {
        const VexaPointAnnotation *point = image->pointAnnotation(j);
        const int r = pointToRegion[j];
        if (r < 0 || r >= set->sampleCount || !hasAllValues(point, set->targetCount))
            continue;
        // Rows lie end to end: with 3 targets, row 2 starts at float 6. The check above ensures
        // that the point has at least that many values.
        std::memcpy(set->targets + size_t(r) * size_t(set->targetCount), point->values.get(),
                    sizeof(float) * size_t(set->targetCount));
        set->objectNames[r] = point->name;
        set->objectLabels[r] = r;
    }
}

// Puts one sample set per annotated image into regCache, for joinRegressionSets to read. It stops
// at the first error, but the sets finished by then stay cached and are skipped by the next run
// with the same keys.
int VexaProject::updateRegData()
{
    if (!classifier || !segmenter) {
        lastErrorCode = -43100;
        lastErrorMessage = QStringLiteral("Classifier or Segmenter NULL");
        return -43100;
    }
    if (segmenter->setDecisions(classifier->classNames, classifier->rejectUnseen, classNames, classForeground) != 0)
        return setError(-43101, QStringLiteral("Error setting up object segmentation (%1: %2)")
                                    .arg(segmenter->lastErrorCode)
                                    .arg(segmenter->lastErrorMessage));
    segmenterRefreshed();
    // Built once, after the segmenter has been configured, so all images of the run share the same
    // model part in their keys.
    const QString modelKey = regionKey();
    const int variables = regVarNames.size();

    // Reused for every image; they grow only for an image with more objects or points than they hold.
    std::vector<int> objectToPoint(kInitialTableRoom), pointToRegion(kInitialTableRoom),
        regionPixels(kInitialTableRoom);
    const int imageCount = images.size();
    for (int J = 0; J < imageCount; ++J) {
        emit setBatchProgress(QStringLiteral("Image %1 of %2").arg(J + 1).arg(imageCount), J + 1);
        VexaImage *img = images.at(J);
        const int points = img->pointAnnotationCount();
        if (points == 0)
            continue;
        const QString key = regionName(img, modelKey);
        // This asks for the key, not the set, because an image without usable points is stored
        // with a null set and need not be processed again.
        if (regCache.contains(key))
            continue;
        emit displayMessage(QStringLiteral("processing '%1'").arg(img->name()));

        const QImage *cached = decisionImage(J);
        qInfo("updateRegData: step 4 ");
        if (!cached)
            return setError(-43102, QStringLiteral("Cannot get image decisions"));
        // A copy: loading the cube below may evict the cached picture.
        const QImage decisions = *cached;

        qInfo("updateRegData: step 5 ");
        // The mask belongs to one image and has the size of its decision picture, so it is
        // replaced before each labelling.
        segmenter->setSeparationMask(vexaSeparationMask(segmenter, img, decisions.size()));
        const int segmented = segmenter->labelImageEachForeground(decisions);
        qInfo().noquote() << QStringLiteral("updateRegData: step 6 %1").arg(segmented);
        // The caller receives the segmenter's own code, while -43103 goes to setError.
        if (segmented != 0) {
            setError(-43103, QStringLiteral("Segmentation error"));
            return segmented;
        }
        const int N = segmenter->objectCount();
        qInfo().noquote() << QStringLiteral("updateRegData: step 7 %1").arg(N);
        // Labels run from 1 to N with 0 for no object, so the tables need N + 1 places. With 1000
        // objects the initial 1000 places are one short and the tables grow to 2000.
        if (N + 1 > int(objectToPoint.size())) {
            const int room = 2 * N;
            qInfo().noquote() << QStringLiteral("updateRegData: realloc %1 %2").arg(N).arg(room);
            objectToPoint.resize(size_t(room));
            regionPixels.resize(size_t(room));
        }
        if (points > int(pointToRegion.size()))
            pointToRegion.resize(size_t(points));

        const int W = decisions.width(), L = decisions.height();
        const int32_t *labels = segmenter->labelPlane.data();
        // The tables still hold the previous image's entries. Clearing 0 to N is enough, since no
        // higher label is accepted below.
        std::fill_n(objectToPoint.begin(), N + 1, -1);
        int regions = 0;
        // The first valid point on an object owns it, and later points on the same object stay at
        // -1. If points 0 and 1 lie on object 7 and point 2 on object 3, the rows become 0, -1, 1,
        // and objects 7 and 3 map to points 0 and 2.
        for (int i = 0; i < points; ++i) {
            pointToRegion[size_t(i)] = -1;
            const VexaPointAnnotation *point = img->pointAnnotation(i);
            // Points come from the project file: one off the picture owns nothing.
            if (!hasAllValues(point, variables) || point->x < 0 || point->y < 0 || point->x >= W || point->y >= L)
                continue;
            // The label plane is stored row by row: x = 5, y = 2 in a picture 100 wide reads entry
            // 205.
            const int32_t k = labels[size_t(point->y) * size_t(W) + size_t(point->x)];
            if (k > 0 && k <= N && objectToPoint[size_t(k)] == -1) {
                objectToPoint[size_t(k)] = i;
                pointToRegion[size_t(i)] = regions++;
            }
        }

        std::unique_ptr<VexaDataSet> set;
        // Without any owned object the cube is not loaded and the set stays null.
        if (regions > 0) {
            set.reset(new VexaDataSet(false, regions, bandCount, variables));
            fillPointTargets(set.get(), img, pointToRegion.data());
            VexaSpectralCube *cube = loadImageCube(img);
            if (!cube)
                return setError(-43104, QStringLiteral("Cannot load cube"));
            // The labels cover the decision picture, which is made from this cube; anything else cannot be read.
            if (cube->width != W || cube->lines != L) {
                setError(-43103, QStringLiteral("Segmentation error"));
                return -43103;
            }
            int rc;
            if (regRadius > 0) {
                // The pixel counts are reused as well, so the places for this image's regions
                // start again from zero.
                std::fill_n(regionPixels.begin(), regions, 0);
                rc = extractObjectRegionSamples(this, img, set.get(), labels, N, objectToPoint.data(),
                                                pointToRegion.data(), regionPixels.data(), cube);
            } else {
                rc = extractRegionSamples(this, set.get(), labels, N, objectToPoint.data(), pointToRegion.data(), cube);
            }
            // The set is still held by the unique_ptr here, so leaving early frees it and caches
            // nothing for this image.
            if (rc != 0)
                return rc;
        }
        // Ownership passes to the cache, also when the set is null. joinRegressionSets skips null
        // entries.
        regCache.insert(key, set.release(), 1);
        // One cube in memory at a time over a long run; the current image's cube stays, the views still show it.
        if (VexaCacheItem *item = imageCache.object(img->name()))
            if (item->cube() && item->cube() != currentCube)
                imageCache.remove(img->name());
    }
    return 0;
}

// Turns any standard exception from the computation into a shown message and the return value -1.
int VexaProject::objectRegression(float **predictions, float **outlierScoresOut)
{
    // The outputs are handed over only at the end, so a run that throws leaves them untouched.
    try {
        return regressObjects(predictions, outlierScoresOut);
    } catch (const std::exception &e) {
        showComputeFailure(e);
        return setError(-1, QString::fromStdString(vx::exceptionText(e)));
    }
}

// Segments the current image, averages the spectrum of each object and predicts from those means.
// Several cases with nothing to predict return 0 with the outputs untouched, so a caller has to
// initialise its pointers and test them. Delivered arrays belong to the caller and are freed with
// delete[].
int VexaProject::regressObjects(float **predictions, float **outlierScoresOut)
{
    if (!classifier || !segmenter || !regressor)
        return 0;
    if (segmenter->setDecisions(classifier->classNames, classifier->rejectUnseen, classNames, classForeground) != 0) {
        lastErrorCode = segmenter->lastErrorCode;
        lastErrorMessage = segmenter->lastErrorMessage;
        return -1;
    }
    segmenterRefreshed();
    VexaImage *img = image(currentImage);
    if (!img)
        return setError(-1, QStringLiteral("No current image"), 1);
    const QImage *cached = decisionImage(currentImage);
    if (!cached)
        return 0;
    // The copy shares the pixels and keeps them alive if loading the cube evicts the cached
    // picture.
    const QImage decisions = *cached;
    segmenter->setSeparationMask(vexaSeparationMask(segmenter, img, decisions.size()));
    if (segmenter->labelImageEachForeground(decisions) != 0)
        return 0;
    const int N = segmenter->objectCount();
    if (N == 0)
        return setError(-43251, QStringLiteral("No objects found"));
    VexaSpectralCube *cube = loadImageCube(img);
    if (!cube) {
        setError(-43252, QStringLiteral("Cannot load cube"));
        return 0;
    }
    // Labels and cube pixels are matched by position, so differing sizes cannot be combined.
    if (cube->width != decisions.width() || cube->lines != decisions.height())
        return 0;

    const int B = cube->bands;
    // One row of B floats per object. Object k starts at (k - 1) * B, so with 200 bands object 3
    // starts at 400.
    std::vector<float> spectra(size_t(N) * size_t(B), 0.0f);
    if (extractObjectSpectra(this, segmenter->labelPlane.data(), N, spectra.data(), cube) != 0) {
        emit displayMessage(
            QStringLiteral("<font color=\"red\"><b>Unsupported cube layout (%1) / data type (%2)</b></font>")
                .arg(layoutName(cube->layout), dataTypeName(cube->dataType)));
        return 0;
    }

    // Declared outside the scope so that the host copies outlive the device arrays, which are gone
    // before the scope ends.
    std::unique_ptr<float[]> values, scores;
    {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        // Column k - 1 is object k's mean spectrum: the object-major host rows are the column-major matrix.
        const vx::Array X(vx::Dims(B, N), spectra.data());
        // Without an outlier model scores stays null, and the caller gets that null along with
        // valid predictions.
        if (regressor->hasOutlierModel()) {
            const vx::Array s = regressor->outlierScores(X, true).as(vx::DType::f32);
            scores.reset(new float[size_t(N)]);
            s.host(scores.get());
        }
        // R x N column-major puts the R outputs of an object next to each other, as the caller reads them.
        const vx::Array P = regressor->predict(X, true).as(vx::DType::f32);
        // Sized from the result itself: 2 outputs for 5 objects make 10 floats, with those of
        // object 3 at positions 4 and 5.
        values.reset(new float[size_t(P.elements())]);
        P.host(values.get());
    }
    *outlierScoresOut = scores.release();
    *predictions = values.release();
    return 0;
}
