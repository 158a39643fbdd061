#pragma once
// Cubes of the first Cubert snapshot cameras: a fixed 50 x 50 x 138 cube stored as raw little-endian 16-bit
// samples after the 8-byte header of "<name>_cube.tiff", with the camera's panchromatic "<name>_pan.tiff" as the
// preview. The file's TIFF tags are not trusted: the camera wrote the samples in this order whatever they say.

#include "images/VexaImage.h"

// The Cubert cameras' fixed band list: 450 nm and every 4 nm after it.
QVector<double> *vexaCubertWavelengths(int bands);

class VexaImageCubert : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageCubert(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QImage loadPreviewImage(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    // Float32 BIP, never cropped (the camera's cubes are too small to crop).
    VexaSpectralCube *loadCube(const QString &dataDir) override;

    static constexpr int kSide = 50;
    static constexpr int kBands = 138;
};
