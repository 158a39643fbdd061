// The point annotation actions: names from the project counter, values per variable, removal by name, the radius,
// and positions given in the rotated view stored unrotated.

#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaPointAnnotation.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include "project/support/EnviScene.h"

#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// Stands for a variable without a value. NaN is unequal even to itself, so the tests ask
// hasValue() about such a slot and do not compare it.
const float noValue = std::numeric_limits<float>::quiet_NaN();

} // namespace

// Tests place the pointer by setting the view's last position and hovered point, queue the dialog
// answers, trigger an action and read the image's points. Both kinds of dialog are replaced: the
// value dialog by a callback, the others by the scripted prompts.
class TestPointActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addAndUpdate();
    void removal();
    void radius();
    void rotations_data();
    void rotations();

private:
    // The next answer of the value dialog; null for cancel.
    void answerValues(std::optional<QVector<float>> values) { m_values.append(values); }
    VexaProject *project() const { return m_bench->project(); }
    VexaImage *image(int i) const { return project()->image(i); }

    FakeWindow m_sink;
    QTemporaryDir m_data;
    std::unique_ptr<QWidget> m_root;
    // This view and the list below belong to the root widget, so the pointers are good from init()
    // until cleanup() and are made anew for each test.
    VexaImageWidget *m_view = nullptr;
    VexaImageListWidget *m_list = nullptr;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaObjectActions> m_actions;
    // Answers are taken from the front, one for each value dialog opened.
    QList<std::optional<QVector<float>>> m_values;
    // The point each value dialog was opened for: null for a new point, the existing one when it
    // is edited.
    QList<const VexaPointAnnotation *> m_asked;
    // Counts how often the actions asked for the regression variables to be refreshed.
    int m_refills = 0;
};

void TestPointActions::init()
{
    m_root = std::make_unique<QWidget>();
    m_view = new VexaImageWidget(m_root.get());
    // The object names are set before the bench is built on the root, as the bench is given the
    // root alone and not these widgets.
    m_view->setObjectName(QStringLiteral("imageWidget"));
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_actions = std::make_unique<VexaObjectActions>(*m_bench);
    m_values.clear();
    m_asked.clear();
    m_refills = 0;
    m_actions->askPointValues = [this](const QStringList &, const VexaPointAnnotation *annotation,
                                       QVector<float> *values) {
        m_asked << annotation;
        // With no answer queued the callback behaves like a cancelled dialog. On cancel it leaves
        // the values untouched and returns false.
        const std::optional<QVector<float>> next = m_values.isEmpty() ? std::nullopt : m_values.takeFirst();
        if (next)
            *values = *next;
        return bool(next);
    };
    m_actions->updateRegressionVariables = [this] { ++m_refills; };
    auto *p = new VexaProject(14, &m_sink);
    p->dataDir = m_data.path();
    // Each image is 40 wide and 30 high, so a mix-up of the axes shows in the rotation tests. The
    // list rows are added in the same order as the images, because row and image index must agree.
    for (const char *name : {"a", "b", "c"}) {
        QVERIFY(writeEnviStub(m_data.path(), QLatin1String(name), 40, 30, 1));
        QVERIFY(p->addImage(QLatin1String(name)) >= 0);
        new QListWidgetItem(QLatin1String(name), m_list->imageList());
    }
    p->currentImage = 0;
    m_bench->replaceProject(p);
}

void TestPointActions::cleanup()
{
    // Taken down in the reverse of the order of construction: the actions were built on the bench,
    // and the bench on the root.
    m_actions.reset();
    m_bench.reset();
    m_root.reset();
}

