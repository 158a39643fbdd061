/*
 * Reads ENVI headers into the image's geometry, wavelengths and display bands, and loads the
 * matching cube. The metadata path runs readGeometry first, because the wavelength step needs the
 * band count it stores; the header text is read once and passed along to the later steps. The cube
 * path builds the whole scan in loadUncropped and then cuts it to the crop rectangle. Both paths
 * start from dataFileName and are steered by the option structs that a format's constructor fills.
 */
#include "images/VexaImageEnviFamily.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaEnviHeader.h"
#include "images/VexaSpectralCube.h"

#include <QDir>
#include <QtMath>

#include <climits>
#include <memory>

namespace {

QString unsafeNameMessage(const QString &name)
{
    // The message is HTML, so the name is escaped; a name containing "<b>" would otherwise be
    // taken as markup.
    return QStringLiteral("<font color=\"red\"><b>Image name '%1' does not name a file inside the data directory"
                          "</b></font>")
        .arg(name.toHtmlEscaped());
}

} // namespace

VexaImageEnviFamily::VexaImageEnviFamily(int format, const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = format;
}

QString VexaImageEnviFamily::dataFileName(const QString &dataDir) const
{
    return pathInDataDir(dataDir, QStringLiteral(".hdr"));
}

// The fields are stored as they are parsed, so after a false return some members may already hold
// the new header's values. Callers must not use the geometry then.
bool VexaImageEnviFamily::readGeometry(const QString &dataDir, QString *headerText, QString *headerPath)
{
    const QString base = dataFileName(dataDir);
    if (base.isEmpty()) {
        emit displayMessage(unsafeNameMessage(baseName));
        return false;
    }
    *headerPath = base;
    *headerText = readTextFile(base);
    bool ok = false;
    const int samples = parseHeaderInt(*headerText, QStringLiteral("samples"), &ok);
    if (!ok) {
        emit displayMessage(QStringLiteral("Cannot retrieve 'samples' from meta-data file: %1").arg(base));
        return false;
    }
    width = samples;
    previewWidth = samples;
    const int bands = parseHeaderInt(*headerText, QStringLiteral("bands"), &ok);
    if (!ok) {
        emit displayMessage(QStringLiteral("Cannot retrieve 'bands' from meta-data file: %1").arg(base));
        return false;
    }
    bandCount = bands;
    const int lines = parseHeaderInt(*headerText, QStringLiteral("lines"), &ok);
    if (!ok) {
        emit displayMessage(QStringLiteral("Cannot retrieve 'lines' from meta-data file: %1").arg(base));
        return false;
    }
    height = lines;
    previewHeight = lines;
    // Everything later sized from the header (the band-index wavelengths, the band selection, label planes) is
    // sized from these numbers, so a size the program cannot hold is refused here, before any of it exists.
    if (!vexaGeometryFits(samples, lines, bands)) {
        emit displayMessage(QStringLiteral("The image size %1 x %2 x %3 in meta-data file %4 cannot be held (at most "
                                           "%5 bands, %6 pixels and %7 samples)")
                                .arg(samples)
                                .arg(lines)
                                .arg(bands)
                                .arg(base)
                                .arg(vexaMaxBands)
                                .arg(vexaMaxPlanePixels)
                                .arg(vexaMaxCubeSamples));
        return false;
    }
    return true;
}

bool VexaImageEnviFamily::readWavelengths(const QString &headerText, const QString &headerPath, bool required,
                                          bool *found)
{
    bool ok = false;
    // bandCount is the expected length of the list, so it must already come from this same header.
    QVector<double> list = parseHeaderList(headerText, QStringLiteral("Wavelength"), bandCount, &ok);
    if (found)
        *found = ok;
    if (ok) {
        setWavelengths(new QVector<double>(list));
        return true;
    }
    emit displayMessage(QStringLiteral("Cannot retrieve 'Wavelength' array from meta-data file: %1").arg(headerPath));
    if (required)
        return false;
    // Band numbers stand in for the missing list: four bands give 0, 1, 2, 3. The lower bound of 0
    // keeps a negative count from becoming a vector size. *found stays false in this case although
    // the method returns true.
    auto *indices = new QVector<double>(qMax(0, bandCount));
    for (int i = 0; i < indices->size(); ++i)
        (*indices)[i] = i;
    setWavelengths(indices);
    return true;
}

