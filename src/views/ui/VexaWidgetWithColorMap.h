#pragma once

#include "views/ui/VexaColorMapEditWidget.h"
#include <QString>
#include <QWidget>

#include "views/VexaColorMap.h"

// Base of the panels that show values through a colour map of the project (visualisation and regression): they ask
// the window for every change of the project's colour maps, naming themselves by their source, since the maps are
// the project's and the window keeps the views that use them in step.
class VexaWidgetWithColorMap : public QWidget {
    Q_OBJECT

public:
    explicit VexaWidgetWithColorMap(QWidget *parent = nullptr);
    virtual void updateColorTable();

signals:
    void colorMapChanged(VexaColorMapEditWidget::Source source, VexaColorMap *map);
    void currentColorMapChanged(VexaColorMapEditWidget::Source source);
    void currentColorMapIndexChanged(VexaColorMapEditWidget::Source source, int index);
    void currentColorMapReplaceIndexChanged(VexaColorMapEditWidget::Source source, int index);
    void newColorMapRequested(VexaColorMapEditWidget::Source source);
    void editColorMapRequested(VexaColorMapEditWidget::Source source);
    void removeColorMapRequested(VexaColorMapEditWidget::Source source);
    void duplicateColorMapRequested(VexaColorMapEditWidget::Source source);
    void copyColorMapToClipboardRequested(VexaColorMapEditWidget::Source source);
    void pasteColorMapFromClipboardRequested(VexaColorMapEditWidget::Source source);
    void saveColorMapToSettingsRequested(VexaColorMapEditWidget::Source source);
};
