/*
 * Keeps a colour bar and a combo box on one of the project's maps. A pick in the combo runs
 * through comboIndexChanged(), which stores the map, hands it to the bar, emits colorMapChanged()
 * and then calls updateColorTable(); setColorMap() does likewise from outside but leaves the combo
 * and the table alone. The widget pointers stay null until setWidgets() has run, so the methods
 * check them first.
 */
#include "views/ui/VexaWidgetWithColorMap.h"

#include "project/VexaProject.h"

#include <QComboBox>
#include <QStandardItemModel>

VexaWidgetWithColorMap::VexaWidgetWithColorMap(QWidget *parent, VexaColorMapEditWidget::Source source)
    : QWidget(parent), m_source(source)
{
}

void VexaWidgetWithColorMap::updateColorTable() {}

VexaColorMap *VexaWidgetWithColorMap::currentColorMap() const
{
    // A disabled bar counts as no map, so callers must expect null even while m_colorMap is set.
    return m_editWidget && m_editWidget->isEnabled() ? m_colorMap : nullptr;
}

QString VexaWidgetWithColorMap::currentColorMapName() const
{
    return m_comboBox ? m_comboBox->currentText() : QString();
}

int VexaWidgetWithColorMap::colorMapCurrentIndex() const
{
    return m_editWidget ? m_editWidget->currentIndex() : 0;
}

void VexaWidgetWithColorMap::reloadColorMaps(QString select)
{
    if (!m_project || !m_comboBox)
        return;
    const QString remembered = m_comboBox->currentText();
    {
        const QSignalBlocker block(m_comboBox);
        m_comboBox->clear();
        m_comboBox->addItems(m_project->colorMapNames);
        m_comboBox->insertSeparator(m_comboBox->count());
        m_comboBox->addItem(tr("New"));
        // addItems() on an empty combo box selects row 0 by itself; going back to -1 makes the
        // selection below a real change even for row 0. A name that is not found gives -1 again,
        // so no signal fires and m_colorMap stays as it was.
        m_comboBox->setCurrentIndex(-1);
    }
    // Selected with signals on, so that a change of the shown map reaches the panel.
    m_comboBox->setCurrentIndex(m_comboBox->findText(select.isEmpty() ? remembered : select));
}

void VexaWidgetWithColorMap::setColorMap(VexaColorMap *colorMap)
{
    m_colorMap = colorMap;
    if (m_editWidget) {
        m_editWidget->setCurrentIndexDirectly(0);
        m_editWidget->setColorMap(colorMap);
    }
    emit colorMapChanged(m_source, colorMap);
}

void VexaWidgetWithColorMap::setColorMapCurrentIndex(int index)
{
    if (!m_editWidget)
        return;
    // Blocked so that an index set from outside is not sent out again as
    // currentColorMapIndexChanged().
    const QSignalBlocker block(m_editWidget);
    m_editWidget->setCurrentIndex(index);
}

void VexaWidgetWithColorMap::setColorMapEditDialogVisible(bool visible, VexaColorMapEditWidget::Source source)
{
    if (!m_comboBox || !m_editWidget)
        return;
    m_comboBox->setEnabled(!visible);
    // The last row, "New", is disabled only while a dialog of another source is open, and enabled
    // again when it closes.
    if (auto *model = qobject_cast<QStandardItemModel *>(m_comboBox->model()))
        if (QStandardItem *last = model->item(m_comboBox->count() - 1))
            last->setEnabled(!(visible && source != m_source));
    m_editWidget->setDialogVisible(visible);
}

void VexaWidgetWithColorMap::setColorMapReplaceIndex(int index)
{
    if (!m_editWidget)
        return;
    const QSignalBlocker block(m_editWidget);
    if (index == m_editWidget->replaceIndex())
        return;
    // The dialog's bar drives the preview on the shared map; this bar only mirrors it.
    m_editWidget->setReplaceIndex(index);
}

void VexaWidgetWithColorMap::comboIndexChanged(int index)
{
    if (!m_project || !m_comboBox || index < 0 || index >= m_comboBox->count())
        return;
    const int n = m_project->colorMapNames.size();
    // Rows are laid out by reloadColorMaps(): with three maps, 0 to 2 are the maps, 3 is the
    // separator and 4 is "New", which leaves the current map in place.
    if (index == n + 1) {
        emit newColorMapRequested(m_source);
        return;
    }
    if (index == n || !m_project->colorMaps || index >= m_project->colorMaps->size())
        return;
    m_colorMap = m_project->colorMaps->at(index);
    if (m_editWidget) {
        m_editWidget->setCurrentIndexDirectly(0);
        m_editWidget->setColorMap(m_colorMap);
    }
    emit colorMapChanged(m_source, m_colorMap);
    updateColorTable();
}

// To be called once: a second call with the same widgets would double the connections and send
// each request twice.
void VexaWidgetWithColorMap::setWidgets(VexaColorMapEditWidget *editWidget, QComboBox *comboBox)
{
    m_editWidget = editWidget;
    m_comboBox = comboBox;
    using W = VexaColorMapEditWidget;
    connect(editWidget, &W::currentStopIndexChanged, this,
            [this](int index) { emit currentColorMapIndexChanged(m_source, index); });
    connect(editWidget, &W::currentColorMapChanged, this, [this] {
        // The panel's own table is refreshed before the signal goes out to others.
        updateColorTable();
        emit currentColorMapChanged(m_source);
    });
    connect(editWidget, &W::replaceIndexChanged, this,
            [this](int index) { emit currentColorMapReplaceIndexChanged(m_source, index); });
    // Selecting "New" here sends the request through comboIndexChanged(), as a pick by hand does.
    connect(editWidget, &W::addRequested, this, [this] { m_comboBox->setCurrentIndex(m_comboBox->count() - 1); });
    connect(editWidget, &W::removeRequested, this, [this] { emit removeColorMapRequested(m_source); });
    connect(editWidget, &W::duplicateRequested, this, [this] { emit duplicateColorMapRequested(m_source); });
    connect(editWidget, &W::editRequested, this, [this] { emit editColorMapRequested(m_source); });
    connect(editWidget, &W::copyRequested, this, [this] { emit copyColorMapToClipboardRequested(m_source); });
    connect(editWidget, &W::pasteRequested, this, [this] { emit pasteColorMapFromClipboardRequested(m_source); });
    connect(editWidget, &W::saveRequested, this, [this] { emit saveColorMapToSettingsRequested(m_source); });
    connect(editWidget, &W::colorEditDialogOpened, comboBox, [comboBox] { comboBox->setEnabled(false); });
    connect(editWidget, &W::colorEditDialogClosed, comboBox, [comboBox] { comboBox->setEnabled(true); });
    connect(comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VexaWidgetWithColorMap::comboIndexChanged);
}
