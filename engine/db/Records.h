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
void ClearModifiedFieldFlags(Handle definition, Handle buffer);
bool AnyFieldFlagSet(Handle buffer, Handle definition);
// Clears the current subrecord of every subtable field, at every depth.
void ResetSubtableStates(Handle definition);
// Makes the selected subrecord marked current (bit 511) the current one.
void RestoreCurrentSubrecords(Handle definition, Handle buffer);
