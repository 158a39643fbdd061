#pragma once
// Coordinate mappings between an image (unrotated, as cubes, labels and annotations hold it) and the view that
// shows it turned clockwise by the image's display rotation. Angles other than 0, 90, 180 and 270 leave the
// outputs untouched. The rectangle mappings are exact inverses of each other and place a rectangle one pixel
// further left or up than the pixels it covers; every conversion of regions uses them.

class QImage;

// Image to view; w and h of the image.
void rotatePoint(int x, int y, int w, int h, int angle, int *xv, int *yv);
// View to image, given the view's size.
void unrotatePoint(int xv, int yv, int wv, int hv, int angle, int *x, int *y);
// View to image, given the image's size.
void unrotatePointInImage(int xv, int yv, int w, int h, int angle, int *x, int *y);
// Image to view; w and h of the image. Width and height swap at 90 and 270.
void rotateRect(int x, int y, int rw, int rh, int w, int h, int angle, int *xv, int *yv, int *wv, int *hv);
// View to image, given the view's size.
void unrotateRect(int xv, int yv, int rwv, int rhv, int wv, int hv, int angle, int *x, int *y, int *rw, int *rh);

// An 8-bit indexed picture turned clockwise by angle (0, 90, 180 or 270) pixel for pixel, keeping its colour
// table; the pixel at (x, y) lands where rotatePoint puts it. Other angles return the picture unchanged.
QImage rotateIndexed8(const QImage &image, int angle);
