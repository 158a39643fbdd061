#include "images/VexaImageUnispectral.h"

#include "images/VexaImageEnviFamily.h"

VexaImageUnispectral::VexaImageUnispectral(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 18;
}

int VexaImageUnispectral::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    o.defaultBands = VexaEnviReadOptions::DefaultBandsExactlyThree;
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageUnispectral::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageUnispectral::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".raw");
    o.showLoadLog = true;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
