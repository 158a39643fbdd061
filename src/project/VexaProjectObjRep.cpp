/*
 * Looks up object-report items and visualisation algorithms, counts report values, and measures
 * one object on the regressor's output. Lookups that fail give null, which the value counts turn
 * into zero. The measurement first runs the regressor on the cube, which leaves its result in
 * regOutput, and then averages that plane over the object's mask and box.
 */
#include "project/VexaProject.h"

#include "compute/VexaBackend.h"
#include "images/VexaSpectralCube.h"
#include "objects/VexaObjRepItem.h"
#include "views/VexaVisAlg.h"

VexaObjRepItem *VexaProject::objRepItem(int index) const
{
    if (!objRepItems || index < 0 || index >= objRepItems->size())
        return nullptr;
    return objRepItems->at(index);
}

int VexaProject::objRepValueCount(int index) const
{
    const VexaObjRepItem *item = objRepItem(index);
    return item ? item->valueCount(bandCount) : 0;
}

int VexaProject::objRepTotalValueCount() const
{
    int total = 0;
    for (int i = 0; objRepItems && i < objRepItems->size(); ++i)
        total += objRepValueCount(i);
    return total;
}

// Names and algorithms are paired by position, so the search stops at the end of the shorter list.
VexaVisAlg *VexaProject::visAlgByName(const QString &name) const
{
    for (int i = 0; visAlgs && i < visAlgs->size() && i < visAlgNames.size(); ++i)
        if (visAlgNames.at(i) == name)
            return visAlgs->at(i);
    return nullptr;
}

int VexaProject::objectRegressionOutput(int index, const VexaObjRepItem &item, VexaSpectralCube *cube,
                                        const QImage &mask, const VexaObjBox &box, float *values,
                                        VexaObjMeasureResult *result)
{
    const int rc = executeRegressorOnCube(index, item.regVariable, cube);
    if (rc != 0)
        return rc;
    // An empty output counts as success: the result is reset and values stays untouched.
    if (regOutput.isEmpty()) {
        *result = VexaObjMeasureResult();
        return 0;
    }
    // Read on the project's device; the scope selects the CPU again when it ends.
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    // The averaging reads floats, so other types are converted first.
    const vx::Array out = regOutput.type() == vx::DType::f32 ? regOutput : regOutput.as(vx::DType::f32);
    VexaObjMeasures::planeMean(out.constData<float>(), int(out.dims(0)), int(out.dims(1)), mask, box, values, result);
    return 0;
}
