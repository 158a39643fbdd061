#include "live/VexaFrameImage.h"

#include "images/VexaCubeTypes.h"

#include <QtGlobal>

namespace {

// Where the run of one band's pixels starts and how far apart they are, for the three layouts.
struct BandRun {
    qint64 first = 0;
    qint64 step = 1;
};

BandRun bandRun(const VexaFrameSource &s, int b)
{
    const qint64 w = s.width, l = s.lines, n = s.bands, line = s.line;
    switch (s.layout) {
    case VexaLayoutBIP:
        return {line * w * n + b, n};
    case VexaLayoutBIL:
        return {line * w * n + qint64(b) * w, 1};
    default:
        return {qint64(b) * w * l + line * w, 1};
    }
}

template <typename T>
void convertTyped(const VexaFrameSource &s, const VexaFrameIndexRule &rule, uint8_t *image, int stride)
{
    const T *data = static_cast<const T *>(s.data);
    for (int b = 0; b < s.bands; ++b) {
        const BandRun run = bandRun(s, b);
        const T *p = data + run.first;
        uint8_t *row = image + qint64(b) * stride;
        if (run.step == 1) {
            for (int x = 0; x < s.width; ++x)
                row[x] = rule.index(double(p[x]));
        } else {
            for (int x = 0; x < s.width; ++x)
                row[x] = rule.index(double(p[qint64(x) * run.step]));
        }
    }
}

} // namespace

bool VexaFrameSource::valid() const
{
    const bool typeKnown = dataType == VexaTypeUInt16 || dataType == VexaTypeFloat32 || dataType == VexaTypeUInt8 ||
                           dataType == VexaTypeUInt32;
    const bool layoutKnown = layout == VexaLayoutBIP || layout == VexaLayoutBIL || layout == VexaLayoutBSQ;
    return data && typeKnown && layoutKnown && width > 0 && bands > 0 && lines > 0 && line >= 0 && line < lines;
}

double VexaFrameSource::sample(int x, int b) const
{
    const BandRun run = bandRun(*this, b);
    const qint64 i = run.first + qint64(x) * run.step;
    switch (dataType) {
    case VexaTypeUInt16:
        return static_cast<const uint16_t *>(data)[i];
    case VexaTypeFloat32:
        return static_cast<const float *>(data)[i];
    case VexaTypeUInt8:
        return static_cast<const uint8_t *>(data)[i];
    default:
        return static_cast<const uint32_t *>(data)[i];
    }
}

VexaFrameIndexRule::VexaFrameIndexRule(double min, double max, int saturation)
    : m_min(min), m_max(max), m_k(252.0 / (max - min)), m_c(min * 252.0 / (max - min)), m_saturation(saturation),
      m_saturated(saturation != -1)
{
}

bool vexaConvertFrame(const VexaFrameSource &source, double min, double max, int saturation, uint8_t *image, int stride)
{
    if (!source.valid() || !image || !(max > min))
        return false;
    const VexaFrameIndexRule rule(min, max, saturation);
    switch (source.dataType) {
    case VexaTypeUInt16:
        convertTyped<uint16_t>(source, rule, image, stride);
        break;
    case VexaTypeFloat32:
        convertTyped<float>(source, rule, image, stride);
        break;
    case VexaTypeUInt8:
        convertTyped<uint8_t>(source, rule, image, stride);
        break;
    default:
        convertTyped<uint32_t>(source, rule, image, stride);
        break;
    }
    return true;
}
