// Field references in code: a field token names a field by table, field and
// a path of subtable fields; reading and writing go to the current record
// of the table, or to the current subrecord the path leads to. Form objects
// inside subtable areas supply the levels through the process's
// subtable-level stack.
#include "engine/lang/Commands.h"
#include "engine/lang/interp/Evaluation.h"

#include "engine/db/Cache.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "platform/toolbox/Memory.h"

// Turns a field reference into a place in a record and converts values between the language's
// types and the types fields are stored in. Resolve walks the path from a table, or from the
// running frame's context for table 0, and answers field 0 when the walk fails, so callers test
// the field before they use the definition or record. Reading then goes through GetFieldValue and
// FieldToValue, whole-value writing through ValueToField and StoreField. LastResolvedField holds
// the outcome of the last lookup that noted one, 0 included; not every entry point sets it.
int16_t LastResolvedField = 0;

using namespace interp;

namespace {

// Applied both when an alpha field is read and when it is written, so a longer length byte in a
// record never yields more than 80 characters.
constexpr int kAlphaLimit = 80;

// Pushes beyond the six words of the stack only count here, so that every
// push keeps its pop and nothing past the stack is written.
int16_t gLevelOverflow = 0;

// Does no range check of its own: the callers test the number against FieldCountOf first, or have
// it from a successful Resolve.
uint8_t FieldTypeOf(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }

// The descriptor's subtable handle is copied out as bytes, so its alignment does not matter.
// Callers first make sure that the field's type is kFieldSubtableType.
Handle SubtableOf(Handle definition, int16_t field) {
    Handle subtable;
    std::memcpy(&subtable, FieldDescriptorOf(definition, field) + kFieldSubtable, sizeof subtable);
    return subtable;
}

// The current record of a table in the running process (null when none is
// loaded).
Handle CurrentRecordOfTable(int16_t table) {
    // A negative table number stands for the same table here, so -3 and 3 give the same context.
    TableContext* context = GetTableContext(table < 0 ? int16_t(-table) : table);
    return context && context->loaded ? context->recordBuffer : 0;
}

// The current subrecord of a subtable field of a definition (from the
// process's list record of that definition).
Handle CurrentSubrecord(Handle definition, int16_t field) {
    Handle list = FindTableListRecord(definition);
    // Entries are counted from field 1: field 3 lies two entries past the header.
    int32_t at = kListRecordHeaderSize + kListRecordEntrySize * (field - 1) + kListEntrySubrecord;
    // The size test covers all four bytes about to be read, so a list too short for this field
    // gives no subrecord, as a missing list does.
    if (!list || field < 1 || TbxGetHandleSize(list) < at + 4) return 0;
    Handle subrecord;
    std::memcpy(&subrecord, TbxDeref(list) + at, 4);
    return subrecord;
}

// The definition and field a reference body leads to, with the record to
// read (wantRecord): the table's current record, then the current subrecord
// of each level. Field 0 when anything on the way is missing.
void Resolve(const uint8_t* body, Handle contextDefinition, Handle contextRecord, bool wantRecord, Handle* definition,
             Handle* record, int16_t* field) {
    *field = 0;
    *definition = 0;
    // A caller that wants no record passes null here, and each write to the record is guarded for
    // it.
    if (record) *record = 0;
    // The body starts with the outermost field, the table and the number of levels; one field
    // number for each level follows from byte 6. With 3, 2, 1 and then 4, the walk takes field 3
    // of table 2, which must be a subtable, and ends at field 4 inside it.
    int16_t number = tk::Word(body, 0), table = tk::Word(body, 2), levels = tk::Word(body, 4);
    // Any table number that is not positive uses the caller's context, for the definition here and
    // for the record below.
    Handle d = table > 0 ? GetTableDefinition(table) : contextDefinition;
    Handle r = wantRecord ? (table > 0 ? CurrentRecordOfTable(table) : contextRecord) : 0;
    // The level count is bounded before the loop because it decides how far the body is read: five
    // levels end with the word at byte 14. A missing record stops the walk only when one was asked
    // for.
    if (!d || levels < 0 || levels > 5 || (wantRecord && !r)) return;
    for (int16_t level = 0; level < levels; ++level) {
        // The range is tested first, since FieldTypeOf would otherwise index a descriptor the
        // definition does not have. A path may only pass through subtable fields.
        if (number < 1 || number > FieldCountOf(d) || FieldTypeOf(d, number) != kFieldSubtableType) return;
        if (wantRecord) {
            // The subrecord must be fetched while d is still the outer definition, because the
            // list record is found by that definition and this field's number.
            r = CurrentSubrecord(d, number);
            if (!r) return;
        }
        d = SubtableOf(d, number);
        if (!d) return;
        // The first level reads the word at byte 6, the second the one at byte 8; the last number
        // read is the field the reference names.
        number = tk::Word(body, 6 + 2 * level);
    }
    // A final number of 0 passes, and then the definition and record are filled in although the
    // field stays 0.
    if (number < 0 || number > FieldCountOf(d)) return;
    *definition = d;
    if (record) *record = r;
    *field = number;
}

// The context of a field of table 0: the running frame's table and the
// record its subtable levels lead to.
void FrameContext(Handle* definition, Handle* record) {
    ExecutionFrame* frame = CurrentExecutionFrame;
    *definition = frame ? frame->tableDefinition : 0;
    *record = 0;
    // Without a frame both results stay null. The record is cleared beforehand because
    // GetCurrentRecordOfPath leaves it untouched when the definition is null.
    if (frame) GetCurrentRecordOfPath(*definition, record, frame->table);
}

// The empty value of a field type, as a language value.
void EmptyValueOfField(uint8_t fieldType, TypedValue* value) {
    // Field types not listed below, subtables among them, keep this undefined value.
    SetUndefined(value);
    switch (fieldType) {
    case kFieldAlpha:
    case kFieldText: SetText(value, 0, TbxNewHandle(0)); break;
    case kFieldReal:
    case kFieldInteger:
    case kFieldLong:
    // The numeric types share a real 0, matching FieldToValue, which also gives a real unless the
    // target's type is kept.
    case kFieldEightByte: SetReal(value, 0); break;
    case kFieldPicture:
    case kFieldPictureLike: SetDataValue(value, vt::Picture, 0, TbxNewHandle(0)); break;
    case kFieldBlob: SetDataValue(value, vt::Blob, 0, TbxNewHandle(0)); break;
    case kFieldDate:
        value->type = vt::Date;
        std::memset(Bytes(value) + vt::Payload, 0, 6);
        break;
    case kFieldBoolean: SetBoolean(value, false); break;
    case kFieldTime: SetLongValue(value, 0, vt::Time); break;
    default: break;
    }
}

// A text value of the characters (cut to 32767), in a new handle; the
// memory error becomes the language's when it fails.
void TextValueOf(const uint8_t* chars, int32_t length, TypedValue* value) {
    // SetText takes a 16-bit length, so 40000 characters become 32767.
    if (length > 32767) length = 32767;
    Handle h = NewHandleNoGrow(length < 0 ? 0 : length);
    // On failure the value becomes an empty text without a handle and LastError carries the memory
    // error.
    if (!h) {
        LastError = TbxMemError();
        SetText(value, 0, 0);
        return;
    }
    // An empty text may come with a null character pointer, so nothing is copied for it.
    if (length > 0) std::memcpy(TbxDeref(h), chars, size_t(length));
    SetText(value, int16_t(length), h);
}

// A copy of a field's data handle (its size -1 for 32768 bytes or more: the
// handle's size counts).
Handle CopyFieldData(Handle source, int32_t* size) {
    *size = source ? TbxGetHandleSize(source) : 0;
    // A field without data gives a new empty handle, so a null result means only that memory ran
    // out.
    Handle copy = 0;
    if (source) CloneHandleNoGrow(source, &copy);
    else copy = NewHandleNoGrow(0);
    if (!copy) {
        LastError = TbxMemError();
        *size = 0;
    }
    return copy;
}

// The language value of a field value as GetFieldValue gives it; with
// keepType, the value's previous type where the rules allow.
void FieldToValue(uint8_t fieldType, const TypedValue* field, TypedValue* value, bool keepType) {
    // The old type and the whole old value are saved before SetUndefined, because the choices
    // below depend on what the target held.
    uint8_t previous = value->type;
    TypedValue target;
    std::memcpy(&target, value, sizeof target);
    const uint8_t* p = Bytes(field) + vt::Payload;
    SetUndefined(value);
    switch (fieldType) {
    case kFieldAlpha:
    case kFieldText: {
        const uint8_t* chars;
        int32_t length;
        if (fieldType == kFieldAlpha) {
            // An alpha value holds its characters in place after a length byte; a length byte of
            // 100 is read as 80.
            length = p[0] > kAlphaLimit ? kAlphaLimit : p[0];
            chars = p + 1;
        } else {
            Handle h = Get<Handle>(field, vt::TextHandle);
            // The handle's size is used rather than the stored length word, which is -1 for texts
            // longer than 32767.
            length = h ? TbxGetHandleSize(h) : 0;
            chars = h ? reinterpret_cast<const uint8_t*>(TbxDeref(h)) : nullptr;
        }
        if (keepType && previous == vt::String) {
            // The string keeps its width.
            std::memcpy(value, &target, sizeof target);
            uint8_t s[256];
            // The text passes through a length byte, so 300 characters are cut to 255 before
            // SetValueFromPString fits them to the restored string.
            s[0] = uint8_t(length > 255 ? 255 : length);
            if (s[0]) std::memcpy(s + 1, chars, s[0]);
            SetValueFromPString(s, value);
            return;
        }
        TextValueOf(chars, length, value);
        return;
    }
    case kFieldReal: {
        double x = Get<double>(field, vt::Payload);
        // Only a kept Long target rounds the number; any other target receives the real unchanged.
        if (keepType && previous == vt::Long) SetLongValue(value, RoundRealToLong(&x));
        else SetReal(value, x);
        return;
    }
    case kFieldInteger:
    case kFieldLong: {
        // An integer field fills two payload bytes and a long field four, so each is read at its
        // own width and the sign survives.
        int32_t x = fieldType == kFieldInteger ? Get<int16_t>(field, vt::Payload) : Get<int32_t>(field, vt::Payload);
        if (keepType && previous == vt::Long) SetLongValue(value, x);
        else if (keepType && previous == vt::EightByte) SetEightByte(value, x);
        else SetReal(value, x);
        return;
    }
    case kFieldEightByte: {
        int64_t x = Get<int64_t>(field, vt::Payload);
        if (keepType && previous == vt::EightByte) SetEightByte(value, x);
        else SetReal(value, double(x));
        // A double holds whole numbers exactly only up to 2^53; a kept EightByte target avoids
        // that conversion.
        return;
    }
    case kFieldPicture:
    case kFieldPictureLike:
    case kFieldBlob: {
        int32_t size;
        // The value gets its own copy, so disposing of it later does not touch the block the
        // record refers to.
        Handle copy = CopyFieldData(Get<Handle>(field, vt::TextHandle), &size);
        SetDataValue(value, fieldType == kFieldBlob ? vt::Blob : vt::Picture, size, copy);
        return;
    }
    case kFieldDate:
        value->type = vt::Date;
        std::memcpy(Bytes(value) + vt::Payload, p, 6);
        return;
    // Only a stored 1 counts as true.
    case kFieldBoolean: SetBoolean(value, Get<int16_t>(field, vt::Payload) == 1); return;
    case kFieldTime: SetLongValue(value, Get<int32_t>(field, vt::Payload), vt::Time); return;
    default: return;
    }
}


// The field value (in the field's own type) for a language value; false
// when the field does not take the value.
bool ValueToField(uint8_t fieldType, const TypedValue* value, TypedValue* field) {
    // Clearing the whole value first leaves known zeros in the bytes a shorter field type does not
    // fill.
    std::memset(field, 0, sizeof *field);
    // From here on the type is the field's type code and not a language type, so the result is
    // meant for SetFieldValue and not for the value helpers.
    field->type = fieldType;
    uint8_t* p = Bytes(field) + vt::Payload;
    bool number = value->type == vt::Real || value->type == vt::Long || value->type == vt::Time ||
                  value->type == vt::EightByte;
    switch (fieldType) {
    case kFieldReal:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
    case kFieldEightByte: {
        // A time is refused by an integer field but accepted by the other numeric ones. A boolean
        // also leaves here, and the test after the switch then accepts it for an integer field.
        if (!number || (fieldType == kFieldInteger && value->type == vt::Time)) break;
        if (fieldType == kFieldReal) {
            double x = value->type == vt::Real ? RealOf(value)
                                               : (value->type == vt::EightByte ? double(EightByteOf(value)) : LongOf(value));
            Put(field, vt::Payload, x);
        } else if (fieldType == kFieldEightByte) {
            int64_t x = value->type == vt::EightByte ? EightByteOf(value) : int64_t(ValueToLong(value));
            // A time's number is taken directly with LongOf, in this branch and in the next.
            if (value->type == vt::Time) x = LongOf(value);
            Put(field, vt::Payload, x);
        } else {
            int32_t x = value->type == vt::Time ? LongOf(value) : ValueToLong(value);
            // Only the low 16 bits are kept: 70000 is stored as 4464.
            if (fieldType == kFieldInteger) Put(field, vt::Payload, int16_t(x));
            else Put(field, vt::Payload, x);
        }
        return true;
    }
    case kFieldAlpha:
    case kFieldText: {
        if (value->type != vt::Text && value->type != vt::String) break;
        int32_t length;
        const uint8_t* chars = CharactersOf(value, &length);
        if (fieldType == kFieldAlpha) {
            // The length byte is set after the cut, so it agrees with the characters copied behind
            // it.
            p[0] = uint8_t(length > kAlphaLimit ? kAlphaLimit : length);
            if (p[0]) std::memcpy(p + 1, chars, p[0]);
            return true;
        }
        // The characters go into a new block of the cache area.
        Handle block = 0;
        // A text with a handle is cloned whole; strings, and texts without a handle, have their
        // characters copied into a newly allocated block.
        if (value->type == vt::Text && TextHandleOf(value)) {
            CloneToCacheHandle(TextHandleOf(value), &block);
        } else {
            block = CacheAllocate(length, 8);
            if (block && length > 0) std::memcpy(TbxDeref(block), chars, size_t(length));
        }
        // The length is reset so that the stored word agrees with the null block. The result is
        // still true, so the caller goes on to store an empty text.
        if (!block) {
            ReportError(54, TbxMemError());
            length = 0;
        }
        // The length word is 16 bits wide: 32767 is stored as it is, 32768 as -1, and readers then
        // rely on the handle's size.
        Put(field, vt::Payload, int16_t(length > 32767 ? -1 : length));
        Put(field, vt::TextHandle, block);
        return true;
    }
    case kFieldDate:
        if (value->type != vt::Date) break;
        std::memcpy(p, Bytes(value) + vt::Payload, 6);
        return true;
    case kFieldBoolean:
        if (value->type != vt::Boolean) break;
        Put(field, vt::Payload, int16_t(BooleanOf(value) ? 1 : 0));
        return true;
    case kFieldPicture:
    case kFieldPictureLike:
    case kFieldBlob: {
        uint8_t type = fieldType == kFieldBlob ? vt::Blob : vt::Picture;
        // Pictures and BLOBs do not convert into each other, while both picture field types take
        // the same language type.
        if (value->type != type) break;
        Handle copy = 0;
        if (DataHandleOf(value)) CloneHandleNoGrow(DataHandleOf(value), &copy);
        // A null copy is an error only when there was something to clone; a value without data
        // stores a null handle.
        if (DataHandleOf(value) && !copy) ReportError(54, TbxMemError());
        int32_t size = copy ? TbxGetHandleSize(copy) : 0;
        Put(field, vt::Payload, int16_t(size > 32767 ? -1 : size));
        Put(field, vt::TextHandle, copy);
        return true;
    }
    default: break;
    }
    // A boolean into an integer field: 0 or 1.
    if (fieldType == kFieldInteger && value->type == vt::Boolean) {
        Put(field, vt::Payload, int16_t(BooleanOf(value) ? 1 : 0));
        return true;
    }
    // Reached by each pairing that matched no case; the caller decides whether that is an error.
    return false;
}

// Names the types whose payload refers to a separate block. Alpha is absent because its characters
// lie in the value itself.
bool HoldsHandle(uint8_t fieldType) {
    return fieldType == kFieldText || fieldType == kFieldPicture || fieldType == kFieldPictureLike ||
           fieldType == kFieldBlob;
}

// Stores the field value; the field's previous text block is released after
// the store, a previous picture or BLOB disposed.
void StoreField(Handle definition, Handle record, int16_t field, uint8_t fieldType, const TypedValue* stored) {
    Handle previous = 0;
    // The old handle must be read before the store, since afterwards the record refers only to the
    // new one.
    if (HoldsHandle(fieldType)) {
        TypedValue old;
        GetFieldValue(definition, record, field, &old);
        previous = Get<Handle>(&old, vt::TextHandle);
    }
    SetFieldValue(definition, record, field, stored);
    // If the same handle is stored again, releasing it would free the data the record still uses.
    if (previous && previous != Get<Handle>(stored, vt::TextHandle)) {
        // Text blocks were made in the cache area by ValueToField and must go back through
        // CacheRelease; picture and BLOB copies are ordinary handles.
        if (fieldType == kFieldText) CacheRelease(previous);
        else DisposeHandleChecked(previous);
    }
}

} // namespace

