#pragma once

#include "views/ui/VexaWidgetWithColorMap.h"
#include <QList>
#include <QString>

#include <memory>

class QDoubleSpinBox;
class VexaColorWell;
class VexaSpectralPlot;
class VexaVisAlg;

namespace Ui {
class VexaVisWidget;
}

// The visualisation settings panel: one spectral index of the project with its rendered formula, a row per
// wavelength range, the colour map, the display range and the special colours of the overlay. Edits go straight
// into the algorithm and the project, and visAlgUpdated() asks the window to redraw. Ranges are kept in step
// with the spectral plot in both directions.
class VexaVisWidget : public VexaWidgetWithColorMap {
    Q_OBJECT

public:
    explicit VexaVisWidget(QWidget *parent = nullptr);
    ~VexaVisWidget() override;

    void setProject(VexaProject *project);
    VexaProject *project() const { return m_project; }
    void setSpectralPlot(VexaSpectralPlot *plot);
    void setVisAlg(int index);
    void clear(bool keepProject = false);
    void clearColorMap();
    QString currentVisAlgName() const;
    void updateAlgStatus();
    void updateRangeControls();

    VexaVisAlg *visAlg() const { return currentVisAlg; }
    int visAlgIndex() const { return currentVisAlgIndex; }
    int foregroundAlpha() const;
    int backgroundAlpha() const;

signals:
    void visAlgUpdated();
    void displayMessage(QString str);
    void foregroundAlphaChanged(int alpha);
    void backgroundAlphaChanged(int alpha);

public slots:
    void updateColorTable() override;
    void setForegroundAlpha(int alpha);
    void setBackgroundAlpha(int alpha);
    void on_spinMinVal_valueChanged(double arg1);
    void on_spinMaxVal_valueChanged(double arg1);
    void on_cbAuto_toggled(bool checked);
    void changeBackgroundColor(VexaColorWell *pW);
    void changeInvalidColor(VexaColorWell *pW);
    void changeBelowColor(VexaColorWell *pW);
    void changeAboveColor(VexaColorWell *pW);
    void paramValueChanged_Par0(double val);
    void paramValueChanged_Par1(double val);
    void paramValueChanged_Par2(double val);
    void paramValueChanged_Par3(double val);
    void updateParam0FromSpectralPlot(int wavStart, int wavEnd);
    void updateParam1FromSpectralPlot(int wavStart, int wavEnd);
    void updateParam2FromSpectralPlot(int wavStart, int wavEnd);
    void updateParam3FromSpectralPlot(int wavStart, int wavEnd);

private:
    void deleteParameterRows();
    QWidget *makeParameterRow(int index);
    bool parameterBoxes(int index, QDoubleSpinBox **start, QDoubleSpinBox **end) const;
    void connectParameterBoxes(int index, QDoubleSpinBox *start, QDoubleSpinBox *end, bool connected);
    void placeOnPlot(int index, int start, int end);
    void parameterEdited(int index);
    void parameterDragged(int index, int wavStart, int wavEnd);
    void storeWellColor(VexaColorWell *well, QColor *target);
    QString statusText() const;

    VexaVisAlg *currentVisAlg = nullptr;
    int currentVisAlgIndex = -1;
    std::unique_ptr<QList<QWidget *>> parameterRows;
    VexaSpectralPlot *spectralPlot = nullptr;
    std::unique_ptr<Ui::VexaVisWidget> ui;
};
