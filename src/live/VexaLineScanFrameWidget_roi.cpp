// The sensor ROI editor of the frame view: the whole sensor with the frame at the window in force, the new
// window dragged in the camera's steps or typed into the values dialog, and applied through the camera.
#include "live/VexaLineScanFrameWidget.h"

#include "acquisition/VexaAcquisition.h"
#include "ui_VexaLineScanFrameWidget.h"
#include "ui_VexaRoiValuesDialog.h"

#include <QDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>

#include <cmath>

// True only with a camera whose spectralRoiLocked is set. The band edges then stay put: no top or
// bottom handles, spectral boxes disabled, and the window applied through setRoiSpatial with x and
// width alone.
bool VexaLineScanFrameWidget::spatialOnly() const
{
    return m_camera && m_camera->spectralRoiLocked;
}

// The text must hold a %1 for the camera's last error, so call this straight after the failing
// call. The message is escaped so that characters such as < are not read as markup.
void VexaLineScanFrameWidget::roiFailed(const char *text)
{
    if (m_camera)
        emit m_camera->displayMessage(QString::fromLatin1(text).arg(m_camera->lastErrorMessage.toHtmlEscaped()));
}

// The invalid sizes and rectangles carry meaning: an invalid m_sensorSize makes defineROI query
// the camera again, and an invalid m_appliedRoi tells it that the query gave no window. Scales of
// 1 keep the mouse code's divisions defined.
void VexaLineScanFrameWidget::resetRoiState()
{
    m_roiMode = false;
    m_editedRoi = m_appliedRoi = QRect();
    m_minSize = m_sensorSize = QSize();
    m_stepX = m_stepY = 1;
    m_sensorRect = QRect();
    m_roiScaleX = m_roiScaleY = 1.0;
}

void VexaLineScanFrameWidget::updateRoiGeometry()
{
    // An empty sensor size would divide by zero below, so the previous geometry is kept.
    if (!m_sensorSize.isValid() || m_sensorSize.isEmpty())
        return;
    // Each axis gets its own scale in screen pixels per sensor sample, so the sensor fills the
    // space inside the margins without keeping its aspect. 640 samples across 320 pixels give 0.5.
    m_roiScaleX = double(ui->imageSpace->width() - m_marginLeft - m_marginRight) / m_sensorSize.width();
    m_roiScaleY = double(ui->imageSpace->height() - m_marginTop - m_marginBottom) / m_sensorSize.height();
    m_sensorRect = QRect(m_frameRect.topLeft(),
                         QSize(int(m_sensorSize.width() * m_roiScaleX), int(m_sensorSize.height() * m_roiScaleY)));
}

