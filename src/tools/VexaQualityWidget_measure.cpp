// The quality panel's measurements: camera and stage control, the focus assistant, the auto-exposure search, the
// frame-rate measurement, the pattern scan and the square-pixel measurement.
#include "tools/VexaQualityWidget.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcquisition.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaCvView.h"
#include "tools/VexaQualityStage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTimer>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

// The measurements' trace lines, one or more per frame: off unless the category is switched on.
Q_LOGGING_CATEGORY(vexaQualityTrace, "vexa.quality.trace", QtWarningMsg)

namespace {

// Camera make type ids that change how frames are read: a snapshot camera whose cubes are asked for by command,
// and one that needs its first frames thrown away.
constexpr int cubertType = 0;
constexpr int headwallMvxType = 8;
constexpr int frameTimeoutMs = 10000;

// Handles the events already waiting and returns. A slot may run in here and set m_stopRequested,
// so the loops look at that flag again after a call.
void pump()
{
    QCoreApplication::processEvents();
}

// Serves events for a moment, for waits that have nothing to read meanwhile.
void pumpBriefly()
{
    // The local loop sleeps until its 2 ms timer fires, so a wait neither takes a full processor
    // core nor blocks the panel. Slots can run in here as well.
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives an empty string when the plug-in offers no error function or returns null, so the result
// can go straight into a message.
QString pluginText(const VexaAcquisition *a)
{
    if (!a->pluginApi || !a->pluginApi->GetErrorMsgFn())
        return QString();
    const char *text = a->pluginApi->GetErrorMsgFn()(a->pluginHandle);
    return text ? QString::fromLocal8Bit(text) : QString();
}

bool queueDraining(const VexaAcquisition *a)
{
    // The cast gives null for an acquisition that is not a line scan, which then counts as having
    // no queue. The answer can change when the acquisition is stopped, which is why scanPattern
    // asks before and after.
    const auto *line = qobject_cast<const VexaAcqLineScan *>(a);
    return line && line->processingQueuedBuffers;
}

// The samples of one band of a (bands, width, lines) frame, width x lines.
std::vector<float> bandOf(const vx::Array &frame, int band)
{
    const int64_t bands = frame.dims(0), width = frame.dims(1), lines = frame.dims(2);
    const std::vector<float> all = frame.host<float>();
    std::vector<float> out(size_t(width * lines));
    // The band is the fastest dimension, so pixel i of a band lies at i * bands + band. With 3
    // bands, pixel 4 of band 1 is sample 13. The band is not checked here; callers keep it below
    // dims(0).
    for (int64_t i = 0; i < width * lines; ++i)
        out[size_t(i)] = all[size_t(i * bands + band)];
    return out;
}

} // namespace

// Selects the camera's compute backend for a measurement and gives device memory back at every exit.
class VexaQualityWidget::BackendScope {
public:
    explicit BackendScope(VexaQualityWidget &panel) : m_panel(panel)
    {
        const int packed = panel.m_acquisition ? panel.m_acquisition->computeBackend : 0;
        // Measurements nest, as when runFocus calls grabFrame. An inner scope that finds the right
        // device leaves it alone; the outermost one selects the device whatever was active before.
        if (panel.m_scopeDepth == 0 || vx::activeBackendDevice() != packed) {
            try {
                vx::setBackendDevice(packed);
            } catch (const std::exception &) {
                vx::setBackendDevice(0); // a device the build cannot reach: the CPU does the work
            }
        }
        ++panel.m_scopeDepth;
    }
    ~BackendScope()
    {
        // Memory is collected while the measurement's device is still selected. The CPU is
        // selected again when the last scope ends, because an enclosing measurement still needs
        // the device.
        vx::deviceGC();
        if (--m_panel.m_scopeDepth == 0)
            vx::setBackendDevice(0);
    }

private:
    VexaQualityWidget &m_panel;
};

// Returns the code it is given, so a caller can record the error and leave in one statement. The
// stored text carries the code in front: a stop reads "-2: Stopped".
int VexaQualityWidget::fail(int code, const QString &text)
{
    m_errorCode = code;
    m_error = QStringLiteral("%1: %2").arg(code).arg(text);
    return code;
}

float VexaQualityWidget::positionAtFrame(float frame, float frameCount, float start, float end)
{
    // Linear between both ends: frame 25 of 100 from 1000 to 3000 gives 1500, and an end below the
    // start counts downwards. frameCount must not be zero.
    return frame / frameCount * (end - start) + start;
}

// ---- camera

int VexaQualityWidget::captureFrame()
{
    VexaAcquisition *a = m_acquisition;
    // The snapshot type may be read before m_cameraStarted is set: startCamera reads it during its
    // wait, and grabFrame never starts it. Other types need a finished start first.
    if (!a || !a->pluginApi || (cameraType() != cubertType && !m_cameraStarted))
        return fail(-1, QStringLiteral("Acquisition not running"));
    const VexaAcqPluginApi &api = *a->pluginApi;
    // The plug-in writes a whole frame: a buffer the camera has not sized yet is sized once here.
    if (a->frameSize <= 0 && api.GetFrameSizeFn())
        a->frameSize = api.GetFrameSizeFn()(a->pluginHandle);
    if (a->frameSize <= 0)
        return fail(-1, QStringLiteral("Acquisition not running"));
    // The buffer grows here and never shrinks, so one that is already large enough keeps its
    // memory from frame to frame.
    if (a->frameBuffer.size() < size_t(a->frameSize))
        a->frameBuffer.resize(size_t(a->frameSize));
    int result;
    uint64_t index = 0;
    if (cameraType() == cubertType) {
        int timeout = frameTimeoutMs;
        result = api.ExecuteCommandFn() ? api.ExecuteCommandFn()(a->pluginHandle, "Cubert:CaptureSingleCube",
                                                                 a->frameBuffer.data(), &timeout, nullptr)
                                        : -1;
    } else {
        result = api.GetFrameFn()(a->pluginHandle, a->frameBuffer.data(), &index, frameTimeoutMs);
    }
    if (result != 0)
        return fail(result, QStringLiteral("Failed to capture frame: %1").arg(pluginText(a)));
    // A gap in the camera's frame index counts as lost frames: 10 after 7 adds 2. The value -1
    // marks the first frame after a start, which has no predecessor to compare with. Without drop
    // detection the stored index does not move.
    if (cameraType() != cubertType && a->dropDetection) {
        const int64_t now = int64_t(index);
        if (m_lastFrameIndex != -1 && now - m_lastFrameIndex > 1)
            m_droppedFrames += int(now - m_lastFrameIndex - 1);
        m_lastFrameIndex = now;
    }
    return 0;
}

int VexaQualityWidget::startCamera(bool wait, QProgressBar *bar)
{
    // A camera that is already running is left as it is, with its frame index and drop count
    // intact, so measurements can call this without checking first.
    if (m_cameraStarted)
        return 0;
    VexaAcquisition *a = m_acquisition;
    if (!a || !a->pluginApi)
        return fail(-1, QStringLiteral("Acquisition not running"));
    // The user's own acquisition must let go of the camera before the plug-in is started again.
    // Pumping gives queued handlers of the signal their turn before that.
    if (a->acquiring) {
        emit stopUserAcquisition();
        pump();
    }
    emit showAcquisitionView();
    if (const int r = a->pluginApi->StartAcquisitionFn()(a->pluginHandle))
        return fail(r, QStringLiteral("Failed to start acquisition: %1").arg(pluginText(a)));
    if (wait) {
        if (bar) {
            bar->setFormat(tr("Waiting for camera: %p%"));
            bar->setTextVisible(true);
            bar->setRange(0, 500);
            bar->setProperty("reverse", false);
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 500 && !m_stopRequested) {
            // Only a camera whose cubes are asked for reads one; the others do not count as started yet.
            if (cameraType() == cubertType)
                captureFrame();
            if (bar)
                bar->setValue(int(clock.elapsed()));
            pumpBriefly();
        }
        resetProgressBar(bar);
        // m_cameraStarted is still false at this point, so no caller would stop the plug-in in its
        // clean-up. It has to be stopped here before the stop is reported.
        if (m_stopRequested) {
            a->pluginApi->StopAcquisitionFn()(a->pluginHandle);
            return stopped();
        }
    }
    m_cameraStarted = true;
    m_lastFrameIndex = -1;
    m_droppedFrames = 0;
    return 0;
}

void VexaQualityWidget::stopCamera()
{
    // Needs a bound acquisition with a plug-in. Callers ask for m_cameraStarted first, which
    // startCamera sets after it has checked both.
    VexaAcquisition *a = m_acquisition;
    if (queueDraining(a))
        a->finishQueuedFrames();
    else
        a->pluginApi->StopAcquisitionFn()(a->pluginHandle);
    m_cameraStarted = false;
}

void VexaQualityWidget::reportDroppedFrames()
{
    if (m_droppedFrames > 0) {
        emit displayMessage(
            QStringLiteral("<font color=\"orange\"><b>%1</b> dropped frames, <b>results may be incorrect</b></font>")
                .arg(m_droppedFrames));
        m_droppedFrames = 0;
    }
}

void VexaQualityWidget::resetView()
{
    // Display and buffer start from zero so that nothing of an earlier run is shown or measured. A
    // frame size not yet known leaves the buffer empty, and captureFrame then sizes it.
    VexaAcquisition *a = m_acquisition;
    m_displayLine = 0;
    a->clearImages();
    emit a->updateViewOffset(-1);
    a->frameBuffer.assign(size_t(std::max<qint64>(a->frameSize, 0)), 0);
}

vx::Array VexaQualityWidget::frameToArray() const
{
    const VexaAcquisition *a = m_acquisition;
    if (!a)
        return vx::Array();
    // A line-scan camera delivers one line per frame, whatever height the acquisition holds. The
    // sample count built from this is compared with the buffer size before an array reads from it.
    const int64_t width = a->width, bands = a->bands, lines = a->isSnapshot ? a->height : 1;
    const int64_t samples = width * bands * lines;
    const size_t sampleBytes = m_sampleType == 2 ? 4 : 2;
    if (samples <= 0 || a->frameBuffer.size() < size_t(samples) * sampleBytes)
        return vx::Array();
    const unsigned char *buffer = a->frameBuffer.data();
    // Layout 1 already has the bands fastest and needs no reordering. Layout 2 comes as (width,
    // bands, lines) and layout 3 as (width, lines, bands); both are turned so that the rest of the
    // code sees a single order. A combination not listed falls through to the empty array.
    if (m_layout == 1 && m_sampleType == 1)
        return vx::Array({bands, width, lines}, reinterpret_cast<const uint16_t *>(buffer)).as(vx::DType::f32);
    if (m_layout == 1 && m_sampleType == 2)
        return vx::Array({bands, width, lines}, reinterpret_cast<const float *>(buffer));
    if (m_layout == 2 && m_sampleType == 1)
        return vx::reorder(
            vx::Array({width, bands, lines}, reinterpret_cast<const uint16_t *>(buffer)).as(vx::DType::f32), 1, 0, 2);
    if (m_layout == 3 && m_sampleType == 1)
        return vx::reorder(
            vx::Array({width, lines, bands}, reinterpret_cast<const uint16_t *>(buffer)).as(vx::DType::f32), 2, 0, 1);
    return vx::Array();
}

void VexaQualityWidget::showFrame(const vx::Array &frame, int interval)
{
    VexaAcquisition *a = m_acquisition;
    if (frame.isEmpty())
        return;
    const int width = int(frame.dims(1)), lines = int(frame.dims(2));
    const int band = std::clamp(a->rawBand, 0, int(frame.dims(0)) - 1);
    QImage *image = a->rawImage;
    // Maps the display maximum to 255: with 4095 as maximum, a sample of 2048 becomes 128. Larger
    // samples are clamped to white, and a maximum of zero or less makes the picture black.
    const float scale = a->maxRawDisplayValue > 0 ? 255.0f / a->maxRawDisplayValue : 0.0f;
    auto writeLine = [&](const std::vector<float> &samples, int sourceLine, int imageLine) {
        if (!image || imageLine < 0 || imageLine >= image->height() || image->format() != QImage::Format_Indexed8)
            return;
        uchar *out = image->scanLine(imageLine);
        const int n = std::min(width, image->width());
        for (int x = 0; x < n; ++x)
            out[x] = uchar(std::clamp(std::lround(samples[size_t(sourceLine * width + x)] * scale), 0L, 255L));
    };
    const std::vector<float> samples = bandOf(frame, band);
    if (a->isSnapshot) {
        ++m_displayLine;
        // Whole pictures are drawn more often than the interval says, as each frame replaces the
        // full image: an interval of 25 draws every fifth frame, while 5 or less draws each one.
        if (m_displayLine % std::max(1, interval / 5) == 0) {
            for (int y = 0; y < lines; ++y)
                writeLine(samples, y, y);
            emit a->updateImageWidget();
            pump();
            m_displayLine = 0;
        }
    } else {
        // The line goes to two rows one ring apart, with a ring of 500 to rows 20 and 520. A view
        // of one ring's height can then start anywhere in the first half and run on without a
        // seam. Rows outside the image are skipped by writeLine.
        const int ring = a->liveLines;
        writeLine(samples, 0, m_displayLine);
        writeLine(samples, 0, m_displayLine + ring);
        ++m_displayLine;
        if (interval > 0 && m_displayLine % interval == 0) {
            emit a->updateViewOffset(interval);
            emit a->updateImageWidget();
            pump();
        }
        if (m_displayLine >= ring)
            m_displayLine = 0;
    }
    vx::deviceGC();
}

int VexaQualityWidget::grabFrame(vx::Array &frame, int band)
{
    BackendScope scope(*this);
    const bool command = cameraType() == cubertType;
    // For a camera that is not asked by command, this call owns the whole run: it starts the
    // camera, reads one frame and stops it again, even if it was running before. Callers that go
    // on reading must start it anew.
    if (!command)
        if (const int r = startCamera(false, nullptr))
            return r;
    bool read = false;
    int result = -1;
    while (!read && !m_stopRequested) {
        // The frames read in these 2.5 seconds are overwritten in the same buffer, and the one
        // captured after them is kept. A failed read ends the discarding early.
        if (cameraType() == headwallMvxType) {
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 2500 && !m_stopRequested)
                if (captureFrame() != 0)
                    break;
        }
        result = captureFrame();
        if (result == 0) {
            frame = frameToArray();
            showFrame(frame, 1);
            read = true;
        } else {
            // A failed read does not end the call. The error is shown, events are served so that
            // Stop can arrive, and the next attempt follows.
            emit displayError(m_error);
            pump();
        }
    }
    if (!command && m_cameraStarted) {
        m_acquisition->pluginApi->StopAcquisitionFn()(m_acquisition->pluginHandle);
        m_cameraStarted = false;
    }
    if (!read)
        return m_stopRequested ? stopped() : result;
    // Stop may have come while showFrame pumped events. The frame is filled by then, so callers
    // must go by the return value and not by the frame.
    if (m_stopRequested)
        return stopped();
    // The reduced frame keeps three dimensions, with one band, so that focusValue and showFrame
    // can read it like a full one. A band that is negative or out of range leaves the frame whole.
    if (band >= 0 && !frame.isEmpty() && band < frame.dims(0)) {
        const std::vector<float> one = bandOf(frame, band);
        frame = vx::Array({1, frame.dims(1), frame.dims(2)}, one.data());
    }
    return 0;
}

