// Writes the seeds of the fuzz corpora with the project's own writers: label runs, ENVI pairs, the primitive
// records, data sets, model and settings records, containers, project bodies, image records, and the files our
// camera plug-ins read (.cu3 files, played-back ENVI pairs, the simulated camera's scripts) the replies of the
// stages' controllers, FTP listings and the stored secrets of settings and database. Every seed is
// read back with the reader its harness drives, so a seed that no longer reads fails here and not silently in the
// fuzzer.
//
// usage: vexa_fuzz_corpus <folder>   (writes <folder>/<harness>/<seed>; tests/fuzz/corpus is the committed one)

#include "FuzzSupport.h"
#include "SerialReplay.h"
#include "vexa_paths.h"

#include "acquisition/vexaacq_plugin.h"
#include "compute/VexaArray.h"
#include "data/VexaDataSet.h"
#include "data/VexaTaggedStream.h"
#include "data/testkit/VexaNearlyConstantSet.h"
#include "deploy/VexaSyncFTP.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaImageSENOP.h"
#include "images/VexaLabelStorage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "models/VexaRegressor.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "platform/netkit/VexaFtpClient.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "platform/netkit/VexaPasswordHash.h"
#include "project/VexaContainer.h"
#include "project/VexaModelRecords.h"
#include "project/VexaProject.h"
#include "project/VexaSettingRecords.h"
#include "stagecan/can_message.h"
#include "stagecan/thread.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Band count shared by the data sets, models and ENVI images. Some lists are written out for six
// bands, such as the wavelengths in ratioAlgorithm and the band selection in fullProject, and must
// change along with it.
const int kBands = 6;

// Set once in main before the first seed is written; put builds each path from it.
QString g_root;
// Counts failed read-backs as well as failed writes, and decides the exit code.
int g_failures = 0;
int g_seeds = 0;

// Reports and goes on, so one run lists all the seeds that fail. Most callers still write the seed
// after a failed check; the exit code is what tells that the corpus is not usable.
void check(bool ok, const QString &what)
{
    if (!ok) {
        std::fprintf(stderr, "seed does not read back: %s\n", qPrintable(what));
        ++g_failures;
    }
}

// Makes the corpus folder when needed and replaces a file of the same name. Two seeds of one name
// in one corpus would therefore leave a single file while g_seeds counts both. A short write
// counts as a failure, not as a seed.
void put(const QString &corpus, const QString &name, const QByteArray &bytes)
{
    const QString dir = g_root + QLatin1Char('/') + corpus;
    QDir().mkpath(dir);
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        ++g_failures;
        return;
    }
    ++g_seeds;
}

using fuzz::written;

// Writes object with save as the seed name of corpus and checks that load reads it into a fresh object.
// A seed written by hand or by the toolkit's stream operators, checked with read.
void seed(const QString &corpus, const QString &name, const QByteArray &bytes,
          const std::function<bool(QDataStream &)> &read)
{
    // read returns true on success, unlike the load functions passed to recordSeed, which return
    // 0.
    QDataStream s(bytes);
    check(read(s), name);
    put(corpus, name, bytes);
}

// load fills a default-constructed T, so nothing of the original object can hide a field the
// record lacks. The check is that load reports 0; the two objects are not compared. The Save and
// Load types are deduced, so plain functions and lambdas both fit.
template <typename T, typename Save, typename Load>
void recordSeed(const QString &corpus, const QString &name, const T &object, Save save, Load load)
{
    const QByteArray bytes = written([&](QDataStream &s) { save(s, object); });
    QDataStream s(bytes);
    T back;
    check(load(s, back) == 0, name);
    put(corpus, name, bytes);
}

// Element i is start + step * i, in storage order: Dims(3, 2) from 0.5 in steps of 1 gives 0.5 to
// 5.5. The third argument is the step and not the last value. For uint8_t the sum is worked as int
// and cast back, so 250 with five elements ends at 254, just inside the type.
template <typename T> vx::Array ramp(const vx::Dims &dims, T start, T step)
{
    std::vector<T> v(size_t(dims.elements()));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = T(start + step * T(i));
    return vx::Array(dims, v.data());
}

// Builds an 8-bit picture whose pixel values are the labels themselves. The image starts with
// undefined pixels, and the loops set each one.
QImage labelPicture(int w, int h, const std::function<int(int, int)> &value)
{
    QImage image(w, h, QImage::Format_Indexed8);
    // With 256 colours each value a byte can hold is a valid index, up to the 255 used by the row
    // case below.
    image.setColorCount(256);
    // Each row is addressed through scanLine because QImage pads rows to four bytes: a picture 9
    // pixels wide has rows of 12 bytes, so one running pointer would drift.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.scanLine(y)[x] = uchar(value(x, y));
    return image;
}

// ---- label runs

void labelRuns()
{
    struct Case {
        const char *name;
        int w, h;
        std::function<int(int, int)> value;
    };
    // The cases vary the shape of the runs: a single pixel, one row, one column, one label
    // throughout, and short runs. In the stripes the label is x / 3, so 16 columns give five
    // stripes of three and a last one of a single column with label 5.
    const Case cases[] = {
        {"blank-1x1", 1, 1, [](int, int) { return 0; }},
        {"single-4x3", 4, 3, [](int x, int y) { return x == 2 && y == 1 ? 1 : 0; }},
        {"stripes-16x8", 16, 8, [](int x, int) { return (x / 3) % 6; }},
        {"row-40x1", 40, 1, [](int x, int) { return x % 7 == 0 ? 255 : 0; }},
        {"column-1x40", 1, 40, [](int, int y) { return y > 20 ? 2 : 0; }},
        {"blobs-48x32", 48, 32,
         [](int x, int y) {
             // Two discs around (16, 12) and (36, 22) with squared radii 60 and 30, so roughly 7.7
             // and 5.5 pixels. Their centres lie about 22 pixels apart, so they do not touch, and
             // the rows between them hold runs of background.
             const int dx = x - 16, dy = y - 12, ex = x - 36, ey = y - 22;
             return dx * dx + dy * dy < 60 ? 1 : ex * ex + ey * ey < 30 ? 3 : 0;
         }},
        {"full-8x8", 8, 8, [](int, int) { return 9; }},
    };
    for (const Case &c : cases) {
        const QImage picture = labelPicture(c.w, c.h, c.value);
        int n = 0;
        const QByteArray runs = vexaEncodeLabelRuns(picture, &n);
        int back = 0;
        const QImage decoded = vexaDecodeLabelRuns(runs, &back);
        // The decoder must find the picture's size in the runs themselves, as it gets nothing
        // else, and must report the same count as the encoder did.
        check(decoded.size() == picture.size() && back == n, QString::fromLatin1(c.name));
        put(QStringLiteral("label_runs"), QString::fromLatin1(c.name), runs);
    }
    // The crop of a picture as the image keeps it after a crop.
    const QImage picture = labelPicture(20, 10, [](int x, int y) { return (x + y) % 4; });
    int n = 0;
    // The inner call finishes before the outer one starts, so n first takes the encoder's count
    // and is then overwritten by that of the crop. The 9 x 6 window at (3, 2) lies wholly inside
    // the 20 x 10 picture.
    const QByteArray cropped = vexaCropLabelRuns(vexaEncodeLabelRuns(picture, &n), 20, 10, 3, 2, 9, 6, &n);
    check(!vexaDecodeLabelRuns(cropped, &n).isNull(), QStringLiteral("cropped runs"));
    put(QStringLiteral("label_runs"), QStringLiteral("cropped-9x6"), cropped);
}

// ---- ENVI pairs

struct EnviLayout {
    // Filled by position in braces, so the order of the members matters: {5, 4, 3, 12, "bsq"} is 5
    // samples, 4 lines, 3 bands of ENVI data type 12, and leaves offset and byteOrder at 0.
    int samples, lines, bands, type;
    const char *interleave;
    int offset = 0;
    int byteOrder = 0;
};

// Describes a pair but does not check it: the caller must make the sample bytes fit the layout,
// type, offset and byte order stated here. extra goes last, after the standard fields, and must
// bring its own line ends.
QByteArray enviHeader(const EnviLayout &l, const QString &extra = QString(), bool wavelengths = true)
{
    // The arguments fill the placeholders in number order, so the header offset comes before the
    // data type, although EnviLayout declares them the other way round.
    QString text = QStringLiteral("ENVI\ndescription = {fuzz seed}\nsamples = %1\nlines = %2\nbands = %3\n"
                                  "header offset = %4\nfile type = ENVI Standard\ndata type = %5\n"
                                  "interleave = %6\nbyte order = %7\n")
                       .arg(l.samples)
                       .arg(l.lines)
                       .arg(l.bands)
                       .arg(l.offset)
                       .arg(l.type)
                       .arg(QLatin1String(l.interleave))
                       .arg(l.byteOrder);
    if (wavelengths) {
        QStringList wl;
        // One wavelength per band in steps of 25: three bands give 450.5, 475.5 and 500.5.
        // enviImage uses the same rule.
        for (int b = 0; b < l.bands; ++b)
            wl.append(QString::number(450.5 + 25 * b));
        text += QStringLiteral("wavelength = {") + wl.join(QStringLiteral(", ")) + QStringLiteral("}\n");
    }
    return (text + extra).toLatin1();
}

