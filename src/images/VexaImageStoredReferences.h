#pragma once
// The ENVI-based formats whose makers store white and dark reference scans beside the raw scans (Headwall,
// Resonon, Inno-spec). They share a strict header reader, the refusal to open the reference scans themselves as
// images, and the correction that follows loading:
//     reflectance = (raw - D) * G,  G = 1 / (W - D)  (Inno-spec: 1 / ((W - D) + 0.000001))
// in float32, with W and D the references reduced to one line (maximum and minimum over their lines), computed
// 100 lines at a time into one float32 BIP buffer.

#include "images/VexaImageEnviFamily.h"

class VexaImageStoredReferences : public VexaImageEnviFamily {
    Q_OBJECT
public:
    ~VexaImageStoredReferences() override;

    // Every dimension positive, "data type" present, "Wavelength" required; 0 or -1 after a message.
    int loadMetaData(const QString &dataDir) override;
    // The raw scan corrected with the maker's references (see the class comment), cut to the crop rectangle.
    VexaSpectralCube *loadCube(const QString &dataDir) override;
    // Loads the references for a scan (basePath without extension) and corrects the cube in place; 0, or a code
    // with referenceErrorCode and referenceErrorMessage set and the cube unchanged.
    virtual int loadReferencesAndCorrect(VexaSpectralCube *cube, const QString &scanPath) = 0;

    int referenceErrorCode = 0;
    QString referenceErrorMessage;
    VexaSpectralCube *whiteReference = nullptr; // owned
    VexaSpectralCube *darkReference = nullptr;  // owned

protected:
    VexaImageStoredReferences(int formatId, const QString &name, QObject *parent);

    // The scan at basePath is one of the maker's reference scans.
    virtual bool isReferenceScan(const QString &basePath) const = 0;
    // Whether a scan of the sample type gets the correction; false for float32 means "already corrected".
    virtual bool correctsFloatScans() const { return false; }
    // Whether a failed correction drops the scan instead of handing it out raw.
    virtual bool dropsScanWithoutReferences() const { return false; }

    void dropReferences();
    int referenceError(int code, const QString &text);
    // Loads an ENVI reference cube from path + ".hdr" and path + ".bin"; null when it cannot be read.
    static VexaSpectralCube *loadReference(const QString &path);
    // The correction of the class comment with the held references. bipAllowed: scan and references may also all
    // be BIP; epsilon is added to W - D. 0 or -3806 / -3807 with the reference error set.
    int correctWithReferences(VexaSpectralCube *cube, bool bipAllowed, float epsilon);
    // -3801 unless the scan's header exists.
    int requireScanHeader(const QString &scanPath);
    // The correction step of the makers with one reference pair per folder under fixed names: the scan's header,
    // then both references (texts as the makers' tools name the files), then the correction. 0 or the error.
    int correctWithNamedPair(VexaSpectralCube *cube, const QString &scanPath, const QString &whiteName,
                             const QString &darkName, const QString &whiteMissing, const QString &darkMissing);
};
