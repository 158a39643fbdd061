// The new-project dialog: its two registries row by row against the trees the form holds, the quick-start lists
// built from the settings, preselection, the selection the caller reads back, and favourites.

#include "projectui/VexaImprovedTreeWidget.h"
#include "projectui/VexaProjectDialog.h"
#include "projectui/VexaProjectItemDelegate.h"
#include "vexa_paths.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidgetItemIterator>
#include <QtTest>

namespace {

// Drives the new-project dialog through its child widgets, found by object name, and checks what
// its getters return and what it stores. Each test starts from an empty INI file; those that need
// stored values write and sync them before building the dialog, which takes its lists and
// preselection from them. Changes made by the dialog are read back through the test's own settings
// object after another sync. The helpers in front turn tree contents into plain strings, so that
// failures show readable values.
template <class T> T *child(QObject &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}

// Takes column 0 of the top-level rows in display order, so a comparison checks order and
// duplicates as well as content. Child rows are not visited, which suits the flat quick-start and
// recent lists.
QStringList entries(QTreeWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(0);
    return texts;
}

// Searches column 0 at every depth and returns null when nothing matches. The exact match matters:
// "Cubert" must not find "Cubert UH185". With repeated texts the first hit wins, so the camera
// tree, where "via eBUS" occurs under several parents, is searched by full name instead.
QTreeWidgetItem *byText(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Climbs from the item to its root and prepends each text, giving for example "Generic/ENVI". A
// null item skips the loop and gives an empty string.
QString path(const QTreeWidgetItem *item)
{
    QStringList parts;
    for (; item; item = item->parent())
        parts.prepend(item->text(0));
    return parts.join(QLatin1Char('/'));
}

} // namespace

class TstProjectDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void formatRegistry_data();
    void formatRegistry();
    void cameraRegistry();
    void firstStart();
    void preselectFormat_data();
    void preselectFormat();
    void lastCameraOnQuickStart();
    void treePages();
    void quickStartCoupling();
    void favorites();
    void droppedOrderIsStored();
    void devices();
    void screenshots();

private:
    // Valid once init() has run, since the pointer is empty before that.
    QSettings &settings() { return *m_settings; }
    // Declared before the settings object: members are destroyed in reverse order, so the settings
    // are closed before their directory is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QSettings> m_settings;
    VexaScriptedPrompts m_prompts;
};

// Qt Test calls this before each test function and again for each data row, so no stored favourite
// or last used format carries over. The path is published as an application property because the
// dialog's constructor is given just the prompts, not a settings file.
void TstProjectDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    const QString ini = m_dir->filePath(QStringLiteral("vexa.ini"));
    qApp->setProperty("iniPath", ini);
    m_settings = std::make_unique<QSettings>(ini, QSettings::IniFormat);
}

// One row per format id, tagged with the id. Internal and display names are separate name spaces
// that overlap: "Cubert" is the internal name of 4 but the display text of 20, so a lookup must
// know which kind of name it holds. A new format needs a row here.
void TstProjectDialog::formatRegistry_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("internal");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("group"); // empty: not offered
    const struct {
        int id;
        const char *internal, *display, *group;
    } rows[] = {
        {1, "SpecIm", "Specim FX", "Vendor-specific"},
        {2, "Hyspex", "Hyspex", ""},
        {3, "IMEC", "IMEC", ""},
        {4, "Cubert", "Cubert UH185", "Legacy formats"},
        {5, "Matlab", "Matlab", "Generic"},
        {6, "TiffStack", "Tiff stack", "Vendor-specific"},
        {7, "SpecImIQ", "Specim IQ", "Legacy formats"},
        {8, "Senop", "Senop", "Vendor-specific"},
        {9, "CubertENVI", "Cubert ENVI", ""},
        {10, "Headwall", "Headwall", "Vendor-specific"},
        {11, "CubertTIFF", "Cubert Tiff", "Legacy formats"},
        {12, "Spectrocam", "Spectrocam", "Vendor-specific"},
        {13, "Corning", "Corning", "Vendor-specific"},
        {14, "ENVI", "ENVI", "Generic"},
        {15, "Silios", "Silios", ""},
        {16, "Inno-spec", "Inno-spec", "Vendor-specific"},
        {17, "Resonon", "Resonon", ""},
        {18, "Unispectral", "Unispectral", "Vendor-specific"},
        {19, "Vantelor", "Vantelor", "Generic"},
        {20, "CubertCU3", "Cubert", "Vendor-specific"},
        {21, "SiliosENVI", "Silios ENVI", "Vendor-specific"},
        {22, "Agrowing", "Agrowing", "Vendor-specific"},
    };
    for (const auto &r : rows)
        QTest::addRow("%d", r.id) << r.id << QString(r.internal) << QString(r.display) << QString(r.group);
}

