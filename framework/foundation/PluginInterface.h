// The plug-in interface: the engine callback entry, its request block, the
// engine's typed value record and the few fixed records that travel with
// requests.
//
// Every request to the engine is one call of the engine callback entry with a
// 16-bit selector and the address of an EngineCallbackBlock filled by the
// caller. The engine answers a negative selector exactly as its absolute value;
// the framework's host bridge sends most selectors negated (see HostBridge.h),
// plug-ins send them positive. Before it dispatches, the engine sets `result`
// to 0 and `realFormat` to 1; a selector without a handler answers `result`
// -1. Everything is in the machine's own byte order.
//
// The block keeps the field order of the classic 32-bit block. Its offsets are
// not the classic ones: every field that some selector uses for an address is
// an 8-byte slot here (EngineSlot), holding either its 32-bit value or a
// pointer, and the fields after a slot move accordingly. Handles stay 4-byte
// tokens. The comment of each field gives its classic offset, by which the
// requests are described. Overlapping uses of one area are kept as they were:
// - the text area "10" also holds the eight-byte value of a type-25 field at
//   its byte 248 ("258", Value64);
// - the real "288" also carries a 32-bit length (text comparison, RealAsLong);
// - the name area runs from `alphaValue` ("310") to the end of the first line:
//   engine dialogs put a zero-terminated name of up to 141 characters there,
//   over `textLength` to `realFormat` ("392" to "399") and the first line;
// - formula evaluation takes its token handle at "314" and the address of the
//   value record to fill at "320", both inside the name area.
// Requests that carry lines (sorting) use a longer block: the fixed fields,
// then `lineCount` ("400") and n lines of 50 bytes from `lines` ("402").
//
// EngineValueRecord is the engine's 260-byte typed value, byte-exact as the
// engine keeps it (handles are 4-byte tokens there too).
#pragma once

#include "framework/foundation/EngineTypeCodes.h"
#include "framework/foundation/NetworkInterface.h"
#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The engine callback entry (the engine's PluginCallback).
using EngineCallbackEntry = void (*)(int16_t selector, void* block);

// An 8-byte slot holding either a 32-bit value (sign-extended) or an address.
struct EngineSlot {
    alignas(8) uint8_t bytes[8];

    int32_t Get() const {
        int64_t v;
        std::memcpy(&v, bytes, 8);
        return int32_t(v);
    }
    void Set(int32_t value) {
        int64_t v = value;
        std::memcpy(bytes, &v, 8);
    }
    Handle GetHandle() const { return Handle(uint32_t(Get())); }
    void SetHandle(Handle h) {
        uint64_t v = h;
        std::memcpy(bytes, &v, 8);
    }
    void* GetPointer() const {
        void* p;
        std::memcpy(&p, bytes, sizeof p);
        return p;
    }
    void SetPointer(const void* p) {
        std::memset(bytes, 0, 8);
        std::memcpy(bytes, &p, sizeof p);
    }
};
static_assert(sizeof(EngineSlot) == 8 && sizeof(void*) <= 8);

// The fourth long: an EngineSlot (selector 424 passes an address there) that
// reads and writes as a 32-bit value everywhere else.
struct EngineLongSlot : EngineSlot {
    operator int32_t() const { return Get(); }
    EngineLongSlot& operator=(int32_t value) {
        Set(value);
        return *this;
    }
};
static_assert(sizeof(EngineLongSlot) == 8);

struct EngineValueRecord;

struct EngineCallbackBlock {
    int16_t tableNumber;     // "0": table, process, alternate table index, resource file
    int16_t fieldNumber;     // "2": field, alternate field index, toolbox file reference
    int32_t recordArg;       // "4": record position, folder number
    uint8_t flagA;           // "8": a byte argument or result
    uint8_t flagB;           // "9": a second byte argument
    uint8_t text[256];       // "10": length-prefixed, up to 255 characters
    uint8_t reserved266[6];  //       (the slot below is 8-byte aligned)
    EngineSlot handle;       // "266": handle, window, process, address or flag word
    int16_t result;          // "270": 0 done, -1 failed or no handler, or a code
    uint8_t reserved270[6];  //
    EngineSlot long1;        // "272"
    EngineSlot long2;        // "276"
    EngineSlot long3;        // "280"
    EngineLongSlot long4;    // "284": 911 asks for the alternate numbering
    double realValue;        // "288": an 8-byte double
    uint8_t realTail[2];     //        the two further bytes of a 10-byte real
    int16_t dateValue[3];    // "298": day, month, year
    EngineSlot longValue;    // "304": long, time, code, resource file reference
    int16_t shortValue;      // "308": integer or boolean
    uint8_t reserved308[2];  //
    uint8_t alphaValue[82];  // "310": length-prefixed, up to 80 characters
    int16_t textLength;      // "392": length of a text, picture or BLOB by handle
    Handle textHandle;       // "394": its handle
    uint8_t releaseOldValue; // "398": a flag of variable assignment
    uint8_t realFormat;      // "399": the conversion flag
    int16_t lineCount;       // "400": lines that follow
    uint8_t lines[50];       // "402": the first of lineCount lines

