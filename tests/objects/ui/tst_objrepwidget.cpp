// The object report panel: adding representations by their kinds and refusals, location and what is represented,
// refilling from a project, removal through the list.

#include "objects/VexaObjRepItem.h"
#include "objects/ui/VexaObjRepWidget.h"
#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

#include <memory>

// Qt Test calls init() before each test function and each data row, so a test starts with a fresh
// panel and project. The tests act as a user would, through the combo boxes found by object name,
// then compare the project's stored state with the texts in the panel's list.
class TestObjRepWidget : public QObject {
    Q_OBJECT
private slots:
    void init();
    void form();
    void addingRepresentations();
    void refusals_data();
    void refusals();
    void locationAndWhat();
    void refillFromProject();
    void featureFromTheViews();
    void screenshot();

private:
    // Looks up a control of the form by type and object name together. findChild gives null when
    // either differs, so the names used here have to follow the form.
    template <class T> T *control(const char *name) { return m_panel->findChild<T *>(QLatin1String(name)); }
    // Changing the index is itself the request to add a representation; there is no button to
    // press afterwards. findText gives -1 for a text that is not in the box, which deselects the
    // box instead of choosing an entry.
    void choose(const QString &text)
    {
        QComboBox *rep = control<QComboBox>("comboRep");
        rep->setCurrentIndex(rep->findText(text));
    }
    // Reads the texts from the list widget rather than from the project, so that comparing the two
    // shows whether the panel kept in step.
    QStringList listTexts()
    {
        QStringList out;
        for (int i = 0; i < m_panel->representationList()->count(); ++i)
            out << m_panel->representationList()->item(i)->text();
        return out;
    }

    // Declared before the panel, so that when the test object goes, the panel, which was given a
    // plain pointer to the project, is destroyed first.
    std::unique_ptr<VexaProject> m_project;
    std::unique_ptr<VexaObjRepWidget> m_panel;
};

void TestObjRepWidget::init()
{
    m_project = std::make_unique<VexaProject>(1);
    // No image is loaded, so the band count is set by hand. It gives spectrum representations
    // their size: one mean spectrum counts 224 values.
    m_project->bandCount = 224;
    m_project->addClass(QStringLiteral("leaf"), Qt::green);
    m_project->addClass(QStringLiteral("soil"), Qt::red);
    // Only leaf becomes foreground. The class fraction tests need both states: leaf is accepted,
    // soil exists but is refused.
    m_project->setClassForeground(QStringLiteral("leaf"), true);
    m_panel = std::make_unique<VexaObjRepWidget>();
    m_panel->setProject(m_project.get());
    m_panel->updateFromProject();
}

void TestObjRepWidget::form()
{
    // A panel of its own that gets no project, so the checks see the form as its constructor
    // leaves it.
    VexaObjRepWidget bare;
    QCOMPARE(bare.objectName(), QStringLiteral("VexaObjRepWidget"));
    QCOMPARE(bare.size(), QSize(682, 399));
    QCOMPARE(bare.windowTitle(), QStringLiteral("Form"));
    QTabWidget *tabs = bare.findChild<QTabWidget *>("tabWidget");
    QVERIFY(tabs);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Definition"));
    QVERIFY(bare.findChild<QWidget *>("widgetRepDetails"));
    QComboBox *rep = bare.findChild<QComboBox *>("comboRep");
    QStringList texts;
    QList<int> kinds;
    for (int i = 0; i < rep->count(); ++i) {
        texts << rep->itemText(i);
        // The representation kind travels as item data, separate from the entry's position and
        // text.
        kinds << rep->itemData(i).toInt();
    }
    // The kinds do not run in order: position 2 holds kind 33 and position 4 holds kind 2. Code
    // that used the index as the kind would add the wrong representation. The first entry carries
    // -1 because it is a caption and not a kind.
    QCOMPARE(kinds, (QList<int>{-1, 1, 33, 34, 2, 3, 4, 5, 20, 6, 30, 31, 32}));
    QCOMPARE(texts.first(), QStringLiteral("Add representation"));
    QCOMPARE(texts.last(), QStringLiteral("Object shape circularity"));
    QComboBox *location = bare.findChild<QComboBox *>("comboLocation");
    QCOMPARE(location->count(), 3);
    QCOMPARE(location->itemText(2), QStringLiteral("Fixed by template regions"));
    QCOMPARE(bare.representationList(), bare.findChild<QListWidget *>("listRep"));
    QCOMPARE(bare.currentRepresentationRow(), -1);
}

