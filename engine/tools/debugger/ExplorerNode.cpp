// The explorer node model: the base classes, reference counting, line
// references, the factory, the stored form and the construction from tokens.
#include "engine/tools/debugger/ExplorerNodes.h"

#include "engine/services/EngineResources.h"
#include "engine/services/TextTables.h"
#include "engine/db/Structure.h"
#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/core/Variables.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/util/memory/ByteStream.h"
#include "engine/util/memory/PStrings.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Global switch read by the memory branch: when it is on, that branch offers more lines and lets
// the value texts include bytes and counts. ResetExplorerState turns it off.
uint8_t ExplorerTimingOn = 0;

// --- Shared helpers ---

const uint8_t* ExplorerMarker(int16_t n) {
    static const uint8_t empty[1] = {0};
    // Markers are numbered from 1 to 47. Any other number gives a static empty string instead of
    // null, so the result can go straight into BuildPString. The caller must not free or change
    // it.
    if (n < 1 || n > 47) return empty;
    return GetTextTables().shortStrings[n - 1];
}

void ExplorerStringItem(int16_t list, int16_t item, uint8_t* out, int16_t size) {
    // The buffer starts as an empty Pascal string, so an item that leaves it untouched comes out
    // as an empty text. The size given to the copy includes the length byte, which is why callers
    // pass maximum + 1.
    uint8_t text[256] = {0};
    TbxGetIndString(text, list, item);
    CopyPString(text, out, size);
}

void ExplorerNumberText(int64_t number, uint8_t* out, int16_t size) {
    // The longest 64-bit number, -9223372036854775808, takes 20 characters, so 24 bytes hold it
    // with the terminator here and with the length byte below.
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
    uint8_t text[24];
    // Turns the C string into a Pascal string: 1250 becomes the length 4 followed by its four
    // digits, without the terminator.
    text[0] = uint8_t(n);
    std::memcpy(text + 1, digits, size_t(n));
    CopyPString(text, out, size);
}

void ExplorerTableName(int16_t table, uint8_t* out) {
    out[0] = 0;
    if (table < 1 || table > GetTableCount()) return;
    uint8_t name[256] = {0};
    GetTableName(table, name);
    // The caller's buffer must have 32 bytes: the length and up to 31 characters. A table number
    // out of range has already left it empty.
    CopyPString(name, out, 32);
}

// Translates the explorer's display flags into those of the value formatter. Flags without a line
// here, such as kShowNumbers, are dropped, so the callers have to act on them themselves.
int16_t ExplorerTextFlags(uint32_t flags) {
    int16_t mapped = 0;
    if (flags & kTextFormQuoted) mapped |= kQuoteTexts;
    if (flags & kShowTypes) mapped |= kWithTypeName;
    if (flags & kTextFormHex) mapped |= kHexadecimal;
    if (flags & kTextFormCurrentElement) mapped |= kWithCurrentElement;
    return mapped;
}

// --- Reference counts ---

void RetainExplorerNode(ExplorerNode* node) {
    if (node) ++node->referenceCount;
}

// Returns the new count without deleting anything, which leaves that decision to the caller;
// DropExplorerNode is the form that also deletes.
int32_t ReleaseExplorerNode(ExplorerNode* node) { return node ? --node->referenceCount : 0; }

void DropExplorerNode(ExplorerNode* node) {
    // The test is for less than 1, not for exactly 0, so a node with a count of 0 that was never
    // retained is deleted as well.
    if (node && ReleaseExplorerNode(node) < 1) delete node;
}

// --- ExplorerNode ---

bool ExplorerNode::HasChildren() { return false; }
bool ExplorerNode::IsEditable(ExecutionFrame*) { return false; }
bool ExplorerNode::CanWatch() { return false; }
bool ExplorerNode::IsExpandable(ExecutionFrame*) { return false; }
void ExplorerNode::SetIndex1(int32_t) {}
void ExplorerNode::SetIndex2(int32_t) {}
// Compares just the type. Subclasses call this first and then compare their own fields, relying on
// it to make their cast valid.
bool ExplorerNode::Equals(ExplorerNode* other) { return other && other->nodeType == nodeType; }
void ExplorerNode::GetName(uint8_t* out, int16_t, ExecutionFrame*, uint32_t) { out[0] = 0; }
void ExplorerNode::GetValueText(uint8_t* out, int16_t, ExecutionFrame*, uint32_t) { out[0] = 0; }

void ExplorerNode::GetValue(TypedValue* value) {
    // The whole record is cleared before the type is set, so no stale payload stays behind an
    // undefined value.
    std::memset(value, 0, sizeof *value);
    value->type = kUndefinedValue;
}

bool ExplorerNode::SetValue(const TypedValue*) { return false; }

uint8_t ExplorerNode::GetValueType(ExecutionFrame*, int16_t* count) {
    if (count) *count = 0;
    return kUndefinedValue;
}

