#pragma once
// ENVI pairs of the Unispectral cameras (data ".raw"); the header is read as for generic ENVI.

#include "images/VexaImage.h"

class VexaImageUnispectral : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageUnispectral(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
