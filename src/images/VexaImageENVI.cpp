/*
 * Presets the shared ENVI steps: ".raw" data with searching enabled, and default bands only from a
 * list of three.
 */
#include "images/VexaImageENVI.h"

#include "images/VexaFormatRegistry.h"

VexaImageENVI::VexaImageENVI(const QString &name, QObject *parent) : VexaImageEnviFamily(VexaFormatENVI, name, parent)
{
    readOptions.defaultBands = DefaultBandsExactlyThree;
    loadOptions.dataSuffix = QStringLiteral(".raw");
    loadOptions.searchDataFile = true;
}
