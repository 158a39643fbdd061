#pragma once
// The system's own scans (format id 19): an ENVI header name + ".hdr" with the raw frames in name + ".vnf", or a
// compressed block in name + ".vnz". The references are embedded at the start of the ".vnf" file (a point
// correction) or lie beside the scan as reference cubes; the loader corrects the cube with them, blanks the
// pixels outside the stored compression mask and applies the image's crop.

#include "images/VexaImageEnviFamily.h"

class QDir;
class QImage;
class VexaCorrection;

class VexaImageVantelor : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageVantelor(const QString &name = QString(), QObject *parent = nullptr);
    ~VexaImageVantelor() override;

    int loadMetaData(const QString &dataDir) override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;

    // The scan's samples as stored (a compressed scan expanded, its mask taken over); null after a message.
    VexaSpectralCube *loadVantelorCube(const QString &dataDir);
    // The references embedded in the ".vnf" block, else the scan-specific, else the directory references; a new
    // correction with its kind derived against the cube, or null.
    VexaCorrection *loadEmbeddedReferences(const QDir &dataDir, const VexaSpectralCube *cube);
    // Side cubes name + "_whiteref" / "_darkref" (data ".vnf"), reduced to one line; null with the image's error.
    VexaCorrection *loadScanSpecificReferences(const QDir &dataDir);
    // Side cubes "whiteref" / "darkref" (data ".bin") of the scan's directory; null with the image's error.
    VexaCorrection *loadDirectoryReferences(const QDir &dataDir);
    // Zeroes every band of the pixels outside the compression mask of a float32 BIP cube. 0 or -1.
    int applyCompressionMask(VexaSpectralCube *cube);
    // Corrects the cube in place with the image's correction on the image's backend and device. 0 or a negative
    // code with the image's last error.
    int correctCube(VexaSpectralCube *cube, int algorithm);

    VexaCorrection *correction; // owned, never null
    bool compressed = false;
    QImage *compressionMask = nullptr; // owned; one byte per cube pixel, 0 = not stored

private:
    // The compression keys of the header text, and the size fields they decide.
    void readCompressionKeys(const QString &headerText);
    int fail(int code, const QString &text);
};
