// The benchmark sweep: up to three passes (raw, resampled, model) over the band counts, each step setting the
// camera's ROI and resampling and timing a fixed number of frames, pulled by the panel or through the window's
// acquisition loop.
#include "tools/VexaBenchmarkWidget.h"

#include "compute/VexaArray.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "project/VexaProject.h"
#include "tools/VexaBenchmarkPlots.h"
#include "ui_VexaBenchmarkWidget.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

enum BenchmarkPass { RawPass = 0, ResampledPass = 1, ModelPass = 2 };

} // namespace

// Lends a pointer into the classifiers of the current or last sweep. Null means an index outside
// the list or a model step whose search gave no classifier. start() clears the list, so the
// pointer must not be kept into the next sweep.
VexaClassifier *VexaBenchmarkWidget::modelClassifier(int index) const
{
    return index >= 0 && index < int(m_classifiers.size()) ? m_classifiers[size_t(index)].get() : nullptr;
}

// The model box counts only when the images need resampling, so start() has to set
// m_modelUsesResampled before it calls buildBandLists().
bool VexaBenchmarkWidget::resamplingWanted() const
{
    return ui->resampleCheck->isChecked() || (ui->modelCheck->isChecked() && m_modelUsesResampled);
}

// Turns the comma-separated sizes into one band count per step. In resampled mode, or with
// resampling wanted, an entry yields a raw count and its resampled partner, otherwise just the raw
// one. Entries that do not parse, do not convert or repeat a count are reported and skipped, so
// the call fails only when no raw count is left or the ROI width does not parse.
bool VexaBenchmarkWidget::buildBandLists(bool resampledSizes, QVector<int> *raw, QVector<int> *resampled, int *roiWidth)
{
    if (ui->roiSizesEdit->text().trimmed().isEmpty())
        ui->roiSizesEdit->setText(QStringLiteral("20, 100, 200, max"));
    const bool resampling = resamplingWanted();
    // The last field is the number of points on the resampling grid, both ends counted: 400 to
    // 1000 in steps of 5 gives 600 / 5 + 1 = 121.
    const BandRange grid =
        resampling
            ? BandRange{2, 1, (ui->resampleStop->value() - ui->resampleStart->value()) / ui->resampleStep->value() + 1}
            : BandRange{0, 0, 0};
    const QString duplicateRaw = QStringLiteral("Ignored duplicate raw ROI value: %1 (\"%2\")");
    const QString duplicateResampled = QStringLiteral("Ignored duplicate resampled ROI value: %1 (\"%2\")");
    for (const QString &part : ui->roiSizesEdit->text().split(QLatin1Char(','))) {
        const QString item = part.trimmed().toLower();
        int value = 0, start = 0;
        QString message;
        if (parseRoiSizes(item, &value, resampledSizes ? grid : m_rawRange, &message) != 0) {
            m_lastMessage = QStringLiteral("-1: ") + message;
            emit displayMessage(m_lastMessage);
            continue;
        }
        if (resampledSizes) {
            // Both lists are indexed by step, so a repeat in either one drops the entry from both.
            // Two different resampled sizes may convert to the same raw count, hence the second
            // check after the conversion.
            if (resampled->contains(value)) {
                emit displayMessage(duplicateResampled.arg(value).arg(item));
                continue;
            }
            int r = 0;
            if (resampledToRaw(value, &start, &r) != 0) {
                emit displayMessage(m_lastMessage);
                continue;
            }
            if (raw->contains(r)) {
                emit displayMessage(duplicateRaw.arg(r).arg(item));
                continue;
            }
            *raw << r;
            *resampled << value;
        } else {
            if (raw->contains(value)) {
                emit displayMessage(duplicateRaw.arg(value).arg(item));
                continue;
            }
            if (resampling) {
                int s = 0;
                if (rawToResampled(value, &start, &s) != 0) {
                    emit displayMessage(m_lastMessage);
                    continue;
                }
                if (resampled->contains(s)) {
                    emit displayMessage(duplicateResampled.arg(s).arg(item));
                    continue;
                }
                *resampled << s;
            }
            *raw << value;
        }
        // The first accepted entry fixes the ROI start for the raw and resampled steps. A later
        // entry with another start is kept and merely reported.
        if (m_commonRoiStart == -1)
            m_commonRoiStart = start;
        else if (start != m_commonRoiStart)
            emit displayMessage(QStringLiteral("%1 != %2").arg(start).arg(m_commonRoiStart));
    }
    if (raw->isEmpty()) {
        emit displayError(QStringLiteral("No valid ROI bands defined"));
        return false;
    }
    // Each list is sorted on its own. Index i still means the same entry in both only while a
    // larger raw count converts to a larger resampled one.
    std::sort(raw->begin(), raw->end());
    std::sort(resampled->begin(), resampled->end());
    QString message;
    if (parseRoiSizes(ui->roiWidthEdit->text().trimmed().toLower(), roiWidth, m_spatialRange, &message) != 0) {
        m_lastMessage = QStringLiteral("-1: ") + message;
        emit displayMessage(m_lastMessage);
        return false;
    }
    return true;
}