// ---- focus

float VexaQualityWidget::focusValue(const vx::Array &frame)
{
    if (frame.isEmpty())
        return 0.0f;
    // A frame already reduced by grabFrame has its single band at 0; a full one is read at its
    // middle band. Both ways measure the same band, which lets runFocus compare its first value
    // with the later ones.
    const int band = frame.dims(0) > 1 ? m_acquisition->bands / 2 : 0;
    const int width = int(frame.dims(1)), lines = int(frame.dims(2));
    const std::vector<float> samples = bandOf(frame, std::min(band, int(frame.dims(0)) - 1));
    int line = 0;
    if (snapshot()) {
        // The line with the largest standard deviation has the most contrast to judge sharpness
        // by. It is chosen once and kept while m_focusLine is not negative, because values from
        // different lines could not be compared. Starting at -1 lets even a uniform line with
        // deviation 0 be chosen.
        if (m_focusLine < 0) {
            double best = -1;
            for (int y = 0; y < lines; ++y) {
                double sum = 0, squares = 0;
                for (int x = 0; x < width; ++x) {
                    const double v = samples[size_t(y * width + x)];
                    sum += v;
                    squares += v * v;
                }
                const double mean = sum / width;
                // Rounding can push the variance of a nearly uniform line slightly below zero,
                // which would make the root NaN.
                const double deviation = std::sqrt(std::max(0.0, squares / width - mean * mean));
                if (deviation > best) {
                    best = deviation;
                    m_focusLine = y;
                }
            }
            qCInfo(vexaQualityTrace).noquote() << "quality: focus snap line" << m_focusLine;
        }
        line = std::min(m_focusLine, lines - 1);
    }
    // The line's gradient by the kernel (-2, -1, 0, 1, 2), zero outside; its mean square away from the ends.
    const float *in = samples.data() + size_t(line) * size_t(width);
    static const float kernel[5] = {-2, -1, 0, 1, 2};
    double sum = 0;
    int count = 0;
    // The weights sum to zero, so even brightness gives 0 at any level, while a ramp rising by 1
    // per pixel gives -10 and adds 100. Squaring makes rising and falling edges count alike. A
    // line of fewer than 10 pixels has no position to measure and yields 0.
    for (int i = 5; i <= width - 5; ++i) {
        double g = 0;
        for (int j = 0; j < 5; ++j) {
            const int x = i - j + 2;
            if (x >= 0 && x < width)
                g += kernel[j] * in[x];
        }
        sum += g * g;
        ++count;
    }
    const float value = count > 0 ? float(sum / count) : 0.0f;
    qCInfo(vexaQualityTrace).noquote() << "quality: focus" << value;
    return value;
}

