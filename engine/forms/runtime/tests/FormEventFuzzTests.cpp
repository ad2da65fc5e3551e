#include "engine/forms/runtime/tests/FormEventFuzz.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/core/ProcessWindows.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// One event record as the target reads it: code, modifiers, message, the
// horizontal selector (0 -1001, 1 -1000, 2 -999, 3 the value), h, v.
void AddEvent(FuzzSeed* seed, uint8_t code, uint32_t message, uint16_t modifiers = 0, uint8_t selector = 3,
              int16_t h = 20, int16_t v = 20) {
    size_t at = seed->bytes.size();
    seed->bytes.resize(at + 12);
    uint8_t* b = seed->bytes.data() + at;
    b[0] = code;
    std::memcpy(b + 1, &modifiers, 2);
    std::memcpy(b + 3, &message, 4);
    b[7] = selector;
    std::memcpy(b + 8, &h, 2);
    std::memcpy(b + 10, &v, 2);
    seed->sizeFields.push_back(at + 3);
}

class FormEventFuzz : public FormRuntimeTest {
protected:
    void SetUp() override {
        FormRuntimeTest::SetUp();
        CreateWindowRegistry(10);
    }
    void TearDown() override {
        DisposeWindowRegistry();
        FormRuntimeTest::TearDown();
    }
};

TEST_F(FormEventFuzz, EventsFromOutsideLeaveTheFormWhole) {
    FuzzSeed typing, clicks, menus;
    for (char c : std::string("Smith\tLyon")) AddEvent(&typing, 3, uint8_t(c));
    AddEvent(&typing, 3, 3);
    AddEvent(&clicks, 1, 0, 0, 1);
    AddEvent(&clicks, 1, 0, 0, 0);
    AddEvent(&clicks, 1, 0, 0, 2);
    AddEvent(&clicks, 39, 0x00010000u);
    AddEvent(&clicks, 37, 0);
    AddEvent(&menus, 36, (444u << 16) | 2);
    AddEvent(&menus, 36, (262u << 16) | 5);
    AddEvent(&menus, 18, 0);
    AddEvent(&menus, 8, 0, 1);
    AddEvent(&menus, 3, 27);
    std::vector<FuzzSeed> seeds = {typing, clicks, menus};
    for (const FuzzSeed& seed : seeds) FormEventFuzzInput(seed.bytes.data(), seed.bytes.size());
    FuzzCounts counts = RunFuzzCampaign(FormEventFuzzInput, seeds, 150, 60, 68);
    EXPECT_GT(counts.accepted, 50);
    EXPECT_GT(counts.refused, 10);
}

TEST_F(FormEventFuzz, TheProgramsPictureModeClicksShortPicturesOnAFormOfItsOwn) {
    // Mode byte 1 (pictures), then the picture input: click kind, length,
    // the picture's bytes, the moves.
    const std::vector<FuzzSeed> seeds = {
        {{1, 0, 0, 1}, {2}},                        // empty picture, single click
        {{1, 1, 5, 1, 2, 3, 4, 5, 7}, {2}},         // one byte short of the trailer, double click
        {{1, 2, 5, 9, 9, 9, 9, 9, 4, 4, 4}, {2}},   // short, dragged
        {{1, 1, 6, 0, 0, 0, 0, 0, 8, 3}, {2}},      // the trailer alone, the palette
        {{0, 3, 0, 0, 0, 0, 0, 0, 3, 20, 0, 20, 0}, {4}}, // mode 0: one key event
    };
    // The first pass may fill caches that live on (fonts, the palette); the
    // second leaves nothing.
    for (const FuzzSeed& seed : seeds) FormEventFuzzProgramInput(seed.bytes.data(), seed.bytes.size());
    const int32_t live = TbxLiveHandleCount();
    for (const FuzzSeed& seed : seeds) FormEventFuzzProgramInput(seed.bytes.data(), seed.bytes.size());
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the picture form leaves no handle behind";
    const FuzzCounts counts = RunFuzzCampaign(FormEventFuzzProgramInput, seeds, 40, 60, 71);
    EXPECT_GT(counts.accepted, 20);
}

} // namespace
