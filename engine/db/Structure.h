// The open structure as the database engine holds it: the structure
// properties ('PRQZ' 0), the table names ('WNQZ' 0), one table descriptor per
// table with its definition ('FIQZ'), the method directory ('TPQZ' 0) and the
// menu bar table built from 'LIBA' 0. Everything here is in host order, as the
// engine resource manager leaves a resource after loading it.
//
// Table definition ('FIQZ'): a 30-byte header and one 66-byte field
// descriptor per field (field f at 30 + 66 x (f - 1)).
//   +0 field count, +2 trigger method number, +4 'TFQZ' id, +6 table number,
//   +8 has text/BLOB/picture fields, +9 has subtable fields, +10 the loaded
//   'TFQZ' handle, +14 editor window rectangle, +22 record data size,
//   +24 trigger flags (one byte per record event), +28 zero.
// Field descriptor:
//   +0 name (32-byte length-prefixed string), +32 type, +34 creation value,
//   +36 data offset in the record, +40 subtable definition handle (type 7)
//   or related table (16-bit) and related field (16-bit at +42), +44 index
//   number (-1 none), +46 second index number, +48 flags (native 16-bit word:
//   its high byte is byte 49), +50 relation depth or a subtable's invisible
//   byte, +52 relation path, +60 0x4000 at creation, +62 zero.
#pragma once

#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

// --- Layouts ---
constexpr int32_t kPropertiesHeaderSize = 78;
constexpr int32_t kPropertiesEntrySize = 14;
constexpr int32_t kPropertiesFlagsOffset = 2;
constexpr int32_t kPropertiesCheckOffset = 10;
constexpr int16_t kPropertiesCheckValue = 4444;
constexpr int32_t kPropertiesEntryInvisible = 12;
constexpr int32_t kTableNameSlotSize = 32;

constexpr int kFieldDescriptorOffset = 30;
constexpr int kFieldDescriptorSize = 66;
constexpr int kDefinitionFieldCount = 0;
constexpr int kDefinitionTriggerMethod = 2;
constexpr int kDefinitionTFQZId = 4;
constexpr int kDefinitionTableNumber = 6;
constexpr int kDefinitionTFQZHandle = 10;
constexpr int kDefinitionDataSize = 22;

constexpr int kFieldName = 0;
constexpr int kFieldType = 32;
constexpr int kFieldCreationValue = 34;
constexpr int kFieldDataOffset = 36;
constexpr int kFieldSubtable = 40; // the subtable's definition handle (type 7)
constexpr int kFieldRelatedTable = 40;
constexpr int kFieldRelatedField = 42;
constexpr int kFieldIndexNumber = 44;
constexpr int kFieldFlags = 48;
constexpr int kFieldInvisibleSubtable = 50;

enum : uint16_t {
    kFieldIndexed = 0x8000,
    kFieldUnique = 0x4000,
    kFieldRebuildIndex = 0x0200,
    kFieldInvisible = 0x0100,
    kFieldAutomaticRelation = 0x0040,
    kFieldAutomaticMany = 0x0020,
    kFieldDeletionControl = 0x0004,
    kFieldRefuseDeletion = 0x0002,
};

// One table of the open structure (index t - 1 for table t). The three
// settings are copied into every new table context; the fields marked
// "record code" belong to the record cache and record code, which keep them.
struct TableDescriptor {
    Handle definition = 0;
    Handle recordCacheRoot = 0; // the root block of the table's record cache directory
    uint8_t pageListChanged = 0;
    int32_t liveRecordCount = -1; // -1: not counted yet
    int32_t recordLong1 = 0;      // record code
    int32_t recordLong2 = 0;      // record code (not set at open)
    int32_t recordLong3 = 0;      // record code
    int16_t recordWords[2] = {0, 0};
    int32_t indexUseThreshold = 9000;
    int32_t secondSetting = 1;
    int32_t thirdSetting = 10;
    Handle pageList = 0;    // the loaded record page list (page count x 4 bytes)
    Handle loadedPages = 0; // one loaded record address page block per page, 0 none
    // Data addresses of deleted records whose mark the next flush erases.
    Handle freedAreas = 0;
    int32_t freedCount = 0;
    // The trigger method's code lines, loaded on its first run.
    Handle triggerCode = 0;
    int16_t triggerLineCount = 0;
};

// The menu bar table built from 'LIBA' 0: one entry per slot.
struct MenuBarEntry {
    int16_t id;    // the 'BAQZ' id, -1 for an empty slot
    Handle handle; // the loaded 'BAQZ' resource, -1 for an empty slot
};

struct StructureState {
    Handle properties = 0; // 'PRQZ' 0
    Handle tableNames = 0; // 'WNQZ' 0
    std::vector<TableDescriptor> tables;
    Handle methodDirectory = 0; // 'TPQZ' 0: 44-byte entries
    int32_t methodCount = 0;
    Handle menuBarList = 0; // 'LIBA' 0
    std::vector<MenuBarEntry> menuBars;
    // Set when loading the structure failed; the open gives up on seeing it.
    uint8_t OpenFailed = 0;
};
extern StructureState gStructure;
// Forgets the open structure (the handles stay with their owners).
void ResetStructureState();

