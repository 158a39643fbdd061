#pragma once
// Linear resampling of spectra from one band set onto another. The index and weight tables are prepared once
// for blocks of a fixed number N of spectra, so that a cube is resampled block after block (a BIL line is one
// block) with two gathers and a few whole-array operations per block and no loop per sample.
//
// A block is an N x S array, column-major: spectrum j's sample of source band b is element b * N + j. The result
// is an N x T uint16 array in the same arrangement. The source lists its wavelengths in increasing order, in the
// band order of the data.

#include <QObject>
#include <QString>

#include <memory>

class VexaBandSet;

namespace vx {
class Array;
}

class VexaResampler : public QObject {
    Q_OBJECT
public:
    VexaResampler();
    ~VexaResampler() override;

    // Builds the tables for blocks of blockSize spectra. 0, or -6001 (too few bands), -6002 (target not in
    // increasing order), -6003 (target outside the source range) with lastErrorMessage, or -1 when no source
    // segment holds a target wavelength. A failure leaves initialized false.
    int initialize(int blockSize, const VexaBandSet &source, const VexaBandSet &target);
    // The block resampled and rounded half away from zero. Needs a successful initialize with the same N.
    vx::Array resample(const vx::Array &block) const;

    bool initialized = false;
    int backendDevice = 0x10000; // callers set it before initialize
    int blockSize = -1;
    int sourceCount = -1;
    int targetCount = 0;
    int lastErrorCode = 0;
    QString lastErrorMessage;

    const vx::Array &lowerIndex() const { return *m_lowerIndex; }
    const vx::Array &upperIndex() const { return *m_upperIndex; }
    const vx::Array &weight() const { return *m_weight; }

private:
    int fail(int code, const QString &text);

    std::unique_ptr<vx::Array> m_lowerIndex;
    std::unique_ptr<vx::Array> m_upperIndex;
    std::unique_ptr<vx::Array> m_weight;
    std::unique_ptr<vx::Array> m_weightMinusOne;
};
