/*
 * Reads a scan stored as a folder with one TIFF per band and assembles it into a 16-bit
 * band-sequential cube. The number of TIFF entries gives the band count, and bandFile finds the
 * file for each band number, counted from 1. loadMetaData takes the picture size from the first
 * band and a wavelength from every band's path. loadCube relies on that size, reads the whole scan
 * band by band and cuts it to the crop at the end.
 */
#include "images/VexaImageBandFolder.h"

#include "compute/VexaArray.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaImageFile.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"

#include <QDir>
#include <QFileInfo>
#include <QtMath>

#include <cstring>
#include <memory>

VexaImageBandFolder::VexaImageBandFolder(int format, const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = format;
}

// The empty suffix makes the folder itself, named like the image, the main "file".
QString VexaImageBandFolder::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QString());
}

// The pattern takes .tif and .tiff in either case, but also longer endings and directories. Each
// entry counts as a band, so the callers then expect a file for every number up to this count.
QStringList VexaImageBandFolder::tiffEntries(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tif*")}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase);
}

QStringList VexaImageBandFolder::allEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

// Returns the first match in the order of entries, or an empty string when no entry fits. Callers
// list the folder once and pass the list in, so it is not read again for each band.
QString VexaImageBandFolder::bandFile(const QString &folder, const QStringList &entries, int band) const
{
    // The folder's name is matched as text: a name holding wildcard characters must not pick other files.
    const QRegularExpression re = bandExpression(QFileInfo(folder).fileName(), band);
    for (const QString &e : entries)
        if (re.match(e).hasMatch())
            return QDir(folder).absoluteFilePath(e);
    return QString();
}

int VexaImageBandFolder::loadMetaData(const QString &dataDir)
{
    const QString folder = dataFileName(dataDir);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        emit displayMessage(QStringLiteral("Scan directory does not exist '%1'")
                                .arg(folder.isEmpty() ? QDir(dataDir).absoluteFilePath(baseName) : folder));
        return -1;
    }
    const QStringList entries = allEntries(folder);
    const QString folderName = QFileInfo(folder).fileName();
    bandCount = tiffEntries(folder).size();
    setWavelengths(new QVector<double>);
    // This list belongs to the function until setWavelengths takes it at the end, so every return
    // before that must delete it.
    auto *list = new QVector<double>;
    for (int b = 1; b <= bandCount; ++b) {
        const QString path = bandFile(folder, entries, b);
        if (path.isEmpty()) {
            delete list;
            emit displayMessage(QStringLiteral("Band image not found: %1").arg(bandPattern(folderName, b)));
            return -1;
        }
        // Only the first band's size is read here; loadCube compares each band with it when the
        // pictures are decoded.
        if (b == 1 && !readBandSize(path)) {
            delete list;
            return -1;
        }
        // The expression sees the absolute path, folder names included. Its first capture is the
        // wavelength, appended so that entry b - 1 belongs to band b.
        const QRegularExpressionMatch m = wavelengthExpression().match(path);
        if (!m.hasMatch()) {
            delete list;
            setWavelengths(nullptr);
            emit displayMessage(QStringLiteral("Cannot read wavelength from band image '%1'").arg(path));
            return -1;
        }
        list->append(m.captured(1).toDouble());
    }
    if (!vexaGeometryFits(width, height, bandCount)) {
        delete list;
        emit displayMessage(QStringLiteral("The scan %1 of %2 x %3 pixels and %4 bands cannot be held")
                                .arg(folder)
                                .arg(width)
                                .arg(height)
                                .arg(bandCount));
        return -1;
    }
    setWavelengths(list);
    return 0;
}

VexaSpectralCube *VexaImageBandFolder::loadCube(const QString &dataDir)
{
    const QString folder = dataFileName(dataDir);
    if (folder.isEmpty())
        return nullptr;
    const int tiffs = tiffEntries(folder).size();
    if (tiffs == 0)
        return nullptr;
    const QStringList entries = allEntries(folder);
    const QString folderName = QFileInfo(folder).fileName();
    bandCount = tiffs;
    // The files hold the uncropped scan, while width and height describe the crop once the image
    // is cropped. Reading therefore uses the full size.
    const int w = cropped ? fullWidth : width;
    const int h = cropped ? fullHeight : height;
    if (!vexaGeometryFits(w, h, bandCount) || qint64(w) * h == 0)
        return refuseLoad(
            QStringLiteral("a scan of %1 x %2 pixels and %3 bands cannot be held").arg(w).arg(h).arg(bandCount));
    // The samples of one band. For 100 x 50 pixels and 3 bands a plane is 5000 samples, the buffer
    // 15000, and the second band starts at sample 5000.
    const qint64 plane = qint64(w) * h;
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBSQ));
    auto *samples = static_cast<quint16 *>(VexaSpectralCube::allocateSamples(plane * bandCount, VexaTypeUInt16));
    if (!samples)
        return refuseLoad(QStringLiteral("cannot allocate %1 samples").arg(plane * bandCount));
    cube->setData(samples);
    cube->width = w;
    cube->lines = h;
    cube->bands = bandCount;

    emit progressChanged(QStringLiteral("Importing cube..."), 0);
    // Progress is reported about every twentieth of the bands. With 200 bands the step is 10, so
    // the first report comes at b = 10 and says 5 percent; below 10 bands the step is 0 and every
    // band reports.
    const int step = qRound(bandCount * 5 / 100.0);
    int sinceReport = 0;
    vx::DeviceScope scope(backendDevice);
    for (int b = 0; b < bandCount; ++b) {
        const QString path = bandFile(folder, entries, b + 1);
        if (path.isEmpty()) {
            emit displayMessage(QStringLiteral("Band image not found: %1").arg(bandPattern(folderName, b + 1)));
            return nullptr;
        }
        // A picture of a row-major reader is already in the cube's order (x fastest); no transpose is needed.
        vx::Array picture;
        try {
            picture = vx::loadImage(QFile::encodeName(path).toStdString(), false);
        } catch (const vx::Exception &e) {
            return refuseLoad(QString::fromStdString(e.what()));
        }
        // The copy below takes a full plane from each picture, so a smaller one would be read past
        // its end.
        if (picture.dims(0) != w || picture.dims(1) != h)
            return refuseLoad(QStringLiteral("band image %1 is %2 x %3 pixels, the scan %4 x %5")
                                  .arg(path)
                                  .arg(picture.dims(0))
                                  .arg(picture.dims(1))
                                  .arg(w)
                                  .arg(h));
        // Converting to 16 bits first makes the byte count of the copy right whatever sample type
        // the file has.
        const vx::Array counts = picture.as(vx::DType::u16);
        std::memcpy(samples + size_t(b) * size_t(plane), counts.data<quint16>(), size_t(plane) * sizeof(quint16));
        vx::deviceGC();
        if (++sinceReport > step) {
            emit progressChanged(QStringLiteral("Importing cube..."), qRound(b * 100.0 / bandCount));
            sinceReport = 0;
        }
    }
    // Cropping needs the complete scan, so it follows the last band. If it fails, the unique_ptr
    // deletes the cube.
    if (!cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}
