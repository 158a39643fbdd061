#pragma once
// Cubes in the Cubert cameras' own .cu3 files. Only the maker's plug-in reads them, so this image reads nothing
// itself: it asks whoever answers its two signals (the window, through the Cubert camera) and reads the answer
// from its own geometry, wavelengths and last error right after the emission. The connections must be direct.

#include "images/VexaImage.h"

class VexaImageCubertCU3 : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageCubertCU3(const QString &name = QString(), QObject *parent = nullptr);

    // 0 when the answer filled width, height, band count and wavelengths; otherwise the answer's code (-1 when
    // nobody answered).
    int loadMetaData(const QString &dataDir) override;
    // The answer's cube (owned by the caller), or null.
    VexaSpectralCube *loadCube(const QString &dataDir) override;

signals:
    void fillMetaData(QString dataDir, VexaImageCubertCU3 *image);
    void loadSpectralCubeCU3(QString dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube);
};
