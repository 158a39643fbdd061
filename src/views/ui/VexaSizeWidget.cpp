/*
 * Paints a two-part bar that sets a compressed byte count against the uncompressed one, with text
 * above, inside and below it. Each setter stores its value and goes through updateHeader, which
 * rebuilds the header string and schedules a repaint. paintEvent then lays everything out from the
 * font's capital height and the widget's width. Setting both sizes takes two calls, so between
 * them the header is computed from one new and one old value.
 */
#include "views/ui/VexaSizeWidget.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QStyleOptionFrame>

#include <cmath>

namespace {

// Runs down the height of the bar: lighter at the top edge, the plain colour from 40 to 80
// percent, darker at the bottom, since lighter() with a factor under 100 darkens.
QBrush barGradient(const QRect &bar, const QColor &color)
{
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, color.lighter(150));
    gradient.setColorAt(0.4, color);
    gradient.setColorAt(0.8, color);
    gradient.setColorAt(1, color.lighter(75));
    return QBrush(gradient);
}

} // namespace

VexaSizeWidget::VexaSizeWidget(QWidget *parent) : QWidget(parent) {}

QSize VexaSizeWidget::minimumSizeHint() const
{
    // paintEvent stacks header, bar and footer, each one capital height plus fixed padding. At a
    // capital height of 10 the footer ends at y 83 and this returns 94.
    return QSize(128, 3 * QFontMetrics(QApplication::font()).capHeight() + 64);
}

QString VexaSizeWidget::sizeText(size_t bytes)
{
    return QLocale::c().formattedDataSize(qint64(bytes), 2, QLocale::DataSizeSIFormat);
}

void VexaSizeWidget::setTotalSize(size_t totalSize)
{
    m_totalSize = totalSize;
    updateHeader();
}

void VexaSizeWidget::setCompressedSize(size_t compressedSize)
{
    m_compressedSize = compressedSize;
    updateHeader();
}

void VexaSizeWidget::updateHeader()
{
    // Floating-point division, so a compressed size of 0 gives infinity, which the finite test
    // below turns into "no data". A total of 1000 with 250 compressed reads "25.00% (4.00x
    // smaller)".
    const double ratio = double(m_totalSize) / double(m_compressedSize);
    const double share = double(m_compressedSize) / double(m_totalSize) * 100.0;
    QString reduction;
    if (m_totalSize == m_compressedSize)
        reduction = QStringLiteral("no compression");
    else if (std::isfinite(ratio))
        reduction = QStringLiteral("%1x smaller").arg(ratio, 0, 'f', 2);
    else
        reduction = QStringLiteral("no data");
    m_headerText = QStringLiteral("%1% (%2)").arg(share, 0, 'f', 2).arg(reduction);
    update();
}

void VexaSizeWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(QApplication::font());
    painter.setFont(QApplication::font());
    const int c = metrics.capHeight();
    const int w = width();
    const QRect header(8, 8, w - 16, c + 8);
    const QRect bar(8, header.bottom() + 4, w - 16, header.height() + 16);
    const QRect footer(8, bar.bottom() + 4, w - 16, header.height());

    QStyleOptionFrame option;
    option.initFrom(this);
    option.state = QStyle::State_Sunken;
    option.lineWidth = 1;
    option.frameShape = QFrame::Panel;
    option.rect = bar;

    if (!isEnabled()) {
        painter.setBrush(palette().color(QPalette::Base));
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);
        return;
    }
    painter.setBrush(barGradient(bar, Qt::red));
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);

    // A total of 0 has no scale to measure the compressed part against.
    const int greenWidth =
        m_totalSize == 0 ? 0 : int(double(bar.width()) * double(m_compressedSize) / double(m_totalSize));
    const QRect green(bar.x(), bar.y(), greenWidth, bar.height());
    if (m_compressedSize != 0) {
        painter.setBrush(barGradient(bar, Qt::green));
        option.rect = green;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(header, Qt::AlignHCenter | Qt::AlignVCenter, m_headerText);
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, sizeText(m_totalSize));

    const QString compressed = sizeText(m_compressedSize);
    const QRect inside = green.adjusted(8, 0, -8, 0);
    // The compressed size is written inside the green part only if it fits with 8 pixels spare on
    // each side; otherwise it goes to the right of it.
    if (metrics.horizontalAdvance(compressed) < inside.width()) {
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(inside, Qt::AlignRight | Qt::AlignVCenter, compressed);
    } else {
        const QRect beside(QPoint(green.right() + 8, bar.top()), QPoint(bar.right(), bar.bottom()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(beside, Qt::AlignLeft | Qt::AlignVCenter, compressed);
    }
}
