// Engine services for dialog controllers that name no dialog: markers,
// command and method names, aggregates, variables by name and scope,
// redraws, watches, formulas and the tool bar window.
#include "framework/foundation/StringObject.h"
#include "framework/foundation/DataObject.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/views/FormDialog.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/FormDialogValues.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// The longest length-prefixed name read from the name area.
constexpr int32_t kNameAreaTextMax = int32_t(kEngineNameAreaSize) - 1;
// A variable name travels as a length byte plus at most 31 characters, which exactly fills the
// 32-byte buffer in PutBareName.
constexpr int32_t kBareNameMax = 31;
constexpr char16_t kLozenge = 0x25CA;

enum : int32_t { kAggregateSum = 1, kAggregateMaximum = 3, kAggregateMinimum = 4 };

// The engine puts its answer in realValue, which starts at 0.0, so a request that writes nothing
// there gives 0. The result of the call is not looked at, so a caller cannot tell an error from a
// true zero.
double FieldAggregate(int16_t table, int16_t field, int32_t command) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.fieldNumber = field;
    block.realValue = 0.0;
    block.long1.Set(command);
    HostBridge::Call(kSelFieldAggregate, &block);
    return block.realValue;
}

// The bare name of a variable in the text area; answers the scope.
int32_t PutBareName(EngineCallbackBlock* block, StringObject* name, int32_t kind) {
    uint8_t bare[32] = {};
    int32_t scope = SplitVariableName(bare, name, kind);
    // The copy takes the length byte and the characters together: a length of 5 moves 6 bytes. A
    // length above 31 moves 32 bytes, the whole buffer, and the next line then lowers the length
    // byte to 31 so that it matches what was copied.
    std::memcpy(block->text, bare, size_t(bare[0] < kBareNameMax ? bare[0] : kBareNameMax) + 1);
    if (block->text[0] > kBareNameMax) block->text[0] = kBareNameMax;
    return scope;
}

// The name area is emptied before the call, so a number the engine does not answer for yields an
// empty name instead of leftover bytes. GetRequestText then reads at most kNameAreaTextMax
// characters, which leaves room for the length byte.
void NameByNumber(int16_t selector, StringObject* name, int16_t n) {
    EngineCallbackBlock block = NewRequestBlock();
    block.shortValue = n;
    block.NameArea()[0] = 0;
    HostBridge::Call(selector, &block);
    GetRequestText(name, block.NameArea(), kNameAreaTextMax);
}

// The reverse of NameByNumber: the name goes out in the text area and the number comes back in
// long1, of which only the low 16 bits are kept.
int16_t NumberByName(int16_t selector, StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, name, kAlphaValueMax);
    HostBridge::Call(selector, &block);
    return int16_t(block.long1.Get());
}

void ToolBarRequest(int32_t what) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(what);
    HostBridge::Call(kSelToolBarWindow, &block);
}

} // namespace

void FormDialog::GetEngineMarker(int32_t kind, StringObject* marker) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(kind);
    // On a nonzero result the text area holds no usable marker, so the caller's string is reset to
    // empty and does not keep its earlier contents.
    if (HostBridge::Call(kSelEngineMarker, &block) != 0) {
        marker->SetState(0, -1);
        marker->SetEmpty(false);
        return;
    }
    GetRequestText(marker, block.text, kRequestTextMax);
}

int16_t FormDialog::FindCommandNumber(StringObject* name) { return NumberByName(kSelCommandNumber, name); }

void FormDialog::GetCommandName(StringObject* name, int16_t n) { NameByNumber(kSelCommandName, name, n); }

int16_t FormDialog::FindMethodNumber(StringObject* name) { return NumberByName(kSelMethodNumberByName, name); }

void FormDialog::GetMethodName(StringObject* name, int16_t n) { NameByNumber(kSelMethodName, name, n); }

double FormDialog::FieldSum(int16_t table, int16_t field) { return FieldAggregate(table, field, kAggregateSum); }

double FormDialog::FieldMaximum(int16_t table, int16_t field) {
    return FieldAggregate(table, field, kAggregateMaximum);
}

double FormDialog::FieldMinimum(int16_t table, int16_t field) {
    return FieldAggregate(table, field, kAggregateMinimum);
}

// The scope that PutBareName answers is dropped here. The engine receives the bare name and the
// access code, and any scope prefix is already gone from the text.
void FormDialog::AccessVariableByName(int32_t access, StringObject* name, int32_t kind) {
    EngineCallbackBlock block = NewRequestBlock();
    PutBareName(&block, name, kind);
    block.long1.Set(access);
    HostBridge::Call(kSelAccessVariable, &block);
}

void FormDialog::RedrawFieldObjects(int16_t table, int16_t field) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.fieldNumber = field;
    HostBridge::Call(kSelRedrawFieldObjects, &block);
}

void FormDialog::RedrawVariableObjects(StringObject* name, int32_t kind) {
    EngineCallbackBlock block = NewRequestBlock();
    PutBareName(&block, name, kind);
    HostBridge::Call(kSelRedrawVariableObjects, &block);
}

// The record is passed by address, so it must still hold what the engine put in it. Convert the
// value first, as EvaluateFormula does, and dispose of the record afterwards.
void DisposeHostValue(EngineValueRecord* record) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.SetPointer(record);
    HostBridge::Call(kSelDisposeValue, &block);
}

