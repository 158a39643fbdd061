#pragma once
// Capture folders of the line-scan cameras of format id 1: the image is a folder named like the image whose
// "capture" subfolder holds the scan (capture name + ".hdr" / ".raw", 16-bit BIL) and the dark and white
// reference scans taken with it ("DARKREF_" and "WHITEREF_" + capture name). The loader always hands out
// reflectance:  |raw - dark| / |white - dark|  with white and dark the means over their lines, as float32 BIP.

#include "images/VexaImage.h"

#include <vector>

class VexaImageSpecim : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageSpecim(const QString &name = QString(), QObject *parent = nullptr);

    // Finds the capture's header and reads it; 0, -25001 (no header) or -1 after a message.
    int loadMetaData(const QString &dataDir) override;
    // Reflectance of the whole scan, cut to the crop rectangle; null on failure.
    VexaSpectralCube *loadCube(const QString &dataDir) override;
    // The image folder.
    QString dataFileName(const QString &dataDir) const override;
    // capture name + ".png" in the image folder, turned by the rotation and cut to the crop; null when missing.
    QImage loadPreviewImage(const QString &dataDir) override;
    // The common record, then captureName.
    QDataStream &save(QDataStream &s) const override;
    // Reads captureName after the common part whatever its result, and returns that result.
    int load(QDataStream &s) override;

    QString captureName;

private:
    // The capture folder, or an empty text when the image name or the capture name would leave the data directory.
    QString captureFolder(const QString &dataDir) const;
    // A reference scan of the capture as samples x bands x its lines floats (BIL order, the scan's samples and
    // bands); false when unusable or shorter than its header says.
    bool loadReference(const QString &folder, const QString &prefix, int samples, int bands, std::vector<float> *values,
                       int *lines) const;
};