// Checks the static lookups first, then where the tree places the format. Looking up the id by
// display text works as the inverse because no two rows share a display text.
void TstProjectDialog::formatRegistry()
{
    QFETCH(int, id);
    QFETCH(QString, internal);
    QFETCH(QString, display);
    QFETCH(QString, group);
    QCOMPARE(VexaProjectDialog::formatInternalName(id), internal);
    QCOMPARE(VexaProjectDialog::formatDisplayText(id), display);
    QCOMPARE(VexaProjectDialog::formatIdOfDisplayText(display), id);
    QCOMPARE(projectTypeDisplayName(internal), display);

    VexaProjectDialog dialog(m_prompts);
    auto *tree = child<QTreeWidget>(dialog, "treeScanProjects");
    QTreeWidgetItem *item = byText(tree, display);
    if (group.isEmpty()) {
        // A format without a group still has names and an id but must not appear in the tree. The
        // message is built from the item, which is null when the check passes; path() accepts
        // that.
        QVERIFY2(!item, qPrintable(path(item)));
    } else {
        QVERIFY(item);
        QCOMPARE(path(item), group + QLatin1Char('/') + display);
    }
}

// Walks the whole camera tree and compares it with a flat table, so a moved, added or missing
// entry fails. Ids are not unique: "Resonon" and "Resonon via Resonon" both give 4, the parent
// standing for a default connection. Id 0 is a real camera, Cubert, and -1 means that the entry
// has none, as for the "Headwall" group.
void TstProjectDialog::cameraRegistry()
{
    // Level, text, requirement, description, full name, id, in tree order.
    const struct {
        int level;
        const char *text, *requirement, *description, *fullName;
        int id;
    } rows[] = {
        {0, "File Reader (Line Scan)", "", "", "File Reader (Line Scan)", 14},
        {0, "File Reader (Snapshot)", "", "", "File Reader (Snapshot)", 15},
        {0, "Avaldata", "TransFlyer", "2.4.0.10", "Avaldata", 17},
        {0, "Cubert", "Cubert SDK", "CUVIS 3.2.0 or higher", "Cubert", 0},
        {0, "HAIP BlackIndustry", "", "", "HAIP BlackIndustry", 12},
        {0, "Headwall", "", "", "Headwall", -1},
        {1, "Headwall MV.X", "Pleora eBUS", "5.1, 6.1, 6.3", "Headwall MV.X", 8},
        {1, "Headwall MV.C VNIR", "", "", "Headwall MV.C VNIR", 9},
        {1, "Headwall MV.C NIR", "", "", "Headwall MV.C NIR", 10},
        {2, "via eBUS", "Pleora eBUS", "5.1, 6.1, 6.3", "Headwall MV.C NIR via eBUS", 10},
        {2, "via Photonfocus", "Photonfocus PFSDK", "1.10.2 (2023.1.2), experimental",
         "Headwall MV.C NIR via Photonfocus", 20},
        {1, "Headwall HyperspecIII", "HyperspecIII SDK", "", "Headwall HyperspecIII", 11},
        {0, "Imec Mosaic", "Imec SDK", "Camera API 2.3, Mosaic API 1.3", "Imec Mosaic", 1},
        {0, "Imec Snapscan", "Imec SDK", "Snapscan API 1.8.1", "Imec Snapscan", 2},
        {0, "Inno-spec RedEye", "", "", "Inno-spec RedEye", 3},
        {1, "via eBUS", "Pleora eBUS", "5.1, 6.1, 6.3", "Inno-spec RedEye via eBUS", 3},
        {1, "via Photonfocus", "Photonfocus PFSDK", "1.10.2 (2023.1.2), experimental",
         "Inno-spec RedEye via Photonfocus", 21},
        {0, "Resonon", "", "", "Resonon", 4},
        {1, "via Resonon", "Resonon SDK", "3.8", "Resonon via Resonon", 4},
        {1, "via Vimba", "Vimba X SDK", "1.0.2, experimental", "Resonon via Vimba", 18},
        {1, "via Pylon", "Pylon SDK", "7.4.0, experimental", "Resonon via Pylon", 19},
        {0, "Specim FX", "", "", "Specim FX", 5},
        {1, "via SpecSensor", "SpecSensor SDK", "2019_443, 2020_519", "Specim FX via SpecSensor", 5},
        {1, "via eBUS", "Pleora eBUS", "5.1, 6.1, 6.3", "Specim FX via eBUS", 6},
        {0, "Silios", "Silios SDK", "3.1.0", "Silios", 13},
        {0, "Unispectral", "", "SDK 1392C", "Unispectral", 7},
    };
    VexaProjectDialog dialog(m_prompts);
    auto *tree = child<QTreeWidget>(dialog, "treeAcquisition");
    QCOMPARE(tree->columnCount(), 3);
    int i = 0;
    // The iterator goes depth first, parent before children, which is the order of the table.
    // Without filter flags it also visits hidden items.
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i) {
        // Guards the array access: a tree with more entries than the table fails here instead of
        // reading past its end.
        QVERIFY(i < int(std::size(rows)));
        const auto &r = rows[i];
        // Depth is the number of ancestors, so "via eBUS" below "Headwall MV.C NIR" has level 2.
        int level = 0;
        for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
            ++level;
        // The column text can be ambiguous, so the id is looked up by this name. A "via" entry has
        // its parent's name in front: "via Vimba" under "Resonon" becomes "Resonon via Vimba".
        const QString full = (*it)->data(0, FullNameRole).toString();
        QCOMPARE(level, r.level);
        QCOMPARE((*it)->text(0), QString(r.text));
        QCOMPARE((*it)->text(1), QString(r.requirement));
        QCOMPARE((*it)->text(2), QString(r.description));
        QCOMPARE(full, QString(r.fullName));
        QCOMPARE(VexaProjectDialog::acquisitionTypeOfFullName(full), r.id);
        // The Snapscan entry stays in the tree and keeps its id 2, but is the one row that must be
        // hidden.
        QCOMPARE((*it)->isHidden(), full == QLatin1String("Imec Snapscan"));
    }
    // Catches the opposite case, a tree that ends before the table does.
    QCOMPARE(i, int(std::size(rows)));
    QCOMPARE(VexaProjectDialog::acquisitionTypeOfFullName(QStringLiteral("Unknown")), -1);
}

