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
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Deletion.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordWriting.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/SelectionArrays.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/db/Transactions.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/commands/RecordTransfer.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/tools/editors/Queries.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The stored position that means before the first record. Being a large positive number, it would
// pass a plain position >= count test on a smaller selection, so the code that moves or reports
// positions also compares for equality with it.
constexpr int32_t kBeforeSelection = 17000000;
// The result when a handle or a cache block cannot be allocated; selector 504 also falls back on
// it when its export gives nothing and LastError is 0.
constexpr int16_t kNoMemory = -108;
// Selector 355 gives this both when the name is not found and when using the found selection
// returns a negative value.
constexpr int16_t kNoSuchNamedSelection = -9977;
// A last position past any selection: the whole of it.
constexpr int32_t kWholeSelection = 2000000000;
// The cache kind of a serialised record image (as the channel commands use).
constexpr int16_t kRecordImageKind = 2;

// Table numbers start at 1, so 0 and negative numbers are refused. Code that indexes by table - 1,
// such as selector 41, depends on this test having passed.
bool TableInRange(int16_t table) { return table >= 1 && table <= GetTableCount(); }

// The requests that move records wait while the user process is inside a
// record load or save (unless a process holds the log file, when the entry
// shows the depth as 0): such a caller may read, not move.
bool RecordMovesBarred() {
    // Without a current process record nothing is barred. The callers decide how to answer:
    // TableCommand, OrderBy, QueryByLines, SetOperation and RelatedSelection return with the
    // result untouched, while WriteRecordData answers -1.
    const ProcessRecord* process = CurrentProcessRecord();
    return RecordIODepth() != 0 && process && process->recordNumber == 1;
}

// --- The visible-table numbering ---

bool VisibleNumbering(const EngineCallbackBlock* block) {
    // Both halves are needed: when the title list is empty the caller's request for visible
    // numbers is ignored and the numbers count as real ones. FieldInfo writes the field flags into
    // long4, so a block used again must have the marker set anew.
    return block->long4 == kAlternateNumbering && gTitles.count > 0;
}

// The title entry of a visible table (1-based), 0 outside the list.
Handle VisibleEntry(int16_t visible) { return visible >= 1 ? CustomTitlesAt(int16_t(visible - 1)) : 0; }

// The real table of a visible table, 0 when it has none.
int16_t RealTableOfVisible(int16_t visible) {
    // A missing entry gives 0, which TableInRange then refuses, so callers need no separate test
    // for an unknown visible table.
    Handle entry = VisibleEntry(visible);
    return entry ? TableNumberOf(CustomTitlesDefinition(entry)) : 0;
}

// The table a table request names: the visible table's real one under the
// visible numbering; 0 when out of range.
int16_t RequestTable(const EngineCallbackBlock* block) {
    // If visible table 2 has the definition of real table 5, the answer is 5 under the visible
    // numbering and 2 outside it. The range test runs on the real number, after the translation.
    int16_t table = VisibleNumbering(block) ? RealTableOfVisible(block->tableNumber) : block->tableNumber;
    return TableInRange(table) ? table : 0;
}

