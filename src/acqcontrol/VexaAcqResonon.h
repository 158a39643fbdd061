/*
 * Declares three sibling classes on the line-scan base, none derived from another, so an override
 * changed in one does not affect the other two. Each supplies its own plug-in binding, release,
 * opening and initialisation and inherits the live loop.
 */
#pragma once
// The Resonon line-scan cameras: through their own plug-in, and through the Vimba and Pylon plug-ins, where the
// opening also calibrates the camera.

#include "acqcontrol/VexaAcqLineScan.h"

#include <QByteArray>

class QIODevice;

class VexaAcqResonon : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqResonon(QObject *parent = nullptr);
    // Defined in the source file, where QIODevice is a complete type, as deleting serialDevice
    // requires.
    ~VexaAcqResonon() override;

    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    bool canReturnWavelengths() override { return true; }
    int setWavelengthsFromDevice() override;
    int openDevice() override;
    int initializeAcquisition() override;

    // The destructor closes and deletes this object, so nothing else may delete it while the
    // pointer is still set.
    QIODevice *serialDevice = nullptr; // owned, optional
    QByteArray serialBuffer;
};

class VexaAcqResononVimba : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqResononVimba(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    int initializeAcquisition() override;
};

class VexaAcqResononPylon : public VexaAcqLineScan {
    Q_OBJECT
public:
    explicit VexaAcqResononPylon(QObject *parent = nullptr);
    int loadPlugin(const QString &libraryPath, const QString &initArgs) override;
    int releasePlugin() override;
    int openDevice() override;
    int initializeAcquisition() override;
};
