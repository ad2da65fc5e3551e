// The explorer's branches (variables, tables, semaphores, sets, processes,
// selections, constants, the objects of the current statement) and the
// table, field, expression, process and named nodes they list.
#include "engine/tools/debugger/ExplorerNodes.h"

#include "engine/services/EngineResources.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/ByteStream.h"
#include "engine/util/memory/NumberArrays.h"
#include "engine/util/memory/PStrings.h"
#include "engine/lang/text/ExplorerEvaluation.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstring>

namespace {
// Zeroes the whole structure before setting the type, so no stale handle or length from the
// caller's stack stays behind an undefined value.
void Undefined(TypedValue* value) {
    std::memset(value, 0, sizeof *value);
    value->type = kUndefinedValue;
}

// "[name]" of a table.
void BracketedTableName(int16_t table, uint8_t* out, int16_t size) {
    uint8_t name[32];
    ExplorerTableName(table, name);
    BuildPString(out, size, {ExplorerMarker(2), name, ExplorerMarker(3)});
}
} // namespace

// --- Tables ---

ExplorerNode* ExplorerTableNode::Clone() { return new ExplorerTableNode(number); }

// The type test has to come before the cast: other node classes reach this through the same base
// pointer and have no table number at that place.
bool ExplorerTableNode::Equals(ExplorerNode* other) {
    return other && other->nodeType == nodeType && static_cast<ExplorerTableNode*>(other)->number == number;
}

void ExplorerTableNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) {
    uint8_t text[256];
    BracketedTableName(number, text, 256);
    if (flags & kShowNumbers) {
        uint8_t separator[256], digits[24];
        ExplorerStringItem(kExplorerTextsList, 10, separator, 256);
        ExplorerNumberText(number, digits, sizeof digits);
        // Appends to the name: text is the destination and also the first part, a pattern the
        // other name builders here share, so BuildPString must go on accepting a part that is its
        // own output. Table 5 gains the separator and "[5]".
        BuildPString(text, 256, {text, separator, ExplorerMarker(2), digits, ExplorerMarker(3)});
    }
    // CopyPString takes a buffer size that includes the length byte, while maximum counts
    // characters, hence the one added here and in the other name and value methods.
    CopyPString(text, out, int16_t(maximum + 1));
}

void ExplorerTableNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    out[0] = 0;
    // out was emptied first, so a number outside the structure or a process without a usable
    // context shows an empty value instead of old buffer contents.
    if (number < 1 || number > GetTableCount() || !ExplorerContextAvailable()) return;
    const TableContext* context = GetTableContext(number);
    uint8_t digits[24], word[256], text[256];
    // A table without a context in this process shows a count of 0, not an empty text.
    ExplorerNumberText(context ? context->count : 0, digits, sizeof digits);
    ExplorerStringItem(kExplorerTextsList, 6, word, 256);
    BuildPString(text, 256, {digits, word});
    CopyPString(text, out, int16_t(maximum + 1));
}

void ExplorerTableNode::FillLine(ExplorerNodeLine* line, ExecutionFrame* context) {
    ExplorerNode::FillLine(line, context);
    line->image = line->selectedImage = GetIconId();
    // Set without looking at the field count, because expanding a valid table gives at least the
    // lock count line even when it has no fields.
    line->itemFlags |= kLineHasChildren;
}

void ExplorerTableNode::OnCollapse(ExplorerListPane* pane, int32_t line) { DeleteNodeChildren(pane, line); }

// Builds the children in one pass: the lock count line first, then a line per field, in number
// order or in the order array's order when the pane asks for names. The nodes live on the stack
// and the field node is reused for the next line, so a line must not depend on their addresses.
void ExplorerTableNode::OnExpand(ExplorerListPane* pane, int32_t line) {
    if (number < 1 || number > GetTableCount()) return;
    ExplorerLockCountNode locks(number);
    int32_t after = InsertNodeLine(pane, line, -1, &locks);
    const int16_t count = TableFieldCount(number);
    FieldNumberArray order;
    const bool byName = pane && (pane->displayFlags & kPaneNameOrder);
    if (byName) order.SetAllFields(number);
    ExplorerFieldNode field(number, int16_t(1));
    for (int16_t n = 1; n <= count; ++n) {
        field.fieldNumber = n;
        if (byName) {
            // The order array may hold fewer fields than the table counts; stopping here keeps the
            // read below inside it.
            if (n > order.GetCount()) break;
            // The elements are packed 16-bit numbers and n counts from 1, so the third line (n =
            // 3) takes the two bytes at offset 4.
            std::memcpy(&field.fieldNumber, order.GetElements() + (n - 1) * 2, 2);
        }
        const int32_t inserted = InsertNodeLine(pane, line, after, &field);
        // A failed insertion returns a negative line; keeping the last good one lets the next
        // field still follow its predecessor.
        if (inserted >= 0) after = inserted;
    }
}

