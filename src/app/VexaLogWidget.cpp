#include "app/VexaLogWidget.h"

#include <QScrollBar>

VexaLogWidget::VexaLogWidget(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
}

void VexaLogWidget::appendMessage(const QString &html)
{
    appendHtml(html);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}
