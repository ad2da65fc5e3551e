/*
 * Turns method text into token handles and runs them inside a language process. TokenizeMethod
 * gathers the handles from TokenizeLine into one list, which RunMethod hands to the interpreter
 * and DisposeMethod frees. RunInProcess passes the work to the new process through two file-level
 * variables and steps the scheduler until it has finished. ProcessReal and FreeProcessVariables
 * act on process variables, so they belong inside that work.
 */
#include "bench/BenchMethods.h"

#include "engine/services/InternationalTables.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/TextTables.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace bench_methods {

Handle TokenizeLine(const std::string& text) {
    Handle code = TbxNewHandleClear(kNewCodeSize);
    Handle source = TbxNewHandle(int32_t(text.size()));
    std::memcpy(TbxDeref(source), text.data(), text.size());
    TokenizeFormula(0, code, source, int32_t(text.size()), 1);
    TbxDisposeHandle(source);
    return code;
}

Method TokenizeMethod(const std::vector<std::string>& text) {
    Method m;
    m.lines = TbxNewHandle(int32_t(4 * text.size()));
    for (size_t i = 0; i < text.size(); ++i) {
        Handle code = TokenizeLine(text[i]);
        std::memcpy(TbxDeref(m.lines) + 4 * i, &code, 4);
    }
    m.count = int16_t(-int16_t(text.size()));
    return m;
}

void DisposeMethod(Method& method) {
    if (!method.lines) return;
    // The list's size gives the number of lines at 4 bytes an entry, so 12 bytes mean three; the
    // negative count isn't needed here.
    const int32_t n = TbxGetHandleSize(method.lines) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle code;
        std::memcpy(&code, TbxDeref(method.lines) + 4 * i, 4);
        TbxDisposeHandle(code);
    }
    TbxDisposeHandle(method.lines);
    // Emptying the method makes a second call return at the null check.
    method = Method{};
}

void RunMethod(const Method& method) {
    RunMethodWithFrame(0, method.lines, method.count, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, 0);
}

namespace {

std::function<void()> gWork;
bool gWorkDone = false;

void RunWork() {
    gWork();
    gWorkDone = true;
}

} // namespace

void Prepare() {
    static bool ready = false;
    if (ready) return;
    LoadInternationalTables();
    LoadTextTables();
    InitScheduler();
    ready = true;
}

void RunInProcess(const std::function<void()>& work, const char* name) {
    Prepare();
    // RunWork takes no arguments, so the work reaches it through gWork. gWorkDone must be cleared
    // before the process is created, or the loop below would stop on the last run's true.
    gWork = work;
    gWorkDone = false;
    uint8_t processName[32];
    processName[0] = uint8_t(std::min<size_t>(std::strlen(name), 31));
    std::memcpy(processName + 1, name, processName[0]);
    CreateLanguageProcess(RunWork, -1, 40000, processName, 0);
    while (!gWorkDone)
        ScheduleProcesses(0);
    // The ended process is released at the next step.
    ScheduleProcesses(0);
}

double ProcessReal(const char* name) {
    uint8_t n[32];
    // A length byte comes before the characters: "abc" is stored as 3 and three letters. Longer
    // names are cut at 31 to fit the 32 bytes.
    n[0] = uint8_t(std::min<size_t>(std::strlen(name), 31));
    std::memcpy(n + 1, name, n[0]);
    TypedValue v;
    FetchVariable(n, &v);
    if (v.type == 1) {
        double x;
        std::memcpy(&x, v.payload, 8);
        return x;
    }
    if (v.type == 9) {
        int32_t x;
        std::memcpy(&x, v.payload, 4);
        return x;
    }
    if (v.type == 2) {
        int16_t length;
        std::memcpy(&length, v.payload, 2);
        return length;
    }
    return NAN;
}

void FreeProcessVariables() {
    LastError = 0;
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    if (table) DisposeVariableTable(table, count);
}

} // namespace bench_methods
