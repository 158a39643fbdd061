/*
 * Drives the view actions of the application through Qt Test, with a real workbench and project,
 * two colour-map panels and prompts answered from a script. Before each test a fresh widget tree
 * is built, the workbench and the actions are put on top of it, both panels are connected to the
 * same action slots, and a project is installed. A test then changes a combo, a list row or a
 * dialog, or calls a slot directly, and checks the project's lists, both panels, the settings file
 * and the logged messages. Replaced maps and closed dialogs go through deferred deletion, so a
 * test flushes those events before it checks that an object is gone.
 */
#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaColorMapEditDialog.h"
#include "views/ui/VexaColorMapEditWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

using Source = VexaColorMapEditWidget::Source;
// Passed to the action slots to say which of the two panels a request is for.
const Source vis = VexaColorMapEditWidget::SourceVisualization;
const Source reg = VexaColorMapEditWidget::SourceRegression;

// The second colour-map panel of the window, as far as colour maps go.
class RegressionPanel : public VexaWidgetWithColorMap {
public:
    // Built without a parent, which init() sets afterwards. The source value given to the base
    // class marks this panel as the regression one.
    RegressionPanel() : VexaWidgetWithColorMap(nullptr, VexaColorMapEditWidget::SourceRegression)
    {
        auto *layout = new QVBoxLayout(this);
        combo = new QComboBox(this);
        bar = new VexaColorMapEditWidget(this);
        bar->setRange(1, 255);
        layout->addWidget(combo);
        layout->addWidget(bar);
        // Both widgets must exist by now: the base class works on the ones it is handed here.
        setWidgets(bar, combo);
    }
    // Call this again whenever the project is replaced, because the panel keeps a plain pointer to
    // it. The pointer is stored before the reload so that the combo is filled from the new
    // project.
    void setProject(VexaProject *project)
    {
        m_project = project;
        reloadColorMaps();
    }
    // Public so that the tests can operate the panel as a user would. Both widgets are children of
    // the panel and go with it.
    QComboBox *combo;
    VexaColorMapEditWidget *bar;
};

// Called once for each panel, so both end in the same slots of one actions object. The tests in
// which one panel follows the other depend on that shared receiver.
void wire(VexaWidgetWithColorMap *panel, VexaViewActions *a)
{
    using P = VexaWidgetWithColorMap;
    using A = VexaViewActions;
    QObject::connect(panel, &P::colorMapChanged, a, &A::colorMapChanged);
    QObject::connect(panel, &P::currentColorMapChanged, a, &A::currentColorMapChanged);
    QObject::connect(panel, &P::currentColorMapIndexChanged, a, &A::currentColorMapIndexChanged);
    QObject::connect(panel, &P::currentColorMapReplaceIndexChanged, a, &A::currentColorMapReplaceIndexChanged);
    QObject::connect(panel, &P::newColorMapRequested, a, &A::createColorMap);
    QObject::connect(panel, &P::editColorMapRequested, a, &A::editColorMap);
    QObject::connect(panel, &P::removeColorMapRequested, a, &A::removeColorMap);
    QObject::connect(panel, &P::duplicateColorMapRequested, a, &A::duplicateColorMap);
}

} // namespace

// Qt Test runs initTestCase() once and then puts init() and cleanup() around each test, or around
// each data row. One instance serves the whole run, so whatever is kept in members has to be reset
// in init().
class TestVisualisationActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cancelRestoresEveryPanel();
    void renamedMapMovesItsSettingsKey();
    void renamingOntoAnotherMapKeepsOneEntry();
    void newMapReplacesOrIsAbandoned();
    void pasteAddsWithoutSaving();
    void removalFallsBackAndReinitialises();
    void settingsLoadSkipsBadValues();
    void panelsFollowEachOthersStop();
    // Found by Qt Test through the _data suffix; it supplies the rows for defaultRanges().
    void defaultRanges_data();
    void defaultRanges();
    void namesAndRenaming();
    void selectionAndRemoval();
    void redrawRefreshesThePanel();
    void newProjectWhileEditing();
    void screenshot();

private:
    QString iniValue(const QString &key) const;
    QStringList logged() const { return m_log; }
    // The project keeps names and maps in two lists in the same order, so the position of a name
    // is also the position of its map. Gives nullptr for a name that is not listed.
    VexaColorMap *map(const QString &name) const
    {
        const int i = int(m_project->colorMapNames.indexOf(name));
        return i < 0 ? nullptr : m_project->colorMaps->at(i);
    }
    // Writes the stops under the fixed name "x", so that two maps compare by their stops alone,
    // whatever they are called. A map with two stops gives, for example, "x;0 1,2,3;1 4,5,6;".
    QString stopsOf(const VexaColorMap *m) const { return VexaColorMap::toString(QStringLiteral("x"), m); }
    void showAlg(const QString &colorMap);

    // Lives for the whole run and holds both the generated image data and the settings file. The
    // settings file is the part that init() deletes between tests.
    QTemporaryDir m_dir;
    // The workbench is given plain pointers to the root widget and the prompts. Declared last of
    // the three, it is also destroyed first if cleanup() has not already done so.
    std::unique_ptr<QWidget> m_root;
    std::unique_ptr<VexaScriptedPrompts> m_prompts;
    std::unique_ptr<VexaWorkbench> m_workbench;
    // The pointers from here to m_formulas own nothing. The actions belong to the workbench and
    // the widgets to the root, so these are stale after cleanup() until init() sets them again.
    VexaViewActions *m_actions = nullptr;
    VexaProject *m_project = nullptr;
    VexaVisWidget *m_vis = nullptr;
    RegressionPanel *m_reg = nullptr;
    VexaImageWidget *m_view = nullptr;
    QListWidget *m_list = nullptr;
    QComboBox *m_formulas = nullptr;
    QStringList m_log;
};

