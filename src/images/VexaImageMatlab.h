#pragma once
// Cubes stored as a three-dimensional variable (width x lines x bands, first dimension fastest) in a MAT file
// "<name>.mat", with the wavelengths optionally in a vector variable of the same file. Which variables to use is
// asked of the user once per project: the image asks through varNameNeededInMatlabFile, the answer arrives in
// setVarName before that emission returns (direct connections), and a header read confirms or clears the
// project's choice through varNameValidated.

#include "images/VexaImage.h"

class VexaImageMatlab : public VexaImage {
    Q_OBJECT
public:
    explicit VexaImageMatlab(const QString &name = QString(), QObject *parent = nullptr);

    int loadMetaData(const QString &dataDir) override;
    QString dataFileName(const QString &dataDir) const override;
    // BSQ of the variable's element type (uint8, uint16, float32; double becomes float32), cut to the crop
    // rectangle.
    VexaSpectralCube *loadCube(const QString &dataDir) override;

    // The common record, then varName.
    QDataStream &save(QDataStream &s) const override;
    int load(QDataStream &s) override;

    QString varName;           // null until chosen; kept in the project file
    QString wavelengthVarName; // null or empty for none; not kept

signals:
    void varNameNeededInMatlabFile(QString fileName);
    void varNameValidated(QString varName);

public slots:
    void setVarName(QString varName, QString wavelengthsVarName);

private:
    bool readWavelengthVector(void *mat, const QString &path);
};
