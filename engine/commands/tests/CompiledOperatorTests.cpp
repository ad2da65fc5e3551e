// The operations of the dispatcher's second table, called as compiled code
// calls them: parameters point at the operands' values.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace testvalues;

namespace {

// Each test hands operand values to a numbered command through an array of pointers, then checks
// what lands in one shared result slot. Call releases the previous result, seeds the slot with a
// start value that can steer the form of the answer, and runs the command with the frame set as
// current. Comparison goes through Call but reads the slot as a bare integer. One test bypasses
// both because its parameter is not a pointer to a value.
class CompiledOperators : public CommandHarness {
protected:
    // Runs the command over pointers to the operands, into `result`.
    void Call(int16_t command, std::vector<TypedValue> operands, const TypedValue& start = Undefined()) {
        InProcess([&] { DisposeValue(&result); });
        // The command sees this value as its destination: a long start gives a long difference,
        // and a string of width 31 caps a repetition.
        result = start;
        std::vector<void*> parameters;
        // The pointers stay valid because the operand vector no longer changes size.
        for (auto& v : operands) parameters.push_back(&v);
        InProcess([&] {
            CurrentExecutionFrame = &frame;
            CommandNumber = command;
            CommandResultSlot = &result;
            ExecuteBuiltinCommand(parameters.data(), int16_t(parameters.size()));
            CurrentExecutionFrame = nullptr;
            // Call uses up its operands, so callers build new values for each call and do not
            // dispose of them afterwards.
            for (auto& v : operands) DisposeValue(&v);
        });
    }
    int16_t Comparison(int16_t command, std::vector<TypedValue> operands) {
        Call(command, std::move(operands));
        int16_t x;
        std::memcpy(&x, &result, 2);
        // The 16-bit answer lies over the start of the value, where the type is. Resetting the
        // type keeps the next Call from disposing of a 1 or -1 as if it were a typed value.
        result.type = kUndefinedValue;
        return x;
    }
};

TEST_F(CompiledOperators, Comparisons) {
    TypedValue noHandle{};
    noHandle.type = kTextValue;
    struct Case {
        const char* what;
        int16_t command;
        std::vector<TypedValue> operands;
        int16_t expected;
    } cases[] = {
        {"later year first", 2052, {Date(1, 2, 2001), Date(1, 2, 2000)}, 1},
        {"earlier year, later month", 2052, {Date(1, 12, 1999), Date(1, 1, 2000)}, -1},
        {"same date", 2052, {Date(5, 5, 2005), Date(5, 5, 2005)}, 0},
        {"texts", 2051, {Text("abc"), Text("abd")}, -1},
        {"equal texts", 2051, {Text("abc"), Text("abc")}, 0},
        {"empty string, text without handle", 2054, {String(""), noHandle}, 0},
        {"one character, text without handle", 2054, {String("a"), noHandle}, 1},
        {"text without handle, one character", 2055, {noHandle, String("a")}, -1},
        {"string below text", 2054, {String("abc"), Text("abd")}, -1},
        {"text above string", 2055, {Text("abd"), String("abc")}, 1},
    };
    for (auto& c : cases) EXPECT_EQ(Comparison(c.command, c.operands), c.expected) << c.what;
}

TEST_F(CompiledOperators, RepeatString) {
    std::string ten = "0123456789";
    // Width 31: the fourth repetition would not fit; either operand order.
    Call(2056, {String(ten), Long(5)}, String("", 31));
    EXPECT_EQ(TextOf(result), ten + ten + ten);
    Call(2056, {Real(5), Text(ten)}, String("", 31));
    EXPECT_EQ(TextOf(result), ten + ten + ten);
    // With an undefined start no width applies, so all five copies arrive, 50 characters.
    Call(2056, {Text(ten), Long(5)});
    EXPECT_EQ(TextOf(result), ten + ten + ten + ten + ten);
    Call(2056, {Text(ten), Long(0)});
    EXPECT_EQ(TextOf(result), "");
    // Never past the text limit.
    Call(2056, {Text(ten), Long(100000)});
    // A million characters were asked for; 32760 is exactly 3276 copies of ten.
    EXPECT_EQ(TextOf(result).size(), 32760u);
}

TEST_F(CompiledOperators, DateArithmetic) {
    // 2004 is a leap year, so 29 February to 1 March is one day.
    Call(2057, {Date(1, 3, 2004), Date(29, 2, 2004)}, Long(0));
    EXPECT_EQ(result.type, kLongValue);
    EXPECT_EQ(interp::LongOf(&result), 1);
    // The sign follows first minus second, and an undefined start yields a real.
    Call(2057, {Date(1, 1, 2000), Date(2, 1, 2000)});
    EXPECT_DOUBLE_EQ(interp::RealOf(&result), -1);
    Call(2057, {Date(2, 1, 2000), Date(1, 1, 2000)}, EightByte(0));
    EXPECT_EQ(GetEightByteValue(&result), 1);
    Call(2059, {Date(31, 12, 1999), Long(1)});
    TypedValue expected = Date(1, 1, 2000);
    // Only the first eight bytes are compared; the rest of the value may differ.
    EXPECT_EQ(std::memcmp(&result, &expected, 8), 0);
    Call(2058, {Date(1, 3, 2004), Real(1)});
    expected = Date(29, 2, 2004);
    EXPECT_EQ(std::memcmp(&result, &expected, 8), 0);
}

TEST_F(CompiledOperators, OperatorAndRuntimeError) {
    // The middle operand selects the operation: 0 adds, 2 + 3 = 5.
    Call(2060, {Long(2), Long(0), Long(3)});
    EXPECT_DOUBLE_EQ(result.type == kLongValue ? interp::LongOf(&result) : interp::RealOf(&result), 5);
    // The last error is left as it was, whatever is reported.
    for (intptr_t number : {intptr_t(5), intptr_t(0), intptr_t(-3)}) {
        InProcess([&] {
            CurrentExecutionFrame = &frame;
            // 7 differs from every reported number, so an overwrite would show.
            LastError = 7;
            CommandNumber = 2061;
            // The number itself travels in the pointer slot.
            void* parameters[1] = {reinterpret_cast<void*>(number)};
            ExecuteBuiltinCommand(parameters, 1);
            EXPECT_EQ(LastError, 7) << number;
            LastError = 0;
            CurrentExecutionFrame = nullptr;
        });
    }
}

TEST_F(CompiledOperators, ReadingAFieldKeepsTheTargetType) {
    // Without a structure the field reads as nothing, but the mode is on for
    // the call only.
    KeepTargetTypeFlag = 0;
    std::vector<uint8_t> token(88, 0);
    token[0] = 3;
    TypedValue field{};
    std::memcpy(&field, token.data(), 88);
    Call(2049, {field, Long(4)});
    // The flag was 0 before the call, so anything else means the mode stayed on.
    EXPECT_EQ(KeepTargetTypeFlag, 0);
}

} // namespace
