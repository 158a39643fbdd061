/*
 * Turns one JPEG holding a grid of lens views into a cube whose bands are sorted by wavelength.
 * The camera layouts come from a settings file, and the size stated in the picture's frame header
 * selects one of them before anything is decoded. loadMetaData then locates each lens's view by
 * correlating it with the first lens and derives the block size that fits them all. loadCube cuts
 * its bands with the layout, origins and size left in the object, and runs loadMetaData first when
 * the layout is still empty.
 */
#include "images/VexaImageAgrowing.h"

#include "compute/VexaArray.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFourier.h"
#include "compute/VexaImageFile.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// Serves picture sizes and the lens grid alike. In a size the first number is the width, in a grid
// it is the number of rows.
const QRegularExpression &sizeExpression()
{
    static const QRegularExpression re(QStringLiteral("(\\d+)x(\\d+)"));
    return re;
}

// The digits must follow the letter directly, so "R650G550" gives two matches. Only whole numbers
// are taken: "R650.5" is read as R650.
const QRegularExpression &channelExpression()
{
    static const QRegularExpression re(QStringLiteral("([RGB])(\\d+)"));
    return re;
}

// The expressions pass digits only, so a failed conversion means a number too large for an int.
// INT_MAX then stands in for it and matches no JPEG, whose sides are 16-bit values.
int toInt(const QString &digits)
{
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : INT_MAX;
}

// The decoded picture becomes three float planes and a grey plane: 16 bytes a pixel before the bands are cut.
constexpr qint64 maxPicturePixels = qint64(1) << 26;

// The size the JPEG's frame header states, read from the markers before it without decoding anything; an
// empty size when the file is no JPEG or its frame header is missing or states no size.
QSize jpegStatedSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    // A JPEG starts with the marker FF D8; anything else is turned away before the search for
    // segments.
    const QByteArray start = file.read(2);
    if (start.size() != 2 || uchar(start[0]) != 0xFF || uchar(start[1]) != 0xD8)
        return QSize();
    // Each pass handles one marker and, if it has a segment, jumps over it. The loop ends only
    // through a return: at a frame header, at the start of the picture data, or when the file runs
    // out or is malformed.
    for (;;) {
        char c = 0;
        if (!file.getChar(&c))
            return QSize();
        if (uchar(c) != 0xFF)
            continue; // bytes between segments are not allowed, but decoders skip them
        uchar marker = 0xFF;
        // A marker may be preceded by any number of FF fill bytes; the first byte that differs is
        // its code.
        while (marker == 0xFF) {
            if (!file.getChar(&c))
                return QSize();
            marker = uchar(c);
        }
        // These codes carry no length field. Reading one here would take the following marker's
        // bytes for a length and lose the position in the file.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA)
            return QSize(); // the picture ends or its data starts before any frame header
        const QByteArray lengthBytes = file.read(2);
        if (lengthBytes.size() != 2)
            return QSize();
        // The length is big-endian and counts its own two bytes, so a value below 2 is impossible
        // and would move the later seek backwards.
        const int length = (uchar(lengthBytes[0]) << 8) | uchar(lengthBytes[1]);
        if (length < 2)
            return QSize();
        // C4, C8 and CC lie within the range of the frame headers but are not frames: they are
        // Huffman tables, a reserved code and arithmetic coding conditions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The five bytes are the sample precision, then height, then width. For 08 0B B8 0F A0
            // the height is 3000 and the width 4000. With the two length bytes this makes the
            // minimum length of 7.
            const QByteArray head = file.read(5);
            if (length < 7 || head.size() != 5)
                return QSize();
            const int h = (uchar(head[1]) << 8) | uchar(head[2]);
            const int w = (uchar(head[3]) << 8) | uchar(head[4]);
            return w > 0 && h > 0 ? QSize(w, h) : QSize();
        }
        // Two of the segment's bytes were already consumed as its length, hence the subtraction.
        // Seeking beyond the end of a file can succeed, so the new position is compared with the
        // size as well.
        if (!file.seek(file.pos() + length - 2) || file.pos() > file.size())
            return QSize();
    }
}

} // namespace

VexaImageAgrowing::VexaImageAgrowing(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatAgrowing;
}

QString VexaImageAgrowing::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".jpg"));
}