// Makes a fixed pattern, so the seeds come out the same on each run. Sample i is (i * 37) % 1000 +
// 0.25: 0.25, 37.25, 74.25 and so on, with sample 28 wrapping to 36.25. As 37 and 1000 share no
// factor, the pattern repeats only after 1000 samples. Integer types drop the fraction.
QByteArray enviSamples(qint64 count, int enviType, bool bigEndian)
{
    QByteArray out;
    for (qint64 i = 0; i < count; ++i) {
        const double v = double((i * 37) % 1000) + 0.25;
        char b[8];
        // Each case ends with continue, which goes on with the loop over the samples. The swap is
        // done per sample with its own width, so the result does not depend on the host's byte
        // order.
        switch (enviType) {
        case 1:
            out.append(char(i % 251));
            continue;
        case 2:
        // Signed and unsigned 16-bit samples share a branch because the values stay below 1000,
        // where both have the same bytes.
        case 12: {
            const quint16 u = quint16(v);
            bigEndian ? qToBigEndian(u, b) : qToLittleEndian(u, b);
            out.append(b, 2);
            continue;
        }
        case 3:
        case 13: {
            // The factor of 1000 takes the values up to 999000, beyond 16 bits, so a reader that
            // took just half of each sample would see other numbers.
            const quint32 u = quint32(v) * 1000u;
            bigEndian ? qToBigEndian(u, b) : qToLittleEndian(u, b);
            out.append(b, 4);
            continue;
        }
        case 4: {
            const float f = float(v);
            quint32 u;
            // The bits are copied into an integer because the byte swap must work on the pattern
            // and not on the value; converting the float would round it to a whole number.
            std::memcpy(&u, &f, 4);
            bigEndian ? qToBigEndian(u, b) : qToLittleEndian(u, b);
            out.append(b, 4);
            continue;
        }
        // All remaining type codes are written as 64-bit floats. The callers here reach this
        // branch with type 5; a new code of another width needs its own case.
        default: {
            quint64 u;
            std::memcpy(&u, &v, 8);
            bigEndian ? qToBigEndian(u, b) : qToLittleEndian(u, b);
            out.append(b, 8);
            continue;
        }
        }
    }
    return out;
}

void enviHeaders()
{
    // Both lists have four entries, one for each band of the 4 x 4 x 4 header they are used with.
    const QString senop = QStringLiteral("data gain values = {1.5, 2, 0.5, 1}\nsenop sequence order = {2, 0, 3, 1}\n");
    struct Case {
        const char *name;
        QByteArray text;
    };
    // Besides the plain layouts, the cases cover default bands counting down to 0 out of 40, a
    // wavelength list that ends in 0, a header without wavelengths, and an offset of 128 with byte
    // order 1.
    const Case cases[] = {
        {"bsq-uint16", enviHeader({5, 4, 3, 12, "bsq"})},
        {"bil-float-defaults",
         enviHeader({8, 2, 4, 4, "bil"}, QStringLiteral("default bands = {3, 2, 1}\nmax value = 4095\n"))},
        {"bip-uint8-no-wavelengths", enviHeader({3, 3, 5, 1, "bip"}, QString(), false)},
        {"senop-fields", enviHeader({4, 4, 4, 12, "bsq"}, senop)},
        {"trailing-zero-wavelength",
         QByteArray("ENVI\nsamples = 2\nlines = 2\nbands = 5\ndata type = 2\ninterleave = bil\n"
                    "wavelength = {500, 510, 520, 530, 0}\n")},
        {"float64-offset", enviHeader({2, 2, 2, 5, "bsq", 128, 1})},
        {"uint32-many-bands", enviHeader({1, 1, 40, 13, "bip"}, QStringLiteral("default bands = {39, 20, 0}\n"))},
    };
    for (const Case &c : cases) {
        put(QStringLiteral("envi_header"), QString::fromLatin1(c.name) + QStringLiteral(".hdr"), c.text);
        // The reader is given a folder and a name, so the header has to lie in the scratch folder
        // as scan.hdr, replacing that of the case before. No data file is written for these cases:
        // loadMetaData is asked for the header alone.
        fuzz::writeScratch(QStringLiteral("scan.hdr"), c.text);
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatENVI, QStringLiteral("scan")));
        check(image->loadMetaData(fuzz::scratchDir()) == 0, QString::fromLatin1(c.name));
    }
    // A header saved as UTF-16 with its byte-order mark.
    const QString text = QString::fromLatin1(enviHeader({2, 3, 2, 4, "bsq"}));
    // FF FE marks little-endian text. utf16() hands out units in the host's order, so mark and
    // text agree on a little-endian machine. The lengths are given in bytes, two for each unit.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    put(QStringLiteral("envi_header"), QStringLiteral("utf16.hdr"), utf16);
}

// The selector byte of the cube harness that loads the pair with the format's class, or -1 when no suffix does.
// suffixFirst is tried first, so that a searching format can be given a data file of a foreign name.
int loadingSelector(int formatIndex, const QByteArray &header, const QByteArray &samples, int suffixFirst)
{
    const QStringList &suffixes = fuzz::enviDataSuffixes();
    const int id = fuzz::enviFormatIds()[formatIndex];
    for (int k = 0; k < suffixes.size(); ++k) {
        const int suffix = (suffixFirst + k) % suffixes.size();
        // The data file of the previous attempt must go first: a format that searches the folder
        // could load that one, and the selector would then name the wrong suffix.
        for (const QString &s : suffixes)
            fuzz::removeScratch(QStringLiteral("scan") + s);
        fuzz::writeScratch(QStringLiteral("scan.hdr"), header);
        fuzz::writeScratch(QStringLiteral("scan") + suffixes[suffix], samples);
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(id, QStringLiteral("scan")));
        if (image->loadMetaData(fuzz::scratchDir()) != 0)
            continue;
        std::unique_ptr<VexaSpectralCube> cube(image->loadCube(fuzz::scratchDir()));
        // The format's index takes the low four bits and the suffix's index those above: format 2
        // with suffix 3 gives 0x32. Both indexes must stay below 16 to keep their places, and the
        // caller squeezes the result into one byte.
        if (cube)
            return formatIndex | (suffix << 4);
    }
    return -1;
}

// A seed that does not load fails, unless optional: a format that reads more than the pair (reference scans
// beside it, which the harness does not write) gets no seed of its own.
void enviCube(const QString &name, int formatIndex, const QByteArray &header, const QByteArray &samples,
              int suffixFirst = 0, bool optional = false)
{
    const int selector = loadingSelector(formatIndex, header, samples, suffixFirst);
    // Tested before the check, so that an optional format which does not load prints a note and is
    // not counted as a failure.
    if (selector < 0 && optional) {
        std::printf("no seed for %s: the pair alone does not load\n", qPrintable(name));
        return;
    }
    check(selector >= 0, name);
    if (selector < 0)
        return;
    // The layout of the seed is the selector byte, the header text, a zero byte and the samples.
    // The zero marks where the text ends, so the header must not contain one, while the samples
    // may.
    QByteArray seed(1, char(selector));
    seed += header;
    seed += '\0';
    seed += samples;
    put(QStringLiteral("envi_cube"), name, seed);
}

void enviCubes()
{
    const QVector<int> &ids = fuzz::enviFormatIds();
    const QString senop = QStringLiteral("data gain values = {1.5, 2, 0.5, 1}\nsenop sequence order = {2, 0, 3, 1}\n");
    // f is the position in the list of formats, which the selector stores, and ids[f] is the
    // format's own number, which names the seed. The pair must load for the plain ENVI format and
    // is optional for the others.
    for (int f = 0; f < ids.size(); ++f) {
        const QString format = QStringLiteral("format%1").arg(ids[f]);
        const QString extra = ids[f] == VexaFormatSenop ? senop : QStringLiteral("default bands = {3, 1, 0}\n");
        enviCube(format + QStringLiteral("-bsq-uint16"), f, enviHeader({5, 4, 4, 12, "bsq"}, extra),
                 enviSamples(5 * 4 * 4, 12, false), 0, ids[f] != VexaFormatENVI);
    }
    const int envi = int(ids.indexOf(VexaFormatENVI));
    // Seven sample types over the three interleaves; float appears with two of them. Unsigned
    // 16-bit in bsq order is left out because the loop above has already made that pair.
    const struct {
        int type;
        const char *interleave;
    } kinds[] = {{1, "bip"}, {2, "bil"}, {3, "bsq"}, {4, "bip"}, {5, "bil"}, {12, "bip"}, {13, "bil"}, {4, "bsq"}};
    for (const auto &k : kinds) {
        const QString name = QStringLiteral("envi-%1-type%2").arg(QLatin1String(k.interleave)).arg(k.type);
        enviCube(name, envi, enviHeader({4, 3, 3, k.type, k.interleave}), enviSamples(4 * 3 * 3, k.type, false));
    }
    // The byte order is stated twice and must agree: 1 in the header, true for the samples. The
    // same holds for the type, which is 4 in both.
    enviCube(QStringLiteral("envi-big-endian"), envi, enviHeader({3, 3, 2, 4, "bil", 0, 1}),
             enviSamples(3 * 3 * 2, 4, true));
    // The 16 filler bytes match the offset given in the header. With 3 x 2 x 2 samples of two
    // bytes behind them, the file has 40 bytes.
    QByteArray withBinaryHeader(16, 'h');
    withBinaryHeader += enviSamples(3 * 2 * 2, 2, false);
    enviCube(QStringLiteral("envi-header-offset"), envi, enviHeader({3, 2, 2, 2, "bsq", 16}), withBinaryHeader);
    // A data file under a name the format does not expect, found by the search.
    enviCube(QStringLiteral("envi-searched"), envi, enviHeader({4, 4, 2, 12, "bsq"}), enviSamples(4 * 4 * 2, 12, false),
             int(fuzz::enviDataSuffixes().size()) - 1);
}

// ---- camera plug-ins
// Their harnesses link a plug-in's source; here the built plug-ins are loaded, so that each seed is checked by the
// plug-in it is meant for.

class Plugin {
public:
    // A library that does not load is recorded as a failure, and the object stays usable: entry
    // then gives null for each name.
    explicit Plugin(const QString &file) : m_library(QStringLiteral(VEXAACQ_PLUGIN_DIR "/") + file)
    {
        check(m_library.load(), file + QStringLiteral(": ") + m_library.errorString());
    }
    // Gives null when the name is not found, so the callers must test the pointers before use.
    // They resolve all their entries first and test afterwards, so one run reports each missing
    // name. Fn must match the plug-in's real signature, as the cast checks nothing.
    template <typename Fn> Fn entry(const char *name)
    {
        auto fn = reinterpret_cast<Fn>(m_library.resolve(name));
        check(fn != nullptr, QString::fromLatin1(name));
        return fn;
    }

private:
    QLibrary m_library;
};

QByteArray le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// Writes an 8-byte mark, three 32-bit sizes, one 32-bit value per band (450, 454, ...) and then
// 16-bit samples, all little-endian. A file of 3 x 2 x 5 takes 8 + 12 + 20 + 60 = 100 bytes.
QByteArray cu3File(quint32 w, quint32 h, quint32 bands)
{
    // The length is given because the mark contains zero bytes, at which a plain string would end.
    QByteArray out("VXCU3\0\0\1", 8);
    out += le32(w) + le32(h) + le32(bands);
    for (quint32 b = 0; b < bands; ++b)
        out += le32(450 + 4 * b);
    return out + enviSamples(qint64(w) * h * bands, 12, false);
}

