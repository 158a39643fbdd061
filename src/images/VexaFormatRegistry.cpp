#include "images/VexaFormatRegistry.h"

#include "images/VexaImageCorning.h"
#include "images/VexaImageCubertENVI.h"
#include "images/VexaImageENVI.h"
#include "images/VexaImageHyspex.h"
#include "images/VexaImageIMEC.h"
#include "images/VexaImageSENOP.h"
#include "images/VexaImageSiliosENVI.h"
#include "images/VexaImageSpecImIQ.h"
#include "images/VexaImageUnispectral.h"

QString VexaFormatRegistry::formatName(int formatId)
{
    static const char *const names[] = {"",           "SpecIm",     "Hyspex",   "IMEC",        "Cubert",
                                        "Matlab",     "TiffStack",  "SpecImIQ", "Senop",       "CubertENVI",
                                        "Headwall",   "CubertTIFF", "Spectrocam", "CORNING",   "ENVI",
                                        "Silios",     "Inno-spec",  "Resonon",  "Unispectral", "Vantelor",
                                        "CubertCU3",  "SiliosENVI", "Agrowing"};
    if (formatId < 1 || formatId > 22)
        return QString();
    return QString::fromLatin1(names[formatId]);
}

VexaImage *VexaFormatRegistry::createImage(int formatId, const QString &name)
{
    switch (formatId) {
    case VexaFormatHyspex: return new VexaImageHyspex(name);
    case VexaFormatIMEC: return new VexaImageIMEC(name);
    case VexaFormatSpecImIQ: return new VexaImageSpecImIQ(name);
    case VexaFormatSenop: return new VexaImageSENOP(name);
    case VexaFormatCubertENVI: return new VexaImageCubertENVI(name);
    case VexaFormatCorning: return new VexaImageCorning(name);
    case VexaFormatENVI: return new VexaImageENVI(name);
    case VexaFormatUnispectral: return new VexaImageUnispectral(name);
    case VexaFormatSiliosENVI: return new VexaImageSiliosENVI(name);
    default: return nullptr;
    }
}

bool VexaFormatRegistry::hasImageClass(int formatId)
{
    switch (formatId) {
    case VexaFormatHyspex:
    case VexaFormatIMEC:
    case VexaFormatSpecImIQ:
    case VexaFormatSenop:
    case VexaFormatCubertENVI:
    case VexaFormatCorning:
    case VexaFormatENVI:
    case VexaFormatUnispectral:
    case VexaFormatSiliosENVI:
        return true;
    default:
        return false;
    }
}

bool VexaFormatRegistry::imagesAreDirectories(int formatId)
{
    return formatId == VexaFormatSpecim || formatId == VexaFormatTiffStack || formatId == VexaFormatSpectrocam;
}
