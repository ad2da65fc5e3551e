// The explorer's data nodes: variables, parameters, constants, tables,
// fields, expressions, processes, sets, selections and semaphores.
#include "engine/tools/debugger/ExplorerNodes.h"

#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/services/EngineResources.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/util/memory/ByteStream.h"
#include "engine/util/memory/NumberArrays.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/text/ExplorerEvaluation.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/util/text/TextComparison.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {
// Overwrites all the bytes and frees nothing, so it is for values that are fresh or already
// released. The getters below call it first, which leaves a well-formed undefined value on every
// early return.
void Undefined(TypedValue* value) {
    std::memset(value, 0, sizeof *value);
    value->type = kUndefinedValue;
}

// A stored name: a 16-bit length and the characters, at most `largest` kept.
int32_t ReadName(ByteStream& stream, uint8_t* name, int16_t largest) { return stream.ReadPString(name, largest); }
int32_t WriteName(ByteStream& stream, const uint8_t* name) { return stream.WritePString(name); }

// The record handle of a variable of the name: in the interprocess table
// for type 2, in the current process's table for type 3.
Handle LookUpByType(int32_t type, const uint8_t* name) {
    // Every type except 2 takes this plain lookup, not just type 3.
    if (type != 2) return LookUpVariable(name, false);
    // The lookup takes no table argument, so the interprocess table is made the active one for the
    // length of the call. The table and its count belong together: both are swapped and both are
    // put back before returning, or later lookups would search the wrong variables.
    VariableState saved = gVariables;
    gVariables.activeTable = gVariables.interprocessTable;
    gVariables.activeCount = gVariables.interprocessCount;
    Handle found = LookUpVariable(name, true);
    gVariables.activeTable = saved.activeTable;
    gVariables.activeCount = saved.activeCount;
    return found;
}
} // namespace

// --- Variables ---

ExplorerVariableNode::ExplorerVariableNode(int32_t type, const uint8_t* name) : ExplorerValueNode(type) {
    // A null name gives length 0 and a longer one is cut to 31, so the handle holds from 1 to 32
    // bytes. In this unresolved state the handle is a plain Pascal string that the node owns.
    const uint8_t length = std::min<uint8_t>(name ? name[0] : 0, 31);
    variable = TbxNewHandle(length + 1);
    if (variable) {
        TbxDeref(variable)[0] = length;
        if (length) std::memcpy(TbxDeref(variable) + 1, name + 1, length);
    }
}

// Here the handle is the variable's own record, borrowed from the variable table. Setting resolved
// marks it as such, and the destructor then leaves it alone.
ExplorerVariableNode::ExplorerVariableNode(int32_t type, Handle record, int32_t first, int32_t second)
    : ExplorerValueNode(type), variable(record), resolved(1) {
    index1 = first;
    index2 = second;
}

// Only the name handle belongs to the node. Disposing a resolved handle would destroy the record
// of a live variable.
ExplorerVariableNode::~ExplorerVariableNode() {
    if (!resolved && variable) TbxDisposeHandle(variable);
}

// Reads the name from either form of the handle: at its start while unresolved, at kVariableName
// inside the record once resolved. The length is limited by the length byte, by 31 and by the
// bytes that follow it, so an unresolved "Total" in a 6-byte handle has room for 5 and gives 5. A
// missing handle gives an empty name.
void ExplorerVariableNode::GetVariableName(uint8_t* out) {
    out[0] = 0;
    if (!variable || TbxGetHandleSize(variable) < 1) return;
    const uint8_t* bytes = TbxDeref(variable) + (resolved ? kVariableName : 0);
    const int32_t room = TbxGetHandleSize(variable) - (resolved ? kVariableName : 0) - 1;
    const uint8_t length = uint8_t(std::min<int32_t>({bytes[0], 31, room}));
    out[0] = length;
    std::memcpy(out + 1, bytes + 1, length);
}

// Turns the node from an owned name into a borrowed record, once; later calls return the kept
// record without another lookup. A failed lookup changes nothing, so a variable created later can
// still be found on the next call.
Handle ExplorerVariableNode::Resolve() {
    if (resolved) return variable;
    if (!ExplorerContextAvailable()) return 0;
    uint8_t name[32];
    GetVariableName(name);
    if (name[0] == 0) return 0;
    Handle record = LookUpByType(nodeType, name);
    if (!record) return 0;
    // The name can go only now that the record has been found, since it is all the node has for
    // trying again. From here on the handle is not the node's to dispose.
    if (variable) TbxDisposeHandle(variable);
    variable = record;
    resolved = 1;
    return record;
}

