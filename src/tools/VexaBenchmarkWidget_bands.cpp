// The benchmark's band counts: the ROI sizes the user lists, the conversions between the camera's raw bands and the
// resampled wavelength grid, and the search for the band window whose classifier errs least.
#include "tools/VexaBenchmarkWidget.h"

#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "ui_VexaBenchmarkWidget.h"

#include <QCoreApplication>

#include <cmath>

// Turns one entry of the ROI size list into a band count. The named ends of the range skip the
// checks at the bottom. Returns 0 with *count set, or -1 with *message set and *count untouched.
int VexaBenchmarkWidget::parseRoiSizes(const QString &item, int *count, const BandRange &range, QString *message)
{
    if (item == QLatin1String("min")) {
        *count = range.minimum == 0 ? range.increment : range.minimum;
        return 0;
    }
    if (item == QLatin1String("max") || item == QLatin1String("full")) {
        *count = range.maximum;
        return 0;
    }
    bool ok = false;
    int value = 0;
    if (item.endsWith(QLatin1Char('%'))) {
        const double p = item.chopped(1).toDouble(&ok);
        // Rounds the share to the nearest multiple of the increment: for a maximum of 224 and an
        // increment of 8, 33% is 73.92 bands or 9.24 increments, which gives 9 * 8 = 72.
        if (ok && range.increment > 0)
            value = range.increment * int(std::floor(range.maximum / 100.0 * p / range.increment + 0.5));
    } else {
        value = item.toInt(&ok, 10);
    }
    if (!ok) {
        *message = QStringLiteral("Failed to parse value \"%1\"").arg(item);
        return -1;
    }
    if (value < range.minimum || value > range.maximum) {
        *message = QStringLiteral("Band count %1 (\"%2\") is out of range, expected between %3 and %4")
                       .arg(value)
                       .arg(item)
                       .arg(range.minimum)
                       .arg(range.maximum);
        return -1;
    }
    if (range.increment < 1 || value % range.increment != 0) {
        *message = QStringLiteral("Band count %1 (\"%2\") is not in increment of %3")
                       .arg(value)
                       .arg(item)
                       .arg(range.increment);
        return -1;
    }
    *count = value;
    return 0;
}

// Stores the reason behind the code, as in "-1: No project available", and returns that code for
// the caller to pass on.
int VexaBenchmarkWidget::fail(const QString &reason)
{
    m_lastMessage = QStringLiteral("%1: %2").arg(-1).arg(reason);
    return -1;
}

// Finds the window start that lets rawCount bands cover the resampling start, then counts the grid
// points below the window's last wavelength. Relies on wavelengths that rise with the index.
int VexaBenchmarkWidget::rawToResampled(int rawCount, int *roiStart, int *resampledCount)
{
    const QVector<double> &w = m_rawWavelengths;
    if (w.isEmpty())
        return fail(QStringLiteral("No raw wavelengths available"));
    const int n = int(w.size());
    const double start = ui->resampleStart->value(), step = ui->resampleStep->value();
    const int increment = std::max(1, m_rawRange.increment), maximum = m_rawRange.maximum;
    int p = 0;
    // Steps by whole increments while the next position is still below the grid's start. Bands at
    // 390, 395, 400, 405 and 410 nm with increment 2 and start 401 give p = 2.
    while (p + increment < n && w[p + increment] < start && p + increment < maximum - rawCount)
        p += increment;
    // A window beyond the sensor ends at its last band.
    const int lastIndex = std::clamp(p + rawCount - 1, 0, n - 1);
    const double last = std::trunc(w[lastIndex]);
    int q = 0;
    // Points must lie strictly below last: from 400 at step 10, a last band at 431.7 nm is cut to
    // 431 and gives 4 points, one at 430.6 nm gives 3. The loop needs a positive step to end.
    while (last > q * step + start)
        ++q;
    *roiStart = p;
    *resampledCount = q;
    return 0;
}

// Finds the raw window, in whole increments, that reaches the last of resampledCount grid points.
// It does not exactly invert rawToResampled: with bands every 5 nm from 390, increment 4, start
// 400 and step 10, 4 points take 12 raw bands, up to 445 nm, and those 12 give 5 points.
int VexaBenchmarkWidget::resampledToRaw(int resampledCount, int *roiStart, int *rawCount)
{
    const QVector<double> &w = m_rawWavelengths;
    if (w.isEmpty())
        return fail(QStringLiteral("No raw wavelengths available"));
    const int n = int(w.size());
    const double start = ui->resampleStart->value(), step = ui->resampleStep->value();
    const int stop = ui->resampleStop->value();
    const double x = step * (resampledCount - 1) + start;
    if (x > stop)
        return fail(QStringLiteral("Calculated last wavelength (%1 nm) is more than stop (%2 nm)")
                        .arg(QString::number(x, 'g', 6))
                        .arg(stop));
    const int increment = std::max(1, m_rawRange.increment);
    int p = 0;
    while (p + increment < n && w[p + increment] < start)
        p += increment;
    int r = increment;
    // The index tests come before the read of w and keep it in bounds; at the sensor's end the
    // count reached so far stands.
    while (p + r - 1 < n - 1 && p + r + increment - 1 < n && w[p + r - 1] < x)
        r += increment;
    *roiStart = p;
    *rawCount = r;
    return 0;
}

