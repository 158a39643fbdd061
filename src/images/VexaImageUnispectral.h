#pragma once
// ENVI pairs of the Unispectral cameras (data ".raw"); the header is read as for generic ENVI.

#include "images/VexaImageEnviFamily.h"

class VexaImageUnispectral : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageUnispectral(const QString &name = QString(), QObject *parent = nullptr);
};
