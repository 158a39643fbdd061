#pragma once
// A float image of a visualisation algorithm (one parameter's band sums or the computed result), optionally with
// an 8-bit indexed picture of the same size.

#include <QImage>
#include <QObject>
#include <QRgb>
#include <QVector>
#include <cstdint>
#include <vector>

class VexaVisImage : public QObject {
    Q_OBJECT
public:
    // values zeroed; with a colour table also an indexed picture carrying it.
    VexaVisImage(int width, int height, const QVector<QRgb> *colorTable = nullptr, QObject *parent = nullptr);

    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> values; // width x height, row after row
    QImage image;
};
