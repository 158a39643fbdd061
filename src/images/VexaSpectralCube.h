#pragma once
// The in-memory spectral image: one contiguous block of width x lines x bands samples of one type in one
// interleave. Every file reader fills one; correction, views, model execution, compression and exports consume
// it. Wavelengths belong to the image that owns the file, not to the cube.
//
// The sample buffer is a plain block from allocateSamples (released with freeSamples); readers may allocate it
// themselves and set width, lines and bands directly. The byte order of the samples is the machine's.

#include "images/VexaBandHistogram.h"
#include "images/VexaCubeTypes.h"
#include "platform/VexaError.h"

#include <QObject>
#include <QRgb>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

class QImage;

class VexaSpectralCube : public QObject {
    Q_OBJECT
public:
    VexaSpectralCube();
    VexaSpectralCube(int dataType, int layout, QObject *parent = nullptr);
    ~VexaSpectralCube() override;

    // ---- fields (read and set directly by the readers)
    std::unique_ptr<VexaBandHistogram[]> bandHistograms; // display statistics, one per band, built lazily
    int dataType = VexaTypeNone;                         // VexaDataType
    int layout = VexaLayoutNone;                         // VexaCubeLayout
    void *data = nullptr;                                // owned; width * lines * bands samples
    int width = 0;
    int lines = 0;
    int bands = 0;
    const QVector<QRgb> *colorTable = nullptr; // not owned; shared with clones and crops
    QString loadLog;                           // problems met while reading a file

    int lastErrorCode() const { return m_errorCode; }
    QString lastErrorMessage() const { return m_errorMessage; }

    // ---- sample buffer
    // A buffer for count samples of dataType, uninitialised; null when the size is 0, unknown or cannot be had.
    static void *allocateSamples(qint64 count, int dataType);
    // The same, but a large buffer released lately is taken again when one of the size is kept, which spares the
    // first-touch page faults of a fresh one: it still holds the samples of the cube that released it, so this is
    // only for callers that write every sample.
    static void *reuseSamples(qint64 count, int dataType);
    // Large buffers are kept a while for reuseSamples (until the compute layer's deviceGC or its limits).
    static void freeSamples(void *buffer);
    // Takes ownership of buffer (which must come from allocateSamples or readRawFile), releasing the old one and
    // the statistics that described it.
    void setData(void *buffer);
    // Hands the buffer to the caller; the cube then holds none.
    void *takeData();
    void freeData();
    qint64 sampleCount() const { return qint64(width) * lines * bands; }

    // ---- basic operations
    // New uninitialised buffer of count samples on a cube without data (dimensions untouched). Returns 0, -32022
    // for count 0 (or below), -32024 when dataType is neither uint16 nor float32.
    int allocate(int count);
    qint64 sizeBytes() const;    // 0 without data or for an unknown type
    int sizeInMegabytes() const; // decimal megabytes, rounded up
    // Deep copy sharing colorTable; null for types allocate refuses.
    VexaSpectralCube *clone() const;
    // Cuts a rectangle out of every band. Not in place: a new cube (without data for an unsupported type), null
    // for a rectangle outside the cube. In place: replaces samples and dimensions and returns null.
    VexaSpectralCube *crop(int x, int y, int w, int h, bool inPlace);
    // The bands samples of pixel (x, y) as doubles into out[0 .. bands-1] (out is not resized). False, with out
    // untouched, outside the cube, for an unknown layout or type, or when out holds fewer than bands values.
    bool spectrum(int x, int y, QVector<double> &out) const;
    // Dead-column search on BIL cubes only; does nothing for other layouts.
    void markDeadPixels(QImage &image, uchar value) const;
    // Marks columns whose uint16 sample never changes along the lines of a band; returns the (column, band)
    // pairs found, 0 for other sample types.
    int findDeadPixels(QImage &image, uchar value) const;

