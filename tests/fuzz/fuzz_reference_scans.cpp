// Scans read with the references stored beside them: Headwall, Resonon and Inno-spec pairs, and capture folders.
// The input is a selector byte, the scan's header, a NUL, the reference header, a NUL, then the data bytes, which
// serve as the scan's data and (in halves) as the white and dark references' data. The selector picks the format
// and which reference names exist, so that every loader's search and every refusal is reached.

#include "FuzzSupport.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"

#include <QDir>

#include <memory>

namespace {

struct Files {
    QByteArray header, referenceHeader, data;
};

Files split(const uint8_t *data, size_t size)
{
    const QByteArray rest = fuzz::bytes(data, size);
    Files f;
    const int a = rest.indexOf('\0');
    f.header = a < 0 ? rest : rest.left(a);
    const int b = a < 0 ? -1 : rest.indexOf('\0', a + 1);
    f.referenceHeader = a < 0 ? QByteArray() : (b < 0 ? rest.mid(a + 1) : rest.mid(a + 1, b - a - 1));
    f.data = b < 0 ? QByteArray() : rest.mid(b + 1);
    return f;
}

void writePair(const QString &base, const QByteArray &header, const QByteArray &data, const char *dataSuffix)
{
    fuzz::writeScratch(base + QStringLiteral(".hdr"), header);
    fuzz::writeScratch(base + QLatin1String(dataSuffix), data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const Files f = split(data + 1, size - 1);
    const QByteArray white = f.data.left(f.data.size() / 2), dark = f.data.mid(f.data.size() / 2);
    // A fresh folder per input: the loaders search folders, so files of earlier inputs must not be found.
    const QString root = fuzz::scratchDir() + QStringLiteral("/refs");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/field/capture"));

    static const int formats[] = {VexaFormatHeadwall, VexaFormatResonon, VexaFormatInnospec, VexaFormatSpecim};
    const int format = formats[selector % 4];
    const bool firstNames = selector & 4, secondNames = selector & 8;
    QString name = QStringLiteral("scan");
    switch (format) {
    case VexaFormatHeadwall:
        writePair(QStringLiteral("refs/scan"), f.header, f.data, ".bin");
        if (firstNames)
            writePair(QStringLiteral("refs/whiteReference"), f.referenceHeader, white, ".bin");
        if (secondNames)
            writePair(QStringLiteral("refs/darkReference"), f.referenceHeader, dark, ".bin");
        break;
    case VexaFormatResonon:
        writePair(QStringLiteral("refs/scan"), f.header, f.data, ".bin");
        if (firstNames)
            writePair(QStringLiteral("refs/Response Correction.bil"), f.referenceHeader, white, ".bin");
        if (secondNames)
            writePair(QStringLiteral("refs/Dark Correction.bil"), f.referenceHeader, dark, ".bin");
        break;
    case VexaFormatInnospec:
        writePair(QStringLiteral("refs/scan"), f.header, f.data, ".bin");
        writePair(firstNames ? QStringLiteral("refs/scan_whiteref") : QStringLiteral("refs/White"), f.referenceHeader,
                  white, ".bin");
        if (secondNames)
            writePair(firstNames ? QStringLiteral("refs/scan_Dark") : QStringLiteral("refs/darkref"), f.referenceHeader,
                      dark, ".bin");
        break;
    default:
        name = QStringLiteral("field");
        writePair(firstNames ? QStringLiteral("refs/field/capture/field") : QStringLiteral("refs/field/capture/cap"),
                  f.header, f.data, ".raw");
        writePair(QStringLiteral("refs/field/capture/WHITEREF_") + (firstNames ? "field" : "cap"), f.referenceHeader,
                  white, ".raw");
        if (secondNames)
            writePair(QStringLiteral("refs/field/capture/DARKREF_") + (firstNames ? "field" : "cap"), f.referenceHeader,
                      dark, ".raw");
        break;
    }
    std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(format, name));
    if (image->loadMetaData(root) != 0)
        return 0;
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(root));
    if (cube && cube->bands > 0 && cube->width > 0 && cube->lines > 0) {
        float low = 0, high = 0;
        cube->bandDisplayRange(0, 0.01f, 0.99f, &low, &high);
    }
    image->loadPreviewImage(root);
    return 0;
}
