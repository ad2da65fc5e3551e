// The record family of the callback entry: moving through a table's
// selection, loading, saving and deleting records, reading and writing
// fields of the current record, sorting, named sets and named selections,
// the structure's tables and fields (in the visible-table numbering when
// asked), and whole records as serialised data. Every request acts for the
// running process on its own selections and current records.
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Deletion.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordWriting.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/lang/Errors.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Values.h"
#include "engine/lang/commands/RecordTransfer.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kBeforeSelection = 17000000;
constexpr int16_t kNoMemory = -108;
constexpr int16_t kNoSuchNamedSelection = -9977;
// The cache kind of a serialised record image (as the channel commands use).
constexpr int16_t kRecordImageKind = 2;

bool TableInRange(int16_t table) { return table >= 1 && table <= GetTableCount(); }

// The requests that move records wait while the user process is inside a
// record load or save (unless a process holds the log file, when the entry
// shows the depth as 0): such a caller may read, not move.
bool RecordMovesBarred() {
    const ProcessRecord* process = CurrentProcessRecord();
    return RecordIODepth() != 0 && process && process->recordNumber == 1;
}

// --- The visible-table numbering ---

bool VisibleNumbering(const EngineCallbackBlock* block) {
    return block->long4 == kAlternateNumbering && gTitles.count > 0;
}

// The title entry of a visible table (1-based), 0 outside the list.
Handle VisibleEntry(int16_t visible) { return visible >= 1 ? CustomTitlesAt(int16_t(visible - 1)) : 0; }

// The real table of a visible table, 0 when it has none.
int16_t RealTableOfVisible(int16_t visible) {
    Handle entry = VisibleEntry(visible);
    return entry ? TableNumberOf(CustomTitlesDefinition(entry)) : 0;
}

// The table a table request names: the visible table's real one under the
// visible numbering; 0 when out of range.
int16_t RequestTable(const EngineCallbackBlock* block) {
    int16_t table = VisibleNumbering(block) ? RealTableOfVisible(block->tableNumber) : block->tableNumber;
    return TableInRange(table) ? table : 0;
}

// The definition a field request works on: the table's, or the one in
// `handle` when the table number is 0; 4001 when there is none.
Handle RequestDefinition(EngineCallbackBlock* block) {
    if (block->tableNumber == 0) {
        Handle definition = block->handle.GetHandle();
        if (definition && TbxIsValidHandle(definition) && TbxGetHandleSize(definition) >= kFieldDescriptorOffset)
            return definition;
    } else if (int16_t table = RequestTable(block)) {
        return GetTableDefinition(table);
    }
    block->result = kEngineNoSuchTable;
    return 0;
}

// The real field of a visible field of a definition (1-based title item),
// the field itself outside the visible numbering.
int16_t RequestField(const EngineCallbackBlock* block, Handle definition, uint8_t* title) {
    int16_t field = block->fieldNumber;
    if (!VisibleNumbering(block)) return field;
    Handle entry = FindCustomTitles(definition);
    if (!entry || CustomFieldTitleCount(entry) < 0) return field;
    if (field < 1 || field > CustomFieldTitleCount(entry)) return 0;
    int16_t real = 0;
    CustomFieldTitleAt(entry, int16_t(field - 1), title, &real);
    return real;
}

void CopyName(uint8_t* destination, const uint8_t* name) {
    uint8_t n = std::min<uint8_t>(name[0], 247);
    destination[0] = n;
    std::memcpy(destination + 1, name + 1, n);
}

// --- Table commands ---

void GoToPosition(int16_t table, int32_t position) {
    TableContext* context = GetTableContext(table);
    int32_t record = position >= 0 && position < context->count ? GetSelectedRecordNumber(position, table) : -1;
    GotoRecordInTable(record, table, 0);
}

void ReloadWithOptions(int16_t table, uint8_t first, uint8_t second) {
    TableContext* context = GetTableContext(table);
    if (context && context->loaded) LoadCurrentRecord(context->recordNumber, table, first, second);
}

