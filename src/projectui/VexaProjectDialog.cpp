/*
 * Lets the user pick a file format, a live camera or a recent project path, and turns the pick
 * into ids or a path. The two trees hold the choices, while fillLists rebuilds the quick-start
 * lists from the ini file and ties their entries to tree items by name. selectedItem resolves a
 * pick to a tree item, whose name the tables below translate. The quick-start lists exclude one
 * another through their current-item handlers, except that a camera goes together with kVantelor.
 * The constructor has to stamp full names on the camera tree before the first fill, because
 * cameras are found by them.
 */
#include "projectui/VexaProjectDialog.h"

#include "projectui/VexaImprovedTreeWidget.h"
#include "projectui/VexaProjectItemDelegate.h"
#include "ui_VexaProjectDialog.h"
#include "workbench/VexaPromptService.h"

#include <QApplication>
#include <QMenu>
#include <QSettings>
#include <QTreeWidgetItemIterator>

#include <iterator>

namespace {

// Ids must run from 1 without gaps, since formatDisplayText and formatInternalName use id - 1 as
// the array index. Id 6, for example, reads index 5, "TiffStack".
struct FormatRow {
    int id;
    const char *internalName; // the "projectType" setting
    const char *displayText;  // the text of the tree and quick-start entries
};

// Id order; ids 2, 3, 9, 15 and 17 have no tree entry but still translate.
constexpr FormatRow kFormats[] = {
    {1, "SpecIm", "Specim FX"},
    {2, "Hyspex", "Hyspex"},
    {3, "IMEC", "IMEC"},
    {4, "Cubert", "Cubert UH185"},
    {5, "Matlab", "Matlab"},
    {6, "TiffStack", "Tiff stack"},
    {7, "SpecImIQ", "Specim IQ"},
    {8, "Senop", "Senop"},
    {9, "CubertENVI", "Cubert ENVI"},
    {10, "Headwall", "Headwall"},
    {11, "CubertTIFF", "Cubert Tiff"},
    {12, "Spectrocam", "Spectrocam"},
    {13, "Corning", "Corning"},
    {14, "ENVI", "ENVI"},
    {15, "Silios", "Silios"},
    {16, "Inno-spec", "Inno-spec"},
    {17, "Resonon", "Resonon"},
    {18, "Unispectral", "Unispectral"},
    {19, "Vantelor", "Vantelor"},
    {20, "CubertCU3", "Cubert"},
    {21, "SiliosENVI", "Silios ENVI"},
    {22, "Agrowing", "Agrowing"},
};

// Several names may share one id, so an id cannot be turned back into a single full name. Id 0 is
// a real camera, which is why a failed lookup gives -1.
struct CameraRow {
    const char *fullName;
    int typeId;
};

// Keyed by full name; a group translates to its first variant, "Headwall" to none. No camera has id 16.
constexpr CameraRow kCameras[] = {
    {"File Reader (Line Scan)", 14},
    {"File Reader (Snapshot)", 15},
    {"Avaldata", 17},
    {"Cubert", 0},
    {"HAIP BlackIndustry", 12},
    {"Headwall MV.X", 8},
    {"Headwall MV.C VNIR", 9},
    {"Headwall MV.C NIR", 10},
    {"Headwall MV.C NIR via eBUS", 10},
    {"Headwall MV.C NIR via Photonfocus", 20},
    {"Headwall HyperspecIII", 11},
    {"Imec Mosaic", 1},
    {"Imec Snapscan", 2},
    {"Inno-spec RedEye", 3},
    {"Inno-spec RedEye via eBUS", 3},
    {"Inno-spec RedEye via Photonfocus", 21},
    {"Resonon", 4},
    {"Resonon via Resonon", 4},
    {"Resonon via Vimba", 18},
    {"Resonon via Pylon", 19},
    {"Specim FX", 5},
    {"Specim FX via SpecSensor", 5},
    {"Specim FX via eBUS", 6},
    {"Silios", 13},
    {"Unispectral", 7},
};

// This and kVantelor serve as internal name and as display text alike, because their rows in
// kFormats have the same string in both columns.
const QString kEnvi = QStringLiteral("ENVI");
const QString kVantelor = QStringLiteral("Vantelor");
const QString kScansKey = QStringLiteral("quickStart/scans");
const QString kAcquisitionKey = QStringLiteral("quickStart/acquisition");

// The recursive flag is needed because formats may sit below group items; without it findItems
// looks at the top level alone.
constexpr Qt::MatchFlags kExact = Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive;

bool hasSelection(const QAbstractItemView *view)
{
    return view->selectionModel() && view->selectionModel()->hasSelection();
}

// Clearing the current item can emit currentItemChanged with a null item. The handlers return at
// once on null, so lists that clear each other do not loop.
void loseCurrent(QTreeWidget *list)
{
    list->setCurrentItem(nullptr);
    list->clearSelection();
}

// The item must not be null and must belong to the list. It is selected explicitly so that an item
// which was already current is selected again after the clear.
void makeCurrent(QTreeWidget *list, QTreeWidgetItem *item)
{
    list->clearSelection();
    list->setCurrentItem(item);
    item->setSelected(true);
}

// Compares column 0 exactly and returns the first hit, or null. fillLists relies on the null
// result to keep duplicates out of the quick-start lists.
QTreeWidgetItem *entryWithText(const QTreeWidget *list, const QString &text)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == text)
            return list->topLevelItem(i);
    return nullptr;
}