// Tag 1 with the field bits left at 0 marks a table. Table 5 gives 5 * 262144 + 1 = 1310721. The
// cast to unsigned keeps a negative number from spreading its sign into the higher bits.
intptr_t ExplorerTableNode::MakeLineReference() { return (intptr_t(uint16_t(number)) << 18) + 1; }

// The number is taken as stored, without a range check; GetValueText and OnExpand test it against
// the current structure before they use it.
int32_t ExplorerTableNode::ReadData(ByteStream& stream, int32_t) { return stream.ReadShort(&number); }
int32_t ExplorerTableNode::WriteData(ByteStream& stream) { return stream.WriteShort(&number); }

// --- Lock counts ---

bool ExplorerLockCountNode::Equals(ExplorerNode* other) {
    return other && other->nodeType == nodeType && static_cast<ExplorerLockCountNode*>(other)->table == table;
}

void ExplorerLockCountNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    uint8_t text[256], table_name[256];
    ExplorerStringItem(kExplorerTextsList, 55, text, 256);
    BracketedTableName(table, table_name, 256);
    BuildPString(text, 256, {text, table_name});
    CopyPString(text, out, int16_t(maximum + 1));
}

void ExplorerLockCountNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    out[0] = 0;
    if (table < 1 || table > GetTableCount()) return;
    ExplorerNumberText(CountLockedRecords(table, 0, 0), out, int16_t(maximum + 1));
}

// --- Fields ---

ExplorerFieldNode::ExplorerFieldNode(int16_t tableNumber, int16_t field)
    : ExplorerNode(9), table(GetTableDefinition(tableNumber)), fieldNumber(field) {}

// Passes the definition handle on, not a table number, so a field whose definition is not a
// numbered table's own is cloned correctly too.
ExplorerNode* ExplorerFieldNode::Clone() { return new ExplorerFieldNode(table, fieldNumber); }

bool ExplorerFieldNode::Equals(ExplorerNode* other) {
    if (!other || other->nodeType != nodeType) return false;
    auto* that = static_cast<ExplorerFieldNode*>(other);
    // Compares definition handles instead of table numbers, since TableNumber gives 0 for a
    // definition that is not a numbered table's own and would make such fields look alike.
    return that->table == table && that->fieldNumber == fieldNumber;
}

// Gives the number only when the structure's definition for that number is this very handle. For a
// definition that merely reports a table's number, such as a subtable's, the answer is 0, and
// SetValue and MakeLineReference take their other path on it.
int16_t ExplorerFieldNode::TableNumber() const {
    if (!table) return 0;
    const int16_t number = TableNumberOf(table);
    return number >= 1 && GetTableDefinition(number) == table ? number : 0;
}

namespace {
// 0xFF means that there is no such field: no definition, or a number outside 1 to the field count.
// The callers test for it before they build a token or read a value.
uint8_t FieldTypeOf(Handle definition, int16_t field) {
    if (!definition || field < 1 || field > FieldCountOf(definition)) return 0xFF;
    return FieldDescriptorOf(definition, field)[kFieldType];
}
} // namespace

// Judges the field's type alone, leaving out pictures (3), subtables (7) and BLOBs (30). Whether
// the user may write is decided later, when SetValue or SetValueFromText asks MayWrite.
bool ExplorerFieldNode::IsEditable(ExecutionFrame*) {
    const uint8_t type = FieldTypeOf(table, fieldNumber);
    return type != 0xFF && type != 3 && type != 7 && type != 30;
}

void ExplorerFieldNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) {
    uint8_t text[256] = {0};
    if (table && fieldNumber >= 1 && fieldNumber <= FieldCountOf(table)) GetFieldFullName(table, fieldNumber, text);
    uint8_t separator[256];
    ExplorerStringItem(kExplorerTextsList, 10, separator, 256);
    if (flags & kShowNumbers) {
        uint8_t tableDigits[24], fieldDigits[24];
        ExplorerNumberText(TableNumberOf(table), tableDigits, sizeof tableDigits);
        ExplorerNumberText(fieldNumber, fieldDigits, sizeof fieldDigits);
        // Puts the table number in brackets and the field number after it: field 5 of table 2
        // gains the separator and "[2]5". The type, if asked for, follows this.
        BuildPString(text, 256, {text, separator, ExplorerMarker(2), tableDigits, ExplorerMarker(3), fieldDigits});
    }
    if (flags & kShowTypes) {
        uint8_t typeName[256] = {0};
        const uint8_t type = FieldTypeOf(table, fieldNumber);
        if (type != 0xFF) ValueTypeName(type, 0, typeName, 256);
        BuildPString(text, 256, {text, separator, typeName});
    }
    CopyPString(text, out, int16_t(maximum + 1));
}

// Reads through a field token, the same way SetValue writes. The result is undefined when there is
// no context or no such field; otherwise the caller has to dispose it, as GetValueText does.
void ExplorerFieldNode::GetValue(TypedValue* value) {
    Undefined(value);
    if (!ExplorerContextAvailable() || FieldTypeOf(table, fieldNumber) == 0xFF) return;
    CodeToken token{};
    MakeFieldToken(table, fieldNumber, &token);
    GetFieldTokenValue(reinterpret_cast<const uint8_t*>(&token), value);
}

void ExplorerFieldNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t flags) {
    out[0] = 0;
    const uint8_t type = FieldTypeOf(table, fieldNumber);
    // A subtable has no single value to show, so its text stays empty without the field being
    // read.
    if (type == 0xFF || type == 7) return;
    TypedValue value;
    GetValue(&value);
    if (value.type == kUndefinedValue) return;
    uint8_t text[256] = {0};
    TypedValueToText(reinterpret_cast<const uint8_t*>(&value), -1, text, 256, ExplorerTextFlags(flags));
    DisposeValue(&value);
    CopyPString(text, out, int16_t(maximum + 1));
}

// Turns the internal 0xFF into the undefined type callers know, and clears the count because a
// field has no elements here.
uint8_t ExplorerFieldNode::GetValueType(ExecutionFrame*, int16_t* count) {
    if (count) *count = 0;
    const uint8_t type = FieldTypeOf(table, fieldNumber);
    return type == 0xFF ? uint8_t(kUndefinedValue) : type;
}

// Asks for the save group of the field's table. Where TableNumber gives 0, the number the
// definition itself reports is used instead, so subtable fields are checked too; a number below 1
// refuses the write.
bool ExplorerFieldNode::MayWrite() const {
    const int16_t number = TableNumber() ? TableNumber() : TableNumberOf(table);
    if (number < 1) return false;
    return IsCurrentUserInGroup(TableAccessGroup(number, kSaveAccessGroup));
}

bool ExplorerFieldNode::SetValue(const TypedValue* value) {
    // A field is written only for a user of the table's save group.
    if (!ExplorerContextAvailable() || FieldTypeOf(table, fieldNumber) == 0xFF || !MayWrite()) return false;
    CodeToken token{};
    MakeFieldToken(table, fieldNumber, &token);
    // Nothing is written without a record to write into.
    if (const int16_t number = TableNumber()) {
        // A numbered table's field goes into the process's current record, which must be loaded
        // and have a buffer.
        const TableContext* context = GetTableContext(number);
        if (!context || !context->loaded || !context->recordBuffer) return false;
    } else {
        // For other definitions the token itself is resolved to the record that holds the field.
        // The results start at 0, so a resolution that finds nothing is refused by the test after
        // it.
        Handle definition = 0, record = 0;
        int16_t field = 0;
        ResolveFieldTokenWithSubtable(reinterpret_cast<const uint8_t*>(&token), &definition, &record, &field, 0, 0);
        if (!definition || !record || field < 1) return false;
    }
    // The write works on a duplicate that is disposed here, so the caller keeps its own value and
    // disposes it itself, as SetValueFromText does.
    TypedValue copy;
    Undefined(&copy);
    DuplicateValue(value, &copy);
    SetFieldTokenValue(reinterpret_cast<const uint8_t*>(&token), &copy);
    DisposeValue(&copy);
    return true;
}

bool ExplorerFieldNode::SetValueFromText(const uint8_t* text, ExecutionFrame*) {
    const uint8_t type = FieldTypeOf(table, fieldNumber);
    if (type == 0xFF || fieldNumber < 1) return false;
    if (!ExplorerContextAvailable() || !MayWrite()) return false;
    // Pictures, subtables and BLOBs take no text: nothing is stored.
    if (type == 3 || type == 7 || type == 30) return true;
    // The current value is read first so that the text is converted over a value that already has
    // a type; an undefined one leaves nothing to convert into. The conversion call needs its
    // leading :: because this method hides the global function of the same name.
    TypedValue value;
    GetValue(&value);
    if (value.type == kUndefinedValue) return false;
    ::SetValueFromText(text, reinterpret_cast<uint8_t*>(&value), -1, -1);
    const bool stored = SetValue(&value);
    DisposeValue(&value);
    return stored;
}

// Packs table and field into a reference that needs no node kept alive. Field 3 of table 2 gives
// (3 + 2 * 65536) * 4 + 1 = 524301: tag 1, then 3 in bits 2 to 17 and 2 from bit 18. A field
// outside a numbered table does not fit this form and takes the base class's reference.
intptr_t ExplorerFieldNode::MakeLineReference() {
    const int16_t number = TableNumber();
    if (number >= 1 && fieldNumber >= 1)
        return (intptr_t(uint16_t(fieldNumber)) + intptr_t(uint16_t(number)) * 65536) * 4 + 1;
    return ExplorerNode::MakeLineReference();
}

// Reads into locals and assigns after success, so a failed read leaves the node as it was.
int32_t ExplorerFieldNode::ReadData(ByteStream& stream, int32_t) {
    Handle definition = 0;
    int16_t field = 0;
    int32_t result = ReadFieldReference(&stream, &definition, &field);
    if (result != 0) return result;
    table = definition;
    fieldNumber = field;
    return 0;
}

