#pragma once
// Generic ENVI pairs (data ".raw", searched under other extensions).

#include "images/VexaImageEnviFamily.h"

class VexaImageENVI : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageENVI(const QString &name = QString(), QObject *parent = nullptr);
};
