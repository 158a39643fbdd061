/*
 * Adapts Avaldata cameras to the line-scan base by handing its shared helpers this family's
 * plug-in, device list and command strings; no state beyond acquisitionType is set here directly.
 */
#include "acqcontrol/VexaAcqAvaldataAvaldata.h"

VexaAcqAvaldataAvaldata::VexaAcqAvaldataAvaldata(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 17;
}

int VexaAcqAvaldataAvaldata::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Avaldata), libraryPath, initArgs);
}

int VexaAcqAvaldataAvaldata::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqAvaldataAvaldata::openDevice()
{
    return openFromDeviceList(DeviceList::Common);
}

int VexaAcqAvaldataAvaldata::initializeAcquisition()
{
    return initializeSimple("acqaval", 0, "Avaldata:Get Camera.Saturation");
}

int VexaAcqAvaldataAvaldata::getMaxFrameRate(double *fps)
{
    // The limit is asked for with a plug-in command, not the typed feature that VexaAcqEbus reads.
    return maxFrameRateByCommand("Avaldata:Get Camera.MaxFramerate", "acqaval", fps);
}
