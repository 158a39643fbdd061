/*
 * Shows an image with an indexed label layer over it and turns mouse input into label strokes,
 * rectangles, regions and moved points. Setters store the layers, the layers are composed at image
 * scale into one kept pixmap, and painting draws that pixmap scaled by the zoom with the vector
 * overlays on top. A stroke goes first into a one-bit layer, is merged from there into the labels,
 * and then just the touched part is composed again. The current tool acts as the state of a state
 * machine that the press, move and release handlers share and advance. Object ids have to be set
 * after the layers, because the layer setters drop them.
 */
#include "views/ui/VexaImageWidget.h"

#include "workbench/VexaQtPromptService.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// One grip of the hovered rectangle: whether the pointer is on it, its flag and the cursor it asks for.
struct Grip {
    bool hit;
    // Points at the widget's own member, so testing the grips updates the hover state that the
    // press handler reads later.
    bool *flag;
    Qt::CursorShape shape;
};

// Grips are tried in order: the ones before the first hit are cleared, the hit one is set and takes the
// cursor, and the ones after it keep their state. Returns whether any grip was hit.
bool firstGrip(std::initializer_list<Grip> grips, Qt::CursorShape *shape)
{
    for (const Grip &g : grips) {
        *g.flag = g.hit;
        if (g.hit) {
            *shape = g.shape;
            return true;
        }
    }
    // Getting here means that all flags in the list are now false and the cursor shape is as the
    // caller left it.
    return false;
}

// The colour table as the toolkit itself would use it when drawing an indexed image (an empty table is a grey
// ramp, a short one is padded with opaque black), premultiplied once so that converting costs one lookup per
// pixel.
void premultipliedTable(const QImage &src, QRgb (&lut)[256])
{
    const QVector<QRgb> table = src.colorTable();
    // All 256 entries are filled because a pixel is one byte: whatever value the layer holds, the
    // lookup stays inside the table.
    for (int i = 0; i < 256; ++i) {
        if (table.isEmpty())
            lut[i] = qRgb(i, i, i);
        else
            lut[i] = i < table.size() ? qPremultiply(table[i]) : 0xff000000u;
    }
}

// Converts rect of an indexed layer into the kept premultiplied copy, allocating only when the size changes.
void convertIndexed(const QImage &src, QImage &dst, QRect rect)
{
    // A null layer also drops the kept copy, so that no pixels of an earlier layer stay around.
    if (src.isNull()) {
        dst = QImage();
        return;
    }
    // A layer that is not indexed has no table to look up, so it is converted as a whole and rect
    // is ignored.
    if (src.format() != QImage::Format_Indexed8) {
        dst = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return;
    }
    // A new copy starts with undefined pixels, so the whole layer has to be converted whatever
    // part was asked for.
    if (dst.size() != src.size() || dst.format() != QImage::Format_ARGB32_Premultiplied) {
        dst = QImage(src.size(), QImage::Format_ARGB32_Premultiplied);
        rect = src.rect();
    }
    // Callers pass rectangles with margins that can reach past the layer; without this cut the row
    // pointers below would run outside the image.
    rect &= src.rect();
    if (rect.isEmpty())
        return;
    QRgb lut[256];
    premultipliedTable(src, lut);
    const int left = rect.left();
    const int width = rect.width();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // constScanLine reads without detaching the source, so a layer whose data is shared with
        // another QImage is not copied here.
        const uchar *s = src.constScanLine(y) + left;
        QRgb *d = reinterpret_cast<QRgb *>(dst.scanLine(y)) + left;
        for (int x = 0; x < width; ++x)
            d[x] = lut[s[x]];
    }
}

// Replaces the alpha and keeps the colour channels as they are. The result is not premultiplied;
// that happens later, when the lookup table is built.
QRgb withAlpha(QRgb c, int alpha)
{
    return qRgba(qRed(c), qGreen(c), qBlue(c), alpha);
}