// The definition a field request works on: the table's, or the one in
// `handle` when the table number is 0; 4001 when there is none.
Handle RequestDefinition(EngineCallbackBlock* block) {
    // Table number 0 is no error here, unlike in the record requests: it switches to the
    // definition passed in the block. A refused handle and a refused table number both fall
    // through to the same error at the end.
    if (block->tableNumber == 0) {
        Handle definition = block->handle.GetHandle();
        // Validity is tested before the size is asked for. The handle must be long enough to reach
        // the point where the field descriptors begin, since the field count and descriptors are
        // read from it afterwards.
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
    // The title buffer is written only when a custom field list is used, so the caller must clear
    // it first and take an empty title to mean that the structure's own name applies.
    int16_t field = block->fieldNumber;
    if (!VisibleNumbering(block)) return field;
    Handle entry = FindCustomTitles(definition);
    // No entry, or an entry with a negative count, means there is no custom field list; the number
    // is then taken as a real field even under the visible numbering.
    if (!entry || CustomFieldTitleCount(entry) < 0) return field;
    // A refused visible number becomes 0, which the caller's own range check turns into the field
    // error. With 3 listed fields, visible 2 reads list item 1 and visible 4 gives 0.
    if (field < 1 || field > CustomFieldTitleCount(entry)) return 0;
    int16_t real = 0;
    CustomFieldTitleAt(entry, int16_t(field - 1), title, &real);
    return real;
}

void CopyName(uint8_t* destination, const uint8_t* name) {
    // Names carry their length in the first byte and have no terminator. At most 248 bytes are
    // written, the length included: a name of 250 characters is stored as its first 247 with a
    // length byte of 247.
    uint8_t n = std::min<uint8_t>(name[0], 247);
    destination[0] = n;
    std::memcpy(destination + 1, name + 1, n);
}

// --- Table commands ---

void GoToPosition(int16_t table, int32_t position) {
    // Turns a 0-based position into a record number and makes that record current; outside the
    // selection the number passed on is -1. The stored position is not changed here, so callers
    // set it themselves, and they must already know that the table has a context.
    TableContext* context = GetTableContext(table);
    int32_t record = position >= 0 && position < context->count ? GetSelectedRecordNumber(position, table) : -1;
    GotoRecordInTable(record, table, 0);
}

void ReloadWithOptions(int16_t table, uint8_t first, uint8_t second) {
    TableContext* context = GetTableContext(table);
    // Loads the record that is already current again, by its number, with the two options given.
    // With nothing loaded it does nothing and raises no error.
    if (context && context->loaded) LoadCurrentRecord(context->recordNumber, table, first, second);
}

// Runs the commands that act on one table's selection and current record. The checks come in a
// fixed order: table number, context, then the bar on moves. Cases that refuse their argument
// return at once, because the common ending would overwrite their code with LastError.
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
    // These selectors only report state and therefore pass while moves are barred. Selector 41
    // passes too, as it only sets a flag in the plug-in host state. A new selector that loads,
    // saves or moves must stay out of this list.
    const bool reads = selector == 6 || selector == 15 || selector == 16 || selector == 40 || selector == 51 ||
                       selector == 73;
    if (!reads && selector != 41 && RecordMovesBarred()) return;
    // Cleared so that the code copied into the result at the end comes from this command and not
    // from earlier work.
    LastError = 0;
    switch (selector) {
    // Record number -3 asks for a new record rather than an existing one; WriteRecordData and
    // RecordStreamCommand use it in the same way.
    case 1: LoadCurrentRecord(-3, table, block->flagA, block->flagB); break;
    case 2:
        SaveCurrentRecordAndSelect(table);
        // The context is asked for again after the save and tested, so the change count is raised
        // only on a context the table still has.
        if ((context = GetTableContext(table))) context->changeCount += 1;
        break;
    case 8:
        context->position = 0;
        GoToPosition(table, 0);
        break;
    case 3:
        // The before marker becomes -1 so that the step that follows lands on position 0, the
        // first record. The position stops at the count: with 3 records it goes from 2 to 3, past
        // the end, and then stays at 3.
        if (context->position == kBeforeSelection) context->position = -1;
        if (context->position < context->count) context->position += 1;
        GoToPosition(table, context->position);
        break;
    case 4:
        // Position 2 goes to 1 and then to 0; from 0 the next step gives the before marker, and
        // further steps keep it. An unguarded subtraction would turn the marker into an ordinary,
        // far too large position.
        context->position = context->position >= 1 && context->position != kBeforeSelection
                                ? context->position - 1
                                : kBeforeSelection;
        GoToPosition(table, context->position);
        break;
    case 5:
        // Here recordArg is a 0-based position in the selection, so the count itself is already
        // outside. The position is left as it was when the request is refused.
        if (block->recordArg < 0 || block->recordArg >= context->count) {
            block->result = kEngineOutOfSelection;
            return;
        }
        context->position = block->recordArg;
        GoToPosition(table, block->recordArg);
        // GoToPosition takes no load options, so the record is loaded a second time when the
        // caller asked for either of them.
        if (block->flagA || block->flagB) ReloadWithOptions(table, block->flagA, block->flagB);
        break;
    case 6: block->long1.Set(context->count); break;
    case 7:
        for (int32_t p = 0; p < GetTableContext(table)->count; ++p) {
            // DeleteRecord takes the record from this global, which must therefore be set just
            // before each call. Positions that give a negative number hold no record to delete and
            // are skipped.
            RecordToDelete = GetSelectedRecordNumber(p, table);
            if (RecordToDelete >= 0) DeleteRecord(table, 0, 1);
        }
        // The current record is released before the selection is emptied, and the position returns
        // to 0, so no loaded record or old position outlives the selection it came from.
        UnloadCurrentRecord(table);
        ResizeSelection(table, 0);
        GetTableContext(table)->position = 0;
        break;
    // Answers 1 for the before marker and also for an empty selection, wherever its position
    // stands.
    case 15: block->long1.Set(context->position == kBeforeSelection || context->count == 0 ? 1 : 0); break;
    case 16:
        // The marker must be excluded because it is larger than the count of an ordinary
        // selection. With 3 records position 3 answers 1 and position 2 answers 0; an empty
        // selection at position 0 answers 1 here as well as for selector 15.
        block->long1.Set(context->position >= context->count && context->position != kBeforeSelection ? 1 : 0);
        break;
    case 40: block->long1.Set(context->readOnly ? 1 : 0); break;
    // The flags are indexed from 0 by table. Only the value 1 sets the flag; any other value
    // clears it.
    case 41: GetPluginHostState().secondRecordFlags[table - 1] = block->long1.Get() == 1 ? 1 : 0; break;
    case 42:
        // Releases the current record and loads the one at the same position again. Outside the
        // selection, the before marker included, nothing happens. The context is fetched anew
        // after the release.
        if (context->position >= 0 && context->position < context->count) {
            UnloadCurrentRecord(table);
            GoToPosition(table, GetTableContext(table)->position);
        }
        break;
    case 43: ReloadWithOptions(table, 1, 0); break;
    case 44: ReloadWithOptions(table, 0, 1); break;
    case 51: block->long1.Set(context->position); break;
    // The record number is answered in recordArg, unlike the position of selector 51, which goes
    // to long1.
    case 73: block->recordArg = context->recordNumber; break;
    case 74:
        // Without a current record nothing is added to the set, and the request still ends with
        // result 0.
        if (context->recordNumber >= 0) AddCurrentRecordToSet(block->text, table, 1);
        break;
    case 96:
        // Here recordArg is a record number of the table, not a position in the selection as for
        // selector 5, so it is checked against the table's record count. The selection then
        // becomes that one record, which is why the position is 0.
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

// The structure's own field count is the default. Under the visible numbering it gives way to the
// length of the table's custom field list, unless there is no entry or its count is -1.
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
    // The structure's name is fetched first and replaced only by a custom title that is not empty,
    // so the caller gets a name even for an entry with a blank title. The copy takes one byte more
    // than the length, for the length byte itself.
    GetTableName(table, name);
    if (VisibleNumbering(block)) {
        uint8_t title[256] = {0};
        CustomTableTitle(VisibleEntry(block->tableNumber), title);
        if (title[0]) std::memcpy(name, title, size_t(title[0]) + 1);
    }
    CopyName(block->text, name);
    const bool invisible = IsTableInvisible(table);
    uint8_t second = 0;
    // Reads the byte just after the table's invisible property. For table 3 that is the header,
    // two whole entries, then the property's offset plus 1. Without properties, or with a block
    // too short to hold the byte, it stays 0 and long2 answers 1.
    if (gStructure.properties) {
        int32_t at = kPropertiesHeaderSize + (table - 1) * kPropertiesEntrySize + kPropertiesEntryInvisible + 1;
        if (at < TbxGetHandleSize(gStructure.properties))
            second = static_cast<const uint8_t*>(TbxDeref(gStructure.properties))[at];
    }
    Handle definition = GetTableDefinition(table);
    // Looks for one field without the invisible flag and stops at the first. The third answer is 1
    // only when the table itself is visible and such a field exists, so a table whose fields are
    // all hidden answers 0.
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
    // Must start empty: RequestField fills it only from a custom list, and the empty length byte
    // later selects the name in the field's descriptor.
    uint8_t title[256] = {0};
    int16_t field = RequestField(block, definition, title);
    if (field < 1 || field > FieldCountOf(definition)) {
        block->result = kEngineNoSuchField;
        return;
    }
    // The descriptor is fetched only after the range check, as its place in the definition follows
    // from the field number.
    const uint8_t* d = FieldDescriptorOf(definition, field);
    CopyName(block->text, title[0] ? title : d + kFieldName);
    uint8_t type = d[kFieldType];
    block->long1.Set(type);
    // Only a subtable field has a definition handle to give; other types answer 0, which also
    // clears whatever handle the caller passed in. A caller working with table number 0 can hand
    // this definition back to walk the subtable's fields.
    Handle subtable = 0;
    if (type == kFieldSubtableType) std::memcpy(&subtable, d + kFieldSubtable, 4);
    block->handle.SetHandle(subtable);
    int16_t length;
    // The descriptor is read as raw bytes, so its two-byte values are copied out rather than read
    // through a cast pointer. WriteField uses this same value as the limit for alphanumeric text.
    std::memcpy(&length, d + kFieldCreationValue, 2);
    block->long2.Set(length);
    block->long3.Set(d[kFieldFlags + 1] & 0x80 ? 1 : 0);
    uint16_t flags;
    std::memcpy(&flags, d + kFieldFlags, 2);
    // Written last, since long4 also carries the request for visible numbers that RequestField had
    // to read.
    block->long4 = flags;
}

// Answers the related table in long1 and the related field in long2. Both are 0 for a subtable
// field, whose descriptor is not read as a relation.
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
    // Table and field are checked before the record, so a wrong number is reported as such even
    // when nothing is loaded. The numbers are taken as real ones; the visible numbering plays no
    // part in reading or writing fields.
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
    // A loaded record without a buffer is refused too, because both callers pass the buffer
    // straight on to the field access.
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
    // The caller learns the field's type from long1 and can tell from it which part of the block
    // holds the value.
    block->long1.Set(type);
    ValueToBlock(value, type, block);
}

