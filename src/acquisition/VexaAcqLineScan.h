#pragma once
// The base of the line-scan cameras, whose frame is one spatial line of width pixels with bands values each.

#include "acquisition/VexaAcquisition.h"

class VexaAcqLineScan : public VexaAcquisition {
    Q_OBJECT
public:
    explicit VexaAcqLineScan(QObject *parent = nullptr);

    bool flipFrame = false; // every line is mirrored across the spatial axis before it is used and recorded
};
