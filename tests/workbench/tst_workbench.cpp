// What actions see of the window: the project hand-over, log and progress, lookups by name, the splash screen,
// and the two prompt services (the toolkit's dialogs and the scripted stand-in of the tests).

#include "project/VexaProject.h"
#include "workbench/VexaQtPromptService.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// There is no init() or cleanup(): each test builds what it needs on its own stack, with the
// prompts declared before the workbench that points to them, so that they outlive it. The iniPath
// property that settingsFile() sets on the application stays set for the tests after it.
class TestWorkbench : public QObject {
    Q_OBJECT

private slots:
    void replacingTheProjectDeletesTheOldOneFirst();
    void batchProgress();
    void messagesAndErrors();
    void lookupsByName();
    void splashScreen();
    void settingsFile();
    void scriptedPromptsAnswerInOrder();
    void toolkitPromptsReturnTheButtonPressed();
};

void TestWorkbench::replacingTheProjectDeletesTheOldOneFirst()
{
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    // A QPointer turns null when its object is deleted, which makes the deletion visible without
    // touching freed memory.
    QPointer<VexaProject> first = new VexaProject(19, &workbench);
    workbench.replaceProject(first);
    QCOMPARE(workbench.project(), first.data());

    auto *second = new VexaProject(14, &workbench);
    bool firstGoneBeforeSignal = false;
    // The lambda runs directly inside the emit, so it sees the state at that moment: the old
    // project must be gone already and the new one passed along.
    connect(&workbench, &VexaWorkbench::projectReplaced, this,
            [&](VexaProject *project) { firstGoneBeforeSignal = first.isNull() && project == second; });
    workbench.replaceProject(second);
    QVERIFY(firstGoneBeforeSignal);
    QCOMPARE(workbench.project(), second);

    // second is a plain pointer and would dangle after the next call; the QPointer can still be
    // asked.
    QPointer<VexaProject> watch = second;
    workbench.replaceProject(nullptr);
    QVERIFY(watch.isNull());
    QCOMPARE(workbench.project(), nullptr);
}

void TestWorkbench::batchProgress()
{
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    QSignalSpy started(&workbench, &VexaWorkbench::batchProgressStarted);
    QSignalSpy changed(&workbench, &VexaWorkbench::batchProgressChanged);
    QSignalSpy ended(&workbench, &VexaWorkbench::batchProgressEnded);
    QSignalSpy updates(&workbench, &VexaWorkbench::actionUpdateRequested);

    QVERIFY(!workbench.batchRunning());
    // Asking from inside the signal shows that the flag is set before the actions are told to
    // update; checking afterwards would not show the order.
    bool runningWhenUpdated = false;
    connect(&workbench, &VexaWorkbench::actionUpdateRequested, this,
            [&]() { runningWhenUpdated = workbench.batchRunning(); });
    workbench.startBatchProgress(7, true);
    QVERIFY(workbench.batchRunning());
    QVERIFY(runningWhenUpdated); // the action rule sees the batch running
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.at(0).at(0).toInt(), 7);
    QCOMPARE(started.at(0).at(1).toBool(), true);

    workbench.setBatchProgressNoGUI(QStringLiteral("Exporting %p%"), 3);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(1).toInt(), 3);

    // The cancel button clears the flag; the batch loop sees it and ends the batch itself.
    workbench.setBatchRunning(false);
    QCOMPARE(ended.size(), 0);
    workbench.endBatchProgress();
    QCOMPARE(ended.size(), 1);
    QVERIFY(!workbench.batchRunning());
    // Two requests over the start, the progress step, the cancelling and the end together.
    QCOMPARE(updates.size(), 2);
}

// Errors travel on the same signal as messages, wrapped in a red font tag, while a message's own
// markup passes unchanged. Progress has its own signal and adds no message.
void TestWorkbench::messagesAndErrors()
{
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    QSignalSpy messages(&workbench, &VexaWorkbench::messageDisplayed);
    QSignalSpy progress(&workbench, &VexaWorkbench::progressChanged);
    workbench.displayMessage(QStringLiteral("<b>plain</b>"));
    workbench.displayError(QStringLiteral("-4001: no such file"));
    workbench.setProgress(QStringLiteral("Loading %p%"), 40);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("<b>plain</b>"));
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("<font color=\"red\">-4001: no such file</font>"));
    QCOMPARE(progress.size(), 1);
    QCOMPARE(progress.at(0).at(1).toInt(), 40);
}