void cu3Seeds()
{
    Plugin plugin(QStringLiteral("vexaacq_cubert_cu3.so"));
    auto init = plugin.entry<vexaacq_Init_t>("vexaacq_Init");
    auto command = plugin.entry<vexaacq_ExecuteCommand_t>("vexaacq_ExecuteCommand");
    auto release = plugin.entry<vexaacq_Release_t>("vexaacq_Release");
    if (!init || !command || !release)
        return;
    // One handle serves all the cases and is released once after the loop.
    void *h = init("");
    struct Case {
        const char *name;
        QByteArray selector;
        quint32 w, h, bands;
    };
    // The second pair: the image's own geometry (4 x 3 x 2 after the harness's modulo) against the file's.
    const Case cases[] = {{"3x2x5", QByteArray(1, 0), 3, 2, 5},
                          {"1x1x1", QByteArray(1, 0), 1, 1, 1},
                          {"own-geometry-same", QByteArray("\x01\x03\x02\x01", 4), 4, 3, 2},
                          {"own-geometry-other", QByteArray("\x01\x03\x02\x01", 4), 6, 5, 3}};
    for (const Case &c : cases) {
        const QByteArray file = cu3File(c.w, c.h, c.bands);
        QByteArray path = fuzz::writeScratch(QStringLiteral("seed.cu3"), file).toLocal8Bit();
        // The first word tells the plug-in how many words the buffer has, so it must be kept in
        // step with the vector's size. Width, height and band count come back in the next three.
        // They start as 0, so an untouched buffer cannot pass the check.
        std::vector<quint32> meta(600, 0u);
        meta[0] = 600;
        check(command(h, "Cubert:FillMetaData", path.data(), meta.data(), nullptr) == 0 && meta[1] == c.w &&
                  meta[2] == c.h && meta[3] == c.bands,
              QString::fromLatin1(c.name));
        put(QStringLiteral("cu3"), QString::fromLatin1(c.name), c.selector + file);
    }
    release(h);
}

void filereaderSeeds()
{
    Plugin plugin(QStringLiteral("vexaacq_filereader_player.so"));
    auto init = plugin.entry<vexaacq_Init_t>("vexaacq_Init");
    auto open = plugin.entry<vexaacq_OpenDevice_t>("vexaacq_OpenDevice");
    auto command = plugin.entry<vexaacq_ExecuteCommand_t>("vexaacq_ExecuteCommand");
    auto initialize = plugin.entry<vexaacq_InitializeAcquisition_t>("vexaacq_InitializeAcquisition");
    auto release = plugin.entry<vexaacq_Release_t>("vexaacq_Release");
    if (!init || !open || !command || !initialize || !release)
        return;
    struct Case {
        const char *name;
        int selector;
        EnviLayout layout;
        int extraBytes;
    };
    // Selector: 1 snapshot, 2 named by the data file, 4 listed twice, bits 4-6 the suffix (1 ".raw", 0 none,
    // 7 ".vnz").
    const Case cases[] = {{"bil-uint16-lines", 0x10, {4, 3, 2, 12, "bil"}, 0},
                          {"bip-float-snapshot", 0x11, {3, 2, 4, 4, "bip"}, 0},
                          {"by-data-file-twice", 0x16, {2, 2, 3, 12, "bil", 8, 1}, 0},
                          {"no-suffix-offset", 0x00, {5, 1, 2, 12, "bip", 4}, 6}};
    for (const Case &c : cases) {
        const QByteArray header = enviHeader(c.layout);
        // Filler up to the header offset, then the samples, then bytes beyond what the header
        // describes. The last case has 4 + 20 + 6 = 30 bytes, where the surplus is less than one
        // line of 5 pixels by 2 bands.
        QByteArray samples(c.layout.offset, 'o');
        samples += enviSamples(qint64(c.layout.samples) * c.layout.lines * c.layout.bands, c.layout.type, false);
        samples += QByteArray(c.extraBytes, 'x');
        // The cases use suffix 0 or 1, so testing one bit is enough. A case with another suffix
        // would need the full list.
        const QString base = c.selector & 0x10 ? QStringLiteral("seed.raw") : QStringLiteral("seed");
        // Both names are cleared, so the data file of an earlier case cannot be taken for this
        // one.
        fuzz::removeScratch(QStringLiteral("seed.raw"));
        fuzz::removeScratch(QStringLiteral("seed"));
        fuzz::writeScratch(QStringLiteral("seed.hdr"), header);
        QByteArray path = fuzz::writeScratch(base, samples).toLocal8Bit();
        // A new handle for each case, so that the snapshot setting and the file list of one do not
        // reach the next.
        void *h = init("");
        bool snapshot = c.selector & 1;
        // The calls depend on their order: the device is opened, then configured, then given its
        // files, and initialising comes last. Each returns 0 on success, and the first failure
        // skips the rest. The settings are passed by address, so snapshot and path must outlive
        // the call.
        check(open(h, 0) == 0 && command(h, "filereader:Set Camera.Snapshot", &snapshot, nullptr, nullptr) == 0 &&
                  command(h, "filereader:Set Files", path.data(), nullptr, nullptr) == 0 && initialize(h) == 0,
              QString::fromLatin1(c.name));
        release(h);
        put(QStringLiteral("filereader_envi"), QString::fromLatin1(c.name),
            QByteArray(1, char(c.selector)) + header + '\0' + samples);
    }

    // A compressed scan picked by its header: 3 x 2 pixels of 2 bands, the middle column foreground.
    const QByteArray header = enviHeader({3, 2, 2, 12, "bil"}, QStringLiteral(";VexaCompressedImage = 1\n"));
    // The mask starts with its mark and the size, 3 by 2, as 16-bit numbers. The runs, a value
    // byte and a 32-bit length each, cover the pixels row by row: 0 1 0 / 0 1 0. Their lengths
    // must add up to 3 * 2 = 6. Eight bytes plus five runs of five make 33.
    QByteArray mask("MSK1\x03\x00\x02\x00", 8);
    for (const auto &run : {std::pair<char, int>{0, 1}, {1, 1}, {0, 2}, {1, 1}, {0, 1}}) {
        mask += run.first;
        mask += QByteArray(reinterpret_cast<const char *>(&run.second), 4); // little-endian here
    }
    // The cube's size stands at bytes 6 to 11 as three 16-bit numbers: 3 wide, 2 lines, 2 bands.
    // It must agree with both the mask and the header above.
    QByteArray block("VNZ1\x02\x01\x03\x00\x02\x00\x02\x00", 12);
    // Spectra are stored for foreground pixels alone: 2 pixels of 2 bands at 2 bytes are 8 bytes,
    // not the 24 of the whole cube. Both lengths are copied in the host's order, so a
    // little-endian machine is assumed here too.
    const qint64 maskBytes = mask.size(), pixelBytes = 2 * 2 * 2;
    block += QByteArray(reinterpret_cast<const char *>(&maskBytes), 8);
    block += QByteArray(reinterpret_cast<const char *>(&pixelBytes), 8);
    // The pixel data are the four samples 16, 32, 48 and 64, followed by four zero bytes. With the
    // 28 bytes before the mask the block comes to 73.
    block += mask + QByteArray("\x10\x00\x20\x00\x30\x00\x40\x00", 8) + QByteArray(4, '\0');
    fuzz::removeScratch(QStringLiteral("seed.raw"));
    fuzz::removeScratch(QStringLiteral("seed"));
    fuzz::writeScratch(QStringLiteral("seed.vnz"), block);
    // Here the plug-in is given the header's path, while the loop above passes the data file's. It
    // has to find the .vnz beside it, which is why the uncompressed names were removed first.
    QByteArray path = fuzz::writeScratch(QStringLiteral("seed.hdr"), header).toLocal8Bit();
    void *h = init("");
    check(open(h, 0) == 0 && command(h, "filereader:Set Files", path.data(), nullptr, nullptr) == 0 &&
              initialize(h) == 0,
          QStringLiteral("compressed-by-header"));
    release(h);
    // Removed so that a later search for data files in the shared scratch folder cannot find it.
    fuzz::removeScratch(QStringLiteral("seed.vnz"));
    // 0x70 is suffix 7, the .vnz file, with no flags set.
    put(QStringLiteral("filereader_envi"), QStringLiteral("compressed-by-header"),
        QByteArray(1, char(0x70)) + header + '\0' + block);
}

// The simulated camera looks for its script in the folder passed to init, so each case overwrites
// the one file there. A null handle is the camera's refusal.
void cameraScripts()
{
    Plugin plugin(QStringLiteral("vexaacq_ebus_sim.so"));
    auto init = plugin.entry<vexaacq_Init_t>("vexaacq_Init");
    auto release = plugin.entry<vexaacq_Release_t>("vexaacq_Release");
    if (!init || !release)
        return;
    const struct {
        const char *name;
        const char *script;
        bool accepted;
    } cases[] = {
        {"defaults", "{}", true},
        {"geometry", R"({"version": [1, 13, 2], "versionText": "sim \u0041", "devices": ["a", "b"],
  "width": 16, "height": 2, "bands": 3, "dataType": 3, "layout": 1, "exposure": 3.5, "frameRate": 50,
  "wavelengths": [400.5, 500, 600e0]})",
         true},
        {"packed-frames", R"({"width": 8, "bands": 2, "pixelFormat": "Mono12Packed",
  "frames": {"pattern": "index", "indices": [5, 7, 9], "failAt": [1], "timeoutAt": [2], "limit": 3}})",
         true},
        {"features-and-failures", R"({"features": {"Width": 640, "PixelFormat": "Mono16", "Gain": 1.5,
  "ExposureTime": true}, "fail": {"StartAcquisition": {"code": -42, "message": "busy"}},
  "commands": {"Camera:Get Camera.Saturation": 0}, "pendingError": {"code": -1}, "saturation": 1023,
  "snapshot": true, "nested": [[[{"a": null, "b": false}]]], "text": "tab\tquote\" slash\/ \\"})",
         true},
        {"init-fails", R"({"initFails": {"code": -7, "message": "no camera"}})", false},
        // Numbers beyond the integers they fill are clamped into them, not cast.
        {"width-beyond-int", R"({"width": 1e10})", false},
        {"numbers-beyond-int", R"({"version": [1e300, -1e300, 0.5], "dataType": 1,
  "frames": {"pattern": "constant", "value": -3e12, "indices": [-5, 1e30], "limit": 1e30},
  "features": {"Width": 1e12}, "saturation": 1e20, "pendingError": {"code": -1e40}})",
         true},
    };
    for (const auto &c : cases) {
        fuzz::writeScratch(QStringLiteral("vexaacq_sim.json"), QByteArray(c.script));
        void *h = init(fuzz::scratchDir().toLocal8Bit().constData());
        // A refusal is the right outcome for some scripts, so the result is compared with the
        // expected one. A script that should fail but opens is reported too.
        check((h != nullptr) == c.accepted, QString::fromLatin1(c.name));
        if (h)
            release(h);
        put(QStringLiteral("camera_script"), QString::fromLatin1(c.name) + QStringLiteral(".json"),
            QByteArray(c.script));
    }
    fuzz::removeScratch(QStringLiteral("vexaacq_sim.json"));
}