void VexaBenchmarkWidget::start()
{
    if (!m_camera)
        return;
    // The start button is also the stop button, and the second click arrives while the first call
    // is still on the stack. It therefore just raises the flag that the loops test; in loop mode
    // the window's acquisition has to be ended as well.
    if (m_running) {
        m_stopRequested = true;
        if (!m_noUpdates)
            emit stopAcquisition();
        return;
    }
    if (m_camera->isAcquiring()) {
        const bool kept = m_camera->setDiscardQueue(true);
        emit stopAcquisition();
        m_camera->setDiscardQueue(kept);
    }
    emit startingBenchmark();
    if (!m_cameraDataReady)
        initializeCameraData();
    if (!m_cameraDataReady)
        return;

    saveSettings();
    for (BenchmarkSeriesData &series : m_results.series)
        series.bandCounts.clear();
    const bool resampledSizes = !ui->roiSizesType->currentText().contains(QLatin1String("Raw"));
    // -1 means that no entry has set the start yet; runStep() reads it as 0.
    m_commonRoiStart = -1;
    m_modelUsesResampled = imagesNeedResampling();
    m_rawList.clear();
    m_resampledList.clear();
    if (m_camera->supportsRoi()) {
        if (!buildBandLists(resampledSizes, &m_rawList, &m_resampledList, &m_roiWidth))
            return;
    } else {
        m_rawList << m_camera->bandCount();
        m_roiWidth = m_camera->sampleCount();
    }
    m_results.series[VexaBenchmarkResults::Raw].bandCounts = QVector<int32_t>(m_rawList.begin(), m_rawList.end());
    m_results.series[VexaBenchmarkResults::Resampled].bandCounts =
        QVector<int32_t>(m_resampledList.begin(), m_resampledList.end());
    // The model pass starts from the counts of the frames it works on; runStep() corrects an entry
    // once the model for that step is known.
    m_results.series[VexaBenchmarkResults::Model].bandCounts =
        m_results.series[m_modelUsesResampled ? VexaBenchmarkResults::Resampled : VexaBenchmarkResults::Raw].bandCounts;
    m_results.supportsRoi = m_camera->supportsRoi();
    m_results.supportsResampling = m_camera->supportsResampling();
    m_results.modelUsesResampled = m_modelUsesResampled;
    // The x axis uses the sizes in the unit the user typed, raw or resampled; its length is also
    // the number of steps in each pass.
    QVector<double> x;
    if (!m_camera->supportsRoi())
        x << double(m_camera->bandCount());
    else
        for (int v : resampledSizes ? m_resampledList : m_rawList)
            x << double(v);

    const int frames = ui->frameCountSpinBox->value(), updates = ui->updateFrequencySpinBox->value();
    // An update frequency of 0 selects pullFrames(). Other values go through the window's loop,
    // and only then are its start, stop and drop notices needed.
    m_noUpdates = updates == 0;
    if (!m_noUpdates)
        m_loopConnections = m_camera->connectLoop(
            this, [this] { acquisitionStarted(); }, [this] { acquisitionStopped(); },
            [this](int n) {
                if (n > 0)
                    m_dropped += n;
            });
    QVector<int> passes;
    if (ui->rawCheck->isEnabled() && ui->rawCheck->isChecked())
        passes << RawPass;
    if (ui->resampleCheck->isEnabled() && ui->resampleCheck->isChecked())
        passes << ResampledPass;
    if (ui->modelCheck->isEnabled() && ui->modelCheck->isChecked())
        passes << ModelPass;
    ui->progressBar->setValue(0);
    ui->progressBar->setFormat(QString());
    ui->startButton->setText(QStringLiteral("Stop"));
    updateControls();

    m_classifiers.clear();
    updateTitle();
    const QString updateText =
        updates < 1
            ? QStringLiteral("no updates")
            : QStringLiteral("update each %1 frame%2").arg(updates).arg(updates == 1 ? QString() : QStringLiteral("s"));
    m_subtitle->setText(QStringLiteral("%1 frames, %2, %3 samples").arg(frames).arg(updateText).arg(m_roiWidth));
    // The percentage is turned into a number of frames: 5 % of 200 frames is 10.
    beginResults(x, m_camera->exposure(), qRound(ui->droppedPercentage->value() / 100.0 * frames));
    // One tick for each step of each pass. At least 1, because a QProgressBar with minimum and
    // maximum both 0 shows a busy indicator.
    ui->progressBar->setMaximum(std::max(1, int(passes.size() * x.size())));
    // Must come before the first step changes ROI or resampling. A return added between here and
    // restoreCameraState() would leave the camera with the settings of the last step.
    saveCameraState();
    m_running = true;
    // The setup controls stay locked while the sweep runs; the start button becomes its stop.
    updateControls();
    emit updateWindowActions();
    QCoreApplication::processEvents();
    m_stopRequested = false;

    for (int pass : passes) {
        if (m_stopRequested)
            break;
        runPass(pass);
    }

    // From here on an acquisition belongs to the user again; with the connections still in place
    // its start and stop would be timed and added as a step.
    for (const QMetaObject::Connection &c : m_loopConnections)
        disconnect(c);
    m_loopConnections.clear();
    dumpData();
    ui->progressBar->setValue(m_stopRequested ? 0 : ui->progressBar->maximum());
    ui->progressBar->setFormat(m_stopRequested ? QString() : QStringLiteral("Done"));
    ui->startButton->setText(QStringLiteral("Start"));
    updateControls();
    restoreCameraState();
    m_camera->refreshCorrection();
    // Lowered only after the camera has its settings back, so a click handled before this point
    // counts as a stop and cannot begin a second sweep.
    m_running = false;
    updateControls();
    emit updateWindowActions();
}