void TestPointActions::addAndUpdate()
{
    // Twelve variables are more than the ten value slots of a point, so the last two values of the
    // dialog must be dropped without harm to the others.
    for (int i = 1; i <= 12; ++i)
        project()->regVarNames << QStringLiteral("v%1").arg(i);
    m_view->lastCol = 5;
    m_view->lastRow = 7;
    // With -1 no point lies under the pointer, which makes the same action add a point where it
    // would otherwise edit one.
    m_view->hoveredPoint = -1;
    QVector<float> values(12, noValue);
    values[0] = 1.5f;
    values[9] = 10.0f;
    values[10] = 11.0f;
    values[11] = 12.0f;
    answerValues(values);
    m_actions->on_actionAddPointAnnotation_triggered();
    QCOMPARE(image(0)->pointAnnotationCount(), 1);
    const VexaPointAnnotation *p = image(0)->pointAnnotation(0);
    QCOMPARE(p->name, QStringLiteral("P1"));
    QCOMPARE(QPoint(p->x, p->y), QPoint(5, 7));
    QCOMPARE(p->value(0), 1.5f);
    QVERIFY(!p->hasValue(1));
    // Index 9 is the tenth and last slot; the values at 10 and 11 are the ones left out.
    QCOMPARE(p->value(9), 10.0f);
    // Variables 11 and 12 have no slot.
    QCOMPARE(p->valueCount, 10);
    QCOMPARE(m_refills, 1);
    QCOMPARE(m_asked.last(), nullptr);

    // Over the point: it is edited, a value that is no number clears its slot.
    m_view->hoveredPoint = 0;
    // The edit replaces all slots and does not merge: slot 0 held 1.5 and is cleared because the
    // dialog returns no number for it.
    values.fill(noValue);
    values[1] = 2.0f;
    answerValues(values);
    m_actions->on_actionAddPointAnnotation_triggered();
    QCOMPARE(image(0)->pointAnnotationCount(), 1);
    QCOMPARE(m_asked.last(), p);
    QVERIFY(!p->hasValue(0));
    QCOMPARE(p->value(1), 2.0f);

    // Cancelled: nothing added, no counter taken.
    m_view->hoveredPoint = -1;
    answerValues(std::nullopt);
    m_actions->on_actionAddPointAnnotation_triggered();
    QCOMPARE(image(0)->pointAnnotationCount(), 1);
    // The next accepted point is P2, not P3, so the number is taken after the dialog is confirmed
    // and not when it opens.
    answerValues(values);
    m_actions->on_actionAddPointAnnotation_triggered();
    QCOMPARE(image(0)->pointAnnotation(1)->name, QStringLiteral("P2"));
}

void TestPointActions::removal()
{
    VexaImage *a = image(0);
    a->addPointAnnotation(QStringLiteral("P3"), 1, 1);
    a->addPointAnnotation(QStringLiteral("P4"), 2, 2);
    a->addPointAnnotation(QStringLiteral("P3"), 3, 3);
    // Points put straight on the image are numbered by the test, so the counter is set to match.
    // It holds the number of the next point: with 5 here, the point added below becomes P5.
    project()->pointAnnotationCounter = 5;
    // The pointer is over P4 but the answer is P3, so the test shows that the answer, and not the
    // hovered point, decides what is removed.
    m_view->hoveredPoint = 1;
    m_prompts.answer(QStringLiteral("P3"));
    m_actions->on_actionRemovePointAnnotation_triggered();
    // Both points of that name go; the point under the pointer was offered first.
    QCOMPARE(a->pointAnnotationCount(), 1);
    QCOMPARE(a->pointAnnotation(0)->name, QStringLiteral("P4"));
    // One refresh for the whole removal, although two points went.
    QCOMPARE(m_refills, 1);
    // A new point does not reuse a removed number.
    m_view->hoveredPoint = -1;
    // An empty vector is a confirmed dialog without values, so the point is added; a cancel would
    // be a null answer.
    answerValues(QVector<float>());
    m_actions->on_actionAddPointAnnotation_triggered();
    QCOMPARE(a->pointAnnotation(1)->name, QStringLiteral("P5"));

    // Cancelled, or a name no longer there: nothing refreshed.
    m_refills = 0;
    // An invalid QVariant plays the cancelled prompt.
    m_prompts.answer(QVariant());
    m_actions->on_actionRemovePointAnnotation_triggered();
    m_prompts.answer(QStringLiteral("P9"));
    m_actions->on_actionRemovePointAnnotation_triggered();
    QCOMPARE(a->pointAnnotationCount(), 2);
    QCOMPARE(m_refills, 0);
    // An image without points asks nothing.
    project()->currentImage = 1;
    m_actions->on_actionRemovePointAnnotation_triggered();
    QVERIFY(m_prompts.allAnswersUsed());

    // All points of the selected images; the refill follows each image that had points.
    image(2)->addPointAnnotation(QStringLiteral("P6"), 1, 1);
    image(1)->addPointAnnotation(QStringLiteral("P7"), 1, 1);
    QListWidget *list = m_list->imageList();
    // In a list with single selection, selecting row 2 would deselect row 1 again.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->item(1)->setSelected(true);
    list->item(2)->setSelected(true);
    m_actions->on_actionRemovePointAnnInImages_triggered();
    QCOMPARE(image(1)->pointAnnotationCount(), 0);
    QCOMPARE(image(2)->pointAnnotationCount(), 0);
    // Image 0 is not selected and keeps its points, P4 and P5.
    QCOMPARE(a->pointAnnotationCount(), 2);
    QCOMPARE(m_refills, 2);
}