void WriteField(EngineCallbackBlock* block) {
    Handle definition = 0;
    TableContext* context = FieldRequestContext(block, &definition);
    if (!context) return;
    const uint8_t* d = FieldDescriptorOf(definition, block->fieldNumber);
    uint8_t type = d[kFieldType];
    // Set before the conversion, so the caller finds the field's type here even when the value is
    // refused. A refused value leaves the record and its modified mark untouched.
    block->long1.Set(type);
    TypedValue value{};
    if (!BlockToValue(block, type, &value)) return;
    // Cuts the string by lowering its length byte: with a field length of 10, a value of 14
    // characters keeps its first 10. A length of 0 sets no limit.
    if (type == kFieldAlpha) {
        int16_t length;
        std::memcpy(&length, d + kFieldCreationValue, 2);
        if (length > 0 && value.payload[0] > length) value.payload[0] = uint8_t(length);
    }
    if (type == kFieldText) {
        Handle copy = 0;
        // The offset constant counts from the start of the value, while the payload begins 2 bytes
        // in, hence the - 2. The handle is put back into the block so the caller sees the one that
        // the record is about to receive.
        std::memcpy(&copy, value.payload + kValueTextHandle - 2, 4);
        block->handle.SetHandle(copy);
    }
    // The field's previous data stays with the record's saved copy, which
    // shares it until the record is saved or released.
    SetFieldValue(definition, context->recordBuffer, block->fieldNumber, &value);
    // Marks the record as changed after the value is in its buffer. Nothing is saved here; the
    // caller follows with a save request.
    GetTableContext(block->tableNumber)->modified = 1;
}

// --- Sorting ---

