/*
 * Maps points, rectangles and 8-bit pictures between an image and its turned view. rotatePoint
 * holds the pixel arithmetic, and the other functions reach it directly or through each other. The
 * reverse mappings use the opposite turn with the view's size.
 */
#include "images/VexaImageRotation.h"

#include <QImage>

void rotatePoint(int x, int y, int w, int h, int angle, int *xv, int *yv)
{
    switch (angle) {
    case 0:
        *xv = x;
        *yv = y;
        break;
    // In an image 4 wide and 3 high, (0, 0) lands at (2, 0): top left becomes top right.
    case 90:
        *xv = h - y - 1;
        *yv = x;
        break;
    case 180:
        *xv = w - x - 1;
        *yv = h - y - 1;
        break;
    case 270:
        *xv = y;
        *yv = w - x - 1;
        break;
    default:
        break;
    }
}

namespace {

// The turn that undoes angle; other angles stay unknown so that the mappings leave their outputs untouched.
int inverseTurn(int angle)
{
    return angle == 90 ? 270 : angle == 270 ? 90 : angle;
}

} // namespace

void unrotatePoint(int xv, int yv, int wv, int hv, int angle, int *x, int *y)
{
    rotatePoint(xv, yv, wv, hv, inverseTurn(angle), x, y);
}

void unrotatePointInImage(int xv, int yv, int w, int h, int angle, int *x, int *y)
{
    // unrotatePoint wants the view's size, which at a quarter turn is the image's with width and
    // height exchanged.
    const bool swap = angle == 90 || angle == 270;
    unrotatePoint(xv, yv, swap ? h : w, swap ? w : h, angle, x, y);
}

void rotateRect(int x, int y, int rw, int rh, int w, int h, int angle, int *xv, int *yv, int *wv, int *hv)
{
    // The view's top-left corner comes from the image corner that the turn carries there: the one past the
    // rectangle's far edge on each axis that the turn reverses.
    int cx = x, cy = y;
    switch (angle) {
    case 0:
        break;
    case 90:
        // A 2 x 1 rectangle at (0, 0) of a 4 x 3 image gives rotatePoint(0, 1), so the view
        // rectangle starts at (1, 0) and is 1 x 2, while its pixels land in column 2.
        cy += rh;
        break;
    case 180:
        cx += rw;
        cy += rh;
        break;
    case 270:
        cx += rw;
        break;
    default:
        return;
    }
    rotatePoint(cx, cy, w, h, angle, xv, yv);
    const bool swap = angle == 90 || angle == 270;
    *wv = swap ? rh : rw;
    *hv = swap ? rw : rh;
}

void unrotateRect(int xv, int yv, int rwv, int rhv, int wv, int hv, int angle, int *x, int *y, int *rw, int *rh)
{
    rotateRect(xv, yv, rwv, rhv, wv, hv, inverseTurn(angle), x, y, rw, rh);
}

QImage rotateIndexed8(const QImage &image, int angle)
{
    if (image.isNull() || image.format() != QImage::Format_Indexed8 || (angle != 90 && angle != 180 && angle != 270))
        return image;
    const int w = image.width();
    const int h = image.height();
    const bool swap = angle != 180;
    QImage out(swap ? h : w, swap ? w : h, QImage::Format_Indexed8);
    if (out.isNull())
        return QImage();
    out.setColorTable(image.colorTable());
    for (int y = 0; y < h; ++y) {
        const uchar *src = image.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            int xv = 0, yv = 0;
            // The mapping is one to one, so each pixel of out, which QImage leaves uninitialised,
            // is written once.
            rotatePoint(x, y, w, h, angle, &xv, &yv);
            out.scanLine(yv)[xv] = src[x];
        }
    }
    return out;
}