// --- The structure's settings that the running engine reads ---
// Compatibility ('CPQZ' 0, bytes; a missing or short resource gives 0 for
// each): byte 0 the old named-flag rule (any process may clear any flag, and
// a held flag always counts as another's); bytes 1 and 2 make the event
// process and the device-poll process share process 1's variables.
extern uint8_t OldNamedFlagRule;
extern uint8_t SharedVariableCompatibility[2];
// The method settings ('MSQZ' 0: 16-bit code resource numbers, most
// significant byte first): the third is the application's exit method; 0
// and -1 mean none, as does a missing entry.
int16_t ExitMethodResource();
// The exit method's resource as the open read it (tests set it).
extern int16_t ExitMethodResourceSetting;
// Reads both from the open structure (the database open does).
void LoadStructureSettings();

// --- Lookups ---
int16_t GetTableCount();
// The definition of a 1-based table; 0 when there is none.
Handle GetTableDefinition(int16_t table);
// The descriptor of a 1-based table; null when there is none.
TableDescriptor* GetTableDescriptor(int16_t table);
// name receives the table's name (a length-prefixed string of up to 31
// characters; empty for a table without a name slot).
void GetTableName(int16_t table, uint8_t* name);
int16_t TableNumberOf(Handle definition);
int16_t FieldCountOf(Handle definition);
// The descriptor of a 1-based field (valid until the handle moves).
uint8_t* FieldDescriptorOf(Handle definition, int16_t field);
uint16_t FieldFlagsOf(Handle definition, int16_t field);
// The field count of a 1-based table, -1 when the structure has no such table.
int16_t TableFieldCount(int16_t table);
// The invisible flag of the table's structure properties entry.
bool IsTableInvisible(int16_t table);
// The access group of the table's structure properties entry at an offset
// (kLoadAccessGroup ... kDeleteAccessGroup); 0, everybody, when the table
// or the entry is missing.
constexpr int kLoadAccessGroup = 2;
constexpr int kSaveAccessGroup = 4;
constexpr int kCreateAccessGroup = 6;
constexpr int kDeleteAccessGroup = 8;
int16_t TableAccessGroup(int16_t table, int offset);
// The number of the table whose descriptor holds the definition; for a
// subtable definition (at any depth) the top table holding it; 0 when none.
int16_t FindTableOfHandle(Handle definition);

// --- The form list of a table ('TFQZ', held at kDefinitionTFQZHandle of
// its definition) ---
// A 6-byte header {entry count, input form, output form} (16-bit each), then
// 270-byte entries: the form's name (a 32-byte length-prefixed string) at 4
// and its 'FOQZ' id (16-bit) at 36. Every reader of the list goes through
// these.
constexpr int32_t kFormListHeaderSize = 6;
constexpr int32_t kFormListEntrySize = 270;
constexpr int32_t kFormListNameOffset = 4;
constexpr int32_t kFormListIdOffset = 36;
// The list of a table definition, 0 when it has none.
Handle TableFormList(Handle definition);
// The entries the list holds whole (its count, bounded by its size).
int16_t FormListCount(Handle list);
// The 'FOQZ' id and the name of a 1-based entry (0 and empty outside the list).
int16_t FormListEntryId(Handle list, int16_t entry);
void FormListEntryName(Handle list, int16_t entry, uint8_t* name);
// The words of an entry after its id: the form method number, the access
// group (0 everyone) and the list form's header, detail and break markers.
constexpr int32_t kFormListMethodOffset = 38;
constexpr int32_t kFormListGroupOffset = 40;
constexpr int32_t kFormListHeaderMarkerOffset = 42;
constexpr int32_t kFormListDetailMarkerOffset = 44;
constexpr int32_t kFormListBreakMarkerOffset = 46;
// The 120-byte print record stored with the form (its print settings).
constexpr int32_t kFormListPrintRecordOffset = 48;
constexpr int32_t kPrintRecordSize = 120;
// The areas printing a selection with the form uses: the header, detail
// and break markers above are its first three area bounds (A0 the header's
// bottom, A1 the detail's, A2 break area 1's); after the print record come
// the number of break areas, the number of break headers, the footer's
// bottom, the further area bounds A3 to A10, and the bottoms of the break
// headers of levels 1 to 8.
constexpr int32_t kFormListBreakAreaCountOffset = 168;
constexpr int32_t kFormListBreakHeaderCountOffset = 170;
constexpr int32_t kFormListFooterBottomOffset = 172;
constexpr int32_t kFormListMoreAreaBoundsOffset = 174;
constexpr int32_t kFormListBreakHeaderBottomsOffset = 190;
constexpr int16_t kMostFormBreakAreas = 9;
// A 16-bit word of a 1-based entry (0 outside the list).
int16_t FormListEntryWord(Handle list, int16_t entry, int32_t offset);
// The header's default input (or output) form, 0 when it names no entry.
int16_t FormListDefaultForm(Handle list, bool output);

// --- Loading ---
// 'TPQZ' 0 into the method directory; a missing resource is shown in
// context 6 and sets the open-failed flag.
void LoadMethodDirectory();
// 'LIBA' 0 into the menu bar table, converting an older 'MEQZ' 0 first;
// errors are shown in context 5 and set the open-failed flag.
void LoadMenuBarDirectory();
