// Commands called the way compiled code calls them: a stand-in for the
// compiled runtime's command entries, handing the dispatcher arrays of
// pointers to our own values, in both block forms.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/Errors.h"
#include "engine/lang/CompiledCode.h"

#include <cstring>

using namespace testvalues;

namespace {

// (number, count, block): the block holds the result pointer, then the
// parameter pointers.
void CallWithBlock(int16_t number, int16_t count, void** block) {
    CommandNumber = number;
    CommandResultSlot = static_cast<TypedValue*>(block[0]);
    ExecuteBuiltinCommand(block + 1, count);
}

// (frame, count, number): the result pointer sits in the frame block after
// two 32-bit words, the parameter pointers after it.
void CallWithFrame(uint8_t* frame, int16_t count, int16_t number) {
    CommandNumber = number;
    void* result;
    std::memcpy(&result, frame + 8, sizeof result);
    CommandResultSlot = static_cast<TypedValue*>(result);
    ExecuteBuiltinCommand(reinterpret_cast<void**>(frame + 8 + sizeof(void*)), count);
}

int gStops = 0;
void CompiledManager() {
    if (CompiledCall().selector == kCompiledStopMethod) ++gStops;
}

class CompiledCaller : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        gStops = 0;
        SetCompiledCodeStandIn(CompiledManager);
    }
    void TearDown() override {
        SetCompiledCodeStandIn(nullptr);
        CommandHarness::TearDown();
    }
};

TEST_F(CompiledCaller, BothBlockFormsReachTheDispatcher) {
    TypedValue text = Text("compiled"), first{}, second{};
    first.type = kUndefinedValue;
    second.type = kLongValue;
    InProcess([&] {
        void* block[2] = {&first, &text};
        CallWithBlock(-16, 1, block);
        alignas(void*) uint8_t frame[8 + 2 * sizeof(void*)] = {};
        void* result = &second;
        void* parameter = &text;
        std::memcpy(frame + 8, &result, sizeof result);
        std::memcpy(frame + 8 + sizeof(void*), &parameter, sizeof parameter);
        CallWithFrame(frame, 1, -16);
        // The method context stays the caller's.
        EXPECT_EQ(CurrentExecutionFrame, nullptr);
    });
    EXPECT_EQ(first.type, kRealValue);
    EXPECT_DOUBLE_EQ(interp::RealOf(&first), 8);
    EXPECT_EQ(second.type, kLongValue);
    EXPECT_EQ(interp::LongOf(&second), 8);
    InProcess([&] { DisposeValue(&text); });
    EXPECT_EQ(gStops, 0);
}

TEST_F(CompiledCaller, AnErrorWithoutAnErrorMethodStopsTheCompiledMethod) {
    // The stop command's error, and the compiled method is asked to stop.
    TypedValue value = Long(3), result{};
    result.type = kUndefinedValue;
    int16_t error = 0;
    InProcess([&] {
        void* block[2] = {&result, &value};
        CallWithBlock(156, 1, block);
        error = LastError;
        LastError = 0;
    });
    EXPECT_EQ(error, 2000);
    EXPECT_EQ(gStops, 1);
}

// Compiled code passes a variable by reference as a long value whose second
// byte is 1, the variable's designator after the two type bytes: commands
// declare, read and clear the variable through it.
TEST_F(CompiledCaller, ByReferenceItemsReachTheVariable) {
    // Compiled code declares its arrays: the variable starts undefined.
    TypedValue reference{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&reference);
    bytes[0] = kLongValue;
    bytes[1] = 1;
    bytes[2] = 4;
    std::memcpy(bytes + 3, "list", 4);
    TypedValue size = Long(7), counted{};
    counted.type = kLongValue;
    InProcess([&] {
        CompiledModeWord = 1;
        void* block[3] = {nullptr, &reference, &size};
        CallWithBlock(221, 2, block);
        block[0] = &counted;
        CallWithBlock(-274, 1, block);
        block[0] = nullptr;
        CallWithBlock(89, 1, block);
        CompiledModeWord = 0;
    });
    EXPECT_EQ(interp::LongOf(&counted), 7) << "declared and read through the reference";
    EXPECT_EQ(Variable("list").type, kUndefinedValue) << "cleared through the reference";
    EXPECT_EQ(gStops, 0);
}

} // namespace