// Two resolved nodes can share one record because neither disposes it. An unresolved copy goes
// through the name constructor instead and gets a handle of its own, as each destructor frees its
// name.
ExplorerNode* ExplorerVariableNode::Clone() {
    if (resolved) return new ExplorerVariableNode(nodeType, variable, index1, index2);
    uint8_t name[32];
    GetVariableName(name);
    auto* copy = new ExplorerVariableNode(nodeType, name);
    copy->index1 = index1;
    copy->index2 = index2;
    return copy;
}

// Comparing can change both nodes, since each is resolved first. Without that, one node holding a
// name and another holding the record of the same variable would count as different. The cast
// relies on the node types having matched.
bool ExplorerVariableNode::Equals(ExplorerNode* other) {
    if (!other || other->nodeType != nodeType) return false;
    auto* that = static_cast<ExplorerVariableNode*>(other);
    Resolve();
    that->Resolve();
    if (resolved)
        return that->resolved && that->variable == variable && that->index1 == index1 && that->index2 == index2;
    // This node found no record but the other did, so they can't be the same variable. Names are
    // compared only when neither could be resolved.
    if (that->resolved) return false;
    uint8_t a[32], b[32];
    GetVariableName(a);
    that->GetVariableName(b);
    return CompareVariableNames(a, b) == 0 && that->index1 == index1;
}

// The maximum counts characters, while the string helpers take the buffer size, hence the added 1
// for the length byte. Interprocess names get their marker in front.
void ExplorerVariableNode::GetBaseName(uint8_t* out, int16_t maximum) {
    uint8_t name[32];
    GetVariableName(name);
    if (nodeType == 2) BuildPString(out, int16_t(maximum + 1), {ExplorerMarker(kInterprocessMarker), name});
    else CopyPString(name, out, int16_t(maximum + 1));
}

// Reads the value straight from the record. The frame is not used and the indexes are not applied,
// so an array element's node yields the whole variable here; GetValue is the one that follows the
// indexes.
void ExplorerVariableNode::GetValueInContext(TypedValue* out, ExecutionFrame*) {
    Undefined(out);
    if (!ExplorerContextAvailable()) return;
    Handle record = Resolve();
    if (!record || TbxGetHandleSize(record) < kVariableRecordBase) return;
    // A record may end before a full TypedValue does, because string records are sized to their
    // text. With three characters the value part is 5 + 3 = 8 bytes; those 8 are copied and the
    // rest stays zero from Undefined.
    const int32_t stored = std::min<int32_t>(TbxGetHandleSize(record) - kVariableValue, int32_t(sizeof(TypedValue)));
    TypedValue value;
    Undefined(&value);
    std::memcpy(&value, TbxDeref(record) + kVariableValue, size_t(stored));
    CopyValueShallow(&value, out);
}

namespace {
// Any negative index becomes -1, so -5 and -1 give the same reference, while 0 and above pass
// through. The callers use scope 2 for interprocess variables, 1 for process variables and 0 for
// locals.
VariableRef ReferenceOf(const uint8_t* name, int32_t index1, int32_t index2, uint8_t scope) {
    VariableRef reference{};
    CopyPString(name, reference.designator, 32);
    reference.element = index1 >= 0 ? index1 : -1;
    reference.column = index2 >= 0 ? index2 : -1;
    reference.scope = scope;
    return reference;
}

// The value is duplicated before the located one is cleared, so the caller's copy does not depend
// on what the clearing releases. The target is overwritten and must hold nothing that needs
// freeing.
void LocateCopy(const VariableRef& reference, TypedValue* value) {
    TypedValue found;
    Undefined(&found);
    LocateVariable(&reference, &found);
    DuplicateValue(&found, value);
    ClearVariableRefValue(&reference, &found);
}

bool AssignByReference(const VariableRef& reference, const TypedValue* value) {
    // A variable without a value takes the value's type.
    TypedValue current;
    // The variable is located once just to learn its type. The type has to be read before the
    // located value is cleared.
    Undefined(&current);
    LocateVariable(&reference, &current);
    const bool undefined = current.type == kUndefinedValue;
    ClearVariableRefValue(&reference, &current);
    return AssignVariableRef(&reference, value, !undefined);
}
} // namespace

