// Benchmark training: a stand-alone classifier on the first n bands, judged by the mean share of wrong samples per
// decision on a held-out set; the error is checked against numpy on the same decisions.
#include "data/VexaDataSet.h"
#include "models/VexaClassifier.h"
#include "support/VexaPyOracle.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <random>

namespace {

// Overlapping smooth spectra of bands bands: each class lifts a broad bump at a place of its own, so few bands
// separate the classes worse than many and the error is neither 0 nor 1.
std::unique_ptr<VexaDataSet> spectra(int bands, const QStringList &names, int perClass, uint32_t seed)
{
    // Each sample draws one brightness and then one noise value per band, so sets of different
    // band counts differ from the second sample on even with the same seed.
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    const int n = perClass * int(names.size());
    auto set = std::make_unique<VexaDataSet>(true, n, bands, 0);
    // The trailing parentheses zero the counts, which the loop below only increments.
    auto *counts = new int[size_t(names.size())]();
    int j = 0;
    for (int c = 0; c < names.size(); ++c)
        for (int k = 0; k < perClass; ++k, ++j) {
            // The bump follows the class name, so a test set may list the classes in any order.
            const int shape = names[c] == QLatin1String("unseen") ? 3 : int(names[c][0].unicode() - 'a');
            // Class a peaks at 0.2 of the full range, b at 0.5, c at 0.8; "unseen" at 1.1 peaks
            // beyond the last band.
            const double centre = 0.2 + 0.3 * shape, bright = 1.0 + 0.1 * g(rng);
            for (int i = 0; i < bands; ++i) {
                // The scale stays 224 whatever the band count, so fewer bands show only the start
                // of the same spectrum. With 20 bands the last one lies at 0.085: a's bump still
                // adds about 41 there, the size of the noise, while b and c are practically flat.
                const double t = (double(i) / 224.0 - centre) / 0.1;
                set->data[int64_t(j) * bands + i] =
                    float(1000.0 * bright * (1.0 + 0.08 * std::exp(-0.5 * t * t)) + 40.0 * g(rng));
            }
            set->labels[j] = uint8_t(c);
            ++counts[c];
        }
    set->classes = int(names.size());
    set->classNames = names;
    set->setSamplesPerClass(counts);
    for (int c = 0; c < names.size(); ++c)
        set->classForeground << true;
    return set;
}

} // namespace

class TestBenchmarkTraining : public QObject {
    Q_OBJECT
private slots:
    void errorMatchesNumpy();
    void failures_data();
    void failures();
};

