/*
 * Sends events to plug-in area objects and checks which routine gets them, with which code and
 * private data. The fixture installs routines that log each call in gCalls, and a test builds an
 * area, sends events and compares the log. The callbacks are plain functions without a link to the
 * test, so the log and gLeave are globals that SetUp resets. Events without a routine are checked
 * through CurrentFormEvent, where the answer comes back. The last test uses the same fixture for
 * the values and the disabled bit that objects read from their variables.
 */
#include "engine/forms/model/Forms.h"

#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the area routines were called with: the routine and event code, and
// the private data they found.
struct AreaCall {
    int16_t routine;
    int16_t code;
    int32_t privateData;
};
std::vector<AreaCall> gCalls;
// The private data a routine leaves (kept unless negative).
int32_t gLeave = -1;

void RecordPluginCall(int16_t*, int16_t routine, void** blocks, int16_t count, void*) {
    // A failed ASSERT returns from this function, so blocks[3] is not read when fewer blocks
    // arrive.
    ASSERT_EQ(count, 4);
    auto* privateData = static_cast<int32_t*>(blocks[3]);
    // Logged before gLeave is applied, so the log shows the data as the routine found it, not as
    // it left it.
    gCalls.push_back({routine, *static_cast<int16_t*>(blocks[0]), *privateData});
    if (gLeave >= 0) *privateData = gLeave;
}

void RecordEngineCall(const uint8_t*, int32_t* privateData, const uint8_t*, const Rect*, int16_t event) {
    // An engine procedure is given no routine number; -1 tells its calls apart from those of
    // plug-in routines, which log their own.
    gCalls.push_back({-1, event, *privateData});
    *privateData = 31;
}

class AreaEvents : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        ResetFormsState();
        gCalls.clear();
        gLeave = -1;
        // Routine 3 is an area routine (four blocks: the event, the
        // rectangle, the name, the data).
        const std::vector<uint8_t> area{0, 0, 0, 0};
        // Graph stands third in the list, which makes it routine 3 in the expectations below.
        InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\x03One"), area, 0),
                             TestRoutineEntry(reinterpret_cast<const uint8_t*>("\x03Two"), area, 0),
                             TestRoutineEntry(reinterpret_cast<const uint8_t*>("\x05Graph"), area, 0)},
                            RecordPluginCall);
    }
    void TearDown() override {
        RemoveTestRoutines();
        CurrentFormEvent = FormEventRecord{};
        // Objects put into areas are disposed here, so a test must not dispose them itself.
        for (Handle h : areas) DisposeFormObject(h);
        ClearTestProcesses();
        ResetFormsState();
        EngineText::TearDown();
    }
    // An area of kind 11 whose title gives routine 3 by number, or names one.
    Handle Area(const std::string& title, bool byNumber) {
        Handle h = NewActiveObjectRecord();
        auto* a = FormObjectAs<ActiveObjectRecord>(h);
        a->kind = kPluginAreaKind;
        a->header.rect = Rect{10, 10, 110, 210};
        // Byte 254 in front marks a title that gives its routine by number. It counts in the
        // length, so "Graph" is stored as 6 bytes this way and as 5 when it is a name.
        std::string text = byNumber ? std::string(1, char(254)) + title : title;
        a->title[0] = uint8_t(text.size());
        std::memcpy(a->title + 1, text.data(), text.size());
        a->font = 3;
        areas.push_back(h);
        return h;
    }
    // Clears the whole event record first, so that nothing from an earlier event remains, then
    // sends the code through kAreaCurrentEvent, which takes it from CurrentFormEvent.
    void Event(Handle area, int16_t code, uint32_t message = 0) {
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.eventCode = code;
        CurrentFormEvent.firstValue = message;
        SendAreaEventToObject(area, kAreaCurrentEvent);
    }
    std::vector<int16_t> Codes() {
        std::vector<int16_t> out;
        for (const AreaCall& c : gCalls) out.push_back(c.code);
        return out;
    }
    std::vector<Handle> areas;
};

