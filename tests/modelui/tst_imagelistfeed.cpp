// What the image list hands to the model panels: the cross-validation panel follows the selection outside a
// session and lets go of the images when they leave or the project is replaced; one selected image reruns the
// object confusion matrix while its page is shown; the class list of a project is drawn as class rows.

#include "models/VexaClassifier.h"
#include "modelui/VexaCrossValidationWidget.h"
#include "modelui/VexaModelActions.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "projectui/VexaImageItemDelegate.h"
#include "projectui/VexaProjectActions.h"
#include "vexa_paths.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaImageListWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int kInvalidRole = Qt::UserRole + 4;
const int kCrossValidationRole = Qt::UserRole + 5;

QStringList sampleNames(const VexaCrossValidationWidget &panel)
{
    QStringList out;
    for (const auto &sample : panel.samples())
        out << sample.first;
    return out;
}

} // namespace

class TestImageListFeed : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void selectionFeedsPanelOutsideSessions();
    void removalAndNewProjectEmptyThePanel();
    void oneImageRerunsObjectMatrixOnItsPage();
    void projectClassesBecomeClassRows();
    void screenshotOfSessionFedBySelection();

private:
    QListWidget *list() const { return m_images->imageList(); }
    // Adds rows to the selection one by one, as a user's Ctrl-clicks do; an empty list clears it first.
    void select(const QList<int> &rows, bool clearFirst = true)
    {
        if (clearFirst)
            list()->clearSelection();
        for (int row : rows)
            list()->selectionModel()->select(list()->model()->index(row, 0), QItemSelectionModel::Select);
    }
    QList<int> savedRows() const
    {
        QList<int> rows;
        for (const QPersistentModelIndex &index : qAsConst(m_projects->savedImageSelection))
            rows << index.row();
        return rows;
    }
    VexaProject *makeProject(int images)
    {
        auto *p = new VexaProject(14);
        p->dataDir = m_dir->path();
        for (int i = 0; i < images; ++i) {
            const QString name = QStringLiteral("img%1").arg(i);
            writeEnviScene(m_dir->path(), name, 3, 2, 2);
            if (p->addImage(name) < 0)
                qFatal("cannot add %s", qPrintable(name));
        }
        p->addClass(QStringLiteral("apple"), QColor(200, 10, 10, 255));
        p->addClass(QStringLiteral("pear"), QColor(10, 200, 10, 128));
        p->setClassForeground(QStringLiteral("pear"), true);
        return p;
    }
    void openProject(VexaProject *p)
    {
        m_projects->replaceProject(p);
        m_projects->fillFromProject();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_root;
    VexaImageListWidget *m_images = nullptr;
    QListWidget *m_classes = nullptr;
    VexaCrossValidationWidget *m_panel = nullptr;
    QTabWidget *m_tabs = nullptr;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaProjectActions> m_projects;
    std::unique_ptr<VexaModelActions> m_models;
    std::unique_ptr<VexaObjectActions> m_objects;
    int m_objectRuns = 0;
};

