/*
 * Checks that the object settings panel and a segmenter stay in step in both directions. Either
 * segmenter fields are set and the controls are read after updateFromSegmenter, or controls are
 * edited and the fields are read back. QtTest calls init before each test and each data row, so a
 * test starts with a new segmenter already attached to a new panel. Signal spies count how often
 * the panel asks for a new segmentation, which depends on its updateEnabled flag and on having a
 * segmenter. The segmenter's compiled and objectsValid flags show which edits make earlier results
 * stale.
 */
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectWidget.h"
#include "vexa_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <functional>
#include <memory>

class TestObjectWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void showsEverySetting_data();
    void showsEverySetting();
    void editsWriteTheirField_data();
    void editsWriteTheirField();
    void ruleKindsAndRanges();
    void candidatesAndClearedNames();
    void updatesFollowTheFlag();
    void screenshot();

private:
    // Looks a control up by object name and class. A wrong name or class gives null, and the
    // callers use the result without a check, so a renamed control crashes the test instead of
    // failing a comparison.
    template <class T> T *control(const char *name) const { return m_panel->findChild<T *>(QLatin1String(name)); }
    // Three decisions of a classifier with rejection; "b" and "Unknown" foreground.
    void makeSegmenter();

    // Declared before the panel, so that at the end the panel is destroyed first; it was given
    // only a plain pointer to this object.
    std::unique_ptr<VexaSegmenter> m_seg;
    std::unique_ptr<VexaObjectWidget> m_panel;
};

void TestObjectWidget::makeSegmenter()
{
    m_seg = std::make_unique<VexaSegmenter>();
    // The three names get the indexes 0 to 2. The true adds the rejection decision "Unknown"
    // behind them, which is why index 3 of foregroundVec is its flag.
    m_seg->setDecisionList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    m_seg->setForeground(QStringLiteral("b"), true);
    (*m_seg->foregroundVec)[3] = true;
    // The background has to be a decision without a foreground flag, here "a" or "c";
    // compileDecisions refuses a flagged one with -3506.
    m_seg->backgroundDecName = QStringLiteral("c");
}

void TestObjectWidget::init()
{
    makeSegmenter();
    m_panel = std::make_unique<VexaObjectWidget>();
    m_panel->setSegmenter(m_seg.get());
}

void TestObjectWidget::showsEverySetting_data()
{
    QTest::addColumn<int>("objMask");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("decType");
    QTest::addColumn<int>("sep");
    QTest::addColumn<int>("minSize");
    // Sixteen rows, one for each combination. The minimum size is derived from the other values so
    // that it varies too: 10 * (1 + 1 + 1 + 1) = 40 in the first row and 80 in the last.
    for (int mask : {1, 2})
        for (int output : {1, 2})
            for (int decType : {1, 2})
                for (int sep : {1, 2})
                    QTest::addRow("mask%d out%d type%d sep%d", mask, output, decType, sep)
                        << mask << output << decType << sep << 10 * (mask + output + decType + sep);
}

