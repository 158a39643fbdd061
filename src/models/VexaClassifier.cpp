#include "models/VexaClassifier.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaGather.h"
#include "compute/VexaProjection.h"
#include "data/VexaDataSet.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaROC.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// Pixels decided together: their outputs, codes and best values stay in the first cache level, and no
// image-sized temporary is needed besides the image itself.
constexpr int64_t kDecideBlock = 4096;

// Pixels mapped by the affine stage and taken by the RBF layer together on the paths where each pixel's outputs
// are its own: a whole number of the layer's blocks, whose affine outputs (120 KB at 30 of them) stay in the second
// cache level.
constexpr int64_t kExecuteBlock = 1024;

QString percent(float value)
{
    return QStringLiteral("%1").arg(double(value), 3, 'g', 3);
}

} // namespace

VexaClassifier::VexaClassifier(QObject *project) : QObject(project) {}

VexaClassifier::~VexaClassifier()
{
    delete roc;
    delete preprocessing;
    delete deviceAffine;
    delete deviceRbf;
    delete affine;
    delete projection;
    delete discriminant;
    delete rbf;
    deviceBandIndices = vx::Array();
    deviceRejectionThresholds = vx::Array();
    frameOffsets = framePrototypes = frameWork = frameWidths = frameInput = vx::Array();
}

void VexaClassifier::setProgress(QString text, int value)
{
    emit progressChanged(text, value);
}

vx::Array VexaClassifier::execute(VexaSpectralCube *cube, const vx::Array &pixels)
{
    if (!cube)
        throw std::invalid_argument("execute: no cube");
    if (pixels.dims(0) != cube->bands)
        throw std::invalid_argument("execute: pixel matrix " + pixels.dims().toString() + " for a cube of " +
                                    std::to_string(cube->bands) + " bands");
    return executeMatrix(pixels, cube->width, cube->lines);
}

vx::Array VexaClassifier::execute(VexaSpectralCube *cube, const vx::PixelBlock &pixels)
{
    if (!cube)
        throw std::invalid_argument("execute: no cube");
    if (pixels.bands != cube->bands || pixels.width != cube->width || pixels.lines != cube->lines)
        throw std::invalid_argument("execute: pixels of " + std::to_string(pixels.width) + " x " +
                                    std::to_string(pixels.lines) + " x " + std::to_string(pixels.bands) +
                                    " for a cube of " + std::to_string(cube->width) + " x " +
                                    std::to_string(cube->lines) + " x " + std::to_string(cube->bands));
    return executePixels(pixels);
}

float *VexaClassifier::workBuffer(vx::Array &buffer, int64_t elements)
{
    if (buffer.elements() < elements) {
        // The old buffer goes first, so growing never holds both.
        buffer = vx::Array();
        buffer = vx::Array(vx::Dims(elements), vx::DType::f32);
    }
    return buffer.data<float>();
}

void VexaClassifier::releaseWorkBuffers()
{
    executeColumns = executeProjected = executeActivations = vx::Array();
    executeWeights = vx::PackedProjection();
    vx::deviceGC();
}

vx::Array VexaClassifier::executeMatrix(const vx::Array &pixels, int width, int lines)
{
    const int64_t n = int64_t(width) * int64_t(lines);
    if (pixels.dims(1) != n)
        throw vx::Exception("execute: pixel matrix " + pixels.dims().toString() + " for " + std::to_string(n) +
                            " pixels");
    return executePixels(vx::PixelBlock::ofMatrix(pixels, width, lines));
}

