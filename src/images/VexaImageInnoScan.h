#pragma once
// Inno-spec scans: ENVI pairs (data ".bin") corrected with the scan's own reference files (scan + "_whiteref" or
// "_White", scan + "_darkref" or "_Dark"), else with the folder's ("whiteref" or "White", "darkref" or "Dark").
// Float scans are corrected too, and a scan without usable references is not handed out.

#include "images/VexaImageStoredReferences.h"

class QDir;

class VexaImageInnospec : public VexaImageStoredReferences {
    Q_OBJECT
public:
    explicit VexaImageInnospec(const QString &name = QString(), QObject *parent = nullptr);
    int loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath) override;
    // Load into whiteReference / darkReference; 0 or a code with the reference error ("%1: %2") set.
    int loadScanSpecificReferences(const QDir &scanDir, const QString &scanPath);
    int loadDirectoryReferences(const QDir &scanDir);

    QString whiteReferencePath;
    QString darkReferencePath;
    bool scanSpecificReferences = false;

protected:
    bool isReferenceScan(const QString &basePath) const override;
    bool correctsFloatScans() const override { return true; }
    bool dropsScanWithoutReferences() const override { return true; }

private:
    // Loads the first candidate whose header exists into *target; 0 or the reference error.
    int loadCandidate(const QStringList &candidates, bool white, const QString &missingText, QString *usedPath,
                      VexaSpectralCube **target);
};