void TableCommand(int16_t selector, EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    TableContext* context = GetTableContext(table);
    if (!context) {
        block->result = -1;
        return;
    }
    const bool reads = selector == 6 || selector == 15 || selector == 16 || selector == 40 || selector == 51 ||
                       selector == 73;
    if (!reads && selector != 41 && RecordMovesBarred()) return;
    LastError = 0;
    switch (selector) {
    case 1: LoadCurrentRecord(-3, table, block->flagA, block->flagB); break;
    case 2:
        SaveCurrentRecordAndSelect(table);
        if ((context = GetTableContext(table))) context->changeCount += 1;
        break;
    case 8:
        context->position = 0;
        GoToPosition(table, 0);
        break;
    case 3:
        if (context->position == kBeforeSelection) context->position = -1;
        if (context->position < context->count) context->position += 1;
        GoToPosition(table, context->position);
        break;
    case 4:
        context->position = context->position >= 1 && context->position != kBeforeSelection
                                ? context->position - 1
                                : kBeforeSelection;
        GoToPosition(table, context->position);
        break;
    case 5:
        if (block->recordArg < 0 || block->recordArg >= context->count) {
            block->result = kEngineOutOfSelection;
            return;
        }
        context->position = block->recordArg;
        GoToPosition(table, block->recordArg);
        if (block->flagA || block->flagB) ReloadWithOptions(table, block->flagA, block->flagB);
        break;
    case 6: block->long1.Set(context->count); break;
    case 7:
        for (int32_t p = 0; p < GetTableContext(table)->count; ++p) {
            RecordToDelete = GetSelectedRecordNumber(p, table);
            if (RecordToDelete >= 0) DeleteRecord(table, 0, 1);
        }
        UnloadCurrentRecord(table);
        ResizeSelection(table, 0);
        GetTableContext(table)->position = 0;
        break;
    case 15: block->long1.Set(context->position == kBeforeSelection || context->count == 0 ? 1 : 0); break;
    case 16:
        block->long1.Set(context->position >= context->count && context->position != kBeforeSelection ? 1 : 0);
        break;
    case 40: block->long1.Set(context->readOnly ? 1 : 0); break;
    case 41: GetPluginHostState().secondRecordFlags[table - 1] = block->long1.Get() == 1 ? 1 : 0; break;
    case 42:
        if (context->position >= 0 && context->position < context->count) {
            UnloadCurrentRecord(table);
            GoToPosition(table, GetTableContext(table)->position);
        }
        break;
    case 43: ReloadWithOptions(table, 1, 0); break;
    case 44: ReloadWithOptions(table, 0, 1); break;
    case 51: block->long1.Set(context->position); break;
    case 73: block->recordArg = context->recordNumber; break;
    case 74:
        if (context->recordNumber >= 0) AddCurrentRecordToSet(block->text, table, 1);
        break;
    case 96:
        if (block->recordArg < 0 || block->recordArg >= CountRecordsInTable(table)) {
            block->result = kEngineOutOfSelection;
            return;
        }
        SelectOneRecord(table, block->recordArg);
        GetTableContext(table)->position = 0;
        GoToPosition(table, 0);
        break;
    }
    block->result = LastError;
}

// --- Tables and fields ---

void CountTables(EngineCallbackBlock* block) {
    block->long1.Set(VisibleNumbering(block) ? gTitles.count : GetTableCount());
}

void CountFields(EngineCallbackBlock* block) {
    Handle definition = RequestDefinition(block);
    if (!definition) return;
    int16_t count = FieldCountOf(definition);
    if (VisibleNumbering(block))
        if (Handle entry = FindCustomTitles(definition); entry && CustomFieldTitleCount(entry) != -1)
            count = CustomFieldTitleCount(entry);
    block->long1.Set(count);
}

