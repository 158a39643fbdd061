// The size check that MAT files pass before matio opens them: every kind of variable scipy writes passes it (and
// matio reads them all), and copies whose cell, field, character, dimension, name or row counts were raised past
// what the file holds are refused.

#include "images/VexaMatSizes.h"

#include "support/FormatCases.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <matio.h>

class TstMatSizes : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString failure = formatCases::make(QStringLiteral("make_mat_sizes.py"), m_dir.path(), 60000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void files_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("fits");
        QFile list(m_dir.filePath("cases.txt"));
        QVERIFY(list.open(QIODevice::ReadOnly | QIODevice::Text));
        while (!list.atEnd()) {
            const QStringList fields = QString::fromUtf8(list.readLine()).split(' ');
            QTest::newRow(qPrintable(fields[0]))
                << m_dir.filePath(fields[0] + ".mat") << (fields[1].trimmed() == QLatin1String("1"));
        }
    }

    void files()
    {
        QFETCH(QString, path);
        QFETCH(bool, fits);
        QCOMPARE(vexaMatSizesFit(path), fits);
        if (!fits)
            return;
        // What passes is a file matio reads through, every variable whole.
        mat_t *mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
        QVERIFY(mat);
        int variables = 0;
        while (matvar_t *var = Mat_VarReadNext(mat)) {
            ++variables;
            Mat_VarFree(var);
        }
        Mat_Close(mat);
        QVERIFY(variables > 0);
    }

    // Files that are no version 4 or 5 MAT file are matio's to refuse.
    void otherFiles()
    {
        const QString path = m_dir.filePath("text.mat");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a MAT file at all, just some text that is long enough to hold a header\n");
        f.close();
        QVERIFY(vexaMatSizesFit(path));
        QVERIFY(vexaMatSizesFit(m_dir.filePath("absent.mat")));
    }
};

QTEST_MAIN(TstMatSizes)
#include "tst_mat_sizes.moc"
