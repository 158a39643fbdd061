/*
 * Drives the class list through the same action slots the user triggers: adding, removing,
 * merging, flagging, colouring and choosing classes. Each test starts from a new project with the
 * classes "Unknown", "A" and "B"; scripted prompts answer the dialogs, and a spy collects the
 * workbench messages. Row k of the list stands for class k of the project, so the tests compare
 * both after a change. Answers must be queued before the slot that asks for them, and an
 * unanswered prompt counts as cancelled.
 */
#include "data/VexaDataSet.h"
#include "modelui/VexaModelActions.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const int kEnvi = 14;

} // namespace

class TestClassActions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init before and cleanup after every test function, so classes, messages and
    // questions do not carry over from one test to the next.
    void init();
    void cleanup();
    void rowsAndNumbering();
    void addingClasses();
    void removingClasses();
    void mergingClasses();
    void classMarks_data();
    void classMarks();
    void flags();
    void randomColoursNeverFull();
    void numberKeysAndClassUnderPointer();

private:
    QString rowText(int row, const char *child) const
    {
        QWidget *w = m_list->itemWidget(m_list->item(row));
        QLabel *label = w ? w->findChild<QLabel *>(QLatin1String(child)) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
    QStringList rowNames() const
    {
        QStringList names;
        for (int row = 0; row < m_list->count(); ++row)
            names << rowText(row, "classname");
        return names;
    }
    QStringList messages() const { return vexaSpiedMessages(*m_log); }
    // Rebuilds the rows from the project's names and colours in class order, so the workbench must
    // already hold a project. It leaves row 0, "Unknown", current, and several tests start from
    // that.
    void fillList()
    {
        m_list->clear();
        VexaProject *p = m_bench->project();
        for (int k = 0; k < p->classNames.size(); ++k)
            m_actions->addClassItem(m_list, p->classNames[k], p->classColors[k]);
        m_list->setCurrentRow(0);
    }

    FakeWindow m_sink;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<QWidget> m_root;
    QListWidget *m_list = nullptr;
    VexaImageWidget *m_view = nullptr;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaViewActions> m_views;
    std::unique_ptr<VexaModelActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

void TestClassActions::init()
{
    // Assigning a new object drops leftover answers and recorded questions, while the member keeps
    // the address that is passed to each new workbench.
    m_prompts = VexaScriptedPrompts();
    m_root = std::make_unique<QWidget>();
    m_list = new QListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("classList"));
    m_view = new VexaImageWidget(m_root.get());
    m_view->setObjectName(QStringLiteral("imageWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_views = std::make_unique<VexaViewActions>(*m_bench);
    m_actions = std::make_unique<VexaModelActions>(*m_bench);
    m_actions->views = m_views.get();
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);
    auto *p = new VexaProject(kEnvi, &m_sink);
    // The project already holds "Unknown", so the size is 1 for "A" and 2 for "B". The colour is
    // worked out before the class is added and so matches the number the class is about to get.
    for (const char *c : {"A", "B"})
        p->addClass(QLatin1String(c), VexaProject::defaultClassColor(p->classNames.size(), 200));
    // Must come before the list is filled, which reads the project back from the workbench.
    m_bench->replaceProject(p);
    fillList();
}

void TestClassActions::cleanup()
{
    // The actions and views were built on the workbench, and the workbench on the root widget, so
    // they are destroyed in the reverse order. Deleting the root also deletes the list and image
    // widgets; their plain pointers are not valid again until the next init.
    m_actions.reset();
    m_views.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
}

void TestClassActions::rowsAndNumbering()
{
    QCOMPARE(rowNames(), (QStringList{"Unknown", "A", "B"}));
    for (int row = 0; row < 3; ++row)
        QCOMPARE(rowText(row, "ind"), QString::number(row));
    auto well = [this](int row) {
        return m_list->itemWidget(m_list->item(row))->findChild<VexaColorWell *>(QStringLiteral("colorwell"));
    };
    // "Unknown" stays transparent and cannot be edited; the others follow the window's alpha.
    QVERIFY(!well(0)->editable());
    QCOMPARE(well(0)->alpha(), 0);
    QVERIFY(well(1)->editable());
    // Emitting the signal directly stands in for the user changing the alpha and leaves the stored
    // alpha value alone.
    emit m_views->alphaChanged(77);
    QCOMPARE(well(1)->alpha(), 77);
    QCOMPARE(well(0)->alpha(), 0);
    // A list widget does not size a row from the widget placed in it, so the item's own hint has
    // to match or the row would be cut off.
    QCOMPARE(m_list->item(1)->sizeHint(), m_list->itemWidget(m_list->item(1))->minimumSizeHint());
}

void TestClassActions::addingClasses()
{
    VexaProject *p = m_bench->project();
    // A new class takes its alpha from the views, not from the 200 used in init. Its number is 3,
    // hence the default colour for 3 with alpha 99 expected below.
    m_views->alpha = 99;
    m_prompts.answer(QStringLiteral("C"));
    m_actions->on_actionClassAdd_triggered();
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Add class"));
    QCOMPARE(m_prompts.questions().last().text, QStringLiteral("Class name:"));
    QCOMPARE(rowNames().last(), QStringLiteral("C"));
    QCOMPARE(m_list->currentRow(), 3);
    QCOMPARE(p->classColors.last(), VexaProject::defaultClassColor(3, 99));

    // An existing name warns; an empty or cancelled one adds nothing.
    m_prompts.answer(QStringLiteral("A"));
    // Two prompts follow one trigger: the name first, then the warning, so their answers are
    // queued in that order.
    m_prompts.answer(int(QMessageBox::Ok));
    m_actions->on_actionClassAdd_triggered();
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Warning"));
    QCOMPARE(m_prompts.questions().last().text, QStringLiteral("Class already exists."));
    m_prompts.answer(QString());
    m_actions->on_actionClassAdd_triggered();
    m_actions->on_actionClassAdd_triggered(); // cancelled
    // Of the four manual attempts only "C" was accepted: "Unknown", "A", "B" and "C".
    QCOMPARE(p->classNames.size(), 4);
    QCOMPARE(m_list->count(), 4);

    m_actions->on_actionClassAddAuto_triggered();
    QCOMPARE(rowNames().last(), p->classNames.last());
    // Four classes exist beforehand, so the automatic name uses 4, which is also the new row's
    // number.
    QCOMPARE(p->classNames.last(), QStringLiteral("Class 4"));
    QCOMPARE(rowText(4, "ind"), QStringLiteral("4"));
}

void TestClassActions::removingClasses()
{
    VexaProject *p = m_bench->project();
    // Row 0 is current after init, so this tries to remove "Unknown", which is refused with a
    // message and no question.
    m_actions->on_actionClassRemove_triggered(); // row 0
    QCOMPARE(messages().last(), QStringLiteral("Class \"Unknown\" cannot be deleted"));

    // Without labelled samples nothing is asked.
    m_list->setCurrentRow(1);
    m_actions->on_actionClassRemove_triggered();
    QCOMPARE(m_prompts.questions().size(), 0);
    QCOMPARE(messages().last(), QStringLiteral("Class \"A\" removed"));
    QCOMPARE(rowNames(), (QStringList{"Unknown", "B"}));
    // "B" moves up from 2 to 1, so the number shown in its row has to be rewritten as well.
    QCOMPARE(rowText(1, "ind"), QStringLiteral("1"));
    QCOMPARE(p->classNames, (QStringList{"Unknown", "B"}));

    // Samples of the class make the user confirm; Cancel keeps it.
    auto *set = new VexaDataSet(true, 3, 1, 0);
    set->classes = 2;
    set->classNames = QStringList{"Unknown", "B"};
    // The counts agree with the labels set below: one sample of class 0 and two of class 1, which
    // is "B" after the removal above.
    set->setSamplesPerClass(new int[2]{1, 2});
    set->setLabels(new unsigned char[3]{0, 1, 1});
    p->imageDataSets.insert(QStringLiteral("img"), set);
    QString informative;
    // Chooses Cancel only if Cancel is also the default button, so this checks the preselected
    // choice along with the text. The text is copied out because the box is gone once the action
    // returns.
    m_prompts.answerDialog([&informative](QDialog &dialog) {
        auto &box = static_cast<QMessageBox &>(dialog);
        informative = box.informativeText();
        return static_cast<QAbstractButton *>(box.defaultButton()) == box.button(QMessageBox::Cancel)
                   ? int(QMessageBox::Cancel)
                   : -1;
    });
    m_list->setCurrentRow(1);
    m_actions->on_actionClassRemove_triggered();
    QCOMPARE(informative,
             QStringLiteral("Do you want to remove class \"B\"? All its samples will will be labeled 'Unknown'"));
    QCOMPARE(p->classNames.size(), 2);
    // The same row is still current after the cancelled attempt, so the removal can be repeated at
    // once, this time confirmed.
    m_prompts.answerDialog([](QDialog &) { return int(QMessageBox::Yes); });
    m_actions->on_actionClassRemove_triggered();
    QCOMPARE(p->classNames, QStringList{"Unknown"});
    QCOMPARE(m_list->count(), 1);
}

void TestClassActions::mergingClasses()
{
    VexaProject *p = m_bench->project();
    m_actions->on_actionMergeClassTo_triggered();
    QCOMPARE(messages().last(), QStringLiteral("Class \"Unknown\" cannot be merged"));

    m_list->setCurrentRow(1);
    // The answer names the class that receives the samples; the current row is the one that
    // disappears.
    m_prompts.answer(QStringLiteral("B"));
    m_actions->on_actionMergeClassTo_triggered();
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Merge 'A' class into"));
    QCOMPARE(m_prompts.questions().last().text, QStringLiteral("'A' becomes:"));
    QCOMPARE(messages().last(), QStringLiteral("Class \"A\" merged into \"B\""));
    QCOMPARE(p->classNames, (QStringList{"Unknown", "B"}));
    // Merging removes "A", so "B" takes over number 1, just as after a removal.
    QCOMPARE(rowText(1, "ind"), QStringLiteral("1"));

    // The only ordinary class has nowhere to go.
    m_list->setCurrentRow(1);
    m_actions->on_actionMergeClassTo_triggered();
    // Only "Unknown" and "B" are left, and "Unknown" is not offered as a target. The action
    // therefore stops with a message before asking anything, and no answer is queued for it.
    QCOMPARE(messages().last(), QStringLiteral("<font color=\"yellow\">Cannot merge 'B' class. Use 'Remove class' "
                                               "if you wish to delete it.</font>"));
    QCOMPARE(p->classNames.size(), 2);
}

void TestClassActions::classMarks_data()
{
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<bool>("included");
    QTest::addColumn<bool>("unknownRow");
    QTest::addColumn<QString>("mark");
    // When both marks apply, F comes before X. Being included is the normal state and leaves no
    // mark.
    QTest::newRow("foreground, excluded") << true << false << false << "FX";
    QTest::newRow("excluded") << false << false << false << "X";
    QTest::newRow("foreground") << true << true << false << "F";
    QTest::newRow("plain") << false << true << false << "";
    // The "Unknown" row never shows X: the same flags that give "FX" in the first row give just
    // "F" here.
    QTest::newRow("unknown foreground excluded") << true << false << true << "F";
}

void TestClassActions::classMarks()
{
    QFETCH(bool, foreground);
    QFETCH(bool, included);
    QFETCH(bool, unknownRow);
    QFETCH(QString, mark);
    QCOMPARE(VexaModelActions::classMark(foreground, included, unknownRow), mark);
}

void TestClassActions::flags()
{
    VexaProject *p = m_bench->project();
    m_list->setCurrentRow(1);
    m_actions->on_actionClassForegroundFlip_triggered();
    QVERIFY(p->isForegroundClass(QStringLiteral("A")));
    QCOMPARE(rowText(1, "foreground"), QStringLiteral("F"));
    m_actions->on_actionClassExcludeFromTrainingFlip_triggered();
    QVERIFY(!p->isClassIncluded(QStringLiteral("A")));
    QCOMPARE(rowText(1, "foreground"), QStringLiteral("FX"));
    // The second flip undoes the first and must take away only the X; the foreground mark set
    // earlier stays.
    m_actions->on_actionClassExcludeFromTrainingFlip_triggered();
    QCOMPARE(rowText(1, "foreground"), QStringLiteral("F"));
    // "Unknown" shows nothing once its training flag changed.
    m_list->setCurrentRow(0);
    m_actions->on_actionClassExcludeFromTrainingFlip_triggered();
    // "Unknown" is excluded now but not foreground, so its label is empty where another class
    // would show X.
    QCOMPARE(rowText(0, "foreground"), QString());
}

void TestClassActions::randomColoursNeverFull()
{
    int maximum[3] = {0, 0, 0};
    // The highest value must be exactly 254, which tests two things: 255 never occurs and 254 can
    // be reached. With values drawn evenly from 0 to 254, the chance that a channel misses 254 in
    // 10000 draws is about 1 in 10^17.
    for (int i = 0; i < 10000; ++i) {
        const QColor c = VexaModelActions::randomClassColor(123);
        QCOMPARE(c.alpha(), 123);
        maximum[0] = std::max(maximum[0], c.red());
        maximum[1] = std::max(maximum[1], c.green());
        maximum[2] = std::max(maximum[2], c.blue());
    }
    for (int m : maximum)
        QCOMPARE(m, 254);

    // The class under the pointer in the labels layer takes it, with the window's alpha.
    m_views->setLabelLayerShown(1);
    m_views->alpha = 50;
    m_view->labelAtCursor = 2;
    const QColor before = m_bench->project()->classColors[2];
    m_actions->on_actionClassRandomColor_triggered();
    const QColor after = m_bench->project()->classColors[2];
    QCOMPARE(after.alpha(), 50);
    QVERIFY(after != before);
    // rgb() leaves out the alpha, so this compares only the colour itself between the list's well
    // and the project.
    QCOMPARE(m_list->itemWidget(m_list->item(2))->findChild<VexaColorWell *>()->color().rgb(), after.rgb());
    // Unlabelled pixels have no class to colour.
    const QVector<QColor> colors = m_bench->project()->classColors;
    m_view->labelAtCursor = 0;
    m_actions->on_actionClassRandomColor_triggered();
    // Comparing the whole list shows that no class was recoloured, not just that "Unknown" kept
    // its colour.
    QCOMPARE(m_bench->project()->classColors, colors);
}

void TestClassActions::numberKeysAndClassUnderPointer()
{
    // Adds a fourth class so that rows 0 to 3 exist: keys 2 and 3 have a row to go to, and key 5
    // does not.
    m_actions->on_actionClassAddAuto_triggered();
    QCOMPARE(m_list->count(), 4);
    m_actions->on_actionclass_2_triggered();
    QCOMPARE(m_list->currentRow(), 2);
    m_actions->on_actionclass_5_triggered(); // only four classes
    // A key without a matching class leaves the current row alone instead of clearing it or moving
    // to the last row.
    QCOMPARE(m_list->currentRow(), 2);
    m_actions->on_actionclass_3_triggered();
    QCOMPARE(m_list->currentRow(), 3);

    // "Set class as current" takes the label under the pointer in the labels layer, nothing elsewhere.
    m_view->labelAtCursor = 1;
    m_views->setLabelLayerShown(0);
    m_actions->on_actionUseThisClass_triggered();
    // Label 1 is under the pointer, but the labels layer is not shown, so row 3 stays current. The
    // same call moves to row 1 once the layer is shown.
    QCOMPARE(m_list->currentRow(), 3);
    m_views->setLabelLayerShown(1);
    m_actions->on_actionUseThisClass_triggered();
    QCOMPARE(m_list->currentRow(), 1);

    // The current row is drawn dark on its light background, the others light.
    m_actions->updateClassItemStyles(1);
    QCOMPARE(m_list->itemWidget(m_list->item(1))->styleSheet(), QStringLiteral("QLabel{color:#000;}"));
    QCOMPARE(m_list->itemWidget(m_list->item(0))->styleSheet(), QStringLiteral("QLabel{color:#fff;}"));
}

QTEST_MAIN(TestClassActions)
#include "tst_classactions.moc"
