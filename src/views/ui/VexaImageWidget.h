#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLabel>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QScrollArea;
class VexaPromptService;

// The mouse tool of the image view; the window and the live, session and crop code set it directly.
enum VexaImageTool {
    LabelBrush = 0,
    RegionHover = 1,
    RectHover = 2,
    RectMove = 3,
    RectCorner = 4,
    RectEdge = 5,
    RegressionRegions = 6,
    ConfmatRegions = 7,
    PointArmed = 8,
    PointDrag = 9,
    SeparationBrush = 10,
    SessionRect = 11,
    MaskBrush = 12,
};

// What the selection of the image view is used for.
enum VexaSelectionKind {
    SelectionNone = 0,
    SelectionRectangle = 1,
    SelectionRegions = 2,
    SelectionNoGuides = 3,
};

// The central image view: the rendered image with its object and label layers composed into one pixmap, the
// vector overlays (selection, session rectangles, point annotations, object boxes, regions) drawn on every
// paint, and the mouse tools that paint labels and edit the overlays. It knows neither project nor window: the
// caller hands it layers, names and colour tables and listens to its signals. Layers are 8-bit indexed images
// whose colour tables decide their look, so colour and transparency changes never touch pixels.
class VexaImageWidget : public QLabel {
    Q_OBJECT

public:
    explicit VexaImageWidget(QScrollArea *area, QWidget *parent = nullptr);
    explicit VexaImageWidget(QWidget *parent = nullptr);
    ~VexaImageWidget() override;

    // Modal questions (cube switch, region names and notes, id plane errors) go through this service; without
    // one the toolkit's own dialogs are used. Not owned.
    void setPromptService(VexaPromptService *prompts);

    void setImage(QImage image);
    void setImageAndLabels(QImage image, QImage labels, QStringList names, int current, bool editable);
    void setLabelImage(QImage labels);
    void setLabelImage(QImage labels, QStringList names, int current, bool editable);
    void clearImage();
    QImage labelImage() const { return labelLayer; }
    void setObjectIdImage(int *ids, int width, int height);
    void setShowSaturatedAsPattern(bool pattern);
    void setSelectionTool(int kind);
    void setScale(double scale);
    void setScaleRelative(double factor);
    void updateSize();
    QRect imageRect() const;
    QRect mapRectToImage(const QRect &rect) const;

    // Regions (object labels): rows of id, x, y, width, height, class in image pixels.
    void setObjLabCount(int count, QStringList *names, QStringList *notes);
    void setObjLab(int i, int id, int x, int y, int width, int height, int classInd);
    void objLabRect(int i, int &id, int &x, int &y, int &width, int &height, int &classInd) const;
    QString objLabName(int i, bool *ok) const;
    void setObjLabName(int i, QString name, bool *ok);
    bool hasObjLabNote(int i) const;
    void removeObjLab(int i);
    void removeAllObjLabs();
    void assignObjLabToCurrentClass(int i);

    void setPointAnnCount(int n);
    void setPointAnnPosition(int i, int col, int row, QString name);

    // Ends a stroke in progress from outside the mouse handlers, before the caller leaves the label layer.
    void finishStroke();

    // Layers.
    QImage imageLayer;
    QImage objectLayer;
    QImage labelLayer;
    QImage strokeLayer;
    QPixmap composedPixmap;

    // Geometry.
    double zoom = 1.0;
    double labelScale = 1.0;
    QSize viewSize;
    int rowOffset = 0;
    bool rowOffsetIgnored = false;
    QRect viewRect;
    QScrollArea *scrollArea = nullptr;

    // Classes and colours.
    QStringList classNames;
    int currentClass = 0;
    int firstAlphaIndex = 1;
    int regionClass = -1;
    QVector<QColor> *classColors = nullptr;
    QVector<QColor> *confmatColors = nullptr;
    QColor overlayColor = Qt::yellow;
    QPen dashedPen;
    QPen solidPen;
    QFont labelFont;

    // Flags and state.
    bool labelsVisible = true;
    bool labelsEditable = false;
    bool labelsModified = false;
    bool previewOnly = false;
    bool liveView = false;
    bool showSaturatedAsPattern = true;
    int brushSize = 4;
    int maskBrushSize = 40;
    VexaImageTool tool = LabelBrush;
    VexaImageTool previousTool = LabelBrush;
    int selectionKind = SelectionNone;
    QRect selectionRect;
    bool showGuides = false;
    bool strokeActive = false;
    QPoint lastStrokePoint;
    bool leftButtonDown = false;
    QPoint dragOffset;
    bool nearTopLeft = false, nearTopRight = false, nearBottomLeft = false, nearBottomRight = false;
    bool nearTop = false, nearBottom = false, nearLeft = false, nearRight = false;
    int labelAtCursor = 0;
    int lastCol = -1, lastRow = -1;
    QPoint lastMousePos;
    // Which label layer the window shows; kept here for the window's own bookkeeping.
    int labelLayerShown = 0;