void VexaLineScanFrameWidget::updateROIData()
{
    if (!m_camera || !m_camera->supportsRoi())
        return;
    // Minimum, step and maximum, first across the pixels and then across the bands.
    int v[6] = {1, 1, m_width, 1, 1, m_bands};
    if (m_camera->getRoiRequirements(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 0) {
        roiFailed("Failed to get ROI requirements: %1");
        // All six are set again because the failed call may have changed some of them. The editor
        // then works with the current frame size as the sensor and steps of 1.
        v[0] = 1, v[1] = 1, v[2] = m_width, v[3] = 1, v[4] = 1, v[5] = m_bands;
    }
    m_minSize = QSize(v[0], v[3]);
    // The steps are divisors when a drag is rounded, so they must not be 0.
    m_stepX = std::max(1, v[1]);
    m_stepY = std::max(1, v[4]);
    m_sensorSize = QSize(v[2], v[5]);
    int x = 0, y = 0, w = 0, h = 0;
    if (m_camera->getRoi(&x, &y, &w, &h) != 0) {
        roiFailed("Failed to get current ROI: %1");
        return;
    }
    m_appliedRoi = QRect(x, y, w, h);
    updateRoiGeometry();
}

// Works as a toggle: the first call enters the editor with the camera's current window, the next
// sends the edited window to the camera. The mode ends only if the camera accepts it.
void VexaLineScanFrameWidget::defineROI()
{
    if (!m_camera)
        return;
    if (!m_roiMode) {
        // With the limits already known, only the window is read again, as it may have changed
        // since the last query.
        if (m_sensorSize.isValid()) {
            int x = 0, y = 0, w = 0, h = 0;
            if (m_camera->getRoi(&x, &y, &w, &h) != 0) {
                roiFailed("Failed to get current ROI: %1");
                return;
            }
            m_appliedRoi = QRect(x, y, w, h);
        } else {
            updateROIData();
            if (!m_appliedRoi.isValid())
                return;
        }
        m_editedRoi = m_appliedRoi;
        m_roiColor = Qt::yellow;
        m_roiMode = true;
        updateDialogFromROI();
        update();
        return;
    }
    m_busy = true;
    const bool spatial = spatialOnly();
    const int r = spatial
                      ? m_camera->setRoiSpatial(m_editedRoi.x(), m_editedRoi.width())
                      : m_camera->setRoi(m_editedRoi.x(), m_editedRoi.y(), m_editedRoi.width(), m_editedRoi.height());
    m_busy = false;
    if (r == 0) {
        m_appliedRoi = m_editedRoi;
        m_roiMode = false;
    } else {
        roiFailed(spatial ? "Failed to set spatial ROI: %1" : "Failed to set ROI: %1");
        // After a refusal the editor stays open with the edited window intact, drawn in red.
        // Entering the mode anew turns it yellow again.
        m_roiColor = Qt::red;
    }
    update();
}

void VexaLineScanFrameWidget::cancelROI()
{
    if (m_dialog)
        m_dialog->reject();
    m_roiMode = false;
    update();
}

// Unlike an edit, this goes to the camera at once and works outside the editor too. It leaves the
// mode as it is, and m_appliedRoi changes only on success.
void VexaLineScanFrameWidget::resetROI()
{
    if (!m_camera || !m_sensorSize.isValid())
        return;
    m_editedRoi = QRect(QPoint(0, 0), m_sensorSize);
    // Paints immediately, since update() would wait for the event loop and so for the camera call
    // below to return.
    if (m_roiMode)
        repaint();
    updateDialogFromROI();
    m_busy = true;
    const int r = m_camera->setRoi(0, 0, m_sensorSize.width(), m_sensorSize.height());
    m_busy = false;
    if (r != 0)
        roiFailed("Failed to set ROI: %1");
    else
        m_appliedRoi = m_editedRoi;
    update();
}

// ---- the values dialog

void VexaLineScanFrameWidget::setROIValues()
{
    // Deleting the dialog fires its destroyed handler, which already frees the form and nulls the
    // pointer. The next delete then does nothing.
    delete m_dialog;
    delete m_dialogForm;
    m_dialogForm = nullptr;
    // The dialog edits m_editedRoi, so the editor must be on first. If the camera's window can't
    // be read, the mode stays off and no dialog opens.
    if (!m_roiMode)
        defineROI();
    if (!m_roiMode)
        return;
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialogForm = new Ui::VexaRoiValuesDialog;
    m_dialogForm->setupUi(dialog);
    m_dialog = dialog;
    Ui::VexaRoiValuesDialog *f = m_dialogForm;
    for (QSpinBox *box : {f->spatialStartSpinBox, f->spatialSizeSpinBox, f->spatialEndSpinBox})
        box->setSingleStep(m_stepX);
    for (QSpinBox *box : {f->spectralStartSpinBox, f->spectralSizeSpinBox, f->spectralEndSpinBox})
        box->setSingleStep(m_stepY);
    for (QSpinBox *box : dialog->findChildren<QSpinBox *>())
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, [this, box] { updateROIFromDialog(box); });
    connect(f->buttonBox->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this, dialog] {
        // In ROI mode this applies the window. The mode still being on afterwards means the camera
        // refused, so the dialog stays open for another try.
        defineROI();
        if (!m_roiMode)
            dialog->accept();
    });
    connect(f->buttonBox->button(QDialogButtonBox::Close), &QPushButton::clicked, dialog, &QDialog::reject);
    connect(dialog, &QObject::destroyed, this, [this] {
        delete m_dialogForm;
        m_dialogForm = nullptr;
    });
    updateDialogFromROI();
    dialog->show();
}

