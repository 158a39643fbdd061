// The variable listing of MAT files, which the user picks the cube variable from. The input is the file. The
// first three-dimensional variable listed is then read as an image would be after the user picked it: the size
// the image finds must be the one the list showed.

#include "FuzzSupport.h"

#include "images/VexaImageMatlab.h"
#include "images/VexaMatVariables.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QString path = fuzz::writeScratch(QStringLiteral("vars.mat"), fuzz::bytes(data, size));
    QList<VexaMatVariable> variables;
    if (!vexaListMatVariables(path, variables)) {
        if (!variables.isEmpty())
            fuzz::fail("a file refused still listed variables");
        return 0;
    }
    const VexaMatVariable *cube = nullptr;
    for (const VexaMatVariable &var : qAsConst(variables)) {
        if (vexaMatClassName(var.classType).isEmpty())
            fuzz::fail("a variable without a class word");
        if (!cube && var.dims.size() == 3 && !var.name.isEmpty())
            cube = &var;
    }
    if (!cube)
        return 0;
    // A name listed twice is read as its first variable; only a first one can be checked against the list.
    for (const VexaMatVariable &var : qAsConst(variables)) {
        if (&var == cube)
            break;
        if (var.name == cube->name)
            return 0;
    }
    VexaImageMatlab image(QStringLiteral("vars"));
    image.setVarName(cube->name, QString());
    if (image.loadMetaData(fuzz::scratchDir()) != 0)
        return 0;
    if (qulonglong(image.width) != cube->dims[0] || qulonglong(image.height) != cube->dims[1] ||
        qulonglong(image.bandCount) != cube->dims[2])
        fuzz::fail("the image read another size than the list showed for its variable");
    return 0;
}
