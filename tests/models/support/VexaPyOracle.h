#pragma once
// Runs numerical oracle scripts with Debian's Python (numpy, scipy) on raw float32 files in a folder, so the
// models' results are checked against an independent computation rather than against our own code.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace oracle {

// Runs script with the working directory dir; returns false (with the error in *err) when Python fails.
bool run(const QString &dir, const QString &script, QByteArray *out, QString *err);

void writeFloats(const QString &path, const std::vector<float> &values);
void writeBytes(const QString &path, const std::vector<uint8_t> &values);
std::vector<float> readFloats(const QString &path);
std::vector<uint8_t> readBytes(const QString &path);
std::vector<int32_t> readInts(const QString &path);

} // namespace oracle
