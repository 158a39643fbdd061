#include "live/VexaLiveDisplay.h"

#include <cstring>

const QImage &VexaLiveDisplay::take(Slot slot, const QImage &source)
{
    QImage &kept = m_kept[slot];
    if (kept.size() != source.size() || kept.format() != source.format() ||
        kept.bytesPerLine() != source.bytesPerLine()) {
        kept = source.copy();
        ++m_allocations;
        return kept;
    }
    // The view shares the kept copy; writing through the shared bytes keeps it from detaching into a new buffer.
    // Both live in the graphical thread, and the view repaints from it only after this returns.
    std::memcpy(const_cast<uchar *>(kept.constBits()), source.constBits(), size_t(source.sizeInBytes()));
    if (kept.colorTable() != source.colorTable())
        kept.setColorTable(source.colorTable());
    return kept;
}

const QImage &VexaLiveDisplay::blank(const QSize &size)
{
    if (m_blank.size() != size) {
        m_blank = QImage(size, QImage::Format_Mono);
        m_blank.fill(0);
        ++m_allocations;
    }
    return m_blank;
}