// Trains at four band counts, checks what the trained classifier says about itself, then has numpy
// recompute the error from the decisions the classifier makes on the test set.
void TestBenchmarkTraining::errorMatchesNumpy()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList names{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The test set lists its classes in another order and holds a class the classifier never saw.
    const QStringList testNames{QStringLiteral("c"), QStringLiteral("unseen"), QStringLiteral("a"),
                                QStringLiteral("b")};
    for (int n : {20, 100, 200, 224}) {
        const auto train = spectra(n, names, 80, 11);
        const auto test = spectra(n, testNames, 60, 12);
        VexaClassifier::BenchmarkSettings project;
        project.randomSeed = 7;
        project.classifierNumber = 4;
        VexaClassifier *trained = nullptr;
        float error = -1;
        QCOMPARE(VexaClassifier::trainForBenchmark(project, train.get(), test.get(), n, &trained, &error), 0);
        // The caller owns the result; the null parent checked below means no QObject parent
        // deletes it a second time.
        std::unique_ptr<VexaClassifier> c(trained);
        QVERIFY(c);
        QCOMPARE(c->parent(), nullptr);
        QCOMPARE(c->trainingRound, 5);
        QCOMPARE(c->selectedBandCount, n);
        QCOMPARE(int(c->selectedBands.size()), n);
        // The first n bands are taken, so the last selected index is n - 1.
        QCOMPARE(c->selectedBands.back(), n - 1);

        std::vector<uint8_t> decisions(size_t(test->sampleCount));
        // One common positive weight leaves the arg-max where the bare outputs put it.
        const std::vector<float> equal(3, 1.0f / 3);
        c->classifyDataSet(test.get(), equal.data(), decisions.data(), test->sampleCount);
        oracle::writeBytes(dir.filePath(QStringLiteral("d.u8")), decisions);
        oracle::writeBytes(dir.filePath(QStringLiteral("l.u8")),
                           std::vector<uint8_t>(test->labels, test->labels + test->sampleCount));
        QByteArray out;
        QString err;
        // Labels are mapped by name to the classifier's own class order, and samples of "unseen"
        // are dropped. M counts decisions in rows and true classes in columns. Each row gives its
        // wrong share, and the sum is divided by 3 even when a row is empty: 20 wrong among 80
        // decisions for a and no other mistakes give 0.25 / 3 = 0.083.
        QVERIFY2(
            oracle::run(dir.path(),
                        QStringLiteral("import numpy as np\n"
                                       "d = np.fromfile('d.u8', dtype=np.uint8).astype(int)\n"
                                       "l = np.fromfile('l.u8', dtype=np.uint8).astype(int)\n"
                                       "names, test = ['a', 'b', 'c'], ['c', 'unseen', 'a', 'b']\n"
                                       "t = np.array([names.index(test[x]) if test[x] in names else -1 for x in l])\n"
                                       "keep = t >= 0\n"
                                       "M = np.zeros((3, 3))\n"
                                       "np.add.at(M, (d[keep], t[keep]), 1)\n"
                                       "tot = M.sum(axis=1)\n"
                                       "e = sum((tot[i] - M[i, i]) / tot[i] for i in range(3) if tot[i] > 0) / 3\n"
                                       "print(repr(float(e)))\n"),
                        &out, &err),
            qPrintable(err));
        const double want = out.trimmed().toDouble();
        QVERIFY2(std::fabs(error - want) < 1e-6,
                 qPrintable(QStringLiteral("%1 bands: %2 vs numpy %3").arg(n).arg(error).arg(want)));
        // An error of exactly 0 or 1 could agree with numpy without testing the averaging.
        QVERIFY2(error > 0 && error < 1, qPrintable(QStringLiteral("%1 bands: error %2").arg(n).arg(error)));
    }
}

// The code column is both the return value and errorCode; shown is what reaches displayMessage,
// which may carry a different, inner code.
void TestBenchmarkTraining::failures_data()
{
    QTest::addColumn<bool>("preprocessing");
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("nan");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // Six bands cannot hold a window of nine. This failure is reported through errorMessage only
    // and displays nothing.
    QTest::newRow("window wider than the bands")
        << true << 0 << false << -42000 << "-42000: cannot create preprocessing (input bands=6, window=9)"
        << "";
    QTest::newRow("training refuses the set")
        << false << 1 << true << -42001 << "-42001: Classifier training error"
        << "<font color=\"red\"><b>Error -3002: Training set contains NaN values</b></font>";
    QTest::newRow("direct algorithm is not run") << false << 2 << false << -42001 << "-42001: Classifier training error"
                                                 << "<font color=\"red\"><b>Error 0: </b></font>";
}

void TestBenchmarkTraining::failures()
{
    QFETCH(bool, preprocessing);
    QFETCH(int, algorithm);
    QFETCH(bool, nan);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
    const auto train = spectra(6, names, 60, 3);
    // A single NaN, in band 4 of the first sample, is enough for the whole set to be refused.
    if (nan)
        train->data[4] = std::nanf("");
    VexaClassifier::BenchmarkSettings project;
    project.preprocessingEnabled = preprocessing;
    project.windowSize = 9;
    project.trainingAlgorithm = algorithm;
    QStringList messages;
    project.displayMessage = [&](const QString &m) { messages << m; };
    // Starts as a non-null pointer that is never dereferenced, and the error as 0, so the checks
    // below prove that a failing call itself writes null and 1.
    VexaClassifier *trained = reinterpret_cast<VexaClassifier *>(1);
    float error = 0;
    QCOMPARE(VexaClassifier::trainForBenchmark(project, train.get(), train.get(), 6, &trained, &error), code);
    QCOMPARE(trained, nullptr);
    QCOMPARE(error, 1.0f);
    QCOMPARE(project.errorCode, code);
    QCOMPARE(project.errorMessage, message);
    QCOMPARE(messages.join(QString()), shown);
}

QTEST_GUILESS_MAIN(TestBenchmarkTraining)
#include "tst_benchmarktraining.moc"
