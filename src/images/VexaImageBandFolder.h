#pragma once
// Scans kept as a folder named like the image with one TIFF picture per band, read into a band-sequential
// uint16 cube. The two formats of this kind differ in how a band's file is named, where the wavelength sits in
// that name and where the picture size is read from.

#include "images/VexaImage.h"

#include <QRegularExpression>

class VexaImageBandFolder : public VexaImage {
    Q_OBJECT
public:
    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    // Uint16 BSQ, one plane per band picture in band order, cut to the crop rectangle.
    VexaSpectralCube *loadCube(const QString &dataDir) override;

protected:
    VexaImageBandFolder(int format, const QString &name, QObject *parent);

    // The name pattern of band b (1-based) as the messages show it.
    virtual QString bandPattern(const QString &folderName, int band) const = 0;
    // The same pattern as an expression on entry names (case is ignored).
    virtual QRegularExpression bandExpression(const QString &folderName, int band) const = 0;
    // Group 1 is the wavelength, searched in the band file's absolute path.
    virtual const QRegularExpression &wavelengthExpression() const = 0;
    // Reads the first band's size into width and height; false after the format's own message.
    virtual bool readBandSize(const QString &path) = 0;

    // The absolute path of the first of the folder's entries (allEntries) matching band b, or empty.
    QString bandFile(const QString &folder, const QStringList &entries, int band) const;
    static QStringList tiffEntries(const QString &folder);
    static QStringList allEntries(const QString &folder);
};
