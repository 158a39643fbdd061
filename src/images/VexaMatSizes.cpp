#include "images/VexaMatSizes.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <matio.h>
#include <zlib.h>

#include <cstring>

namespace {

// Deeper nesting and longer dimension lists than any writer makes; matio would follow them as far as they go.
constexpr int kMaxDepth = 32;
constexpr quint32 kMaxRank = 1024;
// What matio allocates for its own bookkeeping while it walks a file, counted against one budget: a variable of
// about 250 bytes for every cell and field (which an inflated stream states in eight bytes, so a file of a few
// hundred kilobytes can state a million of them), and, in a compressed variable, a copy of the inflate state with
// its window (about 40 KiB) for every cell or field of more than 32 KiB, which it reads later instead of at once.
constexpr quint64 kBookkeepingBudget = quint64(64) << 20;
constexpr quint64 kElementBytes = 256;
constexpr quint64 kInflateCopyBytes = 40 << 10;
constexpr qint64 kReadAtOnceBytes = qint64(1) << 15;

// Bytes per stored element; 1 for types matio cannot read (it has allocated for the variable by then).
qint64 storedSize(quint32 type)
{
    return qMax<qint64>(1, qint64(Mat_SizeOf(matio_types(type))));
}

// The bytes of one top-level element in order: straight from the file, or inflated from a compressed variable.
class Source {
public:
    virtual ~Source() = default;
    // Exactly n bytes, or false when there are fewer.
    virtual bool read(void *dst, qint64 n) = 0;
    virtual bool skip(qint64 n) = 0;
    qint64 pos() const { return m_pos; }

protected:
    qint64 m_pos = 0;
};

class FileSource : public Source {
public:
    FileSource(const uchar *data, qint64 size) : m_data(data), m_size(size) {}
    bool read(void *dst, qint64 n) override
    {
        if (n < 0 || n > m_size - m_pos)
            return false;
        std::memcpy(dst, m_data + m_pos, size_t(n));
        m_pos += n;
        return true;
    }
    bool skip(qint64 n) override
    {
        if (n < 0 || n > m_size - m_pos)
            return false;
        m_pos += n;
        return true;
    }

private:
    const uchar *m_data;
    qint64 m_size;
};

class InflateSource : public Source {
public:
    // size is a top-level element's byte count, a 32-bit field of the file.
    InflateSource(const uchar *data, quint32 size)
    {
        std::memset(&m_z, 0, sizeof m_z);
        m_started = inflateInit(&m_z) == Z_OK;
        m_ok = m_started;
        m_z.next_in = const_cast<Bytef *>(data);
        m_z.avail_in = size;
    }
    ~InflateSource() override
    {
        // A stream that failed half way holds its state all the same.
        if (m_started)
            inflateEnd(&m_z);
    }
    InflateSource(const InflateSource &) = delete;
    InflateSource &operator=(const InflateSource &) = delete;

    bool read(void *dst, qint64 n) override { return pull(static_cast<uchar *>(dst), n); }
    bool skip(qint64 n) override { return pull(nullptr, n); }

private:
    bool pull(uchar *dst, qint64 n)
    {
        while (n > 0) {
            if (!m_ok || m_ended)
                return false;
            uchar *out = dst ? dst : m_scratch;
            const uInt chunk = uInt(qMin<qint64>(n, dst ? n : qint64(sizeof m_scratch)));
            m_z.next_out = out;
            m_z.avail_out = chunk;
            const int r = inflate(&m_z, Z_NO_FLUSH);
            const qint64 got = qint64(chunk - m_z.avail_out);
            m_pos += got;
            n -= got;
            if (dst)
                dst += got;
            if (r == Z_STREAM_END)
                m_ended = true;
            else if (r != Z_OK)
                m_ok = false; // damaged, or the input ran out
        }
        return true;
    }