// ---- stage replies

// A status reply of the stage's controller for the object, in the adapter's text form with its carriage return.
QByteArray stageReply(const SdoCommand &request, uint32_t value)
{
    // The copy keeps which object was asked for; the command and the value turn the request into
    // its answer.
    SdoCommand reply = request;
    reply.command = stagecan::sdoUploadReply4;
    reply.value = value;
    stagecan::CanMessage frame = stagecan::sdoFrame(reply);
    // sdoFrame builds the frame as for a request, so its identifier has to be replaced by the one
    // replies carry.
    frame.id = stagecan::sdoReplyCobId;
    return QByteArray::fromStdString(stagecan::canMessageToText(frame)) + '\r';
}

void stageReplies()
{
    const auto &polled = stagecan::pollingTable();
    // A whole polling cycle of a stage at rest, one of a moving stage with the adapter's bell and version lines
    // between the replies, and a cycle cut in the middle of a reply.
    const uint32_t rest[] = {1000, 200, 0, 0, 0, 0x09, 4000, 0x10, 120, 7};
    const uint32_t moving[] = {0xFFFFFF00u, 5, 400, 0, 0, 0x00, 1200, 0x08, 120, 7};
    QByteArray atRest, inMotion;
    for (size_t i = 0; i < polled.size(); ++i) {
        atRest += stageReply(polled[i], rest[i]);
        // A bell follows replies 0, 3, 6 and 9, and the version line follows reply 4. A bell has
        // no carriage return of its own, so it ends up in front of the next line.
        inMotion += stageReply(polled[i], moving[i]) + (i % 3 == 0 ? "\a" : "") + (i == 4 ? "V1013\r" : "");
    }
    // The first byte sets the size of the pieces the harness hands over, as its value modulo 64
    // plus one: 63 gives 64 bytes, 6 gives 7 and 10 gives 11. The small sizes cut replies apart.
    // With ten replies of equal length, the last seed keeps five whole ones and three characters
    // of the sixth.
    const QByteArray seeds[] = {QByteArray(1, 63) + atRest, QByteArray(1, 6) + inMotion,
                                QByteArray(1, 10) + atRest.left(atRest.size() / 2 + 3)};
    const char *names[] = {"cycle-at-rest", "cycle-moving", "cycle-cut"};
    for (int k = 0; k < 3; ++k) {
        int stored = 0;
        // This split knows carriage returns alone, so a reply that directly follows a bell does
        // not start with 't' and is passed over. The limit of five leaves room for that and for
        // the cut cycle.
        for (const QByteArray &line : seeds[k].mid(1).split('\r'))
            if (line.startsWith('t'))
                (void)stagecan::processFrameLine(line.toStdString(),
                                                 [&stored](stagecan::RawSlot, uint32_t) { ++stored; });
        check(stored >= 5, QString::fromLatin1(names[k]));
        put(QStringLiteral("stage_replies"), QString::fromLatin1(names[k]), seeds[k]);
    }
}

// A serial controller's answers, each seed with the number of them that answer the request awaited.
struct ReplayCase {
    const char *name;
    QByteArray bytes;
    int answered;
};

// Replay is named by the caller, as it appears in no argument. Each case gets a fresh loop,
// because the answer awaited next depends on those already handled. The count must match exactly,
// so an answer wrongly taken fails as well as one wrongly refused.
template <class Replay> void replaySeeds(const QString &corpus, const std::vector<ReplayCase> &cases)
{
    for (const ReplayCase &c : cases) {
        Replay loop;
        check(loop.replay(c.bytes) == c.answered, QString::fromLatin1(c.name));
        put(corpus, QString::fromLatin1(c.name), c.bytes);
    }
}

// The vertical stage's controller echoes each command with its value: the start-up sequence with the travel
// measured twice, then status rounds.
void vorlithReplies()
{
    // These strings are 18 answers, and the measured part adds 5, which makes the 23 expected
    // below; the six status answers bring it to 29. Their order is that of the loop's requests, so
    // an answer added or moved here shifts what the following ones are matched with.
    const QByteArray startUp = "1v 2.4.1\r1D\r1g254\r1:feed_const_num+70000\r1:feed_const_denum+1\r1u15000\r"
                               "1o25000\r1p4\r1d1\r1A\r1$1\r1C-120\r1p1\r1d0\r1s100000000\r1A\r1$1\r1C48000\r";
    const QByteArray measured = "1C48000\r1D48000\r1p2\r1s-120\r1A\r";
    const QByteArray status = "1C1200\r1$0\r1C2400\r1$1\r1C2400\r1$5\r";
    replaySeeds<fuzz::VorlithReplay>(QStringLiteral("vorlith_replies"),
                                     {{"start-up", startUp + measured, 23},
                                      {"status-rounds", startUp + measured + status, 29},
                                      {"refused-and-mismatched", "1v?\r2D\r1g253\r\r1g254\r", 3}});
}

// The small kit's controller: its identity, the status words of the start-up (on the limit switch, off it,
// referenced), then status rounds; the last seed answers a position query with a number no step count holds.
void mercuryReplies()
{
    // One identity line and three status words give the 4 answers expected. Each round adds three,
    // so two rounds make 10. In the last seed the five lines after the start-up are all counted,
    // 1e300, nan and inf included: they answer the request although their numbers are of no use.
    const QByteArray startUp = "Maker Inc, Kit 7 ,0123456789, 2.1.0\n1 1=0x4000\n1 1=0x0\n1 1=0x8000\n";
    const QByteArray round = "1=60000.2500\n1=20000.0\n1 1=0x8000\n";
    replaySeeds<fuzz::MercuryReplay>(
        QStringLiteral("mercury_replies"),
        {{"start-up", startUp, 4},
         {"status-rounds", startUp + round + round, 10},
         {"position-out-of-range", startUp + "1=1e300\n1=-1e300\n1 1=0x8000\n1=nan\n1=inf\n", 9}});
}

// ---- what devices and the database hand back

void ftpListings()
{
    // kept is the number of entries that must survive: both bodies have five lines, of which three
    // come out.
    const struct {
        const char *name;
        bool mlsd;
        QByteArray body;
        int kept;
    } cases[] = {
        {"mlsd", true,
         "type=cdir;modify=20240101000000; .\r\ntype=pdir; ..\r\ntype=dir;modify=20240101; runtime-2.1\r\n"
         "type=file;size=1024;modify=20240101; libvexart.so.2.1\r\ntype=file;size=0; with space.txt\r\n",
         3},
        {"list", false,
         "drwxr-xr-x    2 0        0            4096 Jan 01 12:00 lib\r\n"
         "-rw-r--r--    1 0        0          123456 Jan 01  2024 scan 01.raw\r\n"
         "lrwxrwxrwx    1 0        0               9 Jan 01 12:00 current -> lib/2.1\r\n"
         "total 12\r\n-rw-r--r--    1 0        0               1 Jan 01 12:00 ../escape\r\n",
         3},
    };
    for (const auto &c : cases) {
        QVector<VexaFtpClient::Entry> entries;
        // The listing is checked along the whole way the synchronisation takes: read into entries,
        // written as XML, and parsed again. Both counts must equal kept. The && order matters,
        // since entries is filled by the first call.
        check(VexaFtpClient::readListing(c.body, c.mlsd, entries, nullptr) && entries.size() == c.kept &&
                  VexaSyncFTP::parseListing(VexaFtpClient::xmlListing(entries)).size() == c.kept,
              QString::fromLatin1(c.name));
        // The first byte tells the harness the form of the listing, 1 for MLSD and 0 for LIST.
        put(QStringLiteral("ftp_listing"), QString::fromLatin1(c.name), QByteArray(1, c.mlsd ? 1 : 0) + c.body);
    }
}

void storedSecrets()
{
    // The key must stay the same as kKey in the harness of the stored secrets; with another one
    // the seeds would no longer decipher there.
    VexaPasswordCipher cipher(QByteArrayLiteral("0123456789abcdef0123456789ABCDEF"));
    for (const QString &text :
         {QStringLiteral("s3cret"), QStringLiteral("sixteen bytes!!!"), QString::fromUtf8("pässwörd")}) {
        // The texts have 6, 16 and 8 characters; the last takes 10 bytes in UTF-8. Since the seed
        // is named by the number of characters, another text of one of these lengths would
        // overwrite an earlier seed.
        const QString stored = cipher.encryptStringENC(text);
        check(cipher.decryptStringENC(stored) == text, text);
        put(QStringLiteral("stored_secrets"), QStringLiteral("cipher-%1").arg(text.size()), stored.toLatin1());
    }
    // The harness checks only cheap hashes: the cost of one the writer made is lowered, which keeps its form.
    QByteArray hash = VexaPasswordHash::hash("secret");
    // The cost is expected at characters 4 and 5 between two '$' signs. This must be checked
    // before the replacement, which puts its four characters at a fixed place.
    check(VexaPasswordHash::verify("secret", hash) && hash.mid(3, 4) == "$10$", QStringLiteral("bcrypt hash"));
    // Cost 4 passes the harness's limit of 5. The digest was worked at cost 10, so the seed is
    // well formed but no longer matches its password.
    hash.replace(3, 4, "$04$");
    put(QStringLiteral("stored_secrets"), QStringLiteral("bcrypt-cost4"), hash);
}