vx::Array VexaClassifier::executePixels(const vx::PixelBlock &pixels)
{
    // Not a scope: the soft outputs live on this device, and the caller works on them there before it selects
    // the CPU again.
    vx::setBackendDevice(int(backendDevice));
    const VexaAFPipelineM1 *affineStage = deviceAffine ? deviceAffine : affine;
    const VexaAFPipelineM5 *rbfStage = deviceRbf ? deviceRbf : rbf;
    if (!rbfStage)
        throw std::logic_error("the classifier has no RBF layer");
    const int64_t n = pixels.pixels();
    const int64_t B = pixels.bands;
    std::vector<int64_t> bands;
    if (inputBandCount != B) {
        const std::vector<int32_t> listed =
            deviceBandIndices.isEmpty() ? selectedBands : deviceBandIndices.as(vx::DType::s32).host<int32_t>();
        for (int32_t b : listed) {
            if (b < 0 || b >= B)
                throw vx::Exception("execute: band " + std::to_string(b) + " of pixels of " + std::to_string(B) +
                                    " bands");
            bands.push_back(b);
        }
    }
    const bool select = inputBandCount != B;
    const int64_t in = select ? int64_t(bands.size()) : B;
    const int64_t D = affineStage ? affineStage->weights.dims(1) : in;
    if (affineStage && (affineStage->weights.dims(0) != in || affineStage->offsets.elements() != D))
        throw vx::Exception("affine stage: input of " + std::to_string(in) + " rows for weights " +
                            affineStage->weights.dims().toString());
    if (D != rbfStage->prototypes.dims(0))
        throw vx::Exception("execute: " + std::to_string(D) + " stage outputs for prototypes of " +
                            rbfStage->prototypes.dims().toString());
    QElapsedTimer timer;
    timer.start();

    // Everything is allocated before the first progress: running out of memory here reports nothing begun.
    const int64_t C = rbfStage->outputWeights.dims(1);
    const int64_t K = rbfStage->prototypeCount;
    vx::Array S(vx::Dims(n, C), vx::DType::f32);
    const int64_t chunk = std::min(executeChunkPixels, n);
    // The pixels' float32 columns are made only as far as the next stage reads them at once (one column chunk
    // of the affine map): while the map reads them they are still in cache, so integer samples and reordered
    // interleaves cost about what reading a ready float32 matrix costs. Float32 samples that already lie as the
    // matrix are read in place.
    const bool inPlace = !select && pixels.type == vx::DType::f32 && pixels.isMatrix();
    // Where every pixel's affine outputs and soft outputs are its own whatever the pixels computed with it (the
    // vector paths with fused multiply-adds), a few hundred pixels are mapped at a time and taken by the RBF
    // layer at once, while their outputs are in the second cache level, instead of going through memory as a
    // whole chunk's.
    const bool ownOutputs = affineStage && vx::projectionKernels();
    const int64_t columnChunk =
        affineStage ? std::min(ownOutputs ? kExecuteBlock : VexaAFPipelineM1::chunkColumns, chunk) : chunk;
    float *const columns = inPlace ? nullptr : workBuffer(executeColumns, in * columnChunk);
    float *const projected =
        affineStage ? workBuffer(executeProjected, D * (ownOutputs ? columnChunk : chunk)) : nullptr;
    float *const activated = workBuffer(executeActivations, std::max<int64_t>(K, 0) * chunk);
    const int64_t *picked = select ? bands.data() : nullptr;
    // Beyond the skinny kernel's outputs affineColumns would take projectPixels, which checks the weights against
    // its packed copy on every block: they are packed once for the whole image instead.
    const bool packedStage = ownOutputs && D > VexaAFPipelineM1::skinnyOutputs;
    if (packedStage)
        executeWeights.pack(affineStage->weights.constData<float>(), affineStage->offsets.constData<float>(), in, D);
    emit progressChanged(QStringLiteral("Executing..."), 0);
    emit progressChanged(QStringLiteral("Executing..."), 20);
    const auto columnsOf = [&](int64_t first, int64_t count) -> const float * {
        if (inPlace)
            return static_cast<const float *>(pixels.data) + first * B;
        vx::pixelColumns(pixels, first, count, picked, in, columns);
        return columns;
    };
    float *s = S.data<float>();
    // The affine map runs chunk by chunk into one working buffer instead of mapping the whole matrix first: the
    // stage's own column chunks give the same values, and a fresh whole-image output costs more in page faults
    // than the product itself.
    for (int64_t r = 0; r < n; r += executeChunkPixels) {
        const int64_t p = std::min(executeChunkPixels, n - r);
        const float *z = nullptr;
        if (ownOutputs) {
            const float *W = affineStage->weights.constData<float>(), *b = affineStage->offsets.constData<float>();
            for (int64_t first = 0; first < p; first += columnChunk) {
                const int64_t count = std::min(columnChunk, p - first);
                if (packedStage)
                    executeWeights.project(columnsOf(r + first, count), count, projected);
                else
                    VexaAFPipelineM1::affineColumns(W, b, in, D, columnsOf(r + first, count), count, projected);
                rbfStage->softOutputsInto(projected, count, s, n, r + first, activated);
            }
        } else if (affineStage) {
            const float *W = affineStage->weights.constData<float>(), *b = affineStage->offsets.constData<float>();
            for (int64_t first = 0; first < p; first += VexaAFPipelineM1::chunkColumns) {
                const int64_t count = std::min(VexaAFPipelineM1::chunkColumns, p - first);
                VexaAFPipelineM1::affineColumns(W, b, in, D, columnsOf(r + first, count), count, projected + first * D);
            }
            z = projected;
        } else {
            z = columnsOf(r, p);
        }
        if (z)
            rbfStage->softOutputsInto(z, p, s, n, r, activated);
        emit progressChanged(QStringLiteral("Executing..."), int(100 * r / n));
    }
    emit progressChanged(QStringLiteral("Done."), 100);
    const qint64 t = timer.elapsed();
    emit displayMessage(QStringLiteral("Execution in %1 msec (%2 msec per 100 lines)")
                            .arg(t)
                            .arg(pixels.lines > 0 ? qRound64(double(t) * 100.0 / double(pixels.lines)) : 0));
    // The working buffers stay with the classifier for the next image; only other cached memory is returned.
    vx::deviceGC();
    vx::sync();
    return S;
}

