#pragma once
// What a MAT file says about its variables (names, classes, dimensions), read without their data: enough to ask
// the user which variable is the cube before anything large is loaded.

#include <QList>
#include <QString>
#include <QVector>

struct matvar_t;

struct VexaMatVariable {
    QString name;
    int classType = 0; // matio's class of the variable
    QVector<qulonglong> dims;
};

// The class word shown for matio's class of a variable ("double", "int32", "struct", ...; "unknown" else).
QString vexaMatClassName(int classType);

// The variables of the MAT file at path, in file order. False, with nothing listed, when the file cannot be opened
// as a MAT file or states sizes its bytes cannot hold.
bool vexaListMatVariables(const QString &path, QList<VexaMatVariable> &variables);

// Releases a variable read from a MAT file together with the parts of a function handle, which matio's own release
// leaves behind. Every variable read from a file is released through it.
void vexaMatVarFree(matvar_t *var);
