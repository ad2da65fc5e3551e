// Commands telling their controls: Command::SetEnabled over 10,000 bound
// controls in a window of which 100 are shown (those are invalidated, the
// hidden ones only take the flag), against a plain loop over the same flags that
// marks the same 100 as needing a redraw (the floor).
#include "bench/BenchHarness.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandControls.h"
#include "platform/screen/TickClock.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kControls = 10000;
constexpr int kShown = 100;

struct BoundControls {
    WindowView* window = nullptr;
    Command* command = nullptr;
    std::vector<CommandControl*> controls;
};

BoundControls& Controls() {
    static BoundControls* made = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        ClockUseManual(100);
        InitGraphics();
        auto* set = new BoundControls;
        set->window = new WindowView(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
        set->window->SetSize(600, 400, false);
        set->window->SetVisible(true);
        set->command = new Command(1, nullptr, false);
        for (int i = 0; i < kControls; ++i) {
            auto* control = new CommandControl(set->window, 0);
            if (i >= kShown) control->SetVisible(false);
            control->command = set->command;
            set->command->AddControl(control);
            set->controls.push_back(control);
        }
        return set;
    }();
    return *made;
}

void SetEnabledOurs(benchmark::State& state) {
    BoundControls& set = Controls();
    bool flag = false;
    for (auto _ : state) {
        set.command->SetEnabled(flag, false);
        flag = !flag;
    }
    benchmark::DoNotOptimize(set.controls[kControls - 1]->commandEnabled);
}

void SetEnabledFlags(benchmark::State& state) {
    std::vector<uint8_t> enabled(kControls, 1), dirty(kControls, 0);
    bool flag = false;
    for (auto _ : state) {
        for (int i = 0; i < kControls; ++i) {
            if (enabled[size_t(i)] == flag) continue;
            enabled[size_t(i)] = flag;
            if (i < kShown) dirty[size_t(i)] = 1;
        }
        flag = !flag;
        benchmark::DoNotOptimize(enabled.data());
        benchmark::DoNotOptimize(dirty.data());
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Looks/SetEnabled over 10000 controls", "plain loop over flags", SetEnabledOurs, SetEnabledFlags)
    .Unit(benchmark::kMicrosecond);
