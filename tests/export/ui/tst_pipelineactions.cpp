// The classification menu's pipeline and plug-in exports as the user meets them: file names, cancelling, the
// comment, the log lines of success and failure, and the run-time project text that the container opens again.

#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "export/ui/VexaExportActions.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "platform/VexaSecurityKeys.h"
#include "project/VexaContainer.h"
#include "project/VexaProject.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace {

// Two classes on all 4 bands of the project, 3 features, 3 prototypes.
VexaClassifier *smallClassifier()
{
    // The fixed seed comes before the vx::randu calls below, so each call of this function fills
    // the model with the same numbers and one test's use of the generator cannot change another's
    // classifier.
    vx::setSeed(3);
    auto *c = new VexaClassifier();
    const int32_t bands[4] = {0, 1, 2, 3};
    c->sourceBandCount = 4;
    c->setBandSelection(4, bands);
    c->inputBandCount = 4;
    c->affine = new VexaAFPipelineM1(c);
    c->affine->inputCount = 4;
    c->affine->outputCount = 3;
    // One row per input band and one column per feature, so the shape must follow inputCount and
    // outputCount above. The three features are then the inputCount of the rbf stage.
    c->affine->weights = vx::randu(vx::Dims(4, 3));
    c->affine->offsets = vx::randu(vx::Dims(1, 3));
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = 3;
    c->rbf->classCount = c->rbf->outputCount = 2;
    c->rbf->prototypeCount = 3;
    c->rbf->prototypes = vx::randu(vx::Dims(3, 3));
    c->rbf->widths = -vx::randu(vx::Dims(3));
    // Four rows for three prototypes, one more than prototypeCount, and one column per class.
    c->rbf->outputWeights = vx::randu(vx::Dims(4, 2));
    c->classNames = QStringList{QStringLiteral("Sand"), QStringLiteral("Wet sand")};
    c->roc = new VexaROC();
    c->roc->classNames = c->classNames;
    c->roc->classCount = 2;
    c->roc->operatingPointCount = 2;
    c->roc->current = 1;
    // Two operating points times two classes make four weights. Changing either count means
    // resizing this list.
    c->roc->weights = {1.0f, 1.0f, 0.5f, 2.0f};
    return c;
}

// A workbench with scripted prompts around a project of 4 bands, with or without a trained classifier.
struct ActionsBench {
    // The spy is connected before replaceProject runs, so a message sent while the project is
    // installed would count too. The tests that expect exactly one log line after the first export
    // therefore also require a silent start.
    explicit ActionsBench(bool trained)
        : workbench(nullptr, &prompts), project(new VexaProject(10)), actions(workbench),
          log(&workbench, &VexaWorkbench::messageDisplayed)
    {
        project->bandCount = 4;
        project->selectedBandCount = 4;
        if (trained)
            project->classifier = smallClassifier();
        // The classifier is attached first, so the workbench receives the project already
        // complete.
        workbench.replaceProject(project);
    }

    // Members are built in this order and destroyed in reverse. The workbench gets a pointer to
    // the prompts, and the actions and the spy refer to the workbench, so each must stay declared
    // after what it uses.
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench;
    VexaProject *project; // owned by the workbench
    VexaExportActions actions;
    QSignalSpy log;
};

} // namespace

