#pragma once
// Runs the Python oracle scripts of tests/images/oracle: each writes its cases into a folder with a manifest of
// one case per line, produced by real tools (GDAL, Spectral Python, numpy) rather than by our own writers.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace imagesOracle {

// Runs oracle/<script> with the folder dir (and extra arguments); returns the manifest lines, or sets *skip when
// the interpreter or one of the script's modules is missing (exit status 77). A failure comes back as one line
// starting with '!'.
QStringList run(const QString &script, const QString &dir, QString *skip, const QStringList &extra = {});

// The whole file, or an empty array when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace imagesOracle