void TestPointActions::radius()
{
    QSignalSpy log(m_bench.get(), &VexaWorkbench::messageDisplayed);
    // 0 is a proper radius and must not be taken for a cancel. Project, view and log have to agree
    // after each change.
    for (int r : {0, 12}) {
        m_prompts.answer(r);
        m_actions->on_actionSetPointRadius_triggered();
        QCOMPARE(project()->regRadius, r);
        QCOMPARE(m_view->pointRadius, r);
        QCOMPARE(log.last().at(0).toString(), QStringLiteral("Setting point radius to %1").arg(r));
    }
    m_prompts.answer(QVariant());
    m_actions->on_actionSetPointRadius_triggered();
    // The cancel keeps the last radius, 12, and does not fall back to 0.
    QCOMPARE(project()->regRadius, 12);
}

void TestPointActions::rotations_data()
{
    QTest::addColumn<int>("angle");
    for (int a : {0, 90, 180, 270})
        QTest::newRow(qPrintable(QString::number(a))) << a;
}

void TestPointActions::rotations()
{
    QFETCH(int, angle);
    VexaImage *a = image(0);
    // Column 31 lies beyond the height of 30, so a result with swapped axes would not even be a
    // pixel of the image.
    a->rotation = angle;
    // The view position of image pixel (31, 4) in this rotation: the inverse of the unrotation.
    const QPoint pixel(31, 4);
    QPoint shown(-1, -1);
    // A quarter turn swaps the sides of the view: the 40 by 30 image is shown as 30 by 40 at 90
    // and 270 degrees.
    const int vw = angle % 180 ? a->height : a->width;
    const int vh = angle % 180 ? a->width : a->height;
    // Tries the view positions one after the other until one unrotates to the pixel. The break
    // leaves just the inner loop; the outer one stops because shown.x() is no longer negative.
    for (int y = 0; y < vh && shown.x() < 0; ++y)
        for (int x = 0; x < vw; ++x) {
            int ux = -1, uy = -1;
            unrotatePointInImage(x, y, a->width, a->height, angle, &ux, &uy);
            if (QPoint(ux, uy) == pixel) {
                shown = QPoint(x, y);
                break;
            }
        }
    QVERIFY(shown.x() >= 0);
    m_view->lastCol = shown.x();
    m_view->lastRow = shown.y();
    answerValues(QVector<float>());
    m_actions->on_actionAddPointAnnotation_triggered();
    const VexaPointAnnotation *p = a->pointAnnotation(0);
    QCOMPARE(QPoint(p->x, p->y), pixel);
    // Dragged back to the same view position from elsewhere.
    m_actions->updateAnnotationPointPosition(0, 0, 0);
    // The point was first moved to the view's corner, so it can match the pixel again only if this
    // second move really converts and stores the position.
    m_actions->updateAnnotationPointPosition(0, shown.x(), shown.y());
    QCOMPARE(QPoint(p->x, p->y), pixel);
}

QTEST_MAIN(TestPointActions)
#include "tst_pointactions.moc"