// With no stored settings the dialog falls back to ENVI, id 14, in both the format tree and the
// quick-start list, and offers no cameras.
void TstProjectDialog::firstStart()
{
    VexaProjectDialog dialog(m_prompts);
    auto *scans = child<QTreeWidget>(dialog, "listQuickScans");
    auto *cameras = child<QTreeWidget>(dialog, "listQuickAcquisition");
    auto *formats = child<QTreeWidget>(dialog, "treeScanProjects");
    QCOMPARE(entries(scans), (QStringList{"ENVI", "Vantelor"}));
    QCOMPARE(cameras->topLevelItemCount(), 0);
    QCOMPARE(formats->currentItem()->text(0), QStringLiteral("ENVI"));
    QCOMPARE(scans->currentItem()->text(0), QStringLiteral("ENVI"));
    QCOMPARE(dialog.projectType(), 14);
    QVERIFY(!dialog.isAcquisitionSelected());
    QVERIFY(dialog.recentProjectPath().isEmpty());
    // "Generic" and "Vendor-specific" open, "Legacy formats" closed.
    QVERIFY(byText(formats, "Generic")->isExpanded());
    QVERIFY(byText(formats, "Vendor-specific")->isExpanded());
    QVERIFY(!byText(formats, "Legacy formats")->isExpanded());

    // Built-in entries cannot be unmarked, and there is nothing to clear.
    auto *favorite = child<QAction>(dialog, "actionFavorite");
    auto *clear = child<QAction>(dialog, "actionClearFavorites");
    // Calls the slot by name through the meta-object system, so it must stay invokable under this
    // name with these argument types. Opening the menu brings the favourite and clear actions into
    // line with the list, which the next checks read.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "showContextMenu", Q_ARG(QAbstractItemView *, scans),
                                      Q_ARG(QPoint, QPoint(2, 2))));
    QVERIFY(favorite->isChecked());
    QVERIFY(!favorite->isEnabled());
    QVERIFY(!clear->isEnabled());
    dialog.findChild<QMenu *>()->close();
}

