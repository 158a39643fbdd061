// The file-reader camera plug-in plays recorded ENVI pairs back as frames; the plug-in is linked in and driven
// through its C entries the way the workbench drives it. The input is one selector byte, the header text, a NUL
// byte and the data file. Selector bits: 0 snapshot frames, 1 the pair named by its data file instead of its
// header, 2 the same pair listed twice, 4-6 the data file's suffix (".vnz": a compressed block, when the header says
// so).
// Whatever the plug-in accepts must play: the data file was measured against the header, so every frame reads. A
// compressed scan it accepts is one the workbench's decompressor expands for that header.

#include "FuzzSupport.h"

#define VEXAACQ_DECLARE_EXPORTS
#include "acquisition/vexaacq_plugin.h"
#include "images/VexaDecompressor.h"
#include "images/vexa_scan_data.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace {

// Frames the harness is willing to fetch; larger ones only show whether opening them is safe.
const int kMaxFrameBytes = 16 << 20;

const char *const kSuffixes[] = {"", ".raw", ".img", ".dat", ".bil", ".bip", ".hsi", ".vnz"};

} // namespace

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
    for (const char *suffix : kSuffixes)
        fuzz::removeScratch(QStringLiteral("play") + QLatin1String(suffix));
    const QString headerPath = fuzz::writeScratch(QStringLiteral("play.hdr"), header);
    const QString dataPath =
        fuzz::writeScratch(QStringLiteral("play") + QLatin1String(kSuffixes[(selector >> 4) & 7]), samples);

    QByteArray files = ((selector & 2) ? dataPath : headerPath).toLocal8Bit();
    if (selector & 4)
        files += ';' + headerPath.toLocal8Bit();

    void *h = vexaacq_Init("");
    vexaacq_OpenDevice(h, 0);
    bool snapshot = selector & 1;
    bool timed = false;
    vexaacq_ExecuteCommand(h, "filereader:Set Camera.Snapshot", &snapshot, nullptr, nullptr);
    vexaacq_ExecuteCommand(h, "filereader:Set Timed", &timed, nullptr, nullptr);
    if (vexaacq_ExecuteCommand(h, "filereader:Set Files", files.data(), nullptr, nullptr) == 0 &&
        vexaacq_InitializeAcquisition(h) == 0) {
        const int64_t width = vexaacq_GetFrameWidth(h), height = vexaacq_GetFrameHeight(h);
        const int64_t bands = vexaacq_GetFrameBands(h);
        const int sample = vexaacq_GetFrameDataType(h, 0) == VEXAACQ_TYPE_FLOAT32 ? 4 : 2;
        const int frameBytes = vexaacq_GetFrameSize(h);
        if (width < 1 || height < 1 || bands < 1 || frameBytes != width * height * bands * sample)
            fuzz::fail("the frame size disagrees with the frame geometry");
        vexa_vnz_block view;
        if (((selector >> 4) & 7) == 7 && header.toLower().contains(";vexacompressedimage") &&
            vexa_vnz_open(samples.constData(), samples.size(), &view) == VEXA_VNZ_OK && view.width == width &&
            view.bands == bands && int64_t(view.width) * view.lines * view.bands <= kMaxFrameBytes) {
            VexaDecompressor decompressor;
            if (decompressor.decompress(samples.constData(), samples.size()) != 0)
                fuzz::fail("the plug-in plays a compressed scan the workbench's decompressor refuses");
        }
        for (int b = 0; vexaacq_CanReturnWavelengths(h) && b < bands; ++b) {
            double nm = 0;
            if (vexaacq_GetFrameWavelength(h, b, &nm) != 0)
                fuzz::fail("a wavelength announced is missing");
        }
        if (frameBytes <= kMaxFrameBytes && vexaacq_StartAcquisition(h) == 0) {
            std::vector<unsigned char> frame(static_cast<size_t>(frameBytes));
            // Enough frames to pass from the first file to the second and back.
            for (int i = 0; i < 3; ++i) {
                uint64_t index = 0;
                if (vexaacq_GetFrame(h, frame.data(), &index, 0) != 0)
                    fuzz::fail("a frame of an accepted file does not read");
            }
            vexaacq_StopAcquisition(h);
        }
    }
    vexaacq_CloseDevice(h, 0);
    vexaacq_Release(h);
    return 0;
}
