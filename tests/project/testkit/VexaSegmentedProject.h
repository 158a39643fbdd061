#pragma once
// What the tests of segmentation and object actions stand on: a project whose first class is the background, a
// classifier trained as far as the segmenter asks, and decision pictures written by the Python oracles.

#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"

#include <QFile>
#include <QImage>
#include <QStringList>
#include <QVector>

#include <cstring>

// A project of ENVI images under dataDir with the classes in their default colours; every class after the first is
// foreground, so that the first is what a segmentation leaves out.
inline VexaProject *vexaSegmentedProject(QObject *parent, const QString &dataDir, const QStringList &classes)
{
    auto *p = new VexaProject(14, parent);
    p->dataDir = dataDir;
    for (const QString &c : classes)
        p->addClass(c, VexaProject::defaultClassColor(p->classNames.size(), 255));
    for (int i = 1; i < classes.size(); ++i)
        p->setClassForeground(classes.at(i), true);
    return p;
}

// Gives the project a classifier that has been trained once and decides the project's classes (its list without the
// leading "Unknown") in the given colours; the first of them is the segmenter's background.
inline VexaClassifier *vexaGiveTrainedClassifier(VexaProject *p, const QVector<QRgb> &colors)
{
    auto *classifier = new VexaClassifier();
    classifier->classNames = p->classNames.mid(1);
    classifier->decisionColors = colors;
    classifier->trainingRound = 1;
    p->classifier = classifier;
    p->segmenter->backgroundDecName = classifier->classNames.value(0);
    return classifier;
}

// A decision picture of one byte a pixel, row by row, as the oracles write it; null when the file cannot be read or
// does not hold width x height bytes.
inline QImage vexaReadDecisions(const QString &path, int width, int height)
{
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray bytes = raw.readAll();
    if (bytes.size() != width * height)
        return QImage();
    QImage decisions(width, height, QImage::Format_Indexed8);
    for (int y = 0; y < height; ++y)
        std::memcpy(decisions.scanLine(y), bytes.constData() + y * width, size_t(width));
    return decisions;
}