// Refills the boxes from m_editedRoi after each change, because the limits of one box depend on
// the other edges. Boxes count from 1 and show the last sample inclusively: left 40 and width 64
// read as 41, 64 and 104.
void VexaLineScanFrameWidget::updateDialogFromROI()
{
    if (!m_dialog || !m_dialogForm)
        return;
    Ui::VexaRoiValuesDialog *f = m_dialogForm;
    const QRect &r = m_editedRoi;
    auto set = [](QSpinBox *box, int lo, int hi, int value) {
        // Without the block, setRange and setValue would emit valueChanged and feed half-updated
        // values back into updateROIFromDialog.
        const QSignalBlocker block(box);
        box->setRange(lo, std::max(lo, hi));
        box->setValue(value);
    };
    set(f->spatialStartSpinBox, 1, r.right() - m_minSize.width(), r.left() + 1);
    set(f->spatialSizeSpinBox, m_minSize.width(), m_sensorSize.width(), r.width());
    set(f->spatialEndSpinBox, m_minSize.width() + r.left(), m_sensorSize.width(), r.right() + 1);
    set(f->spectralStartSpinBox, 1, r.bottom() - m_minSize.height(), r.top() + 1);
    set(f->spectralSizeSpinBox, m_minSize.height(), m_sensorSize.height(), r.height());
    set(f->spectralEndSpinBox, m_minSize.height() + r.top(), m_sensorSize.height(), r.bottom() + 1);
    for (QSpinBox *box : {f->spectralStartSpinBox, f->spectralSizeSpinBox, f->spectralEndSpinBox})
        box->setEnabled(!spatialOnly());
}

// A start or end box moves its own edge and leaves the opposite one, so the size changes. A size
// box keeps the start unless the window would leave the sensor.
void VexaLineScanFrameWidget::updateROIFromDialog(QSpinBox *box)
{
    if (!m_dialogForm)
        return;
    Ui::VexaRoiValuesDialog *f = m_dialogForm;
    QRect &r = m_editedRoi;
    const int v = box->value();
    if (box == f->spatialStartSpinBox)
        r.setLeft(v - 1);
    else if (box == f->spatialEndSpinBox)
        r.setRight(v - 1);
    else if (box == f->spectralStartSpinBox)
        r.setTop(v - 1);
    else if (box == f->spectralEndSpinBox)
        r.setBottom(v - 1);
    else if (box == f->spatialSizeSpinBox) {
        r.setWidth(v);
        // Shifts the window back instead of cutting the size. On 640 samples, left 600 with a new
        // width of 64 would end at 663, so it moves to 576..639.
        if (r.right() >= m_sensorSize.width())
            r.moveRight(m_sensorSize.width() - 1);
    } else if (box == f->spectralSizeSpinBox) {
        r.setHeight(v);
        if (r.bottom() >= m_sensorSize.height())
            r.moveBottom(m_sensorSize.height() - 1);
    }
    updateDialogFromROI();
    update();
}

// ---- mouse