void setInEveryColumn(QTreeWidgetItem *item, int role, const QVariant &value)
{
    for (int c = 0; c < item->columnCount(); ++c)
        item->setData(c, role, value);
}

// The entry has no parent yet, so the caller must add it to a list, which then owns it. Without
// the drop flag a dragged row cannot land on another row and become its child, where
// saveFavorites, which walks top-level rows, would miss it.
QTreeWidgetItem *newEntry(const QString &text)
{
    auto *entry = new QTreeWidgetItem(QStringList{text});
    entry->setFlags(entry->flags() & ~Qt::ItemIsDropEnabled);
    entry->setData(0, KindRole, 1);
    return entry;
}

} // namespace

// An empty or unknown name falls back to ENVI, so the result is always usable as a tree text.
// "TiffStack" gives "Tiff stack".
QString projectTypeDisplayName(const QString &internalName)
{
    for (const FormatRow &row : kFormats)
        if (!internalName.isEmpty() && internalName == QLatin1String(row.internalName))
            return QString::fromLatin1(row.displayText);
    return kEnvi;
}

// Matches the exact display text, not the internal name: "Tiff stack" gives 6, while "TiffStack"
// gives 0. Since ids start at 1, 0 can stand for no format.
int VexaProjectDialog::formatIdOfDisplayText(const QString &text)
{
    for (const FormatRow &row : kFormats)
        if (text == QLatin1String(row.displayText))
            return row.id;
    return 0;
}

// Relies on the gapless id order of kFormats. With 22 rows, ids 1 to 22 map to indexes 0 to 21,
// and 0 or 23 gives a null string.
QString VexaProjectDialog::formatDisplayText(int formatId)
{
    if (formatId < 1 || formatId > int(std::size(kFormats)))
        return QString();
    return QString::fromLatin1(kFormats[formatId - 1].displayText);
}

// The result is the form kept in the "projectType" setting; projectTypeDisplayName turns it back
// into the tree text. Bounds are the same as in formatDisplayText.
QString VexaProjectDialog::formatInternalName(int formatId)
{
    if (formatId < 1 || formatId > int(std::size(kFormats)))
        return QString();
    return QString::fromLatin1(kFormats[formatId - 1].internalName);
}

// Needs the full name as stored in FullNameRole, not the shorter text a tree item may show. Test
// the result against -1, because 0 is a valid type.
int VexaProjectDialog::acquisitionTypeOfFullName(const QString &fullName)
{
    for (const CameraRow &row : kCameras)
        if (fullName == QLatin1String(row.fullName))
            return row.typeId;
    return -1;
}

