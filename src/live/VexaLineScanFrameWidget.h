#pragma once
// The line-scan frame view ("Frame"): one raw frame of the camera, or one line of the project's cube, as an
// indexed grey image (bands down, pixels across) with over-range and saturated samples marked, three band lines
// and three pixel lines over it, and the profiles they mark in the plots under and beside it. One display range
// governs image and plots. In ROI mode the view shows the whole sensor and edits the camera's sensor window.

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QVector>
#include <QWidget>

#include "live/VexaFrameImage.h"

class QCustomPlot;

class QMenu;
class QSpinBox;
class VexaAcquisition;
class VexaSpectralCube;

namespace Ui {
class VexaLineScanFrameWidget;
class VexaRoiValuesDialog;
} // namespace Ui

class VexaLineScanFrameWidget : public QWidget {
    Q_OBJECT

public:
    enum Splitter { SpectralSplitter = 1, SpatialSplitter = 2 };
    Q_ENUM(Splitter)

    explicit VexaLineScanFrameWidget(QWidget *parent = nullptr);
    ~VexaLineScanFrameWidget() override;

    double displayMin() const { return m_min; }
    double displayMax() const { return m_max; }
    VexaAcquisition *acquisition() const;
    VexaSpectralCube *cube() const;
    const QImage &frameImage() const { return m_image; }
    QRect frameRect() const { return m_frameRect; }
    // The line positions, 1-based: red, green, blue (bands), cyan, magenta, yellow (pixels).
    QVector<int> linePositions() const;
    // The six profiles: three band rows across the pixels, then three pixel spectra across the bands.
    const QVector<double> &profile(int i) const { return m_values[i]; }

    // ---- sensor ROI editor
    bool roiMode() const { return m_roiMode; }
    QRect editedRoi() const { return m_editedRoi; }
    QRect appliedRoi() const { return m_appliedRoi; }
    QRect sensorRect() const { return m_sensorRect; }
    QColor roiColor() const { return m_roiColor; }
    QDialog *valuesDialog() const { return m_dialog; }

signals:
    void updateDisplayRangeFromProject();

public slots:
    void setAcquisition(VexaAcquisition *acquisition);
    void setCube(VexaSpectralCube *cube, double min, double max);
    void setCurrentLine(int line);
    void setFrameGeometry(int width, int lines, int bands, bool reset);
    void setDisplayRange(double min, double max, bool fromAutoScale = false);
    void setSaturationLevel(int saturationLevel);
    void updateImageFromAcquisition(bool autoScaled = false);
    void updateImageFromCube(bool autoScaled = false);
    void updatePlotFromAcquisition();
    void updatePlotFromCube();
    void updatePlot();
    void clearData();
    void clearGraphData();
    void resetDefaultLines();
    void setGraphsVisible(bool visible);
    void setSpinBoxEnabled(bool enabled);
    void setLineSpinBoxEnabled(bool enabled);
    void setSpectralSpatialSpinBoxEnabled(bool enabled);
    void spectralSpatialLineChanged(int);
    void splitterChanged(VexaLineScanFrameWidget::Splitter splitter);
    void updatePlotStyle(QCustomPlot *plot, bool dark);
    void showPlotContextMenu(QPoint position, QWidget *source);
    void copyWidgetToClipboard(QWidget *widget);
    void plotPressEvent(QMouseEvent *event);
    void plotReleaseEvent(QMouseEvent *event);
    void plotMoveEvent(QMouseEvent *event);
    void plotWheelEvent(QWheelEvent *event);

    // ---- sensor ROI editor
    void updateROIData();
    void defineROI();
    void cancelROI();
    void setROIValues();
    void updateROIFromDialog(QSpinBox *spinBox);
    void updateDialogFromROI();
    void resetROI();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // The source of the shown frame (camera frame or cube line); invalid without one.
    VexaFrameSource frameSource() const;
    // Converts the source into the image; false when nothing was converted.
    bool convertFrame();
    void loadProfiles();
    void updateImage(bool autoScaled);
    void relayout();
    // Shows camera or cube (the other null) from now on; false when nothing changed or neither is left.
    // hadKind tells whether a source of the same kind was shown before.
    bool switchSource(VexaAcquisition *camera, VexaSpectralCube *cube, bool *hadKind);
    // The view without a source: boxes disabled, graphs hidden, no image.
    void showNothing();
    void showGraphs();
    void fitSplitters();
    void updateRangeActions();
    QSpinBox *lineBox(int i) const;
    void resetRoiState();
    void updateRoiGeometry();
    void paintRoi(QPainter &painter);
    void roiMousePress(const QPoint &pos);
    void roiMouseMove(const QPoint &pos);
    void roiHover(const QPoint &pos);
    bool spatialOnly() const;
    void roiFailed(const char *text);

    Ui::VexaLineScanFrameWidget *ui;
    // Not owned: the project's cache and the memory recorder delete their cubes without telling the view.
    QPointer<VexaSpectralCube> m_cube;
    QPointer<VexaAcquisition> m_camera;
    // Keeps the view's geometry with the camera's after a sensor window change.
    QMetaObject::Connection m_geometryLink;
    int m_width = 0, m_lines = 0, m_bands = 0;
    QImage m_image;
    double m_min = 0, m_max = 0;
    int m_saturation = -1;
    QVector<double> m_keysWidth, m_keysBands;
    QVector<double> m_values[6];
    QRect m_frameRect;
    double m_hScale = 1.0, m_vScale = 1.0;
    int m_marginLeft = 0, m_marginRight = 0, m_marginTop = 0, m_marginBottom = 0;
    int m_drag = 0; // 1, 2, 4 band lines; 16, 32, 64 pixel lines; 1, 2, 4, 8, 15 ROI edges
    int m_plotLastY = 0;
    bool m_plotDragging = false;
    QMenu *m_menu = nullptr;
    bool m_busy = false;

    // ROI editor
    bool m_roiMode = false;
    QRect m_editedRoi, m_appliedRoi;
    QColor m_roiColor = Qt::yellow;
    QSize m_minSize, m_sensorSize;
    int m_stepX = 1, m_stepY = 1;
    QRect m_sensorRect;
    double m_roiScaleX = 1.0, m_roiScaleY = 1.0;
    double m_moveX = 0, m_moveY = 0;
    QPointer<QDialog> m_dialog;
    Ui::VexaRoiValuesDialog *m_dialogForm = nullptr;
};