void TestImageListFeed::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qApp->setProperty("iniPath", m_dir->filePath(QStringLiteral("vexa.ini")));
    m_root = std::make_unique<QWidget>();
    m_images = new VexaImageListWidget(m_root.get());
    m_images->setObjectName(QStringLiteral("imageListWidget"));
    m_classes = new QListWidget(m_root.get());
    m_classes->setObjectName(QStringLiteral("classList"));
    m_panel = new VexaCrossValidationWidget(m_root.get());
    m_panel->setObjectName(QStringLiteral("crossValidationWidget"));
    m_tabs = new QTabWidget(m_root.get());
    m_tabs->setObjectName(QStringLiteral("confmatTabs"));
    for (int page = 0; page < 5; ++page)
        m_tabs->addTab(new QWidget, QString::number(page));
    m_prompts = VexaScriptedPrompts();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_projects = std::make_unique<VexaProjectActions>(*m_bench);
    m_models = std::make_unique<VexaModelActions>(*m_bench);
    m_objects = std::make_unique<VexaObjectActions>(*m_bench);
    m_objectRuns = 0;

    // The window's wiring.
    VexaProjectActions *projects = m_projects.get();
    VexaModelActions *models = m_models.get();
    models->objects = m_objects.get();
    models->projects = projects;
    projects->crossValidationActive = [this]() { return m_panel->isSessionActive(); };
    projects->crossValidationFeed = [models](const QStringList &names) { models->feedCrossValidation(names); };
    projects->singleImageSelected = [models]() { models->singleImageSelected(); };
    projects->imagesRemoved = [models]() { models->clearCrossValidationImages(); };
    projects->addClassItem = [models](QListWidget *l, const QString &name, const QColor &color) {
        models->addClassItem(l, name, color);
    };
    connect(m_bench.get(), &VexaWorkbench::messageDisplayed, this, [this](const QString &line) {
        if (line.startsWith(QLatin1String("Creating object confusion matrix")))
            ++m_objectRuns;
    });
    connect(list(), &QListWidget::itemSelectionChanged, projects, &VexaProjectActions::imageSelectionChanged);
    connect(m_panel, &VexaCrossValidationWidget::flagAsTest, projects, &VexaProjectActions::flagImagesAsTest);
    connect(m_panel, &VexaCrossValidationWidget::flagAsInvalid, projects, &VexaProjectActions::flagImagesAsInvalid);
    connect(m_panel, &VexaCrossValidationWidget::sessionStarted, models, &VexaModelActions::crossValidationStarted);
    connect(m_panel, &VexaCrossValidationWidget::sessionEnded, models, &VexaModelActions::crossValidationEnded);
    list()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    openProject(makeProject(4));
}

void TestImageListFeed::cleanup()
{
    m_objects.reset();
    m_models.reset();
    m_projects.reset();
    m_bench.reset();
    m_root.reset();
    m_dir.reset();
}

void TestImageListFeed::selectionFeedsPanelOutsideSessions()
{
    // Opening selected the first image alone: nothing to cross-validate.
    QCOMPARE(list()->selectedItems().size(), 1);
    QVERIFY(m_panel->samples().isEmpty());

    // Several images: the panel takes them in the order they were selected, and they are the saved selection.
    select({2, 0, 3});
    QCOMPARE(sampleNames(*m_panel), (QStringList{"img2", "img0", "img3"}));
    QCOMPARE(savedRows(), (QList<int>{2, 0, 3}));

    // A session fixes the images: selecting another image changes neither the panel nor the saved selection.
    m_panel->startSession();
    QVERIFY(m_panel->isSessionActive());
    for (int row : {0, 2, 3})
        QVERIFY(list()->item(row)->data(kCrossValidationRole).toBool());
    select({1});
    QCOMPARE(sampleNames(*m_panel), (QStringList{"img2", "img0", "img3"}));
    QCOMPARE(savedRows(), (QList<int>{2, 0, 3}));

    // Ending it gives the user back the selection of the session's images, marks gone.
    m_panel->endSession();
    QList<int> selected;
    for (QListWidgetItem *item : list()->selectedItems())
        selected << list()->row(item);
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<int>{0, 2, 3}));
    for (int row = 0; row < 4; ++row)
        QVERIFY(!list()->item(row)->data(kCrossValidationRole).toBool());

    // Back to one image: the panel empties and the session marks left over are cleared.
    list()->item(1)->setData(kInvalidRole, true);
    m_bench->project()->setImageInvalid(1, true);
    select({1});
    QVERIFY(m_panel->samples().isEmpty());
    QVERIFY(!m_panel->containsImage(QStringLiteral("img2")));
    QVERIFY(!list()->item(1)->data(kInvalidRole).toBool());
    QVERIFY(!m_bench->project()->isImageInvalid(1));
    QCOMPARE(savedRows(), QList<int>{1});
    // Selecting nothing at all also leaves it empty.
    select({0, 1});
    QCOMPARE(m_panel->samples().size(), 2);
    list()->clearSelection();
    QVERIFY(m_panel->samples().isEmpty());
}

