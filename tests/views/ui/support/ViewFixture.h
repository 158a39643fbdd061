/*
 * Adds the alpha controls, the auto-stretch action and the view actions to the bare window and
 * connects their signals, so that a test can drive the image view with synthetic mouse events. A
 * test calls writeScenes first, since makeProject adds scene0 and scene1 from the same temporary
 * folder, and then paints with stroke, which reaches the view through mouse. The constructor's
 * order matters: named widgets first, then the workbench that looks them up, then the actions
 * built on it, then the connections.
 */
#pragma once
// The parts of the window that the view actions find by name, wired as the window wires them, around a project of
// two ENVI scenes written by python3-spectral.

#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/testkit/VexaViewWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QSlider>
#include <QToolButton>

#include <memory>

struct ViewFixture : VexaViewWindow {
    // Being a member of the derived struct, it is destroyed before the inherited bench it was
    // built on.
    std::unique_ptr<VexaViewActions> actions;
    VexaImageListWidget *images = nullptr;
    QToolButton *alphaButton = nullptr;
    QSlider *allAlpha = nullptr;
    QSlider *classAlpha = nullptr;
    QAction *autoStretch = nullptr;

    // Writes the scenes (false with error set when the oracle cannot run; 77 from it means python3-spectral is
    // missing).
    bool writeScenes(bool *missing)
    {
        *missing = false;
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"), {oracle(), QStringLiteral("scenes"), dir.path()});
        // This is also false when the interpreter could not be started, so that case gives the
        // same error text, with missing left false.
        if (!py.waitForFinished(60000)) {
            error = QStringLiteral("oracle did not finish");
            return false;
        }
        *missing = py.exitCode() == 77;
        // Standard error is kept on success too, so judge the result by the return value and not
        // by an empty error.
        error = QString::fromUtf8(py.readAllStandardError());
        return py.exitCode() == 0;
    }
    static QString oracle() { return QStringLiteral(VEXA_TEST_DIR "/view_oracle.py"); }

    ViewFixture()
    {
        images = imageListWidget;
        alphaButton = new QToolButton(&root);
        alphaButton->setObjectName(QStringLiteral("alphaButton"));
        allAlpha = new QSlider(&root);
        allAlpha->setObjectName(QStringLiteral("allAlphaSlider"));
        classAlpha = new QSlider(&root);
        classAlpha->setObjectName(QStringLiteral("classAlphaSlider"));
        for (QSlider *s : {allAlpha, classAlpha}) {
            // The range must come before the value: a new slider ends at 99 and would cut 255 down
            // to that.
            s->setRange(1, 255);
            s->setValue(255);
        }
        autoStretch = new QAction(&root);
        autoStretch->setObjectName(QStringLiteral("actionDisplayAutoStretch"));
        autoStretch->setCheckable(true);
        // Checked before the connection below exists, so this first toggle does not reach the
        // actions.
        autoStretch->setChecked(true);
        root.addAction(autoStretch);

        bench = std::make_unique<VexaWorkbench>(&root, &prompts);
        actions = std::make_unique<VexaViewActions>(*bench);
        actions->alphaButton = alphaButton;
        QObject::connect(autoStretch, &QAction::toggled, actions.get(),
                         &VexaViewActions::on_actionDisplayAutoStretch_toggled);
        QObject::connect(view, &VexaImageWidget::positionChanged, actions.get(),
                         &VexaViewActions::updateCurrentSpectrum);
        QObject::connect(view, &VexaImageWidget::labelStrokeFinished, actions.get(),
                         &VexaViewActions::updateCurrentImageDataSet);
        QObject::connect(view, &VexaImageWidget::addLabelImageToUndoList, actions.get(),
                         &VexaViewActions::addLabelImageToUndoList);
        QObject::connect(actions.get(), &VexaViewActions::alphaChanged, view, &VexaImageWidget::setAlpha);
        QObject::connect(classes, &QListWidget::currentRowChanged, view, &VexaImageWidget::selectClass);
        // The row is -1 when the list loses its current row, as when makeProject clears a list
        // that had one.
        QObject::connect(images->imageList(), &QListWidget::currentRowChanged, actions.get(),
                         [this](int row) { actions->imageChanged(row); });
        root.resize(700, 700);
    }

    // A project of both scenes with the classes A and B, shown in the given view kind.
    VexaProject *makeProject(int viewKind)
    {
        auto *project = new VexaProject(14, bench.get());
        // Set before addImage, which is given bare scene names without a folder.
        project->dataDir = dir.path();
        project->trainingAlgorithm = 2;
        project->addClass(QStringLiteral("A"), QColor(255, 0, 0));
        project->addClass(QStringLiteral("B"), QColor(0, 0, 255));
        bench->replaceProject(project);
        project->addImage(QStringLiteral("scene0"));
        project->addImage(QStringLiteral("scene1"));
        actions->imageViewKind = viewKind;
        classes->clear();
        for (const QString &name : project->classNames)
            classes->addItem(name);
        // The clear above dropped the current row, so this counts as a change on every call and
        // reaches the view as selectClass(1), the blue class B.
        classes->setCurrentRow(1);
        images->imageList()->clear();
        for (int i = 0; i < project->images.size(); ++i)
            images->imageList()->addItem(project->imageName(i));
        // No image row has been made current here; the caller picks one, and that runs
        // imageChanged.
        return project;
    }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
    {
        // As in real Qt events, a move names no button of its own and reports the held ones only
        // through buttons.
        QMouseEvent event(type, pos, view->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    // One brush stroke from a to b in view pixels.
    void stroke(QPoint a, QPoint b)
    {
        mouse(QEvent::MouseButtonPress, a, Qt::LeftButton);
        // The midpoint gives the view two moves per stroke: from (10,10) to (30,20) it passes
        // (20,15).
        mouse(QEvent::MouseMove, (a + b) / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, b, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, b, Qt::NoButton);
    }
};
