// Records in memory and in the data file: record buffers and their field
// values, the stored record format, and loading a record for a process.
//
// A record buffer is a relocatable cache block: the RecordBuffer header,
// then the inline data. Each field has a FieldSlot (its stored type, which
// may differ from the definition's after a structure change, a flag and the
// offset of its inline data) and a 32-bit handle: the separate data of a
// text, picture or BLOB field, an alpha that moved out of line, or the head
// of a subtable field's chain of all subrecords. GetFieldValue and
// SetFieldValue convert between the stored type and the definition's type,
// so records stored before a structure change stay readable.
//
// Field values travel as a TypedValue whose type byte is the field's type
// and whose payload, from byte 2, is: alpha a length-prefixed string (at most
// 80 characters); real a double; text, picture and BLOB a 16-bit length (-1
// for 32768 bytes or more) and the handle at 4; date three 16-bit words (day,
// month, year); boolean and integer 16 bits; long and time 32 bits; eight-byte
// a 64-bit integer; subtable the head of a chain of subrecords at 2.
//
// Handles are 32-bit tokens; the header is an in-memory struct that nothing
// stores by copying (the stored form is written field by field).
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TypedValue;

struct FieldSlot {
    uint8_t storedType;
    // Alpha: the value lives in the separate handle. Text, picture, BLOB: a
    // handle is present.
    uint8_t separate;
    // Of the field's inline data from the start of the data area. For a
    // picture, below -30000: a picture that cannot be delivered.
    int16_t offset;
};
static_assert(sizeof(FieldSlot) == 4);

struct RecordBuffer {
    // Links of the chains of subrecords (null for a table's record).
    Handle nextSubrecord;
    Handle nextSelectedSubrecord;
    // The record as loaded or last saved; null until the first change.
    Handle savedCopy;
    // Bit n: field n changed since loaded or saved; bit 0 the record as a
    // whole; bits 510 and 511 mark a subrecord as selected and as current
    // while buffers are copied.
    uint8_t changedFields[64];
    // Bit n: field n modified since the form runtime last cleared it.
    uint8_t modifiedFields[64];
    int16_t fieldCount;
    uint8_t hasSeparateData;
    uint8_t hasSubtables;
    // Bytes of inline data, and the size it will have once repacked.
    int16_t dataSize;
    int16_t packedDataSize;
    // An alpha moved out of line or the layout changed: the next save repacks.
    uint8_t needsRepacking;
    // One 32-bit handle per field, and one FieldSlot per field.
    Handle separateHandles;
    Handle fieldSlots;
};
constexpr int32_t kRecordBufferHeaderSize = int32_t(sizeof(RecordBuffer));
constexpr int kSelectedSubrecordBit = 510;
constexpr int kCurrentSubrecordBit = 511;
constexpr int16_t kMaximumStoredFields = 511;
// The saved-copy markers of a stub buffer (only its first three fields).
constexpr Handle kStubSavedCopy = Handle(-2);
constexpr Handle kStubSavedCopyOther = Handle(-4);
// A definition argument that means: use each field's stored type.
constexpr Handle kStoredTypes = Handle(-1);

// --- Record buffers ---
// An empty buffer for the definition (null, every part freed, when an
// allocation fails); resetSubtables clears the current subrecords.
void NewRecordBuffer(Handle definition, Handle* out, uint8_t resetSubtables);
// Frees the buffer, its saved copy, separate data and subrecords (the
// deleted chain only when the definition is given).
void FreeRecordBuffer(Handle definition, Handle buffer);
// The field's value in the definition's type (kStoredTypes: its stored type).
void GetFieldValue(Handle definition, Handle buffer, int16_t field, TypedValue* value);
// As GetFieldValue, from the saved copy when there is one.
void GetOldFieldValue(Handle definition, Handle buffer, int16_t field, TypedValue* value);
// Stores a value of the field's type; a negative field number makes no
// saved copy and marks nothing.
void SetFieldValue(Handle definition, Handle buffer, int16_t field, const TypedValue* value);
// The heads of a subtable field's selected and deleted chains.
Handle GetSubrecordsOfField(Handle definition, Handle buffer, int16_t field);
void SetSubrecordsOfField(Handle definition, Handle buffer, int16_t field, Handle head);
Handle GetSubtableFieldExtra(Handle definition, Handle buffer, int16_t field);
void SetSubtableFieldExtra(Handle definition, Handle buffer, int16_t field, Handle head);
// Adds fields up to count; the last one holds the value (for a subtable
// field, kind says which chain it starts: 1 selected, 2 deleted, 0 all).
void GrowRecordBuffers(Handle definition, Handle buffer, int16_t count, const TypedValue* value, int16_t kind);
// A deep copy with the definition's layout.
void CopyRecordBuffer(Handle definition, Handle buffer, Handle* out, uint8_t copySubrecords, uint8_t copySeparate);
void MarkAllFieldFlags(Handle definition, Handle buffer);
// Clears the field bits of the buffer's second field-flag bitmap (the
// fields modified since the form runtime last looked).
void ClearSecondFieldFlags(Handle definition, Handle buffer);
// The same, and the running process's modification word.
void ClearModifiedFieldFlags(Handle definition, Handle buffer);
bool AnyFieldFlagSet(Handle buffer, Handle definition);
// Clears the current subrecord of every subtable field, at every depth.
void ResetSubtableStates(Handle definition);
// Makes the selected subrecord marked current (bit 511) the current one.
void RestoreCurrentSubrecords(Handle definition, Handle buffer);
// The running process's current subrecord of a subtable field of a
// definition (null when none), and setting it.
Handle CurrentSubrecordOf(Handle definition, int16_t field);
void SetCurrentSubrecordOf(Handle definition, int16_t field, Handle subrecord);