// The line gets its own retained copy, so it does not depend on the life of this node. The
// reference is the copy's address itself, which the line reference functions recognise by its two
// low bits being 0. A node that cannot be cloned gives 0, which reads back as no node.
intptr_t ExplorerNode::MakeLineReference() {
    ExplorerNode* copy = Clone();
    if (!copy) return 0;
    RetainExplorerNode(copy);
    return reinterpret_cast<intptr_t>(copy);
}

void ExplorerNode::FillLine(ExplorerNodeLine* line, ExecutionFrame*) {
    // Null texts with length 0 mean that the line stores no text of its own. Branch and count
    // nodes replace this through FillStoredLine.
    line->text = nullptr;
    line->textLength = 0;
    line->text2 = nullptr;
    line->text2Length = 0;
}

void ExplorerNode::OnCollapse(ExplorerListPane*, int32_t) {}
void ExplorerNode::OnExpand(ExplorerListPane*, int32_t) {}
bool ExplorerNode::SetValueFromText(const uint8_t*, ExecutionFrame*) { return false; }
bool ExplorerNode::Refresh(ExplorerListPane*, int32_t, uint8_t, ExplorerNodeLine*) { return true; }
int16_t ExplorerNode::GetIconId() { return 0; }

// --- Branches ---

namespace {
// The name stored in the line: the node's name, moved down to plain
// characters, the icon twice and the flags.
void FillStoredLine(ExplorerNode* node, ExplorerNodeLine* line, ExecutionFrame* context, uint32_t flags) {
    uint8_t name[256] = {0};
    node->GetName(name, 255, context, 0);
    // The length is set even when the line has no text buffer. The copy leaves out the length byte
    // and adds no terminator, so a supplied buffer must have room for up to 255 characters.
    line->textLength = name[0];
    if (line->text) std::memcpy(line->text, name + 1, name[0]);
    const int16_t icon = node->GetIconId();
    line->image = icon;
    line->selectedImage = icon;
    line->text2 = nullptr;
    line->text2Length = 0;
    // Flags are added to those already in the line, not put in their place, so the caller's own
    // flags survive.
    line->itemFlags |= flags;
}
} // namespace

bool ExplorerBranchNode::HasChildren() { return true; }

bool ExplorerBranchNode::Equals(ExplorerNode* other) {
    // Every branch shares one node type, so the kind has to match too. The type test precedes the
    // cast.
    return other && other->nodeType == nodeType && static_cast<ExplorerBranchNode*>(other)->branchKind == branchKind;
}

void ExplorerBranchNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame*, uint32_t) {
    // For kinds 1 to 13 the kind is also the item number in the list of names. A branch of another
    // kind that does not override this method shows two question marks.
    if (branchKind >= 1 && branchKind <= 13) {
        ExplorerStringItem(kBranchNamesList, int16_t(branchKind), out, int16_t(maximum + 1));
        return;
    }
    static const uint8_t unknown[] = {2, '?', '?'};
    CopyPString(unknown, out, int16_t(maximum + 1));
}

void ExplorerBranchNode::FillLine(ExplorerNodeLine* line, ExecutionFrame* context) {
    FillStoredLine(this, line, context, kLineHasChildren | kLineIsBranch);
}

void ExplorerBranchNode::OnCollapse(ExplorerListPane* pane, int32_t line) { DeleteNodeChildren(pane, line); }
// Children exist only while the line is open: expanding creates them through the virtual Populate,
// and collapsing deletes their lines. A subclass therefore needs to supply just Populate.
void ExplorerBranchNode::OnExpand(ExplorerListPane* pane, int32_t line) { Populate(pane, line); }

bool ExplorerBranchNode::Refresh(ExplorerListPane*, int32_t, uint8_t, ExplorerNodeLine* record) {
    // The result tells whether the line is expanded; a missing record counts as not expanded.
    return record && (record->itemFlags & kLineExpanded);
}

void ExplorerBranchNode::PopulateNow(ExplorerListPane*, int32_t) {}
void ExplorerBranchNode::Populate(ExplorerListPane*, int32_t) {}

void ExplorerCountNode::FillLine(ExplorerNodeLine* line, ExecutionFrame* context) {
    FillStoredLine(this, line, context, 0);
}

// --- Value nodes ---

namespace {
bool IsArrayCode(uint8_t type) { return (type >= 13 && type <= 22) || type == 26 || type == 31; }

// The row r of a two-dimensional array as its 12-byte short form; false
// outside the rows.
bool ArrayRow(const TypedValue& array, int32_t r, TypedValue* row) {
    // The row is cleared and set to undefined before any test, so the caller has a valid value
    // even when the result is false.
    std::memset(row, 0, sizeof *row);
    row->type = kUndefinedValue;
    if (array.type != 13) return false;
    // The field offsets count from the start of a value, whose payload begins 2 bytes in; payload
    // - 2 leads back to that start. ElementCount uses the same offsets from the address of the
    // value.
    int32_t rows = ReadValueField<int32_t>(array.payload - 2, kArrayCountOffset);
    Handle block = ReadValueField<Handle>(array.payload - 2, kArrayHandleOffset);
    // Row 0 exists beside rows 1 to the count, so r equal to the count is allowed. The block must
    // reach the end of the row: r = 3 needs 48 bytes, and bytes 36 to 47 are copied.
    if (r < 0 || r > rows || !block || TbxGetHandleSize(block) < (r + 1) * 12) return false;
    std::memcpy(row, TbxDeref(block) + r * 12, 12);
    return true;
}

int32_t ElementCount(const TypedValue& value) {
    return ReadValueField<int32_t>(reinterpret_cast<const uint8_t*>(&value), kArrayCountOffset);
}
} // namespace