void OrderBy(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    // A negative line count is ignored without an error. A count of 0 goes on, clearing the
    // table's order list and calling the sort with no entries added.
    if (block->lineCount < 0 || RecordMovesBarred()) return;
    // Entries left from an earlier sort would otherwise come ahead of the new ones and decide the
    // order.
    FreeTableOrderList(table);
    for (int16_t n = 0; n < block->lineCount; ++n) {
        EngineSortLine line;
        // Each line is copied out of the caller's bytes before use. A table of 0 in it means the
        // table being sorted, and any order value other than descending counts as ascending.
        std::memcpy(&line, block->lines + size_t(n) * sizeof line, sizeof line);
        int16_t lineTable = line.table ? line.table : table;
        AddOrderByEntry(table, 1, line.order == kSortDescending ? 0 : 1, line.number, lineTable, 0);
    }
    LastError = 0;
    SortSelection(table, 0, 0, 0);
    block->result = LastError;
}

// --- Queries ---

// A criteria line's value in its field's type, as the query lines keep it:
// alphanumeric and text as a string of at most 80 characters, real and type
// 25 as 8 bytes, date 6, boolean one byte (non-zero true), integer 2, long
// integer and time 4.
TypedValue CriteriaValue(uint8_t type, const uint8_t* bytes) {
    TypedValue value{};
    // Text is compared as an alphanumeric string, so the value carries that type and not the
    // field's own.
    value.type = type == kFieldText ? uint8_t(kFieldAlpha) : type;
    switch (type) {
    case kFieldAlpha:
    case kFieldText: {
        // The value begins at byte 8 of the line and its first byte is the length, so 50 - 8 - 1
        // leaves 41 characters. A larger length byte is cut to 41, which keeps the read inside the
        // line.
        uint8_t length = std::min<uint8_t>(bytes[0], 41); // what a 50-byte line holds
        value.payload[0] = length;
        std::memcpy(value.payload + 1, bytes + 1, length);
        break;
    }
    case kFieldReal: case kFieldEightByte: std::memcpy(value.payload, bytes, 8); break;
    case kFieldDate: std::memcpy(value.payload, bytes, 6); break;
    case kFieldBoolean: {
        // The line holds one byte, but the value keeps a boolean as two, so the byte is widened
        // and made exactly 0 or 1 first.
        int16_t truth = bytes[0] ? 1 : 0;
        std::memcpy(value.payload, &truth, 2);
        break;
    }
    case kFieldInteger: std::memcpy(value.payload, bytes, 2); break;
    // Serves long integers and times, and also any type without a case of its own; four bytes are
    // copied for them.
    default: std::memcpy(value.payload, bytes, 4); break;
    }
    return value;
}

// 14: the lines become the table's query lines, and the query runs.
void QueryByLines(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    if (RecordMovesBarred()) return;
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // A negative count is taken as 0. The query then runs with no lines and with both handles 0.
    const int16_t count = std::max<int16_t>(block->lineCount, 0);
    std::vector<QueryCriteriaLine> lines;
    for (int16_t n = 0; n < count; ++n) {
        // A line is 50 bytes: the conjunction at 0, the field at 2, the table at 4, the comparator
        // at 6 and the value from 8. A table of 0 stands for the queried table. All lines are
        // checked before anything is allocated or run, so one bad line refuses the whole query and
        // leaves nothing to free.
        const uint8_t* raw = block->lines + size_t(n) * 50;
        QueryCriteriaLine line{};
        std::memcpy(&line.field, raw + 2, 2);
        std::memcpy(&line.table, raw + 4, 2);
        if (line.table == 0) line.table = table;
        if (!TableInRange(line.table)) {
            block->result = kEngineNoSuchTable;
            return;
        }
        if (line.field < 1 || line.field > TableFieldCount(line.table)) {
            block->result = kEngineNoSuchField;
            return;
        }
        // The first line has nothing before it to join, so its conjunction byte is ignored and a
        // fixed one stored.
        line.conjunction = n == 0 ? uint8_t(kConjunctionAnd) : raw[0];
        line.comparator = raw[6];
        // The type comes from the structure and not from the caller, since it decides how many
        // value bytes are read and how they are understood.
        uint8_t type = FieldDescriptorOf(GetTableDefinition(line.table), line.field)[kFieldType];
        TypedValue value = CriteriaValue(type, raw + 8);
        LineValueFromFieldValue(type, &value, &line);
        lines.push_back(line);
    }
    Handle lineHandle = 0, pathHandle = 0;
    if (count > 0) {
        // The lines and the paths are parallel blocks with one slot for each line. If either
        // allocation fails the other is freed, so the refusal keeps no memory.
        lineHandle = TbxNewHandleClear(int32_t(sizeof(QueryCriteriaLine)) * count);
        pathHandle = TbxNewHandleClear(kQueryPathSize * count);
        if (!lineHandle || !pathHandle) {
            if (lineHandle) TbxDisposeHandle(lineHandle);
            if (pathHandle) TbxDisposeHandle(pathHandle);
            block->result = kNoMemory;
            return;
        }
        std::memcpy(TbxDeref(lineHandle), lines.data(), sizeof(QueryCriteriaLine) * size_t(count));
    }
    LastError = 0;
    int16_t lineCount = count;
    ExecuteQuery(table, 0, &lineHandle, &pathHandle, &lineCount, 1, 0);
    block->result = LastError;
}

// --- Serialised records ---

