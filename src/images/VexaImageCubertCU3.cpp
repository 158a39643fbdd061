/*
 * Turns each load request into a signal and hands back what the receiver left behind. The error is
 * preset before each emission, so a request without an answer counts as failed.
 */
#include "images/VexaImageCubertCU3.h"

#include "images/VexaFormatRegistry.h"
#include "platform/VexaError.h"

VexaImageCubertCU3::VexaImageCubertCU3(const QString &name, QObject *parent) : VexaImage(name, parent)
{
    formatId = VexaFormatCubertCU3;
}

int VexaImageCubertCU3::loadMetaData(const QString &dataDir)
{
    setLastError(-1, vexaErrorMessage(-1, QString()));
    emit fillMetaData(dataDir, this);
    return lastErrorCode();
}

VexaSpectralCube *VexaImageCubertCU3::loadCube(const QString &dataDir)
{
    setLastError(-1, vexaErrorMessage(-1, QString()));
    VexaSpectralCube *cube = nullptr;
    // The receiver writes through the pointer during the emission; without an answer the cube
    // stays null.
    emit loadSpectralCubeCU3(dataDir, this, &cube);
    return cube;
}
