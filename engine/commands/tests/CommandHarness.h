// The command test harness: value and reference items, a method context, a
// result and a language process; a command runs through the real
// dispatcher and OK, the last error and the result are read back.
#pragma once

#include "engine/lang/Interpreter.h"
#include "engine/core/Values.h"
#include "engine/lang/Commands.h"
#include "engine/lang/interp/tests/ValueBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class CommandHarness : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Items, in parameter order. A value item is a copy the harness owns
    // (its handles included); a reference names a variable of the scope.
    void AddValue(const TypedValue& value);
    void AddVariable(const std::string& name, uint8_t scope = 1, int32_t element = -1);
    void AddStar();
    // An operator argument ("<" is 4, ">" 5).
    void AddOperator(uint8_t code);
    // A reference to parameter n of the running method (negative: n and on).
    void AddMethodParameter(int16_t n);
    // An entry passed as it stands (the code handle, position and third
    // entry of a formula the interpreter hands over unevaluated).
    void AddRaw(void* entry);
    void ClearItems();
    // A call over the items as the dispatcher builds it, for calling the
    // parameter operations directly inside InProcess.
    CommandCall MakeCall();

    // Runs the command (negative: as a function) in the test process, with
    // the items (or a null parameter pointer and the count given).
    void Run(int16_t command);
    void RunRaw(int16_t command, bool nullParameters, int16_t count);
    // Runs fn in the test process.
    void InProcess(const std::function<void()>& fn);
    // Runs the work on the test's own stack with the test process's state
    // current (as a step of the scheduler lets the main stack see it),
    // rather than switching to the process.
    bool onMainStack = false;
    // Runs one line of method text in the test process, as a method would:
    // tokenized against the structure and the engine's command names (the
    // frame's table is the default table), then interpreted, commands
    // reaching the dispatcher through their syntax graphs. The last error
    // goes to lastError.
    void RunText(const std::string& line);

    // Process variables of the test process (the value's handles pass to
    // the variable; a read value's handles stay the variable's).
    void SetVariable(const std::string& name, const TypedValue& value);
    TypedValue Variable(const std::string& name);
    // Stores a value in place of the variable's, whose handles go (a store
    // alone keeps the old handles).
    void ReplaceVariable(const std::string& name, const TypedValue& value) {
        TypedValue old = Variable(name);
        InProcess([&] { DisposeValue(&old); });
        SetVariable(name, value);
    }
    // A numeric (or boolean) process variable as a real; 0 for other types.
    double Number(const std::string& name);

    int16_t Ok();
    int16_t lastError = 0;
    TypedValue result{};
    ExecutionFrame frame{};

    // A reference item: a copy of the target, marked as a reference.
    void AddTarget(const AssignmentTarget& target);

private:
    void Rebuild();
    // The engine's resource file, opened by the first RunText.
    int16_t engineFile_ = 0;
    std::map<size_t, void*> raw_;
    std::vector<void*> items_;
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<bool> owned_;
};
