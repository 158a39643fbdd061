// ENVI headers: the text of one ".hdr" file as every format class whose images are ENVI pairs reads it, and the
// field parsers on their own.

#include "FuzzSupport.h"

#include "images/VexaEnviHeader.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QString path = fuzz::writeScratch(QStringLiteral("scan.hdr"), fuzz::bytes(data, size));
    const QString dir = fuzz::scratchDir();
    for (int id : fuzz::enviFormatIds()) {
        std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(id, QStringLiteral("scan")));
        if (image->loadMetaData(dir) != 0)
            continue;
        // What the window does next with a header it accepted: band lookups by wavelength.
        image->bandIndexOfWavelength(550.0);
        if (image->wavelengths && !image->wavelengths->isEmpty())
            image->bandIndexOfWavelength(image->wavelengths->last());
    }

    const QString text = readTextFile(path);
    bool ok = false;
    const int bands = parseHeaderInt(text, QStringLiteral("bands"), &ok);
    parseHeaderWord(text, QStringLiteral("interleave"), &ok);
    parseHeaderList(text, QStringLiteral("wavelength"), bands, &ok);
    parseHeaderValues(text, QStringLiteral("default bands"), &ok);
    return 0;
}