int VexaQualityWidget::runFocus(QLabel *status, int timeoutMs, int stagePosition, QProgressBar *bar)
{
    BackendScope scope(*this);
    if (!m_acquisition)
        return fail(-1, QStringLiteral("Acquisition not running"));
    if (stagePosition >= 0 && m_stage)
        if (const int r = moveStage(stagePosition, m_stage->maximumSpeed(), 3, bar))
            return r;
    auto say = [status](const QString &text) {
        if (status)
            status->setText(text);
    };
    resetView();
    const int band = m_acquisition->bands / 2;
    vx::Array frame;
    if (const int r = grabFrame(frame, band))
        return r;
    const float f0 = focusValue(frame);
    // m and w hold the highest and lowest focus value, v the value at the last reported change and
    // t the noise. A change counts when it exceeds r, which is the fraction o of the peak; factor
    // says how much o shrinks after a round.
    float m = f0, w = f0, v = f0, o = 0.01f, r = o * m, t = 0, factor = 0.5f;
    int back = 0;
    bool firstNoise = true, tracking = false, counted = true;
    QElapsedTimer hold, idle;
    hold.start();
    idle.start();

    resetView();
    // grabFrame has stopped the camera after its single frame, so continuous reading needs a new
    // start.
    if (const int started = startCamera(false, nullptr))
        return started;
    const QString noiseText = tr("Getting maximum noise value, do not change the focus");
    say(noiseText);
    int result = 0;
    while (m_cameraStarted) {
        if (m_stopRequested)
            break;
        result = captureFrame();
        if (result != 0)
            break;
        frame = frameToArray();
        showFrame(frame, 5);
        const float d = focusValue(frame);
        // Noise phase: for 2.5 seconds the focus should stand still while the extremes are
        // gathered. The rest of the loop body judges movement and is reached once tracking is set.
        if (!tracking) {
            m = std::max(m, d);
            w = std::min(w, d);
            if (hold.elapsed() < 2500)
                continue;
            t = (m - w) * 0.5f * 1.5f;
            qCInfo(vexaQualityTrace).noquote() << "quality: focus noise" << w << m << t;
            tracking = true;
            if (firstNoise) {
                // In the first round the fraction is raised until a step stands out from the
                // noise. Values from 96 to 104 give t = 6, and o climbs from 0.01 to 0.06, where r
                // = 6.24 exceeds it.
                while (t >= o * m && o < 1)
                    o += 0.01f;
                firstNoise = false;
            }
            r = o * m;
            qCInfo(vexaQualityTrace).noquote() << "quality: focus threshold" << r;
            // Later rounds do not raise o again. When the noise reaches the narrowed threshold, a
            // finer step could no longer be told from noise, and the search is finished.
            if (t >= r) {
                say(tr("Finished"));
                break;
            }
            say(tr("Start changing the focus"));
            idle.restart();
            continue;
        }
        // A new peak raises the threshold faster than the peak itself: from 100 to 120 with o =
        // 0.05, r becomes 7.2 and not 6.
        if (d > m) {
            r = (d / m) * o * d;
            m = d;
            qCInfo(vexaQualityTrace).noquote() << "quality: focus threshold" << r;
        }
        // v moves when a change exceeds r in either direction. Smaller fluctuations are compared
        // with the same old value, so the message does not flicker and slow drift still adds up.
        if (d > v + r) {
            hold.restart();
            say(tr("Increasing, continue"));
            v = d;
            idle.restart();
        } else if (d < v - r) {
            hold.restart();
            // One descent counts once, however many steps it takes. The flag is set again near the
            // peak, so back tells how often the user has gone past the best value.
            if (counted) {
                ++back;
                counted = false;
            }
            say(tr("<b><font color=\"red\">Decreasing, go back</font></b>"));
            v = d;
            idle.restart();
        } else if (timeoutMs > 0 && idle.elapsed() > timeoutMs) {
            // No change above the threshold came for timeoutMs. This ends the assistant without an
            // error, as result is still 0; a timeoutMs of zero or less turns the limit off.
            say(tr("Timeout"));
            break;
        }
        // Near the peak after at least one descent. The first return asks the user to continue
        // past it, so that the peak is confirmed from a second pass; after that the value must be
        // held for 2.5 seconds. Coming back from a descent restarts that time.
        if (std::fabs(d - m) < r && back > 0) {
            if (!counted)
                hold.restart();
            if (back < 2) {
                say(tr("Increasing, continue"));
                counted = true;
            } else if (hold.elapsed() < 2500) {
                say(tr("<b>On best value, hold</b>"));
                counted = true;
            } else {
                // Each round narrows the search more strongly: o = 0.06 becomes 0.03 and then
                // 0.0075, as factor itself halves. back returns to 0 so that the finer threshold
                // has to be confirmed by two new passes, and a new noise phase follows.
                if (r > t) {
                    o *= factor;
                    factor /= 2;
                    r = o * m;
                    qCInfo(vexaQualityTrace).noquote() << "quality: focus threshold" << r;
                    back = 0;
                }
                w = m;
                t = 0;
                tracking = false;
                hold.restart();
                say(noiseText);
            }
        }
    }
    // All ways out of the loop pass here, so a capture error, a timeout and a stop leave the
    // camera stopped too.
    if (m_cameraStarted) {
        m_acquisition->pluginApi->StopAcquisitionFn()(m_acquisition->pluginHandle);
        m_cameraStarted = false;
    }
    if (m_stopRequested)
        return stopped();
    return result;
}