// Chooses the series that receives the points and walks through the steps. A stop request ends the
// whole sweep, while m_passEnded, raised by runStep(), ends just this pass and is lowered here for
// the next one.
void VexaBenchmarkWidget::runPass(int pass)
{
    const int steps = int(m_results.xValues.size());
    QString message;
    if (pass == RawPass) {
        setCurrentSeries(VexaBenchmarkResults::Raw);
        message = QStringLiteral("Benchmarking raw calibrated frame");
        m_progressFormat = QStringLiteral("Raw %1/%2");
    } else if (pass == ResampledPass) {
        setCurrentSeries(VexaBenchmarkResults::Resampled);
        message = QStringLiteral("Benchmarking resampled frame");
        m_progressFormat = QStringLiteral("Resampled %1/%2");
    } else {
        setCurrentSeries(VexaBenchmarkResults::Model);
        message = m_modelUsesResampled ? QStringLiteral("Benchmarking resampled frame with model")
                                       : QStringLiteral("Benchmarking raw frame with model");
        m_progressFormat = m_modelUsesResampled ? QStringLiteral("Resampled with model %1/%2")
                                                : QStringLiteral("Raw with model %1/%2");
    }
    emit displayMessage(message);
    ui->progressBar->setFormat(m_progressFormat.arg(0).arg(steps));
    QCoreApplication::processEvents();
    m_passEnded = false;
    for (int i = 0; i < steps && !m_stopRequested && !m_passEnded; ++i)
        runStep(pass, i);
}

