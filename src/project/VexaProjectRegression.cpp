// The regression side of the project: keys of the per-image regression samples, the joined training and test
// sets, the regression-variable, visualisation and object-report lists, and median cleaning of cubes.

#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "views/VexaVisAlg.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Upper bound that addRegVar enforces on the list of variables.
constexpr int kMaxRegressionVariables = 10;

} // namespace

// Joins the two models' keys into the part that is the same for all images. A missing model
// contributes an empty string.
QString VexaProject::regionKey() const
{
    const QString classifierKey = classifier ? classifier->cacheKey() : QString();
    const QString segmenterKey = segmenter ? segmenter->cacheKey() : QString();
    return QStringLiteral("%1::%2").arg(classifierKey, segmenterKey);
}

// Name, annotation revision, radius and models all enter the key, so a change to any of them
// misses the old entry instead of reusing stale samples. Image "a" at revision 2 gives "a::an2::"
// plus the model key, or "a::r3::an2::" plus it with a radius of 3.
QString VexaProject::regionName(const VexaImage *image, const QString &modelKey) const
{
    const QString revision = QStringLiteral("an%1").arg(image->annotationRevision);
    if (regRadius != 0)
        return QStringLiteral("%1::r%2::%3::%4").arg(image->name()).arg(regRadius).arg(revision, modelKey);
    return QStringLiteral("%1::%2::%3").arg(image->name(), revision, modelKey);
}

// Works in two passes: the first collects the cached sets and checks that their sizes agree, the
// second copies them into one set that the caller owns. A null result with empty set to true means
// no samples; with false, setError has been told of a mismatch.
VexaDataSet *VexaProject::joinRegressionSets(bool testImages, bool report, bool *empty)
{
    *empty = false;
    const QString modelKey = regionKey();
    // Test images take part whether or not they are marked invalid, while training leaves out both
    // test and invalid images. An image beyond the end of a flag list counts as unflagged.
    const auto takesPart = [&](int i) {
        const VexaImage *image = images.at(i);
        if (!image->pointAnnotations || image->pointAnnotations->isEmpty())
            return false;
        const bool test = i < imageTest.size() && imageTest.at(i);
        if (testImages)
            return test;
        return !test && !(i < imageInvalid.size() && imageInvalid.at(i));
    };
    // The sets are looked up once, which also makes each entry the most recently used one.
    std::vector<const VexaDataSet *> found;
    int total = 0, bands = 0, targets = 0;
    for (int i = 0; i < images.size(); ++i) {
        if (!takesPart(i))
            continue;
        // Null means that the image has not been processed under this key or has no usable points.
        // Such images are passed over silently, so updateRegData has to run beforehand.
        const VexaDataSet *cached = regCache.object(regionName(images.at(i), modelKey));
        if (!cached)
            continue;
        // The first set fixes the band and target counts that the others must match.
        if (found.empty()) {
            bands = cached->bandCount;
            targets = cached->targetCount;
        } else if (cached->bandCount != bands) {
            setError(-43001, QStringLiteral("inconsistent band count"));
            return nullptr;
        } else if (cached->targetCount != targets) {
            setError(-43002, QStringLiteral("inconsistent target count"));
            return nullptr;
        }
        total += cached->sampleCount;
        found.push_back(cached);
    }
    if (total == 0) {
        *empty = true;
        return nullptr;
    }

    auto *joined = new VexaDataSet(false, total, bands, targets);
    int row = 0, processed = 0;
    const int sets = int(found.size());
    // Each set is copied behind the ones before it: after a set of 3 samples, the next one starts
    // at row 3. Progress counts the joined sets, not all images of the project.
    for (const VexaDataSet *cached : found) {
        ++processed;
        if (report)
            emit setBatchProgress(QStringLiteral("Image %1 of %2").arg(processed).arg(sets), processed);
        const size_t n = size_t(cached->sampleCount);
        if (cached->data)
            std::memcpy(joined->data + size_t(row) * size_t(bands), cached->data, n * size_t(bands) * sizeof(float));
        if (cached->targets && targets > 0)
            std::memcpy(joined->targets + size_t(row) * size_t(targets), cached->targets,
                        n * size_t(targets) * sizeof(float));
        for (size_t j = 0; j < n; ++j) {
            // A missing name is filled with an empty one, because names are matched to rows by
            // position.
            joined->objectNames << (int(j) < cached->objectNames.size() ? cached->objectNames.at(int(j)) : QString());
            // Each cached set numbers its objects from 0, so they are renumbered by joined row to
            // stay distinct.
            joined->objectLabels[row + int(j)] = row + int(j);
        }
        row += int(n);
    }
    return joined;
}

// Null comes with an error in both cases: a mismatch was recorded during the join, and a lack of
// samples is recorded here.
VexaDataSet *VexaProject::makeRegData()
{
    bool empty = false;
    VexaDataSet *set = joinRegressionSets(false, true, &empty);
    if (empty)
        setError(-43003, QStringLiteral("No training samples"));
    return set;
}

