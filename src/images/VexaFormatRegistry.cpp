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

#include <iterator>

namespace {

using Factory = VexaImage *(*)(const QString &name);

template <typename Image> VexaImage *create(const QString &name)
{
    return new Image(name);
}

struct FormatEntry {
    VexaFormatId id;
    const char *name;
    bool directories; // images are folders of files, not files
    Factory factory;  // null while this build cannot read the format
};

// One row per format id, in id order.
constexpr FormatEntry kFormats[] = {
    {VexaFormatSpecim, "SpecIm", true, nullptr},
    {VexaFormatHyspex, "Hyspex", false, create<VexaImageHyspex>},
    {VexaFormatIMEC, "IMEC", false, create<VexaImageIMEC>},
    {VexaFormatCubert, "Cubert", false, nullptr},
    {VexaFormatMatlab, "Matlab", false, nullptr},
    {VexaFormatTiffStack, "TiffStack", true, nullptr},
    {VexaFormatSpecImIQ, "SpecImIQ", false, create<VexaImageSpecImIQ>},
    {VexaFormatSenop, "Senop", false, create<VexaImageSENOP>},
    {VexaFormatCubertENVI, "CubertENVI", false, create<VexaImageCubertENVI>},
    {VexaFormatHeadwall, "Headwall", false, nullptr},
    {VexaFormatCubertTIFF, "CubertTIFF", false, nullptr},
    {VexaFormatSpectrocam, "Spectrocam", true, nullptr},
    {VexaFormatCorning, "CORNING", false, create<VexaImageCorning>},
    {VexaFormatENVI, "ENVI", false, create<VexaImageENVI>},
    {VexaFormatSilios, "Silios", false, nullptr},
    {VexaFormatInnospec, "Inno-spec", false, nullptr},
    {VexaFormatResonon, "Resonon", false, nullptr},
    {VexaFormatUnispectral, "Unispectral", false, create<VexaImageUnispectral>},
    {VexaFormatVantelor, "Vantelor", false, nullptr},
    {VexaFormatCubertCU3, "CubertCU3", false, nullptr},
    {VexaFormatSiliosENVI, "SiliosENVI", false, create<VexaImageSiliosENVI>},
    {VexaFormatAgrowing, "Agrowing", false, nullptr},
};

constexpr bool inIdOrder()
{
    for (size_t i = 0; i < std::size(kFormats); ++i)
        if (kFormats[i].id != int(i) + VexaFormatSpecim)
            return false;
    return std::size(kFormats) == size_t(VexaFormatAgrowing);
}
static_assert(inIdOrder(), "the format table is looked up by id and holds every id once");

const FormatEntry *entry(int formatId)
{
    if (formatId < VexaFormatSpecim || formatId > VexaFormatAgrowing)
        return nullptr;
    return &kFormats[formatId - VexaFormatSpecim];
}

} // namespace

QString VexaFormatRegistry::formatName(int formatId)
{
    const FormatEntry *e = entry(formatId);
    return e ? QString::fromLatin1(e->name) : QString();
}

VexaImage *VexaFormatRegistry::createImage(int formatId, const QString &name)
{
    const FormatEntry *e = entry(formatId);
    return e && e->factory ? e->factory(name) : nullptr;
}

bool VexaFormatRegistry::hasImageClass(int formatId)
{
    const FormatEntry *e = entry(formatId);
    return e && e->factory;
}

bool VexaFormatRegistry::imagesAreDirectories(int formatId)
{
    const FormatEntry *e = entry(formatId);
    return e && e->directories;
}