// Each push needs its matching PopProcessContextWord, as GetCurrentRecordOfPath reads the stack in
// order from the outermost level. Without a current process neither does anything.
void PushProcessContextWord(int16_t field) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    if (p->subtableLevelCount >= kSubtableLevels) {
        ++gLevelOverflow;
        return;
    }
    p->subtableLevels[p->subtableLevelCount++] = field;
}

void PopProcessContextWord() {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    // Overflowed pushes were the latest, so they are undone first: with six levels stored, a
    // seventh push and its pop move only the counter and leave the six in place.
    if (gLevelOverflow > 0) {
        --gLevelOverflow;
        return;
    }
    if (p->subtableLevelCount > 0) --p->subtableLevelCount;
}

// Needs no loaded record, so it serves callers that want only the field's definition. For a token
// that is not a field the definition is left untouched, and only field 0 tells the caller.
void ResolveFieldToken(const uint8_t* token, Handle* definition, int16_t* field, Handle contextDefinition) {
    *field = 0;
    if (token[0] != tk::Field) return;
    Resolve(tk::FieldBody(token), contextDefinition, 0, false, definition, nullptr, field);
}

void ResolveFieldTokenWithSubtable(const uint8_t* token, Handle* definition, Handle* record, int16_t* field,
                                   Handle contextDefinition, Handle contextRecord) {
    *field = 0;
    *record = 0;
    // Any other token leaves field and record at 0, and that 0 is noted in LastResolvedField too;
    // the definition is not written then.
    if (token[0] == tk::Field)
        Resolve(tk::FieldBody(token), contextDefinition, contextRecord, true, definition, record, field);
    LastResolvedField = *field;
}