// The arguments do not fill the block in their own order: a goes to handle, c to long1 and b to
// long2. WatchField and WatchRecord use the same layout, so a change to it has to be made in all
// three.
void WatchVariable(int32_t a, int32_t b, int32_t c, StringObject* name, int32_t kind) {
    EngineCallbackBlock block = NewRequestBlock();
    // The bare name no longer shows its prefix, so flagA has to carry the scope: 1 for an
    // interprocess variable (scope 2), 0 for scopes 0 and 1 alike.
    block.flagA = PutBareName(&block, name, kind) == 2 ? 1 : 0;
    block.handle.Set(a);
    block.long1.Set(c);
    block.long2.Set(b);
    HostBridge::Call(kSelWatchVariable, &block);
}

void WatchField(int32_t a, int32_t b, int32_t c, int16_t table, int16_t field) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.Set(a);
    block.tableNumber = table;
    block.fieldNumber = field;
    block.long1.Set(c);
    block.long2.Set(b);
    HostBridge::Call(kSelWatchField, &block);
}

void WatchRecord(int32_t a, int32_t b, int32_t c, int16_t table) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.Set(a);
    block.tableNumber = table;
    block.long1.Set(c);
    block.long2.Set(b);
    HostBridge::Call(kSelWatchRecord, &block);
}

// Here b travels in long1, while the three watch requests put their b in long2.
void RemoveWatch(int32_t a, int32_t b) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.Set(a);
    block.long1.Set(b);
    HostBridge::Call(kSelRemoveWatch, &block);
}

bool IsCurrentRecordKept(int16_t table) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    HostBridge::Call(kSelCurrentRecordKept, &block);
    // Only an answer of exactly 1 counts as kept; any other value gives false.
    return block.long1.Get() == 1;
}

void RunPluginAreaObjectMethods() {
    EngineCallbackBlock block = NewRequestBlock();
    HostBridge::Call(kSelAreaObjectMethods, &block);
}

int32_t RequestWindowProcess(GrafPort* window) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetPointer(window);
    HostBridge::Call(kSelWindowProcess, &block);
    return block.long1.Get();
}

// Both pointers are written without a test, so neither may be null. Only the low byte of long1
// decides whether the bar is shown: 0x0001 gives true, 0x0100 gives false.
void GetToolBarState(bool* shown, int16_t* number) {
    EngineCallbackBlock block = NewRequestBlock();
    HostBridge::Call(kSelToolBarState, &block);
    *shown = (block.long1.Get() & 0xFF) != 0;
    *number = int16_t(block.long2.Get());
}

void RequestCloseToolBarWindow() { ToolBarRequest(0); }
void RequestOpenToolBarWindow() { ToolBarRequest(1); }
void RequestToggleToolBarWindow() { ToolBarRequest(2); }

bool AccessVariableInScope(void* value, StringObject* name, int32_t kind, uint8_t flag) {
    EngineCallbackBlock block = NewRequestBlock();
    int32_t scope = PutBareName(&block, name, kind);
    // Any other scope is turned away before the engine is called, so false can mean either an
    // unsuitable name or an engine error.
    if (scope != 1 && scope != 2) return false;
    block.handle.SetPointer(value);
    block.releaseOldValue = flag;
    // The bare name alone would be ambiguous, so the scope selects the service: 1 for a process
    // variable, 2 for an interprocess one.
    return HostBridge::Call(scope == 1 ? kSelStoreVariable : kSelStoreInterprocessVariable, &block) == 0;
}

// Character positions count from 1. "<>Total" gives scope 2 and leaves "Total"; "$i" gives 0 and
// leaves "i"; "Total" gives 1 and is left untouched, even when it is longer than 31 characters.
int32_t ScopeFromVariableName(StringObject* name) {
    int32_t length = name->GetLength();
    int32_t scope = 1, prefix = 0;
    char16_t first = length >= 1 ? name->GetCharAt(1) : 0;
    // The lozenge is 0xD7 in a Macintosh string.
    if (first == kLozenge || (first == 0xD7 && name->IsMac())) scope = 2, prefix = 1;
    else if (length >= 2 && name->GetCharAt(1) == u'<' && name->GetCharAt(2) == u'>') scope = 2, prefix = 2;
    else if (length >= 1 && first == u'$') scope = 0, prefix = 1;
    if (prefix > 0) {
        // A name that is only a prefix leaves a rest of 0: for "$", zero characters are asked for
        // from position 2.
        int32_t rest = length - prefix;
        name->Substring(prefix + 1, rest < kBareNameMax ? rest : kBareNameMax);
    }
    return scope;
}

DataObject* HostBridge::EvaluateFormula(StringObject* formula) {
    Handle text = NewTextHandleFromString(formula);
    EngineValueRecord record;
    // The record is cleared and its first byte set to 255 before the engine sees it;
    // GetObjectValue prepares its record in the same way.
    std::memset(&record, 0, sizeof record);
    reinterpret_cast<uint8_t*>(&record)[0] = 255;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(text);
    block.long1.SetPointer(&record);
    int16_t result = Call(kSelEvaluateFormula, &block);
    // The engine is done with the formula text once the call returns, so the handle is freed
    // before the result is tested and both outcomes release it.
    if (text) TbxDisposeHandle(text);
    // Null is reserved for a failed evaluation. A formula that succeeds with a value that cannot
    // be converted gives a NullValue instead, so callers can tell the two apart.
    if (result != 0) return nullptr;
    DataObject* value = CreateValueForDescriptor(&record);
    if (!value) value = new NullValue();
    DisposeHostValue(&record);
    return value;
}
