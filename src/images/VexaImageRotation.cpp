#include "images/VexaImageRotation.h"

#include <QImage>

void rotatePoint(int x, int y, int w, int h, int angle, int *xv, int *yv)
{
    switch (angle) {
    case 0:
        *xv = x;
        *yv = y;
        break;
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

void unrotatePoint(int xv, int yv, int wv, int hv, int angle, int *x, int *y)
{
    switch (angle) {
    case 0:
        *x = xv;
        *y = yv;
        break;
    case 90:
        *x = yv;
        *y = wv - xv - 1;
        break;
    case 180:
        *x = wv - xv - 1;
        *y = hv - yv - 1;
        break;
    case 270:
        *x = hv - yv - 1;
        *y = xv;
        break;
    default:
        break;
    }
}

void unrotatePointInImage(int xv, int yv, int w, int h, int angle, int *x, int *y)
{
    switch (angle) {
    case 0:
        *x = xv;
        *y = yv;
        break;
    case 90:
        *x = yv;
        *y = h - xv - 1;
        break;
    case 180:
        *x = w - xv - 1;
        *y = h - yv - 1;
        break;
    case 270:
        *x = w - yv - 1;
        *y = xv;
        break;
    default:
        break;
    }
}

void rotateRect(int x, int y, int rw, int rh, int w, int h, int angle, int *xv, int *yv, int *wv, int *hv)
{
    switch (angle) {
    case 0:
        *xv = x;
        *yv = y;
        *wv = rw;
        *hv = rh;
        break;
    case 90:
        *xv = h - y - rh - 1;
        *yv = x;
        *wv = rh;
        *hv = rw;
        break;
    case 180:
        *xv = w - x - rw - 1;
        *yv = h - y - rh - 1;
        *wv = rw;
        *hv = rh;
        break;
    case 270:
        *xv = y;
        *yv = w - x - rw - 1;
        *wv = rh;
        *hv = rw;
        break;
    default:
        break;
    }
}

void unrotateRect(int xv, int yv, int rwv, int rhv, int wv, int hv, int angle, int *x, int *y, int *rw, int *rh)
{
    switch (angle) {
    case 0:
        *x = xv;
        *y = yv;
        *rw = rwv;
        *rh = rhv;
        break;
    case 90:
        *x = yv;
        *y = wv - xv - rwv - 1;
        *rw = rhv;
        *rh = rwv;
        break;
    case 180:
        *x = wv - xv - rwv - 1;
        *y = hv - yv - rhv - 1;
        *rw = rwv;
        *rh = rhv;
        break;
    case 270:
        *x = hv - yv - rhv - 1;
        *y = xv;
        *rw = rhv;
        *rh = rwv;
        break;
    default:
        break;
    }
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
            rotatePoint(x, y, w, h, angle, &xv, &yv);
            out.scanLine(yv)[xv] = src[x];
        }
    }
    return out;
}
