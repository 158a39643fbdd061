#pragma once
// ENVI pairs exported by the Cubert cameras (data ".cue"); their default bands are ignored.

#include "images/VexaImageEnviFamily.h"

class VexaImageCubertENVI : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageCubertENVI(const QString &name = QString(), QObject *parent = nullptr);
};
