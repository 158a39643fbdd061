#pragma once
// Expands a compressed cube block (layout in VexaCompressor.h) into a uint16 BIL cube, 0 outside the mask, and
// hands back the mask. Every length in the block is checked against the bytes there are before it is used.

#include <QObject>
#include <QString>
#include <QtGlobal>

class QImage;
class VexaSpectralCube;

class VexaDecompressor : public QObject {
    Q_OBJECT
public:
    VexaDecompressor();
    ~VexaDecompressor() override;

    // 0, -3401 .. -3404, or -1 when the mask block cannot be decoded (its code stays in lastErrorCode).
    int decompress(const char *block, qint64 size);
    // The geometry a scan's header gives its block: a block that states another is refused (-3401) before
    // anything is allocated for it. Negative values (the default) take the block's own geometry.
    void expectGeometry(int width, int lines, int bands);
    // Fills the mask image decompress created from a mask block; 0 or -3401.
    int decodeMask(const char *maskBlock, qint64 length);

    // Results of the last call, owned here until a caller takes them (and clears the field).
    VexaSpectralCube *cube = nullptr;
    QImage *mask = nullptr;

    int lastErrorCode = 0;
    QString lastErrorMessage;

private:
    int fail(int code, const QString &text);

    int m_expectedWidth = -1;
    int m_expectedLines = -1;
    int m_expectedBands = -1;
};
