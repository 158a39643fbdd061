#pragma once
// A project file read back on its own, apart from the window that saved it.

#include <QString>
#include <QStringList>

// The image names of the project saved at path, in the project's order; false when the file does not read as a
// project (with the built-in key).
bool vexaSavedProjectImages(const QString &path, QStringList *names);
