#pragma once
// Hyspex scans: a header and a data file without suffix, plus the camera's ".jpg" preview.

#include "images/VexaImageEnviFamily.h"

class VexaImageHyspex : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageHyspex(const QString &name = QString(), QObject *parent = nullptr);

    QImage loadPreviewImage(const QString &dataDir) override;
};
