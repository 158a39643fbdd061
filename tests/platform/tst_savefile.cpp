// Save files and whole writes on a disk that fills: nothing short is put in place or taken for written, and the
// message is the system's reason.

#include "platform/VexaSaveFile.h"
#include "platform/testkit/VexaFailingDisk.h"
#include "platform/testkit/VexaFileSizeLimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Child run under the failing disk: saves bytes bytes of 'n' over path, prints whether the commit went and why not.
int saveUnderFailingDisk(const char *path, const char *bytes, bool unbuffered)
{
    VexaSaveFile file(QString::fromLocal8Bit(path));
    if (!file.open(unbuffered ? QIODevice::WriteOnly | QIODevice::Unbuffered : QIODevice::WriteOnly))
        return 2;
    const QByteArray data(QByteArray(bytes).toInt(), 'n');
    const bool whole = file.write(data) == data.size();
    const bool committed = file.commit();
    std::printf("%d %d %s\n", int(whole), int(committed), file.errorString().toLocal8Bit().constData());
    return 0;
}

// The file a save replaces.
bool writeOld(const QString &path)
{
    QFile old(path);
    return old.open(QIODevice::WriteOnly) && old.write("old") == 3;
}

} // namespace

class TstSaveFile : public QObject {
    Q_OBJECT

private slots:
    void commitOnAFillingDisk_data()
    {
        QTest::addColumn<bool>("unbuffered");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("room");
        QTest::addColumn<bool>("seekBack");
        QTest::addColumn<bool>("fits");
        QTest::newRow("fits") << false << 40 << 50 << true << true;
        // Buffered bytes meet the disk only in the commit's flush, which stops short without a reason.
        QTest::newRow("buffered, fills in the commit") << false << 100 << 50 << false << false;
        QTest::newRow("buffered, nothing fits") << false << 10 << 0 << false << false;
        // A seek back to fill in a length flushes them too, also short and without a reason.
        QTest::newRow("buffered, fills in a seek back") << false << 100 << 50 << true << false;
        QTest::newRow("buffered, fills in a large write") << false << 100000 << 50 << false << false;
        QTest::newRow("unbuffered, fills midway") << true << 100 << 50 << false << false;
    }
    void commitOnAFillingDisk()
    {
        QFETCH(bool, unbuffered);
        QFETCH(int, bytes);
        QFETCH(int, room);
        QFETCH(bool, seekBack);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        QVERIFY(writeOld(path));
        const QByteArray data(bytes, 'a');
        VexaSaveFile file(path);
        QVERIFY(file.open(unbuffered ? QIODevice::WriteOnly | QIODevice::Unbuffered : QIODevice::WriteOnly));
        bool committed = false;
        bool whole = true;
        {
            VexaFileSizeLimit disk{rlim_t(room)};
            QVERIFY(disk.held());
            whole = file.write(data) == bytes;
            if (whole && seekBack)
                whole = file.seek(0) && file.write("a", 1) == 1;
            committed = file.commit();
        }
        QCOMPARE(committed, fits);
        if (!whole)
            QCOMPARE(file.errorString(), systemText(EFBIG));
        if (fits) {
            QCOMPARE(contentOf(path), data);
            return;
        }
        // The old file stays as it was and the reason reads through the device as through the file.
        QCOMPARE(contentOf(path), QByteArray("old"));
        QCOMPARE(file.errorString(), systemText(EFBIG));
        QCOMPARE(static_cast<QIODevice &>(file).errorString(), systemText(EFBIG));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.bin")});
    }

    void commitOnAFailingDisk_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("unbuffered");
        // A network or quota'd volume reports what it could not store only when asked to sync or on close.
        QTest::newRow("sync refused") << QStringLiteral("fdatasync,fsync") << EIO << 100 << false;
        QTest::newRow("close fails") << QStringLiteral("close") << EIO << 100 << false;
        // The toolkit retries a short write at once and keeps what it wrote; the failed retry's reason is lost to it.
        QTest::newRow("short write, retry meets EIO, buffered") << QStringLiteral("write") << EIO << 100 << false;
        QTest::newRow("short write, retry meets EIO, large") << QStringLiteral("write") << EIO << 100000 << false;
        QTest::newRow("short write, retry meets EIO, unbuffered") << QStringLiteral("write") << EIO << 100 << true;
        // Files that cannot be synced (a special file system, a read-only one behind a writable layer) still save:
        // the refusal says nothing about their data.
        QTest::newRow("sync not supported") << QStringLiteral("fdatasync,fsync") << EINVAL << 100 << false;
        QTest::newRow("sync on a read-only volume") << QStringLiteral("fdatasync,fsync") << EROFS << 100 << false;
    }
    void commitOnAFailingDisk()
    {
        QFETCH(QString, calls);
        QFETCH(int, refusal);
        QFETCH(int, bytes);
        QFETCH(bool, unbuffered);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.bin"));
        QVERIFY(writeOld(path));
        QString error;
        const QString out =
            vexaRunUnderFailingDisk(QStringLiteral(VEXA_FAILING_IO), dir.path(), calls,
                                    {QStringLiteral("--save-under-failing-disk"), path, QString::number(bytes),
                                     unbuffered ? QStringLiteral("unbuffered") : QStringLiteral("buffered")},
                                    &error, QString(), refusal);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.bin")});
        if (refusal != EIO) {
            QVERIFY2(out.startsWith(QLatin1String("1 1")), qPrintable(out));
            QCOMPARE(contentOf(path), QByteArray(bytes, 'n'));
            return;
        }
        // Refused with the system's reason, the old file kept and no temporary file left.
        QCOMPARE(out.mid(2), QStringLiteral("0 ") + systemText(EIO));
        QCOMPARE(contentOf(path), QByteArray("old"));
    }

    void wholeWritesOfAPlainFile()
    {
        // A write that stops short sets no reason; the whole write goes on until the system says why.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("grow.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray data(100, 'b');
        bool whole = true;
        {
            VexaFileSizeLimit disk(60);
            QVERIFY(disk.held());
            whole = vexaWriteAll(file, data.constData(), data.size());
        }
        QVERIFY(!whole);
        QCOMPARE(file.errorString(), systemText(EFBIG));
        QCOMPARE(vexaWriteReason(file), systemText(EFBIG));
        QCOMPARE(file.size(), qint64(60));

        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            QSKIP("this system has no /dev/full");
        QVERIFY(!vexaWriteAll(full, data.constData(), data.size()));
        QCOMPARE(vexaWriteReason(full), systemText(ENOSPC));
        QVERIFY(vexaWriteAll(full, data.constData(), 0));
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--save-under-failing-disk") == 0) {
        QCoreApplication app(argc, argv);
        return saveUnderFailingDisk(argv[2], argv[3], std::strcmp(argv[4], "unbuffered") == 0);
    }
    QCoreApplication app(argc, argv);
    TstSaveFile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_savefile.moc"