int32_t ExplorerFieldNode::WriteData(ByteStream& stream) {
    // A node without a field is still written, as a reference of zeros, so that the stream keeps
    // its layout for what follows.
    if (!table || fieldNumber < 1) return WriteFieldReference(&stream, 0, 0, 0, nullptr);
    CodeToken token{};
    MakeFieldToken(table, fieldNumber, &token);
    int16_t path[kMaxFieldLevels] = {0};
    // Bounds the level count to the size of path before it becomes a byte count for the copy; a
    // negative count would otherwise turn into a huge one.
    const int16_t levels = std::clamp<int16_t>(token.field.levels, 0, kMaxFieldLevels);
    std::memcpy(path, token.field.path, size_t(levels) * 2);
    return WriteFieldReference(&stream, token.field.table, token.field.field, levels, path);
}

// --- Expressions ---

ExplorerExpressionNode::ExplorerExpressionNode(Handle table, Handle tokenList)
    : ExplorerNode(10), contextTable(table), tokens(tokenList) {
    // The node owns the token list from here on and disposes it in the destructor; the context
    // table's definition is borrowed. The text is made once and kept, since GetName and Equals
    // both work from it.
    MakeText();
}

ExplorerExpressionNode::~ExplorerExpressionNode() {
    if (tokens) TbxDisposeHandle(tokens);
    if (text) TbxDisposeHandle(text);
}

// Drops the old text and clears handle and length before the test for tokens, so a node that lost
// its tokens does not keep a disposed handle. The length is held to 32767 because textLength has
// 16 bits.
void ExplorerExpressionNode::MakeText() {
    if (text) TbxDisposeHandle(text);
    text = 0;
    textLength = 0;
    if (!tokens) return;
    int32_t length = 0;
    FormulaTokensToText(contextTable, tokens, &text, &length);
    textLength = int16_t(std::clamp<int32_t>(length, 0, 32767));
}

ExplorerNode* ExplorerExpressionNode::Clone() {
    Handle tokenCopy = tokens;
    // TbxHandToHand replaces the handle in tokenCopy with that of a fresh copy. Sharing the
    // original would have both nodes dispose the same tokens; when the copy fails there is no
    // clone.
    if (tokens && TbxHandToHand(&tokenCopy) != 0) return nullptr;
    auto* copy = new ExplorerExpressionNode(contextTable, tokenCopy);
    return copy;
}

// Two expressions are equal when their texts match byte for byte; tokens and context table are not
// compared. Two empty texts count as equal, which also avoids comparing through a null handle.
bool ExplorerExpressionNode::Equals(ExplorerNode* other) {
    if (!other || other->nodeType != nodeType) return false;
    auto* that = static_cast<ExplorerExpressionNode*>(other);
    if (that->textLength != textLength) return false;
    if (textLength == 0) return true;
    if (!text || !that->text) return false;
    return std::memcmp(TbxDeref(text), TbxDeref(that->text), size_t(textLength)) == 0;
}

void ExplorerExpressionNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    // Takes one character less than maximum and at most what a length byte can hold. A text of 300
    // characters with maximum 255 is cut to 254; a maximum of 0 gives an empty name instead of a
    // negative length.
    const int16_t length = std::clamp<int16_t>(std::min<int16_t>(textLength, int16_t(maximum - 1)), 0, 255);
    out[0] = uint8_t(text ? length : 0);
    if (text && length > 0) std::memcpy(out + 1, TbxDeref(text), size_t(length));
}

// Runs the expression in the current process, against the given frame when that frame is found in
// the current call chain. The result is set to undefined before the early return, so callers may
// dispose it whatever happened. Returns the evaluation's error, 0 also when nothing was run.
int16_t ExplorerExpressionNode::Evaluate(TypedValue* result, ExecutionFrame* context) {
    Undefined(result);
    if (!tokens || !ExplorerContextAvailable()) return 0;
    CallChainItem entry{};
    // The frame is looked up rather than taken on trust: a pane may still name a method that has
    // ended, and the expression then runs without a chain entry.
    const bool found = context && FindCallChainEntry(CurrentCallChain(), context, &entry);
    ProcessRecord* process = CurrentProcessRecord();
    // Noted before the evaluation because the expression can run methods that stop in the
    // debugger; a window present now and gone afterwards is the sign that it was closed meanwhile.
    void* windowBefore = process ? process->debuggerWindow : nullptr;
    const int16_t error = EvaluateForExplorer(found ? &entry : nullptr, tokens, result);
    // The evaluation may have stopped at a breakpoint and closed its window.
    if (process && windowBefore && !process->debuggerWindow) ShowPendingDebugWindow(nullptr);
    return error;
}

void ExplorerExpressionNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) {
    out[0] = 0;
    if (!tokens) return;
    TypedValue value;
    const int16_t error = Evaluate(&value, context);
    uint8_t text[256] = {0};
    // A failed evaluation shows the error text followed by its number in place of a value.
    if (error != 0) {
        uint8_t digits[24];
        ExplorerStringItem(kExplorerTextsList, 2, text, 256);
        ExplorerNumberText(error, digits, sizeof digits);
        BuildPString(text, 256, {text, digits});
    } else {
        TypedValueToText(reinterpret_cast<const uint8_t*>(&value), -1, text, 256,
                         int16_t(ExplorerTextFlags(flags) & ~kWithCurrentElement));
    }
    DisposeValue(&value);
    CopyPString(text, out, int16_t(maximum + 1));
}

