#pragma once

#include "workbench/VexaActions.h"

#include <QIcon>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>

#include "views/ui/VexaColorMapEditWidget.h"

#include <QPointer>
#include <functional>

class QImage;
class QPoint;
class QSettings;
class QTimer;
class QToolButton;
class VexaColorMap;
class VexaColorMapEditDialog;
class VexaProject;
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

signals:
    void alphaChanged(int alpha);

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
    // The window's mode word; the spectral-index selection leaves the overlay alone in the sub-mode views.
    std::function<int()> modeWord;
    int previousLabelLayer = 0;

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
    void refillVisAlgList();
};
