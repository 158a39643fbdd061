/*
 * Gives the fuzz harnesses their common ground: process setup, input wrapping, scratch files, a
 * write-then-read check and the ENVI lists. A harness calls init first and wraps its input with
 * bytes. Broken expectations end in fail, which aborts, and so do scratch folder errors. The
 * application object, scratch folder and lists are created once and shared by all inputs of the
 * process.
 */
#include "FuzzSupport.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImageEnviFamily.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

// The stream version the project file writer uses; its reader takes the stream as it comes.
const int kWriterStreamVersion = 17;

// Everything but fatal messages is dropped, so the reason for an abort still reaches stderr.
void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "fatal: %s\n", qPrintable(text));
        std::abort();
    }
}

} // namespace

void init()
{
    if (QCoreApplication::instance())
        return;
    // A platform already chosen in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariable("VEXA_FUZZ_VERBOSE") != QLatin1String("1"))
        qInstallMessageHandler(quietHandler);
    // QCoreApplication keeps references to argc and argv, so they must be static and not locals of
    // this call.
    static int argc = 1;
    static char name[] = "vexa_fuzz";
    static char *argv[] = {name, nullptr};
    // Lives until the process ends; the fuzzer never returns to a place where it could be destroyed.
    new QCoreApplication(argc, argv);
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    // The array only points at data, so it must not be used after the fuzzer's buffer is gone.
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
}

void fail(const char *what)
{
    std::fprintf(stderr, "oracle failed: %s\n", what);
    std::abort();
}

QByteArray written(const std::function<void(QDataStream &)> &write)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QDataStream s(&buffer);
    s.setVersion(kWriterStreamVersion);
    write(s);
    return out;
}

void readsBack(const std::function<void(QDataStream &)> &write, const std::function<bool(QDataStream &)> &read,
               const char *what)
{
    // No version is set here, unlike in written, because the project reader sets none either.
    QDataStream in(written(write));
    if (!read(in) || in.status() != QDataStream::Ok)
        fail(what);
}

QString scratchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vexa_fuzz_XXXXXX"));
    if (!dir.isValid())
        fail("no scratch folder");
    return dir.path();
}

QString writeScratch(const QString &name, const QByteArray &content)
{
    const QString path = scratchDir() + QLatin1Char('/') + name;
    QFile file(path);
    // A short write counts as failure, so no harness reads a truncated file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        fail("cannot write to the scratch folder");
    return path;
}

void removeScratch(const QString &name)
{
    QFile::remove(scratchDir() + QLatin1Char('/') + name);
}

const QVector<int> &enviFormatIds()
{
    static const QVector<int> ids = [] {
        QVector<int> out;
        for (int id = 1; id <= 64; ++id) {
            // Ids that give no image are skipped too, as dynamic_cast of null is null.
            std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(id, QString()));
            if (dynamic_cast<VexaImageEnviFamily *>(image.get()))
                out.append(id);
        }
        return out;
    }();
    return ids;
}

const QStringList &enviDataSuffixes()
{
    // Inputs select by position, so reordering changes what stored inputs mean.
    static const QStringList suffixes{QString(),
                                      QStringLiteral(".raw"),
                                      QStringLiteral(".dat"),
                                      QStringLiteral(".hsi"),
                                      QStringLiteral(".cue"),
                                      QStringLiteral(".bin"),
                                      QStringLiteral(".img")};
    return suffixes;
}

} // namespace fuzz