    // Overlay data.
    int *objectIds = nullptr;
    int objectIdsWidth = -1, objectIdsHeight = -1;
    std::vector<int> objLabTable;
    int objLabCount = 0;
    int objLabCapacity = 300;
    QStringList *objLabNames = nullptr;
    QStringList *objLabNotes = nullptr;
    int hoveredObjLab = -1;
    bool onNoteSquare = false;
    bool onTitleStrip = false;
    std::vector<int> regionTable;
    int regionCount = 0;
    int regionCapacity = 255;
    std::vector<float> regionValues;
    QString predictorName;
    QVector<QPoint> pointPositions;
    QStringList pointNames;
    int pointAnnCount = 0;
    int pointAnnCapacity = 1000;
    int pointRadius = 0;
    int hoveredPoint = -1;
    QList<QRect> sessionRects;
    QPoint sessionCorner1{-1, -1};
    QPoint sessionCorner2{-1, -1};

    static constexpr int objLabColumns = 6;
    static constexpr int regionColumns = 30;

signals:
    void positionChanged(int col, int row, int label, QString text);
    void bandUpdateRequested(int notches);
    void labelStrokeFinished(QString className);
    void viewSpectralCube();
    void addLabelImageToUndoList(QImage &labelImage);
    void labelCTableUpdated(QVector<QRgb> &colorTable);
    void annotationPointPositionUpdated(int pointInd, int col, int row);
    void objLabUpdated(int count, int *table, QStringList *names, QStringList *notes);
    void displayMessage(QString message);
    void currentAnnPointEditRequested();
    void sepLabelStrokeFinished();
    void sessionAnnotateRegion(QRect region);
    void maskStrokeStarting();
    void maskStrokeFinished();

public slots:
    void selectClass(int ind);
    void setClassColor(int ind, QColor color);
    void setClassColor(QString name, QColor color);
    void setClassAlpha(int ind, int alpha);
    void updateClassList(QStringList &classnames, QVector<QColor> &classcolors);
    void setAlpha(int alpha);
    int changeClassName(QString existingName, QString newName);
    void setBrushSize(int size);
    void setMaskBrushSize(int size);
    int setObjRegionsRegressionBegin(int objCount, int *pObjTable, int regVarCount, int regVarInd, float *pObjValues,
                                     QString &predictorName);
    void setObjRegionBBox(int objInd, int imMinCol, int imMinRow, int imMaxCol, int imMaxRow);
    void setObjRegionsEnd();
    int setObjConfmatRegionsBegin(int objCount);
    void setObjConfmatRegionBBox(int objInd, int imMinCol, int imMinRow, int imMaxCol, int imMaxRow, int classInd,
                                 int isTrueRegion);
    void setObjConfmatRegionsEnd();
    void setLabelColorMap(QVector<QRgb> *pColorTable);
    void repaintPixmap();
    void setLabelsVisible(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

public:
    void drawStrokeTo(QPoint p);
    void mergeStroke(bool paint);
    void addRegionFromDrawing();
    void findObjLabAt(int x, int y);

private:
    void init();
    // Grows the box table (forgetting its rows) when count exceeds it; count clamped at 0.
    int reserveRegions(int count);
    void showRegionBoxes(VexaImageTool boxTool);
    VexaPromptService &prompts();
    QPoint labelPoint(const QPointF &pos) const;
    QPoint reportPoint(const QPointF &pos) const;
    bool insideWidget(const QPointF &pos) const;
    void resetToolAfterLayerChange();
    void newPixmap();
    void clearStrokeLayer();
    void composeRect(const QRect &rect, bool refreshLabels);
    void reportPosition(const QPoint &report);
    void endStrokeSignals();
    void strokeStep(const QPoint &p, bool paint);
    QRect labelToPixmapRect(const QRect &labelRect) const;
    void setOverrideCursor(Qt::CursorShape shape);
    void restoreOverrideCursor();
    // Gives class ind of the layer the tool paints the colour change(old colour) and redraws.
    void recolorClass(int ind, const std::function<QRgb(QRgb)> &change);
    void paintOverlays(QPainter &painter);
    int *objLabRow(int i) { return objLabTable.data() + i * objLabColumns; }
    const int *objLabRow(int i) const { return objLabTable.data() + i * objLabColumns; }
    int *regionRow(int i) { return regionTable.data() + i * regionColumns; }

    VexaPromptService *m_prompts = nullptr;
    std::unique_ptr<VexaPromptService> m_ownPrompts;
    // Premultiplied copies of the indexed layers, kept so that recomposing never allocates and a stroke converts
    // only the rectangle it changed.
    QImage m_labelArgb;
    QImage m_objectArgb;
    // Painted part of the stroke layer since its last merge, in label pixels.
    QRect m_strokeDirty;
    bool m_overrideCursorSet = false;
    // Region names and notes made by drawing when the caller passed no lists of its own.
    std::unique_ptr<QStringList> m_ownNames;
    std::unique_ptr<QStringList> m_ownNotes;
};