// Goes by name through a variable reference rather than through the record, so the element and
// column indexes take effect and the node need not be resolved. The caller receives a duplicate.
void ExplorerVariableNode::GetValue(TypedValue* value) {
    Undefined(value);
    if (!ExplorerContextAvailable()) return;
    uint8_t name[32];
    GetVariableName(name);
    LocateCopy(ReferenceOf(name, index1, index2, nodeType == 2 ? 2 : 1), value);
}

bool ExplorerVariableNode::SetValue(const TypedValue* value) {
    if (!ExplorerContextAvailable()) return false;
    uint8_t name[32];
    GetVariableName(name);
    if (name[0] == 0) return false;
    return AssignByReference(ReferenceOf(name, index1, index2, nodeType == 2 ? 2 : 1), value);
}

// Edits the record in place, unlike SetValue, which assigns through a reference. It therefore
// needs a resolved record that is at least kVariableRecordBase bytes long.
bool ExplorerVariableNode::SetValueFromText(const uint8_t* text, ExecutionFrame*) {
    if (!ExplorerContextAvailable()) return false;
    Handle record = Resolve();
    if (!record || TbxGetHandleSize(record) < kVariableRecordBase) return false;
    if (TbxDeref(record)[kVariableValue] == kStringValue && index1 < 0) {
        // The record holds the string itself: its size follows the text
        // (the record, the width word, the length byte and the characters);
        // the width counts the length byte.
        int16_t width = 0;
        std::memcpy(&width, TbxDeref(record) + kVariableValue + 2, 2);
        // The text is cut to the declared width less its length byte. A width of 21 keeps 20
        // characters of a 30-character text and makes the value part 25 bytes; a text of 5 makes
        // it 10. A width of 0 would give -1, which is raised to 0.
        const int32_t length = std::max<int32_t>(0, std::min<int32_t>(width - 1, text[0]));
        TbxSetHandleSize(record, kVariableValue + 5 + length);
        if (TbxMemError() != 0) return true;
    }
    // The conversion writes through a raw pointer into the record, so the block must not move
    // meanwhile. The resize comes before the lock, since a locked block may be unable to grow.
    // Restoring the saved state, rather than simply unlocking, keeps a record locked if it was
    // locked before.
    const uint8_t state = TbxHGetState(record);
    TbxLockHandle(record);
    ::SetValueFromText(text, TbxDeref(record) + kVariableValue, index1, index2);
    TbxHSetState(record, state);
    return true;
}

// Packs the record handle and a two-bit tag into one number: 3 for interprocess, 2 for the rest. A
// handle value of 5 on a type 2 node gives 5 * 4 + 3 = 23, before the mark is added. Array
// elements and variables that can't be resolved use the general form of the base class.
intptr_t ExplorerVariableNode::MakeLineReference() {
    if (index1 == -1 && Resolve())
        return intptr_t((uint64_t(variable) << 2) | (nodeType == 2 ? 3u : 2u)) | kVariableLineMark;
    return ExplorerNode::MakeLineReference();
}

// Reads the name written by WriteData and returns the node to the unresolved state, so the next
// Resolve looks the variable up afresh. If reading fails, the handle the node already had is kept.
int32_t ExplorerVariableNode::ReadData(ByteStream& stream, int32_t context) {
    int32_t result = ExplorerValueNode::ReadData(stream, context);
    uint8_t name[32] = {0};
    if (result == 0) result = ReadName(stream, name, 31);
    if (result != 0) return result;
    // A borrowed record is only forgotten. Clearing the handle here keeps the disposal below from
    // freeing the variable's record; a name handle does reach that disposal.
    if (resolved) {
        resolved = 0;
        variable = 0;
    }
    if (variable) TbxDisposeHandle(variable);
    variable = TbxNewHandle(name[0] + 1);
    // The Toolbox's memory-full error. The node is left with no handle, which GetVariableName
    // reports as an empty name.
    if (!variable) return -108;
    std::memcpy(TbxDeref(variable), name, size_t(name[0]) + 1);
    return 0;
}

// The name is written in both states, because a record handle means nothing outside the running
// process. The order, base data and then name, must match ReadData.
int32_t ExplorerVariableNode::WriteData(ByteStream& stream) {
    int32_t result = ExplorerValueNode::WriteData(stream);
    uint8_t name[32];
    GetVariableName(name);
    if (result == 0) result = WriteName(stream, name);
    return result;
}