void ReadRecordData(EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    // Cleared before the other tests, so a request that finds no loaded record, or comes while
    // moves are barred, ends with no handle and with the result untouched.
    block->handle.SetHandle(0);
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded || !context->recordBuffer || RecordMovesBarred()) return;
    Handle definition = GetTableDefinition(table);
    // Measured first, because the serialiser writes into a cache block that must exist beforehand.
    // The block also needs room for the prefix, which is zeroed here and left out of what the
    // caller receives.
    int32_t size = ComputeStoredRecordSize(definition, context->recordBuffer, table, -2);
    Handle image = CacheAllocate(size + kCachedRecordPrefix, kRecordImageKind);
    if (!image) {
        block->result = kNoMemory;
        return;
    }
    std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
    // The image is passed by address, so the code after it uses whatever handle comes back, both
    // for the length and for the release.
    OSErr err = SerializeRecord(definition, GetTableContext(table)->recordBuffer, table, 0, -1, &image, 0);
    if (err == noErr) {
        // The length is that of the finished block less the prefix, not the size estimated before.
        // The data then goes into an ordinary handle for the caller, and the cache block is
        // released whether or not the copy succeeded.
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
    // Without data there is nothing to do: the request ends before the table is even checked, with
    // the result untouched.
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
    // Remembered before anything is loaded, since it decides later whether a refusal must take the
    // record away again. A table with a current record has its contents replaced instead.
    const bool madeNew = !GetTableContext(table)->loaded;
    if (madeNew) {
        LoadCurrentRecord(-3, table, 0, 0);
        TableContext* context = GetTableContext(table);
        if (context->recordBuffer) MarkAllFieldFlags(definition, context->recordBuffer);
    }
    TableContext* context = GetTableContext(table);
    if (!context->loaded) {
        // The fallback of -1 keeps a load that failed without setting LastError from being
        // reported as success.
        block->result = LastError ? LastError : int16_t(-1);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(TbxDeref(data));
    // The reader takes a vector it can change, so it gets a copy and the caller's handle keeps its
    // bytes.
    std::vector<uint8_t> copy(bytes, bytes + TbxGetHandleSize(data));
    Handle buffer = RecordFromReceivedBytes(&copy, definition, table, context->recordNumber);
    if (!buffer) {
        block->result = LastError ? LastError : int16_t(kDamagedRecordErr);
        // Refused data leaves the table as it found it: the record made
        // for it goes again.
        if (madeNew) UnloadCurrentRecord(table);
        return;
    }
    // Fetched again after the unpacking. The new buffer goes into the context before the old one
    // is freed, so the context never points to a freed buffer, and all fields are flagged because
    // any of them may differ.
    context = GetTableContext(table);
    Handle previous = context->recordBuffer;
    context->recordBuffer = buffer;
    context->modified = 1;
    MarkAllFieldFlags(definition, buffer);
    if (previous) FreeRecordBuffer(definition, previous);
    block->result = LastError;
}

// 150, 128, 151: serialised record data unpacked into a record buffer of
// its own (the caller frees it with FreeRecordBuffer); null when the table,
// the field or the data is refused, with the code in `result`.
Handle UnpackRecordData(EngineCallbackBlock* block, int16_t table, int32_t record) {
    Handle data = block->handle.GetHandle();
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return 0;
    }
    // The field has no part in the unpacking, but is checked here because the callers use it
    // afterwards to find a descriptor and a value without testing it again.
    int32_t field = block->long2.Get();
    if (field < 1 || field > TableFieldCount(table)) {
        block->result = kEngineNoSuchField;
        return 0;
    }
    if (!data || !TbxIsValidHandle(data)) {
        block->result = -1;
        return 0;
    }
    LastError = 0;
    const auto* bytes = static_cast<const uint8_t*>(TbxDeref(data));
    std::vector<uint8_t> copy(bytes, bytes + TbxGetHandleSize(data));
    Handle buffer = RecordFromReceivedBytes(&copy, GetTableDefinition(table), table, record);
    if (!buffer) block->result = LastError ? LastError : int16_t(kDamagedRecordErr);
    return buffer;
}

// 128 and 151: field `long2` of the unpacked record as text in `alphaValue`;
// a text or picture as a copy in `textHandle`, a BLOB as an empty string.
void RecordFieldAsText(int16_t selector, EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    Handle buffer = UnpackRecordData(block, table, -3);
    if (!buffer) return;
    Handle definition = GetTableDefinition(table);
    int16_t field = int16_t(block->long2.Get());
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    TypedValue value{};
    GetFieldValue(definition, buffer, field, &value);
    // Emptied first, so text, picture and BLOB fields, which put nothing in it, answer with an
    // empty string.
    block->alphaValue[0] = 0;
    if (type == kFieldText || type == kFieldPicture) {
        Handle own = 0;
        std::memcpy(&own, reinterpret_cast<const uint8_t*>(&value) + (type == kFieldText ? kValueTextHandle : kValueBlockHandle), 4);
        // The handle found in the value belongs to the unpacked buffer, which is freed or given to
        // the table later. The caller therefore gets a duplicate, or 0 when the field is empty or
        // the duplication fails.
        Handle copy = own;
        if (own && TbxHandToHand(&copy) != noErr) copy = 0;
        block->textHandle = copy;
        // The length field has 16 bits, so a text of 40000 bytes reports 32767 while the handle
        // holds the whole text.
        block->textLength = int16_t(copy ? std::min<int32_t>(TbxGetHandleSize(copy), 32767) : 0);
    } else if (type != kFieldBlob) {
        ValueToBlock(value, type, block);
        // An alphanumeric value is a string already. For the others the type is put into long1
        // ahead of the conversion to text.
        if (type != kFieldAlpha) {
            block->long1.Set(type);
            BlockValueToText(block);
        }
    }
    if (selector == 128) {
        // 128 leaves the record as the table's new current record.
        TableContext* context = GetTableContext(table);
        // The field's answer is already in the block by now, so when moves are barred the caller
        // still gets it and only the change of current record is left out.
        if (context && !RecordMovesBarred()) {
            if (context->loaded) UnloadCurrentRecord(table);
            LoadCurrentRecord(-3, table, 0, 0);
            context = GetTableContext(table);
            if (context->loaded && context->recordBuffer) {
                FreeRecordBuffer(definition, context->recordBuffer);
                // The table takes over the unpacked buffer in place of the new record's own, which
                // was just freed. The return then skips the release at the end, which would free a
                // buffer in use; every other way through reaches that release.
                context->recordBuffer = buffer;
                MarkAllFieldFlags(definition, buffer);
                return;
            }
        }
    }
    FreeRecordBuffer(definition, buffer);
}

