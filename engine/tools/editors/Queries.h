// Query criteria: the lines of a query on one table, their subtable paths,
// their value forms and text conversions, and the 'RECH' query file.
//
// Lines live in two parallel handles with one int16 count: n
// `QueryCriteriaLine` records (96 bytes) and n `QueryPath` records (12
// bytes). Line i and path i belong together; whatever inserts, deletes,
// moves or swaps a line does the same to its path. The layouts are fixed:
// they travel in table contexts and in query files.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// Comparator codes (byte 4 of a line); 0 on a new line.
enum : uint8_t {
    kCompareNone = 0,
    kCompareEqual = 1,
    kCompareNotEqual = 2,
    kCompareGreater = 3,
    kCompareGreaterOrEqual = 4,
    kCompareLess = 5,
    kCompareLessOrEqual = 6,
    kCompareContains = 7,
    kCompareNotContains = 8,
};

// Conjunction codes (byte 92): how a line joins the lines before it. Lines
// combine strictly from first to last; a code above 3 makes a line
// ineffective.
enum : uint8_t {
    kConjunctionNone = 0,
    kConjunctionAnd = 1,
    kConjunctionOr = 2,
    kConjunctionExcept = 3,
};

// The value type that means "no value".
constexpr uint8_t kQueryNoValue = 5;
// Longest alpha or text value of a line.
constexpr int kQueryValueTextMax = 80;

// One criteria line, in the machine's byte order in memory.
//  field: > 0 a field of the line's table; -f field f of the line's table,
//         a subtable field, whose path leads on to the queried field; 0 none.
//  table: 0 the query table itself.
//  relatedMark: the sequential pass's own mark, 0 otherwise.
//  valueType: the field type the value is stored under (5: no value).
//  value: alpha/text a length-prefixed string of at most 80 characters;
//         real a double; date three int16 (day, month, year); boolean and
//         integer an int16; long integer and time an int32; the eight-byte
//         value its eight bytes.
struct QueryCriteriaLine {
    int16_t field;
    int16_t table;
    uint8_t comparator;
    uint8_t relatedMark;
    uint8_t valueType;
    uint8_t unused7;
    uint8_t value[84];
    uint8_t conjunction;
    uint8_t unused93[3];
};
// The value's forms, read and written through byte copies (the value
// starts at offset 8, so a double there is aligned in a 96-byte block).
double LineReal(const QueryCriteriaLine* line);
void SetLineReal(QueryCriteriaLine* line, double value);
int16_t LineWord(const QueryCriteriaLine* line, int index = 0);
void SetLineWord(QueryCriteriaLine* line, int16_t value, int index = 0);
int32_t LineLong(const QueryCriteriaLine* line);
void SetLineLong(QueryCriteriaLine* line, int32_t value);
int64_t LineEightBytes(const QueryCriteriaLine* line);
void SetLineEightBytes(QueryCriteriaLine* line, int64_t value);

static_assert(sizeof(QueryCriteriaLine) == 96, "a criteria line is 96 bytes in memory and in files");

// The subtable path of a line: its length (0 to 5) and the field numbers.
// Each of the first length - 1 numbers is a subtable field of the current
// subtable; the last is the queried field.
struct QueryPath {
    int16_t length;
    int16_t fields[5];
};
static_assert(sizeof(QueryPath) == 12, "a query path is 12 bytes in memory and in files");

constexpr int32_t kQueryPathSize = 12;
constexpr int32_t kQueryMaxPathLength = 5;

// Converts a text into a value of the type and stores the type byte and
// the value in the line. Alpha and text keep the text cut to 80
// characters; a boolean is 1 for the word for true, else the text's number
// (so "0" and "1" work); integers keep 16 or 32 bits of the number; the
// eight-byte value reads a signed decimal. A type above 25 stores only the
// type byte.
void TextToLineValue(const uint8_t* text, uint8_t valueType, QueryCriteriaLine* destination);

// The display text (a length-prefixed string, 81 bytes) of a value made
// under the given type: alpha and text as stored, real, date (form 4,
// empty when not a valid date), the boolean words, integers in decimal,
// time (form 1), the eight-byte value in decimal; other types the empty
// text.
void LineValueTextByType(const QueryCriteriaLine* line, uint8_t valueType, uint8_t* text);

