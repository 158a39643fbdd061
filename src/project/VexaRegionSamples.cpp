// Object and region means from the cube's samples. Every variant first decides, pixel by pixel from the label
// plane, which output row a pixel feeds (or none); one pass in the cube's own memory order then adds the samples,
// so a band-sequential or line-interleaved cube is read contiguously while every (row, band) sum still receives
// its pixels line by line, each line from column 0, in single precision.

#include "project/VexaRegionSamples.h"

#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The row of every pixel, kept between calls: an update over many images would otherwise touch a fresh plane
// for each of them.
std::vector<int32_t> &pixelRows(size_t pixels)
{
    static thread_local std::vector<int32_t> rows;
    if (rows.size() < pixels)
        rows.resize(pixels);
    return rows;
}

bool knownLayout(int layout)
{
    return layout == VexaLayoutBIP || layout == VexaLayoutBIL || layout == VexaLayoutBSQ;
}

// 0 when a kernel exists for the cube, else the code with the project's error set. The layout decides first: a
// cube of an unknown layout has no kernel whatever its sample type.
int checkKernel(VexaProject *project, const VexaSpectralCube *cube, bool bilBytes, int typeCode, int layoutCode)
{
    if (!knownLayout(cube->layout))
        return project->setError(layoutCode, QStringLiteral("Unsupported layout %1").arg(cube->layout));
    const int type = cube->dataType;
    const bool known = type == VexaTypeUInt16 || type == VexaTypeFloat32 ||
                       (bilBytes && type == VexaTypeUInt8 && cube->layout == VexaLayoutBIL);
    if (!known || !cube->data)
        return project->setError(typeCode, QStringLiteral("Unsupported data type %1").arg(type));
    return 0;
}

// Adds the samples of every pixel whose row is not negative to sums[row * rowLength + band], for the bands both
// the cube and a row hold.
template <typename T> void accumulate(const VexaSpectralCube &cube, const int32_t *rowOf, float *sums, int rowLength)
{
    const int W = cube.width, L = cube.lines, B = cube.bands;
    const int n = std::min(B, rowLength);
    const T *s = static_cast<const T *>(cube.data);
    const size_t plane = size_t(W) * size_t(L);
    const size_t stride = size_t(rowLength);
    switch (cube.layout) {
    case VexaLayoutBIP:
        for (size_t p = 0; p < plane; ++p) {
            if (rowOf[p] < 0)
                continue;
            const T *px = s + p * size_t(B);
            float *dst = sums + size_t(rowOf[p]) * stride;
            for (int b = 0; b < n; ++b)
                dst[b] += float(px[b]);
        }
        break;
    case VexaLayoutBIL:
        for (int y = 0; y < L; ++y) {
            const int32_t *rows = rowOf + size_t(y) * size_t(W);
            for (int b = 0; b < n; ++b) {
                const T *line = s + (size_t(y) * size_t(B) + size_t(b)) * size_t(W);
                for (int x = 0; x < W; ++x)
                    if (rows[x] >= 0)
                        sums[size_t(rows[x]) * stride + size_t(b)] += float(line[x]);
            }
        }
        break;
    case VexaLayoutBSQ:
        for (int b = 0; b < n; ++b) {
            const T *band = s + size_t(b) * plane;
            for (size_t p = 0; p < plane; ++p)
                if (rowOf[p] >= 0)
                    sums[size_t(rowOf[p]) * stride + size_t(b)] += float(band[p]);
        }
        break;
    default:
        break;
    }
}

void accumulateAny(const VexaSpectralCube &cube, const int32_t *rowOf, float *sums, int rowLength)
{
    switch (cube.dataType) {
    case VexaTypeUInt16:
        accumulate<uint16_t>(cube, rowOf, sums, rowLength);
        break;
    case VexaTypeFloat32:
        accumulate<float>(cube, rowOf, sums, rowLength);
        break;
    case VexaTypeUInt8:
        accumulate<uint8_t>(cube, rowOf, sums, rowLength);
        break;
    default:
        break;
    }
}

void scaleRow(float *row, int length, float factor)
{
    for (int b = 0; b < length; ++b)
        row[b] *= factor;
}

} // namespace

