/*
 * Connects three line-scan camera classes to three plug-ins, each override being a thin call into
 * a shared helper. They differ in the plug-in family they bind, the trace tag, the saturation
 * command and the pixel format given to initializeSimple. The first class also reads its
 * wavelengths from the device and owns an optional serial device, while the other two open through
 * openCalibrating and turn continuousTiming on.
 */
#include "acqcontrol/VexaAcqResonon.h"

#include <QIODevice>

VexaAcqResonon::VexaAcqResonon(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 4;
}

VexaAcqResonon::~VexaAcqResonon()
{
    // Only closing needs the null test, since deleting a null pointer does nothing.
    if (serialDevice && serialDevice->isOpen())
        serialDevice->close();
    delete serialDevice;
}

int VexaAcqResonon::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Resonon), libraryPath, initArgs);
}

int VexaAcqResonon::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqResonon::setWavelengthsFromDevice()
{
    VexaAcqTableTrace traces;
    traces.first = "acqres: cwavd 1";
    traces.second = "acqres: cwavd 2";
    traces.last = "acqres: cwavd 2";
    const int r = readWavelengthTable("Resonon", traces);
    // The code is traced before it is returned, so success and failure both leave their value in
    // the log.
    trace(QStringLiteral("after executing command to get wavelengths %1").arg(r));
    return r;
}

int VexaAcqResonon::openDevice()
{
    DeviceChoice choice = DeviceChoice::leading("acqres");
    return openFromDeviceList(choice);
}

int VexaAcqResonon::initializeAcquisition()
{
    // keepFormat leaves the pixel format as the line-scan initialisation set it, whereas the two
    // classes below pass format 0.
    return initializeSimple("acqres", keepFormat, "Resonon:Get Camera.Saturation");
}

VexaAcqResononVimba::VexaAcqResononVimba(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 18;
    continuousTiming = true;
}

int VexaAcqResononVimba::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Vimba), libraryPath, initArgs);
}

int VexaAcqResononVimba::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqResononVimba::openDevice()
{
    return openCalibrating();
}

int VexaAcqResononVimba::initializeAcquisition()
{
    return initializeSimple("acqvimba", 0, "Vimba:Get Camera.Saturation");
}

VexaAcqResononPylon::VexaAcqResononPylon(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 19;
    continuousTiming = true;
}

int VexaAcqResononPylon::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Pylon), libraryPath, initArgs);
}

int VexaAcqResononPylon::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqResononPylon::openDevice()
{
    return openCalibrating();
}

int VexaAcqResononPylon::initializeAcquisition()
{
    return initializeSimple("acqpylon", 0, "Pylon:Get Camera.Saturation");
}
