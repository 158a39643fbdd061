/*
 * Presets the shared ENVI loader for ".raw" data, with file searching and the load-log notice on.
 */
#include "images/VexaImageIMEC.h"

#include "images/VexaFormatRegistry.h"

VexaImageIMEC::VexaImageIMEC(const QString &name, QObject *parent) : VexaImageEnviFamily(VexaFormatIMEC, name, parent)
{
    loadOptions.dataSuffix = QStringLiteral(".raw");
    loadOptions.searchDataFile = true;
    loadOptions.showLoadLog = true;
}
