/*
 * Shows the format text while minimum and maximum are both 0. The two text colours are taken from
 * the palette once, at construction, so repeated setBusy calls swap the originals and never an
 * already swapped pair.
 */
#include "deploy/ui/VexaProgressBarWithBusyText.h"

VexaProgressBarWithBusyText::VexaProgressBarWithBusyText(QWidget *parent)
    : QProgressBar(parent), m_text(palette().color(QPalette::Text)),
      m_highlightedText(palette().color(QPalette::HighlightedText))
{
}

QString VexaProgressBarWithBusyText::text() const
{
    if (isTextVisible() && minimum() == 0 && maximum() == 0)
        return format();
    return QProgressBar::text();
}

void VexaProgressBarWithBusyText::setBusy(bool busy)
{
    setMaximum(busy ? 0 : 100);
    QPalette p = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, busy ? m_highlightedText : m_text);
        p.setColor(group, QPalette::HighlightedText, busy ? m_text : m_highlightedText);
    }
    setPalette(p);
}