    // The eight-byte value of a type-25 field ("258").
    int64_t GetValue64() const {
        int64_t v;
        std::memcpy(&v, text + 248, 8);
        return v;
    }
    void SetValue64(int64_t v) { std::memcpy(text + 248, &v, 8); }
    // "288" read or written as a 32-bit value.
    int32_t GetRealAsLong() const {
        int32_t v;
        std::memcpy(&v, &realValue, 4);
        return v;
    }
    void SetRealAsLong(int32_t v) { std::memcpy(&realValue, &v, 4); }
    // The name area from "310" to the end of the first line.
    uint8_t* NameArea() { return alphaValue; }
    // Formula evaluation: the token handle ("314") and the address of the
    // value record to fill ("320").
    Handle GetFormulaTokens() const {
        Handle h;
        std::memcpy(&h, alphaValue + 4, 4);
        return h;
    }
    void SetFormulaTokens(Handle h) { std::memcpy(alphaValue + 4, &h, 4); }
    EngineValueRecord* GetFormulaResult() const {
        EngineSlot slot;
        std::memcpy(slot.bytes, alphaValue + 10, 8);
        return static_cast<EngineValueRecord*>(slot.GetPointer());
    }
    void SetFormulaResult(EngineValueRecord* record) {
        EngineSlot slot;
        slot.SetPointer(record);
        std::memcpy(alphaValue + 10, slot.bytes, 8);
    }
};

// The name area: 141 characters and a terminating zero.
constexpr size_t kEngineNameAreaSize = 142;
// The bytes of a block carrying n lines.
constexpr size_t EngineBlockSizeForLines(int32_t n) {
    return offsetof(EngineCallbackBlock, lines) + size_t(n) * 50;
}

static_assert(offsetof(EngineCallbackBlock, tableNumber) == 0);
static_assert(offsetof(EngineCallbackBlock, fieldNumber) == 2);
static_assert(offsetof(EngineCallbackBlock, recordArg) == 4);
static_assert(offsetof(EngineCallbackBlock, flagA) == 8);
static_assert(offsetof(EngineCallbackBlock, flagB) == 9);
static_assert(offsetof(EngineCallbackBlock, text) == 10);
static_assert(offsetof(EngineCallbackBlock, handle) == 272);
static_assert(offsetof(EngineCallbackBlock, result) == 280);
static_assert(offsetof(EngineCallbackBlock, long1) == 288);
static_assert(offsetof(EngineCallbackBlock, long2) == 296);
static_assert(offsetof(EngineCallbackBlock, long3) == 304);
static_assert(offsetof(EngineCallbackBlock, long4) == 312);
static_assert(offsetof(EngineCallbackBlock, realValue) == 320);
static_assert(offsetof(EngineCallbackBlock, realTail) == 328);
static_assert(offsetof(EngineCallbackBlock, dateValue) == 330);
static_assert(offsetof(EngineCallbackBlock, longValue) == 336);
static_assert(offsetof(EngineCallbackBlock, shortValue) == 344);
static_assert(offsetof(EngineCallbackBlock, alphaValue) == 348);
static_assert(offsetof(EngineCallbackBlock, textLength) == 430);
static_assert(offsetof(EngineCallbackBlock, textHandle) == 432);
static_assert(offsetof(EngineCallbackBlock, releaseOldValue) == 436);
static_assert(offsetof(EngineCallbackBlock, realFormat) == 437);
static_assert(offsetof(EngineCallbackBlock, lineCount) == 438);
static_assert(offsetof(EngineCallbackBlock, lines) == 440);
static_assert(offsetof(EngineCallbackBlock, lines) + 50 -
                  offsetof(EngineCallbackBlock, alphaValue) ==
              kEngineNameAreaSize);
static_assert(sizeof(EngineCallbackBlock) == 496);

