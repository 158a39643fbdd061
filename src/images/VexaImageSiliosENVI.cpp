#include "images/VexaImageSiliosENVI.h"

#include "images/VexaImageEnviFamily.h"

VexaImageSiliosENVI::VexaImageSiliosENVI(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 21;
}

int VexaImageSiliosENVI::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    o.repairLastWavelength = true;
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageSiliosENVI::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageSiliosENVI::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".bin");
    o.searchDataFile = true;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
