#pragma once
// The compressed cube block ("VNZ1"): only the spectra of the pixels a foreground mask marks, after a run-length
// copy of the mask ("MSK1"). The recorders write the block as a scan's ".vnz" file; the native-format reader
// expands it with VexaDecompressor. All fields are little-endian and unaligned:
//
//   block  "VNZ" "1", uint8 layout (2, BIL), uint8 type (1, uint16), uint16 width, lines, bands,
//          int64 M (mask block bytes), int64 D (pixel bytes = bands x foreground pixels x 2),
//          the mask block, then for every foreground pixel in row-major order its bands samples.
//   mask   "MSK1", uint16 width, uint16 height, runs of (uint8 value, int32 count) covering the pixels in
//          row-major order; two neighbouring runs differ in value.
//
// The size reported to the recorders is 32 + M + D: the block and four spare bytes at its end.

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <vector>

class QImage;
class VexaSpectralCube;

namespace vexa::vnz {
constexpr int kHeaderBytes = 28;
constexpr int kMaskHeaderBytes = 8;
constexpr int kRunBytes = 5;
constexpr int kTrailerBytes = 4;
// The columns of a mask row that are foreground (non-zero), in order, into columns (cleared first).
void foregroundColumns(const uchar *row, int width, std::vector<int> *columns);
} // namespace vexa::vnz

class VexaCompressor : public QObject {
    Q_OBJECT
public:
    VexaCompressor();
    ~VexaCompressor() override;

    // 0 for a BIL uint16 cube, else -1 and the previous cube stays. Also the test whether a cube can be
    // compressed at all.
    int setCube(const VexaSpectralCube *cube);
    // Stores the mask (8-bit indexed; not owned) and encodes it at once into the mask buffer, which holds the
    // worst case of the largest mask set so far (8 + 5 bytes per pixel).
    int setMask(const QImage *mask);
    int encodeMask();
    // D of the current cube and mask; 0, -3301 (no cube) or -3302 (no mask).
    int maskedDataBytes(qint64 *size);
    int cubeSizeBytes(qint64 *size);
    // 32 + M + D; 0, or -1 with the code of the cause in lastErrorCode.
    int compressedSizeBytes(qint64 *size);
    // Writes the block for the current cube and mask into buffer; 0 or -1.
    int compress(char *buffer, qint64 capacity);

    int maskBlockLength = 0;
    int maskBlockCapacity = 0;
    int foregroundCount = 0;
    const uchar *maskBlockData() const { return m_maskBlock; }

    int lastErrorCode = 0;
    QString lastErrorMessage;

private:
    int fail(int code, const QString &text);

    const VexaSpectralCube *m_cube = nullptr;
    const QImage *m_mask = nullptr;
    uchar *m_maskBlock = nullptr;
};