QImage *VexaClassifier::decide(VexaImage *image, const QString &label, VexaSpectralCube *cube,
                               const vx::Array &softOutputs)
{
    if (!cube)
        throw std::invalid_argument("decide: no cube");
    // A compressed native scan holds no spectra outside its mask: those pixels get the code 255, whatever the
    // model makes of their zeros. The mask rows lose their padding so that the mask runs in pixel order.
    std::vector<uint8_t> mask;
    const auto *native =
        image && image->formatId == VexaFormatVantelor ? qobject_cast<VexaImageVantelor *>(image) : nullptr;
    const QImage *stored = native && native->compressed ? native->compressionMask : nullptr;
    if (stored && stored->format() == QImage::Format_Indexed8 && stored->width() >= cube->width &&
        stored->height() >= cube->lines && cube->width > 0) {
        mask.resize(size_t(cube->width) * size_t(cube->lines));
        for (int y = 0; y < cube->lines; ++y)
            std::memcpy(mask.data() + size_t(y) * size_t(cube->width), stored->constScanLine(y), size_t(cube->width));
    }
    return decideMatrix(mask.empty() ? nullptr : mask.data(), label, cube->width, cube->lines, softOutputs);
}

QImage *VexaClassifier::decideMatrix(const uint8_t *mask, const QString &label, int width, int lines,
                                     const vx::Array &softOutputs)
{
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    const int64_t n = int64_t(width) * int64_t(lines);
    const int C = int(classNames.size());
    if (softOutputs.dims(0) != n || softOutputs.dims(1) != C || C < 1 || C > 254)
        throw std::invalid_argument("decide: soft outputs " + softOutputs.dims().toString() + " for " +
                                    std::to_string(n) + " pixels of " + std::to_string(C) + " classes");
    auto image = std::make_unique<QImage>(width, lines, QImage::Format_Indexed8);
    if (n > 0 && image->isNull())
        throw vx::Exception("decide: out of memory for a decision image of " + std::to_string(width) + " x " +
                            std::to_string(lines));

    // Without a current operating point every class weighs the same, so the image still shows the plain arg-max.
    std::vector<float> w(size_t(C), 1.0f / float(C));
    if (const float *current = roc ? roc->currentWeights() : nullptr)
        std::copy(current, current + std::min<int64_t>(C, roc->classCount), w.begin());
    else
        qWarning("No current operating point: deciding with equal class weights");

    const vx::Array S = softOutputs.type() == vx::DType::f32 ? softOutputs : softOutputs.as(vx::DType::f32);
    const float *soft = S.constData<float>();
    // A class without a threshold (an empty training class) rejects nothing.
    std::vector<float> threshold(size_t(C), -std::numeric_limits<float>::infinity());
    if (rejectUnseen)
        std::copy(rejectionThresholds.begin(),
                  rejectionThresholds.begin() + std::min<size_t>(C, rejectionThresholds.size()), threshold.begin());
    std::vector<int64_t> counts(size_t(C) + 1, 0);
    float best[kDecideBlock];
    // Codes of pixels first .. first + count - 1 into out: arg-max, mask (255), rejection (C), counted.
    auto decideBlock = [&](int64_t first, int64_t count, uint8_t *out) {
        vx::weightedArgmax(soft + first, count, n, C, w.data(), best, out);
        if (mask)
            for (int64_t j = 0; j < count; ++j)
                if (mask[first + j] == 0)
                    out[j] = 255;
        for (int64_t j = 0; j < count; ++j) {
            uint8_t &code = out[j];
            if (code == 255)
                continue;
            if (rejectUnseen && best[j] < threshold[code])
                code = uint8_t(C);
            ++counts[code];
        }
    };
    emit progressChanged(QStringLiteral("Updating..."), 0);
    emit progressChanged(QStringLiteral("Updating..."), 10);
    // The codes go straight into the image when its rows follow each other without padding.
    if (n > 0 && image->bytesPerLine() == width) {
        uint8_t *bits = image->bits();
        for (int64_t first = 0; first < n; first += kDecideBlock)
            decideBlock(first, std::min(kDecideBlock, n - first), bits + first);
    } else {
        for (int y = 0; y < lines; ++y)
            for (int64_t x0 = 0; x0 < width; x0 += kDecideBlock)
                decideBlock(int64_t(y) * width + x0, std::min<int64_t>(kDecideBlock, width - x0),
                            image->scanLine(y) + x0);
    }
    emit progressChanged(QStringLiteral("Updating..."), 30);
    if (rejectUnseen)
        for (int i = 0; i < C; ++i)
            emit progressChanged(QStringLiteral("Updating..."), 30 + (60 * i) / C);

    const float U = 100.0f / float(n);
    QString report = QStringLiteral("%1 decisions: ").arg(label);
    if (!useForeground) {
        for (int i = 0; i < C; ++i)
            report += QStringLiteral("['%1' %2%] ").arg(classNames[i].toHtmlEscaped(), percent(float(counts[i]) * U));
        if (rejectUnseen)
            report += QStringLiteral("[Unseen in training %1%]").arg(percent(float(counts[size_t(C)]) * U));
    } else {
        int64_t F = 0;
        for (int i = 0; i < C; ++i)
            if (i < foregroundFlags.size() && foregroundFlags.at(i) == char(1))
                F += counts[size_t(i)];
        const float fu = float(F) * U;
        if (!rejectUnseen)
            report += QStringLiteral("[Foreground %1%, Background %2%], in Foreground: ")
                          .arg(percent(fu), percent(100.0f - fu));
        else
            report += QStringLiteral("[Foreground %1%, Background %2%, Unseen in training %3%], in Foreground: ")
                          .arg(percent(fu), percent(100.0f - float(F + counts[size_t(C)]) * U),
                               percent(float(counts[size_t(C)]) * U));
        const float share = F > 0 ? 100.0f / float(F) : 0.0f;
        for (int i = 0; i < C; ++i)
            if (i < foregroundFlags.size() && foregroundFlags.at(i) == char(1))
                report += QStringLiteral("['%1' %2%] ")
                              .arg(classNames[i].toHtmlEscaped(), percent(share * float(counts[size_t(i)])));
    }
    emit displayMessage(report);
    emit progressChanged(QStringLiteral("Done."), 100);
    vx::deviceGC();
    vx::sync();
    image->setColorTable(decisionColors);
    return image.release();
}

