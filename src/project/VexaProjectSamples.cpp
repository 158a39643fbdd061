// Training samples from labels: the per-image sample sets rebuilt on every label stroke, and the training, valid
// training and test sets assembled from them.

#include "project/VexaProject.h"

#include "compute/VexaGather.h"
#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaCubeSampleType.h"

#include <QImage>

#include <cstring>
#include <vector>

namespace {

// The element type a cube's samples are read as. Codes the readers do not produce are read as unsigned 32-bit
// samples, as the kernels always did.
bool sampleType(int dataType, vx::DType *out)
{
    if (vexaCubeSampleType(dataType, out))
        return true;
    // Only a cube with no type at all is refused, which makes the extraction end in an empty set.
    if (dataType == VexaTypeNone)
        return false;
    *out = vx::DType::u32;
    return true;
}

// Puts no samples and no classes into a set that extraction could not fill.
void emptySet(VexaDataSet *set)
{
    set->sampleCount = 0;
    set->classes = 0;
    set->classNames.clear();
    // One zeroed entry keeps the per-class pointer non-null for a set without classes. The array
    // is handed over to the set.
    set->setSamplesPerClass(new int[1]());
}

} // namespace

// Fills the set with the spectrum under each labelled pixel. On entry sampleCount is the room the
// caller allocated in data and labels; on return it is the number written. Class numbers come out
// zero-based and without gaps, matching the order of classNames in the set.
void VexaProject::extractLabelledSamples(VexaDataSet *set, VexaSpectralCube *cube, const QImage &labelImage,
                                         int rotation, const QStringList &classList)
{
    if (!set)
        return;
    vx::DType type = vx::DType::u32;
    // The band counts must agree because the gather writes one float per cube band into rows that
    // were sized by the set's bandCount. The layout test relies on the layout codes running from
    // BIP to BSQ without others between them.
    if (!cube || !cube->data || cube->layout < VexaLayoutBIP || cube->layout > VexaLayoutBSQ ||
        !sampleType(cube->dataType, &type) || cube->bands != set->bandCount || labelImage.isNull()) {
        emptySet(set);
        return;
    }
    // The pixel bytes are read as class values. An indexed picture is therefore used as it is:
    // converting it to grey would go through its colour table and replace the class values by
    // brightness.
    const QImage labels =
        labelImage.format() == QImage::Format_Indexed8 || labelImage.format() == QImage::Format_Grayscale8
            ? labelImage
            : labelImage.convertToFormat(QImage::Format_Grayscale8);
    const int C = classList.size();
    std::vector<int> counts(size_t(C), 0);
    // Sizes are 64-bit because their product can pass the 32-bit range: 2000 samples by 10000
    // lines by 300 bands is 6,000,000,000 elements. The stride is the distance in elements from
    // one band of a pixel to its next band.
    const int64_t W = cube->width, L = cube->lines, B = cube->bands;
    int64_t stride = 1;
    if (cube->layout == VexaLayoutBIL)
        stride = W;
    else if (cube->layout == VexaLayoutBSQ)
        stride = W * L;

    const int w = labels.width(), h = labels.height();
    const int room = set->sampleCount;
    std::vector<int64_t> offsets;
    offsets.reserve(size_t(room));
    int written = 0;
    // The scan stops once the allocated room is full, so labels beyond that count are not
    // extracted.
    for (int k = 0; k < h && written < room; ++k) {
        const uchar *row = labels.constScanLine(k);
        for (int n = 0; n < w && written < room; ++n) {
            const int v = row[n];
            // Values past the class list are outside the data model and are not samples of any class.
            if (v == 0 || v > C)
                continue;
            // The label picture is in the turned orientation while the cube is not, so each
            // position is turned back. For a cube 4 wide and 3 lines high at rotation 90 the
            // labels are 3 wide and 4 high, and label pixel 0, 0 maps to cx 0, cy 2, the start of
            // the last line.
            int64_t cx = n, cy = k;
            switch (rotation) {
            case 90:
                cx = k;
                cy = w - 1 - n;
                break;
            case 180:
                cx = w - 1 - n;
                cy = h - 1 - k;
                break;
            case 270:
                cx = h - 1 - k;
                cy = n;
                break;
            default:
                break;
            }
            if (cx < 0 || cy < 0 || cx >= W || cy >= L)
                continue;
            // Offset of the pixel's first band, in elements. With W 4, L 3 and B 3, the pixel cx
            // 1, cy 2 starts at 27 in BIP with stride 1, at 25 in BIL with stride 4, and at 9 in
            // BSQ with stride 12.
            int64_t offset = 0;
            if (cube->layout == VexaLayoutBIP)
                offset = (cy * W + cx) * B;
            else if (cube->layout == VexaLayoutBIL)
                offset = cy * B * W + cx;
            else
                offset = cy * W + cx;
            offsets.push_back(offset);
            set->labels[written] = uchar(v - 1);
            ++counts[size_t(v - 1)];
            ++written;
        }
    }
    vx::gatherSpectra(cube->data, type, offsets.data(), int64_t(offsets.size()), B, stride, set->data);
    set->sampleCount = written;

    // Classes without samples are closed up. Counts 5, 0, 3 give positions 0, -1, 1, so label 2
    // becomes 1 and two names remain. A written label has a count of at least one, so the -1 is
    // never looked up.
    std::vector<int> position(size_t(C), -1);
    QStringList names;
    QVector<int> kept;
    for (int c = 0; c < C; ++c)
        if (counts[size_t(c)] > 0) {
            position[size_t(c)] = names.size();
            names.append(classList.at(c));
            kept.append(counts[size_t(c)]);
        }
    for (int i = 0; i < written; ++i)
        set->labels[i] = uchar(position[set->labels[i]]);
    set->classNames = names;
    set->classes = names.size();
    auto *perClass = new int[size_t(names.size()) + 1]();
    std::copy(kept.begin(), kept.end(), perClass);
    set->setSamplesPerClass(perClass);
}