void TestImageListFeed::removalAndNewProjectEmptyThePanel()
{
    select({0, 1, 2});
    QCOMPARE(m_panel->samples().size(), 3);
    select({0, 1});
    m_projects->on_actionFileRemoveImages_triggered();
    QCOMPARE(m_bench->project()->images.size(), 2);
    for (const char *gone : {"img0", "img1", "img2"})
        QVERIFY2(!m_panel->containsImage(QLatin1String(gone)), gone);

    // A session of the old project ends with it; the new project's images are not in the panel.
    select({0, 1});
    m_panel->startSession();
    QVERIFY(m_panel->isSessionActive());
    QSignalSpy ended(m_panel, &VexaCrossValidationWidget::sessionEnded);
    openProject(makeProject(3));
    QCOMPARE(ended.size(), 1);
    QVERIFY(!m_panel->isSessionActive());
    QVERIFY(m_panel->samples().isEmpty());
}

void TestImageListFeed::oneImageRerunsObjectMatrixOnItsPage()
{
    auto *classifier = new VexaClassifier();
    classifier->classNames = QStringList{QStringLiteral("apple"), QStringLiteral("pear")};
    classifier->trainingRound = 1;
    m_bench->project()->classifier = classifier;

    struct Case {
        int page;
        QList<int> rows;
        int runs;
    };
    const Case cases[] = {{4, {2}, 1}, {4, {1, 3}, 0}, {3, {0}, 0}, {0, {3}, 0}};
    for (const Case &c : cases) {
        m_tabs->setCurrentIndex(c.page);
        list()->clearSelection();
        m_objectRuns = 0;
        // All rows at once, as a Shift-click selects them.
        QItemSelection rows;
        for (int row : c.rows)
            rows.select(list()->model()->index(row, 0), list()->model()->index(row, 0));
        list()->selectionModel()->select(rows, QItemSelectionModel::Select);
        QVERIFY2(m_objectRuns == c.runs, qPrintable(QStringLiteral("page %1, %2 rows").arg(c.page).arg(c.rows.size())));
    }
}

void TestImageListFeed::projectClassesBecomeClassRows()
{
    // Opening drew one row per class, "Unknown" first, and made the first ordinary class current.
    QCOMPARE(m_classes->count(), 3);
    QCOMPARE(m_classes->currentRow(), 1);
    const QStringList names{"Unknown", "apple", "pear"};
    const QStringList marks{"", "", "F"};
    for (int row = 0; row < 3; ++row) {
        QWidget *widget = m_classes->itemWidget(m_classes->item(row));
        QVERIFY(widget);
        QCOMPARE(widget->findChild<QLabel *>(QStringLiteral("ind"))->text(), QString::number(row));
        QCOMPARE(widget->findChild<QLabel *>(QStringLiteral("classname"))->text(), names.at(row));
        QCOMPARE(widget->findChild<QLabel *>(QStringLiteral("foreground"))->text(), marks.at(row));
        QVERIFY(widget->findChild<VexaColorWell *>(QStringLiteral("colorwell")));
    }
    auto *pear = m_classes->itemWidget(m_classes->item(2))->findChild<VexaColorWell *>(QStringLiteral("colorwell"));
    QCOMPARE(pear->color().rgb(), QColor(10, 200, 10).rgb());

    // A second project replaces the rows rather than adding to them.
    VexaProject *next = makeProject(1);
    next->addClass(QStringLiteral("plum"), QColor(1, 2, 3));
    openProject(next);
    QCOMPARE(m_classes->count(), 4);
    QCOMPARE(m_classes->itemWidget(m_classes->item(3))->findChild<QLabel *>(QStringLiteral("classname"))->text(),
             QStringLiteral("plum"));
}

void TestImageListFeed::screenshotOfSessionFedBySelection()
{
    m_classes->hide();
    m_tabs->hide();
    auto *layout = new QHBoxLayout(m_root.get());
    // Drawn as the window draws it, marks included.
    list()->setItemDelegate(new VexaImageItemDelegate(list()));
    layout->addWidget(m_images);
    layout->addWidget(m_panel);
    layout->setStretch(1, 3);
    select({0, 2, 3});
    m_panel->startSession();
    m_root->resize(760, 490);
    m_root->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_root.get()));
    QCOMPARE(m_panel->samples().size(), 3);
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(m_root->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/cross_validation_fed_by_selection.png")));
}

QTEST_MAIN(TestImageListFeed)
#include "tst_imagelistfeed.moc"
