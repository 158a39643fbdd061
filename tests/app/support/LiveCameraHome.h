#pragma once
// What the window tests of the live road share: a temporary home with a plug-in folder of copied simulated
// plug-ins, the answers the cameras' questions get, and the shown window with a new live-camera project.

#include "acqcontrol/testkit/VexaMvxCameraServer.h"
#include "acquisition/VexaAcqPrompts.h"
#include "acquisition/VexaAcquisition.h"
#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"
#include "vexa_paths.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>
#include <random>
#include <vector>

// The cameras' questions: the first device of a list (or the one picked), and the files asked for.
class VexaCameraAnswers : public VexaAcqPrompts {
public:
    QStringList files;
    // The entry to choose in the next list; the one offered first when empty. Each list asked, with its title and
    // the entry offered first.
    QString pick;
    QStringList asked;
    // The folder each file question opened in.
    QStringList folders;
    QString getItem(const QString &title, const QString &, const QStringList &items, int current, bool,
                    bool *ok) override
    {
        asked << QStringLiteral("%1: %2 [%3]").arg(title, items.join(QLatin1Char('|'))).arg(current);
        const QString chosen = pick.isEmpty() ? items.value(current) : pick;
        pick.clear();
        if (ok)
            *ok = items.contains(chosen);
        return chosen;
    }
    QString getOpenFileName(const QString &, const QString &dir, const QString &) override
    {
        folders << dir;
        return files.value(0);
    }
    QStringList getOpenFileNames(const QString &, const QString &dir, const QString &) override
    {
        folders << dir;
        return files;
    }
};

// The project's regressor, trained on 48 random spectra of bands values in 0 to 0.8 whose targets (one per name)
// target gives, on all bands; the project keeps the set as its regression data. Null when the training fails.
inline VexaRegressor *vexaTrainTestRegressor(VexaProject &project, int bands, const QStringList &names,
                                             const std::function<void(const float *spectrum, float *targets)> &target)
{
    const int N = 48;
    const int V = names.size();
    project.regVarNames = names;
    auto *set = new VexaDataSet(false, N, bands, V);
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> unit(0.0f, 0.8f);
    for (int j = 0; j < N; ++j) {
        for (int b = 0; b < bands; ++b)
            set->data[j * bands + b] = unit(gen);
        target(set->data + j * bands, set->targets + j * V);
        set->objectLabels[j] = j;
        set->objectNames << QStringLiteral("s%1").arg(j);
    }
    project.regData = set;
    auto *regressor = new VexaRegressor();
    regressor->setTrainingSet(set);
    regressor->setRegVarList(names);
    std::vector<int32_t> allBands(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b)
        allBands[size_t(b)] = b;
    regressor->setBandSelection(bands, allBands.data());
    if (regressor->train(0, 3) != 0) {
        delete regressor;
        return nullptr;
    }
    project.regressor = regressor;
    return regressor;
}

// Classes "belt" and "object" (foreground) and a classifier of raw values trained on samples spectra of bands
// bands, belt about 1000 + 10 b and object about 3000 + 10 b, so that a played belt scan runs the project's models.
// False when the training fails.
inline bool vexaTrainBeltClassifier(VexaProject &project, int bands, int samples)
{
    const QStringList names{QStringLiteral("belt"), QStringLiteral("object")};
    if (project.addClass(names[0], QColor(90, 90, 90)) != 0 || project.addClass(names[1], QColor(230, 30, 30)) != 0)
        return false;
    project.setClassForeground(names[1], true);
    VexaDataSet set(true, samples, bands, 0);
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.0f, 5.0f);
    int counts[2] = {0, 0};
    for (int j = 0; j < samples; ++j) {
        const int c = j % 2;
        set.labels[j] = uint8_t(c);
        ++counts[c];
        for (int b = 0; b < bands; ++b)
            set.data[size_t(j) * bands + b] = (c ? 3000.0f : 1000.0f) + 10.0f * b + 3.0f + noise(gen);
    }
    set.classNames = names;
    set.classForeground = {false, true};
    set.classes = 2;
    set.setSamplesPerClass(new int[2]{counts[0], counts[1]});
    auto *classifier = new VexaClassifier();
    classifier->inputBandCount = classifier->sourceBandCount = bands;
    std::vector<int32_t> allBands(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b)
        allBands[size_t(b)] = b;
    classifier->setBandSelection(bands, allBands.data());
    if (classifier->trainProjected(&set, 2, false) != 0) {
        delete classifier;
        return false;
    }
    classifier->classNames = names;
    classifier->decisionColors = QVector<QRgb>(256, qRgb(200, 50, 50));
    project.classifier = classifier;
    project.segmenter->backgroundDecName = names[0];
    return true;
}