void VexaClassifier::classifyDataSet(const VexaDataSet *set, const float *weights, uint8_t *codes, int n)
{
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    const VexaAFPipelineM1 *affineStage = deviceAffine ? deviceAffine : affine;
    const VexaAFPipelineM5 *rbfStage = deviceRbf ? deviceRbf : rbf;
    if (!set || !rbfStage || n <= 0)
        return;
    if (!set->data || n > set->sampleCount)
        throw std::invalid_argument("classifyDataSet: the set holds " + std::to_string(set->sampleCount) +
                                    " samples, " + std::to_string(n) + " asked");
    vx::Array X(vx::Dims(set->bandCount, n), set->data);
    if (inputBandCount != set->bandCount) {
        const vx::Array indices = deviceBandIndices.isEmpty() && !selectedBands.empty()
                                      ? vx::Array(vx::Dims(int64_t(selectedBands.size())), selectedBands.data())
                                      : deviceBandIndices;
        X = vx::lookup(X, indices, 0);
    }
    const vx::Array Z = (affineStage ? affineStage->transform(X) : X).as(vx::DType::f32);
    if (Z.dims(0) != rbfStage->prototypes.dims(0))
        throw vx::Exception("classifyDataSet: " + Z.dims().toString() + " stage outputs for prototypes of " +
                            rbfStage->prototypes.dims().toString());
    const int C = int(rbfStage->outputWeights.dims(1));
    std::vector<float> s(size_t(n) * size_t(C));
    rbfStage->softOutputsInto(Z.constData<float>(), n, s.data(), n, 0);
    std::vector<float> best(static_cast<size_t>(n));
    vx::weightedArgmax(s.data(), n, C, weights, best.data(), codes);
}

