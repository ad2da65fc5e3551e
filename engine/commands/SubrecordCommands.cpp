// The subrecord commands: stepping through a subtable field's subselection,
// rebuilding it (all subrecords, a formula, a sort), applying a formula to
// it, creating and deleting subrecords, entering them in a form and asking
// whether there is a current one.
//
// Every subrecord buffer carries two links: its successor in the field's
// full list and its successor in the subselection. The full list's head is
// the field's value, the subselection's head and the chain of deleted
// stored subrecords live beside it in the parent's slot, and the current
// subrecord lives in the process's list record of the parent definition.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/db/Users.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// Errors 6 and 22 go through RaiseCommandError and stop the command before it has changed a list,
// the subselection or the current subrecord.
constexpr int16_t kNotSubtableError = 6;
constexpr int16_t kNotSubtableKeyError = 22;
// The Memory Manager's out-of-memory code, reported together with kMemoryText when no subrecord
// buffer can be made.
constexpr int16_t kMemoryError = -108;
constexpr int16_t kMemoryText = 64;
// The operator that sorts a key ascending (">").
constexpr int16_t kAscendingOperator = 5;

// Callers keep the Handle across calls and fetch this pointer again for each access, because the
// block behind a handle can move when memory is allocated.
RecordBuffer* Header(Handle buffer) { return TbxDerefAs<RecordBuffer>(buffer); }
Handle NextInList(Handle h) { return Header(h)->nextSubrecord; }
Handle NextSelected(Handle h) { return Header(h)->nextSelectedSubrecord; }

// Bit 0 of the first changedFields byte is free for this mark because field numbers start at 1.
// Delete reads it to choose between freeing a buffer and keeping it on the deleted chain.
bool IsNewSubrecord(Handle h) { return Header(h)->changedFields[0] & 1; }
void SetNewSubrecordMark(Handle h, bool on) {
    if (on) Header(h)->changedFields[0] |= 1;
    else Header(h)->changedFields[0] &= uint8_t(~1);
}
// Byte field / 8, bit field % 8: field 1 sets mask 2 of byte 0, field 10 sets mask 4 of byte 1.
// Field 0 would set the new-subrecord mark.
void SetFieldBit(uint8_t* bits, int16_t field) { bits[field >> 3] |= uint8_t(1 << (field & 7)); }

// The subtable field a command names: the parent definition, the parent
// record buffer (null without one) and the field.
struct SubtableField {
    Handle parent = 0;
    Handle record = 0;
    int16_t field = 0;
    Handle subtable = 0;
    int16_t table = 0; // of the reference (0: the method's)
    int16_t levelCount = 0;
    int16_t path[5] = {};
};

// Fills out from parameter 1, resolving the field against the current record of the calling
// method's table. On success parent and field are set and the field has the subtable type, but
// record may still be null, so users of the result must test it. False means error 6 has been
// raised.
bool ResolveSubtableField(CommandCall* call, SubtableField* out) {
    const uint8_t* token = FieldTokenParameter(call, 1);
    int16_t field = 0;
    if (token) {
        ExecutionFrame* frame = call->methodContext;
        Handle contextRecord = 0;
        if (frame) GetCurrentRecordOfPath(frame->tableDefinition, &contextRecord, frame->table);
        ResolveFieldTokenWithSubtable(token, &out->parent, &out->record, &field, frame ? frame->tableDefinition : 0,
                                      contextRecord);
        // The second attempt finds the definition and field without supplying a record.
        if (!field) ResolveFieldToken(token, &out->parent, &field, frame ? frame->tableDefinition : 0);
        // topField is dropped because field is already resolved; the call is made for the table,
        // the level count and the path.
        int16_t topField;
        FieldReferenceParameter(call, 1, &out->table, &topField, &out->levelCount, out->path);
    }
    // A missing token leaves field at 0 and ends here too. The descriptor is read last, once the
    // field and parent are known to exist.
    if (!field || !out->parent || FieldDescriptorOf(out->parent, field)[kFieldType] != kFieldSubtableType) {
        RaiseCommandError(kNotSubtableError, call);
        return false;
    }
    out->field = field;
    out->subtable = SubtableOfField(out->parent, field);
    return true;
}

