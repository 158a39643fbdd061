#pragma once
// Hyspex scans: a header and a data file without suffix, plus the camera's ".jpg" preview.

#include "images/VexaImage.h"

class VexaImageHyspex : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageHyspex(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
    QImage loadPreviewImage(const QString &dataDir) override;
};
