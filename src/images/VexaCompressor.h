#pragma once
// The compressed cube block ("VNZ1"), whose layout and reading rules vexa_scan_data.h gives: only the spectra of the
// pixels a foreground mask marks, after a run-length copy of the mask. The recorders write the block as a scan's
// ".vnz" file; the native-format reader expands it with VexaDecompressor.

#include "images/vexa_scan_data.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <vector>

class QImage;
class VexaSpectralCube;

namespace vexa::vnz {
constexpr int kHeaderBytes = VEXA_VNZ_HEADER_BYTES;
constexpr int kMaskHeaderBytes = VEXA_VNZ_MASK_HEADER_BYTES;
constexpr int kRunBytes = VEXA_VNZ_RUN_BYTES;
constexpr int kTrailerBytes = VEXA_VNZ_TRAILER_BYTES;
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