// Sets up and times one step in a fixed order: model, ROI, resampling, capture. The model comes
// first because it decides the ROI, and the range of a resampled step is worked out from the ROI's
// start and band count. A failing step leaves an invalid point in its place on the curve; a model
// search result of -2 ends the pass without one.
void VexaBenchmarkWidget::runStep(int pass, int index)
{
    m_dropped = 0;
    int roiStart = std::max(m_commonRoiStart, 0);
    int rawCount = m_rawList.value(index, m_camera->bandCount());
    VexaClassifier *stepClassifier = nullptr;
    const auto failStep = [this](const QString &message) {
        emit displayError(message);
        addInvalidPoint();
    };
    BenchmarkSeriesData &modelSeries = m_results.series[VexaBenchmarkResults::Model];

    if (pass == ModelPass) {
        BenchmarkModelRecord record;
        std::unique_ptr<VexaClassifier> classifier;
        const int result = findModels(rawCount, &record, &classifier);
        // Record and classifier are stored before the result is looked at, even a null classifier,
        // so that the two lists grow together.
        m_results.models << record;
        m_classifiers.push_back(std::move(classifier));
        if (result == -2) {
            m_passEnded = true;
            return;
        }
        if (result != 0) {
            // A model step feeds two curves, the classifier error and the frame time, so a failure
            // must mark both.
            addClassifierInvalidPoint();
            failStep(QStringLiteral("Failed to find model for %1 bands: %2").arg(rawCount).arg(m_lastMessage));
            return;
        }
        if (!m_classifiers.back()) {
            addClassifierInvalidPoint();
            failStep(QStringLiteral("No classifier defined"));
            return;
        }
        rawCount = record.rawBandCount;
        roiStart = record.roiStart;
        stepClassifier = m_classifiers.back().get();
        // The expected count is corrected to follow the model. If the list says 100 and the model
        // has 98, the entry becomes 98, and the check against the camera further down passes when
        // it delivers 98 bands.
        const int expected = m_modelUsesResampled ? record.modelBandCount : rawCount;
        if (index < modelSeries.bandCounts.size() && expected != modelSeries.bandCounts[index]) {
            emit displayError(
                QStringLiteral("Model band count (%1 bands) does not match expected band count (%2 bands)")
                    .arg(expected)
                    .arg(modelSeries.bandCounts[index]));
            modelSeries.bandCounts[index] = expected;
        }
        addClassifierDataPoint(record.error);
    }

    if (m_camera->supportsRoi()) {
        emit displayMessage(QStringLiteral("Using a ROI of %1 bands").arg(rawCount));
        if (m_camera->setRoi(0, roiStart, m_roiWidth, rawCount) != 0)
            return failStep(QStringLiteral("Failed to set ROI: %1").arg(m_camera->lastMessage()));
        emit displayMessage(QStringLiteral("Geometry after ROI: %1 bands, %2 samples")
                                .arg(m_camera->bandCount())
                                .arg(m_camera->sampleCount()));
    }

    if (pass == ResampledPass || (pass == ModelPass && m_modelUsesResampled)) {
        double start = 0, stop = 0;
        if (pass == ResampledPass) {
            // -1 stands for no wanted count, as on a camera without ROI support, where the
            // resampled list is empty.
            if (resamplingRange(roiStart, rawCount, &start, &stop, m_resampledList.value(index, -1)) != 0)
                return failStep(QStringLiteral("Failed to find resampling values: %1").arg(m_lastMessage));
        } else {
            start = m_results.models.last().resamplingStart;
            stop = m_results.models.last().resamplingStop;
        }
        const double step = ui->resampleStep->value();
        emit displayMessage(
            QStringLiteral("Resampling from %1 to %2, step %3")
                .arg(QString::number(start, 'g', 6), QString::number(stop, 'g', 6), QString::number(step, 'g', 6)));
        if (m_camera->setResampling(true, start, step, stop, 0) != 0)
            return failStep(QStringLiteral("Failed to enable resampling (%1, %2, %3): %4")
                                .arg(start)
                                .arg(step)
                                .arg(stop)
                                .arg(m_camera->lastMessage()));
        emit displayMessage(QStringLiteral("Geometry after resampling: %1 bands, %2 samples")
                                .arg(m_camera->bandCount())
                                .arg(m_camera->sampleCount()));
    } else if (m_camera->supportsResampling() && m_camera->setResampling(false, 0, 0, 0, 0) != 0) {
        // Raw frames need resampling switched off explicitly, since a resampled pass or the user
        // may have left it on. A camera without resampling skips the call and does not fail the
        // step.
        return failStep(QStringLiteral("Failed to disable resampling: %1").arg(m_camera->lastMessage()));
    }

    const BenchmarkSeriesData &series = m_results.series[m_current];
    if (index < series.bandCounts.size() && series.bandCounts[index] != m_camera->bandCount())
        emit displayError(QStringLiteral("Actual band count (%1 bands) does not match expected band count (%2 bands)")
                              .arg(m_camera->bandCount())
                              .arg(series.bandCounts[index]));
    // The band count may have changed, so the display band moves to the middle, for example band
    // 50 of 100; the old one could lie beyond the last band.
    m_camera->setDisplayBand(m_camera->bandCount() / 2);
    QCoreApplication::processEvents();
    if (m_noUpdates)
        pullFrames(pass, stepClassifier);
    else
        loopFrames(pass, stepClassifier);
}

