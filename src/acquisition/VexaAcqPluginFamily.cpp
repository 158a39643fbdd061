/*
 * Keeps one table row per camera plug-in family and derives from it the exports a plug-in must
 * offer. Entry groups are bit masks over the indices of VexaAcqPluginApi::Entry, and a row
 * combines the groups its family needs. get() uses the enum value as the row index, while
 * requiredExports() walks the entry numbers and tests the row's mask.
 */
#include "acquisition/VexaAcqPluginFamily.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <QStringList>

namespace {

// Sets the bits first to last, both included: range(19, 20) gives 0x180000. The 64-bit one
// matters, because entry numbers reach 41 and a 32-bit shift could not hold them.
constexpr uint64_t range(int first, int last)
{
    uint64_t mask = 0;
    for (int i = first; i <= last; ++i)
        mask |= uint64_t(1) << i;
    return mask;
}
constexpr uint64_t bit(int i)
{
    return uint64_t(1) << i;
}

// Device and frame description, streaming, exposure and frame rate, and commands: every family needs them.
constexpr uint64_t core = range(5, 18) | range(21, 27) | bit(38);
constexpr uint64_t wavelength = range(19, 20);
constexpr uint64_t features = range(28, 37);
constexpr uint64_t stringFeatures = range(34, 35);
constexpr uint64_t resampling = range(39, 41);

} // namespace

QStringList VexaAcqPluginFamily::requiredExports() const
{
    // Entries 0 and 2 to 4 are added whatever the mask says, since the masks start at bit 5. A
    // family with core alone gets 4 + 22 = 26 names.
    QStringList names;
    for (int i = 0; i < VexaAcqPluginApi::EntryCount; ++i)
        if (i == VexaAcqPluginApi::GetAPIVersion ||
            (i >= VexaAcqPluginApi::GetErrorCode && i <= VexaAcqPluginApi::Init) || needs(i))
            names << QString::fromLatin1(VexaAcqPluginApi::exportName(i));
    return names;
}

const QVector<VexaAcqPluginFamily> &VexaAcqPluginFamily::all()
{
    using F = VexaAcqFamily;
    // Rows must stay in the order of VexaAcqFamily, because get() indexes with the enum value and
    // does not compare id.
    static const QVector<VexaAcqPluginFamily> families = {
        {F::Avaldata, "avaldata", {17}, core | wavelength | features, 1, NoStep},
        {F::Vimba, "vimba", {18}, core | wavelength | features, 1, NoStep},
        {F::Pylon, "pylon", {19}, core | wavelength | features, 1, NoStep},
        {F::Cubert, "cubert", {0}, core, 4, ErrorRecheck},
        {F::Ebus, "ebus", {3, 6, 8, 10, 16}, core | wavelength | features | resampling, 13, NoStep},
        {F::FileReader, "filereader", {14}, core | wavelength | resampling, 7, NoStep},
        {F::FileReaderSnapshot, "filereader", {15}, core | wavelength, 7, NoStep},
        {F::Unispectral, "unispectral", {7}, core, 0, NoStep},
        {F::Haip, "haip", {12}, core, 0, NoStep},
        {F::Silios, "silios", {13}, core, 0, NoStep},
        {F::Hyperspec, "hyperspec", {11}, core | wavelength | features | resampling, 5, NoStep},
        {F::Imec, "imec", {1}, core | stringFeatures, 0, LoggerCommand},
        {F::Snapscan, "snapscan", {2}, core | wavelength | stringFeatures, 1, LoggerCommand},
        {F::Photonfocus, "photonfocus", {20, 21}, core | wavelength | features | resampling, 4, NoStep},
        {F::Resonon, "resonon", {4}, core | features, 0, NoStep},
        {F::Specsensor, "specsensor", {5}, core | range(28, 35), 0, NoStep},
        {F::Ximea, "ximea", {9}, core | wavelength | resampling, 12, NoStep},
    };
    return families;
}

const VexaAcqPluginFamily &VexaAcqPluginFamily::get(VexaAcqFamily id)
{
    return all()[int(id)];
}