// The script writes the "span" data into the temporary directory, where init() later adds it as an
// image. If this fails, Qt Test runs none of the tests.
void TestVisualisationActions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/vispanel_oracle.py"), QStringLiteral("span"), m_dir.path()});
    // False on a timeout and also when the interpreter cannot be started. The exit code is checked
    // separately so that the script's own error text reaches the test log.
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
}

void TestVisualisationActions::init()
{
    // Maps saved by one test would otherwise be loaded or found by the next.
    QFile::remove(m_dir.filePath(QStringLiteral("vexa.ini")));
    // Set before the workbench exists, so that settings go to the temporary directory and not to
    // those of the user running the tests.
    qApp->setProperty("iniPath", m_dir.filePath(QStringLiteral("vexa.ini")));
    m_root.reset(new QWidget);
    auto *layout = new QVBoxLayout(m_root.get());
    m_vis = new VexaVisWidget(m_root.get());
    // The workbench receives just the root widget, so object names are the way to reach what lies
    // below it. Changing one here means changing the lookups that use it.
    m_vis->setObjectName(QStringLiteral("visWidget"));
    m_reg = new RegressionPanel;
    m_reg->setParent(m_root.get());
    m_reg->setObjectName(QStringLiteral("regressionWidget"));
    m_view = new VexaImageWidget(m_root.get());
    m_view->setObjectName(QStringLiteral("imageWidget"));
    m_list = new QListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("visAlgList"));
    m_formulas = new QComboBox(m_root.get());
    m_formulas->setObjectName(QStringLiteral("featureCombo"));
    // A heading, not a formula. It sits at index 0, the position to which fillNewVisAlg() returns
    // the combo.
    m_formulas->addItem(QStringLiteral("Add spectral feature"));
    // Item k carries the text of kind k, which gives twelve items together with the heading.
    for (int k = 1; k <= 11; ++k)
        m_formulas->addItem(VexaVisAlg::kindText(k));
    auto *plot = new VexaSpectralPlot(m_root.get());
    plot->setObjectName(QStringLiteral("spectralPlot"));
    // The casts give the braced list a single element type; with mixed pointer types the loop
    // would not compile.
    for (QWidget *w : {static_cast<QWidget *>(m_formulas), static_cast<QWidget *>(m_list),
                       static_cast<QWidget *>(m_vis), static_cast<QWidget *>(m_reg)})
        layout->addWidget(w);
    for (const char *name : {"actionViewVisualization", "actionVisAlgRename", "actionVisAlgRemove"}) {
        auto *action = new QAction(m_root.get());
        action->setObjectName(QLatin1String(name));
        // selectionAndRemoval() reads the checked state of actionViewVisualization, and an action
        // that is not checkable never reports itself as checked.
        action->setCheckable(true);
    }

    // The order matters from here on: the workbench needs the root and the prompts, and the
    // actions need the workbench, which is also their parent and deletes them.
    m_prompts.reset(new VexaScriptedPrompts);
    m_workbench.reset(new VexaWorkbench(m_root.get(), m_prompts.get()));
    m_actions = new VexaViewActions(*m_workbench, m_workbench.get());
    wire(m_vis, m_actions);
    wire(m_reg, m_actions);
    // Through this connection a test selects an index simply by setting the current row of the
    // list.
    connect(m_list, &QListWidget::currentRowChanged, m_actions, &VexaViewActions::currentVisAlgChanged);
    // Left over from the test before, since the same object runs them all.
    m_log.clear();
    connect(m_workbench.get(), &VexaWorkbench::messageDisplayed, this, [this](const QString &m) { m_log << m; });

    // The project is complete, with its data directory, image and current image set, before the
    // workbench announces it. The directory has to come first because addImage() is given just a
    // name.
    auto *project = new VexaProject(14);
    project->dataDir = m_dir.path();
    // The first image of a new project gets index 0, which is then made the current one.
    QCOMPARE(project->addImage(QStringLiteral("span")), 0);
    project->currentImage = 0;
    m_workbench->replaceProject(project);
    m_project = project;
    // The visualisation panel gets the project without help from the test; the regression panel
    // has to be told here.
    m_reg->setProject(project);
    QCoreApplication::processEvents();
}

