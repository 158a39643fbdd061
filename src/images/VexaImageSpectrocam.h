/*
 * Declares the overrides through which a band-folder image learns the file naming and the picture
 * size.
 */
#pragma once
// Spectrocam scans: a folder of band pictures named "..._F<band>_<wavelength>_....tif".

#include "images/VexaImageBandFolder.h"

class VexaImageSpectrocam : public VexaImageBandFolder {
    Q_OBJECT
public:
    explicit VexaImageSpectrocam(const QString &name = QString(), QObject *parent = nullptr);

protected:
    QString bandPattern(const QString &folderName, int band) const override;
    QRegularExpression bandExpression(const QString &folderName, int band) const override;
    const QRegularExpression &wavelengthExpression() const override;
    // Sets width and height from the picture; on false, after a message, both stay unchanged.
    bool readBandSize(const QString &path) override;
};