QString VexaClassifier::decisionName(int index) const
{
    if (rejectUnseen && index == classNames.size())
        return QStringLiteral("Unseen in training");
    return classNames.value(index);
}

QString VexaClassifier::cacheKey() const
{
    QString key = QStringLiteral("c%1-op%2").arg(trainingRound).arg(roc ? roc->current : -1);
    if (rejectUnseen) {
        key += QStringLiteral("-r");
        const size_t count = std::min<size_t>(size_t(classNames.size()), rejectionLevelIndex.size());
        for (size_t c = 0; c < count; ++c)
            key += QStringLiteral("-%1").arg(rejectionLevelIndex[c]);
    }
    return key;
}

int VexaClassifier::renameClass(const QString &oldName, const QString &newName)
{
    const int index = classNames.indexOf(oldName);
    if (index < 0)
        return -1;
    if (classNames.contains(newName))
        return -2;
    auto rename = [&](QStringList &names) {
        const int i = names.indexOf(oldName);
        if (i >= 0)
            names[i] = newName;
    };
    classNames[index] = newName;
    if (rbf)
        rename(rbf->classNames);
    if (deviceRbf)
        rename(deviceRbf->classNames);
    if (roc)
        rename(roc->classNames);
    return 0;
}

int VexaClassifier::setBandSelection(int count, const int32_t *indices)
{
    selectedBands.assign(indices, indices + std::max(count, 0));
    selectedBandCount = std::max(count, 0);
    return 0;
}

