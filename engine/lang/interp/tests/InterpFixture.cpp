/*
 * Sets up one test process and runs pieces of language code in it for the interpreter's tests.
 * Eval, Run and RunLines turn text into tokens or line lists, pass them to the interpreter and
 * dispose of them afterwards. Project methods take a longer way: DefineMethods fills the
 * structure's method directory and a map of lines, and the companion hook makes the lines from
 * that map when the engine asks for a resource. Most of this state is global, so TearDown has to
 * undo whatever a test installed.
 */
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Errors.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <sstream>

namespace {

// The methods the companion loader hands out, by resource number (the
// lines made afresh at every load, as a loader does).
std::map<int16_t, std::vector<std::string>> gMethodLines;

void LoadTestMethod(int16_t resource, Handle* list, int16_t* count) {
    // An unknown resource leaves the caller's list and count untouched.
    auto found = gMethodLines.find(resource);
    if (found == gMethodLines.end()) return;
    *list = Lines(found->second, count);
}


} // namespace

// The length goes into a single byte, so a name may have at most 255 characters. "Ann" becomes the
// four bytes 3, A, n, n.
std::vector<uint8_t> PName(const std::string& name) {
    std::vector<uint8_t> p(name.size() + 1);
    p[0] = uint8_t(name.size());
    std::memcpy(p.data() + 1, name.data(), name.size());
    return p;
}

void InterpFixture::SetUp() {
    MakeIdleTestProcesses(1);
    // The process is not run by the scheduler here: method lines must not
    // take a scheduler step on the test's stack.
    CurrentProcessRecord()->noYield = 1;
    LastError = 0;
    LenientIndexFlag = 0;
    SetCompanionResourceHook(LoadTestMethod);
}

void InterpFixture::SetShared(const std::string& name, TypedValue value) {
    std::vector<uint8_t> n = PName(name);
    StoreInterprocessVariable(n.data(), &value);
}

double InterpFixture::SharedReal(const std::string& name) {
    std::vector<uint8_t> n = PName(name);
    TypedValue v;
    FetchInterprocessVariable(n.data(), &v);
    return interp::NumberAsReal(&v);
}

void InterpFixture::UseShippedSyntax() {
    std::ostringstream err;
    shippedFile = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    ASSERT_GE(shippedFile, 1) << err.str();
    // Syntax looked up before the file was open is dropped, so that commands are looked up again
    // with the file in place.
    ResetCommandSyntax();
}

// The order matters: the command syntax is reset while its resource file is still open, and the
// variable table is released while the process record that holds it still exists. A derived
// fixture does its own cleanup first and calls this last.
void InterpFixture::TearDown() {
    if (shippedFile >= 1) {
        ResetCommandSyntax();
        TbxCloseResFile(shippedFile);
        shippedFile = -1;
    }
    RemoveTestRoutines();
    if (ProcessRecord* p = CurrentProcessRecord()) DisposeVariableTable(&p->variableTable, &p->variableCount);
    ResetVariableState();
    if (gStructure.methodDirectory) TbxDisposeHandle(gStructure.methodDirectory);
    gStructure.methodDirectory = 0;
    gStructure.methodCount = 0;
    gMethodLines.clear();
    SetCompanionResourceHook(nullptr);
    ClearTestProcesses();
    LastError = 0;
    LenientIndexFlag = 0;
    ResetErrorReporting();
}

TypedValue InterpFixture::Eval(const std::string& formula) {
    Handle code = Tokens(formula);
    TypedValue result;
    // A formula is run with 0 as the fifth argument and a place for the result; Run passes 1 and
    // no result to have the same kind of tokens run as statements.
    ExecuteMethod(0, nullptr, nullptr, code, 0, &result, 0, 0, 0, 0, 0, -1, 0, nullptr);
    DisposeCode(code);
    return result;
}

double InterpFixture::EvalReal(const std::string& formula) {
    TypedValue v = Eval(formula);
    // A value of another type fails the test but does not stop it, so the conversion below still
    // runs.
    EXPECT_EQ(v.type, vt::Real) << formula;
    double x = interp::NumberAsReal(&v);
    DisposeValue(&v);
    return x;
}