VexaProjectDialog::VexaProjectDialog(VexaPromptService &prompts, QWidget *parent)
    : QDialog(parent), ui(new Ui::VexaProjectDialog), m_delegate(std::make_unique<VexaProjectItemDelegate>()),
      m_prompts(prompts)
{
    ui->setupUi(this);
    m_menu = new QMenu(this);

    for (VexaImprovedTreeWidget *tree : {ui->listRecent, ui->treeScanProjects, ui->treeAcquisition})
        tree->rowsShown = tree->minRows;
    // Views do not take ownership of a delegate, so m_delegate keeps the one shared instance alive
    // for all four.
    for (VexaImprovedTreeWidget *view :
         {ui->listQuickScans, ui->listQuickAcquisition, ui->treeScanProjects, ui->treeAcquisition})
        view->setItemDelegate(m_delegate.get());

    // Searches the top level alone and insists on exactly one match, so a missing or ambiguous
    // name leaves the tree as it is.
    const auto topLevel = [](QTreeWidget *tree, const QString &text) -> QTreeWidgetItem * {
        const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        return found.size() == 1 ? found.first() : nullptr;
    };
    for (const QString &group : {QStringLiteral("Generic"), QStringLiteral("Vendor-specific")})
        if (QTreeWidgetItem *item = topLevel(ui->treeScanProjects, group))
            item->setExpanded(true);
    // Hiding keeps the item in the tree, so cameraTreeItem can still find it by name, for instance
    // for a stored setting.
    if (QTreeWidgetItem *item = topLevel(ui->treeAcquisition, QStringLiteral("Imec Snapscan")))
        item->setHidden(true);

    // Builds each full name from the leaf upwards, adding a parent's text unless the name already
    // begins with it. A leaf "C" under "B" under "A" becomes "B C" and then "A B C", while a leaf
    // "A C" directly under "A" stays unchanged. fillLists and setAcquisitionType search by this
    // role, so the loop has to run before them.
    for (QTreeWidgetItemIterator it(ui->treeAcquisition); *it; ++it) {
        QString name = (*it)->text(0);
        for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
            if (!name.startsWith(up->text(0)))
                name = up->text(0) + QLatin1Char(' ') + name;
        (*it)->setData(0, FullNameRole, name);
    }

    for (VexaImprovedTreeWidget *tree : {ui->treeScanProjects, ui->treeAcquisition}) {
        tree->resizeColumnsToContents();
        connect(tree, &QTreeWidget::expanded, tree, &VexaImprovedTreeWidget::resizeColumnsToContents);
        connect(tree, &QTreeWidget::collapsed, tree, &VexaImprovedTreeWidget::resizeColumnsToContents);
    }
    // The view is captured because the signal carries just a position, and showContextMenu needs
    // to know which view it belongs to.
    for (VexaImprovedTreeWidget *view :
         {ui->listQuickScans, ui->listQuickAcquisition, ui->listRecent, ui->treeScanProjects, ui->treeAcquisition})
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint &pos) { showContextMenu(view, pos); });
    // A drop changes the row order, and saveFavorites stores the names in that order.
    connect(ui->listQuickScans, &VexaImprovedTreeWidget::itemDropped, this, &VexaProjectDialog::saveFavorites);
    connect(ui->listQuickAcquisition, &VexaImprovedTreeWidget::itemDropped, this, &VexaProjectDialog::saveFavorites);

    // The lists must be filled before the stored choice is applied, since both setters also look
    // for a matching quick-start entry to select.
    fillLists();
    {
        auto s = settings();
        // The format goes first: making it current in the quick-start list clears the camera list.
        // Set the other way round, the stored camera could lose its selection again.
        setProjectType(s->value(QStringLiteral("projectType"), kEnvi).toString());
        setAcquisitionType(s->value(QStringLiteral("acqType"), QStringLiteral("Unknown")).toString());
    }
    // finished is emitted on accept and on reject, so the order of the favorites is kept even if
    // the dialog is cancelled.
    connect(this, &QDialog::finished, this, &VexaProjectDialog::saveFavorites);
}

VexaProjectDialog::~VexaProjectDialog()
{
    delete ui;
}