// --- Local variables ---

ExplorerLocalVariableNode::ExplorerLocalVariableNode(const uint8_t* localName) : ExplorerValueNode(4) {
    CopyPString(localName ? localName : name, name, 32);
}

ExplorerNode* ExplorerLocalVariableNode::Clone() {
    auto* copy = new ExplorerLocalVariableNode(name);
    copy->index1 = index1;
    copy->index2 = index2;
    return copy;
}

bool ExplorerLocalVariableNode::Equals(ExplorerNode* other) {
    if (!other || other->nodeType != nodeType) return false;
    auto* that = static_cast<ExplorerLocalVariableNode*>(other);
    return ComparePStrings(name, that->name) == 0 && that->index1 == index1 && that->index2 == index2;
}

// Locals and parameters share the same marker, so only what follows it tells them apart in the
// list.
void ExplorerLocalVariableNode::GetBaseName(uint8_t* out, int16_t maximum) {
    BuildPString(out, int16_t(maximum + 1), {ExplorerMarker(12), name});
}

namespace {
// For its life, the context's locals are the active variable table, with
// compiled mode off.
class LocalsScope {
public:
    // The current state is saved before anything can fail, so the destructor can restore it
    // whether or not the locals were found. Callers must test Found before using the active table:
    // when it is false, the table is still the one that was active before.
    explicit LocalsScope(ExecutionFrame* context) : saved_(gVariables), mode_(CompiledModeWord) {
        if (!context || !ExplorerContextAvailable()) return;
        Handle table = 0;
        int16_t count = 0;
        if (!GetCallChainEntryLocals(CurrentCallChain(), context, &table, &count)) return;
        found_ = true;
        gVariables.activeTable = table;
        gVariables.activeCount = count;
        CompiledModeWord = 0;
    }
    // Runs on every way out of the caller, early returns included. Left unrestored, the running
    // code would go on with another frame's locals and with compiled mode off.
    ~LocalsScope() {
        gVariables.activeTable = saved_.activeTable;
        gVariables.activeCount = saved_.activeCount;
        CompiledModeWord = mode_;
    }
    bool Found() const { return found_; }

private:
    VariableState saved_;
    int16_t mode_;
    bool found_ = false;
};
} // namespace

// Fetches by name while the frame's locals are active; the scope object has to live until the
// fetch is done. If the frame has no locals to offer, the result stays undefined. The indexes are
// not applied.
void ExplorerLocalVariableNode::GetValueInContext(TypedValue* out, ExecutionFrame* context) {
    Undefined(out);
    LocalsScope scope(context);
    if (scope.Found()) FetchVariableInContext(name, out);
}

// Works on a copy: the whole value is fetched, the text is put into it at the indexes, and the
// whole is stored back. All three steps need the same LocalsScope, or the store could go to a
// different table than the fetch.
bool ExplorerLocalVariableNode::SetValueFromText(const uint8_t* text, ExecutionFrame* context) {
    LocalsScope scope(context);
    if (!scope.Found()) return false;
    TypedValue value;
    Undefined(&value);
    FetchVariableInContext(name, &value);
    // The text goes into an existing value, so a local that yields none is refused and nothing is
    // stored.
    if (value.type == kUndefinedValue) return false;
    ::SetValueFromText(text, reinterpret_cast<uint8_t*>(&value), index1, index2);
    StoreVariableInContext(name, &value);
    return true;
}

// No frame is given here, so the local is reached through a reference with scope 0 instead of a
// LocalsScope. Unlike GetValueInContext, this follows the indexes.
void ExplorerLocalVariableNode::GetValue(TypedValue* value) {
    Undefined(value);
    if (ExplorerContextAvailable()) LocateCopy(ReferenceOf(name, index1, index2, 0), value);
}

bool ExplorerLocalVariableNode::SetValue(const TypedValue* value) {
    return ExplorerContextAvailable() && AssignByReference(ReferenceOf(name, index1, index2, 0), value);
}

int32_t ExplorerLocalVariableNode::ReadData(ByteStream& stream, int32_t context) {
    int32_t result = ExplorerValueNode::ReadData(stream, context);
    // The limit is 31 because the name field has 32 bytes, one of them for the length.
    if (result == 0) result = ReadName(stream, name, 31);
    return result;
}

