// The project's side of the spectral indices: lookups in its parallel lists of algorithms and names, the naming
// of new algorithms and the colour table the visualisation images are drawn with.
#include "images/VexaImage.h"
#include "project/VexaProject.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"

#include <QRegularExpression>

// Returns -1 and leaves the table alone when there is no map or the size is not 256. The four
// special entries are set last, over whatever the map and the alpha loop put there.
int VexaProject::fillVisColorTable(VexaColorMap *map, QVector<QRgb> &table) const
{
    if (!map || table.size() != 256)
        return -1;
    map->colorTable(table, 3, 254);
    for (QRgb &c : table)
        c = qRgba(qRed(c), qGreen(c), qBlue(c), foregroundAlpha);
    auto withAlpha = [](const QColor &colour, int alpha) {
        return qRgba(colour.red(), colour.green(), colour.blue(), alpha);
    };
    // Index 0 alone carries backgroundAlpha, so it has to follow the loop, which would reset it to
    // foregroundAlpha.
    table[0] = withAlpha(backgroundColor, backgroundAlpha);
    table[1] = withAlpha(invalidColor, foregroundAlpha);
    table[2] = withAlpha(belowRangeColor, foregroundAlpha);
    table[255] = withAlpha(aboveRangeColor, foregroundAlpha);
    return 0;
}

VexaVisAlg *VexaProject::visAlg(int index) const
{
    return visAlgs && index >= 0 && index < visAlgs->size() ? visAlgs->at(index) : nullptr;
}

QString VexaProject::visAlgName(int index) const
{
    return index >= 0 && index < visAlgNames.size() ? visAlgNames.at(index) : QString();
}

// Leaves both outputs as they were when the image or its wavelengths are missing, so callers must
// preset them. Either pointer may be null.
void VexaProject::imageWavelengthRange(int imageIndex, int *first, int *last) const
{
    if (imageIndex < 0 || imageIndex >= images.size())
        return;
    const VexaImage *image = images.at(imageIndex);
    if (!image || !image->wavelengths || image->wavelengths->isEmpty())
        return;
    // The conversion drops the fraction: 399.9 becomes 399.
    if (first)
        *first = int(image->wavelengths->first());
    if (last)
        *last = int(image->wavelengths->last());
}

// Takes one more than the largest number after a leading F, so gaps stay unfilled: "F2:a" and
// "F7:b" give "F8:", and no names give "F1:".
QString VexaProject::newVisAlgName() const
{
    static const QRegularExpression numbered(QStringLiteral("^F(\\d+)"));
    qlonglong largest = 0;
    for (const QString &name : visAlgNames) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const qlonglong n = m.captured(1).toLongLong(&ok);
        // Digits too long for 64 bits leave ok false and are passed over.
        if (ok && n > largest)
            largest = n;
    }
    return QStringLiteral("F%1:").arg(largest + 1);
}