void TestWorkbench::lookupsByName()
{
    QWidget root;
    auto *action = new QAction(&root);
    action->setObjectName(QStringLiteral("actionTrainClassifier"));
    auto *dock = new QWidget(&root);
    // The line edit is a grandchild of the root, so the lookup has to search the whole tree and
    // not only direct children.
    auto *panel = new QLineEdit(dock);
    dock->setObjectName(QStringLiteral("Confusion matrix"));
    panel->setObjectName(QStringLiteral("confmatFilter"));
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(&root, &prompts);

    QCOMPARE(workbench.action(QStringLiteral("actionTrainClassifier")), action);
    QCOMPARE(workbench.widget(QStringLiteral("Confusion matrix")), dock);
    QCOMPARE(workbench.find<QLineEdit>(QStringLiteral("confmatFilter")), panel);
    // The name exists but belongs to a QLineEdit: a lookup with the wrong type gives null, like an
    // unknown name.
    QCOMPARE(workbench.find<QPushButton>(QStringLiteral("confmatFilter")), nullptr);
    QCOMPARE(workbench.action(QStringLiteral("actionNothing")), nullptr);
    QCOMPARE(workbench.dialogParent(), &root);

    // Without a main window the lookups still have to answer, with null.
    VexaWorkbench headless(nullptr, &prompts);
    QCOMPARE(headless.action(QStringLiteral("actionTrainClassifier")), nullptr);
    QCOMPARE(headless.dialogParent(), nullptr);
}

// finishSplash() must do nothing when no splash is set. The message is read back from the splash
// itself, which shows that the workbench passed it on.
void TestWorkbench::splashScreen()
{
    QWidget window;
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(&window, &prompts);
    QVERIFY(!workbench.hasSplash());
    workbench.finishSplash(); // nothing to finish

    auto *splash = new QSplashScreen(QPixmap(8, 8));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    workbench.setSplash(splash);
    QVERIFY(workbench.hasSplash());
    workbench.showSplashMessage(QStringLiteral("Checking available backends..."));
    QCOMPARE(splash->message(), QStringLiteral("Checking available backends..."));
    window.show();
    workbench.finishSplash();
    QVERIFY(!workbench.hasSplash());
    delete splash;
}

void TestWorkbench::settingsFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Set before the workbench is built. The subdirectory makes the settings directory differ from
    // the temporary one, so the two paths can be told apart.
    const QString ini = dir.filePath(QStringLiteral("VantelorBV/vexa.ini"));
    qApp->setProperty("iniPath", ini);
    VexaScriptedPrompts prompts;
    VexaWorkbench workbench(nullptr, &prompts);
    QCOMPARE(workbench.settingsPath(), ini);
    QCOMPARE(workbench.settingsDirectory(), dir.filePath(QStringLiteral("VantelorBV")));
    workbench.openSettings()->setValue(QStringLiteral("alpha"), 77);
    // A second QSettings opened on the path itself finds the value, so openSettings() works on
    // this very file in INI format.
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("alpha")).toInt(), 77);
}