void TestVisualisationActions::cleanup()
{
    // Reverse order of construction: the workbench and its actions go while the widgets and
    // prompts they point to still exist.
    m_workbench.reset();
    m_root.reset();
    m_prompts.reset();
    // Deferred deletes wait for an event loop to return to, which does not happen between tests,
    // so they are delivered by hand. Otherwise objects of one test would live on into the next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString TestVisualisationActions::iniValue(const QString &key) const
{
    // The settings file as another program reads it; QSettings quotes values holding ";" or ",".
    QProcess py;
    // Interpolation is turned off because a "%" in a value would be taken as a reference, and
    // optionxform is replaced because configparser would otherwise turn key names into lower case.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser,sys\n"
                             "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
                             "c.read(sys.argv[1])\n"
                             "v=c.get('colormap',sys.argv[2],fallback='<none>')\n"
                             "print(v[1:-1] if v.startswith('\"') else v)"),
              m_dir.filePath(QStringLiteral("vexa.ini")), key});
    if (!py.waitForFinished(30000) || py.exitCode() != 0)
        return QStringLiteral("<python failed: %1>").arg(QString::fromUtf8(py.readAllStandardError()));
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

// Adds a finished index with one range, 500 to 600, that uses the given map, and shows it in the
// visualisation panel. It goes straight to the project and the panel, so m_list stays empty. The
// name is fixed, so a test calls this once and then finds the index at position 0.
void TestVisualisationActions::showAlg(const QString &colorMap)
{
    auto *alg = new VexaVisAlg;
    alg->setKind(1);
    alg->setParameter(0, 500, 600);
    alg->finishDefinition();
    alg->setColorMapName(colorMap);
    // Name and index are appended together to keep the two lists in step.
    m_project->visAlgNames << QStringLiteral("F1:A");
    m_project->visAlgs->append(alg);
    m_vis->setVisAlg(m_project->visAlgs->size() - 1);
}

void TestVisualisationActions::cancelRestoresEveryPanel()
{
    showAlg(QStringLiteral("plasma"));
    // The combo lists the maps in project order: 0 is gray, 1 plasma and 2 viridis. Both panels
    // now show the same map object, so both have to follow when it is replaced.
    m_reg->combo->setCurrentIndex(1);
    VexaColorMap *plasma = map(QStringLiteral("plasma"));
    QCOMPARE(m_vis->currentColorMap(), plasma);
    QCOMPARE(m_reg->currentColorMap(), plasma);
    const QString before = stopsOf(plasma);

    m_actions->editColorMap(vis);
    // A guarded pointer, so that its becoming null later shows that the dialog was deleted.
    QPointer<VexaColorMapEditDialog> dialog = m_actions->colorMapEditDialog.data();
    QVERIFY(dialog);
    QVERIFY(!m_reg->combo->isEnabled());
    m_actions->editColorMap(reg); // one dialog at a time
    QCOMPARE(m_actions->colorMapEditDialog.data(), dialog.data());
    // Changes the project's own map, as the dialog does while it is open, so that the cancel below
    // has something to undo.
    plasma->setStopColor(2, Qt::red);
    plasma->setStopPosition(3, 0.5);
    QVERIFY(stopsOf(plasma) != before);

    dialog->reject();
    // Cancelling puts a different map object with the old stops into the list instead of resetting
    // the edited one. Pointers taken before the dialog opened are therefore out of date, and the
    // name has to be looked up again.
    VexaColorMap *restored = map(QStringLiteral("plasma"));
    QVERIFY(restored != plasma);
    QCOMPARE(stopsOf(restored), before);
    QCOMPARE(m_vis->currentColorMap(), restored);
    QCOMPARE(m_reg->currentColorMap(), restored);
    QCOMPARE(m_vis->currentColorMapName(), QStringLiteral("plasma"));
    QCOMPARE(m_project->colorMapNames, (QStringList{"gray", "plasma", "viridis"}));
    // The guard can still be set here because the replaced map waits for its deferred delete,
    // which the next line delivers.
    QPointer<VexaColorMap> released = plasma;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    QVERIFY(!released);
    QVERIFY(m_reg->combo->isEnabled());
    QCOMPARE(iniValue(QStringLiteral("plasma")), QStringLiteral("<none>")); // a cancel saves nothing
}

void TestVisualisationActions::renamedMapMovesItsSettingsKey()
{
    showAlg(QStringLiteral("plasma"));
    // Saved first, so that there is an old key for the renaming to take away.
    m_actions->saveColorMapToSettings(vis);
    const QString text = VexaColorMap::toString(QStringLiteral("plasma"), map(QStringLiteral("plasma")));
    QCOMPARE(iniValue(QStringLiteral("plasma")), text);

    m_actions->editColorMap(vis);
    VexaColorMapEditDialog *dialog = m_actions->colorMapEditDialog;
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(QStringLiteral("hot"));
    // Accepting renames the entry in the project, stores the map under the new key and removes the
    // old key.
    dialog->accept();
    QCOMPARE(m_project->colorMapNames, (QStringList{"gray", "hot", "viridis"}));
    QCOMPARE(m_vis->currentColorMapName(), QStringLiteral("hot"));
    QCOMPARE(iniValue(QStringLiteral("plasma")), QStringLiteral("<none>"));
    // The stored text begins with the map's name, so moving the key also changes the value:
    // "plasma;..." becomes "hot;..." with the same stops.
    QCOMPARE(iniValue(QStringLiteral("hot")), QString(text).replace(QStringLiteral("plasma;"), QStringLiteral("hot;")));
}

