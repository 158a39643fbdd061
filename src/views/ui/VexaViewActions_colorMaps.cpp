// The window's colour maps: the project's list, the user's maps in the settings file, the edit dialog, and the
// two panels that show maps kept in step with each other and with the dialog.
#include "project/VexaProject.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaColorMapEditDialog.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "views/ui/VexaWidgetWithColorMap.h"
#include "workbench/VexaWorkbench.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>

namespace {

using Source = VexaColorMapEditWidget::Source;

// The values of the view's labelLayerShown for which currentColorMapChanged hands it a new colour
// table: the project's regression table or that of the current visualisation.
const int regressionLayer = 5;
const int visualizationLayer = 6;

// A "/" or "\" in a name would make the settings file nest a group that childKeys() never reads back, so those
// (and "%" itself) are percent-encoded; plain names stay as they are.
QString settingsKey(const QString &name)
{
    // The percent sign goes first, so that those added by the next two steps are not encoded
    // again: "a/b%" becomes "a%2Fb%25". Done last, it would turn the "%2F" of a slash into
    // "%252F".
    QString key = name;
    key.replace(QLatin1Char('%'), QLatin1String("%25"));
    key.replace(QLatin1Char('/'), QLatin1String("%2F"));
    key.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return QStringLiteral("colormap/") + key;
}

QString nameFromKey(QString key)
{
    // Undoes settingsKey in the opposite order, with "%25" last. A name that really contains "%2F"
    // is stored as "%252F"; decoding "%25" first would make that "%2F" and then wrongly a slash.
    key.replace(QLatin1String("%2F"), QLatin1String("/"));
    key.replace(QLatin1String("%5C"), QLatin1String("\\"));
    key.replace(QLatin1String("%25"), QLatin1String("%"));
    return key;
}

} // namespace

// The panel is looked up at each call and not kept. The result is null for a source without a
// panel as well as for a panel that is not found, so callers have to check it.
VexaWidgetWithColorMap *VexaViewActions::colorMapPanel(Source source) const
{
    if (source == VexaColorMapEditWidget::SourceVisualization)
        return workbench().find<VexaWidgetWithColorMap>(QStringLiteral("visWidget"));
    if (source == VexaColorMapEditWidget::SourceRegression)
        return workbench().find<VexaWidgetWithColorMap>(QStringLiteral("regressionWidget"));
    return nullptr;
}

QString VexaViewActions::colorMapNameOf(Source source) const
{
    const VexaWidgetWithColorMap *panel = colorMapPanel(source);
    return panel ? panel->currentColorMapName() : QString();
}

// Falls back to the spare map when there is no panel or the panel has no current map, so callers
// can use the result without a null check.
VexaColorMap *VexaViewActions::colorMapOf(Source source) const
{
    const VexaWidgetWithColorMap *panel = colorMapPanel(source);
    VexaColorMap *map = panel ? panel->currentColorMap() : nullptr;
    return map ? map : colorMap;
}

// Both panels reload their lists, but only the source's panel is given the name. With an empty
// name the source makes no difference, as both panels then get the same argument.
void VexaViewActions::reloadColorMapPanels(Source source, const QString &name)
{
    for (Source s : {VexaColorMapEditWidget::SourceVisualization, VexaColorMapEditWidget::SourceRegression})
        if (VexaWidgetWithColorMap *panel = colorMapPanel(s))
            panel->reloadColorMaps(s == source ? name : QString());
}

void VexaViewActions::loadColorMapsFromSettings()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    std::unique_ptr<QSettings> settings = workbench().openSettings();
    settings->beginGroup(QStringLiteral("colormap"));
    const QStringList keys = settings->childKeys();
    for (const QString &key : keys) {
        // The name comes from the decoded key, not from the name inside the text. Text that gives
        // no map is skipped, and a stored map takes the place of a project map with the same name.
        const QPair<QString, VexaColorMap *> parsed = VexaColorMap::fromString(settings->value(key).toString());
        if (parsed.second)
            addColorMap(nameFromKey(key), parsed.second);
    }
    settings->endGroup();
    reloadColorMapPanels(Source(0), QString());
}