// ---- exposure

int VexaQualityWidget::lineOfFit(const ExposureResult &stored, int l, int m, float target, double *exposure)
{
    // The straight line through two measured points, solved for the target: maxima of 1000 at 10
    // and 2000 at 20 reach 1500 at 15. Two equal maxima give a slope of 0 and no finite answer,
    // which is refused without touching *exposure. The last error is left for the caller to set.
    const double slope = (stored.maxima[l] - stored.maxima[m]) / (stored.exposures[l] - stored.exposures[m]);
    const double offset = stored.maxima[l] - slope * stored.exposures[l];
    const float value = float((target - offset) / slope);
    if (!std::isfinite(value))
        return -1;
    *exposure = value;
    return 0;
}

int VexaQualityWidget::runExposure(ExposureResult &result, float fraction, int stagePosition, QProgressBar *bar)
{
    BackendScope scope(*this);
    VexaAcquisition *a = m_acquisition;
    if (!a)
        return fail(-1, QStringLiteral("Acquisition not running"));
    if (stagePosition >= 0 && m_stage)
        if (const int r = moveStage(stagePosition, m_stage->maximumSpeed(), 3, bar))
            return r;
    if (bar) {
        bar->setFormat(QStringLiteral("%p%"));
        bar->setRange(0, 4);
        bar->setValue(0);
    }
    resetView();

    // Points are gathered in a local object, and result is written at the end, so a failed or
    // stopped search leaves the caller's earlier result intact. The exposure found is returned and
    // not set on the camera here.
    ExposureResult found;
    auto probe = [&](double exposure, double *maximum) {
        if (a->setExposure(exposure) != 0)
            return fail(a->lastError, a->lastErrorMessage);
        // The maximum is taken over all bands, since the brightest one saturates first. The point
        // is appended after a successful grab, which keeps exposures and maxima the same length.
        vx::Array frame;
        if (const int r = grabFrame(frame, -1))
            return r;
        *maximum = frame.isEmpty() ? 0.0 : vx::maxAll(frame);
        found.exposures << exposure;
        found.maxima << *maximum;
        qCInfo(vexaQualityTrace).noquote() << "quality: exposure" << exposure << *maximum;
        return 0;
    };

    // Rising: longer exposures until two maxima in a row agree, which is where the sensor saturates.
    double e = 10, saturation = -1, previous = 0;
    // The step grows with the number of points n, by 1.1 to the power n: 10, 11, 13.31, 17.72 and
    // so on. The limit of 1e9 is passed after 20 probes at most, so a sensor that never saturates
    // ends the search.
    while (e < 1e9) {
        if (m_stopRequested)
            return stopped();
        double m = 0;
        if (const int r = probe(e, &m))
            return r;
        if (m < previous)
            return fail(-1, QStringLiteral("Received a lower value with a higher exposure"));
        // Maxima are compared in thousandths, so float differences below that do not hide
        // saturation.
        if (std::llround(previous * 1000) == std::llround(m * 1000)) {
            saturation = previous;
            qCInfo(vexaQualityTrace).noquote() << "quality: exposure saturation" << saturation;
        }
        previous = m;
        const int n = found.exposures.size();
        if (bar && saturation < 0) {
            bar->setMaximum(n + 3);
            bar->setValue(n);
            pump();
        }
        e *= std::pow(1.1, n);
        if (saturation >= 0)
            break;
    }
    if (m_stopRequested)
        return stopped();
    if (found.exposures.isEmpty() || saturation < 0)
        return fail(-1, QStringLiteral("Failed to find saturation"));

    const float target = float(saturation) * fraction;
    int l = -1, m = -1;
    // The last two points are the equal, saturated pair and are left out, as they do not lie on
    // the rising line. m gets the first point below the target and l the last, which puts them as
    // far apart as possible and steadies the slope.
    for (int i = 0; i <= found.exposures.size() - 3; ++i)
        if (found.maxima[i] < target) {
            l = i;
            if (m < 0)
                m = i;
        }
    // One point alone defines no line. It stays in l, and the falling search below supplies the
    // second.
    if (l == m)
        m = -1;

    // Falling: shorter exposures than the first until two points lie below the target.
    if (l < 0 || m < 0) {
        // k is the number of points before the falling part, so that its steps also grow from
        // small to large: from a first exposure of 10 it tries 9, 8.1 and 6.561.
        const int k = found.exposures.size();
        double shorter = found.exposures.first() * 0.9;
        while (shorter > 0.001) {
            if (found.exposures.count(shorter) > 3 || m_stopRequested)
                break;
            double maximum = 0;
            if (const int r = probe(shorter, &maximum))
                return r;
            const int index = found.exposures.size() - 1;
            if (maximum < target) {
                if (l < 0)
                    l = index;
                else if (m < 0)
                    m = index;
            }
            const int n = found.exposures.size();
            if (bar && (l < 0 || m < 0)) {
                bar->setMaximum(n + 1);
                bar->setValue(n);
                pump();
            }
            if (l >= 0 && m >= 0)
                break;
            shorter *= std::pow(0.9, n - k);
        }
    }
    if (m_stopRequested)
        return stopped();
    double exposure = 0;
    if (l < 0 || m < 0 || lineOfFit(found, l, m, target, &exposure) != 0)
        return fail(-1, QStringLiteral("Failed to find exposure"));
    found.exposure = exposure;
    found.saturation = float(saturation);
    result = found;
    if (bar) {
        bar->setFormat(tr("Done"));
        bar->setValue(bar->maximum());
    }
    return 0;
}

