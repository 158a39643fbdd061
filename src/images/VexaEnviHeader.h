#pragma once
// Readers for ENVI-style "key = value" headers and the raw data files beside them. Every format that describes
// its cube with such a header goes through these functions; fields are looked up in the whole header text each
// time instead of being parsed into a table, so a reader asks only for the keys it needs.

#include <QString>
#include <QVector>
#include <QtGlobal>

// Whole file decoded as text (system encoding, Unicode byte-order marks recognised). Returns a null string when
// the file cannot be opened for reading.
QString readTextFile(const QString &path);

// "key = digits": the integer with *ok true; -1 with *ok false when the field is missing or its digits do not
// fit 32 bits. ok may be null.
int parseHeaderInt(const QString &headerText, const QString &key, bool *ok = nullptr);

// "key = word": the word with *ok true; an empty string with *ok false when missing.
QString parseHeaderWord(const QString &headerText, const QString &key, bool *ok = nullptr);

// "key = { n, n, ... }": the first count numbers, *ok true. An empty list with *ok false when the field is
// missing, when one of the first count parts is empty or not a number, or when the list holds fewer than count.
QVector<double> parseHeaderList(const QString &headerText, const QString &key, int count, bool *ok = nullptr);

// As parseHeaderList with every part of the list; a trailing comma makes the list missing.
QVector<double> parseHeaderValues(const QString &headerText, const QString &key, bool *ok = nullptr);

// The data file of basePath (the cube path without suffix) whose extension is not the expected one: the single
// file named like the header, optionally followed by "." and anything, whose size is expectedSize. Returns its
// absolute path with *found true, or an empty path with *found false; *candidates receives the number of files
// that qualified. found and candidates may be null.
QString findEnviDataFile(const QString &basePath, qint64 expectedSize, bool *found = nullptr,
                         int *candidates = nullptr);

// Read kinds of readRawFile: the VexaDataType codes 1 uint16, 2 float32, 3 uint8, 4 float64 (delivered as
// float32), 5 uint32.
//
// Reads the whole samples after offset bytes of a data file into one buffer (a large one released lately and kept
// is taken again, as VexaSpectralCube::reuseSamples does), byte-swapped when swapBytes
// (never for kind 3). With maxSamples >= 0 at most that many samples are read. Returns the buffer (release it
// with VexaSpectralCube::freeSamples, or hand it to a cube) and *status 0, or null and a negative *status:
// -100 cannot open, -101 unknown size, -102 unknown kind, -103 no memory, -104 short read, -105 seek failed,
// -106 offset beyond the end of the file. samplesRead, when given, receives the number of samples delivered.
void *readRawFile(const QString &path, int kind, int offset, bool swapBytes, int *status, qint64 maxSamples = -1,
                  qint64 *samplesRead = nullptr);

// The user text of a readRawFile status ("Cannot open spectral cube file." ...); empty for 0.
QString rawFileStatusText(int status);
