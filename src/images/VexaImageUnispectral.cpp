/*
 * Configures the inherited ENVI loading through its option values alone; no method is overridden,
 * so the reading logic stays shared.
 */
#include "images/VexaImageUnispectral.h"

#include "images/VexaFormatRegistry.h"

VexaImageUnispectral::VexaImageUnispectral(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatUnispectral, name, parent)
{
    readOptions.defaultBands = DefaultBandsExactlyThree;
    loadOptions.dataSuffix = QStringLiteral(".raw");
    loadOptions.showLoadLog = true;
}
