#pragma once
// The Specim cameras through the SpecSensor plug-in: a calibration pack must be loaded before the camera
// initialises, a file-reader device plays a recorded raw file, and 12-bit packed frames are told by their size.
// The command server may pass commands through to this plug-in.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqSpecsensor : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqSpecsensor(QObject *parent = nullptr);
    ~VexaAcqSpecsensor() override;

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    int openDevice() override;
    int initializeAcquisition() override;
    int getMaxFrameRate(double *fps) override;
    // The toggle mode of the settings, then the open or close command.
    int setShutterOpen(bool open) override;
    // Forwards the text and the three pointers unchanged; the plug-in's status, lastError untouched.
    int executeCommand(const QString &command, void *first, void *second, void *third) override;

private:
    bool calibrationLoaded(const char *traceLine);
};
