/*
 * Reads a binary test dump field by field into a VexaStageTestDump. The small reader class wraps
 * the device and its data stream, which share one read position, and checks counts, value types
 * and picture sizes before acting on them. A failure sticks, so a run of plain numbers can be read
 * first and checked afterwards. The file has no field markers, so the order of the reads is the
 * format, and the version decides which sections are present.
 */
#include "stages/ui/VexaStageTestDump.h"

#include <QDataStream>
#include <QIODevice>
#include <QImageReader>

namespace {

// Pictures in a dump are camera frames and plots; anything larger is no dump of ours.
constexpr int maximumImageSide = 16384;
// This is 67108864 pixels: 8192 by 8192 just fits, while 16384 by 16384 passes the side limit but
// not this one.
constexpr qint64 maximumImagePixels = qint64(64) << 20;

class Reader {
public:
    explicit Reader(QIODevice &device) : m_device(device), m_stream(&device)
    {
        // Pins the encoding, so that strings and numbers are decoded alike whichever Qt release
        // the program is built with.
        m_stream.setVersion(QDataStream::Qt_5_12);
    }
    // Neither part recovers: m_ok is never set back to true, and the stream keeps its first error.
    bool ok() const { return m_ok && m_stream.status() == QDataStream::Ok; }
    QDataStream &stream() { return m_stream; }

    // A count of entries of at least minimumBytes each that the rest of the device can hold.
    bool count(quint32 *n, qint64 minimumBytes)
    {
        m_stream >> *n;
        // With 12 bytes per entry, a count of 10 needs 120 bytes still unread. The product is
        // taken in 64 bits, so a huge count cannot wrap round to a small one.
        if (!ok() || qint64(*n) * minimumBytes > m_device.bytesAvailable())
            m_ok = false;
        return m_ok;
    }
    bool text(QString *out)
    {
        m_stream >> *out;
        return ok();
    }
    // The plain values a run keeps under a name; every other stored type is refused.
    bool value(QVariant *out)
    {
        quint32 type = 0;
        qint8 isNull = 0;
        // This is the header of a streamed QVariant. The null flag is read only to get past it,
        // because the value follows either way.
        m_stream >> type >> isNull;
        switch (type) {
        case QMetaType::Bool:
            return plain<bool>(out);
        case QMetaType::Int:
            return plain<qint32>(out);
        case QMetaType::UInt:
            return plain<quint32>(out);
        case QMetaType::LongLong:
            return plain<qint64>(out);
        case QMetaType::ULongLong:
            return plain<quint64>(out);
        case QMetaType::Double:
            return plain<double>(out);
        case QMetaType::QString:
            return plain<QString>(out);
        default:
            m_ok = false;
        }
        return ok();
    }
    template <typename T> bool plain(QVariant *out)
    {
        T v{};
        // The output is set even when the read fails, so callers have to go by the return value.
        m_stream >> v;
        *out = QVariant::fromValue(v);
        return ok();
    }
    // A picture as the toolkit's stream writes it: a flag, then a PNG image when set.
    bool image(QImage *out)
    {
        qint32 present = 0;
        m_stream >> present;
        if (!ok())
            return false;
        if (present == 0) {
            *out = QImage();
            return true;
        }
        QImageReader reader(&m_device, "png");
        // The size comes from the PNG header, so the limits apply before the pixels are decoded.
        const QSize size = reader.size();
        if (!size.isValid() || size.width() > maximumImageSide || size.height() > maximumImageSide ||
            qint64(size.width()) * size.height() > maximumImagePixels) {
            m_ok = false;
            return false;
        }
        *out = reader.read();
        if (out->isNull())
            m_ok = false;
        return ok();
    }
    bool resultMap(QMap<qint32, QString> *out)
    {
        quint32 n = 0;
        // An entry takes at least 8 bytes: 4 for the key and 4 for the length of its text.
        if (!count(&n, 8))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            qint32 key = 0;
            QString text;
            m_stream >> key;
            // A failed read of the key shows up here too, since text() checks the state of the
            // whole stream. A repeated key keeps the later text.
            if (!this->text(&text))
                return false;
            out->insert(key, text);
        }
        return true;
    }

private:
    QIODevice &m_device;
    QDataStream m_stream;
    bool m_ok = true;
};

} // namespace

// Returns 0, or -1 with the reason in error, which must point to a string. After a failure the
// dump may be partly filled.
int readStageTestDump(QIODevice &device, VexaStageTestDump &dump, QString *error)
{
    Reader in(device);
    QDataStream &s = in.stream();
    auto truncated = [error] {
        *error = QStringLiteral("Truncated dump file");
        return -1;
    };
    qint32 magic = 0;
    s >> magic;
    // A file too short for the number also ends here, and not as a truncated dump.
    if (!in.ok() || magic != VexaStageTestDump::magic) {
        *error = QStringLiteral("Invalid header magic");
        return -1;
    }
    s >> dump.version;
    if (!in.ok() || dump.version < VexaStageTestDump::firstVersion || dump.version > VexaStageTestDump::lastVersion) {
        *error = QStringLiteral("Invalid header version");
        return -1;
    }
    s >> dump.testNumber;
    if (!in.text(&dump.stageSerialNumber) || !in.text(&dump.cameraType) || !in.text(&dump.cameraSerialNumber) ||
        !in.text(&dump.fourthText))
        return truncated();
    // Fields that older versions lack get their defaults first, so nothing from an earlier read
    // stays in a reused dump.
    dump.cameraTypeId = -1;
    dump.parameters.clear();
    dump.values.clear();
    // Sections are added by version: a version 2 dump has passed steps, but no camera type id,
    // parameters or values.
    if (dump.version >= 3) {
        s >> dump.cameraTypeId;
        quint32 n = 0;
        // 12 bytes are the least an entry can take: a 4-byte text length and an 8-byte number.
        if (!in.count(&n, 12))
            return truncated();
        for (quint32 i = 0; i < n; ++i) {
            QString name;
            double number = 0;
            if (!in.text(&name))
                return truncated();
            s >> number;
            dump.parameters.insert(name, number);
        }
    }
    if (dump.version >= 4) {
        quint32 n = 0;
        // 9 bytes are the text length, the type number and the null flag, before any value.
        if (!in.count(&n, 9))
            return truncated();
        for (quint32 i = 0; i < n; ++i) {
            QString name;
            QVariant value;
            if (!in.text(&name) || !in.value(&value))
                return truncated();
            dump.values.insert(name, value);
        }
    }
    for (VexaStageTestDump::ImageRecord &record : dump.images) {
        for (qint32 &number : record.numbers)
            s >> number;
        s >> record.value;
        if (!in.image(&record.image))
            return truncated();
    }
    s >> dump.levels[0] >> dump.levels[1] >> dump.levelCount;
    if (!in.image(&dump.levelImages[0]) || !in.image(&dump.levelImages[1]))
        return truncated();
    for (auto &map : dump.results)
        if (!in.resultMap(&map))
            return truncated();
    dump.passedSteps.clear();
    if (dump.version >= 2) {
        quint32 n = 0;
        if (!in.count(&n, 4))
            return truncated();
        // The count was checked against the bytes left, so a damaged file cannot ask for a huge
        // array here.
        dump.passedSteps.resize(int(n));
        for (qint32 &step : dump.passedSteps)
            s >> step;
    }
    // Catches a failure in the numbers read straight from the stream, such as the steps just
    // above.
    if (!in.ok())
        return truncated();
    return 0;
}
