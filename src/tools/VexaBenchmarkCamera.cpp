#include "tools/VexaBenchmarkCamera.h"

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"

bool VexaAcquisitionBenchmarkCamera::supportsRoi()
{
    return m_camera->supportsRoi();
}

int VexaAcquisitionBenchmarkCamera::roiRequirements(BandRange *spatial, BandRange *spectral)
{
    return m_camera->getRoiRequirements(&spatial->minimum, &spatial->increment, &spatial->maximum, &spectral->minimum,
                                        &spectral->increment, &spectral->maximum);
}

int VexaAcquisitionBenchmarkCamera::setRoi(int x, int y, int width, int height)
{
    return m_camera->setRoi(x, y, width, height);
}

int VexaAcquisitionBenchmarkCamera::bandCount()
{
    return m_camera->bands;
}

int VexaAcquisitionBenchmarkCamera::sampleCount()
{
    return m_camera->width;
}

double VexaAcquisitionBenchmarkCamera::exposure()
{
    double ms = 0;
    return m_camera->getExposure(&ms) == 0 ? ms : 0.0;
}

QString VexaAcquisitionBenchmarkCamera::lastMessage()
{
    return m_camera->lastErrorMessage;
}

int64_t VexaAcquisitionBenchmarkCamera::frameSize()
{
    return m_camera->pluginApi->GetFrameSizeFn()(m_camera->pluginHandle);
}

int VexaAcquisitionBenchmarkCamera::startFrames()
{
    return m_camera->pluginApi->StartAcquisitionFn()(m_camera->pluginHandle);
}

int VexaAcquisitionBenchmarkCamera::nextFrame(void *buffer, uint64_t *index, int timeoutMs)
{
    return m_camera->pluginApi->GetFrameFn()(m_camera->pluginHandle, buffer, index, timeoutMs);
}

int VexaAcquisitionBenchmarkCamera::stopFrames()
{
    return m_camera->pluginApi->StopAcquisitionFn()(m_camera->pluginHandle);
}

QString VexaAcquisitionBenchmarkCamera::frameError()
{
    const char *text = m_camera->pluginApi->GetErrorMsgFn()(m_camera->pluginHandle);
    return text ? QString::fromUtf8(text) : QString();
}

bool VexaAcquisitionBenchmarkCamera::checksFrameIndex()
{
    return m_camera->dropDetection;
}

int VexaAcquisitionBenchmarkCamera::roi(int *x, int *y, int *width, int *height)
{
    return m_camera->getRoi(x, y, width, height);
}

bool VexaAcquisitionBenchmarkCamera::supportsResampling()
{
    return m_camera->supportsResampling();
}

int VexaAcquisitionBenchmarkCamera::resampling(bool *enabled, double *start, double *step, double *stop, int *count)
{
    return m_camera->getResampling(enabled, start, step, stop, count);
}

int VexaAcquisitionBenchmarkCamera::setResampling(bool enable, double start, double step, double stop, int count)
{
    return m_camera->setResampling(enable, start, step, stop, count);
}

int VexaAcquisitionBenchmarkCamera::displayBand()
{
    return m_camera->rawBand;
}

void VexaAcquisitionBenchmarkCamera::setDisplayBand(int band)
{
    m_camera->rawBand = band;
}
