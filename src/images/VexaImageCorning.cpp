/*
 * Presets the shared ENVI loader for ".hsi" data files and turns on the load-log notice.
 */
#include "images/VexaImageCorning.h"

#include "images/VexaFormatRegistry.h"

VexaImageCorning::VexaImageCorning(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatCorning, name, parent)
{
    loadOptions.dataSuffix = QStringLiteral(".hsi");
    loadOptions.showLoadLog = true;
}
