/*
 * Maps the numeric format id of a project to its image class and internal name through one
 * constant table. A row's position is its id minus one, which a compile-time check enforces, so
 * finding a format is a range test and an index. The public functions fetch their row through
 * entry() and treat a null row as an unknown format, except the lookup from settings text, which
 * walks the table. Nothing here changes at run time, so calls may come in any order.
 */
#include "images/VexaFormatRegistry.h"

#include "images/VexaImageAgrowing.h"
#include "images/VexaImageCorning.h"
#include "images/VexaImageCubert.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaImageCubertENVI.h"
#include "images/VexaImageCubertTiff.h"
#include "images/VexaImageENVI.h"
#include "images/VexaImageHeadwall.h"
#include "images/VexaImageHyspex.h"
#include "images/VexaImageIMEC.h"
#include "images/VexaImageInnoScan.h"
#include "images/VexaImageMatlab.h"
#include "images/VexaImageResonon.h"
#include "images/VexaImageSENOP.h"
#include "images/VexaImageSilios.h"
#include "images/VexaImageSiliosENVI.h"
#include "images/VexaImageSpecImIQ.h"
#include "images/VexaImageSpecim.h"
#include "images/VexaImageSpectrocam.h"
#include "images/VexaImageTiffStack.h"
#include "images/VexaImageUnispectral.h"
#include "images/VexaImageVantelor.h"

#include <iterator>

namespace {

using Factory = VexaImage *(*)(const QString &name);

// The address of a constructor cannot be taken, so each class gets this wrapper to fit the one
// Factory pointer type. Image must derive from VexaImage and accept a QString; the caller receives
// the new object.
template <typename Image> VexaImage *create(const QString &name)
{
    return new Image(name);
}

// Bits that combine: the Spectrocam row holds Folders | NotInSettings, which is 3, so test them
// with & and not with ==.
enum FormatFlags : unsigned {
    NoFlags = 0,
    Folders = 1,      // images are folders of files, not files
    NotInSettings = 2 // the window keeps no "projectType" for the format
};

struct FormatEntry {
    VexaFormatId id;
    const char *name;
    unsigned flags;
    Factory factory; // null while this build cannot read the format
};

// One row per format id, in id order.
constexpr FormatEntry kFormats[] = {
    {VexaFormatSpecim, "SpecIm", Folders, create<VexaImageSpecim>},
    {VexaFormatHyspex, "Hyspex", NoFlags, create<VexaImageHyspex>},
    {VexaFormatIMEC, "IMEC", NoFlags, create<VexaImageIMEC>},
    {VexaFormatCubert, "Cubert", NoFlags, create<VexaImageCubert>},
    {VexaFormatMatlab, "Matlab", NoFlags, create<VexaImageMatlab>},
    {VexaFormatTiffStack, "TiffStack", Folders, create<VexaImageTiffStack>},
    {VexaFormatSpecImIQ, "SpecImIQ", NoFlags, create<VexaImageSpecImIQ>},
    {VexaFormatSenop, "Senop", NoFlags, create<VexaImageSENOP>},
    {VexaFormatCubertENVI, "CubertENVI", NoFlags, create<VexaImageCubertENVI>},
    {VexaFormatHeadwall, "Headwall", NoFlags, create<VexaImageHeadwall>},
    {VexaFormatCubertTIFF, "CubertTIFF", NoFlags, create<VexaImageCubertTiff>},
    {VexaFormatSpectrocam, "Spectrocam", Folders | NotInSettings, create<VexaImageSpectrocam>},
    {VexaFormatCorning, "CORNING", NotInSettings, create<VexaImageCorning>},
    {VexaFormatENVI, "ENVI", NoFlags, create<VexaImageENVI>},
    {VexaFormatSilios, "Silios", NoFlags, create<VexaImageSilios>},
    {VexaFormatInnospec, "Inno-spec", NoFlags, create<VexaImageInnospec>},
    {VexaFormatResonon, "Resonon", NoFlags, create<VexaImageResonon>},
    {VexaFormatUnispectral, "Unispectral", NoFlags, create<VexaImageUnispectral>},
    {VexaFormatVantelor, "Vantelor", NoFlags, create<VexaImageVantelor>},
    {VexaFormatCubertCU3, "CubertCU3", NoFlags, create<VexaImageCubertCU3>},
    {VexaFormatSiliosENVI, "SiliosENVI", NoFlags, create<VexaImageSiliosENVI>},
    {VexaFormatAgrowing, "Agrowing", NoFlags, create<VexaImageAgrowing>},
};

// Row i must hold id i + 1; the size test then catches rows missing at the end, which the loop
// alone would not see. A format added at the end also needs the last id changed here and in
// entry().
constexpr bool inIdOrder()
{
    for (size_t i = 0; i < std::size(kFormats); ++i)
        if (kFormats[i].id != int(i) + VexaFormatSpecim)
            return false;
    return std::size(kFormats) == size_t(VexaFormatAgrowing);
}
static_assert(inIdOrder(), "the format table is looked up by id and holds every id once");

// Ids 1 to 22 map to rows 0 to 21, so 12 gives kFormats[11]. The range test also stops 0, the
// result for an unknown settings text, from indexing before the table.
const FormatEntry *entry(int formatId)
{
    if (formatId < VexaFormatSpecim || formatId > VexaFormatAgrowing)
        return nullptr;
    return &kFormats[formatId - VexaFormatSpecim];
}

} // namespace

QString vexaFormatSettingsName(int formatId)
{
    const FormatEntry *e = entry(formatId);
    return e && !(e->flags & NotInSettings) ? QString::fromLatin1(e->name) : QString();
}

int vexaFormatIdFromSettingsName(const QString &name)
{
    // Rows kept out of the settings are skipped, so "CORNING" gives 0 although formatName(13)
    // returns that very text.
    for (const FormatEntry &e : kFormats)
        if (!(e.flags & NotInSettings) && name == QLatin1String(e.name))
            return e.id;
    return 0;
}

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

// Answers from the factory pointer alone, without constructing an image.
bool VexaFormatRegistry::hasImageClass(int formatId)
{
    const FormatEntry *e = entry(formatId);
    return e && e->factory;
}

bool VexaFormatRegistry::imagesAreDirectories(int formatId)
{
    const FormatEntry *e = entry(formatId);
    return e && (e->flags & Folders);
}