// Each call opens the file named by the application's "iniPath" property, which must be set before
// the dialog is built. Pending writes are flushed when the returned object is destroyed, hence the
// short scopes around its use.
std::unique_ptr<QSettings> VexaProjectDialog::settings() const
{
    return std::make_unique<QSettings>(qApp->property("iniPath").toString(), QSettings::IniFormat);
}

bool VexaProjectDialog::onQuickStart() const
{
    return ui->tabProjects->currentWidget() == ui->tabQuickStart;
}

// Compares the stored full name because the visible text of a variant need not be unique among
// groups. The result may be a group item, so callers that need a real camera check childCount.
QTreeWidgetItem *VexaProjectDialog::cameraTreeItem(const QString &fullName) const
{
    for (QTreeWidgetItemIterator it(ui->treeAcquisition); *it; ++it)
        if ((*it)->data(0, FullNameRole).toString() == fullName)
            return *it;
    return nullptr;
}

QTreeWidgetItem *VexaProjectDialog::formatTreeItem(const QString &text) const
{
    const QList<QTreeWidgetItem *> found = ui->treeScanProjects->findItems(text, kExact);
    return found.isEmpty() ? nullptr : found.first();
}

void VexaProjectDialog::setButtonsOkOnly()
{
    ui->buttonBox->setStandardButtons(QDialogButtonBox::Ok);
}

// Expects the internal name. If the resulting text has no tree item, the current choice stays
// untouched; a missing quick-start entry merely skips the second step.
void VexaProjectDialog::setProjectType(QString name)
{
    if (name.isEmpty())
        name = kEnvi;
    const QString text = projectTypeDisplayName(name);
    QTreeWidgetItem *item = formatTreeItem(text);
    if (!item)
        return;
    ui->treeScanProjects->setCurrentItem(item);
    ui->treeScanProjects->resizeColumnsToContents();
    if (QTreeWidgetItem *entry = entryWithText(ui->listQuickScans, text))
        makeCurrent(ui->listQuickScans, entry);
}

// Expects the full name; one that no tree item carries changes nothing. If a quick-start entry
// exists, making it current also moves the format list to kVantelor through the signal handler.
void VexaProjectDialog::setAcquisitionType(QString fullName)
{
    QTreeWidgetItem *item = cameraTreeItem(fullName);
    if (!item)
        return;
    ui->treeAcquisition->setCurrentItem(item);
    ui->treeAcquisition->resizeColumnsToContents();
    if (QTreeWidgetItem *entry = entryWithText(ui->listQuickAcquisition, fullName))
        makeCurrent(ui->listQuickAcquisition, entry);
}

void VexaProjectDialog::setDataDirectory(const QString &path)
{
    ui->edDataDir->setText(path);
}

// The device index travels as the item's user data, so selectedDeviceId can return it
// independently of the row.
void VexaProjectDialog::insertDevice(const QString &text, int deviceIndex)
{
    ui->comboDevice->addItem(text, deviceIndex);
}

void VexaProjectDialog::setDeviceIndex(int index)
{
    ui->comboDevice->setCurrentIndex(index);
}

// Returns an item of one of the two trees, even when the pick was made in a quick-start list, so
// callers can read its full name and child count. A null view means whatever is selected on the
// current page; a given view restricts the answer to that view, and one that is not on the page
// yields null.
QTreeWidgetItem *VexaProjectDialog::selectedItem(QAbstractItemView *view) const
{
    QWidget *page = ui->tabProjects->currentWidget();
    if (page == ui->tabQuickStart) {
        // Cameras are tested before formats because choosing a camera also selects kVantelor in
        // the format list. In the other order the camera would never be reported without naming
        // its view.
        if ((!view || view == ui->listQuickAcquisition) && hasSelection(ui->listQuickAcquisition)) {
            QTreeWidgetItem *entry = ui->listQuickAcquisition->currentItem();
            return entry ? cameraTreeItem(entry->data(0, FullNameRole).toString()) : nullptr;
        }
        if (view && view != ui->listQuickAcquisition && view != ui->listQuickScans)
            return nullptr;
        if ((!view || view == ui->listQuickScans) && hasSelection(ui->listQuickScans)) {
            QTreeWidgetItem *entry = ui->listQuickScans->currentItem();
            return entry ? formatTreeItem(entry->text(0)) : nullptr;
        }
        return nullptr;
    }
    if (page == ui->tabScansInFiles) {
        if ((!view || view == ui->treeScanProjects) && hasSelection(ui->treeScanProjects))
            return ui->treeScanProjects->currentItem();
        return nullptr;
    }
    if (page == ui->tabAcquisition && (!view || view == ui->treeAcquisition) && hasSelection(ui->treeAcquisition))
        return ui->treeAcquisition->currentItem();
    return nullptr;
}

