#pragma once
// The foreground mask of a scan held in memory, which decides the pixels a compressed scan keeps: an 8-bit
// indexed picture of the scan's size whose bit 1 marks pixels the user painted and bit 2 pixels found as objects
// (3 is both; 0 background). The objects can be grown or shrunk by a square before they become bit 2.

#include <QImage>
#include <QRgb>
#include <QVector>

#include <vector>

class VexaScanMask {
public:
    static constexpr uchar Painted = 1;
    static constexpr uchar Object = 2;

    // Entry 0 black with the background alpha, 1 to 255 yellow with the foreground alpha.
    static QVector<QRgb> colorTable(int backgroundAlpha, int foregroundAlpha);
    // A zeroed mask of the scan's size with that colour table.
    static QImage blank(int width, int lines, int backgroundAlpha, int foregroundAlpha);
    // The pixels with bit 1 set and those with bit 2 set (of each row the first width bytes only).
    static void count(const QImage &mask, qint64 *painted, qint64 *objects);
    // Clears bits in every pixel.
    static void clearBits(QImage *mask, uchar bits);
    static bool any(const QImage &mask, uchar bits);

    // Replaces bit 2 of mask by objects (non-zero = object, the mask's size) eroded (grow < 0) or dilated
    // (grow > 0) with a square of ones of side 2|grow| + 1. The scan's edge neither shrinks nor grows objects:
    // outside the picture counts as object for erosion and as background for dilation. False when the sizes
    // differ or either picture is not 8-bit.
    bool replaceObjects(QImage *mask, const QImage &objects, int grow);

private:
    // The objects plane, reused from update to update of a scan of the same size.
    std::vector<uchar> m_plane;
    std::vector<uchar> m_grown;
};
