#pragma once

#include <QPair>
#include <QString>
#include <QVector>

class QRegularExpressionMatch;

// How cross-validation divides samples into folds. The draws come from the toolkit's seeded generator, so one seed
// always gives the same folds on every machine.

// The order in which the samples of a rotation session are taken: indices into the original list.
QVector<int> vexaRotationShuffle(int sampleCount, quint32 seed);

// Samples [first, second) of rotation fold `fold` (1-based) over k folds; the first n mod k folds hold one more.
QPair<int, int> vexaRotationFoldRange(int sampleCount, int foldCount, int fold);

// Samples tested per randomization fold: at least one, and at least one left for training.
int vexaRandomizationTestCount(int sampleCount, double fraction);

// The distinct samples of one randomization fold, in the order drawn.
QVector<int> vexaRandomizationFold(int sampleCount, int testCount, quint32 seed);

// The sample name that a template such as "$1-$2" gives for one image-name match, trimmed.
QString vexaSampleNameFromMatch(const QRegularExpressionMatch &match, const QString &nameTemplate);
