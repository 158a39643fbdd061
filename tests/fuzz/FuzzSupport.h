#pragma once
// What the fuzz harnesses share: the one application object, quiet toolkit messages, a scratch folder for the
// readers that take paths, and the few facts about the project's streams and formats that the harnesses and the
// corpus generator must agree on.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <functional>

class QDataStream;

namespace fuzz {

// Creates the application object once and drops the toolkit's messages: the readers log freely, and printing the
// messages of millions of inputs would make the fuzzer measure the terminal. VEXA_FUZZ_VERBOSE=1 keeps them.
void init();

// The input without a copy: a copy would hide reads past its end behind the spare capacity of the array.
QByteArray bytes(const uint8_t *data, size_t size);

// Ends the run when an oracle fails, so the fuzzer keeps the input as a finding.
[[noreturn]] void fail(const char *what);

// A folder of this process, removed when it ends normally; every file a harness writes goes there.
QString scratchDir();
// Replaces scratchDir()/name with bytes and returns its path.
QString writeScratch(const QString &name, const QByteArray &bytes);
void removeScratch(const QString &name);

// What write puts into a stream set up as the project file writer sets its stream up.
QByteArray written(const std::function<void(QDataStream &)> &write);
// Writes with write, reads the bytes with read from a stream set up as the project file reader sets it up, and
// ends the run with what unless read accepts them and the stream stays intact: whatever a reader accepts, the
// writers must be able to store so that it reads again.
void readsBack(const std::function<void(QDataStream &)> &write, const std::function<bool(QDataStream &)> &read,
               const char *what);

// The format ids whose images are ENVI pairs, in id order. The cube harness picks one with the first byte of its
// input, so the generator must build its seeds from the same list.
const QVector<int> &enviFormatIds();
// Names the cube harness gives the data file ("scan" + suffix), picked by the high nibble of the first byte:
// each format's own suffix and one no format expects, for the data-file search.
const QStringList &enviDataSuffixes();

} // namespace fuzz
