/*
 * Paints a colour swatch that shows the colour both with its alpha and opaque, and lets a left
 * click replace it through a modal chooser. Only a confirmed choice emits colorChanged; the
 * setters just repaint.
 */
#include "views/ui/VexaColorWell.h"

#include <QColorDialog>
#include <QMouseEvent>
#include <QPainter>

VexaColorWell::VexaColorWell(QWidget *parent) : QLabel(parent) {}

VexaColorWell::VexaColorWell(QColor color, QWidget *parent) : QLabel(parent), m_color(color)
{
    setFixedSize(24, 16);
}

void VexaColorWell::selectColor()
{
    QColorDialog::ColorDialogOptions options = QColorDialog::DontUseNativeDialog;
    if (m_showAlpha)
        options |= QColorDialog::ShowAlphaChannel;
    QColor chosen = QColorDialog::getColor(m_color, this, tr("Select color"), options);
    // A cancelled chooser returns an invalid colour, which leaves everything as it was.
    if (!chosen.isValid())
        return;
    // With the alpha channel offered, the choice sets the stored alpha; otherwise the stored alpha
    // is put back on the chosen colour.
    if (m_showAlpha)
        m_alpha = chosen.alpha();
    else
        chosen.setAlpha(m_alpha);
    m_color = chosen;
    update();
    emit colorChanged(this);
}

void VexaColorWell::setColor(QColor color)
{
    m_color = color;
    update();
}

void VexaColorWell::setAlpha(int alpha)
{
    // Values outside 0 to 255 are ignored, not clamped.
    if (alpha < 0 || alpha > 255)
        return;
    m_alpha = alpha;
    m_color.setAlpha(alpha);
    update();
}

void VexaColorWell::mousePressEvent(QMouseEvent *event)
{
    if (m_editable && event->button() == Qt::LeftButton)
        selectColor();
    else
        QLabel::mousePressEvent(event);
}

void VexaColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    painter.fillRect(r, Qt::black);
    // The checkerboard shows through the colour's alpha.
    for (int x = 0; x < r.width(); x += 3)
        for (int y = (x % 2 == 0) ? 0 : 3; y < r.height(); y += 6)
            painter.fillRect(QRect(x, y, 3, 3), Qt::white);
    painter.fillRect(r, m_color);
    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(r);
    QColor opaque = m_color;
    opaque.setAlpha(255);
    // The upper left half is painted over with the opaque colour, so a nearly transparent one
    // stays recognisable.
    const QPolygon triangle({r.topLeft(), r.bottomLeft() + QPoint(0, 3), r.topRight() + QPoint(3, 0), r.topLeft()});
    painter.setPen(Qt::NoPen);
    painter.setBrush(opaque);
    painter.drawPolygon(triangle);
}
