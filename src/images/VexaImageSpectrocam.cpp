/*
 * Supplies what is particular to Spectrocam folders: how a file name carries band number and
 * wavelength, and how the image size is read from a band picture. The file pattern and the regular
 * expression describe the same names and must be changed together.
 */
#include "images/VexaImageSpectrocam.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaTiffFile.h"

#include <climits>

VexaImageSpectrocam::VexaImageSpectrocam(const QString &name, QObject *parent)
    : VexaImageBandFolder(VexaFormatSpectrocam, name, parent)
{
}

// Band 1 gives "*_F1_*.tif*"; the underscore after the number keeps "_F12_" out.
QString VexaImageSpectrocam::bandPattern(const QString &, int band) const
{
    return QStringLiteral("*_F%1_*.tif*").arg(band);
}

QRegularExpression VexaImageSpectrocam::bandExpression(const QString &, int band) const
{
    return QRegularExpression(QStringLiteral("^.*_F%1_.*\\.tif.*$").arg(band),
                              QRegularExpression::CaseInsensitiveOption);
}

// Group 1 is the wavelength: "a_F3_550_b.tif" gives 550.
const QRegularExpression &VexaImageSpectrocam::wavelengthExpression() const
{
    static const QRegularExpression re(QStringLiteral("_F\\d+_(\\d+)_.*\\.ti[f]+$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool VexaImageSpectrocam::readBandSize(const QString &path)
{
    VexaTiffFile tiff(path);
    if (!tiff.isOpen()) {
        emit displayMessage(QStringLiteral("Cannot open band image: %1").arg(path));
        return false;
    }
    // The cube is sized from the first band, so a picture its strips cannot hold is refused before that.
    if (tiff.width() == 0 || tiff.length() == 0 || tiff.samplesPerPixel() == 0 || !tiff.stripsHoldPicture()) {
        emit displayMessage(QStringLiteral("Cannot retrieve geometry info from band image: %1").arg(path));
        return false;
    }
    // The TIFF sizes are unsigned; without the limit a value above INT_MAX could turn negative in
    // the cast.
    width = int(qMin<quint32>(tiff.width(), INT_MAX));
    height = int(qMin<quint32>(tiff.length(), INT_MAX));
    return true;
}
