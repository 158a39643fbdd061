/*
 * Runs a Python script as a child process and passes flat arrays to and from it as raw files in
 * one folder. A test writes its inputs, calls run on that folder, then reads back what the script
 * saved. The files hold no sizes or shapes, so the script and the test must agree on them.
 */
#include "VexaPyOracle.h"

#include <QFile>
#include <QProcess>

namespace oracle {

bool run(const QString &dir, const QString &script, QByteArray *out, QString *err)
{
    const QString python = qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3"));
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(python, {QStringLiteral("-c"), script});
    // Waits up to five minutes; a script that cannot start, crashes or exits non-zero fails as
    // well.
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (err)
            *err = QString::fromLocal8Bit(p.readAllStandardError()) + p.errorString();
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

namespace {
template <typename T> void writeRaw(const QString &path, const std::vector<T> &v)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(reinterpret_cast<const char *>(v.data()), qint64(v.size() * sizeof(T)));
}
template <typename T> std::vector<T> readRaw(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    // The division drops a trailing partial value: 10 bytes read as float give 2 values.
    std::vector<T> v(size_t(b.size()) / sizeof(T));
    memcpy(v.data(), b.constData(), v.size() * sizeof(T));
    return v;
}
} // namespace

void writeFloats(const QString &path, const std::vector<float> &values)
{
    writeRaw(path, values);
}
void writeBytes(const QString &path, const std::vector<uint8_t> &values)
{
    writeRaw(path, values);
}
std::vector<float> readFloats(const QString &path)
{
    return readRaw<float>(path);
}
std::vector<uint8_t> readBytes(const QString &path)
{
    return readRaw<uint8_t>(path);
}
std::vector<int32_t> readInts(const QString &path)
{
    return readRaw<int32_t>(path);
}

} // namespace oracle
