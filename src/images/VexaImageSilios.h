#pragma once
// Silios snapshot pictures ("<name>.tiff"): a 16-bit mosaic of 3 x 3 cells, eight filters round the edge of each
// cell, giving a 426 x 339 cube of 8 bands. The filter wavelengths come from the camera's side text file, named
// after the part of the image name before its first underscore, or are the camera's defaults.

#include "images/VexaImage.h"

class VexaImageSilios : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageSilios(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    // Float32 BIP, 426 x 339 x 8, cut to the crop rectangle.
    VexaSpectralCube *loadCube(const QString &dataDir) override;

    // Takes the eight wavelengths from the side file's text: 0, or -1 with the wavelengths emptied.
    int readFilterCentering(const QString &text);

    static constexpr int kWidth = 426;
    static constexpr int kLines = 339;
    static constexpr int kBands = 8;
};
