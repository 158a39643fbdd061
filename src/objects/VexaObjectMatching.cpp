/*
 * Builds the class layout of the object confusion matrix and adds one image's matches to its
 * counts. The layout ties project classes and decisions together by name, so a region's row and an
 * object's column share one index range. Matching first walks the regions, each claiming at most
 * one object, then counts the objects left over. Every increment also records a link, and counts
 * are never cleared here, so they must start at zero before the first image.
 */
#include "objects/VexaObjectMatching.h"

#include "models/VexaROC.h"

#include <QRect>

int VexaObjConfmatLayout::rowOf(int projectClass) const
{
    return projectClass >= 0 && projectClass < regionRow.size() ? regionRow.at(projectClass) : -1;
}

int VexaObjConfmatLayout::columnOf(int decision) const
{
    return decision >= 0 && decision < objectColumn.size() ? objectColumn.at(decision) : -1;
}

VexaObjConfmatLayout vexaObjConfmatLayout(const QStringList &decisionNames, const QVector<bool> &decisionForeground,
                                          bool useUnknown, const QStringList &projectClassNames,
                                          const QVector<bool> &projectForeground)
{
    static const QString unknown = QStringLiteral("Unknown");
    VexaObjConfmatLayout layout;
    for (int d = 0; d < decisionNames.size(); ++d) {
        if (d < decisionForeground.size() && decisionForeground.at(d))
            layout.names << decisionNames.at(d);
    }
    const int unknownFlag = decisionNames.size();
    if (useUnknown && unknownFlag < decisionForeground.size() && decisionForeground.at(unknownFlag))
        layout.names << unknown;

    // The lower bound matters because indexOf() below passes -1 for a decision without a project
    // class of that name.
    auto foreground = [&projectForeground](int k) {
        return k >= 0 && k < projectForeground.size() && projectForeground.at(k);
    };
    for (int k = 0; k < projectClassNames.size(); ++k)
        layout.regionRow << (foreground(k) ? layout.names.indexOf(projectClassNames.at(k)) : -1);
    for (const QString &name : decisionNames) {
        const int k = projectClassNames.indexOf(name);
        layout.objectColumn << (foreground(k) ? layout.names.indexOf(name) : -1);
    }
    // This entry sits at index decisionNames.size(), the unknown decision's index, and is -1 when
    // "Unknown" is not among the names.
    layout.objectColumn << layout.names.indexOf(unknown);
    return layout;
}

VexaObjConfmatImageResult vexaMatchRegionsToObjects(const VexaObjConfmatLayout &layout,
                                                    const QVector<VexaRegionBox> &regions,
                                                    const VexaObjectRecord *objects, int objectCount, float minIoU,
                                                    int *counts)
{
    VexaObjConfmatImageResult result;
    const int n = layout.n();
    const int B = layout.base();
    const int notMatched = B + (n + 2);
    // With n = 2, B is 10, notMatched 14 and total 18; the last field, total + n + 1, is 21, which
    // fits countSize() = 22.
    const int total = B + 2 * (n + 2);
    std::vector<char> matched(size_t(std::max(objectCount, 0)), 0);
    // Regions skipped below for lack of a row keep this -2; the others get an object index or -1.
    result.regionObject.fill(-2, regions.size());
    result.regionIoU.fill(0.0f, regions.size());

    auto count = [&result, counts](int field, int region, int object) {
        ++counts[field];
        result.links.append({field, region, object});
    };
    auto columnOf = [&layout, objects](int j) { return layout.columnOf(objects[j][VexaObjectRecord::Decision]); };

    for (int i = 0; i < regions.size(); ++i) {
        const VexaRegionBox &region = regions.at(i);
        const int r = layout.rowOf(region.classIndex);
        if (r < 0)
            continue;
        const QRect rect(region.x, region.y, region.width, region.height);
        int best = -1;
        float threshold = minIoU;
        for (int j = 0; j < objectCount; ++j) {
            if (matched[size_t(j)])
                continue;
            const VexaObjectRecord &o = objects[j];
            const float iou =
                VexaROC::boxIntersectionOverUnion(rect, o[VexaObjectRecord::Top], o[VexaObjectRecord::Bottom],
                                                  o[VexaObjectRecord::Left], o[VexaObjectRecord::Right]);
            // The bar rises with each better object: with minIoU 0.5 and overlaps 0.6, 0.7, 0.7
            // the second object wins, as the third does not exceed it.
            if (iou > threshold) {
                best = j;
                threshold = iou;
            }
        }
        const int row = r * (n + 3);
        result.regionObject[i] = best;
        if (best < 0) {
            count(row + n + 1, i, -1);
            count(row + n + 2, i, -1);
            count(notMatched + n + 1, i, -1);
            count(total + n + 1, i, -1);
            continue;
        }
        result.regionIoU[i] = threshold;
        // A claimed object is out of reach for later regions even if they overlap it more, so the
        // order of regions affects the result.
        matched[size_t(best)] = 1;
        const int c = columnOf(best);
        // Without this check a column of -1 would land in the preceding field: for r = 1 and n =
        // 2, row is 5 and field 4 is the total of row 0.
        if (c >= 0)
            count(row + c, i, best);
        count(row + n, i, -1);
        count(row + n + 2, i, -1);
        count(B + n + 1, i, -1);
        if (c >= 0)
            count(B + c, -1, best);
        count(B + n, -1, best);
        if (c >= 0)
            count(total + c, -1, best);
        count(total + n, -1, best);
        count(total + n + 1, i, -1);
    }

    for (int j = 0; j < objectCount; ++j) {
        if (matched[size_t(j)])
            continue;
        // Only after all regions had their turn is it certain that an object stays unmatched.
        result.unmatchedObjects.append(j);
        const int c = columnOf(j);
        if (c >= 0)
            count(notMatched + c, -1, j);
        count(notMatched + n, -1, j);
        if (c >= 0)
            count(total + c, -1, j);
        count(total + n, -1, j);
    }
    return result;
}