void TestWorkbench::scriptedPromptsAnswerInOrder()
{
    VexaScriptedPrompts script;
    // Actions ask through the interface, whose defaults apply there.
    VexaPromptService &prompts = script;
    // The answers are queued in the order of the questions below, each in the type its question
    // expects.
    script.answer(int(QMessageBox::Discard));
    script.answer(QStringLiteral("Sorted"));
    script.answer(QVariant()); // the number input is cancelled
    script.answer(QStringList{QStringLiteral("/data/a.hdr"), QStringLiteral("/data/b.hdr")});

    // warning() belongs to the interface and ends in the scripted message(), as the kind recorded
    // for question 0 shows.
    QCOMPARE(prompts.warning(QStringLiteral("Vantelor Vexa"), QStringLiteral("Save?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel),
             QMessageBox::Discard);
    bool ok = false;
    QCOMPARE(prompts.getText(QStringLiteral("Class name"), QStringLiteral("Name:"), QString(), &ok),
             QStringLiteral("Sorted"));
    QVERIFY(ok);
    // Cancelled, so the preset 5 comes back and only ok tells the difference.
    QCOMPARE(prompts.getInt(QStringLiteral("Brush"), QStringLiteral("Size:"), 5, 1, 50, 1, &ok), 5);
    QVERIFY(!ok);
    QCOMPARE(prompts.getOpenFileNames(QStringLiteral("Add images")).size(), 2);
    QVERIFY(script.allAnswersUsed());

    // With the script used up, every further question is cancelled and counted.
    QCOMPARE(prompts.question(QStringLiteral("Remove"), QStringLiteral("Remove the class?"),
                              QMessageBox::Yes | QMessageBox::Cancel),
             QMessageBox::Cancel);
    QCOMPARE(prompts.getColor(Qt::red, QStringLiteral("Class colour")).isValid(), false);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("New project"));
    QCOMPARE(prompts.exec(dialog), int(QDialog::Rejected));
    // The message, the colour and the dialog.
    QCOMPARE(script.unanswered(), 3);

    // Dialogs have a queue of their own. The property set here and read below shows that the
    // function got the caller's dialog and not a copy.
    script.answerDialog([](QDialog &d) {
        d.setProperty("filled", true);
        return int(QDialog::Accepted);
    });
    QCOMPARE(prompts.exec(dialog), int(QDialog::Accepted));
    QVERIFY(dialog.property("filled").toBool());

    // Four answered questions, three unanswered ones and the dialog run above. Number 6 is the
    // first run of the dialog, recorded although it was rejected.
    QCOMPARE(script.questions().size(), 8);
    QCOMPARE(script.questions().at(0).kind, QStringLiteral("message"));
    QCOMPARE(script.questions().at(0).text, QStringLiteral("Save?"));
    QCOMPARE(script.questions().at(6).title, QStringLiteral("New project"));
}

void TestWorkbench::toolkitPromptsReturnTheButtonPressed()
{
    QWidget window;
    VexaQtPromptService toolkit(&window);
    VexaPromptService &prompts = toolkit;
    // A modal dialog blocks its caller until it is closed, so the answer is arranged beforehand: a
    // timer ticks every 10 ms inside the dialog's own event loop and acts on the first modal
    // widget it finds. Call it right before the question it is meant for.
    auto answerNext = [](std::function<void(QWidget *)> act) {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, act]() {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                // Stopped before acting, since act() may process events and a further tick would
                // answer twice.
                timer->stop();
                timer->deleteLater();
                act(modal);
            }
        });
        timer->start(10);
    };

    answerNext([](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // In a lambda QVERIFY records the failure and leaves only the lambda, not the test
        // function.
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Save?"));
        box->button(QMessageBox::Discard)->click();
    });
    QCOMPARE(prompts.warning(QStringLiteral("Vantelor Vexa"), QStringLiteral("Save?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel),
             QMessageBox::Discard);

    answerNext([](QWidget *modal) {
        auto *input = qobject_cast<QInputDialog *>(modal);
        QVERIFY(input);
        input->setTextValue(QStringLiteral("Sorted"));
        input->accept();
    });
    bool ok = false;
    QCOMPARE(prompts.getText(QStringLiteral("Class name"), QStringLiteral("Name:"), QString(), &ok),
             QStringLiteral("Sorted"));
    QVERIFY(ok);

    // A name typed without a suffix in a save dialog is the file with the default suffix; one typed with a
    // suffix stays as it is.
    QTemporaryDir dir;
    for (const QString &typed : {QStringLiteral("results"), QStringLiteral("old.xls")}) {
        answerNext([typed](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // This is the object name of the name field in Qt's own file dialog; a native dialog
            // of the platform has no such child.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(typed);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString chosen = prompts.getSaveFileNameWithSuffix(
            QStringLiteral("Save Excel file"), dir.path(), QStringLiteral("XLSX files (*.xlsx);;XLS files (*.xls)"),
            QStringLiteral("xlsx"));
        // "results" becomes results.xlsx, while old.xls keeps its suffix although the default is
        // xlsx.
        QCOMPARE(chosen, dir.filePath(typed == QLatin1String("results") ? QStringLiteral("results.xlsx") : typed));
    }
    // The dot in the directory a.b must not count as a suffix of the file name.
    QCOMPARE(VexaPromptService::withDefaultSuffix(QStringLiteral("/a.b/results"), QStringLiteral("xlsx")),
             QStringLiteral("/a.b/results.xlsx"));
    // An empty name stands for a cancelled dialog and has to stay empty; with a suffix added it
    // would look like a chosen file.
    QCOMPARE(VexaPromptService::withDefaultSuffix(QString(), QStringLiteral("xlsx")), QString());
}

QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
