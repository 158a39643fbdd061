#pragma once
// What the image view is handed of the live images: copies kept from one display update to the next, refilled
// in place. The loop keeps writing into its own images while the view paints the copies, and no update allocates
// once the geometry is set.

#include <QImage>

class VexaLiveDisplay {
public:
    enum Slot { Image, Labels, SlotCount };
    // The kept copy of slot with source's pixels and colour table; allocated only when source's size or format
    // differs from the last one.
    const QImage &take(Slot slot, const QImage &source);
    // A 1-bit picture of size filled with 0, kept likewise.
    const QImage &blank(const QSize &size);
    // Buffers made so far (a test and the benchmark watch it).
    int allocations() const { return m_allocations; }

private:
    QImage m_kept[SlotCount];
    QImage m_blank;
    int m_allocations = 0;
};