// On the acquisition page this is true even with nothing selected, so callers still have to check
// selectedItem for null.
bool VexaProjectDialog::isAcquisitionSelected() const
{
    QWidget *page = ui->tabProjects->currentWidget();
    return page == ui->tabAcquisition || (page == ui->tabQuickStart && hasSelection(ui->listQuickAcquisition));
}

int VexaProjectDialog::projectType() const
{
    const QTreeWidgetItem *item = selectedItem();
    return item ? formatIdOfDisplayText(item->text(0)) : 0;
}

// Items of the format tree get no full name here, so their empty string finds no row and gives -1,
// the same as no selection.
int VexaProjectDialog::acquisitionType() const
{
    const QTreeWidgetItem *item = selectedItem();
    return item ? acquisitionTypeOfFullName(item->data(0, FullNameRole).toString()) : -1;
}

QString VexaProjectDialog::recentProjectPath() const
{
    if (!onQuickStart() || !hasSelection(ui->listRecent) || !ui->listRecent->currentItem())
        return QString();
    return ui->listRecent->currentItem()->text(0);
}

QString VexaProjectDialog::dataDirectory() const
{
    return ui->edDataDir->text();
}

// Takes the part before the first colon: "abc: 1:2" gives "abc". Text without a colon, including
// that of an empty combo box, gives "unknown".
QString VexaProjectDialog::selectedBackend() const
{
    const QString text = ui->comboDevice->currentText();
    const int colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 ? QStringLiteral("unknown") : text.left(colon);
}

QString VexaProjectDialog::selectedDevice() const
{
    return ui->comboDevice->currentText();
}

// With no device in the combo box the data is invalid and converts to 0, which looks the same as a
// device inserted with index 0.
int VexaProjectDialog::selectedDeviceId() const
{
    return ui->comboDevice->currentData().toInt();
}