int32_t ExplorerLocalVariableNode::WriteData(ByteStream& stream) {
    int32_t result = ExplorerValueNode::WriteData(stream);
    if (result == 0) result = WriteName(stream, name);
    return result;
}

// --- Parameters ---

ExplorerNode* ExplorerParameterNode::Clone() {
    auto* copy = new ExplorerParameterNode(number);
    copy->index1 = index1;
    copy->index2 = index2;
    return copy;
}

bool ExplorerParameterNode::Equals(ExplorerNode* other) {
    if (!other || other->nodeType != nodeType) return false;
    auto* that = static_cast<ExplorerParameterNode*>(other);
    return that->number == number && that->index1 == index1 && that->index2 == index2;
}

// The name is the marker followed by the number in digits, so parameter 3 shows as the marker and
// "3".
void ExplorerParameterNode::GetBaseName(uint8_t* out, int16_t maximum) {
    uint8_t digits[24];
    ExplorerNumberText(number, digits, sizeof digits);
    BuildPString(out, int16_t(maximum + 1), {ExplorerMarker(12), digits});
}

namespace {
// The parameter's 260-byte slot in the context, or null.
uint8_t* ParameterSlot(ExecutionFrame* context, int16_t number) {
    if (!context || !ExplorerContextAvailable() || context->parameterCount < 0 || !context->parameterBlock) return nullptr;
    // Number 0 is accepted and the count itself is included, so a frame with 2 parameters has
    // slots 0, 1 and 2.
    if (number < 0 || number > context->parameterCount) return nullptr;
    // The block is measured as well as the count. Slot 2 starts at byte 520 and needs 3 * 260 =
    // 780 bytes; a shorter block gives null. The returned pointer goes into a relocatable block
    // and holds only until that block moves.
    if (TbxGetHandleSize(context->parameterBlock) < (number + 1) * int32_t(sizeof(TypedValue))) return nullptr;
    return TbxDeref(context->parameterBlock) + number * sizeof(TypedValue);
}
} // namespace

void ExplorerParameterNode::GetValueInContext(TypedValue* out, ExecutionFrame* context) {
    Undefined(out);
    if (uint8_t* slot = ParameterSlot(context, number)) {
        TypedValue value;
        // Copied to the stack first, so the shallow copy does not read from a block that could
        // move.
        std::memcpy(&value, slot, sizeof value);
        CopyValueShallow(&value, out);
    }
}

bool ExplorerParameterNode::SetValueFromText(const uint8_t* text, ExecutionFrame* context) {
    // This first call only checks that the slot exists. Its pointer is dropped and taken again
    // once the block is locked, so the address written to can't go stale.
    if (!ParameterSlot(context, number)) return false;
    const uint8_t state = TbxHGetState(context->parameterBlock);
    TbxLockHandle(context->parameterBlock);
    ::SetValueFromText(text, ParameterSlot(context, number), index1, index2);
    TbxHSetState(context->parameterBlock, state);
    return true;
}

intptr_t ExplorerParameterNode::MakeLineReference() {
    // Numbers 0 to 223 map to references 32 to 255, so parameter 5 gives 37. Other numbers and
    // array elements take the base class's form.
    if (index1 == -1 && number >= 0 && number <= 223) return 32 + number;
    return ExplorerNode::MakeLineReference();
}

int32_t ExplorerParameterNode::ReadData(ByteStream& stream, int32_t context) {
    int32_t result = ExplorerValueNode::ReadData(stream, context);
    // The number is taken as stored. ParameterSlot checks it against the frame at each use, so a
    // saved number that the current frame lacks simply shows as undefined.
    if (result == 0) result = stream.ReadShort(&number);
    return result;
}

int32_t ExplorerParameterNode::WriteData(ByteStream& stream) {
    int32_t result = ExplorerValueNode::WriteData(stream);
    if (result == 0) result = stream.WriteShort(&number);
    return result;
}

// --- The call state and the process's debugging context ---

