#pragma once
// Pictures of multi-lens cameras: one JPEG ("<name>.jpg") holds a grid of R x C sub-pictures, one per lens, and
// each channel behind a lens's filters is one band. The cameras' layouts (picture sizes, grid, wavelength of each
// channel of each lens) live in the settings file, group "Agrowing"; the picture's size tells which camera took
// it. The lenses look at the scene from slightly different places, so their sub-pictures are registered against
// the first one (the peak of their cross-correlation, in the frequency domain) before the bands are cut out.

#include "images/VexaImage.h"

#include <QList>
#include <QMap>
#include <QPoint>
#include <QSize>

struct VexaAgrowingBand {
    qint32 lens = 0;
    quint8 channel = 0; // 0 red, 1 green, 2 blue
};

struct VexaAgrowingCameraType {
    QList<QSize> sizes;
    qint32 rows = 0;
    qint32 cols = 0;
    QList<QMap<int, double>> groups; // per lens: channel -> wavelength
    QList<VexaAgrowingBand> bands;   // ascending wavelength, equal ones in order of appearance
    QList<double> wavelengths;       // parallel to bands
};

class VexaImageAgrowing : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageAgrowing(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    // Uint8 BIP of the registered bands, not cropped.
    VexaSpectralCube *loadCube(const QString &dataDir) override;

    // The valid camera types of a settings file's group "Agrowing", by key; the invalid ones are reported
    // through displayMessage and skipped.
    QMap<QString, VexaAgrowingCameraType> readCameraTypes(const QString &iniPath);

    VexaAgrowingCameraType cameraType;
    QList<QPoint> lensOrigins;
};
