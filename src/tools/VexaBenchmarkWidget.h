#pragma once

#include "tools/VexaBenchmarkCamera.h"
#include "tools/VexaBenchmarkResults.h"

#include <QString>
#include <QWidget>

#include <memory>

class BoolScatterCurve;
class BoolScatterGraph;
class QCPAxis;
class QCPCurve;
class QCPGraph;
class QCustomPlot;
class QMenu;
class QMouseEvent;
class QPoint;
class QCPTextElement;
class QDragEnterEvent;
class QDropEvent;
class QElapsedTimer;

namespace Ui {
class VexaBenchmarkWidget;
}

// The benchmark panel: times camera and model over a range of settings and keeps the results.
class VexaBenchmarkWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaBenchmarkWidget(QWidget *parent = nullptr);
    ~VexaBenchmarkWidget() override;
    bool isRunning() const;
    void setStartBlocked(bool blocked);
    bool startBlocked() const { return m_startBlocked; }

    // The camera the sweep times (not owned; null for none).
    void setCamera(VexaBenchmarkCamera *camera);
    const VexaBenchmarkResults &results() const { return m_results; }
    // Starts a store for a sweep over x values (band counts in the unit of the sizes) and resets the plots.
    void beginResults(const QVector<double> &xValues, double exposure, int tolerated);
    // The series the next timings go to.
    void setCurrentSeries(int series) { m_current = series; }
    // One item of the ROI sizes (trimmed, lower-case): "min", "max", "full", a percentage of the maximum or a
    // count; 0, or -1 with *message saying why.
    static int parseRoiSizes(const QString &item, int *count, const BandRange &range, QString *message);
    // The file dumpData writes: "benchmarks/<local time>.dat" beside the settings file.
    static QString dumpPath();
    // The step nearest to a position in the current tab's plot (within 5 % of the axis ranges), or -1.
    int findNearestPoint(const QPoint &position) const;
    // The tooltip of the current tab for step index.
    QString hoverTable(int index) const;
    // The plots' context menu as it is about to pop up at position of the current plot.
    QMenu *prepareContextMenu(const QPoint &position);

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void startAcquisition();
    void stopAcquisition();
    void startProgress(int max);
    void updateProgress(QString text, int value);
    void endProgress();
    void selectBandSubsetFromWavelengths(double fromWavelength, double toWavelength);
    void startingBenchmark();
    void updateWindowActions();

public slots:
    void updateControls();
    // Starts a sweep, or asks the running one to stop.
    void start();
    void acquisitionStarted();
    void acquisitionStopped();
    void addDataPoint(double frameTime, int droppedFrames);
    void addInvalidPoint();
    void addClassifierDataPoint(float error);
    void addClassifierInvalidPoint();
    void dumpData();
    void loadData(QString file);
    void copyDataToClipboard(bool withHeader);
    void copyImageToClipboard();
    void togglePlotLegend(bool show);
    void plotMouseMove(QMouseEvent *event);
    void showContextMenu(QPoint position);
    void selectRange();

public:
    // One box of the two spin-box triplets: the triplet in the high bits, the box in the low ones.
    enum SpinBox {
        ResampleStart = 0x11,
        ResampleStep = 0x12,
        ResampleStop = 0x14,
        ModelStart = 0x21,
        ModelStep = 0x22,
        ModelStop = 0x24
    };

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    // Keeps start + step <= stop in the triplet of the changed box, and start and stop moving in steps of step.
    void updateSpinBoxes(SpinBox box);
    // The group "benchmark/" of the settings file; saving leaves out the check boxes that are disabled.
    void saveSettings();
    void loadSettings();
    // The camera as it was before a sweep, put back after it; a failure ends the operation with a message.
    void saveCameraState();
    void restoreCameraState();

private:
    void stylePlot(QCustomPlot *plot);
    BoolScatterGraph *createGraph(QCustomPlot *plot);
    void setupPlots();
    void refreshPlots();
    void setBandAxes();
    static void refreshValueAxis(QCPAxis *axis);
    void applyErrorAxisRule();
    QCustomPlot *currentPlot() const;
    // The sweep's raw band counts and ROI width; false (reported) when none is usable.
    bool buildBandList(QVector<int> *raw, int *roiWidth);
    void runStep(int rawCount, int roiWidth);
    void pullFrames();

    std::unique_ptr<Ui::VexaBenchmarkWidget> ui;
    VexaBenchmarkResults m_results;
    BoolScatterGraph *m_seriesGraphs[3] = {};
    QCPGraph *m_exposureLines[2] = {};
    QCPGraph *m_errorGraph = nullptr;
    BoolScatterCurve *m_curve = nullptr;
    QCPTextElement *m_title = nullptr, *m_subtitle = nullptr;
    QString m_progressFormat;
    int m_current = VexaBenchmarkResults::Raw;
    VexaBenchmarkCamera *m_camera = nullptr;
    std::unique_ptr<QElapsedTimer> m_stepTimer;
    QByteArray m_frameBuffer;
    int m_dropped = 0;
    bool m_stopRequested = false;
    bool m_running = false;
    bool m_startBlocked = false;
    // What the user chose for the resampled and model passes, kept while the boxes are off.
    bool m_wantResampled = true;
    bool m_wantModel = true;
    QMenu *m_contextMenu = nullptr;
    struct CameraState {
        int x = 0, y = 0, width = 0, height = 0;
        bool resampling = false;
        double start = 0, step = 0, stop = 0;
        int count = 0;
        int displayBand = 0;
        bool roiSaved = false, resamplingSaved = false;
    } m_savedCamera;
};
