#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include "images/VexaSpectralCube.h"
#include "views/ui/VexaColorMapEditWidget.h"

#include <QPointer>
#include <functional>

class QAction;
class QMenu;
class QPoint;
class QSettings;
class QTimer;
class QToolButton;
class VexaColorMap;
class VexaColorMapEditDialog;
class VexaImage;
class VexaImageWidget;
class VexaProject;
class VexaSpectralPlot;
class VexaWidgetWithColorMap;

// The window's actions of the image and spectral views, and the view state the window keeps between them:
// the label overlay's transparency with its warning, the saturated-pixel display, the default true-colour bands
// and the spare colour map that new colour maps start from.
class VexaViewActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaViewActions(VexaWorkbench &workbench, QObject *parent = nullptr);
    ~VexaViewActions() override;

    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;
    // A nearly transparent label overlay is easy to miss; the alpha button blinks while alpha is 90 or less.
    void applyAlphaWarning();
    bool hasClassesDisplayed() const;

    QStringList labelKindNames;
    int alpha = 255;
    int foregroundAlpha = 255;
    int backgroundAlpha = 63;
    bool showSaturatedAsPattern = true;
    double defaultVNIRWavelengthR = 600;
    double defaultVNIRWavelengthG = 530;
    double defaultVNIRWavelengthB = 420;
    QIcon alphaIcon;
    QIcon alphaSmallIcon;
    QTimer *alphaWarningTimer = nullptr;
    bool alphaWarningBlinking = false;
    QToolButton *alphaButton = nullptr;
    VexaColorMap *colorMap = nullptr;

    // The current image and how the view shows it: image view kind 0 unset, 1 RGB preview, 2 single band; the
    // label layer over it (VexaLabelLayer, 0 none to 7 regions) and the one shown before.
    int currentImageIndex = -1;
    int imageViewKind = 0;
    int previousImageViewKind = 0;
    int currentBand = 0;
    int labelLayerShown = 0;
    int previousLabelLayer = 0;
    // Set by a project's format; set for good once a preview could not be rendered, so that later images load
    // their cubes at once.
    bool preloadCube = false;
    // While the window itself selects an image row, ranges the project reports do not redraw.
    bool selectingImageRow = false;
    bool keepSelectionAfterScan = false;
    int maxCacheSizeMB = 3000;
    // Label images of the current image, newest first; the undo list holds at most ten.
    QList<QImage> labelUndoList;
    QList<QImage> labelRedoList;
    bool alphaWarningPhase = true;
    QImage memoryScanMask;
    // What the view actions need of the window shell, which lies above them: its mode word, its mode switch
    // and the acquisition state (-1 none, 0 closed, 1 open, 2 acquiring, 3 draining). Unset: images mode, no
    // camera.
    VexaHook<int()> modeWord{this, "modeWord"};
    VexaHook<void(int)> setMode{this, "setMode"};
    VexaHook<int()> acquisitionState{this, "acquisitionState"};
    // What the label layers need of the object and model actions above: the segmentation of the shown picture
    // into objects (objects layer), the classifier-error picture of a label image for the confusion-matrix
    // selection (errors layer; null when the image has nothing to show there), the refresh of an image's
    // confusion matrix, the regression panel's variable (-1 none) and display range, and the cost slider of a
    // decision for the view's context menu (owned by the menu). Unset: the layer falls back as without them.
    VexaHook<void(QImage &)> segmentImage{this, "segmentImage"};
    VexaHook<QImage(int imageIndex, const QImage &labels)> classifierErrors{this, "classifierErrors"};
    VexaHook<void(int imageIndex)> refreshImageConfmat{this, "refreshImageConfmat"};
    // The image list entry's status after its labels changed.
    VexaHook<void(int imageIndex)> refreshListItem{this, "refreshListItem"};
    VexaHook<int()> regressionVariable{this, "regressionVariable"};
    VexaHook<QPair<float, float>()> regressionRange{this, "regressionRange"};
    VexaHook<QAction *(int decision, QMenu *menu)> costSlider{this, "costSlider"};
    // The scan held in memory (the live side's) is one the cube compressor takes, so that it has a mask. Unset: none.
    VexaHook<bool()> scanSupportsMask{this, "scanSupportsMask"};
    // The top of the scale of the open camera's corrected live pictures, which follows the display range the user
    // or the automatic stretch gives the project. Unset or without a camera: nothing.
    VexaHook<void(float)> setLiveMaxDisplayValue{this, "setLiveMaxDisplayValue"};

    void setLabelLayerShown(int layer);
    void undoClear();
    // Status texts (col, row 0-based in the view's image layer).
    QString statusText(int col, int row, int labInd, const QString &className, const QString &extras) const;
    QString memoryUseText(const char *prefix, qint64 allocBytes, qint64 allocBuffers, qint64 lockBytes,
                          qint64 lockBuffers) const;
    // The class table in the two forms the clipboard gets.
    static QString classTableText(const QStringList &names, const QVector<QColor> &colors);
    static QString classTableHtml(const QStringList &names, const QVector<QColor> &colors);
    // Auto-stretch percentile limits of the dialog: (0, 0.4].
    static bool percentileAccepted(double value) { return value > 0 && value <= 0.4; }