void TestVisualisationActions::renamingOntoAnotherMapKeepsOneEntry()
{
    showAlg(QStringLiteral("plasma"));
    VexaColorMap *plasma = map(QStringLiteral("plasma"));
    QPointer<VexaColorMap> viridis = map(QStringLiteral("viridis"));
    m_actions->editColorMap(vis);
    VexaColorMapEditDialog *dialog = m_actions->colorMapEditDialog;
    dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(QStringLiteral("viridis"));
    // The edited map takes over the name, and the map that had it is dropped, so three entries
    // become two. The surviving object is the one called plasma before.
    dialog->accept();
    QCOMPARE(m_project->colorMapNames, (QStringList{"gray", "viridis"}));
    QCOMPARE(map(QStringLiteral("viridis")), plasma);
    // The same map listed twice would be owned twice, so the number of occurrences is checked as
    // well as the name.
    QCOMPARE(m_project->colorMaps->count(plasma), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!viridis);
}

void TestVisualisationActions::newMapReplacesOrIsAbandoned()
{
    showAlg(QStringLiteral("viridis"));
    // Index 2 is viridis, so the second panel shows the very map that is about to be replaced and
    // must switch to its successor.
    m_reg->combo->setCurrentIndex(2);
    QPointer<VexaColorMap> oldViridis = map(QStringLiteral("viridis"));
    // The actions keep one map outside the project's list, ready to be edited as a new one.
    VexaColorMap *spare = m_actions->colorMap;

    // "New" in the combo: the spare map is edited, and named after an existing map it takes that entry.
    m_vis->findChild<QComboBox *>(QStringLiteral("comboColmap"))->setCurrentIndex(4);
    // Item 4 was chosen above. With three maps in the project it lies behind the map entries and
    // starts a new map instead of selecting one.
    VexaColorMapEditDialog *dialog = m_actions->colorMapEditDialog;
    QVERIFY(dialog);
    QCOMPARE(dialog->originalName(true), QStringLiteral("New"));
    QCOMPARE(m_vis->currentColorMap(), spare);
    spare->setStopColor(0, Qt::blue);
    dialog->findChild<QLineEdit *>(QStringLiteral("nameEdit"))->setText(QStringLiteral("viridis"));
    dialog->accept();
    QCOMPARE(map(QStringLiteral("viridis")), spare);
    QCOMPARE(m_reg->currentColorMap(), spare);
    QCOMPARE(m_vis->currentColorMap(), spare);
    // The former spare map now belongs to the project, so the actions need another. If they kept
    // this one, the next new map would be edited on top of viridis.
    QVERIFY(m_actions->colorMap != spare);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!oldViridis);
    QVERIFY(!iniValue(QStringLiteral("viridis")).startsWith(QLatin1Char('<')));

    // Cancelling a new map: the spare map goes back to gray and the panel shows the first map.
    VexaColorMap *gray = new VexaColorMap(nullptr);
    // A separate gray map to compare with. It has no parent and is in no list, so the test deletes
    // it at the end.
    gray->setBuiltIn(QStringLiteral("gray"));
    m_actions->createColorMap(vis);
    m_actions->colorMap->setStopColor(0, Qt::green);
    m_actions->colorMapEditDialog->reject();
    QCOMPARE(stopsOf(m_actions->colorMap), stopsOf(gray));
    QCOMPARE(m_vis->currentColorMapName(), QStringLiteral("gray"));
    QCOMPARE(m_vis->currentColorMap(), m_project->colorMaps->first());
    // The three maps are the ones from before: an abandoned map leaves no entry behind.
    QCOMPARE(m_project->colorMapNames.size(), 3);
    delete gray;
}

void TestVisualisationActions::pasteAddsWithoutSaving()
{
    showAlg(QStringLiteral("plasma"));
    m_reg->combo->setCurrentIndex(0);
    // The text form is a name followed by stops, each a position and three colour values, with
    // semicolons between. The blanks and the line break around it must not end up in the name.
    QGuiApplication::clipboard()->setText(QStringLiteral("  red;0 255,0,0;1 128,0,0;\n"));
    m_actions->pasteColorMapFromClipboard(vis);
    QCOMPARE(m_project->colorMapNames.last(), QStringLiteral("red"));
    QCOMPARE(m_vis->currentColorMapName(), QStringLiteral("red"));
    // A pasted map is selected in the panel that asked for it, while the other one keeps its own
    // selection.
    QCOMPARE(m_reg->currentColorMapName(), QStringLiteral("gray"));
    // With no settings file at all nothing can have been saved, so the file is searched just when
    // it exists.
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("vexa.ini"))) ||
            iniValue(QStringLiteral("red")) == QStringLiteral("<none>"));

    // Copy gives the text form back; a text that does not parse is logged as it is.
    m_actions->copyColorMapToClipboard(vis);
    // The copied text is the pasted one without its padding, so both directions use the same form.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("red;0 255,0,0;1 128,0,0;"));
    // The first text is no map at all. The second has well-formed stops at 0.5 and 0.7 but none at
    // 0 or 1, which gives a different message.
    for (const char *bad : {"not a map", "red;0.5 1,2,3;0.7 1,2,3;"}) {
        QGuiApplication::clipboard()->setText(QLatin1String(bad));
        m_actions->pasteColorMapFromClipboard(vis);
    }
    QCOMPARE(m_log, (QStringList{"Unable to parse invalid color map", "Missing start or stop value"}));
    // Three built-in maps and "red": neither of the bad texts added an entry.
    QCOMPARE(m_project->colorMapNames.size(), 4);
}

