#pragma once
// Headwall scans: ENVI pairs of raw counts (data ".bin") with "whiteReference" and "darkReference" scans beside
// them in the same folder.

#include "images/VexaImageStoredReferences.h"

class VexaImageHeadwall : public VexaImageStoredReferences {
    Q_OBJECT
public:
    explicit VexaImageHeadwall(const QString &name = QString(), QObject *parent = nullptr);
    int loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath) override;

protected:
    bool isReferenceScan(const QString &basePath) const override;
};