// Sets the display bands from the header when the mode allows it. A missing or unusable list is no
// error: the image keeps the defaults it had.
void VexaImageEnviFamily::readDefaultBands(const QString &headerText, DefaultBands mode)
{
    bool ok = false;
    QVector<double> bands;
    if (mode == DefaultBandsFirstThree) {
        bands = parseHeaderList(headerText, QStringLiteral("default bands"), 3, &ok);
    } else if (mode == DefaultBandsExactlyThree) {
        bands = parseHeaderValues(headerText, QStringLiteral("default bands"), &ok);
        ok = ok && bands.size() == 3;
    }
    // With NoDefaultBands nothing was parsed, ok is still false and the method ends here.
    if (!ok || bands.size() < 3)
        return;
    // The list form admits any run of digits; a value beyond int32 has no integer to become.
    for (int i = 0; i < 3; ++i)
        if (!(bands[i] >= 0 && bands[i] <= double(INT_MAX)))
            return;
    // All three values have passed the range check by now, so red, green and blue change together
    // or not at all.
    defaultRed = int(bands[0]);
    defaultGreen = int(bands[1]);
    defaultBlue = int(bands[2]);
}

void VexaImageEnviFamily::repairLastWavelength()
{
    // Lists of three or fewer entries are left as they are, and so is an image without a list.
    if (!wavelengths || wavelengths->size() <= 3)
        return;
    QVector<double> &wl = *wavelengths;
    const int n = wl.size();
    const double s = wl[n - 2];
    const double t = wl[n - 3];
    if (wl[n - 1] == 0.0 && s > 0 && t > 0 && s - t > 0)
        wl[n - 1] = s + 2 * (s - t);
}

void VexaImageEnviFamily::reportImage()
{
    emit displayMessage(QStringLiteral("Image \"%1\" width=%2 height=%3 bands=%4")
                            .arg(baseName)
                            .arg(previewWidth)
                            .arg(previewHeight)
                            .arg(bandCount));
}

// Runs the reader's steps in order. Only the geometry and a required wavelength list can fail it;
// a missing "max value" is reported and the reading goes on.
int VexaImageEnviFamily::loadMetaData(const QString &dataDir)
{
    QString text, path;
    if (!readGeometry(dataDir, &text, &path))
        return -1;
    if (readOptions.readMaxValue) {
        bool ok = false;
        const int value = parseHeaderInt(text, QStringLiteral("max value"), &ok);
        if (ok)
            maxValue = float(value);
        else
            emit displayMessage(QStringLiteral("Cannot retrieve 'max value' from meta-data file: %1").arg(path));
    }
    bool found = false;
    if (!readWavelengths(text, path, readOptions.wavelengthsRequired, &found))
        return -1;
    readDefaultBands(text, readOptions.defaultBands);
    // Band indices put in for a missing list are not wavelengths, so the repair runs only on a
    // list that came from the header.
    if (readOptions.repairLastWavelength && found)
        repairLastWavelength();
    reportImage();
    return 0;
}

VexaSpectralCube *VexaImageEnviFamily::loadUncropped(const QString &dataDir)
{
    // dataFileName is the header path; the cube's base path is that path without ".hdr".
    const QString header = dataFileName(dataDir);
    if (header.isEmpty()) {
        emit displayMessage(unsafeNameMessage(baseName));
        return nullptr;
    }
    // Four characters are cut without a check, "/d/scan.hdr" becoming "/d/scan", so an override of
    // dataFileName must keep a suffix of that length.
    const QString base = header.left(header.size() - 4);
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube());
    if (cube->loadEnvi(base, QStringLiteral(".hdr"), loadOptions.dataSuffix, loadOptions.searchDataFile) != 0) {
        const QString title = loadOptions.baseNameInTitle
                                  ? QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n %2")
                                  : QStringLiteral("<font color=\"red\"><b>Error loading image: %1</b></font>\n %2");
        // Passing both texts in one arg call fills the two places in a single pass, so a "%2"
        // inside the path is not mistaken for a placeholder. The log belongs to the cube and is
        // used before the cube is destroyed on return.
        emit displayMessage(title.arg(base, cube->loadLog));
        return nullptr;
    }
    // A successful load can still leave a log; it is shown only for formats that ask for it.
    if (loadOptions.showLoadLog && !cube->loadLog.isEmpty())
        emit displayMessage(QStringLiteral("<font color=\"yellow\">%1</font>").arg(cube->loadLog));
    return cube.release();
}

VexaSpectralCube *VexaImageEnviFamily::loadCube(const QString &dataDir)
{
    // The smart pointer frees the full-size cube if the crop fails; release passes ownership to
    // the caller only on success.
    std::unique_ptr<VexaSpectralCube> cube(loadUncropped(dataDir));
    if (!cube || !cropToImage(cube.get()))
        return nullptr;
    return cube.release();
}