void TestVisualisationActions::removalFallsBackAndReinitialises()
{
    showAlg(QStringLiteral("viridis"));
    // Gives the removal a stored key to delete, and the check below makes sure that it is there.
    m_actions->saveColorMapToSettings(vis);
    QVERIFY(!iniValue(QStringLiteral("viridis")).startsWith(QLatin1Char('<')));
    m_actions->removeColorMap(vis);
    QCOMPARE(m_project->colorMapNames, (QStringList{"gray", "plasma"}));
    QCOMPARE(iniValue(QStringLiteral("viridis")), QStringLiteral("<none>"));
    // With its map gone a panel draws with the first map of the project, here gray.
    QCOMPARE(m_vis->shownColorMap(), m_project->colorMaps->first());
    QCOMPARE(m_reg->shownColorMap(), m_project->colorMaps->first());

    // The index whose map went falls back to plasma and says so.
    QSignalSpy messages(m_vis, &VexaVisWidget::displayMessage);
    // The index still names viridis, since removing a map does not touch the indices that use it.
    // Showing it again is what triggers the fallback.
    m_vis->setVisAlg(0);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().first().toString(),
             QStringLiteral("Could not find color map \"viridis\", using \"plasma\" instead"));
    QCOMPARE(m_vis->currentColorMapName(), QStringLiteral("plasma"));

    // A removed map leaves the combo without a selection; removing every map brings the built-ins back, after
    // the message.
    QCOMPARE(m_vis->currentColorMapName(), QStringLiteral("plasma"));
    // Takes away plasma, which leaves gray in the list and nothing selected in the combo. The
    // second call therefore removes nothing. Once item 0 has been selected, the third call removes
    // gray, the list is empty and the three built-in maps return.
    m_actions->removeColorMap(vis);
    QCOMPARE(m_vis->currentColorMapName(), QString());
    m_actions->removeColorMap(vis);
    QCOMPARE(m_project->colorMapNames, QStringList{"gray"});
    m_vis->findChild<QComboBox *>(QStringLiteral("comboColmap"))->setCurrentIndex(0);
    m_actions->removeColorMap(vis);
    QCOMPARE(m_log, QStringList{"All color maps were removed, reinitializing..."});
    QCOMPARE(m_project->colorMapNames, (QStringList{"gray", "plasma", "viridis"}));
    QCOMPARE(m_project->colorMaps->size(), 3);
    QCOMPARE(m_vis->shownColorMap(), m_project->colorMaps->first());
    // Three maps plus the two further items at the end of the combo.
    QCOMPARE(m_reg->combo->count(), 5);
}