int extractRegionSamples(VexaProject *project, VexaDataSet *set, const int32_t *labels, int objectCount,
                         const int *objectToPoint, const int *pointToRegion, VexaSpectralCube *cube)
{
    if (const int rc = checkKernel(project, cube, false, -43201, -43202))
        return rc;
    const size_t plane = size_t(cube->width) * size_t(cube->lines);
    std::vector<int32_t> &rowOf = pixelRows(plane);
    for (size_t p = 0; p < plane; ++p) {
        const int32_t k = labels[p];
        rowOf[p] = k >= 1 && k <= objectCount && objectToPoint[k] >= 0 ? pointToRegion[objectToPoint[k]] : -1;
    }
    accumulateAny(*cube, rowOf.data(), set->data, set->bandCount);
    const VexaSegmenter *segmenter = project->segmenter;
    for (int k = 1; k <= objectCount; ++k) {
        if (objectToPoint[k] < 0)
            continue;
        const VexaObjectRecord *object = segmenter ? segmenter->object(k - 1) : nullptr;
        const int region = pointToRegion[objectToPoint[k]];
        if (!object || region < 0)
            continue;
        const float factor = 1.0f / float((*object)[VexaObjectRecord::Area]);
        scaleRow(set->data + size_t(region) * size_t(set->bandCount), set->bandCount, factor);
    }
    return 0;
}

int extractObjectRegionSamples(VexaProject *project, VexaImage *image, VexaDataSet *set, const int32_t *labels,
                               int objectCount, const int *objectToPoint, const int *pointToRegion, int *regionPixels,
                               VexaSpectralCube *cube)
{
    if (const int rc = checkKernel(project, cube, false, -43211, -43212))
        return rc;
    const int W = cube->width, L = cube->lines;
    const float radius = float(project->regRadius);
    std::vector<int32_t> &rowOf = pixelRows(size_t(W) * size_t(L));
    for (int y = 0; y < L; ++y) {
        for (int x = 0; x < W; ++x) {
            const size_t p = size_t(y) * size_t(W) + size_t(x);
            const int32_t k = labels[p];
            rowOf[p] = -1;
            if (k < 1 || k > objectCount || objectToPoint[k] < 0)
                continue;
            const int owner = objectToPoint[k];
            const VexaPointAnnotation *point = image->pointAnnotation(owner);
            const int region = pointToRegion[owner];
            if (!point || region < 0)
                continue;
            const int64_t dx = x - point->x, dy = y - point->y;
            if (std::sqrt(float(dx * dx + dy * dy)) <= radius) {
                rowOf[p] = region;
                ++regionPixels[region];
            }
        }
    }
    accumulateAny(*cube, rowOf.data(), set->data, set->bandCount);
    for (int r = 0; r < set->sampleCount; ++r)
        if (regionPixels[r] > 0)
            scaleRow(set->data + size_t(r) * size_t(set->bandCount), set->bandCount, 1.0f / float(regionPixels[r]));
    return 0;
}

int extractObjectSpectra(VexaProject *project, const int32_t *labels, int objectCount, float *spectra,
                         VexaSpectralCube *cube)
{
    if (const int rc = checkKernel(project, cube, true, -43221, -43222))
        return rc;
    const size_t plane = size_t(cube->width) * size_t(cube->lines);
    std::vector<int32_t> &rowOf = pixelRows(plane);
    std::vector<int> counts(size_t(std::max(objectCount, 0)), 0);
    for (size_t p = 0; p < plane; ++p) {
        const int32_t k = labels[p];
        if (k >= 1 && k <= objectCount) {
            rowOf[p] = k - 1;
            ++counts[size_t(k - 1)];
        } else {
            rowOf[p] = -1;
        }
    }
    const int B = cube->bands;
    accumulateAny(*cube, rowOf.data(), spectra, B);
    for (int k = 0; k < objectCount; ++k)
        if (counts[size_t(k)] > 0)
            scaleRow(spectra + size_t(k) * size_t(B), B, 1.0f / float(counts[size_t(k)]));
    return 0;
}
