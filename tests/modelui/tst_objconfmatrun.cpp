/*
 * Runs an object confusion matrix over one small scene with hand-placed objects and checks that
 * hovering a cell of the panel reaches the caption and the image view. The single test builds a
 * window, plants decisions and ground-truth regions in a project, and triggers the run, which
 * fills the panel through a callback. A synthetic mouse move then makes the panel emit its hover
 * signal, and the object actions answer by setting the caption and the outlines. Project, list
 * row, decisions and regions must all be in place before the run is triggered.
 */
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The scene, the decision image and the displayed picture share this size, so one pixel position
// means the same place in all three and in the region rectangles.
const int W = 60;
const int H = 40;

} // namespace

// The object confusion run shown in its panel, with the outlines that hovering a field draws in the image view.
class TestObjConfmatRun : public QObject {
    Q_OBJECT

private slots:
    void hoverOutlinesTheContributors();
};

void TestObjConfmatRun::hoverOutlinesTheContributors()
{
    QTemporaryDir dir;
    QVERIFY(writeEnviStub(dir.path(), QStringLiteral("scene"), W, H, 2, true, '\1'));

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *left = new QVBoxLayout;
    auto *caption = new QLineEdit(&window);
    caption->setObjectName(QStringLiteral("objConfmatCaption"));
    caption->setReadOnly(true);
    auto *panel = new VexaObjConfmatWidget(&window);
    panel->setObjectName(QStringLiteral("objConfmat"));
    left->addWidget(caption);
    left->addWidget(panel);
    layout->addLayout(left);
    auto *view = new VexaImageWidget(&window);
    view->setObjectName(QStringLiteral("imageWidget"));
    layout->addWidget(view);
    auto *images = new VexaImageListWidget(&window);
    images->setObjectName(QStringLiteral("imageListWidget"));
    images->hide();
    auto *classes = new QListWidget(&window);
    classes->setObjectName(QStringLiteral("classList"));
    classes->hide();

    // The workbench is handed just the window, so the object names set above are what ties
    // caption, view and lists to it. These locals are destroyed in reverse order: the actions and
    // views go before the bench they refer to, and the window goes after it.
    VexaScriptedPrompts prompts;
    VexaWorkbench bench(&window, &prompts);
    VexaViewActions views(bench);
    VexaObjectActions actions(bench);
    actions.views = &views;
    actions.showObjConfmat = [panel](int n, const int *counts, const QStringList &names, int imageCount) {
        panel->setObjConfmat(n, counts, names, imageCount);
    };
    actions.objConfmatHoverText = [panel]() { return panel->hoverText(); };
    actions.objConfmatImageCount = [panel]() { return panel->imageCount(); };
    connect(panel, &VexaObjConfmatWidget::objConfmatHoverOverField, &actions,
            &VexaObjectActions::showRegionsForObjConfmatHover);

    VexaProject *p = vexaSegmentedProject(nullptr, dir.path(), {"bg", "apple", "pear"});
    QCOMPARE(p->addImage(QStringLiteral("scene")), 0);
    // The list row has to match the project's image index, here 0 for both, because the selection
    // made below stands for that image.
    images->imageList()->addItem(QStringLiteral("scene"));
    p->currentImage = 0;
    vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
    p->segmenter->setMinObjectSize(1);
    bench.replaceProject(p);

    // Decided objects: two apples, a pear and an apple that is really a pear.
    QImage decisions(W, H, QImage::Format_Indexed8);
    // setPixel on an indexed image rejects an index beyond the colour table, so values 0 to 2 need
    // three entries before the blobs are drawn.
    decisions.setColorCount(3);
    decisions.fill(0);
    auto blob = [&decisions](int x, int y, int w, int h, int d) {
        for (int yy = y; yy < y + h; ++yy)
            for (int xx = x; xx < x + w; ++xx)
                decisions.setPixel(xx, yy, uint(d));
    };
    blob(4, 4, 10, 8, 1);
    blob(24, 6, 8, 8, 1);
    blob(40, 20, 12, 10, 2);
    blob(8, 24, 9, 9, 1);
    // Planting the decisions under image 0's key makes the objects known exactly, whatever the
    // classifier would make of the stub scene.
    p->imageCache.insert(p->decisionKey(0, false), new VexaCacheItem(new QImage(decisions)), 1);
    // Ground truth: the first apple a little larger, the second exact, the pear, the mistaken apple as a pear and a
    // pear nobody found.
    const QVector<qint32> regions{0,  3,  3, 11, 9, 2,  1, 24, 6, 8, 8,  2, 2, 40, 20,
                                  12, 10, 3, 3,  8, 24, 9, 9,  3, 4, 50, 2, 6, 6,  3};
    // Each region is six numbers: index, x, y, width, height, class. Classes count one higher than
    // in the decision image, so apple is 2 here and 1 there. The first region, 11 by 9 at (3, 3),
    // encloses the 10 by 8 blob at (4, 4).
    p->image(0)->setObjLab(5, regions.constData(), new QStringList{"apple-a", "apple-b", "pear-a", "pear-b", "pear-c"},
                           new QStringList{"", "", "", "", ""});
    images->imageList()->item(0)->setSelected(true);
    actions.on_actionObjectConfmat_triggered();
    // Three classes were given but the matrix has two: the background gets no row or column.
    QCOMPARE(panel->classCount(), 2);
    QCOMPARE(panel->imageCount(), 1);

    QImage picture(W, H, QImage::Format_RGB32);
    picture.fill(QColor(60, 60, 70));
    {
        QPainter painter(&picture);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (decisions.pixelIndex(x, y))
                    picture.setPixel(x, y, decisions.pixelIndex(x, y) == 1 ? qRgb(170, 60, 60) : qRgb(90, 170, 90));
    }
    view->setImage(picture);
    view->setScale(6.0);
    window.resize(900, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Hover the cell of pear regions decided as apple: the mistaken apple and its region are outlined.
    const int s = panel->cellSize();
    // The matrix starts at (100, 50). Half a cell right is column 0, apple; one and a half cells
    // down is row 1, pear.
    QMouseEvent move(QEvent::MouseMove, QPointF(100 + s / 2, 50 + s + s / 2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(panel, &move);
    QCOMPARE(caption->text(), panel->hoverText());
    QVERIFY(!caption->text().isEmpty());
    // One decided object plus one ground-truth region, both at (8, 24), make two outlines.
    QCOMPARE(view->regionCount, 2);
    panel->update();
    view->update();
    QTest::qWait(50);
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(window.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/object_confusion_matrix_hover.png")));
}

QTEST_MAIN(TestObjConfmatRun)
#include "tst_objconfmatrun.moc"
