#pragma once
// Scan names become file names in the data directory, and the master sends them to its workers inside a command
// line that "!" and line breaks split: a name must be one plain entry without such characters.

#include <QString>

// True for a name that can be the base name of a scan's files as it stands.
bool vexaScanNameIsPlain(const QString &name);
// The name with separators, "..", control characters and characters file systems refuse replaced by "_" (control
// characters dropped), for names that arrive from another machine.
QString vexaCleanScanName(const QString &name);