// Editing depends on what part of the value the node shows: index1 is -1 for the whole value, -2
// for the size line and 0 or more for an element. The first group of types allows edits of
// elements, the second of the size line, the third of both; the plain types in the last group are
// editable in any position.
bool ExplorerValueNode::IsEditable(ExecutionFrame* context) {
    int16_t count = 0;
    switch (GetValueType(context, &count)) {
    case 3:
    case 10:
    case 30: return index1 >= 0;
    case 13:
    case 19:
    case 20:
    case 29:
    case 31: return index1 == -2;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 21:
    case 22:
    case 26: return index1 >= 0 || index1 == -2;
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
    case 11:
    case 24: return true;
    default: return false;
    }
}

bool ExplorerValueNode::CanWatch() { return true; }

bool ExplorerValueNode::IsExpandable(ExecutionFrame* context) {
    int16_t count = 0;
    const uint8_t type = GetValueType(context, &count);
    // Type 20 opens at two levels: the whole array shows its elements, and an element shows its
    // target. Just the size line has nothing below it.
    if (type == 20) return index1 != -2;
    if (type == 23) return true;
    if (type == 30) return index1 == -1;
    // A type 13 array opens into rows, and a row, with index1 set and index2 still -1, opens into
    // its columns. A cell with both indexes is a leaf.
    if (IsArrayCode(type)) return index1 == -1 || (type == 13 && index1 >= 0 && index2 == -1);
    return false;
}

void ExplorerValueNode::SetIndex1(int32_t index) { index1 = index; }
void ExplorerValueNode::SetIndex2(int32_t index) { index2 = index; }
int32_t ExplorerValueNode::GetIndex1() { return index1; }
int32_t ExplorerValueNode::GetIndex2() { return index2; }

// The default supplies an undefined value. The name, the text and the elements in this class are
// derived from this call, so a subclass that overrides it gets them without further code.
void ExplorerValueNode::GetValueInContext(TypedValue* out, ExecutionFrame*) {
    std::memset(out, 0, sizeof *out);
    out->type = kUndefinedValue;
}

void ExplorerValueNode::GetBaseName(uint8_t* out, int16_t) { out[0] = 0; }

void ExplorerValueNode::GetName(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) {
    uint8_t text[256] = {0};
    GetBaseName(text, 255);
    uint8_t number[24];
    // Neither -1 (the whole value) nor -2 (the size line) is shown as an index, so a size line
    // carries the plain base name. With index1 = 3 and index2 = 2 the name is followed by 3 and
    // then 2, each between markers 9 and 10.
    if (index1 != -1 && index1 != -2) {
        ExplorerNumberText(index1, number, sizeof number);
        // Here text is both the first part and the output, so the line relies on BuildPString
        // allowing that overlap.
        BuildPString(text, 256, {text, ExplorerMarker(9), number, ExplorerMarker(10)});
        if (index2 != -1) {
            ExplorerNumberText(index2, number, sizeof number);
            BuildPString(text, 256, {text, ExplorerMarker(9), number, ExplorerMarker(10)});
        }
    }
    if (flags & kShowTypes) {
        TypedValue value;
        GetValueInContext(&value, context);
        uint8_t type = value.type;
        // The size line shows a number and not the array, so it is given type 8 whatever the
        // array's type.
        if (index1 == -2) {
            type = 8;
        } else {
            if (value.type == 13 && index1 >= 0) {
                TypedValue row;
                if (ArrayRow(value, index1, &row)) type = row.type;
            }
            // Turns an array type into the type of its element, for instance 14 into 1. A row of a
            // type 13 array is left out while index2 is unset, because such a line stands for the
            // whole row and keeps the row's array type. A type without an entry stays as it is.
            if (index1 >= 0 && (index2 >= 0 || value.type != 13)) {
                static const struct {
                    uint8_t array, element;
                } kElements[] = {{14, 1}, {17, 4}, {18, 2}, {19, 3}, {20, 23}, {21, 0}, {22, 6}, {15, 9}, {16, 9}, {30, 9}};
                for (const auto& e : kElements)
                    if (e.array == type) {
                        type = e.element;
                        break;
                    }
            }
        }
        uint8_t separator[256], name[256];
        ExplorerStringItem(kExplorerTextsList, 10, separator, 256);
        ValueTypeName(type, 0, name, 256);
        BuildPString(text, 256, {text, separator, name});
    }
    CopyPString(text, out, int16_t(maximum + 1));
}