// Finds the record that goes with a definition: the table's own current record, or the subrecord
// reached through the process's pushed levels. A null definition leaves the caller's record as it
// was.
void GetCurrentRecordOfPath(Handle definition, Handle* record, int16_t table) {
    if (!definition) return;
    if (table < 0) table = int16_t(-table);
    *record = CurrentRecordOfTable(table);
    if (definition == GetTableDefinition(table)) return;
    ProcessRecord* p = CurrentProcessRecord();
    Handle d = GetTableDefinition(table);
    // The count is held to the array's size, and without a process there are no levels to walk.
    int16_t count = p ? (p->subtableLevelCount > kSubtableLevels ? kSubtableLevels : p->subtableLevelCount) : 0;
    // With levels 3 and 2 pushed, the first pass takes the current subrecord of the table's field
    // 3 and the second that of field 2 inside it.
    for (int16_t i = 0; i < count && *record && d; ++i) {
        int16_t f = p->subtableLevels[i];
        // A pushed number that does not fit this definition gives a null record and not the record
        // of some outer level.
        if (f < 1 || f > FieldCountOf(d) || FieldTypeOf(d, f) != kFieldSubtableType) {
            *record = 0;
            return;
        }
        *record = CurrentSubrecord(d, f);
        d = SubtableOf(d, f);
    }
}

