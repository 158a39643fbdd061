#pragma once
// The snapshot cameras besides Cubert: each delivers a whole cube per frame, which the snapshot loop corrects,
// classifies, regresses and segments as one image. Their references come from a whole cube or a region of the
// last one.

#include "acquisition/VexaAcquisition.h"

class VexaAcqImec : public VexaAcquisition {
    Q_OBJECT
public:
    explicit VexaAcqImec(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    int openDevice() override;
    int initializeAcquisition() override;
    void startAcquisition() override;
    int setReference(VexaSpectralCube *cube, bool white) override;
    int setReferenceFromRegion(bool white, int x, int y, int width, int height, int viewWidth, int viewHeight,
                               int angle) override;
    int prepareCorrection() override;
};

class VexaAcqImecSnapscan : public VexaAcquisition {
    Q_OBJECT
public:
    explicit VexaAcqImecSnapscan(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    // The system file chosen by the user tells the plug-in which scanner it drives.
    int openDevice() override;
    int initializeAcquisition() override;
    void startAcquisition() override;
    int setReference(VexaSpectralCube *cube, bool white) override;
    int setReferenceFromRegion(bool white, int x, int y, int width, int height, int viewWidth, int viewHeight,
                               int angle) override;
    int prepareCorrection() override;
};

// The makes whose references are brought to band-interleaved by pixel when taken from a cube.
class VexaAcqBandSequentialSnapshot : public VexaAcquisition {
    Q_OBJECT
public:
    explicit VexaAcqBandSequentialSnapshot(QObject *parent = nullptr);
    int setReference(VexaSpectralCube *cube, bool white) override;
    int setReferenceFromRegion(bool white, int x, int y, int width, int height, int viewWidth, int viewHeight,
                               int angle) override;
};

class VexaAcqUnispectral : public VexaAcqBandSequentialSnapshot {
    Q_OBJECT
public:
    explicit VexaAcqUnispectral(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    int openDevice() override;
    int initializeAcquisition() override;
    void startAcquisition() override;
    int prepareCorrection() override;
    // Closes in the plug-in and forgets the open state whatever the plug-in answers.
    int closeDevice() override;

    // The camera delivers only the classifier's bands (chosen at each initialisation).
    bool bandReductionInCamera = false;
};

class VexaAcqSilios : public VexaAcqBandSequentialSnapshot {
    Q_OBJECT
public:
    explicit VexaAcqSilios(QObject *parent = nullptr);
    // The device stays open in the plug-in until it is released: only the initialisation is forgotten.
    int closeDevice() override;
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    int openDevice() override;
    int initializeAcquisition() override;
    void startAcquisition() override;
    int prepareCorrection() override;
};

class VexaAcqFileReaderSnapshot : public VexaAcqBandSequentialSnapshot {
    Q_OBJECT
public:
    explicit VexaAcqFileReaderSnapshot(QObject *parent = nullptr);
    QString deviceName() override { return QStringLiteral("File Reader (Snapshot)"); }
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    int initializeAcquisition() override;
    void startAcquisition() override;
    int prepareCorrection() override;
};
