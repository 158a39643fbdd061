#pragma once
// The parts of the window that the project actions find by name, wired as the window wires them, with the view
// actions that make images current, around scenes written by python3-spectral.

#include "project/VexaProject.h"
#include "projectui/VexaImageItemDelegate.h"
#include "projectui/VexaProjectActions.h"
#include "vexa_paths.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/testkit/VexaViewWindow.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QProcess>

#include <memory>

// In a test function: the scenes are written, or the test is skipped when the oracle's modules are missing.
#define VEXA_REQUIRE_SCENES(fixture, n)                                                                                \
    do {                                                                                                               \
        const int written_ = (fixture)->writeScenes(n);                                                                \
        if (written_ == 77)                                                                                            \
            QSKIP("python3-spectral or scipy is missing");                                                             \
        QVERIFY2(written_ == 0, qPrintable((fixture)->error));                                                         \
    } while (false)

struct ProjectFixture : VexaViewWindow {
    std::unique_ptr<VexaViewActions> views;
    std::unique_ptr<VexaProjectActions> actions;
    QListWidget *images = nullptr;
    QMenu *recentMenu = nullptr;
    QStringList log;
    int quits = 0;

    QAction *addAction(const char *name, bool checkable = false)
    {
        auto *action = new QAction(QString::fromLatin1(name), &root);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(checkable);
        root.addAction(action);
        return action;
    }

    ProjectFixture()
    {
        images = imageListWidget->imageList();
        images->setItemDelegate(new VexaImageItemDelegate(images));
        layout->addWidget(imageListWidget);
        recentMenu = new QMenu(&root);
        recentMenu->setObjectName(QStringLiteral("menuRecentProjects"));
        addAction("actionClearRecentProjects");
        QAction *stretch = addAction("actionDisplayAutoStretch", true);
        stretch->setChecked(true);
        addAction("actionCropMode", true);
        addAction("actionCropCube");
        for (const char *name :
             {"actionFileAddImages", "actionEnableMultipleDirectorySelection", "actionSetImageAsTest",
              "actionFileRemoveImages", "actionFileSetDataDir", "actionExportLabelImages", "actionImportLabelImage",
              "actionExportDecisionImages", "actionRemovePointAnnInImages", "actionExportVisualization",
              "actionCompressScans", "actionExitCompressionMode", "actionObjLabSetImageAsTemplate",
              "actionRevealImageInExplorer"})
            addAction(name);

        bench = std::make_unique<VexaWorkbench>(&root, &prompts);
        views = std::make_unique<VexaViewActions>(*bench);
        actions = std::make_unique<VexaProjectActions>(*bench);
        actions->views = views.get();
        actions->quit = [this]() { ++quits; };
        QObject::connect(bench.get(), &VexaWorkbench::messageDisplayed,
                         [this](const QString &html) { log.append(html); });
        QObject::connect(images, &QListWidget::itemSelectionChanged, actions.get(),
                         &VexaProjectActions::imageSelectionChanged);
        QObject::connect(bench->action(QStringLiteral("actionCropMode")), &QAction::toggled, actions.get(),
                         &VexaProjectActions::on_actionCropMode_toggled);
        QObject::connect(view, &VexaImageWidget::addLabelImageToUndoList, views.get(),
                         &VexaViewActions::addLabelImageToUndoList);
        root.resize(700, 700);
    }

    static QString python() { return QStringLiteral("/usr/bin/python3"); }
    static QString oracle() { return QStringLiteral(VEXA_TEST_DIR "/projectui_oracle.py"); }

    // Runs the oracle; 77 means a Python module is missing.
    int runOracle(const QStringList &arguments, QByteArray *out = nullptr)
    {
        QProcess py;
        py.start(python(), QStringList{oracle()} + arguments);
        if (!py.waitForFinished(60000)) {
            error = QStringLiteral("oracle did not finish");
            return -1;
        }
        error = QString::fromUtf8(py.readAllStandardError());
        if (out)
            *out = py.readAllStandardOutput();
        return py.exitCode();
    }

    // scene0 .. scene<n-1> in the fixture's folder; the oracle's exit code (77: a Python module is missing).
    int writeScenes(int n) { return runOracle({QStringLiteral("scenes"), dir.path(), QString::number(n)}); }
    static QStringList sceneNames(int n)
    {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << QStringLiteral("scene%1").arg(i);
        return names;
    }

    // A project of the given format in the fixture's folder with the classes A and B and the named images,
    // installed and shown as the open action installs one.
    VexaProject *makeProject(int formatId, const QStringList &imageNames)
    {
        auto *project = new VexaProject(formatId, bench.get());
        project->dataDir = dir.path();
        project->trainingAlgorithm = 2;
        project->addClass(QStringLiteral("A"), QColor(255, 0, 0));
        project->addClass(QStringLiteral("B"), QColor(0, 0, 255));
        actions->replaceProject(project);
        for (const QString &name : imageNames)
            project->addImage(name);
        actions->fillFromProject();
        return project;
    }

    int countLines(const QString &part) const
    {
        int n = 0;
        for (const QString &line : log)
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    // As a click and shift-clicks do: the first row becomes current.
    void select(const QList<int> &rows)
    {
        images->clearSelection();
        if (!rows.isEmpty())
            images->setCurrentRow(rows.first(), QItemSelectionModel::NoUpdate);
        for (int row : rows)
            images->item(row)->setSelected(true);
    }
};