// Enters a map in the project's two parallel lists, where a name and its map share one index, so
// every change must keep both in step. A known name gets the new map in its place, an unknown one
// is appended, and a rename to an unused name only relabels the old entry. The map belongs to the
// project's list afterwards, so callers must not delete it.
void VexaViewActions::addColorMap(QString name, VexaColorMap *map, QString originalName)
{
    VexaProject *project = workbench().project();
    if (!project || !map)
        return;
    QStringList &names = project->colorMapNames;
    QList<VexaColorMap *> &maps = *project->colorMaps;
    const int index = int(names.indexOf(name));
    const bool renamed = !originalName.isEmpty() && originalName != name;
    if (index >= 0) {
        VexaColorMap *replaced = maps.at(index);
        // An edited map saved under its own name is already the object in the list; releasing it
        // as the replaced one would destroy the map just stored.
        if (replaced != map) {
            maps[index] = map;
            // Panels that still show the old object are moved to the new one before the old one is
            // released, so that they do not draw a deleted map.
            for (Source s : {VexaColorMapEditWidget::SourceVisualization, VexaColorMapEditWidget::SourceRegression})
                if (VexaWidgetWithColorMap *panel = colorMapPanel(s); panel && panel->shownColorMap() == replaced)
                    panel->setColorMap(map);
            replaced->deleteLater();
        }
        // An edited map renamed to the name of another map took that entry; its own entry under the old name
        // goes, so that no map object stands in two entries.
        const int old = renamed ? int(names.indexOf(originalName)) : -1;
        // With the names [A, B], renaming A to B has by now put A's map at index 1 and released
        // B's. Here old is 0, and taking that entry out leaves [B]. The object taken out is then
        // the one just stored, which is why it is compared before it is released.
        if (old >= 0 && old != index) {
            std::unique_ptr<QSettings> settings = workbench().openSettings();
            settings->remove(settingsKey(originalName));
            VexaColorMap *oldMap = maps.takeAt(old);
            names.removeAt(old);
            if (oldMap != map)
                oldMap->deleteLater();
        }
    } else if (!renamed) {
        names.append(name);
        maps.append(map);
    } else {
        // Without this the map would come back under its old name at the next load from the
        // settings. The new name is written later, by saveColorMapToSettings.
        std::unique_ptr<QSettings> settings = workbench().openSettings();
        settings->remove(settingsKey(originalName));
        const int old = int(names.indexOf(originalName));
        if (old >= 0)
            names[old] = name;
    }
    // The spare map now belongs to the project. A fresh one has to take its place, or the next new
    // map would edit the project's entry and the destructor would delete it.
    if (map == colorMap) {
        colorMap = new VexaColorMap(nullptr);
        colorMap->setBuiltIn(QStringLiteral("gray"));
    }
}