void TestObjectWidget::showsEverySetting()
{
    QFETCH(int, objMask);
    QFETCH(int, output);
    QFETCH(int, decType);
    QFETCH(int, sep);
    QFETCH(int, minSize);
    m_seg->objMask = objMask;
    m_seg->objDecOutput = output;
    m_seg->objDecType = decType;
    m_seg->objSep = sep;
    m_seg->minObjSize = minSize;
    // The fields are enabled, decision name, kind, integer threshold and real threshold. Rule 1 is
    // not enabled but has a kind, which the panel must show all the same. 0.25 is exact as a
    // float, so it can be compared with the box's double.
    m_seg->rule1 = {false, QStringLiteral("Unknown"), VexaSegmenterRule::FractionOf, 0, 0.25f};
    m_seg->rule2 = {true, QStringLiteral("b"), VexaSegmenterRule::SizeOf, 70, 0.0f};
    m_seg->ruleDefDecName = QStringLiteral("Unknown");
    // Compiled before the refill, because the test ends by checking that the refill left this
    // state alone.
    QCOMPARE(m_seg->compileDecisions(), 0);
    // The spy starts before the refill: filling the controls changes their values, and none of
    // these changes may ask for a segmentation.
    QSignalSpy updates(m_panel.get(), &VexaObjectWidget::updateObjects);
    m_panel->updateFromSegmenter();

    QCOMPARE(updates.count(), 0);
    QVERIFY(m_panel->updateEnabled);
    // The box counts from 0 and the field from 1, so mask 2 is entry 1. The entry's data holds the
    // field's own value.
    QCOMPARE(control<QComboBox>("comboMask")->currentIndex(), objMask - 1);
    QCOMPARE(control<QComboBox>("comboMask")->currentData().toInt(), objMask);
    QCOMPARE(control<QRadioButton>("rbVisualizeObjLab")->isChecked(), output == 1);
    QCOMPARE(control<QRadioButton>("rbVisualizeObjDec")->isChecked(), output == 2);
    QCOMPARE(control<QRadioButton>("rbMaxFraction")->isChecked(), decType == 1);
    QCOMPARE(control<QRadioButton>("rbRule")->isChecked(), decType == 2);
    QCOMPARE(control<QRadioButton>("rbObjSepNone")->isChecked(), sep == 1);
    QCOMPARE(control<QRadioButton>("rbObjSepManual")->isChecked(), sep == 2);
    QCOMPARE(control<QSpinBox>("spinMinSize")->value(), minSize);
    QCOMPARE(control<QComboBox>("comboBackground")->currentText(), QStringLiteral("c"));
    QCOMPARE(control<QComboBox>("comboDefault")->currentText(), QStringLiteral("Unknown"));
    QCOMPARE(control<QComboBox>("comboClass")->currentText(), QStringLiteral("Unknown"));
    QCOMPARE(control<QComboBox>("comboClass_2")->currentText(), QStringLiteral("b"));
    // The rule controls are compared only when rules decide the object class; with the largest
    // fraction deciding, the test expects nothing of them.
    if (decType == 2) {
        // Rules show their kind and their threshold in the kind's range.
        QCOMPARE(control<QComboBox>("comboFunction")->currentIndex(), 2);
        QCOMPARE(control<QDoubleSpinBox>("spinRule1")->maximum(), 1.0);
        QCOMPARE(control<QDoubleSpinBox>("spinRule1")->value(), 0.25);
        QCOMPARE(control<QComboBox>("comboFunction_2")->currentIndex(), 1);
        QCOMPARE(control<QDoubleSpinBox>("spinRule2")->maximum(), 10000.0);
        // The step changes with the kind as well: 10 for a size in pixels, against 0.01 for a
        // fraction.
        QCOMPARE(control<QDoubleSpinBox>("spinRule2")->singleStep(), 10.0);
        QCOMPARE(control<QDoubleSpinBox>("spinRule2")->value(), 70.0);
    }
    // The refill wrote nothing the segmenter did not hold, so its compilation stands (a segmentation refills the
    // panel between compiling and labelling).
    QVERIFY(m_seg->compiled);
    QCOMPARE(m_seg->objMask, objMask);
    QCOMPARE(m_seg->rule2.intThreshold, 70);
}

using Edit = std::function<void(VexaObjectWidget &)>;
using Check = std::function<bool(const VexaSegmenter &)>;
// QtTest stores the columns of a data table by meta type, so the two function types must be
// declared before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(Check)

