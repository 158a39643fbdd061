/*
 * Ties the controls of the panel to the fields of a segmenter that lives elsewhere. Each slot
 * writes its control's value into the segmenter, drops the compiled state where the setting takes
 * part in the decisions, and then asks for new objects through notify(). updateFromSegmenter()
 * runs the other way: it rebuilds the decision lists and shows the stored settings, with signals
 * blocked or notify() silenced so that showing a value does not count as an edit. The two
 * directions share updateEnabled and the rule helpers.
 */
#include "objects/ui/VexaObjectWidget.h"

#include "ui_VexaObjectWidget.h"

#include <QSignalBlocker>

#include <memory>

#include <vector>

VexaObjectWidget::VexaObjectWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaObjectWidget)
{
    // setupUi() connects the slots by their on_<object>_<signal> names, so renaming a control or a
    // slot cuts the connection without a compile error. Filling the boxes below already fires
    // index changes; the slots return at once because segmenter is still null.
    ui->setupUi(this);
    // The order counts: index 0 stands for objMask 1 and index 1 for objMask 2, both in the slot
    // and in updateFromSegmenter().
    ui->comboMask->addItem(QStringLiteral("Each foreground"), 1);
    ui->comboMask->addItem(QStringLiteral("All foreground"), 2);
    // The item index is the rule kind.
    const QStringList kinds{QStringLiteral("disabled"), QStringLiteral("size of"), QStringLiteral("fraction of"),
                            QStringLiteral("regression output")};
    ui->comboFunction->addItems(kinds);
    ui->comboFunction_2->addItems(kinds);
}

VexaObjectWidget::~VexaObjectWidget()
{
    // Frees only the struct of pointers; the controls are children of this widget and go with it.
    delete ui;
}

void VexaObjectWidget::clearCompiled()
{
    // Needs a segmenter: the slots check for one before they call this. Objects found under the
    // old settings are dropped along with the compilation.
    segmenter->compiled = false;
    segmenter->objectsValid = false;
}

void VexaObjectWidget::notify()
{
    // The edit itself has already been stored by now; clearing updateEnabled holds back just the
    // request.
    if (updateEnabled)
        emit updateObjects();
}

void VexaObjectWidget::displayObjectInfo(const QString &text)
{
    ui->lbStatus->setText(text);
}