// Covers the ways a stored format name can resolve: found, unknown, empty, and known but not
// offered.
void TstProjectDialog::preselectFormat_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected"); // empty: nothing
    QTest::newRow("internal name") << "SiliosENVI"
                                   << "Silios ENVI";
    // The stored value is an internal name, so "Cubert" means id 4. Treating it as a display text
    // would select id 20 instead.
    QTest::newRow("internal Cubert is the UH185") << "Cubert"
                                                  << "Cubert UH185";
    QTest::newRow("unknown") << "Nonsense"
                             << "ENVI";
    QTest::newRow("empty") << ""
                           << "ENVI";
    // Hyspex has an id but no tree entry. The result is no selection at all, unlike an unknown
    // name, which falls back to ENVI.
    QTest::newRow("not offered") << "Hyspex"
                                 << "";
}

void TstProjectDialog::preselectFormat()
{
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    settings().setValue("projectType", stored);
    // Writes the value to the file before the dialog is built, since the dialog works with its own
    // access to the settings.
    settings().sync();
    VexaProjectDialog dialog(m_prompts);
    child<QTabWidget>(dialog, "tabProjects")->setCurrentIndex(1);
    QTreeWidgetItem *current = child<QTreeWidget>(dialog, "treeScanProjects")->currentItem();
    // A null current item becomes an empty string, which is how the table writes "nothing
    // selected".
    QCOMPARE(current ? current->text(0) : QString(), selected);
    // The last used format joins the quick start list behind the two built-in ones.
    const QStringList quick = entries(child<QTreeWidget>(dialog, "listQuickScans"));
    QCOMPARE(quick.mid(0, 2), (QStringList{"ENVI", "Vantelor"}));
    // ENVI is already among the first two entries and is not added again. value(2) gives an empty
    // string when the list is too short, so a missing entry fails the comparison rather than the
    // access.
    if (!selected.isEmpty() && selected != QLatin1String("ENVI"))
        QCOMPARE(quick.value(2), selected);
}

// The last used camera gets a quick-start entry and is preselected with its full name, because
// "via Vimba" alone would not say which camera is meant. Selecting a camera also makes "Vantelor"
// the current format in place of ENVI.
void TstProjectDialog::lastCameraOnQuickStart()
{
    settings().setValue("acqType", "Resonon via Vimba");
    settings().sync();
    VexaProjectDialog dialog(m_prompts);
    auto *cameras = child<QTreeWidget>(dialog, "listQuickAcquisition");
    QCOMPARE(cameras->topLevelItemCount(), 1);
    QTreeWidgetItem *entry = cameras->topLevelItem(0);
    QVERIFY(entry->data(0, ShowFullNameRole).toBool());
    QCOMPARE(entry->data(0, FullNameRole).toString(), QStringLiteral("Resonon via Vimba"));
    QVERIFY(entry->isSelected());
    QCOMPARE(child<QTreeWidget>(dialog, "listQuickScans")->currentItem()->text(0), QStringLiteral("Vantelor"));
    QVERIFY(dialog.isAcquisitionSelected());
    QCOMPARE(dialog.acquisitionType(), 18);
    // Not a favourite: closing the dialog stores no camera.
    dialog.reject();
    // Syncing also picks up changes another settings object wrote to the file, so an unwanted
    // entry from the dialog would show up here.
    settings().sync();
    QCOMPARE(settings().value("quickStart/acquisition").toStringList(), QStringList());
}

