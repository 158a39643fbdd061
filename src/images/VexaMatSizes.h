#pragma once
// matio allocates for what a MAT file states while it merely looks for a variable: the cell and field pointers of
// every cell array and structure it passes, their names and dimension lists, and on reading a variable the
// elements its dimensions give. A few bytes can state billions of them. This walks the file as matio will and
// says whether every stated size lies within the bytes that hold it, so that a file that cannot be read without
// such an allocation is refused before matio sees it.

#include <QString>

// True when every variable of the version 4 or 5 MAT file at path states sizes its bytes can hold (nested cells
// and structures included, compressed variables inflated as far as needed). A file that is no MAT file of those
// versions, or cannot be mapped, is left to matio (true); so are version 7.3 files, whose layout is HDF5's.
bool vexaMatSizesFit(const QString &path);