// The samples are read from the current cube, so the image at index must be the one that cube
// belongs to.
void VexaProject::updateImageDataSet(int index, const QImage &labelImage)
{
    if (!indexValid(index))
        return;
    rebuildImageDataSetFrom(images.at(index), currentCube, labelImage);
}

void VexaProject::rebuildImageDataSet(VexaImage *img, VexaSpectralCube *cube, const QImage &labelImage)
{
    if (img)
        rebuildImageDataSetFrom(img, cube, labelImage);
}

void VexaProject::rebuildImageDataSetFrom(VexaImage *img, VexaSpectralCube *cube, const QImage &labelImage)
{
    const QString name = img->name();
    // The old set under this name goes before the new one is counted and inserted, so the image
    // keeps a single entry.
    dropImageDataSet(name);
    // The labelled pixel count is the room for samples, so it must be up to date before this runs;
    // a count that is too low cuts the extraction short.
    auto *set = new VexaDataSet(true, img->labelledPixelCount, img->bandCount, 0);
    QStringList classList = classNames;
    // Label value 0 means unlabelled and takes the first class name with it. After the removal,
    // label v belongs to entry v - 1 of the list.
    if (!classList.isEmpty())
        classList.removeFirst();
    extractLabelledSamples(set, cube, labelImage, img->rotation, classList);
    sampleCount += set->sampleCount;
    imageDataSets.insert(name, set);
    modified = true;
}

// Asks for at least three selected bands and two included classes with more than 10 samples each,
// so 10 is not enough. The tallies in classStatsSelection are a lasting side effect:
// updateClassStats computes statistics only for classes found there. With too few bands the
// previous tallies stay.
bool VexaProject::hasEnoughTrainingData()
{
    if (!bandSelection || classNames.isEmpty())
        return false;
    int selected = 0;
    for (bool b : qAsConst(*bandSelection))
        selected += b ? 1 : 0;
    if (selected < 3) {
        emit displayMessage(QStringLiteral("Too few bands."));
        return false;
    }
    classStatsSelection.clear();
    for (const VexaDataSet *set : qAsConst(imageDataSets))
        for (int j = 0; j < set->classes && j < set->classNames.size(); ++j) {
            const QString &name = set->classNames.at(j);
            if (!isClassIncluded(name))
                continue;
            classStatsSelection[name] += set->samplesPerClass ? set->samplesPerClass[j] : 0;
        }
    int large = 0;
    for (int n : qAsConst(classStatsSelection))
        large += n > 10 ? 1 : 0;
    return large >= 2;
}