    z_stream m_z;
    bool m_started = false;
    bool m_ok = false;
    bool m_ended = false;
    uchar m_scratch[65536];
};

// One sub-element's tag: the small form keeps up to four bytes of data in the tag itself.
struct Tag {
    quint32 type = 0;
    quint32 size = 0;
    bool small = false;
    quint32 inlineWord = 0;
};

class Walker {
public:
    // budgetLeft is shared by the variables of one file.
    Walker(Source &source, bool little, quint64 *budgetLeft, bool compressed)
        : m_s(source), m_little(little), m_budgetLeft(budgetLeft), m_compressed(compressed)
    {
    }

    bool word(quint32 *w)
    {
        uchar b[4];
        if (!m_s.read(b, 4))
            return false;
        *w = m_little ? qFromLittleEndian<quint32>(b) : qFromBigEndian<quint32>(b);
        return true;
    }

    // A MAT_T_MATRIX element's content of `bytes` bytes from the current position. infoOnly for a variable of the
    // file, whose header matio reads while it looks for a variable; the cells and fields below it are read whole
    // with it.
    bool matrix(qint64 bytes, int depth, bool infoOnly)
    {
        if (depth > kMaxDepth)
            return false;
        // An empty cell or field may be a bare tag; a variable of the file may not, matio takes its header from
        // the bytes after it.
        if (bytes == 0)
            return !infoOnly;
        const qint64 end = m_s.pos() + bytes;
        // Every writer gives the flags as two 32-bit words of their own tag. matio takes them at that place whatever
        // the tag says, but in a compressed variable it reads a tag of another type as a dimension list of the size
        // the tag states (a cell entry marked as an object with a tag of 1 GiB made it allocate 4 GiB).
        quint32 flagsType, flagsSize, flags, nzmax;
        if (end - m_s.pos() < 16 || !word(&flagsType) || !word(&flagsSize) || !word(&flags) || !word(&nzmax) ||
            flagsType != MAT_T_UINT32 || flagsSize != 8)
            return false;
        const quint32 cls = flags & 0xFF;
        const bool complex = flags & 0x0800;
        // The header bytes count towards matio's threshold too; counting them errs towards a copy.
        if (m_compressed && depth > 0 && cls != MAT_C_CELL && cls != MAT_C_STRUCT && bytes > kReadAtOnceBytes - 64 &&
            !takeBytes(kInflateCopyBytes))
            return false;

        Tag dims;
        // matio passes over whole dimensions and their padding, not over the tag's size: a size that is no
        // multiple of four would set it reading the name elsewhere than here.
        if (!tag(&dims, end) || dims.type != MAT_T_INT32 || dims.small || dims.size % 4 != 0)
            return false;
        // Every writer gives at least two dimensions, and matio computes sizes from less as it likes.
        const quint32 rank = dims.size / 4;
        if (rank < 2 || rank > kMaxRank)
            return false;
        quint64 count = 1;
        for (quint32 i = 0; i < rank; ++i) {
            quint32 d;
            if (!word(&d) || __builtin_mul_overflow(count, quint64(d), &count))
                return false;
        }
        if (!skip(dataPadding(dims) - qint64(rank) * 4, end))
            return false;
        // Names are int8 text with every writer; matio reads a tag of another type otherwise than as a name (a
        // cell entry whose data tag stood where its name belongs made it allocate 1 GiB).
        Tag name;
        if (!tag(&name, end) || name.type != MAT_T_INT8 || !skipData(name, end))
            return false;

        // matio reads a function handle as a cell array of its parts.
        if (cls == MAT_C_CELL || cls == MAT_C_FUNCTION) {
            if (count > quint64(end - m_s.pos()) / 8 || !takeBytes(count, kElementBytes))
                return false;
            // matio reads each part of a handle as a variable of its own, for which an empty element is no
            // variable; it then drops the parts read before it without freeing them.
            const bool partsMayBeEmpty = cls == MAT_C_CELL;
            for (quint64 i = 0; i < count; ++i)
                if (!child(end, depth, partsMayBeEmpty))
                    return false;
        } else if (cls == MAT_C_STRUCT) {
            Tag length;
            if (!tag(&length, end) || length.type != MAT_T_INT32)
                return false;
            quint32 nameLength = length.inlineWord;
            if (!length.small && (length.size < 4 || !word(&nameLength) || !skip(dataPadding(length) - 4, end)))
                return false;
            Tag names;
            if (nameLength == 0 || !tag(&names, end) || !skipData(names, end))
                return false;
            quint64 children;
            if (__builtin_mul_overflow(count, quint64(names.size / nameLength), &children) ||
                children > quint64(end - m_s.pos()) / 8 || !takeBytes(children, kElementBytes))
                return false;
            for (quint64 i = 0; i < children; ++i)
                if (!child(end, depth))
                    return false;
        } else if (infoOnly) {
            // A variable's own elements are allocated only when it is read, which its reader guards by what it
            // expects of the variable; matio's search reads no more of it than this.
            return true;
        } else if (cls == MAT_C_CHAR || (cls >= MAT_C_DOUBLE && cls <= MAT_C_UINT64)) {
            // matio allocates count elements of the class for each part before it reads the stored ones, which
            // take at least a byte each; it reads the parts' tags of an empty one too, and for text allocates what
            // the tag states (an empty text entry with a tag of 1 GiB after its name made it allocate that).
            for (int part = 0; part < (complex ? 2 : 1); ++part) {
                Tag data;
                if (!tag(&data, end) || count > quint64(data.size / storedSize(data.type)) || !skipData(data, end))
                    return false;
            }
        } else if (cls == MAT_C_SPARSE) {
            // Row indices, column starts, values and, when complex, imaginary values: matio reads and allocates each
            // as its tag says, all of them, wherever they lie; parts missing from the element would be taken from
            // what follows it (in a compressed variable, from the next cell's bytes).
            // Each is a whole number of 32-bit indices or numbers of a numeric type, as writers store them: matio
            // reads a part of another type or an odd size without stepping over its padding, and takes the bytes
            // after it for the next part's tag (a row index part of the matrix type and 17 bytes made it allocate
            // 900 MB).
            for (int part = 0; part < (complex ? 4 : 3); ++part) {
                Tag data;
                if (!tag(&data, end))
                    return false;
                const bool indices = part < 2;
                const bool typeFits = indices ? data.type == MAT_T_INT32 || data.type == MAT_T_UINT32
                                              : (data.type >= MAT_T_INT8 && data.type <= MAT_T_SINGLE) ||
                                                    data.type == MAT_T_DOUBLE || data.type == MAT_T_INT64 ||
                                                    data.type == MAT_T_UINT64;
                if (!typeFits || data.size % storedSize(data.type) != 0 || !skipData(data, end))
                    return false;
            }
        }
        if (infoOnly)
            return true;
        return skip(end - m_s.pos(), end);
    }

private:
    // n items of the size out of the budget; a file that needs more is no file these readers take.
    bool takeBytes(quint64 n, quint64 size = 1)
    {
        if (n > *m_budgetLeft / size)
            return false;
        *m_budgetLeft -= n * size;
        return true;
    }

