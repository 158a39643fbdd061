#include "images/VexaImageIMEC.h"

#include "images/VexaImageEnviFamily.h"

VexaImageIMEC::VexaImageIMEC(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 3;
}

int VexaImageIMEC::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    // the common reader as it stands
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageIMEC::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageIMEC::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.dataSuffix = QStringLiteral(".raw");
    o.searchDataFile = true;
    o.showLoadLog = true;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}
