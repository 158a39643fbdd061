// Native scans read through the image class: the header text, a NUL byte, then the data file. The low bit of the
// first byte stores the data as the ".vnf" frames (with whatever binary block the header's offset describes),
// the next bit as a ".vnz" block; the reference side files are the same bytes again under their names, so the
// embedded, scan-specific and directory references are all reached.

#include "FuzzSupport.h"

#include "images/VexaCorrection.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    const uint8_t selector = data[0];
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const int split = rest.indexOf('\0');
    const QByteArray header = split < 0 ? rest : rest.left(split);
    const QByteArray samples = split < 0 ? QByteArray() : rest.mid(split + 1);
    for (const char *name : {"scan.vnf", "scan.vnz", "scan_whiteref.hdr", "scan_whiteref.vnf", "scan_darkref.hdr",
                             "scan_darkref.vnf", "whiteref.hdr", "whiteref.bin", "darkref.hdr", "darkref.bin"})
        fuzz::removeScratch(QString::fromLatin1(name));
    fuzz::writeScratch(QStringLiteral("scan.hdr"), header);
    if (selector & 1)
        fuzz::writeScratch(QStringLiteral("scan.vnf"), samples);
    if (selector & 4) {
        fuzz::writeScratch(QStringLiteral("scan_whiteref.hdr"), header);
        fuzz::writeScratch(QStringLiteral("scan_whiteref.vnf"), samples);
        fuzz::writeScratch(QStringLiteral("scan_darkref.hdr"), header);
        fuzz::writeScratch(QStringLiteral("scan_darkref.vnf"), samples);
    }
    if (selector & 8) {
        fuzz::writeScratch(QStringLiteral("whiteref.hdr"), header);
        fuzz::writeScratch(QStringLiteral("whiteref.bin"), samples);
        fuzz::writeScratch(QStringLiteral("darkref.hdr"), header);
        fuzz::writeScratch(QStringLiteral("darkref.bin"), samples);
    }
    const QString dir = fuzz::scratchDir();
    std::unique_ptr<VexaImageVantelor> image(
        static_cast<VexaImageVantelor *>(VexaFormatRegistry::createImage(VexaFormatVantelor, QStringLiteral("scan"))));
    if (image->loadMetaData(dir) != 0)
        return 0;
    // The block must have the header's geometry, whatever it states itself: a header that states a large cube
    // only costs the fuzzer time and memory, a block that states one is refused before anything is allocated.
    const bool huge = qint64(image->width) * image->height * image->bandCount * 2 > (qint64(64) << 20);
    if ((selector & 2) && !huge)
        fuzz::writeScratch(QStringLiteral("scan.vnz"), samples);
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir));
    if (cube && (selector & 2) && !huge && image->compressed &&
        (cube->width != image->width || cube->lines != image->height || cube->bands != image->bandCount))
        fuzz::fail("a compressed scan loads as a cube of another geometry than its header's");
    if (cube && cube->bands > 0 && cube->width > 0 && cube->lines > 0) {
        float low = 0, high = 0;
        cube->bandDisplayRange(cube->bands - 1, 0.01f, 0.99f, &low, &high);
        cube->bandImage(cube->bands - 1, low, high);
    }
    return 0;
}