void VexaLineScanFrameWidget::roiMousePress(const QPoint &pos)
{
    const double sx = (pos.x() - m_sensorRect.left()) / m_roiScaleX;
    const double sy = (pos.y() - m_sensorRect.top()) / m_roiScaleY;
    // Five screen pixels in sensor samples, so the grab distance looks the same at any zoom: at
    // scale 0.5 it is 10 samples.
    const double tx = 5.0 / m_roiScaleX, ty = 5.0 / m_roiScaleY;
    const QRect area = m_sensorRect.adjusted(-int(tx), -int(ty), int(tx), int(ty));
    if (!area.contains(pos))
        return;
    const QRect &r = m_editedRoi;
    m_drag = 0;
    // Bits are 1 top, 2 right, 4 bottom and 8 left; a corner sets two of them. Right wins over
    // left and bottom over top, so a tiny window can still be enlarged, and opposite edges never
    // combine into 15, which means move.
    if (std::fabs(sx - (r.right() + 0.5)) <= tx)
        m_drag |= 2;
    else if (std::fabs(sx - (r.left() + 0.5)) <= tx)
        m_drag |= 8;
    if (!spatialOnly()) {
        if (std::fabs(sy - (r.top() + 0.5)) <= ty)
            m_drag |= 1;
        if (std::fabs(sy - (r.bottom() + 0.5)) <= ty)
            m_drag = (m_drag & ~1) | 4;
    }
    if (m_drag == 0 && r.contains(int(sx), int(sy))) {
        m_drag = 15;
        // Remembers where inside the window it was grabbed, so that it doesn't jump to the cursor
        // on the first move.
        m_moveX = r.left() - sx;
        m_moveY = r.top() - sy;
    }
}

void VexaLineScanFrameWidget::roiMouseMove(const QPoint &pos)
{
    const double sx = (pos.x() - m_sensorRect.left()) / m_roiScaleX;
    const double sy = (pos.y() - m_sensorRect.top()) / m_roiScaleY;
    const int px = m_stepX, py = m_stepY;
    QRect &r = m_editedRoi;
    const int sw = m_sensorSize.width(), sh = m_sensorSize.height();
    if (m_drag == 15) {
        // Rounds the new left edge to the camera's step. With step 8, a window at 40 grabbed at
        // 52.5 has an offset of -12.5; dragged to 70 it gives 57.5 and lands on 56.
        int left = px * qRound((sx + m_moveX) / px);
        int top = spatialOnly() ? r.top() : py * qRound((sy + m_moveY) / py);
        left = std::max(0, std::min(left, sw - r.width()));
        top = std::max(0, std::min(top, sh - r.height()));
        r.moveTo(left, top);
    } else {
        if (m_drag & 1)
            r.setTop(std::max(0, std::min(py * qRound(sy / py), r.top() + r.height() - py)));
        // The rounding applies to the exclusive end, hence the -1 for QRect's inclusive right().
        // With step 8 and left 40, a cursor at 101 rounds to 104, so right is 103 and the width
        // 64. At least one step of width remains.
        if (m_drag & 2)
            r.setRight(std::min(std::max(r.left() + px, px * qRound(sx / px)), sw) - 1);
        if (m_drag & 4)
            r.setBottom(std::min(std::max(r.top() + py, py * qRound(sy / py)), sh) - 1);
        if (m_drag & 8)
            r.setLeft(std::max(0, std::min(px * qRound(sx / px), r.left() + r.width() - px)));
    }
    updateDialogFromROI();
    update();
}

// Uses the same tolerances as roiMousePress, so the cursor announces what a press would grab.
// Corners are tested before edges and edges before the inside, since a point near a corner meets
// all these conditions.
void VexaLineScanFrameWidget::roiHover(const QPoint &pos)
{
    const double sx = (pos.x() - m_sensorRect.left()) / m_roiScaleX;
    const double sy = (pos.y() - m_sensorRect.top()) / m_roiScaleY;
    const double tx = 5.0 / m_roiScaleX, ty = 5.0 / m_roiScaleY;
    const QRect area = m_sensorRect.adjusted(-int(tx), -int(ty), int(tx), int(ty));
    const QRect &r = m_editedRoi;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (area.contains(pos)) {
        const bool left = std::fabs(sx - (r.left() + 0.5)) <= tx, right = std::fabs(sx - (r.right() + 0.5)) <= tx;
        const bool top = !spatialOnly() && std::fabs(sy - (r.top() + 0.5)) <= ty;
        const bool bottom = !spatialOnly() && std::fabs(sy - (r.bottom() + 0.5)) <= ty;
        const bool inX = sx >= r.left() && sx <= r.right() + 1, inY = sy >= r.top() && sy <= r.bottom() + 1;
        if ((top && left) || (bottom && right))
            shape = Qt::SizeFDiagCursor;
        else if ((top && right) || (bottom && left))
            shape = Qt::SizeBDiagCursor;
        else if ((top || bottom) && inX)
            shape = Qt::SizeVerCursor;
        else if ((left || right) && inY)
            shape = Qt::SizeHorCursor;
        else if (r.contains(int(sx), int(sy)))
            shape = Qt::SizeAllCursor;
    }
    setCursor(shape);
}

