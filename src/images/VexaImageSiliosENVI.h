#pragma once
// ENVI pairs of the Silios cameras (data ".bin", searched), whose last wavelength may be stored as 0.

#include "images/VexaImage.h"

class VexaImageSiliosENVI : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageSiliosENVI(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