void TstProjectDialog::treePages()
{
    VexaProjectDialog dialog(m_prompts);
    auto *tabs = child<QTabWidget>(dialog, "tabProjects");
    auto *cameras = child<QTreeWidget>(dialog, "treeAcquisition");
    auto *formats = child<QTreeWidget>(dialog, "treeScanProjects");

    tabs->setCurrentIndex(2);
    // With nothing selected, the open page alone decides that this is an acquisition; the type is
    // then -1. Callers therefore need both getters.
    cameras->setCurrentItem(nullptr);
    cameras->clearSelection();
    QVERIFY(dialog.isAcquisitionSelected());
    QCOMPARE(dialog.acquisitionType(), -1);
    // Covers a parent with a default connection, a group without an id, a nested "via" entry, and
    // id 0, which must not be mistaken for "no camera".
    const struct {
        const char *fullName;
        int id;
    } picks[] = {{"Resonon", 4}, {"Headwall", -1}, {"Headwall MV.C NIR via Photonfocus", 20}, {"Cubert", 0}};
    for (const auto &pick : picks) {
        for (QTreeWidgetItemIterator it(cameras); *it; ++it)
            if ((*it)->data(0, FullNameRole).toString() == QLatin1String(pick.fullName))
                cameras->setCurrentItem(*it);
        QCOMPARE(dialog.acquisitionType(), pick.id);
    }

    tabs->setCurrentIndex(1);
    QVERIFY(!dialog.isAcquisitionSelected());
    formats->setCurrentItem(byText(formats, "Generic"));
    // A group in the format tree gives 0, whereas a camera group gives -1. Format ids start at 1,
    // so 0 is free for this.
    QCOMPARE(dialog.projectType(), 0);
    formats->setCurrentItem(byText(formats, "Cubert"));
    QCOMPARE(dialog.projectType(), 20);
    formats->setCurrentItem(byText(formats, "Cubert UH185"));
    QCOMPARE(dialog.projectType(), 4);
    // A recent entry counts only on its own page.
    QVERIFY(dialog.recentProjectPath().isEmpty());
}

// The three quick-start lists act as one choice: picking a recent project clears the format, and
// picking a camera clears the recent project and brings the format back to "Vantelor".
void TstProjectDialog::quickStartCoupling()
{
    settings().setValue("quickStart/acquisition", QStringList{"Specim FX via eBUS"});
    // The blank path in the middle must be skipped, so three stored values give two rows and index
    // 1 is "/data/b.vexa".
    settings().setValue("recentProjects", QStringList{"/data/a.vexa", "", "/data/b.vexa"});
    settings().sync();
    VexaProjectDialog dialog(m_prompts);
    auto *scans = child<QTreeWidget>(dialog, "listQuickScans");
    auto *cameras = child<QTreeWidget>(dialog, "listQuickAcquisition");
    auto *recent = child<QTreeWidget>(dialog, "listRecent");
    QCOMPARE(entries(recent), (QStringList{"/data/a.vexa", "/data/b.vexa"}));

    recent->setCurrentItem(recent->topLevelItem(1));
    QVERIFY(!scans->selectionModel()->hasSelection());
    QCOMPARE(dialog.recentProjectPath(), QStringLiteral("/data/b.vexa"));

    cameras->setCurrentItem(cameras->topLevelItem(0));
    QCOMPARE(scans->currentItem()->text(0), QStringLiteral("Vantelor"));
    QVERIFY(!recent->selectionModel()->hasSelection());
    QVERIFY(dialog.recentProjectPath().isEmpty());
    QCOMPARE(dialog.acquisitionType(), 6);

    // Pressing the already current "Vantelor" means the format alone.
    dialog.show();
    // The mouse position below comes from the item's rectangle, so the window has to be shown and
    // laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTreeWidgetItem *vantelor = scans->currentItem();
    // Setting the current item again would change nothing and emit no signal, so a real press is
    // needed. It goes to the viewport, which is the widget that receives mouse events in an item
    // view, and whose coordinates visualItemRect() uses.
    QTest::mousePress(scans->viewport(), Qt::LeftButton, {}, scans->visualItemRect(vantelor).center());
    QTest::mouseRelease(scans->viewport(), Qt::LeftButton, {}, scans->visualItemRect(vantelor).center());
    QVERIFY(!cameras->selectionModel()->hasSelection());
    QVERIFY(!dialog.isAcquisitionSelected());
    QCOMPARE(dialog.projectType(), 19);
}