// Needs a non-null record. Field numbers count from 1 and slots from 0, and the count is compared
// first so that a buffer with fewer slots is not read past its end.
bool HoldsSubtable(const SubtableField& s) {
    Handle slots = Header(s.record)->fieldSlots;
    return s.field <= Header(s.record)->fieldCount &&
           TbxDerefAs<FieldSlot>(slots)[s.field - 1].storedType == kFieldSubtableType;
}

// The full list's head, the slot made a subtable value first when needed.
Handle ListHead(const SubtableField& s) {
    if (!s.record) return 0;
    if (!HoldsSubtable(s)) {
        TypedValue empty{};
        empty.type = kFieldSubtableType;
        SetFieldValue(s.parent, s.record, int16_t(-s.field), &empty);
    }
    // The handle sits in the first four payload bytes; null means an empty list.
    TypedValue value{};
    GetFieldValue(s.parent, s.record, s.field, &value);
    Handle head;
    std::memcpy(&head, value.payload, 4);
    return head;
}

// Writes the slot with the field number negated, field 3 as -3. The field's changed bit is set
// separately, by the callers through MarkFieldChanged.
void SetListHead(const SubtableField& s, Handle head) {
    TypedValue value{};
    value.type = kFieldSubtableType;
    std::memcpy(value.payload, &head, 4);
    SetFieldValue(s.parent, s.record, int16_t(-s.field), &value);
}

Handle SelectionHead(const SubtableField& s) { return s.record ? GetSubrecordsOfField(s.parent, s.record, s.field) : 0; }
void SetSelectionHead(const SubtableField& s, Handle head) {
    if (s.record) SetSubrecordsOfField(s.parent, s.record, s.field, head);
}
// The current subrecord is kept by parent definition and field, not by record buffer, so it can be
// set and read even when s.record is null.
void SetCurrent(const SubtableField& s, Handle subrecord) { SetCurrentSubrecordOf(s.parent, s.field, subrecord); }
Handle Current(const SubtableField& s) { return CurrentSubrecordOf(s.parent, s.field); }
void MarkFieldChanged(const SubtableField& s) { SetFieldBit(Header(s.record)->changedFields, s.field); }

// The form objects that show the field are redrawn once forms run; until
// then there is nothing on screen to redraw.
void Finish(CommandCall* call) { FinishTableCommand(call); }

// Copies each full-list link into the selection link. The last subrecord's null link is copied as
// well and ends the subselection. Without a record the head is null, which leaves no current
// subrecord.
void SelectAll(const SubtableField& s) {
    Handle head = ListHead(s);
    SetSelectionHead(s, head);
    SetCurrent(s, head);
    for (Handle h = head; h; h = NextInList(h)) Header(h)->nextSelectedSubrecord = NextInList(h);
}

// Appends a new subrecord to the end of both chains and makes it current; the existing
// subselection is kept. Neither link of the new buffer is written here, so both chains end
// correctly on the condition that NewRecordBuffer returns null links.
void Create(CommandCall* call, const SubtableField& s) {
    if (!s.record) return;
    Handle head = ListHead(s);
    Handle fresh = 0;
    NewRecordBuffer(s.subtable, &fresh, 0);
    // Checked before either chain is touched, so running out of memory leaves the list, the
    // subselection and the current subrecord as they were.
    if (!fresh) {
        ReportError(kMemoryText, kMemoryError);
        return;
    }
    SetNewSubrecordMark(fresh, true);
    if (!head) {
        SetListHead(s, fresh);
    } else {
        Handle last = head;
        while (NextInList(last)) last = NextInList(last);
        Header(last)->nextSubrecord = fresh;
    }
    SetCurrent(s, fresh);
    MarkFieldChanged(s);
    Handle selected = SelectionHead(s);
    if (!selected) {
        SetSelectionHead(s, fresh);
    } else {
        while (NextSelected(selected)) selected = NextSelected(selected);
        Header(selected)->nextSelectedSubrecord = fresh;
    }
    (void)call;
}

