// A running process for the interpreter's tests, with helpers that run
// code written in the notation of TestCode.h and read variables back.
#pragma once

#include "engine/lang/interp/tests/TestCode.h"
#include "engine/core/Errors.h"
#include "engine/lang/interp/tests/ValueBuilders.h"

#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

// A routine of a plug-in: its name, the declared type of each parameter and
// its result type (0: a procedure).
struct TestRoutine {
    const char* name;
    std::vector<uint8_t> declaration;
    uint8_t resultType = 0;
};

struct TestMethod {
    std::string name;
    std::vector<std::string> lines;
    int16_t group = 0;
};

class InterpFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The value of a formula (the caller owns it) and LastError after it.
    TypedValue Eval(const std::string& formula);
    double EvalReal(const std::string& formula);
    // Runs one line as statements; answers LastError and clears it.
    int16_t Run(const std::string& line);
    // Runs a method of these lines (the scanned form) with parameters;
    // answers LastError, which stays set.
    int16_t RunLines(const std::vector<std::string>& lines, std::vector<TypedValue> parameters = {},
                     TypedValue* result = nullptr);

    // Interprocess variables by name.
    static void SetShared(const std::string& name, TypedValue value);
    static double SharedReal(const std::string& name);
    // Opens the engine's resource file for the rest of the test, so that
    // commands called in code take their shipped syntax (and, without a
    // hook, run).
    void UseShippedSyntax();

    // Process variables by name.
    void SetVar(const std::string& name, TypedValue value);
    TypedValue GetVar(const std::string& name);
    double RealVar(const std::string& name);
    // Marks a process variable as declared (its type fixed).
    void FixType(const std::string& name);

    // Project methods that run through RunMethodByName and method calls.
    void DefineMethods(const std::vector<TestMethod>& methods);
    // Routines (numbered from 1 in this order) whose calls reach the body.
    void DefineRoutines(const std::vector<TestRoutine>& routines,
                        void (*body)(int16_t* status, int16_t routine, void** blocks, int16_t count, void* result));

private:
    int16_t shippedFile = -1;
};

// A length-prefixed copy of a name.
std::vector<uint8_t> PName(const std::string& name);
