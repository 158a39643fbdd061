#pragma once
// The streaming segmenter the live tests divide decisions with: the named classes, some of them foreground,
// objects of any size.

#include "objects/VexaSegmenter.h"

#include <QStringList>

inline void setUpLiveSegmenter(VexaSegmenter &s, const QStringList &classes, const QStringList &foreground,
                               const QString &background)
{
    s.setDecisionList(classes, false);
    for (const QString &c : foreground)
        s.setForeground(c, true);
    s.backgroundDecName = background;
    s.minObjSize = 1;
    if (s.compileDecisions() != 0)
        qFatal("segmenter: %s", qPrintable(s.lastErrorMessage));
}