void TableInfo(EngineCallbackBlock* block) {
    int16_t table = RequestTable(block);
    if (!table) {
        block->result = kEngineNoSuchTable;
        return;
    }
    uint8_t name[256] = {0};
    GetTableName(table, name);
    if (VisibleNumbering(block)) {
        uint8_t title[256] = {0};
        CustomTableTitle(VisibleEntry(block->tableNumber), title);
        if (title[0]) std::memcpy(name, title, size_t(title[0]) + 1);
    }
    CopyName(block->text, name);
    const bool invisible = IsTableInvisible(table);
    uint8_t second = 0;
    if (gStructure.properties) {
        int32_t at = kPropertiesHeaderSize + (table - 1) * kPropertiesEntrySize + kPropertiesEntryInvisible + 1;
        if (at < TbxGetHandleSize(gStructure.properties))
            second = static_cast<const uint8_t*>(TbxDeref(gStructure.properties))[at];
    }
    Handle definition = GetTableDefinition(table);
    bool visibleField = false;
    for (int16_t f = 1; f <= FieldCountOf(definition) && !visibleField; ++f)
        visibleField = !(FieldFlagsOf(definition, f) & kFieldInvisible);
    block->long1.Set(invisible ? 1 : 0);
    block->long2.Set(second == 0 ? 1 : 0);
    block->long3.Set(!invisible && visibleField ? 1 : 0);
}

void FieldInfo(EngineCallbackBlock* block) {
    Handle definition = RequestDefinition(block);
    if (!definition) return;
    uint8_t title[256] = {0};
    int16_t field = RequestField(block, definition, title);
    if (field < 1 || field > FieldCountOf(definition)) {
        block->result = kEngineNoSuchField;
        return;
    }
    const uint8_t* d = FieldDescriptorOf(definition, field);
    CopyName(block->text, title[0] ? title : d + kFieldName);
    uint8_t type = d[kFieldType];
    block->long1.Set(type);
    Handle subtable = 0;
    if (type == kFieldSubtableType) std::memcpy(&subtable, d + kFieldSubtable, 4);
    block->handle.SetHandle(subtable);
    int16_t length;
    std::memcpy(&length, d + kFieldCreationValue, 2);
    block->long2.Set(length);
    block->long3.Set(d[kFieldFlags + 1] & 0x80 ? 1 : 0);
    uint16_t flags;
    std::memcpy(&flags, d + kFieldFlags, 2);
    block->long4 = flags;
}

void FieldRelation(EngineCallbackBlock* block) {
    Handle definition = RequestDefinition(block);
    if (!definition) return;
    int16_t field = block->fieldNumber;
    if (field < 1 || field > FieldCountOf(definition)) {
        block->result = kEngineNoSuchField;
        return;
    }
    const uint8_t* d = FieldDescriptorOf(definition, field);
    int16_t table = 0, related = 0;
    if (d[kFieldType] != kFieldSubtableType) {
        std::memcpy(&table, d + kFieldRelatedTable, 2);
        std::memcpy(&related, d + kFieldRelatedField, 2);
    }
    block->long1.Set(table);
    block->long2.Set(related);
    block->long3.Set(0);
}

// Checks the table and field of a request about the current record; the
// table's context, or null with the error set.
TableContext* FieldRequestContext(EngineCallbackBlock* block, Handle* definition) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return nullptr;
    }
    *definition = GetTableDefinition(table);
    if (block->fieldNumber < 1 || block->fieldNumber > FieldCountOf(*definition)) {
        block->result = kEngineNoSuchField;
        return nullptr;
    }
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded || !context->recordBuffer) {
        block->result = kEngineNoCurrentRecord;
        return nullptr;
    }
    return context;
}

void ReadField(EngineCallbackBlock* block) {
    Handle definition = 0;
    TableContext* context = FieldRequestContext(block, &definition);
    if (!context) return;
    uint8_t type = FieldDescriptorOf(definition, block->fieldNumber)[kFieldType];
    TypedValue value{};
    GetFieldValue(definition, context->recordBuffer, block->fieldNumber, &value);
    block->long1.Set(type);
    ValueToBlock(value, type, block);
}