void TestVisualisationActions::settingsLoadSkipsBadValues()
{
    {
        // The block ends the life of this object, which writes the values to disk before the
        // actions read the file.
        QSettings ini(m_dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
        // One stop at 0 and none at 1, so this entry is passed over without stopping the ones
        // after it.
        ini.setValue(QStringLiteral("colormap/broken"), QStringLiteral("broken;0 1,2,3;"));
        // The name of a built-in map: the stored stops replace it at its old position, whereas the
        // unknown "warm" is appended.
        ini.setValue(QStringLiteral("colormap/plasma"), QStringLiteral("plasma;0 1,2,3;1 4,5,6;"));
        ini.setValue(QStringLiteral("colormap/warm"), QStringLiteral("warm;0 200,0,0;1 255,200,0;"));
    }
    QPointer<VexaColorMap> oldPlasma = map(QStringLiteral("plasma"));
    m_actions->loadColorMapsFromSettings();
    QCOMPARE(m_project->colorMapNames, (QStringList{"gray", "plasma", "viridis", "warm"}));
    QCOMPARE(stopsOf(map(QStringLiteral("plasma"))), QStringLiteral("x;0 1,2,3;1 4,5,6;"));
    // Index 3 follows the three built-in maps and comes before the combo's two further items.
    QCOMPARE(m_reg->combo->findText(QStringLiteral("warm")), 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!oldPlasma);

    // A name with a slash is stored under one key of the group and read back under its name.
    QGuiApplication::clipboard()->setText(QStringLiteral("red/blue;0 255,0,0;1 0,0,255;"));
    m_actions->pasteColorMapFromClipboard(reg);
    m_actions->saveColorMapToSettings(reg);
    // QSettings takes "/" in a key as a group separator, so an unescaped name would appear as a
    // child group "red" and not as a key of this group.
    QSettings ini(m_dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("colormap"));
    QVERIFY(ini.childKeys().contains(QStringLiteral("red%2Fblue")));
    QVERIFY(ini.childGroups().isEmpty());
    // Name and map are removed together, which keeps the lists aligned and leaves the settings
    // file as the one place from which the load can bring the map back.
    m_project->colorMapNames.removeLast();
    delete m_project->colorMaps->takeLast();
    m_actions->loadColorMapsFromSettings();
    QCOMPARE(m_project->colorMapNames.last(), QStringLiteral("red/blue"));
}

void TestVisualisationActions::panelsFollowEachOthersStop()
{
    showAlg(QStringLiteral("viridis"));
    // Both panels now show viridis; the selected stop is shared between panels that show the same
    // map.
    m_reg->combo->setCurrentIndex(2);
    auto *visBar = m_vis->findChild<VexaColorMapEditWidget *>(QStringLiteral("colormapEditWidget"));
    visBar->setCurrentIndex(3);
    QCOMPARE(m_reg->colorMapCurrentIndex(), 3);
    m_reg->bar->setCurrentIndex(5);
    QCOMPARE(m_vis->colorMapCurrentIndex(), 5);

    // The dialog follows the panels of its map and they follow it.
    m_actions->editColorMap(reg);
    VexaColorMapEditDialog *dialog = m_actions->colorMapEditDialog;
    QCOMPARE(dialog->colorMapEdit()->currentIndex(), 5);
    dialog->colorMapEdit()->setCurrentIndex(2);
    QCOMPARE(m_vis->colorMapCurrentIndex(), 2);
    QCOMPARE(m_reg->colorMapCurrentIndex(), 2);
    dialog->reject();

    // A panel switching to the other's map takes over its stop.
    m_reg->combo->setCurrentIndex(1);
    // The visualisation panel is still on viridis at this point, so stop 4 of plasma is set in one
    // panel alone.
    m_reg->bar->setCurrentIndex(4);
    m_vis->findChild<QComboBox *>(QStringLiteral("comboColmap"))->setCurrentIndex(1);
    QCOMPARE(m_vis->colorMapCurrentIndex(), 4);
}

void TestVisualisationActions::defaultRanges_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<QVector<int>>("starts");
    // Start wavelengths by number of ranges. The count follows the different letters in a formula,
    // not how often they occur: "(A-B)/(A+B)" has two and "(A-B)/(C-B)" three.
    const QVector<int> two{600, 800}, three{550, 700, 850}, four{520, 640, 760, 880};
    QTest::newRow("A") << "A" << QVector<int>{700};
    QTest::newRow("A/B") << "A/B" << two;
    QTest::newRow("1/A-1/B") << "1/A-1/B" << two;
    QTest::newRow("(A-B)/(A+B)") << "(A-B)/(A+B)" << two;
    QTest::newRow("(A-B)/(C+D)") << "(A-B)/(C+D)" << four;
    QTest::newRow("(A+B)/(C+D)") << "(A+B)/(C+D)" << four;
    QTest::newRow("(A-B)/(C-B)") << "(A-B)/(C-B)" << three;
    QTest::newRow("(A-B)/sqrt(A+B)") << "(A-B)/sqrt(A+B)" << two;
    QTest::newRow("A/(B*C)") << "A/(B*C)" << three;
    QTest::newRow("log(1/A)") << "log(1/A)" << QVector<int>{700};
    QTest::newRow("A(1/B-1/C)") << "A(1/B-1/C)" << three;
}

void TestVisualisationActions::defaultRanges()
{
    QFETCH(QString, formula);
    QFETCH(QVector<int>, starts);
    // Cleared so that the check at the end can be met just by what fillNewVisAlg() does.
    m_project->modified = false;
    // Moved off the heading first, otherwise the return to index 0 could not be seen.
    m_formulas->setCurrentIndex(3);
    m_actions->fillNewVisAlg(formula);
    QCOMPARE(m_formulas->currentIndex(), 0);
    QCOMPARE(m_project->visAlgNames, QStringList{"F1:" + formula});
    QCOMPARE(m_list->count(), 1);
    QCOMPARE(m_list->currentRow(), -1); // listed, not selected
    const VexaVisAlg *alg = m_project->visAlg(0);
    // Defined but not yet Ready: the wavelengths are set, while the matching bands are found when
    // the index is first drawn.
    QCOMPARE(alg->state, int(VexaVisAlg::Defined));
    QCOMPARE(alg->colorMapName, QStringLiteral("plasma"));
    QCOMPARE(int(alg->parameters.size()), starts.size());
    // Each range is 30 wide, so "A/B" must give 600 to 630 and 800 to 830.
    for (int p = 0; p < starts.size(); ++p) {
        QCOMPARE(alg->parameters[size_t(p)].wavelengthStart, starts[p]);
        QCOMPARE(alg->parameters[size_t(p)].wavelengthEnd, starts[p] + 30);
    }
    QVERIFY(m_project->isModified());
}

