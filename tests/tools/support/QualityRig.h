#pragma once
// The quality measurements' rig: a line-scan camera bound to the simulated eBUS plug-in with a synthetic scene,
// and a stage that moves at its speed on the real clock, so every measurement has a known answer.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "tools/VexaQualityStage.h"
#include "vexa_paths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

class QualityCamera : public VexaAcqLineScan {
public:
    int loadPlugin(const QString &path, const QString &init) override
    {
        return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), path, init);
    }
    int releasePlugin() override { return releaseBoundPlugin(ReleaseForm::Common); }

    // Writes the script into dir, binds, opens and initialises; snapshot cameras take the script's height.
    bool open(const QTemporaryDir &dir, const QString &script)
    {
        QFile file(dir.filePath(QStringLiteral("vexaacq_sim.json")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(script.toUtf8());
        file.close();
        if (loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so"), dir.path()) != 0 ||
            pluginApi->OpenDeviceFn()(pluginHandle, 0) != 0 || initializeAcquisition() != 0)
            return false;
        // The eBUS plug-ins number their frames one by one, so gaps are dropped frames.
        dropDetection = true;
        if (pluginApi->DeviceIsSnapshotFn()(pluginHandle)) {
            isSnapshot = true;
            height = pluginApi->GetFrameHeightFn()(pluginHandle);
            frameSize = pluginApi->GetFrameSizeFn()(pluginHandle);
            frameBuffer.assign(size_t(frameSize), 0);
        }
        return true;
    }
    // The operator's hand on the focus ring.
    void setFocus(double focus) { pluginApi->SetFeatureDoubleFn()(pluginHandle, "Focus", focus); }
};

// A stage that travels at its speed (mm/s) on the real clock; positions in mm.
class QualityStage : public VexaQualityStage {
public:
    bool isConnected() const override { return connected; }
    bool isReady() const override { return now() == m_target; }
    int position() const override { return int(std::lround(now())); }
    int targetPosition() const override { return int(m_target); }
    int positionTolerance() const override { return 0; }
    int minimumSpeed() const override { return minimum; }
    int maximumSpeed() const override { return maximum; }
    int selectedSpeed() const override { return selected; }
    int whiteStartPosition() const override { return whiteStart; }
    int whiteEndPosition() const override { return whiteEnd; }
    bool fineSpeed() const override { return fine; }
    void setSpeedOverride(int speed) override { m_override = speed; }
    void moveTo(int target, bool) override
    {
        m_from = now();
        m_target = target;
        m_speed = m_override > 0 ? m_override : selected;
        m_override = 0;
        m_clock.start();
        ++moves;
    }
    void setAbsoluteSpeed(int speed) override { selected = speed; }
    void stop() override
    {
        m_from = m_target = now();
        ++stops;
    }
    void placeAt(double position) { m_from = m_target = position; }

    bool connected = true, fine = false;
    int minimum = 1, maximum = 500, selected = 125, whiteStart = 10, whiteEnd = 110;
    // Time runs this much faster for the stage, so long travels take a fraction of a second.
    double clockRate = 1.0;
    int moves = 0, stops = 0;

private:
    double now() const
    {
        if (!m_clock.isValid() || m_speed <= 0)
            return m_target;
        const double travelled = m_speed * clockRate * double(m_clock.nsecsElapsed()) / 1e9;
        const double distance = std::fabs(m_target - m_from);
        if (travelled >= distance)
            return m_target;
        return m_from + (m_target > m_from ? travelled : -travelled);
    }
    double m_from = 0, m_target = 0;
    int m_speed = 0, m_override = 0;
    QElapsedTimer m_clock;
};