// Recomputes the record a running command works on. InvokeProjectMethod calls it after a project
// method returns, because the method may have changed which record is current.
void RefreshCommandTableCursor() {
    CommandTableContextRecord* c = CommandTableContext;
    if (!c || !c->tableDefinition) return;
    Handle record = CurrentRecordOfTable(c->table);
    Handle d = GetTableDefinition(c->table);
    // A command on a subtable follows the levels saved in its own context, not the process's
    // stack, which may differ by now.
    if (c->tableDefinition != d) {
        int16_t count = c->levelCount > kSubtableLevels ? kSubtableLevels : c->levelCount;
        for (int16_t i = 0; i < count && record && d; ++i) {
            int16_t f = c->levels[i];
            if (f < 1 || f > FieldCountOf(d) || FieldTypeOf(d, f) != kFieldSubtableType) {
                record = 0;
                // Leaves the loop instead of returning, so that the null record still replaces the
                // old one in the context.
                break;
            }
            record = CurrentSubrecord(d, f);
            d = SubtableOf(d, f);
        }
    }
    c->currentRecord = record;
}

void GetFieldTokenValue(const uint8_t* token, TypedValue* value) {
    if (token[0] != tk::Field) {
        SetUndefined(value);
        return;
    }
    GetFieldBodyValue(tk::FieldBody(token), value);
}

