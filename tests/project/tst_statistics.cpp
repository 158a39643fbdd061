// Class statistics and their clipboard texts against numpy and python's '%g', the band selection text, and the
// decision import from MAT files written by scipy.

#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "support/EnviScene.h"
#include "vexa_paths.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Checks class statistics, the tab-separated texts made from them, the band selection text and the
// import of decisions. The statistics tests place hand-made sets directly into the project, where
// samples lie one after another and the class counts are taken from the labels, so they need no
// scene. Expected values come from a Python process or are small enough to work out by hand. The
// import tests share one project and one directory, which are prepared by whichever of them runs
// first.
VexaDataSet *makeSet(const QStringList &names, const QVector<int> &labels, const QVector<float> &values, int bands)
{
    auto *set = new VexaDataSet(true, labels.size(), bands, 0);
    set->classNames = names;
    set->classes = names.size();
    // The parentheses zero the counters before they are incremented. Each label must be a valid
    // index into the names.
    auto *counts = new int[size_t(names.size()) + 1]();
    for (int i = 0; i < labels.size(); ++i) {
        set->labels[i] = uchar(labels[i]);
        ++counts[labels[i]];
    }
    // Expects labels.size() * bands values, all bands of the first sample first.
    std::copy(values.begin(), values.end(), set->data);
    set->setSamplesPerClass(counts);
    return set;
}

// The arguments reach the program as sys.argv[1] onwards. A failure only logs a warning and
// returns whatever was printed, so the caller has to check the shape of the output.
QString python(const QString &program, const QStringList &args = {})
{
    QProcess py;
    py.start("/usr/bin/python3", QStringList{"-c", program} + args);
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QString::fromLatin1(py.readAllStandardOutput());
}

} // namespace

class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void classStatsEqualNumpy();
    void classStatsEdgeCases();
    void bandSelectionText();
    void importDecisions();
    void importRefusals_data();
    void importRefusals();

private:
    // Not a slot, so Qt Test does not run it as a test of its own.
    void prepareImport();
    QTemporaryDir m_dir;
    // Declared before the project: members are destroyed in reverse order, so the window outlives
    // the project that points to it.
    std::unique_ptr<FakeWindow> m_window;
    std::unique_ptr<VexaProject> m_project;
};

void TestStatistics::classStatsEqualNumpy()
{
    const int B = 4;
    VexaProject p(14);
    p.bandCount = B;
    p.addClass("x", Qt::red);
    p.addClass("y", Qt::green);
    // A fixed seed, so each run sees the same labels and values.
    QRandomGenerator rng(5);
    QVector<float> all;
    QStringList xs;
    for (int k = 0; k < 2; ++k) {
        QVector<int> labels;
        QVector<float> values;
        for (int s = 0; s < 25; ++s) {
            labels << int(rng.bounded(2));
            for (int b = 0; b < B; ++b)
                values << float(rng.generateDouble() * 2000.0 - 1000.0) / 7.0f;
        }
        // The second set holds the classes the other way round: statistics look them up by name.
        const QStringList names = k == 0 ? QStringList{"x", "y"} : QStringList{"y", "x"};
        p.imageDataSets.insert(QStringLiteral("set%1").arg(k), makeSet(names, labels, values, B));
        // Gathers the samples of x through the names of this set, since x is label 0 in the first
        // set and label 1 in the second. Seventeen digits carry each value to Python without loss.
        for (int s = 0; s < labels.size(); ++s)
            if (names.at(labels[s]) == "x")
                for (int b = 0; b < B; ++b)
                    xs << QString::number(double(values[s * B + b]), 'g', 17);
    }
    p.classStatsSelection.insert("x", 1);
    QSignalSpy updated(&p, &VexaProject::classStatsUpdated);
    p.updateClassStats("x");
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.first().at(1).value<QColor>(), QColor(Qt::red));
    // The first output line holds mean, minimum and maximum, four numbers each; the second is the
    // expected clipboard text. The 4 in reshape has to follow B if that changes.
    const QStringList expected =
        python("import sys, numpy as np\n"
               "v=np.array([float(t) for t in sys.argv[1].split(',')]).reshape(-1,4)\n"
               "print(' '.join(repr(float(t)) for t in np.concatenate([v.mean(0), v.min(0), v.max(0)])))\n"
               "m=v.mean(0)\nprint(\"Mean of 'x'\\t\" + '\\t'.join('%g' % t for t in m))",
               {xs.join(',')})
            .split('\n');
    const QStringList numbers = expected.at(0).split(' ');
    QCOMPARE(numbers.size(), 3 * B);
    const QVector<double> *mean = p.classStats.value("x__Mean__");
    const QVector<double> *minimum = p.classStats.value("x__Min__");
    const QVector<double> *maximum = p.classStats.value("x__Max__");
    for (int b = 0; b < B; ++b) {
        // The mean may differ slightly with the order of summation, so it gets a tolerance of
        // 1e-12, scaled up for values above 1. Minimum and maximum are picked from the samples and
        // not summed.
        QVERIFY(qAbs(mean->at(b) - numbers[b].toDouble()) <= 1e-12 * qMax(1.0, qAbs(numbers[b].toDouble())));
        QCOMPARE(minimum->at(b), numbers[B + b].toDouble());
        QCOMPARE(maximum->at(b), numbers[2 * B + b].toDouble());
    }
    bool ok = false;
    // The split removed the line end, so it is put back here.
    QCOMPARE(p.classStatsText("x", false, &ok), expected.at(1) + "\n");
    QVERIFY(ok);
    // With the flag set, the maximum comes first and the minimum third.
    const QStringList lines = p.classStatsText("x", true, &ok).split('\n');
    QVERIFY(ok);
    QVERIFY(lines.at(0).startsWith("Max of 'x'\t"));
    QVERIFY(lines.at(2).startsWith("Min of 'x'\t"));
    // No statistics were computed for y, so the text is empty and the flag is cleared.
    QCOMPARE(p.classStatsText("y", false, &ok), QString());
    QVERIFY(!ok);
}