// Times a step without the window. Sizes, model and memory are settled before startFrames(), so
// those failures return with an invalid point and nothing to stop. Once started, the normal and
// the exception path both call stopFrames(). The valid point is added by acquisitionStopped(), at
// the end of timeFrames().
void VexaBenchmarkWidget::pullFrames(int pass, VexaClassifier *classifier)
{
    // The CPU again however the step ends.
    vx::DeviceScope device(m_camera->computeDevice());
    const int bands = m_camera->bandCount(), layout = m_camera->frameLayout();
    if (pass == ModelPass && classifier && classifier->inputBandCount != bands) {
        emit displayError(
            QStringLiteral("Wrong number of bands, expected %1, got %2").arg(classifier->inputBandCount).arg(bands));
        addInvalidPoint();
        return;
    }
    const int64_t size = m_camera->frameSize();
    // The upper limit is needed because the QByteArray is given its size as an int.
    if (size <= 0 || size > int64_t(std::numeric_limits<int>::max())) {
        emit displayError(QStringLiteral("Failed to start acquisition: %1").arg(m_camera->frameError()));
        addInvalidPoint();
        return;
    }
    // The buffer is kept between steps while the frame size stays the same. It needs no clearing,
    // as a frame is read only after nextFrame() has succeeded.
    if (m_frameBuffer.size() != size)
        m_frameBuffer = QByteArray(int(size), Qt::Uninitialized);
    // The model input and the decisions are sized once per step: nothing is allocated per frame.
    const int P = m_roiWidth;
    // timeFrames() reads P x B bytes from the frame, so the product has to fit the buffer: 1000
    // samples by 200 bands needs 200000 bytes. It is taken in 64 bits to avoid overflowing an int.
    const bool classify = classifier && layout == 2 && int64_t(P) * bands <= size;
    vx::Array weights, input;
    std::vector<uint8_t> decisions;
    if (classifier) {
        try {
            const int C = std::max(1, int(classifier->classNames.size()));
            // One weight per class in a 1 x C row: the ROC's current ones if it has them, else 1
            // for each class. C is at least 1, so the row is not empty.
            const float *current = classifier->roc ? classifier->roc->currentWeights() : nullptr;
            weights = current ? vx::Array(vx::Dims(1, C), current) : vx::constant(1.0, vx::Dims(1, C));
            classifier->cloneToBackend();
            classifier->framePixelCount = P;
            classifier->prepareFrameTiles();
            decisions.assign(size_t(std::max(P, 1)), 0);
            if (classify)
                input = vx::Array(vx::Dims(P, bands), vx::DType::f32);
        } catch (const std::exception &e) {
            emit displayError(QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what())));
            addInvalidPoint();
            return;
        }
    }
    if (m_camera->startFrames() != 0) {
        emit displayError(QStringLiteral("Failed to start acquisition: %1").arg(m_camera->frameError()));
        addInvalidPoint();
        return;
    }
    try {
        timeFrames(classify ? classifier : nullptr, input, weights, decisions.data());
    } catch (const std::exception &e) {
        // A model that cannot run on these frames fails the step, not the sweep.
        m_stepTimer.reset();
        m_camera->stopFrames();
        emit displayError(QStringLiteral("Compute error: %1").arg(QString::fromLocal8Bit(e.what())));
        addInvalidPoint();
        return;
    }
    if (m_camera->stopFrames() != 0)
        emit displayError(QStringLiteral("Failed to stop acquisition: %1").arg(m_camera->frameError()));
}

