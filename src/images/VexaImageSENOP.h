#pragma once
// Scans of the SENOP cameras (ENVI pair, data ".dat"): the file stores the bands out of wavelength order with a
// gain per band. The header reader sorts the wavelengths and keeps the file order; the loader puts the planes
// into wavelength order and applies the gains, giving a float32 cube.

#include "images/VexaImageEnviFamily.h"

class VexaImageSENOP : public VexaImageEnviFamily {
    Q_OBJECT
public:
    explicit VexaImageSENOP(const QString &name = QString(), QObject *parent = nullptr);
    ~VexaImageSENOP() override;

    int loadMetaData(const QString &dataDir) override;
    VexaSpectralCube *loadCube(const QString &dataDir) override;
    // The common record, then the band order, the file wavelengths and the gains ("Gain" and the gains, or
    // "Gain=NULL" when there are none, so that the reader knows what follows).
    QDataStream &save(QDataStream &s) const override;
    // The common record's result; a damaged extension gives -1.
    int load(QDataStream &s) override;

    // Moves every band plane j of a uint16 BSQ cube to position sequenceOrder[j], in place with one plane of
    // scratch. False (cube unchanged) when the order is not a permutation of the cube's bands.
    bool reorderBands(VexaSpectralCube *cube) const;
    // Replaces a uint16 BSQ cube's samples by float32 samples times the gain of their band. False when the gains
    // do not match the cube or the buffer cannot be had.
    bool applyGains(VexaSpectralCube *cube) const;

    QVector<double> *sequenceOrder = nullptr;   // owned; per file band, its place in wavelength order
    QVector<double> *fileWavelengths = nullptr; // owned; the header's wavelengths in file order
    QVector<double> *gains = nullptr;           // owned; per band in ascending wavelength order

    void setSequenceOrder(QVector<double> *list);
    void setFileWavelengths(QVector<double> *list);
    void setGains(QVector<double> *list);
};
