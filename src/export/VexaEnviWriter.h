#pragma once
// Writes a spectral cube, a subset of its bands or its binned bands as an ENVI cube for other tools: a raw data
// file holding the samples as they lie in memory (the cube's interleave and type, little-endian, no header bytes)
// and the export header text that describes it. The data file is written first and the header last, each
// through a temporary file that replaces the target only when complete, so a header never describes a data
// file that is missing or cut short. The window's cube exports call these and show lastErrorMessage.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class VexaImage;
class VexaSpectralCube;

class VexaEnviWriter {
public:
    // The export header: "ENVI", the fixed description, the geometry, the data-type code and interleave word,
    // and the wavelengths in the general number form with 6 significant digits; the list is always closed.
    static QByteArray exportHeader(int width, int lines, int bands, int dataTypeCode, int layout,
                                   const QVector<double> &wavelengths);
    // The header's data-type code of a sample type: 12 uint16, 4 float32, 1 uint8, -1 for the others.
    static int enviDataType(int dataType);
    // "bip", "bil", "bsq", or empty for an unknown layout.
    static QString interleaveWord(int layout);

    // The whole cube, labelled with the image's first wavelengths. 0, or -1 (a sample type without an ENVI
    // code, a file that cannot be written); nothing is written for a refused type.
    int writeENVI(const VexaSpectralCube &cube, const VexaImage *image, const QString &basePath,
                  const QString &headerSuffix, const QString &dataSuffix);
    // The bands indices[0 .. count-1], in that order, selected on the given packed backend and device. 0, -1, or
    // the band selection's code (-32020 for a type it does not take).
    int writeENVIBands(VexaSpectralCube &cube, const VexaImage *image, const int *indices, int count,
                       const QString &basePath, const QString &headerSuffix, const QString &dataSuffix, int device);
    // Bin i averages bands i x binStep .. i x binStep + binWidth - 1 while that lies inside the cube; each bin is
    // labelled with the mean wavelength of its bands. Float32 band-interleaved-by-pixel cubes only. 0, -1, or
    // the binning's code.
    int writeBinnedENVI(VexaSpectralCube &cube, const VexaImage *image, int binWidth, int binStep,
                        const QString &basePath, const QString &headerSuffix, const QString &dataSuffix, int device);

    int lastErrorCode() const { return m_errorCode; }
    // "%1: %2" of code and text.
    QString lastErrorMessage() const { return m_errorMessage; }

private:
    int setError(int code, const QString &text);
    int writeFile(const QString &path, const char *bytes, qint64 size);
    // Runs a band operation of the cube that makes a new cube; false with the cube's error (or the compute
    // layer's) taken over when it makes none.
    bool derive(const VexaSpectralCube &cube, const std::function<VexaSpectralCube *()> &make,
                std::unique_ptr<VexaSpectralCube> *result);
    // Writes the data file and then the header of a cube whose samples are ready.
    int writePair(const VexaSpectralCube &samples, const QVector<double> &wavelengths, const QString &basePath,
                  const QString &headerSuffix, const QString &dataSuffix);

    int m_errorCode = 0;
    QString m_errorMessage;
};