// Snaps a raw window to the resampling grid. With expected at -1 the stop comes from the window's
// last band; otherwise expected is the wanted number of grid points, counted off from the start.
int VexaBenchmarkWidget::resamplingRange(int roiStart, int rawCount, double *start, double *stop, int expected)
{
    const QVector<double> &w = m_rawWavelengths;
    if (w.isEmpty())
        return fail(QStringLiteral("No raw wavelengths available"));
    const int n = int(w.size());
    auto at = [&](int i) { return w[std::clamp(i, 0, n - 1)]; };
    double first = at(roiStart), last = at(roiStart + rawCount - 1);
    // With falling wavelengths the window counts from the other end, so that first stays below
    // last: 100 bands, start 0 and count 10 read bands 99 and 90.
    if (n > 1 && w[0] > w[1]) {
        first = at(n - roiStart - 1);
        last = at(n - roiStart - rawCount);
    }
    const double gridStart = ui->resampleStart->value(), step = ui->resampleStep->value(),
                 gridStop = ui->resampleStop->value();
    // The grid of the start is anchored at the stop.
    double s = gridStop;
    // Stop 1000, step 10 and a first band at 423.4 nm bring s down to 430, the lowest grid point
    // inside the window.
    while (s - step >= first && s > gridStart)
        s -= step;
    if (expected == -1) {
        double t = gridStart;
        while (t + step <= last && t < gridStop)
            t += step;
        *start = s;
        *stop = t;
        return 0;
    }
    const double t = (expected - 1) * step + s;
    if (t > gridStop)
        return fail(QStringLiteral("Calculated last wavelength (%1 nm) is more than stop (%2 nm)")
                        .arg(QString::number(t, 'g', 6))
                        .arg(gridStop));
    *start = s;
    *stop = t;
    return 0;
}

// Trains one classifier on count consecutive bands. They index the project's data sets, so
// findModels converts a raw window first when the model works on resampled bands.
int VexaBenchmarkWidget::trainCandidate(int start, int count, std::unique_ptr<VexaClassifier> *classifier, float *error)
{
    std::vector<int> bands(size_t(std::max(count, 0)));
    for (int b = 0; b < count; ++b)
        bands[size_t(b)] = start + b;
    int samples = 0;
    std::unique_ptr<VexaDataSet> training(m_project->trainingDataSetWithCounts(count, bands.data(), &samples));
    if (!training)
        return fail(QStringLiteral("No training data available"));
    std::unique_ptr<VexaDataSet> test(m_project->testDataSetForBands(count, bands.data()));
    if (!test)
        return fail(QStringLiteral("No test data available"));
    if (!m_project->hasEnoughTrainingData())
        return fail(QStringLiteral("Cannot train classifier"));
    VexaClassifier::BenchmarkSettings settings;
    settings.backendDevice = m_project->backendDevice;
    settings.preprocessingEnabled = m_project->preprocessingEnabled;
    settings.derivative = m_project->preprocessingParam1;
    settings.windowSize = m_project->preprocessingParam2;
    settings.randomSeed = m_project->randomSeed;
    settings.trainingAlgorithm = m_project->trainingAlgorithm;
    settings.classifierNumber = m_project->classifierNumber;
    settings.displayMessage = [this](const QString &text) { emit displayMessage(text); };
    VexaClassifier *trained = nullptr;
    if (VexaClassifier::trainForBenchmark(settings, training.get(), test.get(), count, &trained, error) != 0) {
        // The project keeps the benchmark's failure as its last error, as its own trainings do.
        m_project->lastErrorCode = settings.errorCode;
        m_project->lastErrorMessage = settings.errorMessage;
        return fail(settings.errorMessage);
    }
    classifier->reset(trained);
    return 0;
}