// Clearing a list deletes its entries, so the selection is remembered by name instead of by
// pointer and looked up again after the refill. A remembered name that is no longer listed leaves
// that list without a selection.
void VexaProjectDialog::fillLists()
{
    QTreeWidget *scans = ui->listQuickScans;
    QTreeWidget *cameras = ui->listQuickAcquisition;
    QTreeWidget *recent = ui->listRecent;
    const auto remembered = [](QTreeWidget *list, bool fullName) {
        QTreeWidgetItem *entry = hasSelection(list) ? list->currentItem() : nullptr;
        if (!entry)
            return QString();
        return fullName ? entry->data(0, FullNameRole).toString() : entry->text(0);
    };
    const QString currentScan = remembered(scans, false);
    const QString currentCamera = remembered(cameras, true);
    const QString currentRecent = remembered(recent, false);

    scans->clear();
    cameras->clear();
    recent->clear();
    // Stays true until a stored favorite is placed; showContextMenu reads it to decide whether the
    // clear action is enabled.
    scans->setProperty("noFavorites", true);
    cameras->setProperty("noFavorites", true);

    auto s = settings();
    const QStringList scanFavorites = s->value(kScansKey).toStringList();
    QStringList candidates = scanFavorites;
    // Stored favorites come first in their saved order, then the built-in formats, then the last
    // used one. The check below drops repeats and names without a tree item.
    candidates << kVantelor << kEnvi << projectTypeDisplayName(s->value(QStringLiteral("projectType")).toString());
    for (const QString &candidate : candidates) {
        QTreeWidgetItem *treeItem = formatTreeItem(candidate);
        if (!treeItem || entryWithText(scans, candidate))
            continue;
        const bool stored = scanFavorites.contains(candidate);
        const bool builtIn = candidate == kEnvi || candidate == kVantelor;
        QTreeWidgetItem *entry = newEntry(candidate);
        entry->setData(0, FavoriteRole, stored || builtIn);
        setInEveryColumn(treeItem, KindRole, 2);
        setInEveryColumn(treeItem, FavoriteRole, stored || builtIn);
        // Each built-in format that is not stored goes to the very top, so ENVI, handled second,
        // ends above kVantelor. With "Matlab" stored and "TiffStack" last used, the list reads
        // ENVI, kVantelor, "Matlab", "Tiff stack".
        if (builtIn && !stored)
            scans->insertTopLevelItem(0, entry);
        else
            scans->addTopLevelItem(entry);
        if (stored)
            scans->setProperty("noFavorites", false);
    }

    const QStringList cameraFavorites = s->value(kAcquisitionKey).toStringList();
    candidates = cameraFavorites;
    // The last used camera is offered even if it is no favorite; its entry then carries a false
    // FavoriteRole. Group items are skipped below because they have children.
    candidates << s->value(QStringLiteral("acqType")).toString();
    for (const QString &candidate : candidates) {
        QTreeWidgetItem *treeItem = cameraTreeItem(candidate);
        if (!treeItem || entryWithText(cameras, candidate) || treeItem->childCount() > 0)
            continue;
        const QString fullName = treeItem->data(0, FullNameRole).toString();
        const bool stored = cameraFavorites.contains(fullName);
        QTreeWidgetItem *entry = newEntry(candidate);
        entry->setData(0, FavoriteRole, stored);
        entry->setData(0, ShowFullNameRole, true);
        entry->setData(0, FullNameRole, fullName);
        setInEveryColumn(treeItem, KindRole, 2);
        setInEveryColumn(treeItem, FavoriteRole, stored);
        cameras->addTopLevelItem(entry);
        if (cameraFavorites.contains(candidate))
            cameras->setProperty("noFavorites", false);
    }

    for (const QString &path : s->value(QStringLiteral("recentProjects")).toStringList())
        if (!path.isEmpty())
            recent->addTopLevelItem(new QTreeWidgetItem(QStringList{path}));

    const auto restore = [](QTreeWidget *list, const QString &text) {
        if (text.isEmpty())
            return;
        if (QTreeWidgetItem *entry = entryWithText(list, text))
            makeCurrent(list, entry);
    };
    // The order matters: restoring a format clears the camera and recent lists, so the camera has
    // to follow it. Restoring a recent path clears the other two, but one is remembered only if it
    // was the selected entry.
    restore(scans, currentScan);
    restore(cameras, currentCamera);
    restore(recent, currentRecent);
}

void VexaProjectDialog::on_btDir_clicked()
{
    const QString dir = m_prompts.getExistingDirectory(QStringLiteral("Data directory"), ui->edDataDir->text(),
                                                       QFileDialog::ShowDirsOnly);
    // An empty result means no directory was chosen, and the old text is kept.
    if (!dir.isEmpty())
        ui->edDataDir->setText(dir);
}

void VexaProjectDialog::on_treeScanProjects_itemDoubleClicked(QTreeWidgetItem *item, int)
{
    // A double click on a group just expands or collapses it; a leaf closes the dialog as
    // accepted.
    if (item && item->childCount() == 0)
        accept();
}

void VexaProjectDialog::on_treeAcquisition_itemDoubleClicked(QTreeWidgetItem *item, int)
{
    if (item && item->childCount() == 0)
        accept();
}

void VexaProjectDialog::on_listQuickScans_itemDoubleClicked(QTreeWidgetItem *, int)
{
    accept();
}

void VexaProjectDialog::on_listQuickAcquisition_itemDoubleClicked(QTreeWidgetItem *, int)
{
    accept();
}