// The alternate numbering switch ("284").
constexpr int32_t kAlternateNumbering = 911;

// --- One line of a sort request (selectors 13 and 518): 50 bytes ---
struct EngineSortLine {
    uint8_t kind; // 0
    uint8_t reserved1;
    int16_t number; // 2: the field, or the array's scope
    int16_t table;  // 4: the field's table (0 for arrays)
    uint8_t order;  // 6: 3 ascending, 5 descending, 0 none
    uint8_t reserved7;
    uint8_t name[42]; // 8: the array's name, length-prefixed, up to 40 characters
};
static_assert(sizeof(EngineSortLine) == 50);
static_assert(offsetof(EngineSortLine, number) == 2 && offsetof(EngineSortLine, table) == 4);
static_assert(offsetof(EngineSortLine, order) == 6 && offsetof(EngineSortLine, name) == 8);
enum : uint8_t { kSortAscending = 3, kSortDescending = 5 };

// --- The request of selector 504 (selection to arrays) ---
// An address and a value, then the table, the pair count and the pairs of
// (table, field) numbers, 16-bit each.
struct SelectionArraysHeader {
    EngineSlot address; // 0
    int32_t value;      // 8
    int16_t table;      // 12
    int16_t pairCount;  // 14
};
constexpr size_t kSelectionArraysPairs = 16;
static_assert(offsetof(SelectionArraysHeader, value) == 8);
static_assert(offsetof(SelectionArraysHeader, table) == 12);
static_assert(offsetof(SelectionArraysHeader, pairCount) == 14);
static_assert(sizeof(SelectionArraysHeader) == kSelectionArraysPairs);
// Its answer: a 16-bit count, then 10-byte entries (16-bit engine type,
// 32-bit handle, 32-bit count), unaligned.
constexpr int32_t kSelectionAnswerEntrySize = 10;

// --- EngineValueRecord ---
// 0 type, 1 reserved, 2 payload (8 bytes), 4 string or text handle, 6 the
// data handle of pictures, BLOBs and arrays, 10 the current element.
struct EngineValueRecord {
    uint8_t type;
    uint8_t reserved;
    uint8_t data[258];

    template <typename T> T Read(int32_t offset) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(this) + offset, sizeof v);
        return v;
    }
    template <typename T> void Write(int32_t offset, T v) {
        std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &v, sizeof v);
    }
    uint8_t* String() { return data + 2; } // at 4, length-prefixed, up to 255
};
static_assert(sizeof(EngineValueRecord) == 260);

enum : int32_t {
    kValueString = 4,     // alpha: length-prefixed string
    kValueDataHandle = 6, // picture, BLOB, array: the data
    kValueCurrent = 10,   // array: the current element (16-bit)
    kArrayRecordSize = 12 // a row of a two-dimensional array: bytes 0-11
};

// Engine value types.
enum : uint8_t {
    kEngineAlpha = 0,
    kEngineReal = 1,
    kEngineText = 2,
    kEngineDate = 4,
    kEngineUndefined = 5,
    kEngineBoolean = 6,
    kEngineInteger = 8,
    kEngineLong = 9,
    kEnginePicture = 10,
    kEngineTime = 11,
    kEngineArray2D = 13,
    kEngineRealArray = 14,
    kEngineIntegerArray = 15,
    kEngineLongArray = 16,
    kEngineDateArray = 17,
    kEngineTextArray = 18,
    kEnginePictureArray = 19,
    kEngineStringArray = 21,
    kEngineBooleanArray = 22,
    kEnginePointer = 23,
    kEngineStringVariable = 24,
    kEngineEightByte = 25, // a native 64-bit integer at 2
    kEngineEightByteArray = 26,
    kEngineReal28 = 28,
    kEngineRealArray29 = 29,
    kEngineBlob = 30,
};

// Field types the engine answers for fields, and kValuePayload (byte,
// 16-bit, 32-bit, real, date, 64-bit; lengths, sizes, counts) and
// kValueTextHandle (text: the characters): EngineTypeCodes.h.

// Engine result codes of the database requests.
enum : int16_t {
    kEngineNoSuchTable = 4001,
    kEngineOutOfSelection = 4002,
    kEngineNoSuchField = 4003,
    kEngineNoCurrentRecord = 4004,
};

