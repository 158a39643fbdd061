#pragma once
// The Cubert snapshot cameras, and the reader of their .cu3 files: only the maker's plug-in reads those, so the
// CU3 image asks this class, which passes the two file commands to the bound plug-in.

#include "acquisition/VexaAcquisition.h"

#include <vector>

class VexaImageCubertCU3;

class VexaAcqCubert : public VexaAcquisition {
    Q_OBJECT
public:
    explicit VexaAcqCubert(QObject *parent = nullptr);

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    // The first device after a scan, without a list: 0, -37403 (already open), -1 (scan or opening failed).
    int openDevice() override;
    int setCorrection(VexaImage *scan, const QString &directory) override;
    // Point references become one dark spectrum and gain repeated over the frame, area references a dark cube
    // and gain of the frame's size, both bands x width x height with the gain 1 / (white - dark). Other kinds keep
    // the arrays. 0, -37407, -37408, -37409 or -38412.
    int prepareCorrection() override;
    // The camera distance, then the snapshot initialisation: a uint16 band-interleaved-by-pixel cube.
    int initializeAcquisition() override;
    void startAcquisition() override;
    int setReference(VexaSpectralCube *cube, bool white) override;
    int setReferenceFromRegion(bool white, int x, int y, int width, int height, int viewWidth, int viewHeight,
                               int angle) override;

    // Reads geometry and wavelengths of dataDir/<image name>.cu3 into the image. 0 or the plug-in's code; the
    // image is left untouched on failure.
    int fillMetaData(const QString &dataDir, VexaImageCubertCU3 *image);
    // A new uint16 BIP cube of the image's geometry with the file's samples, owned by the caller, in *cube. 0, -1
    // when the cube cannot be allocated, or the plug-in's code (and *cube untouched).
    int loadSpectralCube(const QString &dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube);

    // Millimetres from the lens to the scene, sent at initialisation (setting acq_Cubert/distance).
    int cameraDistance = 300;

    static constexpr int metaDataWords = 600;
    std::vector<quint32> metaData = std::vector<quint32>(metaDataWords, 0u);

private:
    QString cu3Path(const QString &dataDir, VexaImageCubertCU3 *image) const;
};
