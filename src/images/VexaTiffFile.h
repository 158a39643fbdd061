#pragma once
// One TIFF file opened for reading through libtiff, for the formats that keep their samples in TIFF files. It
// reads the picture's first directory only and checks what the file declares (sample depth, planar layout,
// strips and their place in the file) before a reader allocates anything for it; libtiff's own complaints are
// collected as the reason instead of going to standard error.

#include <QString>
#include <QtGlobal>

typedef struct tiff TIFF;

class VexaTiffFile {
public:
    explicit VexaTiffFile(const QString &path);
    ~VexaTiffFile();
    VexaTiffFile(const VexaTiffFile &) = delete;
    VexaTiffFile &operator=(const VexaTiffFile &) = delete;

    bool isOpen() const { return m_tif != nullptr; }
    // Why the last step failed (libtiff's words or ours); empty after success.
    QString error() const { return m_error; }

    // The tags ImageWidth, ImageLength and SamplesPerPixel as the file states them: 0 when absent.
    quint32 width() const { return m_width; }
    quint32 length() const { return m_length; }
    quint32 samplesPerPixel() const { return m_samplesPerPixel; }

    // True when the picture is width x length pixels of samplesPerPixel unsigned 16-bit samples, pixel by pixel,
    // and its strips lie inside the file and can hold that many bytes; else false with error() saying why.
    bool holds16BitPixels();
    // True when the picture's strips lie inside the file and can hold the picture its tags declare.
    bool stripsHoldPicture();
    // Reads count samples (count must not exceed the picture's) into out, strip after strip; false with error()
    // when a strip cannot be decoded or the strips end early.
    bool readSamples16(quint16 *out, qint64 count);

private:
    bool fail(const QString &text);

    TIFF *m_tif = nullptr;
    QString m_path;
    QString m_error;
    qint64 m_fileSize = 0;
    quint32 m_width = 0;
    quint32 m_length = 0;
    quint32 m_samplesPerPixel = 0;
};