namespace {
// A pointer value on a pointer record the node keeps in *holder.
void PointerValue(Handle* holder, const PointerRecord& record, TypedValue* out) {
    // The record handle is made on first use and refilled on later calls. The value handed out
    // refers to this same handle, which stays the node's: the receiver must not dispose it, and
    // the next call changes what earlier values point to. If the allocation fails, the output
    // keeps the undefined value its callers set.
    if (!*holder) *holder = TbxNewHandle(sizeof(PointerRecord));
    if (!*holder) return;
    std::memcpy(TbxDeref(*holder), &record, sizeof record);
    out->type = kPointerValue;
    WriteValueField(reinterpret_cast<uint8_t*>(out), kPayloadOffset, *holder);
}
} // namespace

ExplorerCallStateNode::~ExplorerCallStateNode() {
    if (pointer) TbxDisposeHandle(pointer);
}

// The copy starts without a pointer handle and makes its own when asked for a value. Sharing the
// handle would have both destructors dispose it.
ExplorerNode* ExplorerCallStateNode::Clone() { return new ExplorerCallStateNode(); }

void ExplorerCallStateNode::GetBaseName(uint8_t* out, int16_t maximum) {
    ExplorerStringItem(kProcessFiguresList, 5, out, int16_t(maximum + 1));
}

void ExplorerCallStateNode::GetValueInContext(TypedValue* out, ExecutionFrame* context) {
    Undefined(out);
    if (!context || !ExplorerContextAvailable()) return;
    CallChainItem entry{};
    // A frame that is not in the call chain, an entry with no line state and a state of zero all
    // show as undefined.
    if (!FindCallChainEntry(CurrentCallChain(), context, &entry) || !entry.lineState || *entry.lineState == 0) return;
    state = *entry.lineState;
    // The state is shown as the pointer of a process variable would be: the
    // record designates nothing a method could follow.
    PointerRecord record{};
    record.field.table = 0;
    PointerValue(&pointer, record, out);
}

ExplorerProcessContextNode::~ExplorerProcessContextNode() {
    if (pointer) TbxDisposeHandle(pointer);
}

ExplorerNode* ExplorerProcessContextNode::Clone() { return new ExplorerProcessContextNode(); }

void ExplorerProcessContextNode::GetBaseName(uint8_t* out, int16_t maximum) {
    ExplorerStringItem(kProcessFiguresList, 6, out, int16_t(maximum + 1));
}

void ExplorerProcessContextNode::GetValueInContext(TypedValue* out, ExecutionFrame*) {
    Undefined(out);
    if (!ExplorerContextAvailable()) return;
    ProcessRecord* process = CurrentProcessRecord();
    // A process without a debugger attached has no context to show, so the value stays undefined.
    if (!process || !process->debugger) return;
    std::memset(&record, 0, sizeof record);
    PointerValue(&pointer, record, out);
}

// --- Constants ---

ExplorerConstantNode::ExplorerConstantNode(const uint8_t* constantName) : ExplorerValueNode(19) {
    CopyPString(constantName, name, 32);
}

ExplorerNode* ExplorerConstantNode::Clone() {
    auto* copy = new ExplorerConstantNode(name);
    copy->index1 = index1;
    copy->index2 = index2;
    return copy;
}

// Only the type and the name count; the indexes that Clone copies play no part.
bool ExplorerConstantNode::Equals(ExplorerNode* other) {
    return other && other->nodeType == nodeType &&
           ComparePStrings(name, static_cast<ExplorerConstantNode*>(other)->name) == 0;
}

void ExplorerConstantNode::GetBaseName(uint8_t* out, int16_t maximum) { CopyPString(name, out, int16_t(maximum + 1)); }

void ExplorerConstantNode::GetValueInContext(TypedValue* out, ExecutionFrame*) {
    Undefined(out);
    if (name[0] == 0 || !ExplorerContextAvailable()) return;
    // The value comes from the interprocess variables under the constant's name, and the frame is
    // not used. An empty name is turned away above, before the lookup.
    FetchInterprocessVariable(name, out);
}

int32_t ExplorerConstantNode::ReadData(ByteStream& stream, int32_t context) {
    int32_t result = ExplorerValueNode::ReadData(stream, context);
    if (result == 0) result = ReadName(stream, name, 31);
    return result;
}

int32_t ExplorerConstantNode::WriteData(ByteStream& stream) {
    int32_t result = ExplorerValueNode::WriteData(stream);
    if (result == 0) result = WriteName(stream, name);
    return result;
}

ExplorerConstantGroupNode::ExplorerConstantGroupNode(int16_t id, const uint8_t* groupName)
    : ExplorerNode(20), resourceId(id) {
    CopyPString(groupName, name, 32);
}

