// Decisions computed elsewhere, read from a MAT file: a cell array naming the classifier decisions and a uint8
// matrix of one value per pixel.

#include "project/VexaProject.h"

#include "images/VexaImage.h"
#include "images/VexaMatSizes.h"
#include "images/VexaMatVariables.h"
#include "models/VexaClassifier.h"

#include <QFile>

#include <matio.h>

#include <memory>
#include <vector>

namespace {

struct MatFile {
    mat_t *mat = nullptr;
    ~MatFile()
    {
        if (mat)
            Mat_Close(mat);
    }
};

struct MatVar {
    matvar_t *var = nullptr;
    ~MatVar()
    {
        if (var)
            vexaMatVarFree(var);
    }
};

// The characters of a MAT character array as local 8-bit text; 16-bit characters (as MATLAB and Octave store
// them) are read as UTF-16 first. False for an element that is not a character array.
bool charArrayText(const matvar_t *v, QString *out)
{
    if (!v || v->class_type != MAT_C_CHAR)
        return false;
    size_t n = 1;
    for (int i = 0; i < v->rank; ++i)
        n *= v->dims[i];
    if (n == 0 || !v->data) {
        *out = QString();
        return true;
    }
    switch (v->data_type) {
    case MAT_T_UINT16:
    case MAT_T_INT16:
    case MAT_T_UTF16:
        *out = QString::fromUtf16(static_cast<const char16_t *>(v->data), int(n));
        return true;
    case MAT_T_UTF8:
        *out = QString::fromUtf8(static_cast<const char *>(v->data), int(qMin<size_t>(n, v->nbytes)));
        return true;
    default:
        *out = QString::fromLocal8Bit(static_cast<const char *>(v->data), int(qMin<size_t>(n, v->nbytes)));
        return true;
    }
}

} // namespace

int VexaProject::importDecisions(int index, const QString &path, uint8_t **output)
{
    if (!classifier || index < 0 || index >= images.size())
        return -1;
    const VexaImage *img = images.at(index);
    const auto fail = [this](const QString &message) {
        emit displayMessage(message);
        return -1;
    };
    MatFile file;
    // matio allocates for every cell array it passes on the way to a variable, so a file that states more cells
    // or elements than it holds is refused before matio reads it.
    if (vexaMatSizesFit(path))
        file.mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (!file.mat)
        return fail(QStringLiteral("Error: Cannot open .mat file %1").arg(path));

    // The header first: the elements of a variable that is no cell array are not read (matio would allocate
    // whatever its dimensions state).
    MatVar list;
    list.var = Mat_VarReadInfo(file.mat, "decision_list");
    if (!list.var)
        return fail(QStringLiteral("Error: Variable 'decision_list' not found in %1").arg(path));
    if (list.var->class_type != MAT_C_CELL)
        return fail(QStringLiteral("Error: Variable 'decision_list' must be of cell array type"));
    vexaMatVarFree(list.var);
    list.var = Mat_VarRead(file.mat, "decision_list");
    if (!list.var || list.var->class_type != MAT_C_CELL)
        return fail(QStringLiteral("Error: Variable 'decision_list' not found in %1").arg(path));
    size_t entries = 1;
    for (int i = 0; i < list.var->rank; ++i)
        entries *= list.var->dims[i];
    std::vector<uint8_t> classOf(entries, 0);
    for (size_t i = 0; i < entries; ++i) {
        const matvar_t *element = Mat_VarGetCell(list.var, int(i));
        if (!element)
            return fail(QStringLiteral("Error: Variable 'decision_list' must contain continuous entries"));
        QString text;
        if (!charArrayText(element, &text))
            return fail(QStringLiteral("Error: Variable 'decision_list' must contain string entries"));
        const QString name = QString::fromLocal8Bit(text.toLocal8Bit());
        const int k = classifier->classNames.indexOf(name);
        if (k < 0)
            return fail(
                QStringLiteral("Error: Decision list entry '%1' not found among classifier decisions").arg(name));
        classOf[i] = uint8_t(k);
    }

    // The header first: a matrix of the wrong type or size is refused before its data is read.
    MatVar info;
    info.var = Mat_VarReadInfo(file.mat, "decisions");
    if (!info.var)
        return fail(QStringLiteral("Error: Variable decisions not found in %1").arg(path));
    if (info.var->rank != 2 || info.var->class_type != MAT_C_UINT8 || info.var->isComplex)
        return fail(QStringLiteral("Error: Variable decisions in %1 is expected to be 2D uint8 matrix").arg(path));
    const size_t W = size_t(img->width), L = size_t(img->height);
    if (info.var->dims[0] != W || info.var->dims[1] != L)
        return fail(QStringLiteral("Error: Variable decisions in %1 is expected to be of %2 x %3 size (got %4 x %5)")
                        .arg(path)
                        .arg(img->width)
                        .arg(img->height)
                        .arg(qulonglong(info.var->dims[0]))
                        .arg(qulonglong(info.var->dims[1])));
    MatVar decisions;
    decisions.var = Mat_VarRead(file.mat, "decisions");
    if (!decisions.var || !decisions.var->data || decisions.var->data_type != MAT_T_UINT8 ||
        decisions.var->nbytes < W * L)
        return fail(QStringLiteral("Error: Variable decisions in %1 is expected to be 2D uint8 matrix").arg(path));

    const auto *values = static_cast<const uint8_t *>(decisions.var->data);
    auto buffer = std::make_unique<uint8_t[]>(W * L);
    for (size_t i = 0; i < W * L; ++i) {
        const uint8_t v = values[i];
        buffer[i] = v < entries ? classOf[v] : 0;
    }
    *output = buffer.release();
    return 0;
}