    bool child(qint64 end, int depth, bool mayBeEmpty = true)
    {
        quint32 type, size;
        if (end - m_s.pos() < 8 || !word(&type) || !word(&size))
            return false;
        if (type != MAT_T_MATRIX || qint64(size) > end - m_s.pos() || (size == 0 && !mayBeEmpty))
            return false;
        return matrix(qint64(size), depth + 1, false);
    }

    bool tag(Tag *t, qint64 end)
    {
        quint32 w0, w1;
        if (end - m_s.pos() < 8 || !word(&w0) || !word(&w1))
            return false;
        if (w0 >> 16) {
            t->type = w0 & 0xFFFF;
            t->size = w0 >> 16;
            t->small = true;
            t->inlineWord = w1;
            return t->size <= 4;
        }
        t->type = w0;
        t->size = w1;
        t->small = false;
        return qint64(w1) <= end - m_s.pos();
    }

    // The bytes a normal sub-element's data takes with its padding to eight; the padding of the last one may be
    // missing.
    static qint64 dataPadding(const Tag &t) { return t.small ? 0 : (qint64(t.size) + 7) / 8 * 8; }

    bool skipData(const Tag &t, qint64 end) { return skip(dataPadding(t), end); }

    bool skip(qint64 n, qint64 end) { return n <= 0 || m_s.skip(qMin(n, end - m_s.pos())); }

