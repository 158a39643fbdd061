#pragma once
// A float cube held in memory against the float32 samples another tool wrote to a file in the same order.

#include "images/VexaSpectralCube.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>

// The largest absolute difference of a sample; -1 when the file cannot be read or holds another number of bytes.
inline float vexaWorstDifferenceToFile(const VexaSpectralCube &cube, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1.0f;
    const QByteArray theirs = file.readAll();
    if (qint64(theirs.size()) != cube.sizeBytes())
        return -1.0f;
    const auto *a = static_cast<const float *>(cube.data);
    const auto *b = reinterpret_cast<const float *>(theirs.constData());
    float worst = 0.0f;
    for (qint64 i = 0; i < theirs.size() / qint64(sizeof(float)); ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}
