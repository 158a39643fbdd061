#include "images/VexaMatVariables.h"

#include "images/VexaMatSizes.h"

#include <QFile>

#include <matio.h>

QString vexaMatClassName(int classType)
{
    switch (classType) {
    case MAT_C_EMPTY:
        return QStringLiteral("Empty");
    case MAT_C_STRUCT:
        return QStringLiteral("struct");
    case MAT_C_OBJECT:
        return QStringLiteral("object");
    case MAT_C_CHAR:
        return QStringLiteral("char");
    case MAT_C_DOUBLE:
        return QStringLiteral("double");
    case MAT_C_SINGLE:
        return QStringLiteral("single");
    case MAT_C_INT8:
        return QStringLiteral("int8");
    case MAT_C_UINT8:
        return QStringLiteral("uint8");
    case MAT_C_INT16:
        return QStringLiteral("int16");
    case MAT_C_UINT16:
        return QStringLiteral("uint16");
    case MAT_C_INT32:
        return QStringLiteral("int32");
    case MAT_C_UINT32:
        return QStringLiteral("uint32");
    case MAT_C_INT64:
        return QStringLiteral("int64");
    case MAT_C_UINT64:
        return QStringLiteral("uint64");
    default:
        return QStringLiteral("unknown");
    }
}

// matio reads a function handle's parts as variables of their own, but its Mat_VarFree releases only the list of
// them: every function handle read from a file would leak them. Versions after the one checked here may free them
// themselves, and a second release would be worse than the leak.
void vexaMatVarFree(matvar_t *var)
{
    if (!var)
        return;
#if MATIO_VERSION <= 1523
    if (var->class_type == MAT_C_FUNCTION && var->data && !var->mem_conserve && var->data_size > 0) {
        auto **parts = static_cast<matvar_t **>(var->data);
        for (size_t i = 0; i < var->nbytes / size_t(var->data_size); ++i)
            Mat_VarFree(parts[i]);
    }
#endif
    Mat_VarFree(var);
}

bool vexaListMatVariables(const QString &path, QList<VexaMatVariable> &variables)
{
    variables.clear();
    // matio allocates for the sizes a file states while it walks the variables; a file stating more than it
    // holds is refused first.
    if (!vexaMatSizesFit(path))
        return false;
    mat_t *mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (!mat)
        return false;
    while (matvar_t *var = Mat_VarReadNextInfo(mat)) {
        VexaMatVariable entry;
        entry.name = var->name ? QString::fromUtf8(var->name) : QString();
        entry.classType = int(var->class_type);
        if (var->dims)
            for (int i = 0; i < var->rank; ++i)
                entry.dims.append(qulonglong(var->dims[i]));
        variables.append(entry);
        vexaMatVarFree(var);
    }
    Mat_Close(mat);
    return true;
}
