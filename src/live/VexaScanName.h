#pragma once
// Scan names become file names in the data directory (or in a folder below it), and the master sends them to its
// workers inside a command line that "!" and line breaks split.

#include <QString>

// True for a name that can name a scan's files as it stands: one plain entry, or entries joined by '/' naming a
// folder below the data directory; no absolute path, drive letter, "." or ".." component, "!", control or
// reserved character.
bool vexaScanNameIsValid(const QString &name);
// The name as one plain entry: separators, "..", a lone ".", control characters and characters file systems refuse
// replaced by "_" (control characters dropped), for names that arrive from another machine.
QString vexaCleanScanName(const QString &name);
