// The outer layer of a project file. The input is decoded as a whole file; then it is stored behind the prefix
// unprotected and uncompressed and the flags byte is turned to "compressed", so that the inflater sees the
// input itself rather than only what survives the checksum; and every input must survive encoding and decoding
// in the modes that its first byte picks.

#include "FuzzSupport.h"

#include "project/VexaContainer.h"

namespace {

// The flags byte follows the six-byte prefix and is not scrambled.
const int kFlagsAt = 6;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    const quint64 key = VexaContainer::defaultProjectKey();
    {
        VexaContainer container(key);
        container.decode(input);
    }
    {
        VexaContainer wrap(key);
        wrap.setCompressionMode(VexaCompressionNever);
        wrap.setProtectionMode(VexaProtectionNone);
        QByteArray file = wrap.encode(input);
        if (file.size() <= kFlagsAt)
            fuzz::fail("an encoded container is shorter than its header");
        file[kFlagsAt] = char(VexaFlagCompressed);
        VexaContainer container(key);
        container.decode(file);
    }
    {
        const int mode = size > 0 ? data[0] : 0;
        VexaContainer container(key);
        container.setCompressionMode(mode % 3);
        container.setProtectionMode((mode / 3) % 3);
        const QByteArray file = container.encode(input);
        VexaContainer reader(key);
        if (reader.decode(file) != input || reader.lastError() != VexaContainerOk)
            fuzz::fail("a body does not come back out of its container");
    }
    return 0;
}