int16_t InterpFixture::Run(const std::string& line) {
    Handle code = Tokens(line);
    ExecuteMethod(0, nullptr, nullptr, code, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
    DisposeCode(code);
    int16_t error = LastError;
    LastError = 0;
    return error;
}

// Parameters and result share one block of value slots: slot 0 is $0 and slot n is $n. Two
// parameters make a block of three slots. Parameters are copied in bit by bit, so the method works
// on the caller's own values, and they are disposed of here after the run.
int16_t InterpFixture::RunLines(const std::vector<std::string>& lines, std::vector<TypedValue> parameters,
                                TypedValue* result) {
    int16_t count;
    Handle list = Lines(lines, &count);
    Handle block = TbxNewHandle(int32_t(sizeof(TypedValue) * (parameters.size() + 1)));
    // Slot 0 starts as undefined, which is what the caller gets when the method never assigns $0.
    TypedValue undefined = testvalues::Undefined();
    std::memcpy(TbxDeref(block), &undefined, sizeof undefined);
    for (size_t i = 0; i < parameters.size(); ++i)
        std::memcpy(TbxDeref(block) + sizeof(TypedValue) * (i + 1), &parameters[i], sizeof(TypedValue));
    RunMethodWithFrame(0, list, count, 0, nullptr, nullptr, 0, 0, 0, 0, int16_t(parameters.size()), block, 0);
    // The block is dereferenced again for each slot, so no pointer into it is held across a
    // disposal.
    for (size_t i = 1; i <= parameters.size(); ++i)
        DisposeValue(reinterpret_cast<TypedValue*>(TbxDeref(block) + sizeof(TypedValue) * i));
    // The result is copied out before the block goes. It then belongs to the caller, or is
    // released here when nobody asked for it.
    TypedValue slot0;
    std::memcpy(&slot0, TbxDeref(block), sizeof slot0);
    if (result) *result = slot0;
    else DisposeValue(&slot0);
    TbxDisposeHandle(block);
    DisposeLines(list);
    return LastError;
}

void InterpFixture::SetVar(const std::string& name, TypedValue value) {
    std::vector<uint8_t> n = PName(name);
    TypedValue old;
    // The old value is released first, so a test may set the same name again and again, even with
    // texts or pictures.
    FetchVariable(n.data(), &old);
    DisposeValue(&old);
    StoreVariable(n.data(), &value);
}

TypedValue InterpFixture::GetVar(const std::string& name) {
    std::vector<uint8_t> n = PName(name);
    TypedValue v;
    FetchVariable(n.data(), &v);
    return v;
}

double InterpFixture::RealVar(const std::string& name) {
    TypedValue v = GetVar(name);
    return interp::NumberAsReal(&v);
}

// The variable must already exist, so set it first. Positions count from 1: position 3 is the
// handle at byte 8 of the table. The mark is one bit in byte 33 of the variable's record, and the
// other bits are kept.
void InterpFixture::FixType(const std::string& name) {
    ProcessRecord* p = CurrentProcessRecord();
    std::vector<uint8_t> n = PName(name);
    int16_t at = FindVariableInProcessTable(n.data());
    ASSERT_GT(at, 0) << name;
    Handle record;
    std::memcpy(&record, TbxDeref(p->variableTable) + 4 * (at - 1), 4);
    TbxDeref(record)[33] |= 0x20;
}

// Each call replaces the whole directory, so earlier methods can no longer be called unless they
// are listed again. The resource number ties the two halves together: the second method gets 101
// in its directory entry, and LoadTestMethod finds its lines under 101.
void InterpFixture::DefineMethods(const std::vector<TestMethod>& methods) {
    Handle directory = TbxNewHandleClear(int32_t(kMethodEntrySize * methods.size()));
    for (size_t i = 0; i < methods.size(); ++i) {
        uint8_t* entry = reinterpret_cast<uint8_t*>(TbxDeref(directory)) + kMethodEntrySize * i;
        std::vector<uint8_t> n = PName(methods[i].name);
        std::memcpy(entry, n.data(), n.size());
        int16_t resource = int16_t(100 + i);
        std::memcpy(entry + kMethodResourceOffset, &resource, 2);
        std::memcpy(entry + kMethodGroupOffset, &methods[i].group, 2);
        gMethodLines[resource] = methods[i].lines;
    }
    // The new directory is complete before the old one is released, and the count changes together
    // with it.
    if (gStructure.methodDirectory) TbxDisposeHandle(gStructure.methodDirectory);
    gStructure.methodDirectory = directory;
    gStructure.methodCount = int32_t(methods.size());
}

void InterpFixture::DefineRoutines(const std::vector<TestRoutine>& list,
                                   void (*body)(int16_t* status, int16_t routine, void** blocks, int16_t count,
                                                void* result)) {
    // The entries keep the order of the list, as the routine number passed to the body follows
    // from it. TearDown removes them again.
    std::vector<PluginCommandEntry> entries;
    for (const TestRoutine& r : list)
        entries.push_back(TestRoutineEntry(PName(r.name).data(), r.declaration, r.resultType));
    InstallTestRoutines(entries, body);
}
