#pragma once
// White and dark reference correction: raw sensor counts become relative reflectance
//     corrected = (raw - dark) * whiteLevel / (white - dark)
// in float32, without clamping. Image loading corrects whole cubes (VexaImageVantelor::correctCube), the camera
// side stores its captured references here and corrects every frame; both go through the arrays this class
// prepares and the fused pass of the compute layer, so the two give the same numbers.

#include "compute/VexaArray.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class VexaSpectralCube;

// Which correction a scan gets; shared with the acquisition, the recording panel and the stage panel.
enum vantelorCorrectionType : int {
    VexaCorrectionUnset = -1,
    VexaCorrectionNone = 0,
    VexaCorrectionPoint = 1, // references of 1 x 1: one spectrum
    VexaCorrectionLine = 2,  // references of cube width x 1: one spectrum per cross-track pixel
    VexaCorrectionArea = 3   // references of cube width x cube lines: one spectrum per pixel
};

// Where the references came from.
enum VexaReferenceLocation : int {
    VexaReferenceUnknown = -1,
    VexaReferenceEmbedded = 1,     // in the cube's own data file
    VexaReferenceScanSpecific = 2, // side cubes named after the scan
    VexaReferenceDirectory = 3     // side cubes of the scan's directory
};

class VexaCorrection : public QObject {
    Q_OBJECT
public:
    explicit VexaCorrection(QObject *parent = nullptr);
    ~VexaCorrection() override;

    // Deletes both references and resets every field except the last error.
    void clear();
    // Deep copy owned by the caller; a reference the cube cannot clone (neither uint16 nor float32) is absent in
    // the copy. The last error is not copied.
    VexaCorrection *clone() const;
    // Take ownership (null allowed) and delete the reference held before; the kind is left alone. Return 0.
    int setWhiteReference(VexaSpectralCube *cube);
    int setDarkReference(VexaSpectralCube *cube);
    // Checks the references against the kind for an algorithm (1: subtract the dark, scale by the white).
    // 0 or -4201 .. -4204; the last error is set on success too.
    int isValid(int algorithm);
    // Derives the kind from the reference shapes against a cube: 0, -4206 (band count), or another non-zero
    // result when the shapes fit no kind.
    int updateKind(const VexaSpectralCube *cube);

    // ---- the correction arrays
    // Builds the dark and gain arrays for cubes of width x lines (lines is used by area references only) in BIP
    // order, bands x width x (1, or lines for area references). 0, or a negative code with *text.
    int prepareCube(int cubeWidth, int cubeLines, int cubeBands, vx::Array *dark, vx::Array *gain, QString *text) const;
    // Corrects a cube in place with arrays from prepareCube: the result is float32 BIP (a uint16 cube, or a
    // float32 BSQ one, gets a new buffer). 0, or -1 with *text for a sample type or layout it cannot read.
    static int applyToCube(VexaSpectralCube *cube, const vx::Array &dark, const vx::Array &gain, QString *text);

    // The live path: prepares once for frames of width x lines x bands in one layout (VexaCubeLayout), then each
    // frame is corrected in one pass into out (same layout, float32, width x lines x bands values).
    // prepareFrames returns 0 or a negative code with lastErrorMessage set.
    int prepareFrames(int frameWidth, int frameLines, int frameBands, int frameLayout);
    bool framesPrepared() const { return !m_frameDark.isEmpty(); }
    void correctFrame(const uint16_t *raw, float *out) const;
    void correctFrame(const float *raw, float *out) const;

    int lastErrorCode() const { return m_lastErrorCode; }
    QString lastErrorMessage() const { return m_lastErrorMessage; }

    // ---- fields
    int kind = VexaCorrectionUnset; // vantelorCorrectionType
    int referenceLocation = VexaReferenceUnknown;
    float whiteLevel = 0.95f;
    double whiteExposureMs = -1.0;
    VexaSpectralCube *whiteReference = nullptr; // owned
    QString whiteDescription;
    QDateTime whiteAcquiredAt;
    float whiteSensorTemperature = -1.0f;
    double whiteFrameRate = -1.0;
    double darkExposureMs = -1.0;
    VexaSpectralCube *darkReference = nullptr; // owned
    QString darkDescription;
    QDateTime darkAcquiredAt;
    float darkSensorTemperature = -1.0f;
    double darkFrameRate = -1.0;

private:
    int setError(int code, const QString &text);
    void releaseFrames();

    int m_lastErrorCode = 0;
    QString m_lastErrorMessage;
    // Per-frame arrays of prepareFrames, in the frame's layout.
    vx::Array m_frameDark;
    vx::Array m_frameGain;
    std::vector<uint16_t> m_frameDarkCounts; // the dark as counts when it holds whole counts only, else empty
};

// text when shorter than limit, else "..." and its last limit characters.
QString shortenPathLeft(const QString &text, int limit);
