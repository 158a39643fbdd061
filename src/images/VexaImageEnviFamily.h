#pragma once
// The header reader and cube loader shared by the image formats that are plain ENVI pairs (a text header named
// after the image plus a binary data file beside it). The formats differ only in the options below; each format
// class calls these with its own options so that the common steps and messages exist once.

#include <QString>

class VexaImage;
class VexaSpectralCube;

struct VexaEnviReadOptions {
    enum DefaultBands { NoDefaultBands, DefaultBandsFirstThree, DefaultBandsExactlyThree };
    bool wavelengthsRequired = false; // a missing "Wavelength" list fails the reader
    DefaultBands defaultBands = DefaultBandsFirstThree;
    bool readMaxValue = false;       // "max value" gives the image's maxValue
    bool repairLastWavelength = false; // a trailing 0 wavelength is extrapolated from the two before it
};

struct VexaEnviLoadOptions {
    QString dataSuffix;        // empty: the data file is the base path itself
    bool searchDataFile = false;
    bool baseNameInTitle = true; // "Error loading image %1:" (true) or "Error loading image: %1"
    bool showLoadLog = false;    // a non-empty load log after success is shown as a notice
};

// Steps of the common header reader; each reports through the image's displayMessage.
namespace VexaEnviFamily {

// Reads "samples", "bands" and "lines" into the image; false after the message of the first missing field. The
// header text and path are handed back for the format's further fields.
bool readGeometry(VexaImage *image, const QString &dataDir, QString *headerText, QString *headerPath);
// "Wavelength" with the band count into the image (band indices when missing, unless required). False only for
// a required list that is missing. *found tells whether the list was read.
bool readWavelengths(VexaImage *image, const QString &headerText, const QString &headerPath, bool required,
                     bool *found = nullptr);
void readDefaultBands(VexaImage *image, const QString &headerText, VexaEnviReadOptions::DefaultBands mode);
void repairLastWavelength(VexaImage *image);
void reportImage(VexaImage *image);

// The whole common reader: 0, or -1 after a message.
int readHeader(VexaImage *image, const QString &dataDir, const VexaEnviReadOptions &options);
// The common loader up to and excluding the crop: a new cube owned by the caller, or null after a message.
VexaSpectralCube *loadUncropped(VexaImage *image, const QString &dataDir, const VexaEnviLoadOptions &options);
// Cuts a cube of the uncropped scan to the image's crop rectangle; false (after a message) when the rectangle
// does not lie inside the cube.
bool cropToImage(VexaImage *image, VexaSpectralCube *cube);
// loadUncropped followed by cropToImage.
VexaSpectralCube *loadCube(VexaImage *image, const QString &dataDir, const VexaEnviLoadOptions &options);

} // namespace VexaEnviFamily