// 150: the type byte of field `long2` of the unpacked record in `long3`.
void RecordFieldType(EngineCallbackBlock* block) {
    Handle buffer = UnpackRecordData(block, block->tableNumber, -3);
    if (!buffer) return;
    Handle definition = GetTableDefinition(block->tableNumber);
    // The type is read from the structure, but only after the whole data has been unpacked, so
    // damaged data gives an error and no type.
    block->long3.Set(FieldDescriptorOf(definition, int16_t(block->long2.Get()))[kFieldType]);
    FreeRecordBuffer(definition, buffer);
}

// The request of 504: a handle, or (as the framework's bridge sends it)
// the address of a handle's data; either way a live handle of at least the
// header and its pairs. 0 when the slot holds neither.
Handle SelectionRequestHandle(const EngineSlot& slot) {
    uint64_t raw;
    std::memcpy(&raw, slot.bytes, 8);
    // Handles fit in 32 bits, so a larger slot value can only be the address form. Only then is
    // the handle looked up from the pointer; a small value that is no live handle is refused.
    Handle h = raw <= 0xFFFFFFFFu ? Handle(raw) : 0;
    if (!h || !TbxIsValidHandle(h)) h = raw > 0xFFFFFFFFu ? TbxRecoverHandle(slot.GetPointer()) : 0;
    // The size is checked in two steps: first the header must be whole, so that the pair count can
    // be read from it, then the pairs it announces must fit. Each pair takes 4 bytes, so 3 pairs
    // need 12 beyond the pairs' offset.
    if (!h || TbxGetHandleSize(h) < int32_t(sizeof(SelectionArraysHeader))) return 0;
    int16_t pairs = reinterpret_cast<const SelectionArraysHeader*>(TbxDeref(h))->pairCount;
    if (pairs < 0 || TbxGetHandleSize(h) < int32_t(kSelectionArraysPairs) + 4 * int32_t(pairs)) return 0;
    return h;
}

// 504: a range of the selection copied into arrays, one array per (table,
// field) pair of the request; the packed arrays come back in a new block in
// `handle` (the request stays the caller's). The range: from the first
// position (1-based, the header's first slot; 0 the whole selection) the
// number of records of its second.
void SelectionToArraysRequest(EngineCallbackBlock* block) {
    Handle request = SelectionRequestHandle(block->handle);
    if (!request) {
        block->result = -1;
        return;
    }
    SelectionArraysHeader header;
    std::memcpy(&header, TbxDeref(request), sizeof header);
    const int32_t first = header.address.Get(), count = header.value;
    const int16_t table = header.table;
    if (!TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    FieldArrayList list;
    list.defaultTable = table;
    for (int16_t i = 0; i < header.pairCount; ++i) {
        int16_t pair[2];
        // The request is dereferenced anew for each pair, so no pointer into it is kept while the
        // list grows. A pair is the table first, then the field, two bytes each, and the table may
        // differ from the one whose selection is read.
        std::memcpy(pair, TbxDeref(request) + kSelectionArraysPairs + 4 * i, 4);
        if (!TableInRange(pair[0])) {
            block->result = kEngineNoSuchTable;
            return;
        }
        if (pair[1] < 1 || pair[1] > TableFieldCount(pair[0])) {
            block->result = kEngineNoSuchField;
            return;
        }
        // The arrays do not exist yet, so each pair starts from an undefined value that the
        // transfer fills.
        TypedValue undefined{};
        undefined.type = kUndefinedValue;
        AddFieldArrayPairForTable(&list, &undefined, pair[0], pair[1]);
    }
    const TableContext* context = GetTableContext(table);
    int32_t size = context ? context->count : 0;
    // Turns the 1-based start into a 0-based inclusive range. First 1 with count 10 gives 0 to 9;
    // first 0 on 25 records gives 0 to 24. An empty selection gives 0 to -1, a range without
    // records.
    int32_t from = first <= 0 ? 0 : first - 1;
    int32_t to = first <= 0 ? size - 1 : from + count - 1;
    LastError = 0;
    SelectionToArrays(&list, from, to, 1);
    Handle exported = LastError == 0 ? ExportFieldArrayList(&list) : 0;
    if (!exported) {
        // Without an export the arrays are still this function's to free. After a successful one
        // they must not be freed, as the block now holds their storage.
        for (FieldArrayItem& item : list.items) DisposeValue(&item.array);
        block->result = LastError ? LastError : kNoMemory;
        return;
    }
    // The arrays' storage now belongs to the exported block.
    block->handle.SetHandle(exported);
}

// 166: selection positions `long1` to `long2` (1-based; `long1` 0 the whole
// selection) of the table into the array variables of `long3` pairs, each a
// 42-byte entry of the handle in `handle`: the variable's name (32 bytes,
// length-prefixed), its element and scope (the reference's), the field and
// the table.
void TransferArraysRequest(EngineCallbackBlock* block) {
    constexpr int32_t kEntrySize = 42;
    Handle pairs = block->handle.GetHandle();
    const int32_t count = block->long3.Get();
    // Dividing the handle's size instead of multiplying the count keeps a huge count from
    // overflowing the test. A handle of 84 bytes allows at most 2 pairs.
    if (!pairs || !TbxIsValidHandle(pairs) || count < 0 || TbxGetHandleSize(pairs) / kEntrySize < count) {
        block->result = -1;
        return;
    }
    FieldArrayList list;
    list.defaultTable = block->tableNumber;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* entry = TbxDeref(pairs) + kEntrySize * i;
        VariableRef reference{};
        std::memcpy(reference.designator, entry, 32);
        // The name has 32 bytes including its length byte, so the length is held to 31. The scope
        // taken from byte 36 is limited to 2 in the same way, to keep the reference within the
        // values expected here.
        reference.designator[0] = std::min<uint8_t>(reference.designator[0], 31);
        std::memcpy(&reference.element, entry + 32, 4);
        reference.column = -1;
        reference.scope = std::min<uint8_t>(entry[36], 2);
        int16_t field, table;
        std::memcpy(&field, entry + 38, 2);
        std::memcpy(&table, entry + 40, 2);
        if (!TableInRange(table)) {
            block->result = kEngineNoSuchTable;
            return;
        }
        // Field 0 is let through here and passed on with the pair, unlike in the other requests,
        // where fields start at 1.
        if (field < 0 || field > TableFieldCount(table)) {
            block->result = kEngineNoSuchField;
            return;
        }
        AddVariableArrayPair(&list, reference, table, field);
    }
    const int32_t first = block->long1.Get(), last = block->long2.Get();
    LastError = 0;
    if (first <= 0) SelectionToArrays(&list, 0, kWholeSelection, 0);
    else SelectionToArrays(&list, first - 1, last < first ? first - 2 : last - 1, 0);
    block->result = LastError;
}