void TestStatistics::classStatsEdgeCases()
{
    VexaProject p(14);
    p.bandCount = 2;
    p.addClass("x", Qt::red);
    p.addClass("empty", Qt::red);
    // Two samples of x, (-3, 1234567) and (-1, 1234567), so band 0 has mean -2, minimum -3 and
    // maximum -1.
    p.imageDataSets.insert("s", makeSet({"x"}, {0, 0}, {-3.0f, 1234567.0f, -1.0f, 1234567.0f}, 2));
    p.classStatsSelection.insert("x", 2);
    p.classStatsSelection.insert("empty", 0);
    // The second round shows that an update starts afresh and does not add to the earlier sums.
    for (int round = 0; round < 2; ++round) {
        p.updateClassStats("x");
        QCOMPARE(p.classStats.value("x__Mean__")->at(0), -2.0);
        QCOMPARE(p.classStats.value("x__Min__")->at(0), -3.0);
        QCOMPARE(p.classStats.value("x__Max__")->at(0), -1.0);
    }
    bool ok = false;
    // '%g' keeps six significant digits, which turns 1234567 into 1.23457e+06.
    QCOMPARE(p.classStatsText("x", false, &ok), QStringLiteral("Mean of 'x'\t-2\t1.23457e+06\n"));
    p.updateClassStats("empty");
    // Without samples the mean is not a number, and minimum and maximum stay at 1e20 and -1e20,
    // with the minimum above the maximum.
    QVERIFY(std::isnan(p.classStats.value("empty__Mean__")->at(0)));
    QCOMPARE(p.classStats.value("empty__Min__")->at(1), 1e20);
    QCOMPARE(p.classStats.value("empty__Max__")->at(1), -1e20);

    QSignalSpy updated(&p, &VexaProject::classStatsUpdated);
    // Updating a class that is no longer selected removes its entries. The signal is still sent,
    // with an invalid colour in place of the class colour.
    p.classStatsSelection.remove("x");
    p.updateClassStats("x");
    QVERIFY(!p.classStats.contains("x__Mean__"));
    QVERIFY(!updated.first().at(1).value<QColor>().isValid());
}

void TestStatistics::bandSelectionText()
{
    VexaProject p(14);
    bool ok = true;
    // A null selection gives only the start of the heading and clears the flag, which is why ok
    // begins as true.
    QCOMPARE(p.bandSelectionText(nullptr, &ok), QStringLiteral("Wavelength\t"));
    QVERIFY(!ok);
    auto *img = new VexaImage(QStringLiteral("i"));
    img->setWavelengths(new QVector<double>{400, 500.25});
    p.images.append(img);
    // 1.0 is printed as 1 and 0.5 as 0, so half a unit does not count as selected.
    const QVector<double> selection{1.0, 0.5};
    QCOMPARE(p.bandSelectionText(&selection, &ok), QStringLiteral("Wavelength\t400\t500.25\nSelected\t1\t0\n"));
    QVERIFY(ok);
    // One value for two wavelengths: the lengths must agree, or the flag is cleared.
    const QVector<double> shorter{1.0};
    p.bandSelectionText(&shorter, &ok);
    QVERIFY(!ok);
}

