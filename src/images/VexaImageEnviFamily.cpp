#include "images/VexaImageEnviFamily.h"

#include "images/VexaEnviHeader.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"

#include <QDir>
#include <QtMath>

#include <memory>

namespace VexaEnviFamily {

namespace {

QString unsafeNameMessage(const VexaImage *image)
{
    return QStringLiteral("<font color=\"red\"><b>Image name '%1' does not name a file inside the data directory"
                          "</b></font>")
        .arg(image->baseName.toHtmlEscaped());
}

} // namespace

bool readGeometry(VexaImage *image, const QString &dataDir, QString *headerText, QString *headerPath)
{
    const QString base = image->dataFileName(dataDir);
    if (base.isEmpty()) {
        emit image->displayMessage(unsafeNameMessage(image));
        return false;
    }
    *headerPath = base;
    *headerText = readTextFile(base);
    bool ok = false;
    const int samples = parseHeaderInt(*headerText, QStringLiteral("samples"), &ok);
    if (!ok) {
        emit image->displayMessage(QStringLiteral("Cannot retrieve 'samples' from meta-data file: %1").arg(base));
        return false;
    }
    image->width = samples;
    image->previewWidth = samples;
    const int bands = parseHeaderInt(*headerText, QStringLiteral("bands"), &ok);
    if (!ok) {
        emit image->displayMessage(QStringLiteral("Cannot retrieve 'bands' from meta-data file: %1").arg(base));
        return false;
    }
    image->bandCount = bands;
    const int lines = parseHeaderInt(*headerText, QStringLiteral("lines"), &ok);
    if (!ok) {
        emit image->displayMessage(QStringLiteral("Cannot retrieve 'lines' from meta-data file: %1").arg(base));
        return false;
    }
    image->height = lines;
    image->previewHeight = lines;
    return true;
}

bool readWavelengths(VexaImage *image, const QString &headerText, const QString &headerPath, bool required,
                     bool *found)
{
    bool ok = false;
    QVector<double> list = parseHeaderList(headerText, QStringLiteral("Wavelength"), image->bandCount, &ok);
    if (found)
        *found = ok;
    if (ok) {
        image->setWavelengths(new QVector<double>(list));
        return true;
    }
    emit image->displayMessage(
        QStringLiteral("Cannot retrieve 'Wavelength' array from meta-data file: %1").arg(headerPath));
    if (required)
        return false;
    auto *indices = new QVector<double>(qMax(0, image->bandCount));
    for (int i = 0; i < indices->size(); ++i)
        (*indices)[i] = i;
    image->setWavelengths(indices);
    return true;
}

void readDefaultBands(VexaImage *image, const QString &headerText, VexaEnviReadOptions::DefaultBands mode)
{
    bool ok = false;
    QVector<double> bands;
    if (mode == VexaEnviReadOptions::DefaultBandsFirstThree) {
        bands = parseHeaderList(headerText, QStringLiteral("default bands"), 3, &ok);
    } else if (mode == VexaEnviReadOptions::DefaultBandsExactlyThree) {
        bands = parseHeaderValues(headerText, QStringLiteral("default bands"), &ok);
        ok = ok && bands.size() == 3;
    }
    if (!ok || bands.size() < 3)
        return;
    image->defaultRed = int(bands[0]);
    image->defaultGreen = int(bands[1]);
    image->defaultBlue = int(bands[2]);
}

void repairLastWavelength(VexaImage *image)
{
    if (!image->wavelengths || image->wavelengths->size() <= 3)
        return;
    QVector<double> &wl = *image->wavelengths;
    const int n = wl.size();
    const double s = wl[n - 2];
    const double t = wl[n - 3];
    if (wl[n - 1] == 0.0 && s > 0 && t > 0 && s - t > 0)
        wl[n - 1] = s + 2 * (s - t);
}

void reportImage(VexaImage *image)
{
    emit image->displayMessage(QStringLiteral("Image \"%1\" width=%2 height=%3 bands=%4")
                                   .arg(image->baseName)
                                   .arg(image->previewWidth)
                                   .arg(image->previewHeight)
                                   .arg(image->bandCount));
}

int readHeader(VexaImage *image, const QString &dataDir, const VexaEnviReadOptions &options)
{
    QString text, path;
    if (!readGeometry(image, dataDir, &text, &path))
        return -1;
    if (options.readMaxValue) {
        bool ok = false;
        const int maxValue = parseHeaderInt(text, QStringLiteral("max value"), &ok);
        if (ok)
            image->maxValue = float(maxValue);
        else
            emit image->displayMessage(QStringLiteral("Cannot retrieve 'max value' from meta-data file: %1").arg(path));
    }
    bool found = false;
    if (!readWavelengths(image, text, path, options.wavelengthsRequired, &found))
        return -1;
    readDefaultBands(image, text, options.defaultBands);
    if (options.repairLastWavelength && found)
        repairLastWavelength(image);
    reportImage(image);
    return 0;
}

VexaSpectralCube *loadUncropped(VexaImage *image, const QString &dataDir, const VexaEnviLoadOptions &options)
{
    // dataFileName is the header path; the cube's base path is that path without ".hdr".
    const QString header = image->dataFileName(dataDir);
    if (header.isEmpty()) {
        emit image->displayMessage(unsafeNameMessage(image));
        return nullptr;
    }
    const QString base = header.left(header.size() - 4);
    std::unique_ptr<VexaSpectralCube> cube(new VexaSpectralCube());
    if (cube->loadEnvi(base, QStringLiteral(".hdr"), options.dataSuffix, options.searchDataFile) != 0) {
        const QString title = options.baseNameInTitle
                                  ? QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n %2")
                                  : QStringLiteral("<font color=\"red\"><b>Error loading image: %1</b></font>\n %2");
        emit image->displayMessage(title.arg(base, cube->loadLog));
        return nullptr;
    }
    if (options.showLoadLog && !cube->loadLog.isEmpty())
        emit image->displayMessage(QStringLiteral("<font color=\"yellow\">%1</font>").arg(cube->loadLog));
    return cube.release();
}

bool cropToImage(VexaImage *image, VexaSpectralCube *cube)
{
    if (!image->isCroppedFrom(cube))
        return true;
    cube->crop(image->cropX, image->cropY, image->cropWidth, image->cropHeight, true);
    if (cube->width == image->cropWidth && cube->lines == image->cropHeight)
        return true;
    // The in-place crop leaves a cube untouched when the rectangle does not fit; handing that cube out would
    // put a cube of the wrong size under the cropped image's name.
    emit image->displayMessage(
        QStringLiteral("<font color=\"red\"><b>Error loading image %1:</b></font>\n crop rectangle %2,%3 %4x%5 does "
                       "not lie inside the %6x%7 cube")
            .arg(image->baseName)
            .arg(image->cropX)
            .arg(image->cropY)
            .arg(image->cropWidth)
            .arg(image->cropHeight)
            .arg(cube->width)
            .arg(cube->lines));
    return false;
}

VexaSpectralCube *loadCube(VexaImage *image, const QString &dataDir, const VexaEnviLoadOptions &options)
{
    std::unique_ptr<VexaSpectralCube> cube(loadUncropped(image, dataDir, options));
    if (!cube || !cropToImage(image, cube.get()))
        return nullptr;
    return cube.release();
}

} // namespace VexaEnviFamily