// Without a frame the expression is evaluated outside the methods of the call chain. The error is
// dropped, so a caller sees a failure in the value alone.
void ExplorerExpressionNode::GetValue(TypedValue* value) { Evaluate(value, nullptr); }

namespace {
// Tokenized code keeps one byte order in every stream: its bytes are read
// as they stand (only the size follows the stream's order).
int32_t ReadCodeHandle(ByteStream& stream, Handle* h) {
    *h = 0;
    int32_t size = 0;
    int32_t status = stream.ReadLong(&size);
    // A size of 0 is a valid empty handle: status 0 with no handle, which ReadData accepts as an
    // expression without tokens.
    if (status != 0 || size == 0) return status;
    // The size comes from the stream, so it is checked against the bytes left before memory is
    // asked for. The assignment also leaves the error in the stream, so the stream itself shows it
    // failed.
    if (size < 0 || size > stream.BytesLeft()) return stream.error = -1;
    Handle data = TbxNewHandle(size);
    if (!data) return -108;
    status = stream.ReadBytes(TbxDeref(data), size);
    // A read can report no error and still deliver fewer bytes; that counts as the Toolbox's
    // end-of-file error, -39, and the partly filled handle is given back.
    if (status != 0 || stream.lastCount != size) {
        TbxDisposeHandle(data);
        return status != 0 ? status : -39;
    }
    *h = data;
    return 0;
}
} // namespace

// Takes the parts in the order WriteData puts them: the context table's reference, then the code.
// Everything is read and validated in locals first, so on an error the node keeps its old tokens
// and text.
int32_t ExplorerExpressionNode::ReadData(ByteStream& stream, int32_t) {
    Handle definition = 0;
    int16_t field = 0;
    int32_t result = ReadFieldReference(&stream, &definition, &field);
    Handle read = 0;
    if (result == 0) result = ReadCodeHandle(stream, &read);
    if (result != 0) return result;
    // The size test must come first: ValidateTokens is given a list that has at least its header.
    if (read && (TbxGetHandleSize(read) < kCodeHeaderSize || ValidateTokens(definition, read) != 0)) {
        // Tokens that do not read back as code are refused whole.
        TbxDisposeHandle(read);
        return -1;
    }
    // From here nothing can refuse the data, so the old list may go. The text must be made again,
    // since names and comparisons would otherwise still show the former expression.
    if (tokens) TbxDisposeHandle(tokens);
    contextTable = definition;
    tokens = read;
    MakeText();
    return 0;
}

int32_t ExplorerExpressionNode::WriteData(ByteStream& stream) {
    const int16_t table = contextTable ? TableNumberOf(contextTable) : 0;
    int32_t result = WriteFieldReference(&stream, table, 0, 0, nullptr);
    if (result == 0) result = WriteHandleToStream(&stream, tokens);
    return result;
}

// --- Sets, semaphores and selections ---

ExplorerNamedNode::ExplorerNamedNode(int32_t type, const uint8_t* itemName) : ExplorerNode(type) {
    // The limits count the length byte: a semaphore's name keeps 31 characters, a set's or
    // selection's 79. ReadData uses the same two limits, so a stored name comes back at full
    // length.
    CopyPString(itemName, name, type == 7 ? 32 : 80);
}

ExplorerNode* ExplorerNamedNode::Clone() { return new ExplorerNamedNode(nodeType, name); }

bool ExplorerNamedNode::Equals(ExplorerNode* other) {
    // The type is compared as well as the name, so a set and a selection of the same name stay
    // different lines.
    return other && other->nodeType == nodeType && ComparePStrings(name, static_cast<ExplorerNamedNode*>(other)->name) == 0;
}

void ExplorerNamedNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    CopyPString(name, out, int16_t(maximum + 1));
}

int16_t ExplorerNamedNode::GetIconId() { return nodeType == 6 ? 867 : nodeType == 7 ? 868 : 872; }

void ExplorerNamedNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    out[0] = 0;
    if (!ExplorerContextAvailable()) return;
    uint8_t text[256] = {0};
    // A semaphore shows the process that owns it; the other two types show a record count and a
    // table.
    if (nodeType == 7) {
        NamedFlagRegistry* registry = GetNamedFlagRegistry();
        const int32_t index = registry ? FindNamedFlag(registry, name) : -1;
        NamedFlag* flag = index >= 0 ? GetNamedFlagEntry(registry, index) : nullptr;
        const int16_t owner = flag ? GetNamedFlagEntryOwner(flag) : 0;
        // owner is 0 when the semaphore is not found, and the process may have gone out of range;
        // both leave the value empty.
        if (owner < 1 || owner > ProcessCount()) return;
        ProcessRecord* record = GetProcessRecord(owner);
        uint8_t processName[256] = {0};
        if (record) CopyPString(record->name, processName, 256);
        ExplorerStringItem(kExplorerTextsList, 7, text, 256);
        BuildPString(text, 256, {text, processName});
    } else {
        int32_t count = 0;
        int16_t table = 0;
        if (nodeType == 6) {
            Handle set = FindNamedSet(name);
            if (set) {
                table = NamedSetTable(set);
                count = CountRecordsInSet(name);
            }
        } else {
            uint8_t interprocess = 0;
            Handle selection = FindNamedSelection(name, &interprocess);
            // The size is checked before the two reads at fixed offsets, 2 bytes at 86 and 4 at
            // 88. A missing or shorter selection leaves table and count at 0, and the line is
            // still written with them.
            if (selection && TbxGetHandleSize(selection) >= kNamedSelectionSize) {
                std::memcpy(&table, TbxDeref(selection) + 86, 2);
                std::memcpy(&count, TbxDeref(selection) + 88, 4);
            }
        }
        uint8_t digits[24], word[256], tableName[256];
        ExplorerNumberText(count, digits, sizeof digits);
        ExplorerStringItem(kExplorerTextsList, 8, word, 256);
        BracketedTableName(table, tableName, 256);
        BuildPString(text, 256, {digits, word, tableName});
    }
    CopyPString(text, out, int16_t(maximum + 1));
}

int32_t ExplorerNamedNode::ReadData(ByteStream& stream, int32_t) {
    return stream.ReadPString(name, nodeType == 7 ? 31 : 79);
}

int32_t ExplorerNamedNode::WriteData(ByteStream& stream) { return stream.WritePString(name); }

// --- Processes ---

ExplorerNode* ExplorerProcessNode::Clone() { return new ExplorerProcessNode(number); }

bool ExplorerProcessNode::Equals(ExplorerNode* other) {
    return other && other->nodeType == nodeType && static_cast<ExplorerProcessNode*>(other)->number == number;
}

void ExplorerProcessNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    out[0] = 0;
    if (number < 1 || number > ProcessCount()) return;
    uint8_t digits[24], name[256] = {0}, text[256];
    ExplorerNumberText(number, digits, sizeof digits);
    ProcessEntry* entry = ProcessEntryAt(number);
    ProcessRecord* record = GetProcessRecord(number);
    // A number whose entry is free or has no record still gets a line, with a stock name from the
    // string list, because the process branch lists the numbers without gaps.
    if (entry && entry->inUse && record) CopyPString(record->name, name, 256);
    else ExplorerStringItem(kProcessNamesList, 3, name, 256);
    BuildPString(text, 256, {ExplorerMarker(7), digits, ExplorerMarker(8), ExplorerMarker(37), name});
    CopyPString(text, out, int16_t(maximum + 1));
}

void ExplorerProcessNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    out[0] = 0;
    const int32_t state = GetProcessState(number);
    if (state < 0) return;
    int32_t since = -2;
    const int32_t ticks = GetProcessTime(number, &since);
    uint8_t digits[24], word[256], text[256];
    static const uint8_t unit[] = {2, 's', ' '};
    // The time is in ticks, 60 to the second, and the division drops the rest: 150 ticks show as
    // "2s".
    ExplorerNumberText(ticks / 60, digits, sizeof digits);
    // States count from 0 but string list items from 1, so state 0 takes item 1.
    ExplorerStringItem(kProcessStatesList, int16_t(state + 1), word, 256);
    BuildPString(text, 256, {digits, unit, word});
    CopyPString(text, out, int16_t(maximum + 1));
}

int32_t ExplorerProcessNode::ReadData(ByteStream& stream, int32_t) { return stream.ReadShort(&number); }
int32_t ExplorerProcessNode::WriteData(ByteStream& stream) { return stream.WriteShort(&number); }

// --- Branches ---

