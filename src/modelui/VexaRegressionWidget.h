#pragma once

#include "views/ui/VexaWidgetWithColorMap.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

class QCPItemLine;
class QCustomPlot;
class QMouseEvent;
class QTableWidget;
class QWheelEvent;
class VexaPromptService;

namespace Ui {
class VexaRegressionWidget;
}

// The regression panel: the project's regression variables, the regression data set, the model's preprocessing
// and buttons, the display range of regression values and, below, the regression, outlier and error plots and
// the statistics table of the project's regressor. It trains nothing itself: model work goes to the window's
// regression actions through signals. It owns the display range and the shown variable, which the window reads
// when it colours regression images and frames.
class VexaRegressionWidget : public VexaWidgetWithColorMap {
    Q_OBJECT

public:
    explicit VexaRegressionWidget(QWidget *parent = nullptr);
    ~VexaRegressionWidget() override;

    // Not owned; without one the panel asks through the toolkit's own dialogs.
    void setPromptService(VexaPromptService *prompts);

    void setProject(VexaProject *project);
    void clear(bool keepProject);
    void updateVariableList();
    int selectedVariable() const;
    void setSelectedVariable(int index) { selectedVarIndex = index; }
    void setMinMax(double lo, double hi);
    float getMinValue() const;
    float getMaxValue() const;
    double varMin() const;
    double varMax() const;

    void updateResults();
    void autoScaleCurrentPlot();
    void setPlotsVisible(bool visible);
    QTableWidget *getStatsTable() const;
    QString copyStatsAsText();
    QString selectedPointName() const;
    int currentResultTab() const;
    QCustomPlot *regPlot() const;
    QCustomPlot *outlierPlot() const;
    QCustomPlot *errorPlot() const;

    // Index of the nearest point in plot coordinates (the first on ties), -1 for no keys.
    static int findNearestPoint(const QVector<double> &keys, const QVector<double> &values, double x, double y,
                                double *distance = nullptr);

    bool regPlotDark = true;
    std::optional<QVector<double>> trainTrue, trainEstimate, testTrue, testEstimate;
    QStringList trainNames, testNames;
    QCPItemLine *diagonalLine = nullptr;
    bool hoverOnRegPlot = false;
    bool hoverOnOutPlot = false;
    bool hoverOnErrPlot = false;
    bool selectedIsTraining = false;
    int selectedPointIndex = -1;
    double outPlotMax = 100.0;
    bool outPlotDark = true;
    std::optional<QVector<double>> trainScores, trainIndices, testScores, testIndices;
    double errPlotMax = 10.0;
    bool errPlotDark = true;
    std::optional<QVector<double>> trainAbsErrors, testAbsErrors;
    int selectedVarIndex = -1;

signals:
    void applyRegModelToCurrentImage();
    void createRegDataSet();
    void runRegModelSearch();
    void trainRegModel();
    void applyRegModelToAllData();
    void useRegPrep(bool usePrep, int der, int winsize);
    void autoSplitChanged(bool state);
    void displayMessage(QString str);
    void updateStatusBar(QString str);
    void minMaxChanged(double minVal, double maxVar);
    void modelUpdated();
    void selectedRegVarUpdated();

public slots:
    void setStyleRegPlot(bool dark);
    void setStyleOutPlot(bool dark);
    void setStyleErrPlot(bool dark);
    void acceptanceChanged(int row, int col);
    void updateColorTable() override;
    QStringList getRegPrepItems(int *selectedItemInd, bool *ok);

private slots:
    void on_btAddVar_clicked();
    void on_btEditVar_clicked();
    void on_btDeleteVar_clicked();
    void on_lstVars_currentRowChanged(int currentRow);
    void on_cbVariable_currentIndexChanged(const QString &arg1);
    void on_btCreateRegData_clicked();
    void on_btRegPrep_clicked();
    void on_btRegModelSearch_clicked();
    void on_btTrainModel_clicked();
    void on_btApplyModelToData_clicked();
    void on_btApplyToImage_clicked();
    void on_spinVarMin_valueChanged(double arg1);
    void on_spinVarMax_valueChanged(double arg1);
    void on_cbAutoScale_stateChanged(int arg1);
    void mouseMoveRegPlot(QMouseEvent *event);
    void mouseMoveOutPlot(QMouseEvent *event);
    void mouseMoveErrPlot(QMouseEvent *event);
    void mouseWheel(QWheelEvent *event);

private:
    enum class HoverPlot { Regression, Outliers, Errors };
    VexaPromptService &prompts();
    // The three connections of the range controls, which the operations that set them cut while they work.
    void connectRangeControls(bool connected);
    void sendMinMax();
    void rangeEdited(double value, bool upper);
    void autoRange();
    void drawRegPlot(const QVector<double> &trainTargets, const QVector<double> &trainPredictions,
                     const QStringList &trainObjectNames, const QVector<double> *testTargets,
                     const QVector<double> *testPredictions, const QStringList &testObjectNames, double r2, double q2);
    void drawOutPlot(const QVector<double> &trainScoreValues, const QVector<double> &testScoreValues);
    void drawErrPlot();
    void updateStatistics();
    void styleGraphs(QCustomPlot *plot, const QString &trainName, const QString &testName, bool testShown);
    void placeLegend(QCustomPlot *plot, bool dark, Qt::Alignment corner);
    void applyStyle(QCustomPlot *plot, bool dark);
    void hover(HoverPlot which, QMouseEvent *event);
    bool isSelectionContinuous() const;
    void refillVariables();
    // A changed variable list drops the model trained on the old one (it would predict the wrong outputs) and
    // shows the list again.
    void variablesChanged();

    Ui::VexaRegressionWidget *ui = nullptr;
    VexaPromptService *m_prompts = nullptr;
    std::unique_ptr<VexaPromptService> m_ownPrompts;
    QVector<QMetaObject::Connection> m_rangeConnections;
};