// A definition has three parts: sizes, grid, and one comma-separated channel group per lens, row
// by row. "4000x3000;1x2;R650G550,B450" gives one size, two lenses and the wavelengths 450, 550,
// 650, whose bands are lens 1 blue, lens 0 green and lens 0 red. A type enters the map only after
// all its checks, so a rejected definition leaves nothing behind.
QMap<QString, VexaAgrowingCameraType> VexaImageAgrowing::readCameraTypes(const QString &iniPath)
{
    QMap<QString, VexaAgrowingCameraType> types;
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Agrowing"));
    for (const QString &key : settings.childKeys()) {
        // The definitions hold ";", which starts a comment in an INI file, so they are quoted there and read
        // back as one text.
        const QString value = settings.value(key).toString();
        const QStringList parts = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (parts.size() != 3) {
            emit displayMessage(
                QStringLiteral("Invalid format: %1: expected 3 parts, got %2").arg(key).arg(parts.size()));
            continue;
        }
        VexaAgrowingCameraType type;
        auto sizes = sizeExpression().globalMatch(parts[0]);
        while (sizes.hasNext()) {
            const QRegularExpressionMatch m = sizes.next();
            type.sizes.append(QSize(toInt(m.captured(1)), toInt(m.captured(2))));
        }
        const QRegularExpressionMatch grid = sizeExpression().match(parts[1]);
        if (!grid.hasMatch()) {
            emit displayMessage(
                QStringLiteral("Invalid format: %1: filters as RxC, got %2").arg(key, parts[1].trimmed()));
            continue;
        }
        type.rows = toInt(grid.captured(1));
        type.cols = toInt(grid.captured(2));
        // Empty groups are kept so that a group's position remains its lens number; a lens without
        // channels simply adds no bands.
        const QStringList groups = parts[2].split(QLatin1Char(','), Qt::KeepEmptyParts);
        // The product is formed in 64 bits because either factor may be INT_MAX. The split yields
        // at least one group, so a grid with a zero side is rejected here too, and accepted types
        // have at least one row and one column.
        const qint64 lenses = qint64(type.rows) * type.cols;
        if (groups.size() != lenses) {
            emit displayMessage(QStringLiteral("Invalid format: %1: expected %2 wavelength groups, got %3")
                                    .arg(key)
                                    .arg(lenses)
                                    .arg(groups.size()));
            continue;
        }
        for (int lens = 0; lens < groups.size(); ++lens) {
            QMap<int, double> channels;
            auto matches = channelExpression().globalMatch(groups[lens]);
            while (matches.hasNext()) {
                const QRegularExpressionMatch m = matches.next();
                const QChar c = m.captured(1).at(0);
                const int channel = c == QLatin1Char('R') ? 0 : c == QLatin1Char('G') ? 1 : 2;
                const double wavelength = m.captured(2).toDouble();
                channels.insert(channel, wavelength);
                // Before the first greater wavelength: equal ones keep the order in which they appear.
                const auto at = std::upper_bound(type.wavelengths.begin(), type.wavelengths.end(), wavelength);
                // The same index is used for both lists, which keeps wavelengths[i] the wavelength
                // of bands[i].
                const int index = int(at - type.wavelengths.begin());
                type.wavelengths.insert(index, wavelength);
                type.bands.insert(index, VexaAgrowingBand{lens, quint8(channel)});
            }
            type.groups.append(channels);
        }
        types.insert(key, type);
    }
    return types;
}

