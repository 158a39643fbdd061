#pragma once
// Shared by the export tests: the outside readers that judge our files (scipy, GDAL, Spectral Python, PIL
// through the scripts in tests/export/oracle, and matio's own reader), and small fixtures.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct OracleResult {
    bool skipped = false;
    bool ok = false;
    QString message; // why it was skipped or failed
    QJsonDocument json;
};

// Runs /usr/bin/python3 on tests/export/oracle/<script> with args and parses its standard output as JSON.
// Exit status 77 means the interpreter lacks a module the script needs.
OracleResult runOracle(const QString &script, const QStringList &args);

// Runs an oracle (its arguments given as a braced list) into a QJsonObject named var, skipping the test when the oracle
// cannot run here.
#define EXPORT_ORACLE(var, script, ...)                                                                                \
    QJsonObject var;                                                                                                   \
    do {                                                                                                               \
        const OracleResult r_ = runOracle(script, QStringList(__VA_ARGS__));                                           \
        if (r_.skipped)                                                                                                \
            QSKIP(qPrintable(r_.message));                                                                             \
        QVERIFY2(r_.ok, qPrintable(r_.message));                                                                       \
        var = r_.json.object();                                                                                        \
    } while (0)

// The variables of a MAT file as matio lists them: "name class rank dim0xdim1x..." per variable; a single
// "!reason" entry when matio cannot open the file.
QStringList matioListing(const QString &path);

// A folder inside dir in which no file can be created: a read-only folder, or (for a user whom permissions do
// not stop) a folder path below a plain file. The files that are in dir afterwards can be listed with filesIn.
QString unwritableFolder(const QString &dir);

// The names of the files in dir (no "." and "..").
QStringList filesIn(const QString &dir);
