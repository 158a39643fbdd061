#pragma once

#include <QColor>
#include <QDateTime>
#include <QGradientStops>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Ui {
class VexaSessionWidget;
}
class QCPAxis;
class QDialog;
class QCPAxisRect;
class QCPBars;
class QCPColorScale;
class QCPStatisticalBox;
class QCPTextElement;
class QCustomPlot;
class QMouseEvent;
class QTreeWidgetItem;
class VexaAcquisition;
class VexaDatabase;
class VexaObjectQueue;
class VexaProject;
class VexaSegmenter;
class VexaStreamStat;

struct VexaSessionClass {
    int index = 0;
    QString name;
    QColor colour;
    int databaseId = 0;
    int position = 0;
    QCPBars *bars = nullptr;
    int count = 0;
    QCPStatisticalBox *box = nullptr;
    QVector<int> sizes;
};

struct VexaSessionVariable {
    int index = 0;
    QString name;
    int databaseId = 0;
    QCPBars *histogram = nullptr;
    QLinearGradient gradient;
};

struct VexaSessionAnnotation {
    QRect region;
    QString text;
};

// Draws the entry of the open project in cyan.
class VexaSessionProjectItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// The operator's panel for live sessions: a named run of live classification or regression on the camera stream,
// every object counted, plotted and, with a signed-in user, stored with its regression values in the session
// database, one transaction per object. A session can be paused to annotate regions of the last frames and save
// them as a cube. The panel also captures references, runs a live view and opens recent projects.
class VexaSessionWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaSessionWidget(QWidget *parent = nullptr);
    ~VexaSessionWidget() override;

    bool isSessionStarted() const { return m_started; }
    bool isSessionPaused() const { return m_paused; }
    bool isRegressionSession() const { return m_sessionType == 2; }
    QObject *recCorWidget() const { return m_recCor; }
    QObject *regressionWidget() const { return m_regression; }
    // The database is usable when one is bound and a user is signed in.
    bool isDatabaseUsable() const;
    VexaObjectQueue *objectQueue() const { return m_objectQueue; }
    int objectsDetected() const { return m_objectsDetected; }
    int framesProcessed() const;
    qint64 runningTimeMs() const;
    const QList<VexaSessionAnnotation> &annotations() const { return m_annotations; }
    const QMap<int, VexaSessionClass> &sessionClasses() const { return m_classes; }
    const QMap<int, VexaSessionVariable> &sessionVariables() const { return m_variables; }
    float regressionMean() const { return m_regressionMean; }
    float regressionDeviation() const { return m_regressionDeviation; }
    // The frame ring: the last raw frames of the running interval, frame k at (k mod lines) x frame size.
    const std::vector<unsigned char> &frameRing() const { return m_ring; }
    QVector<QRgb> regressionTable() const { return m_regressionTable; }
    QVector<QRgb> thresholdTable() const { return m_thresholdTable; }

    // "%1:%2:%3.%4" of a running time in milliseconds, hours counted past a day.
    static QString runningTimeText(qint64 ms);
    // Minimum, lower quartile, median, upper quartile and maximum of at least three sizes.
    static std::vector<int> sizeBox(const QVector<int> &sizes);
    // 256 colours of the stops with the project's foreground alpha; entry 0 black with its background alpha.
    static QVector<QRgb> colorTableFromStops(const QGradientStops &stops, int foregroundAlpha, int backgroundAlpha);
    // Whether the segmenter decides objects by rules whose first one thresholds the regression output: only then
    // can the regression display show decisions.
    static bool hasRegressionThresholds(const VexaSegmenter *segmenter);
    // Stops that paint the regression range in the class colours of the decisions the thresholds give; the class
    // colour is looked up by decision name, gray for a name that is not a class.
    static QGradientStops thresholdStops(const VexaSegmenter &segmenter, double rangeMin, double rangeMax,
                                         const QStringList &classNames, const QVector<QColor> &classColors);
    // The decision the thresholds give to a regression value.
    static QString thresholdDecision(const VexaSegmenter &segmenter, double value);
    // The preview of one band of the ring under a region, 8-bit grey; empty for frames other than uint16.
    QPixmap previewBandImage(const QRect &region, int band) const;

    // What the panel reads of the regression panel, which lies above it; set by the window.
    std::function<void()> retrainRegression;
    std::function<int()> regressionVariable;
    std::function<std::pair<double, double>()> regressionRange;
    std::function<QGradientStops()> regressionStops;
    // Runs the panel's modal dialogs through the window's prompt service; unset: the dialog's own exec.
    std::function<int(QDialog &)> execDialog;

signals:
    void sessionStarted();
    void sessionStopped();
    void sessionPaused();
    void sessionResumed();
    void liveViewStart();
    void liveViewStop();
    void addAnnotationRegion(QRect region);
    void clearSessionRegions();
    void displayMessage(QString message);
    void displayError(QString message);
    void loadProject(QString project);
    void updateImageWidget();

