#include "images/VexaImageResonon.h"

#include "images/VexaFormatRegistry.h"

VexaImageResonon::VexaImageResonon(const QString &name, QObject *parent)
    : VexaImageStoredReferences(VexaFormatResonon, name, parent)
{
}

bool VexaImageResonon::isReferenceScan(const QString &) const
{
    return baseName.startsWith(QLatin1String("Dark Correction")) ||
           baseName.startsWith(QLatin1String("Response Correction"));
}

int VexaImageResonon::loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath)
{
    // The white text says "Response correction" although the file is "Response Correction.bil": users search
    // their logs for the words the maker's tools print.
    return correctWithNamedPair(
        cube, scanPath, QStringLiteral("Response Correction.bil"), QStringLiteral("Dark Correction.bil"),
        QStringLiteral("White reference file 'Response correction.bil.hdr' not present (got '%1')"),
        QStringLiteral("Dark reference file 'Dark Correction.bil.hdr' not present (got '%1')"));
}