void TestObjRepWidget::addingRepresentations()
{
    QSignalSpy updates(m_panel.get(), &VexaObjRepWidget::updateAppActions);
    QSignalSpy messages(m_panel.get(), &VexaObjRepWidget::displayMessage);
    // The panel takes these names at the moment an entry is chosen, so they have to be set before
    // the loop. Without them the feature, class and regression entries would be refused, as
    // refusals() shows.
    m_panel->currentFeatureName = QStringLiteral("ndvi");
    m_panel->currentClassName = QStringLiteral("leaf");
    m_panel->currentRegVarName = QStringLiteral("moisture");
    // Mean spectrum stands here twice on purpose: this kind may be repeated, while a histogram of
    // the same feature or a second object count may not.
    for (const char *t : {"Mean spectrum", "Mean spectrum", "Spectral feature histogram", "Spectral feature mean",
                          "Class fraction", "Regression output", "Object count", "Object shape moments"})
        choose(QString::fromLatin1(t));
    // Kinds that depend on a selection get its name in brackets, which keeps entries for different
    // features, classes or variables apart in the list.
    const QStringList names{"Mean spectrum",
                            "Mean spectrum",
                            "Spectral feature histogram (ndvi)",
                            "Spectral feature mean (ndvi)",
                            "Class fraction (leaf)",
                            "Regression output (moisture)",
                            "Object count",
                            "Object shape moments"};
    QCOMPARE(m_project->objRepNames, names);
    QCOMPARE(listTexts(), names);
    // One signal for each accepted entry, the repeated one included: 8 in all.
    QCOMPARE(updates.count(), names.size());
    QCOMPARE(messages.count(), 0);
    // The box returns to its caption after each addition. That is what makes the second Mean
    // spectrum possible, since setting a combo box to the index it already has emits no change.
    QCOMPARE(control<QComboBox>("comboRep")->currentIndex(), 0);
    // Items are stored in the order of choosing, so index 2 is the third choice, the histogram.
    // That its kind is also 2 is a coincidence; item 6, the object count, has kind 6 in the same
    // way.
    const VexaObjRepItem *hist = m_project->objRepItem(2);
    QCOMPARE(hist->kind, 2);
    QCOMPARE(hist->stringParameter("specFeatName"), QStringLiteral("ndvi"));
    // The bin count comes from the panel, not from the test, and enters the total below as 20
    // values.
    QCOMPARE(hist->intParameter("binCount"), 20);
    QCOMPARE(m_project->objRepItem(4)->stringParameter("className"), QStringLiteral("leaf"));
    QCOMPARE(m_project->objRepItem(5)->stringParameter("regVarName"), QStringLiteral("moisture"));
    QCOMPARE(m_project->objRepItem(6)->kind, 6);
    // A representation without settings has an empty parameter list, not entries with empty
    // values.
    QCOMPARE(m_project->objRepItem(0)->paramNames, QStringList());
    // 224 + 224 + 20 + 1 + 1 + 1 + 2 + 8
    QCOMPARE(m_project->objRepTotalValueCount(), 481);

    // Removal by the list's row.
    m_panel->representationList()->setCurrentRow(1);
    QCOMPARE(m_panel->currentRepresentationRow(), 1);
    // Project and list are shortened by two separate calls that need the same row, otherwise later
    // rows would point at the wrong item. Row 1 is the second Mean spectrum, and 7 of the 8
    // entries stay.
    m_project->removeObjRep(1);
    m_panel->takeRepresentation(1);
    QCOMPARE(listTexts(), m_project->objRepNames);
    QCOMPARE(m_project->objRepNames.size(), names.size() - 1);
}

// Each row gives an entry to choose beforehand, the entry that must be refused, the selected
// feature and class, and the plain message text. A row with none as its first entry is refused
// without any earlier addition.
void TestObjRepWidget::refusals_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("feature");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("message");
    const QString none;
    QTest::newRow("histogram twice") << "Spectral feature histogram"
                                     << "Spectral feature histogram"
                                     << "ndvi" << none << "Spectral feature histogram for 'ndvi' is already defined";
    // The duplicate check for features goes by kind and feature together: addingRepresentations()
    // adds a histogram and a mean for the same ndvi without a refusal.
    QTest::newRow("feature mean twice") << "Spectral feature mean"
                                        << "Spectral feature mean"
                                        << "ndvi" << none << "Spectral feature mean for 'ndvi' is already defined";
    QTest::newRow("no feature") << none << "Spectral feature mean" << none << none << "No spectral feature selected.";
    // There is no column for the regression variable; the row relies on the fresh panel from
    // init() having none selected.
    QTest::newRow("no regression variable")
        << none << "Regression output" << none << none << "No regression variable selected";
    // A missing class has no message of its own. It fails the same foreground test as a background
    // class, so the message quotes an empty name.
    QTest::newRow("no class") << none << "Class fraction" << none << none << "Class '' is not set as foreground";
    QTest::newRow("background class") << none << "Class fraction" << none << "soil"
                                      << "Class 'soil' is not set as foreground";
    QTest::newRow("object count twice") << "Object count"
                                        << "Object count" << none << none << "Object count already present";
    // The refusal text is not built from the entry's text: the entry says "Object shape: Feret
    // diameter", the message "Object Feret diameter".
    QTest::newRow("Feret twice") << "Object shape: Feret diameter"
                                 << "Object shape: Feret diameter" << none << none
                                 << "Object Feret diameter already present";
    QTest::newRow("moments twice") << "Object shape moments"
                                   << "Object shape moments" << none << none << "Object shape moments already present";
    QTest::newRow("circularity twice") << "Object shape circularity"
                                       << "Object shape circularity" << none << none
                                       << "Object shape circularity already present";
}

