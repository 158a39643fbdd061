// What a camera plug-in answers the camera classes beyond frames, with the input as the plug-in's side: a
// wavelength table (its count and values), a pixel format name written into the caller's buffer without
// promising a terminator, a bad-pixel list from the settings, and an ENVI header for the wavelengths.
// Input: int32 count, then the table's doubles, then a line with the pixel format, a line with the bad-pixel
// list, and the rest as the header.

#include "FuzzSupport.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"

#include <QByteArray>

#include <cstring>

namespace {

QByteArray g_input;
int32_t g_count = 0;
QByteArray g_table, g_format;

int fakeExecute(void *, const char *command, void *first, void *second, void *)
{
    const QByteArray text(command);
    if (text.endsWith(":Get Camera.WavelengthTable Count")) {
        *static_cast<int32_t *>(first) = g_count;
        return 0;
    }
    if (text.endsWith(":Get Camera.WavelengthTable")) {
        // The caller sized the table for the count it was told: the plug-in fills that many doubles.
        auto *out = static_cast<double *>(first);
        for (int32_t i = 0; i < g_count; ++i) {
            double v = 0.0;
            if ((i + 1) * int(sizeof v) <= g_table.size())
                std::memcpy(&v, g_table.constData() + i * int(sizeof v), sizeof v);
            out[i] = v;
        }
        return 0;
    }
    if (text.endsWith(":Get Camera.PixelFormat")) {
        const int size = *static_cast<int *>(second);
        std::memcpy(first, g_format.constData(), size_t(std::min(size, int(g_format.size()))));
        return 0;
    }
    return -1;
}

int fakeErrorCode(void *)
{
    return -3;
}

const char *fakeErrorMsg(void *)
{
    return "fuzz";
}

class AnswerCamera : public VexaAcqLineScan {
public:
    AnswerCamera()
    {
        pluginApi = new VexaAcqPluginApi;
        pluginApi->entries[VexaAcqPluginApi::ExecuteCommand] = reinterpret_cast<QFunctionPointer>(&fakeExecute);
        pluginApi->entries[VexaAcqPluginApi::GetErrorCode] = reinterpret_cast<QFunctionPointer>(&fakeErrorCode);
        pluginApi->entries[VexaAcqPluginApi::GetErrorMsg] = reinterpret_cast<QFunctionPointer>(&fakeErrorMsg);
    }
    void run(const QByteArray &badPixels, const QString &header)
    {
        readWavelengthTable("Fuzz");
        width = 64;
        bands = 16;
        queryPixelFormat("Fuzz:Get Camera.PixelFormat");
        QVector<int> pixels, bandIndices;
        parseBadPixelList(QString::fromLatin1(badPixels).split(QLatin1Char(',')), pixels, bandIndices);
        if (pixels.size() != bandIndices.size())
            fuzz::fail("bad-pixel vectors of different lengths");
        for (int i = 0; i < pixels.size(); ++i)
            if (pixels[i] < 0 || pixels[i] >= width || bandIndices[i] < 0 || bandIndices[i] >= bands)
                fuzz::fail("bad pixel outside the frame");
        setWavelengthsFromHeader(header);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    g_count = 0;
    if (input.size() >= 4)
        std::memcpy(&g_count, input.constData(), 4);
    QByteArray rest = input.mid(4);
    const int tableBytes = int(std::min<qint64>(std::max(g_count, 0), 1 << 16) * 8);
    g_table = rest.left(tableBytes);
    rest = rest.mid(tableBytes);
    const int firstLine = rest.indexOf('\n');
    g_format = firstLine < 0 ? rest : rest.left(firstLine);
    rest = firstLine < 0 ? QByteArray() : rest.mid(firstLine + 1);
    const int secondLine = rest.indexOf('\n');
    const QByteArray badPixels = secondLine < 0 ? rest : rest.left(secondLine);
    const QByteArray header = secondLine < 0 ? QByteArray() : rest.mid(secondLine + 1);
    const QString path = fuzz::writeScratch(QStringLiteral("camera.hdr"), header);

    AnswerCamera camera;
    camera.run(badPixels, path);
    if (camera.wavelengths && camera.wavelengths->size() > (1 << 16) + 1 && camera.wavelengths->size() != camera.bands)
        fuzz::fail("wavelength table larger than any count accepted");
    return 0;
}