// The engine's resource entry functions, which the framework calls directly
// with a block (engine file at "0", type "272", id "276", name "10", handle
// "266"; counts at "280") and the value 1. Each sets `result` to the resource
// manager's last error. The engine registers the table with the host bridge.
using EngineResourceEntry = void (*)(EngineCallbackBlock* block, int32_t one);
struct EngineResourceEntries {
    EngineResourceEntry countResources;       // PluginCountResourcesEntry
    EngineResourceEntry writeResource;        // PluginWriteResourceEntry (resource info)
    EngineResourceEntry setResourceName;      // PluginSetResourceNameEntry
    EngineResourceEntry removeResource;       // PluginRemoveResourceEntry
    EngineResourceEntry getResource;          // PluginGetResourceEntry
    EngineResourceEntry getIndexedResource;   // PluginGetIndexedResourceEntry
    EngineResourceEntry getResourceIds;       // PluginGetResourceIdsEntry
    EngineResourceEntry listResourceNames;    // PluginListResourceNamesEntry
    EngineResourceEntry getResourceTimeStamp; // PluginGetResourceTimeStampEntry
};

// The selectors the framework sends (by absolute value).
enum : int16_t {
    kSelTableCommand1 = 1,
    kSelTableCommand2 = 2,
    kSelNextRecord = 3,
    kSelPreviousRecord = 4,
    kSelGoToSelectedRecord = 5,
    kSelCountSelectedRecords = 6,
    kSelCountTables = 9,
    kSelCountFields = 10,
    kSelTableInfo = 11,
    kSelFieldInfo = 12,
    kSelOrderBy = 13,
    kSelQuery = 14,
    kSelGetFieldData = 17,
    kSelSetFieldData = 18,
    kSelReadVariable = 19,
    kSelStoreVariable = 20,
    kSelLoadCurrentRecord1 = 43,
    kSelLoadCurrentRecord2 = 44,
    kSelChooseTableField = 48,
    kSelChooseField = 49,
    kSelParseFieldName = 50,
    kSelSelectedRecordPosition = 51,
    kSelApplicationInfo = 56,
    kSelCompareTexts = 60,
    kSelProcessLink = 80,
    kSelTokenize = 82,
    kSelDisposeTokens = 83,
    kSelEvaluateTokens = 84,
    kSelEndCurrentProcess = 86,
    kSelPauseProcess = 87,
    kSelResumeProcess = 88,
    kSelDelayProcess = 89,
    kSelWindowProcess = 90,
    kSelCurrentProcess = 91,
    kSelSetWindowOwner = 92,
    kSelYieldIfElapsed = 93,
    kSelBringProcessToFront = 97,
    kSelRequest100 = 100,
    kSelRequest101 = 101,
    kSelAcquirePrinter = 104,
    kSelReleasePrinter = 105,
    kSelPathOfFileSpec = 115,
    kSelMethodNumber = 117,
    kSelCallMethod = 118,
    kSelTakeFreePrinter = 120,
    kSelYield = 122,
    kSelReadInterprocessVariable = 125,
    kSelStoreInterprocessVariable = 126,
    kSelRequest127 = 127,
    kSelFieldChoiceList = 131,
    kSelPatchEventTraps = 143,
    kSelUnpatchEventTraps = 144,
    kSelRemoveToolboxPatch = 147,
    kSelInstallToolboxPatch = 148,
    kSelNewProcess = 158,
    kSelConvertTokens = 162,
    kSelCurrentLook = 164,
    kSelConvertRegion = 180,
    kSelSetEventMethod = 181,
    kSelSetEventCallbackData = 183,
    kSelGetEventCallbackData = 184,
    kSelDetokenize = 185,
    kSelEditFormula = 248,
    kSelShowAlert = 249,
    kSelAskConfirmation = 250,
    kSelConvertPicture = 254,
    kSelStackSpace = 255,
    kSelOpenUrl = 264,
    kSelHasAlternateNumbering = 301,
    kSelAlternateTableToReal = 302,
    kSelAlternateFieldToReal = 303,
    kSelShowToolTip = 305,
    kSelSendVariableName = 306,
    kSelSetEditMenu = 307,
    kSelAddResource = 310,
    kSelReleaseResource = 314,
    kSelDetachResource = 315,
    kSelWriteResource = 316,
    kSelLockResource = 322,
    kSelResourceLoading = 323,
    kSelResourceTypes = 326,
    kSelEngineResourceFile = 334,
    kSelModulePath = 335,
    kSelOpenStructureFile = 342,
    kSelCloseResourceFile = 343,
    kSelRequest344 = 344,
    kSelRequest345 = 345,
    kSelCreateStructureFile = 346,
    kSelStructureResourceFile = 347,
    kSelUpdateResourceFile = 348,
    kSelCreateTable = 349,
    kSelCreateField = 350,
    kSelCreateRelation = 351,
    kSelFinishStructureEdits = 352,
    kSelStoreNamedSelection = 354,
    kSelUseNamedSelection = 355,
    kSelClearNamedSelection = 356,
    kSelNextWindowKind = 357,
    kSelRealTableToAlternate = 382,
    kSelRealFieldToAlternate = 383,
    kSelUseResourceFile = 384,
    kSelUniqueResourceId = 392,
    kSelCurrentUser = 400,
    kSelEditPicture = 402,
    kSelCurrentUserName = 403,
    kSelDisposeValue = 410,
    kSelStructureFolder = 411,
    kSelRelatedRecordsAlongPath = 412,
    kSelRelatedRecords = 413,
    kSelSetWindowActivatable = 418,
    kSelWindowFlag1 = 419,
    kSelActivateProcessWindow = 421,
    kSelWindowFlag2 = 422,
    kSelRequest426 = 426,
    kSelAppDataFolder = 427,
    kSelAppInstance = 432,
    kSelForgetResource = 439,
    kSelSelectionToArrays = 504,
    kSelVariablePointer = 513,
    kSelSortArrays = 518,
    kSelReportEditor = 519,
    kSelDisposeReport = 521,
    kSelRequest523 = 523,
    kSelMakeDropTarget = 524,
    kSelGetDropEntries = 525,
};