void WriteField(EngineCallbackBlock* block) {
    Handle definition = 0;
    TableContext* context = FieldRequestContext(block, &definition);
    if (!context) return;
    const uint8_t* d = FieldDescriptorOf(definition, block->fieldNumber);
    uint8_t type = d[kFieldType];
    block->long1.Set(type);
    TypedValue value{};
    if (!BlockToValue(block, type, &value)) return;
    if (type == kFieldAlpha) {
        int16_t length;
        std::memcpy(&length, d + kFieldCreationValue, 2);
        if (length > 0 && value.payload[0] > length) value.payload[0] = uint8_t(length);
    }
    if (type == kFieldText) {
        Handle copy = 0;
        std::memcpy(&copy, value.payload + kValueTextHandle - 2, 4);
        block->handle.SetHandle(copy);
    }
    // The field's previous data stays with the record's saved copy, which
    // shares it until the record is saved or released.
    SetFieldValue(definition, context->recordBuffer, block->fieldNumber, &value);
    GetTableContext(block->tableNumber)->modified = 1;
}

// --- Sorting ---

void OrderBy(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    if (block->lineCount < 0 || RecordMovesBarred()) return;
    FreeTableOrderList(table);
    for (int16_t n = 0; n < block->lineCount; ++n) {
        EngineSortLine line;
        std::memcpy(&line, block->lines + size_t(n) * sizeof line, sizeof line);
        int16_t lineTable = line.table ? line.table : table;
        AddOrderByEntry(table, 1, line.order == kSortDescending ? 0 : 1, line.number, lineTable, 0);
    }
    LastError = 0;
    SortSelection(table, 0, 0, 0);
    block->result = LastError;
}

// --- Serialised records ---

void ReadRecordData(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    block->handle.SetHandle(0);
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded || !context->recordBuffer || RecordMovesBarred()) return;
    Handle definition = GetTableDefinition(table);
    int32_t size = ComputeStoredRecordSize(definition, context->recordBuffer, table, -2);
    Handle image = CacheAllocate(size + kCachedRecordPrefix, kRecordImageKind);
    if (!image) {
        block->result = kNoMemory;
        return;
    }
    std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
    OSErr err = SerializeRecord(definition, GetTableContext(table)->recordBuffer, table, 0, -1, &image, 0);
    if (err == noErr) {
        int32_t length = CacheBlockSize(image) - kCachedRecordPrefix;
        Handle data = TbxNewHandle(length);
        if (data) {
            std::memcpy(TbxDeref(data), static_cast<uint8_t*>(TbxDeref(image)) + kCachedRecordPrefix, size_t(length));
            block->handle.SetHandle(data);
        } else {
            err = kNoMemory;
        }
    }
    CacheRelease(image);
    block->result = err;
}