void TestStatistics::prepareImport()
{
    // Each import test, and each data row, calls this; the script and the scene are needed only
    // once.
    if (m_project)
        return;
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start("/usr/bin/python3", {QStringLiteral(VEXA_TEST_DIR "/decisions_mat.py"), m_dir.path()});
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QVERIFY(writeEnviScene(m_dir.path(), "scene", 30, 20, 3));
    m_window.reset(new FakeWindow);
    m_project.reset(new VexaProject(14, m_window.get()));
    m_project->dataDir = m_dir.path();
    QCOMPARE(m_project->addImage("scene"), 0);
    m_project->classifier = new VexaClassifier(m_project.get());
    // The order matters: the imported buffer holds positions in this list, A as 0, B as 1 and C as
    // 2.
    m_project->classifier->classNames = QStringList{"A", "B", "C"};
}

void TestStatistics::importDecisions()
{
    prepareImport();
    uint8_t *buffer = nullptr;
    QSignalSpy messages(m_project.get(), &VexaProject::displayMessage);
    QCOMPARE(m_project->importDecisions(0, m_dir.filePath("good.mat"), &buffer), 0);
    // On success the caller owns the buffer, which is released here as an array.
    std::unique_ptr<uint8_t[]> owned(buffer);
    QVERIFY(messages.isEmpty());
    // Value v stands for list entry v (B, A, C); 3 and 4 are past the list and become 0.
    const int mapped[5] = {1, 0, 2, 0, 0};
    // The buffer is stored row by row. Pixel (7, 0) has value 7 % 5 = 2, the list entry C, and so
    // becomes 2.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            QCOMPARE(int(buffer[x + 30 * y]), mapped[(x + 30 * y) % 5]);
    // There is no image 1; this refusal returns -1 but sends no message.
    QCOMPARE(m_project->importDecisions(1, m_dir.filePath("good.mat"), &buffer), -1);
    QVERIFY(messages.isEmpty());
}

void TestStatistics::importRefusals_data()
{
    // In the messages %1 stands for the full path, which importRefusals fills in because the
    // directory is known only at run time.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "absent.mat"
                             << "Error: Cannot open .mat file %1";
    QTest::newRow("no list") << "nolist.mat"
                             << "Error: Variable 'decision_list' not found in %1";
    QTest::newRow("not a cell") << "notcell.mat"
                                << "Error: Variable 'decision_list' must be of cell array type";
    QTest::newRow("not a string") << "notstring.mat"
                                  << "Error: Variable 'decision_list' must contain string entries";
    QTest::newRow("unknown name") << "unknownname.mat"
                                  << "Error: Decision list entry 'Z' not found among classifier decisions";
    QTest::newRow("no decisions") << "nodecisions.mat"
                                  << "Error: Variable decisions not found in %1";
    QTest::newRow("double") << "double.mat"
                            << "Error: Variable decisions in %1 is expected to be 2D uint8 matrix";
    // Sizes are given as width x height, so a matrix with its axes exchanged is refused and not
    // turned.
    QTest::newRow("swapped") << "swapped.mat"
                             << "Error: Variable decisions in %1 is expected to be of 30 x 20 size (got 20 x 30)";
    QTest::newRow("list beyond the file") << "vastlist.mat"
                                          << "Error: Cannot open .mat file %1";
}

void TestStatistics::importRefusals()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    prepareImport();
    const QString path = m_dir.filePath(file);
    // Created after the preparation, so only messages from the import are counted.
    QSignalSpy messages(m_project.get(), &VexaProject::displayMessage);
    uint8_t *buffer = nullptr;
    QCOMPARE(m_project->importDecisions(0, path, &buffer), -1);
    // A refused import leaves the pointer null, so there is nothing to release.
    QVERIFY(!buffer);
    QCOMPARE(messages.size(), 1);
    // arg() is used only where %1 occurs, because Qt warns about a missing placeholder otherwise.
    QCOMPARE(messages.first().first().toString(), message.contains("%1") ? message.arg(path) : message);
}

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