// Runs from cheap to costly: layouts, stated size, pixel limit, and only then decoding and
// registration. Failures return -1 with the last error set.
int VexaImageAgrowing::loadMetaData(const QString &dataDir)
{
    const QString iniPath =
        QCoreApplication::instance() ? QCoreApplication::instance()->property("iniPath").toString() : QString();
    const QMap<QString, VexaAgrowingCameraType> types = readCameraTypes(iniPath);
    if (types.isEmpty()) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("No valid camera types found in vexa.ini")));
        return -1;
    }
    const QString path = dataFileName(dataDir);
    // The camera is told by the size the picture states, before it is decoded: a picture that states a size
    // no camera takes, or one too large to hold, is never decoded.
    const QSize stated = jpegStatedSize(path);
    if (stated.isEmpty()) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("%1 is not a JPEG picture with a size").arg(path)));
        return -1;
    }
    const int w = stated.width(), h = stated.height();
    bool found = false;
    // The break leaves only the loop over sizes. If several types list the same size, each is
    // announced and the last one in key order stays in cameraType.
    for (auto it = types.cbegin(); it != types.cend(); ++it) {
        for (const QSize &size : it.value().sizes) {
            if (size.width() == w && size.height() == h) {
                cameraType = it.value();
                found = true;
                emit displayMessage(QStringLiteral("Using camera type %1").arg(it.key()));
                break;
            }
        }
    }
    if (!found) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("Unable to detect camera type")));
        return -1;
    }
    // Two 16-bit sides can multiply beyond the range of an int, hence the 64-bit product. A 10000
    // x 7000 picture has 70000000 pixels and exceeds the limit of 67108864.
    if (qint64(w) * h > maxPicturePixels) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("The %1 x %2 picture %3 is larger than the %4 pixels a "
                                                             "multi-lens picture may have")
                                                  .arg(w)
                                                  .arg(h)
                                                  .arg(path)
                                                  .arg(maxPicturePixels)));
        return -1;
    }
    vx::DeviceScope scope(backendDevice);
    vx::Array rgb;
    try {
        rgb = vx::loadImage(QFile::encodeName(path).toStdString(), true);
    } catch (const vx::Exception &e) {
        setLastError(-1, vexaErrorMessage(-1, QString::fromStdString(e.what())));
        return -1;
    }
    // Dimension 0 holds the colour channels, 1 is x and 2 is y. All later cuts use w and h from
    // the header, so the decoded picture must agree with them.
    if (rgb.dims(1) != w || rgb.dims(2) != h) {
        setLastError(-1, vexaErrorMessage(-1, QStringLiteral("%1 decodes to another size than it states").arg(path)));
        return -1;
    }
    const int rows = cameraType.rows, cols = cameraType.cols;
    // Integer division makes all tiles equally large; a remainder at the right or bottom edge
    // takes no part in the correlation.
    const int tw = cols > 0 ? w / cols : 0, th = rows > 0 ? h / rows : 0;
    if (tw < 1 || th < 1) {
        setLastError(
            -1,
            vexaErrorMessage(
                -1,
                QStringLiteral("A %1 x %2 picture has no room for %3 x %4 lenses").arg(w).arg(h).arg(rows).arg(cols)));
        return -1;
    }

    // Each lens's grey tile (its three channels summed, its mean removed) is correlated with the first one; the
    // correlation's peak is where the lens's view of the scene starts.
    const vx::Array grey = vx::moddims(vx::sum(rgb, 0), vx::Dims(w, h));
    rgb.release();
    vx::Array reference;
    QList<QPoint> origins;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            // In the grey plane the first dimension is x, so rows() selects the tile's horizontal
            // range and cols() its vertical one.
            vx::Array tile =
                grey.rows(int64_t(j) * tw, int64_t(j + 1) * tw - 1).cols(int64_t(i) * th, int64_t(i + 1) * th - 1);
            tile = tile - vx::meanAll(tile);
            const vx::Array spectrum = vx::fft2(tile);
            // The first lens must come first in the loop: its conjugated spectrum is the reference
            // for all others. Multiplying by a conjugate and transforming back gives the circular
            // cross-correlation, whose peak lies at the shift of this tile's content against the
            // first.
            if (i == 0 && j == 0) {
                reference = vx::conjugate(spectrum);
                origins.append(QPoint(0, 0));
                continue;
            }
            const vx::Array correlation = vx::complexAbs(vx::ifft2(vx::complexMultiply(spectrum, reference)));
            // Ties go to the first peak with the row running fastest, hence the transpose.
            vx::Array peak, index;
            vx::max(peak, index, vx::flat(vx::transpose(correlation)), 0);
            // The flat index is dx * th + dy. Shifts wrap around, so one beyond half the tile is a
            // negative one: with tw = 200 and th = 100, index 19797 gives dx = 197 and dy = 97,
            // which become -3 and -3.
            const int64_t at = index.scalar<int64_t>();
            int dy = int(at % th), dx = int(at / th);
            if (dx > tw / 2)
                dx -= tw;
            if (dy > th / 2)
                dy -= th;
            origins.append(QPoint(j * tw + dx, i * th + dy));
        }
    }
    // The first lens sits at (0, 0), so a lens shifted up or left can get a negative origin.
    // Moving all origins by the same amount brings them into the picture and keeps their relative
    // positions: (0, 0) and (1995, -4) become (0, 4) and (1995, 0).
    int minX = 0, minY = 0;
    for (const QPoint &p : origins) {
        minX = std::min(minX, p.x());
        minY = std::min(minY, p.y());
    }
    if (minX < 0 || minY < 0)
        for (QPoint &p : origins)
            p -= QPoint(minX, minY);
    // The common block is limited by the nearest neighbour to the right and below, or by the
    // picture's edge in the last column and row. For origins at x = 0 and x = 1995 in a picture
    // 4000 wide, the widths are 1995 and 2005, so cw is 1995.
    int cw = INT_MAX, ch = INT_MAX;
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
            const QPoint &p = origins[i * cols + j];
            const int right = j + 1 < cols ? origins[i * cols + j + 1].x() : w;
            const int below = i + 1 < rows ? origins[(i + 1) * cols + j].y() : h;
            cw = std::min(cw, right - p.x());
            ch = std::min(ch, below - p.y());
        }
    }
    // The bands are cut at the origins with the cube's size; a registration that pushes a lens's block out of
    // the picture would be read past its edge.
    for (const QPoint &p : origins)
        if (cw < 1 || ch < 1 || p.x() + cw > w || p.y() + ch > h) {
            setLastError(-1, vexaErrorMessage(-1, QStringLiteral("The lenses of %1 cannot be registered inside the "
                                                                 "picture")
                                                      .arg(path)));
            return -1;
        }
    // These fields change together and only after the last check, because loadCube combines the
    // origins with the width and height.
    lensOrigins = origins;
    width = previewWidth = cw;
    height = previewHeight = ch;
    bandCount = cameraType.bands.size();
    setWavelengths(new QVector<double>(cameraType.wavelengths.begin(), cameraType.wavelengths.end()));
    emit displayMessage(
        QStringLiteral("Image \"%1\" width=%2 height=%3 bands=%4").arg(baseName).arg(width).arg(height).arg(bandCount));
    return 0;
}