void VexaProjectDialog::on_listRecent_itemDoubleClicked(QTreeWidgetItem *, int)
{
    accept();
}

void VexaProjectDialog::on_listQuickScans_currentItemChanged(QTreeWidgetItem *item)
{
    // loseCurrent on this list also arrives here with null. Returning keeps the other lists' new
    // choice from being cleared in turn.
    if (!item)
        return;
    loseCurrent(ui->listQuickAcquisition);
    loseCurrent(ui->listRecent);
}

void VexaProjectDialog::on_listQuickScans_itemPressed(QTreeWidgetItem *item, int)
{
    // Pressing "Vantelor" while a camera is chosen means the format on its own, which the current-item signal
    // does not tell when "Vantelor" is already current.
    if (item && item->text(0) == kVantelor && hasSelection(ui->listQuickAcquisition)) {
        loseCurrent(ui->listQuickAcquisition);
        loseCurrent(ui->listRecent);
    }
}

void VexaProjectDialog::on_listQuickAcquisition_currentItemChanged(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Every live-camera project has the own format.
    QTreeWidgetItem *current = ui->listQuickScans->currentItem();
    if (!current || current->text(0) != kVantelor) {
        if (QTreeWidgetItem *vantelor = entryWithText(ui->listQuickScans, kVantelor)) {
            // Without the blocker the change to kVantelor would run
            // on_listQuickScans_currentItemChanged, which clears the camera that was just chosen.
            const QSignalBlocker blocker(ui->listQuickScans);
            makeCurrent(ui->listQuickScans, vantelor);
        }
    }
    loseCurrent(ui->listRecent);
}

// A recent project stands alone, so both the format and the camera lose their selection.
void VexaProjectDialog::on_listRecent_currentItemChanged(QTreeWidgetItem *item)
{
    if (!item)
        return;
    loseCurrent(ui->listQuickScans);
    loseCurrent(ui->listQuickAcquisition);
}

void VexaProjectDialog::showContextMenu(QAbstractItemView *source, const QPoint &pos)
{
    const bool formats = source == ui->treeScanProjects || source == ui->listQuickScans;
    const bool cameras = source == ui->treeAcquisition || source == ui->listQuickAcquisition;
    QString name;
    // The recent list needs no selected row, since its one action concerns the whole list. For the
    // other views a missing selection or a group item means no menu.
    if (source != ui->listRecent) {
        QTreeWidgetItem *item = selectedItem(source);
        if (!hasSelection(source) || !item || item->childCount() > 0)
            return;
        // Cameras are stored by full name and formats by display text. The fallback works because
        // format items have no full name, and the result matches the strings in the favorites
        // settings.
        name = item->data(0, FullNameRole).toString();
        if (name.isEmpty())
            name = item->text(0);
    }
    // The actions from the form belong to the dialog and survive this call; the separator is owned
    // by the menu and deleted.
    m_menu->clear();
    {
        // setChecked would otherwise emit toggled and make on_actionFavorite_toggled rewrite the
        // settings just by opening the menu.
        const QSignalBlocker blocker(ui->actionFavorite);
        auto s = settings();
        if (formats) {
            // The two built-in formats are listed whether stored or not, so their mark is shown as
            // checked and cannot be changed.
            if (name == kEnvi || name == kVantelor) {
                ui->actionFavorite->setChecked(true);
                ui->actionFavorite->setEnabled(false);
            } else {
                ui->actionFavorite->setChecked(s->value(kScansKey).toStringList().contains(name));
                ui->actionFavorite->setEnabled(true);
            }
            ui->actionClearFavorites->setEnabled(!ui->listQuickScans->property("noFavorites").toBool());
            // Tells on_actionClearFavorites_triggered which list to empty, as the one action
            // serves both.
            ui->actionClearFavorites->setProperty("clear", QStringLiteral("scans"));
        } else if (cameras) {
            ui->actionFavorite->setChecked(s->value(kAcquisitionKey).toStringList().contains(name));
            ui->actionFavorite->setEnabled(true);
            ui->actionClearFavorites->setEnabled(!ui->listQuickAcquisition->property("noFavorites").toBool());
            ui->actionClearFavorites->setProperty("clear", QStringLiteral("acquisition"));
        }
        if (formats || cameras) {
            m_menu->addAction(ui->actionFavorite);
            m_menu->addSeparator();
            m_menu->addAction(ui->actionClearFavorites);
        } else {
            ui->actionClearRecentProjects->setEnabled(ui->listRecent->topLevelItemCount() > 0);
            m_menu->addAction(ui->actionClearRecentProjects);
        }
    }
    // popup returns before the user chooses, so the actions must be fully prepared by now. The
    // position is relative to the viewport, not to the view's frame.
    m_menu->popup(source->viewport()->mapToGlobal(pos));
}