// The record of a table put back from serialised data into its current
// record buffer (marked modified); false with the code in `result` when the
// reader refuses the bytes (the buffer is then left as it was).
bool ReplaceCurrentRecordData(EngineCallbackBlock* block, int16_t table, const uint8_t* bytes, int32_t size) {
    TableContext* context = GetTableContext(table);
    // Called right after a load, so LastError holds the reason when that load failed; -1 stands in
    // when it gave none.
    if (!context || !context->loaded) {
        block->result = LastError ? LastError : int16_t(-1);
        return false;
    }
    Handle definition = GetTableDefinition(table);
    std::vector<uint8_t> copy(bytes, bytes + size);
    Handle buffer = RecordFromReceivedBytes(&copy, definition, table, context->recordNumber);
    if (!buffer) {
        block->result = LastError ? LastError : int16_t(kDamagedRecordErr);
        return false;
    }
    context = GetTableContext(table);
    // The old buffer is freed only after the context holds the new one. On success the result is
    // left for the caller to set once it has saved.
    Handle previous = context->recordBuffer;
    context->recordBuffer = buffer;
    context->modified = 1;
    MarkAllFieldFlags(definition, buffer);
    if (previous) FreeRecordBuffer(definition, previous);
    return true;
}

// 106: the command record at `long1` (kind at 8, record number at 14,
// table at 18, data size at 20) with the serialised data in `handle`: 1 a
// new record from the data, saved (-9000 when it did not get the number
// asked for), 2 the record deleted, 3 its data replaced and saved, 4 to 6 a
// transaction started, validated or cancelled, 9 the cache flushed.
void RecordStreamCommand(EngineCallbackBlock* block) {
    // The fields lie at unaligned offsets in the caller's block and are copied out one by one. For
    // kinds that name no record, the table, record and size are read but not checked.
    const auto* command = static_cast<const uint8_t*>(block->long1.GetPointer());
    if (!command) {
        block->result = -1;
        return;
    }
    const uint8_t kind = command[8];
    int32_t record, size;
    int16_t table;
    std::memcpy(&record, command + 14, 4);
    std::memcpy(&table, command + 18, 2);
    std::memcpy(&size, command + 20, 4);
    const bool withData = kind == 1 || kind == 3;
    const bool withRecord = kind >= 1 && kind <= 3;
    if (withRecord && !TableInRange(table)) {
        block->result = kEngineNoSuchTable;
        return;
    }
    Handle data = block->handle.GetHandle();
    // The size may be smaller than the handle, in which case only that many leading bytes are
    // used. A larger or negative size is refused before any copying.
    if (withData && (!data || !TbxIsValidHandle(data) || size < 0 || size > TbxGetHandleSize(data))) {
        block->result = -1;
        return;
    }
    // Deleting and replacing need a record that exists. A new record cannot be tested this way;
    // its number is compared after it is saved.
    if ((kind == 2 || kind == 3) && !IsRecordOfTable(table, record)) {
        block->result = kEngineOutOfSelection;
        return;
    }
    std::vector<uint8_t> bytes;
    if (withData) bytes.assign(TbxDeref(data), TbxDeref(data) + size);
    // Marks the work below as record input and output. Each case must leave the switch by break: a
    // return inside it would skip the matching decrement and leave the depth raised, which could
    // bar record moves from then on.
    IncrementRecordIODepth();
    LastError = 0;
    switch (kind) {
    case 1:
        LoadCurrentRecord(-3, table, 0, 0);
        if (ReplaceCurrentRecordData(block, table, bytes.data(), size)) {
            SaveNewRecord(table, 0);
            block->result = LastError;
            // The record has already been saved at this point and stays saved; the code only tells
            // the caller that it received another number than the one asked for.
            if (LastError == 0 && GetTableContext(table)->recordNumber != record) block->result = -9000;
        } else {
            // Refused data must not leave the empty new record as the current one. The result was
            // set by the replacement.
            UnloadCurrentRecord(table);
        }
        break;
    case 2:
        RecordToDelete = record;
        DeleteRecord(table, 0, 1);
        block->result = LastError;
        break;
    case 3:
        LoadCurrentRecord(record, table, 0, 0);
        // On refusal nothing is saved and the loaded record keeps its stored contents, with the
        // result already set.
        if (ReplaceCurrentRecordData(block, table, bytes.data(), size)) {
            SaveModifiedRecord(table);
            block->result = LastError;
        }
        break;
    case 4: StartTransaction(0); block->result = LastError; break;
    case 5: ValidateTransaction(0); block->result = LastError; break;
    case 6: CancelTransaction(); block->result = LastError; break;
    case 9: block->result = FlushCache(); break;
    default: block->result = -1; break;
    }
    DecrementRecordIODepth();
}

