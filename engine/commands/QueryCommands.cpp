// The query and ordering commands: selecting records by a formula, applying
// a formula to the selection, ordering by fields or through an index, and
// the per-process settings that steer where a query delivers what it finds.
//
// A selecting command ends on the first record of the new selection
// (go-to-first): position 0, and that record current, or none when the
// selection is empty.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Indexes.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Variables.h"
#include "engine/tools/editors/IndexSearch.h"
#include "engine/tools/editors/Queries.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>
#include <cstring>

namespace {

// Carries out query and ordering commands: each entry point at the end takes a CommandCall, reads
// its parameters by 1-based position, and works on a table that is named outright, taken from a
// field, or the call's default. Results land in the table's context (selection, count, position),
// while the process record holds the query destination, limit and within-selection flag that steer
// a query. Criteria lines and order levels can build up in the context over several calls before
// one call runs them. Index searches leave their finds in a bitmap on the index context, which the
// code here turns into a selection, set or count and then disposes.
constexpr int16_t kNoTableError = 5;
constexpr int16_t kUnsortableFieldError = 10;
constexpr int16_t kTooManyLevelsError = 25;
// OrderFields and OrderFormulas check this before adding a level, so the thirtieth is accepted and
// the thirty-first raises error 25.
constexpr int32_t kMaximumOrderLevels = 30;
// The same code as kLessOperator below: a "<" after a field means descending order.
constexpr int16_t kDescendingOperator = 4;
constexpr uint8_t kVariableItem = 9;

// Callers ask for the record again after running a query or formula rather than keep the earlier
// pointer, and most test it for null each time.
ProcessRecord* Process() { return CurrentProcessRecord(); }

// Position is reset even for an empty selection. Callers skip this when they pushed the current
// record, since the later pop brings that record back.
void GoToFirst(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = 0;
    if (context->count <= 0) UnloadCurrentRecord(table);
    else GotoRecordInTable(GetSelectedRecordNumber(0, table), table, 0);
}

// A query the user builds: in the query editor, or through the table's
// input form (byForm); the lines are not kept.
void RunEditorQuery(int16_t table, uint8_t byForm) {
    Handle lines = 0, paths = 0;
    int16_t count = 0;
    ExecuteQuery(table, byForm, &lines, &paths, &count, 1, 0);
}

// --- Formula queries (48, 207, 70) ---

enum FormulaCommand { kQueryTable, kQuerySelection, kApply };

// The selection as candidate bitmaps: its records, and the running
// transaction's new records it holds (bit i for record 18000000 + i).
void SelectionBitmaps(int16_t table, Handle* records, Handle* added) {
    *records = TbxNewHandleClear(4);
    // The caller must pass both handles in as null: on this exit, and outside a transaction, added
    // is never written.
    if (!*records) return;
    SizeRecordBitmap(*records, table);
    // Cleared after sizing, so that only the bits set in the loop below count as candidates.
    ClearRecordBitmap(reinterpret_cast<uint8_t*>(TbxDeref(*records)), table);
    ProcessRecord* process = Process();
    TableContext* context = GetTableContext(table);
    // Only a transaction has records numbered from 18000000, so the second bitmap exists only
    // inside one.
    if (process && process->inTransaction && context) {
        *added = TbxNewHandleClear(4);
        if (*added) ResizeBitmap(*added, context->transactionRecordCount);
    }
    int32_t count = context ? context->count : 0;
    // Record 57 sets bit 57 of records; record 18000002 sets bit 2 of added. Negative numbers
    // match neither branch and are dropped. The handles are dereferenced anew on every pass
    // instead of holding a pointer.
    for (int32_t p = 0; p < count; ++p) {
        int32_t record = GetSelectedRecordNumber(p, table);
        if (record >= 18000000) {
            if (*added) SetMapBit(reinterpret_cast<uint8_t*>(TbxDeref(*added)), record - 18000000);
        } else if (record >= 0) {
            SetMapBit(reinterpret_cast<uint8_t*>(TbxDeref(*records)), record);
        }
    }
}

// Shared by the three formula commands. A query without a usable formula falls back to the query
// editor, while an apply without one does nothing. The formula copy belongs to this function,
// which disposes it on every path that got one.
void RunFormulaCommand(CommandCall* call, FormulaCommand kind) {
    int16_t count = call->parameterCount;
    int16_t table = 0, formulaAt = 0;
    // The parameter count tells the forms apart: four or more is a table followed by a formula,
    // two or three a formula alone, one a table alone, and none leaves both to the defaults.
    if (count >= 4) {
        table = TableReferenceParameter(call, 1);
        formulaAt = 2;
    } else if (count >= 2) {
        formulaAt = 1;
    } else if (count == 1) {
        table = TableReferenceParameter(call, 1);
    }
    if (!table) table = DefaultTableOf(call);
    if (!table) return;
    Handle formula = formulaAt ? CopyFormulaParameter(call, formulaAt) : 0;
    // A formula that was given but could not be copied ends the command; going on would open the
    // editor as if none had been given.
    if (formulaAt && !formula) return;
    // A formula of just the code header, with no code bytes, counts as no formula at all.
    bool empty = formula && CodeByteCount(formula) == 0 && TbxGetHandleSize(formula) == kCodeHeaderSize;
    if (empty) {
        TbxDisposeHandle(formula);
        formula = 0;
    }
    if (kind == kApply) {
        if (formula) ApplyFormulaToSelection(formula, table, Command70Flag, call->methodContext);
        if (formula) TbxDisposeHandle(formula);
        return;
    }
    ProcessRecord* process = Process();
    bool pushed = false;
    TableContext* context = GetTableContext(table);
    // When the result goes to another destination, the user's loaded record must survive the
    // query. It is pushed here and popped at the end, and pushed also suppresses the move to the
    // first record.
    if (process && process->QueryDestination != 0 && context && context->loaded) pushed = PushCurrentRecord(table);
    // Execution reads the scope from the process record, so the flag has to be set before either
    // the formula query or the editor starts.
    if ((process = Process())) process->queryWithinSelection = kind == kQuerySelection ? 1 : 0;
    if (formula) {
        Handle candidates = 0, added = 0;
        // For a whole-table query both handles stay null; only a selection query is limited to
        // candidate records.
        if (kind == kQuerySelection) SelectionBitmaps(table, &candidates, &added);
        QueryByFormula(formula, candidates, added, table, call->methodContext);
        if (candidates) TbxDisposeHandle(candidates);
        if (added) TbxDisposeHandle(added);
        TbxDisposeHandle(formula);
        if (!pushed) GoToFirst(table);
    } else {
        RunEditorQuery(table, 0);
        process = Process();
        // With another destination the table's selection is not where the result went, so its
        // current record is left alone.
        if (!pushed && process && process->QueryDestination == 0) GoToFirst(table);
    }
    // The flag lives in the process record and would outlast this call, so it is put back to 0 for
    // the next query.
    if ((process = Process())) process->queryWithinSelection = 0;
    if (pushed) PopCurrentRecord(table);
}


// --- Criteria lines (277, 341) ---

constexpr int16_t kValueTypeError = 54;
constexpr int16_t kNoFieldError = 56;

// Zeroing each handle after disposal matters: AppendLine allocates anew only when it finds a null
// handle. lastQueryWord is the number of stored lines, so it goes back to 0 as well.
void FreeLines(TableContext* context) {
    for (Handle& h : context->lastQuery) {
        if (h) TbxDisposeHandle(h);
        h = 0;
    }
    context->lastQueryWord = 0;
}

// Takes a length-prefixed string and answers the comparator code of a criteria line: 1 equal, 2
// different, 3 greater, 4 greater or equal, 5 less, 6 less or equal. The whole string must match,
// so ">" is never taken for ">=". Anything unknown, including "=" and an empty text, means equal.
uint8_t ComparisonOfText(const uint8_t* text) {
    auto is = [&](const char* s) { return text[0] == std::strlen(s) && std::memcmp(text + 1, s, text[0]) == 0; };
    if (is("#")) return 2;
    if (is(">=")) return 4;
    if (is("<=")) return 6;
    if (is(">")) return 3;
    if (is("<")) return 5;
    return 1;
}

// Maps operator token codes to the same comparator codes as ComparisonOfText, so 4 ("<") gives 5
// and 5 (">") gives 3. The two numberings overlap without agreeing, so a token code must not be
// stored in a line directly.
uint8_t ComparisonOfOperator(int16_t code) {
    switch (code) {
    case 4: return 5;
    case 5: return 3;
    case 7: return 2;
    case 11: return 6;
    case 12: return 4;
    default: return 1;
    }
}

// Answers -1 for an operator that joins no lines, and also for the -1 of a parameter that is no
// operator. Code 7 is conjunction 3 here but comparator 2 in ComparisonOfOperator; only its place
// in the call tells which is meant.
int16_t ConjunctionOfOperator(int16_t code) { return code == 8 ? 1 : code == 9 ? 2 : code == 7 ? 3 : -1; }

// The language value converted to the field's type into out; false when the
// two cannot meet.
bool ToFieldValue(const TypedValue* in, uint8_t type, TypedValue* out) {
    *out = TypedValue{};
    // The result carries the field's type, not the value's, and the payload is laid out to match
    // it: 8 bytes for a real, 2 for an integer or boolean, 4 for a long or time, 6 for a date.
    out->type = type;
    uint8_t text[256] = {0};
    bool isText = false;
    if (in->type == kStringValue || in->type == kTextValue) {
        CopyValueToPString(in, text);
        isText = true;
    }
    double number = 0;
    bool isNumber = in->type == kRealValue || in->type == kLongValue;
    if (in->type == kRealValue) std::memcpy(&number, in->payload, 8);
    if (in->type == kLongValue) {
        int32_t x;
        std::memcpy(&x, in->payload, 4);
        number = x;
    }
    // Text meeting a field that is not textual is read as a number from its start: "12abc" gives
    // 12, while "abc" consumes nothing and stays no number. Date, boolean and time fields still
    // refuse it, as they test the value's own type.
    if (isText && type != kFieldAlpha && type != kFieldText) {
        std::string s(reinterpret_cast<char*>(text + 1), text[0]);
        char* end = nullptr;
        number = std::strtod(s.c_str(), &end);
        isNumber = end && end != s.c_str();
    }
    switch (type) {
    case kFieldAlpha:
    case kFieldText:
        // The conversion runs one way only: text can become a number, but a number is refused for
        // a text field.
        if (!isText) return false;
        // Text fields share the alpha form, a length byte and at most 80 characters. Longer text
        // is cut, so a comparison sees only its first 80 characters.
        out->type = kFieldAlpha;
        if (text[0] > 80) text[0] = 80;
        std::memcpy(out->payload, text, size_t(text[0]) + 1);
        return true;
    case kFieldReal:
        if (!isNumber) return false;
        std::memcpy(out->payload, &number, 8);
        return true;
    case kFieldInteger: {
        if (!isNumber) return false;
        // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5
        // becomes -3.
        auto x = int16_t(std::lround(number));
        std::memcpy(out->payload, &x, 2);
        return true;
    }
    case kFieldLong: {
        if (!isNumber) return false;
        auto x = int32_t(std::lround(number));
        std::memcpy(out->payload, &x, 4);
        return true;
    }
    case kFieldDate:
        if (in->type != kDateValue) return false;
        std::memcpy(out->payload, in->payload, 6);
        return true;
    case kFieldBoolean: {
        if (in->type != kBooleanValue) return false;
        // A boolean field value is a 16-bit 0 or 1, so the language's single byte is widened and
        // any nonzero value becomes 1.
        int16_t x = in->payload[0] ? 1 : 0;
        std::memcpy(out->payload, &x, 2);
        return true;
    }
    case kFieldTime:
        if (in->type != kTimeValue) return false;
        std::memcpy(out->payload, in->payload, 4);
        return true;
    default: return false;
    }
}

// Lines and paths are two parallel arrays: entry i of one belongs to entry i of the other, so they
// grow together. Answers false when memory runs out.
bool AppendLine(TableContext* context, const QueryCriteriaLine& line, const QueryPath& path) {
    // A negative count marks the stored lines as finished with: the new line starts a fresh query
    // instead of extending them.
    if (context->lastQueryWord < 0) FreeLines(context);
    int32_t n = context->lastQueryWord + 1;
    for (int k = 0; k < 2; ++k) {
        int32_t size = k ? int32_t(sizeof(QueryPath)) : int32_t(sizeof(QueryCriteriaLine));
        Handle& h = context->lastQuery[k];
        if (!h) h = TbxNewHandle(size * n);
        else TbxSetHandleSize(h, size * n);
        // Leaving here keeps the old count, so the entries beyond it are ignored even if one of
        // the arrays has already grown.
        if (!h || TbxGetHandleSize(h) < size * n) return false;
    }
    TbxDerefAs<QueryCriteriaLine>(context->lastQuery[0])[n - 1] = line;
    TbxDerefAs<QueryPath>(context->lastQuery[1])[n - 1] = path;
    // The count is raised only after both entries are written. With two lines stored, n is 3, the
    // new entries go to index 2 and the count becomes 3.
    context->lastQueryWord = int16_t(n);
    return true;
}

// Reads an optional table, an optional conjunction, then field, comparator and value; n is the
// position of the field. One call may add a line and run the query, only add a line, or, without a
// field, run the lines collected so far.
void RunCriteria(CommandCall* call, bool withinSelection) {
    int16_t n = 1;
    int16_t conjunction = 1;
    int16_t table = TableReferenceParameter(call, 1);
    if (table) ++n;
    // The conjunction stands before the field. Given a table and a conjunction, n is 3 here, so
    // the comparator is parameter 4 and the value parameter 5.
    if (int16_t c = ConjunctionOfOperator(OperatorParameter(call, n)); c > 0) {
        conjunction = c;
        ++n;
    }
    int16_t fieldTable = 0, field = 0, levels = 0, path[5] = {};
    bool hasField = n <= call->parameterCount;
    if (hasField && !FieldReferenceParameter(call, n, &fieldTable, &field, &levels, path)) {
        RaiseCommandError(kNoFieldError, call);
        return;
    }
    if (hasField && fieldTable == 0) fieldTable = DefaultTableOf(call);
    // Without a table parameter the query runs on the field's own table. Lines are stored under
    // the queried table, so calls that build one query together must arrive at the same table.
    if (!table) table = hasField ? fieldTable : DefaultTableOf(call);
    TableContext* context = table ? GetTableContext(table) : nullptr;
    if (!table || !context) {
        RaiseCommandError(kNoTableError, call);
        return;
    }
    if (hasField) {
        Handle definition = GetTableDefinition(fieldTable);
        QueryCriteriaLine line{};
        QueryPath linePath{};
        line.table = fieldTable;
        // The first line has nothing to join, so it gets 1 whatever was given. A negative count is
        // included because AppendLine is about to drop those old lines.
        line.conjunction = uint8_t(context->lastQueryWord <= 0 ? 1 : conjunction);
        line.field = field;
        // An unknown field gets type 0xFF, which ToFieldValue refuses, so it surfaces below as the
        // value type error.
        uint8_t type = definition && field >= 1 && field <= FieldCountOf(definition)
                           ? FieldDescriptorOf(definition, field)[kFieldType]
                           : 0xFF;
        // A field inside a subtable: the line stores the subtable field's number negated, the path
        // names the field within it, and the type for converting the value comes from that inner
        // field.
        if (levels == 1 && type == kFieldSubtableType) {
            Handle subtable = SubtableOfField(definition, field);
            linePath.length = levels;
            std::memcpy(linePath.fields, path, sizeof linePath.fields);
            line.field = int16_t(-field);
            type = subtable && path[0] >= 1 && path[0] <= FieldCountOf(subtable)
                       ? FieldDescriptorOf(subtable, path[0])[kFieldType]
                       : 0xFF;
        }
        int16_t op = OperatorParameter(call, int16_t(n + 1));
        uint8_t text[256] = {0};
        // The comparator may be an operator token or a string such as ">="; a negative code means
        // it was no operator, so the string is tried.
        if (op >= 0) line.comparator = ComparisonOfOperator(op);
        else {
            GetStringParameter(call, int16_t(n + 1), text);
            line.comparator = ComparisonOfText(text);
        }
        TypedValue* value = ValueParameter(call, int16_t(n + 2));
        TypedValue fieldValue;
        if (!value || !ToFieldValue(value, type, &fieldValue)) {
            RaiseCommandError(kValueTypeError, call);
            return;
        }
        LineValueFromFieldValue(type, &fieldValue, &line);
        if (!AppendLine(GetTableContext(table), line, linePath)) {
            // -108 is the Mac toolbox's code for not enough memory.
            RaiseCommandError(-108, call);
            return;
        }
        // A further parameter after the value means more lines will follow: this one is stored and
        // nothing runs yet. With the field at parameter 2, the value is 4 and a fifth parameter
        // holds the query back.
        if (call->parameterCount > n + 2) return;
    } else if (context->lastQueryWord < 0) {
        // A call without a field must not rerun lines already marked as finished, so they are
        // dropped and the query starts with none.
        FreeLines(context);
    }
    ProcessRecord* process = Process();
    context = GetTableContext(table);
    bool pushed = false;
    if (process && process->QueryDestination != 0 && context->loaded) pushed = PushCurrentRecord(table);
    if ((process = Process())) process->queryWithinSelection = withinSelection ? 1 : 0;
    Handle lines = context->lastQuery[0], paths = context->lastQuery[1];
    int16_t count = context->lastQueryWord;
    // The lines are detached from the context while the query runs, so nothing that reaches
    // FreeLines meanwhile can dispose handles in use. ExecuteQuery gets them by address and may
    // change them, so whatever it leaves is stored back.
    context->lastQuery[0] = context->lastQuery[1] = 0;
    context->lastQueryWord = 0;
    ExecuteQuery(table, 0, &lines, &paths, &count, 1, 0);
    // The context is looked up again after the query and may be gone.
    if ((context = GetTableContext(table))) {
        context->lastQuery[0] = lines;
        context->lastQuery[1] = paths;
        context->lastQueryWord = count;
    }
    // Either the pushed record comes back or, when the result went to the selection, its first
    // record becomes current; with any other destination nothing moves.
    if (pushed) PopCurrentRecord(table);
    else if ((process = Process()) && process->QueryDestination == 0) GoToFirst(table);
}


// --- Key lookup (653) ---

constexpr int16_t kUncomparableError = 18;
constexpr int16_t kNotIndexedError = 19;

// The indexed field of item 1 (its table 0: the method's), its table,
// definition and index; false when it names no field, and after error 19
// when the field has no usable index.
bool IndexedFieldParameter(CommandCall* call, int16_t* table, int16_t* field, Handle* definition, int16_t* index) {
    int16_t levels;
    if (!FieldReferenceParameter(call, 1, table, field, &levels, nullptr)) return false;
    if (*table == 0) *table = DefaultTableOf(call);
    *definition = GetTableDefinition(*table);
    if (!*definition || *field < 1 || *field > FieldCountOf(*definition)) return false;
    uint16_t flags = FieldFlagsOf(*definition, *field);
    *index = GetFieldIndexNumber(*definition, *field);
    // The flag alone is not enough: an index flagged for rebuilding, or one without a valid
    // number, counts as unusable too.
    if (!(flags & kFieldIndexed) || (flags & kFieldRebuildIndex) || *index < 1) {
        RaiseCommandError(kNotIndexedError, call);
        return false;
    }
    return true;
}

// Parameter 2 is both input and output: the value to look for, taken from a field or a variable,
// and for an alpha field that was found, the place where the key is written back.
void FindKey(CommandCall* call) {
    int16_t table, field, index;
    Handle definition;
    if (!IndexedFieldParameter(call, &table, &field, &definition, &index)) return;
    TypedValue given{};
    const uint8_t* token = FieldTokenParameter(call, 2);
    // A value read from a field token is ours and is disposed once converted; one fetched from a
    // variable is a copy of the process's scratch value and is not.
    if (token) GetFieldTokenValue(token, &given);
    else if (FetchVariableParameter(call, 2)) given = ProcessCommandScratch().fetched;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    TypedValue key;
    bool fits = ToFieldValue(&given, type, &key);
    if (token) DisposeValue(&given);
    if (!fits) {
        RaiseCommandError(kUncomparableError, call);
        return;
    }
    // Stays -1 when the index cannot be locked, so the caller still gets a result and the value is
    // not written back.
    int32_t record = -1;
    if (LockIndex(index)) {
        record = FindRecordByKey(&key, index, type == kFieldAlpha ? 1 : 0);
        UnlockIndex();
    }
    SetLongResult(call, record);
    if (record < 0 || type != kFieldAlpha) return;
    // The key as stored goes back to the caller.
    if (token) {
        // A string value's payload is a 16-bit width, then the length-prefixed text. For a
        // five-character key, 6 bytes are copied to offset 2: the length and the characters.
        TypedValue text{};
        text.type = kStringValue;
        int16_t width = 80;
        std::memcpy(text.payload, &width, 2);
        std::memcpy(text.payload + 2, key.payload, size_t(key.payload[0]) + 1);
        SetFieldTokenValue(token, &text);
    } else {
        SetStringVariableParameter(call, 2, key.payload);
    }
}

// --- Ordering by fields (49) ---

void OrderFields(CommandCall* call) {
    // The table of the first field named becomes the one to sort; it stays 0 until such a field is
    // met.
    int16_t target = 0;
    bool collecting = false;
    for (int16_t n = 1; n <= call->parameterCount; ++n) {
        int16_t table, field, levels;
        if (!FieldReferenceParameter(call, n, &table, &field, &levels, nullptr) || field == 0) {
            // A parameter that is neither a field nor an operator marks the call as collecting:
            // its levels are kept for a later call and nothing is sorted yet.
            if (OperatorParameter(call, n) < 0) collecting = true;
            continue;
        }
        if (table == 0) table = DefaultTableOf(call);
        if (!table) continue;
        if (!target) {
            target = table;
            TableContext* context = GetTableContext(target);
            if (!context) return;
            // A negative count means the previous call was collecting, so its levels are kept and
            // extended; otherwise the old order is dropped. With -2 stored, the next field becomes
            // level 3.
            if (context->orderEntryCount < 0) context->orderEntryCount = -context->orderEntryCount;
            else FreeTableOrderList(target);
        }
        TableContext* context = GetTableContext(target);
        int32_t before = context->orderEntryCount;
        if (before >= kMaximumOrderLevels) {
            RaiseCommandError(kTooManyLevelsError, call);
            return;
        }
        // Each level starts out ascending. Table 0 stands for the sorted table itself; only fields
        // of other tables carry their own number.
        AddOrderByEntry(target, 1, 1, field, table == target ? 0 : table, 0);
        context = GetTableContext(target);
        // An unchanged count is the only sign that the field was refused as a sort level.
        if (context->orderEntryCount == before) {
            RaiseCommandError(kUnsortableFieldError, call);
            return;
        }
        // An operator right after the field gives its direction and is consumed with it. Only "<"
        // changes anything, since the level was added ascending.
        if (int16_t op = OperatorParameter(call, int16_t(n + 1)); op >= 0) {
            if (op == kDescendingOperator)
                TbxDerefAs<OrderByEntry>(context->orderList)[context->orderEntryCount - 1].ascending = 0;
            ++n;
        }
    }
    if (!target) {
        target = DefaultTableOf(call);
        if (!target) {
            RaiseCommandError(kNoTableError, call);
            return;
        }
    }
    TableContext* context = GetTableContext(target);
    if (!context) return;
    if (collecting) {
        // The sign carries the pending state between calls: three levels become -3 until the next
        // call that names a field turns it back.
        context->orderEntryCount = -context->orderEntryCount;
        return;
    }
    SortSelection(target, 0, 0, 0);
    GoToFirst(target);
}

// --- Ordering by formulas (300, 296) ---

constexpr uint8_t kLessOperator = 4;
constexpr uint8_t kGreaterOperator = 5;

// One criterion's tokens: a field alone (with a direction), a direction
// alone, or a formula.
void AddOrderCriterion(int16_t table, const std::vector<CodeToken>& tokens) {
    TableContext* context = GetTableContext(table);
    if (tokens.empty() || !context) return;
    auto isDirection = [](const CodeToken& t) {
        return t.kind == kOperatorToken && (t.op.code == kLessOperator || t.op.code == kGreaterOperator);
    };
    // A direction standing alone as a criterion applies to the level added before it, which is how
    // a formula gets its direction. With no level yet it is ignored.
    if (tokens.size() == 1 && isDirection(tokens[0])) {
        if (context->orderEntryCount > 0 && context->orderList)
            TbxDerefAs<OrderByEntry>(context->orderList)[context->orderEntryCount - 1].ascending =
                tokens[0].op.code == kGreaterOperator;
        return;
    }
    const CodeToken& first = tokens[0];
    // A plain field, with or without a direction, is stored as a field level instead of a formula;
    // the direction token is taken off here and becomes the ascending flag.
    if (first.kind == kFieldToken && first.field.field > 0 && first.field.levels == 0 &&
        (tokens.size() == 1 || (tokens.size() == 2 && isDirection(tokens[1])))) {
        uint8_t ascending = tokens.size() == 1 || tokens[1].op.code == kGreaterOperator;
        int16_t fieldTable = first.field.table == table ? 0 : first.field.table;
        AddOrderByEntry(table, 1, ascending, first.field.field, fieldTable, 0);
        return;
    }
    // Everything else is rebuilt as a small piece of code of its own: an empty header, then the
    // criterion's tokens in order.
    Handle formula = TbxNewHandleClear(kCodeHeaderSize);
    if (!formula) return;
    for (const CodeToken& t : tokens) AppendToken(formula, &t);
    int32_t before = context->orderEntryCount;
    AddOrderByEntry(table, 0, 1, 0, 0, formula);
    context = GetTableContext(table);
    // The list keeps the formula it took; one it refused stays ours.
    if (!context || context->orderEntryCount == before) TbxDisposeHandle(formula);
}

void OrderFormulas(CommandCall* call, bool alert) {
    int16_t table = TableReferenceParameter(call, 1);
    if (!table) table = DefaultTableOf(call);
    if (!table || !GetTableContext(table)) {
        RaiseCommandError(kNoTableError, call);
        return;
    }
    // Formula ordering always starts a new list; unlike OrderFields it never continues levels from
    // an earlier call.
    FreeTableOrderList(table);
    // The criteria are the rest of the call's code, cut at ";" outside
    // brackets, up to the call's closing parenthesis or the end.
    if (call->parameters && call->parameterCount >= 4) {
        // The criteria are not evaluated beforehand: the parameter slots carry the code handle and
        // a position in it, cast to pointers, and the tokens are read from there.
        auto code = Handle(reinterpret_cast<intptr_t>(call->parameters[1]));
        auto position = int32_t(reinterpret_cast<intptr_t>(call->parameters[2]));
        int32_t depth = 0;
        std::vector<CodeToken> criterion;
        CodeToken token;
        while (code && position >= 0) {
            uint8_t kind = ReadToken(code, &token, &position);
            // A closing parenthesis at depth 0 can only be the call's own, as those of nested
            // calls are matched by the depth count.
            bool ends = kind == kEndToken || (kind == kCloseParenToken && depth == 0);
            // For "f(a;b);c" the first ";" is at depth 1 and stays in the criterion, while the
            // second is at depth 0 and cuts, giving f(a;b) and c.
            if (ends || (kind == kSeparatorToken && depth == 0)) {
                if (GetTableContext(table)->orderEntryCount >= kMaximumOrderLevels && !criterion.empty()) {
                    RaiseCommandError(kTooManyLevelsError, call);
                    return;
                }
                AddOrderCriterion(table, criterion);
                criterion.clear();
                // The last criterion has no ";" after it, so it is added before the loop ends.
                if (ends) break;
                continue;
            }
            if (kind == kOpenParenToken || kind == kOpenBraceToken || kind == kOpenCharIndexToken) ++depth;
            if (kind == kCloseParenToken || kind == kCloseBraceToken || kind == kCloseCharIndexToken) --depth;
            criterion.push_back(token);
        }
    }
    SortSelection(table, 0, alert ? 1 : 0, 0);
    GoToFirst(table);
}

// --- Ordering through an index (170) ---

void OrderIndex(CommandCall* call) {
    // Stores OK when the function is left, by whichever return. With OK at 0 from the start, every
    // early return reports failure without raising an error.
    OkVariableAtEnd storeOk;
    SetProcessOk(0);
    int16_t table, field, levels;
    if (!FieldReferenceParameter(call, 1, &table, &field, &levels, nullptr)) return;
    if (table == 0) table = DefaultTableOf(call);
    Handle definition = GetTableDefinition(table);
    if (!table || !definition || field < 1 || field > FieldCountOf(definition)) return;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    uint16_t flags = FieldFlagsOf(definition, field);
    // Only these types can be ordered through an index; text, subtable and other fields leave with
    // OK at 0.
    bool scalar = type == kFieldAlpha || type == kFieldReal || type == kFieldDate || type == kFieldBoolean ||
                  type == kFieldInteger || type == kFieldLong || type == kFieldTime;
    if (!scalar || !(flags & kFieldIndexed) || (flags & kFieldRebuildIndex)) return;
    SetProcessOk(1);
    TableContext* context = GetTableContext(table);
    // A selection of one record or none is already in order, so the index is not touched; OK is 1
    // all the same.
    if (context && context->count > 1)
        OrderSelectionByIndex(definition, field, table, OperatorParameter(call, 2) == kDescendingOperator ? 0 : 1);
    GoToFirst(table);
}

// --- Settings (395, 396, 661) ---

void SetDestination(CommandCall* call) {
    ProcessRecord* process = Process();
    if (!process) return;
    int32_t mode = GetLongParameter(call, 1);
    // A call with the mode alone resets the destination to the current selection, whatever that
    // mode is.
    if (call->parameterCount < 2) {
        process->QueryDestination = 0;
        return;
    }
    uint8_t name[256] = {0};
    // The raw parameter array is 0-based, so this is the same item the parameter functions call
    // number 2.
    const auto* item = static_cast<const uint8_t*>(call->parameters[1]);
    if (item && item[1] == 1 && item[0] == kVariableItem) {
        // The variable's reference is kept, not its value: with destination 3, QueryValueArray
        // later writes the count of finds through it.
        std::memcpy(process->queryDestinationVariable, item, sizeof process->queryDestinationVariable);
        // For the other modes the variable supplies the name of the destination. If it holds no
        // text, there is nowhere to deliver to and the mode falls back to 0.
        if (mode != 3) {
            if (FetchVariableParameter(call, 2)) {
                TypedValue* value = &ProcessCommandScratch().fetched;
                if (value->type == kStringValue || value->type == kTextValue) CopyValueToPString(value, name);
            }
            if (name[0] == 0) mode = 0;
        }
    } else {
        GetStringParameter(call, 2, name);
        // Mode 3 needs a variable to write to, so given anything else it becomes 0, as does an
        // empty name.
        if (mode == 3 || name[0] == 0) mode = 0;
    }
    process = Process();
    // Names are cut to 80 characters; the copy takes the length byte as well.
    if (name[0] > 80) name[0] = 80;
    std::memcpy(process->queryDestinationName, name, size_t(name[0]) + 1);
    process->QueryDestination = int16_t(mode);
}

// --- Index searches (64, 644) ---

constexpr uint8_t kRangeOperator = 13;

// Whether the value's type suits the field for an index search: the same
// type, text or string for alpha, real or long for the numeric fields.
bool SuitsField(const TypedValue* value, uint8_t type) {
    switch (type) {
    case kFieldAlpha: return value->type == kStringValue || value->type == kTextValue;
    case kFieldReal:
    case kFieldInteger:
    case kFieldLong: return value->type == kRealValue || value->type == kLongValue;
    case kFieldDate: return value->type == kDateValue;
    case kFieldBoolean: return value->type == kBooleanValue;
    case kFieldTime: return value->type == kTimeValue;
    default: return false;
    }
}

// The field's index, or raises 19 and answers -1.
int16_t IndexOrRaise(CommandCall* call, Handle definition, int16_t field) {
    int16_t index = GetFieldIndexNumber(definition, field);
    // Masking both flags and comparing with one tests in a single step that the field is indexed
    // and not waiting for a rebuild.
    bool usable = (FieldFlagsOf(definition, field) & (kFieldIndexed | kFieldRebuildIndex)) == kFieldIndexed;
    if (!usable || index < 1) {
        RaiseCommandError(kNotIndexedError, call);
        return -1;
    }
    return index;
}

void SearchWithoutParameters(CommandCall* call) {
    int16_t table = DefaultTableOf(call);
    if (!table) return;
    // The current record is let go before the window runs, because the search may replace the
    // selection it belongs to.
    UnloadCurrentRecord(table);
    RunIndexSearchWindow(table);
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // The window's own position decides which record becomes current, not position 0 as elsewhere.
    if (context->position >= 0 && context->position < context->count)
        GotoRecordInTable(GetSelectedRecordNumber(context->position, table), table, 0);
    else
        UnloadCurrentRecord(table);
}

// Parameters come in groups: field, operator, value, or for a range field, operator, low, high.
// Every group narrows one bitmap, so a record must satisfy all of them. Seven parameters can be
// one range and one single value.
void SearchIndex(CommandCall* call) {
    if (call->parameterCount == 0) {
        SearchWithoutParameters(call);
        return;
    }
    int16_t target = 0;
    Handle all = 0;
    bool failed = false;
    for (int16_t n = 1; n + 2 <= call->parameterCount;) {
        int16_t table, field, levels;
        if (!FieldReferenceParameter(call, n, &table, &field, &levels, nullptr)) break;
        if (table == 0) table = DefaultTableOf(call);
        bool range = OperatorParameter(call, int16_t(n + 1)) == kRangeOperator;
        TypedValue* low = ValueParameter(call, int16_t(n + 2));
        // A single value is searched as a range whose two ends are the same key.
        TypedValue* high = range ? ValueParameter(call, int16_t(n + 3)) : low;
        // Advanced before any check, so that each continue below moves on to the next group.
        n = int16_t(n + (range ? 4 : 3));
        if (!target) {
            target = table;
            // The first group fixes the table to search and starts from a bitmap of all its
            // records, which later groups can only reduce.
            all = TbxNewHandle(2);
            if (!all) {
                failed = true;
                break;
            }
            SizeRecordBitmap(all, target);
            FillRecordBitmap(all, target);
        }
        // Groups on fields of other tables take no part.
        if (table != target) continue;
        Handle definition = GetTableDefinition(table);
        if (!definition || field < 1 || field > FieldCountOf(definition)) continue;
        uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
        TypedValue lowKey, highKey;
        if (!low || !high || !SuitsField(low, type) || !SuitsField(high, type) || !ToFieldValue(low, type, &lowKey) ||
            !ToFieldValue(high, type, &highKey)) {
            RaiseCommandError(kUncomparableError, call);
            failed = true;
            break;
        }
        int16_t index = IndexOrRaise(call, definition, field);
        if (index < 1) {
            failed = true;
            break;
        }
        if (!LockIndex(index)) continue;
        SearchIndexRange(definition, field, table, &lowKey, &highKey, 0, 0, 0);
        UnlockIndex();
        ProcessRecord* context = IndexContext();
        // Keeps only the records this group found too; no bitmap of finds means none, so the whole
        // result becomes empty.
        if (context && context->foundRecords) IntersectRecordBitmaps(all, context->foundRecords, table);
        else ClearRecordBitmap(TbxDeref(all), table);
    }
    // The selection is replaced only when every group went through without an error; otherwise the
    // old selection and its current record stay as they were.
    if (target && !failed && LastError == 0) {
        UnloadCurrentRecord(target);
        BitmapToSelection(all, target);
        GoToFirst(target);
    }
    if (all) TbxDisposeHandle(all);
    // The bitmap of the last search is still held by the index context. It is disposed here and
    // the field zeroed, so that it is not used or disposed again.
    if (ProcessRecord* context = IndexContext(); context && context->foundRecords) {
        TbxDisposeHandle(context->foundRecords);
        context->foundRecords = 0;
    }
    FinishTableCommand(call);
}

// Whether an array of that type holds values of the field's type.
bool ArrayMatchesField(uint8_t arrayType, uint8_t fieldType) {
    switch (fieldType) {
    case kFieldReal: return arrayType == kRealArray;
    case kFieldInteger: return arrayType == kIntegerArray;
    case kFieldLong:
    case kFieldTime: return arrayType == kLongArray;
    case kFieldDate: return arrayType == kDateArray;
    case kFieldAlpha: return arrayType == kTextArray || arrayType == kStringArray;
    case kFieldBoolean: return arrayType == kBooleanArray;
    case kFieldEightByte: return arrayType == kEightByteArray;
    default: return false;
    }
}

void QueryValueArray(CommandCall* call) {
    int16_t table, field, index;
    Handle definition;
    if (!IndexedFieldParameter(call, &table, &field, &definition, &index)) return;
    // The array comes either as a value or as a variable that has to be located first; located
    // records which, since only the second must be released.
    TypedValue given{};
    const TypedValue* array = ValueParameter(call, 2);
    VariableRef reference;
    bool located = false;
    if (!array) {
        if (!VariableParameterRef(call, 2, &reference)) return;
        LocateVariable(&reference, &given);
        array = &given;
        located = true;
    }
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    TypedValue copy{};
    bool matches = ArrayMatchesField(array->type, type);
    // The query works on a private copy, so the variable can be released before it starts. The
    // copy is disposed right after the query.
    if (matches) DuplicateValue(array, &copy);
    if (located) ClearVariableRefValue(&reference, &given);
    if (!matches) {
        RaiseCommandError(kValueTypeError, call);
        return;
    }
    ProcessRecord* process = Process();
    // Read before the query, so that the finds are delivered to the destination in force when it
    // began.
    int16_t destination = process ? process->QueryDestination : 0;
    QueryWithValueArray(table, field, &copy);
    DisposeValue(&copy);
    // The finds of a set or named selection are left in the found-records
    // bitmap, and a count in the query state: they go where the destination
    // says.
    ProcessRecord* context = IndexContext();
    process = Process();
    if ((destination == 1 || destination == 2) && context && context->foundRecords && process) {
        int32_t bits = TableRecordCount(table);
        // One element more than needed, so that the vector is never empty, even for a table
        // without records.
        std::vector<int32_t> found(size_t(std::max(bits, 0)) + 1);
        int32_t n = ListSetBits(TbxDeref(context->foundRecords), found.data(), bits);
        // The list's kind is numbered the other way round from the destination: 1 is stored as
        // kind 2, and 2 as kind 1.
        StoreRecordList(table, process->queryDestinationName, destination == 1 ? 2 : 1, n, found.data());
        TbxDisposeHandle(context->foundRecords);
        context->foundRecords = 0;
    } else if (destination == 3 && process && process->queryDestinationVariable[0]) {
        // The count is handed over as a real, through the variable reference that SetDestination
        // kept.
        TypedValue count{};
        count.type = kRealValue;
        double x = process->queryState[0];
        std::memcpy(count.payload, &x, 8);
        SetVariableParameter(process->queryDestinationVariable, &count);
    }
    // OK is set and stored directly, after the finds are delivered. The error returns above never
    // get here and leave OK untouched.
    if ((process = Process())) process->ok = 1;
    SetOKVariable();
    FinishTableCommand(call);
}

} // namespace

