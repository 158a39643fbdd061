#pragma once
// ENVI pairs of the IMEC snapshot cameras (data ".raw", searched under other extensions).

#include "images/VexaImage.h"

class VexaImageIMEC : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageIMEC(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
};
