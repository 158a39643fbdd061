#include "platform/netkit/VexaPasswordCipher.h"
#include "platform/netkit/VexaPasswordHash.h"

#include "sessions/testkit/VexaOracles.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {
const QByteArray testKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

const char *const bcryptCheck = "import bcrypt, sys\n"
                                "print(bcrypt.checkpw(sys.argv[1].encode('latin-1'), sys.argv[2].encode()))\n";
const char *const bcryptMake =
    "import bcrypt, sys\n"
    "prefix = sys.argv[2].encode()\n"
    "print(bcrypt.hashpw(sys.argv[1].encode('latin-1'), bcrypt.gensalt(10, prefix)).decode())\n";
} // namespace

class TstPasswords : public QObject {
    Q_OBJECT

private slots:
    // Vectors of the cipher's authors (ECB on one block is CBC with a zero IV on one block).
    void twofishKnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("zero key") << QByteArray(32, '\0') << QByteArray(16, '\0')
                                  << QByteArray::fromHex("57FF739D4DC92C1BD7FC01700CC8216F");
        QTest::newRow("counting key") << QByteArray::fromHex(
                                             "0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF")
                                      << QByteArray(16, '\0')
                                      << QByteArray::fromHex("37527BE0052334B89F0CFCCAE87CFA20");
        QTest::newRow("table step 2") << QByteArray::fromHex(
                                             "D43BB7556EA32E46F2A282B7D45B4E0D57FF739D4DC92C1BD7FC01700CC8216F")
                                      << QByteArray::fromHex("90AFE91BB288544F2C32DC239B2635E6")
                                      << QByteArray::fromHex("6CB4561C40BF0A9705931CB6D408E7FA");
    }

    void twofishKnownAnswers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        const QByteArray iv(16, '\0');
        QCOMPARE(VexaPasswordCipher::encryptCbc(key, iv, plain, false).toHex(), cipher.toHex());
        QCOMPARE(VexaPasswordCipher::decryptCbc(key, iv, cipher, false).toHex(), plain.toHex());
        // With padding the first block is the same and a whole block of 16s follows.
        const QByteArray padded = VexaPasswordCipher::encryptCbc(key, iv, plain, true);
        QCOMPARE(padded.size(), 32);
        QCOMPARE(padded.left(16).toHex(), cipher.toHex());
        QCOMPARE(VexaPasswordCipher::decryptCbc(key, iv, padded, true).toHex(), plain.toHex());
    }

    void storedFormRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("short") << QStringLiteral("pw");
        QTest::newRow("one block less one") << QStringLiteral("123456789012345");
        QTest::newRow("whole block") << QStringLiteral("1234567890123456");
        QTest::newRow("not latin-1") << QStringLiteral("Pa\u00df \u0141\u00f3d\u017a \u263a");
    }

    void storedFormRoundTrip()
    {
        QFETCH(QString, text);
        VexaPasswordCipher cipher(testKey);
        const QString stored = cipher.encryptStringENC(text);
        const int plainBytes = text.toUtf8().size();
        // IV, then the padded text, as upper-case hex.
        QCOMPARE(stored.size(), 2 * (16 + (plainBytes / 16 + 1) * 16));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(stored).hasMatch());
        QCOMPARE(cipher.decryptStringENC(stored), text);
        QCOMPARE(cipher.decryptStringENC(stored.toLower()), text);
        // A fresh IV every time: equal passwords do not give equal stored texts.
        QVERIFY(cipher.encryptStringENC(text) != stored);
    }

    void storedFormMatchesRawCipher()
    {
        VexaPasswordCipher cipher(testKey);
        const QByteArray stored = QByteArray::fromHex(cipher.encryptStringENC(QStringLiteral("secret")).toLatin1());
        const QByteArray iv = stored.left(16);
        QCOMPARE(stored.mid(16), VexaPasswordCipher::encryptCbc(testKey, iv, "secret", true));
    }

    void refusedStoredForms_data()
    {
        VexaPasswordCipher cipher(testKey);
        const QString good = cipher.encryptStringENC(QStringLiteral("secret"));
        // Without a MAC a changed block is refused only when its padding comes out wrong, which for a changed last
        // block is chance (1 in 256 of fresh IVs gives valid padding). The IV's last byte sets the one block's
        // padding byte, 0x0A, whatever the IV: changed, it makes a padding that is wrong in a chosen way.
        const auto lastByte = [&good](char padding) {
            QByteArray tampered = QByteArray::fromHex(good.toLatin1());
            tampered[15] = char(tampered.at(15) ^ 0x0A ^ padding);
            return QString::fromLatin1(tampered.toHex());
        };
        // A well-formed text whose last 17 bytes are 17s: a padding longer than a block.
        const QByteArray iv(16, 'i');
        const QByteArray longPadding = QByteArray("fifteen bytes..") + QByteArray(17, char(17));
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << QString();
        QTest::newRow("odd length") << good.left(good.size() - 1);
        QTest::newRow("not hex") << QString(good).replace(0, 1, QLatin1Char('G'));
        QTest::newRow("IV only") << good.left(32);
        QTest::newRow("not whole blocks") << good.left(good.size() - 2);
        QTest::newRow("padding changed") << lastByte(0x5F);
        // Each refused by one part of the check alone: a length within a block over bytes not all its own (the
        // byte check), no padding at all (the lower bound), a padding longer than a block (the upper bound).
        QTest::newRow("padding 3 after two 0x0A") << lastByte(0x03);
        QTest::newRow("padding 0") << lastByte(0x00);
        QTest::newRow("padding 17 of 17s")
            << QString::fromLatin1((iv + VexaPasswordCipher::encryptCbc(testKey, iv, longPadding, false)).toHex());
        QTest::newRow("plain text") << QStringLiteral("secret");
    }

    void refusedStoredForms()
    {
        QFETCH(QString, stored);
        VexaPasswordCipher cipher(testKey);
        QCOMPARE(cipher.decryptStringENC(stored), QString());
    }

    void keyRules()
    {
        VexaPasswordCipher other(QByteArrayLiteral("another key of thirty-two bytes!"));
        VexaPasswordCipher cipher(testKey);
        const QString stored = cipher.encryptStringENC(QStringLiteral("a longer secret text"));
        QVERIFY(other.decryptStringENC(stored) != QStringLiteral("a longer secret text"));

        VexaPasswordCipher none;
        QVERIFY(!none.hasKey());
        QVERIFY(!none.setKey(QByteArrayLiteral("too short")));
        QCOMPARE(none.encryptStringENC(QStringLiteral("x")), QString());
        QCOMPARE(none.decryptStringENC(stored), QString());
        QVERIFY(VexaPasswordCipher::encryptCbc(QByteArray(16, 'k'), QByteArray(16, '\0'), "x", true).isEmpty());
    }

    void bcryptHashesVerifyWithPython()
    {
        const QByteArray password = QStringLiteral("gr\u00fcn 42").toLatin1();
        const QByteArray hash = VexaPasswordHash::hash(password);
        QVERIFY(hash.startsWith("$2b$10$"));
        QCOMPARE(hash.size(), 60);
        QVERIFY(VexaPasswordHash::verify(password, hash));
        QVERIFY(!VexaPasswordHash::verify("gr\xfcn 43", hash));
        QVERIFY(VexaPasswordHash::hash(password) != hash);

        QString out;
        QVERIFY2(
            vexaRunPython(QLatin1String(bcryptCheck), {QString::fromLatin1(password), QString::fromLatin1(hash)}, &out),
            qPrintable(out));
        QCOMPARE(out, QStringLiteral("True"));
        QVERIFY(vexaRunPython(QLatin1String(bcryptCheck), {QStringLiteral("wrong"), QString::fromLatin1(hash)}, &out));
        QCOMPARE(out, QStringLiteral("False"));
    }

    void pythonHashesVerify_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("2b") << QStringLiteral("2b");
        QTest::newRow("2a") << QStringLiteral("2a");
    }

    void pythonHashesVerify()
    {
        QFETCH(QString, prefix);
        QString hash;
        QVERIFY2(vexaRunPython(QLatin1String(bcryptMake), {QStringLiteral("s\u00e9same"), prefix}, &hash),
                 qPrintable(hash));
        QVERIFY(hash.startsWith(QLatin1Char('$') + prefix + QStringLiteral("$10$")));
        QVERIFY(VexaPasswordHash::verify(QStringLiteral("s\u00e9same").toLatin1(), hash.toLatin1()));
        QVERIFY(!VexaPasswordHash::verify("sesame", hash.toLatin1()));
    }

    // The stored column might hold anything: only a bcrypt hash can ever match.
    void refusedHashes_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("clear text") << QByteArray("secret") << QByteArray("secret");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("md5 crypt") << QByteArray("secret") << QByteArray("$1$saltsalt$qjXMvbEw8oaL.CzflDugX/");
        QTest::newRow("cut bcrypt") << QByteArray("secret") << QByteArray("$2b$10$abc");
        QTest::newRow("NUL in password") << QByteArray("sec\0ret", 7) << VexaPasswordHash::hash("sec");
    }

    void refusedHashes()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, stored);
        QVERIFY(!VexaPasswordHash::verify(password, stored));
    }

    // The cost is read before the library runs: a cost far above the written one is never worked through.
    void costs_data()
    {
        QTest::addColumn<QByteArray>("hash");
        QTest::addColumn<int>("cost");
        QTest::newRow("written") << VexaPasswordHash::hash("pw") << 10;
        QTest::newRow("2a") << QByteArray("$2a$04$") + QByteArray(53, 'a') << 4;
        QTest::newRow("31") << QByteArray("$2b$31$") + QByteArray(53, 'a') << 31;
        QTest::newRow("one digit") << QByteArray("$2b$5$") + QByteArray(53, 'a') << -1;
        QTest::newRow("not bcrypt") << QByteArray("$1$12$abc") << -1;
        QTest::newRow("short") << QByteArray("$2b$1") << -1;
    }

    void costs()
    {
        QFETCH(QByteArray, hash);
        QFETCH(int, cost);
        QCOMPARE(VexaPasswordHash::cost(hash), cost);
    }

    void costAboveTheHighestIsRefusedAtOnce()
    {
        QElapsedTimer timer;
        timer.start();
        for (const char *c : {"13", "20", "31", "99"})
            QVERIFY(!VexaPasswordHash::verify("pw", QByteArray("$2b$") + c + "$" + QByteArray(53, 'a')));
        QVERIFY(timer.elapsed() < 2000);
    }

    void nulInPasswordGivesNoHash() { QVERIFY(VexaPasswordHash::hash(QByteArray("sec\0ret", 7)).isEmpty()); }
};

QTEST_GUILESS_MAIN(TstPasswords)
#include "tst_passwords.moc"