void TestVisualisationActions::namesAndRenaming()
{
    // The heading of the combo is not a formula, so it adds no index, yet the combo is still
    // reset.
    m_actions->fillNewVisAlg(QStringLiteral("Add spectral feature"));
    QVERIFY(m_project->visAlgNames.isEmpty());
    QCOMPARE(m_formulas->currentIndex(), 0);
    m_actions->fillNewVisAlg(QStringLiteral("A/B"));
    m_actions->fillNewVisAlg(QStringLiteral("A/B"));
    QCOMPARE(m_project->visAlgNames, (QStringList{"F1:A/B", "F2:A/B"}));

    // Renaming asks for the name; same text, cancel and a taken name change nothing.
    struct Step {
        int row;
        // An invalid QVariant stands for a cancelled prompt. This differs from an empty string,
        // which is an answer.
        QVariant answer;
        const char *expected;
    };
    const Step steps[] = {{1, QStringLiteral("F2:A/B"), "F2:A/B"},
                          {1, QVariant(), "F2:A/B"},
                          {1, QStringLiteral("F1:A/B"), "F2:A/B"},
                          {1, QStringLiteral("ratio"), "ratio"}};
    for (const Step &s : steps) {
        m_list->setCurrentRow(s.row);
        // The answer has to be in place before the slot runs, because the slot asks and uses the
        // reply within the same call.
        m_prompts->answer(s.answer);
        m_actions->on_actionVisAlgRename_triggered();
        QCOMPARE(m_project->visAlgName(s.row), QLatin1String(s.expected));
        QCOMPARE(m_list->item(s.row)->text(), QLatin1String(s.expected));
    }
    QCOMPARE(m_prompts->questions().last().title, QStringLiteral("Rename feature"));
    QCOMPARE(m_prompts->questions().last().text, QStringLiteral("Feature name:"));
    // Comparing the whole log shows that the refused name was the one step to report anything;
    // same text and cancel are silent.
    QCOMPARE(m_log, QStringList{"<font color=\"yellow\"><b>Cannot rename spectral feature 'F2:A/B' to 'F1:A/B'. "
                                "Choose a different name.</b></font>"});

    // Names that do not begin with F and digits do not count; the largest number does.
    m_actions->fillNewVisAlg(QStringLiteral("A"));
    QCOMPARE(m_project->visAlgNames.last(), QStringLiteral("F2:A"));
    m_list->setCurrentRow(2);
    m_prompts->answer(QStringLiteral("F7 test"));
    m_actions->on_actionVisAlgRename_triggered();
    m_actions->fillNewVisAlg(QStringLiteral("A"));
    QCOMPARE(m_project->visAlgNames.last(), QStringLiteral("F8:A"));
    // An empty name is taken while no other index has one.
    m_list->setCurrentRow(0);
    m_prompts->answer(QString());
    m_actions->on_actionVisAlgRename_triggered();
    QCOMPARE(m_project->visAlgName(0), QString());
}

void TestVisualisationActions::selectionAndRemoval()
{
    // Looked up through the workbench by the object name given in init().
    QAction *show = m_workbench->action(QStringLiteral("actionViewVisualization"));
    m_actions->fillNewVisAlg(QStringLiteral("(A-B)/(A+B)"));
    m_actions->fillNewVisAlg(QStringLiteral("A"));
    // The layer to which the view must return after the last index is removed.
    m_actions->setLabelLayerShown(1);

    // In a sub-mode view the overlay stays as it is.
    int mode = VexaMode::CompressionReview;
    // The mode is read through this function when needed, so assigning to the local variable later
    // changes what the actions see. It holds a reference and is therefore usable just while this
    // test runs.
    m_actions->modeWord = [&mode] { return mode; };
    // The panel follows the selection in this mode too; it is the view that keeps layer 1.
    m_list->setCurrentRow(0);
    QCOMPARE(m_vis->visAlgIndex(), 0);
    QCOMPARE(m_view->labelLayerShown, 1);
    mode = VexaMode::Labelling;
    // A different row is needed, as setting the current row again would emit no signal. In this
    // mode the selection switches the view to layer 6 and remembers layer 1 as the one to go back
    // to.
    m_list->setCurrentRow(1);
    QCOMPARE(m_vis->currentVisAlgName(), QStringLiteral("F2:A"));
    QCOMPARE(m_view->labelLayerShown, 6);
    QVERIFY(show->isChecked());
    QCOMPARE(m_actions->previousLabelLayer, 1);

    // Removing the selected index shows the one that becomes current.
    m_actions->on_actionVisAlgRemove_triggered();
    // Row 1 was removed, so row 0 becomes current and the panel has to move to that index.
    QCOMPARE(m_project->visAlgNames, QStringList{"F1:(A-B)/(A+B)"});
    QCOMPARE(m_log.last(), QStringLiteral("removing spectral feature 'F2:A'"));
    QCOMPARE(m_list->currentRow(), 0);
    QCOMPARE(m_vis->visAlg(), m_project->visAlg(0));

    // Removing the last one returns to the labels and leaves the panel without an algorithm.
    m_actions->on_actionVisAlgRemove_triggered();
    QVERIFY(m_project->visAlgNames.isEmpty());
    QCOMPARE(m_list->count(), 0);
    // Layer 1 is the one remembered when the overlay was switched on.
    QCOMPARE(m_view->labelLayerShown, 1);
    QVERIFY(!m_vis->visAlg());
    QCOMPARE(m_vis->visAlgIndex(), -1);
    QVERIFY(!m_vis->findChild<QComboBox *>(QStringLiteral("comboColmap"))->isEnabled());
    const int logged = m_log.size();
    m_actions->on_actionVisAlgRemove_triggered(); // nothing selected: nothing happens
    QCOMPARE(m_log.size(), logged);
}

