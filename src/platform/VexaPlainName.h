#pragma once
// Names that come from outside (project files, settings, peers) and become file or folder names inside a folder
// of ours. Such a name must stay a plain entry of that folder, so that a hostile or damaged file cannot make the
// program read or write elsewhere.

class QString;

// True for a plain entry name: not empty, not "." or "..", no '/' or '\\', no NUL, and not a path the toolkit
// takes as absolute (which includes ":name", a path into the compiled-in resources).
bool vexaIsPlainName(const QString &name);
// True for a relative path of plain entry names joined by '/' ("scan", "line2/scan"), which stays below the folder
// it is joined to: no empty, "." or ".." component, and no drive letter ("C:") in front.
bool vexaIsPlainPath(const QString &path);
// True for the name of a file the user picked, relative to the folder it is joined to: a plain path, behind as many
// leading ".." components as QDir::relativeFilePath writes for a file outside that folder ("../other/scan").
bool vexaIsRelativePath(const QString &path);
