#include "images/VexaImageSpecImIQ.h"

#include "images/VexaImageEnviFamily.h"

VexaImageSpecImIQ::VexaImageSpecImIQ(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 7;
}

int VexaImageSpecImIQ::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    o.readMaxValue = true;
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageSpecImIQ::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageSpecImIQ::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".dat");
    o.baseNameInTitle = false;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
