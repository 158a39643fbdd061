#pragma once
// ENVI pairs of the IMEC snapshot cameras (data ".raw", searched under other extensions).

#include "images/VexaImageEnviFamily.h"

class VexaImageIMEC : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageIMEC(const QString &name = QString(), QObject *parent = nullptr);
};
