#pragma once

#include "views/ui/VexaColorMapEditWidget.h"
#include <QString>
#include <QWidget>

#include "views/VexaColorMap.h"

class QComboBox;
class VexaProject;

// Base of the panels that show values through a colour map of the project (visualisation and regression): it
// pairs the colour bar with a combo box of the project's maps and forwards the bar's requests tagged with the
// panel's source, since the maps are the project's and the window keeps the views that use them in step.
class VexaWidgetWithColorMap : public QWidget {
    Q_OBJECT

public:
    explicit VexaWidgetWithColorMap(
        QWidget *parent = nullptr, VexaColorMapEditWidget::Source source = VexaColorMapEditWidget::SourceVisualization);
    VexaColorMap *currentColorMap() const;
    // The map held, also while the bar is disabled: the one to swap out before it is released.
    VexaColorMap *shownColorMap() const { return m_colorMap; }
    QString currentColorMapName() const;
    int colorMapCurrentIndex() const;
    VexaColorMapEditWidget::Source colorMapSource() const { return m_source; }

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

public slots:
    void reloadColorMaps(QString select = QString());
    void setColorMap(VexaColorMap *colorMap);
    void setColorMapCurrentIndex(int index);
    void setColorMapEditDialogVisible(bool visible, VexaColorMapEditWidget::Source source);
    void setColorMapReplaceIndex(int index);
    virtual void updateColorTable();

private slots:
    void comboIndexChanged(int index);

protected:
    void setWidgets(VexaColorMapEditWidget *editWidget, QComboBox *comboBox);

    VexaProject *m_project = nullptr;
    VexaColorMap *m_colorMap = nullptr;
    VexaColorMapEditWidget *m_editWidget = nullptr;
    QComboBox *m_comboBox = nullptr;
    VexaColorMapEditWidget::Source m_source;
};
