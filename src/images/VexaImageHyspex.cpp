#include "images/VexaImageHyspex.h"

#include "images/VexaImageEnviFamily.h"

VexaImageHyspex::VexaImageHyspex(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = 2;
}

int VexaImageHyspex::loadMetaData(const QString &dataDir)
{
    VexaEnviReadOptions o;
    o.wavelengthsRequired = true;
    return VexaEnviFamily::readHeader(this, dataDir, o);
}

QString VexaImageHyspex::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

VexaSpectralCube *VexaImageHyspex::loadCube(const QString &dataDir)
{
    VexaEnviLoadOptions o;
    o.baseNameInTitle = false;
    return VexaEnviFamily::loadCube(this, dataDir, o);
}

QImage VexaImageHyspex::loadPreviewImage(const QString &dataDir)
{
    const QString path = pathInDataDir(dataDir, QStringLiteral(".jpg"));
    QImage picture = path.isEmpty() ? QImage() : QImage(path);
    if (picture.isNull() || !cropped || picture.size() == QSize(previewWidth, previewHeight))
        return picture;
    return picture.copy(cropX, cropY, cropWidth, cropHeight);
}
