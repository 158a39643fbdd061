#pragma once

#include "objects/VexaSegmenter.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QDoubleSpinBox;

namespace Ui {
class VexaObjectWidget;
}

// The object detection panel: how pixels join into objects, what the object view shows, the separation mask, the
// background decision and how an object gets its decision. It edits the project's segmenter field by field and
// asks the window for a new segmentation after each edit.
class VexaObjectWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaObjectWidget(QWidget *parent = nullptr);
    ~VexaObjectWidget() override;

    // Not owned; every edit does nothing while none is set.
    VexaSegmenter *segmenter = nullptr;
    // While set, each edit ends by asking for the objects again; the window clears it while it builds itself and
    // while a live acquisition runs, since the live loop segments every frame on its own.
    bool updateEnabled = true;
    QStringList decisionList;
    QStringList foregroundNames;
    QStringList backgroundNames;

    void setSegmenter(VexaSegmenter *edited) { segmenter = edited; }
    // Invokable by name: the model actions, which refill the panel after training and class edits, lie above
    // this library and do not link it.
    Q_INVOKABLE void updateFromSegmenter();
    void displayObjectInfo(const QString &text);

signals:
    void updateObjects();
    void minObjectSizeChanged(int newMinSize);
    void updateDisplayObjectList(bool state);
    void objectOutputChanged(VexaObjOutput output);

private slots:
    void on_comboMask_currentIndexChanged(int index);
    void on_spinMinSize_valueChanged(int arg1);
    void on_rbVisualizeObjLab_clicked(bool checked);
    void on_rbVisualizeObjDec_clicked(bool checked);
    void on_cbDisplayObjectList_toggled(bool checked);
    void on_rbObjSepNone_toggled(bool checked);
    void on_rbObjSepManual_toggled(bool checked);
    void on_comboBackground_currentIndexChanged(int index);
    void on_rbMaxFraction_clicked(bool checked);
    void on_rbRule_clicked(bool checked);
    void on_comboDefault_currentIndexChanged(const QString &arg1);
    void on_comboClass_currentIndexChanged(const QString &arg1);
    void on_comboClass_2_currentIndexChanged(const QString &arg1);
    void on_comboFunction_currentIndexChanged(int index);
    void on_comboFunction_2_currentIndexChanged(int index);
    void on_spinRule1_valueChanged(double arg1);
    void on_spinRule2_valueChanged(double arg1);

private:
    // The compiled settings no longer hold once a decision setting changed.
    void clearCompiled();
    void notify();
    void applyRule1();
    void applyRule2();
    void updateRuleRange(const VexaSegmenterRule &rule, QDoubleSpinBox *box);
    static void fillDecisionCombo(QComboBox *box, const QStringList &names, const QString &wanted);

    Ui::VexaObjectWidget *ui = nullptr;
};