// --- FieldArrayList export block ---
// What the engine hands a plug-in for a list of (field, array) pairs: a
// 16-bit item count, then one 10-byte item per pair. Handles are the 4-byte
// tokens, so the layout is the classic one.
#pragma pack(push, 1)
struct FieldArrayListExportItem {
    uint8_t arrayType; // 13-22, 5 while undefined
    uint8_t reserved;
    int32_t count;     // element count
    Handle array;      // the array's element storage
};
#pragma pack(pop)
static_assert(sizeof(FieldArrayListExportItem) == 10);
constexpr int32_t kFieldArrayListExportHeader = 2;

// --- Plug-in areas ---
// The parameters an external area's routine receives with each area event:
// the event code, the area's rectangle, its name and its private data (a
// long the area keeps between events: a number, never an address).
struct AreaEventParameters {
    int16_t* event;
    Rect* rect;
    uint8_t* name;
    int32_t* privateData;
};

// The block a plug-in area is handed with event 602, in the classic field
// order; the private data's address and the look procedure are pointer-sized
// (offsets 16 and 40 here, 16 and 30 in the 32-bit layout).
struct AreaEventBlock {
    uint16_t marker;         // 0x606
    int16_t font;            // the object's font
    int16_t justification;   // its justification byte, widened
    uint8_t size;            // its size byte
    uint8_t face;            // its style byte
    int32_t foreColor;
    int32_t backColor;
    void* privateData;       // the object's private data (locked), null when none
    int32_t privateSize;     // its size in bytes, 0 when none
    uint8_t value2;          // the caller's second value (low byte)
    uint8_t value1;          // the caller's first value (low byte)
    int16_t value4;          // the caller's fourth value
    int16_t value3;          // the caller's third value
    void* lookProc;          // the object's look procedure
    uint8_t hasDropEntries;  // 1 when its framework object holds entries of the first kind
    int16_t lookNumber;      // the look of that procedure, 1-5
};
static_assert(offsetof(AreaEventBlock, font) == 2 && offsetof(AreaEventBlock, justification) == 4);
static_assert(offsetof(AreaEventBlock, size) == 6 && offsetof(AreaEventBlock, face) == 7);
static_assert(offsetof(AreaEventBlock, foreColor) == 8 && offsetof(AreaEventBlock, backColor) == 12);
static_assert(offsetof(AreaEventBlock, privateData) == 16 && offsetof(AreaEventBlock, privateSize) == 24);
static_assert(offsetof(AreaEventBlock, value2) == 28 && offsetof(AreaEventBlock, value1) == 29);
static_assert(offsetof(AreaEventBlock, value4) == 30 && offsetof(AreaEventBlock, value3) == 32);
static_assert(offsetof(AreaEventBlock, lookProc) == 40 && offsetof(AreaEventBlock, hasDropEntries) == 48);
static_assert(offsetof(AreaEventBlock, lookNumber) == 50 && sizeof(AreaEventBlock) == 56);
constexpr uint16_t kAreaEventBlockMarker = 0x606;

