#include "images/VexaImageENVI.h"

#include "images/VexaImageEnviFamily.h"

VexaImageENVI::VexaImageENVI(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 14;
}

int VexaImageENVI::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    o.defaultBands = VexaEnviReadOptions::DefaultBandsExactlyThree;
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageENVI::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageENVI::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".raw");
    o.searchDataFile = true;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
