#pragma once
// The measures of an object report and the masks that say which pixels they count. Every measure visits an
// object's box row by row and column by column and counts a pixel only where the represented-pixel mask holds
// exactly 1; it writes into a value buffer that is zero on entry (several measures accumulate in it) and says
// whether it found anything (valid) and over how many pixels. Boxes are clipped to the mask first: regions read
// from spreadsheets are not range-checked, and a box past the image must not read or write past it.
//
// The masks are 8-bit pictures of the decision image's size; the perimeter plane is a packed byte plane of the
// same width and height. One instance keeps the working buffers (Feret points, moment and erosion scratch) so
// that a report over thousands of objects allocates them once.

#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

class VexaSegmenter;
class VexaSpectralCube;

struct VexaObjBox {
    int x0 = 0;
    int y0 = 0;
    int w = 0;
    int h = 0;
};

struct VexaObjMeasureResult {
    int valid = 0;
    int pixels = 0;
};

class VexaObjMeasures {
public:
    static constexpr int unsupportedCube = -42001;

    VexaObjMeasures();
    ~VexaObjMeasures();
    VexaObjMeasures(const VexaObjMeasures &) = delete;
    VexaObjMeasures &operator=(const VexaObjMeasures &) = delete;

    // "%1: %2" of the last failure.
    QString lastErrorMessage() const { return m_error; }

    // ---- masks
    // A mask picture of that size (8-bit, one byte per pixel), all zero.
    static QImage newMask(int width, int height);
    static void fillMaskAll(QImage &mask);
    // 1 where the decision's foreground flag is set; a decision past the flags is not foreground.
    static void foregroundMask(QImage &mask, const QImage &decisions, const std::vector<uint8_t> &foregroundFlags);
    // 1 where the label plane (row stride = the mask's width) holds a positive object ID.
    static void objectMask(QImage &mask, const int32_t *labels);
    // Over the whole image: 1 where the label plane holds the ID of an object whose centroid lies strictly inside
    // the box. A label without an object record is not represented.
    void objectsWithCentroidInRegionMask(QImage &mask, const VexaSegmenter &segmenter, const int32_t *labels,
                                         const VexaObjBox &box);
    // Inside the box only: 1 where the label plane equals id, 0 elsewhere.
    static void objectPixelsInBox(QImage &mask, const int32_t *labels, int32_t id, const VexaObjBox &box);
    // P (resized to width x height when smaller) becomes 1 on mask pixels with a non-mask pixel among their eight
    // neighbours. Outside the image counts as not represented, so mask pixels on the image border are perimeter.
    void perimeterMask(const QImage &mask, std::vector<uint8_t> &perimeter);
    // The same after the mask changed inside the box only, P being the plane of the mask as it was before: only
    // the box and its one-pixel frame can change, so only they are computed again.
    void updatePerimeterMask(const QImage &mask, std::vector<uint8_t> &perimeter, const VexaObjBox &box);

    // ---- measures (0, or a negative code with lastErrorMessage set)
    // V[b] = band means (B values).
    int meanSpectrum(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, float *values,
                     VexaObjMeasureResult *result);
    // V[b] = sample standard deviation of band b, V[B + b] = its mean.
    int stdPerBand(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, float *values,
                   VexaObjMeasureResult *result);
    // V[b] = 20 log10(mean / std) in dB, V[B + b] = the mean.
    int snrPerBand(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, float *values,
                   VexaObjMeasureResult *result);
    // Relative frequencies of binCount bins over the open range (low, high) of a feature picture (row-major,
    // featureWidth x featureHeight); values on or outside the bounds are not counted. -1 for binCount below 1.
    static int featureHistogram(const float *feature, int featureWidth, int featureHeight, float low, float high,
                                int binCount, const QImage &mask, const VexaObjBox &box, float *values,
                                VexaObjMeasureResult *result);
    // V[0] = mean of a float picture (row-major, width x height) over the counted pixels, summed in double: the feature
    // mean and the mean regression output.
    static void planeMean(const float *plane, int width, int height, const QImage &mask, const VexaObjBox &box,
                          float *values, VexaObjMeasureResult *result);
    static void foregroundPixelCount(const QImage &mask, const VexaObjBox &box, float *values,
                                     VexaObjMeasureResult *result);
    static void classFraction(const QImage &decisions, uint8_t classIndex, const QImage &mask, const VexaObjBox &box,
                              float *values, VexaObjMeasureResult *result);
    // Objects of the segmenter's last segmentation with centroid, and with box, strictly inside; always valid.
    static void objectCountInRegion(const VexaSegmenter &segmenter, const VexaObjBox &box, float *values,
                                    VexaObjMeasureResult *result);
    // Minimum and maximum Feret diameter over 181 angles, of the counted pixels (or, masked, of the counted pixels
    // that are also perimeter pixels; the pixel count is then theirs).
    void feretDiameter(const QImage &mask, const VexaObjBox &box, float *values, VexaObjMeasureResult *result);
    void feretDiameterMasked(const QImage &mask, const std::vector<uint8_t> &perimeter, const VexaObjBox &box,
                             float *values, VexaObjMeasureResult *result);
    // Hu's seven invariant moments and the ratio of the smaller to the larger eigenvalue of the second moments.
    void shapeMoments(const QImage &mask, const VexaObjBox &box, float *values, VexaObjMeasureResult *result);
    // 4 pi A / P^2, A / P and P, with P the counted pixels that are perimeter pixels.
    static void circularity(const QImage &mask, const std::vector<uint8_t> &perimeter, const VexaObjBox &box,
                            float *values, VexaObjMeasureResult *result);

    // The box cut to a width x height picture; empty (w or h 0) when nothing is left.
    static VexaObjBox clipped(const VexaObjBox &box, int width, int height);

private:
    int unsupported(const VexaSpectralCube &cube, const char *what);
    // The counted columns of each row of the box, rows one after the other (m_columns) with their starts.
    int collectColumns(const QImage &mask, const VexaObjBox &box);
    // Refuses a cube the sums cannot read (unsupportedCube, the result untouched, what names the measure in the
    // message); else clears the result and collects the counted pixels of the box cut to mask and cube and gives
    // their number.
    int cubePixels(const VexaSpectralCube &cube, const QImage &mask, const VexaObjBox &box, const char *what,
                   VexaObjBox *clippedBox, VexaObjMeasureResult *result);
    void feretOfPoints(float *values, VexaObjMeasureResult *result) const;

    QString m_error;
    std::vector<int32_t> m_columns;
    std::vector<int32_t> m_rowStart;
    std::vector<float> m_reciprocals;
    std::vector<float> m_pointX;
    std::vector<float> m_pointY;
    std::vector<uint8_t> m_centroidInside;
    std::vector<uint8_t> m_erosion;
    std::vector<uint8_t> m_binary;
};