void ExplorerValueNode::GetValueText(uint8_t* out, int16_t maximum, ExecutionFrame* context, uint32_t flags) {
    out[0] = 0;
    TypedValue value;
    GetValueInContext(&value, context);
    const int16_t mapped = ExplorerTextFlags(flags);
    uint8_t text[256] = {0};
    // For a type 13 array the row is fetched first and formatted as an array of its own: index2
    // picks the cell, and -1 asks for the row as a whole. If the row cannot be read the text stays
    // empty.
    if (value.type == 13 && index1 >= 0) {
        TypedValue row;
        if (ArrayRow(value, index1, &row)) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&row);
            TypedValueToText(bytes, index2 >= 0 ? index2 : -1, text, 256, mapped);
        }
    } else if (IsArrayCode(value.type) && index1 >= 0 && index1 > ElementCount(value)) {
        text[0] = 0;
    } else if (IsArrayCode(value.type) && index1 == -2) {
        // The size line shows the element count.
        ExplorerNumberText(ElementCount(value), text, 256);
    } else {
        // Reached for plain values, for whole arrays and for elements within the count. index1 is
        // passed on as it is, so -1 asks for the whole value.
        TypedValueToText(reinterpret_cast<const uint8_t*>(&value), index1, text, 256, mapped);
    }
    CopyPString(text, out, int16_t(maximum + 1));
}

// Returns the type as GetValueLength reports it, not the one in the value, and hands out the
// length that comes with it. IsEditable and IsExpandable build on this result.
uint8_t ExplorerValueNode::GetValueType(ExecutionFrame* context, int16_t* count) {
    TypedValue value;
    GetValueInContext(&value, context);
    int16_t length = 0;
    uint8_t type = GetValueLength(reinterpret_cast<const uint8_t*>(&value), &length);
    if (count) *count = length;
    return type;
}

void ExplorerValueNode::FillLine(ExplorerNodeLine* line, ExecutionFrame* context) {
    ExplorerNode::FillLine(line, context);
    if (IsExpandable(context)) line->itemFlags |= kLineHasChildren;
}

void ExplorerValueNode::OnCollapse(ExplorerListPane* pane, int32_t line) { DeleteNodeChildren(pane, line); }
void ExplorerValueNode::OnExpand(ExplorerListPane* pane, int32_t line) { PopulateElements(pane, line); }

bool ExplorerValueNode::Refresh(ExplorerListPane* pane, int32_t line, uint8_t, ExplorerNodeLine* record) {
    // An open line has its children deleted and built again instead of updated, since the value
    // may now have another type or number of elements. The expansion flag is set afterwards from
    // the current value, which also covers a closed line.
    if (record && (record->itemFlags & kLineExpanded)) {
        DeleteNodeChildren(pane, line);
        PopulateElements(pane, line);
    }
    UpdateExpansionFlag(pane, line, record, IsExpandable(PaneContext(pane)));
    return false;
}

int16_t ExplorerValueNode::GetIconId() { return 866; }

