/*
 * Makes the wavelength list mandatory and keeps the data suffix empty.
 */
#include "images/VexaImageHyspex.h"

#include "images/VexaFormatRegistry.h"

VexaImageHyspex::VexaImageHyspex(const QString &name, QObject *parent)
    : VexaImageEnviFamily(VexaFormatHyspex, name, parent)
{
    readOptions.wavelengthsRequired = true;
    loadOptions.baseNameInTitle = false;
}

QImage VexaImageHyspex::loadPreviewImage(const QString &dataDir)
{
    const QString path = pathInDataDir(dataDir, QStringLiteral(".jpg"));
    QImage picture = path.isEmpty() ? QImage() : QImage(path);
    // A picture that already has the preview size is returned whole; otherwise, if a crop is set,
    // its rectangle is cut out.
    if (picture.isNull() || !cropped || picture.size() == QSize(previewWidth, previewHeight))
        return picture;
    return picture.copy(cropX, cropY, cropWidth, cropHeight);
}