void TestVisualisationActions::redrawRefreshesThePanel()
{
    // Only drawing the index maps its ranges to bands and computes its automatic range; the panel must show both
    // afterwards without being touched itself.
    m_actions->fillNewVisAlg(QStringLiteral("(A-B)/(A+B)"));
    m_actions->setLabelLayerShown(1);
    VexaVisAlg *alg = m_project->visAlg(0);
    // With a fixed range, drawing would leave the limits alone and the checks below would prove
    // nothing.
    QVERIFY(alg->autoRange);
    auto *minBox = m_vis->findChild<QDoubleSpinBox *>(QStringLiteral("spinMinVal"));
    auto *maxBox = m_vis->findChild<QDoubleSpinBox *>(QStringLiteral("spinMaxVal"));
    // Selecting the row switches to the overlay and so draws the index, which brings it from
    // Defined to Ready.
    m_list->setCurrentRow(0);
    QCOMPARE(m_view->labelLayerShown, 6);
    QCOMPARE(alg->state, int32_t(VexaVisAlg::Ready));
    QVERIFY(alg->maxValue > alg->minValue);
    // A spin box rounds to its number of decimals, so the exact limit is sent through the box's
    // own text conversion before the two are compared.
    QCOMPARE(minBox->value(), minBox->valueFromText(minBox->textFromValue(alg->minValue)));
    QCOMPARE(maxBox->value(), maxBox->valueFromText(maxBox->textFromValue(alg->maxValue)));
    for (int i = 0; i < 2; ++i) {
        const auto *count = m_vis->findChild<QLabel *>(QStringLiteral("LabelBandCount%1").arg(i));
        QVERIFY(count);
        // Both ends belong to the range, hence the added one: bands 10 to 12 are three bands, and
        // equal ends are one band, which takes the singular text.
        const int bands = alg->parameters[size_t(i)].bandEnd - alg->parameters[size_t(i)].bandStart + 1;
        QVERIFY(bands > 0);
        QCOMPARE(count->text(), bands == 1 ? QStringLiteral("1 band") : QStringLiteral("%1 bands").arg(bands));
    }

    // A later redraw after the cube's range moved shows the new range as well.
    alg->minValue = alg->maxValue = 0;
    m_actions->currentImageContentChanged();
    QVERIFY(alg->maxValue > alg->minValue);
    QCOMPARE(maxBox->value(), maxBox->valueFromText(maxBox->textFromValue(alg->maxValue)));
}

void TestVisualisationActions::newProjectWhileEditing()
{
    showAlg(QStringLiteral("viridis"));
    m_actions->editColorMap(vis);
    QPointer<VexaColorMapEditDialog> dialog = m_actions->colorMapEditDialog.data();
    QVERIFY(dialog);
    // The old project and its maps are gone before the new one is announced.
    auto *next = new VexaProject(14);
    m_workbench->replaceProject(next);
    // The workbench has released the old project, so the test's own pointer must be changed before
    // a helper uses it.
    m_project = next;
    m_reg->setProject(next);
    QCoreApplication::processEvents();
    // The actions let go of the dialog at once, but the dialog itself exists until the deferred
    // delete is delivered.
    QVERIFY(!m_actions->colorMapEditDialog);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    // No map or one of the new project's maps is acceptable. The test compares pointers without
    // following them, so it would also detect one left from the old project.
    QVERIFY(!m_vis->shownColorMap() || next->colorMaps->contains(m_vis->shownColorMap()));
    QVERIFY(m_vis->findChild<QComboBox *>(QStringLiteral("comboColmap"))->count() > 0);
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_vis->visAlg());
    m_vis->grab(); // paints without the released map
}

void TestVisualisationActions::screenshot()
{
    // The dock's list beside the panel, and the dialog editing the panel's map with a recoloured stop.
    m_actions->fillNewVisAlg(QStringLiteral("(A-B)/(A+B)"));
    m_actions->fillNewVisAlg(QStringLiteral("A/(B*C)"));
    m_list->setCurrentRow(0);
    // Drawing the image finds the bands and the automatic range, so it comes before the two panel
    // updates. The caller owns the returned image; the temporary pointer deletes it and is false
    // if there was none.
    QVERIFY(std::unique_ptr<QImage>(m_project->visualizationImage(0)));
    m_vis->updateAlgStatus();
    m_vis->updateRangeControls();
    // Hides what is not to be in the picture, leaving the formula combo, the list and the
    // visualisation panel.
    m_reg->hide();
    m_view->hide();
    m_root->findChild<VexaSpectralPlot *>()->hide();
    m_root->resize(620, 560);
    m_root->show();
    m_actions->editColorMap(vis);
    VexaColorMapEditDialog *dialog = m_actions->colorMapEditDialog;
    QVERIFY(dialog);
    dialog->colorMapEdit()->setCurrentIndex(4);
    // Changes the map that the dialog is editing, so the new colour should appear in both
    // pictures.
    m_vis->shownColorMap()->setStopColor(4, QColor(40, 200, 90));
    // A window not yet exposed may lack its final size and content, so the pictures wait for it.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    // Saving an image does not create missing directories, and the result of the save is checked.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(m_root->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/visualisation_dock_editing.png")));
    QVERIFY(dialog->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/colormap_dialog_from_panel.png")));
    // Closes the dialog while its project and actions still exist, and puts the old colour back.
    dialog->reject();
}

// Supplies main() with the application object that the widgets need. The include below it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestVisualisationActions)
#include "tst_visualisationactions.moc"