signals:
    void alphaChanged(int alpha);
    // What the line-scan frame view (the live side's, below the window) follows of the current image: the
    // project's current cube with its display range (null: no image is current any more), the geometry of a cube
    // cut or restored, and the image row under the pointer.
    void frameCubeChanged(VexaSpectralCube *cube, double min, double max);
    void frameGeometryChanged(int width, int lines, int bands);
    void pointerRowChanged(int row);

public slots:
    // The window's slots of the same names forward here.
    void on_actionShowMemoryUse_triggered();
    void on_actionViewImagePreview_triggered();
    void on_actionViewSpectralCube_triggered();
    void on_actionPreviousView_triggered();
    void on_actionViewLabelsNone_triggered();
    void on_actionViewLabels_triggered();
    void on_actionViewLabelsDecisions_triggered();
    void on_actionViewVisualization_triggered();
    void on_actionPreviousLabelLayer_triggered();
    void on_actionViewSpectralPlot_toggled(bool);
    void on_actionFocusSpectralPlot_triggered();
    void on_actionViewNextBand_triggered();
    void on_actionViewPreviousBand_triggered();
    void on_actionViewShowMinMaxSpectra_toggled(bool);
    void on_actionViewSetAlpha_triggered();
    void on_actionSetBrushSize_triggered();
    void on_actionViewZoomIn_triggered();
    void on_actionViewZoomOut_triggered();
    void on_actionViewZoom100_triggered();
    void on_actionViewFullScreen_triggered();
    void on_actionViewSaturatedAsWhite_triggered(bool);
    void on_actionViewSaturatedAsPattern_triggered(bool);
    void on_actionSetMaxDisplayValue_triggered();
    void on_actionSetMinDisplayValue_triggered();
    void on_actionDisplayAutoStretch_toggled(bool);
    void on_actionAutoStretchSetLimits_triggered();
    void on_actionUndoLastStroke_triggered();
    void on_actionRedoLabelStroke_triggered();
    void on_actionClearCurrentImageLabels_triggered();
    void on_actionViewSetMaxValue_triggered();
    void on_actionSetMaxValidValue_triggered();
    void on_actionCopySpectralPlotToClipboard_triggered();
    void on_actionClearMask_triggered();
    void on_actionViewForegroundMask_toggled(bool);
    void on_actionMaskDrawn_toggled(bool);
    void on_actionCopyClassTable_triggered();
    void on_actionCopyImageToClipboard_triggered();
    void on_actionClearObjectSeparationLabels_triggered();
    void on_actionSpectralPlotDark_toggled(bool);
    void on_actionCopySpectralPlotCurSpectraToClipboard_triggered();
    void on_actionCopySpectralPlotWavelengthsToClipboard_triggered();
    void on_actionVisAlgRemove_triggered();
    void on_actionVisAlgRename_triggered();
    void on_actionViewImageList_toggled(bool);
    void on_actionViewOutput_toggled(bool);
    void updateCurrentSpectrum(int x, int y, int band, QString text);
    void changeBandByDelta(int delta);
    void updateCurrentImageDataSet(QString className);
    void addLabelImageToUndoList(QImage &labelImage);
    void cTableUpdated(QVector<QRgb> &colorTable);
    void maskChanged();
    void showPseudoItemView();
    void showImageWidgetContextMenu(const QPoint &pos);
    void currentImageLabelsChanged();
    void fillNewVisAlg(QString formula);
    void currentVisAlgChanged(int row);
    void showVisAlgListContextMenu(const QPoint &pos);
    void setCurrentBand(int band);
    void showSpectralContextMenu(const QPoint &pos);
    void updatePreviewBands(int red, int green, int blue);
    void updateStatusBar(QString text);
    void setAlpha(int alpha);
    void setCurrentClassAlpha(int alpha);
    void updateAlphaSliders();
    void updateAlphaSlidersAndValues();
    void alphaWarningTimer_triggered();
    void colorMapChanged(VexaColorMapEditWidget::Source source, VexaColorMap *map);
    void currentColorMapChanged(VexaColorMapEditWidget::Source source);
    void currentColorMapIndexChanged(VexaColorMapEditWidget::Source source, int index);
    void currentColorMapReplaceIndexChanged(VexaColorMapEditWidget::Source source, int index);
    void createColorMap(VexaColorMapEditWidget::Source source);
    void editColorMap(VexaColorMapEditWidget::Source source);
    void removeColorMap(VexaColorMapEditWidget::Source source);
    void duplicateColorMap(VexaColorMapEditWidget::Source source);
    void copyColorMapToClipboard(VexaColorMapEditWidget::Source source);
    void pasteColorMapFromClipboard(VexaColorMapEditWidget::Source source);
    void saveColorMapToSettings(VexaColorMapEditWidget::Source source);
    void loadColorMapsFromSettings();
    void addColorMap(QString name, VexaColorMap *colorMap, QString originalName = QString());
    void colorMapDialog(VexaColorMapEditWidget::Source source, VexaColorMap *colorMap = nullptr);
    void updateColorTables();
    // A new project reaches the visualisation dock: the panel, the list of spectral indices and the colour maps.
    void bindVisualisation(VexaProject *project);

