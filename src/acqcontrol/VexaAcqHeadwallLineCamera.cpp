#include "acqcontrol/VexaAcqHeadwallLineCamera.h"

VexaAcqHeadwallHyperspec::VexaAcqHeadwallHyperspec(QObject *parent) : VexaAcqLineScan(parent) {}

int VexaAcqHeadwallHyperspec::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Hyperspec), libraryPath, initArgs);
}

int VexaAcqHeadwallHyperspec::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqHeadwallHyperspec::openDevice()
{
    return openFromDeviceList(DeviceList::Common);
}

int VexaAcqHeadwallHyperspec::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqhyp: scor");
}

int VexaAcqHeadwallHyperspec::prepareCorrection()
{
    PrepareForm form;
    form.tag = "acqhyp";
    return prepareLineReferences(form);
}