TEST_F(AreaEvents, InitialiseAlwaysArrivesWithNothingRemembered) {
    Handle area = Area("Graph", true);
    // Old data and an old inside mark are planted, so the 0 logged below shows that initialising
    // clears the data before the routine is called.
    FormObjectAs<ActiveObjectRecord>(area)->privateData = 77;
    FormObjectAs<ActiveObjectRecord>(area)->optionA = 1; // inside, from before
    gLeave = 5;
    SendAreaEventToObject(area, kAreaInitialise);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].routine, 3);
    EXPECT_EQ(gCalls[0].code, 16);
    EXPECT_EQ(gCalls[0].privateData, 0);
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(area)->privateData, 5);
    // From here the routine leaves the data alone, so the 5 it finds next must come from the
    // object's record.
    gLeave = -1;
    SendAreaEventToObject(area, kAreaThirdEvent);
    EXPECT_EQ(gCalls.back().code, 18);
    EXPECT_EQ(gCalls.back().privateData, 5) << "every later event gets the private data";
}

// Of ten events six arrive. Codes 21 and 22 form one pair, 40 and 41 another; an enter while
// inside and a leave while outside are dropped.
TEST_F(AreaEvents, EnterAndLeaveArriveInPairs) {
    Handle area = Area("Graph", true);
    SendAreaEventToObject(area, kAreaInitialise);
    // Drops the record of the initialise call, which would otherwise head the list of codes.
    gCalls.clear();
    Event(area, 22); // a leave without an enter
    Event(area, 21);
    Event(area, 21); // a second enter
    Event(area, 6);
    Event(area, 22);
    Event(area, 22);
    Event(area, 40);
    // The area is inside by code 40 at this point, yet 21 still arrives because each pair keeps
    // its own state.
    Event(area, 21); // the pairs are apart
    Event(area, 40);
    Event(area, 41);
    EXPECT_EQ(Codes(), (std::vector<int16_t>{21, 6, 22, 40, 21, 41}));
}

TEST_F(AreaEvents, AreasWithoutARoutineGetTheNoRoutineMessage) {
    Handle area = Area("NoSuchRoutine", false);
    Event(area, 6, 12);
    EXPECT_TRUE(gCalls.empty());
    // The answer replaces the 12 that was sent in the same field; for the button further down the
    // 12 stays, which shows that the event was not handled at all.
    EXPECT_EQ(CurrentFormEvent.firstValue, intptr_t(kNoAreaRoutineMessage));
    // A chart area without the chart component: no routine either.
    FormObjectAs<ActiveObjectRecord>(area)->kind = kChartAreaKind;
    Event(area, 6, 12);
    EXPECT_EQ(CurrentFormEvent.firstValue, intptr_t(kNoAreaRoutineMessage));
    // Other objects are no areas at all.
    FormObjectAs<ActiveObjectRecord>(area)->kind = kButtonKind;
    Event(area, 6, 12);
    EXPECT_EQ(CurrentFormEvent.firstValue, 12);
}

// The subscription is found by the area's private data, here 9. Deinitialising with the keep
// message leaves both in place; without it the entry goes and the data returns to 0.
TEST_F(AreaEvents, DeinitialiseDropsHotLinksUnlessAskedToKeepThem) {
    Handle area = Area("Graph", true);
    gLeave = 9;
    SendAreaEventToObject(area, kAreaInitialise);
    AddHotLinkEntry(9, 1);
    // The routine now leaves the data alone, so the 0 at the end can come only from
    // deinitialising.
    gLeave = -1;
    CurrentFormEvent = FormEventRecord{};
    CurrentFormEvent.firstValue = kKeepHotLinksMessage;
    SendAreaEventToObject(area, kAreaDeinitialise);
    EXPECT_EQ(gCalls.back().code, 17);
    EXPECT_EQ(FindHotLinkEntry(9), 1) << "message 122 keeps the subscriptions";
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(area)->privateData, 9);
    CurrentFormEvent.firstValue = 0;
    SendAreaEventToObject(area, kAreaDeinitialise);
    EXPECT_EQ(FindHotLinkEntry(9), 0);
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(area)->privateData, 0);
}