void TestObjRepWidget::refusals()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, feature);
    QFETCH(QString, className);
    QFETCH(QString, message);
    m_panel->currentFeatureName = feature;
    m_panel->currentClassName = className;
    if (!first.isEmpty())
        choose(first);
    // The comparison state and both spies are set up after the first choice, because that choice
    // is a valid addition which changes the list and emits updateAppActions.
    const QStringList before = m_project->objRepNames;
    QSignalSpy messages(m_panel.get(), &VexaObjRepWidget::displayMessage);
    QSignalSpy updates(m_panel.get(), &VexaObjRepWidget::updateAppActions);
    choose(second);
    QCOMPARE(messages.count(), 1);
    // The colour and bold markup is the same for all refusals, so it is added here and the data
    // rows hold the bare text.
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("<font color=\"yellow\"><b>%1</b></font>").arg(message));
    QCOMPARE(updates.count(), 0);
    QCOMPARE(m_project->objRepNames, before);
    QCOMPARE(listTexts(), before);
    // A refusal also puts the box back to its caption, so the same entry can be tried again after
    // the selection is corrected.
    QCOMPARE(control<QComboBox>("comboRep")->currentText(), QStringLiteral("Add representation"));
}

// The location decides which entries the second box offers. What is stored is the number attached
// to an entry, not its position, and a change of location refills the second box and selects its
// first entry.
void TestObjRepWidget::locationAndWhat()
{
    QComboBox *location = control<QComboBox>("comboLocation");
    QComboBox *what = control<QComboBox>("comboWhat");
    QCOMPARE(what->count(), 1);
    QCOMPARE(what->currentText(), QStringLiteral("Object pixels"));
    location->setCurrentIndex(1);
    QCOMPARE(what->count(), 4);
    QCOMPARE(what->currentText(), QStringLiteral("All pixels inside a region"));
    QCOMPARE(what->itemText(3), QStringLiteral("Pixels of objects with centroids inside a region"));
    QCOMPARE(m_project->objRepLocation, 1);
    // The first entry for location 1 has the value 3, while the fourth, chosen next, has the value
    // 2. Position and stored value must not be mixed up.
    QCOMPARE(m_project->objRepWhat, 3);
    what->setCurrentIndex(3);
    QCOMPARE(m_project->objRepWhat, 2);
    // The value was 2 before this step. The new location brings it back to 3, the value of the
    // first entry, so an earlier choice is not carried over.
    location->setCurrentIndex(2);
    QCOMPARE(m_project->objRepLocation, 2);
    QCOMPARE(m_project->objRepWhat, 3);
    location->setCurrentIndex(0);
    // Location 0 has a single entry, and its value 1 is stored without anyone touching the second
    // box.
    QCOMPARE(m_project->objRepWhat, 1);

    // Without a project nothing is stored.
    m_panel->setProject(nullptr);
    location->setCurrentIndex(1);
    // The 0 is left from the previous step. The box now shows location 1, but the detached project
    // must not have followed it.
    QCOMPARE(m_project->objRepLocation, 0);
}

void TestObjRepWidget::refillFromProject()
{
    VexaProject other(1);
    other.objRepLocation = 2;
    // A change of location would select the entry with value 3. Starting from 0 therefore reveals
    // a refill whose own combo box changes find their way back into the project.
    other.objRepWhat = 0;
    other.addObjRep(1, QStringLiteral("Mean spectrum"));
    other.addObjRep(6, QStringLiteral("Object count"));
    // Filled in so that the checks below can tell that the switch of project clears the names,
    // which belong to the selections of the old one.
    m_panel->currentFeatureName = QStringLiteral("ndvi");
    m_panel->currentClassName = QStringLiteral("leaf");
    m_panel->currentRegVarName = QStringLiteral("v");
    m_panel->setProject(&other);
    m_panel->updateFromProject();
    QCOMPARE(control<QComboBox>("comboLocation")->currentData().toInt(), 2);
    QCOMPARE(control<QComboBox>("comboWhat")->currentText(), QStringLiteral("All foreground pixels inside a region"));
    // The refill stores nothing back.
    QCOMPARE(other.objRepWhat, 0);
    QCOMPARE(listTexts(), (QStringList{"Mean spectrum", "Object count"}));
    QVERIFY(m_panel->currentFeatureName.isEmpty());
    QVERIFY(m_panel->currentClassName.isEmpty());
    QVERIFY(m_panel->currentRegVarName.isEmpty());

    // Location 0 with what 1 shows its only item.
    VexaProject computed(1);
    computed.objRepLocation = 0;
    computed.objRepWhat = 1;
    m_panel->setProject(&computed);
    m_panel->updateFromProject();
    QCOMPARE(control<QComboBox>("comboWhat")->currentText(), QStringLiteral("Object pixels"));
    // The two entries of the previous project must be gone: a refill replaces the list and does
    // not append to it.
    QCOMPARE(m_panel->representationList()->count(), 0);
    // The two projects of this test are local and end with it, while the panel lives on, so the
    // panel is pointed back at the longer-lived project.
    m_panel->setProject(m_project.get());
}

