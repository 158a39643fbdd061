#pragma once
// Resonon scans: ENVI pairs of raw counts (data ".bin") with "Response Correction.bil" (white) and
// "Dark Correction.bil" reference scans beside them.

#include "images/VexaImageStoredReferences.h"

class VexaImageResonon : public VexaImageStoredReferences {
    Q_OBJECT
public:
    explicit VexaImageResonon(const QString &name = QString(), QObject *parent = nullptr);
    int loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath) override;

protected:
    bool isReferenceScan(const QString &basePath) const override;
};
