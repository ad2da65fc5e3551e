// Small engine services that live beside the maintenance tools, and the
// registers of damaged records, damaged indexes and structure problems.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/MacTypes.h"

#include <vector>

class GrowableBuffer;

// --- Helpers ---
// The current user's structure resource of a type: id = the user's number,
// or 1 while no user is current (0 or -1). Null when missing.
Handle GetUserResource(FourCharCode type);
// Stores 8 bytes into it, creating it when missing.
void SetUserResource(FourCharCode type, const uint8_t* value8);
// Where a new tool window of that size goes: a rectangle whose top 18
// pixels show on the desktop stays; otherwise the main window's content
// corner (left + 10, top + title bar + border + 2), moved left and up to stay
// on the main screen.
Rect FitRectToMainWindow(const Rect& rect, int16_t height, int16_t width);
// The field type of an external column type: 2 text, 3 real, 4 integer,
// 5 long, 6 date, 7 time, 8 boolean, 9 picture, 10 subtable, 11 BLOB; any
// other alpha.
int16_t MapExternalTypeToFieldType(uint8_t externalType);
// Sets every field's data offset of a table definition and its record data
// size: alpha, boolean and integer 2 bytes, real 10, date 6, long and time 4,
// eight-byte 8, subtable 8 (byte 9 set), text, picture and BLOB nothing
// (byte 8 set); another type takes the size of the field before it (1 for a
// first field).
void ComputeRecordLayout(Handle definition);
// Adds 1 to the structure change counter ("XCXC" 0, a 32-bit count made as 0
// when missing).
void IncrementStructureCounter();
// In a list of 270-byte entries (16-bit count first) held by the owner: the
// 1-based index, searched from the last, of the entry whose 16-bit value at
// 36 is the key; 0 when none or for key 0.
int16_t FindListEntryByKey(Handle owner, int16_t key);
// The record of the foreign-window list kept for a window: that list is never
// filled here, so every window answers none.
struct ListedWindowRecord {
    uint8_t kind;
    uint8_t reserved[3];
    int32_t contextValue;
    int32_t kind5ContextValue;
};
Handle FindListedWindowRef(void* window);
// Fixed-answer hooks: a control class's default and the form-object
// handler table's default entry (no picture).
int16_t ReturnFalseHook();
Handle NoFormObjectHandler(Handle tableDefinition, int16_t formIndex);

// --- Registers ---
// A register resource ("RegR" per table, "RegI" 1, "RegS" 1): twelve 32-bit
// header fields (version 256, tag = its type, XorChecksum16 of the whole
// resource taken with this field 0 in the low 16 bits, size, year, month,
// day, hour, minute, second of the last change, count of reports of values
// not stored already, capacity) and then the entries. "RegR" (id = table):
// 50 record numbers, 248 bytes; "RegI": 10 index numbers, 88 bytes; both in
// the data's resource file (".QZR", created when missing). "RegS": 10 entries
// of 268 bytes (type, extra value, id, then a length-prefixed text in 256
// bytes), 2728 bytes, in the structure's toolbox resource file. A register
// that fails its checks (size, checksum, tag) is removed and started anew.
constexpr int32_t kRegisterHeaderSize = 48;
constexpr int32_t kRegisterVersion = 256;
constexpr int32_t kRecordRegisterSize = 248;
constexpr int32_t kIndexRegisterSize = 88;
constexpr int32_t kStructureRegisterSize = 2728;
constexpr int32_t kStructureEntrySize = 268;
// Records from this number on are not noted (beyond any table).
constexpr int32_t kLastNotedRecord = 18000000;

// Makes one register file current for the time of an operation: kind 1 the
// data's resource file (opened, and created first when asked and missing),
// kind 2 the structure's toolbox resource file. The file that was current
// before is current again when the object goes.
class DamagedListFile : public RootObject {
public:
    DamagedListFile(int16_t kind, bool create);
    ~DamagedListFile() override;
    // Writes the selected file's changes.
    void Update();
    // Whether a file was selected.
    bool Selected() const { return file_ != -1; }

private:
    int16_t kind_;
    int16_t previous_;
    int16_t file_ = -1;
    bool opened_ = false;
    // The errors the caller had, given back: a note in a register never
    // changes what the caller reports.
    OSErr toolboxError_;
    OSErr resourceError_;
};

// A damaged record (numbers from 18000000 on noted only as "RegR" 0's entry
// 0) and a damaged index, noted for the maintenance tools.
void AddDamagedRecord(int16_t table, int32_t record);
void AddDamagedIndex(int32_t index);
// A structure problem found by the check tool: the resource's type and id,
// an extra value and a text (length-prefixed; null for none).
void RecordMaintenanceEvent(FourCharCode type, int16_t id, int32_t extra, const uint8_t* text);
// Today's date as "RegA" of the kind (1 structure check, 2 structure repair,
// 3 data check, 4 data repair, up to 11): kinds 1 and 2 in the structure's
// toolbox resource file, the others in the data's resource file.
void StampMaintenanceDate(int16_t kind);
// Appends the string's characters (at most 32767) and CR LF to a report.
void AppendReportLine(GrowableBuffer* report, const uint8_t* string);
// Whether a register's bytes pass the checks for its type.
bool IsRegisterSound(const uint8_t* data, int32_t size, FourCharCode type);
// The entries a register keeps (the stored ones, in order) and its count of
// reports; false when it is missing or not sound. For the maintenance tools
// and tests.
bool ReadDamageRegister(FourCharCode type, int16_t id, std::vector<int32_t>* entries, int32_t* count);
// Tests: the data file whose ".QZR" receives the registers (null: none). The
// ".QZR" of the file used before is removed, even when it is named again.
void UseDamageRegisterFileForTests(const char* dataFilePath);