// The quiet way to write a field: a missing field or record, or a value the field does not take,
// leaves the field unchanged and raises no interpreter error.
void SetFieldTokenValue(const uint8_t* token, TypedValue* value) {
    if (token[0] != tk::Field) return;
    Handle contextDefinition, contextRecord, definition, record;
    int16_t field;
    FrameContext(&contextDefinition, &contextRecord);
    Resolve(tk::FieldBody(token), contextDefinition, contextRecord, true, &definition, &record, &field);
    if (field == 0) return;
    uint8_t fieldType = FieldTypeOf(definition, field);
    TypedValue stored;
    // The conversion comes before StoreField, so a refused value never reaches the record.
    if (value->type == vt::Alpha || !ValueToField(fieldType, value, &stored)) return;
    StoreField(definition, record, field, fieldType, &stored);
}

namespace interp {

void GetFieldBodyValue(const uint8_t* body, TypedValue* value) {
    Handle contextDefinition, contextRecord, definition, record;
    int16_t field;
    FrameContext(&contextDefinition, &contextRecord);
    bool keepType = KeepTargetTypeFlag != 0;
    // This first pass ignores records and only learns the field's type, which is needed for the
    // empty value when no record is loaded.
    Resolve(body, contextDefinition, 0, false, &definition, nullptr, &field);
    if (field == 0) {
        SetUndefined(value);
        return;
    }
    uint8_t fieldType = FieldTypeOf(definition, field);
    // The second pass asks for the record. It can fail where the first succeeded, and then
    // LastResolvedField becomes 0 and the reader gets the type's empty value rather than
    // undefined.
    Resolve(body, contextDefinition, contextRecord, true, &definition, &record, &field);
    LastResolvedField = field;
    if (field == 0) {
        EmptyValueOfField(fieldType, value);
        return;
    }
    TypedValue stored;
    GetFieldValue(definition, record, field, &stored);
    FieldToValue(fieldType, &stored, value, keepType);
}

// Stores a whole value, one byte of a BLOB or one character of a text. A negative elementIndex or
// charPosition means that no single element is meant; an index on a field that is not a BLOB is
// ignored.
void StoreIntoField(const uint8_t* body, TypedValue* value, int16_t charPosition, int32_t elementIndex,
                    EvaluationContext* context) {
    Handle contextDefinition, contextRecord, definition, record;
    int16_t field;
    FrameContext(&contextDefinition, &contextRecord);
    Resolve(body, contextDefinition, contextRecord, true, &definition, &record, &field);
    LastResolvedField = field;
    if (field == 0) return;
    uint8_t fieldType = FieldTypeOf(definition, field);
    TypedValue current;
    if (fieldType == kFieldBlob && elementIndex >= 0) {
        // One byte of the BLOB; outside it, as reading does, 53.
        GetFieldValue(definition, record, field, &current);
        Handle data = Get<Handle>(&current, vt::TextHandle);
        // BLOB bytes count from 0: a BLOB of 10 bytes takes 0 to 9, and index 10 raises the error.
        if (!data || elementIndex >= TbxGetHandleSize(data)) {
            RaiseInterpreterError(53, context);
            return;
        }
        // Only the low byte is stored, so 258 writes 2. The block is changed in place and its same
        // handle goes back through SetFieldValue, so there is no old block to release.
        TbxDeref(data)[elementIndex] = uint8_t(ValueToLong(value));
        SetFieldValue(definition, record, field, &current);
        return;
    }
    if (charPosition >= 0 && (fieldType == kFieldText || fieldType == kFieldAlpha)) {
        if (value->type != vt::Text && value->type != vt::String) {
            RaiseInterpreterError(8, context);
            return;
        }
        int32_t length;
        const uint8_t* chars = CharactersOf(value, &length);
        // An empty string has no first character to store, so the field stays as it is.
        if (length < 1) return;
        GetFieldValue(definition, record, field, &current);
        if (fieldType == kFieldText) {
            Handle h = Get<Handle>(&current, vt::TextHandle);
            // Character positions count from 1 and can only replace: in "AB" position 2 changes
            // the B, while 0 or 3 does nothing and raises no error.
            if (h && charPosition >= 1 && charPosition <= TbxGetHandleSize(h)) {
                TbxDeref(h)[charPosition - 1] = chars[0];
                SetFieldValue(definition, record, field, &current);
            }
        } else {
            uint8_t* p = Bytes(&current) + vt::Payload;
            // The length byte sits at p[0], so position 1 is p[1] without the subtraction the text
            // branch needs. The length itself is never changed.
            if (charPosition >= 1 && charPosition <= kAlphaLimit && charPosition <= p[0]) {
                p[charPosition] = chars[0];
                SetFieldValue(definition, record, field, &current);
            }
        }
        return;
    }
    // Values of other types (arrays among them) are dropped without an error.
    switch (value->type) {
    case vt::Real:
    case vt::Text:
    case vt::String:
    case vt::Date:
    case vt::Boolean:
    case vt::Long:
    case vt::Picture:
    case vt::Time:
    case vt::EightByte:
    case vt::Blob: break;
    default: return;
    }
    TypedValue stored;
    // Unlike SetFieldTokenValue, a refused conversion is reported here, for instance a date
    // assigned to a text field.
    if (!ValueToField(fieldType, value, &stored)) {
        RaiseInterpreterError(18, context);
        return;
    }
    StoreField(definition, record, field, fieldType, &stored);
}

} // namespace interp