// The block a look procedure answers (the procedure a plug-in area finds in
// its AreaEventBlock): the sender fills it, the look reads and writes it in
// place. Pointers are pointer-sized; the indicator settings, handed in the
// 32-bit layout through `answer`, have their own field right after it.
struct IndicatorSettings;
struct LookMessage {
    int16_t message;        // 0 start-up ... 6 focus flag
    int16_t result;         // 1: the look leaves this part to the sender
    int16_t part;           // 0-17
    int16_t variant;        // frame and line style, 1-5
    Rect rect;
    uint8_t flags;          // kLookEnabled ... kLookThreeState
    uint8_t trackFlags;     // part 15: stays down (1), no change when down (2)
    const uint8_t* title;   // length-prefixed
    int16_t justification;  // part 3's title place
    int16_t value;
    uint8_t objectKind;
    uint8_t lineDirection;
    int32_t answer;         // message 4: changed; message 6: can take the focus
    const IndicatorSettings* settings; // parts 11-13: null parses the title
    int32_t reserved1;
    int32_t foreColorCode;  // -1: the look's own
    int32_t backColorCode;  // -2: the look's own
    Handle textHandle;      // message 2: the part's strings; part 3: the group title
    int32_t reserved2;
    double currentValue;    // parts 11-13, clamped and written back
};
static_assert(offsetof(LookMessage, rect) == 8 && offsetof(LookMessage, flags) == 16);
static_assert(offsetof(LookMessage, title) == 24 && offsetof(LookMessage, justification) == 32);
static_assert(offsetof(LookMessage, objectKind) == 36 && offsetof(LookMessage, answer) == 40);
static_assert(offsetof(LookMessage, settings) == 48 && offsetof(LookMessage, foreColorCode) == 60);
static_assert(offsetof(LookMessage, textHandle) == 68 && offsetof(LookMessage, currentValue) == 80);
using LookProc = int32_t (*)(LookMessage* message);
constexpr int16_t kAreaBlockEvent = 602;

// The per-event record a plug-in area reads and writes in place: the event
// code, its first value (for event 602 the AreaEventBlock's address, so
// pointer-sized), its second value, the mouse position and the reply.
struct AreaEventRecord {
    int16_t eventCode;
    intptr_t firstValue;
    int32_t secondValue;
    int16_t mouseV;
    int16_t mouseH;
    int16_t reply;
};
static_assert(offsetof(AreaEventRecord, firstValue) == 8 && offsetof(AreaEventRecord, secondValue) == 16);
static_assert(offsetof(AreaEventRecord, mouseV) == 20 && offsetof(AreaEventRecord, reply) == 24);

// --- The plug-in entry ---
// A plug-in library exports one entry, "QuazPack", of this type (the
// built-in chart component's entry has the same type). The engine calls it
// with a selector, a block (an address or, for some selectors, a plain
// value), the address of the plug-in's global-data slot, which the engine
// keeps for it between calls (it may hold a pointer or a handle), and the
// address of an answer slot the caller prepares:
//   -1  initialise: the block is a PluginInitBlock; answer 1022 to receive
//       -10 as well;
//   -2  shut down, before the library is freed (block 0);
//   -3  a language process was created, -4 one was released (block: the
//       process number as a plain value; the answer slot arrives preset
//       to -1). Only plug-ins of interface version 0x650 or later get them;
//   -4, -5, -6 the data of a hot link the plug-in published (block: a text
//       handle of a field's value, a file's reference number, or the key
//       at the current position of its key list); the answer slot arrives
//       holding the address of a HotLinkRequest and the plug-in replaces it
//       with a handle of the data. A slot left unchanged answers none;
//   -10 memory is short (block 0): answer a value above 0 when memory was
//       freed;
//   1 and up: a routine of its list (its position there), form areas and
//       external windows included; the block is an array of argument
//       addresses (see below);
//   2000: a report's graph, handed as SYLK text.
using PluginEntryPoint = void (*)(int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer);
constexpr char kPluginEntryName[] = "QuazPack";
// An optional export of the same library: the byte-order routine of its
// resource file, called for every resource read from that file once the
// library is loaded (the ResourceFlipProc of platform/toolbox/Resources.h).
constexpr char kPluginSwapResourcesName[] = "SwapRsrcProc";

