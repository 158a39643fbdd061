/*
 * Checks the raw bytes of a compound file in three passes, each relying on what the one before
 * established. The header gives the sector size and count, readFat loads the allocation table into
 * m_fat, readDirectory follows a chain in that table to gather the directory, and checkStreams
 * holds the streams to the sectors their chains reach. A pass returns an empty text on success or
 * the reason for refusal, and the first reason ends the check.
 */
#include "platform/spreadsheet/VexaCompoundFile.h"

#include <cstring>
#include <vector>

namespace {
// Sector numbers go up to here; the values above mark free sectors, chain ends and the table's own sectors.
constexpr quint32 maxRegularSector = 0xFFFFFFFA;
// Lies above maxRegularSector, so readFat lets it stay in the table; a walk has to compare against
// it before using a value as an index.
constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr quint32 noStream = 0xFFFFFFFF;
// The header's own list runs from byte 76 to 76 + 4 * 109 = 512, exactly the size check() demands
// before it reads any field.
constexpr int headerDifatEntries = 109;
constexpr int directoryEntrySize = 128;
constexpr int miniSectorSize = 64;
// A stream of 4095 bytes is looked up in the mini table, one of 4096 in the main table.
constexpr quint32 miniStreamCutoff = 4096;

class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_bytes(bytes) {}

