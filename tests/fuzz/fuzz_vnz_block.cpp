// Compressed cube blocks ("VNZ1") expanded by the decompressor. Whatever it accepts must compress again to the
// same block: the mask and the foreground spectra are all the block holds.

#include "FuzzSupport.h"

#include "images/VexaCompressor.h"
#include "images/VexaDecompressor.h"
#include "images/VexaSpectralCube.h"

#include <QImage>

#include <cstring>
#include <vector>

namespace {

// The block may describe a cube far larger than itself (an all-background scan is a few bytes); such cubes are
// legitimate, and the mask and the zeroed cube are work per pixel however few runs the block has, so they only
// cost the fuzzer time and memory. A zero-band cube still has its mask.
bool describesHugeCube(const uint8_t *data, size_t size)
{
    if (size < 12)
        return false;
    const qint64 w = data[6] | data[7] << 8, l = data[8] | data[9] << 8, b = data[10] | data[11] << 8;
    return w * l > (qint64(1) << 22) || w * l * b * 2 > (qint64(32) << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (describesHugeCube(data, size))
        return 0;
    const char *block = reinterpret_cast<const char *>(data);
    VexaDecompressor d;
    if (d.decompress(block, qint64(size)) != 0 || !d.cube || !d.mask || d.cube->sampleCount() == 0)
        return 0;
    VexaCompressor c;
    if (c.setCube(d.cube) != 0)
        fuzz::fail("an expanded block is not a BIL uint16 cube");
    if (c.setMask(d.mask) != 0)
        return 0; // a mask picture too large for one buffer
    qint64 length = 0;
    if (c.compressedSizeBytes(&length) != 0)
        fuzz::fail("no size for an expanded block");
    std::vector<char> again(static_cast<size_t>(length));
    if (c.compress(again.data(), length) != 0)
        fuzz::fail("an expanded block does not compress again");
    // The runs are maximal when written, so only the header, the pixel data and the mask's run values can be
    // compared with what was read: decode the new block and compare the cubes.
    VexaDecompressor e;
    if (e.decompress(again.data(), length) != 0 || !e.cube)
        fuzz::fail("a compressed block does not expand");
    if (e.cube->sampleCount() != d.cube->sampleCount() ||
        (d.cube->sampleCount() > 0 && std::memcmp(e.cube->data, d.cube->data, size_t(d.cube->sampleCount()) * 2) != 0))
        fuzz::fail("the cube changed on the way through the codec");
    if (*e.mask != *d.mask)
        fuzz::fail("the mask changed on the way through the codec");
    return 0;
}
