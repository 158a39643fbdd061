// The camera user plug-in in both flavours and the run-time project text it can carry: the files must be
// well-formed for an outside XML reader whatever the class names hold, match the golden files line for line,
// and carry a resource that decodes to what the run-time expects.

#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "export/VexaCameraPlugin.h"
#include "export/VexaRuntimeExport.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "platform/VexaSecurityKeys.h"
#include "project/VexaContainer.h"
#include "project/VexaProject.h"
#include "support/exportoracle.h"
#include "vexa_paths.h"

#include <QBuffer>
#include <QJsonArray>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString awkwardName = QStringLiteral("Tar & \"pitch\" <2--3>");

// Three classes on 4 of 6 bands (or all 6), 3 features, 4 prototypes, rejection on, two operating points of
// which the second is current.
VexaClassifier *threeClasses(bool allBands)
{
    vx::setSeed(5);
    auto *c = new VexaClassifier();
    const std::vector<int32_t> bands =
        allBands ? std::vector<int32_t>{0, 1, 2, 3, 4, 5} : std::vector<int32_t>{1, 2, 4, 5};
    const int nSel = int(bands.size()), C = 3;
    c->sourceBandCount = 6;
    c->setBandSelection(nSel, bands.data());
    c->inputBandCount = nSel;
    c->affine = new VexaAFPipelineM1(c);
    c->affine->inputCount = nSel;
    c->affine->outputCount = 3;
    c->affine->weights = vx::randu(vx::Dims(nSel, 3));
    c->affine->offsets = vx::randu(vx::Dims(1, 3));
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = 3;
    c->rbf->classCount = c->rbf->outputCount = C;
    c->rbf->prototypeCount = 4;
    c->rbf->prototypes = vx::randu(vx::Dims(3, 4));
    c->rbf->widths = -vx::randu(vx::Dims(4));
    c->rbf->outputWeights = vx::randu(vx::Dims(5, C));
    c->classNames = QStringList{QStringLiteral("Dry sand"), QStringLiteral("Wet sand"), awkwardName};
    c->decisionColors = {qRgb(1, 2, 3), qRgb(0xa0, 0xb0, 0xc0), qRgb(0xff, 0, 0x0f), qRgb(0x12, 0x34, 0x56)};
    c->setRejectUnseen(true);
    c->roc = new VexaROC();
    c->roc->classNames = c->classNames;
    c->roc->classCount = C;
    c->roc->operatingPointCount = c->roc->admissibleCount = 2;
    c->roc->current = 1;
    c->roc->weights = {1, 1, 1, 0.5f, 2, 4};
    c->roc->confusions.assign(2 * C * C, 0.0f);
    c->roc->confusions[C * C] = 7;
    return c;
}