// ---- primitive records

void taggedStream()
{
    // The values are chosen at the edges: NaN, the largest int, a zero and a negative byte among
    // the characters, and -128 and 127 for the 8-bit vector.
    const float floats[] = {0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(), 1e30f, 0.0f};
    const int ints[] = {1, -1, 0x7FFFFFFF, 42};
    const char chars[] = {'a', 0, -5, 127};
    const unsigned char bytes[] = {0, 1, 254, 255, 7};
    const double doubles[] = {1.0, -0.125, 6.02e23};
    const qint8 int8s[] = {-128, 0, 127};
    struct Case {
        const char *name;
        std::function<void(QDataStream &)> write;
    };
    // A null array and an empty one with a valid pointer are separate cases, as are null bytes,
    // because the records keep these forms apart. The lambdas refer to the arrays above, so they
    // must be run before this function returns, as the loop below does.
    const Case cases[] = {
        {"float-array", [&](QDataStream &s) { writeFloatArray(s, floats, 5); }},
        {"float-array-null", [](QDataStream &s) { writeFloatArray(s, nullptr, 0); }},
        {"int-array", [&](QDataStream &s) { writeIntArray(s, ints, 4); }},
        {"char-array", [&](QDataStream &s) { writeCharArray(s, chars, 4); }},
        {"uchar-array", [&](QDataStream &s) { writeUcharArray(s, bytes, 5); }},
        {"uchar-array-empty", [&](QDataStream &s) { writeUcharArray(s, bytes, 0); }},
        {"device-f32", [](QDataStream &s) { writeAFArray(s, ramp<float>(vx::Dims(3, 2), 0.5f, 1.0f)); }},
        {"device-s32", [](QDataStream &s) { writeAFArray(s, ramp<int32_t>(vx::Dims(2, 2, 2), -3, 1)); }},
        {"device-u8", [](QDataStream &s) { writeAFArray(s, ramp<uint8_t>(vx::Dims(5), 250, 1)); }},
        {"device-empty", [](QDataStream &s) { writeAFArray(s, vx::Array()); }},
        {"device-f64", [](QDataStream &s) { writeAFArray(s, ramp<double>(vx::Dims(2), 1.0, 1.0)); }},
        {"float-vector", [&](QDataStream &s) { vexaWriteFloatVector(s, floats, 5); }},
        {"double-vector", [&](QDataStream &s) { vexaWriteDoubleVector(s, doubles, 3); }},
        {"int-vector", [&](QDataStream &s) { vexaWriteIntVector(s, ints, 4); }},
        {"int8-vector", [&](QDataStream &s) { vexaWriteInt8Vector(s, int8s, 3); }},
        {"bool-vector",
         [](QDataStream &s) {
             s << QVector<bool>{true, false, true};
         }},
        {"string-list",
         [](QDataStream &s) {
             s << QStringList{QStringLiteral("leaf"), QString(), QStringLiteral("ü")};
         }},
        {"bytes", [](QDataStream &s) { s << QByteArray("\x00\x01\x02", 3); }},
        {"bytes-null", [](QDataStream &s) { s << QByteArray(); }},
    };
    for (const Case &c : cases)
        put(QStringLiteral("tagged_stream"), QString::fromLatin1(c.name), written(c.write));
}

// ---- data sets

VexaDataSet *classificationSet(int samples)
{
    // The caller owns the returned set. The last argument, 0, gives it no regression targets.
    auto *set = new VexaDataSet(true, samples, kBands, 0);
    for (int i = 0; i < samples * kBands; ++i)
        set->data[i] = 0.25f * float(i);
    // Labels alternate between 1 and 2, and class 0, "Unknown", gets no sample.
    for (int i = 0; i < samples; ++i)
        set->labels[i] = uchar(1 + i % 2);
    set->classes = 3;
    // The counts must agree with the labels: three samples are labelled 1, 2, 1 and give {0, 2,
    // 1}. The array has one entry for each of the three classes.
    set->setSamplesPerClass(new int[3]{0, (samples + 1) / 2, samples / 2});
    set->classNames = QStringList{QStringLiteral("Unknown"), QStringLiteral("leaf"), QStringLiteral("stem")};
    return set;
}

VexaDataSet *regressionSet(int samples)
{
    auto *set = new VexaDataSet(false, samples, kBands, 2);
    for (int i = 0; i < samples * kBands; ++i)
        set->data[i] = float(i);
    // Two targets for each sample, stored side by side: sample i has them at 2 * i and 2 * i + 1.
    // This 2 must match the constructor's last argument and the two target names.
    for (int i = 0; i < samples * 2; ++i)
        set->targets[i] = 1.5f * float(i);
    for (int i = 0; i < samples; ++i)
        set->objectLabels[i] = i;
    set->targetNames = QStringList{QStringLiteral("sugar"), QStringLiteral("acid")};
    set->objectNames = QStringList{QStringLiteral("o1"), QStringLiteral("o2")};
    return set;
}

// The stream's status is asked as well, because reading past the end of a QDataStream yields zeros
// and sets the status instead of stopping.
bool readsDataSet(QDataStream &s)
{
    VexaDataSet set;
    return set.load(s) == 0 && s.status() == QDataStream::Ok;
}

void dataSets()
{
    const QString corpus = QStringLiteral("dataset");
    std::unique_ptr<VexaDataSet> c(classificationSet(4)), r(regressionSet(3)), e(new VexaDataSet());
    seed(corpus, QStringLiteral("classification"), written([&](QDataStream &s) { c->save(s); }), readsDataSet);
    seed(corpus, QStringLiteral("regression"), written([&](QDataStream &s) { r->save(s); }), readsDataSet);
    seed(corpus, QStringLiteral("empty"), written([&](QDataStream &s) { e->save(s); }), readsDataSet);
    // Bodies of older versions still carry sets of the first layouts, which no writer produces any more.
    const QByteArray version0 = written([](QDataStream &s) {
        const float values[] = {1, 2, 3, 4};
        const qint32 perClass[] = {0, 2};
        const qint8 labels[] = {1, 1};
        s << qint32(2) << qint32(2);
        vexaWriteFloatVector(s, values, 4);
        s << qint32(2);
        vexaWriteIntVector(s, perClass, 2);
        s << QStringList{QStringLiteral("Unknown"), QStringLiteral("leaf")};
        vexaWriteInt8Vector(s, labels, 2);
    });
    seed(corpus, QStringLiteral("version0"), version0, readsDataSet);
    const QByteArray version1 = written([](QDataStream &s) {
        const float values[] = {1, 2, 3, 4};
        const float targets[] = {0.5f, 0.75f};
        // From here on a record opens with -1, where the layout before has a size, and then names
        // its version. Each field has its own tag, and an absent array is a tag ending in "=NULL"
        // with no data behind it.
        s << qint32(-1) << QStringLiteral("VexaDataSet:1") << qint32(2) << qint32(2);
        s << QStringLiteral("data");
        vexaWriteFloatVector(s, values, 4);
        s << false << QStringLiteral("classes") << qint32(0) << QStringLiteral("samplesPerClass=NULL");
        s << QStringLiteral("classNames") << QStringList() << QStringLiteral("labels=NULL");
        s << QStringLiteral("targets");
        vexaWriteFloatVector(s, targets, 2);
        s << QStringLiteral("objectNames") << QStringList() << QStringLiteral("objectLabels=NULL");
    });
    seed(corpus, QStringLiteral("version1"), version1, readsDataSet);
}

void regressionTraining()
{
    const QString corpus = QStringLiteral("regression_training");
    // The first byte: bit 0 the outlier model, bit 1 band 1 left out, the rest the latent variables; the second
    // the projection's components (0 and 1 mean none).
    const auto trainingSeed = [&](const QString &name, uint8_t flags, uint8_t components,
                                  const std::unique_ptr<VexaDataSet> &set) {
        const QByteArray record = written([&](QDataStream &s) { set->save(s); });
        QDataStream in(record);
        check(readsDataSet(in), name);
        QByteArray bytes;
        // flags has six bits for the latent variables, so 63 is the most a seed can ask for.
        bytes.append(char(flags)).append(char(components));
        put(corpus, name, bytes + record);
    };
    // The first three numbers are the spectra, the bands and the targets: here 36 spectra of 12
    // bands with two targets.
    trainingSeed(QStringLiteral("singular-all-latent"), 0, 0,
                 vexaNearlyConstantSet(36, 12, 2, {{46, 3}, {207, 2}, {408, 3}, {130, 2}, {388, 2}}, {{31, 2}}));
    // 37 << 2 | 3 is 151: 37 latent variables, far more than the 8 spectra, with the outlier model
    // on and band 1 left out.
    trainingSeed(QStringLiteral("not-finite-outliers"), uint8_t(37 << 2 | 3), 0,
                 vexaNearlyConstantSet(8, 12, 2, {{25, 2}, {67, 3}, {23, 3}, {28, 3}}, {{14, 3}}));
    trainingSeed(QStringLiteral("singular-three-targets"), 0, 0,
                 vexaNearlyConstantSet(26, 10, 3, {{62, 2}, {206, 2}, {123, 2}}, {{6, 2}, {77, 3}}));
    // Targets without spread and the window's default settings: no latent variable at all.
    auto flat = vexaNearlyConstantSet(20, 4, 1, {{5, 2}, {30, 3}, {61, 2}, {77, 3}}, {});
    trainingSeed(QStringLiteral("no-latent-variable"), uint8_t(10 << 2 | 1), 0, flat);
    // And a set of some spread: 24 spectra of 6 bands, two targets.
    auto spread = vexaNearlyConstantSet(24, 6, 2, {}, {});
    // The loop bounds and the factors 6 and 2 below repeat the sizes passed to the set's maker and
    // must change with them.
    for (int i = 0; i < 24 * 6; ++i)
        spread->data[i] = float(std::sin(0.7 * i) * 3.0 + 0.01 * i);
    for (int i = 0; i < 24; ++i) {
        // The first target is an exact linear mix of bands 0 and 3, which a linear model can find;
        // the second follows the sample's number and not the spectrum.
        spread->targets[2 * i] = spread->data[6 * i] - 2.0f * spread->data[6 * i + 3];
        spread->targets[2 * i + 1] = float(std::cos(0.3 * i));
    }
    // 3 << 2 | 1 is 13: three latent variables and the outlier model, with a projection to four
    // components.
    trainingSeed(QStringLiteral("spread"), uint8_t(3 << 2 | 1), 4, spread);
}

