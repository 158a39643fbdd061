/*
 * Builds a tree of typed nodes in flat tables, with their data in one pool of eight-byte words,
 * and writes it as an encrypted Base64 text file. VexaStore is a layer over the store functions:
 * its add methods push nodes, then append a record to headerList that refers to them by id. The
 * order is reset, adds, finish, save: before reset there is no image and pushes return -1, and
 * finish is what copies headerList into the image that save writes. Each record of the add methods
 * starts with its kind and the count of integers that follow.
 */
#include "export/VexaStore.h"

#include "platform/VexaSaveFile.h"
#include "platform/VexaSecurityKeys.h"

#include <QSettings>

#include <gcrypt.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {

constexpr int32_t plainMagic = 423531;
constexpr int32_t plainVersion = 3;
constexpr int32_t fileMagic = 423533;
constexpr int32_t fileMagicType32 = 424532;

// Once per process before the first cipher; the SSH library or the password cipher may have done it already.
void initCipherLibrary()
{
    // Threads that arrive together wait here until the set-up is complete. gcry_check_version
    // comes before the finished flag because it is the call that initialises libgcrypt.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
}

int64_t wordsFor(int64_t bytes)
{
    // Rounds up to whole words: 8 bytes take one word, 9 take two. The spare bytes stay zero
    // because the pool is zero-filled when it is created and when it grows.
    return (bytes + 7) / 8;
}

// Checks the parent, makes room for words of data and links the new node; the data is copied by the caller
// at the returned pool offset. -1 leaves the image unchanged.
int beginNode(VexaStoreImage *image, int parent, int code, int type, int64_t words, int64_t *offset)
{
    using T = VexaStoreImage;
    // Only groups can have children, so a parent id that belongs to a matrix, vector or text is
    // refused, as is -1 from a failed push.
    if (!image || image->nodeCount >= T::maxNodes || parent < 0 || parent >= image->nodeCount ||
        image->tables[T::Type][size_t(parent)] != VexaStoreGroup || words < 0)
        return -1;
    // Summed in 64 bits because offsets and sizes are stored as int32; a pool that would pass that
    // range is refused before anything is written.
    const int64_t end = int64_t(image->poolUsed) + words;
    if (end > std::numeric_limits<int32_t>::max())
        return -1;
    if (end > image->poolCapacity) {
        // The pool grows rather than being overrun: a classifier of many bands and features needs more words
        // than a fixed pool would hold.
        int64_t capacity = std::max<int64_t>(image->poolCapacity, 1);
        // Doubling keeps the number of reallocations low: with 100 words, 90 of them used, a node
        // of 150 needs 240, so the capacity goes 100, 200, 400. Starting from at least 1 lets a
        // pool created empty grow too.
        while (capacity < end)
            capacity *= 2;
        capacity = std::min<int64_t>(capacity, std::numeric_limits<int32_t>::max());
        try {
            image->pool.resize(size_t(capacity), 0);
        } catch (const std::bad_alloc &) {
            return -1;
        }
        image->poolCapacity = int32_t(capacity);
    }
    // The tables are first touched here, after every check and the allocation, which is what keeps
    // a refused node from leaving half a link behind.
    const int id = image->nodeCount;
    image->tables[T::Type][size_t(id)] = type;
    image->tables[T::Code][size_t(id)] = code;
    image->tables[T::Parent][size_t(id)] = parent;
    // Id 0 is the root, which is nobody's child, so 0 in a link table can mean "none". LastChild
    // gives the end of the sibling chain without a walk, and children keep the order in which they
    // were pushed.
    if (image->tables[T::FirstChild][size_t(parent)] != 0)
        image->tables[T::NextSibling][size_t(image->tables[T::LastChild][size_t(parent)])] = id;
    else
        image->tables[T::FirstChild][size_t(parent)] = id;
    image->tables[T::LastChild][size_t(parent)] = id;
    // Groups own no words; their Offset and Size stay 0.
    if (type != VexaStoreGroup) {
        image->tables[T::Offset][size_t(id)] = image->poolUsed;
        image->tables[T::Size][size_t(id)] = int32_t(words);
    }
    *offset = image->poolUsed;
    image->poolUsed = int32_t(end);
    image->nodeCount++;
    return id;
}

