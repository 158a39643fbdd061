/*
 * Computes folds as lists or ranges of sample indices and builds sample names from
 * regular-expression matches. No state is kept between calls: the same counts and seed give the
 * same result, so a caller can ask for a fold again instead of storing it.
 */
#include "modelui/VexaCrossValidationFolds.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <numeric>

QVector<int> vexaRotationShuffle(int sampleCount, quint32 seed)
{
    QVector<int> remaining(std::max(sampleCount, 0));
    std::iota(remaining.begin(), remaining.end(), 0);
    QVector<int> order;
    order.reserve(remaining.size());
    QRandomGenerator generator(seed);
    while (!remaining.isEmpty()) {
        // Drawing from the shrinking list takes each index exactly once.
        const int pick = int(generator.bounded(quint32(remaining.size())));
        order.append(remaining.takeAt(pick));
    }
    return order;
}

QPair<int, int> vexaRotationFoldRange(int sampleCount, int foldCount, int fold)
{
    if (foldCount < 1 || fold < 1)
        return {0, 0};
    const int q = sampleCount / foldCount;
    const int r = sampleCount - foldCount * q;
    // 10 samples in 3 folds give q = 3 and r = 1, so the ranges are [0, 4), [4, 7) and [7, 10). A
    // fold past the last is clamped to the empty range [10, 10).
    const int first = std::min(fold - 1, r) + q * (fold - 1);
    const int last = std::min(fold, r) + q * fold;
    return {std::min(first, sampleCount), std::min(last, sampleCount)};
}

int vexaRandomizationTestCount(int sampleCount, double fraction)
{
    // The product is cut, not rounded: 0.25 of 10 samples gives 2. The outer bound wins, so the
    // result is 1 even for no samples.
    return int(std::max(1.0, std::min(fraction * sampleCount, double(sampleCount - 1))));
}

QVector<int> vexaRandomizationFold(int sampleCount, int testCount, quint32 seed)
{
    QVector<int> drawn;
    // Fewer samples than asked for would never end the draw.
    const int wanted = std::min(testCount, sampleCount);
    if (wanted < 1)
        return drawn;
    drawn.reserve(wanted);
    QRandomGenerator generator(seed);
    while (drawn.size() < wanted) {
        const int pick = int(generator.bounded(quint32(sampleCount)));
        if (!drawn.contains(pick))
            drawn.append(pick);
    }
    return drawn;
}

QString vexaSampleNameFromMatch(const QRegularExpressionMatch &match, const QString &nameTemplate)
{
    // A placeholder is one digit or a plus sign, so "$12" means group 1 followed by a literal 2;
    // "$+" stands for the whole match.
    static const QRegularExpression placeholder(QStringLiteral("\\$([\\d+])"));
    QString name;
    int from = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(nameTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch p = it.next();
        name += nameTemplate.mid(from, p.capturedStart() - from);
        const QChar which = p.captured(1).at(0);
        const int group = which == QLatin1Char('+') ? 0 : which.digitValue();
        name += match.captured(group);
        from = p.capturedEnd();
    }
    name += nameTemplate.mid(from);
    return name.trimmed();
}