// Takes the current subrecord out of the full list, empties the whole subselection and leaves no
// current subrecord. A new subrecord is freed; a stored one moves to the field's chain of deleted
// subrecords.
void Delete(const SubtableField& s) {
    Handle current = Current(s);
    if (!current || !s.record) return;
    Handle head = ListHead(s);
    SetCurrent(s, 0);
    // Read now because the link is overwritten below, either cleared or pointed into the deleted
    // chain.
    Handle next = NextInList(current);
    if (head == current) {
        SetListHead(s, next);
    } else {
        // The list is linked one way, so the predecessor has to be searched for from the head.
        for (Handle h = head; h; h = NextInList(h))
            if (NextInList(h) == current) {
                Header(h)->nextSubrecord = next;
                break;
            }
    }
    // With the head cleared, no walk of the subselection can reach the removed buffer through an
    // old selection link.
    SetSelectionHead(s, 0);
    MarkFieldChanged(s);
    if (IsNewSubrecord(current)) {
        // Detached from its successors, which remain in the field's list, before it is freed.
        Header(current)->nextSubrecord = 0;
        FreeRecordBuffer(s.subtable, current);
        return;
    }
    // Pushed on the front of the deleted chain, which reuses the full-list link: with A already
    // deleted, deleting B gives B, then A.
    Header(current)->nextSubrecord = GetSubtableFieldExtra(s.parent, s.record, s.field);
    Header(current)->nextSelectedSubrecord = 0;
    SetSubtableFieldExtra(s.parent, s.record, s.field, current);
}

// Tests the full list, not the previous subselection, and rebuilds the selection links as hits
// turn up. With A, B, C, D and hits A and C, the head is A, A links to C and C ends the chain. An
// error stops the walk, and the hits found so far form the subselection.
void Query(CommandCall* call, const SubtableField& s, Handle formula) {
    Handle head = ListHead(s);
    Handle lastTrue = 0;
    SetSelectionHead(s, 0);
    for (Handle h = head; h && LastError == 0; h = NextInList(h)) {
        // Makes this subrecord current before the formula runs on it.
        SetCurrent(s, h);
        TypedValue result;
        RunFormulaInContext(call, formula, &result);
        // A result of another type than Boolean counts as a miss.
        bool hit = result.type == vt::Boolean && interp::BooleanOf(&result);
        DisposeValue(&result);
        if (!hit) continue;
        if (lastTrue) Header(lastTrue)->nextSelectedSubrecord = h;
        else SetSelectionHead(s, h);
        lastTrue = h;
    }
    // The last hit may still carry a link from an earlier subselection, which would bring
    // unmatched subrecords back in.
    if (lastTrue) Header(lastTrue)->nextSelectedSubrecord = 0;
    SetCurrent(s, SelectionHead(s));
}

// Runs the formula with each selected subrecord current in turn and discards the results. An error
// ends the walk without undoing earlier runs; either way the first selected subrecord is current
// afterwards.
void Apply(CommandCall* call, const SubtableField& s, Handle formula) {
    for (Handle h = SelectionHead(s); h && LastError == 0; h = NextSelected(h)) {
        SetCurrent(s, h);
        TypedValue result;
        RunFormulaInContext(call, formula, &result);
        DisposeValue(&result);
    }
    SetCurrent(s, SelectionHead(s));
}

// --- Sorting ---

struct SortKey {
    int16_t field;
    uint8_t type;
    bool descending;
};

// Packs a date into one number that orders by year, then month, then day. 15, 3, 2024 gives 2024 *
// 512 + 3 * 32 + 15 = 1036399, and 1, 4, 2024 gives 1036417, which is later. Month and day
// together stay below 512, so they cannot carry into the year.
int32_t DateKey(const TypedValue& v) {
    int16_t d[3];
    std::memcpy(d, v.payload, 6);
    return int32_t(d[2]) * 512 + d[1] * 32 + d[0];
}

