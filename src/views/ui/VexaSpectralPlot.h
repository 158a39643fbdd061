#pragma once

#include <QColor>
#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class QCustomPlot;
class QCPAbstractItem;
class QCPAxisRect;
class QCPAxisTickerText;
class QCPGraph;
class QCPItemLine;
class QCPItemRect;
class QCPRange;
class QMouseEvent;
class QWheelEvent;
class VexaPromptService;

// The spectral plot: the spectrum under the image cursor, class means with their min/max envelopes, the band,
// preview and parameter-range lines the user drags, the maximum-valid-value line and, under the plot, the strip
// of selected bands. Its y axis is the display range of the band view. It knows no project and no window: it is
// fed through its slots and reports through its signals.
class VexaSpectralPlot : public QWidget {
    Q_OBJECT

public:
    explicit VexaSpectralPlot(QWidget *parent = nullptr);
    ~VexaSpectralPlot() override;

    // The wavelength warning goes through this service; without one the toolkit's own box is used. Not owned.
    void setPromptService(VexaPromptService *prompts);

    QWidget *plotArea() const;
    bool roiMode() const { return m_roiMode; }
    bool roiInvalid() const { return m_roiInvalid; }
    // The wavelengths of the two ROI marker lines, smaller first; false when there are none.
    bool roiRange(double *low, double *high) const;
    int activeLineSet() const { return m_activeLineSet; }
    int currentBand() const { return m_currentBand; }
    double minDisplayValue() const { return m_minDisplayValue; }
    double maxDisplayValue() const { return m_maxDisplayValue; }
    int selectedCount() const { return m_selectedCount; }
    int bandCount() const { return wavelengths ? wavelengths->size() : 0; }
    QCPAxisRect *bandStrip() const { return m_bandStrip; }
    QCPGraph *classCurve(const QString &key) const { return m_classCurves.value(key); }
    // An item of the plot by its object name, or null.
    QCPAbstractItem *item(const QString &name) const;

    void clear();
    int findNearestBand(double x) const;
    void setActiveLineSet(int set);
    QSize sizeHint() const override;

    bool hasBandInfo = false;
    QCustomPlot *customPlot = nullptr;
    QVector<double> *wavelengths = nullptr;
    QVector<double> *currentSpectrum = nullptr;
    int visParCount = 0;
    bool echoDisplayRange = true;
    bool showMinMaxSpectra = true;
    QVector<double> *selectedValues = nullptr;

signals:
    void currentBandChanged(int band);
    void minMaxDisplayValueChanged(float minval, float maxVal);
    void maxValidValueChanged(bool on, float maxVal);
    void previewBandsChanged(int R, int G, int B);
    void bandSelectionChanged(int band, bool value);
    void visPar0Changed(int wavStart, int wavEnd);
    void visPar1Changed(int wavStart, int wavEnd);
    void visPar2Changed(int wavStart, int wavEnd);
    void visPar3Changed(int wavStart, int wavEnd);
    void bandUnderCursorChanged(QString str);

public slots:
    void setStyle(bool dark);
    void setBandInfo(int bands, QVector<double> *pVec);
    void setPreviewBands(int R, int G, int B);
    void setVisPar0Range(int minWav, int maxWav);
    void setVisPar1Range(int minWav, int maxWav);
    void setVisPar2Range(int minWav, int maxWav);
    void setVisPar3Range(int minWav, int maxWav);
    void updateVisParStatus(int par, bool visible, bool selectable);
    void updateCurrentSpectrum();
    void setCurrentBand(int band);
    void setMinDisplayValue(double min);
    void setMaxDisplayValue(double max);
    void replot();
    void mousePress(QMouseEvent *event);
    void mouseDoubleClick(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease(QMouseEvent *event);
    void mouseWheel(QWheelEvent *event);
    void updateClassStats(QString className, QColor classColor, QVector<double> *pMean, QVector<double> *pMin,
                          QVector<double> *pMax);
    void updateClassColor(QString className, QColor classColor);
    void showMinMax(bool state);
    void setMaxValidValue();
    void setMaxValidValue(bool on, float maxVal);
    void changeClassName(QString existingName, QString newName);
    void setSelectedBandCount(int selected, int total);
    void setBandSelection(QVector<bool> *pBandsel);
    void resetBandsSelection(bool allOn = true);
    void switchToROIMode();
    void updateBandSelectionFromROI();
    void setROIInvalid(bool invalid);
    void axisRangeChanged(const QCPRange &newRange);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    VexaPromptService &prompts();
    void ensureLayer(const QString &name);
    void dropItem(QCPAbstractItem *item);
    void followDisplayRange(bool top);
    QCPItemLine *newLine(const QString &name, const QColor &color, int width, bool selectable, const QString &layer);
    void placeVertical(QCPItemLine *line, double x) const;
    void setVisParRange(int par, int minWav, int maxWav);
    void dragVisPar(int par, const QString &part, double x);
    void emitVisParChanged(int par, double start, double end);
    void classColors(const QColor &classColor, QColor &fill, QColor &edge) const;
    void stripData();
    bool isSelected(int band) const;
    void setBandValues(int band, bool selected);
    bool inStrip(const QPointF &pos) const;
    void endGrab();
    void dragRoi(const QString &name, double x);
    QColor roiColor() const;

    VexaPromptService *m_prompts = nullptr;
    std::unique_ptr<VexaPromptService> m_ownPrompts;
    QMap<QString, QCPGraph *> m_classCurves;
    int m_activeLineSet = 0;
    QCPItemLine *m_bandLine = nullptr;
    QCPItemLine *m_validLine = nullptr;
    int m_previewBandR = 0, m_previewBandG = 0, m_previewBandB = 0;
    QCPItemLine *m_rLine = nullptr, *m_gLine = nullptr, *m_bLine = nullptr;
    QCPItemLine *m_parMinLine[4] = {};
    QCPItemLine *m_parMaxLine[4] = {};
    QCPItemRect *m_parRect[4] = {};
    double m_dragOffset = 0;
    int m_currentBand = 0;
    double m_maxDisplayValue = 1.0;
    double m_minDisplayValue = 0.0;
    double m_maxValidValue = 1.0;
    double m_rightClickValue = 1.0;
    double m_rightClickKey = 1.0;
    QCPAbstractItem *m_grabbedItem = nullptr;
    // A double click grabs until the next release even when it holds no item (the removed valid line).
    bool m_grabActive = false;
    QCPAxisRect *m_bandStrip = nullptr;
    QCPGraph *m_unselectedMarks = nullptr;
    QCPGraph *m_selectedMarks = nullptr;
    QVector<double> *m_unselectedValues = nullptr;
    bool m_painting = false;
    bool m_paintValue = true;
    QSharedPointer<QCPAxisTickerText> m_bandCountTicker;
    int m_selectedCount = 0;
    int m_lastPaintedBand = -1;
    bool m_roiMode = false;
    bool m_roiInvalid = false;
    QCPItemLine *m_roiMinLine = nullptr;
    QCPItemLine *m_roiMaxLine = nullptr;
    QCPItemRect *m_roiRect = nullptr;
    bool m_rangeConnected = false;
};
