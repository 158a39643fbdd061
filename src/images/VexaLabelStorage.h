#pragma once
// The run-length form "MBA01" in which an image keeps its class-label and object-separation pictures, in memory
// as in the project file: the tag as a stream text, int32 width, int32 height, then (uint8 value, int32 count)
// runs in row-major order, all big-endian. Encoders write maximal runs; the decoder cuts runs that overrun the
// picture and leaves pixels that no run reaches at 0.

#include <QByteArray>

class QImage;
class VexaImage;

// Codec on plain pictures. encode: the "MBA01" form of an 8-bit indexed picture and its non-zero pixel count, a
// null array for any other format. decode: the 8-bit indexed picture (no colour table) and its non-zero count;
// a null picture when the array is too short for its header or states a negative geometry or one beyond the
// largest plane (vexaMaxPlanePixels).
QByteArray vexaEncodeLabelRuns(const QImage &image, int *nonZeroCount);
QImage vexaDecodeLabelRuns(const QByteArray &runs, int *nonZeroCount);
// The runs of the w x h rectangle at (x, y) of a width x height picture stored as runs (a null array stands for
// an all-zero picture). Pixels of the rectangle outside the picture are 0, so the result always decodes to the
// crop of the decoded picture.
QByteArray vexaCropLabelRuns(const QByteArray &runs, int width, int height, int x, int y, int w, int h,
                             int *nonZeroCount);

// The same, counting into the image's labelledPixelCount (label picture) or separationPixelCount (separation
// picture). Encoding a picture that is not 8-bit indexed leaves the count alone.
QByteArray encodeImageLabelRuns(VexaImage *image, const QImage &labels);
QByteArray encodeLabelRuns(VexaImage *image, const QImage &separation);
QImage decodeLabelRuns(VexaImage *image, const QByteArray &runs);
QImage decodeSeparationRuns(VexaImage *image, const QByteArray &runs);
