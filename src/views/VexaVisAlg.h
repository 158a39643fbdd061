#pragma once
// A visualisation algorithm (shown as a spectral index or spectral feature): a fixed formula over up to four
// wavelength ranges A..D of a cube, computed into one float per pixel and drawn as an 8-bit indexed image through
// the visualisation colour-table layout. The project owns a list of them; panels edit them; the object report
// measures objects with them.

#include "views/VexaVisAlgParameter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

class VexaImage;
class VexaSpectralCube;
class VexaVisImage;

class VexaVisAlg : public QObject {
    Q_OBJECT
public:
    enum State : int32_t { New = 0, Defining = 1, Defined = 2, Unmapped = 3, Ready = 4 };
    enum ParameterColour : int { Orange = 0, Yellow = 1, Cyan = 2, Magenta = 3, NoColour = 255 };

    explicit VexaVisAlg(QObject *parent = nullptr);
    ~VexaVisAlg() override;

    // The menu text of a kind ("A" .. "A(1/B-1/C)"), empty for an unknown kind.
    static QString kindText(int kind);
    // Parameters a kind needs; 0 for an unknown kind.
    static int kindParameterCount(int kind);

    // Operations with an int result return 0 or -1.
    int setKind(int kind);
    int setParameter(int index, int wavelengthStart, int wavelengthEnd);
    int finishDefinition();
    void setColorMapName(const QString &name);
    VexaVisAlgParameter *parameter(int index);

    // Maps every parameter to bands of the image (its band count and wavelengths).
    int mapParametersToBands(const VexaImage *image);
    // Maps every parameter to bands of an image with bandCount bands and these wavelengths (ascending).
    int mapParametersToWavelengths(int bandCount, const QVector<double> *imageWavelengths);
    int updateParameter(int index, int wavelengthStart, int wavelengthEnd);
    int bandForWavelength(int wavelength) const;
    int bandRangeForWavelengths(int start, int end, int *first, int *last) const;

    // Computes `result` from the cube; -1 unless ready.
    int compute(const VexaSpectralCube *cube);
    // Computes `result` from a cube's samples: dataType 1 uint16, 2 float32, 3 uint8, 5 uint32; layout 1 BIP,
    // 2 BIL, 3 BSQ; width samples per line, height lines.
    int computeSamples(const void *samples, int dataType, int layout, int width, int height, int bands);

    // Display range over all pixels: the smallest and largest finite value, 0..1 when none is finite.
    void computeRange();
    // Display range over the pixels whose label is not skipLabel and whose class is included.
    void computeRangeOverClasses(const QImage *labels, const QVector<bool> *included, int skipLabel);
    void computeRangeOverClasses(const QImage *labels, const QByteArray &included, int skipLabel);

    // The rendered image, owned by the algorithm until the next rendering; null unless ready with a result.
    QImage *renderImage();
    QImage *renderImageMasked(const QImage *labels, const QVector<bool> *included, int skipLabel);
    QImage *renderImageMasked(const QImage *labels, const QByteArray &included, int skipLabel);

    float valueAt(int row, int column) const;
    QString formulaText(int highlight) const;
    static QString parameterLabel(const VexaVisAlgParameter &parameter, int colour);

    int32_t state = New;
    int32_t kind = 0;
    int32_t parameterCount = 0;
    int32_t bandCount = 0;
    std::vector<VexaVisAlgParameter> parameters;
    std::unique_ptr<QVector<double>> wavelengths;
    bool autoRange = true;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    QString colorMapName;
    QList<VexaVisImage *> parameterImages; // owned
    std::unique_ptr<VexaVisImage> result;
    QVector<QRgb> colorTable;
    std::unique_ptr<QImage> renderedImage;

private:
    void rangeOverClasses(const QImage *labels, const uint8_t *includedTable, int skipLabel);
    QImage *render(const QImage *labels, const uint8_t *includedTable, int skipLabel);
};
