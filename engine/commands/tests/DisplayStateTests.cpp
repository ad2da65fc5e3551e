// The display state a command keeps aside while it runs a form.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Processes.h"
#include "engine/services/MenuBars.h"

#include <cstring>

namespace {

class DisplayState : public CommandHarness {};

// Sets every item of the state to values made from the seed.
void Scribble(ProcessRecord* p, int16_t seed) {
    std::memset(p->formSettings, seed, 12);
    p->formNesting = int16_t(seed + 1);
    for (int i = 0; i < 4; ++i) FormScrollOrigin[i] = int16_t(seed * 10 + i);
    FormScroll[0] = int16_t(seed * 100);
    FormScroll[1] = int16_t(seed * 100 + 1);
}

bool Holds(ProcessRecord* p, int16_t seed) {
    uint8_t settings[12];
    std::memset(settings, seed, 12);
    return std::memcmp(p->formSettings, settings, 12) == 0 && p->formNesting == seed + 1 &&
           FormScrollOrigin[0] == seed * 10 && FormScrollOrigin[3] == seed * 10 + 3 && FormScroll[0] == seed * 100 &&
           FormScroll[1] == seed * 100 + 1;
}

TEST_F(DisplayState, NestedCommandsEachPutTheirStateBack) {
    InProcess([&] {
        ProcessRecord* p = CurrentProcessRecord();
        CommandCall outer{}, inner{};
        Scribble(p, 1);
        SaveProcessDisplayState(&outer);
        EXPECT_EQ(p->formNesting, 0);
        // The outer command's form changes everything, then runs a nested one.
        Scribble(p, 5);
        SaveProcessDisplayState(&inner);
        EXPECT_EQ(p->formNesting, 0);
        Scribble(p, 9);
        RestoreProcessDisplayState(&inner);
        EXPECT_TRUE(Holds(p, 5));
        RestoreProcessDisplayState(&outer);
        EXPECT_TRUE(Holds(p, 1));
        // Twice over the same call: the state stays the saved one.
        Scribble(p, 3);
        SaveProcessDisplayState(&outer);
        Scribble(p, 7);
        RestoreProcessDisplayState(&outer);
        EXPECT_TRUE(Holds(p, 3));
        // The menu bar of the language (none here) is put back as it was.
        EXPECT_EQ(ProcessAddedMenuBar(), 0);
        EXPECT_EQ(p->menuBarNumber, 0) << "the base bar is not the command's";
        std::memset(FormScrollOrigin, 0, sizeof FormScrollOrigin);
        std::memset(FormScroll, 0, sizeof FormScroll);
    });
}

} // namespace
