/*
 * Records which fields were modified, seen separately from each entry level of a process. Every
 * field has a 32-bit word whose top bit belongs to level 0 and each lower bit to the next deeper
 * level; marking sets the whole word, and clearing from a level leaves the bits of the shallower
 * levels. ResizeModifiedFieldMasks must have built the words first, since marking a table without
 * them leaves no field mark. One engine-wide summary word follows the same bit order.
 * EnterEntryLevel and LeaveEntryLevel bracket a level and keep a snapshot of the tables' record
 * change counters for it.
 */
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

// Must stay above gMasksFilled: within one source file, initializers run in the order of
// definition, and that one writes into this object.
FormRuntimeState gFormRuntime;

namespace {

// levelMask[n] covers level n and all deeper ones, keepMask[n] the shallower ones. For n = 4 they
// are 0x0FFFFFFF and 0xF0000000.
void FillLevelMasks(FormRuntimeState& state) {
    for (int n = 0; n < 32; ++n) {
        state.levelMask[n] = n == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> n);
        state.keepMask[n] = ~state.levelMask[n];
    }
}

// Fills the masks before anything reads them: the tables are read-only
// once the program runs.
const bool gMasksFilled = (FillLevelMasks(gFormRuntime), true);

// Counts 4-byte elements, which fits both the mark words and the list of handles.
int32_t HandleCount(Handle h) { return h ? TbxGetHandleSize(h) / 4 : 0; }

// The mark handle of a table in a process, 0 when it has none.
Handle TableMarks(const ProcessRecord* process, int16_t table) {
    if (!process || !process->fieldModificationMarks || table < 1) return 0;
    if (HandleCount(process->fieldModificationMarks) < table) return 0;
    return TbxDerefAs<Handle>(process->fieldModificationMarks)[table - 1];
}

// The range is in words, not bytes, and an empty or reversed one writes nothing, so a caller may
// pass a shrunken count.
void FillMarks(Handle marks, int32_t from, int32_t to, uint8_t byte) {
    if (to > from) std::memset(TbxDeref(marks) + 4 * from, byte, size_t(4 * (to - from)));
}

bool IsWebProcess(const ProcessRecord* process) { return process->webRequest.IsWebProcess != 0; }

} // namespace

void ResetFormRuntimeState() {
    // The assignment replaces the masks too, so they have to be filled again before
    // TakeModifiedSummary reads them.
    gFormRuntime = FormRuntimeState{};
    FillLevelMasks(gFormRuntime);
    (void)gMasksFilled;
}

// The summary is raised even when the table has no marks, unlike in MarkOneFieldModified, where an
// unknown field changes nothing.
void MarkAllFieldsModified(int16_t table) {
    gFormRuntime.modifiedSummary = 0xFFFFFFFFu;
    Handle marks = TableMarks(CurrentProcessRecord(), table);
    if (marks) FillMarks(marks, 0, HandleCount(marks), 0xFF);
}

void MarkOneFieldModified(int16_t table, int16_t field) {
    Handle marks = TableMarks(CurrentProcessRecord(), table);
    if (!marks || field < 1 || field > HandleCount(marks)) return;
    TbxDerefAs<uint32_t>(marks)[field - 1] = 0xFFFFFFFFu;
    gFormRuntime.modifiedSummary = 0xFFFFFFFFu;
}

uint32_t FieldModificationMark(int16_t table, int16_t field) {
    Handle marks = TableMarks(CurrentProcessRecord(), table);
    if (!marks || field < 1 || field > HandleCount(marks)) return 0;
    return TbxDerefAs<uint32_t>(marks)[field - 1];
}

void ClearModifiedMarksFromLevel(int16_t level) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || IsWebProcess(process) || !gDatabase.databaseOpened || !process->fieldModificationMarks) return;
    // The shift count is taken modulo 32, so level 0 keeps every bit.
    int shift = (32 - level) & 31;
    if (shift == 0) return;
    // For level 3 the shift is 29 and keep is 0xE0000000, so the bits of levels 0 to 2 survive.
    uint32_t keep = 0xFFFFFFFFu << shift;
    // Nothing here allocates: the list of mark handles stays where it is.
    const int32_t tables = HandleCount(process->fieldModificationMarks);
    const Handle* all = TbxDerefAs<Handle>(process->fieldModificationMarks);
    for (int32_t t = 0; t < tables; ++t) {
        if (!all[t]) continue;
        uint32_t* words = TbxDerefAs<uint32_t>(all[t]);
        const int32_t n = HandleCount(all[t]);
        for (int32_t i = 0; i < n; ++i) words[i] &= keep;
    }
}

