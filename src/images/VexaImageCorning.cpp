#include "images/VexaImageCorning.h"

#include "images/VexaImageEnviFamily.h"

VexaImageCorning::VexaImageCorning(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 13;
}

int VexaImageCorning::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    // the common reader as it stands
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageCorning::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageCorning::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".hsi");
    o.showLoadLog = true;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
