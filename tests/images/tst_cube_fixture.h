/*
 * Fills and reads the samples of a VexaSpectralCube directly through its data pointer. makeCube
 * stores f(x, y, b) at the place cubeIndex gives for the layout, and cubeSample finds a sample
 * through the same function, using the size, layout and type the cube itself reports. cubeEquals
 * walks those positions, so samples are judged under the cube's own description of itself.
 */
#pragma once
// Builds small cubes whose sample at (x, y, b) is a known function of the position, in any interleave and type,
// so that tests compare against the function instead of against another layout's index arithmetic.

#include "images/VexaSpectralCube.h"

#include <cstdint>
#include <functional>

using CubeValue = std::function<double(int x, int y, int b)>;

// Small enough for uint8 cubes of up to 9 columns, 6 lines and 5 bands.
inline double defaultValue(int x, int y, int b)
{
    // The last sample of such a cube is 1 + 8 + 50 + 160 = 219, within uint8, and the lowest value
    // is 1, so a sample left at zero never matches.
    return 1 + x + 10 * y + 40 * b;
}

inline qint64 cubeIndex(int layout, int w, int l, int nb, int x, int y, int b)
{
    // For 4 columns, 3 lines and 2 bands, position (1, 1, 1) is sample 11 in BIP, 13 in BIL and 17
    // in BSQ. The casts come first so that the products are formed in 64 bits.
    switch (layout) {
    case VexaLayoutBIP:
        return (qint64(y) * w + x) * nb + b;
    case VexaLayoutBIL:
        return (qint64(y) * nb + b) * w + x;
    default:
        return (qint64(b) * l + y) * w + x;
    }
}

// The caller owns the result. f must return values the sample type can hold: the integer casts
// drop fractions, and converting a value out of range is undefined.
inline VexaSpectralCube *makeCube(int type, int layout, int w, int l, int nb, const CubeValue &f = defaultValue)
{
    auto *c = new VexaSpectralCube(type, layout);
    c->width = w;
    c->lines = l;
    c->bands = nb;
    c->setData(VexaSpectralCube::allocateSamples(qint64(w) * l * nb, type));
    for (int b = 0; b < nb; ++b)
        for (int y = 0; y < l; ++y)
            for (int x = 0; x < w; ++x) {
                const qint64 i = cubeIndex(layout, w, l, nb, x, y, b);
                const double v = f(x, y, b);
                switch (type) {
                case VexaTypeUInt16:
                    static_cast<uint16_t *>(c->data)[i] = uint16_t(v);
                    break;
                case VexaTypeFloat32:
                    static_cast<float *>(c->data)[i] = float(v);
                    break;
                case VexaTypeUInt8:
                    static_cast<uint8_t *>(c->data)[i] = uint8_t(v);
                    break;
                case VexaTypeFloat64:
                    static_cast<double *>(c->data)[i] = v;
                    break;
                case VexaTypeUInt32:
                    static_cast<uint32_t *>(c->data)[i] = uint32_t(v);
                    break;
                default:
                    break;
                }
            }
    return c;
}

inline double cubeSample(const VexaSpectralCube &c, int x, int y, int b)
{
    const qint64 i = cubeIndex(c.layout, c.width, c.lines, c.bands, x, y, b);
    switch (c.dataType) {
    case VexaTypeUInt16:
        return static_cast<const uint16_t *>(c.data)[i];
    case VexaTypeFloat32:
        return static_cast<const float *>(c.data)[i];
    case VexaTypeUInt8:
        return static_cast<const uint8_t *>(c.data)[i];
    case VexaTypeFloat64:
        return static_cast<const double *>(c.data)[i];
    case VexaTypeUInt32:
        return static_cast<const uint32_t *>(c.data)[i];
    default:
        return -1;
    }
}

// True when every sample of c equals f at its position; reports the first difference.
inline bool cubeEquals(const VexaSpectralCube &c, const CubeValue &f, QString *where = nullptr)
{
    // The comparison is exact, so for float cubes f must give values a float can hold. A cube with
    // no bands, lines or columns equals any f.
    for (int b = 0; b < c.bands; ++b)
        for (int y = 0; y < c.lines; ++y)
            for (int x = 0; x < c.width; ++x)
                if (cubeSample(c, x, y, b) != f(x, y, b)) {
                    if (where)
                        *where = QStringLiteral("x %1 y %2 band %3: %4 instead of %5")
                                     .arg(x)
                                     .arg(y)
                                     .arg(b)
                                     .arg(cubeSample(c, x, y, b))
                                     .arg(f(x, y, b));
                    return false;
                }
    return true;
}