void ExplorerValueNode::PopulateElements(ExplorerListPane* pane, int32_t line) {
    ExecutionFrame* context = PaneContext(pane);
    TypedValue value;
    GetValueInContext(&value, context);
    // A pointer (or a pointer array's element) has its one target as child.
    PointerRecord record{};
    bool pointer = false;
    if (value.type == 23) {
        // The value holds a handle to the pointer record. The record is copied only if the block
        // is large enough; otherwise `pointer` stays false and no child is made.
        Handle held = ReadValueField<Handle>(reinterpret_cast<const uint8_t*>(&value), kPayloadOffset);
        if (held && TbxGetHandleSize(held) >= int32_t(sizeof record)) {
            std::memcpy(&record, TbxDeref(held), sizeof record);
            pointer = true;
        }
    } else if (value.type == 20 && index1 >= 0) {
        Handle block = ReadValueField<Handle>(reinterpret_cast<const uint8_t*>(&value), kArrayHandleOffset);
        // Elements run from 0 to the count inclusive. The block size is tested as well, so a count
        // that does not match the block cannot lead the copy past its end.
        if (index1 <= ElementCount(value) && block &&
            TbxGetHandleSize(block) >= (index1 + 1) * int32_t(sizeof record)) {
            std::memcpy(&record, TbxDeref(block) + index1 * sizeof record, sizeof record);
            pointer = true;
        }
    }
    if (value.type == 23 || (value.type == 20 && index1 >= 0)) {
        // Ends the work for pointer types here in any case, so a pointer without a readable record
        // is not treated as an array further down.
        if (!pointer) return;
        ExplorerNode* child = nullptr;
        // A kind other than 0 means a variable, with the scope choosing the node: 0 a local one, 2
        // node type 2, anything else node type 3. With kind 0 the record names a field, or a table
        // if its field number is not positive.
        if (record.kind != 0) {
            uint8_t name[32];
            CopyPString(record.variable.name, name, 32);
            if (record.scope == 0) {
                child = new ExplorerLocalVariableNode(name);
            } else {
                auto* variable = new ExplorerVariableNode(record.scope == 2 ? 2 : 3, name);
                variable->Resolve();
                child = variable;
            }
            // Passes on the element the pointer selects, so the child shows that element and not
            // the whole variable.
            child->SetIndex1(record.variable.element);
        } else if (record.field.table > 0 && record.field.field > 0) {
            child = new ExplorerFieldNode(record.field.table, record.field.field);
        } else if (record.field.table > 0) {
            child = new ExplorerTableNode(record.field.table);
        }
        if (!child) return;
        InsertNodeLine(pane, line, -1, child);
        if (child->referenceCount < 1) delete child;
        return;
    }
    // The empty range of 0 to -1 is the starting point, and the branches below set the last index.
    int32_t first = 0, last = -1;
    bool rowColumns = false;
    if (IsArrayCode(value.type) && index1 == -1) {
        last = std::min(ElementCount(value), 100);
    } else if (value.type == 13 && index1 >= 0 && index2 == -1) {
        TypedValue row;
        // Only rows of types 14 to 22 open into columns; a row that cannot be read or has another
        // type adds no lines.
        if (!ArrayRow(value, index1, &row) || !(row.type >= 14 && row.type <= 22)) return;
        last = std::min(ElementCount(row), 100);
        rowColumns = true;
    } else if (value.type == 30 && index1 == -1) {
        const int32_t size = ReadValueField<int32_t>(reinterpret_cast<const uint8_t*>(&value), kPayloadOffset);
        // This type counts its items from 0 up to the size - 1, hence the - 1 here: a size of 40
        // gives 0 to 39, a size of 250 gives 0 to 99, and a size of 0 gives no lines.
        last = std::min(size, 100) - 1;
    } else {
        return;
    }
    int32_t after = -1;
    auto insert = [&](int32_t i1, int32_t i2) {
        // Each child is a copy of this node that differs only in its indexes, so it reads its
        // value by the same route. Both indexes are set, which replaces whatever the copy took
        // over.
        ExplorerNode* child = Clone();
        if (!child) return;
        child->SetIndex1(i1);
        child->SetIndex2(i2);
        int32_t inserted = InsertNodeLine(pane, line, after, child);
        if (inserted >= 0) after = inserted;
        if (child->referenceCount < 1) delete child;
    };
    if (rowColumns) {
        // Columns keep the row's index1 and vary index2. They get no size line, unlike the
        // elements of a whole array.
        for (int32_t c = first; c <= last; ++c) insert(index1, c);
        return;
    }
    // The size line, marked by -2, comes ahead of the elements. Type 30 is not an array code and
    // has none.
    if (IsArrayCode(value.type)) insert(-2, -1);
    for (int32_t i = first; i <= last; ++i) insert(i, -1);
}

int32_t ExplorerValueNode::ReadData(ByteStream& stream, int32_t) {
    // The order of the two numbers is part of the stored form and must match WriteData. The second
    // is read only if the first succeeded, and a result other than 0 reports the failure.
    int32_t result = stream.ReadLong(&index1);
    if (result == 0) result = stream.ReadLong(&index2);
    return result;
}

int32_t ExplorerValueNode::WriteData(ByteStream& stream) {
    int32_t result = stream.WriteLong(&index1);
    if (result == 0) result = stream.WriteLong(&index2);
    return result;
}

// --- Line references ---

ExplorerNode* MakeExplorerNodeFromLineReference(intptr_t reference) {
    // The value itself tells what it refers to. Below 32 there is no node, and 32 to 255 are
    // parameters: 35 is parameter 3. Above that the two low bits decide, with 0 meaning the
    // address of a node.
    if (reference < 32) return nullptr;
    if (reference <= 255) return new ExplorerParameterNode(int16_t(reference - 32));
    switch (reference & 3) {
    case 1: {
        // Bits 2 to 17 hold the field and bits 18 to 31 the table. Table 5, field 7 is 5 * 262144
        // + 7 * 4 + 1 = 1310749. Field 0 stands for the table itself.
        const int16_t table = int16_t((uint64_t(reference) >> 18) & 0x3FFF);
        const int16_t field = int16_t((uint64_t(reference) >> 2) & 0xFFFF);
        if (field == 0) return new ExplorerTableNode(table);
        return new ExplorerFieldNode(table, field);
    }
    case 2:
    case 3: {
        // The 32 bits above the two low ones are the record's handle, so such a reference needs
        // more than 32 bits. The low bits are crossed over against the node types: 3 makes type 2,
        // and 2 makes type 3.
        const Handle record = Handle(uint32_t(uint64_t(reference) >> 2));
        return new ExplorerVariableNode((reference & 3) == 3 ? 2 : 3, record, -1, -1);
    }
    // This case returns the existing node, while the others create one. A caller that just wants
    // to look must treat the two differently; HoldExplorerNode evens this out by retaining the
    // result.
    default: return reinterpret_cast<ExplorerNode*>(reference);
    }
}

