/*
 * Adapts the shared ENVI reading through option values alone; no step of it is overridden here.
 */
#include "images/VexaImageSiliosENVI.h"

#include "images/VexaFormatRegistry.h"

VexaImageSiliosENVI::VexaImageSiliosENVI(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatSiliosENVI, name, parent)
{
    readOptions.repairLastWavelength = true;
    loadOptions.dataSuffix = QStringLiteral(".bin");
    loadOptions.searchDataFile = true;
}
