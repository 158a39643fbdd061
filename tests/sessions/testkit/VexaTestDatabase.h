#pragma once
// The database a test or benchmark runs its sessions on: a private server's (see VexaTestMariaDb), or SQLite
// files in a folder. Header-only so that the benchmarks can share it.

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"

#include "sessions/testkit/VexaTestMariaDb.h"

#include <QDir>

#include <memory>

// On the server at the port of 127.0.0.1 with the test account, or with a port of 0 in the folder; not opened yet.
inline std::unique_ptr<VexaDatabase> vexaTestDatabase(VexaPasswordCipher &cipher, int serverPort, const QString &folder)
{
    if (serverPort != 0) {
        auto mysql = std::make_unique<VexaDatabaseMySQL>(QStringLiteral("main"), &cipher);
        mysql->setConnection(QStringLiteral("127.0.0.1"), serverPort, VexaTestMariaDb::user(),
                             cipher.encryptStringENC(VexaTestMariaDb::password()));
        return mysql;
    }
    auto sqlite = std::make_unique<VexaDatabaseSQLite>(QStringLiteral("main"), &cipher);
    sqlite->setDatabaseName(QDir(folder).filePath(QStringLiteral("vexa.db")), folder);
    return sqlite;
}