// Having no test samples is not an error: the result is null and the last error stays as it was.
VexaDataSet *VexaProject::makeRegTestData()
{
    bool empty = false;
    VexaDataSet *set = joinRegressionSets(true, false, &empty);
    if (set) {
        lastErrorCode = 0;
        lastErrorMessage = QStringLiteral("OK");
    }
    return set;
}

// Refuses an eleventh variable and a name already in use.
int VexaProject::addRegVar(const QString &name)
{
    if (regVarNames.size() >= kMaxRegressionVariables || regVarNames.contains(name))
        return -1;
    regVarNames << name;
    return 0;
}

QString VexaProject::regVarName(int index) const
{
    return index >= 0 && index < regVarNames.size() ? regVarNames.at(index) : QString();
}

// The check for duplicates covers the entry itself, so renaming a variable to its present name
// also returns -1.
int VexaProject::renameRegVar(int index, const QString &name)
{
    if (index < 0 || index >= regVarNames.size() || regVarNames.contains(name))
        return -1;
    regVarNames[index] = name;
    return 0;
}

// Removes the variable's value from all annotations along with its name, so that value i of a
// point still belongs to variable i.
int VexaProject::deleteRegVar(int index)
{
    if (index < 0 || index >= regVarNames.size())
        return -1;
    for (VexaImage *image : qAsConst(images)) {
        if (!image->pointAnnotations)
            continue;
        if (regVarNames.size() == 1) {
            // Annotations without any variable carry nothing to train on.
            image->clearPointAnnotations();
            continue;
        }
        for (VexaPointAnnotation *point : qAsConst(*image->pointAnnotations)) {
            if (index >= point->valueCount)
                continue;
            float *v = point->values.get();
            // Closes the gap and marks the freed last place as missing: deleting index 1 from 1,
            // 2, 3 leaves 1, 3, NaN. The count stays at 3, but hasAllValues then checks just the
            // two remaining variables.
            std::move(v + index + 1, v + point->valueCount, v + index);
            v[point->valueCount - 1] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    // The name goes last because the loop above tests for the last remaining variable by the size
    // of this list.
    regVarNames.removeAt(index);
    return 0;
}

// Selects images as the test join does, so the invalid flag plays no part. Points lacking some
// values are counted too, although they give no sample.
int VexaProject::testAnnotationCount() const
{
    int count = 0;
    for (int i = 0; i < images.size(); ++i)
        if (i < imageTest.size() && imageTest.at(i) && images.at(i)->pointAnnotations)
            count += images.at(i)->pointAnnotations->size();
    return count;
}

// Applies the same exclusions as the training join: neither test nor invalid images count.
int VexaProject::trainingAnnotationCount() const
{
    int count = 0;
    for (int i = 0; i < images.size(); ++i) {
        const bool test = i < imageTest.size() && imageTest.at(i);
        const bool invalid = i < imageInvalid.size() && imageInvalid.at(i);
        if (!test && !invalid && images.at(i)->pointAnnotations)
            count += images.at(i)->pointAnnotations->size();
    }
    return count;
}

// An entry may keep its own name. With index -1, for an entry not yet in the list, any match
// counts as a clash.
bool VexaProject::isVisAlgNameUnique(int index, const QString &name) const
{
    const int first = int(visAlgNames.indexOf(name));
    return first < 0 || first == index;
}

// Algorithm and name are removed together because both lists are addressed by the same index.
int VexaProject::removeVisAlg(int index)
{
    if (!visAlgs || index < 0 || index >= visAlgs->size() || index >= visAlgNames.size())
        return -1;
    delete visAlgs->takeAt(index);
    visAlgNames.removeAt(index);
    return 0;
}

// Object-report items refer to an algorithm by name, so the new name is carried into their
// parameters and display names as well.
int VexaProject::renameVisAlg(int index, const QString &name)
{
    if (index < 0 || index >= visAlgNames.size())
        return -1;
    const QString old = visAlgNames.at(index);
    visAlgNames[index] = name;
    const QString key = QStringLiteral("specFeatName");
    for (int i = 0; objRepItems && i < objRepItems->size(); ++i) {
        VexaObjRepItem *item = objRepItems->at(i);
        if (!item->paramNames.contains(key) || item->parameter(key).toString() != old)
            continue;
        item->setParameter(key, name);
        if (i < objRepNames.size() && objRepNames.at(i).contains(QLatin1Char('('))) {
            // Keeps the text before the first bracket and replaces the rest: "Mean(old)" becomes
            // "Mean(new)".
            const QString kind = objRepNames.at(i).left(objRepNames.at(i).indexOf(QLatin1Char('(')));
            objRepNames[i] = QStringLiteral("%1(%2)").arg(kind, name);
        }
    }
    return 0;
}

VexaObjRepItem *VexaProject::addObjRep(int kind, const QString &name)
{
    // Children of the project, as the items read from a file are, so that none outlives it.
    auto *item = new VexaObjRepItem(kind, this);
    objRepNames << name;
    objRepItems->append(item);
    return item;
}

// Names and items share one index, so both lists lose the same position.
void VexaProject::removeObjRep(int index)
{
    if (index < 0 || index >= objRepNames.size())
        return;
    objRepNames.removeAt(index);
    if (objRepItems && index < objRepItems->size())
        objRepItems->removeAt(index);
}

// Only items of kinds 2 and 3 are considered; any other kind gives false without a search.
bool VexaProject::objRepUsesSpectralFeature(const QString &name, int kind) const
{
    if ((kind != 2 && kind != 3) || !objRepItems)
        return false;
    const QString key = QStringLiteral("specFeatName");
    for (const VexaObjRepItem *item : qAsConst(*objRepItems))
        if (item->kind == kind && item->paramNames.contains(key) && item->parameter(key).toString() == name)
            return true;
    return false;
}

namespace {

// Median of every window x window neighbourhood of a band, zero outside it. OpenCV's median filter pads by
// replication, so the band is framed with h zeros first: then every kept output pixel sees exactly the zero
// padded neighbourhood. OpenCV takes 16-bit samples only up to 5 x 5; larger windows select the median here.
void medianBand(uint16_t *band, int width, int lines, int window, cv::Mat &framed, cv::Mat &filtered,
                std::vector<uint16_t> &neighbourhood)
{
    const int h = window / 2;
    // This header wraps the band's own memory without copying it, so writing to plane changes the
    // cube.
    cv::Mat plane(lines, width, CV_16UC1, band);
    cv::copyMakeBorder(plane, framed, h, h, h, h, cv::BORDER_CONSTANT, cv::Scalar(0));
    if (window <= 5) {
        cv::medianBlur(framed, filtered, window);
        // Cuts the frame off again. The target has the right size and type already, so copyTo
        // writes into the band instead of allocating.
        filtered(cv::Rect(h, h, width, lines)).copyTo(plane);
        return;
    }
    // A 7 x 7 window has 49 samples, and the median is the one at index 24 in sorted order.
    const size_t count = size_t(window) * size_t(window), middle = count / 2;
    neighbourhood.resize(count);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x) {
            size_t k = 0;
            for (int dy = 0; dy < window; ++dy) {
                // In the framed copy the window for band pixel (x, y) starts at (x, y), because
                // the frame shifts everything by h. Reading from that copy lets the results go
                // straight into the band without affecting later windows.
                const uint16_t *row = framed.ptr<uint16_t>(y + dy) + x;
                std::copy(row, row + window, neighbourhood.begin() + std::ptrdiff_t(k));
                k += size_t(window);
            }
            // Only the middle element has to be in its sorted place, which is cheaper than a full
            // sort for each pixel.
            std::nth_element(neighbourhood.begin(), neighbourhood.begin() + std::ptrdiff_t(middle),
                             neighbourhood.end());
            band[size_t(y) * size_t(width) + size_t(x)] = neighbourhood[middle];
        }
}

} // namespace

// Filters the cached cube in place, so the effect lasts until the cube leaves the cache and is
// read anew. A window of 1 succeeds without changing anything.
int VexaProject::cleanCube(VexaImage *image, int window)
{
    // Even windows have no centre pixel.
    if (!image || window < 1 || window % 2 == 0)
        return -1;
    VexaSpectralCube *cube = loadImageCube(image);
    // The filter treats each band as one contiguous plane of 16-bit samples, which just this
    // layout and type provide.
    if (!cube || !cube->data || cube->dataType != VexaTypeUInt16 || cube->layout != VexaLayoutBSQ)
        return -1;
    medianCleanBands(static_cast<uint16_t *>(cube->data), cube->width, cube->lines, cube->bands, window);
    return 0;
}

void VexaProject::medianCleanBands(uint16_t *samples, int width, int lines, int bands, int window)
{
    if (window <= 1)
        return;
    // The work buffers are shared by all bands, so memory is not allocated again for each one.
    cv::Mat framed, filtered;
    std::vector<uint16_t> neighbourhood;
    // Multiplied as size_t so that large planes do not overflow an int.
    const size_t planeSize = size_t(width) * size_t(lines);
    for (int b = 0; b < bands; ++b)
        medianBand(samples + size_t(b) * planeSize, width, lines, window, framed, filtered, neighbourhood);
}

// Drops the samples stored under the image's present key. Entries made with another revision,
// radius or model have other keys and stay until the cache evicts them.
int VexaProject::dropImageRegCache(int index)
{
    if (index < 0 || index >= images.size())
        return setError(-1, QStringLiteral("Image index out of range"));
    regCache.remove(regionName(images.at(index), regionKey()));
    return 0;
}
