#pragma once
// Scans of the Specim IQ camera (data ".dat"), whose header announces the largest sample value.

#include "images/VexaImageEnviFamily.h"

class VexaImageSpecImIQ : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageSpecImIQ(const QString &name = QString(), QObject *parent = nullptr);
};
