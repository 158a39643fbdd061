/*
 * Paints one row of an image list from boolean roles read off the model index, which pick the font
 * and a status colour before the row's state is applied. The palette supplies the defaults, status
 * and cross-validation override them, and the disabled or selected state has the last word.
 * Painting changes no members; the three fonts are set up once in the constructor.
 */
#include "projectui/VexaImageItemDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

namespace {

// The grey of a colour as the disabled rows show it.
QColor greyOf(const QColor &c)
{
    // The weights 11, 16 and 5 add up to 32, so the shift by 5 divides by their sum: white stays
    // 255, while pure red gives 2805 >> 5 = 87.
    const int level = (11 * c.red() + 16 * c.green() + 5 * c.blue()) >> 5;
    return QColor(level, level, level);
}

} // namespace

VexaImageItemDelegate::VexaImageItemDelegate(QObject *parent) : QStyledItemDelegate(parent)
{
    m_regularFont.setPointSize(9);
    m_italicFont.setPointSize(9);
    m_italicFont.setItalic(true);
    m_boldFont.setPointSize(10);
    m_boldFont.setWeight(75);
}

void VexaImageItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QPalette palette = QApplication::palette();
    painter->save();
    painter->setClipRect(opt.rect);

    const bool isTest = index.data(TestRole).toBool();
    const bool isTemplate = index.data(TemplateRole).toBool();
    const bool hasSamples = index.data(SamplesRole).toBool();
    const bool isInvalid = index.data(InvalidRole).toBool();
    const bool inCrossValidation = index.data(CrossValidationRole).toBool();
    const bool isPseudo = index.data(PseudoItemRole).toBool();
    const bool isNewScan = index.data(NewScanRole).toBool();

    painter->setFont(isPseudo ? m_boldFont : (hasSamples ? m_italicFont : m_regularFont));

    const QPalette::ColorGroup group =
        (opt.state & QStyle::State_Enabled)
            ? ((opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive)
            : QPalette::Disabled;
    QColor background = palette.color(group, QPalette::Base);
    QColor text = palette.color(group, QPalette::WindowText);
    QColor highlight = palette.color(group, QPalette::Highlight);
    QColor selectedText = palette.color(group, QPalette::Dark);
    bool coloured = true;
    // The first true role wins, so an invalid test image is red, not green. In each of these cases
    // coloured stays true.
    if (isPseudo) {
        text = highlight;
    } else if (isNewScan) {
        text = Qt::yellow;
    } else if (isTemplate) {
        text = Qt::cyan;
    } else if (isInvalid) {
        text = Qt::red;
    } else if (isTest) {
        text = Qt::green;
        // Pure green becomes about (0, 255, 128) here.
        if (inCrossValidation)
            text.setBlueF(0.5);
    } else {
        coloured = false;
        if (inCrossValidation) {
            highlight = QColor(0, 159, 232);
            selectedText = palette.color(group, QPalette::WindowText);
        }
    }
    if (inCrossValidation)
        background = QColor(0, 73, 107);

    // Disabled is tested first, so a disabled row shows no selection. A selected coloured row
    // keeps its status visible by turning that colour into the background.
    if (!(opt.state & QStyle::State_Enabled)) {
        text = coloured ? greyOf(text) : palette.color(QPalette::Disabled, QPalette::WindowText);
    } else if (opt.state & QStyle::State_Selected) {
        background = coloured ? text : highlight;
        text = selectedText;
    }

    painter->fillRect(opt.rect, background);
    painter->setPen(text);
    painter->drawText(opt.rect, Qt::AlignBaseline, opt.text);
    painter->restore();
}

QSize VexaImageItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(100, option.fontMetrics.height() + 3);
}