// Follows favourites through loading, adding, removing and clearing, and after each change
// compares the stored list with the marks in the tree. The steps build on each other, so their
// order matters.
void TstProjectDialog::favorites()
{
    settings().setValue("quickStart/scans", QStringList{"Senop", "ENVI", "Senop"});
    settings().sync();
    VexaProjectDialog dialog(m_prompts);
    auto *tabs = child<QTabWidget>(dialog, "tabProjects");
    auto *formats = child<QTreeWidget>(dialog, "treeScanProjects");
    auto *scans = child<QTreeWidget>(dialog, "listQuickScans");
    auto *favorite = child<QAction>(dialog, "actionFavorite");
    // Built-in entries missing from the stored list come first, then the stored ones in their own
    // order, each shown once. ENVI is stored, so it takes its place after "Senop" and just
    // "Vantelor" is put in front.
    QCOMPARE(entries(scans), (QStringList{"Vantelor", "Senop", "ENVI"}));
    QTreeWidgetItem *senop = byText(formats, "Senop");
    QCOMPARE(senop->data(1, KindRole).toInt(), 2);
    QVERIFY(senop->data(1, FavoriteRole).toBool());

    tabs->setCurrentIndex(1);
    QTreeWidgetItem *corning = byText(formats, "Corning");
    formats->setCurrentItem(corning);
    favorite->setChecked(true);
    settings().sync();
    // The new favourite is appended to the stored list as it stands; the second "Senop" is hidden
    // in the view but remains in the settings until it is removed.
    QCOMPARE(settings().value("quickStart/scans").toStringList(), (QStringList{"Senop", "ENVI", "Senop", "Corning"}));
    QVERIFY(corning->data(0, FavoriteRole).toBool());
    QCOMPARE(entries(scans).last(), QStringLiteral("Corning"));

    // Unchecking removes every copy and the colour in the tree.
    formats->setCurrentItem(senop);
    // Opening the menu refreshes the action for "Senop". It has to be checked before the next
    // step, because setChecked(false) emits a signal just when the state really changes.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "showContextMenu", Q_ARG(QAbstractItemView *, formats),
                                      Q_ARG(QPoint, QPoint(2, 2))));
    dialog.findChild<QMenu *>()->close();
    QVERIFY(favorite->isChecked() && favorite->isEnabled());
    favorite->setChecked(false);
    settings().sync();
    // Both copies of "Senop" go at once, so four stored names become two.
    QCOMPARE(settings().value("quickStart/scans").toStringList(), (QStringList{"ENVI", "Corning"}));
    QVERIFY(!senop->data(0, FavoriteRole).toBool());
    QVERIFY(!entries(scans).contains("Senop"));

    // Clearing empties the list and unmarks the built-in entries too.
    child<QAction>(dialog, "actionClearFavorites")->setProperty("clear", "scans");
    child<QAction>(dialog, "actionClearFavorites")->trigger();
    settings().sync();
    QCOMPARE(settings().value("quickStart/scans").toStringList(), QStringList());
    QVERIFY(!corning->data(0, FavoriteRole).toBool());
    QVERIFY(!byText(formats, "ENVI")->data(0, FavoriteRole).toBool());

    // A camera favourite on the live page; the recent list is cleared from its own menu.
    tabs->setCurrentIndex(2);
    auto *cameraTree = child<QTreeWidget>(dialog, "treeAcquisition");
    // Two entries read "via Photonfocus", so the camera is picked by its full name.
    for (QTreeWidgetItemIterator it(cameraTree); *it; ++it)
        if ((*it)->data(0, FullNameRole).toString() == QLatin1String("Inno-spec RedEye via Photonfocus"))
            cameraTree->setCurrentItem(*it);
    favorite->setChecked(true);
    settings().sync();
    QCOMPARE(settings().value("quickStart/acquisition").toStringList(),
             QStringList{"Inno-spec RedEye via Photonfocus"});
    QCOMPARE(child<QTreeWidget>(dialog, "listQuickAcquisition")->topLevelItemCount(), 1);

    // Written after the dialog was built, so this checks that the action clears the stored list,
    // not just the rows on show.
    settings().setValue("recentProjects", QStringList{"/x.vexa"});
    settings().sync();
    child<QAction>(dialog, "actionClearRecentProjects")->trigger();
    settings().sync();
    QCOMPARE(settings().value("recentProjects").toStringList(), QStringList());
}