    // ---- conversions and band operations (device: packed backend << 16 | device)
    // Mean spectrum of the w x h rectangle at (x, y) into out[0 .. bands-1]. Returns 0 or -1.
    int meanSpectrum(int x, int y, int w, int h, float *out);
    // Reorders into BIP in place; uint16 and uint8 become float32. False when already BIP or unsupported.
    bool convertToBIP();
    // Reorders into BIP in place keeping the type. Returns 0 or -1.
    int convertToBIPOnDevice(int device);
    // Averages windows of binSize bands starting every step bands (float32 BIP). New cube or null.
    VexaSpectralCube *binBands(int binSize, int step, int device, const QVector<double> &wavelengths,
                               QVector<double> *binnedWavelengths);
    // New float32 BIP cube whose band n is sum_k band k * weights[k + sourceBands * n]. New cube or null.
    VexaSpectralCube *withNewBands(const float *weights, int sourceBands, int newBands, int device);
    // uint16 BIL copy of a BIP cube (float samples truncated). New cube or null, *ok says which.
    VexaSpectralCube *toBILUint16(bool *ok);
    // Only the listed bands, in the listed order (strictly increasing for BSQ). New cube or null.
    VexaSpectralCube *selectBands(const int *indices, int count, int device);
    // Replaces a uint16 BIL cube by the rounded mean of its lines. Returns 0, -32029 or -32030.
    int reduceLines();

    // ---- statistics and band rendering
    // Display range of a band for the cumulative fractions lowFraction and highFraction.
    void bandDisplayRange(int band, float lowFraction, float highFraction, float *low, float *high);
    void buildBandHistogramBIP(int band, VexaBandHistogram &record) const;
    void buildBandHistogramBIL(int band, VexaBandHistogram &record) const;
    void buildBandHistogramBSQ(int band, VexaBandHistogram &record) const;
    // 8-bit indexed image of one band: 0 below low, 255 above high, 0 .. 253 in between. Null image for an
    // unknown layout, a band outside the cube or an unsupported type.
    QImage bandImage(int band, float low, float high) const;
    QImage bandImageBIP(int band, float low, float high) const;
    QImage bandImageBIL(int band, float low, float high) const;
    QImage bandImageBSQ(int band, float low, float high) const;
    // ARGB grey image where the mask byte is not 0, 0xFF00C8C8 elsewhere.
    QImage maskedBandImage(int band, float low, float high, const QImage &mask) const;
    // Sum of the band means at three probe pixels.
    float sampleMeanLevel() const;
    // ARGB false-colour composite of three bands; null when a band is outside the cube.
    QImage rgbImage(int red, int green, int blue, float low, float high) const;
    QImage maskedRgbImage(int red, int green, int blue, float low, float high, const QImage &mask) const;

    // ---- ENVI reading
    // Fills the cube from basePath + headerSuffix and its data file basePath + dataSuffix (searched for under
    // another extension when searchDataFile). Returns 0, or -1 with the reasons appended to loadLog.
    int loadEnvi(const QString &basePath, const QString &headerSuffix, const QString &dataSuffix, bool searchDataFile);
    // The bytes before the first sample of the data file ("header offset" of the header). Returns 0 with
    // *buffer and *length set, or -32025 .. -32028.
    int readBinaryHeader(const QString &basePath, const QString &headerSuffix, const QString &dataSuffix,
                         QByteArray *buffer, qint64 *length);

private:
    int setError(int code, const QString &text)
    {
        m_errorCode = code;
        m_errorMessage = vexaErrorMessage(code, text);
        return code;
    }
    int setErrorPlain(int code, const QString &text)
    {
        m_errorCode = code;
        m_errorMessage = text;
        return code;
    }
    void setOk()
    {
        m_errorCode = 0;
        m_errorMessage = QStringLiteral("OK");
    }
    VexaSpectralCube *newResult(int dataType, int layout, int width, int lines, int bands) const;

    int m_errorCode = 0;
    QString m_errorMessage;
};

// Per-pixel sums of bands first .. last into out[y * width + x] (width * lines floats); the caller picks the
// member of the cube's layout. first > last or an unsupported type gives all zeros.
void sumBandRangeBIP(const VexaSpectralCube &cube, int first, int last, float *out);
void sumBandRangeBIL(const VexaSpectralCube &cube, int first, int last, float *out);
void sumBandRangeBSQ(const VexaSpectralCube &cube, int first, int last, float *out);
