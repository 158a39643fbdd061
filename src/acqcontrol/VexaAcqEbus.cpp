#include "acqcontrol/VexaAcqEbus.h"

VexaAcqEbus::VexaAcqEbus(QObject *parent) : VexaAcqLineScan(parent)
{
    dropDetection = true;
    continuousTiming = true;
}

int VexaAcqEbus::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), libraryPath, initArgs);
}

int VexaAcqEbus::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqEbus::openDevice()
{
    return openFromDeviceList(DeviceList::Ebus);
}