void WriteRecordData(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    Handle data = block->handle.GetHandle();
    if (!data) return;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    if (!TbxIsValidHandle(data) || !GetTableContext(table) || RecordMovesBarred()) {
        block->result = -1;
        return;
    }
    LastError = 0;
    Handle definition = GetTableDefinition(table);
    const bool madeNew = !GetTableContext(table)->loaded;
    if (madeNew) {
        LoadCurrentRecord(-3, table, 0, 0);
        TableContext* context = GetTableContext(table);
        if (context->recordBuffer) MarkAllFieldFlags(definition, context->recordBuffer);
    }
    TableContext* context = GetTableContext(table);
    if (!context->loaded) {
        block->result = LastError ? LastError : int16_t(-1);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(TbxDeref(data));
    std::vector<uint8_t> copy(bytes, bytes + TbxGetHandleSize(data));
    Handle buffer = RecordFromReceivedBytes(&copy, definition, table, context->recordNumber);
    if (!buffer) {
        block->result = LastError ? LastError : int16_t(kDamagedRecordErr);
        // Refused data leaves the table as it found it: the record made
        // for it goes again.
        if (madeNew) UnloadCurrentRecord(table);
        return;
    }
    context = GetTableContext(table);
    Handle previous = context->recordBuffer;
    context->recordBuffer = buffer;
    context->modified = 1;
    MarkAllFieldFlags(definition, buffer);
    if (previous) FreeRecordBuffer(definition, previous);
    block->result = LastError;
}

// --- Named sets and named selections ---

void SetOperation(int16_t selector, EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (selector != 76 && !TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    if (RecordMovesBarred()) return;
    LastError = 0;
    OSErr err = noErr;
    switch (selector) {
    case 28: err = CreateSetFromSelection(block->text, table, GetTableContext(table)->position); break;
    case 29: {
        int16_t setTable = 0;
        int32_t position = UseNamedSet(block->text, &setTable);
        if (setTable > 0 && GetTableContext(setTable)) {
            GetTableContext(setTable)->position = position;
            GoToPosition(setTable, position);
            if (block->flagA || block->flagB) ReloadWithOptions(setTable, block->flagA, block->flagB);
        }
        break;
    }
    case 75: err = CreateEmptySet(block->text, table); break;
    case 76: DeleteNamedSet(block->text); break;
    }
    block->result = err ? err : LastError;
}

void NamedSelection(int16_t selector, EngineCallbackBlock* block) {
    LastError = 0;
    switch (selector) {
    case 354:
        if (!TableInRange(block->tableNumber)) {
            block->result = kEngineNoSuchTable;
            return;
        }
        if (block->flagA) CopyNamedSelection(block->text, block->tableNumber);
        else CreateNamedSelection(block->text, block->tableNumber);
        break;
    case 355: {
        // A missing name is answered here: the language's use of one reports
        // the error to the user, which a plug-in's request must not.
        uint8_t interprocess = 0;
        if (!FindNamedSelection(block->text, &interprocess) || UseNamedSelection(block->text) < 0) {
            block->result = kNoSuchNamedSelection;
            return;
        }
        break;
    }
    case 356: DeleteNamedSelection(block->text); break;
    }
    block->result = LastError;
}

// --- The visible-table mapping ---

void VisibleMapping(int16_t selector, EngineCallbackBlock* block) {
    if (selector == 301) {
        block->long1.Set(gTitles.count > 0 ? 1 : 0);
        return;
    }
    if (gTitles.count == 0) return;
    if (selector == 302 || selector == 303) {
        Handle entry = VisibleEntry(block->tableNumber);
        if (!entry) {
            block->result = kEngineNoSuchTable;
            return;
        }
        Handle definition = CustomTitlesDefinition(entry);
        block->tableNumber = TableNumberOf(definition);
        if (selector == 303 && CustomFieldTitleCount(entry) >= 0) {
            int16_t visible = block->fieldNumber;
            if (visible < 1 || visible > CustomFieldTitleCount(entry)) {
                block->result = kEngineNoSuchField;
                return;
            }
            uint8_t title[256];
            CustomFieldTitleAt(entry, int16_t(visible - 1), title, &block->fieldNumber);
        }
        return;
    }
    // 382 and 383: real numbers to visible positions.
    if (!TableInRange(block->tableNumber)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    Handle definition = GetTableDefinition(block->tableNumber);
    int16_t index = FindCustomTitlesIndex(definition);
    block->tableNumber = int16_t(index + 1);
    if (selector == 383 && index >= 0) {
        Handle entry = CustomTitlesAt(index);
        int16_t count = CustomFieldTitleCount(entry);
        if (count >= 0) {
            int16_t position = 0;
            for (int16_t i = 0; i < count; ++i) {
                uint8_t title[256];
                int16_t field = 0;
                CustomFieldTitleAt(entry, i, title, &field);
                if (field == block->fieldNumber) position = int16_t(i + 1);
            }
            block->fieldNumber = position;
        }
    }
}

void Aggregate(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    Handle definition = GetTableDefinition(table);
    if (block->fieldNumber < 1 || block->fieldNumber > FieldCountOf(definition)) {
        block->result = kEngineNoSuchField;
        return;
    }
    int32_t kind = block->long1.Get();
    if (kind < 1 || kind > 4 || !GetTableContext(table)) {
        block->realValue = 0;
        return;
    }
    // The command table numbers them 1 sum, 2 average, 3 maximum, 4 minimum.
    block->realValue = ComputeSelectionStatistic(int16_t(kind), table, block->fieldNumber, -1, 0);
}

// 349 to 352: editing the structure file whose engine reference is in
// `tableNumber`.
void EditStructure(int16_t selector, EngineCallbackBlock* block) {
    const int16_t file = block->tableNumber;
    uint8_t name[256] = {0};
    CopyName(name, block->text);
    switch (selector) {
    case 349: {
        int16_t table = 0;
        block->result = CreateTableResources(file, name, block->flagA, uint8_t(block->long1.Get() != 0 ? 1 : 0),
                                             int16_t(block->long2.Get()), int16_t(block->long3.Get()), &table);
        if (block->result == 0) block->tableNumber = table;
        break;
    }
    case 350: {
        uint8_t alpha[256] = {0};
        alpha[0] = std::min<uint8_t>(block->alphaValue[0], 80);
        std::memcpy(alpha + 1, block->alphaValue + 1, alpha[0]);
        const uint8_t* fieldName = block->text[0] ? name : alpha;
        int16_t field = 0;
        block->result = CreateFieldInStructure(file, block->fieldNumber, int16_t(block->recordArg), fieldName,
                                               uint8_t(block->long1.Get()), int16_t(block->long2.Get()),
                                               uint16_t(block->long3.Get()), &field);
        if (block->result == 0) block->fieldNumber = field;
        break;
    }
    case 351:
        block->result = CreateRelationInStructure(file, int16_t(block->long1.Get()), int16_t(block->long2.Get()),
                                                  int16_t(block->long3.Get()), int16_t(block->long4));
        break;
    case 352: block->result = FinishStructureEdits(file); break;
    }
}

// 412 and 413: the selection made from related records.
void RelatedSelection(int16_t selector, EngineCallbackBlock* block) {
    if (!TableInRange(block->tableNumber)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    if (RecordMovesBarred()) return;
    LastError = 0;
    if (selector == 412) {
        if (!TableInRange(block->fieldNumber)) {
            block->result = kEngineNoSuchTable;
            return;
        }
        block->flagA = SelectRelatedRecordsAlongPath(block->tableNumber, block->fieldNumber) ? 1 : 0;
    } else {
        if (block->fieldNumber < 1 || block->fieldNumber > TableFieldCount(block->tableNumber)) {
            block->result = kEngineNoSuchField;
            return;
        }
        block->result = SelectRelatedRecords(block->tableNumber, block->fieldNumber);
    }
}

} // namespace

void HandleRecordSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 15: case 16:
    case 40: case 41: case 42: case 43: case 44: case 51: case 73: case 74: case 96:
        TableCommand(selector, block);
        break;
    case 9: CountTables(block); break;
    case 10: CountFields(block); break;
    case 11: TableInfo(block); break;
    case 12: FieldInfo(block); break;
    case 13: OrderBy(block); break;
    case 17: ReadField(block); break;
    case 18: WriteField(block); break;
    case 26: ReadRecordData(block); break;
    case 27: WriteRecordData(block); break;
    case 28: case 29: case 75: case 76: SetOperation(selector, block); break;
    case 146:
        if (block->tableNumber != -1 && !TableInRange(block->tableNumber)) block->result = kEngineNoSuchTable;
        else UpdateTableBitmaps(block->tableNumber);
        break;
    case 301: case 302: case 303: case 382: case 383: VisibleMapping(selector, block); break;
    case 353: FieldRelation(block); break;
    case 354: case 355: case 356: NamedSelection(selector, block); break;
    case 510: Aggregate(block); break;
    case 349: case 350: case 351: case 352: EditStructure(selector, block); break;
    case 412: case 413: RelatedSelection(selector, block); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}