// ---- models

VexaROC *operatingPoints(const QStringList &classes)
{
    // Needs at least two class names, since it takes the first and the last and its tables are
    // sized for two classes and two operating points. The caller owns the result.
    auto *roc = new VexaROC();
    roc->operatingPointCount = 2;
    roc->classCount = classes.size();
    roc->admissibleCount = 1;
    // Counted from 0, so this selects the second of the two points.
    roc->current = 1;
    roc->classNames = classes;
    auto *k = new VexaROCConstrain(roc);
    k->kind = 1;
    k->className = classes.first();
    k->decisionName = classes.last();
    k->threshold = 0.125f;
    k->enabled = true;
    // The key is built from the two names, so it can be made only after they are set.
    roc->constraints.insert(VexaROC::constraintKey(k->className, k->decisionName), k);
    roc->costs = {0, 1, 2, 0};
    roc->weights = {1, 1, 0.5f, 2};
    roc->confusions = {5, 1, 0, 4};
    roc->normalizedConfusions = {0.8f, 0.2f, 0, 1};
    roc->excluded = {0, 1};
    return roc;
}

// A classifier with every stage, sized as a model of inputs bands and two classes.
VexaClassifier *fullClassifier(QObject *parent, int inputs, int sourceBands)
{
    auto *c = new VexaClassifier(parent);
    c->inputBandCount = inputs;
    c->sourceBandCount = sourceBands;
    c->selectedBands.clear();
    // Takes the last bands of the source: 5 inputs out of 6 give bands 1 to 5, and 6 out of 6 give
    // 0 to 5. inputs must not exceed sourceBands, or the first index would be negative.
    for (int b = 0; b < inputs; ++b)
        c->selectedBands.push_back(b + (sourceBands - inputs));
    c->selectedBandCount = inputs;
    c->classNames = QStringList{QStringLiteral("leaf"), QStringLiteral("stem")};
    // Two prototypes for each of the two classes, which add up to the four prototypes of the rbf
    // stage.
    c->prototypeCounts = QVector<int32_t>{2, 2};
    c->randomSeed = 77;
    c->roc = operatingPoints(c->classNames);
    c->rejectUnseen = true;
    c->rejectionThresholds = {0.1f, 0.2f};
    // The rejection fields depend on each other: five levels, a chosen level for each of the two
    // classes (indexes 1 and 3, so 0.25 and 0.75), and a table of ten, which is five levels by two
    // classes.
    c->rejectionLevelCount = 5;
    c->rejectionLevels = {0, 0.25f, 0.5f, 0.75f, 1};
    c->rejectionLevelIndex = {1, 3};
    c->rejectionLevelIndexCount = 2;
    c->rejectionTable = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    c->affine = new VexaAFPipelineM1(c);
    c->affine->inputCount = inputs;
    c->affine->outputCount = 3;
    // Weights are inputs by outputs and offsets 1 by outputs, here and in the two stages that
    // follow. The counts beside them repeat those sizes, so both must be changed together.
    c->affine->weights = ramp<float>(vx::Dims(inputs, 3), 0.5f, 0.25f);
    c->affine->offsets = ramp<float>(vx::Dims(1, 3), -1.0f, 1.0f);
    c->projection = new VexaAFPipelineM2(c);
    c->projection->inputCount = inputs;
    c->projection->outputCount = 4;
    c->projection->weights = ramp<float>(vx::Dims(inputs, 4), 1.0f, 0.5f);
    c->projection->offsets = ramp<float>(vx::Dims(1, 4), 0.0f, 1.0f);
    c->discriminant = new VexaAFPipelineM3(c);
    // Takes the four outputs of the projection; its own three outputs are the inputs of the rbf
    // stage.
    c->discriminant->inputCount = 4;
    c->discriminant->outputCount = 3;
    c->discriminant->weights = ramp<float>(vx::Dims(4, 3), 2.0f, -0.5f);
    c->discriminant->offsets = ramp<float>(vx::Dims(1, 3), 3.0f, 1.0f);
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = 3;
    c->rbf->classCount = 2;
    c->rbf->prototypeCount = 4;
    c->rbf->outputCount = 2;
    c->rbf->classNames = c->classNames;
    c->rbf->prototypes = ramp<float>(vx::Dims(3, 4), 0.0f, 1.0f);
    c->rbf->prototypeClasses = ramp<uint8_t>(vx::Dims(4), 0, 1);
    c->rbf->widths = ramp<float>(vx::Dims(4, 1), 0.5f, 0.5f);
    // Five rows for four prototypes: one more than there are prototypes, by two outputs.
    c->rbf->outputWeights = ramp<float>(vx::Dims(5, 2), 0.5f, 0.125f);
    c->rbf->samplesPerPrototype = {1, 2, 3, 4};
    c->decisionColors = {qRgba(0, 255, 0, 255), qRgba(255, 0, 0, 255)};
    // One flag per class, leaf set and stem not. The length is given because the second flag is a
    // zero byte.
    c->foregroundFlags = QByteArray("\x01\x00", 2);
    c->useForeground = true;
    c->trainingRound = 4;
    return c;
}

// The stages fit onto each other: prep takes all the bands, fsel reduces them to two, scaling
// works on those two, and the model maps two values to two outputs, one for each name in
// regVarList.
VexaRegressor *fullRegressor(QObject *parent, int bands)
{
    auto *r = new VexaRegressor(parent);
    r->prep = new VexaAFPipelineM7();
    r->prep->setup(bands, 1, 5);
    r->fsel = new VexaAFPipelineM10();
    r->fsel->inputCount = bands;
    r->fsel->outputCount = 2;
    // A start of 1 and a step of 2 give the indexes 1 and 3, so bands must be at least 4.
    r->fsel->bandIndices = ramp<int32_t>(vx::Dims(2), 1, 2);
    r->scaling = new VexaAFPipelineM9();
    r->scaling->inputCount = 2;
    r->scaling->outputCount = 2;
    r->scaling->mean = ramp<float>(vx::Dims(2, 1), 10.0f, 1.0f);
    r->scaling->scale = ramp<float>(vx::Dims(2, 1), 0.5f, 0.25f);
    r->model = new VexaAFPipelineM1();
    r->model->inputCount = 2;
    r->model->outputCount = 2;
    r->model->weights = ramp<float>(vx::Dims(2, 2), 1.0f, 1.0f);
    r->model->offsets = ramp<float>(vx::Dims(1, 2), 0.0f, 1.0f);
    r->regVarList = QStringList{QStringLiteral("sugar"), QStringLiteral("acid")};
    r->bandSelection = {1, 2};
    r->bandSelectionCount = 2;
    r->modelComponents = 3;
    r->modelLatentVariables = 2;
    return r;
}

// The classifier's loader expects the tag to have been read already and takes the version as an
// argument, while recordSeed calls load with the stream alone. This closes the gap. When the
// writer moves to a new version, the tag and the number here must follow, or the classifier seeds
// fail.
int loadTaggedClassifier(QDataStream &s, VexaClassifier &c)
{
    return vexaReadTag(s) == QLatin1String("VexaClassifier:4") ? VexaModelRecords::loadClassifier(s, c, 4) : -1;
}

void modelRecords()
{
    const QString corpus = QStringLiteral("model_records");
    // One model that leaves out a band and one that uses them all. Without a parent object, the
    // smart pointers are the owners.
    std::unique_ptr<VexaClassifier> full(fullClassifier(nullptr, 5, kBands));
    std::unique_ptr<VexaClassifier> allBands(fullClassifier(nullptr, kBands, kBands));
    const VexaClassifier plain;
    recordSeed(corpus, QStringLiteral("classifier-full"), *full, VexaModelRecords::saveClassifier,
               loadTaggedClassifier);
    recordSeed(corpus, QStringLiteral("classifier-plain"), plain, VexaModelRecords::saveClassifier,
               loadTaggedClassifier);
    recordSeed(corpus, QStringLiteral("classifier-all-bands"), *allBands, VexaModelRecords::saveClassifier,
               loadTaggedClassifier);
    std::unique_ptr<VexaRegressor> regressor(fullRegressor(nullptr, kBands));
    const VexaRegressor empty;
    recordSeed(corpus, QStringLiteral("regressor-full"), *regressor, VexaModelRecords::saveRegressor,
               VexaModelRecords::loadRegressor);
    recordSeed(corpus, QStringLiteral("regressor-empty"), empty, VexaModelRecords::saveRegressor,
               VexaModelRecords::loadRegressor);
    std::unique_ptr<VexaROC> roc(operatingPoints(full->classNames));
    recordSeed(corpus, QStringLiteral("operating-points"), *roc, VexaModelRecords::saveROC, VexaModelRecords::loadROC);
    // The stages are borrowed from the full classifier and saved alone, so their records match
    // those inside it.
    recordSeed(corpus, QStringLiteral("stage-affine"), *full->affine, VexaModelRecords::saveM1,
               VexaModelRecords::loadM1);
    recordSeed(corpus, QStringLiteral("stage-projection"), *full->projection, VexaModelRecords::saveM2,
               VexaModelRecords::loadM2);
    recordSeed(corpus, QStringLiteral("stage-discriminant"), *full->discriminant, VexaModelRecords::saveM3,
               VexaModelRecords::loadM3);
    recordSeed(corpus, QStringLiteral("stage-rbf"), *full->rbf, VexaModelRecords::saveM5, VexaModelRecords::loadM5);
}

// ---- settings

void configureSegmenter(VexaSegmenter &seg, const QStringList &decisions)
{
    // decisions must not be empty. The list is set before a foreground is chosen from it by name,
    // and the rules below also refer to decisions by name, so the names must come from this list.
    seg.setDecisionList(decisions, true);
    seg.setForeground(decisions.first(), true);
    seg.minObjSize = 12;
    seg.objMask = 2;
    seg.objDecOutput = 2;
    seg.objDecType = 2;
    seg.ruleDefDecName = decisions.first();
    seg.rule1.decisionName = decisions.last();
    seg.rule1.kind = 1;
    seg.rule1.intThreshold = 20;
    seg.rule1.realThreshold = 0.5f;
    seg.rule2.enabled = true;
    seg.rule2.decisionName = decisions.first();
    seg.rule2.kind = 3;
    seg.rule2.intThreshold = 1;
    seg.rule2.realThreshold = 2.25f;
    seg.backgroundDecName = decisions.last();
    seg.objSep = 2;
}