// Common path of the typed pushes: reserves the node, copies the bytes into the pool and records
// the dimensions. Dim1 holds the count in elements, while Size, set by beginNode, is in words:
// three int32 values give Dim1 3 and Size 2.
int pushData(VexaStoreImage *image, int parent, int code, int type, int d1, int d2, bool matrix, const void *data,
             int64_t bytes)
{
    // Tested on the dimensions themselves, because two negative ones would multiply to a positive
    // byte count.
    if (d1 < 0 || d2 < 0)
        return -1;
    int64_t offset = 0;
    const int id = beginNode(image, parent, code, type, wordsFor(bytes), &offset);
    if (id < 0)
        return -1;
    // The pool address is taken only now, since beginNode may have moved the pool while growing
    // it. An empty node skips the copy, so its data pointer may be null.
    if (bytes > 0)
        std::memcpy(image->pool.data() + offset, data, size_t(bytes));
    image->tables[VexaStoreImage::Dim1][size_t(id)] = d1;
    if (matrix) {
        image->tables[VexaStoreImage::Dim2][size_t(id)] = d2;
        image->tables[VexaStoreImage::IsMatrix][size_t(id)] = 1;
        image->tables[VexaStoreImage::Leading][size_t(id)] = d1;
    }
    return id;
}

// Writes the lowest byte first whatever the host's order: 300 becomes 2C 01 00 00. The caller must
// have sized out to hold offset + 4 bytes.
void putInt(QByteArray &out, int offset, int32_t v)
{
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        out[offset + i] = char((u >> (8 * i)) & 0xff);
}

} // namespace

