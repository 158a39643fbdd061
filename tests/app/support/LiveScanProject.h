#pragma once
// Playing a source for a number of frames, and the recorded line scan that the live-scan oracle (oracle/live_scan.py)
// writes as the project of a window trains on it: the classes A, B and C (A and C foreground), the scan as the
// project's image with the oracle's labels, and the classifier trained from them.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaWindow.h"
#include "live/VexaLiveActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "support/LiveCameraHome.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QColor>
#include <QFile>
#include <QImage>

#include <QtTest>

#include <cstring>

// Runs the current source until it has processed frames lines, then stops it through the window's action.
inline void playFrames(VexaWindow &window, int frames)
{
    VexaAcquisition *camera = window.liveActions()->currentAcquisition;
    QMetaObject::Connection stop =
        QObject::connect(camera, &VexaAcquisition::frameProcessed, &window, [&window, camera, frames]() {
            if (camera->frameCounter == frames)
                trigger(window, "actionAcqStop");
        });
    QVERIFY(trigger(window, "actionAcqStart"));
    QObject::disconnect(stop);
}

// False when a step failed; the scan is 32 x 80 in dir.
inline bool vexaTrainOnLiveScan(VexaWindow &window, const QString &dir)
{
    constexpr int W = 32, H = 80;
    VexaProject *project = window.workbench()->project();
    if (project->addClass(QStringLiteral("A"), QColor(230, 30, 30)) != 0 ||
        project->addClass(QStringLiteral("B"), QColor(40, 90, 250)) != 0 ||
        project->addClass(QStringLiteral("C"), QColor(30, 200, 60)) != 0)
        return false;
    project->setClassForeground(QStringLiteral("A"), true);
    project->setClassForeground(QStringLiteral("C"), true);
    if (project->addImage(QStringLiteral("scan")) != 0 || !project->loadCurrentCube(0))
        return false;
    QFile labelFile(dir + QStringLiteral("/labels.u8"));
    if (!labelFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray labelBytes = labelFile.readAll();
    if (labelBytes.size() != W * H)
        return false;
    QImage labels(W, H, QImage::Format_Indexed8);
    labels.setColorTable(QVector<QRgb>(256, qRgb(128, 128, 128)));
    for (int y = 0; y < H; ++y)
        std::memcpy(labels.scanLine(y), labelBytes.constData() + y * W, W);
    project->setImageLabelImage(0, labels);
    project->updateImageDataSet(0, labels);
    window.projectActions()->fillFromProject();
    QAction *train = window.workbench()->action(QStringLiteral("actionTrainClassifier"));
    if (!train || !train->isEnabled())
        return false;
    train->trigger();
    return project->classifier != nullptr;
}

// The file reader found and initialised on the recorded scan of home with the scan's own references, played once
// for frames lines as decisions (the first start prepares the correction, so the correction is switched on for it)
// and switched to objects; null when a step failed.
inline VexaAcquisition *vexaScanReaderShowingObjects(VexaWindow &window, VexaLiveCameraHome &home, int frames)
{
    VexaProject *project = window.workbench()->project();
    home.answers.files = QStringList{home.dir->filePath(QStringLiteral("scan.vnf"))};
    if (!trigger(window, "actionAcqFindSources"))
        return nullptr;
    VexaAcquisition *camera = window.liveActions()->currentAcquisition;
    if (!camera || !trigger(window, "actionAcqInitialize") ||
        camera->setCorrection(project->images.first(), home.dir->path()) != 0)
        return nullptr;
    action(window, "actionCameraModeDecisions")->setChecked(true);
    action(window, "actionAcqApplyCorrection")->setChecked(true);
    playFrames(window, frames);
    action(window, "actionCameraModeObjects")->setChecked(true);
    return camera->objectSegmentationOn ? camera : nullptr;
}