// Its answer is the call's long result, so it changes no selection and does not end through
// FinishTableCommand.
void FindKeyInIndex(CommandCall* call) { FindKey(call); }
// The query execution reports through OK: the commands that run it store
// it as they end.
void QueryByCriteria(CommandCall* call) {
    // Being a local object it acts last, once FinishTableCommand has returned.
    OkVariableAtEnd storeOk;
    RunCriteria(call, false);
    FinishTableCommand(call);
}
void QuerySelectionByCriteria(CommandCall* call) {
    OkVariableAtEnd storeOk;
    RunCriteria(call, true);
    FinishTableCommand(call);
}
void QueryByFormula(CommandCall* call) {
    OkVariableAtEnd storeOk;
    RunFormulaCommand(call, kQueryTable);
    FinishTableCommand(call);
}
void QuerySelectionByFormula(CommandCall* call) {
    OkVariableAtEnd storeOk;
    RunFormulaCommand(call, kQuerySelection);
    FinishTableCommand(call);
}
// Unlike the two formula queries, this one does not store OK at its end.
void ApplyFormulaToSelection(CommandCall* call) {
    RunFormulaCommand(call, kApply);
    FinishTableCommand(call);
}
void OrderByFields(CommandCall* call) {
    OrderFields(call);
    FinishTableCommand(call);
}
void OrderByIndex(CommandCall* call) {
    OrderIndex(call);
    FinishTableCommand(call);
}
void OrderByFormulas(CommandCall* call) {
    OrderFormulas(call, false);
    FinishTableCommand(call);
}
void OrderByFormulasAlert(CommandCall* call) {
    OrderFormulas(call, true);
    FinishTableCommand(call);
}
void OpenQueryEditor(CommandCall* call) {
    // Declared before the table check, so OK is stored even when no table is found.
    OkVariableAtEnd storeOk;
    int16_t table = TableReferenceParameter(call, 1);
    if (!table) table = DefaultTableOf(call);
    if (!table) {
        RaiseCommandError(kNoTableError, call);
        return;
    }
    RunEditorQuery(table, 1);
    FinishTableCommand(call);
}
void SetQueryLimit(CommandCall* call) {
    // The limit belongs to the process, not to a table, so it stays in place for its later queries
    // until set again.
    if (ProcessRecord* process = Process()) process->queryLimit = GetLongParameter(call, 1);
}
void SetQueryDestination(CommandCall* call) { SetDestination(call); }
void SetQueryOption(CommandCall* call) {
    // Without a parameter the option's value is 0, yet the flag is still set, which tells an
    // option set to 0 from one never set.
    int32_t value = 0;
    GetOptionalLongParameter(call, 1, &value);
    if (ProcessRecord* process = Process()) {
        process->queryOptionFlag = 1;
        process->queryOptionValue = value;
    }
}

void SearchByIndex(CommandCall* call) {
    OkVariableAtEnd storeOk;
    // SearchIndex calls FinishTableCommand itself when it has parameters, so it is not repeated
    // here.
    SearchIndex(call);
}
void QueryByValueArray(CommandCall* call) { QueryValueArray(call); }