// Converts a line's value to the field's current type in place through its
// text: numbers and booleans (and alpha or text from alpha or text) keep
// what the text says; everything else becomes the value of the empty text.
void ConvertLineValueToType(QueryCriteriaLine* line, uint8_t fieldType);

// --- The 'RECH' query document ---
//
// int16 count n, then n lines in file form (96 bytes each), then n paths
// (12 bytes each); every number big-endian. In a line the field and table
// numbers are always swapped; the value only when the line's table (the
// query table for 0) and field are valid for the current structure: a real
// is then a 10-byte extended real, a date three int16, a boolean or integer
// an int16, a long or time an int32. Alpha, text and eight-byte values, and
// the values of lines naming no valid field, stay byte for byte.

constexpr FourCharCode kQueryFileType = MakeFourCharCode("RECH");
constexpr int32_t kQueryLineFileSize = 96;

// The document of count lines (the handles are not changed); a new handle,
// or null when memory runs out.
Handle QueryDocumentBytes(Handle lines, Handle paths, int16_t count, int16_t queryTable);

// Reads a document of size bytes into the two handles (resized) and the
// count. A document whose count is negative, whose size is not
// 2 + 108 × count, whose paths are longer than 5 or whose alpha or text
// values are longer than 80 characters is refused (false) and nothing is
// changed.
bool ReadQueryDocumentBytes(const uint8_t* data, int32_t size, int16_t queryTable, Handle lines, Handle paths,
                            int16_t* count);

struct FSSpec;
// Reads a query file into the lines. A file that cannot be opened or read,
// or that is refused, shows message 37 with its name and changes nothing;
// true when the lines were read.
bool ReadQueryFile(const FSSpec* file, int16_t queryTable, Handle lines, Handle paths, int16_t* count);
// Writes the lines as a query file, replacing one that exists; a file that
// cannot be created or written shows message 38 with its name. True when
// written.
bool WriteQueryFile(const FSSpec* file, Handle lines, Handle paths, int16_t count, int16_t queryTable);

// --- Testing one line on a field value ---

struct TypedValue;
// What a line says of a field's value (of the field's type: alpha a
// length-prefixed string, text a length and handle, the others as typed
// values hold them).
enum class LineVerdict : int8_t { kFalse = 0, kTrue = 1, kUndecided = -1 };
// Alpha and text compare with the wildcard (7 and 8: the value anywhere in
// the field); reals within the engine's real tolerance; dates as dates;
// booleans and integers in 16 bits, longs and times in 32, eight-byte
// values as signed 64-bit numbers. Pictures, BLOBs and subtable fields
// never match. Undecided: a type the raw-record test cannot read (with
// rawRecord set: text and eight-byte values too) or a comparator the type
// does not know.
LineVerdict TestLineOnValue(uint8_t fieldType, const TypedValue* value, const QueryCriteriaLine* line,
                            bool rawRecord);

// --- Planning the index phase ---

// Whether an alpha value can be searched through an index, by where the
// wildcard stands in it: nowhere, always; only last (after at least one
// character), unless the comparator is contains or does not contain; alone,
// or first and last, only for equality; anywhere else never.
bool AlphaValueIndexable(const uint8_t* value, uint8_t comparator, uint8_t wildcard);

// When there are at least two lines and every conjunction is none or and,
// moves the indexable lines (with their paths and flags) before the others,
// keeping each group's order, and renumbers the conjunctions: none for the
// first line, and for the others. True when the lines were reordered.
bool LeadWithIndexableLines(QueryCriteriaLine* lines, QueryPath* paths, uint8_t* indexable, int16_t count);

// The number of leading lines the index phase resolves. A line that is not
// indexable ends it (nothing at all when it or a later line is joined by
// or); an or-group is resolved only when every line in it is indexable.
int16_t IndexedPrefixLength(const QueryCriteriaLine* lines, const uint8_t* indexable, int16_t count);

