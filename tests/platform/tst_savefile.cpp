// Save files and whole writes on a disk that fills: nothing short is put in place or taken for written, and the
// message is the system's reason.

#include "platform/VexaSaveFile.h"
#include "platform/testkit/VexaFileSizeLimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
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
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        }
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

QTEST_GUILESS_MAIN(TstSaveFile)
#include "tst_savefile.moc"