VexaStoreImage *storeCreate(int32_t poolCapacity)
{
    if (poolCapacity < 0)
        return nullptr;
    try {
        auto *image = new VexaStoreImage;
        // The tables get their full size at once, so beginNode can index by id without growing
        // them. Zero is the value for "no link" and "not set".
        for (auto &t : image->tables)
            t.assign(VexaStoreImage::maxNodes, 0);
        // Node 0 is the root group; nodeCount starts at 1 to account for it, so the first pushed
        // node gets id 1.
        image->tables[VexaStoreImage::Type][0] = VexaStoreGroup;
        image->pool.assign(size_t(poolCapacity), 0);
        image->poolCapacity = poolCapacity;
        return image;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void storeFree(VexaStoreImage *image)
{
    delete image;
}

int storePushGroup(VexaStoreImage *image, int parent, int code)
{
    int64_t offset = 0;
    return beginNode(image, parent, code, VexaStoreGroup, 0, &offset);
}

// flag and leading have no effect: the data must be packed column after column, and pushData
// records the row count as the leading dimension.
int storePushMatrix64(VexaStoreImage *image, int parent, int code, int rows, int cols, int flag, int leading,
                      const double *data)
{
    Q_UNUSED(flag);
    Q_UNUSED(leading);
    return pushData(image, parent, code, VexaStoreMatrix64, rows, cols, true, data, int64_t(rows) * cols * 8);
}

int storePushVector64(VexaStoreImage *image, int parent, int code, int count, const double *data)
{
    return pushData(image, parent, code, VexaStoreVector, count, 0, false, data, int64_t(count) * 8);
}

// Shares its node type with the float64 vectors, so a reader needs the code to know the element
// size.
int storePushInts(VexaStoreImage *image, int parent, int code, int count, const int32_t *data)
{
    return pushData(image, parent, code, VexaStoreVector, count, 0, false, data, int64_t(count) * 4);
}

int storePushText(VexaStoreImage *image, int parent, int code, int length, const char *text)
{
    if (length < 0)
        return -1;
    QByteArray bytes(text, length);
    // The zero byte is stored with the text but not counted in Dim1: "abcdefgh" has length 8 and
    // takes 9 bytes, hence two words.
    bytes.append('\0');
    return pushData(image, parent, code, VexaStoreText, length, 0, false, bytes.constData(), bytes.size());
}

int storePushMatrix32(VexaStoreImage *image, int parent, int code, int rows, int cols, int flag, int leading,
                      const float *data)
{
    Q_UNUSED(flag);
    Q_UNUSED(leading);
    return pushData(image, parent, code, VexaStoreMatrix32, rows, cols, true, data, int64_t(rows) * cols * 4);
}

int storePushVector32(VexaStoreImage *image, int parent, int code, int count, const float *data)
{
    return pushData(image, parent, code, VexaStoreVector32, count, 0, false, data, int64_t(count) * 4);
}

void storeSetHeader(VexaStoreImage *image, const int32_t *values, int count)
{
    if (image)
        image->header.assign(values, values + count);
}

// Lays the image out as 32 bytes of counts, the used pool words, the header integers, then the
// twelve tables. Five of the eight leading integers are set and three stay zero. A store that
// holds just its root and no header gives 4 x (8 + 12) = 80 bytes.
QByteArray storePlainImage(const VexaStoreImage &image)
{
    const int64_t U = image.poolUsed, N = image.nodeCount, H = int64_t(image.header.size());
    QByteArray out(int(4 * (8 + 2 * U + 12 * N + H)), '\0');
    putInt(out, 0, plainMagic);
    putInt(out, 4, plainVersion);
    putInt(out, 8, int32_t(N));
    putInt(out, 12, int32_t(U));
    putInt(out, 16, int32_t(H));
    // The run-time reads little-endian words; this host is little-endian too.
    std::memcpy(out.data() + 32, image.pool.data(), size_t(8 * U));
    std::memcpy(out.data() + 32 + 8 * U, image.header.data(), size_t(4 * H));
    char *tables = out.data() + 32 + 8 * U + 4 * H;
    // Each table is cut to its first N entries and they follow one another in the order of the
    // Table enum, so reordering that enum changes the file format.
    for (int t = 0; t < VexaStoreImage::tableCount; ++t)
        std::memcpy(tables + 4 * N * t, image.tables[t].data(), size_t(4 * N));
    return out;
}

QByteArray storeFrame(const QByteArray &bytes)
{
    const QByteArray plain = bytes.toBase64();
    const int A = plain.size();
    // The run-time's reader expects the line breaks of the encoder it was written against: one after every 76th
    // character, except right after the last complete group and at the very end.
    const int completeGroupsEnd = 4 * (bytes.size() / 3);
    QByteArray out;
    out.reserve(A + 2 * (A / 76) + 2);
    // For 172 bytes the text has 232 characters and its complete groups end at 228. Breaks follow
    // characters 76 and 152, but not 228, where only the last, partial group remains.
    for (int p = 0; p < A; p += 76) {
        out.append(plain.constData() + p, std::min(76, A - p));
        if (p + 76 < A && p + 76 != completeGroupsEnd)
            out.append("\r\n");
    }
    // Fills up to a length that depends on A alone, so a break left out above is made up with "=".
    // In the example of 172 bytes, 232 characters and two breaks make 236, and four "=" bring it
    // to 240.
    while (out.size() < A + 2 * (A / 76) + 2)
        out.append('=');
    return out;
}

int storeSave(const VexaStoreImage &image, const QString &path, int targetType, const QByteArray &key, QString *error)
{
    if (key.isEmpty()) {
        *error = QStringLiteral("No encryption key for export target type %1.").arg(targetType);
        return -1;
    }
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Saving pipeline failed: %1").arg(file.errorString());
        return -1;
    }
    QByteArray data = storePlainImage(image);
    const int S = data.size();
    // The cipher works on blocks of 16 bytes, so the image is filled with spaces: 84 bytes become
    // 96. Both lengths go into the file header, which lets a reader drop the filling.
    const int P = (S + 15) / 16 * 16;
    data.append(QByteArray(P - S, ' '));

    char keyBytes[32] = {};
    // AES-256 needs exactly 32 bytes: a longer key is cut, and a shorter one, or one with a zero
    // byte inside, is filled up with zeros.
    const int keyLength = std::min(int(qstrnlen(key.constData(), 32)), 32);
    std::memcpy(keyBytes, key.constData(), size_t(keyLength));
    initCipherLibrary();
    gcry_cipher_hd_t cipher = nullptr;
    bool ok = gcry_cipher_open(&cipher, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_ECB, 0) == 0;
    ok = ok && gcry_cipher_setkey(cipher, keyBytes, 32) == 0;
    // A null input with length 0 makes libgcrypt encrypt the buffer in place. The chain of ok
    // stops at the first failing call, and the handle is closed on either path.
    ok = ok && gcry_cipher_encrypt(cipher, data.data(), size_t(P), nullptr, 0) == 0;
    if (cipher)
        gcry_cipher_close(cipher);
    std::memset(keyBytes, 0, sizeof keyBytes);
    if (!ok) {
        *error = QStringLiteral("Saving pipeline failed.");
        return -1;
    }
    // These 12 bytes stay unencrypted in front of the data: the magic number, which differs for
    // target type 32, the true length and the padded length.
    QByteArray framed(12, '\0');
    putInt(framed, 0, targetType == 32 ? fileMagicType32 : fileMagic);
    putInt(framed, 4, S);
    putInt(framed, 8, P);
    framed.append(data);
    const QByteArray text = storeFrame(framed);
    // A short write is refused before commit() is tried.
    if (file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("Saving pipeline failed: %1").arg(file.errorString());
        return -1;
    }
    return 0;
}

VexaStore::VexaStore(QObject *parent) : QObject(parent) {}

VexaStore::~VexaStore()
{
    storeFree(img);
}

// Drops the former tree and header list, so ids from before a reset must not be used again. When
// false is returned there is no image, and later pushes and save fail with -1.
bool VexaStore::reset(int poolCapacity)
{
    storeFree(img);
    img = storeCreate(poolCapacity);
    headerList.clear();
    return img != nullptr;
}

int VexaStore::pushString(int parent, int code, const QByteArray &text)
{
    return storePushText(img, parent, code, text.size(), text.constData());
}

int VexaStore::pushInts(int parent, int code, int count, const int32_t *values)
{
    return storePushInts(img, parent, code, count, values);
}

void VexaStore::appendHeader(std::initializer_list<int32_t> values)
{
    headerList.insert(headerList.end(), values.begin(), values.end());
}

// Creates a group under the root with a text child, the start of every pipeline object. It returns
// the group's id and gives the text's id through textId, since the header records need both.
int VexaStore::addNamed(int groupCode, int textCode, const QByteArray &name, int *textId)
{
    const int group = storePushGroup(img, 0, groupCode);
    *textId = group < 0 ? -1 : pushString(group, textCode, name);
    return *textId < 0 ? -1 : group;
}

// The record is appended only once the nodes exist, so it never refers to a failed push; the other
// add methods keep the same rule. Its 4 counts the integers after it and must change with the
// list.
int VexaStore::addBlock(const QByteArray &name, int rows, int cols)
{
    int nameId = -1;
    const int group = addNamed(201, 20101, name, &nameId);
    if (group >= 0)
        appendHeader({201, 4, group, nameId, rows, cols});
    return group;
}

int VexaStore::addBuffer(const QByteArray &name, int a, int b, int c, int d)
{
    int nameId = -1;
    const int group = addNamed(203, 20301, name, &nameId);
    if (group >= 0)
        appendHeader({203, 6, group, nameId, a, b, c, d});
    return group;
}

int VexaStore::addBuffer2(const QByteArray &name, int a, int b, int c, int d)
{
    int nameId = -1;
    const int group = addNamed(208, 20801, name, &nameId);
    if (group >= 0)
        appendHeader({208, 6, group, nameId, a, b, c, d});
    return group;
}

// The source text is pushed before the name, so it is the first child, while the record lists the
// name first. Readers of the record go by id, not by child order.
int VexaStore::addLink(const QByteArray &name, const QByteArray &source)
{
    int sourceId = -1;
    const int group = addNamed(204, 20402, source, &sourceId);
    const int nameId = group < 0 ? -1 : pushString(group, 20401, name);
    if (nameId < 0)
        return -1;
    appendHeader({204, 3, group, nameId, sourceId});
    return group;
}

// Texts are pushed as output, input, command and recorded the other way round. Each push depends
// on the one before, so testing the last id covers them all.
int VexaStore::addStep(const QByteArray &command, const QByteArray &input, const QByteArray &output)
{
    int outputId = -1;
    const int group = addNamed(202, 20203, output, &outputId);
    const int inputId = group < 0 ? -1 : pushString(group, 20202, input);
    const int commandId = inputId < 0 ? -1 : pushString(group, 20201, command);
    if (commandId < 0)
        return -1;
    appendHeader({202, 4, group, commandId, inputId, outputId});
    return group;
}

// The selection goes in as given: the indices are not checked against B, and the caller settles
// whether they count from 0 or 1.
int VexaStore::addBandSelection(int step, int B, int nSel, const int32_t *indices)
{
    const int id = storePushInts(img, step, 505202, nSel, indices);
    if (id < 0)
        return -1;
    appendHeader({5052, 4, 505201, B, nSel, id});
    return 0;
}

// W holds one column of nIn weights per output, and b one value per output.
int VexaStore::addAffine(int step, int nIn, int nOut, const double *W, const double *b)
{
    const int bId = storePushVector64(img, step, 500102, nOut, b);
    const int wId = bId < 0 ? -1 : storePushMatrix64(img, step, 500101, nIn, nOut, 1, nIn, W);
    if (wId < 0)
        return -1;
    appendHeader({5001, 5, 500101, nIn, nOut, wId, bId});
    return 0;
}

namespace {
// Per class: the K prototype weights, then the bias, which the run-time adds last.
template <typename Real> std::vector<Real> reorderOutputWeights(const Real *O, int K, int n)
{
    // The source column of a class starts with the bias: for K = 2, [bias, w1, w2] becomes [w1,
    // w2, bias].
    std::vector<Real> r(size_t(K + 1) * size_t(n));
    for (int c = 0; c < n; ++c) {
        const Real *col = O + size_t(c) * size_t(K + 1);
        Real *out = r.data() + size_t(c) * size_t(K + 1);
        std::copy(col + 1, col + K + 1, out);
        out[K] = col[0];
    }
    return r;
}

// Class labels in the file are the numbers 1 to n, not the project's names. A negative n gives an
// empty list rather than a huge allocation.
std::vector<int32_t> labelsOneTo(int n)
{
    std::vector<int32_t> labels(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        labels[size_t(i)] = i + 1;
    return labels;
}

// These overloads let addClassifier choose the 64-bit or 32-bit node type from its Real, so the
// template body is written once.
int pushMatrix(VexaStoreImage *image, int parent, int code, int rows, int cols, const double *data)
{
    return storePushMatrix64(image, parent, code, rows, cols, 1, rows, data);
}
int pushMatrix(VexaStoreImage *image, int parent, int code, int rows, int cols, const float *data)
{
    return storePushMatrix32(image, parent, code, rows, cols, 1, rows, data);
}
int pushVector(VexaStoreImage *image, int parent, int code, int count, const double *data)
{
    return storePushVector64(image, parent, code, count, data);
}
int pushVector(VexaStoreImage *image, int parent, int code, int count, const float *data)
{
    return storePushVector32(image, parent, code, count, data);
}
} // namespace

// P is d x K with one prototype per column, widths has K entries and O is (K + 1) x n with the
// bias in its first row. Nodes are pushed from the last id to the first, but recorded from id1 to
// id4.
int VexaStore::addRbf(int step, int d, int K, int n, const double *P, const double *widths, const double *O)
{
    // Checked before the pushes because both values size vectors here; a negative one would turn
    // into a huge size_t.
    if (K < 0 || n < 0)
        return -1;
    // The run-time reserves this vector and never reads it; zeros keep the file free of stray memory.
    const std::vector<double> unused(size_t(K), 0.0);
    const std::vector<double> reordered = reorderOutputWeights(O, K, n);
    const int id4 = storePushVector64(img, step, 801304, K, unused.data());
    const int id3 = id4 < 0 ? -1 : storePushMatrix64(img, step, 801303, K + 1, n, 1, K + 1, reordered.data());
    const int id2 = id3 < 0 ? -1 : storePushVector64(img, step, 801302, K, widths);
    const int id1 = id2 < 0 ? -1 : storePushMatrix64(img, step, 801301, d, K, 1, d, P);
    if (id1 < 0)
        return -1;
    appendHeader({8013, 9, 801301, d, n, 1, K, id1, id2, id3, id4});
    return 0;
}

int VexaStore::addDecisionWeights(int step, int n, int v, int a, int c, const float *w)
{
    if (n < 0 || a < 0)
        return -1;
    const std::vector<int32_t> labels = labelsOneTo(n);
    // Widens the float weights to double, since this stage stores a 64-bit matrix of n x a.
    const std::vector<double> weights(w, w + size_t(n) * size_t(a));
    const int labelsId = storePushInts(img, step, 504102, n, labels.data());
    const int wId = labelsId < 0 ? -1 : storePushMatrix64(img, step, 504101, n, a, 1, n, weights.data());
    if (wId < 0)
        return -1;
    // c is recorded one lower, so a caller's 1 is stored as 0.
    appendHeader({5041, 6, 504101, v, a, c - 1, wId, labelsId});
    return 0;
}

// Packs band range, projection, prototypes and decision weights into one stage, in the precision
// of Real. W covers all nIn inputs, but only its rows first to last are stored, so the matrix is
// smaller than the recorded nIn suggests.
template <typename Real>
int VexaStore::addClassifier(int step, int nIn, int first, int last, int n, int nFeat, const Real *W, const Real *b,
                             int K, const Real *P, const Real *widths, const Real *O, int o, int t, const float *w)
{
    // first and last are both inclusive and count from 0. The test also refuses nIn = 0, as last
    // would have to be below it.
    if (n < 0 || o < 0 || K < 0 || nFeat < 0 || first < 0 || last < first || last >= nIn)
        return -1;
    const int rows = last - first + 1;
    std::vector<Real> Wsel(size_t(rows) * size_t(nFeat));
    // Copies the kept rows column by column. With nIn = 5, first = 1 and last = 3, feature 1 takes
    // elements 6 to 8 of W and puts them at 3 to 5 of Wsel.
    for (int f = 0; f < nFeat; ++f)
        std::copy(W + size_t(f) * size_t(nIn) + size_t(first), W + size_t(f) * size_t(nIn) + size_t(last) + 1,
                  Wsel.data() + size_t(f) * size_t(rows));
    const std::vector<Real> weights(w, w + size_t(n) * size_t(o));
    const std::vector<int32_t> labels = labelsOneTo(n);
    const std::vector<Real> reordered = reorderOutputWeights(O, K, n);
    int ids[7];
    // Filled from the last entry to the first, each push running only if the previous one worked,
    // so ids[0] alone shows whether all seven nodes exist.
    ids[6] = pushMatrix(img, step, 760115, n, o, weights.data());
    ids[5] = ids[6] < 0 ? -1 : storePushInts(img, step, 760114, n, labels.data());
    ids[4] = ids[5] < 0 ? -1 : pushMatrix(img, step, 760113, K + 1, n, reordered.data());
    ids[3] = ids[4] < 0 ? -1 : pushVector(img, step, 760112, K, widths);
    ids[2] = ids[3] < 0 ? -1 : pushMatrix(img, step, 760111, nFeat, K, P);
    ids[1] = ids[2] < 0 ? -1 : pushVector(img, step, 760110, nFeat, b);
    ids[0] = ids[1] < 0 ? -1 : pushMatrix(img, step, 760109, rows, nFeat, Wsel.data());
    if (ids[0] < 0)
        return -1;
    // The count 17 covers the ten integers after it here and the seven ids appended by the loop.
    // As in addDecisionWeights, one index, t, is stored one lower.
    appendHeader({7601, 17, 760101, 1, nIn, first, last, nFeat, K, n, t - 1, o});
    for (int id : ids)
        appendHeader(id);
    return 0;
}

int VexaStore::addClassifierDouble(int step, int nIn, int first, int last, int n, int nFeat, const double *W,
                                   const double *b, int K, const double *P, const double *widths, const double *O,
                                   int o, int t, const float *w)
{
    return addClassifier(step, nIn, first, last, n, nFeat, W, b, K, P, widths, O, o, t, w);
}

int VexaStore::addClassifierSingle(int step, int nIn, int first, int last, int n, int nFeat, const float *W,
                                   const float *b, int K, const float *P, const float *widths, const float *O, int o,
                                   int t, const float *w)
{
    return addClassifier(step, nIn, first, last, n, nFeat, W, b, K, P, widths, O, o, t, w);
}

// Must follow the last add: records appended later stay in headerList and do not reach the file
// unless finish is called again, which replaces the whole header.
void VexaStore::finish()
{
    storeSetHeader(img, headerList.data(), int(headerList.size()));
}

int VexaStore::save(const QString &path, int targetType, QSettings &settings)
{
    // There is no image when reset was never called or could not get its memory.
    if (!img) {
        error = QStringLiteral("Saving pipeline failed.");
        return -1;
    }
    return storeSave(*img, path, targetType, vexaPipelineKey(settings, targetType), &error);
}
