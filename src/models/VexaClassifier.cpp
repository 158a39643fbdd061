#include "models/VexaClassifier.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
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

// d[j] = the class of the largest weighted output of row j of the n x C column-major matrix s, best[j] that
// output. A later class wins only when strictly greater: ties go to the lower class, NaN never wins.
void weightedArgmax(const float *s, int64_t n, int C, const float *w, uint8_t *d, float *best)
{
    for (int64_t j = 0; j < n; ++j) {
        best[j] = s[j] * w[0];
        d[j] = 0;
    }
    for (int c = 1; c < C; ++c) {
        const float *col = s + int64_t(c) * n;
        const float wc = w[c];
        for (int64_t j = 0; j < n; ++j) {
            const float v = col[j] * wc;
            if (v > best[j]) {
                best[j] = v;
                d[j] = uint8_t(c);
            }
        }
    }
}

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
    frameOffsets = framePrototypes = frameWork = frameWidths = vx::Array();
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

vx::Array VexaClassifier::executeMatrix(const vx::Array &pixels, int width, int lines)
{
    // Not a scope: the soft outputs live on this device, and the caller works on them there before it selects
    // the CPU again.
    vx::setBackendDevice(int(backendDevice));
    const VexaAFPipelineM1 *affineStage = deviceAffine ? deviceAffine : affine;
    const VexaAFPipelineM5 *rbfStage = deviceRbf ? deviceRbf : rbf;
    if (!rbfStage)
        throw std::logic_error("the classifier has no RBF layer");
    const int64_t n = int64_t(width) * int64_t(lines);
    if (pixels.dims(1) != n)
        throw vx::Exception("execute: pixel matrix " + pixels.dims().toString() + " for " + std::to_string(n) +
                            " pixels");

    vx::Array X = pixels.type() == vx::DType::f32 ? pixels : pixels.as(vx::DType::f32);
    if (inputBandCount != X.dims(0)) {
        const vx::Array indices = deviceBandIndices.isEmpty() && !selectedBands.empty()
                                      ? vx::Array(vx::Dims(int64_t(selectedBands.size())), selectedBands.data())
                                      : deviceBandIndices;
        X = vx::lookup(X, indices, 0);
    }
    QElapsedTimer timer;
    timer.start();

    emit progressChanged(QStringLiteral("Executing..."), 0);
    vx::Array Z = affineStage ? affineStage->transform(X) : X;
    X = vx::Array();
    emit progressChanged(QStringLiteral("Executing..."), 20);

    const int64_t C = rbfStage->outputWeights.dims(1);
    const int64_t D = Z.dims(0);
    if (D != rbfStage->prototypes.dims(0) || Z.dims(1) != n)
        throw vx::Exception("execute: " + Z.dims().toString() + " stage outputs for prototypes of " +
                            rbfStage->prototypes.dims().toString());
    vx::Array S(vx::Dims(n, C), vx::DType::f32);
    // Without an affine stage Z still shares the caller's pixel matrix; reading it must not copy the cube.
    const float *z = Z.constData<float>();
    float *s = S.data<float>();
    for (int64_t r = 0; r < n; r += executeChunkPixels) {
        const int64_t p = std::min(executeChunkPixels, n - r);
        rbfStage->softOutputsInto(z + r * D, p, s, n, r);
        emit progressChanged(QStringLiteral("Executing..."), int(100 * r / n));
        vx::deviceGC();
    }
    emit progressChanged(QStringLiteral("Done."), 100);
    const qint64 t = timer.elapsed();
    emit displayMessage(QStringLiteral("Execution in %1 msec (%2 msec per 100 lines)")
                            .arg(t)
                            .arg(lines > 0 ? qRound64(double(t) * 100.0 / lines) : 0));
    Z = vx::Array();
    vx::deviceGC();
    vx::sync();
    return S;
}

QImage *VexaClassifier::decide(VexaImage *, const QString &label, VexaSpectralCube *cube, const vx::Array &softOutputs)
{
    if (!cube)
        throw std::invalid_argument("decide: no cube");
    return decideMatrix(nullptr, label, cube->width, cube->lines, softOutputs);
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

    // Without a current operating point every class weighs the same, so the image still shows the plain arg-max.
    std::vector<float> w(size_t(C), 1.0f / float(C));
    if (const float *current = roc ? roc->currentWeights() : nullptr)
        std::copy(current, current + std::min<int64_t>(C, roc->classCount), w.begin());
    else
        qWarning("No current operating point: deciding with equal class weights");

    const vx::Array S = softOutputs.type() == vx::DType::f32 ? softOutputs : softOutputs.as(vx::DType::f32);
    emit progressChanged(QStringLiteral("Updating..."), 0);
    emit progressChanged(QStringLiteral("Updating..."), 10);
    std::vector<uint8_t> d(static_cast<size_t>(n));
    std::vector<float> best(static_cast<size_t>(n));
    weightedArgmax(S.constData<float>(), n, C, w.data(), d.data(), best.data());
    emit progressChanged(QStringLiteral("Updating..."), 30);

    std::vector<int64_t> counts(size_t(C) + 1, 0);
    if (mask)
        for (int64_t j = 0; j < n; ++j)
            if (mask[j] == 0)
                d[size_t(j)] = 255;
    if (rejectUnseen) {
        // A class without a threshold (an empty training class) rejects nothing.
        std::vector<float> threshold(size_t(C), -std::numeric_limits<float>::infinity());
        std::copy(rejectionThresholds.begin(),
                  rejectionThresholds.begin() + std::min<size_t>(C, rejectionThresholds.size()), threshold.begin());
        for (int64_t j = 0; j < n; ++j) {
            uint8_t &code = d[size_t(j)];
            if (code == 255)
                continue;
            if (best[size_t(j)] < threshold[code]) {
                code = uint8_t(C);
                ++counts[size_t(C)];
            } else {
                ++counts[code];
            }
        }
        for (int i = 0; i < C; ++i)
            emit progressChanged(QStringLiteral("Updating..."), 30 + (60 * i) / C);
    } else {
        for (int64_t j = 0; j < n; ++j)
            if (d[size_t(j)] != 255)
                ++counts[d[size_t(j)]];
    }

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

    for (int y = 0; y < lines; ++y)
        std::memcpy(image->scanLine(y), d.data() + int64_t(y) * width, size_t(width));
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
    weightedArgmax(s.data(), n, C, weights, codes, best.data());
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
    {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        deviceBandIndices = vx::Array(vx::Dims(int64_t(selectedBands.size())), selectedBands.data());
        deviceRejectionThresholds =
            rejectUnseen ? vx::Array(vx::Dims(int64_t(rejectionThresholds.size())), rejectionThresholds.data())
                         : vx::Array();
    }
    // Each stage selects the device for its own copies and the CPU again.
    delete deviceAffine;
    deviceAffine = affine ? affine->cloneToBackend(backendDevice) : nullptr;
    delete deviceRbf;
    deviceRbf = rbf ? rbf->cloneToBackend(backendDevice) : nullptr;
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