QStringList VexaProject::trainingClassNames(const QStringList &names) const
{
    QStringList out;
    for (const QString &name : names)
        if (isClassIncluded(name))
            out.append(name);
    return out;
}

// Joins the per-image sets into one that the caller owns, or returns null when no sample was
// taken. bandIndices must hold as many entries as bands says. With maxValid given, samples above
// it are left out, while candidates still counts them.
VexaDataSet *VexaProject::assembleDataSet(SetRule rule, int bands, const int *bandIndices, bool progress, bool shrink,
                                          const float *maxValid, int *candidates)
{
    // Room for every labelled sample: the taken images can hold no more than all of them.
    int room = 0;
    for (const VexaDataSet *s : qAsConst(imageDataSets))
        room += qMax(0, s->sampleCount);
    room = qMax(room, sampleCount);
    const int B = qMax(0, bands);
    auto *set = new VexaDataSet(true, room, B, 0);
    std::vector<int> counters(size_t(classNames.size()), 0);
    QStringList resultNames;
    if (progress)
        emit progressChanged(QStringLiteral("Preparing data..."), 0);

    // The doubled denominator lets the loop fill the first half of the bar. Four images with a set
    // each report 12, 25, 37 and 50 before the final 100.
    const double denominator = 2.0 * double(imageDataSets.size());
    int counted = 0, taken = 0, candidateCount = 0;
    std::vector<int> position;
    for (int i = 0; i < images.size(); ++i) {
        const bool test = i < imageTest.size() && imageTest.at(i);
        const bool invalid = i < imageInvalid.size() && imageInvalid.at(i);
        // Training leaves out test and invalid images, while the test rule looks at the test flag
        // alone. An image past the end of a flag list counts as not flagged.
        const bool takenByRule = rule == SetRule::Test ? test : (!test && !invalid);
        if (takenByRule) {
            const VexaDataSet *S = imageDataSets.value(images.at(i)->name());
            if (!S)
                continue;
            collectIncludedClassNames(&resultNames, S->classNames);
            // Class numbers are local to each image's set, so they are mapped through the names. A
            // set with classes A, C joined to result names B, A, C gets positions 1, 2; excluded
            // classes keep -1 and their samples are skipped.
            position.assign(size_t(qMax(0, S->classes)), -1);
            for (int j = 0; j < S->classes && j < S->classNames.size(); ++j) {
                if (!isClassIncluded(S->classNames.at(j)))
                    continue;
                position[size_t(j)] = resultNames.indexOf(S->classNames.at(j));
                candidateCount += S->samplesPerClass ? S->samplesPerClass[j] : 0;
            }
            const bool allBands = B == S->bandCount && [&] {
                for (int b = 0; b < B; ++b)
                    if (bandIndices[b] != b)
                        return false;
                return true;
            }();
            // One index outside the image's bands keeps all its samples out, though its class
            // names and candidates have been counted by then.
            bool bandsFit = true;
            for (int b = 0; b < B; ++b)
                bandsFit = bandsFit && bandIndices[b] >= 0 && bandIndices[b] < S->bandCount;
            if (bandsFit) {
                const size_t SB = size_t(S->bandCount);
                for (int s = 0; s < S->sampleCount && taken < room; ++s) {
                    const int label = S->labels[s];
                    if (label >= int(position.size()) || position[size_t(label)] < 0)
                        continue;
                    const float *src = S->data + size_t(s) * SB;
                    float *dst = set->data + size_t(taken) * size_t(B);
                    if (allBands)
                        std::memcpy(dst, src, size_t(B) * sizeof(float));
                    else
                        for (int b = 0; b < B; ++b)
                            dst[b] = src[bandIndices[b]];
                    // One selected band above the limit rejects the sample. Its values are already
                    // in the slot, but taken does not advance, so the next sample overwrites them.
                    // A not-a-number value passes, because it does not compare as greater.
                    if (maxValid) {
                        bool valid = true;
                        for (int b = 0; b < B && valid; ++b)
                            valid = !(dst[b] > *maxValid);
                        if (!valid)
                            continue;
                    }
                    const int p = position[size_t(label)];
                    set->labels[taken] = uchar(p);
                    // The counters have one slot per project class but are indexed by result
                    // class, so the result may not name more classes than the project has.
                    ++counters[size_t(p)];
                    ++taken;
                }
            }
        }
        ++counted;
        if (progress)
            emit progressChanged(QStringLiteral("Preparing data..."),
                                 denominator > 0 ? int(double(counted) * 100.0 / denominator) : 100);
    }
    if (progress)
        emit progressChanged(QStringLiteral("Done."), 100);
    if (candidates)
        *candidates = candidateCount;
    if (taken == 0) {
        delete set;
        return nullptr;
    }
    set->sampleCount = taken;
    set->classNames = resultNames;
    set->classes = resultNames.size();
    auto *perClass = new int[size_t(set->classes) + 1]();
    for (int c = 0; c < set->classes; ++c)
        perClass[c] = counters[size_t(c)];
    set->setSamplesPerClass(perClass);
    set->classForeground.clear();
    for (const QString &name : qAsConst(resultNames))
        set->classForeground.append(isForegroundClass(name));
    // Shrinking trades a copy for memory: 1200 samples taken out of room for 10000 at 20 bands
    // need 24000 floats instead of 200000. The new arrays are handed over to the set.
    if (shrink && taken < room) {
        auto *data = new float[size_t(taken) * size_t(B) + 1];
        std::memcpy(data, set->data, size_t(taken) * size_t(B) * sizeof(float));
        auto *labels = new unsigned char[size_t(taken) + 1];
        std::memcpy(labels, set->labels, size_t(taken));
        set->setData(data);
        set->setLabels(labels);
    }
    return set;
}

