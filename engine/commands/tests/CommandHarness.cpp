/*
 * Runs builtin commands for tests, either directly on a list of made parameter items or by
 * tokenizing and executing a line of method text. The Add methods store items as byte buffers and
 * rebuild the pointer list that MakeCall and the Run methods pass on. Work that needs the process
 * goes through InProcess, and both ways of running leave their error in lastError and clear the
 * global one. TearDown releases the owned items, the result and the variables before it removes
 * the process.
 */
#include "engine/commands/tests/CommandHarness.h"
#include "engine/services/InternationalTables.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/commands/DocumentCommands.h"
#include "engine/lang/tests/ProcessFixture.h"

#include <cstdlib>
#include <cstring>

namespace {
// Every command test runs with the collation tables loaded, as the engine
// loads them at start-up, so variable names compare in the engine's order.
class CommandEnvironment : public ::testing::Environment {
public:
    void SetUp() override { LoadInternationalTables(); }
};
// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CommandEnvironment);
} // namespace

void CommandHarness::SetUp() {
    MakeIdleTestProcesses(1);
    LastError = 0;
    result.type = kUndefinedValue;
}

void CommandHarness::TearDown() {
    ClearItems();
    // The result and variable table are released while the process is current, as the table is
    // looked up through it; ClearTestProcesses must therefore come later.
    InProcess([&] {
        DisposeValue(&result);
        Handle* table;
        int16_t* count;
        GetProcessVariableTable(&table, &count);
        if (table && count && *count >= 0) DisposeVariableTable(table, count);
    });
    SetBuiltinCommandHook(nullptr);
    ClearTestProcesses();
    ResetErrorReporting();
    ResetDocumentReferences();
    LastError = 0;
    // Set only once RunText has opened the file. The syntax, name index and sorted list were built
    // from it, so they are dropped after the close, and the text tables are loaded again without
    // it for the next test.
    if (engineFile_ > 0) {
        TbxCloseResFile(engineFile_);
        engineFile_ = 0;
        ResetCommandSyntax();
        ResetCommandNameIndex();
        ResetSortedCommandList();
        LoadTextTables();
        // The text tables keep the international record they read.
        TbxResetInternationalSettings();
    }
}

// Copied into a buffer of its own, so the caller's target may go out of scope. It is marked as not
// owned, and ClearItems passes it over.
void CommandHarness::AddTarget(const AssignmentTarget& target) {
    storage_.emplace_back(sizeof target);
    std::memcpy(storage_.back().data(), &target, sizeof target);
    owned_.push_back(false);
    Rebuild();
}

// Puts a pointer into the list as it is, null included. The empty buffer keeps storage_, owned_
// and raw_ on the same indexes; whatever the pointer refers to stays the caller's.
void CommandHarness::AddRaw(void* entry) {
    storage_.emplace_back();
    owned_.push_back(false);
    raw_[storage_.size() - 1] = entry;
    Rebuild();
}

// Every Add ends here, so items_ always follows storage_, with raw entries taking the place of
// their empty buffers.
void CommandHarness::Rebuild() {
    items_.clear();
    for (size_t i = 0; i < storage_.size(); ++i) items_.push_back(raw_.count(i) ? raw_[i] : storage_[i].data());
}

// The copy is shallow and the harness takes over the value's handles: ClearItems disposes them, so
// the caller must not.
void CommandHarness::AddValue(const TypedValue& value) {
    storage_.emplace_back(sizeof(TypedValue));
    std::memcpy(storage_.back().data(), &value, sizeof value);
    // Byte 1 is cleared in a value item, whereas the targets built below set owned to 1.
    storage_.back()[1] = 0;
    owned_.push_back(true);
    Rebuild();
}

// The name may have up to 31 characters, as nothing here checks it against the field. An element
// of -1 matches the unused second index.
void CommandHarness::AddVariable(const std::string& name, uint8_t scope, int32_t element) {
    AssignmentTarget target{};
    target.kind = 9;
    target.owned = 1;
    target.name[0] = uint8_t(name.size());
    std::memcpy(target.name + 1, name.data(), name.size());
    target.scope = scope;
    target.elementIndex = element;
    target.secondElementIndex = -1;
    AddTarget(target);
}

void CommandHarness::AddStar() {
    AssignmentTarget target{};
    target.kind = 0;
    target.owned = 1;
    target.name[0] = 3;
    AddTarget(target);
}

// The kind stays 0 from the initializer, so AddOperator(3) builds the same item as AddStar.
void CommandHarness::AddOperator(uint8_t code) {
    AssignmentTarget target{};
    target.owned = 1;
    target.name[0] = code;
    AddTarget(target);
}

void CommandHarness::AddMethodParameter(int16_t n) {
    AssignmentTarget target{};
    target.kind = 13;
    target.owned = 1;
    // The parameter number takes the first two bytes of the name field, in host order, instead of
    // a counted name.
    std::memcpy(target.name, &n, 2);
    target.elementIndex = target.secondElementIndex = -1;
    AddTarget(target);
}

// Disposes only what AddValue took over, then empties all four containers together, because they
// share their indexes.
void CommandHarness::ClearItems() {
    for (size_t i = 0; i < storage_.size(); ++i)
        if (owned_[i]) DisposeValue(reinterpret_cast<TypedValue*>(storage_[i].data()));
    storage_.clear();
    owned_.clear();
    raw_.clear();
    items_.clear();
}

// The call borrows items_ and the harness's own result. Add every item first: a later Add rebuilds
// the list and leaves the call with an old pointer or count.
CommandCall CommandHarness::MakeCall() {
    CommandCall call{};
    call.result = &result;
    call.methodContext = &frame;
    call.parameters = items_.data();
    call.parameterCount = int16_t(items_.size());
    return call;
}