// Tries a window of rawCount bands at the positions the model boxes allow and keeps the classifier
// with the smallest error. Returns 0, -1 with the reason in m_lastMessage, or -2 after a stop
// request. The tries move the camera's ROI, which is not put back here.
int VexaBenchmarkWidget::findModels(int rawCount, BenchmarkModelRecord *record,
                                    std::unique_ptr<VexaClassifier> *classifier)
{
    *record = BenchmarkModelRecord();
    classifier->reset();
    if (!m_project)
        return fail(QStringLiteral("No project available"));
    emit startProgress((ui->modelStop->value() - ui->modelStart->value()) / std::max(1, ui->modelStep->value()));
    emit updateProgress(QStringLiteral("Checking ROI"), 0);
    QCoreApplication::processEvents();

    struct Candidate {
        int start, count;
        double resamplingStart = 0, resamplingStop = 0;
    };
    QVector<Candidate> candidates;
    // The boxes count from 1 and the stop box lies one past the last band: start 1, stop 225, step
    // 50 and 100 bands try starts 0, 50 and 100.
    if (m_camera->supportsRoi()) {
        // The boxes are read again before every try: the user may narrow the search while it runs.
        for (int s = ui->modelStart->value() - 1; s + rawCount <= ui->modelStop->value() - 1;
             s += std::max(1, ui->modelStep->value())) {
            // A position the camera refuses is passed over without an error.
            if (m_camera->setRoi(0, s, m_roiWidth, rawCount) == 0)
                candidates.append({s, rawCount});
            emit updateProgress(QStringLiteral("Checking ROI"), s + 1);
            if (m_stopRequested) {
                emit endProgress();
                return -2;
            }
        }
    } else if (rawCount == m_rawRange.maximum) {
        candidates.append({0, rawCount});
    }
    emit endProgress();
    QCoreApplication::processEvents();
    if (candidates.isEmpty())
        return fail(QStringLiteral("No valid ROIs found"));

    emit startProgress(int(candidates.size()));
    emit updateProgress(QStringLiteral("Searching model"), 0);
    QCoreApplication::processEvents();
    float bestError = 1.0f;
    int best = -1;
    std::unique_ptr<VexaClassifier> bestClassifier;
    const auto giveUp = [&](int code) {
        bestClassifier.reset();
        emit endProgress();
        return code;
    };
    for (int k = 0; k < candidates.size(); ++k) {
        // s and c may become bands of the project's images below, while the candidate keeps its
        // raw bands for the record.
        Candidate &candidate = candidates[k];
        int s = candidate.start, c = candidate.count;
        if (m_modelUsesResampled) {
            if (m_project->images.isEmpty())
                return giveUp(fail(QStringLiteral("No images available in the project")));
            const BenchmarkSeriesData &model = m_results.series[VexaBenchmarkResults::Model];
            // The number of model times measured so far is the index of the current step; past the
            // planned counts this gives -1, and the stop then follows from the window.
            const int expected = model.bandCounts.value(model.frameTimes.size(), -1);
            double from = 0, to = 0;
            if (resamplingRange(s, c, &from, &to, expected) != 0)
                return giveUp(fail(m_lastMessage));
            const QVector<double> *w = m_project->images.first()->wavelengths;
            int first = -1, last = -1;
            // Relies on rising wavelengths: image bands at 400, 410, 420 and so on with a range of
            // 430 to 460 give first = 3, last = 6 and 4 bands.
            for (int i = 0; w && i < w->size(); ++i) {
                if (first < 0 && (*w)[i] >= from)
                    first = i;
                if ((*w)[i] <= to)
                    last = i;
            }
            // Also refuses a single band, and an image without wavelengths, for which the loop
            // never ran.
            if (first < 0 || last < 0 || first >= last)
                return giveUp(fail(QStringLiteral("Failed to find start end bands")));
            candidate.resamplingStart = from;
            candidate.resamplingStop = to;
            s = first;
            c = last - first + 1;
        }
        std::unique_ptr<VexaClassifier> trained;
        float error = 1.0f;
        if (trainCandidate(s, c, &trained, &error) != 0)
            return giveUp(-1);
        // Ties keep the earlier window; an error of 1 never wins.
        if (error < bestError) {
            bestClassifier = std::move(trained);
            bestError = error;
            best = k;
        }
        emit updateProgress(QStringLiteral("Searching model"), k + 1);
        QCoreApplication::processEvents();
        if (m_stopRequested)
            return giveUp(-2);
    }
    emit endProgress();
    QCoreApplication::processEvents();
    if (best < 0)
        return fail(QStringLiteral("No classifier found"));

    const Candidate &chosen = candidates[best];
    const QVector<double> &w = m_rawWavelengths;
    const int n = int(w.size());
    auto at = [&](int i) { return n > 0 ? w[std::clamp(i, 0, n - 1)] : 0.0; };
    record->roiStart = chosen.start;
    record->rawBandCount = chosen.count;
    const bool descending = n > 1 && w[0] > w[1];
    record->rawStart = descending ? at(n - chosen.start - 1) : at(chosen.start);
    record->rawStop = descending ? at(n - chosen.count - chosen.start) : at(chosen.start + chosen.count - 1);
    record->error = bestError;
    if (m_modelUsesResampled) {
        // Read before bestClassifier is moved out below.
        record->modelBandCount = bestClassifier->inputBandCount;
        record->resamplingStart = chosen.resamplingStart;
        record->resamplingStop = chosen.resamplingStop;
    }
    *classifier = std::move(bestClassifier);
    return 0;
}