ExplorerNode* ExplorerConstantGroupNode::Clone() { return new ExplorerConstantGroupNode(resourceId, name); }

// The resource id alone identifies a group, so two nodes with different names but the same id are
// equal.
bool ExplorerConstantGroupNode::Equals(ExplorerNode* other) {
    return other && other->nodeType == nodeType && static_cast<ExplorerConstantGroupNode*>(other)->resourceId == resourceId;
}

void ExplorerConstantGroupNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    CopyPString(name, out, int16_t(maximum + 1));
}

void ExplorerConstantGroupNode::FillLine(ExplorerNodeLine* line, ExecutionFrame* context) {
    uint8_t text[256] = {0};
    GetName(text, 255, context, 0);
    line->textLength = text[0];
    // The text buffer may be null, in which case only the length is reported. Otherwise it must
    // have room for up to 255 characters, since the copy is not limited by any size in the line.
    if (line->text) std::memcpy(line->text, text + 1, text[0]);
    line->image = line->selectedImage = GetIconId();
    line->text2 = nullptr;
    line->text2Length = 0;
    // The flags are added to those already set. The group is marked as having children without
    // reading its list, so an empty group can still be expanded.
    line->itemFlags |= kLineHasChildren | kLineIsBranch;
}

// The constants' lines exist only while the group is open; OnExpand builds them again from the
// resource.
void ExplorerConstantGroupNode::OnCollapse(ExplorerListPane* pane, int32_t line) { DeleteNodeChildren(pane, line); }

// Walks a list made of a 16-bit count followed by packed Pascal strings, and passes on each name
// up to its first colon, cut to 31 characters. A null handle or one too short for the count yields
// no names.
void ForEachConstantName(Handle list, const std::function<void(const uint8_t*)>& visit) {
    if (!list || TbxGetHandleSize(list) < 2) return;
    const int32_t size = TbxGetHandleSize(list);
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(list), 2);
    int32_t at = 2;
    for (int16_t n = 1; n <= count && at < size; ++n) {
        // Dereferenced anew on each pass, because the visitor may allocate memory and move the
        // list. For the same reason the name is copied out before the visit.
        const uint8_t* p = TbxDeref(list);
        // An entry running past the end stops the walk whatever the count says: in a 10-byte list,
        // an entry at 6 with length 4 would end at 11.
        if (at + 1 + p[at] > size) return;
        uint8_t name[256];
        std::memcpy(name, p + at, size_t(p[at]) + 1);
        // Advances by the stored length, before the copy is shortened at the colon. Using the
        // shortened length would land in the middle of the entry.
        at += 1 + p[at];
        for (int16_t i = 1; i <= name[0]; ++i)
            if (name[i] == ':') {
                // With "abc:d" the colon is at 4, so the length becomes 3 and "abc" remains. A
                // colon in first place leaves an empty name, which is still visited.
                name[0] = uint8_t(i - 1);
                break;
            }
        uint8_t shortName[32];
        CopyPString(name, shortName, 32);
        visit(shortName);
    }
}

void ExplorerConstantGroupNode::OnExpand(ExplorerListPane* pane, int32_t line) {
    // A missing resource gives a null handle, which the walk treats as an empty list. The handle
    // belongs to the Resource Manager and is not disposed here.
    Handle list = TbxGetResource(MakeFourCharCode("QZK#"), resourceId);
    int32_t after = -1;
    ForEachConstantName(list, [&](const uint8_t* constant) {
        ExplorerConstantNode node(constant);
        const int32_t inserted = InsertNodeLine(pane, line, after, &node);
        // Each new line goes after the last one inserted, which keeps the list's order. A failed
        // insertion leaves the position alone, so the next constant follows the last line that
        // succeeded.
        if (inserted >= 0) after = inserted;
    });
}

// Reads only the id and the name, without the base class's data. WriteData leaves that out too and
// uses the same order, so a change to one needs the same change to the other.
int32_t ExplorerConstantGroupNode::ReadData(ByteStream& stream, int32_t) {
    int32_t result = stream.ReadShort(&resourceId);
    if (result == 0) result = ReadName(stream, name, 31);
    return result;
}

int32_t ExplorerConstantGroupNode::WriteData(ByteStream& stream) {
    int32_t result = stream.WriteShort(&resourceId);
    if (result == 0) result = WriteName(stream, name);
    return result;
}