// Brings the partner of each one-sided range line of the prefix right
// after it: the first later and-joined line on the same field bounding the
// other end (the scan stops at a line joined otherwise). The
// displaced line takes the partner's place. partnered[i] is set on a line
// whose next line completes its range.
void PairRangeLines(QueryCriteriaLine* lines, QueryPath* paths, uint8_t* indexable, int16_t prefix,
                    uint8_t* partnered);

// Whether deleted record slots must be cleared from the index phase's
// result: unless some prefix line other than not-equal or does-not-contain
// is not joined by or, no not-equal or does-not-contain prefix line is
// joined by or, and the query is not one except line.
bool PrefixMayHoldDeletedSlots(const QueryCriteriaLine* lines, int16_t prefix);

// The key range an index searches for a line (and the partner that closes
// its range, or null) on a field of the type. Equality searches the value;
// a one-sided comparator runs from the value (exclusive for greater and
// less) to the type's true limit, and an open upper end is no upper bound
// (hasUpper clear); contains and does-not-contain on alpha search the value
// between wildcards. False for a comparator the type's index cannot answer.
struct TypedValue;
struct LineKeyRange {
    TypedValue* lower;
    TypedValue* upper;
    uint8_t exclusiveLower;
    uint8_t exclusiveUpper;
    uint8_t hasUpper;
};
bool BuildLineKeyRange(uint8_t fieldType, const QueryCriteriaLine* line, const QueryCriteriaLine* partner,
                       uint8_t wildcard, LineKeyRange* range);

// The line's value as a typed value of the field's type (alpha cut to 80
// characters, a boolean 0 or 1).
void ValueOfLine(uint8_t fieldType, const QueryCriteriaLine* line, TypedValue* out);

// --- A line's field ---

// The definition and field number a line designates, through its path for
// a field inside a subtable; table 0 is the query table, whose definition
// is given. Field 0 when the line names no field or leads nowhere.
void ResolveLineField(Handle queryTableDefinition, const QueryCriteriaLine* line, const QueryPath* path,
                      Handle* definition, int16_t* field);
// The field reference a line names: its field (made positive), table and
// path (levels) as the line and its path give them.
struct CodeToken;
void LineFieldToken(const QueryCriteriaLine* line, const QueryPath* path, CodeToken* token);
// The type of the line's field; 5 when it does not resolve.
uint8_t LineFieldType(Handle queryTableDefinition, const QueryCriteriaLine* line, const QueryPath* path);

// The display text (81 bytes) of a line's value. With a query table
// definition the line's field is resolved first and a value stored under
// another type is converted to the field's type in place; without one the
// value's own type is used.
void LineValueToText(Handle queryTableDefinition, QueryCriteriaLine* line, const QueryPath* path, uint8_t* text);

// Whether an index can answer the line: its field (through its path) is of
// an indexable type, indexed and not waiting for a rebuild, on the query
// table, and an alpha value's wildcards allow it (unless wildcards are
// plain characters in the structure's text comparisons).
bool LineIndexable(Handle queryTableDefinition, int16_t queryTable, const QueryCriteriaLine* line,
                   const QueryPath* path, uint8_t wildcard, bool wildcardsPlain);

// A line from the text typed into a query form's entry for a field of the
// type: a leading "#", "<=", "<", "=", ">=" or ">" gives the comparator
// (equality without one) and the rest, at most 80 characters, the value;
// a boolean reads only the word for true. Table 0, the given conjunction.
void LineFromQueryFormText(const uint8_t* text, int16_t field, uint8_t fieldType, uint8_t conjunction,
                           QueryCriteriaLine* line);

// --- Running a query ---

// One call of ExecuteQuery: the lines it evaluates and where they go back.
struct QueryState {
    Handle lines;
    Handle paths;
    // The query table's definition: the table of table-0 lines, and the
    // context the lines' fields resolve in.
    Handle tableDefinition;
    Handle contextDefinition;
    int16_t count;
    // The lines are to be evaluated.
    uint8_t run;
    // The lines were made here rather than received.
    uint8_t fresh;
    int16_t table;
    uint8_t byForm;
    // The caller's slots the lines, paths and count go back to.
    Handle* linesSlot;
    Handle* pathsSlot;
    int16_t* countSlot;
    // The caller does not want the lines back.
    uint8_t freeAfter;
    // The query editor's state: the value entry's mode (text, choice list or
    // boolean), a validation pending, the selected line and the dialog.
    uint8_t entryMode;
    uint8_t validationPending;
    int32_t selectedLine;
    void* dialog;
    // The query form: the form runtime's form in use and the caller's form
    // argument.
    void* formInUse;
    int32_t formArgument;
    // Set when the run was cancelled or stopped: OK is then 0.
    uint8_t stopped;
};