VexaVisAlg *ratioAlgorithm()
{
    auto *alg = new VexaVisAlg();
    alg->state = VexaVisAlg::Ready;
    alg->kind = 5;
    alg->parameterCount = 2;
    // Each entry is two wavelengths and the indexes of the bands nearest to them: 450 and 470 lie
    // nearest to 450.5 and 475.5, bands 0 and 1, and 525 and 550 nearest to bands 3 and 4. Other
    // wavelengths below would need other indexes.
    alg->parameters = {{450, 470, 0, 1}, {525, 550, 3, 4}};
    alg->bandCount = kBands;
    alg->wavelengths.reset(new QVector<double>{450.5, 475.5, 500.5, 525.5, 550.5, 575.5});
    // The fixed limits that follow differ from an automatic range, so the record has to carry all
    // three fields.
    alg->autoRange = false;
    alg->minValue = 0.1f;
    alg->maxValue = 0.9f;
    alg->colorMapName = QStringLiteral("plasma");
    return alg;
}

void fillReportItem(VexaObjRepItem &item)
{
    // The values differ in type on purpose of coverage: text, integer, double, boolean, text list,
    // bytes, 64-bit integer and a mixed list, since a stored variant carries its type with it.
    item.setParameter(QStringLiteral("specFeatName"), QStringLiteral("ndvi"));
    item.setParameter(QStringLiteral("binCount"), 32);
    item.setParameter(QStringLiteral("ratio"), 0.5);
    item.setParameter(QStringLiteral("on"), true);
    item.setParameter(QStringLiteral("names"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    item.setParameter(QStringLiteral("blob"), QByteArray("\x00\x01", 2));
    // Beyond 32 bits, so a reader that narrowed the number would lose it. The cast comes before
    // the shift, which would overflow an int.
    item.setParameter(QStringLiteral("wide"), qulonglong(1) << 40);
    item.setParameter(QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), 2.5f});
}

QMap<QString, QVariant> acquisitionSettings()
{
    QMap<QString, QVariant> map;
    map.insert(QStringLiteral("exposure"), 12.5);
    map.insert(QStringLiteral("gain"), 3);
    map.insert(QStringLiteral("mode"), QStringLiteral("fast"));
    map.insert(QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), 2.5});
    // A map within the map makes the reader call itself for the inner values.
    map.insert(QStringLiteral("nested"),
               QVariantMap{{QStringLiteral("x"), 1u}, {QStringLiteral("y"), QStringList{QStringLiteral("p")}}});
    map.insert(QStringLiteral("big"), qlonglong(1) << 40);
    // A key with an invalid variant is a legal entry and must not be taken for the end or for a
    // damaged map.
    map.insert(QStringLiteral("none"), QVariant());
    return map;
}

void settingRecords()
{
    const QString corpus = QStringLiteral("setting_records");
    VexaSegmenter configured;
    configureSegmenter(configured, QStringList{QStringLiteral("leaf"), QStringLiteral("stem")});
    const VexaSegmenter plain;
    recordSeed(corpus, QStringLiteral("segmenter"), configured, VexaSettingRecords::saveSegmenter,
               VexaSettingRecords::loadSegmenter);
    recordSeed(corpus, QStringLiteral("segmenter-default"), plain, VexaSettingRecords::saveSegmenter,
               VexaSettingRecords::loadSegmenter);
    std::unique_ptr<VexaVisAlg> ratio(ratioAlgorithm());
    const VexaVisAlg blank;
    recordSeed(corpus, QStringLiteral("visalg"), *ratio, VexaSettingRecords::saveVisAlg,
               VexaSettingRecords::loadVisAlg);
    recordSeed(corpus, QStringLiteral("visalg-blank"), blank, VexaSettingRecords::saveVisAlg,
               VexaSettingRecords::loadVisAlg);
    VexaObjRepItem item(2);
    fillReportItem(item);
    const VexaObjRepItem empty(1);
    recordSeed(corpus, QStringLiteral("report-item"), item, VexaSettingRecords::saveObjRepItem,
               VexaSettingRecords::loadObjRepItem);
    recordSeed(corpus, QStringLiteral("report-item-empty"), empty, VexaSettingRecords::saveObjRepItem,
               VexaSettingRecords::loadObjRepItem);
    // The first version of the item, which bodies before the second still hold.
    seed(corpus, QStringLiteral("report-item-version1"), written([](QDataStream &s) {
             // The old layout is a tag, a number, pairs of name and value, and a closing
             // "endParam". It is written by hand because the present writer makes the newer form.
             s << QStringLiteral("VexaObjRepItem:1") << qint32(2) << QStringLiteral("paramInt") << qint32(16)
               << QStringLiteral("paramStr") << QStringLiteral("ndvi") << QStringLiteral("endParam");
         }),
         [](QDataStream &s) {
             VexaObjRepItem back;
             return VexaSettingRecords::loadObjRepItem(s, back) == 0;
         });
    const QMap<QString, QVariant> settings = acquisitionSettings();
    seed(corpus, QStringLiteral("variant-map"), written([&](QDataStream &s) { s << settings; }), [](QDataStream &s) {
        QMap<QString, QVariant> back;
        return VexaSettingRecords::readVariantMap(s, back);
    });
    seed(corpus, QStringLiteral("variant-list"), written([](QDataStream &s) {
             // The list is wrapped in a QVariant, so that its type is written in front of it;
             // readVariant needs that to know what follows.
             s << QVariant(QVariantList{QStringLiteral("a"), 1.5f, true});
         }),
         [](QDataStream &s) {
             QVariant back;
             return VexaSettingRecords::readVariant(s, back);
         });

    // Colour maps are stored as text and not as a stream record, so they go to the corpus without
    // seed or recordSeed. fromString gives a pair whose second part is the parsed map, or null
    // when it refuses the text.
    for (const QString &name : {QStringLiteral("gray"), QStringLiteral("plasma"), QStringLiteral("viridis")}) {
        VexaColorMap map;
        map.setBuiltIn(name);
        const QString text = VexaColorMap::toString(name, &map);
        std::unique_ptr<VexaColorMap> parsed(VexaColorMap::fromString(text).second);
        check(parsed != nullptr, QStringLiteral("colour map ") + name);
        put(corpus, QStringLiteral("colormap-") + name, text.toUtf8());
    }
}

// ---- projects

VexaImage *enviImage(const QString &name, int width, int height)
{
    // The caller owns the image. No file stands behind it: the sizes and wavelengths that a header
    // would supply are set by hand, and the preview has the full size.
    VexaImage *img = VexaFormatRegistry::createImage(VexaFormatENVI, name);
    img->width = img->previewWidth = width;
    img->height = img->previewHeight = height;
    img->bandCount = kBands;
    auto *wl = new QVector<double>();
    for (int b = 0; b < kBands; ++b)
        wl->append(450.5 + 25 * b);
    img->setWavelengths(wl);
    return img;
}

// An image with everything the user adds: labels, point annotations, object labels with names and notes, and a
// separation picture.
VexaImage *annotatedImage(const QString &name)
{
    VexaImage *img = enviImage(name, 12, 8);
    // Label 1 covers x 3 to 5 and y 2 to 4, a patch of 3 x 3, and label 2 covers x 9 to 11 over
    // the full height of 8.
    img->setLabelImage(labelPicture(12, 8, [](int x, int y) {
        return x > 2 && x < 6 && y > 1 && y < 5 ? 1 : x > 8 ? 2 : 0;
    }));
    VexaPointAnnotation *p = img->addPointAnnotation(QStringLiteral("P1"), 4, 5);
    p->setValue(0, 2.5f);
    p->setValue(3, -1.0f);
    img->addPointAnnotation(QStringLiteral("P2"), 1, 1);
    // Six numbers for each of the two objects. The middle four are the corner and the size, and
    // fit the labels above: 3, 2, 3, 3 is the patch of label 1, and 9, 0, 3, 8 the strip of label
    // 2. Names and notes need one entry per object; the second note is a null text.
    const qint32 records[12] = {1, 3, 2, 3, 3, 1, 2, 9, 0, 3, 8, 2};
    img->setObjLab(2, records, new QStringList{QStringLiteral("first"), QStringLiteral("second")},
                   new QStringList{QStringLiteral("note"), QString()});
    // The line at x = 7 runs between the two labelled areas.
    img->setSeparationImage(labelPicture(12, 8, [](int x, int) { return x == 7 ? 1 : 0; }));
    img->annotationRevision = 9;
    return img;
}

VexaImage *senopImage(const QString &name)
{
    auto *img = new VexaImageSENOP(name);
    img->width = img->previewWidth = 5;
    img->height = img->previewHeight = 4;
    img->bandCount = 4;
    img->setWavelengths(new QVector<double>{500, 510, 520, 530});
    // The three lists must agree: entry i of the file's wavelengths is the sorted wavelength at
    // position order[i]. So 2, 0, 3, 1 turns 500, 510, 520, 530 into 520, 500, 530, 510.
    img->setSequenceOrder(new QVector<double>{2, 0, 3, 1});
    img->setFileWavelengths(new QVector<double>{520, 500, 530, 510});
    img->setGains(new QVector<double>{1.5, 2, 0.5, 1});
    return img;
}

void imageSeed(const QString &name, const VexaImage &image)
{
    const QByteArray bytes = written([&](QDataStream &s) { image.save(s); });
    QDataStream s(bytes);
    // The format's number picks the class to read with, because load is a method of the image and
    // a Senop record has fields that others lack.
    std::unique_ptr<VexaImage> back(VexaFormatRegistry::createImage(image.formatId, QString()));
    check(back->load(s) == 0, name);
    put(QStringLiteral("image_record"), name, bytes);
}

