/*
 * Supplies the file names of the reference pair and leaves the correction itself to the base
 * class.
 */
#include "images/VexaImageHeadwall.h"

#include "images/VexaFormatRegistry.h"

VexaImageHeadwall::VexaImageHeadwall(const QString &name, QObject *parent)
    : VexaImageStoredReferences(VexaFormatHeadwall, name, parent)
{
}

bool VexaImageHeadwall::isReferenceScan(const QString &basePath) const
{
    // The match is case-sensitive and looks only at the end of the path, so "run2_whiteReference"
    // also counts as a reference scan.
    return basePath.endsWith(QLatin1String("whiteReference")) || basePath.endsWith(QLatin1String("darkReference"));
}

int VexaImageHeadwall::loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath)
{
    return correctWithNamedPair(cube, scanPath, QStringLiteral("whiteReference"), QStringLiteral("darkReference"),
                                QStringLiteral("White reference file 'whiteReference.hdr' not present (got '%1')"),
                                QStringLiteral("Dark reference file 'darkReference.hdr' not present (got '%1')"));
}
