/*
 * Exports a cube as a data file plus a header that describes it. The three public write methods
 * differ in where samples and wavelengths come from: writeENVI passes the cube on as it is, while
 * writeENVIBands and writeBinnedENVI first have the cube make a new one through derive(). All of
 * them end in writePair(), which refuses unsupported types and layouts before it touches a file. A
 * failure is kept in m_errorCode and m_errorMessage and its code is returned up the chain; a
 * completed pair resets both.
 */
#include "export/VexaEnviWriter.h"

#include "compute/VexaComputeException.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"
#include "platform/VexaSaveFile.h"

#include <memory>

QByteArray VexaEnviWriter::exportHeader(int width, int lines, int bands, int dataTypeCode, int layout,
                                        const QVector<double> &wavelengths)
{
    QString text = QStringLiteral("ENVI\ndescription={exported from Vantelor Vexa}\nsamples=%1\nlines=%2\nbands=%3\n"
                                  "header offset=0\nfile type=ENVI standard\ndata type=%4\ninterleave=%5\n"
                                  "byte order=0\nwavelength units=Nanometers\nwavelength={")
                       .arg(width)
                       .arg(lines)
                       .arg(bands)
                       .arg(dataTypeCode)
                       .arg(interleaveWord(layout));
    // The separator stands only between entries, so 450 and 500.25 give "450,", a line break and
    // "500.25", with the closing brace right after the last number.
    for (int i = 0; i < wavelengths.size(); ++i) {
        text += QString::number(wavelengths[i], 'g', 6);
        if (i + 1 < wavelengths.size())
            text += QStringLiteral(",\n");
    }
    // Closed also without wavelengths: an open brace would make readers take the rest of the file as the list.
    text += QStringLiteral("}\n");
    return text.toUtf8();
}

// writePair() takes the -1 as its sign to refuse the cube, so a new sample type needs a code here
// before it can be exported.
int VexaEnviWriter::enviDataType(int dataType)
{
    switch (dataType) {
    case VexaTypeUInt16:
        return 12;
    case VexaTypeFloat32:
        return 4;
    case VexaTypeUInt8:
        return 1;
    default:
        return -1;
    }
}

// The empty result for an unknown layout is what writePair() tests; exportHeader() does not check
// it again.
QString VexaEnviWriter::interleaveWord(int layout)
{
    switch (layout) {
    case VexaLayoutBIP:
        return QStringLiteral("bip");
    case VexaLayoutBIL:
        return QStringLiteral("bil");
    case VexaLayoutBSQ:
        return QStringLiteral("bsq");
    default:
        return QString();
    }
}

// Hands the code back so that a caller can record an error and return it in one statement. The
// code must not be 0, which the write methods return for success.
int VexaEnviWriter::setError(int code, const QString &text)
{
    m_errorCode = code;
    m_errorMessage = vexaErrorMessage(code, text);
    return code;
}

int VexaEnviWriter::writeFile(const QString &path, const char *bytes, qint64 size)
{
    VexaSaveFile file(path);
    // Unbuffered: the samples go to the file in one write, not through the device's copy buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return setError(-1, QStringLiteral("Cannot open file '%1' for writing: %2").arg(path, file.errorString()));
    // With size 0 the write is skipped and bytes may be null; the commit still runs. A short write
    // counts as a failure and ends before commit().
    if ((size > 0 && file.write(bytes, size) != size) || !file.commit())
        return setError(-1, QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString()));
    return 0;
}

int VexaEnviWriter::writePair(const VexaSpectralCube &samples, const QVector<double> &wavelengths,
                              const QString &basePath, const QString &headerSuffix, const QString &dataSuffix)
{
    const int code = enviDataType(samples.dataType);
    if (code < 0)
        return setError(-1, QStringLiteral("Data type (%1) not supported.").arg(samples.dataType));
    if (interleaveWord(samples.layout).isEmpty())
        return setError(-1, QStringLiteral("Data layout (%1) not supported.").arg(samples.layout));
    // Computed only after the type check above, so the sample size belongs to a supported type:
    // 100,000 uint16 samples make 200,000 bytes.
    const qint64 bytes = samples.sampleCount() * vexaDataTypeSize(samples.dataType);
    // A null data pointer is accepted only for a cube without samples.
    if (bytes > 0 && !samples.data)
        return setError(-1, QStringLiteral("The cube holds no samples"));
    // A failure here returns before the header is built, leaving any header already at that path
    // as it was.
    if (writeFile(basePath + dataSuffix, static_cast<const char *>(samples.data), bytes) != 0)
        return m_errorCode;
    const QByteArray header =
        exportHeader(samples.width, samples.lines, samples.bands, code, samples.layout, wavelengths);
    if (writeFile(basePath + headerSuffix, header.constData(), header.size()) != 0)
        return m_errorCode;
    // Clears what an earlier failed export on the same writer left behind, so lastErrorMessage()
    // does not report it after a success.
    m_errorCode = 0;
    m_errorMessage.clear();
    return 0;
}

