/*
 * Holds the results of a benchmark run, stores them in a versioned binary file and renders them as
 * text. write produces a single layout, while read checks magic and version and then branches for
 * the older layouts. Lists and texts are read through helpers that compare the stored count with
 * the bytes left before allocating. The stream's status carries a failure from one helper to the
 * next, so the order of reads and the place where the status is reset both matter.
 */
#include "tools/VexaBenchmarkResults.h"

#include "platform/VexaSaveFile.h"

#include <QDataStream>

#include <cmath>
#include <limits>

namespace {

// The stream's own list and text readers size their storage from the count alone; a damaged count must not make
// the reader allocate more than the rest of the file can hold.
bool fits(QDataStream &s, quint32 count, int elementSize)
{
    // The product is formed in 64 bits, so even a count of 4294967295 with 8-byte elements does
    // not wrap round to a small size.
    return s.status() == QDataStream::Ok && qint64(count) * elementSize <= s.device()->bytesAvailable();
}

template <typename T> void readList(QDataStream &s, QVector<T> &list)
{
    list.clear();
    quint32 count = 0;
    s >> count;
    if (!fits(s, count, int(sizeof(T)))) {
        // The status stays set, so fits also refuses the lists that follow, and they come out
        // empty, until the status is reset.
        s.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    list.resize(int(count));
    for (T &v : list)
        s >> v;
}

void readText(QDataStream &s, QString &text)
{
    text.clear();
    quint32 bytes = 0;
    s >> bytes;
    // QDataStream writes a null string as this length with no data after it, so it is no damage
    // and leaves the text null.
    if (bytes == 0xFFFFFFFFu || s.status() != QDataStream::Ok)
        return;
    // The length counts bytes of UTF-16, two per unit: "abc" is stored as 6 and read as 3 units,
    // while an odd length cannot be a text.
    if (bytes % 2 || !fits(s, bytes, 1)) {
        s.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    QVector<ushort> units(int(bytes / 2));
    for (ushort &u : units)
        s >> u;
    text = QString::fromUtf16(units.constData(), units.size());
}

} // namespace

VexaBenchmarkResults::VexaBenchmarkResults()
{
    series[Raw].name = QStringLiteral("Raw calibrated");
    series[Resampled].name = QStringLiteral("Resampled");
    series[Model].name = QStringLiteral("Model");
}

void VexaBenchmarkResults::clearResults()
{
    // Band counts, x values and titles stay, as they describe the run and not its outcome.
    for (auto &s : series) {
        s.frameTimes.clear();
        s.droppedFrames.clear();
    }
    models.clear();
    errors.clear();
}

bool VexaBenchmarkResults::write(QIODevice *device) const
{
    QDataStream s(device);
    s << fileMagic << fileVersion;
    s.setVersion(QDataStream::Qt_5_12);
    // This order is the file format and matches the version 4 path in read; a change here needs a
    // new version and a branch there.
    s << title << subtitle << tolerated << supportsRoi << supportsResampling << modelUsesResampled << exposure
      << xValues;
    for (const auto &one : series)
        s << one.bandCounts << one.frameTimes << one.droppedFrames;
    s << int32_t(models.size());
    for (const auto &m : models)
        s << m.roiStart << m.rawBandCount << m.rawStart << m.rawStop << m.modelBandCount << m.resamplingStart
          << m.resamplingStop << double(m.error);
    s << errors;
    return s.status() == QDataStream::Ok;
}

int VexaBenchmarkResults::read(QIODevice *device)
{
    // Returns -1 for a wrong magic, -2 for an unknown version and -3 for an x value that is no
    // band count, with the reason in m_damage. The first two leave the stored results untouched,
    // whereas -3 comes after some fields have been replaced.
    m_damage.clear();
    QDataStream s(device);
    int32_t magic = 0;
    int16_t version = 0;
    s >> magic;
    if (magic != fileMagic)
        return -1;
    s >> version;
    if (version < 1 || version > 4)
        return -2;
    s.setVersion(QDataStream::Qt_5_12);
    readText(s, title);
    readText(s, subtitle);
    s >> tolerated >> supportsRoi >> supportsResampling;
    if (version >= 4)
        s >> modelUsesResampled;
    else
        modelUsesResampled = supportsResampling;
    s >> exposure;
    readList(s, xValues);
    if (version >= 3) {
        for (auto &one : series) {
            readList(s, one.bandCounts);
            readList(s, one.frameTimes);
            readList(s, one.droppedFrames);
        }
    } else {
        // Before version 3 the lists were grouped by kind and not by series: all frame times, then
        // all dropped frames, with the raw band counts added at the end in version 2.
        readList(s, series[Resampled].bandCounts);
        for (auto &one : series)
            readList(s, one.frameTimes);
        for (auto &one : series)
            readList(s, one.droppedFrames);
        if (version == 2) {
            readList(s, series[Raw].bandCounts);
        } else {
            // These files hold the raw band counts only as their x values, truncated to integers; one whose
            // truncation is no int32 cannot become one (a cast of 3e9 or NaN is undefined and plotted a count of
            // INT_MIN).
            series[Raw].bandCounts.clear();
            for (double x : xValues) {
                // The bounds apply to the value before truncation, so 2147483647.5 passes and
                // becomes 2147483647. The negated test also catches NaN, for which both
                // comparisons are false.
                if (!(x > double(std::numeric_limits<int32_t>::min()) - 1.0 &&
                      x < double(std::numeric_limits<int32_t>::max()) + 1.0)) {
                    m_damage = QStringLiteral("x value %1 is no band count").arg(x);
                    return -3;
                }
                series[Raw].bandCounts << int32_t(x);
            }
        }
    }
    models.clear();
    int32_t count = 0;
    s >> count;
    // Each record takes 48 bytes, so a count the rest of the file cannot hold is damage, not a reason to allocate.
    if (count > 0 && fits(s, quint32(count), 48)) {
        for (int32_t i = 0; i < count; ++i) {
            BenchmarkModelRecord m;
            double error = 0;
            s >> m.roiStart >> m.rawBandCount >> m.rawStart >> m.rawStop >> m.modelBandCount >> m.resamplingStart >>
                m.resamplingStop >> error;
            if (s.status() != QDataStream::Ok) {
                // One unreadable record discards them all, so models is either complete or empty.
                models.clear();
                break;
            }
            m.error = float(error);
            models << m;
        }
    }
    // fits refuses any list while the status is bad, so it is cleared to let the errors be read
    // after a failed model section.
    s.resetStatus();
    readList(s, errors);
    return 0;
}

bool VexaBenchmarkResults::save(const QString &path, QString *error) const
{
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    // commit runs only once write has succeeded.
    if (!write(&file) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

QString VexaBenchmarkResults::headerText(double start, double stop, double step) const
{
    // The two-argument arg fills both places at once, so a "%2" typed in the title is not replaced
    // by the subtitle.
    QString text = QStringLiteral("%1\n%2").arg(title, subtitle);
    if (!series[Resampled].frameTimes.isEmpty())
        text += QStringLiteral("\nResampling from %1 to %2, step %3").arg(start).arg(stop).arg(step);
    return text;
}

QString VexaBenchmarkResults::dataText() const
{
    QString text = QStringLiteral("Exposure\t%1").arg(exposure, 0, 'g', 6);
    for (const auto &one : series) {
        if (one.frameTimes.isEmpty())
            continue;
        // Each row starts with a label and puts a tab before each value. A NaN time leaves an
        // empty cell, so later columns stay under their band count; a time of 4 ms gives a frame
        // rate of 250.000000.
        text += QStringLiteral("\n\n%1").arg(one.name);
        text += QStringLiteral("\n  Bands");
        for (int32_t b : one.bandCounts)
            text += QStringLiteral("\t%1").arg(b);
        text += QStringLiteral("\n  Frame times");
        for (double t : one.frameTimes)
            text += QStringLiteral("\t%1").arg(std::isnan(t) ? QString() : QString::number(t, 'f', 6));
        text += QStringLiteral("\n  Framerate");
        for (double t : one.frameTimes)
            text += QStringLiteral("\t%1").arg(std::isnan(t) ? QString() : QString::number(1000.0 / t, 'f', 6));
        text += QStringLiteral("\n  Dropped frames");
        for (int32_t d : one.droppedFrames)
            text += QStringLiteral("\t%1").arg(d);
    }
    return text;
}
