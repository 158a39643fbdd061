#include "images/VexaImageCubertENVI.h"

#include "images/VexaImageEnviFamily.h"

VexaImageCubertENVI::VexaImageCubertENVI(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 9;
}

int VexaImageCubertENVI::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    o.defaultBands = VexaEnviReadOptions::NoDefaultBands;
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageCubertENVI::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageCubertENVI::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".cue");
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