VexaSpectralCube *VexaImageAgrowing::loadCube(const QString &dataDir)
{
    // An image read back from a project file has no camera type: the header is read again for it.
    if (cameraType.bands.isEmpty() && loadMetaData(dataDir) != 0)
        return nullptr;
    const QString path = dataFileName(dataDir);
    // The picture may have changed since its size chose the camera type.
    const QSize stated = jpegStatedSize(path);
    if (stated.isEmpty() || !cameraType.sizes.contains(stated) ||
        qint64(stated.width()) * stated.height() > maxPicturePixels)
        return refuseLoad(QStringLiteral("the picture does not state a size of its camera type"));
    vx::DeviceScope scope(backendDevice);
    vx::Array rgb;
    try {
        rgb = vx::loadImage(QFile::encodeName(path).toStdString(), true);
    } catch (const vx::Exception &e) {
        return refuseLoad(QString::fromStdString(e.what()));
    }
    const int64_t w = rgb.dims(1), h = rgb.dims(2);
    vx::Array bands;
    // The bands are visited in ascending wavelength, so their order in the cube matches the
    // wavelength list.
    for (const VexaAgrowingBand &band : cameraType.bands) {
        // A lens without a stored origin gets (-1, -1), which the next test refuses along with
        // blocks that reach over the edge.
        const QPoint origin = band.lens < lensOrigins.size() ? lensOrigins[band.lens] : QPoint(-1, -1);
        if (origin.x() < 0 || origin.y() < 0 || origin.x() + width > w || origin.y() + height > h)
            return refuseLoad(
                QStringLiteral("the band of lens %1 lies outside the %2 x %3 picture").arg(band.lens).arg(w).arg(h));
        // Each block is 1 x width x height. Joining along dimension 0 makes the band the fastest
        // index, which is the BIP order: with 3 bands and a width of 10, band 2 at x = 4, y = 1 is
        // sample 2 + 3 * (4 + 10) = 44.
        const vx::Array block = rgb.rows(band.channel, band.channel)
                                    .cols(origin.x(), origin.x() + width - 1)
                                    .slices(origin.y(), origin.y() + height - 1);
        bands = vx::join(0, bands, block);
    }
    const vx::Array samples = bands.as(vx::DType::u8);
    rgb.release();
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube(VexaTypeUInt8, VexaLayoutBIP));
    void *buffer = VexaSpectralCube::allocateSamples(samples.elements(), VexaTypeUInt8);
    if (!buffer)
        return refuseLoad(QStringLiteral("cannot allocate %1 samples").arg(samples.elements()));
    std::memcpy(buffer, samples.data<uint8_t>(), size_t(samples.elements()));
    cube->setData(buffer);
    cube->width = width;
    cube->lines = height;
    cube->bands = bandCount;
    vx::deviceGC();
    // Until here the unique_ptr deletes the cube on an early return; now the caller owns it.
    return cube.release();
}