// ---- painting

void VexaLineScanFrameWidget::paintRoi(QPainter &painter)
{
    painter.fillRect(m_sensorRect, Qt::black);
    auto screen = [this](const QRect &r) {
        // Scales width() and height() rather than right() and bottom(), which are one sample short
        // of the far edge.
        return QRectF(m_sensorRect.left() + r.left() * m_roiScaleX, m_sensorRect.top() + r.top() * m_roiScaleY,
                      r.width() * m_roiScaleX, r.height() * m_roiScaleY);
    };
    // The frame is drawn at the window in force, not the edited one, so it stays in place while
    // the new window is dragged over it.
    if (!m_image.isNull() && m_appliedRoi.isValid())
        painter.drawImage(screen(m_appliedRoi), m_image);
    const QRectF edited = screen(m_editedRoi);
    // Under the path's default odd-even fill, the area covered by both rectangles is left out, so
    // only the surroundings of the edited window are darkened.
    QPainterPath outside;
    outside.addRect(m_sensorRect);
    outside.addRect(edited);
    painter.fillPath(outside, QColor(0, 0, 0, 170));
    QFont font = painter.font();
    font.setPointSize(16);
    painter.setFont(font);
    const QFontMetrics fm(font);
    const QRectF inner = edited.adjusted(4, 4, -4, -4);
    const QString width = QString::number(m_editedRoi.width()), height = QString::number(m_editedRoi.height());
    if (!spatialOnly()) {
        painter.setPen(m_roiColor);
        painter.drawRect(edited);
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("(%1, %2)").arg(m_editedRoi.left() + 1).arg(m_editedRoi.top() + 1));
        painter.drawText(inner, Qt::AlignHCenter | Qt::AlignBottom, width);
        painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, height);
        return;
    }
    // With the bands locked, the editable parts take the ROI colour and the fixed ones are grey:
    // top and bottom lines, first band and height.
    painter.setPen(m_roiColor);
    painter.drawLine(edited.topLeft(), edited.bottomLeft());
    painter.drawLine(edited.topRight(), edited.bottomRight());
    painter.setPen(Qt::gray);
    painter.drawLine(edited.topLeft(), edited.topRight());
    painter.drawLine(edited.bottomLeft(), edited.bottomRight());
    const QString a = QStringLiteral("(%1, ").arg(m_editedRoi.left() + 1), b = QString::number(m_editedRoi.top() + 1);
    // The position label has two colours, so it is drawn in pieces, each advanced by the width of
    // the last. Drawing at a point places the baseline there, hence the added ascent.
    QPointF at(inner.left(), inner.top() + fm.ascent());
    painter.setPen(m_roiColor);
    painter.drawText(at, a);
    at.rx() += fm.horizontalAdvance(a);
    painter.setPen(Qt::gray);
    painter.drawText(at, b);
    at.rx() += fm.horizontalAdvance(b);
    painter.setPen(m_roiColor);
    painter.drawText(at, QStringLiteral(")"));
    painter.drawText(inner, Qt::AlignHCenter | Qt::AlignBottom, width);
    painter.setPen(Qt::gray);
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, height);
}
