#pragma once
// ENVI pairs exported by the Cubert cameras (data ".cue"); their default bands are ignored.

#include "images/VexaImage.h"

class VexaImageCubertENVI : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageCubertENVI(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
