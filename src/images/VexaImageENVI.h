#pragma once
// Generic ENVI pairs (data ".raw", searched under other extensions).

#include "images/VexaImage.h"

class VexaImageENVI : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageENVI(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
