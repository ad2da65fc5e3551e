// How commands read parameters, write by-reference targets and set results.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/Errors.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

using namespace testvalues;

namespace {

class CommandParameters : public CommandHarness {
protected:
    // A call over the harness's items, for the operations used directly.
    CommandCall Call(std::vector<TypedValue>& values) {
        pointers_.clear();
        for (auto& v : values) pointers_.push_back(&v);
        CommandCall call{};
        call.parameters = pointers_.data();
        call.parameterCount = int16_t(pointers_.size());
        call.result = &result;
        call.methodContext = &frame;
        return call;
    }
    std::vector<void*> pointers_;
};

TEST_F(CommandParameters, LongsRoundToNearestEvenAndOptionalsStayUntouched) {
    std::vector<TypedValue> values = {Real(2.5), Real(3.5), Real(-2.5), Long(7), Time(3725), Real(1e300), Real(-1e300)};
    CommandCall call = Call(values);
    EXPECT_EQ(GetLongParameter(&call, 1), 2);
    EXPECT_EQ(GetLongParameter(&call, 2), 4);
    EXPECT_EQ(GetLongParameter(&call, 3), -2);
    EXPECT_EQ(GetLongParameter(&call, 4), 7);
    EXPECT_EQ(GetLongParameter(&call, 6), INT32_MAX);
    EXPECT_EQ(GetLongParameter(&call, 7), INT32_MIN);
    EXPECT_DOUBLE_EQ(GetRealParameter(&call, 4), 7.0);
    DateTimeRecord time{};
    GetTimeParameter(&call, 5, &time);
    EXPECT_EQ(time.hour, 1);
    EXPECT_EQ(time.minute, 2);
    EXPECT_EQ(time.second, 5);
    int32_t out = 99;
    EXPECT_FALSE(GetOptionalLongParameter(&call, 8, &out));
    EXPECT_EQ(out, 99);
    uint8_t text[256] = {1, 'x'};
    EXPECT_FALSE(GetOptionalStringParameter(&call, 8, text));
    EXPECT_EQ(text[0], 1);
    EXPECT_TRUE(GetOptionalLongParameter(&call, 4, &out));
    EXPECT_EQ(out, 7);
}

TEST_F(CommandParameters, TextParametersAreNewHandlesOfTheCharacters) {
    std::vector<TypedValue> values = {Text("hello"), String("abc", 10), Long(3)};
    CommandCall call = Call(values);
    Handle h = GetTextParameter(&call, 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))), "hello");
    TbxDisposeHandle(h);
    h = GetTextParameter(&call, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))), "abc");
    TbxDisposeHandle(h);
    EXPECT_EQ(GetTextParameter(&call, 3), 0u);
    DisposeValue(&values[0]);
}

TEST_F(CommandParameters, ResultsFollowTheResultType) {
    std::vector<TypedValue> none;
    CommandCall call = Call(none);
    result = Long(0);
    SetRealResult(&call, -2.9);
    EXPECT_EQ(result.type, kLongValue);
    EXPECT_EQ(interp::LongOf(&result), -2);
    result.type = kUndefinedValue;
    SetLongResult(&call, 5);
    EXPECT_EQ(result.type, kRealValue);
    result = String("", 255);
    Handle h = TbxNewHandle(200);
    std::memset(TbxDeref(h), 'a', 200);
    SetTextResultFromHandle(&call, h);
    EXPECT_EQ(TextOf(result).size(), 80u);
    result.type = kUndefinedValue;
    SetTextResultFromHandle(&call, h);
    EXPECT_EQ(TextOf(result), std::string(200, 'a'));
    DisposeValue(&result);
    // A handle past the text limit is cut there, never wrapped.
    TbxSetHandleSize(h, 40000);
    SetTextResultFromHandle(&call, h);
    EXPECT_EQ(interp::TextLengthOf(&result), 32767);
    DisposeValue(&result);
    TbxDisposeHandle(h);
}

TEST_F(CommandParameters, ByReferenceSettersKeepTheVariablesType) {
    SetVariable("n", Long(1));
    SetVariable("r", Real(1));
    SetVariable("s", String("", 10));
    SetVariable("t", Text(""));
    AddVariable("n");
    AddVariable("r");
    AddVariable("s");
    AddVariable("t");
    AddValue(Long(4));
    std::string forty(40, 'x');
    uint8_t string[256] = {40};
    std::memcpy(string + 1, forty.data(), 40);
    SetBuiltinCommandHook([](int16_t, void** parameters, int16_t count) {
        CommandCall call{};
        call.parameters = parameters;
        call.parameterCount = count;
        call.methodContext = CurrentExecutionFrame;
        SetRealVariableParameter(&call, 1, 2.9);
        SetRealVariableParameter(&call, 2, 2.9);
        uint8_t s[256] = {40};
        std::memset(s + 1, 'x', 40);
        SetStringVariableParameter(&call, 3, s);
        SetStringVariableParameter(&call, 4, s);
        // Absent optional parameter: nothing, no error.
        SetLongVariableParameter(&call, 9, 1);
        // A value where a reference is needed.
        SetLongVariableParameter(&call, 5, 1);
    });
    Run(16);
    EXPECT_EQ(lastError, 30);
    TypedValue n = Variable("n");
    EXPECT_EQ(n.type, kLongValue);
    EXPECT_EQ(interp::LongOf(&n), 2);
    TypedValue r = Variable("r");
    EXPECT_DOUBLE_EQ(interp::RealOf(&r), 2.9);
    EXPECT_EQ(TextOf(Variable("s")), std::string(10, 'x'));
    EXPECT_EQ(TextOf(Variable("t")), forty);
    SetVariable("n", Long(1));
    SetBuiltinCommandHook([](int16_t, void** parameters, int16_t count) {
        CommandCall call{};
        call.parameters = parameters;
        call.parameterCount = count;
        SetRealVariableParameter(&call, 1, -2.9);
    });
    Run(16);
    n = Variable("n");
    EXPECT_EQ(interp::LongOf(&n), -2);
}

TEST_F(CommandParameters, StarParameterAndOkVariable) {
    AddStar();
    AddValue(Long(1));
    SetBuiltinCommandHook([](int16_t, void** parameters, int16_t count) {
        CommandCall call{};
        call.parameters = parameters;
        call.parameterCount = count;
        EXPECT_TRUE(IsStarParameter(&call, 1));
        EXPECT_FALSE(IsStarParameter(&call, 2));
        EXPECT_FALSE(IsStarParameter(&call, 3));
        SetOKVariableLong(1);
    });
    Run(16);
    TypedValue ok = Variable("OK");
    EXPECT_EQ(ok.type, kLongValue);
    EXPECT_EQ(interp::LongOf(&ok), 1);
}

} // namespace