// Acts on the page's current selection, where a camera takes precedence over a format. The
// settings are written before fillLists runs, because that reads the favorites back from them.
void VexaProjectDialog::on_actionFavorite_toggled(bool checked)
{
    const bool camera = isAcquisitionSelected();
    QTreeWidgetItem *item = selectedItem();
    if (!item)
        return;
    const QString name = camera ? item->data(0, FullNameRole).toString() : item->text(0);
    const QString key = camera ? kAcquisitionKey : kScansKey;
    {
        auto s = settings();
        QStringList favorites = s->value(key).toStringList();
        if (checked) {
            favorites.append(name);
        } else {
            favorites.removeAll(name);
            // fillLists marks just the tree items it places in a quick-start list, so the mark of
            // a removed name has to be taken away here.
            if (QTreeWidgetItem *treeItem = camera ? cameraTreeItem(name) : formatTreeItem(name))
                setInEveryColumn(treeItem, FavoriteRole, false);
        }
        s->setValue(key, favorites);
    }
    fillLists();
}

void VexaProjectDialog::on_actionClearFavorites_triggered()
{
    const QString which = ui->actionClearFavorites->property("clear").toString();
    const bool camera = which == QLatin1String("acquisition");
    if (!camera && which != QLatin1String("scans"))
        return;
    const QString key = camera ? kAcquisitionKey : kScansKey;
    QStringList names;
    {
        auto s = settings();
        // The names are read before the setting is emptied; they are needed afterwards to unmark
        // tree items that fillLists no longer visits.
        names = s->value(key).toStringList();
        s->setValue(key, QStringList());
    }
    fillLists();
    if (!camera)
        names << kVantelor << kEnvi;
    for (const QString &name : names)
        if (QTreeWidgetItem *treeItem = camera ? cameraTreeItem(name) : formatTreeItem(name))
            setInEveryColumn(treeItem, FavoriteRole, false);
}

void VexaProjectDialog::on_actionClearRecentProjects_triggered()
{
    // The temporary settings object is destroyed at the end of this statement, so the write is
    // complete before fillLists reads the empty list.
    settings()->setValue(QStringLiteral("recentProjects"), QStringList());
    fillLists();
}

// Stores the visible order, but keeps just names that are already favorites or built in. With
// "Matlab" stored and "Tiff stack" shown as last used, "Tiff stack" is left out, so merely using a
// format does not make it a favorite. Stored names that have no row are dropped.
void VexaProjectDialog::saveFavorites()
{
    auto s = settings();
    QStringList allowed = s->value(kScansKey).toStringList();
    allowed << kVantelor << kEnvi;
    QStringList kept;
    for (int i = 0; i < ui->listQuickScans->topLevelItemCount(); ++i) {
        const QString text = ui->listQuickScans->topLevelItem(i)->text(0);
        if (allowed.contains(text))
            kept << text;
    }
    s->setValue(kScansKey, kept);

    // Cameras have no built-in entries, so the stored list alone decides what is kept.
    allowed = s->value(kAcquisitionKey).toStringList();
    kept.clear();
    for (int i = 0; i < ui->listQuickAcquisition->topLevelItemCount(); ++i) {
        const QString name = ui->listQuickAcquisition->topLevelItem(i)->data(0, FullNameRole).toString();
        if (allowed.contains(name))
            kept << name;
    }
    s->setValue(kAcquisitionKey, kept);
}