void HoldExplorerNode(ExplorerNode** slot, intptr_t reference) {
    ExplorerNode* node = MakeExplorerNodeFromLineReference(reference);
    // The new node is retained before the old one is dropped. If the slot already holds the same
    // node with a count of 1, the reverse order would delete it and leave the slot pointing at
    // freed memory. A reference without a node ends up as null in the slot.
    RetainExplorerNode(node);
    DropExplorerNode(*slot);
    *slot = node;
}

void ReleaseLineReference(intptr_t reference) {
    // Only references that are node addresses own a count. The packed forms carry their data in
    // the number itself and have nothing to release.
    if (reference > 255 && (reference & 3) == 0) DropExplorerNode(reinterpret_cast<ExplorerNode*>(reference));
}

// --- The factory ---

ExplorerNode* CreateExplorerNode(int32_t type, int32_t kind) {
    static const uint8_t empty[1] = {0};
    // The arguments given here are just fillers that make a valid node of the right class;
    // ReadExplorerNode then lets the node read its real data. The kind matters for type 1 alone.
    // Types not listed go to CreateStatisticsNode, and the caller has to expect null.
    switch (type) {
    case 1: return CreateDataBranch(kind);
    case 2:
    case 3: return new ExplorerVariableNode(type, empty);
    case 4: return new ExplorerLocalVariableNode(empty);
    case 5: return new ExplorerParameterNode(0);
    case 6:
    case 7:
    case 12: return new ExplorerNamedNode(type, empty);
    case 8: return new ExplorerTableNode(1);
    case 9: return new ExplorerFieldNode(int16_t(1), int16_t(1));
    case 10: return new ExplorerExpressionNode(0, 0);
    case 11: return new ExplorerProcessNode(1);
    case 18: return new ExplorerCallStateNode();
    case 19: return new ExplorerConstantNode(empty);
    case 20: return new ExplorerConstantGroupNode(0, empty);
    case 21: return new ExplorerProcessContextNode();
    default: return CreateStatisticsNode(type);
    }
}

int32_t WriteExplorerNode(ExplorerNode* node, ByteStream* stream) {
    if (!node || !stream) return -1;
    int32_t type = node->nodeType;
    int32_t result = stream->WriteLong(&type);
    // A branch stores its kind directly after the type, ahead of its own data, because the reader
    // needs the kind to create the node. Each write takes place only if the previous one returned
    // 0.
    if (result == 0 && type == 1) {
        int32_t kind = static_cast<ExplorerBranchNode*>(node)->branchKind;
        result = stream->WriteLong(&kind);
    }
    if (result == 0) result = node->WriteData(*stream);
    return result;
}

ExplorerNode* ReadExplorerNode(ByteStream* stream) {
    // Mirrors WriteExplorerNode: the type, the kind for type 1, then the node's data. Any failure
    // gives null, and the returned node has not been retained for the caller.
    if (!stream) return nullptr;
    int32_t type = 0, kind = 0;
    if (stream->ReadLong(&type) != 0) return nullptr;
    if (type == 1 && stream->ReadLong(&kind) != 0) return nullptr;
    ExplorerNode* node = CreateExplorerNode(type, kind);
    if (!node) return nullptr;
    // At this point the node may be half filled, so it is deleted and not returned with filler
    // values.
    if (node->ReadData(*stream, 0) != 0) {
        delete node;
        return nullptr;
    }
    return node;
}

// --- Nodes from tokens ---

ExplorerNode* MakeExplorerNodeFromToken(Handle contextTable, const CodeToken* token) {
    if (!token) return nullptr;
    switch (token->kind) {
    case kFieldToken: {
        Handle definition = 0;
        int16_t field = 0;
        ResolveFieldToken(reinterpret_cast<const uint8_t*>(token), &definition, &field, contextTable);
        // A resolved definition with a positive field number is used directly. Otherwise the token
        // can still mean a table, and the number is sought in turn in the token, the resolved
        // definition and the context table. It is accepted only if the token's own field number is
        // 0.
        if (definition && field > 0) return new ExplorerFieldNode(definition, field);
        int16_t table = token->field.table;
        if (table == 0 && definition) table = TableNumberOf(definition);
        if (table == 0 && contextTable) table = TableNumberOf(contextTable);
        if (token->field.field == 0 && table > 0) return new ExplorerTableNode(table);
        return nullptr;
    }
    case kVariableToken:
    case kInterprocessToken: {
        uint8_t name[32];
        CopyPString(token->name, name, 32);
        return new ExplorerVariableNode(token->kind == kInterprocessToken ? 2 : 3, name);
    }
    case kParameterToken:
        if (token->number >= 0) return new ExplorerParameterNode(token->number);
        return nullptr;
    case kLocalToken: {
        uint8_t name[32];
        CopyPString(token->name, name, 32);
        return new ExplorerLocalVariableNode(name);
    }
    case kNamedConstantToken: {
        uint8_t name[256] = {0};
        GetConstantTokenName(name, token->name);
        int16_t colon = 0;
        // The name ends before its first colon. If that colon is at position 5, the length becomes
        // 4; a name that starts with a colon becomes empty. Without a colon the name is kept
        // whole, and the copy below limits it to 31 characters.
        for (int16_t i = 1; i <= name[0]; ++i)
            if (name[i] == ':') {
                colon = i;
                break;
            }
        if (colon) name[0] = uint8_t(colon - 1);
        uint8_t shortName[32];
        CopyPString(name, shortName, 32);
        return new ExplorerConstantNode(shortName);
    }
    default: return nullptr;
    }
}

