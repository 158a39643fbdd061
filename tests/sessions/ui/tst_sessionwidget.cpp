// The session panel's rules that the window tests cannot pin down case by case: the running-time text, the size
// box of a class, the colour table of the live regression image, and the recent-project list with the open
// project marked.

#include "acquisition/VexaAcquisition.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/ui/VexaSessionWidget.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QSettings>
#include <QSqlQuery>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

Q_DECLARE_METATYPE(std::vector<int>)

// The recording panel as the session panel reaches it: by its slot and signal names. A capture records only when
// told to, as a camera that fails leaves the real panel without a recorded reference.
class RecordingPanel : public QObject {
    Q_OBJECT

public:
    bool records = false;
    int captures = 0;

signals:
    void darkReferenceRecorded();
    void whiteReferenceRecorded();

public slots:
    void on_rbCorNonuniform_toggled(bool) {}
    void on_btDark1_clicked()
    {
        ++captures;
        if (records)
            emit darkReferenceRecorded();
    }
    void on_btWhite1_clicked()
    {
        ++captures;
        if (records)
            emit whiteReferenceRecorded();
    }
};

class TstSessionWidget : public QObject {
    Q_OBJECT

private slots:
    void runningTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("00:00:00.000");
        QTest::newRow("past a day") << qint64(90061005) << QStringLiteral("25:01:01.005");
        QTest::newRow("100 hours") << qint64(100) * 3600000 << QStringLiteral("100:00:00.000");
        QTest::newRow("just under a minute") << qint64(59999) << QStringLiteral("00:00:59.999");
    }
    void runningTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(VexaSessionWidget::runningTimeText(ms), text);
    }

    void sizeBox_data()
    {
        QTest::addColumn<QVector<int>>("sizes");
        QTest::addColumn<std::vector<int>>("box");
        // Quartiles are medians of the values strictly between the ends and the median, else the end itself.
        QTest::newRow("three") << QVector<int>{30, 10, 20} << std::vector<int>{10, 10, 20, 30, 30};
        QTest::newRow("five") << QVector<int>{50, 10, 40, 20, 30} << std::vector<int>{10, 20, 30, 40, 50};
        QTest::newRow("even count, truncated median") << QVector<int>{1, 2, 3, 6} << std::vector<int>{1, 1, 2, 3, 6};
        QTest::newRow("ties at the ends") << QVector<int>{5, 5, 5, 9, 9} << std::vector<int>{5, 5, 5, 9, 9};
    }
    void sizeBox()
    {
        QFETCH(QVector<int>, sizes);
        QFETCH(std::vector<int>, box);
        QCOMPARE(VexaSessionWidget::sizeBox(sizes), box);
    }

    void colourTableTakesTheProjectAlphas()
    {
        const QGradientStops stops{{0.0, QColor(0, 0, 255)}, {1.0, QColor(255, 0, 0)}};
        const QVector<QRgb> table = VexaSessionWidget::colorTableFromStops(stops, 200, 40);
        QCOMPARE(table.size(), 256);
        QCOMPARE(table.at(0), qRgba(0, 0, 0, 40));
        QCOMPARE(qAlpha(table.at(1)), 200);
        QCOMPARE(qAlpha(table.at(255)), 200);
        QVERIFY(qBlue(table.at(1)) > qRed(table.at(1)));
        QVERIFY(qRed(table.at(255)) > qBlue(table.at(255)));
    }

    void onlyARecordedReferenceIsLogged()
    {
        QTemporaryDir dir;
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
        VexaPasswordCipher cipher(QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv"));
        VexaDatabaseSQLite db(QStringLiteral("main"), &cipher);
        db.setDatabaseName(dir.filePath(QStringLiteral("vexa.db")), dir.path());
        QCOMPARE(db.open(), 0);
        QCOMPARE(db.createTables(QString()), 0);
        QCOMPARE(db.addUser(QStringLiteral("op"), QStringLiteral("secret"), QStringLiteral("Operator")), 0);
        QCOMPARE(db.signIn(QStringLiteral("op"), QStringLiteral("secret")), 0);
        VexaSessionWidget panel;
        VexaAcquisition camera;
        RecordingPanel recording;
        panel.setDatabase(&db);
        panel.setAcquisition(&camera);
        panel.setRecCorWidget(&recording);
        auto logged = [&db]() {
            QSqlQuery q(QSqlDatabase::database(db.connectionName()));
            q.exec(QStringLiteral("SELECT message FROM log WHERE message LIKE 'captured%' ORDER BY id"));
            QStringList rows;
            while (q.next())
                rows << q.value(0).toString();
            return rows;
        };
        panel.captureDarkReference();
        QCOMPARE(recording.captures, 1);
        QCOMPARE(logged(), QStringList());
        recording.records = true;
        panel.captureDarkReference();
        panel.captureWhiteReference();
        QCOMPARE(logged(), (QStringList{"captured dark reference", "captured white reference"}));
        // Without a camera the reference lines say nothing was captured.
        panel.setAcquisition(nullptr);
        auto *dark = panel.findChild<QLabel *>(QStringLiteral("darkReferenceStatusLabel"));
        QCOMPARE(dark->text(), QStringLiteral("No dark reference captured"));
        panel.setDatabase(nullptr);
    }

    void recentProjectsMarkTheOpenOne()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vexa.ini"));
        qApp->setProperty("iniPath", ini);
        const QString a = dir.filePath(QStringLiteral("a.vexa")), b = dir.filePath(QStringLiteral("b.vexa"));
        for (const QString &path : {a, b}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("recentProjects"), QStringList{a, QString(), b});
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("logo"), QString());
        VexaSessionWidget panel;
        auto *tree = panel.findChild<QTreeWidget *>(QStringLiteral("projectTree"));
        QCOMPARE(tree->topLevelItemCount(), 2);
        // The same file under another spelling of its path is still the open project.
        panel.setProjectPath(dir.path() + QStringLiteral("/./b.vexa"));
        QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toBool(), false);
        QCOMPARE(tree->topLevelItem(1)->data(0, Qt::UserRole).toBool(), true);
        QStyleOptionViewItem option;
        auto *delegate = qobject_cast<VexaSessionProjectItemDelegate *>(tree->itemDelegate());
        QVERIFY(delegate);
        delegate->initStyleOption(&option, tree->model()->index(1, 0));
        QCOMPARE(option.palette.color(QPalette::Text), QColor(Qt::cyan));
        panel.setProjectPath(a);
        QCOMPARE(tree->topLevelItem(0)->data(0, Qt::UserRole).toBool(), true);
        QCOMPARE(tree->topLevelItem(1)->data(0, Qt::UserRole).toBool(), false);
        // Without a camera nothing can start, and a start asked for from outside is refused with a reason.
        QSignalSpy errors(&panel, &VexaSessionWidget::displayError);
        QSignalSpy started(&panel, &VexaSessionWidget::sessionStarted);
        panel.startSession();
        QCOMPARE(started.count(), 0);
        QCOMPARE(errors.count(), 1);
        QVERIFY(!panel.isSessionStarted());
    }
};

QTEST_MAIN(TstSessionWidget)
#include "tst_sessionwidget.moc"