inline QAction *action(VexaWindow &window, const char *name)
{
    return window.workbench()->action(QString::fromLatin1(name));
}

// Triggers a window action as a user can: only while the window's rule has it enabled.
inline bool trigger(VexaWindow &window, const char *name)
{
    QAction *a = action(window, name);
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

class VexaLiveCameraHome {
public:
    std::unique_ptr<QTemporaryDir> dir;
    VexaCameraAnswers answers;
    // The MV.X's control channel: a camera server on loopback that takes every request.
    std::unique_ptr<VexaMvxCameraServer> mvxCamera;

    QString pluginFolder() const { return dir->filePath(QStringLiteral("plugins")); }
    QString settingsFolder() const { return dir->filePath(QStringLiteral("VantelorBV")); }
    QString simScriptPath() const { return settingsFolder() + QStringLiteral("/vexaacq_sim.json"); }

    // A fresh home; the MV.X's question for the header of its wavelengths is answered with one written here.
    bool prepare()
    {
        mvxCamera.reset();
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid() || !QDir().mkpath(pluginFolder()) || !QDir().mkpath(settingsFolder()))
            return false;
        QFile header(dir->filePath(QStringLiteral("mvx.hdr")));
        if (!header.open(QIODevice::WriteOnly))
            return false;
        header.write("ENVI\nsamples = 8\nlines = 1\nbands = 4\nheader offset = 0\ndata type = 12\ninterleave = bil\n"
                     "byte order = 0\nwavelength = {400, 410, 420, 430}\n");
        header.close();
        answers.files = QStringList{header.fileName()};
        return true;
    }

    // Copies our plug-in source into the plug-in folder under name.
    bool addPlugin(const QString &source, const QString &name) const
    {
        return QFile::copy(QStringLiteral(VEXAACQ_PLUGIN_DIR "/") + source, pluginFolder() + QLatin1Char('/') + name);
    }

    // The shown window with a new live-camera project of camera type type, settings written into its settings file
    // first. The simulated cameras do not resample; an MV.X gets its control channel.
    std::unique_ptr<VexaWindow> window(int type, const QMap<QString, QVariant> &settings)
    {
        vexaUseSettingsHome(*dir);
        {
            QSettings ini(vexaSettingsIni(*dir), QSettings::IniFormat);
            ini.setValue(QStringLiteral("pluginPath"), pluginFolder());
            ini.setValue(QStringLiteral("acq_eBUS_RedEye/resampleEnable"), false);
            ini.setValue(QStringLiteral("acq_HeadwallMVCNIR/resampleEnable"), false);
            ini.setValue(QStringLiteral("acq_HeadwallMVCVNIR/resampleEnable"), false);
            if (type == 8) {
                mvxCamera = std::make_unique<VexaMvxCameraServer>();
                if (!mvxCamera->start(*dir, R"({"auto": true})"))
                    return nullptr;
                ini.setValue(QStringLiteral("acq_HeadwallMVX/controlHost"), QStringLiteral("127.0.0.1"));
                ini.setValue(QStringLiteral("acq_HeadwallMVX/controlPort"), mvxCamera->port);
                // Generous: a loaded machine can keep the scripted camera from answering for seconds.
                ini.setValue(QStringLiteral("acq_HeadwallMVX/idleTimeout"), 30000);
            }
            for (auto it = settings.begin(); it != settings.end(); ++it)
                ini.setValue(it.key(), it.value());
        }
        qApp->setProperty("isWorker", false);
        applyDarkStyle();
        auto window = std::make_unique<VexaWindow>(QStringList{QStringLiteral("vexa")});
        if (!vexaShowSceneWindow(*window))
            return nullptr;
        auto *project = new VexaProject(19, window->workbench());
        project->acqType = type;
        project->dataDir = dir->path();
        window->projectActions()->replaceProject(project);
        window->liveActions()->setCameraPrompts(&answers);
        window->workbench()->updateActions();
        return window;
    }
};

// The window's recording panel after its dark and white buttons took the open camera's references, set to record
// under scanName exactly (no time stamp, no index); null when the camera or a reference is missing.
inline VexaRecCorWidget *vexaRecordingWithReferences(VexaWindow &window, const QString &scanName, bool addToProject)
{
    VexaAcquisition *camera = window.liveActions()->currentAcquisition;
    auto *panel = window.workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    if (!camera || !panel)
        return nullptr;
    panel->findChild<QPushButton *>(QStringLiteral("btDark1"))->click();
    panel->findChild<QPushButton *>(QStringLiteral("btWhite1"))->click();
    if (!camera->correction->whiteReference || !camera->correction->darkReference)
        return nullptr;
    panel->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    panel->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    panel->setAddToProject(addToProject);
    panel->findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"))->setPlainText(scanName);
    return panel;
}
