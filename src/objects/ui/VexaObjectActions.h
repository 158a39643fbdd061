#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"
#include "workbench/VexaPeer.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class QImage;
class VexaPointAnnotation;
class QPoint;
class VexaImage;
class VexaSegmenter;
class VexaSpectralCube;
class VexaViewActions;

// The window's object actions: segmentation, object labels, object reports and the object confusion matrix,
// with the window's segmenter.
class VexaObjectActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaObjectActions(VexaWorkbench &workbench, QObject *parent = nullptr);
    ~VexaObjectActions() override;

    // Owned; without parent, as the project's own segmenter is.
    VexaSegmenter *segmenter = nullptr;
    double minimumIoU = 0.5;
    bool showObjConfmatLog = true;
    // List every object in the log after a segmentation.
    bool displayObjectList = false;
    // What the object actions need of panels above them: the regression variable shown by the regression panel
    // (-1 none) and, while a camera runs, its segmenter (null otherwise).
    VexaHook<int()> selectedRegVariable{this, "selectedRegVariable"};
    VexaHook<VexaSegmenter *()> cameraSegmenter{this, "cameraSegmenter"};
    // The colours of the live objects picture, and the pre-trigger band of a scan in memory once its foreground
    // was found; the live actions keep both.
    VexaHook<void()> cameraObjectColours{this, "cameraObjectColours"};
    VexaHook<void()> cameraForegroundFound{this, "cameraForegroundFound"};
    // The view actions keep the label layer shown and draw it; not owned, set by the window.
    VexaPeer<VexaViewActions> views{this, "views"};
    // The point value dialog and the regression panel lie above the object actions; the window sets both. The
    // question fills *values with one entry per variable (NaN where no number was typed) from annotation's values
    // (null for a new point) and is false when cancelled.
    VexaHook<bool(const QStringList &variables, const VexaPointAnnotation *annotation, QVector<float> *values)>
        askPointValues{this, "askPointValues"};
    VexaHook<void()> updateRegressionVariables{this, "updateRegressionVariables"};
    // The scan held in memory lies above: the cube to find objects in (null when no scan that takes a mask is held)
    // and the picture its objects go to.
    VexaHook<VexaSpectralCube *()> scanForObjects{this, "scanForObjects"};
    VexaHook<QImage *()> scanObjectsPicture{this, "scanObjectsPicture"};
    // Classifies a scan and segments its decisions into objects (an object-ID picture of the scan's size); the
    // segmentation's result is not looked at: without objects the mask simply has no object bits.
    void segmentScanInMemory(VexaSpectralCube *scan, QImage *objects);

    // The image list's selected rows in the order of the selection.
    QList<int> selectedImageRows() const;

    // Segments the current decision image of the project and shows the objects over image, the picture the view
    // shows; run whenever the objects layer is drawn.
    void actionSegment_triggered(QImage &image);
    // In row `row` of an object-ID buffer, the middle column of the longest run of objectId (the first of equally
    // long runs); 0, or -1 when width < 1 or the row holds none.
    static int getPointPositionInObjectForeground(const int *pObjLabBuf, int width, int height, int maxSizeObjectInd,
                                                  int row, int *pOutCol);

    // Regions of images and the object confusion matrix (VexaObjectActions_regions.cpp). The panel of the
    // object confusion matrix and the image change of the project actions lie above and are reached through
    // functions (unset: nothing happens).
    VexaHook<void(int n, const int *counts, const QStringList &names, int imageCount)> showObjConfmat{this,
                                                                                                      "showObjConfmat"};
    VexaHook<QString()> objConfmatHoverText{this, "objConfmatHoverText"};
    VexaHook<int()> objConfmatImageCount{this, "objConfmatImageCount"};
    VexaHook<void()> imageChanged{this, "imageChanged"};
    VexaHook<int()> modeWord{this, "modeWord"};
    // Hands the image's regions to the view, turned into the view's rotation.
    void setObjLabToImageWidget(VexaImage *image);
    // What the last run over exactly one image keeps for the hover outlines: boxes as the view draws them
    // (column, row, width, height, colour index), and the count fields each region and object added to.
    QPointer<VexaImage> objConfmatHoverImage;
    QStringList objConfmatHoverNames;
    QVector<QColor> objConfmatHoverColors;
    QVector<int> objConfmatRegionBoxes;
    QVector<int> objConfmatObjectBoxes;
    QVector<int> objConfmatFieldLinks;
    int objConfmatFieldLinkCapacity = -1;
    // The counts of the last run, n x (n + 6) + 6.
    QVector<int> objConfmatCounts;

public slots:
    // The window's slots of the same names forward here.
    void on_actionExportObjectResults_triggered();
    void on_actionExportObjectLabels_triggered();
    void on_actionExportObjRep_triggered();
    void on_actionExportObjRepXML_triggered();
    void on_actionObjects_triggered();
    void on_actionViewObjectLabels_triggered();
    void on_actionObjLabRemoveAll_triggered();
    void on_actionLabelRegionToCurrentClass_triggered();
    void on_actionLabelDeadPixels_triggered();
    void on_actionObjLabSetImageAsTemplate_triggered();
    void on_actionImportObjectLabels_triggered();
    void on_actionRemoveObjectLabels_triggered();
    void on_actionAddRegionsFromCurrentObjects_triggered();
    void on_actionAddRegionsFromTemplate_triggered();
    void on_actionOptimizerForeignObjects_triggered(bool);
    void on_actionObjectConfmat_triggered();
    void on_actionAddPointAnnotation_triggered();
    void on_actionRemovePointAnnotation_triggered();
    void on_actionRemovePointAnnInImages_triggered();
    void on_actionSetPointRadius_triggered();
    void on_actionMaskObjects_toggled(bool);
    void on_actionObjLabRemove_triggered();
    void on_actionObjLabAssignToCurrentClass_triggered();
    void on_actionObjLabSetName_triggered();
    void on_actionObjRepRemove_triggered();
    void on_actionObjConfmatShowLog_toggled(bool);
    void on_actionObjConfmatSetIoU_triggered();
    void setMinimumObjectSizeTo(int size);
    void on_actionObjectsPerformAlways();
    void setDisplayObjectList(bool display);
    void updateAcquisitionObjectColorTable();
    void updateAnnotationPointPosition(int index, int x, int y);
    void updateImageObjLabels(int count, int *labels, QStringList *names, QStringList *notes);
    void sepLabelsChanged();
    void showRegionsForObjConfmatHover(int fieldInd, int count, int classInd, int decInd);
    void showObjRepListContextMenu(const QPoint &pos);
    void foregroundDetected();

public:
    // Object reports make an image current through this, or through the views when it is null.
    VexaHook<void(int)> showImage{this, "showImage"};

private:
    // The report panel follows the project (object reports, in their own file).
    void connectReportPanel();
    void exportObjectReport(int kind);
    // One segmentation of the current decision image; a null image marks the run after a separation stroke.
    void segmentCurrentImage(QImage *image);
    // Redraws the label layer shown, segmenting when it is the objects layer.
    void redrawLabelLayer();
    // A compressed scan of the system's own format stores no spectra outside its pixel mask; a segmentation of it
    // leaves those pixels (decided 255) out.
    static bool hasScanMask(const VexaImage *image);
    int segmentationRuns = 0;
};
