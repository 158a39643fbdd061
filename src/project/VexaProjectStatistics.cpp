// Class statistics, clipboard texts and the confusion matrices of one image and of the test images.

#include "project/VexaProject.h"

#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <vector>

namespace {

QString number(double v)
{
    // Six significant digits, so 0.123456789 reads 0.123457 and 1234567 reads 1.23457e+06.
    return QString::number(v, 'g', 6);
}

QString statsLine(const QString &label, const QString &name, const QVector<double> &values)
{
    // The label must carry a %1 for the name. The values follow on the same line, separated by
    // tabs, so that a spreadsheet can take them as one row.
    QString line = label.arg(name);
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            line += QLatin1Char('\t');
        line += number(values.at(i));
    }
    return line + QLatin1Char('\n');
}

// The stored vector under key refilled with value, or a new one of n entries; the map no longer holds it.
QVector<double> *takeFilled(QMap<QString, QVector<double> *> &stats, const QString &key, int n, double value)
{
    // Refilling the same object keeps its address, which an earlier classStatsUpdated may have
    // given to a receiver. The fill also resizes it to n, in case the band count has changed.
    QVector<double> *v = stats.take(key);
    if (!v)
        return new QVector<double>(n, value);
    v->fill(value, n);
    return v;
}

} // namespace

// Recomputes mean, minimum and maximum per band over the samples of one class in all image sets.
// The class must be known to the project and present in the tallies hasEnoughTrainingData leaves
// behind; otherwise its stored vectors are deleted and the signal carries null pointers, telling
// receivers to let go of the old ones.
void VexaProject::updateClassStats(const QString &className)
{
    const QString meanKey = className + QStringLiteral("__Mean__");
    const QString minKey = className + QStringLiteral("__Min__");
    const QString maxKey = className + QStringLiteral("__Max__");
    if (!classNames.contains(className) || !classStatsSelection.contains(className)) {
        for (const QString &key : {meanKey, minKey, maxKey})
            delete classStats.take(key);
        emit classStatsUpdated(className, QColor(), nullptr, nullptr, nullptr);
        return;
    }
    const int B = qMax(0, bandCount);
    QVector<double> *mean = takeFilled(classStats, meanKey, B, 0.0);
    // The start values lie far outside so that the first sample replaces both. For a class without
    // samples they remain as 1e20 and -1e20.
    QVector<double> *minimum = takeFilled(classStats, minKey, B, 1e20);
    QVector<double> *maximum = takeFilled(classStats, maxKey, B, -1e20);
    double *m = mean->data(), *lo = minimum->data(), *hi = maximum->data();
    qint64 count = 0;
    for (const VexaDataSet *set : qAsConst(imageDataSets)) {
        // The class number differs from set to set, so it is looked up by name for each one.
        const int j = set->classNames.indexOf(className);
        if (j < 0 || j >= set->classes || !set->samplesPerClass || set->samplesPerClass[j] < 1 ||
            set->sampleCount < 1 || !set->data)
            continue;
        const int n = qMin(B, set->bandCount);
        for (int s = 0; s < set->sampleCount; ++s) {
            if (set->labels[s] != j)
                continue;
            const float *row = set->data + size_t(s) * size_t(set->bandCount);
            for (int b = 0; b < n; ++b) {
                const double v = double(row[b]);
                m[b] += v;
                if (v > hi[b])
                    hi[b] = v;
                if (v < lo[b])
                    lo[b] = v;
            }
            ++count;
        }
    }
    // A class without samples gets not-a-number means: 0 times the infinite reciprocal.
    const double scale = 1.0 / double(count);
    for (int b = 0; b < B; ++b)
        m[b] *= scale;
    // The vectors were taken out of the map for the refill and go back before the signal. The map
    // stays their owner, and receivers only borrow the pointers.
    classStats.insert(meanKey, mean);
    classStats.insert(minKey, minimum);
    classStats.insert(maxKey, maximum);
    const int k = classNames.indexOf(className);
    emit classStatsUpdated(className, k < classColors.size() ? classColors.at(k) : QColor(), mean, minimum, maximum);
}