int VexaQualityWidget::recalculateExposure(ExposureResult &result, const ExposureResult &stored, float fraction)
{
    // Works from the stored points alone, so a new fraction needs neither camera nor stage. For a
    // fraction below 1 the saturated points lie above the target and drop out by the comparison.
    // result may be the same object as stored.
    const float target = stored.saturation * fraction;
    int l = -1, m = -1;
    if (stored.exposures.size() > 2)
        for (int i = 0; i < stored.maxima.size(); ++i)
            if (stored.maxima[i] < target) {
                l = i;
                if (m < 0)
                    m = i;
            }
    double exposure = 0;
    if (l < 0 || m < 0 || l == m || lineOfFit(stored, l, m, target, &exposure) != 0)
        return fail(-1, QStringLiteral("Failed to find exposure"));
    result = stored;
    result.exposure = exposure;
    return 0;
}

// ---- stage

void VexaQualityWidget::updateMoveProgress(QProgressBar *bar)
{
    if (!bar)
        return;
    const int position = m_stage->position();
    // Mirrors the position for a downward move so that the bar still fills: in a range of 1000 to
    // 5000, position 4000 shows as 2000. The stage is read without a check, so a call with a bar
    // needs one.
    bar->setValue(bar->property("reverse").toBool() ? bar->maximum() + bar->minimum() - position : position);
    pump();
}