public slots:
    void updateControls();
    void updateRecentProjects();
    void updateStats();
    void updateReferenceStatus(bool fromProject = false);
    void updateReferenceStatusFromRecCor();
    void addFrame();
    void initializeGraphsAndData();
    void clearGraphsAndData();
    void startSession();
    void stopSession();
    void pauseSession();
    void resumeSession();
    void setAcquisition(VexaAcquisition *acquisition);
    void setDatabase(VexaDatabase *database);
    void setProject(VexaProject *project, QString path);
    void setProjectPath(QString path);
    void setRecCorWidget(QObject *recCor);
    void setRegressionWidget(QObject *regression);
    void objectFound(int id, int classIndex, int size, int x, int y, int width, int height,
                     QVector<float> regressionValues);
    void annotate(QRect region);
    void startLiveView(bool closeShutter);
    void stopLiveView();
    void captureDarkReference();
    void captureWhiteReference();
    void setReferencesFromProject();
    void setProgress(QString text, int progress);
    void saveAnnotatedCube();

protected:
    void resizeEvent(QResizeEvent *event) override;
    QSize minimumSizeHint() const override;

private slots:
    void stylePlot(QCustomPlot *plot);
    void styleAxis(QCPAxis *axis);
    void styleAxisRect(QCPAxisRect *rect);
    void plotHover(QMouseEvent *event);
    void loadSelectedProject(QTreeWidgetItem *item, int column);
    void regressionDisplayChanged(bool checked);
    void darkReferenceRecorded();
    void whiteReferenceRecorded();

private:
    QCPAxisRect *ensureTitledAxisRect(QCustomPlot *plot, int n, const QString &title);
    void updateRegressionControls(bool regression, bool hideChoice);
    void fitLogo();
    void setStartAxes();
    void endFailedStart();
    void captureReference(bool white);
    void toggleLiveView(bool closeShutter);
    void resetRing();
    // The frames of the running interval so far (0 while paused or without a camera).
    int runFrames() const;
    // The log row of a pause or a resume; "Failed to log: %1" when it cannot be written.
    void logSessionEvent(const QString &message);
    // Whether the name could be checked (the flag says whether it is free); a failure is kept by the database.
    bool sessionNameChecked(const QString &name, bool *isFree);
    // A failed database step: its text with the message of the last failure onDatabase returned.
    void reportDatabaseError(const QString &format);
    // Runs statements on the database's own thread and waits for them while the window goes on; a database
    // that does not answer in time fails them with a message that says so.
    int onDatabase(const std::function<int(VexaDatabase &)> &statements);
    QColor valueColour(double value) const;
    bool thresholdsApply() const;

    std::unique_ptr<Ui::VexaSessionWidget> ui;
    QPointer<VexaAcquisition> m_acquisition;
    QPointer<VexaDatabase> m_database;
    QString m_databaseError;
    // The running session's objects on their way to the database, held while it is away.
    VexaObjectQueue *m_objectQueue = nullptr;
    QPointer<VexaProject> m_project;
    QString m_projectPath;
    QPointer<QObject> m_recCor;
    QPointer<QObject> m_regression;
    int m_sessionType = 0;
    bool m_started = false;
    bool m_paused = false;
    bool m_liveView = false;
    bool m_shutterClosed = false;
    QDateTime m_runStart;
    qint64 m_elapsed = 0;
    int m_framesBefore = 0;
    // The camera's count of frames ever processed when the running interval began or the camera was bound: the
    // interval's frames are what it has counted since, across every stop and start of the camera in between.
    qint64 m_framesAtRunStart = 0;
    int m_objectsDetected = 0;
    int m_frameType = 0;
    int m_frameLayout = 0;
    std::vector<unsigned char> m_ring;
    qint64 m_frameSize = 0;
    qint64 m_ringLines = 0;
    qint64 m_writeOffset = 0;
    int m_cubesSaved = 0;
    QMap<int, VexaSessionClass> m_classes;
    QMap<int, VexaSessionVariable> m_variables;
    QList<VexaSessionAnnotation> m_annotations;
    std::unique_ptr<VexaStreamStat> m_statistics;
    float m_regressionMean = 0.0f;
    float m_regressionDeviation = 0.0f;
    bool m_noUserWarningShown = false;
    bool m_loading = false;
    QImage m_logo;

    QCPAxisRect *m_countRect = nullptr;
    QCPAxisRect *m_sizeRect = nullptr;
    QCPTextElement *m_valueTitle = nullptr;
    QCPTextElement *m_valueText = nullptr;
    QCPColorScale *m_colorScale = nullptr;
    QCPAxisRect *m_histogramRect = nullptr;
    QGradientStops m_regressionStops;
    QVector<QRgb> m_regressionTable;
    QGradientStops m_thresholdStops;
    QVector<QRgb> m_thresholdTable;
    double m_rangeMin = 0.0;
    double m_rangeMax = 1.0;
    int m_binCount = 0;
    double m_binSize = 0.0;
    QList<QMetaObject::Connection> m_acquisitionConnections;
};
