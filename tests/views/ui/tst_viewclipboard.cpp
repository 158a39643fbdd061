// The clipboard texts of the view actions read back by another program (xclip) from a real X server: the class
// statistics with numbers as Python's '%g' writes them, the wavelength text, and the class table as plain text
// and HTML. Offscreen the clipboard never leaves the process, so the test runs under xvfb-run (a second ctest
// entry) and skips elsewhere.

#include "support/ViewFixture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Read while the event loop runs: the clipboard's owner is this process and must answer the request.
QString xclip(const QString &target = QString())
{
    QProcess reader;
    QStringList args{QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")};
    if (!target.isEmpty())
        args << QStringLiteral("-t") << target;
    // Waiting on this spy keeps the event loop running. QProcess::waitForFinished would block it,
    // and this process could not hand over the clipboard text that xclip is asking for.
    QSignalSpy finished(&reader, &QProcess::stateChanged);
    reader.start(QStringLiteral("xclip"), args);
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of up to 200 ms and checks the state again after each, because the signal
    // also comes when the process starts. After 10 seconds it gives up.
    while (reader.state() != QProcess::NotRunning && clock.elapsed() < 10000)
        finished.wait(200);
    // The marker text makes the caller's comparison fail with a readable reason, where an empty
    // string could be taken for an empty clipboard.
    if (reader.state() != QProcess::NotRunning)
        return QStringLiteral("<xclip did not finish>");
    return QString::fromUtf8(reader.readAllStandardOutput());
}

// Places the values in a Python list and lets Python print them with '%g', which keeps six
// significant digits: 0.1234567 becomes 0.123457. Tabs separate them and no newline follows, so
// the callers add their own.
QString pythonG(const QVector<double> &values)
{
    QStringList expr;
    for (double v : values)
        expr << QString::number(v, 'r', 17);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("print('\\t'.join('%g' % v for v in [%1]), end='')").arg(expr.join(QLatin1Char(',')))});
    py.waitForFinished(30000);
    return QString::fromUtf8(py.readAllStandardOutput());
}

} // namespace

class TestViewClipboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void classStatisticsAndWavelengths();
    void classTable();
};

// A skip in this slot makes Qt Test skip the whole class, so the tests below can rely on an X
// server and xclip without asking again.
void TestViewClipboard::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server: run under xvfb-run with QT_QPA_PLATFORM=xcb");
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
        QSKIP("xclip is missing");
}

void TestViewClipboard::classStatisticsAndWavelengths()
{
    ViewFixture f;
    bool missing = false;
    if (!f.writeScenes(&missing))
        QSKIP("python3-spectral is missing");
    VexaProject *project = f.makeProject(2);
    f.root.show();
    f.images->imageList()->setCurrentRow(0);
    f.view->brushSize = 3;
    // Both classes need samples before the training-data check below can pass.
    f.classes->setCurrentRow(1);
    f.stroke(QPoint(4, 4), QPoint(12, 8));
    f.classes->setCurrentRow(2);
    f.stroke(QPoint(24, 4), QPoint(32, 8));
    // Statistics are kept for the classes the last training-data check chose.
    QVERIFY(project->hasEnoughTrainingData());
    // This stroke of A comes after the check has chosen the classes, and the statistics of A are
    // then found under keys such as "A__Mean__".
    f.classes->setCurrentRow(1);
    f.stroke(QPoint(4, 12), QPoint(12, 12));
    QVERIFY(project->classStats.contains(QStringLiteral("A__Mean__")));

    QSignalSpy log(f.bench.get(), &VexaWorkbench::messageDisplayed);
    f.actions->on_actionCopySpectralPlotCurSpectraToClipboard_triggered();
    const QString text = xclip();
    // The rows come in the order max, mean, min, each with a title, a tab and the values of the
    // bands.
    const QString expected = QStringLiteral("Max of 'A'\t%1\nMean of 'A'\t%2\nMin of 'A'\t%3\n")
                                 .arg(pythonG(*project->classStats.value(QStringLiteral("A__Max__"))),
                                      pythonG(*project->classStats.value(QStringLiteral("A__Mean__"))),
                                      pythonG(*project->classStats.value(QStringLiteral("A__Min__"))));
    QCOMPARE(text, expected);
    QCOMPARE(log.last().first().toString(), QStringLiteral("Max/Mean/Min spectra of 'A' class copied to clipboard"));

    // With the min and max curves hidden, the copied text and the message are both reduced to the
    // mean.
    f.plot->showMinMax(false);
    f.actions->on_actionCopySpectralPlotCurSpectraToClipboard_triggered();
    QCOMPARE(xclip(),
             QStringLiteral("Mean of 'A'\t%1\n").arg(pythonG(*project->classStats.value(QStringLiteral("A__Mean__")))));
    QCOMPARE(log.last().first().toString(), QStringLiteral("Mean spectra of 'A' class copied to clipboard"));

    f.actions->on_actionCopySpectralPlotWavelengthsToClipboard_triggered();
    // The second row has one flag per band, and here all six bands are selected.
    QCOMPARE(xclip(),
             QStringLiteral("Wavelength\t400.5\t450.5\t500.5\t550.5\t600.5\t650.5\nSelected\t1\t1\t1\t1\t1\t1\n"));
    QCOMPARE(log.last().first().toString(), QStringLiteral("Wavelengths copied to clipboard"));
    // The first class row copies nothing.
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    f.classes->setCurrentRow(0);
    f.actions->on_actionCopySpectralPlotCurSpectraToClipboard_triggered();
    QCOMPARE(xclip(), QStringLiteral("kept"));
}

void TestViewClipboard::classTable()
{
    ViewFixture f;
    auto *project = new VexaProject(14, f.bench.get());
    f.bench->replaceProject(project);
    // The first class gets a fixed grey, which is the #808080 expected below.
    project->setClassColor(project->classNames.first(), QColor(128, 128, 128));
    project->addClass(QStringLiteral("A"), QColor(255, 0, 0));
    // One copy offers the table in two formats at once. xclip gets the plain text by default and
    // the HTML when asked for that type.
    f.actions->on_actionCopyClassTable_triggered();
    QCOMPARE(xclip(), QStringLiteral("Class\tColor\nUnknown\t#808080\nA\t#ff0000\n"));
    const QString html = xclip(QStringLiteral("text/html"));
    QVERIFY2(html.startsWith(QStringLiteral("<html>    <body>        <table style=\"border: 1px solid black; "
                                            "border-collapse: collapse;\">")),
             qPrintable(html));
    // Checks the complete row of class A, with the name in one cell and the colour as the
    // background of an otherwise empty second cell.
    QVERIFY(html.contains(QStringLiteral("<tr>   <td style=\"border: 1px solid black; border-collapse: collapse;\">A"
                                         "</td>   <td style=\"border: 1px solid black; border-collapse: collapse; "
                                         "background: #ff0000;\"></td></tr>")));
}

QTEST_MAIN(TestViewClipboard)
#include "tst_viewclipboard.moc"