// Halves go up for negative values too: 2.5 gives 3 and -0.5 gives 0, where std::round would give
// -1. The rounding step is therefore the same on both sides of zero.
int roundHalfUp(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

// The scroll area is optional. With one, zooming by wheel also moves its scroll bars so that the
// spot under the pointer stays in place.
VexaImageWidget::VexaImageWidget(QScrollArea *area, QWidget *parent) : QLabel(parent), scrollArea(area)
{
    init();
}

VexaImageWidget::VexaImageWidget(QWidget *parent) : QLabel(parent)
{
    init();
}

VexaImageWidget::~VexaImageWidget()
{
    // The override cursor belongs to the application, not to this widget. Left on the stack, it
    // would stay in force after the widget is gone.
    restoreOverrideCursor();
}

void VexaImageWidget::init()
{
    // Without tracking, move events come only while a button is held, and hovering over grips,
    // points and regions would go unnoticed.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setMinimumSize(1, 1);
    dashedPen = QPen(QBrush(overlayColor), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    solidPen = QPen(QBrush(overlayColor), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    labelFont = QFont();
    labelFont.setPointSizeF(6);
    // The tables are flat arrays with one row of fixed width per object, sized by capacity rather
    // than by the count in use, so that rows can be filled before they are counted.
    objLabTable.assign(size_t(objLabCapacity) * objLabColumns, 0);
    regionTable.assign(size_t(regionCapacity) * regionColumns, 0);
    regionValues.assign(size_t(regionCapacity), 0.0f);
    pointPositions.resize(pointAnnCapacity);
    pointNames.clear();
    // The names are filled with empty strings up to the capacity because setPointAnnPosition
    // assigns by index and does not append.
    for (int i = 0; i < pointAnnCapacity; ++i)
        pointNames.append(QString());
}

void VexaImageWidget::setPromptService(VexaPromptService *service)
{
    // The pointer is kept without taking ownership, so the service must live as long as it is set
    // here. Null brings back the widget's own service.
    m_prompts = service;
}

VexaPromptService &VexaImageWidget::prompts()
{
    if (m_prompts)
        return *m_prompts;
    // The fallback service is created at the first prompt and then kept, so a widget that is given
    // a service beforehand does not build one.
    if (!m_ownPrompts)
        m_ownPrompts = std::make_unique<VexaQtPromptService>(this);
    return *m_ownPrompts;
}

// ---- layers ----

void VexaImageWidget::resetToolAfterLayerChange()
{
    // The session rectangle tool survives a change of layers; any other tool falls back to the
    // label brush, because grips, drags and object layers refer to the previous picture.
    if (tool != SessionRect) {
        selectionKind = SelectionNone;
        tool = LabelBrush;
    }
    // The painter is scaled by the zoom, so the width is given in image pixels: at zoom 4 a width
    // of 0.5 shows as 2 screen pixels.
    dashedPen.setWidthF(2.0 / zoom);
}

void VexaImageWidget::newPixmap()
{
    // A valid viewSize wins over the size of the image, so the pixmap can be smaller or larger
    // than the layer it shows.
    const QSize size = viewSize.isValid() ? viewSize : imageLayer.size();
    // Every composition paints the whole pixmap, so one of the right size is kept: live frames replace the layers
    // many times a second.
    if (composedPixmap.size() == size && !size.isEmpty())
        return;
    composedPixmap = size.isEmpty() ? QPixmap() : QPixmap(size);
}

void VexaImageWidget::clearStrokeLayer()
{
    if (labelLayer.isNull()) {
        strokeLayer = QImage();
        return;
    }
    // The stroke layer must have the size of the label layer, since mergeStroke walks both with
    // the same row and column numbers.
    if (strokeLayer.size() != labelLayer.size() || strokeLayer.format() != QImage::Format_Mono) {
        strokeLayer = QImage(labelLayer.size(), QImage::Format_Mono);
        strokeLayer.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
    // Set bits mean untouched. Strokes are drawn in black, which is index 0 of the table above, so
    // a cleared bit marks a painted pixel.
    strokeLayer.fill(1);
    m_strokeDirty = QRect();
}

void VexaImageWidget::setImage(QImage image)
{
    // The ids belong to the picture being replaced, and the pointer refers to memory of the
    // caller, so it is dropped before anything can read through it.
    objectIds = nullptr;
    objectIdsWidth = objectIdsHeight = -1;
    imageLayer = image;
    resetToolAfterLayerChange();
    newPixmap();
    // Switched off before composing; otherwise the old labels would be painted over the new image,
    // as they are released further down.
    labelsVisible = false;
    repaintPixmap();
    updateSize();
    labelLayer = QImage();
    m_labelArgb = QImage();
    labelsModified = false;
    labelsEditable = false;
    update();
}

void VexaImageWidget::setImageAndLabels(QImage image, QImage labels, QStringList names, int current, bool editable)
{
    // Names and current class are taken over even when the layers turn out to be null and the call
    // ends below without touching the picture.
    classNames = names;
    currentClass = current;
    if (image.isNull() || labels.isNull())
        return;
    objectIds = nullptr;
    objectIdsWidth = objectIdsHeight = -1;
    imageLayer = image;
    // The tool is reset before the composition, which reads it: under the separation brush it
    // would draw the object layer as well.
    resetToolAfterLayerChange();
    labelLayer = labels;
    labelsEditable = editable;
    clearStrokeLayer();
    // Image pixels per label pixel, derived from the widths alone: an image 1000 wide with labels
    // 250 wide gives 4.0.
    labelScale = labelLayer.width() == imageLayer.width() ? 1.0 : float(imageLayer.width()) / labelLayer.width();
    labelsModified = false;
    labelsVisible = true;
    newPixmap();
    repaintPixmap();
    updateSize();
    update();
}

void VexaImageWidget::setLabelImage(QImage labels)
{
    // Replaces the pixels and keeps names, current class and the permission to edit.
    setLabelImage(labels, classNames, currentClass, labelsEditable);
}

void VexaImageWidget::setLabelImage(QImage labels, QStringList names, int current, bool editable)
{
    objectIds = nullptr;
    objectIdsWidth = objectIdsHeight = -1;
    classNames = names;
    currentClass = current;
    labelLayer = labels;
    labelsModified = false;
    labelsVisible = true;
    labelsEditable = editable;
    // A null layer has width 0, so it gets scale 1.0 instead of a division by zero.
    labelScale = labelLayer.isNull() || labelLayer.width() == imageLayer.width()
                     ? 1.0
                     : float(imageLayer.width()) / labelLayer.width();
    resetToolAfterLayerChange();
    newPixmap();
    repaintPixmap();
    updateSize();
    // Fits the stroke layer to the new labels and drops an unmerged stroke. It may come after the
    // composition because the stroke layer is not part of the pixmap.
    clearStrokeLayer();
    update();
}

void VexaImageWidget::clearImage()
{
    imageLayer = QImage();
    labelLayer = QImage();
    strokeLayer = QImage();
    m_labelArgb = QImage();
    m_objectArgb = QImage();
    labelsModified = false;
    labelsEditable = false;
    composedPixmap = QPixmap();
    // Dropping the view size and row offset lets the next image define the shown area by its own
    // size again.
    viewSize = QSize();
    rowOffset = 0;
    objectIds = nullptr;
    objectIdsWidth = objectIdsHeight = -1;
    if (tool != SessionRect) {
        selectionKind = SelectionNone;
        tool = LabelBrush;
    }
    repaint();
}

void VexaImageWidget::setObjectIdImage(int *ids, int width, int height)
{
    // The array is used in place and not copied, so it must stay valid until another one is set or
    // a layer setter or clearImage drops it. The ids are read when the pointer position is
    // reported.
    objectIds = ids;
    objectIdsWidth = width;
    objectIdsHeight = height;
}

void VexaImageWidget::setShowSaturatedAsPattern(bool pattern)
{
    // Nothing is recomposed here; the backdrop changes with the next composition.
    showSaturatedAsPattern = pattern;
}

void VexaImageWidget::setSelectionTool(int kind)
{
    // While a session rectangle is being annotated, requests for another tool are ignored.
    if (tool == SessionRect)
        return;
    selectionKind = kind;
    // An unknown kind is stored but leaves the tool alone. SelectionNone leaves showGuides as it
    // was, which has no effect while the rectangle tools are off.
    switch (kind) {
    case SelectionRectangle:
        tool = RectHover;
        showGuides = true;
        break;
    case SelectionRegions:
        showGuides = false;
        tool = RegionHover;
        break;
    case SelectionNoGuides:
        showGuides = false;
        tool = LabelBrush;
        break;
    case SelectionNone:
        tool = LabelBrush;
        break;
    default:
        break;
    }
}

void VexaImageWidget::setScale(double scale)
{
    zoom = scale;
    updateSize();
    repaint();
}

void VexaImageWidget::setScaleRelative(double factor)
{
    zoom *= factor;
    updateSize();
    repaint();
}

void VexaImageWidget::updateSize()
{
    // The widget is as large as the zoomed picture. A width of 101 at zoom 0.5 gives 50.5 and is
    // rounded up to 51.
    const QSize base = viewSize.isValid() ? viewSize : imageLayer.size();
    const QSize size(roundHalfUp(base.width() * zoom), roundHalfUp(base.height() * zoom));
    // setFixedSize sets the minimum and the maximum together, so the maximum tells which size was
    // set last. Returning early avoids a needless layout pass for each live frame.
    if (maximumSize() == size)
        return;
    setFixedSize(size);
}

// The part of the layers that lands at the top left of the pixmap. An explicit viewRect comes
// first, then a window of viewSize starting at row rowOffset, and otherwise the whole image.
QRect VexaImageWidget::imageRect() const
{
    if (viewRect.isValid())
        return viewRect;
    if (viewSize.isValid())
        return QRect(QPoint(0, rowOffsetIgnored ? 0 : rowOffset), viewSize);
    return imageLayer.rect();
}

// Divides by the zoom and the label scale and cuts off fractions, so the result counts label
// pixels: with zoom 2 and label scale 4 a left edge of 83 becomes 10.
QRect VexaImageWidget::mapRectToImage(const QRect &rect) const
{
    const double s = zoom * labelScale;
    return QRect(int(rect.left() / s), int(rect.top() / s), int(rect.width() / s), int(rect.height() / s));
}

// ---- composition ----

void VexaImageWidget::repaintPixmap()
{
    // Hidden labels are not converted. The kept copy may then be out of date, which is why
    // setLabelsVisible comes through here after it has changed the flag.
    if (labelsVisible) {
        convertIndexed(labelLayer, m_labelArgb, labelLayer.rect());
        if (tool == SeparationBrush)
            convertIndexed(objectLayer, m_objectArgb, objectLayer.rect());
    }
    composeRect(composedPixmap.rect(), false);
    update();
}

QRect VexaImageWidget::labelToPixmapRect(const QRect &labelRect) const
{
    // Maps a part of the label layer to the pixmap area it covers. With the source at the origin
    // and label scale 4, the rectangle at (10, 5) of size 3x3 becomes (40, 20) of size 12x12, and
    // with the margin (39, 19) of size 14x14.
    const QRect source = imageRect();
    const QRectF mapped = QRectF(labelRect.translated(-source.topLeft())).adjusted(0, 0, 0, 0);
    const QRectF scaled(mapped.left() * labelScale, mapped.top() * labelScale, mapped.width() * labelScale,
                        mapped.height() * labelScale);
    // Rounded outwards and widened by a pixel, so that no fraction of a changed label pixel at the
    // border keeps its old colour.
    return scaled.toAlignedRect().adjusted(-1, -1, 1, 1) & composedPixmap.rect();
}

// Composes backdrop, image, object and label layers inside rect of the pixmap. refreshLabels converts that part
// of the label layer first (a stroke changed it).
void VexaImageWidget::composeRect(const QRect &rectIn, bool refreshLabels)
{
    if (composedPixmap.isNull())
        return;
    const QRect rect = rectIn & composedPixmap.rect();
    if (rect.isEmpty())
        return;
    const QRect source = imageRect();
    if (refreshLabels && labelsVisible && !labelLayer.isNull()) {
        // The way back from pixmap to label coordinates: divide by the label scale, then add the
        // start of the shown part.
        const QRectF inLabel(rect.left() / labelScale + source.left(), rect.top() / labelScale + source.top(),
                             rect.width() / labelScale, rect.height() / labelScale);
        // The margin covers label pixels that rect cuts through; they would otherwise be drawn
        // from the old conversion.
        const QRect labelRect = inLabel.toAlignedRect().adjusted(-1, -1, 1, 1);
        // If the sizes differ, the copy holds nothing usable outside the changed part, so the
        // whole layer is converted.
        if (m_labelArgb.size() != labelLayer.size())
            convertIndexed(labelLayer, m_labelArgb, labelLayer.rect());
        else
            convertIndexed(labelLayer, m_labelArgb, labelRect);
    }

    QPainter painter(&composedPixmap);
    // Everything outside rect keeps its earlier composition. This is what makes a brush step cheap
    // on a large image.
    painter.setClipRect(rect);
    painter.setPen(Qt::NoPen);

    // The backdrop only shows where the image leaves pixels transparent or does not reach.
    const QRect imageTarget(QPoint(0, 0), source.size());
    // True when opaque image pixels fill all of rect. Filling the backdrop would then be wasted
    // work.
    const bool imageCovers = !imageLayer.isNull() && !imageLayer.hasAlphaChannel() &&
                             imageLayer.rect().contains(source) && imageTarget.contains(rect);
    if (!imageCovers || viewRect.isValid()) {
        if (showSaturatedAsPattern) {
            painter.fillRect(rect, Qt::red);
            painter.fillRect(rect, QBrush(Qt::yellow, Qt::CrossPattern));
        } else {
            painter.fillRect(rect, Qt::white);
        }
    }
    // An explicit view can be shorter than the pixmap; the rows below it are blacked out. With a
    // view 300 high in a pixmap 480 high these are rows 300 to 479.
    if (viewRect.isValid()) {
        const int h = viewRect.height();
        if (h < composedPixmap.height())
            painter.fillRect(QRect(0, h, composedPixmap.width(), composedPixmap.height() - h), Qt::black);
    }
    if (!imageLayer.isNull())
        painter.drawImage(QPoint(0, 0), imageLayer, source);
    if (labelsVisible) {
        // Set after the image is drawn, because the image maps to the pixmap one to one and only
        // the layers below have the coarser or finer label grid.
        if (labelScale != 1.0)
            painter.scale(labelScale, labelScale);
        // The object layer goes under the labels, so that separation strokes stay visible on top
        // of the objects they divide.
        if (tool == SeparationBrush && !objectLayer.isNull()) {
            if (m_objectArgb.size() != objectLayer.size())
                convertIndexed(objectLayer, m_objectArgb, objectLayer.rect());
            painter.drawImage(QPoint(0, 0), m_objectArgb, source);
        }
        if (!labelLayer.isNull()) {
            if (m_labelArgb.size() != labelLayer.size())
                convertIndexed(labelLayer, m_labelArgb, labelLayer.rect());
            painter.drawImage(QPoint(0, 0), m_labelArgb, source);
        }
    }
}

void VexaImageWidget::setLabelsVisible(bool visible)
{
    labelsVisible = visible;
    repaintPixmap();
}

// ---- painting ----

void VexaImageWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor handleColor = Qt::yellow;
    // Class 0 is drawn white and a class without an entry in the colour list keeps yellow. The
    // shared dashed pen takes the colour here, so a region being drawn already shows its class.
    if (selectionKind == SelectionRegions) {
        if (regionClass == 0)
            handleColor = Qt::white;
        else if (classColors && regionClass > 0 && regionClass < classColors->size())
            handleColor = classColors->at(regionClass);
        dashedPen.setColor(handleColor);
    }
    if (composedPixmap.isNull())
        return;
    // From here on all coordinates are pixmap pixels, and pen widths grow with the zoom unless
    // they are divided by it.
    painter.scale(zoom, zoom);
    painter.drawPixmap(0, 0, composedPixmap);
    const QBrush handleBrush(handleColor, Qt::SolidPattern);

    if (tool == RectHover || tool == RectMove || tool == RectCorner || tool == RectEdge) {
        const QRect &r = selectionRect;
        const int pw = composedPixmap.width();
        const int ph = composedPixmap.height();
        if (showGuides) {
            QPen guide = dashedPen;
            // Width 0 makes a cosmetic pen, which is one device pixel wide at any zoom.
            guide.setWidth(0);
            painter.setPen(guide);
            painter.drawLine(r.left(), 0, r.left(), r.top());
            painter.drawLine(r.left(), r.bottom(), r.left(), ph);
            painter.drawLine(r.right(), 0, r.right(), r.top());
            painter.drawLine(r.right(), r.bottom(), r.right(), ph);
            painter.drawLine(0, r.top(), r.left(), r.top());
            painter.drawLine(r.right(), r.top(), pw, r.top());
            painter.drawLine(0, r.bottom(), r.left(), r.bottom());
            painter.drawLine(r.right(), r.bottom(), pw, r.bottom());
        }
        QPen rectPen = dashedPen;
        // Aims at about two screen pixels: zoom 0.5 gives width 4. Above zoom 2 the value is cut
        // to 0, and the line becomes a cosmetic one of one pixel.
        rectPen.setWidth(int(2.0 / zoom));
        painter.setPen(rectPen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        // Half the side of a grip mark in image pixels, rounded up so that it does not vanish:
        // zoom 2 gives 2 and zoom 0.5 gives 6.
        const int c = int(std::ceil(3.0f / float(zoom)));
        QPen handlePen(Qt::yellow);
        handlePen.setWidth(rectPen.width());
        painter.setPen(handlePen);
        painter.setBrush(handleBrush);
        // The corners and the flags after them must stay in the same order, since the loop pairs
        // them by index.
        const QPoint corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
        const bool flags[4] = {nearTopLeft, nearTopRight, nearBottomRight, nearBottomLeft};
        for (int i = 0; i < 4; ++i)
            if (flags[i])
                painter.drawRect(QRect(corners[i] - QPoint(c, c), corners[i] + QPoint(c, c)));
        painter.setBrush(Qt::NoBrush);
    }

    if (tool == SessionRect) {
        painter.setPen(QPen(Qt::white, 2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // The stored rectangles count rows from the start of the data, not of the view: with
        // rowOffset 100 a rectangle at row 130 is drawn at row 30. mouseReleaseEvent adds the same
        // offset to a new region.
        for (const QRect &r : qAsConst(sessionRects))
            painter.drawRect(r.translated(0, -rowOffset));
        // A corner at -1 means that it is not set, so the rubber band appears once both a press
        // and a move have supplied one. Minimum and maximum allow dragging in any direction.
        if (sessionCorner1.x() >= 0 && sessionCorner2.x() >= 0)
            painter.drawRect(QRect(QPoint(std::min(sessionCorner1.x(), sessionCorner2.x()),
                                          std::min(sessionCorner1.y(), sessionCorner2.y())),
                                   QPoint(std::max(sessionCorner1.x(), sessionCorner2.x()),
                                          std::max(sessionCorner1.y(), sessionCorner2.y()))));
    }

    paintOverlays(painter);
}

void VexaImageWidget::paintOverlays(QPainter &painter)
{
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < pointAnnCount; ++i) {
        const QPoint p = pointPositions.at(i);
        painter.setPen(QPen(Qt::green, 2));
        if (i == hoveredPoint)
            painter.drawRect(QRect(p.x() - 3, p.y() - 3, 6, 6));
        else
            painter.drawRect(QRect(p.x(), p.y(), 1, 1));
        painter.setPen(QPen(Qt::green, 1));
        painter.drawEllipse(QPointF(p), pointRadius, pointRadius);
        // Keeps the text at a similar size on screen within limits: zoom 2 gives 6 points, while
        // zoom 0.5 would give 24 and is held at 10. The font is shared, so region captions drawn
        // afterwards take the size left here.
        labelFont.setPointSizeF(std::clamp(12.0 / zoom, 1.5, 10.0));
        painter.setFont(labelFont);
        painter.drawText(QPoint(p.x(), p.y() - 4), pointNames.value(i));
    }

    if (tool == RegressionRegions) {
        painter.setFont(labelFont);
        for (int k = 0; k < regionCount; ++k) {
            // Columns 3 and 4 hold the first and last row of the box, columns 5 and 6 the first
            // and last column, as setObjRegionBBox stores them.
            const int *row = regionRow(k);
            dashedPen.setColor(Qt::yellow);
            painter.setPen(dashedPen);
            painter.drawRect(QRect(QPoint(row[5], row[3]), QPoint(row[6], row[4])));
            // Both arguments are filled in by a single call, so a percent sign with a digit inside
            // the predictor name is not taken for a placeholder.
            painter.drawText(QPoint(row[5], row[3] - 4),
                             QStringLiteral("%1=%2").arg(predictorName, QString::asprintf("%.3f", regionValues[k])));
        }
        // The dashed pen is shared with the selection rectangle and has to get its own colour
        // back.
        dashedPen.setColor(overlayColor);
    }

    if (tool == ConfmatRegions) {
        for (int k = 0; k < regionCount; ++k) {
            const int *row = regionRow(k);
            // Column 9 chooses the line style, dashed for 1 and solid otherwise, and column 8 the
            // colour. A class outside the colour list leaves the pen's colour as it is.
            QPen pen = row[9] == 1 ? dashedPen : solidPen;
            if (confmatColors && row[8] >= 0 && row[8] < confmatColors->size())
                pen.setColor(confmatColors->at(row[8]));
            painter.setPen(pen);
            painter.drawRect(QRect(QPoint(row[5] - 1, row[3] - 1), QPoint(row[6] - 1, row[4] - 1)));
        }
    }

    if (selectionKind == SelectionRegions) {
        painter.setFont(labelFont);
        for (int i = 0; i < objLabCount; ++i) {
            const int *row = objLabRow(i);
            const int x = row[1], y = row[2], w = row[3], h = row[4], cls = row[5];
            // A rectangle made from two points includes both, so this square is 6 pixels wide and
            // high, the same area that findObjLabAt tests for a click on the note.
            const QRect note(QPoint(x, y), QPoint(x + 5, y + 5));
            if (hasObjLabNote(i)) {
                painter.fillRect(note, Qt::green);
            } else {
                painter.setPen(QPen(Qt::gray));
                painter.drawRect(note);
            }
            QColor color = Qt::white;
            if (cls != 0 && classColors && cls > 0 && cls < classColors->size())
                color = classColors->at(cls);
            dashedPen.setColor(color);
            painter.setPen(dashedPen);
            // The second corner is inclusive, hence the -1: x = 10 with width 4 covers columns 10
            // to 13.
            painter.drawRect(QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1)));
            // The frame is already drawn in the class colour; the white pen affects just the
            // caption of the hovered region.
            if (i == hoveredObjLab) {
                dashedPen.setColor(Qt::white);
                painter.setPen(dashedPen);
            }
            painter.drawText(QPoint(x, y - 4), objLabNames ? objLabNames->value(i) : QString());
        }
        dashedPen.setColor(overlayColor);
    }
}

// ---- colour tables ----

void VexaImageWidget::setAlpha(int alpha)
{
    if (labelLayer.isNull())
        return;
    // The alpha is changed in the colour table and no pixel is touched, so the cost does not
    // depend on the size of the layer.
    QVector<QRgb> table = labelLayer.colorTable();
    if (tool == SeparationBrush) {
        QVector<QRgb> objects = objectLayer.colorTable();
        for (int i = firstAlphaIndex; i < table.size(); ++i) {
            // Entry 0 means no separation label, so under the separation brush its alpha is left
            // alone and the objects below stay visible.
            if (i > 0)
                table[i] = withAlpha(table[i], alpha);
            if (i < objects.size())
                objects[i] = withAlpha(objects[i], alpha);
        }
        labelLayer.setColorTable(table);
        if (!objectLayer.isNull())
            objectLayer.setColorTable(objects);
    } else {
        for (int i = std::max(firstAlphaIndex, 0); i < table.size(); ++i)
            table[i] = withAlpha(table[i], alpha);
        labelLayer.setColorTable(table);
    }
    // In live view the new table waits for the next composition instead of causing an extra one
    // here.
    if (!liveView)
        repaintPixmap();
}

// Common path for changing one colour entry; change receives the old colour and returns the new
// one. Under the separation brush the class colours live in the object layer, otherwise in the
// label layer.
void VexaImageWidget::recolorClass(int ind, const std::function<QRgb(QRgb)> &change)
{
    // There is no entry to change, but region frames take their colours from the class colour
    // list, so they may still need a redraw.
    if (labelLayer.isNull() || ind < 0 || ind > 255) {
        if (selectionKind == SelectionRegions)
            update();
        return;
    }
    if (tool == SeparationBrush) {
        if (ind < objectLayer.colorCount())
            objectLayer.setColor(ind, change(objectLayer.color(ind)));
        repaintPixmap();
        return;
    }
    if (ind < labelLayer.colorCount())
        labelLayer.setColor(ind, change(labelLayer.color(ind)));
    QVector<QRgb> table = labelLayer.colorTable();
    emit labelCTableUpdated(table);
    if (!liveView)
        repaintPixmap();
}

void VexaImageWidget::setClassAlpha(int ind, int alpha)
{
    // The new value depends on the old one: the entry keeps its colour and gets another alpha.
    recolorClass(ind, [alpha](QRgb old) { return withAlpha(old, alpha); });
}

void VexaImageWidget::setClassColor(int ind, QColor color)
{
    // Under the mask brush the label values are mask bits and not class numbers, so a class colour
    // must not reach their table.
    if (tool == MaskBrush)
        return;
    const QRgb rgba = color.rgba();
    recolorClass(ind, [rgba](QRgb) { return rgba; });
}

void VexaImageWidget::setClassColor(QString name, QColor color)
{
    // An unknown name gives index -1, which recolorClass turns away without changing a table.
    setClassColor(int(classNames.indexOf(name)), color);
}

void VexaImageWidget::updateClassList(QStringList &classnames, QVector<QColor> &classcolors)
{
    classNames = classnames;
    // The names are already updated at this point. Under these two brushes the label table does
    // not describe classes and is left as it is.
    if (labelLayer.isNull() || tool == SeparationBrush || tool == MaskBrush)
        return;
    QVector<QRgb> table;
    table.reserve(256);
    for (const QColor &c : qAsConst(classcolors)) {
        if (table.size() == 256)
            break;
        table.append(c.rgba());
    }
    // Values beyond the given classes get grey entries, so the table has 256 colours and any byte
    // in the layer is covered. With three classes, entry 3 becomes (3, 3, 3).
    for (int i = table.size(); i < 256; ++i)
        table.append(qRgb(i, i, i));
    labelLayer.setColorTable(table);
    emit labelCTableUpdated(table);
}

void VexaImageWidget::setLabelColorMap(QVector<QRgb> *pColorTable)
{
    if (labelLayer.isNull() || !pColorTable)
        return;
    // Works on a second QImage and passes it through setLabelImage, so this also resets the tool,
    // clears labelsModified and drops the object ids.
    QImage labels = labelLayer;
    labels.setColorTable(*pColorTable);
    setLabelImage(labels, classNames, currentClass, labelsEditable);
}

void VexaImageWidget::selectClass(int ind)
{
    if (ind >= 0 && ind < classNames.size())
        currentClass = ind;
}

// Returns 0 when renamed, -1 when the old name is unknown and -2 when the new name is already
// taken or equals the old one. The -2 test comes first, so an unknown name together with a taken
// one gives -2. Names stay unique, which the lookup of colours by name relies on.
int VexaImageWidget::changeClassName(QString existingName, QString newName)
{
    if (existingName == newName || classNames.contains(newName))
        return -2;
    const int i = int(classNames.indexOf(existingName));
    if (i < 0)
        return -1;
    classNames[i] = newName;
    return 0;
}

void VexaImageWidget::setBrushSize(int size)
{
    brushSize = size;
}

void VexaImageWidget::setMaskBrushSize(int size)
{
    maskBrushSize = size;
}

// ---- object boxes ----

int VexaImageWidget::setObjRegionsRegressionBegin(int objCount, int *pObjTable, int regVarCount, int regVarInd,
                                                  float *pObjValues, QString &name)
{
    // The count is made to fit before anything is copied, since growing clears both tables. The
    // source table needs objCount rows of regionColumns values.
    objCount = reserveRegions(objCount);
    if (pObjTable)
        std::copy(pObjTable, pObjTable + size_t(objCount) * regionColumns, regionTable.begin());
    // The values come as one row per object with regVarCount entries, of which one column is kept:
    // with 3 variables and index 1, object 2 reads element 7.
    for (int k = 0; k < objCount; ++k)
        regionValues[k] = pObjValues ? pObjValues[size_t(k) * regVarCount + regVarInd] : 0.0f;
    regionCount = objCount;
    predictorName = name;
    return 0;
}

void VexaImageWidget::setObjRegionBBox(int objInd, int imMinCol, int imMinRow, int imMaxCol, int imMaxRow)
{
    // Checked against the announced count, so the matching begin call has to come before the
    // boxes. The end call then switches the tool that makes them visible.
    if (objInd < 0 || objInd >= regionCount)
        return;
    int *row = regionRow(objInd);
    row[3] = imMinRow;
    row[4] = imMaxRow;
    row[5] = imMinCol;
    row[6] = imMaxCol;
}

// Makes room for count rows and returns the count with negatives raised to 0. Growing doubles the
// need, so 150 rows that do not fit make room for 300, and it discards earlier rows.
int VexaImageWidget::reserveRegions(int count)
{
    count = std::max(count, 0);
    if (regionCapacity < count) {
        regionCapacity = 2 * count;
        regionTable.assign(size_t(regionCapacity) * regionColumns, 0);
        regionValues.assign(size_t(regionCapacity), 0.0f);
    }
    return count;
}

void VexaImageWidget::showRegionBoxes(VexaImageTool boxTool)
{
    // Just the two brushes are remembered. A second call while boxes are already shown therefore
    // does not store a box tool as the one to return to.
    if (tool == LabelBrush || tool == SeparationBrush)
        previousTool = tool;
    tool = boxTool;
    update();
}

void VexaImageWidget::setObjRegionsEnd()
{
    showRegionBoxes(RegressionRegions);
}

int VexaImageWidget::setObjConfmatRegionsBegin(int objCount)
{
    objCount = reserveRegions(objCount);
    regionCount = objCount;
    return 0;
}

void VexaImageWidget::setObjConfmatRegionBBox(int objInd, int imMinCol, int imMinRow, int imMaxCol, int imMaxRow,
                                              int classInd, int isTrueRegion)
{
    if (objInd < 0 || objInd >= regionCount)
        return;
    // The box goes into the same columns as for regression; class and line style then use two
    // columns of their own.
    setObjRegionBBox(objInd, imMinCol, imMinRow, imMaxCol, imMaxRow);
    int *row = regionRow(objInd);
    row[8] = classInd;
    row[9] = isTrueRegion;
}

void VexaImageWidget::setObjConfmatRegionsEnd()
{
    showRegionBoxes(ConfmatRegions);
}

// ---- regions ----

void VexaImageWidget::setObjLabCount(int count, QStringList *names, QStringList *notes)
{
    count = std::max(count, 0);
    // Growing clears the table, so rows have to be written with setObjLab after this call and not
    // before.
    if (objLabCapacity < count) {
        objLabCapacity = 2 * count;
        objLabTable.assign(size_t(objLabCapacity) * objLabColumns, 0);
    }
    objLabCount = count;
    // The lists stay with the caller and are edited in place by renaming, adding and removing.
    // They must outlive their use here, and entry i belongs to row i.
    objLabNames = names;
    objLabNotes = notes;
}

void VexaImageWidget::setObjLab(int i, int id, int x, int y, int width, int height, int classInd)
{
    // Checked against the capacity and not the count, because addRegionFromDrawing writes the new
    // row before it raises the count.
    if (i < 0 || i >= objLabCapacity)
        return;
    int *row = objLabRow(i);
    row[0] = id;
    row[1] = x;
    row[2] = y;
    row[3] = width;
    row[4] = height;
    row[5] = classInd;
}

void VexaImageWidget::objLabRect(int i, int &id, int &x, int &y, int &width, int &height, int &classInd) const
{
    // With an index out of range the output arguments keep the values the caller gave them.
    if (i < 0 || i >= objLabCount)
        return;
    const int *row = objLabRow(i);
    id = row[0];
    x = row[1];
    y = row[2];
    width = row[3];
    height = row[4];
    classInd = row[5];
}

QString VexaImageWidget::objLabName(int i, bool *ok) const
{
    const bool has = objLabNames && i >= 0 && i < objLabNames->size();
    if (ok)
        *ok = has;
    return has ? objLabNames->at(i) : QString();
}

void VexaImageWidget::setObjLabName(int i, QString name, bool *ok)
{
    // A name already in the list is refused, and that includes the region's own present name.
    const bool can = objLabNames && i >= 0 && i < objLabNames->size() && !objLabNames->contains(name);
    if (can)
        (*objLabNames)[i] = name;
    if (ok)
        *ok = can;
}

bool VexaImageWidget::hasObjLabNote(int i) const
{
    return objLabNotes && i >= 0 && i < objLabNotes->size() && !objLabNotes->at(i).isEmpty();
}

void VexaImageWidget::removeObjLab(int i)
{
    if (i < 0 || i >= objLabCount)
        return;
    // Moves the rows after i down by one: with 4 regions and i = 1, rows 2 and 3 go to 1 and 2.
    // Copying forwards works although the ranges overlap, because the target lies before the
    // source.
    std::copy(objLabTable.begin() + size_t(i + 1) * objLabColumns,
              objLabTable.begin() + size_t(objLabCount) * objLabColumns,
              objLabTable.begin() + size_t(i) * objLabColumns);
    --objLabCount;
    // Names and notes lose the same entry as the table, otherwise all later regions would show the
    // text of their neighbour.
    if (objLabNames && i < objLabNames->size())
        objLabNames->removeAt(i);
    if (objLabNotes && i < objLabNotes->size())
        objLabNotes->removeAt(i);
    // An index past the new end would make later reads use a row that no longer counts.
    if (hoveredObjLab >= objLabCount)
        hoveredObjLab = -1;
    emit objLabUpdated(objLabCount, objLabTable.data(), objLabNames, objLabNotes);
    update();
}

void VexaImageWidget::removeAllObjLabs()
{
    objLabCount = 0;
    std::fill(objLabTable.begin(), objLabTable.end(), 0);
    if (objLabNames)
        objLabNames->clear();
    if (objLabNotes)
        objLabNotes->clear();
    hoveredObjLab = -1;
    emit objLabUpdated(objLabCount, objLabTable.data(), objLabNames, objLabNotes);
    update();
}

void VexaImageWidget::assignObjLabToCurrentClass(int i)
{
    if (i < 0 || i >= objLabCount)
        return;
    // Column 5 is the class. Listeners get the whole table again, as after other edits.
    objLabRow(i)[5] = regionClass;
    emit objLabUpdated(objLabCount, objLabTable.data(), objLabNames, objLabNotes);
    update();
}

void VexaImageWidget::addRegionFromDrawing()
{
    // A full table takes no further region, and the lists are left alone as well so that they keep
    // matching the rows.
    if (objLabCount >= objLabCapacity)
        return;
    // Numbering goes on from the id of the last row, not from the count, so a number is not reused
    // just because an earlier region was removed.
    int n = objLabCount == 0 ? 1 : objLabRow(objLabCount - 1)[0] + 1;
    // If the caller gave no list, the widget makes and owns one, and the rest of the code uses it
    // through the same pointer.
    if (!objLabNames) {
        m_ownNames = std::make_unique<QStringList>();
        objLabNames = m_ownNames.get();
    }
    // Skips names already in use: after id 2 with a region renamed to reg3, the new one becomes
    // reg4 and gets id 4.
    while (objLabNames->contains(QStringLiteral("reg%1").arg(n)))
        ++n;
    objLabNames->append(QStringLiteral("reg%1").arg(n));
    setObjLab(objLabCount, n, selectionRect.left(), selectionRect.top(), selectionRect.width(), selectionRect.height(),
              regionClass);
    ++objLabCount;
    if (!objLabNotes) {
        m_ownNotes = std::make_unique<QStringList>();
        objLabNotes = m_ownNotes.get();
    }
    // An empty note is added so that the notes grow along with the rows.
    objLabNotes->append(QString());
}

void VexaImageWidget::findObjLabAt(int x, int y)
{
    // Cleared first, so that every early return leaves a consistent state without a hit.
    hoveredObjLab = -1;
    onNoteSquare = false;
    onTitleStrip = false;
    if (objLabCount == 0)
        return;
    int containing = -1;
    double containingD = 0;
    int nearest = -1;
    double nearestD = 0;
    for (int i = 0; i < objLabCount; ++i) {
        const int *row = objLabRow(i);
        const int rx = row[1], ry = row[2], w = row[3], h = row[4];
        // The distance is taken to the corner of the title strip, 10 pixels above the region's top
        // left corner, since that is where the caption starts.
        const double d = std::hypot(double(x - rx), double(y - (ry - 10)));
        // The strip above the frame counts as inside. For a region at (100, 50) of size 40x20, the
        // point (105, 45) is inside with a distance of about 7.
        const bool inside = rx <= x && x <= rx + w && ry - 10 <= y && y <= ry + h;
        // Where regions overlap, the one whose caption starts closest to the pointer wins; on a
        // tie the earlier row stays.
        if (inside && (containing < 0 || d < containingD)) {
            containing = i;
            containingD = d;
        }
        if (nearest < 0 || d < nearestD) {
            nearest = i;
            nearestD = d;
        }
    }
    // A region that contains the point goes before a closer one that does not. Outside all of them
    // the nearest one still counts within 30 pixels.
    if (containing >= 0)
        hoveredObjLab = containing;
    else if (nearestD < 30)
        hoveredObjLab = nearest;
    if (hoveredObjLab < 0)
        return;
    const int *row = objLabRow(hoveredObjLab);
    const int rx = row[1], ry = row[2], w = row[3];
    // The note square starts at the region's top row and the title strip ends just above it, so at
    // most one of the two flags is set.
    onNoteSquare = rx <= x && x < rx + 6 && ry <= y && y < ry + 6;
    onTitleStrip = rx <= x && x < rx + w && ry - 10 <= y && y < ry;
}

// ---- points ----

void VexaImageWidget::setPointAnnCount(int n)
{
    n = std::max(n, 0);
    if (pointAnnCapacity < n) {
        pointAnnCapacity = 2 * n;
        // Growing starts with empty positions and names, so the points have to be set again
        // afterwards, and a remembered hover index has lost its meaning.
        pointPositions = QVector<QPoint>(pointAnnCapacity);
        pointNames.clear();
        for (int i = 0; i < pointAnnCapacity; ++i)
            pointNames.append(QString());
        hoveredPoint = -1;
    }
    pointAnnCount = n;
}

void VexaImageWidget::setPointAnnPosition(int i, int col, int row, QString name)
{
    if (i < 0 || i >= pointAnnCount)
        return;
    pointPositions[i] = QPoint(col, row);
    pointNames[i] = name;
}

// ---- mouse ----

QPoint VexaImageWidget::labelPoint(const QPointF &pos) const
{
    // Rounds to the nearest label coordinate, used for drawing and dragging: at zoom 2 and label
    // scale 1, position 5 gives 2.5 and so 3.
    const double s = zoom * labelScale;
    return QPoint(roundHalfUp(pos.x() / s), roundHalfUp(pos.y() / s));
}

QPoint VexaImageWidget::reportPoint(const QPointF &pos) const
{
    // Cuts off instead of rounding, which yields the pixel that lies under the pointer: position 5
    // at zoom 2 gives 2, where labelPoint gives 3.
    const double s = zoom * labelScale;
    return QPoint(int(pos.x() / s), int(pos.y() / s));
}

bool VexaImageWidget::insideWidget(const QPointF &pos) const
{
    return pos.x() >= 0 && pos.y() >= 0 && pos.x() < width() && pos.y() < height();
}

void VexaImageWidget::setOverrideCursor(Qt::CursorShape shape)
{
    // Takes back its own cursor first, so the widget has at most one entry on the application's
    // stack and a single restore is enough, however many moves came in between.
    restoreOverrideCursor();
    QApplication::setOverrideCursor(QCursor(shape));
    m_overrideCursorSet = true;
}

void VexaImageWidget::restoreOverrideCursor()
{
    // The flag prevents popping an override cursor that another part of the application has set.
    if (m_overrideCursorSet) {
        QApplication::restoreOverrideCursor();
        m_overrideCursorSet = false;
    }
}

void VexaImageWidget::drawStrokeTo(QPoint p)
{
    if (strokeLayer.isNull())
        return;
    // The width counts label pixels, so a brush looks larger on screen when the labels are coarser
    // than the image.
    const int width = tool == MaskBrush ? maskBrushSize : brushSize;
    {
        // The inner block ends the painter before mergeStroke writes to the bits of the same
        // layer.
        QPainter painter(&strokeLayer);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // A click without movement has no line to draw; a point with a round cap gives a dot of
        // the brush width.
        if (p == lastStrokePoint)
            painter.drawPoint(p);
        else
            painter.drawLine(lastStrokePoint, p);
    }
    labelsModified = true;
    // Half the brush plus two pixels for rounding: width 7 gives a margin of 5 around the segment.
    const int grow = width / 2 + 2;
    const QRect span = QRect(lastStrokePoint, p).normalized().adjusted(-grow, -grow, grow, grow);
    // Collected until the next merge, which then looks at this area and not at the whole layer.
    m_strokeDirty |= span;
    const QRect pix = labelToPixmapRect(span);
    update(QRectF(pix.left() * zoom, pix.top() * zoom, pix.width() * zoom, pix.height() * zoom).toAlignedRect());
    lastStrokePoint = p;
}

// Moves the pending stroke into the labels and sets its bits back to untouched. With paint false
// the touched labels become 0.
void VexaImageWidget::mergeStroke(bool paint)
{
    if (strokeLayer.isNull() || labelLayer.isNull())
        return;
    const QRect area = m_strokeDirty & strokeLayer.rect() & QRect(0, 0, labelLayer.width(), labelLayer.height());
    m_strokeDirty = QRect();
    if (area.isEmpty())
        return;
    // The label brush writes the current class; the separation brush writes 1, since its layer
    // marks just whether a pixel separates.
    const int c = tool == LabelBrush ? currentClass : 1;
    // Eight stroke pixels share a byte, so the area is widened to whole bytes: columns 10 to 21
    // lie in bytes 1 and 2, which cover columns 8 to 23.
    const int firstByte = area.left() >> 3;
    const int lastByte = area.right() >> 3;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        uchar *bits = strokeLayer.scanLine(y);
        uchar *labels = labelLayer.scanLine(y);
        for (int b = firstByte; b <= lastByte; ++b) {
            // All eight pixels are untouched. Skipping them at once saves most of the work in the
            // area around a thin stroke.
            if (bits[b] == 0xff)
                continue;
            for (int k = 0; k < 8; ++k) {
                // Format_Mono keeps the leftmost pixel in the highest bit.
                const uchar mask = uchar(0x80 >> k);
                if (bits[b] & mask)
                    continue;
                const int x = b * 8 + k;
                // Set back at once, so that the next step does not apply this pixel again,
                // possibly with another class or in erase mode.
                bits[b] |= mask;
                // The last byte can reach past the image: at width 10, byte 1 covers columns 8 to
                // 15, and 10 to 15 have no label.
                if (x >= labelLayer.width())
                    continue;
                // In a mask, bit 1 marks the object and bit 0 the painted part. Painting turns 2
                // into 3 and 0 into 1, so the object's mark survives, while erasing clears both.
                uchar &v = labels[x];
                if (!paint)
                    v = 0;
                else if (tool == MaskBrush)
                    v = (v & 2) ? uchar(v | 1) : uchar(1);
                else
                    v = uchar(c);
            }
        }
    }
}

// One step of a stroke: a segment to p, merged into the labels and recomposed where it changed.
void VexaImageWidget::strokeStep(const QPoint &p, bool paint)
{
    const int width = tool == MaskBrush ? maskBrushSize : brushSize;
    const int grow = width / 2 + 2;
    // Worked out before drawStrokeTo, because that call moves lastStrokePoint to p and the start
    // of the segment would be lost.
    const QRect span = QRect(lastStrokePoint, p).normalized().adjusted(-grow, -grow, grow, grow);
    drawStrokeTo(p);
    mergeStroke(paint);
    const QRect pix = labelToPixmapRect(span);
    // The merge has changed the labels, so this part of the premultiplied copy must be refreshed
    // before it is drawn.
    composeRect(pix, true);
    // Paints at once instead of waiting for the event loop, so the line keeps up with the pointer.
    // The margin covers rounding by the zoom.
    repaint(QRectF(pix.left() * zoom, pix.top() * zoom, pix.width() * zoom, pix.height() * zoom)
                .toAlignedRect()
                .adjusted(-1, -1, 1, 1));
}

void VexaImageWidget::endStrokeSignals()
{
    if (tool == LabelBrush) {
        emit labelStrokeFinished(currentClass >= 0 && currentClass < classNames.size() ? classNames.at(currentClass)
                                                                                       : QString());
        // Sent after the stroke is merged, so the image contains it. A receiver's copy keeps this
        // state, because the next write through scanLine detaches the shared data.
        emit addLabelImageToUndoList(labelLayer);
    } else if (tool == SeparationBrush) {
        emit sepLabelStrokeFinished();
    } else if (tool == MaskBrush) {
        emit maskStrokeFinished();
    }
}

void VexaImageWidget::finishStroke()
{
    // Ends a running stroke without a release event. If the pointer was last seen outside the
    // widget, nothing happens and the stroke stays active.
    if (!(labelsVisible && labelsEditable && strokeActive) || !insideWidget(lastMousePos))
        return;
    drawStrokeTo(labelPoint(lastMousePos));
    strokeActive = false;
    mergeStroke(true);
    repaintPixmap();
    endStrokeSignals();
}

void VexaImageWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = labelPoint(event->localPos());
    if (event->button() == Qt::LeftButton)
        leftButtonDown = true;
    // Shift turns the stroke into an eraser. It is read at each event, so the mode can change in
    // the middle of a stroke.
    const bool erase = event->modifiers() & Qt::ShiftModifier;
    switch (tool) {
    case LabelBrush:
    case SeparationBrush:
    case MaskBrush:
        // Sent before the first pixel changes, so a receiver can still see the mask as it was.
        if (tool == MaskBrush && leftButtonDown)
            emit maskStrokeStarting();
        // A preview has no labels to paint on, so the press leads to the question and not to a
        // stroke.
        if (previewOnly) {
            QMessageBox box(QMessageBox::Question, QString(), QStringLiteral("Switch to specral cube"),
                            QMessageBox::Yes | QMessageBox::No, this);
            box.setInformativeText(QStringLiteral("Do you want to switch to spectral cube?"));
            box.setDefaultButton(QMessageBox::Yes);
            if (prompts().exec(box) == QMessageBox::Yes)
                emit viewSpectralCube();
            event->accept();
            return;
        }
        // A point under the pointer goes before painting. The point is armed first and dragged
        // only when a move follows.
        if (pointAnnCount > 0 && hoveredPoint >= 0) {
            if (tool == LabelBrush || tool == SeparationBrush)
                previousTool = tool;
            tool = PointArmed;
        } else if (labelsVisible && labelsEditable && leftButtonDown && insideWidget(event->localPos())) {
            // Start and end of the first step coincide, so the press alone already leaves a dot.
            lastStrokePoint = p;
            strokeActive = true;
            strokeStep(p, !erase);
        }
        break;
    case RegionHover:
        if (selectionKind != SelectionRegions || event->button() != Qt::LeftButton || regionClass < 0)
            break;
        if (hoveredObjLab >= 0 && onTitleStrip) {
            bool ok = false;
            const QString current = objLabName(hoveredObjLab, nullptr);
            const QString name =
                prompts().getText(QStringLiteral("Object name"), QStringLiteral("Object name"), current, &ok);
            if (ok) {
                // The name is unique across regions, so confirming the dialog with the unchanged
                // name ends in this message too.
                if (objLabNames && objLabNames->contains(name))
                    emit displayMessage(QStringLiteral("<font color=\"red\"><b>Object name is not unique</b></font>"));
                else if (objLabNames && hoveredObjLab < objLabNames->size())
                    (*objLabNames)[hoveredObjLab] = name;
            }
            repaint();
        } else if (hoveredObjLab >= 0 && onNoteSquare) {
            QInputDialog dialog(this);
            dialog.setWindowTitle(QStringLiteral("Object notes"));
            dialog.setLabelText(QStringLiteral("Notes"));
            dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
            dialog.setTextValue(objLabNotes ? objLabNotes->value(hoveredObjLab) : QString());
            if (prompts().exec(dialog) == QDialog::Accepted && objLabNotes && hoveredObjLab < objLabNotes->size())
                (*objLabNotes)[hoveredObjLab] = dialog.textValue();
            repaint();
        } else {
            // A new region starts as a single pixel held by its bottom right corner, so the normal
            // corner drag draws it. It grows to the right and down, and the release adds it to the
            // table.
            selectionRect = QRect(p, QSize(1, 1));
            dragOffset = QPoint(0, 0);
            nearTopLeft = nearTopRight = nearBottomLeft = false;
            nearBottomRight = true;
            tool = RectCorner;
        }
        break;
    case RectHover: {
        const QRect &r = selectionRect;
        // The flags come from the last hover move. Corners are tested before edges because near a
        // corner both kinds can be set.
        if (nearTopLeft || nearTopRight || nearBottomLeft || nearBottomRight) {
            tool = RectCorner;
            // The offset between pointer and grip keeps the corner from jumping: a corner at (100,
            // 100) pressed at (104, 97) gives (4, -3), and moving to (110, 100) puts the corner at
            // (106, 103).
            if (nearTopLeft)
                dragOffset = p - r.topLeft();
            if (nearTopRight)
                dragOffset = p - r.topRight();
            if (nearBottomLeft)
                dragOffset = p - r.bottomLeft();
            if (nearBottomRight)
                dragOffset = p - r.bottomRight();
        } else if (nearTop || nearBottom || nearLeft || nearRight) {
            tool = RectEdge;
            // RectEdge uses just the coordinate across the dragged edge, so either end point of
            // that edge would do as the reference.
            if (nearTop)
                dragOffset = p - r.topLeft();
            if (nearBottom)
                dragOffset = p - r.bottomLeft();
            if (nearLeft)
                dragOffset = p - r.topLeft();
            if (nearRight)
                dragOffset = p - r.topRight();
        } else {
            tool = RectMove;
            dragOffset = p - r.topLeft();
        }
        update();
        break;
    }
    case SessionRect:
        if (leftButtonDown) {
            const QSize bound = viewSize.isValid() ? viewSize : imageLayer.size();
            // Clamped because the pointer can leave the picture and rounding can reach its far
            // border. The inner maximum keeps the limits in order when there is no image.
            sessionCorner1 = QPoint(std::clamp(p.x(), 0, std::max(bound.width() - 1, 0)),
                                    std::clamp(p.y(), 0, std::max(bound.height() - 1, 0)));
        }
        break;
    default:
        break;
    }
}

void VexaImageWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Remembered for finishStroke, which runs without a mouse event of its own.
    lastMousePos = event->localPos().toPoint();
    const QPoint p = labelPoint(event->localPos());
    const bool erase = event->modifiers() & Qt::ShiftModifier;
    const double s = zoom * labelScale;
    // The widget's size in label pixels, the limit for moving the rectangle and its corners.
    const int w = int(width() / s);
    const int h = int(height() / s);
    QRect &r = selectionRect;
    switch (tool) {
    case LabelBrush:
    case SeparationBrush:
    case MaskBrush:
        // Moves outside add nothing, but the stroke stays active and goes on when the pointer
        // returns.
        if (!insideWidget(event->localPos()))
            break;
        if (labelsVisible && (event->buttons() & Qt::LeftButton) && strokeActive) {
            strokeStep(p, !erase);
        } else if (!strokeActive) {
            int hovered = -1;
            for (int i = 0; i < pointAnnCount; ++i) {
                const QPoint d = pointPositions.at(i) - p;
                // The first point within 10 label pixels wins, even if a later one is closer.
                if (std::hypot(double(d.x()), double(d.y())) < 10) {
                    hovered = i;
                    break;
                }
            }
            hoveredPoint = hovered;
            if (hovered >= 0)
                setOverrideCursor(Qt::PointingHandCursor);
            else
                restoreOverrideCursor();
            if (pointAnnCount > 0)
                repaint();
        }
        break;
    case RegionHover: {
        // Uses the truncated position, as the test is about the pixel under the pointer and not
        // about a drawing coordinate.
        const QPoint q = reportPoint(event->localPos());
        findObjLabAt(q.x(), q.y());
        // hasObjLabNote has already checked the list pointer and the index, so the note can be
        // read directly.
        if (hoveredObjLab >= 0 && hasObjLabNote(hoveredObjLab))
            QToolTip::showText(event->globalPos(), objLabNotes->at(hoveredObjLab), this);
        update();
        break;
    }
    case RectHover: {
        Qt::CursorShape shape = Qt::SizeAllCursor;
        // Edges are tested on one coordinate alone, so the guide lines that continue them serve as
        // grips too.
        const bool edge = firstGrip({{std::abs(p.x() - r.left()) < 10, &nearLeft, Qt::SizeHorCursor},
                                     {std::abs(p.x() - r.right()) < 10, &nearRight, Qt::SizeHorCursor},
                                     {std::abs(p.y() - r.top()) < 10, &nearTop, Qt::SizeVerCursor},
                                     {std::abs(p.y() - r.bottom()) < 10, &nearBottom, Qt::SizeVerCursor}},
                                    &shape);
        const auto near = [&p](const QPoint &c) {
            const QPoint d = p - c;
            return std::hypot(double(d.x()), double(d.y())) < 10;
        };
        // Runs after the edges and writes to the same shape, so near a corner the diagonal cursor
        // replaces that of the edge.
        const bool corner = firstGrip({{near(r.topLeft()), &nearTopLeft, Qt::SizeFDiagCursor},
                                       {near(r.topRight()), &nearTopRight, Qt::SizeBDiagCursor},
                                       {near(r.bottomLeft()), &nearBottomLeft, Qt::SizeBDiagCursor},
                                       {near(r.bottomRight()), &nearBottomRight, Qt::SizeFDiagCursor}},
                                      &shape);
        if (!corner && !edge)
            shape = Qt::SizeAllCursor;
        setOverrideCursor(shape);
        update();
        break;
    }
    case RectMove: {
        const QPoint q = p - dragOffset;
        // A move that would push the rectangle out is dropped and not clamped. With 200 pixels of
        // room and a width of 50, the left edge can go up to 149.
        if (q.x() >= 0 && q.x() < w - r.width() && q.y() >= 0 && q.y() < h - r.height())
            r.moveTopLeft(q);
        update();
        break;
    }
    case RectCorner: {
        const QPoint q = p - dragOffset;
        // A corner must stay strictly on its side of the opposite one, so the rectangle cannot
        // turn inside out. A position that breaks this is ignored and the last valid one stays.
        if (nearTopLeft && q.x() >= 0 && q.x() < r.topRight().x() && q.y() >= 0 && q.y() < r.bottomLeft().y())
            r.setTopLeft(q);
        if (nearTopRight && r.topLeft().x() < q.x() && q.x() < w && q.y() >= 0 && q.y() < r.bottomRight().y())
            r.setTopRight(q);
        if (nearBottomLeft && q.x() >= 0 && q.x() < r.bottomRight().x() && r.topLeft().y() < q.y() && q.y() < h)
            r.setBottomLeft(q);
        if (nearBottomRight && r.bottomLeft().x() < q.x() && q.x() < w && r.topRight().y() < q.y() && q.y() < h)
            r.setBottomRight(q);
        update();
        break;
    }
    case RectEdge: {
        const QPoint q = p - dragOffset;
        if (nearTop && q.y() >= 0 && q.y() < r.bottom())
            r.setTop(q.y());
        if (nearBottom && r.top() < q.y() && q.y() < composedPixmap.height())
            r.setBottom(q.y());
        if (nearLeft && q.x() >= 0 && q.x() < r.right())
            r.setLeft(q.x());
        if (nearRight && r.left() < q.x() && q.x() < composedPixmap.width())
            r.setRight(q.x());
        update();
        break;
    }
    case PointArmed:
        // A press without a move ends in the release handler while still armed, so a mere click
        // does not shift the point.
        if (!(leftButtonDown && hoveredPoint >= 0 && hoveredPoint < pointAnnCount))
            break;
        tool = PointDrag;
        Q_FALLTHROUGH();
    case PointDrag:
        if (hoveredPoint >= 0 && hoveredPoint < pointAnnCount) {
            pointPositions[hoveredPoint] = p;
            repaint();
        }
        break;
    case SessionRect:
        if (leftButtonDown) {
            const QSize bound = viewSize.isValid() ? viewSize : imageLayer.size();
            // The second corner follows the same limits as the first, so the band stops at the
            // border when the pointer leaves the picture.
            sessionCorner2 = QPoint(std::clamp(p.x(), 0, std::max(bound.width() - 1, 0)),
                                    std::clamp(p.y(), 0, std::max(bound.height() - 1, 0)));
            repaint();
        }
        break;
    default:
        break;
    }
    // Reached from every tool, so the position display follows the pointer during strokes and
    // drags as well.
    reportPosition(reportPoint(event->localPos()));
}

