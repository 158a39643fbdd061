#pragma once

#include "views/ui/VexaWidgetWithColorMap.h"
#include <QString>

class QTableWidget;

// The regression panel: predicted against reference values, outliers, errors and the statistics table of the
// project's regressor. Its requests go to the window's regression actions.
class VexaRegressionWidget : public VexaWidgetWithColorMap {
    Q_OBJECT

public:
    explicit VexaRegressionWidget(QWidget *parent = nullptr);
    QTableWidget *getStatsTable() const;
    void updateColorTable() override;
    int colorTableUpdates = 0;

signals:
    void displayMessage(QString message);
    void updateStatusBar(QString text);
    void createRegDataSet();
    void trainRegModel();
    void runRegModelSearch();
    void applyRegModelToAllData();
    void applyRegModelToCurrentImage();
    void useRegPrep(bool on, int derivative, int windowSize);
    void autoSplitChanged(bool on);
    void minMaxChanged(double minVal, double maxVal);
    void modelUpdated();
    void selectedRegVarUpdated();

private:
    QTableWidget *m_statsTable = nullptr;
};
