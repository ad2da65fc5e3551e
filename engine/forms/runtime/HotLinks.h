// Hot links: named data that one party publishes and others subscribe to.
//
// A plug-in (or the chart component) publishes a hot link under a name and
// its own key; its data come from a picture or BLOB field of a table's
// current record, from a file, or from the owner plug-in itself. A hot link
// may depend on other hot links and on fields of tables: when one of those
// changes, the link gets a new version, its cached data go, and every
// subscriber that holds it is queued for an update event.
//
// The list is engine-wide: one handle of HotLinkRecord (134 bytes each,
// numbered 1 to count by position) with its count, a change counter raised
// by every change, and two flags telling the form refresh and the external
// windows that links were notified. The records are kept exactly as the
// structure's ".lks" companion file holds them (handles are 32-bit tokens),
// so the writer copies them out unchanged.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>

struct EngineCallbackBlock;
struct FormEventContext;

#pragma pack(push, 1)
struct HotLinkRecord {
    uint8_t name[32];        // length-prefixed, at most 30 characters
    int32_t key;             // the publisher's key
    Handle cachedData;       // the data read last, 0 none
    int32_t reserved40;
    int16_t ownerPlugin;     // the plug-in that published it
    Handle relatedLinks;     // 16-bit link numbers, element 0 unused
    int16_t relatedCount;
    Handle fieldBitmap;      // one 64-byte row per table, row t - 1 for table t
    int16_t bitmapTables;    // rows in the bitmap
    uint8_t specialA;        // the field list named pseudo-table -2 or -3
    uint8_t specialB;
    Handle subscriberKeys;   // 32-bit keys, element 0 unused
    int16_t subscriberKeyCount;
    int32_t cachedVersion;
    int32_t currentVersion;  // 1 when created, raised by every change
    int16_t word74;
    uint8_t bound;           // the data come from a field of a record
    uint8_t unused77;
    int16_t table;
    int16_t field;
    int32_t record;          // -3 while bound to the table's current record
    Handle recordStamp;      // the current record buffer when bound
    uint8_t fileName[32];    // file source, at most 31 characters
    int16_t folder;          // folder reference of the file, -1 none
    uint8_t previousSaved;   // the four fields below hold a replaced binding
    uint8_t previousBound;
    int32_t previousRecord;
    int16_t previousTable;
    int16_t previousField;
};

// One subscribing party (a plug-in area's or window's key) with the links
// it holds and the union of their dependencies.
struct HotLinkSubscriber {
    int32_t key;
    int16_t plugin;          // the plug-in that subscribed
    Handle links;            // 16-bit link numbers, element 0 unused
    int16_t linkCount;
    Handle fieldBitmap;      // 64-byte rows, as in a hot link
    int16_t bitmapTables;
    uint8_t specialA;
    uint8_t specialB;
};
#pragma pack(pop)

static_assert(sizeof(HotLinkRecord) == 134);
static_assert(offsetof(HotLinkRecord, key) == 32 && offsetof(HotLinkRecord, cachedData) == 36);
static_assert(offsetof(HotLinkRecord, ownerPlugin) == 44 && offsetof(HotLinkRecord, relatedLinks) == 46);
static_assert(offsetof(HotLinkRecord, relatedCount) == 50 && offsetof(HotLinkRecord, fieldBitmap) == 52);
static_assert(offsetof(HotLinkRecord, bitmapTables) == 56 && offsetof(HotLinkRecord, specialA) == 58);
static_assert(offsetof(HotLinkRecord, subscriberKeys) == 60 && offsetof(HotLinkRecord, subscriberKeyCount) == 64);
static_assert(offsetof(HotLinkRecord, cachedVersion) == 66 && offsetof(HotLinkRecord, currentVersion) == 70);
static_assert(offsetof(HotLinkRecord, bound) == 76 && offsetof(HotLinkRecord, table) == 78);
static_assert(offsetof(HotLinkRecord, field) == 80 && offsetof(HotLinkRecord, record) == 82);
static_assert(offsetof(HotLinkRecord, recordStamp) == 86 && offsetof(HotLinkRecord, fileName) == 90);
static_assert(offsetof(HotLinkRecord, folder) == 122 && offsetof(HotLinkRecord, previousSaved) == 124);
static_assert(offsetof(HotLinkRecord, previousBound) == 125 && offsetof(HotLinkRecord, previousRecord) == 126);
static_assert(offsetof(HotLinkRecord, previousTable) == 130 && offsetof(HotLinkRecord, previousField) == 132);
static_assert(sizeof(HotLinkSubscriber) == 20);

constexpr int32_t kHotLinkRecordBytes = int32_t(sizeof(HotLinkRecord));
// The bytes of a record the companion file keeps before its two lists.
constexpr int32_t kHotLinkStoredBytes = 124;
// One row of a field bitmap: 512 fields of a table.
constexpr int32_t kHotLinkBitmapRow = 64;
// A related link named to a publish: a 32-bit key and a 32-byte name.
constexpr int32_t kHotLinkNameRecordBytes = 36;
// The companion file's type.
constexpr FourCharCode kHotLinkFileType = MakeFourCharCode("QZHL");

// The results of the hot-link requests.
enum : int16_t {
    kHotLinkMissing = 12000,   // no such link, or its data cannot be had
    kHotLinkNoMemory = 12001,
    kHotLinkExists = 12003,    // a test-only publish found it
    kHotLinkCycle = 12004,     // the second link leads back to the first
};

// The engine-wide list (see above).
struct HotLinkList {
    Handle records = 0;
    int32_t count = 0;
    uint32_t changeCounter = 0;
    uint8_t notifiedForForms = 0;
    uint8_t notifiedForWindows = 0;
};
extern HotLinkList gHotLinks;

// Link n (1-based) in the list; null outside it. Valid until the list moves.
HotLinkRecord* HotLinkAt(int32_t n);
// Frees every link with what it owns (the database closes; tests).
void DisposeHotLinks();

// The hot-link selectors of the engine callback entry (52 to 55, 58, 59,
// 62, 63 and 78): the block's result is 0 or one of the codes above.
void HandleHotLinkSelector(int16_t selector, EngineCallbackBlock* block);
// Deletes link n: it leaves every related and subscriber list, the numbers
// above it move down by one, and what it owns is freed.
void DeleteHotLink(int32_t n);
// The "SuscribHotLink" dialog: the user picks one of the links whose key is
// among the allowed ones (every link for a null array or a count of 0); the
// link's number, 0 when none was chosen.
int32_t ChooseHotLinkInDialog(const int32_t* allowedKeys, int32_t allowedCount);
// Tells the subscribers whose fields the running process modified at its
// current entry level, and the links that depend on those fields; nothing
// for a web process or without subscribers.
void NotifyHotLinksOfModifiedFields();
// After an event of a form in a window: when the links changed since the
// form last looked, every area of its page whose key waits for an update
// gets it (an update event whose message is the process's current table and
// whose modifiers are the entry level), and its key leaves the waiting list.
void DeliverHotLinkUpdates(FormEventContext* context);