// Set when a read of the data file failed and was reported (the running
// process's: the process switch keeps it).
extern uint8_t DataErrorFlag;

// --- Stored records ---
// In the data file a record is a 14-byte header and the serialized record:
//   +0 mark: 0x5555 in this byte order; 0x4444 and 0x4447 mark the other
//      order (0x4444 without checksum verification)
//   +2 the XOR of the data's 16-bit words, (length mod 65536) / 2 of them
//   +4 packed date of the write (bits 0-6 year mod 128, 7-10 month, 11-15 day)
//   +6 record number x 256 + table number
//   +10 data length
// Serialized record: +0 record present (1; 0 ends a subrecord list), +2
// inline data size d, +4 field count f (0 to 511), +6 has separate data, +7
// has subtables, +8 one FieldSlot per field, then d bytes of inline data
// (alpha a length byte and characters padded to even, real 10 bytes, date
// three words, boolean and integer 2, long and time 4, eight-byte 8,
// subtable 8 zero bytes, text, picture and BLOB nothing); then per subtable
// field its subrecords and a 16-bit 0; then per flagged text, picture or
// BLOB field a 32-bit length and the bytes. Numbers are in the writer's
// byte order. In the cache the serialized record follows a 6-byte prefix: a
// 16-bit use counter and the record's data address.
constexpr int32_t kStoredRecordHeaderSize = 14;
constexpr int32_t kCachedRecordPrefix = 6;
constexpr uint16_t kRecordMarkNative = 0x5555;
constexpr uint16_t kRecordMarkUnchecked = 0x4444;
constexpr uint16_t kRecordMarkOther = 0x4447;
constexpr OSErr kDamagedRecordErr = -10502;
constexpr OSErr kRecordOutsideTableErr = -10503;
// The number at +6 of a stored record's header: record x 256 + table, with
// the writer's 32-bit wrap for record numbers past 2^23.
constexpr int32_t StoredRecordIdentity(int32_t record, int16_t table) {
    return int32_t(uint32_t(record) * 256u + uint32_t(int32_t(table)));
}
// Subrecords nest no deeper than the deepest subtable path.
constexpr int kMaximumSubtableNesting = 5;

// A serialized record being read: the block, its length and the position.
struct RecordStream {
    Handle data;
    int32_t length;
    int32_t position;
};

// The cached image of a record read from the data file and entered in the
// cache, or null (the error in LastToolboxError; a damaged record is on the
// damaged-record list). *length: the address table's length in, the data
// length out. *notCached: the cache did not take the image (the caller frees
// it).
Handle ReadStoredRecord(Handle definition, int32_t record, int16_t table, int32_t address, int32_t* length,
                        uint8_t* notCached);
// The two ways of reading: with the stored length, and from the header alone.
Handle ReadStoredRecordSized(Handle definition, int32_t record, int16_t table, int32_t address, int32_t* length,
                             uint8_t* notCached);
Handle ReadStoredRecordUnsized(Handle definition, int32_t record, int16_t table, int32_t address, int32_t* length,
                               uint8_t* notCached);
int32_t EstimateStoredRecordSize(Handle definition);
// The serialized size of a buffer; mode -2 first gives the subtable fields
// of the definition their subtable slots.
int32_t ComputeStoredRecordSize(Handle definition, Handle buffer, int16_t table, int16_t mode);
// Reads one serialized record at the stream's position into a new buffer
// (definition null: read and drop, subrecords included). *out null at a
// subrecord list's end. 0, -10502 (damaged: reported, on the damaged list)
// or -108.
OSErr ReadRecordFromStream(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                           RecordStream* stream);
// As ReadRecordFromStream; *storedSize is what ComputeStoredRecordSize
// gives the new buffer when the read could tell it on the way (a record
// without separate data or subrecords), else -1.
OSErr ReadRecordFromStreamSized(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                                RecordStream* stream, int32_t* storedSize);
// The same reading at an odd position.
OSErr ReadRecordFieldsFromStream(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                                 RecordStream* stream);
// Converts a serialized record of the other byte order in place; skip: its
// record-present word is already in host order. The bytes left.
int32_t FlipRecordByteOrder(uint8_t* record, int32_t length, uint8_t skip);
// Loads record n of a table for the running process: the buffer (empty
// after an error), the context's read-only, record-absent, data address and
// stored size, and the record's lock. 0 or the error.
OSErr LoadRecordBuffer(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                       uint8_t runTrigger);
// Reads the stored record at the address and unpacks it as LoadRecordBuffer does.
OSErr ReadRecordIntoBuffer(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                           int32_t address, int32_t length);