// Whether x goes after y for one key, and whether the two values differ.
bool KeyAnswer(Handle subtable, Handle x, Handle y, const SortKey& key, bool* differ) {
    TypedValue a{}, b{};
    GetFieldValue(subtable, x, key.field, &a);
    GetFieldValue(subtable, y, key.field, &b);
    // A key of a type not compared below keeps differ false, so the next key decides.
    bool after = true;
    *differ = false;
    switch (key.type) {
    case kFieldAlpha: {
        // In the low byte, 1 puts x after y and 0 is a tie; other values put x before y.
        int16_t c = int16_t(ComparePStringsIntl(a.payload, b.payload, 0) & 0xFF);
        after = c == 1;
        *differ = c != 0;
        break;
    }
    case kFieldReal: {
        double p, q;
        std::memcpy(&p, a.payload, 8);
        std::memcpy(&q, b.payload, 8);
        after = p >= q;
        *differ = p != q;
        break;
    }
    case kFieldDate: {
        int32_t p = DateKey(a), q = DateKey(b);
        after = p >= q;
        *differ = p != q;
        break;
    }
    case kFieldBoolean:
    case kFieldInteger: {
        int16_t p, q;
        std::memcpy(&p, a.payload, 2);
        std::memcpy(&q, b.payload, 2);
        after = p >= q;
        *differ = p != q;
        break;
    }
    case kFieldLong:
    case kFieldTime: {
        int32_t p, q;
        std::memcpy(&p, a.payload, 4);
        std::memcpy(&q, b.payload, 4);
        after = p >= q;
        *differ = p != q;
        break;
    }
    default: break;
    }
    return key.descending ? !after : after;
}

// The first key whose values differ decides. If all keys tie, the last key's answer stands: equal
// integers give true ascending and false descending.
bool GoesAfter(Handle subtable, Handle x, Handle y, const std::vector<SortKey>& keys) {
    // Without keys the answer stays true, so Sort keeps the existing order.
    bool answer = true;
    for (const SortKey& key : keys) {
        bool differ = false;
        answer = KeyAnswer(subtable, x, y, key, &differ);
        if (differ) break;
    }
    return answer;
}

// The keys of the parameters after the field; false after error 22.
bool ReadSortKeys(CommandCall* call, const SubtableField& s, std::vector<SortKey>* keys) {
    // Each key is a field reference, optionally followed by an operator. Parameters that are not
    // field references are passed over.
    for (int16_t n = 2; n <= call->parameterCount; ++n) {
        int16_t table, field, levels, path[5];
        if (!FieldReferenceParameter(call, n, &table, &field, &levels, path)) continue;
        int16_t topField;
        int16_t topTable, topLevels, topPath[5];
        FieldReferenceParameter(call, 1, &topTable, &topField, &topLevels, topPath);
        // A key must be a field directly inside the subtable named by parameter 1: same table and
        // field, the same path, and one level more. The limit of 5 keeps the index into path
        // within its array.
        bool fits = table == topTable && field == topField && levels == topLevels + 1 && levels <= 5;
        for (int16_t i = 0; fits && i < topLevels; ++i) fits = path[i] == topPath[i];
        int16_t keyField = fits ? path[levels - 1] : 0;
        if (!fits || keyField < 1 || keyField > FieldCountOf(s.subtable)) {
            RaiseCommandError(kNotSubtableKeyError, call);
            return false;
        }
        SortKey key{keyField, FieldDescriptorOf(s.subtable, keyField)[kFieldType], false};
        // A negative answer means no operator follows, and the key sorts ascending. Otherwise the
        // operator is consumed with its key: in field, key, operator, key, the loop goes from
        // parameter 2 straight to 4.
        int16_t op = OperatorParameter(call, int16_t(n + 1));
        if (op >= 0) {
            key.descending = op != kAscendingOperator;
            ++n;
        }
        keys->push_back(key);
    }
    return true;
}