// Opens the edit dialog on a given map, or on the spare map for a new one when map is null. There
// is one dialog at a time: while it exists, further calls return at once. The dialog is not modal
// here, so the result arrives through its signals.
void VexaViewActions::colorMapDialog(Source source, VexaColorMap *map)
{
    if (colorMapEditDialog)
        return;
    auto *dialog = new VexaColorMapEditDialog(workbench().dialogParent());
    colorMapEditDialog = dialog;
    VexaWidgetWithColorMap *panel = colorMapPanel(source);
    if (map) {
        dialog->setName(colorMapNameOf(source));
    } else {
        // The source's panel shows the spare map while it is being edited, so that changes are
        // visible there before the map has an entry in the project.
        map = colorMap;
        if (panel)
            panel->setColorMap(map);
        dialog->setOriginalNameOverride(QStringLiteral("New"));
    }
    dialog->setColorMap(map);
    if (source == VexaColorMapEditWidget::SourceVisualization) {
        dialog->setRange(3, 254);
        if (panel)
            dialog->setCurrentIndex(panel->colorMapCurrentIndex());
    } else if (source == VexaColorMapEditWidget::SourceRegression) {
        dialog->setRange(1, 255);
        if (panel)
            dialog->setCurrentIndex(panel->colorMapCurrentIndex());
    }
    // The map is kept as text before any edit, so that a cancelled dialog can rebuild it. The name
    // "old" is a filler; colorMapDialogRejected reads only the map.
    colorMapBackup = VexaColorMap::toString(QStringLiteral("old"), map);

    VexaWidgetWithColorMap *vis = colorMapPanel(VexaColorMapEditWidget::SourceVisualization);
    VexaWidgetWithColorMap *reg = colorMapPanel(VexaColorMapEditWidget::SourceRegression);
    connect(dialog, &QObject::destroyed, this, [this] { colorMapEditDialog = nullptr; });
    // The dialog is released with deleteLater because the accepted and rejected handlers still
    // read its name and map, whether they run before or after this one.
    connect(dialog, &QDialog::finished, this, [this, dialog, source] {
        for (Source s : {VexaColorMapEditWidget::SourceVisualization, VexaColorMapEditWidget::SourceRegression})
            if (VexaWidgetWithColorMap *p = colorMapPanel(s))
                p->setColorMapEditDialogVisible(false, source);
        dialog->deleteLater();
    });
    connect(dialog, &QDialog::accepted, this, [this, source] { colorMapDialogAccepted(source); });
    connect(dialog, &QDialog::rejected, this, [this, source] { colorMapDialogRejected(source); });
    // Builds a slot that passes a stop index to the panels whose current map has the dialog's
    // name. The panels are looked up and compared when the signal arrives, so a panel switched to
    // another map meanwhile is left alone.
    auto follow = [this, dialog](void (VexaWidgetWithColorMap::*apply)(int)) {
        return [this, dialog, apply](int index) {
            for (Source s : {VexaColorMapEditWidget::SourceVisualization, VexaColorMapEditWidget::SourceRegression}) {
                VexaWidgetWithColorMap *p = colorMapPanel(s);
                if (p && p->currentColorMap() && p->currentColorMapName() == dialog->originalName(true))
                    (p->*apply)(index);
            }
        };
    };
    connect(dialog, &VexaColorMapEditDialog::colorMapIndexChanged, this,
            follow(&VexaWidgetWithColorMap::setColorMapCurrentIndex));
    connect(dialog, &VexaColorMapEditDialog::colorMapReplaceIndexChanged, this,
            follow(&VexaWidgetWithColorMap::setColorMapReplaceIndex));
    // The panels get no new map here. They draw the same object that the dialog edits, so a
    // repaint is enough.
    connect(dialog, &VexaColorMapEditDialog::colorMapChanged, this, [vis, reg] {
        for (QWidget *p : {static_cast<QWidget *>(vis), static_cast<QWidget *>(reg)})
            if (p)
                p->update();
    });
    for (VexaWidgetWithColorMap *p : {vis, reg})
        if (p)
            p->setColorMapEditDialogVisible(true, source);
    dialog->show();
}

// The order matters: the map must be in the project's list before the panels reload and select it
// by name, and saveColorMapToSettings takes name and map from the source's panel, not from the
// dialog.
void VexaViewActions::colorMapDialogAccepted(Source source)
{
    VexaColorMapEditDialog *dialog = colorMapEditDialog;
    if (!dialog)
        return;
    const QString name = dialog->name();
    addColorMap(name, dialog->colorMap(), dialog->originalName(false));
    reloadColorMapPanels(source, name);
    saveColorMapToSettings(source);
}

// Cancelling an edit rebuilds the map from the backup text and puts it in place of the edited
// object. Cancelling a new map, which has no original name, resets the spare map and returns the
// panel to the project's first map.
void VexaViewActions::colorMapDialogRejected(Source source)
{
    VexaColorMapEditDialog *dialog = colorMapEditDialog;
    VexaProject *project = workbench().project();
    if (!dialog || !project)
        return;
    const QString originalName = dialog->originalName(false);
    if (!originalName.isEmpty()) {
        VexaColorMap *restored = VexaColorMap::fromString(colorMapBackup).second;
        if (!restored)
            return;
        // The edited map is released below; the closing dialog must not keep drawing it.
        dialog->setColorMap(nullptr);
        // Called without an original name, so this is no rename: the entry found by name gets the
        // restored map and the edited object is released.
        addColorMap(originalName, restored);
        reloadColorMapPanels(source, originalName);
        return;
    }
    // Clears the abandoned stops, so that the next new map starts from gray again.
    colorMap->setBuiltIn(QStringLiteral("gray"));
    // value(0) gives an empty string for an empty list, whereas first() requires an element; hence
    // the check for the maps below.
    const QString first = project->colorMapNames.value(0);
    reloadColorMapPanels(source, first);
    if (VexaWidgetWithColorMap *panel = colorMapPanel(source))
        panel->setColorMap(project->colorMaps->isEmpty() ? nullptr : project->colorMaps->first());
}