int VexaQualityWidget::moveStage(int target, int speed, int waitFlags, QProgressBar *bar)
{
    VexaQualityStage *stage = m_stage;
    if (!stage)
        return fail(-1, QStringLiteral("No stage connected"));
    const int tolerance = stage->positionTolerance();
    const int from = stage->position();
    // A stage already there gets no command. It would stay ready, and the wait for the start below
    // would take that for a failed move.
    if (std::abs(from - target) <= tolerance)
        return 0;
    if (bar) {
        bar->setFormat(tr("Moving: %p%"));
        bar->setTextVisible(true);
        bar->setRange(std::min(from, target), std::max(from, target));
        bar->setProperty("reverse", target < from);
        updateMoveProgress(bar);
    }
    stage->setSpeedOverride(speed);
    stage->moveTo(target, false);
    QElapsedTimer clock;
    clock.start();
    if (waitFlags & 1) {
        int resent = 0;
        // The stage counts as started when it stops reporting ready. If it is still in place after
        // a second, the command is sent again with its speed; when it is still ready after the
        // third repeat, the move fails.
        while (stage->isReady()) {
            if (m_stopRequested)
                return stopped();
            if (resent >= 3)
                return fail(-1, QStringLiteral("Failed to start moving"));
            pumpBriefly();
            if (clock.elapsed() > 1000 && std::abs(stage->position() - from) <= tolerance) {
                stage->setSpeedOverride(speed);
                stage->moveTo(target, false);
                ++resent;
                clock.restart();
            }
        }
    }
    if (waitFlags & 2) {
        // Arrival needs both signs: the stage is ready and stands within tolerance of the target
        // it holds itself. There is no time limit, so a long move is not cut off; Stop ends the
        // wait.
        while (!(stage->isReady() && std::abs(stage->position() - stage->targetPosition()) <= tolerance) &&
               !m_stopRequested) {
            updateMoveProgress(bar);
            pumpBriefly();
        }
        resetProgressBar(bar);
        if (m_stopRequested)
            return stopped();
    }
    return 0;
}

// ---- frame rate and square pixels

int VexaQualityWidget::measureFrameRate(double &fps, int durationMs, QProgressBar *bar)
{
    BackendScope scope(*this);
    if (bar) {
        bar->setFormat(tr("Measuring framerate"));
        bar->setTextVisible(true);
        bar->setRange(0, durationMs);
        bar->setValue(0);
    }
    if (const int r = startCamera(false, nullptr))
        return r;
    QElapsedTimer clock;
    clock.start();
    int frames = 0, result = 0;
    while (clock.elapsed() < durationMs && m_cameraStarted) {
        if (m_stopRequested)
            break;
        result = captureFrame();
        if (result != 0)
            break;
        ++frames;
        // Events are served once per hundred frames so that handling them takes little of the
        // measured time. Stop is therefore noticed at these points.
        if (frames % 100 == 0) {
            if (bar)
                bar->setValue(int(clock.elapsed()));
            pump();
        }
    }
    // Read before the camera is stopped, so that its shutdown does not lower the rate: 750 frames
    // in 3000 ms are 250 FPS. At least 1 ms keeps the division valid.
    const qint64 elapsed = std::max<qint64>(clock.elapsed(), 1);
    if (m_cameraStarted)
        stopCamera();
    if (bar) {
        bar->setFormat(tr("Done"));
        bar->setValue(bar->maximum());
    }
    reportDroppedFrames();
    if (m_stopRequested)
        return stopped();
    fps = double(frames) / double(elapsed) * 1000.0;
    emit displayMessage(QStringLiteral("Captured %1 frames in %2 ms, %3 FPS")
                            .arg(frames)
                            .arg(elapsed)
                            .arg(QString::number(fps, 'g', QLocale::FloatingPointShortest)));
    return result;
}

