#pragma once
// The Headwall MV.C VNIR camera through the Ximea plug-in. Its stop can keep the frames already transferred into
// the camera's queue: the loop then goes on until it has processed (and recorded) them, and only then stops.

#include "acqcontrol/VexaAcqLineScan.h"

class VexaAcqXimea_Headwall_MVCVNIR : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqXimea_Headwall_MVCVNIR(QObject *parent = nullptr);

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int setCorrection(VexaImage *scan, const QString &directory) override;
    int prepareCorrection() override;
    void stopAcquisition() override;
    void finishQueuedFrames() override;

private:
    // A 32-bit count the camera reports; 0 with the failure shown when it cannot be read.
    int readCount(const char *command, const char *failure);
    QMetaObject::Connection m_drainDone;
    bool m_drainArmed = false;
};
