#pragma once
// The frame view's conversion of one frame of a line (or one line of a cube) into 8-bit colour-table indices:
// image row b shows band b, column x pixel x. 255 marks saturated samples, 254 samples above the display
// maximum, 0 .. 252 the grey levels of the range. The rule is computed in double precision, over whole runs of
// samples: 16-bit samples through a table of every value's index (made again only when the rule changes), 32-bit
// floats by a vector kernel where the processor has AVX2; band-interleaved-by-pixel frames through small tiles
// written out transposed. Nothing is allocated per frame.

#include <cstdint>

struct VexaFrameSource {
    const void *data = nullptr;
    int dataType = 0; // VexaDataType: 1 uint16, 2 float32, 3 uint8, 5 uint32
    int layout = 0;   // VexaCubeLayout: 1 BIP, 2 BIL, 3 BSQ
    int width = 0, lines = 0, bands = 0;
    int line = 0; // 0-based
    bool valid() const;
    // The sample of pixel x, band b on the source's line, as a double.
    double sample(int x, int b) const;
};

// The index of one sample under the rule, for a range [min, max] with max > min and saturation level s (-1 none).
// The vector paths of the conversion take its constants.
class VexaFrameIndexRule {
public:
    VexaFrameIndexRule(double min, double max, int saturation);
    uint8_t index(double v) const
    {
        if (v >= m_saturation)
            return 255;
        if (v < m_min)
            return 0;
        if (v > m_max)
            return 254;
        // The ceiling of the scaled value clipped to [0, 252], so that rounding at the ends cannot reach the marker
        // entries: taken on the value clamped to [-0.5, 252] (NaN lands on 0) as truncation plus one where the
        // truncation lies below, which needs no call into the maths library.
        double t = v * m_k - m_c;
        t = t > -0.5 ? t : -0.5;
        t = t < 252.0 ? t : 252.0;
        const int q = int(t);
        return uint8_t(double(q) < t ? q + 1 : q);
    }
    double min() const { return m_min; }
    double max() const { return m_max; }
    double scale() const { return m_k; }
    double offset() const { return m_c; }
    // NaN without a saturation level: no sample reaches it.
    double saturation() const { return m_saturation; }
    bool sameAs(const VexaFrameIndexRule &other) const;

private:
    double m_min, m_max, m_k, m_c;
    double m_saturation;
};

// Converts the source's line into image (bands rows of width indices, rows stride bytes apart). False when the
// source's type or layout is not one the view shows; the image is then left as it was.
bool vexaConvertFrame(const VexaFrameSource &source, double min, double max, int saturation, uint8_t *image,
                      int stride);