// Brings the marks in line with the structure's tables and fields. It can be called repeatedly:
// tables of unchanged size are skipped, and a table whose words could not be allocated earlier is
// tried again.
void ResizeModifiedFieldMasks(ProcessRecord* process) {
    if (!process || !process->tableContexts || process->released) return;
    int16_t tables = std::max<int16_t>(GetTableCount(), 0);
    int32_t oldTables = 0;
    if (!process->fieldModificationMarks) {
        process->fieldModificationMarks = TbxNewHandleClear(4 * tables);
        if (!process->fieldModificationMarks) return;
    } else {
        oldTables = std::min<int32_t>(HandleCount(process->fieldModificationMarks), tables);
        // Tables only grow while a database is open; a shorter structure
        // (another database) gives up the marks of the tables it lacks.
        for (int32_t t = tables; t < HandleCount(process->fieldModificationMarks); ++t) {
            Handle gone = TbxDerefAs<Handle>(process->fieldModificationMarks)[t];
            if (gone) TbxDisposeHandle(gone);
        }
        TbxSetHandleSize(process->fieldModificationMarks, 4 * tables);
        if (TbxGetHandleSize(process->fieldModificationMarks) != 4 * tables) return;
        // Growing a handle does not clear the added bytes, and TableMarks takes any nonzero slot
        // for a handle.
        for (int32_t t = oldTables; t < tables; ++t) TbxDerefAs<Handle>(process->fieldModificationMarks)[t] = 0;
    }
    for (int16_t t = 1; t <= tables; ++t) {
        int16_t fields = std::max<int16_t>(TableFieldCount(t), 0);
        Handle marks = TbxDerefAs<Handle>(process->fieldModificationMarks)[t - 1];
        if (t <= oldTables && marks) {
            int32_t had = HandleCount(marks);
            if (had == fields) continue;
            TbxSetHandleSize(marks, 4 * fields);
            // Fields added to a known table start unmarked. If growing fails, the old size stays,
            // and the readers' range checks treat the new fields as having no mark.
            if (TbxGetHandleSize(marks) == 4 * fields) FillMarks(marks, had, fields, 0);
            continue;
        }
        // A new table counts as modified at every level.
        marks = TbxNewHandle(4 * fields);
        if (!marks) return;
        FillMarks(marks, 0, fields, 0xFF);
        TbxDerefAs<Handle>(process->fieldModificationMarks)[t - 1] = marks;
    }
}

void ResizeAllModifiedFieldMasks() {
    for (int16_t r = 1; r <= ProcessRecordCount(); ++r) ResizeModifiedFieldMasks(ProcessRecordAt(r));
}

void DisposeModifiedFieldMasks(ProcessRecord* process) {
    if (!process) return;
    if (Handle all = process->fieldModificationMarks) {
        for (int32_t t = 0, n = HandleCount(all); t < n; ++t)
            if (Handle marks = TbxDerefAs<Handle>(all)[t]) TbxDisposeHandle(marks);
        TbxDisposeHandle(all);
    }
    process->fieldModificationMarks = 0;
    for (Handle& slot : process->savedTableCounters) {
        if (slot) TbxDisposeHandle(slot);
        slot = 0;
    }
    std::fill(std::begin(process->levelRecords), std::end(process->levelRecords), Handle(0));
}

bool EnterEntryLevel() {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return false;
    // The level rises before the limit is tested, so a false result at level 32 still needs its
    // LeaveEntryLevel; without a process neither call changes anything.
    int16_t level = ++process->entryLevel;
    if (level >= 32) return false;
    if (level < 1 || !gDatabase.databaseOpened) return true;
    Handle& slot = process->savedTableCounters[level];
    if (slot) TbxDisposeHandle(slot);
    int16_t tables = std::max<int16_t>(GetTableCount(), 0);
    slot = TbxNewHandleClear(4 * tables);
    // A failed allocation does not stop the entry: the slot stays 0 and SavedTableCounter then
    // answers 0 for the level.
    if (slot && CurrentTableContexts) {
        for (int16_t t = 1; t <= tables && t <= kTableContextSlots; ++t)
            if (const TableContext* context = CurrentTableContexts[t - 1])
                TbxDerefAs<int32_t>(slot)[t - 1] = context->currentRecordChangeCount;
    }
    return true;
}

void LeaveEntryLevel() {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    int16_t level = process->entryLevel;
    // The snapshot is found by the current level, so it must go before the level is lowered.
    if (level >= 0 && level < kEntryLevelSlots && gDatabase.databaseOpened && process->savedTableCounters[level]) {
        TbxDisposeHandle(process->savedTableCounters[level]);
        process->savedTableCounters[level] = 0;
    }
    --process->entryLevel;
}

int32_t SavedTableCounter(int16_t level, int16_t table) {
    const ProcessRecord* process = CurrentProcessRecord();
    if (!process || level < 0 || level >= kEntryLevelSlots || table < 1) return 0;
    Handle slot = process->savedTableCounters[level];
    if (!slot || HandleCount(slot) < table) return 0;
    return TbxDerefAs<int32_t>(slot)[table - 1];
}

// Tests and clears in one step, so a level learns of a change once. After a mark, taking at level
// 2 leaves 0xC0000000: a second take there gives false, while level 1 still gets true.
bool TakeModifiedSummary(int16_t level) {
    int index = std::clamp<int>(level, 0, 31);
    if ((gFormRuntime.modifiedSummary & gFormRuntime.levelMask[index]) == 0) return false;
    gFormRuntime.modifiedSummary &= gFormRuntime.keepMask[index];
    return true;
}

bool VariableMarksOpen() {
    const ProcessRecord* process = CurrentProcessRecord();
    return !process || process->entryLevel < 32;
}