void imageRecords()
{
    std::unique_ptr<VexaImage> plain(enviImage(QStringLiteral("scan_plain"), 10, 6));
    imageSeed(QStringLiteral("envi-plain"), *plain);
    std::unique_ptr<VexaImage> annotated(annotatedImage(QStringLiteral("scan_annotated")));
    imageSeed(QStringLiteral("envi-annotated"), *annotated);
    // The same image is changed and saved again, so the first seed must be written before this
    // point. The window of 8 x 6 at (2, 1) cuts through both labelled areas and leaves the crop
    // code with labels, points and objects to move.
    annotated->rotation = 90;
    annotated->crop(2, 1, 8, 6);
    imageSeed(QStringLiteral("envi-cropped-rotated"), *annotated);
    std::unique_ptr<VexaImage> senop(senopImage(QStringLiteral("scan_senop")));
    imageSeed(QStringLiteral("senop"), *senop);
    senop->crop(1, 1, 3, 2);
    imageSeed(QStringLiteral("senop-cropped"), *senop);
}

// A project holding every kind of member the file stores.
std::unique_ptr<VexaProject> fullProject()
{
    auto p = std::make_unique<VexaProject>(VexaFormatENVI, nullptr);
    p->dataDir = QStringLiteral("/data/scans");
    // Names, colours, foreground flags and included flags are parallel lists with one entry per
    // class; a new class needs an entry in all four.
    p->classNames = QStringList{QStringLiteral("Unknown"), QStringLiteral("leaf"), QStringLiteral("stem")};
    p->classColors = QVector<QColor>{QColor(0, 0, 0, 0), QColor(10, 200, 30, 255), QColor(200, 100, 0, 128)};
    *p->classForeground = QVector<bool>{false, true, false};
    p->classIncluded = QVector<bool>{false, true, true};

    VexaImage *a = annotatedImage(QStringLiteral("scan_a"));
    VexaImage *b = enviImage(QStringLiteral("scan_b"), 10, 6);
    b->rotation = 180;
    b->crop(1, 1, 5, 4);
    // The image list and its two flag lists also run in parallel. The second image is marked as a
    // test image.
    for (VexaImage *img : {a, b}) {
        p->images.append(img);
        p->imageTest.append(img == b);
        p->imageInvalid.append(false);
    }
    p->bandCount = kBands;
    // The data sets are found by the image's name. They hold 3 and 2 samples, which is the
    // sampleCount of 5 set below.
    p->imageDataSets.insert(a->name(), classificationSet(3));
    p->imageDataSets.insert(b->name(), classificationSet(2));
    p->sampleCount = 5;
    p->displayMax = 1234.5f;
    p->currentImage = 1;
    // The project already holds a selection, which has to be freed before the pointer is replaced.
    delete p->bandSelection;
    p->bandSelection = new QVector<bool>{true, false, true, true, true, true};
    // Derives the list of chosen bands from the flags, so it must follow their assignment.
    p->updateSelectedBands();
    p->previewRed = 4;
    p->previewGreen = 2;
    p->previewBlue = 1;
    p->currentBand = 2;

    VexaClassifier *c = fullClassifier(p.get(), 5, kBands);
    // fullClassifier would choose bands 1 to 5. They are replaced to match the project's
    // selection, in which band 1 is the one left out.
    c->selectedBands = {0, 2, 3, 4, 5};
    p->classifier = c;
    p->classifierNumber = c->trainingRound;
    p->preprocessingEnabled = true;
    p->preprocessingParam1 = 1;
    p->preprocessingParam2 = 5;
    // Repeats the project's own preprocessing settings in the classifier, so that the two do not
    // contradict each other.
    c->setPreprocessing(true, 1, 5);
    p->pointAnnotationCounter = 12;
    p->maxValidEnabled = true;
    p->maxValidValue = 4000;

    p->regData = regressionSet(3);
    // With the project as parent, the set is deleted along with it, as Qt does with child objects.
    p->regData->setParent(p.get());
    p->regTestData = regressionSet(2);
    p->regTestData->setParent(p.get());
    p->regressor = fullRegressor(p.get(), kBands);
    // The decisions are the classifier's two names and not the project's three, which begin with
    // "Unknown".
    configureSegmenter(*p->segmenter, c->classNames);
    p->trainingAlgorithm = 2;
    p->visAlgNames = QStringList{QStringLiteral("ratio"), QStringLiteral("blank")};
    // One algorithm for each of the names above, in the same order; the second is left blank. The
    // report items and their names below are paired in the same way.
    p->visAlgs->append(ratioAlgorithm());
    p->visAlgs->append(new VexaVisAlg());
    p->regVarNames = QStringList{QStringLiteral("sugar"), QStringLiteral("acid")};
    p->objRepLocation = 2;
    p->objRepWhat = 3;
    p->objRepTemplateImage = 1;
    p->objRepNames = QStringList{QStringLiteral("spectrum"), QStringLiteral("size")};
    auto *item = new VexaObjRepItem(2, p.get());
    fillReportItem(*item);
    p->objRepItems->append(item);
    p->objRepItems->append(new VexaObjRepItem(1, p.get()));
    p->regRadius = 7;
    p->regMin = -1.5;
    p->regMax = 8.25;
    p->acqSettings = acquisitionSettings();
    p->regCache.insert(QStringLiteral("scan_a::r1::an0::sugar"), regressionSet(2), 1);
    // A key with no data set behind it, beside one that has a set.
    p->regCache.insert(QStringLiteral("scan_a::r2"), nullptr, 1);
    p->acqType = 6;
    return p;
}

void projectSeed(const QString &name, VexaProject &project, bool modelOnly)
{
    const QByteArray body = written([&](QDataStream &s) { project.save(s, modelOnly); });
    QDataStream s(body);
    // The project read into starts with format 0 and no content, so what it holds after loading
    // came from the body.
    VexaProject back(0, nullptr);
    check(back.load(s) == 0, name);
    put(QStringLiteral("project_body"), name, body);
}

void projects()
{
    VexaProject fresh(VexaFormatENVI, nullptr);
    projectSeed(QStringLiteral("new"), fresh, false);
    std::unique_ptr<VexaProject> full = fullProject();
    projectSeed(QStringLiteral("full"), *full, false);
    // The same project as in the seed before, saved with modelOnly set, so that the two bodies
    // differ by that switch alone.
    projectSeed(QStringLiteral("models-only"), *full, true);
    VexaProject senop(VexaFormatSenop, nullptr);
    senop.images.append(senopImage(QStringLiteral("scan_s")));
    senop.bandCount = 4;
    projectSeed(QStringLiteral("senop"), senop, false);

    // Whole project files for the container, as the file writer leaves them.
    const quint64 key = VexaContainer::defaultProjectKey();
    // One scratch file serves both projects; the second writeFile replaces the first.
    const QString path = fuzz::scratchDir() + QStringLiteral("/seed.vexa");
    for (const auto &entry : {qMakePair(QStringLiteral("project-new.vexa"), &fresh),
                              qMakePair(QStringLiteral("project-full.vexa"), full.get())}) {
        check(entry.second->writeFile(path, key) == 0, entry.first);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        // Preset to a failure, so that a readFile which returns without reporting a result does
        // not pass the check.
        int result = -1;
        std::unique_ptr<VexaProject> back(VexaProject::readFile(path, key, nullptr, &result, nullptr));
        check(back && result == 0, entry.first);
        put(QStringLiteral("container"), entry.first, bytes);
    }
}

// ---- containers

void containers()
{
    QByteArray noise;
    quint32 x = 12345;
    for (int i = 0; i < 2048; ++i) {
        // A simple congruential generator on 32 bits, with the overflow intended. Its top byte is
        // used because the low bits repeat after short periods. The fixed start makes the noise,
        // and so the seed, the same on each run. Noise hardly compresses, while the 3600 bytes of
        // repeated text compress well.
        x = x * 1664525u + 1013904223u;
        noise.append(char(x >> 24));
    }
    const QByteArray repeated = QByteArray("VEXA17 body ").repeated(300);
    const struct {
        const char *name;
        QByteArray body;
    } bodies[] = {{"empty", QByteArray()}, {"noise", noise}, {"repeated", repeated}};
    const char *compression[] = {"auto", "always", "never"};
    const char *protection[] = {"none", "checksum", "digest"};
    const quint64 key = VexaContainer::defaultProjectKey();
    for (const auto &b : bodies) {
        for (int c = 0; c < 3; ++c) {
            for (int p = 0; p < 3; ++p) {
                // Nine modes for each body would be near-copies; the empty body takes every mode once.
                if (qstrcmp(b.name, "empty") != 0 && c != p)
                    continue;
                // For the two filled bodies c and p are equal here, which pairs auto with none,
                // always with checksum and never with digest. With the nine modes of the empty
                // body that makes 15 containers.
                VexaContainer writer(key);
                writer.setCompressionMode(c);
                writer.setProtectionMode(p);
                const QByteArray file = writer.encode(b.body);
                // A separate reader that is given the key and nothing else, so it must find the
                // compression and the protection in the file itself.
                VexaContainer reader(key);
                const QString name =
                    QStringLiteral("%1-%2-%3")
                        .arg(QLatin1String(b.name), QLatin1String(compression[c]), QLatin1String(protection[p]));
                // The error must be asked as well: a failed decoding that gave back an empty array
                // would look like success for the empty body. decode stands first because
                // lastError speaks of the latest call.
                check(reader.decode(file) == b.body && reader.lastError() == VexaContainerOk, name);
                put(QStringLiteral("container"), name, file);
            }
        }
    }
}

} // namespace

// Ends with 2 for a wrong call, 1 when a check or a write failed and 0 when all went well, so a
// build step can rely on the code.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fuzz::init();
    // Made absolute at the start, so that the seeds go to the same place even if the working
    // directory changes later.
    g_root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // The sections take nothing from each other, but they share the scratch folder and its file
    // names. They must therefore run one after the other, and each has to clear or overwrite what
    // could mislead its reader.
    labelRuns();
    enviHeaders();
    enviCubes();
    taggedStream();
    dataSets();
    regressionTraining();
    modelRecords();
    settingRecords();
    imageRecords();
    projects();
    containers();
    cu3Seeds();
    filereaderSeeds();
    cameraScripts();
    stageReplies();
    vorlithReplies();
    mercuryReplies();
    ftpListings();
    storedSecrets();
    std::printf("%d seeds written to %s, %d failed\n", g_seeds, qPrintable(g_root), g_failures);
    return g_failures == 0 ? 0 : 1;
}