void TestObjectWidget::editsWriteTheirField_data()
{
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<Check>("written");
    // Tells whether the edit makes the compiled decisions and the objects stale. The rows for
    // minimum size, output and separation expect both to stay valid.
    QTest::addColumn<bool>("clears");
    auto find = [](VexaObjectWidget &w, const char *name) { return w.findChild<QWidget *>(QLatin1String(name)); };
    // The helpers return functions that run long after this method has returned, so they capture
    // by value. The names are string literals and outlive them.
    auto combo = [find](const char *name, int index) {
        return Edit([=](VexaObjectWidget &w) { static_cast<QComboBox *>(find(w, name))->setCurrentIndex(index); });
    };
    auto click = [find](const char *name) {
        // click() emits clicked as a user's click does, whereas setChecked would emit only
        // toggled.
        return Edit([=](VexaObjectWidget &w) { static_cast<QRadioButton *>(find(w, name))->click(); });
    };
    auto spin = [find](const char *name, double value) {
        // Only for the two threshold boxes. The minimum size is a QSpinBox, a different class, so
        // its row has its own cast.
        return Edit([=](VexaObjectWidget &w) { static_cast<QDoubleSpinBox *>(find(w, name))->setValue(value); });
    };
    QTest::newRow("mask all") << combo("comboMask", 1) << Check([](const VexaSegmenter &s) { return s.objMask == 2; })
                              << true;
    QTest::newRow("min size") << Edit([find](VexaObjectWidget &w) {
        static_cast<QSpinBox *>(find(w, "spinMinSize"))->setValue(77);
    }) << Check([](const VexaSegmenter &s) { return s.minObjSize == 77; })
                              << false;
    QTest::newRow("object decisions") << click("rbVisualizeObjDec")
                                      << Check([](const VexaSegmenter &s) { return s.objDecOutput == 2; }) << false;
    QTest::newRow("separation manual") << click("rbObjSepManual")
                                       << Check([](const VexaSegmenter &s) { return s.objSep == 2; }) << false;
    // The candidates are "a" and "c", and init chose "c", so index 0 is a real change.
    QTest::newRow("background") << combo("comboBackground", 0)
                                << Check([](const VexaSegmenter &s) { return s.backgroundDecName == "a"; }) << true;
    QTest::newRow("rules") << click("rbRule") << Check([](const VexaSegmenter &s) { return s.objDecType == 2; })
                           << true;
    // The candidates are the foreground decisions "b" and "Unknown", so index 1 means "Unknown"
    // here and in the two class rows below.
    QTest::newRow("default") << combo("comboDefault", 1)
                             << Check([](const VexaSegmenter &s) { return s.ruleDefDecName == "Unknown"; }) << true;
    QTest::newRow("rule 1 class") << combo("comboClass", 1)
                                  << Check([](const VexaSegmenter &s) { return s.rule1.decisionName == "Unknown"; })
                                  << true;
    QTest::newRow("rule 2 class") << combo("comboClass_2", 1)
                                  << Check([](const VexaSegmenter &s) { return s.rule2.decisionName == "Unknown"; })
                                  << true;
    QTest::newRow("rule 1 fraction") << Edit([=](VexaObjectWidget &w) {
        // The kind comes first because it sets the range of the threshold box, and setValue clamps
        // to the range in force at that moment.
        combo("comboFunction", 2)(w);
        spin("spinRule1", 0.37)(w);
    }) << Check([](const VexaSegmenter &s) {
        // The edit does not touch the class box, yet the rule is expected to name "b", the first
        // foreground decision.
        return s.rule1.kind == 2 && s.rule1.realThreshold == 0.37f && s.rule1.decisionName == "b";
    }) << true;
    // The integer threshold is the truncated box value.
    QTest::newRow("rule 2 size") << Edit([=](VexaObjectWidget &w) {
        combo("comboFunction_2", 1)(w);
        spin("spinRule2", 129.9)(w);
    }) << Check([](const VexaSegmenter &s) {
        // 129.9 has to arrive as 129, where rounding would give 130. Choosing a kind is also
        // expected to enable the rule, as the edit sets no flag itself.
        return s.rule2.kind == 1 && s.rule2.enabled && s.rule2.intThreshold == 129;
    }) << true;
    QTest::newRow("rule 2 regression") << Edit([=](VexaObjectWidget &w) {
        combo("comboFunction_2", 3)(w);
        // 42.5 fits the range up to 100 of this kind but not the fraction's range up to 1, and it
        // is exact as a float.
        spin("spinRule2", 42.5)(w);
    }) << Check([](const VexaSegmenter &s) { return s.rule2.kind == 3 && s.rule2.realThreshold == 42.5f; })
                                       << true;
}

void TestObjectWidget::editsWriteTheirField()
{
    QFETCH(Edit, edit);
    QFETCH(Check, written);
    QFETCH(bool, clears);
    m_panel->updateFromSegmenter();
    // Compiled after the refill, since a refill can itself write to the segmenter, as
    // candidatesAndClearedNames shows for an empty background name.
    QCOMPARE(m_seg->compileDecisions(), 0);
    // Set by hand because no segmentation runs here; otherwise the check that an edit clears the
    // flag would prove nothing.
    m_seg->objectsValid = true;
    QSignalSpy updates(m_panel.get(), &VexaObjectWidget::updateObjects);
    edit(*m_panel);
    QVERIFY(written(*m_seg));
    QCOMPARE(m_seg->compiled, !clears);
    QCOMPARE(m_seg->objectsValid, !clears);
    // A lower bound only, because some rows edit two controls and may ask more than once.
    QVERIFY(updates.count() >= 1);

    // While updates are off the same edit still writes, and asks for nothing.
    init();
    // init was called by hand for a new segmenter: on the old one the field already held the
    // edited value, and the check would pass without a second write.
    m_panel->updateFromSegmenter();
    // Must follow the refill, which switches updates on again.
    m_panel->updateEnabled = false;
    QSignalSpy quiet(m_panel.get(), &VexaObjectWidget::updateObjects);
    edit(*m_panel);
    QVERIFY(written(*m_seg));
    QCOMPARE(quiet.count(), 0);
}