// make is called at once and not kept, so the callers' lambdas may capture their locals by
// reference. The raw pointer it returns becomes owned by *result. There are two ways to fail: a
// compute exception is recorded under code -1 with its text, and a null pointer means the cube has
// noted the reason itself, so its code and message are copied.
bool VexaEnviWriter::derive(const VexaSpectralCube &cube, const std::function<VexaSpectralCube *()> &make,
                            std::unique_ptr<VexaSpectralCube> *result)
{
    try {
        result->reset(make());
    } catch (const vx::Exception &e) {
        setError(-1, QString::fromStdString(vx::exceptionText(e)));
        return false;
    }
    if (!*result) {
        m_errorCode = cube.lastErrorCode();
        m_errorMessage = cube.lastErrorMessage();
        return false;
    }
    return true;
}

int VexaEnviWriter::writeENVI(const VexaSpectralCube &cube, const VexaImage *image, const QString &basePath,
                              const QString &headerSuffix, const QString &dataSuffix)
{
    QVector<double> wavelengths;
    // Takes at most one wavelength per band: a list of 200 for a cube of 150 bands is cut to the
    // first 150, and a shorter list is used whole. Without an image or a list the header gets an
    // empty one.
    if (image && image->wavelengths)
        wavelengths = image->wavelengths->mid(0, cube.bands);
    return writePair(cube, wavelengths, basePath, headerSuffix, dataSuffix);
}

int VexaEnviWriter::writeENVIBands(VexaSpectralCube &cube, const VexaImage *image, const int *indices, int count,
                                   const QString &basePath, const QString &headerSuffix, const QString &dataSuffix,
                                   int device)
{
    // Checked first, since both the selection and the wavelength loop below read indices up to
    // count.
    if (!indices || count < 1)
        return setError(-1, QStringLiteral("No bands selected"));
    // Subsets are written as uint16 or float32 only, whatever the layout: the band selection itself would take
    // 8-bit cubes in some layouts and not in others, and a subset export must not depend on the interleave.
    if (cube.dataType != VexaTypeUInt16 && cube.dataType != VexaTypeFloat32)
        return setError(-32020, QStringLiteral("Data type (%1) not supported.").arg(cube.dataType));
    std::unique_ptr<VexaSpectralCube> selected;
    if (!derive(
            cube, [&] { return cube.selectBands(indices, count, device); }, &selected))
        return m_errorCode;
    QVector<double> wavelengths;
    const QVector<double> *all = image ? image->wavelengths : nullptr;
    // Labels follow the order of indices, as the selected bands do: indices 5, 2 give the
    // wavelengths of band 5 and then band 2. The bounds test is against the wavelength list, which
    // can be shorter than the cube has bands. Without a list the loop does not run.
    for (int j = 0; all && j < count; ++j)
        if (indices[j] >= 0 && indices[j] < all->size())
            wavelengths.append(all->at(indices[j]));
    return writePair(*selected, wavelengths, basePath, headerSuffix, dataSuffix);
}

int VexaEnviWriter::writeBinnedENVI(VexaSpectralCube &cube, const VexaImage *image, int binWidth, int binStep,
                                    const QString &basePath, const QString &headerSuffix, const QString &dataSuffix,
                                    int device)
{
    // An empty list stands in when there is no image or no wavelengths, so binBands() gets a valid
    // reference either way.
    const QVector<double> wavelengths = image && image->wavelengths ? *image->wavelengths : QVector<double>();
    QVector<double> binned;
    std::unique_ptr<VexaSpectralCube> bins;
    // binBands() also fills binned, so that list is read only after derive() has succeeded. Over
    // 10 bands, width 4 and step 2 give bins starting at bands 0, 2, 4 and 6; one starting at 8
    // would reach past band 9.
    if (!derive(
            cube, [&] { return cube.binBands(binWidth, binStep, device, wavelengths, &binned); }, &bins))
        return m_errorCode;
    return writePair(*bins, binned, basePath, headerSuffix, dataSuffix);
}
