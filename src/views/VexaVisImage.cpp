/*
 * Allocates a zeroed float image, taking negative sizes as 0, and an indexed picture only when
 * given a colour table.
 */
#include "views/VexaVisImage.h"

VexaVisImage::VexaVisImage(int w, int h, const QVector<QRgb> *colorTable, QObject *parent)
    : QObject(parent), width(w < 0 ? 0 : w), height(h < 0 ? 0 : h), values(size_t(width) * size_t(height), 0.0f)
{
    if (colorTable) {
        image = QImage(width, height, QImage::Format_Indexed8);
        image.setColorTable(*colorTable);
    }
}