void TestObjectWidget::ruleKindsAndRanges()
{
    m_seg->objDecType = 2;
    m_seg->ruleDefDecName = QStringLiteral("b");
    m_seg->rule1 = {false, QStringLiteral("b"), VexaSegmenterRule::Disabled, 0, 0.0f};
    m_seg->rule2 = {false, QStringLiteral("b"), VexaSegmenterRule::Disabled, 0, 0.0f};
    m_panel->updateFromSegmenter();
    // The same box serves each kind and only its range and step are changed, so the pointer can be
    // kept through the test.
    auto *box = control<QDoubleSpinBox>("spinRule2");

    // From "disabled" to "size of": enabled, range 0..10000, the stored threshold 0 shown.
    control<QComboBox>("comboFunction_2")->setCurrentIndex(1);
    QVERIFY(m_seg->rule2.enabled);
    QCOMPARE(box->minimum(), 0.0);
    QCOMPARE(box->maximum(), 10000.0);
    QCOMPARE(box->value(), 0.0);
    // Kind, maximum and step. The box comes from the size range up to 10000, so both entries have
    // to narrow it: to 1 for a fraction and to 100 for a regression value.
    for (const auto &kind : {std::make_tuple(2, 1.0, 0.01), std::make_tuple(3, 100.0, 0.01)}) {
        control<QComboBox>("comboFunction_2")->setCurrentIndex(std::get<0>(kind));
        QCOMPARE(box->maximum(), std::get<1>(kind));
        QCOMPARE(box->singleStep(), std::get<2>(kind));
    }

    // A rule 2 naming a decision that is not there fails compilation; "disabled" takes it out of the check.
    m_seg->rule2.decisionName = QStringLiteral("a");
    // "a" is in the decision list but has no foreground flag, and an enabled rule needs a
    // foreground decision.
    QCOMPARE(m_seg->compileDecisions(), -3518);
    // A failed compilation can empty the name it rejects, as candidatesAndClearedNames shows for
    // the background, so the name is set once more.
    m_seg->rule2.decisionName = QStringLiteral("a");
    // The box offers only foreground decisions, so "a" is added by hand. With signals blocked, the
    // addition and the selection do not reach the segmenter by themselves.
    control<QComboBox>("comboClass_2")->blockSignals(true);
    control<QComboBox>("comboClass_2")->addItem(QStringLiteral("a"));
    control<QComboBox>("comboClass_2")->setCurrentIndex(control<QComboBox>("comboClass_2")->count() - 1);
    control<QComboBox>("comboClass_2")->blockSignals(false);
    control<QComboBox>("comboFunction_2")->setCurrentIndex(0);
    QVERIFY(!m_seg->rule2.enabled);
    // The name is still the unsuitable "a", so the compilation below can succeed only because the
    // rule is disabled.
    QCOMPARE(m_seg->rule2.decisionName, QStringLiteral("a"));
    QCOMPARE(m_seg->compileDecisions(), 0);
}

