/*
 * Calls built-in commands by number, without tokenizing method text, and hands them values and
 * variable references as item pointers. StartInterfaceFuzz makes the test process current, and the
 * commands and variable helpers then work in it. Texts made by FuzzText stay registered until
 * ReleaseFuzzText, apart from the variables, which DropFuzzVariables disposes as a whole table.
 */
#include "engine/commands/tests/InterfaceFuzzSupport.h"
#include "engine/commands/tests/InterfaceFuzz.h"

#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <map>

namespace {

ExecutionFrame gFuzzFrame{};
// The poisoned inputs behind the texts made, by handle.
std::map<Handle, FuzzInput>& FuzzTexts() {
    static std::map<Handle, FuzzInput> texts;
    return texts;
}

void Designator(const std::string& name, uint8_t* designator) {
    designator[0] = uint8_t(name.size());
    std::memcpy(designator + 1, name.data(), name.size());
}

} // namespace

// The frame, number and result slot travel in globals, so they are set before the call. The items
// are bare pointers, and what they point to must stay alive until the command returns.
void RunFuzzCommand(int16_t number, std::vector<void*>& items, TypedValue* result) {
    CurrentExecutionFrame = &gFuzzFrame;
    CommandNumber = number;
    CommandResultSlot = result;
    ExecuteBuiltinCommand(items.data(), int16_t(items.size()));
    CurrentExecutionFrame = nullptr;
}

AssignmentTarget FuzzVariableItem(const std::string& name) {
    AssignmentTarget target{};
    target.kind = 9;
    target.owned = 1;
    Designator(name, target.name);
    target.scope = 1;
    target.elementIndex = -1;
    target.secondElementIndex = -1;
    return target;
}

std::string FuzzVariableData(const std::string& name) {
    uint8_t designator[32];
    Designator(name, designator);
    TypedValue v{};
    FetchVariable(designator, &v);
    // Other types give an empty string before their payload is looked at for a handle.
    if (v.type != vt::Blob && v.type != vt::Picture) return "";
    Handle h = interp::DataHandleOf(&v);
    return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : "";
}

void StoreFuzzVariable(const std::string& name, const TypedValue& value) {
    uint8_t designator[32];
    Designator(name, designator);
    StoreVariable(designator, &value);
}

TypedValue FuzzText(const uint8_t* bytes, size_t size) {
    // The value keeps its length in an int16_t, whose largest value is 32767: an input of 40000
    // bytes is cut to that, where a plain cast would give a negative length.
    if (size > 32767) size = 32767;
    FuzzInput input = NewFuzzInput(bytes, size);
    TypedValue v{};
    v.type = kTextValue;
    int16_t length = int16_t(input.handle ? size : 0);
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + kValuePayload, &length, 2);
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + kValueTextHandle, &input.handle, sizeof input.handle);
    // A value has room for the handle alone, while disposal needs the whole FuzzInput, so the map
    // keeps it. Without a handle the text has length 0 and nothing is registered.
    if (input.handle) FuzzTexts()[input.handle] = input;
    return v;
}

void ReleaseFuzzText(TypedValue* text) {
    Handle h;
    std::memcpy(&h, reinterpret_cast<uint8_t*>(text) + kValueTextHandle, sizeof h);
    auto found = FuzzTexts().find(h);
    // A handle that FuzzText did not register, or that was released already, is left alone.
    if (found == FuzzTexts().end()) return;
    DisposeFuzzInput(&found->second);
    FuzzTexts().erase(found);
}

void DropFuzzVariables() {
    Handle* table;
    int16_t* count;
    GetProcessVariableTable(&table, &count);
    if (table && count && *count >= 0) DisposeVariableTable(table, count);
}

void StartInterfaceFuzz() {
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    CurrentProcessRecord()->noYield = 1;
    gFuzzFrame = ExecutionFrame{};
    LastError = 0;
    // What a process keeps for good once it has stored a BLOB into a
    // variable (its table, its store scratch) is made here, so that the
    // targets' handle counts see only what an input leaves.
    const char type[] = "TEXT";
    // The warm-up needs the process made current above, because the variable is stored there. Its
    // text and variable are then released, and LastError is cleared so that an error from this
    // call does not reach the first input.
    TypedValue typeValue = FuzzText(reinterpret_cast<const uint8_t*>(type), 4);
    AssignmentTarget variable = FuzzVariableItem("vWarm");
    std::vector<void*> items = {&typeValue, &variable};
    TypedValue result{};
    RunFuzzCommand(401, items, &result);
    ReleaseFuzzText(&typeValue);
    DropFuzzVariables();
    LastError = 0;
}

void EndInterfaceFuzz() {
    // Dropped first, because the variable table is looked up through the process that the next
    // call clears.
    DropFuzzVariables();
    ClearTestProcesses();
    ResetErrorReporting();
    LastError = 0;
}