public:
    // Colour maps and spectral indices (VexaViewActions_colorMaps.cpp, VexaViewActions_visAlgs.cpp).
    QPointer<VexaColorMapEditDialog> colorMapEditDialog;
    QString colorMapBackup;

private:
    VexaWidgetWithColorMap *colorMapPanel(VexaColorMapEditWidget::Source source) const;
    QString colorMapNameOf(VexaColorMapEditWidget::Source source) const;
    VexaColorMap *colorMapOf(VexaColorMapEditWidget::Source source) const;
    void reloadColorMapPanels(VexaColorMapEditWidget::Source source, const QString &name);
    // Panels and the dialog that show maps of the same name follow each other's stop selection.
    void followColorMapStop(VexaColorMapEditWidget::Source source, int index,
                            void (VexaWidgetWithColorMap::*panelSetter)(int),
                            void (VexaColorMapEditDialog::*dialogSetter)(int));
    void colorMapDialogAccepted(VexaColorMapEditWidget::Source source);
    void colorMapDialogRejected(VexaColorMapEditWidget::Source source);

public:
    // The visualisation list shows the project's visualisation names.
    void refillVisAlgList();

public slots:
    // The current image, its bands and display range.
    void imageChanged(int newImageInd);
    void currentImageContentChanged();
    void setDisplayValuesFromProject(float minVal, float maxVal);
    void setDisplayValuesFromProjectAutoUpdate(float minVal, float maxVal);
    void setMaxValidValueFromProject(bool on, float maxVal);
    void setDisplayValuesFromSpectralPlot(float minVal, float maxVal);
    void setMaxValidValueFromSpectralPlot(bool on, float maxVal);
    void autoStretchPercentileChanged(int value);
    void setDockUpdatesEnabled(bool enabled);
    void setMaxCacheSize(int megabytes);
    void showCurrentClassAlpha(int row);
    // The image's regions into the view: names and notes by reference, rectangles turned to the view.
    void setObjLabToImageWidget(VexaImage *image);
    void updateStatusBar(int col, int row, int labInd, QString className, QString extras);
    void updateStatusBar(int col, int row, int labInd, QString className);

private:
    VexaImageWidget *view() const;
    VexaSpectralPlot *plot() const;
    int mode() const { return modeWord ? modeWord() : 0x111; }
    int acqState() const { return acquisitionState ? acquisitionState() : -1; }
    void projectReplaced(VexaProject *project);
    bool liveItemSelected() const;
    int classRow() const;
    // Renders the current view kind of an image; null when nothing can be shown.
    QImage renderImage(int index, bool retry);
    // Builds the label layer of the current image for labelLayerShown; fromRedraw keeps the view's own strokes.
    void showLabelLayer(const QImage &image, int index, bool fromRedraw);
    void storePendingStrokes(int index);
    void showObjects(const QImage &image);
    // The regression panel's variable on the points of the image, as "name:variable=value".
    void showPointAnnotations(int index);
    void restoreLabelImage(const QImage &labels);
    // The view's labels into the project, and its samples when the cube is loaded; false without a cube.
    bool storeViewLabels();
    void afterLabelChange();
    void clearLabels();
    void switchLabelLayer(int layer);
    void setAlphaWarning(int alpha);
    void setActiveLines();
    // After a change of band or stretch: the memory scan in its sub-mode, else the current image, drawn again.
    void redrawCurrentImage();
    // The number dialog of one end of the display range; false when cancelled.
    bool askDisplayEnd(const QString &title, double value, double lowest, double highest, int decimals, bool upper);
    QWidget *dialogParent() const;
};