int VexaClassifier::setPreprocessing(bool enabled, int derivative, int windowSize)
{
    delete preprocessing;
    preprocessing = nullptr;
    if (!enabled)
        return 0;
    auto *stage = new VexaAFPipelineM7();
    if (stage->setup(inputBandCount, derivative, windowSize) != 0) {
        delete stage;
        return -1;
    }
    preprocessing = stage;
    return 0;
}

void VexaClassifier::cloneToBackend()
{
    // Every copy is made before anything is replaced: a copy that fails (out of device memory) leaves the old
    // device copies in place and whole, instead of pointers to deleted stages.
    vx::Array bandIndices, thresholds;
    {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        bandIndices = vx::Array(vx::Dims(int64_t(selectedBands.size())), selectedBands.data());
        if (rejectUnseen)
            thresholds = vx::Array(vx::Dims(int64_t(rejectionThresholds.size())), rejectionThresholds.data());
    }
    // Each stage selects the device for its own copies and the CPU again.
    std::unique_ptr<VexaAFPipelineM1> newAffine(affine ? affine->cloneToBackend(backendDevice) : nullptr);
    std::unique_ptr<VexaAFPipelineM5> newRbf(rbf ? rbf->cloneToBackend(backendDevice) : nullptr);
    deviceBandIndices = bandIndices;
    deviceRejectionThresholds = thresholds;
    delete deviceAffine;
    deviceAffine = newAffine.release();
    delete deviceRbf;
    deviceRbf = newRbf.release();
    // They belonged to the device of the old copies.
    executeColumns = executeProjected = executeActivations = vx::Array();
}

int VexaClassifier::computeRejectionLevels(const VexaAFDataSet &outputs, const float *weights)
{
    const int L = rejectionLevelCount;
    const int64_t C = outputs.data.dims(0), m = outputs.data.dims(1);
    if (L < 1 || C < 1)
        return 0;
    if (int(rejectionLevels.size()) != L) {
        rejectionLevels.assign(size_t(L), 0.0f);
        const float step = L > 1 ? 1.0f / float(L - 1) : 0.0f;
        for (int i = 0; i < L; ++i)
            rejectionLevels[size_t(i)] = step * float(i);
    }
    rejectionTable.assign(size_t(C) * size_t(L), 0.0f);
    const vx::Array V = outputs.data.as(vx::DType::f32);
    const float *v = V.constData<float>();
    const std::vector<uint8_t> lab = outputs.labels.as(vx::DType::u8).host<uint8_t>();
    std::vector<float> own;
    for (int64_t c = 0; c < C; ++c) {
        own.clear();
        for (int64_t j = 0; j < m && j < int64_t(lab.size()); ++j)
            if (lab[size_t(j)] == c)
                own.push_back(v[j * C + c] * weights[c]);
        std::sort(own.begin(), own.end());
        float *row = rejectionTable.data() + c * L;
        if (own.empty()) {
            // No own training sample: no threshold, so the class rejects nothing.
            std::fill(row, row + L, -std::numeric_limits<float>::infinity());
            continue;
        }
        const size_t count = own.size();
        for (int j = 0; j + 1 < L; ++j) {
            size_t index = size_t(std::ceil(float(count) * rejectionLevels[size_t(j)]));
            if (index >= count)
                index = count - 1;
            row[j] = own[index];
        }
        row[L - 1] = own[count - 1];
    }
    vx::deviceGC();
    return 0;
}

void VexaClassifier::setClassRejectionLevel(int classIndex, int level)
{
    const int L = rejectionLevelCount;
    if (classIndex < 0 || level < 0 || level >= L || size_t(classIndex) >= rejectionLevelIndex.size() ||
        size_t(classIndex) * L + level >= rejectionTable.size())
        return;
    rejectionLevelIndex[size_t(classIndex)] = level;
    if (rejectionThresholds.size() <= size_t(classIndex))
        rejectionThresholds.resize(size_t(classIndex) + 1, 0.0f);
    rejectionThresholds[size_t(classIndex)] = rejectionTable[size_t(classIndex) * L + level];
}
