// B-tree indexes as the rest of the engine uses them.
//
// Every indexed field has one B-tree in the data file, described by an entry
// of the index descriptor table (index numbers are 1-based positions in it).
// A key is a pair (value, record number); equal values are ordered by record
// number, so no two keys are equal and a value may occur any number of times.
//
// A process claims an index (LockIndex) before any operation on it and gives
// it back (UnlockIndex) after; one process at a time works on an index.
// Results of range searches go to the running process's record bitmaps.
#pragma once

#include "engine/db/DataFile.h"
#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// --- The descriptor table ---
// One stored entry of 44 bytes, in host order in memory. The claim state
// and the two handles mean something only in memory.
#pragma pack(push, 2)
struct IndexDescriptor {
    int32_t pageCount;  // page numbers ever handed out (0 .. count - 1)
    int32_t root;       // -1: the index is empty
    int32_t firstFree;  // head of the free-page chain, -1 none
    uint8_t keyType;    // the indexed field's type; 5 marks a free slot
    uint8_t claim;      // 0 free, 1 rebuild requested, 16 claimed
    DataAddress pageListAddress;
    Handle pageList;     // loaded page list (memory only)
    Handle addressPages; // loaded page-address pages (memory only)
    uint8_t flags;       // kIndexDescriptor... bits
    uint8_t halfMaxKeys; // M / 2
    // The identity: field, table, subtable depth and path.
    int16_t field;
    int16_t table;
    int16_t depth;
    int16_t path[5];
};
#pragma pack(pop)
static_assert(sizeof(IndexDescriptor) == 44);

constexpr uint8_t kIndexDescriptorWrite = 0x01;   // the flush writes the descriptor
constexpr uint8_t kIndexDescriptorChanged = 0x02; // page count, root or free page changed
// A type-25 index whose keys are ordered by value (built by this engine);
// one without it is rebuilt when the data file opens.
constexpr uint8_t kIndexOrderedByValue = 0x04;
constexpr uint8_t kFreeIndexSlot = 5;
constexpr int32_t kIndexClaimed = 16;
constexpr int32_t kLastFreeIndexPage = -17000000;
constexpr int32_t kMaxIndexPages = 262144;

// The number of descriptors (the table directory's index count).
int16_t IndexDescriptorCount();
// The descriptor of index n (1-based); null outside 1..count. Valid until
// the descriptor table is resized.
IndexDescriptor* GetIndexDescriptor(int16_t index);

// --- Keys ---
// The unpacked form of a key handed between operations.
struct IndexKey {
    int32_t record;
    int32_t child; // -1 none
    union {
        uint8_t alpha[81]; // length-prefixed, at most 80 characters
        double real;
        int16_t date[3]; // day, month, year
        int16_t shortValue;
        int32_t longValue;
        int64_t eightByte;
    };
};

// The size of one key entry of a type (record, child and value); for alpha
// the field's declared length gives the largest entry; 0 for a type that
// has no fixed size (an alpha of length 0 or less, any unknown type).
int16_t IndexKeySize(uint8_t keyType, int16_t alphaLength);
// The most keys a page of the type holds (M): even, 128 to 256.
int16_t MaxKeysPerPage(uint8_t keyType, int16_t alphaLength);
// True for the field types an index can exist on.
bool IsIndexableType(uint8_t fieldType);

// The field's index number, -1 when it has none usable: a type that cannot
// be indexed, a field not marked indexed, or an index still pending.
int16_t GetFieldIndexNumber(Handle tableDefinition, int16_t field);

// Comparison of a search value (a typed value: alpha as a length-prefixed
// string of at most 80 characters, real a double, date three 16-bit values,
// boolean and integer 16-bit, long and time 32-bit, type 25 one 64-bit
// integer) with a key: 0 equal, 1 the search value greater, 2 smaller. With
// a record number other than -1 equal values are ordered by record number.
// Exact mode (insertion and deletion): alpha without the '@' wildcard, reals
// equal only when identical; otherwise the wildcard and the tolerance apply.
int16_t CompareValueWithIndexKey(const TypedValue* value, const IndexKey* key, int32_t record, uint8_t exact);
// A key's value as a typed value of the key type.
void IndexKeyToValue(uint8_t keyType, const IndexKey* key, TypedValue* value);
// The same for element n of a sorted array value.
int16_t CompareArrayValueWithKey(const TypedValue* array, int32_t element, const IndexKey* key);

// --- Claiming ---
// Claims the index for the running process (waiting, yielding, while
// another holds it); false for a number outside 1..count.
bool LockIndex(int16_t index);
// Gives the claimed index back; a rebuild request turns into a discard job.
void UnlockIndex();

// --- Tree operations on the claimed index ---
void InsertIndexKey(const TypedValue* value, int32_t record);
void RemoveIndexKey(const TypedValue* value, int32_t record);
// A record whose key matches the value (non-exact), or -1. With copyBack and
// an alpha value, the matching key's text replaces the value.
int32_t FindRecordByKey(TypedValue* value, int16_t index, uint8_t copyBack);
// A record other than exclude whose key equals the value exactly (no
// wildcard, no tolerance), or -1.
int32_t FindExactRecordByKey(const TypedValue* value, int32_t exclude);
// Marks in the process's found-records bitmap every record whose key lies
// between the bounds, both compared without exactness (upper null: no upper
// limit). A lower bound that is an array (and no upper bound) marks the keys
// equal to one of the sorted array's elements; an alpha lower bound of at
// least two characters beginning with the wildcard marks the keys it
// matches. A negative table number adds to the current result instead of
// clearing it first. First-only: only the first record found is marked and
// its key's value is copied into the lower bound.
void SearchIndexRange(Handle tableDefinition, int16_t field, int16_t table, TypedValue* lower,
                      const TypedValue* upper, uint8_t exclusiveLower, uint8_t exclusiveUpper, uint8_t firstOnly);
// Searches between the engine's current search bounds for the field's type.
void SearchIndexWholeRange(Handle tableDefinition, int16_t field, int16_t table);

// --- The current search values ---
// The search commands set the lower and upper values of the key type they
// search before calling SearchIndexWholeRange.
struct SearchBoundPair {
    uint8_t alphaLower[81];
    uint8_t alphaUpper[81];
    double realLower;
    double realUpper;
    int16_t dateLower[3];
    int16_t dateUpper[3];
    int16_t integerLower;
    int16_t integerUpper;
    int32_t longLower;
    int32_t longUpper;
    int64_t eightByteLower;
    int64_t eightByteUpper;
};
extern SearchBoundPair SearchBounds;
// Sets the lower and upper values of the value's type to the value.
void SetSearchBoundsFromValue(const TypedValue* value);
// Puts the current lower and upper values for a key type into two typed
// values; false for a type without bounds.
bool GetSearchBounds(uint8_t keyType, TypedValue* lower, TypedValue* upper);

// --- Engine-wide index state ---
// Set when an index operation stopped on a page error.
extern uint8_t IndexErrorFlag;
// The setting that lets idle pages be compacted in memory (on by default).
extern uint8_t CompactIdlePagesSetting;