enum : int32_t {
    kPluginInitialise = -1,
    kPluginShutDown = -2,
    kPluginProcessCreated = -3,
    kPluginProcessReleased = -4,
    kPluginHotLinkFieldData = -4,
    kPluginHotLinkFileData = -5,
    kPluginHotLinkKeyData = -6,
    kPluginMemoryShortage = -10,
    kPluginReportGraph = 2000,
};
// The answer to -1 that asks for -10 too.
constexpr intptr_t kPluginTakesMemoryRequests = 1022;

// Selector -1's block. The plug-in keeps `callback` to reach the engine and
// writes the interface version it was built for into `interfaceVersion`
// (only the low 16 bits are read; 0x600, 0x650 and 0x660 are the
// thresholds the engine knows: from 0x650 the process broadcasts, from
// 0x660 the area events of forms).
struct PluginInitBlock {
    int32_t engineVersion; // kEngineVersionWord
    int32_t size;          // sizeof(PluginInitBlock)
    int32_t three;         // 3
    EngineCallbackEntry callback;
    int32_t interfaceVersion;
};
static_assert(offsetof(PluginInitBlock, callback) == 16 && sizeof(PluginInitBlock) == 32);
constexpr int32_t kEngineVersionWord = int32_t(0xF0010674u);

// The record a hot-link data request points at through the answer slot:
// the publisher's value and the hot link's name (length-prefixed, at most
// 30 characters). It lives only during the call.
struct HotLinkRequest {
    int32_t value;
    uint8_t name[32];
};

// Routine calls. The block is an array of addresses, one a parameter, each
// pointing at the argument's storage in the form its prototype letter asks:
//   I 16-bit integer   B boolean (16-bit)   L 32-bit integer
//   R and 8: an 8-byte real (in 10 bytes of room)
//   N 10-byte extended real (most significant byte first)
//   S length-prefixed string of up to 255 characters
//   T text: 16-bit length then a handle    D date: day, month, year (16-bit)
//   P picture handle   O BLOB handle       H time (seconds)
//   Z pointer record   X and Y: an array value (EngineValueRecord)
// A prototype is "Name(&L&S):R": the name (at most 29 characters; a leading
// "_" lists a routine without parameters in the plug-ins menu, "%" hides it
// from the routine lists), one "&" and letter a parameter (25 at most), and
// after ":" the result's letter (X, Y and Z are no results; R gives an
// extended real). The answer slot of a routine with a 16- or 32-bit result
// (I, B, L, P, O, H) arrives holding 0 and the routine writes the value into
// it; for the other results it arrives holding the address of the result's
// storage, which the routine fills; a routine without a result finds -1.
constexpr int kMaxPluginParameters = 25;

// External windows: a plug-in area routine drives a window of its own with
// the same AreaEventParameters as a form area; the event record's code:
enum : int16_t {
    kExternalIdleEvent = 0,
    kExternalUpdateEvent = 6,
    kExternalOpenEvent = 16,   // accept by setting the private data (the key) to non-zero
    kExternalCloseEvent = 17,  // the record's first value 130 when forced; answer 122 to stay open
    kExternalMouseOverEvent = 18,
    kExternalAcceptedEvent = 20, // answer with 1 in the first value's second byte to draw offscreen
    kExternalActivateEvent = 21,
    kExternalDeactivateEvent = 22,
    kExternalResizedEvent = 24,
    kExternalResizingEvent = 25,
    kExternalFirstEditEvent = 30, // 30 to 35: undo, cut, copy, paste, clear, select all
    kExternalMenuBarShownEvent = 40,
    kExternalMenuBarLeavingEvent = 41,
    kExternalMenuChoiceEvent = 42, // a menu of 8192 to 8447: menu id high, item low
    kExternalValueEvent = 43,
    kExternalMinimumSizeEvent = 50, // reply 121, first value: width low, height high (-1: fixed size)
};
constexpr intptr_t kExternalKeyNotHandled = 112;
constexpr intptr_t kExternalRefuseClose = 122;
constexpr intptr_t kExternalForcedClose = 130;
constexpr int16_t kExternalSizeAnswered = 121;