namespace {
// The icon of a branch kind (1 to 13).
int16_t BranchIcon(int32_t kind) {
    static const int16_t kIcons[] = {873, 866, 866, 866, 866, 866, 865, 868, 867, 874, 872, 877, 664};
    // Kinds count from 1 and the array from 0: kind 8, the semaphores, reads entry 7 and gets 868,
    // the icon its lines have too. A kind outside the table gets 0.
    return kind >= 1 && kind <= 13 ? kIcons[kind - 1] : 0;
}

// One class serves the 13 kinds, with branchKind choosing the behaviour. Kinds 2 and 12 get fixed
// lines once, from PopulateNow, and keep them through a collapse. The others are filled by
// Populate on expansion and emptied on collapse, and between the two Refresh compares snapshots to
// decide whether the lines must be rebuilt.
class DataBranch : public ExplorerBranchNode {
public:
    explicit DataBranch(int32_t kind) : ExplorerBranchNode(kind) {}
    ExplorerNode* Clone() override { return CreateDataBranch(branchKind); }
    int16_t GetIconId() override { return BranchIcon(branchKind); }
    // Brings an expanded branch up to date; a closed one has nothing to show. True leaves the
    // children to refresh themselves, false means they need nothing more, as after a rebuild that
    // has just made them.
    bool Refresh(ExplorerListPane* pane, int32_t line, uint8_t force, ExplorerNodeLine* record) override {
        if (!record || !(record->itemFlags & kLineExpanded)) return false;
        if (branchKind == 13) return false;
        // The lines of these kinds are not rebuilt here, but the values on them can change, so the
        // children are asked.
        if (branchKind == 2 || branchKind == 7 || branchKind == 12) return true;
        // Kind 1 is rebuilt at each refresh: the current statement's objects have no figure in
        // Snapshot that could show a change. For the others a different snapshot, or force, makes
        // the old lines go before new ones are inserted, since Populate adds without looking for
        // duplicates.
        if (branchKind == 1 || force || Snapshot(pane) != snapshot) {
            DeleteNodeChildren(pane, line);
            Populate(pane, line);
            return false;
        }
        // Unchanged: kinds 3 to 6 let their children look after themselves.
        return branchKind >= 3 && branchKind <= 6;
    }
    void OnCollapse(ExplorerListPane* pane, int32_t line) override {
        if (branchKind == 12) return;
        if (branchKind == 2) {
            // The variables branch keeps its four branches, closed.
            if (!pane || !pane->listObject) return;
            for (int32_t child = ListObjectGetRelatedItem(pane->listObject, line, kRelFirstChild); child != -1;
                 child = ListObjectGetRelatedItem(pane->listObject, child, kRelNextSibling))
                ListObjectApplyToItem(pane->listObject, child, 0);
            return;
        }
        DeleteNodeChildren(pane, line);
    }
    void OnExpand(ExplorerListPane* pane, int32_t line) override {
        // These two got their lines from PopulateNow and kept them when collapsed, so there is
        // nothing to build.
        if (branchKind == 2 || branchKind == 12) return;
        Populate(pane, line);
    }
    // Fills the two kinds whose lines are there from the start: the variables branch gets branches
    // 3 to 6 and then the call state, kind 12 the system lines. Other kinds stay empty until
    // OnExpand, which spares reading data nobody has opened.
    void PopulateNow(ExplorerListPane* pane, int32_t line) override {
        if (branchKind == 2) {
            int32_t after = -1;
            for (int32_t kind = 3; kind <= 6; ++kind) {
                DataBranch branch(kind);
                const int32_t inserted = InsertNodeLine(pane, line, after, &branch);
                if (inserted >= 0) after = inserted;
            }
            ExplorerCallStateNode state;
            InsertNodeLine(pane, line, after, &state);
        } else if (branchKind == 12) {
            BuildExplorerNodeList(pane, line);
        }
    }
    void Populate(ExplorerListPane* pane, int32_t line) override;

    // What the branch's children depend on.
    int64_t Snapshot(ExplorerListPane* pane);
    // Starts at -1, which no count gives, so a branch that was not yet populated counts as changed
    // at its first refresh.
    int64_t snapshot = -1;
};

Handle InterprocessSetList() { return FirstInterprocessSet(); }
Handle InterprocessSelectionList() { return FirstInterprocessSelection(); }

int32_t NamedListCount(Handle first, int32_t nextOffset) {
    int32_t count = 0;
    // The link to the next item is copied over item itself, so the loop ends at the list's null
    // link: three linked items give 3. The limit ends the walk even if a damaged list runs in a
    // circle.
    for (Handle item = first; item && count < 1000000; ++count) std::memcpy(&item, TbxDeref(item) + nextOffset, 4);
    return count;
}
} // namespace

// Gives a cheap figure that Refresh can compare without building lines. The kinds that fall to the
// default are settled in Refresh before it asks for a snapshot.
int64_t DataBranch::Snapshot(ExplorerListPane* pane) {
    ProcessRecord* process = CurrentProcessRecord();
    switch (branchKind) {
    case 3: return gVariables.interprocessCount;
    case 4: {
        Handle* table = nullptr;
        int16_t* count = nullptr;
        GetProcessVariableTable(&table, &count);
        return count ? *count : 0;
    }
    case 5: {
        Handle table = 0;
        int16_t count = 0;
        GetContextLocals(pane, &table, &count);
        // The table's handle goes above the low 16 bits and the count into them, so moving to
        // another method shows even when both have as many locals. Handle 0x20 with 3 locals gives
        // 0x200003.
        return (int64_t(uint32_t(uintptr_t(table))) << 16) | uint16_t(count);
    }
    // The frame's address serves as the figure: showing another method's frame rebuilds the
    // parameter lines.
    case 6: return int64_t(reinterpret_cast<intptr_t>(PaneContext(pane)));
    case 8: {
        NamedFlagRegistry* registry = GetNamedFlagRegistry();
        return registry ? registry->GetCount() : 0;
    }
    case 9: return NamedListCount(InterprocessSetList(), 0) + (process ? NamedListCount(process->processSets, 0) : 0);
    case 10: return ProcessCount();
    case 11:
        return NamedListCount(InterprocessSelectionList(), 0) +
               (process ? NamedListCount(process->namedSelections, 0) : 0);
    default: return 0;
    }
}