void VexaObjectWidget::on_comboMask_currentIndexChanged(int index)
{
    if (!segmenter)
        return;
    // An index of -1, from a box with no selection, leaves the mask mode as it was.
    if (index == 0)
        segmenter->objMask = 1;
    else if (index == 1)
        segmenter->objMask = 2;
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_spinMinSize_valueChanged(int arg1)
{
    if (!segmenter)
        return;
    // The size is no part of the compiled decisions; the live segmenter takes it through the window.
    segmenter->setMinObjectSize(arg1);
    // Sent even while updateEnabled is off, unlike the request in notify().
    emit minObjectSizeChanged(arg1);
    notify();
}

void VexaObjectWidget::on_rbVisualizeObjLab_clicked(bool checked)
{
    if (!segmenter)
        return;
    if (checked)
        segmenter->objDecOutput = VexaObjOutputIds;
    // The output choice affects what is shown, not how objects are decided, so the compiled
    // settings stay valid.
    emit objectOutputChanged(VexaObjOutput(segmenter->objDecOutput));
    notify();
}

void VexaObjectWidget::on_rbVisualizeObjDec_clicked(bool checked)
{
    if (!segmenter)
        return;
    if (checked)
        segmenter->objDecOutput = VexaObjOutputDecisions;
    emit objectOutputChanged(VexaObjOutput(segmenter->objDecOutput));
    notify();
}

void VexaObjectWidget::on_cbDisplayObjectList_toggled(bool checked)
{
    if (!segmenter)
        return;
    emit updateDisplayObjectList(checked);
    // The list is printed by a segmentation, so one is asked for even while updates are off.
    if (checked)
        emit updateObjects();
}

void VexaObjectWidget::on_rbObjSepNone_toggled(bool checked)
{
    // Switching between the two separation buttons toggles both; reacting only to the one switched
    // on gives a single request.
    if (!segmenter || !checked)
        return;
    segmenter->objSep = 1;
    notify();
}

void VexaObjectWidget::on_rbObjSepManual_toggled(bool checked)
{
    if (!segmenter || !checked)
        return;
    segmenter->objSep = 2;
    notify();
}

void VexaObjectWidget::on_comboBackground_currentIndexChanged(int)
{
    if (!segmenter)
        return;
    // The decision is kept by name, because indexes shift when the list is rebuilt from other
    // classes.
    segmenter->backgroundDecName = ui->comboBackground->currentText();
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_rbMaxFraction_clicked(bool checked)
{
    if (!segmenter)
        return;
    // objDecType 1 goes with this button and 2 with the rule button; updateFromSegmenter() reads
    // the same values back.
    if (checked)
        segmenter->objDecType = 1;
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_rbRule_clicked(bool checked)
{
    if (!segmenter)
        return;
    if (checked)
        segmenter->objDecType = 2;
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_comboDefault_currentIndexChanged(const QString &arg1)
{
    if (!segmenter)
        return;
    segmenter->ruleDefDecName = arg1;
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_comboClass_currentIndexChanged(const QString &arg1)
{
    if (!segmenter)
        return;
    segmenter->rule1.decisionName = arg1;
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_comboClass_2_currentIndexChanged(const QString &arg1)
{
    if (!segmenter)
        return;
    segmenter->rule2.decisionName = arg1;
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_comboFunction_currentIndexChanged(int index)
{
    if (!segmenter)
        return;
    // The kind is stored first, because applyRule1() chooses the threshold field by it and
    // updateRuleRange() the range.
    segmenter->rule1.kind = index;
    applyRule1();
    // Disabled, or no selection, has no range of its own, so the spin box is left alone.
    if (index >= 1 && index <= 3)
        updateRuleRange(segmenter->rule1, ui->spinRule1);
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_comboFunction_2_currentIndexChanged(int index)
{
    if (!segmenter)
        return;
    segmenter->rule2.kind = index;
    applyRule2();
    if (index >= 1 && index <= 3)
        updateRuleRange(segmenter->rule2, ui->spinRule2);
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_spinRule1_valueChanged(double)
{
    if (!segmenter)
        return;
    // Also reached from updateRuleRange() when a new range or value moves the box, unless its
    // signals are blocked.
    applyRule1();
    clearCompiled();
    notify();
}

void VexaObjectWidget::on_spinRule2_valueChanged(double)
{
    if (!segmenter)
        return;
    applyRule2();
    clearCompiled();
    notify();
}

void VexaObjectWidget::applyRule1()
{
    VexaSegmenterRule &rule = segmenter->rule1;
    rule.decisionName = ui->comboClass->currentText();
    // Only the threshold of the current kind is written and the other keeps its value. A size is
    // cut to a whole number, so 12.7 becomes 12.
    if (rule.kind == VexaSegmenterRule::SizeOf)
        rule.intThreshold = int32_t(ui->spinRule1->value());
    else if (rule.kind == VexaSegmenterRule::FractionOf || rule.kind == VexaSegmenterRule::RegressionOutput)
        rule.realThreshold = float(ui->spinRule1->value());
}

void VexaObjectWidget::applyRule2()
{
    VexaSegmenterRule &rule = segmenter->rule2;
    rule.decisionName = ui->comboClass_2->currentText();
    // The flag follows the kind, so choosing "disabled" switches the second rule off here.
    rule.enabled = rule.kind != VexaSegmenterRule::Disabled;
    if (rule.kind == VexaSegmenterRule::SizeOf)
        rule.intThreshold = int32_t(ui->spinRule2->value());
    else if (rule.kind == VexaSegmenterRule::FractionOf || rule.kind == VexaSegmenterRule::RegressionOutput)
        rule.realThreshold = float(ui->spinRule2->value());
}

void VexaObjectWidget::updateRuleRange(const VexaSegmenterRule &rule, QDoubleSpinBox *box)
{
    // Copies first: setting the value may re-apply the rule and so change the thresholds read here.
    const int32_t intThreshold = rule.intThreshold;
    const float realThreshold = rule.realThreshold;
    switch (rule.kind) {
    case VexaSegmenterRule::SizeOf:
        // The range is set before the value, since a spin box clamps what it is given: 250 set
        // under a leftover range of 0 to 1 would end as 1.
        box->setRange(0, 10000);
        box->setSingleStep(10);
        box->setValue(intThreshold);
        break;
    case VexaSegmenterRule::FractionOf:
        box->setRange(0, 1);
        box->setSingleStep(0.01);
        box->setValue(double(realThreshold));
        break;
    case VexaSegmenterRule::RegressionOutput:
        box->setRange(0, 100);
        box->setSingleStep(0.01);
        box->setValue(double(realThreshold));
        break;
    default:
        break;
    }
}

void VexaObjectWidget::fillDecisionCombo(QComboBox *box, const QStringList &names, const QString &wanted)
{
    box->clear();
    box->addItems(names);
    // A name missing from the list gives index -1, which leaves the box without a selection
    // instead of on some other decision. An empty name takes the first entry.
    if (!wanted.isEmpty())
        box->setCurrentIndex(box->findText(wanted));
    else if (!names.isEmpty())
        box->setCurrentIndex(0);
}

void VexaObjectWidget::updateFromSegmenter()
{
    if (!segmenter)
        return;
    // Silences notify() for the slots that still run during the refill, those of the separation
    // buttons.
    updateEnabled = false;
    VexaSegmenter &s = *segmenter;
    decisionList = s.classNames;
    foregroundNames.clear();
    backgroundNames.clear();
    const QVector<bool> *flags = s.foregroundVec.get();
    for (int i = 0; i < decisionList.size(); ++i) {
        // The flags may be absent or shorter than the class list; a class without a flag counts as
        // background.
        const bool foreground = flags && i < flags->size() && flags->at(i);
        (foreground ? foregroundNames : backgroundNames).append(decisionList.at(i));
    }
    // The flag for unknown pixels is the last one. Classes A and B with flags false, true, true
    // put A in the background and B and "Unknown" in the foreground.
    if (s.useUnknown) {
        const bool foreground = flags && !flags->isEmpty() && flags->last();
        (foreground ? foregroundNames : backgroundNames).append(QStringLiteral("Unknown"));
    }

    // The mask box is blocked too: showing the segmenter's own mask mode must not clear the compilation that a
    // segmentation has just made and is about to use.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    // The radio buttons for output and decision type are not listed: their slots listen to
    // clicked, which setChecked() does not emit.
    for (QObject *control : std::initializer_list<QObject *>{
             ui->comboMask, ui->comboBackground, ui->comboDefault, ui->comboClass, ui->comboClass_2, ui->comboFunction,
             ui->comboFunction_2, ui->spinMinSize, ui->spinRule1, ui->spinRule2})
        blockers.push_back(std::make_unique<QSignalBlocker>(control));

    ui->spinMinSize->setValue(s.minObjSize);
    // A name that a failed compilation cleared is replaced by the first candidate, and written back. A segmenter
    // that was never compiled has no candidates yet: its names are kept, or binding it would wipe them.
    const auto refill = [this](QComboBox *box, const QStringList &names, QString &name) {
        fillDecisionCombo(box, names, name);
        if (!names.isEmpty())
            name = box->currentText();
    };
    refill(ui->comboBackground, backgroundNames, s.backgroundDecName);
    // The default and both rules can only name foreground decisions, so these three boxes share
    // one list.
    refill(ui->comboDefault, foregroundNames, s.ruleDefDecName);
    refill(ui->comboClass, foregroundNames, s.rule1.decisionName);
    refill(ui->comboClass_2, foregroundNames, s.rule2.decisionName);

    if (s.objMask == 1 || s.objMask == 2)
        ui->comboMask->setCurrentIndex(s.objMask - 1);
    if (s.objDecOutput == VexaObjOutputIds)
        ui->rbVisualizeObjLab->setChecked(true);
    else if (s.objDecOutput == VexaObjOutputDecisions)
        ui->rbVisualizeObjDec->setChecked(true);

    // Any type other than 1 is shown as the rule.
    if (s.objDecType == 1) {
        ui->rbMaxFraction->setChecked(true);
    } else {
        ui->rbRule->setChecked(true);
        ui->comboDefault->setCurrentIndex(ui->comboDefault->findText(s.ruleDefDecName));
        // At -1 the function and threshold boxes keep what they showed before; the class box has
        // already been filled above.
        if (s.rule1Decision != -1) {
            ui->comboClass->setCurrentIndex(ui->comboClass->findText(s.rule1.decisionName));
            ui->comboFunction->setCurrentIndex(s.rule1.kind);
            // With the box blocked, setting its range and value does not write back into the rule.
            updateRuleRange(s.rule1, ui->spinRule1);
        }
        if (s.rule2Decision != -1) {
            ui->comboClass_2->setCurrentIndex(ui->comboClass_2->findText(s.rule2.decisionName));
            ui->comboFunction_2->setCurrentIndex(s.rule2.kind);
            updateRuleRange(s.rule2, ui->spinRule2);
        }
    }
    // These buttons are not blocked, so toggling one runs its slot, which stores the same objSep
    // again and finds notify() silenced.
    if (s.objSep == 1)
        ui->rbObjSepNone->setChecked(true);
    else if (s.objSep == 2)
        ui->rbObjSepManual->setChecked(true);

    // Blocked signals are dropped, not queued, so releasing the boxes fires nothing late.
    blockers.clear();
    updateEnabled = true;
}