namespace {
// A literal element index from token *at: "{", a real constant, "}".
bool ReadLiteralIndex(Handle tokens, int32_t* at, int32_t* index) {
    CodeToken open{}, number{}, close{};
    // Works on a copy of the position. Both outputs are written only after the three tokens match,
    // so after a failure the caller can go on reading from the same place.
    int32_t position = *at;
    ReadToken(tokens, &open, &position);
    ReadToken(tokens, &number, &position);
    ReadToken(tokens, &close, &position);
    if (open.kind != kOpenBraceToken || number.kind != kConstantToken || number.constant.subtype != kRealConstant ||
        close.kind != kCloseBraceToken)
        return false;
    double real;
    std::memcpy(&real, &number.constant.real, sizeof real);
    // Written as a negated range test so that a value that is not a number fails too. Within the
    // range the conversion to 32 bits is defined and drops the fraction: 2.7 becomes 2.
    if (!(real >= -2147483648.0 && real <= 2147483647.0)) return false;
    *index = int32_t(real);
    *at = position;
    return true;
}

// The single node and its literal indexes when the tokens are exactly a
// reference token, optionally followed by one or two literal indexes;
// none (and nothing made) otherwise.
ExplorerNode* ReferenceWithIndexes(Handle contextTable, Handle tokens, bool strict) {
    int32_t at = 0;
    CodeToken first{};
    ReadToken(tokens, &first, &at);
    if (strict) {
        // Names from outside: process and interprocess variables, and fields
        // or tables of the structure, nothing else.
        const bool variable = first.kind == kVariableToken || first.kind == kInterprocessToken;
        const bool field = first.kind == kFieldToken;
        // The strict form rejects other kinds before anything is created, including locals,
        // parameters and constants, which MakeExplorerNodeFromToken would accept. A variable must
        // also have a name.
        if (!variable && !field) return nullptr;
        if (variable && first.name[0] == 0) return nullptr;
    }
    int32_t index1 = -1, index2 = -1;
    const bool indexable = !strict || first.kind == kVariableToken || first.kind == kInterprocessToken;
    // A second index is tried only after a first one was found. Strict fields and tables take no
    // index, so a brace after them fails the test for the end token.
    if (indexable && ReadLiteralIndex(tokens, &at, &index1)) ReadLiteralIndex(tokens, &at, &index2);
    CodeToken last{};
    ReadToken(tokens, &last, &at);
    // The list must end here. Trailing tokens mean that this is more than a plain reference, and
    // as no node exists yet there is nothing to free.
    if (last.kind != kEndToken) return nullptr;
    ExplorerNode* node = MakeExplorerNodeFromToken(contextTable, &first);
    if (!node) return nullptr;
    if (strict && node->nodeType == 9) {
        // Only fields of tables (not of subtables) that exist.
        auto* field = static_cast<ExplorerFieldNode*>(node);
        // The numbers of the new node are tested against the structure, and the node is deleted if
        // they do not fit, so a strict caller gets either an existing field or null.
        const int16_t table = field->TableNumber();
        if (table < 1 || field->fieldNumber < 1 || field->fieldNumber > TableFieldCount(table)) {
            delete node;
            return nullptr;
        }
    }
    if (strict && node->nodeType == 8) {
        const int16_t table = static_cast<ExplorerTableNode*>(node)->number;
        if (table < 1 || table > GetTableCount()) {
            delete node;
            return nullptr;
        }
    }
    // The value -1 means that no index was found and leaves the node's own setting untouched.
    if (index1 != -1) node->SetIndex1(index1);
    if (index2 != -1) node->SetIndex2(index2);
    return node;
}
} // namespace

// Takes over the tokens in both outcomes. A plain reference no longer needs them, so they are
// disposed of here; otherwise the expression node receives them. The caller must not use the
// handle again.
ExplorerNode* MakeExplorerNodeFromTokens(Handle contextTable, Handle tokens) {
    if (!tokens) return nullptr;
    ExplorerNode* node = ReferenceWithIndexes(contextTable, tokens, false);
    if (node) {
        TbxDisposeHandle(tokens);
        return node;
    }
    // Anything else is evaluated as a whole; the node keeps the tokens.
    return new ExplorerExpressionNode(contextTable, tokens);
}

// Also takes over the tokens, but anything other than a permitted reference gives null instead of
// an expression node, so nothing is kept for later evaluation.
ExplorerNode* MakeReferenceNodeFromTokens(Handle contextTable, Handle tokens) {
    if (!tokens) return nullptr;
    ExplorerNode* node = ReferenceWithIndexes(contextTable, tokens, true);
    TbxDisposeHandle(tokens);
    return node;
}