void TestObjectWidget::candidatesAndClearedNames()
{
    // A flagged background fails, clears the name, and the refill takes the first non-foreground decision.
    m_seg->backgroundDecName = QStringLiteral("b");
    // init flagged "b" as foreground, which rules it out as background.
    QCOMPARE(m_seg->compileDecisions(), -3506);
    QVERIFY(m_seg->backgroundDecName.isEmpty());
    m_panel->updateFromSegmenter();
    // The refill writes back here: the segmenter gets the first candidate "a", not the "c" it had
    // after init.
    QCOMPARE(m_seg->backgroundDecName, QStringLiteral("a"));
    QCOMPARE(control<QComboBox>("comboBackground")->currentText(), QStringLiteral("a"));

    // "Unknown" flagged as foreground: a candidate of the default and rule boxes, never of the background box.
    auto items = [this](const char *name) {
        QStringList out;
        auto *box = control<QComboBox>(name);
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    const QStringList foreground{QStringLiteral("b"), QStringLiteral("Unknown")};
    QCOMPARE(items("comboBackground"), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    QCOMPARE(items("comboDefault"), foreground);
    QCOMPARE(items("comboClass"), foreground);
    QCOMPARE(items("comboClass_2"), foreground);
    // The panel's own list holds the three class names only, although the boxes also offer
    // "Unknown".
    QCOMPARE(m_panel->decisionList, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

    // Unflagged, it joins the background candidates.
    (*m_seg->foregroundVec)[3] = false;
    // The flag was changed directly in the segmenter, which the panel learns only through a
    // refill.
    m_panel->updateFromSegmenter();
    QCOMPARE(items("comboBackground"),
             (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("Unknown")}));
    QCOMPARE(items("comboDefault"), QStringList{QStringLiteral("b")});
}

void TestObjectWidget::updatesFollowTheFlag()
{
    m_panel->updateFromSegmenter();
    QSignalSpy updates(m_panel.get(), &VexaObjectWidget::updateObjects);
    QSignalSpy list(m_panel.get(), &VexaObjectWidget::updateDisplayObjectList);
    QSignalSpy sizes(m_panel.get(), &VexaObjectWidget::minObjectSizeChanged);
    QList<int> outputs;
    connect(m_panel.get(), &VexaObjectWidget::objectOutputChanged, this, [&](VexaObjOutput o) { outputs << o; });

    // The object list asks for a segmentation whatever the flag; unticking it asks for none.
    m_panel->updateEnabled = false;
    control<QCheckBox>("cbDisplayObjectList")->setChecked(true);
    QCOMPARE(updates.count(), 1);
    control<QCheckBox>("cbDisplayObjectList")->setChecked(false);
    QCOMPARE(updates.count(), 1);
    // The list signal comes for ticking and for unticking, while only ticking asks for a
    // segmentation.
    QCOMPARE(list.count(), 2);
    QCOMPARE(list.last().at(0).toBool(), false);

    // The size reaches the window at once, so that a running camera's segmenter follows.
    control<QSpinBox>("spinMinSize")->setValue(120);
    QCOMPARE(sizes.count(), 1);
    QCOMPARE(sizes.last().at(0).toInt(), 120);
    control<QRadioButton>("rbVisualizeObjDec")->click();
    QCOMPARE(outputs, QList<int>{VexaObjOutputDecisions});
    // Still the one request from the object list: with updates off, the new size and the output
    // mode were announced by their own signals but asked for no segmentation.
    QCOMPARE(updates.count(), 1);

    // A refill during an acquisition sets the flag again.
    m_panel->updateFromSegmenter();
    QVERIFY(m_panel->updateEnabled);

    // Without a segmenter nothing is written or asked for.
    m_panel->setSegmenter(nullptr);
    control<QComboBox>("comboMask")->setCurrentIndex(1);
    control<QCheckBox>("cbDisplayObjectList")->setChecked(true);
    // The refill above switched updates on again, and the ticked list asks whatever the flag says,
    // so only the absent segmenter keeps the count at 1.
    QCOMPARE(updates.count(), 1);
    // The test still owns the detached segmenter and can read that its mask kept the value 1,
    // although the box now shows entry 1, which stands for mask 2.
    QCOMPARE(m_seg->objMask, 1);

    m_panel->setSegmenter(m_seg.get());
    m_panel->displayObjectInfo(QStringLiteral("<b>x</b>"));
    // The text reaches the label with its markup unchanged.
    QCOMPARE(control<QLabel>("lbStatus")->text(), QStringLiteral("<b>x</b>"));
}

void TestObjectWidget::screenshot()
{
    m_seg->objDecType = 2;
    m_seg->ruleDefDecName = QStringLiteral("b");
    m_seg->rule1 = {false, QStringLiteral("b"), VexaSegmenterRule::SizeOf, 200, 0.0f};
    m_seg->rule2 = {true, QStringLiteral("Unknown"), VexaSegmenterRule::FractionOf, 0, 0.4f};
    // The error text shown below is only a sample for the picture; these settings compile without
    // an error.
    QCOMPARE(m_seg->compileDecisions(), 0);
    m_panel->updateFromSegmenter();
    m_panel->displayObjectInfo(QStringLiteral("<font color=\"red\"><b>Rule 1 decision not flagged as foreground "
                                              "(error -3514)</b></font>"));
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    // The layout's own size. adjustSize caps a window at two thirds of the screen (400 pixels offscreen), which
    // squeezed the rule rows and cut their combo texts.
    m_panel->resize(m_panel->sizeHint());
    // Lets the layout settle at the new size before the panel is grabbed.
    QCoreApplication::processEvents();
    // QPixmap::save does not create folders, so the path has to exist first. The test checks that
    // the picture can be saved, not what it shows.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(m_panel->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/object_panel.png")));
}

QTEST_MAIN(TestObjectWidget)
#include "tst_objectwidget.moc"