int VexaQualityWidget::scanPattern(int start, int end, int speed, vx::Array &cube, int displayInterval, int band,
                                   QProgressBar *bar)
{
    BackendScope scope(*this);
    if (!stageConnected())
        return fail(-1, QStringLiteral("No stage connected"));
    VexaAcquisition *a = m_acquisition;
    VexaQualityStage *stage = m_stage;
    if (const int r = moveStage(start, stage->maximumSpeed(), 3, bar))
        return r;
    resetView();
    if (const int r = startCamera(true, bar))
        return r;
    const int p0 = stage->position();
    const int tolerance = stage->positionTolerance();
    if (bar)
        bar->setFormat(tr("Scanning"));
    QElapsedTimer clock;
    clock.start();
    bool commanded = false, scanning = false;
    std::vector<float> collected;
    int64_t frames = 0, bands = 0, width = 0, lines = 0;
    int result = 0;
    while (m_cameraStarted && !m_stopRequested) {
        result = captureFrame();
        if (result != 0)
            break;
        // Frames are read for 100 ms before the move is commanded. A second later the stage is
        // checked: still ready at its starting place means the command is repeated, anything else
        // counts as scanning. The move is sent without waiting, because a wait would leave frames
        // unread.
        if (!scanning && clock.elapsed() >= (commanded ? 1000 : 100)) {
            if (stage->isReady() && std::abs(stage->position() - p0) <= tolerance) {
                moveStage(end, speed > 0 ? speed : stage->selectedSpeed(), 0, bar);
                if (bar)
                    bar->setFormat(tr("Scanning: %p%"));
                clock.restart();
                commanded = true;
            } else {
                scanning = true;
            }
        }
        if (scanning)
            updateMoveProgress(bar);
        const vx::Array frame = frameToArray();
        showFrame(frame, displayInterval);
        if (!frame.isEmpty()) {
            bands = band >= 0 ? 1 : frame.dims(0);
            width = frame.dims(1);
            lines = frame.dims(2);
            const std::vector<float> part =
                band >= 0 ? bandOf(frame, std::min<int64_t>(band, frame.dims(0) - 1)) : frame.host<float>();
            // The line dimension is the slowest, so appending whole frames in order already gives
            // the layout of the cube. The frame count is not known in advance, so the array is
            // built after the loop.
            collected.insert(collected.end(), part.begin(), part.end());
            ++frames;
        }
        if (scanning && stage->isReady()) {
            // The stage has arrived, but a queue that is being drained still holds frames of the
            // scan. Reading goes on until the index reaches the capture target.
            if (queueDraining(a) && m_lastFrameIndex != a->captureTarget)
                continue;
            a->frameCounter = int(m_lastFrameIndex);
            {
                // The acquisition's signals are held back during this call, so that the stop
                // inside a measurement does not set off the handlers of an ordinary stop.
                const QSignalBlocker blocker(a);
                a->stopAcquisition();
            }
            // Stopping may itself begin the draining. The camera then still counts as started, and
            // the loop reads on until the check above lets it through.
            if (queueDraining(a)) {
                const int left = a->captureTarget - a->frameCounter;
                emit displayMessage(QStringLiteral("<font color=\"orange\">%1 frame%2 still in the queue</font>")
                                        .arg(left)
                                        .arg(left == 1 ? QStringLiteral(" was") : QStringLiteral("s were")));
                continue;
            }
            m_cameraStarted = false;
            break;
        }
    }
    stage->stop();
    // True after a stop or a capture error. A scan that ended normally has already stopped the
    // acquisition and cleared the flag.
    if (m_cameraStarted)
        stopCamera();
    reportDroppedFrames();
    if (m_stopRequested)
        return stopped();
    cube = frames > 0 ? vx::Array({bands, width, lines * frames}, collected.data()) : vx::Array();
    return result;
}

int VexaQualityWidget::runSpeed(SpeedResult &result, int first, int second, QProgressBar *bar)
{
    BackendScope scope(*this);
    if (!stageConnected())
        return fail(-1, QStringLiteral("No stage connected"));
    // The scan begins at the nearer end to save a move: from 900, with ends at 0 and 1000, it
    // starts at 1000. Direction does not matter, as a mirrored circle has the same width and
    // height.
    const int position = m_stage->position();
    const bool fromFirst = std::abs(position - first) <= std::abs(position - second);
    vx::Array cube;
    if (const int r = scanPattern(fromFirst ? first : second, fromFirst ? second : first, 0, cube, 25,
                                  m_acquisition->bands / 2, bar))
        return r;
    double fps = 0;
    if (const int r = measureFrameRate(fps, 3000, bar))
        return r;
    if (bar) {
        bar->setFormat(tr("Calculating"));
        // Equal minimum and maximum, both 0 after measureFrameRate, make a Qt progress bar show a
        // busy indicator. findCircle sets a real range once it knows the number of regions.
        bar->setMaximum(bar->minimum());
        pump();
    }
    double aspect = -1;
    if (const int r = findCircle(cube, &aspect, bar))
        return r;
    result.aspect = aspect;
    // A circle 100 pixels wide and 80 frames high has aspect 1.25. Either 1.25 times the frame
    // rate or the stage speed divided by 1.25 makes it round, so 200 FPS gives 250 and speed 1000
    // gives 800. The scan ran at the selected speed, which is why that is the one divided.
    result.frameRate = double(std::llround(aspect * fps));
    result.stageSpeed = int(std::lround(m_stage->selectedSpeed() / aspect));
    if (bar) {
        bar->setFormat(tr("Done"));
        bar->setValue(bar->maximum());
    }
    return 0;
}

