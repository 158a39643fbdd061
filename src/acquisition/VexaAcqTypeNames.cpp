/*
 * Turns a source name into its camera type number by lookup in a fixed table, where several names
 * may share one number and the route after "via" may change it.
 */
#include "acquisition/VexaAcqTypeNames.h"

#include <QHash>

int vexaCameraTypeOfSourceName(const QString &text)
{
    // Built on the first call and kept for later ones. No name maps to 16, so that number is not
    // returned for any text.
    static const QHash<QString, int> types = {
        {QStringLiteral("Cubert"), 0},
        {QStringLiteral("Imec Mosaic"), 1},
        {QStringLiteral("Imec Snapscan"), 2},
        {QStringLiteral("Inno-spec RedEye"), 3},
        {QStringLiteral("Inno-spec RedEye via eBUS"), 3},
        {QStringLiteral("Resonon"), 4},
        {QStringLiteral("Resonon via Resonon"), 4},
        {QStringLiteral("Specim FX"), 5},
        {QStringLiteral("Specim FX via SpecSensor"), 5},
        {QStringLiteral("Specim FX via eBUS"), 6},
        {QStringLiteral("Unispectral"), 7},
        {QStringLiteral("Headwall MV.X"), 8},
        {QStringLiteral("Headwall MV.C VNIR"), 9},
        {QStringLiteral("Headwall MV.C NIR"), 10},
        {QStringLiteral("Headwall MV.C NIR via eBUS"), 10},
        {QStringLiteral("Headwall HyperspecIII"), 11},
        {QStringLiteral("HAIP BlackIndustry"), 12},
        {QStringLiteral("Silios"), 13},
        {QStringLiteral("File Reader (Line Scan)"), 14},
        {QStringLiteral("File Reader (Snapshot)"), 15},
        {QStringLiteral("Avaldata"), 17},
        {QStringLiteral("Resonon via Vimba"), 18},
        {QStringLiteral("Resonon via Pylon"), 19},
        {QStringLiteral("Headwall MV.C NIR via Photonfocus"), 20},
        {QStringLiteral("Inno-spec RedEye via Photonfocus"), 21},
    };
    // The match is exact, case and spaces included: "File Reader (Snapshot)" gives 15, "File
    // reader (snapshot)" gives -1, a value no entry uses.
    return types.value(text, -1);
}