// Reads what updateClassStats stored and computes nothing itself. The mean alone is enough unless
// the extremes are asked for too; then all three must be there or ok becomes false and the text
// empty.
QString VexaProject::classStatsText(const QString &className, bool withMinMax, bool *ok) const
{
    const QVector<double> *mean = classStats.value(className + QStringLiteral("__Mean__"));
    const QVector<double> *minimum = classStats.value(className + QStringLiteral("__Min__"));
    const QVector<double> *maximum = classStats.value(className + QStringLiteral("__Max__"));
    if (!mean || (withMinMax && (!minimum || !maximum))) {
        if (ok)
            *ok = false;
        return QString();
    }
    QString text;
    if (withMinMax)
        text += statsLine(QStringLiteral("Max of '%1'\t"), className, *maximum);
    text += statsLine(QStringLiteral("Mean of '%1'\t"), className, *mean);
    if (withMinMax)
        text += statsLine(QStringLiteral("Min of '%1'\t"), className, *minimum);
    if (ok)
        *ok = true;
    return text;
}

QString VexaProject::bandSelectionText(const QVector<double> *selection, bool *ok) const
{
    QString text = QStringLiteral("Wavelength\t");
    if (ok)
        *ok = false;
    if (images.isEmpty())
        return text;
    // The wavelengths of the first image stand for the whole project.
    const QVector<double> wavelengths = images.first()->wavelengths ? *images.first()->wavelengths : QVector<double>();
    for (int i = 0; i < wavelengths.size(); ++i) {
        if (i)
            text += QLatin1Char('\t');
        text += number(wavelengths.at(i));
    }
    text += QStringLiteral("\nSelected\t");
    // No selection still counts as success: the text has the wavelengths and a Selected row
    // without values. A selection of another length than the wavelengths returns the same text
    // with ok left false.
    if (!selection) {
        if (ok)
            *ok = true;
        return text;
    }
    if (selection->size() != wavelengths.size())
        return text;
    for (int i = 0; i < selection->size(); ++i) {
        if (i)
            text += QLatin1Char('\t');
        // Only a value of exactly 1.0 counts as selected. The selection 1, 0.5, 1 is written as 1,
        // 0, 1.
        text += selection->at(i) == 1.0 ? QLatin1Char('1') : QLatin1Char('0');
    }
    text += QLatin1Char('\n');
    if (ok)
        *ok = true;
    return text;
}

// Classifies the set and replaces the matrix by K by K new counts. The old array is released with
// delete[], so the pointer must be null or come from new[].
void VexaProject::countConfusions(VexaDataSet *set, float **matrix)
{
    const int K = classifier->classNames.size();
    // Set classes are matched to classifier classes by name, and 255 marks one the classifier does
    // not know. Its samples are left out of the counts.
    std::vector<uint8_t> truth(size_t(qMax(0, set->classes)), 255);
    for (int c = 0; c < set->classes && c < set->classNames.size(); ++c) {
        const int k = classifier->classNames.indexOf(set->classNames.at(c));
        truth[size_t(c)] = k < 0 ? 255 : uint8_t(k);
    }
    std::vector<uint8_t> decisions(size_t(set->sampleCount));
    classifier->classifyDataSet(set, classifier->roc->currentWeights(), decisions.data(), set->sampleCount);
    auto *counts = new float[size_t(K) * size_t(K) + 1]();
    for (int s = 0; s < set->sampleCount; ++s) {
        const int label = set->labels[s];
        const int t = label < int(truth.size()) ? truth[size_t(label)] : 255;
        const int d = decisions[size_t(s)];
        if (t == 255 || d >= K)
            continue;
        // Rows are decisions and columns the true classes. With K 3, a sample of class 1 decided
        // as class 2 is counted in slot 2 * 3 + 1 = 7.
        counts[size_t(d) * size_t(K) + size_t(t)] += 1.0f;
    }
    delete[] * matrix;
    *matrix = counts;
}

bool VexaProject::evaluateImageConfmat(int index)
{
    // Without a current operating point there are no weights to decide with.
    if (!classifier || !classifier->roc || !classifier->roc->currentWeights())
        return false;
    // This set stays with the project and is only read, unlike the one evaluateTestConfmat builds
    // and deletes.
    VexaDataSet *set = imageDataSets.value(imageName(index));
    if (!set || set->sampleCount < 1)
        return false;
    countConfusions(set, &imageConfmat);
    return true;
}

bool VexaProject::evaluateTestConfmat()
{
    if (!classifier || !classifier->roc || !classifier->roc->currentWeights())
        return false;
    // The bands come from the classifier rather than from the project's present selection, which
    // may have changed since training.
    VexaDataSet *set = testDataSetForBands(int(classifier->selectedBands.size()), classifier->selectedBands.data());
    if (!set)
        return false;
    countConfusions(set, &testConfmat);
    delete set;
    return true;
}
