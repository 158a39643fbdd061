#pragma once
// Scans of the Specim IQ camera (data ".dat"), whose header announces the largest sample value.

#include "images/VexaImage.h"

class VexaImageSpecImIQ : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageSpecImIQ(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
