#pragma once
// ENVI pairs of the Corning cameras (data ".hsi"); the header is read as for IMEC.

#include "images/VexaImage.h"

class VexaImageCorning : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageCorning(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