// The project knows two of the three classes, in another order and with colours of its own.
std::unique_ptr<VexaProject> projectWith(VexaClassifier *classifier)
{
    auto p = std::make_unique<VexaProject>(10);
    p->bandCount = 6;
    p->selectedBandCount = classifier->selectedBandCount;
    p->addClass(QStringLiteral("Wet sand"), QColor(0x11, 0x22, 0x33));
    p->addClass(QStringLiteral("Dry sand"), QColor(0xfe, 0xdc, 0xba));
    p->classifier = classifier;
    return p;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text between the resource tags, and the file with it replaced by a marker (the form the golden files
// hold: the resource is judged by decoding it, the rest byte for byte).
QByteArray cutResource(QByteArray *file)
{
    const int from = file->indexOf("<resource>") + 10, to = file->indexOf("</resource>");
    if (from < 10 || to < from)
        return QByteArray();
    const QByteArray resource = file->mid(from, to - from);
    file->replace(from, to - from, "@RESOURCE@");
    return resource;
}

// Runs xmllint: the text it printed without its final line feed; *exitCode -2 when xmllint is not installed.
QString xmllint(const QStringList &args, int *exitCode)
{
    QProcess p;
    p.start(QStringLiteral("xmllint"), args);
    if (!p.waitForStarted()) {
        *exitCode = -2;
        return QString();
    }
    p.waitForFinished(30000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace

class TestCameraPlugin : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;

    // The run-time project body inside a Base64 text, read back by the project reader.
    std::unique_ptr<VexaProject> projectOfText(const QByteArray &text)
    {
        quint64 key = 0;
        if (!vexaRuntimeContainerKey(*settings, 11, &key))
            return nullptr;
        VexaContainer container(key);
        QByteArray body = container.decode(QByteArray::fromBase64(text));
        if (container.lastError() != 0)
            return nullptr;
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        QDataStream s(&buffer);
        s.setVersion(17);
        auto p = std::make_unique<VexaProject>(1);
        const int r = p->load(s);
        if (r != 0)
            qWarning() << "the project reader refused the body:" << r << p->lastErrorMessage;
        return r == 0 ? std::move(p) : nullptr;
    }

private slots:
    void initTestCase()
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
    }

    // The run-time project file holds the project's classifier with its current operating point alone; the
    // project itself keeps all of its points.
    void runtimeProjectHoldsOneOperatingPoint()
    {
        auto project = projectWith(threeClasses(true));
        VexaRuntimeExport exporter(project.get(), *settings);
        const QString path = dir.filePath(QStringLiteral("model.vxl"));
        QCOMPARE(exporter.exportForRuntime(path, 11), 0);
        const QByteArray text = readAll(path);
        QVERIFY(!text.contains('\n'));
        auto back = projectOfText(text);
        QVERIFY(back);
        QVERIFY(back->classifier && back->classifier->roc);
        const VexaROC &roc = *back->classifier->roc;
        QCOMPARE(roc.operatingPointCount, 1);
        QCOMPARE(roc.current, 0);
        QCOMPARE(roc.weights, (std::vector<float>{0.5f, 2, 4}));
        QCOMPARE(roc.confusions.at(0), 7.0f);
        QCOMPARE(back->classifier->classNames, project->classifier->classNames);
        QCOMPARE(project->classifier->roc->operatingPointCount, 2);

        // A type without a container key refuses the file and leaves an earlier one as it was.
        QCOMPARE(exporter.exportForRuntime(path, 4), -1);
        QCOMPARE(readAll(path), text);
    }

    void resourceLines_data()
    {
        QTest::addColumn<int>("characters");
        QTest::addColumn<QList<int>>("lines");
        QTest::addRow("one short line") << 1 << QList<int>{1};
        QTest::addRow("exactly one line") << 64 << QList<int>{64};
        QTest::addRow("one over") << 65 << QList<int>{64, 1};
        QTest::addRow("exactly two lines") << 128 << QList<int>{64, 64};
    }

    void resourceLines()
    {
        QFETCH(int, characters);
        QFETCH(QList<int>, lines);
        QByteArray text(characters, 'A');
        for (int i = 0; i < characters; ++i)
            text[i] = char('A' + i % 26);
        const QByteArray cut = VexaCameraPlugin::resourceLines(text);
        QVERIFY(cut.endsWith('\n'));
        const QList<QByteArray> got = cut.left(cut.size() - 1).split('\n');
        QCOMPARE(got.size(), lines.size());
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got[i].size(), lines[i]);
        QCOMPARE(QByteArray(cut).replace('\n', ""), text);
    }

    // Both flavours for three classes, one of them named with every character XML must escape: well-formed,
    // the name and the comment read back unchanged by an outside reader, everything but the resource as in the
    // golden file, and the resource what that flavour's engine reads.
    void bothFlavours_data()
    {
        QTest::addColumn<bool>("runtimeProject");
        QTest::addRow("run-time project") << true;
        QTest::addRow("pipeline") << false;
    }

    void bothFlavours()
    {
        QFETCH(bool, runtimeProject);
        auto project = projectWith(threeClasses(true));
        VexaRuntimeExport exporter(project.get(), *settings);
        const QString comment = QStringLiteral("Line 3 <QA> & \"night\" shift");
        const QString name = runtimeProject ? QStringLiteral("vexa.xml") : QStringLiteral("plugin.xml");
        const QString path = dir.filePath(name);
        QCOMPARE(runtimeProject ? exporter.exportAsCubertVexaPlugin(path, 11, comment)
                                : exporter.exportAsCubertPlugin(path, 11, comment),
                 0);

        int code = 0;
        const QString problems = xmllint({QStringLiteral("--noout"), path}, &code);
        if (code == -2)
            QSKIP("xmllint is not installed");
        QVERIFY2(code == 0, qPrintable(problems));
        const QString attribute = xmllint(
            {QStringLiteral("--xpath"), QStringLiteral("string(//*[local-name()='configuration']/@comment)"), path},
            &code);
        QCOMPARE(attribute, comment);
        const QString comments = xmllint({QStringLiteral("--xpath"), QStringLiteral("//comment()"), path}, &code);
        QVERIFY2(comments.contains(QStringLiteral("<!-- Tar & \"pitch\" <2- -3> -->")), qPrintable(comments));
        const QString id = xmllint(
            {QStringLiteral("--xpath"), QStringLiteral("string(//*[local-name()='assign'][3]/@ref_color)"), path},
            &code);
        QCOMPARE(id, QStringLiteral("Tar_&_\"pitch\"_<2--3>"));

        QByteArray file = readAll(path);
        const QByteArray resource = cutResource(&file);
        const QString golden = QStringLiteral(VEXA_TEST_DIR "/golden/") +
                               (runtimeProject ? QStringLiteral("cameraplugin-runtime-project-3-classes.xml")
                                               : QStringLiteral("cameraplugin-pipeline-3-classes.xml"));
        QCOMPARE(QString::fromUtf8(file), QString::fromUtf8(readAll(golden)));

        if (runtimeProject) {
            const QList<QByteArray> lines = resource.left(resource.size() - 1).split('\n');
            QVERIFY(resource.endsWith('\n'));
            for (int i = 0; i + 1 < lines.size(); ++i)
                QCOMPARE(lines[i].size(), 64);
            QVERIFY(lines.last().size() >= 1 && lines.last().size() <= 64);
            auto back = projectOfText(QByteArray(resource).replace('\n', ""));
            QVERIFY(back && back->classifier && back->classifier->roc);
            QCOMPARE(back->classifier->roc->operatingPointCount, 1);
        } else {
            // The pipeline stays next to the plug-in, and the resource is its text with line feeds for its CR LF.
            const QByteArray pipeline = readAll(dir.filePath(QStringLiteral("plugin.vpl")));
            QVERIFY(pipeline.contains("\r\n"));
            QCOMPARE(resource, QByteArray(pipeline).replace("\r\n", "\n"));
        }
    }

    // The plug-in's pipeline is a 4.3-line file of 2500 rows; a classifier on a band subset gets the
    // band-selection step from the project's bands.
    void pipelineOfThePlugin_data()
    {
        QTest::addColumn<bool>("allBands");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("inputWidth");
        QTest::addRow("all bands") << true << 4 << 6;
        QTest::addRow("band subset") << false << 5 << 6;
    }

    void pipelineOfThePlugin()
    {
        QFETCH(bool, allBands);
        QFETCH(int, blocks);
        QFETCH(int, inputWidth);
        auto project = projectWith(threeClasses(allBands));
        VexaRuntimeExport exporter(project.get(), *settings);
        const QString path = dir.filePath(QStringLiteral("rows.xml"));
        QCOMPARE(exporter.exportAsCubertPlugin(path, 11, QString()), 0);
        QVERIFY(readAll(path).contains("comment=\"\""));
        const QString key = QString::fromLatin1(vexaPipelineKey(*settings, 11));
        EXPORT_ORACLE(f, QStringLiteral("vpl_decode.py"), {dir.filePath(QStringLiteral("rows.vpl")), key});
        QList<int> header;
        for (const QJsonValue &v : f.value(QStringLiteral("header")).toArray())
            header << v.toInt();
        QCOMPARE(header.mid(0, 5), (QList<int>{101, 3, 3, 3, header.at(4)}));
        QCOMPARE(header.mid(5, 9), (QList<int>{102, 1, blocks, 103, 1, blocks - 1, 104, 1, 2500}));
        // The first block entry (201, 4, group, name, rows, width) is the input.
        const int at = header.indexOf(201);
        QVERIFY(at > 0 && header.at(at + 1) == 4);
        const QJsonObject nameNode = f.value(QStringLiteral("nodes")).toArray().at(header.at(at + 3)).toObject();
        QCOMPARE(nameNode.value(QStringLiteral("text")).toString(), QStringLiteral("input"));
        QCOMPARE(header.mid(at + 4, 2), (QList<int>{2500, inputWidth}));
    }

    void failures()
    {
        auto project = projectWith(threeClasses(true));
        VexaRuntimeExport exporter(project.get(), *settings);
        const QString path = dir.filePath(QStringLiteral("failures/plugin.xml"));
        QDir(dir.path()).mkdir(QStringLiteral("failures"));

        // No container key for the type: refused before the plug-in file exists.
        QCOMPARE(exporter.exportAsCubertVexaPlugin(path, 4, QString()), -1);
        // No pipeline key for the type: neither file.
        QCOMPARE(exporter.exportAsCubertPlugin(path, 15, QString()), -1);
        QCOMPARE(filesIn(dir.filePath(QStringLiteral("failures"))), QStringList());

        const QString unwritable = unwritableFolder(dir.path()) + QStringLiteral("/plugin.xml");
        QCOMPARE(exporter.exportAsCubertVexaPlugin(unwritable, 11, QString()), -1);
        QCOMPARE(exporter.exportAsCubertPlugin(unwritable, 11, QString()), -1);

        VexaClassifier *classifier = project->classifier;
        project->classifier = nullptr;
        QCOMPARE(exporter.exportAsCubertVexaPlugin(path, 11, QString()), -1);
        QCOMPARE(exporter.exportAsCubertPlugin(path, 11, QString()), -1);
        QCOMPARE(filesIn(dir.filePath(QStringLiteral("failures"))), QStringList());
        project->classifier = classifier;
    }
};

QTEST_GUILESS_MAIN(TestCameraPlugin)
#include "tst_cameraplugin.moc"