// An insertion sort of the subselection alone; the full list keeps its order. The handles are
// gathered first because the links being walked are rewritten at the end. Ascending 3, 1, 2
// becomes 1, 3, 2 and then 1, 2, 3. Bad keys return before any link changes.
void Sort(CommandCall* call, const SubtableField& s) {
    std::vector<SortKey> keys;
    if (!ReadSortKeys(call, s, &keys)) return;
    std::vector<Handle> order;
    for (Handle h = SelectionHead(s); h; h = NextSelected(h)) order.push_back(h);
    for (size_t i = 1; i < order.size(); ++i) {
        Handle x = order[i];
        size_t at = 0;
        while (at < i && GoesAfter(s.subtable, x, order[at], keys)) ++at;
        // Erasing first does not shift the places before i, and at is never beyond i, so the
        // insertion position stays valid.
        order.erase(order.begin() + std::ptrdiff_t(i));
        order.insert(order.begin() + std::ptrdiff_t(at), x);
    }
    for (size_t i = 0; i < order.size(); ++i)
        Header(order[i])->nextSelectedSubrecord = i + 1 < order.size() ? order[i + 1] : 0;
    SetSelectionHead(s, order.empty() ? 0 : order[0]);
    SetCurrent(s, SelectionHead(s));
}

// --- Forms ---

void EnterWithForm(CommandCall* call, const SubtableField& s, bool adding) {
    // Declared first and so destroyed last, on whichever return is taken, after the final
    // SetProcessOk.
    OkVariableAtEnd storeOk;
    SetProcessOk(0);
    ProcessRecord* process = CurrentProcessRecord();
    if (process && process->webMode) return;
    // Only the presence of a third parameter counts here; its value is not read.
    uint8_t option = call->parameterCount >= 3 ? 0 : 1;
    uint8_t name[256] = {0};
    GetStringParameter(call, 2, name);
    Handle subrecord = 0;
    if (adding) {
        NewRecordBuffer(s.subtable, &subrecord, 0);
        // The new subrecord is current while the form runs, though it is not yet in either chain.
        if (subrecord) SetCurrent(s, subrecord);
    } else {
        subrecord = Current(s);
    }
    int16_t form = FindFormIndexByName(s.subtable, name);
    FormListEntryInfo entry;
    ReadFormListEntry(TableFormList(s.subtable), form, &entry);
    // Group 0 means no restriction. Clearing form skips the run but still reaches the cleanup
    // below, which frees a subrecord made for adding.
    if (form && entry.group && !IsCurrentUserInGroup(entry.group)) {
        ShowAccessDeniedAlert();
        form = 0;
    }
    int16_t accepted = 0;
    if (form && subrecord && LastError == 0) {
        SetNewSubrecordMark(subrecord, adding);
        // The context word and display state are nested around the form run and must be undone in
        // reverse order.
        PushProcessContextWord(s.field);
        SaveProcessDisplayState(call);
        // The subtable's input form is the one found by name.
        gFormRunner.subtableInputForm = form;
        int16_t table = s.table ? s.table : CurrentProcessRecord()->currentTable;
        accepted = RunFormInWindow(s.subtable, nullptr, adding ? -3 : 0, table, 1, 1, option, subrecord);
        gFormRunner.subtableInputForm = 0;
        RestoreProcessDisplayState(call);
        PopProcessContextWord();
        // Becomes 1 for accepted, 2 for a form left with the deleted-record flag set, and 0 for
        // other endings.
        if (accepted != 1 && FormDeletedRecordFlag()) accepted = 2;
        else if (accepted != 1) accepted = 0;
    }
    if (!adding) {
        SetProcessOk(accepted);
        return;
    }
    if (accepted == 1 && s.record) {
        Handle head = ListHead(s);
        // The new subrecord becomes the tail, so its link must be null before the list points to
        // it.
        Header(subrecord)->nextSubrecord = 0;
        if (!head) {
            SetListHead(s, subrecord);
        } else {
            while (NextInList(head)) head = NextInList(head);
            Header(head)->nextSubrecord = subrecord;
        }
        Header(subrecord)->nextSelectedSubrecord = 0;
        // The subselection is reduced to the new subrecord, unlike Create, which appends to it.
        SetSelectionHead(s, subrecord);
        MarkFieldChanged(s);
        SetProcessOk(1);
        return;
    }
    SetProcessOk(accepted);
    // The buffer was never linked into the list, so it is freed here, and the current subrecord,
    // which pointed to it, is cleared.
    if (subrecord) FreeRecordBuffer(s.subtable, subrecord);
    SetCurrent(s, 0);
}

enum Action : int16_t { kFirst, kNext, kPrevious, kLast, kAll, kCreate, kDelete, kQuery, kApply, kSort, kAdd, kEdit };