void DataBranch::Populate(ExplorerListPane* pane, int32_t line) {
    // Noted before the lines are built, and also when none will be, so that the next Refresh
    // compares with the state this call saw.
    snapshot = Snapshot(pane);
    // The children of an ended process's branch are not built.
    if (!ExplorerContextAvailable()) return;
    int32_t after = -1;
    // Chains the lines in the order they are given: after moves on when a line was inserted and
    // stays when the insertion failed, so later lines still follow the last good one.
    auto insert = [&](ExplorerNode* node) {
        const int32_t inserted = InsertNodeLine(pane, line, after, node);
        if (inserted >= 0) after = inserted;
    };
    switch (branchKind) {
    case 1: InsertStatementObjectLines(pane, line); break;
    // The last argument tells the variable lines' scope: 2 interprocess, 1 process, 0 local.
    case 3: InsertVariableLines(pane, line, gVariables.interprocessTable, gVariables.interprocessCount, 2); break;
    case 4: {
        Handle* table = nullptr;
        int16_t* count = nullptr;
        GetProcessVariableTable(&table, &count);
        if (table && count) InsertVariableLines(pane, line, *table, *count, 1);
        break;
    }
    case 5: {
        Handle table = 0;
        int16_t count = 0;
        if (GetContextLocals(pane, &table, &count)) InsertVariableLines(pane, line, table, count, 0);
        break;
    }
    case 6: InsertParameterLines(pane, line); break;
    case 7: InsertTableLines(pane, line); break;
    case 8: {
        NamedFlagRegistry* registry = GetNamedFlagRegistry();
        const int32_t count = registry ? registry->GetCount() : 0;
        for (int32_t i = 0; i < count; ++i) {
            NamedFlag* flag = GetNamedFlagEntry(registry, i);
            if (!flag) continue;
            ExplorerNamedNode node(7, GetNamedFlagName(flag));
            insert(&node);
        }
        break;
    }
    case 9:
    case 11: {
        ProcessRecord* process = CurrentProcessRecord();
        // Sets and selections are both linked lists with the link in the first 4 bytes, but the
        // name stands at offset 14 in a set and at 4 in a selection. An offset changed in the
        // engine's records must be changed here too.
        const int32_t nameOffset = branchKind == 9 ? 14 : 4;
        // The interprocess list comes first, then the process's own; without a process the second
        // is empty and its loop does not start.
        const Handle lists[2] = {branchKind == 9 ? InterprocessSetList() : InterprocessSelectionList(),
                                 process ? (branchKind == 9 ? process->processSets : process->namedSelections) : 0};
        for (Handle item : lists) {
            for (int32_t n = 0; item && n < 1000000; ++n) {
                uint8_t name[80];
                // The name is copied out and its line made before item moves to the next record,
                // since the link read below replaces the handle.
                CopyPString(TbxDeref(item) + nameOffset, name, 80);
                ExplorerNamedNode node(branchKind == 9 ? 6 : 12, name);
                insert(&node);
                std::memcpy(&item, TbxDeref(item), 4);
            }
        }
        break;
    }
    case 10: {
        // One node is reused with a new number for each line, which works because the inserted
        // lines do not rely on this stack object.
        ExplorerProcessNode node(1);
        for (int16_t n = 1; n <= ProcessCount(); ++n) {
            node.number = n;
            insert(&node);
        }
        break;
    }
    case 13: {
        if (pane && pane->listObject) ListObjectActivate(pane->listObject, false);
        // Only ids and names are needed, so the resources are found without loading their data.
        // The setting is global to the Resource Manager: the loop has to leave by its break, not
        // by a return, or later resource reads would get empty handles.
        TbxSetResLoad(false);
        for (int16_t n = 1;; ++n) {
            // Resource indexes count from 1, and a null handle past the last one ends the loop.
            Handle resource = TbxGetIndResource(MakeFourCharCode("QZK#"), n);
            if (!resource) break;
            int16_t id = 0;
            ResType type = 0;
            uint8_t name[256] = {0};
            TbxGetResInfo(resource, &id, &type, name);
            uint8_t shortName[32];
            // The group's name is cut to 31 characters, while a resource name can have up to 255.
            CopyPString(name, shortName, 32);
            ExplorerConstantGroupNode node(id, shortName);
            insert(&node);
        }
        TbxSetResLoad(true);
        if (pane && pane->listObject) ListObjectActivate(pane->listObject, true);
        break;
    }
    default: break;
    }
}

// Makes kinds 1 to 13 and gives none for the higher branch kinds. The new node has a reference
// count of 0 and belongs to the caller until a line or holder retains it.
ExplorerBranchNode* CreateDataBranch(int32_t kind) {
    if (kind < 1 || kind > 13) return nullptr;
    return new DataBranch(kind);
}
