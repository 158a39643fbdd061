#pragma once
// Cubert cubes saved as one TIFF ("<name>.tiff"): 16-bit samples, the bands of a pixel as its samples.

#include "images/VexaImage.h"

class VexaImageCubertTiff : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageCubertTiff(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    // Uint16 BIP of ImageWidth x ImageLength x SamplesPerPixel, cut to the crop rectangle.
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