// Common path of the commands that move, change or select: resolve the field, act, then Finish,
// which also runs when resolving fails.
void RunSubrecordCommand(CommandCall* call, Action action) {
    SubtableField s;
    if (!ResolveSubtableField(call, &s)) {
        Finish(call);
        return;
    }
    switch (action) {
    case kFirst: SetCurrent(s, SelectionHead(s)); break;
    case kNext: {
        Handle current = Current(s);
        // Stepping past the last selected subrecord leaves none current, and a further step then
        // does nothing.
        if (current) SetCurrent(s, NextSelected(current));
        break;
    }
    case kPrevious: {
        Handle current = Current(s), previous = 0;
        // The chain has no backward links, so the walk remembers the subrecord before the current
        // one: in A, B, C with C current it stops with B. From the first, previous stays null and
        // none is current.
        for (Handle h = SelectionHead(s); h && h != current; h = NextSelected(h)) previous = h;
        SetCurrent(s, current ? previous : 0);
        break;
    }
    case kLast: {
        Handle h = SelectionHead(s);
        while (h && NextSelected(h)) h = NextSelected(h);
        SetCurrent(s, h);
        break;
    }
    case kAll: SelectAll(s); break;
    case kCreate: Create(call, s); break;
    case kDelete: Delete(s); break;
    case kQuery:
    case kApply: {
        // The copy belongs to this case and is disposed after the run; without a formula nothing
        // changes.
        Handle formula = CopyFormulaParameter(call, 2);
        if (!formula) break;
        if (action == kQuery) Query(call, s, formula);
        else Apply(call, s, formula);
        TbxDisposeHandle(formula);
        break;
    }
    case kSort: Sort(call, s); break;
    case kAdd:
    case kEdit: EnterWithForm(call, s, action == kAdd); break;
    }
    Finish(call);
}

// After a failed resolve no result is stored.
void TestNoCurrentSubrecord(CommandCall* call) {
    SubtableField s;
    if (!ResolveSubtableField(call, &s)) return;
    SetBooleanResult(call, Current(s) == 0);
}

void Count(CommandCall* call) {
    SubtableField s;
    if (!ResolveSubtableField(call, &s)) return;
    int32_t count = 0;
    // Counts the full list, whatever the subselection. The record is tested before HoldsSubtable
    // dereferences it, and that test keeps ListHead from writing an empty subtable value into the
    // slot just to count it.
    for (Handle h = s.record && HoldsSubtable(s) ? ListHead(s) : 0; h; h = NextInList(h)) ++count;
    SetLongResult(call, count);
}

} // namespace

void CountSubrecords(CommandCall* call) { Count(call); }
void StepToFirstSubrecord(CommandCall* call) { RunSubrecordCommand(call, kFirst); }
void StepToNextSubrecord(CommandCall* call) { RunSubrecordCommand(call, kNext); }
void StepToPreviousSubrecord(CommandCall* call) { RunSubrecordCommand(call, kPrevious); }
void StepToLastSubrecord(CommandCall* call) { RunSubrecordCommand(call, kLast); }
void SelectAllSubrecords(CommandCall* call) { RunSubrecordCommand(call, kAll); }
void CreateSubrecord(CommandCall* call) { RunSubrecordCommand(call, kCreate); }
void DeleteCurrentSubrecord(CommandCall* call) { RunSubrecordCommand(call, kDelete); }
void QuerySubrecords(CommandCall* call) { RunSubrecordCommand(call, kQuery); }
void ApplyToSubselection(CommandCall* call) { RunSubrecordCommand(call, kApply); }
void SortSubselection(CommandCall* call) { RunSubrecordCommand(call, kSort); }
void AddSubrecordWithForm(CommandCall* call) { RunSubrecordCommand(call, kAdd); }
void EditSubrecordWithForm(CommandCall* call) { RunSubrecordCommand(call, kEdit); }
void HasNoCurrentSubrecord(CommandCall* call) { TestNoCurrentSubrecord(call); }
void HasNoCurrentSubrecordToo(CommandCall* call) { TestNoCurrentSubrecord(call); }
