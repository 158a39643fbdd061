/*
 * Creates a mask picture, edits its two flag bits, and counts or tests them. The static functions
 * work on the QImage they are given, while replaceObjects also keeps two scratch planes in the
 * instance for repeated updates. There the data goes from the objects picture into a packed plane
 * of 0 and 1, through an optional erosion or dilation, and back into the object bit of the mask.
 */
#include "objects/VexaScanMask.h"

#include <opencv2/imgproc.hpp>

#include <cstdlib>

QVector<QRgb> VexaScanMask::colorTable(int backgroundAlpha, int foregroundAlpha)
{
    QVector<QRgb> table(256, qRgba(255, 255, 0, foregroundAlpha));
    table[0] = qRgba(0, 0, 0, backgroundAlpha);
    return table;
}

QImage VexaScanMask::blank(int width, int lines, int backgroundAlpha, int foregroundAlpha)
{
    // A size below 1 and a failed allocation both come back as a null image.
    if (width < 1 || lines < 1)
        return QImage();
    QImage mask(width, lines, QImage::Format_Indexed8);
    if (mask.isNull())
        return mask;
    mask.setColorTable(colorTable(backgroundAlpha, foregroundAlpha));
    mask.fill(0);
    return mask;
}

void VexaScanMask::count(const QImage &mask, qint64 *painted, qint64 *objects)
{
    // Adds the bits without branching: Object is 2, so its bit is shifted down to add 1, and a
    // pixel of value 3 counts in both sums.
    qint64 p = 0, o = 0;
    const int w = mask.width();
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            p += row[x] & Painted;
            o += (row[x] & Object) >> 1;
        }
    }
    if (painted)
        *painted = p;
    if (objects)
        *objects = o;
}

void VexaScanMask::clearBits(QImage *mask, uchar bits)
{
    const uchar keep = uchar(~bits);
    const int w = mask->width();
    for (int y = 0; y < mask->height(); ++y) {
        uchar *row = mask->scanLine(y);
        for (int x = 0; x < w; ++x)
            row[x] &= keep;
    }
}

bool VexaScanMask::any(const QImage &mask, uchar bits)
{
    const int w = mask.width();
    for (int y = 0; y < mask.height(); ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < w; ++x)
            if (row[x] & bits)
                return true;
    }
    return false;
}

bool VexaScanMask::replaceObjects(QImage *mask, const QImage &objects, int grow)
{
    const int w = mask->width(), h = mask->height();
    if (objects.size() != mask->size() || mask->depth() != 8 || objects.depth() != 8 || w < 1 || h < 1)
        return false;
    const size_t n = size_t(w) * size_t(h);
    // The plane is packed at w bytes a row, because QImage pads its rows while the cv::Mat headers
    // below are built without a step.
    m_plane.resize(n);
    for (int y = 0; y < h; ++y) {
        const uchar *in = objects.constScanLine(y);
        uchar *out = m_plane.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = in[x] != 0 ? 1 : 0;
    }
    const uchar *plane = m_plane.data();
    if (grow != 0) {
        m_grown.resize(n);
        const int side = 2 * std::abs(grow) + 1;
        const cv::Mat kernel = cv::Mat::ones(side, side, CV_8U);
        const cv::Mat src(h, w, CV_8U, m_plane.data());
        cv::Mat dst(h, w, CV_8U, m_grown.data());
        // OpenCV's default border value leaves the edge out of both operations, which is the convention above.
        if (grow < 0)
            cv::erode(src, dst, kernel);
        else
            cv::dilate(src, dst, kernel);
        plane = m_grown.data();
    }
    // Rewrites the object bit alone: a painted pixel (1) that is now an object becomes 3, and a 3
    // without an object goes back to 1.
    for (int y = 0; y < h; ++y) {
        uchar *row = mask->scanLine(y);
        const uchar *objectRow = plane + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            row[x] = uchar((row[x] & ~Object) | (objectRow[x] ? Object : 0));
    }
    return true;
}