// A drop stores the visible order, and with it the built-in entries, which were not in the
// settings before.
void TstProjectDialog::droppedOrderIsStored()
{
    settings().setValue("quickStart/scans", QStringList{"Senop"});
    settings().setValue("projectType", "Headwall");
    settings().sync();
    VexaProjectDialog dialog(m_prompts);
    auto *scans = child<VexaImprovedTreeWidget>(dialog, "listQuickScans");
    QCOMPARE(entries(scans), (QStringList{"ENVI", "Vantelor", "Senop", "Headwall"}));
    // Drag "Vantelor" below "Senop": the standard move re-inserts the entry, then the list reports the drop.
    QTreeWidgetItem *vantelor = scans->takeTopLevelItem(1);
    scans->insertTopLevelItem(2, vantelor);
    // Moving rows in code is not a drop, so the signal that starts the saving is sent by hand.
    emit scans->itemDropped();
    settings().sync();
    // The last used format is no favourite and is not stored.
    QCOMPARE(settings().value("quickStart/scans").toStringList(), (QStringList{"ENVI", "Senop", "Vantelor"}));
}

// Checks how a device entry is taken apart, then the directory button with a chosen and a
// cancelled answer.
void TstProjectDialog::devices()
{
    VexaProjectDialog dialog(m_prompts);
    QCOMPARE(dialog.selectedBackend(), QStringLiteral("unknown"));
    // The backend is the text before the colon; an entry without one counts as "unknown", the same
    // as an empty list.
    dialog.insertDevice("no colon", 0);
    QCOMPARE(dialog.selectedBackend(), QStringLiteral("unknown"));
    dialog.insertDevice("CPU: Some processor, 1000 MB", 0);
    dialog.insertDevice("CUDA: card", 1);
    // The index counts entries, including the one without a colon, so 2 is the CUDA card. The
    // device id is the number given on insertion, here 1, and is independent of the position.
    dialog.setDeviceIndex(2);
    QCOMPARE(dialog.selectedBackend(), QStringLiteral("CUDA"));
    QCOMPARE(dialog.selectedDevice(), QStringLiteral("CUDA: card"));
    QCOMPARE(dialog.selectedDeviceId(), 1);

    dialog.setDataDirectory("/data/start");
    // The answer has to be in place before the click, because the button asks for the directory at
    // once.
    m_prompts.answer(QStringLiteral("/data/chosen"));
    QTest::mouseClick(child<QWidget>(dialog, "btDir"), Qt::LeftButton);
    QCOMPARE(dialog.dataDirectory(), QStringLiteral("/data/chosen"));
    // An empty answer stands for a cancelled prompt and must leave the earlier choice alone.
    m_prompts.answer(QVariant());
    QTest::mouseClick(child<QWidget>(dialog, "btDir"), Qt::LeftButton);
    QCOMPARE(dialog.dataDirectory(), QStringLiteral("/data/chosen"));
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Data directory"));
}

// Saves a picture of each page with sample entries. It checks that the images can be written, not
// what they look like.
void TstProjectDialog::screenshots()
{
    settings().setValue("quickStart/scans", QStringList{"ENVI", "Vantelor", "Senop"});
    settings().setValue("quickStart/acquisition", QStringList{"Specim FX via eBUS", "Resonon via Vimba"});
    settings().setValue("recentProjects", QStringList{"/data/fields/wheat.vexa", "/data/lab/plastics.vexa"});
    settings().sync();
    VexaProjectDialog dialog(m_prompts);
    dialog.setWindowTitle("New project");
    dialog.insertDevice("CPU: Example processor, 15890 MB, 8 threads", 0);
    dialog.setDataDirectory("/data/fields");
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    // Creates missing parent folders too and succeeds if the folder already exists, so repeated
    // runs work.
    QDir().mkpath(folder);
    auto *tabs = child<QTabWidget>(dialog, "tabProjects");
    // The order must match the tab indices: 0 quick start, 1 formats, 2 cameras.
    const char *names[] = {"quickstart", "scans", "acquisition"};
    for (int page = 0; page < 3; ++page) {
        tabs->setCurrentIndex(page);
        // save() returns false when the file cannot be written, which fails the test on that page.
        QVERIFY(dialog.grab().save(folder + QStringLiteral("/project_dialog_%1.png").arg(names[page])));
    }
}

QTEST_MAIN(TstProjectDialog)
#include "tst_projectdialog.moc"
