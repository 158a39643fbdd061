/*
 * Tells the inherited folder loading how the pictures of a TIFF stack are named and how large they
 * are. A band is described twice, as a file wildcard and as an anchored expression, so both must
 * change together. The size comes from the tags of one picture.
 */
#include "images/VexaImageTiffStack.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaTiffFile.h"

#include <climits>

VexaImageTiffStack::VexaImageTiffStack(const QString &name, QObject *parent)
    : VexaImageBandFolder(VexaFormatTiffStack, name, parent)
{
}

QString VexaImageTiffStack::bandPattern(const QString &folderName, int band) const
{
    // Folder "leaf" and band 7 give "leaf_ch_0007_w_*.tif*".
    return QStringLiteral("%1_ch_%2_w_*.tif*").arg(folderName).arg(band, 4, 10, QLatin1Char('0'));
}

QRegularExpression VexaImageTiffStack::bandExpression(const QString &folderName, int band) const
{
    // The folder name is escaped so that a dot or bracket in it matches only itself.
    return QRegularExpression(QStringLiteral("^%1_ch_%2_w_.*\\.tif.*$")
                                  .arg(QRegularExpression::escape(folderName))
                                  .arg(band, 4, 10, QLatin1Char('0')),
                              QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression &VexaImageTiffStack::wavelengthExpression() const
{
    static const QRegularExpression re(QStringLiteral("_(\\d+).tif$"), QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool VexaImageTiffStack::readBandSize(const QString &path)
{
    // The size comes from the picture's tags; a picture that cannot be read leaves an empty size, and the
    // cube loading then refuses the scan.
    VexaTiffFile tiff(path);
    if (!tiff.isOpen() || tiff.width() == 0 || tiff.length() == 0 || !tiff.stripsHoldPicture()) {
        emit displayMessage(QStringLiteral("Cannot load band image %1").arg(path));
        width = height = 0;
        return true;
    }
    // The tags are unsigned 32-bit, so the clamp keeps a huge value from turning negative.
    width = int(qMin<quint32>(tiff.width(), INT_MAX));
    height = int(qMin<quint32>(tiff.length(), INT_MAX));
    return true;
}