void VexaImageWidget::reportPosition(const QPoint &report)
{
    const int col = report.x();
    const int row = report.y();
    // Nothing is sent outside the image, and lastCol and lastRow keep the last valid position.
    if (col < 0 || row < 0 || col >= imageLayer.width() || row >= imageLayer.height())
        return;
    lastCol = col;
    lastRow = row;
    if (!labelsVisible) {
        emit positionChanged(col, row, 0, QString());
        return;
    }
    // Reads one byte per pixel, as an indexed layer has. It fails for a null layer or a position
    // outside it and then leaves v unchanged.
    const auto pixelOf = [col, row](const QImage &image, int &v) {
        if (image.isNull() || col >= image.width() || row >= image.height())
            return false;
        v = image.constScanLine(row)[col];
        return true;
    };
    QString text;
    // With an id array set, its numbers are reported in place of the class values of the label
    // layer.
    if (objectIds && objectIdsWidth > 0 && objectIdsHeight > 0) {
        // Calculated in 64 bits, since row times width can exceed an int on long scans.
        const qint64 index = col + qint64(row) * imageLayer.width();
        if (index < qint64(objectIdsWidth) * objectIdsHeight) {
            labelAtCursor = objectIds[index];
        } else {
            prompts().critical(QStringLiteral("Object label access error"),
                               QStringLiteral("Object labels (%1x%2) access (c=%3,r=%4)")
                                   .arg(objectIdsWidth)
                                   .arg(objectIdsHeight)
                                   .arg(col)
                                   .arg(row));
        }
        int v = 0;
        if (labelAtCursor != 0)
            text = QStringLiteral("Object %1").arg(labelAtCursor);
        else if (tool == SeparationBrush && pixelOf(labelLayer, v) && v != 0)
            text = QStringLiteral("separation label");
        else
            text = QStringLiteral("background");
    } else {
        int v = 0;
        if (!pixelOf(labelLayer, v)) {
            emit positionChanged(col, row, 0, QString());
            return;
        }
        bool separation = false;
        // The label layer tells whether the pixel separates objects; v is then read again from the
        // object layer, whose value is the one reported.
        if (tool == SeparationBrush) {
            separation = v != 0;
            if (!pixelOf(objectLayer, v)) {
                emit positionChanged(col, row, 0, QString());
                return;
            }
        }
        labelAtCursor = v;
        // Bit 0 decides first: 3 reads as painted, 2 as object, and 0 as background.
        if (tool == MaskBrush)
            text = v == 0 ? QStringLiteral("background")
                          : ((v & 1) ? QStringLiteral("mask (painted)") : QStringLiteral("mask (object)"));
        else if (separation)
            text = QStringLiteral("separation label");
        else if (v < classNames.size())
            text = classNames.at(v);
        else
            text = QStringLiteral("Unseen in training");
    }
    emit positionChanged(col, row, labelAtCursor, text);
}

