#pragma once
// The registry of image formats: every project holds images of one format, named by its format id, and the id
// alone chooses the image class (the format is never guessed from a file).

#include <QString>

class VexaImage;

enum VexaFormatId : int {
    VexaFormatSpecim = 1,
    VexaFormatHyspex = 2,
    VexaFormatIMEC = 3,
    VexaFormatCubert = 4,
    VexaFormatMatlab = 5,
    VexaFormatTiffStack = 6,
    VexaFormatSpecImIQ = 7,
    VexaFormatSenop = 8,
    VexaFormatCubertENVI = 9,
    VexaFormatHeadwall = 10,
    VexaFormatCubertTIFF = 11,
    VexaFormatSpectrocam = 12,
    VexaFormatCorning = 13,
    VexaFormatENVI = 14,
    VexaFormatSilios = 15,
    VexaFormatInnospec = 16,
    VexaFormatResonon = 17,
    VexaFormatUnispectral = 18,
    VexaFormatVantelor = 19,
    VexaFormatCubertCU3 = 20,
    VexaFormatSiliosENVI = 21,
    VexaFormatAgrowing = 22
};

// The text of the settings' "projectType" for a format id: the internal name, but nothing for 12 and 13 (the
// window stores no type for them) and for ids outside 1 to 22.
QString vexaFormatSettingsName(int formatId);
// The format id whose settings text is name (exact case); 0 for an empty name or one that names no format.
int vexaFormatIdFromSettingsName(const QString &name);

class VexaFormatRegistry {
public:
    // The internal name of a format id ("SpecIm" ... "Agrowing"); empty for ids outside 1 to 22.
    static QString formatName(int formatId);
    // A new image of the id's class with baseName name, without parent; null for an id without a class.
    static VexaImage *createImage(int formatId, const QString &name);
    // True when createImage has a class for the id.
    static bool hasImageClass(int formatId);
    // True for the formats whose images are folders of files (1, 6 and 12).
    static bool imagesAreDirectories(int formatId);
};