    QString check()
    {
        // Has to come first: u16 and u32 test no bounds, and the header fields read below all lie
        // within these 512 bytes.
        if (m_bytes.size() < 512)
            return QStringLiteral("shorter than a compound file header");
        if (std::memcmp(m_bytes.constData(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return QStringLiteral("no compound file signature");
        const quint16 major = u16(26);
        const quint16 shift = u16(30);
        if (u16(28) != 0xFFFE)
            return QStringLiteral("the compound file header states another byte order");
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
            return QStringLiteral("the compound file header states version %1 with sectors of 2^%2 bytes")
                .arg(major)
                .arg(shift);
        if (u16(32) != 6)
            return QStringLiteral("the compound file header states mini sectors of 2^%1 bytes").arg(u16(32));
        if (u32(56) != miniStreamCutoff)
            return QStringLiteral("the compound file header states a mini stream cutoff of %1").arg(u32(56));
        m_sectorSize = 1 << shift;
        // With sectors of 4096 bytes the header fills 4096, more than was tested above. A shorter
        // file would give 0 - 1 in the next step, which wraps to a huge sector count and makes
        // inFile accept nearly everything.
        if (m_bytes.size() < m_sectorSize)
            return QStringLiteral("shorter than its header");
        // Whole sectors after the header; the header takes the place of sector -1.
        m_sectors = quint32(m_bytes.size() / m_sectorSize) - 1;

        // The order is fixed: readDirectory walks m_fat, and checkStreams reads both m_fat and
        // m_directory.
        QString why = readFat();
        if (why.isEmpty())
            why = readDirectory();
        if (why.isEmpty())
            why = checkStreams();
        return why;
    }

private:
    // The caller vouches that the bytes lie in the file. Copying with memcpy puts no demand on the
    // alignment of the offset.
    quint16 u16(qint64 at) const
    {
        quint16 v;
        std::memcpy(&v, m_bytes.constData() + at, 2);
        return v;
    }
    quint32 u32(qint64 at) const
    {
        quint32 v;
        std::memcpy(&v, m_bytes.constData() + at, 4);
        return v;
    }
    // Sector 0 starts one sector into the file, after the header: at 512 for sectors of 512 bytes.
    // Widening to qint64 first keeps the product from overflowing.
    qint64 sectorOffset(quint32 sector) const { return (qint64(sector) + 1) * m_sectorSize; }
    bool inFile(quint32 sector) const { return sector < m_sectors; }

    // Allocation table sectors from the header's list and the chain of list sectors after it.
    QString readFat()
    {
        const quint32 fatSectors = u32(44);
        // Bounds the stated count by the file's real size before it drives the loops and the
        // reservation below.
        if (fatSectors > m_sectors)
            return QStringLiteral("the compound file states %1 allocation sectors in %2")
                .arg(fatSectors)
                .arg(m_sectors);
        std::vector<quint32> list;
        for (int i = 0; i < headerDifatEntries && list.size() < fatSectors; ++i)
            list.push_back(u32(76 + 4 * i));
        quint32 next = u32(68);
        quint32 listSectors = 0;
        // The last number of a list sector names the next list sector, so one of 512 bytes holds
        // 128 - 1 = 127 entries.
        const int perListSector = m_sectorSize / 4 - 1;
        while (list.size() < fatSectors) {
            // Entered only when more than 109 allocation sectors are stated. Counting the list
            // sectors against the header's count and the file's sectors also ends a list that
            // links back to itself.
            if (!inFile(next) || ++listSectors > u32(72) || listSectors > m_sectors)
                return QStringLiteral("the compound file's list of allocation sectors leaves the file");
            const qint64 at = sectorOffset(next);
            for (int i = 0; i < perListSector && list.size() < fatSectors; ++i)
                list.push_back(u32(at + 4 * i));
            next = u32(at + 4 * perListSector);
        }
        m_fat.reserve(size_t(fatSectors) * size_t(m_sectorSize / 4));
        for (quint32 sector : list) {
            if (!inFile(sector))
                return QStringLiteral("an allocation sector of the compound file lies outside it");
            const qint64 at = sectorOffset(sector);
            for (int i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(u32(at + 4 * i));
        }
        // Marks above maxRegularSector pass here. The table may still cover fewer sectors than the
        // file has, so chainLength tests the table's size as well.
        for (quint32 entry : m_fat)
            if (entry <= maxRegularSector && !inFile(entry))
                return QStringLiteral("the compound file's allocation table names sector %1 of %2")
                    .arg(entry)
                    .arg(m_sectors);
        return QString();
    }

    // The length of the chain from start in the table, or -1 when it leaves the table, ends otherwise than at
    // its end mark, or runs in a circle.
    static qint64 chainLength(const std::vector<quint32> &table, quint32 start, quint32 limit)
    {
        // A chain longer than the table must have visited an entry twice. With the table {1, 2,
        // end}, start 0 gives 3; with {1, 0} the count reaches 3 in a table of 2 and gives -1. A
        // start that is itself the end mark gives 0.
        qint64 length = 0;
        for (quint32 at = start; at != endOfChain; at = table[at]) {
            if (at >= limit || at >= table.size() || ++length > qint64(table.size()))
                return -1;
        }
        return length;
    }

    QString readDirectory()
    {
        const quint32 first = u32(48);
        const qint64 length = chainLength(m_fat, first, m_sectors);
        // Length 0 is refused too, since checkStreams reads entry 0 without asking whether there
        // is one.
        if (length <= 0)
            return QStringLiteral("the compound file's directory leaves the file");
        QByteArray directory;
        directory.reserve(int(length * m_sectorSize));
        // Needs no tests of its own: chainLength has just walked the same chain to its end mark.
        // Joining the sectors lets an entry be found by its number alone, wherever its sector lies
        // in the file.
        for (quint32 at = first; at != endOfChain; at = m_fat[at])
            directory.append(m_bytes.constData() + sectorOffset(at), m_sectorSize);
        m_directory = directory;
        m_entries = quint32(m_directory.size() / directoryEntrySize);
        return QString();
    }

    // The entry must be below m_entries and the field must end within its 128 bytes; neither is
    // tested here.
    quint32 entryU32(quint32 entry, int at) const
    {
        quint32 v;
        std::memcpy(&v, m_directory.constData() + qint64(entry) * directoryEntrySize + at, 4);
        return v;
    }
    quint64 entrySize(quint32 entry) const
    {
        quint64 v;
        std::memcpy(&v, m_directory.constData() + qint64(entry) * directoryEntrySize + 120, 8);
        // Version 3 files may leave the high half undefined.
        return m_sectorSize == 512 ? (v & 0xFFFFFFFFu) : v;
    }

    QString checkStreams()
    {
        const auto type = [this](quint32 e) { return quint8(m_directory.at(int(e * directoryEntrySize + 66))); };
        if (type(0) != 5)
            return QStringLiteral("the compound file's directory has no root entry first");

        // The mini stream lies in the root entry's chain; the mini allocation table in a chain of its own.
        const quint64 miniStreamSize = entrySize(0);
        // An empty mini stream needs no chain, so its start sector is not looked at.
        if (miniStreamSize > 0) {
            const qint64 length = chainLength(m_fat, entryU32(0, 116), m_sectors);
            if (length < 0 || quint64(length) * quint64(m_sectorSize) < miniStreamSize)
                return QStringLiteral("the compound file's mini stream leaves the file");
        }
        std::vector<quint32> miniFat;
        const quint32 miniFatSectors = u32(64);
        if (miniFatSectors > 0) {
            const qint64 length = chainLength(m_fat, u32(60), m_sectors);
            // The chain may be longer than stated, but not shorter: the loop below follows it for
            // miniFatSectors steps without testing for the end mark. Its last step may yield that
            // mark, which is then not used.
            if (length < qint64(miniFatSectors))
                return QStringLiteral("the compound file's mini allocation table leaves the file");
            quint32 at = u32(60);
            for (quint32 s = 0; s < miniFatSectors; ++s, at = m_fat[at])
                for (int i = 0; i < m_sectorSize / 4; ++i)
                    miniFat.push_back(u32(sectorOffset(at) + 4 * i));
        }
        // Rounds down, so a mini stream of 200 bytes has 3 mini sectors, and a chain naming a
        // fourth is refused.
        const quint32 miniSectors = quint32(miniStreamSize / miniSectorSize);

        for (quint32 e = 0; e < m_entries; ++e) {
            const quint8 kind = type(e);
            if (kind == 0)
                continue;
            if (kind != 1 && kind != 2 && kind != 5)
                return QStringLiteral("directory entry %1 of the compound file has the unknown type %2")
                    .arg(e)
                    .arg(kind);
            if (kind == 5 && e != 0)
                return QStringLiteral("the compound file's directory has a second root entry");
            const quint16 nameBytes = quint16(quint8(m_directory.at(int(e * directoryEntrySize + 64))) |
                                              quint8(m_directory.at(int(e * directoryEntrySize + 65))) << 8);
            if (nameBytes > 64 || nameBytes % 2 != 0)
                return QStringLiteral("directory entry %1 of the compound file has a name of %2 bytes")
                    .arg(e)
                    .arg(nameBytes);
            // Each of the three links is either noStream or the number of an entry that exists, so
            // following one stays inside the directory.
            for (int link : {68, 72, 76}) {
                const quint32 id = entryU32(e, link);
                if (id != noStream && id >= m_entries)
                    return QStringLiteral("directory entry %1 of the compound file links to entry %2 of %3")
                        .arg(e)
                        .arg(id)
                        .arg(m_entries);
            }
            if (kind != 2)
                continue;
            const quint64 size = entrySize(e);
            // An empty stream occupies no sectors, so whatever its start field holds is accepted.
            if (size == 0)
                continue;
            const quint32 start = entryU32(e, 116);
            const qint64 length = size < miniStreamCutoff ? chainLength(miniFat, start, miniSectors)
                                                          : chainLength(m_fat, start, m_sectors);
            const quint64 unit = size < miniStreamCutoff ? miniSectorSize : quint64(m_sectorSize);
            // The chain must cover the size when rounded up to whole units: 5000 bytes need 10
            // sectors of 512, as 9 hold only 4608.
            if (length < 0 || quint64(length) * unit < size)
                return QStringLiteral("stream %1 of the compound file states %2 bytes its sectors do not hold")
                    .arg(e)
                    .arg(size);
        }
        return QString();
    }

    // A reference, not a copy: the array must outlive the Reader.
    const QByteArray &m_bytes;
    int m_sectorSize = 512;
    quint32 m_sectors = 0;
    // Entry i holds the number of the sector that follows sector i in its chain, or a mark.
    std::vector<quint32> m_fat;
    QByteArray m_directory;
    quint32 m_entries = 0;
};
} // namespace

QString VexaCompoundFile::check(const QByteArray &bytes)
{
    return Reader(bytes).check();
}