void VexaImageWidget::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = labelPoint(event->localPos());
    const bool erase = event->modifiers() & Qt::ShiftModifier;
    switch (tool) {
    case LabelBrush:
    case SeparationBrush:
    case MaskBrush:
        if (labelsVisible && labelsEditable && leftButtonDown && strokeActive) {
            // Released outside, the stroke gets no further segment; the steps before it are
            // already merged.
            if (insideWidget(event->localPos()))
                strokeStep(p, !erase);
            // Cleared before the signals go out, so a slot that calls finishStroke does not end
            // the same stroke twice.
            strokeActive = false;
            endStrokeSignals();
        }
        break;
    case RectCorner:
    case RectEdge:
        if (selectionKind == SelectionRegions) {
            // Drops accidental clicks and tiny boxes: 3x4 is 12 pixels and too small, 13x1 is
            // enough.
            if (selectionRect.width() * selectionRect.height() > 12) {
                addRegionFromDrawing();
                emit objLabUpdated(objLabCount, objLabTable.data(), objLabNames, objLabNotes);
            }
            tool = RegionHover;
        } else {
            tool = RectHover;
        }
        update();
        break;
    case RectMove:
        tool = RectHover;
        update();
        break;
    case PointDrag:
        if (hoveredPoint >= 0 && hoveredPoint < pointAnnCount) {
            pointPositions[hoveredPoint] = p;
            // Sent once at the end of the drag. The moves before it change just the drawn
            // position.
            emit annotationPointPositionUpdated(hoveredPoint, p.x(), p.y());
        }
        Q_FALLTHROUGH();
    case PointArmed:
        // Arming a point replaced the brush; this brings the remembered one back, whether the
        // point was moved or not.
        tool = previousTool;
        restoreOverrideCursor();
        repaint();
        break;
    case SessionRect:
        if (leftButtonDown) {
            const QRect region(QPoint(std::min(sessionCorner1.x(), sessionCorner2.x()),
                                      std::min(sessionCorner1.y(), sessionCorner2.y())),
                               QPoint(std::max(sessionCorner1.x(), sessionCorner2.x()),
                                      std::max(sessionCorner1.y(), sessionCorner2.y())));
            // The corners are relative to the view, so the offset turns them into rows of the
            // data: row 30 with rowOffset 100 is sent as 130.
            emit sessionAnnotateRegion(region.translated(0, rowOffset));
            // Unset corners tell paintEvent to stop drawing the rubber band.
            sessionCorner1 = sessionCorner2 = QPoint(-1, -1);
            repaint();
        }
        break;
    default:
        break;
    }
    leftButtonDown = false;
}

void VexaImageWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && hoveredPoint >= 0) {
        // Leaves the point state before the signal, so a receiver finds the normal tool active.
        tool = previousTool;
        emit currentAnnPointEditRequested();
    }
}

void VexaImageWidget::wheelEvent(QWheelEvent *event)
{
    int delta = event->angleDelta().y();
    // Horizontal wheels, and on some platforms a wheel turned with a modifier held, report their
    // movement in x.
    if (delta == 0)
        delta = event->angleDelta().x();
    // A usual wheel notch is 120 units. Smaller deltas give n = 0, which changes neither zoom nor
    // band.
    const int n = delta / 120;
    if (event->modifiers() & Qt::ControlModifier) {
        const double oldZoom = zoom;
        // Zooming is multiplicative: two notches up give 1.44 times the zoom, one down gives 0.8.
        // One up and one down end at 0.96 and not at 1.
        if (n > 0)
            zoom = oldZoom * std::pow(1.2, n);
        else if (n < 0)
            zoom = oldZoom * std::pow(0.8, -n);
        // The widget is resized before the scroll bars move, because they limit their value to a
        // range that follows its size.
        updateSize();
        if (scrollArea) {
            const QPointF pos = event->position();
            QScrollBar *hbar = scrollArea->horizontalScrollBar();
            QScrollBar *vbar = scrollArea->verticalScrollBar();
            // Scrolls by the distance the spot under the pointer moves: at x = 200, going from
            // zoom 1 to 1.2 adds 40, which keeps it under the pointer.
            hbar->setValue(hbar->value() + int(pos.x() / oldZoom * (zoom - oldZoom)));
            vbar->setValue(vbar->value() + int(pos.y() / oldZoom * (zoom - oldZoom)));
        }
        dashedPen.setWidthF(2.0 / zoom);
        repaint();
        event->accept();
    } else if (event->modifiers() & Qt::ShiftModifier) {
        emit bandUpdateRequested(n);
        event->accept();
    } else {
        // An ignored event goes on to the parent, so a plain wheel turn scrolls the surrounding
        // area.
        event->ignore();
    }
}