// The scanned band as an image of frames x pixels; the most ellipse-like dark region gives the aspect.
int VexaQualityWidget::findCircle(const vx::Array &band, double *aspect, QProgressBar *bar)
{
    if (band.isEmpty())
        return fail(-1, QStringLiteral("Failed to detect a circle"));
    const int columns = int(band.dims(1)), rows = int(band.dims(2));
    std::vector<float> samples = band.host<float>();
    // The matrix refers to the samples without copying them, so the vector must live as long as
    // the image. Width is the fastest dimension of the single band, which matches the row order
    // here.
    const cv::Mat image(rows, columns, CV_32F, samples.data());
    cv::Mat blurred;
    cv::blur(image, blurred, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    // Positive where a pixel is darker than its 9 x 9 surroundings, so slow changes in lighting
    // cancel out. The mask below keeps what exceeds the mean by one standard deviation: with mean
    // 10 and deviation 4, values above 14.
    cv::Mat high = blurred - image;
    double low = 0;
    cv::minMaxLoc(high, &low);
    high -= low;
    cv::Scalar mean, deviation;
    cv::meanStdDev(high, mean, deviation);
    const cv::Mat mask = high > (deviation[0] + mean[0]);
    cv::Mat labels, stats, centroids;
    // Label 0 is the background, so it is taken off the count and the regions run from 1 to
    // regions.
    const int regions = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S) - 1;
    if (bar) {
        bar->setRange(0, std::max(regions, 0));
        bar->setValue(0);
    }
    const int every = std::max(1, int(std::floor(std::sqrt(double(regions)))));
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3));
    double best = 1e9;
    *aspect = -1;
    for (int k = 1; k <= regions && !m_stopRequested; ++k) {
        if (k % every == 0 && bar) {
            bar->setValue(k);
            pump();
        }
        const int w = stats.at<int>(k, cv::CC_STAT_WIDTH), h = stats.at<int>(k, cv::CC_STAT_HEIGHT);
        const int s = std::min(w, h);
        if (s == 1)
            continue;
        // The region alone with room around it, so that the closing never meets the image's edge.
        const int margin = s + 2;
        const cv::Rect box(stats.at<int>(k, cv::CC_STAT_LEFT), stats.at<int>(k, cv::CC_STAT_TOP), w, h);
        cv::Mat region = cv::Mat::zeros(h + 2 * margin, w + 2 * margin, CV_8U);
        // Other regions can reach into the same box; comparing with k keeps them out of this one's
        // shape.
        cv::Mat(labels(box) == k).copyTo(region(cv::Rect(margin, margin, w, h)));
        const cv::Mat square = cv::Mat::ones(s, s, CV_8U);
        cv::Mat closed, inner;
        // Dilating and then eroding closes the shape. A hole inside the region cannot hold a
        // square as large as the region's shorter side, so a circle drawn as an outline is filled
        // and measured as a disc.
        cv::dilate(region, closed, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::erode(closed, closed, square, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        // Eroding by the cross takes off the outermost pixels, and their number serves as the
        // perimeter.
        cv::erode(closed, inner, cross, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
        const double area = cv::countNonZero(closed);
        const double perimeter = cv::countNonZero(closed - inner);
        // Drops regions too small or too thin to judge: a full square of side 20 has area 400 and
        // perimeter 76 and fails, one of side 100 with 10000 and 396 passes.
        if (!(area > 0 && perimeter > 0 && area > 8 * perimeter))
            continue;

        // An ellipse drawn in the same box is the reference, so that both shapes are counted in
        // pixels and share the coarseness of the grid. Without antialiasing each pixel has one of
        // three exact colours.
        QImage ellipse(w, h, QImage::Format_RGB32);
        const QRgb background = qRgb(0, 0, 0), fill = qRgb(255, 0, 0), outline = qRgb(0, 0, 255);
        ellipse.fill(background);
        {
            QPainter painter(&ellipse);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(QPen(QColor(outline), 1));
            painter.setBrush(QColor(fill));
            // The outline of a one-pixel pen reaches one pixel beyond the given size, so w - 1 and
            // h - 1 fill the box exactly.
            painter.drawEllipse(0, 0, w - 1, h - 1);
        }
        double ellipseArea = 0, ellipsePerimeter = 0;
        for (int y = 0; y < h; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(ellipse.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb c = line[x] | 0xFF000000u;
                if (c == (outline | 0xFF000000u)) {
                    // Outline pixels count for the area too, just as the region's edge pixels are
                    // part of its area.
                    ++ellipsePerimeter;
                    ++ellipseArea;
                } else if (c == (fill | 0xFF000000u)) {
                    ++ellipseArea;
                }
            }
        }
        const double boxArea = double(w) * h;
        const double regionRoundness = 4 * M_PI * area / (perimeter * perimeter);
        const double ellipseRoundness =
            ellipsePerimeter > 0 ? 4 * M_PI * ellipseArea / (ellipsePerimeter * ellipsePerimeter) : 0;
        // Combines two differences from the reference: how much of the box is filled, and the
        // roundness 4 pi A / P². A true ellipse comes near 0, while a full rectangle is off by
        // about 0.27 in the first term alone. The smallest distance wins, and of equal ones the
        // first.
        const double distance = std::sqrt(std::pow(boxArea / ellipseArea - boxArea / area, 2) +
                                          std::pow(ellipseRoundness - regionRoundness, 2));
        if (distance < best) {
            best = distance;
            *aspect = double(w) / h;
        }
        qCInfo(vexaQualityTrace).noquote()
            << "quality: speed" << k << w << h << area << perimeter << regionRoundness << distance;
    }
    if (*aspect < 0)
        return fail(-1, QStringLiteral("Failed to detect a circle"));
    return 0;
}
