/*
 * Presets the shared ENVI loader for ".cue" data and leaves the header's default bands unread.
 */
#include "images/VexaImageCubertENVI.h"

#include "images/VexaFormatRegistry.h"

VexaImageCubertENVI::VexaImageCubertENVI(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatCubertENVI, name, parent)
{
    readOptions.defaultBands = NoDefaultBands;
    loadOptions.dataSuffix = QStringLiteral(".cue");
}