VexaDataSet *VexaProject::trainingDataSet(int *sampleCountOut)
{
    // The selection is refreshed first because the count and the index array passed below are read
    // from the members it updates.
    updateSelectedBands();
    int candidates = 0;
    VexaDataSet *set =
        assembleDataSet(SetRule::Training, selectedBandCount, selectedBands, true, false, nullptr, &candidates);
    if (sampleCountOut)
        *sampleCountOut = set ? set->sampleCount : 0;
    if (!set)
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>No training samples available.</b></font>"));
    return set;
}

// The count handed out includes the samples over the limit, so the caller gets the number rejected
// by subtracting the set's sampleCount. It is filled in even when null is returned.
VexaDataSet *VexaProject::validTrainingDataSet(int *candidateCountOut)
{
    updateSelectedBands();
    const float limit = maxValidValue;
    VexaDataSet *set =
        assembleDataSet(SetRule::Training, selectedBandCount, selectedBands, true, true, &limit, candidateCountOut);
    if (!set)
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>No valid training samples available.</b></font>"));
    return set;
}

VexaDataSet *VexaProject::trainingDataSetWithCounts(int bands, const int *bandIndices, int *sampleCountOut)
{
    // The opening step is sent from here because the assembly below runs with its own progress
    // switched off.
    emit progressChanged(QStringLiteral("Preparing data..."), 0);
    VexaDataSet *set = assembleDataSet(SetRule::Training, bands, bandIndices, false, false, nullptr, nullptr);
    if (sampleCountOut)
        *sampleCountOut = set ? set->sampleCount : 0;
    return set;
}

VexaDataSet *VexaProject::testDataSetForBands(int bands, const int *bandIndices)
{
    return assembleDataSet(SetRule::Test, bands, bandIndices, true, true, nullptr, nullptr);
}