// ---------------------------------------------------------------------------
// Report documents
// ---------------------------------------------------------------------------
// A report document is one relocatable handle of 834 bytes (ReportDocument)
// that owns a handle of column entries (198 bytes each, ReportColumn); each
// column owns a handle of BreakRowCount break rows (112 bytes each) and, for
// a formula column, the formula's tokenised code. Plug-ins hand these
// handles to the engine and edit them in place, so the layouts are exact:
// every handle is the engine's 32-bit handle token. Strings are
// length-prefixed; bit 0 of a bit vector is its most significant bit.
#pragma pack(push, 2)
struct ReportBreakRow {
    uint8_t label[52]; // "#" stands for the value that broke
    int16_t rowFont;
    int16_t rowSize;
    int16_t rowJustification;
    uint8_t rowStyle;
    uint8_t functions; // bit 0 sum, 1 average, 2 minimum, 3 maximum, 4 count
    double accumulators[5];
    uint8_t unused[10];
    int16_t rowHeight;
};
static_assert(sizeof(ReportBreakRow) == 112);
static_assert(offsetof(ReportBreakRow, accumulators) == 60 && offsetof(ReportBreakRow, rowHeight) == 110);

struct ReportColumn {
    uint8_t title[52];
    int16_t titleFont;
    int16_t titleSize;
    int16_t titleJustification;
    uint8_t titleStyle;
    uint8_t unused59;
    int16_t titleHeight;
    uint8_t format[52];
    uint8_t isFieldColumn;
    uint8_t autoWidth;
    uint32_t formula; // the formula's code handle (formula columns)
    uint8_t variableName[32];
    int16_t columnTable; // 0: the report's table
    int16_t columnField;
    int16_t columnSubfield;
    int16_t detailFont;
    int16_t detailSize;
    int16_t detailJustification;
    int16_t cellJustification; // in memory: the cell being output
    uint8_t detailStyle;
    uint8_t cellStyle; // in memory
    int16_t detailHeight;
    int16_t unused170;
    int16_t width;
    uint8_t unused174;
    uint8_t printValue;      // in memory: the value is printed on this line
    uint32_t breakValue;     // in memory: the text at the last break
    int16_t breakValueLength;
    uint32_t cellText;       // in memory: the cell being output
    uint8_t cellTextLength;
    uint8_t unused187[3];
    uint8_t repeatValues;
    uint8_t hidden;
    int16_t unused192;
    uint32_t breakRows; // in memory: the handle of the break rows
};
static_assert(sizeof(ReportColumn) == 198);
static_assert(offsetof(ReportColumn, formula) == 116 && offsetof(ReportColumn, columnTable) == 152 &&
              offsetof(ReportColumn, width) == 172 && offsetof(ReportColumn, breakValue) == 176 &&
              offsetof(ReportColumn, cellText) == 182 && offsetof(ReportColumn, repeatValues) == 190 &&
              offsetof(ReportColumn, breakRows) == 194);

struct ReportDocument {
    int16_t topMargin;
    int16_t bottomMargin;
    int16_t leftMargin;
    int16_t rightMargin;
    uint8_t unused8[2];
    int16_t headerFont;
    int16_t headerSize;
    int16_t footerFont;
    int16_t footerSize;
    uint8_t headerStyle;
    uint8_t footerStyle;
    uint8_t withFrame;
    uint8_t unused21;
    int16_t defaultFont; // negated in a file of the current format
    int16_t defaultSize;
    uint8_t defaultStyle;
    uint8_t unused27;
    int16_t columnCount;
    uint8_t unused30[84];
    uint8_t headers[3][82]; // left, centre, right; "#P", "#D", "#H" codes
    uint8_t footers[3][82];
    uint32_t columns; // in memory: the handle of the column entries
    int16_t sortEntries[20]; // +/- column number: ascending / descending
    int16_t sortCount;
    uint8_t hasFormulaColumn;  // in memory
    uint8_t hasForeignColumn;  // in memory
    int16_t lineHeights[22];
    uint8_t hiddenLines[4]; // bit 0 titles, 1 detail lines, r + 1 break row r
    int16_t pageBreakLevel;
    int16_t breakRowCount; // at least 1; the last row is the grand total
    int16_t tableNumber;
    int16_t formulaCounter;
    uint8_t printRecord[120];
    uint8_t rulerUnit; // 0 points, 1 centimetres, 2 inches
    uint8_t destination; // 0 graph, 1 printer, 3 disk file, 4 spreadsheet add-on
    int16_t unused832;
};
static_assert(sizeof(ReportDocument) == 834);
static_assert(offsetof(ReportDocument, headers) == 114 && offsetof(ReportDocument, columns) == 606 &&
              offsetof(ReportDocument, sortCount) == 650 && offsetof(ReportDocument, lineHeights) == 654 &&
              offsetof(ReportDocument, hiddenLines) == 698 && offsetof(ReportDocument, printRecord) == 710 &&
              offsetof(ReportDocument, destination) == 831);
#pragma pack(pop)