    Source &m_s;
    bool m_little;
    quint64 *m_budgetLeft;
    bool m_compressed;
};

bool version5Fits(const uchar *d, qint64 size, bool little)
{
    const auto word = [&](qint64 at) {
        return little ? qFromLittleEndian<quint32>(d + at) : qFromBigEndian<quint32>(d + at);
    };
    quint64 budgetLeft = kBookkeepingBudget;
    qint64 pos = 128;
    while (size - pos >= 8) {
        const quint32 type = word(pos), bytes = word(pos + 4);
        const qint64 body = pos + 8;
        // A variable cut short by the end of the file is walked as far as it goes: its reader finds out the rest.
        const qint64 there = qMin<qint64>(bytes, size - body);
        if (type == MAT_T_MATRIX) {
            FileSource source(d + body, there);
            if (!Walker(source, little, &budgetLeft, false).matrix(bytes, 0, true))
                return false;
        } else if (type == MAT_T_COMPRESSED) {
            InflateSource source(d + body, quint32(there));
            Walker walker(source, little, &budgetLeft, true);
            quint32 inner, innerBytes;
            if (!walker.word(&inner) || !walker.word(&innerBytes) || inner != MAT_T_MATRIX ||
                !walker.matrix(innerBytes, 0, true))
                return false;
        }
        pos = body + qint64(bytes);
    }
    return true;
}

// Version 4: records of five 32-bit words (type, rows, columns, imaginary flag, name length), the name and the
// data. matio stops at the first record whose type it does not know.
bool version4Fits(const uchar *d, qint64 size)
{
    qint64 pos = 0;
    while (size - pos >= 20) {
        qint32 type = qFromLittleEndian<qint32>(d + pos);
        if (type < 0 || type > 4052)
            type = qFromBigEndian<qint32>(d + pos);
        if (type < 0 || type > 4052)
            break;
        const int m = type / 1000, o = type / 100 % 10, p = type / 10 % 10, t = type % 10;
        if (m > 1 || o != 0 || p > 5 || t > 2)
            break;
        const auto field = [&](int k) {
            return m == 0 ? qFromLittleEndian<qint32>(d + pos + 4 * k) : qFromBigEndian<qint32>(d + pos + 4 * k);
        };
        const qint32 rows = field(1), columns = field(2), imaginary = field(3), nameLength = field(4);
        if (nameLength < 1)
            break;
        if (rows < 0 || columns < 0 || nameLength > size - pos - 20)
            return false;
        static const quint64 elementBytes[] = {8, 4, 4, 2, 2, 1};
        quint64 bytes;
        if (__builtin_mul_overflow(quint64(rows) * quint64(columns), elementBytes[p] * (imaginary ? 2 : 1), &bytes) ||
            bytes > quint64(size - pos - 20 - nameLength))
            return false;
        pos += 20 + nameLength + qint64(bytes);
    }
    return true;
}

} // namespace

bool vexaMatSizesFit(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const qint64 size = file.size();
    if (size <= 0)
        return true;
    QByteArray copy;
    const uchar *d = file.map(0, size);
    if (!d) {
        copy = file.readAll();
        if (copy.size() != size)
            return true;
        d = reinterpret_cast<const uchar *>(copy.constData());
    }
    if (size >= 128 && ((d[126] == 'I' && d[127] == 'M') || (d[126] == 'M' && d[127] == 'I'))) {
        const bool little = d[126] == 'I';
        const quint16 version = little ? qFromLittleEndian<quint16>(d + 124) : qFromBigEndian<quint16>(d + 124);
        if (version == 0x0100)
            return version5Fits(d, size, little);
        if (version == 0x0200)
            return true;
    }
    return version4Fits(d, size);
}