// With onMainStack the process is made current and fn runs right here; otherwise it runs through
// RunInTestProcess. Callers capture locals by reference and read them straight afterwards, so fn
// must have finished on return.
void CommandHarness::InProcess(const std::function<void()>& fn) {
    if (!onMainStack) {
        RunInTestProcess(1, fn);
        return;
    }
    MakeTestProcessCurrent(1);
    fn();
}

void CommandHarness::Run(int16_t command) { RunRaw(command, false, int16_t(items_.size())); }

// Takes the count apart from the list, so a test can pass no list at all or a count that differs
// from the items added.
void CommandHarness::RunRaw(int16_t command, bool nullParameters, int16_t count) {
    InProcess([&] {
        // The variable starts as the process's value: a command that changes
        // the value without storing it leaves the two apart (see Ok).
        SetOKVariable();
        LastError = 0;
        CurrentExecutionFrame = &frame;
        CommandNumber = command;
        CommandResultSlot = &result;
        ExecuteBuiltinCommand(nullParameters ? nullptr : items_.data(), count);
        // Saved for the test to look at before the global is cleared, so one command's error does
        // not reach the next.
        lastError = LastError;
        LastError = 0;
        CurrentExecutionFrame = nullptr;
    });
}

void CommandHarness::RunText(const std::string& line) {
    // The file is opened by the first line a test runs and stays open until TearDown, so later
    // lines skip this part.
    if (engineFile_ <= 0) {
        int16_t saved = TbxCurResFile();
        // A test may name an altered copy of the engine's file.
        const char* copy = std::getenv("QZ_TEST_ENGINE_RESOURCE_FILE");
        const std::string path = copy && copy[0] ? copy : QZ_ENGINE_RESOURCE_FILE;
        engineFile_ = TbxOpenResFile(path.c_str());
        ASSERT_GT(engineFile_, 0) << path;
        // The engine's own conversion, which brings the graphs to host order.
        TbxSetResFileFlipProc(engineFile_, FlipEngineFileResource);
        LoadTextTables();
        ResetCommandSyntax();
        ResetCommandNameIndex();
        ResetSortedCommandList();
        // Opening a resource file makes it the current one, so the earlier choice is put back.
        TbxUseResFile(saved);
    }
    // The command names and graphs are read from the engine's file, on top
    // of the chain while the line runs.
    InProcess([&] {
        int16_t saved = TbxCurResFile();
        TbxUseResFile(engineFile_);
        SetOKVariable();
        Handle code = TbxNewHandleClear(kNewCodeSize);
        Handle text = TbxNewHandle(int32_t(line.size()));
        std::memcpy(TbxDeref(text), line.data(), line.size());
        TokenizeFormula(frame.tableDefinition, code, text, int32_t(line.size()), 0);
        TbxDisposeHandle(text);
        // Cleared after the tokenizing, so lastError reports what the execution raised and nothing
        // from before it.
        LastError = 0;
        TypedValue ignored{};
        ExecuteMethod(frame.tableDefinition, nullptr, nullptr, code, 1, &ignored, 0, frame.table, frame.secondContextByte, frame.contextLong, 0, -1, 0,
                      nullptr);
        DisposeValue(&ignored);
        TbxDisposeHandle(code);
        lastError = LastError;
        LastError = 0;
        TbxUseResFile(saved);
    });
}

void CommandHarness::SetVariable(const std::string& name, const TypedValue& value) {
    InProcess([&] {
        uint8_t designator[32] = {uint8_t(name.size())};
        std::memcpy(designator + 1, name.data(), name.size());
        // The value's handles pass to the variable.
        StoreVariable(designator, &value);
    });
}

// The value comes back without a copy of its handles being made here, and Number and Ok read it
// without disposing it.
TypedValue CommandHarness::Variable(const std::string& name) {
    TypedValue out{};
    InProcess([&] {
        uint8_t designator[32] = {uint8_t(name.size())};
        std::memcpy(designator + 1, name.data(), name.size());
        FetchVariable(designator, &out);
    });
    return out;
}

// Reals, longs and booleans are converted; any other type gives 0, an undefined variable included,
// so a 0 alone does not show that the variable was set.
double CommandHarness::Number(const std::string& name) {
    TypedValue v = Variable(name);
    double x = 0;
    if (v.type == kRealValue) std::memcpy(&x, v.payload, 8);
    else if (v.type == kLongValue) {
        int32_t n = 0;
        std::memcpy(&n, v.payload, 4);
        x = n;
    } else if (v.type == kBooleanValue) x = v.payload[0];
    return x;
}

// The OK a method sees is the variable's: a command that changed the
// process's OK value without storing it has not told the method anything,
// so the two must agree.
int16_t CommandHarness::Ok() {
    int16_t ok = 0;
    InProcess([&] { ok = CurrentProcessRecord()->ok; });
    TypedValue stored = Variable("OK");
    // An undefined variable leaves this at 0, so it agrees only with a process value of 0.
    double seen = 0;
    if (stored.type == kRealValue) std::memcpy(&seen, stored.payload, sizeof seen);
    else if (stored.type == kLongValue) {
        int32_t n;
        std::memcpy(&n, stored.payload, sizeof n);
        seen = n;
    }
    else EXPECT_EQ(stored.type, kUndefinedValue) << "the variable OK holds a value of another type";
    EXPECT_EQ(seen, double(ok)) << "the process's OK value was not stored into the variable OK";
    return ok;
}
