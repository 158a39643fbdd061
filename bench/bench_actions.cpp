// The window's action rule, which runs after almost every change and between camera frames: one run through the
// window (reading the panels, the project and the camera, then the rule) and the rule alone, against the floor
// of setting the enabled state of the same number of actions directly.

#include "app/VexaActionRule.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "live/VexaLiveActions.h"

#include "acquisition/VexaAcquisition.h"
#include "project/VexaProject.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A live-capable project with the camera acquiring in the live view: the state in which the rule runs between
// frames.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<VexaWindow> window;
    std::unique_ptr<VexaAcquisition> acquisition = std::make_unique<VexaAcquisition>();

    Fixture()
    {
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
        qputenv("VEXA_UPDATE_URL", "http://127.0.0.1:9");
        qApp->setProperty("iniPath", dir.filePath(QStringLiteral("VantelorBV/vexa.ini")));
        window = std::make_unique<VexaWindow>(QStringList{QStringLiteral("vexa")});
        window->workbench()->replaceProject(new VexaProject(19));
        window->liveActions()->currentAcquisition = acquisition.get();
        window->liveActions()->acquisitionState = 2;
        window->shellActions()->modeWord = 289;
    }
    ~Fixture()
    {
        window->liveActions()->currentAcquisition = nullptr;
        window->liveActions()->acquisitionState = -1;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Argument: the acquisition state; 2 (acquiring) ends with the camera rules, 0 (camera closed) runs every step.
void BM_updateActions(benchmark::State &state)
{
    VexaWindow *window = fixture().window.get();
    window->liveActions()->acquisitionState = int(state.range(0));
    for (auto _ : state)
        window->updateActions();
    window->liveActions()->acquisitionState = 2;
}

void BM_ruleAlone(benchmark::State &state)
{
    VexaShellActions *shell = fixture().window->shellActions();
    const VexaActionInputs inputs = shell->actionInputs();
    for (auto _ : state)
        shell->applyActionRule(inputs);
}

// The floor: as many enabled states set through pointers held already, flipping each so that every call does
// the work of a change.
void BM_setEnabledFloor(benchmark::State &state)
{
    QList<QAction *> actions = fixture().window->findChildren<QAction *>();
    actions = actions.mid(0, 200);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        for (QAction *action : actions)
            action->setEnabled(on);
    }
    state.counters["actions"] = actions.size();
}

} // namespace

BENCHMARK(BM_updateActions)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ruleAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_setEnabledFloor)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
