#pragma once
// The base of the image formats that are ENVI pairs: a text header named after the image (name + ".hdr") and a
// binary data file beside it. The formats differ only in the options below, which each format class sets in its
// constructor, so that the reader, the loader and their messages exist once. A format with fields of its own
// overrides the reader or the loader and builds it from the protected steps.

#include "images/VexaImage.h"

class VexaImageEnviFamily : public VexaImage {
    Q_OBJECT
public:
    // Reads the header; 0, or -1 after a message.
    int loadMetaData(const QString &dataDir) override;
    // The header's path, name + ".hdr" in dataDir.
    QString dataFileName(const QString &dataDir) const override;
    // A new cube cut to the crop rectangle, owned by the caller; null after a message.
    VexaSpectralCube *loadCube(const QString &dataDir) override;

protected:
    VexaImageEnviFamily(int formatId, const QString &name, QObject *parent);

    enum DefaultBands { NoDefaultBands, DefaultBandsFirstThree, DefaultBandsExactlyThree };
    struct ReadOptions {
        bool wavelengthsRequired = false; // a missing "Wavelength" list fails the reader
        DefaultBands defaultBands = DefaultBandsFirstThree;
        bool readMaxValue = false;         // "max value" gives the image's maxValue
        bool repairLastWavelength = false; // a trailing 0 wavelength is extrapolated from the two before it
    };
    struct LoadOptions {
        QString dataSuffix; // empty: the data file is the base path itself
        bool searchDataFile = false;
        bool baseNameInTitle = true; // "Error loading image %1:" (true) or "Error loading image: %1"
        bool showLoadLog = false;    // a non-empty load log after success is shown as a notice
    };
    ReadOptions readOptions;
    LoadOptions loadOptions;

    // ---- steps of the reader; each reports through displayMessage
    // Reads "samples", "bands" and "lines"; false after the message of the first missing field. The header text
    // and path are handed back for the format's further fields.
    bool readGeometry(const QString &dataDir, QString *headerText, QString *headerPath);
    // "Wavelength" with the band count (band indices when missing, unless required). False only for a required
    // list that is missing. *found tells whether the list was read.
    bool readWavelengths(const QString &headerText, const QString &headerPath, bool required, bool *found = nullptr);
    void readDefaultBands(const QString &headerText, DefaultBands mode);
    void repairLastWavelength();
    void reportImage();

    // ---- steps of the loader
    // The cube of the whole scan, owned by the caller, or null after a message.
    VexaSpectralCube *loadUncropped(const QString &dataDir);
};
