#pragma once
// ENVI pairs of the Corning cameras (data ".hsi"); the header is read as for IMEC.

#include "images/VexaImageEnviFamily.h"

class VexaImageCorning : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageCorning(const QString &name = QString(), QObject *parent = nullptr);
};