void TestObjRepWidget::featureFromTheViews()
{
    // The view actions, below this panel's library, reach it by name.
    QWidget root;
    // The children belong to the root widget, which is declared first and so outlives the prompts,
    // the bench and the actions on the stack.
    auto *vis = new VexaVisWidget(&root);
    vis->setObjectName(QStringLiteral("visWidget"));
    auto *list = new QListWidget(&root);
    list->setObjectName(QStringLiteral("visAlgList"));
    auto *panel = new VexaObjRepWidget(&root);
    panel->setObjectName(QStringLiteral("objRepWidget"));
    VexaScriptedPrompts prompts;
    VexaWorkbench bench(&root, &prompts);
    auto *project = new VexaProject(1);
    project->currentImage = 0; // the visualisation panel shows algorithms only for a current image
    // Algorithm, name and list row are three parallel sequences: the same index has to mean the
    // same feature in each.
    for (const char *name : {"F1:A", "F2:A/B"}) {
        auto *alg = new VexaVisAlg();
        alg->setKind(1);
        project->visAlgs->append(alg);
        project->visAlgNames << QLatin1String(name);
        list->addItem(QLatin1String(name));
    }
    VexaObjRepItem *item = project->addObjRep(3, QStringLiteral("Spectral feature mean (F2:A/B)"));
    // The feature's name is held twice, inside the display name and as a parameter. The rename is
    // checked below through the display name.
    item->setParameter(QStringLiteral("specFeatName"), QStringLiteral("F2:A/B"));
    bench.replaceProject(project);
    vis->setProject(project);
    panel->setProject(project);
    VexaViewActions actions(bench);

    actions.currentVisAlgChanged(1);
    QCOMPARE(panel->currentFeatureName, QStringLiteral("F2:A/B"));
    // Renaming refills the panel (which forgets its names) and hands it the current feature again.
    panel->currentClassName = QStringLiteral("leaf");
    // The rename works on the current row of the list and asks for the new name through the
    // prompts, so both the row and the answer have to be in place before it is triggered.
    list->setCurrentRow(1);
    prompts.answer(QStringLiteral("ratio"));
    actions.on_actionVisAlgRename_triggered();
    QCOMPARE(panel->representationList()->count(), 1);
    QCOMPARE(panel->representationList()->item(0)->text(), QStringLiteral("Spectral feature mean (ratio)"));
    QCOMPARE(panel->currentFeatureName, QStringLiteral("ratio"));
    // The class name shows that a refill did take place. Had the panel merely been given the new
    // feature name, leaf would still be there.
    QVERIFY(panel->currentClassName.isEmpty());
}

// Produces a picture of a filled panel for people to look at; its content is not compared with
// anything. The test fails when the window does not appear or the file cannot be written.
void TestObjRepWidget::screenshot()
{
    // The histogram needs the feature and the class fraction needs the class; without them both
    // entries would be missing from the picture.
    m_panel->currentFeatureName = QStringLiteral("NDVI");
    m_panel->currentClassName = QStringLiteral("leaf");
    control<QComboBox>("comboLocation")->setCurrentIndex(1);
    control<QComboBox>("comboWhat")->setCurrentIndex(1);
    for (const char *t : {"Mean spectrum", "Standard deviation per band", "Spectral feature histogram",
                          "Class fraction", "Object count", "Object shape: Feret diameter", "Object shape circularity"})
        choose(QString::fromLatin1(t));
    m_panel->representationList()->setCurrentRow(2);
    m_panel->show();
    // The window has to be exposed and pending events handled before the grab, so that layout and
    // painting have caught up with the changes above.
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    QCoreApplication::processEvents();
    // Saving does not create directories, so the target directory is made first; mkpath also
    // succeeds when it already exists.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(m_panel->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/object_report_panel.png")));
}

// The macro supplies main() with the application object that widgets need. The moc output is
// included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestObjRepWidget)
#include "tst_objrepwidget.moc"
