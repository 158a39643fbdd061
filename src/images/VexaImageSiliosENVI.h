#pragma once
// ENVI pairs of the Silios cameras (data ".bin", searched), whose last wavelength may be stored as 0.

#include "images/VexaImageEnviFamily.h"

class VexaImageSiliosENVI : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageSiliosENVI(const QString &name = QString(), QObject *parent = nullptr);
};
