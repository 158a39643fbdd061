#pragma once

#include "tools/VexaBenchmarkCamera.h"
#include "tools/VexaBenchmarkResults.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class BoolScatterCurve;
class VexaAcquisition;
class VexaClassifier;
class VexaProject;
namespace vx {
class Array;
}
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

// The benchmark panel: times the camera and the project's classifier over a range of band counts in raw, resampled
// and model passes, and keeps the results.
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
    VexaBenchmarkCamera *camera() const { return m_camera; }
    // The project whose classifier and labelled images the model pass uses (not owned; null for none).
    void setProject(VexaProject *project);
    // Whether the model must be trained on resampled bands: the raw wavelengths are not all among those of the
    // project's first image.
    bool imagesNeedResampling() const;
    bool cameraDataReady() const { return m_cameraDataReady; }
    const QVector<double> &rawWavelengths() const { return m_rawWavelengths; }
    const BandRange &rawBandRange() const { return m_rawRange; }
    // The band conversions of a sweep; 0, or -1 with lastMessage() set.
    int rawToResampled(int rawCount, int *roiStart, int *resampledCount);
    int resampledToRaw(int resampledCount, int *roiStart, int *rawCount);
    int resamplingRange(int roiStart, int rawCount, double *start, double *stop, int expected);
    // The band window of rawCount bands whose freshly trained classifier errs least: 0, -1 (lastMessage says why)
    // or -2 (stop requested). *classifier gets the best classifier (none on failure).
    int findModels(int rawCount, BenchmarkModelRecord *record, std::unique_ptr<VexaClassifier> *classifier);
    QString lastMessage() const { return m_lastMessage; }
    // The classifier trained for model step index (none after loading a file or a failed search).
    VexaClassifier *modelClassifier(int index) const;
    QString titleText() const;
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
    // The window's camera, reached through an adapter the panel owns; null for none.
    void setAcquisition(VexaAcquisition *camera);
    void updateControls();
    void updateTitle();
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
    void togglePlotROISize(bool show);
    void createROISizeLayer(QCustomPlot *plot);
    void deleteROISizeLayer(QCustomPlot *plot);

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
    // The camera's accepted band and pixel ranges and its raw wavelengths, once per camera.
    void initializeCameraData();

private:
    void stylePlot(QCustomPlot *plot);
    BoolScatterGraph *createGraph(QCustomPlot *plot);
    void setupPlots();
    void refreshPlots();
    void setBandAxes();
    static void refreshValueAxis(QCPAxis *axis);
    void applyErrorAxisRule();
    // The labels again, shown when the plot's "ROISizeVisible" says so.
    void rebuildROISizeLabels();
    QCustomPlot *currentPlot() const;
    int fail(const QString &reason);
    // The sweep's raw and resampled band counts and ROI width; false (reported) when none is usable.
    bool buildBandLists(bool resampledSizes, QVector<int> *raw, QVector<int> *resampled, int *roiWidth);
    bool resamplingWanted() const;
    void runPass(int pass);
    void runStep(int pass, int index);
    // The step's frames: pulled by the panel (no updates) or through the window's acquisition loop.
    void pullFrames(int pass, VexaClassifier *classifier);
    void loopFrames(int pass, VexaClassifier *classifier);
    // The frame loop of pullFrames, classifying each frame with classifier when one is given.
    void timeFrames(VexaClassifier *classifier, vx::Array &input, const vx::Array &weights, uint8_t *decisions);
    int trainCandidate(int start, int count, std::unique_ptr<VexaClassifier> *classifier, float *error);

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
    std::unique_ptr<VexaAcquisitionBenchmarkCamera> m_ownCamera;
    VexaProject *m_project = nullptr;
    // Camera data: ready once initializeCameraData succeeded for the current camera.
    bool m_cameraDataReady = false;
    BandRange m_rawRange, m_spatialRange;
    QVector<double> m_rawWavelengths;
    // The sweep.
    bool m_noUpdates = true;
    bool m_stepDone = false;
    bool m_passEnded = false; // a stop seen by the classifier search ends the pass
    bool m_modelUsesResampled = false;
    QVector<int> m_rawList, m_resampledList;
    int m_commonRoiStart = -1;
    int m_roiWidth = 0;
    QList<QMetaObject::Connection> m_loopConnections;
    std::vector<std::unique_ptr<VexaClassifier>> m_classifiers; // one per model record
    QString m_lastMessage;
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