// The variable named by the title plus "#" holds the number of the procedure: "Picker#" is 2, so
// procedure 2 is called. Variables belong to a process, which is why the body runs inside one.
TEST_F(AreaEvents, EngineProceduresAreChosenFromTheRegistry) {
    SetEngineAreaProcedure(2, RecordEngineCall);
    Handle area = Area("Picker", false);
    RunInTestProcess(1, [&] {
        CurrentProcessRecord()->engineContext = 1;
        TypedValue number = testvalues::Long(2);
        StoreVariable(reinterpret_cast<const uint8_t*>("\007Picker#"), &number);
        SendAreaEventToObject(area, kAreaInitialise);
        ASSERT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].routine, -1);
        EXPECT_EQ(gCalls[0].code, 16);
        // The private data also goes to the variable the title names.
        TypedValue kept{};
        FetchVariable(reinterpret_cast<const uint8_t*>("\006Picker"), &kept);
        ASSERT_EQ(kept.type, kLongValue);
        int32_t n = 0;
        std::memcpy(&n, kept.payload, 4);
        // 31 is what RecordEngineCall leaves behind, so the variable got the value from after the
        // call.
        EXPECT_EQ(n, 31);
        // A number outside the registry chooses nothing.
        number = testvalues::Long(9);
        StoreVariable(reinterpret_cast<const uint8_t*>("\007Picker#"), &number);
        CurrentFormEvent = FormEventRecord{};
        CurrentFormEvent.eventCode = 6;
        SendAreaEventToObject(area, kAreaCurrentEvent);
        // Still the one call from initialising, so the number 9 reached no procedure.
        EXPECT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(CurrentFormEvent.firstValue, intptr_t(kNoAreaRoutineMessage));
        CurrentProcessRecord()->engineContext = 0;
    });
}

// The values objects show come from their variables, with the disabled bit.
using ObjectValues = AreaEvents;

TEST_F(ObjectValues, ActiveObjectsReadTheirVariables) {
    Handle shown = NewActiveObjectRecord();
    areas.push_back(shown);
    // Seven bytes: the length byte and six characters.
    std::memcpy(FormObjectAs<ActiveObjectRecord>(shown)->variableName, "\006vShown", 7);
    RunInTestProcess(1, [&] {
        TypedValue value{};
        // Both start at 9, so a 0 found later must have been written by the fetch.
        uint8_t disabled = 9, modified = 9;
        EXPECT_FALSE(FetchObjectVariableValue(shown, &value, &disabled, &modified, false)) << "no variable yet";
        TypedValue five = testvalues::Long(5);
        StoreVariable(reinterpret_cast<const uint8_t*>("\006vShown"), &five);
        ASSERT_TRUE(FetchObjectVariableValue(shown, &value, &disabled, &modified, true));
        EXPECT_EQ(value.type, kLongValue);
        EXPECT_EQ(disabled, 0);
        // The fetch before this one passed true and so took note of the change; this one reports
        // the variable as unmodified.
        FetchObjectVariableValue(shown, &value, &disabled, &modified, false);
        EXPECT_EQ(modified, 0) << "the change was seen";
        EXPECT_EQ(IsObjectVariableDisabled(shown), 0);

        // The disabled bit of the variable's flags word.
        Handle* table = nullptr;
        int16_t* count = nullptr;
        GetProcessVariableTable(&table, &count);
        // The table counts from 1. The comparison includes the length byte, so a longer name with
        // the same beginning does not match.
        for (int16_t i = 1; i <= *count; ++i) {
            Handle record = VariableRecordAt(*table, *count, i);
            if (std::memcmp(TbxDeref(record), "\006vShown", 7) != 0) continue;
            uint16_t flags;
            std::memcpy(&flags, TbxDeref(record) + kVariableFlags, 2);
            // Only the top bit is added; the other flags of the variable stay as they were.
            flags |= 0x8000;
            std::memcpy(TbxDeref(record) + kVariableFlags, &flags, 2);
        }
        EXPECT_EQ(IsObjectVariableDisabled(shown), 1);
        FetchObjectVariableValue(shown, &value, &disabled, &modified, false);
        EXPECT_EQ(disabled, 1);
    });
    // Other objects show no variable.
    Handle shape = NewShapeObjectRecord();
    areas.push_back(shape);
    EXPECT_EQ(IsObjectVariableDisabled(shape), 0);
}

} // namespace