// The working record of one evaluation.
struct QueryScan {
    // Candidate records (bit n: record n), and the starting candidates of a
    // query in selection.
    Handle candidates;
    Handle startCandidates;
    // The same over the running transaction's new records (bit i: record
    // 18000000 + i); null outside a transaction.
    Handle transactionCandidates;
    Handle startTransactionCandidates;
    // Every line was resolved through indexes.
    uint8_t allIndexed;
    int16_t orPosition;
    // The number of leading lines the index phase resolved.
    int16_t prefix;
    QueryState* state;
};

// Runs a query on the table. countSlot holds a positive count of lines in
// the slots, 0 to start the query editor (or, byForm, the table's input
// form as a query form) on a fresh query, or -n to reopen the editor on n
// lines handed back earlier. The found records go where the running
// process's query destination says. With freeAfter the lines are freed and
// the slots get null handles and 0; otherwise they get the lines and minus
// their count. Answers the OK value (also stored in "OK"): 1 when the query
// ran to its end, 0 when it was cancelled or stopped.
int16_t ExecuteQuery(int16_t table, uint8_t byForm, Handle* linesSlot, Handle* pathsSlot, int16_t* countSlot,
                     uint8_t freeAfter, int32_t formArgument);
// Evaluates the state's lines and stores the result.
void RunQuery(QueryState* state);
// The index phase: resolves the leading indexable lines into the candidates
// (none with noIndex); sets the scan's prefix and all-indexed flag.
void SearchLinesByIndex(QueryScan* scan, bool noIndex);
// The sequential phase: tests the lines after the prefix on every
// candidate. A pre-pass leaves its result in the candidates; otherwise the
// result goes to the destination. With the lock check the found records
// stay locked for the process, and matching records another process holds
// go to the set "LockedSet".
void ScanRecordsForLines(QueryScan* scan, bool prePass, bool lockCheck);

// Hands a query's result to the running process's destination: 0 the
// table's selection, 1 the named set, 2 the named selection of the
// destination's name, 3 the count (the query count cell and the
// destination variable).
void StoreQueryResult(int16_t table, Handle bitmap, Handle transactionBitmap);

// A line's value from a field value of the type (alpha and text cut to 80
// characters); the value type byte becomes the type.
void LineValueFromFieldValue(uint8_t fieldType, const TypedValue* value, QueryCriteriaLine* line);

// --- Formula queries ---

struct ExecutionFrame;
struct TableContext;

// The evaluation of a query formula on one record.
struct FormulaQueryState {
    // The result of the last evaluation.
    TypedValue* result;
    // True for the record: the formula held for it or one of its subrecords.
    uint8_t accumulated;
    Handle tokens;
    int16_t table;
    // The caller's frame, whose locals the formula sees (null: none).
    ExecutionFrame* frame;
};

// Selects the table's records for which the formula is true: the set bits
// of the candidate bitmaps when given (bit i of the transaction bitmap for
// record 18000000 + i), otherwise every record. The result goes to the
// destination (StoreQueryResult); OK 1, or 0 when stopped (nothing is then
// stored). A limit of N stops the walk at the N-th match.
void QueryByFormula(Handle tokens, Handle candidates, Handle transactionCandidates, int16_t table,
                    ExecutionFrame* frame);
// Evaluates the formula on the current record of the definition and, until
// it holds, on each subrecord of its subtable fields at every depth.
void EvaluateQueryFormula(Handle definition, Handle buffer, FormulaQueryState* state);
// Runs the statement on every record of the selection and saves the
// records it changed; records another process holds are not saved and end
// in the set "LockedSet". currentDone: the current record, when it is the
// selection's first at position 0, counts as done. OK 1 unless stopped.
void ApplyFormulaToSelection(Handle tokens, int16_t table, uint8_t currentDone, ExecutionFrame* frame);