// --- Named sets and named selections ---

void SetOperation(int16_t selector, EngineCallbackBlock* block) {
    int16_t table = block->tableNumber;
    // Deleting a set needs only its name, so the table number is not looked at for selector 76.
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
        // The set knows its own table, and that table's selection changes, which need not be the
        // one in the block. A table number of 0 or less means there is nothing to position, and
        // the position is then ignored.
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
    // Some of these calls return a code and others only set LastError; a returned code takes
    // precedence.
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
        // The flag chooses between two ways of making the named selection from the table's
        // selection; both take the same name and table.
        if (block->flagA) CopyNamedSelection(block->text, block->tableNumber);
        else CreateNamedSelection(block->text, block->tableNumber);
        break;
    case 355: {
        // A missing name is answered here: the language's use of one reports
        // the error to the user, which a plug-in's request must not.
        uint8_t interprocess = 0;
        // The order matters: the name is looked up first, so the call that would report a missing
        // name to the user runs only for one that exists.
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
    // Without a title list visible and real numbers are the same, so the block's numbers are left
    // as they are.
    if (gTitles.count == 0) return;
    if (selector == 302 || selector == 303) {
        Handle entry = VisibleEntry(block->tableNumber);
        if (!entry) {
            block->result = kEngineNoSuchTable;
            return;
        }
        Handle definition = CustomTitlesDefinition(entry);
        // The table number is replaced even if the field is refused afterwards. The field is
        // translated only when the entry has its own field list; otherwise it stays as given.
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
    // An index of -1 for a table that is not in the list becomes visible number 0, and its field
    // number is left alone. Index 0 becomes visible table 1.
    int16_t index = FindCustomTitlesIndex(definition);
    block->tableNumber = int16_t(index + 1);
    if (selector == 383 && index >= 0) {
        Handle entry = CustomTitlesAt(index);
        int16_t count = CustomFieldTitleCount(entry);
        if (count >= 0) {
            // Stays 0 for a field that is not listed. With listed fields 4, 2 and 7, real field 2
            // gives 2 and real field 5 gives 0. The search runs to the end, so of several matches
            // the last counts.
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
    // An unknown kind or a table without a context answers 0 and leaves the result alone, so it
    // looks the same as a statistic of 0.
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
    // The block's table number is both input and output: after selector 349 succeeds it holds the
    // new table's number, so a caller that goes on editing must put the file reference back. On
    // failure it is unchanged.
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
        // The name in text is preferred, and alphaValue, cut to 80 characters, serves only when
        // text is empty. As for tables, the new field's number replaces the one in the block only
        // on success.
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
        // For selector 412 the field number slot carries a second table, the other end of the
        // path, so it is checked as a table. The answer is a yes or no in flagA, whereas selector
        // 413 gives a code in the result.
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

// Passes each request to the function that serves it. The result is not cleared here, and several
// functions return without setting it, so it then keeps the value the block arrived with.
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
    case 14: QueryByLines(block); break;
    case 17: ReadField(block); break;
    case 18: WriteField(block); break;
    case 26: ReadRecordData(block); break;
    case 27: WriteRecordData(block); break;
    case 28: case 29: case 75: case 76: SetOperation(selector, block); break;
    case 146:
        // The number -1 is accepted besides the real tables and handed on as it is.
        if (block->tableNumber != -1 && !TableInRange(block->tableNumber)) block->result = kEngineNoSuchTable;
        else UpdateTableBitmaps(block->tableNumber);
        break;
    case 301: case 302: case 303: case 382: case 383: VisibleMapping(selector, block); break;
    case 353: FieldRelation(block); break;
    case 354: case 355: case 356: NamedSelection(selector, block); break;
    case 510: Aggregate(block); break;
    case 128: case 151: RecordFieldAsText(selector, block); break;
    case 150: RecordFieldType(block); break;
    case 504: SelectionToArraysRequest(block); break;
    case 166: TransferArraysRequest(block); break;
    case 106: RecordStreamCommand(block); break;
    case 349: case 350: case 351: case 352: EditStructure(selector, block); break;
    case 412: case 413: RelatedSelection(selector, block); break;
    // A selector without a case above is answered by the common refusal. A new selector therefore
    // needs its own case here, besides the function that serves it.
    default: RefuseEngineSelector(selector, block); break;
    }
}
