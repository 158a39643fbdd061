#pragma once
// Matching of labelled regions (ground truth) to detected objects of one image, and the counts of the object
// confusion matrix: n x (n + 6) + 6 int32 with B = n x (n + 3),
//   r x (n+3) + c        regions of row r matched by an object of column c,
//   r x (n+3) + n, +1, +2  regions of row r found, not found, in total,
//   B + c, B + n, B + n + 1                 objects of column c matched, all matched, regions found,
//   B + (n+2) + c, + n, + n + 1             objects of column c not matched, all not matched, regions not found,
//   B + 2(n+2) + c, + n, + n + 1            objects of column c in total, all objects, all regions.

#include "objects/VexaObjectRecord.h"

#include <QStringList>
#include <QVector>

// The classes of the matrix and where regions and objects fall in it.
struct VexaObjConfmatLayout {
    // The foreground decisions in decision order, then "Unknown" when the unknown decision is foreground.
    QStringList names;
    // Per project class: its row, or -1 when the class is not foreground (its regions are not counted).
    QVector<int> regionRow;
    // Per decision (the unknown decision last): its column, or -1.
    QVector<int> objectColumn;

    int n() const { return names.size(); }
    int countSize() const { return n() * (n() + 6) + 6; }
    int base() const { return n() * (n() + 3); }
    int rowOf(int projectClass) const;
    int columnOf(int decision) const;
};

// decisionForeground holds one flag per decision and, when useUnknown is set, the unknown decision's flag last.
VexaObjConfmatLayout vexaObjConfmatLayout(const QStringList &decisionNames, const QVector<bool> &decisionForeground,
                                          bool useUnknown, const QStringList &projectClassNames,
                                          const QVector<bool> &projectForeground);

// One region in unrotated image pixels: columns x .. x + width - 1, rows y .. y + height - 1.
struct VexaRegionBox {
    int x = 0, y = 0, width = 0, height = 0;
    int classIndex = -1;
};

// A count field and the region and object (-1 for none) that added to it, for the hover outlines.
struct VexaObjConfmatLink {
    int field = -1;
    int region = -1;
    int object = -1;
};

struct VexaObjConfmatImageResult {
    // Per region: the matched object, -1 when none qualified, -2 when the region's class has no row.
    QVector<int> regionObject;
    QVector<float> regionIoU;
    // Objects left unmatched, in index order.
    QVector<int> unmatchedObjects;
    QVector<VexaObjConfmatLink> links;
};

// Greedy matching: regions in table order each take the not yet matched object of the highest intersection over
// union strictly above minIoU (the earliest on ties). Adds the image's contributions to counts, which must hold
// layout.countSize() entries. An object whose decision has no column counts only in the all-column totals.
VexaObjConfmatImageResult vexaMatchRegionsToObjects(const VexaObjConfmatLayout &layout,
                                                    const QVector<VexaRegionBox> &regions,
                                                    const VexaObjectRecord *objects, int objectCount, float minIoU,
                                                    int *counts);