void VexaViewActions::createColorMap(Source source)
{
    colorMapDialog(source);
}

void VexaViewActions::editColorMap(Source source)
{
    const VexaWidgetWithColorMap *panel = colorMapPanel(source);
    VexaColorMap *map = panel ? panel->currentColorMap() : nullptr;
    // Even the spare map is passed as a non-null argument, so the dialog takes the panel's name
    // and does not go the way of a new map.
    colorMapDialog(source, map ? map : colorMap);
}

void VexaViewActions::duplicateColorMap(Source source)
{
    // The stops are copied into the spare map, which the dialog then edits as a new map, so the
    // original stays untouched.
    colorMap->setStops(colorMapOf(source)->stops());
    colorMapDialog(source);
}

// Takes the source's current map out of the project and the settings, and moves both panels to the
// first remaining map. When the name is not in the list nothing is removed, but the panels still
// go to the first map.
void VexaViewActions::removeColorMap(Source source)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    const QString name = colorMapNameOf(source);
    const int index = int(project->colorMapNames.indexOf(name));
    VexaColorMap *removed = nullptr;
    if (index >= 0) {
        project->colorMapNames.removeAt(index);
        removed = project->colorMaps->takeAt(index);
    }
    // The call to first() below needs a filled list, so initColorMaps has to leave at least one
    // map. The removed map is already out of the list, so qDeleteAll does not delete it a second
    // time.
    if (project->colorMapNames.isEmpty()) {
        workbench().displayMessage(QStringLiteral("All color maps were removed, reinitializing..."));
        qDeleteAll(*project->colorMaps);
        project->colorMaps->clear();
        project->initColorMaps();
    }
    VexaColorMap *first = project->colorMaps->first();
    VexaWidgetWithColorMap *vis = colorMapPanel(VexaColorMapEditWidget::SourceVisualization);
    VexaWidgetWithColorMap *reg = colorMapPanel(VexaColorMapEditWidget::SourceRegression);
    // Both panels leave the removed map before it is released, since either of them may be showing
    // it.
    for (VexaWidgetWithColorMap *p : {vis, reg})
        if (p)
            p->setColorMap(first);
    if (removed)
        removed->deleteLater();
    for (VexaWidgetWithColorMap *p : {vis, reg})
        if (p)
            p->reloadColorMaps();
    // A key left in the settings would bring the map back at the next loadColorMapsFromSettings.
    if (index >= 0) {
        std::unique_ptr<QSettings> settings = workbench().openSettings();
        if (settings->contains(settingsKey(name)))
            settings->remove(settingsKey(name));
    }
}

void VexaViewActions::copyColorMapToClipboard(Source source)
{
    QGuiApplication::clipboard()->setText(VexaColorMap::toString(colorMapNameOf(source), colorMapOf(source)),
                                          QClipboard::Clipboard);
}

// Reads the text form that copyColorMapToClipboard writes. On failure the map is null and the
// first half of the pair is shown as the message. A pasted map whose name is already in the
// project replaces that entry.
void VexaViewActions::pasteColorMapFromClipboard(Source source)
{
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard).trimmed();
    const QPair<QString, VexaColorMap *> parsed = VexaColorMap::fromString(text);
    if (!parsed.second) {
        workbench().displayMessage(parsed.first);
        return;
    }
    addColorMap(parsed.first, parsed.second);
    reloadColorMapPanels(source, parsed.first);
}