// Each test function builds its own bench, so no project or log carries over between them. The
// temporary folder is shared, which is why tests writing there use different file names, while the
// tests that list a whole folder or count on an empty one make their own.
class TestPipelineActions : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Qt Test calls this once before the test functions, so the property is set before the first
    // workbench exists.
    void initTestCase() { qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini"))); }

    // Qt Test runs fileNamesAndMessages once per row. Only the last extension counts, and its case
    // does not matter: "model.VPL" stays as it is, while "model.vpl.txt" ends in .txt and so gains
    // a second .vpl.
    void fileNamesAndMessages_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addRow("upper-case extension kept") << "model.VPL"
                                                   << "model.VPL";
        QTest::addRow("other extension gets one") << "model.vpl.txt"
                                                  << "model.vpl.txt.vpl";
        QTest::addRow("no extension") << "model"
                                      << "model.vpl";
    }

    void fileNamesAndMessages()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        ActionsBench bench(true);
        VexaScriptedPrompts &prompts = bench.prompts;
        VexaExportActions &actions = bench.actions;
        QSignalSpy &log = bench.log;

        const QString path = dir.filePath(chosen), expected = dir.filePath(written);
        // Answers are queued before the action is triggered, because the dialog is answered from
        // the script while the slot runs.
        prompts.answer(path);
        actions.on_actionExport54PipelineDoublePrecision_triggered();
        QVERIFY(QFile::exists(expected));
        QCOMPARE(log.size(), 1);
        // The message must carry the completed path, not the one typed into the dialog, so "model"
        // has to be reported as "model.vpl".
        QCOMPARE(log.at(0).at(0).toString(),
                 QStringLiteral("Classifier exported as pipeline file '%1' (double precision, Vantelor Runtime 5.4 "
                                "or later)")
                     .arg(expected));
        QCOMPARE(prompts.questions().first().title, QStringLiteral("Export classifier"));

        prompts.answer(QVariant()); // the save dialog cancelled: nothing at all
        actions.on_actionExport52PipelineDoublePrecision_triggered();
        // Still the one line of the first export, so the cancelled one has added neither a success
        // nor an error.
        QCOMPARE(log.size(), 1);
    }

    void plugins_data()
    {
        QTest::addColumn<bool>("runtimeProject");
        QTest::addRow("run-time project") << true;
        QTest::addRow("pipeline") << false;
    }

    // Both plug-in actions: a cancelled save dialog asks nothing more, a cancelled comment writes no file, an
    // empty comment is a comment, and the pipeline flavour leaves its pipeline beside the plug-in.
    void plugins()
    {
        QFETCH(bool, runtimeProject);
        ActionsBench bench(true);
        VexaScriptedPrompts &prompts = bench.prompts;
        VexaProject *project = bench.project;
        VexaExportActions &actions = bench.actions;
        QSignalSpy &log = bench.log;
        // Both flavours go through the same steps below. Only the action called here and the
        // expected file list differ.
        const auto trigger = [&] {
            if (runtimeProject)
                actions.on_actionExportAsCubertVexaPlugin_triggered();
            else
                actions.on_actionExportAsCubertPlugin_triggered();
        };
        // A fresh folder for each row, since the checks compare its complete listing and a
        // leftover file would fail them.
        QTemporaryDir folder;

        prompts.answer(QVariant());
        trigger();
        QCOMPARE(log.size(), 0);
        QCOMPARE(prompts.questions().size(), 1);

        // The path is accepted and the comment refused. An invalid QVariant stands for Cancel,
        // unlike the empty QString further down, which is a valid answer.
        prompts.answer(folder.filePath(QStringLiteral("cancelled")));
        prompts.answer(QVariant());
        trigger();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("Export cancelled by user."));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), QStringList());
        // The questions add up over the whole test: index 0 is the save dialog cancelled first, 1
        // the second save dialog and 2 the comment that followed it.
        const auto &q = prompts.questions();
        QCOMPARE(q.at(1).kind, QStringLiteral("save"));
        QCOMPARE(q.at(1).title, QStringLiteral("Export as Cubert plugin"));
        QCOMPARE(q.at(2).kind, QStringLiteral("text"));
        QCOMPARE(q.at(2).title, QStringLiteral("Plugin comment"));
        QCOMPARE(q.at(2).text, QStringLiteral("Enter comment:"));

        const QString path = folder.filePath(QStringLiteral("plugin.XML"));
        prompts.answer(path);
        prompts.answer(QString());
        trigger();
        QCOMPARE(log.last().at(0).toString(),
                 QStringLiteral("Classifier exported as Cubert plugin '%1' (comment: '')").arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("comment=\"\""));
        // The listing is sorted by name with case respected, so the capital X of "plugin.XML"
        // comes before the v of "plugin.vpl".
        const QStringList written = runtimeProject
                                        ? QStringList{QStringLiteral("plugin.XML")}
                                        : QStringList{QStringLiteral("plugin.XML"), QStringLiteral("plugin.vpl")};
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), written);

        // The project still belongs to the workbench, so the pointer is cleared after the delete
        // to keep it from being used or freed again.
        delete project->classifier;
        project->classifier = nullptr;
        prompts.answer(folder.filePath(QStringLiteral("none")));
        // Both questions are still asked without a classifier. The final allAnswersUsed check
        // fails if the export gives up before asking for the comment.
        prompts.answer(QStringLiteral("no model"));
        trigger();
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("Error exporting plugin: -1"));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("none.xml"))));
        QVERIFY(prompts.allAnswersUsed());
    }

    void failureAndRuntimeProject()
    {
        ActionsBench bench(false);
        VexaScriptedPrompts &prompts = bench.prompts;
        VexaProject *project = bench.project;
        VexaExportActions &actions = bench.actions;
        QSignalSpy &log = bench.log;
        VexaWorkbench &workbench = bench.workbench;

        prompts.answer(dir.filePath(QStringLiteral("none")));
        actions.on_actionExport54PipelineSinglePrecision_triggered(); // no classifier
        QCOMPARE(log.size(), 1);
        // Only the start is compared, as the text goes on with whom to contact.
        QVERIFY(log.at(0).at(0).toString().startsWith(
            QStringLiteral("<font color=\"red\">Problem exporting the classifier, contact ")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.vpl"))));

        // The same bench goes on with a classifier, so the action has to look at the project when
        // triggered and not when it was constructed.
        project->classifier = smallClassifier();
        prompts.answer(dir.filePath(QStringLiteral("runtime")));
        actions.on_actionExportForVantelorVexaRuntime_triggered();
        const QString path = dir.filePath(QStringLiteral("runtime.vxl"));
        QCOMPARE(log.last().at(0).toString(),
                 QStringLiteral("Classifier exported as pipeline file '%1' (single precision, Vantelor Vexa Runtime)")
                     .arg(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The file is a single line of Base64 text without line breaks.
        QVERIFY(!text.contains('\n'));
        QSettings settings(workbench.settingsPath(), QSettings::IniFormat);
        quint64 key = 0;
        // The key is derived from the workbench's own settings file. Decoding then undoes the
        // export in reverse order: Base64 first, then the container, whose error code must be 0.
        QVERIFY(vexaRuntimeContainerKey(settings, 11, &key));
        VexaContainer container(key);
        const QByteArray body = container.decode(QByteArray::fromBase64(text));
        QCOMPARE(container.lastError(), 0);
        QVERIFY(!body.isEmpty());
        QCOMPARE(project->classifier->roc->operatingPointCount, 2); // the project keeps all of its points
    }

    // The compute layer fails while a model is written: red, nothing reported as exported, the project kept.
    void computeFailureIsShown()
    {
        ActionsBench bench(true);
        QTemporaryDir folder;
        const QString outOfMemory = QStringLiteral("<font color=\"red\">Compute exception: out of memory</font>");
        // The lambdas are wrapped in std::function because every element of a braced list deduced
        // by auto must have one type. They capture by reference, so the bench and folder must
        // outlive the loop.
        const auto runs = {std::function<void()>([&] {
                               bench.prompts.answer(folder.filePath(QStringLiteral("model")));
                               bench.actions.on_actionExport54PipelineDoublePrecision_triggered();
                           }),
                           std::function<void()>([&] {
                               bench.prompts.answer(folder.filePath(QStringLiteral("plugin")));
                               bench.prompts.answer(QStringLiteral("note"));
                               bench.actions.on_actionExportAsCubertPlugin_triggered();
                           })};
        for (const auto &run : runs) {
            // Cleared for each run, so the comparison below sees the messages of that run alone.
            bench.log.clear();
            vx::failAllocationAfter(0);
            run();
            // Switched off before the checks, since a failing QCOMPARE returns at once and would
            // leave the failure armed for whatever runs next.
            vx::failAllocationAfter(-1);
            // The whole list is compared, so a success line before or after the red one fails too.
            // Both runs share one bench, so the second also shows that actions still work after a
            // failure.
            QCOMPARE(vexaSpiedMessages(bench.log), QStringList{outOfMemory});
            QCOMPARE(bench.workbench.project(), bench.project);
            QVERIFY(bench.project->classifier);
        }
    }
};

// Supplies main with the application object that initTestCase reaches through qApp. The moc output
// is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestPipelineActions)
#include "tst_pipelineactions.moc"
