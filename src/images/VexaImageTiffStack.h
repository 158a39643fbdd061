/*
 * Supplies the band-folder base class with what is particular to TIFF stacks: the wildcard and
 * expression for a band's file, the expression capturing the wavelength, and the size reading.
 */
#pragma once
// TIFF stacks: a folder "<scan>" of band pictures named "<scan>_ch_<band, 4 digits>_w_..._<wavelength>.tif".

#include "images/VexaImageBandFolder.h"

class VexaImageTiffStack : public VexaImageBandFolder {
    Q_OBJECT
public:
    explicit VexaImageTiffStack(const QString &name = QString(), QObject *parent = nullptr);

protected:
    QString bandPattern(const QString &folderName, int band) const override;
    QRegularExpression bandExpression(const QString &folderName, int band) const override;
    const QRegularExpression &wavelengthExpression() const override;
    bool readBandSize(const QString &path) override;
};