namespace {
// Doubles as the test for an opening token: a result of 0 means that the kind opens no group.
uint8_t ClosingKind(uint8_t opening) {
    switch (opening) {
    case kOpenParenToken: return kCloseParenToken;
    case kOpenBraceToken: return kCloseBraceToken;
    case kOpenCharIndexToken: return kCloseCharIndexToken;
    default: return 0;
    }
}

// A new code handle with the tokens from `from` (a byte position) through
// the group that opens at `open` and its matching close; *copied the count
// of tokens. None when the list ends before the group closes.
Handle CopyTokenGroup(Handle tokens, int32_t from, int32_t open, int32_t* copied) {
    CodeToken token{};
    int32_t at = open;
    ReadToken(tokens, &token, &at);
    const uint8_t opening = token.kind, closing = ClosingKind(opening);
    // Starts behind the opening token at depth 1. Only brackets of the same kind are counted: in a
    // { b { c } d } the depth goes 1, 2, 1, 0, and the loop ends behind the outer close. Other
    // kinds of bracket are copied without being matched.
    int32_t depth = 1, end = at;
    while (depth > 0) {
        const int32_t before = end;
        const uint8_t kind = ReadToken(tokens, &token, &end);
        // A read that does not move forward would repeat for ever, so it is treated like the end
        // of the list. Nothing has been allocated yet at this point.
        if (end == before || kind == kEndToken) return 0;
        if (kind == opening) ++depth;
        else if (kind == closing) --depth;
    }
    Handle copy = TbxNewHandle(kNewCodeSize);
    if (!copy) return 0;
    std::memset(TbxDeref(copy), 0, kNewCodeSize);
    int32_t count = 0;
    // Copies from `from`, not from the opening token, so the reference in front of the group is
    // included. For a variable with the index {3} that makes 4 tokens.
    for (int32_t position = from; position < end;) {
        ReadToken(tokens, &token, &position);
        AppendToken(copy, &token);
        ++count;
    }
    // The copy needs its own end token, because ReferenceWithIndexes accepts a list only when it
    // ends there. It is not part of the returned count.
    CodeToken finish{};
    finish.kind = kEndToken;
    AppendToken(copy, &finish);
    *copied = count;
    return copy;
}
} // namespace

// Makes the node for the token at a position counted from 1, along with a bracketed group that
// directly follows it. The count tells how many tokens the node covers. The caller's tokens are
// only read and stay its own.
ExplorerNode* MakeExplorerNodesFromTokens(Handle contextTable, Handle tokens, int32_t position, int32_t* count) {
    if (count) *count = 0;
    if (!tokens || position < 1) return nullptr;
    CodeToken token{};
    int32_t at = 0;
    // Tokens are read one after another to find where the wanted one starts, so position 3 reads
    // two of them. If a read does not advance, the list is too short, and the result is null with
    // a count of 0.
    for (int32_t n = 1; n < position; ++n) {
        const int32_t before = at;
        ReadToken(tokens, &token, &at);
        if (at == before) return nullptr;
    }
    const int32_t start = at;
    ReadToken(tokens, &token, &at);
    ExplorerNode* node = MakeExplorerNodeFromToken(contextTable, &token);
    // The token counts as covered even if no node can be made from it, so null with a count of 1
    // is possible.
    if (count) *count = 1;
    CodeToken next{};
    // Looks at the next token through a copy of the position, because CopyTokenGroup needs `at` to
    // still point to the opening token.
    int32_t peek = at;
    const uint8_t kind = ReadToken(tokens, &next, &peek);
    if (!ClosingKind(kind)) return node;
    int32_t copied = 0;
    Handle group = CopyTokenGroup(tokens, start, at, &copied);
    // A group that is never closed is ignored: the node of the single token is returned, and the
    // count stays 1.
    if (!group) return node;
    if (count) *count = copied;
    // The single node is replaced by one made from the whole group, such as a variable with its
    // index or an expression. The group handle passes to MakeExplorerNodeFromTokens, which
    // disposes of it or keeps it.
    delete node;
    return MakeExplorerNodeFromTokens(contextTable, group);
}

void GetExplorerNodeField(ExplorerNode* node, int16_t* table, int16_t* field) {
    *table = 0;
    *field = 0;
    // Both outputs are already 0 here, so a node that is not a field, or a field without a table
    // or a valid number, reports 0 and 0.
    if (!node || node->nodeType != 9) return;
    auto* fieldNode = static_cast<ExplorerFieldNode*>(node);
    if (fieldNode->fieldNumber < 1 || !fieldNode->table) return;
    CodeToken token{};
    // The node holds a definition handle and not a table number, so a field token is built from it
    // and the two numbers are taken from that token.
    MakeFieldToken(fieldNode->table, fieldNode->fieldNumber, &token);
    *table = token.field.table;
    *field = token.field.field;
}

// Resets the timing switch and nothing else; existing nodes and lines stay as they are.
void ResetExplorerState() { ExplorerTimingOn = 0; }
