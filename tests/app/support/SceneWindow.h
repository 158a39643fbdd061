#pragma once
// The window as the workflow tests drive it: shown in the dark style at the size of their screenshots, with a new
// project of the two ENVI scenes that the view oracle (python3-spectral) writes.

#include "app/VexaWindow.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "vexa_paths.h"
#include "workbench/VexaWorkbench.h"

#include <QColor>
#include <QProcess>
#include <QStringList>
#include <QtTest>

// Writes scene0 and scene1 into dir; the oracle's exit code (77: python3-spectral is missing).
inline int vexaWriteViewScenes(const QString &dir)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_SOURCE_DIR "/tests/views/ui/view_oracle.py"), QStringLiteral("scenes"), dir});
    py.waitForFinished(60000);
    return py.exitCode();
}

// Shows the window (made after applyDarkStyle, as the program makes it) and waits until it is exposed and its first
// action (a new project) has run from the event loop.
inline bool vexaShowSceneWindow(VexaWindow &window)
{
    window.setWindowState(Qt::WindowNoState);
    window.resize(1400, 860);
    window.show();
    return QTest::qWaitForWindowExposed(&window) &&
           QTest::qWaitFor([&window] { return window.workbench()->project(); });
}

// A new ENVI project in dir with the classes A and B and the images scene0 and scene1, installed as the open action
// installs one; null when one of the steps went wrong.
inline VexaProject *vexaSceneProject(VexaWindow &window, const QString &dir)
{
    auto *project = new VexaProject(14, window.workbench());
    project->dataDir = dir;
    project->trainingAlgorithm = 2;
    const bool classes = project->addClass(QStringLiteral("A"), QColor(230, 30, 30)) == 0 &&
                         project->addClass(QStringLiteral("B"), QColor(40, 90, 250)) == 0;
    window.projectActions()->replaceProject(project);
    const bool images =
        project->addImage(QStringLiteral("scene0")) == 0 && project->addImage(QStringLiteral("scene1")) == 1;
    return classes && images ? project : nullptr;
}