void VexaViewActions::saveColorMapToSettings(Source source)
{
    const QString name = colorMapNameOf(source);
    if (name.isEmpty())
        return;
    std::unique_ptr<QSettings> settings = workbench().openSettings();
    settings->setValue(settingsKey(name), VexaColorMap::toString(name, colorMapOf(source)));
}

// When a panel changes to the map that the other panel shows, it takes over the other one's
// selected stop, so that both start in step.
void VexaViewActions::colorMapChanged(Source source, VexaColorMap *map)
{
    const bool vis = source == VexaColorMapEditWidget::SourceVisualization;
    if (!vis && source != VexaColorMapEditWidget::SourceRegression)
        return;
    const Source other = vis ? VexaColorMapEditWidget::SourceRegression : VexaColorMapEditWidget::SourceVisualization;
    VexaWidgetWithColorMap *panel = colorMapPanel(source);
    VexaWidgetWithColorMap *otherPanel = colorMapPanel(other);
    if (panel && otherPanel && colorMapOf(other) == map)
        panel->setColorMapCurrentIndex(otherPanel->colorMapCurrentIndex());
}

// The view is given the address of the colour table, and only while the layer drawn with that
// table is shown. The other panel and the dialog are repainted too, as they may show the same map.
void VexaViewActions::currentColorMapChanged(Source source)
{
    auto *view = workbench().find<VexaImageWidget>(QStringLiteral("imageWidget"));
    if (source == VexaColorMapEditWidget::SourceVisualization) {
        auto *vis = workbench().find<VexaVisWidget>(QStringLiteral("visWidget"));
        if (view && vis && vis->visAlg() && view->labelLayerShown == visualizationLayer)
            view->setLabelColorMap(&vis->visAlg()->colorTable);
        if (QWidget *reg = colorMapPanel(VexaColorMapEditWidget::SourceRegression))
            reg->update();
    } else if (source == VexaColorMapEditWidget::SourceRegression) {
        VexaProject *project = workbench().project();
        if (view && project && view->labelLayerShown == regressionLayer)
            view->setLabelColorMap(&project->regColorTable);
        if (QWidget *vis = colorMapPanel(VexaColorMapEditWidget::SourceVisualization))
            vis->update();
    } else {
        return;
    }
    if (colorMapEditDialog)
        colorMapEditDialog->update();
}

// The source's own panel is left out, as it already has the index. If both panels show "gray", a
// stop chosen in one is set in the other, and in the dialog when it edits "gray" too.
void VexaViewActions::followColorMapStop(Source source, int index, void (VexaWidgetWithColorMap::*panelSetter)(int),
                                         void (VexaColorMapEditDialog::*dialogSetter)(int))
{
    const QString name = colorMapNameOf(source);
    for (Source s : {VexaColorMapEditWidget::SourceVisualization, VexaColorMapEditWidget::SourceRegression}) {
        VexaWidgetWithColorMap *panel = colorMapPanel(s);
        if (s != source && panel && panel->currentColorMap() && panel->currentColorMapName() == name)
            (panel->*panelSetter)(index);
    }
    // QPointer has no operator for member pointers, so the plain pointer is taken for the call.
    if (colorMapEditDialog && colorMapEditDialog->originalName(true) == name)
        (colorMapEditDialog.data()->*dialogSetter)(index);
}

void VexaViewActions::currentColorMapIndexChanged(Source source, int index)
{
    followColorMapStop(source, index, &VexaWidgetWithColorMap::setColorMapCurrentIndex,
                       &VexaColorMapEditDialog::setCurrentIndex);
}

void VexaViewActions::currentColorMapReplaceIndexChanged(Source source, int index)
{
    followColorMapStop(source, index, &VexaWidgetWithColorMap::setColorMapReplaceIndex,
                       &VexaColorMapEditDialog::setReplaceIndex);
}

void VexaViewActions::updateColorTables()
{
    for (Source s : {VexaColorMapEditWidget::SourceVisualization, VexaColorMapEditWidget::SourceRegression})
        if (VexaWidgetWithColorMap *panel = colorMapPanel(s))
            panel->updateColorTable();
}