// Pulls the frames between acquisitionStarted() and acquisitionStopped(), which loop mode gets as
// notices from the camera, so both modes build their point in the same place. A null classifier
// means that no model is run.
void VexaBenchmarkWidget::timeFrames(VexaClassifier *classifier, vx::Array &input, const vx::Array &weights,
                                     uint8_t *decisions)
{
    const int P = m_roiWidth;
    const int64_t values = classifier ? input.dims().elements() : 0;
    acquisitionStarted();
    const int frames = ui->frameCountSpinBox->value();
    const bool checkIndex = m_camera->checksFrameIndex();
    int64_t last = -1;
    const auto *bytes = reinterpret_cast<const uint8_t *>(m_frameBuffer.constData());
    // Frames are pulled without serving events, so nothing but the camera and the model is timed; a stop is seen
    // between steps.
    for (int n = 1; n <= frames; ++n) {
        // The rest, this frame included, counts as dropped. A stop seen at the first of 100 frames
        // gives 100 - 1 + 1 = 100, which acquisitionStopped() takes as nothing measured and leaves
        // without a point.
        if (m_stopRequested) {
            m_dropped = frames - n + 1;
            break;
        }
        uint64_t index = 0;
        if (m_camera->nextFrame(m_frameBuffer.data(), &index, 10000) != 0) {
            ++m_dropped;
            continue;
        }
        // A jump in the index counts the frames between: after 7 comes 10, so 10 - 7 - 1 = 2 were
        // missed. The first good frame has no predecessor and is not checked.
        if (checkIndex && last != -1 && int64_t(index) > last + 1)
            m_dropped += int(int64_t(index) - last - 1);
        last = int64_t(index);
        if (classifier) {
            // The frame's first P x B bytes as 8-bit samples: the step times the model, its decisions are not kept.
            float *X = input.data<float>();
            for (int64_t i = 0; i < values; ++i)
                X[i] = float(bytes[i]);
            classifier->classifyFrame(input, weights, decisions, P);
            vx::deviceGC();
        }
    }
    // Called before pullFrames() stops the camera, so the stop is not part of the time.
    acquisitionStopped();
}

// Lends the step's classifier to the project while the window's loop runs and gives the project
// its own back afterwards. On the raw and resampled passes the loan is null, so the project has no
// classifier during them.
void VexaBenchmarkWidget::loopFrames(int pass, VexaClassifier *classifier)
{
    VexaClassifier *projectClassifier = m_project ? m_project->classifier : nullptr;
    if (m_project) {
        m_project->classifier = classifier;
        if (m_project->classifier)
            m_project->updateClassifierColors();
    }
    m_camera->beginLoopStep(pass == ModelPass, ui->frameCountSpinBox->value(), ui->updateFrequencySpinBox->value());
    m_stepDone = false;
    const bool kept = m_camera->setDiscardQueue(true);
    // The window runs its acquisition loop and returns when it has stopped.
    emit startAcquisition();
    m_camera->setDiscardQueue(kept);
    m_camera->endLoopStep();
    if (m_project)
        m_project->classifier = projectClassifier;
    m_stepTimer.reset();
    // acquisitionStopped() raises m_stepDone. If the loop never got that far, for instance because
    // the acquisition did not start, the step still needs a point.
    if (!m_stepDone)
        addInvalidPoint();
}

// A live timer marks a step as being timed; acquisitionStopped() ignores a stop without one.
void VexaBenchmarkWidget::acquisitionStarted()
{
    m_stepTimer = std::make_unique<QElapsedTimer>();
    m_stepTimer->start();
}

void VexaBenchmarkWidget::acquisitionStopped()
{
    if (!m_stepTimer)
        return;
    // The clock is read first, so that stopping the loop and adding the point cost the step
    // nothing.
    const qint64 ns = m_stepTimer->nsecsElapsed();
    if (!m_noUpdates && m_camera->isAcquiring())
        emit stopAcquisition();
    m_stepDone = true;
    const int frames = ui->frameCountSpinBox->value();
    if (!(m_stopRequested && m_dropped == frames)) {
        // Milliseconds per requested frame, dropped ones included: 2e9 ns for 100 frames is 20 ms
        // each, shown as 50 FPS.
        const double frameTime = double(ns) / frames / 1e6;
        addDataPoint(frameTime, m_dropped);
        // arg() fills the lowest-numbered marker left, so the dropped count, %5 in the middle of
        // the text, is passed last.
        emit displayMessage(QStringLiteral("Captured %1 frames (%5 dropped) in %2 ms (%3 ms/frame, %4 FPS)")
                                .arg(frames)
                                .arg(double(ns) / 1e6, 0, 'f', 3)
                                .arg(frameTime, 0, 'f', 3)
                                .arg(1000.0 / frameTime, 0, 'f', 2)
                                .arg(m_dropped));
    }
    m_stepTimer.reset();
    // Lets a click on Stop through before runPass() tests the flag again.
    QCoreApplication::processEvents();
}
