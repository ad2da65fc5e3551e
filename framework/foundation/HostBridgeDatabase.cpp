// The host bridge's database requests: structure, current record and
// selection, field data of the current record, and the translation between
// the real and the alternate numbering of tables and fields.
//
// Field values travel in one area of the block for reading (17) and writing
// (18): the type at "272", alpha at "310", real at "288", date at "298", long
// or time at "304", boolean or integer at "308", and for text, picture and
// BLOB fields a length at "392" and a handle at "394". The handle the engine
// gives for reading stays the engine's: the bridge copies from it.
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"

#include "framework/foundation/DateValue.h"
#include "framework/foundation/EngineValues.h"
#include "framework/foundation/FieldStream.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/Pictures.h"
#include "framework/graphics/ResourceMenu.h"

#include <cstring>

namespace {

// The false case gives 0, the same as a zeroed block, so requests that leave long4 alone use the
// real numbering.
int32_t Numbering(bool alternate) {
    return alternate ? kAlternateNumbering : 0;
}

bool HasFieldData(int16_t type) {
    return type == kFieldText || type == kFieldPicture || type == kFieldBlob;
}

// A length as the 16-bit length field carries it: longer data is marked
// with the largest positive length (the engine sizes it by the handle).
int16_t LengthField(int32_t length) {
    // Without the limit a length of 40000 would turn negative in 16 bits; it becomes 32767, and a
    // negative length becomes 0.
    return int16_t(length > 32767 ? 32767 : length < 0 ? 0 : length);
}

} // namespace

// --- Structure ---

int16_t HostBridge::StructureRequest(int16_t selector, int16_t table, int16_t field, bool alternate,
                                     EngineCallbackBlock* block) {
    *block = NewRequestBlock();
    // The block was zeroed just above, so callers may pass an uninitialized one and the same block
    // can serve again. Its other fields are answers, to be read only when the result is 0.
    block->tableNumber = table;
    block->fieldNumber = field;
    block->long4 = Numbering(alternate);
    return Call(selector, block);
}

// A failed request counts as no tables, so a loop from 1 to the count simply does not run.
int16_t HostBridge::CountTables(bool alternate) {
    EngineCallbackBlock block;
    return StructureRequest(kSelCountTables, 0, 0, alternate, &block) == 0
               ? int16_t(block.long1.Get())
               : 0;
}

int16_t HostBridge::CountFields(int16_t table, bool alternate) {
    EngineCallbackBlock block;
    return StructureRequest(kSelCountFields, table, 0, alternate, &block) == 0
               ? int16_t(block.long1.Get())
               : 0;
}

void HostBridge::GetTableName(StringObject* name, int16_t table, bool alternate) {
    EngineCallbackBlock block;
    // An empty length byte after a failure makes the name come out empty, so the caller never sees
    // leftover text.
    if (StructureRequest(kSelTableInfo, table, 0, alternate, &block) != 0) block.text[0] = 0;
    GetRequestText(name, block.text, kRequestTextMax);
}

void HostBridge::GetFieldName(StringObject* name, int16_t table, int16_t field, bool alternate) {
    EngineCallbackBlock block;
    if (StructureRequest(kSelFieldInfo, table, field, alternate, &block) != 0) block.text[0] = 0;
    GetRequestText(name, block.text, kRequestTextMax);
}

// Fails with -1 where the counts and attributes fail with 0, so a type of 0 can be told from a
// failed request.
int16_t HostBridge::GetFieldType(int16_t table, int16_t field, bool alternate) {
    EngineCallbackBlock block;
    return StructureRequest(kSelFieldInfo, table, field, alternate, &block) == 0
               ? int16_t(block.long1.Get())
               : int16_t(-1);
}

// The answer comes from the same request as the field's name and type, but from long3. A 0 may
// also mean that the request failed.
int32_t HostBridge::GetFieldAttribute(int16_t table, int16_t field, bool alternate) {
    EngineCallbackBlock block;
    return StructureRequest(kSelFieldInfo, table, field, alternate, &block) == 0 ? block.long3.Get()
                                                                                 : 0;
}

void HostBridge::GetFieldReferenceName(StringObject* name, int16_t table, int16_t field,
                                       bool alternate) {
    // Two blocks are needed because both names must be at hand when the text is put together. For
    // a table Orders and a field Date it becomes [Orders]Date; if either request fails the name is
    // left empty.
    EngineCallbackBlock tableBlock, fieldBlock;
    if (StructureRequest(kSelTableInfo, table, 0, alternate, &tableBlock) != 0 ||
        StructureRequest(kSelFieldInfo, table, field, alternate, &fieldBlock) != 0) {
        name->Clear();
        return;
    }
    name->Clear();
    name->AppendUnicodeChar(u'[');
    name->AppendMacPascal(tableBlock.text);
    name->AppendUnicodeChar(u']');
    name->AppendMacPascal(fieldBlock.text);
}

void HostBridge::GetFieldChoiceList(int16_t table, int16_t field, int16_t* first, int16_t* second,
                                    int32_t* third, bool alternate) {
    EngineCallbackBlock block;
    // All three results are written even on failure, as zeros, so none of the pointers may be
    // null.
    bool done = StructureRequest(kSelFieldChoiceList, table, field, alternate, &block) == 0;
    *first = done ? int16_t(block.long1.Get()) : 0;
    *second = done ? int16_t(block.long2.Get()) : 0;
    *third = done ? block.long3.Get() : 0;
}

int16_t HostBridge::ParseFieldName(StringObject* text, int16_t* table, int16_t* field,
                                   bool alternate) {
    EngineCallbackBlock block = NewRequestBlock();
    // The text travels as at most 80 characters; anything longer is cut before the engine parses
    // it.
    PutRequestText(block.text, text, kAlphaValueMax);
    block.long4 = Numbering(alternate);
    int16_t result = Call(kSelParseFieldName, &block);
    *table = result == 0 ? block.tableNumber : 0;
    *field = result == 0 ? block.fieldNumber : 0;
    return result;
}

// The table is both input and output. A number from 1 to the table count asks for a choice within
// that table; any other value asks for a choice without a given table.
void HostBridge::ChooseField(int32_t x, int32_t y, int16_t* table, int16_t* field, bool alternate) {
    int16_t count = CountTables(alternate);
    EngineCallbackBlock block = NewRequestBlock();
    block.long1.Set(x);
    block.long2.Set(y);
    block.long4 = Numbering(alternate);
    int16_t selector = kSelChooseField;
    if (*table >= 1 && *table <= count) {
        block.tableNumber = *table;
        selector = kSelChooseTableField;
    }
    // Both numbers become 0 when the request fails, so the table the caller passed in is lost and
    // must be kept elsewhere if it is needed again.
    bool done = Call(selector, &block) == 0;
    *table = done ? block.tableNumber : 0;
    *field = done ? block.fieldNumber : 0;
}

// --- Current record and selection ---

int16_t HostBridge::TableRequest(int16_t selector, int16_t table) {
    // Sends a table number and nothing else. As long4 stays 0, the table is taken in the real
    // numbering.
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    return Call(selector, &block);
}

int16_t HostBridge::TableCommand1(int16_t table) {
    return TableRequest(kSelTableCommand1, table);
}

int16_t HostBridge::TableCommand2(int16_t table) {
    return TableRequest(kSelTableCommand2, table);
}

int16_t HostBridge::NextRecord(int16_t table) {
    return TableRequest(kSelNextRecord, table);
}

int16_t HostBridge::PreviousRecord(int16_t table) {
    return TableRequest(kSelPreviousRecord, table);
}

int16_t HostBridge::GoToSelectedRecord(int16_t table, int32_t position, uint8_t load,
                                       uint8_t loadFlag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    // Positions count from 1 for callers and from 0 in the request: position 1 is sent as 0. The
    // position is not checked here.
    block.recordArg = position - 1;
    block.flagA = load;
    block.flagB = loadFlag;
    return Call(kSelGoToSelectedRecord, &block);
}

int32_t HostBridge::CountSelectedRecords(int16_t table) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    return Call(kSelCountSelectedRecords, &block) == 0 ? block.long1.Get() : 0;
}

int16_t HostBridge::LoadCurrentRecord1(int16_t table) {
    return TableRequest(kSelLoadCurrentRecord1, table);
}

int16_t HostBridge::LoadCurrentRecord2(int16_t table) {
    return TableRequest(kSelLoadCurrentRecord2, table);
}

int32_t HostBridge::GetSelectedRecordPosition(int16_t table) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    // The reverse of the shift in GoToSelectedRecord: an answer of 4 is position 5. Since real
    // positions start at 1, a 0 can stand for failure.
    return Call(kSelSelectedRecordPosition, &block) == 0 ? block.long1.Get() + 1 : 0;
}

int16_t HostBridge::OrderBy(int16_t table) {
    return TableRequest(kSelOrderBy, table);
}

int16_t HostBridge::Query(int16_t table) {
    return TableRequest(kSelQuery, table);
}

int16_t HostBridge::SelectRelatedRecords(int16_t table, int16_t field) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.fieldNumber = field;
    return Call(kSelRelatedRecords, &block);
}

uint8_t HostBridge::SelectRelatedRecordsAlongPath(int16_t table, int16_t field) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.fieldNumber = field;
    // Unlike its neighbours this returns the block's flag and not the result code, so here 0 is
    // what a failed request gives.
    return Call(kSelRelatedRecordsAlongPath, &block) == 0 ? block.flagA : 0;
}

int16_t HostBridge::NamedSelectionRequest(int16_t selector, int16_t table, StringObject* name,
                                          uint8_t flag) {
    // The four named selection methods differ only in selector, table and flag. The name is cut to
    // 80 characters, so two names that differ only after that reach the engine as the same one.
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.flagA = flag;
    PutRequestText(block.text, name, kAlphaValueMax);
    return Call(selector, &block);
}

int16_t HostBridge::CopyNamedSelection(int16_t table, StringObject* name) {
    // Copying and cutting send the same request; the flag of 1 here against 0 in CutNamedSelection
    // is all that separates them.
    return NamedSelectionRequest(kSelStoreNamedSelection, table, name, 1);
}

int16_t HostBridge::CutNamedSelection(int16_t table, StringObject* name) {
    return NamedSelectionRequest(kSelStoreNamedSelection, table, name, 0);
}

int16_t HostBridge::UseNamedSelection(StringObject* name) {
    // The request carries no table: the number sent is 0 and the selection is identified by its
    // name.
    return NamedSelectionRequest(kSelUseNamedSelection, 0, name, 0);
}

int16_t HostBridge::ClearNamedSelection(StringObject* name) {
    return NamedSelectionRequest(kSelClearNamedSelection, 0, name, 0);
}

int16_t HostBridge::Request344(int16_t a, int16_t b, void* address, bool alternate) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = a;
    block.fieldNumber = b;
    // The address goes into the block as a bare pointer; nothing here copies or releases what it
    // points to.
    block.handle.SetPointer(address);
    block.long4 = Numbering(alternate);
    return Call(kSelRequest344, &block);
}

int16_t HostBridge::Request345(int32_t a, int16_t* first, int16_t* second, void** address,
                               bool alternate) {
    EngineCallbackBlock block = NewRequestBlock();
    block.longValue.Set(a);
    block.long4 = Numbering(alternate);
    // The three outputs are filled whatever the result is, unlike in ParseFieldName, so the caller
    // has to check the result before using them.
    int16_t result = Call(kSelRequest345, &block);
    *first = block.tableNumber;
    *second = block.fieldNumber;
    *address = block.handle.GetPointer();
    return result;
}

// --- Field data of the current record ---

bool HostBridge::GetFieldData(FieldStream* stream, int16_t table, int16_t field, bool alternate) {
    EngineCallbackBlock block;
    if (StructureRequest(kSelGetFieldData, table, field, alternate, &block) != 0) return false;
    // The stream is attached only when the request succeeds, the field is a text, picture or BLOB,
    // and a handle came back. In the other cases it is left untouched.
    if (!HasFieldData(int16_t(block.long1.Get())) || !block.textHandle) return false;
    stream->AttachData(block.textHandle);
    return true;
}

bool HostBridge::SetFieldData(FieldStream* stream) {
    // The type is asked from the structure first because the block has to carry it, and because a
    // field of another type must be refused before any data is sent.
    int16_t type = GetFieldType(stream->GetTable(), stream->GetField(), stream->IsAlternate());
    if (!HasFieldData(type)) return false;
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = stream->GetTable();
    block.fieldNumber = stream->GetField();
    block.long4 = Numbering(stream->IsAlternate());
    block.long1.Set(type);
    block.textHandle = stream->GetDataHandle();
    // Only the 16-bit field is limited; the handle itself is sent with all its data.
    block.textLength = LengthField(stream->GetLength());
    return Call(kSelSetFieldData, &block) == 0;
}

bool HostBridge::StoreFieldValue(DataObject* value, int16_t table, int16_t field, bool alternate) {
    // The field's type, not the value's, decides the conversion, so a value is turned into
    // whatever the field holds. BLOB fields fall to the default case and are refused; their data
    // goes through SetFieldData.
    int16_t type = GetFieldType(table, field, alternate);
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = table;
    block.fieldNumber = field;
    block.long4 = Numbering(alternate);
    block.long1.Set(type);
    HandleManager* manager = GetHandleManager();
    Handle given = 0; // a handle the engine takes over when it accepts
    switch (type) {
    case kFieldAlpha: {
        if (!value->IsValue()) return false;
        UnicodeString255 text;
        value->GetText(&text, nullptr, -1);
        // The text is built with room for 255 characters, but an alpha field is sent at most 80 of
        // them.
        PutRequestText(block.alphaValue, &text, kAlphaValueMax);
        break;
    }
    case kFieldText: {
        if (!value->IsValue()) return false;
        UnicodeHandleString text;
        value->GetText(&text, nullptr, -1);
        Handle h = text.NewTextHandle(kMacKind, true);
        // Without a handle the request still goes out, with a null handle and length 0 from the
        // zeroed block.
        if (h) {
            given = manager->ToToolboxHandle(h, 1);
            block.textHandle = given;
            // The length sent is one less than the handle's size: an 11-byte handle is sent as 10.
            block.textLength = LengthField(manager->GetHandleSize(given) - 1);
        }
        break;
    }
    case kFieldReal:
        if (!value->IsValue()) return false;
        block.realValue = value->GetReal(-1);
        break;
    case kFieldDate: {
        if (!value->IsValue()) return false;
        DateTriple date{0, 0, 0};
        value->GetDate(&date, -1);
        block.dateValue[0] = date.day;
        block.dateValue[1] = date.month;
        block.dateValue[2] = date.year;
        break;
    }
    case kFieldBoolean:
        if (!value->IsValue()) return false;
        block.shortValue = value->GetBoolean(-1) ? 1 : 0;
        break;
    case kFieldInteger:
        if (!value->IsValue()) return false;
        block.shortValue = value->GetShort(-1);
        break;
    case kFieldLong:
        if (!value->IsValue()) return false;
        block.longValue.Set(value->GetLong(-1));
        break;
    case kFieldTime:
        if (!value->IsValue()) return false;
        block.longValue.Set(value->GetTime(-1));
        break;
    case kFieldPicture: {
        // Pictures are the one case tested by type code; the others take anything that counts as a
        // value.
        if (value->GetTypeCode() != kPictureType) return false;
        given = MakeEnginePicture(value, false);
        // This return and the type test above come before anything is handed over, so there is no
        // handle to dispose of.
        if (!given) return false;
        block.textHandle = given;
        block.textLength = LengthField(manager->GetHandleSize(given));
        break;
    }
    default:
        return false;
    }
    bool done = Call(kSelSetFieldData, &block) == 0;
    // Refused, the handle is still the framework's.
    if (!done && given) manager->DisposeHandle(given);
    return done;
}

// Builds a new object from the current record's field, which the caller then owns. Null stands for
// a failed request, an unknown type, and also an empty text or picture.
DataObject* HostBridge::CreateValueForField(int16_t table, int16_t field, bool alternate) {
    EngineCallbackBlock block;
    if (StructureRequest(kSelGetFieldData, table, field, alternate, &block) != 0) return nullptr;
    HandleManager* manager = GetHandleManager();
    Handle data = block.textHandle;
    int32_t length = block.textLength;
    switch (block.long1.Get()) {
    case kFieldAlpha:
    case kEngineStringVariable: {
        StringObject* text = new UnicodeString255;
        // Reads up to 81 characters, one more than StoreFieldValue sends, since the area has room
        // for them.
        GetRequestText(text, block.alphaValue, kAlphaValueReadMax);
        return text;
    }
    case kFieldReal:
        return new RealValue(block.realValue);
    case kFieldText: {
        if (!data || !length) return nullptr;
        UnicodeHandleString* text = new UnicodeHandleString;
        int32_t size = manager->GetHandleSize(data);
        // The length field is not trusted beyond the handle: a length of 500 with a 300-byte
        // handle reads 300 bytes.
        if (length > size) length = size;
        // The handle is locked because building the string can allocate memory, which might move
        // an unlocked block. The characters must be taken over before the unlock.
        auto* chars = static_cast<const uint8_t*>(manager->LockHandle(data));
        text->SetFromChars(chars, 0, length, kMacKind);
        manager->UnlockHandle(data);
        return text;
    }
    case kFieldPicture: {
        if (!data || !length) return nullptr;
        // The last six bytes of the handle are left out of the picture: 106 bytes give a picture
        // of 100. A handle of six bytes or fewer has nothing left and gives null.
        int32_t size = manager->GetHandleSize(data) - 6;
        if (size <= 0) return nullptr;
        auto* bytes = static_cast<const uint8_t*>(manager->LockHandle(data));
        DataObject* picture = NewPictPicture(bytes, size);
        manager->UnlockHandle(data);
        return picture;
    }
    case kFieldDate:
        return new DateValue(
            DateTriple{block.dateValue[0], block.dateValue[1], block.dateValue[2]});
    case kFieldBoolean: {
        uint8_t byte;
        // Takes just the first byte in memory of the two-byte field.
        std::memcpy(&byte, &block.shortValue, 1);
        return new BooleanValue(byte);
    }
    case kFieldInteger:
        return new ShortValue(block.shortValue);
    case kFieldLong:
        return new FourByteValue(block.longValue.Get());
    case kFieldTime:
        return new TimeValue(block.longValue.Get());
    case kFieldBlob: {
        // A BLOB field without data gives an empty value and not null, so null still tells the
        // caller that the read failed.
        if (!data) return new BlobValue;
        int32_t size = manager->GetHandleSize(data);
        // A length of -1 stands for the whole handle, and one beyond the handle is cut to its
        // size. Other negative lengths become 0 on the next line.
        if (length == -1 || length > size) length = size;
        if (length < 0) length = 0;
        auto* bytes = static_cast<const uint8_t*>(manager->LockHandle(data));
        BlobValue* blob = new BlobValue(bytes, length);
        manager->UnlockHandle(data);
        return blob;
    }
    default:
        return nullptr;
    }
}

// --- Numbering translation ---

bool HostBridge::HasAlternateNumbering() {
    // Asks the engine on every call and keeps nothing, so each mapping below costs one request, or
    // two when a translation follows.
    EngineCallbackBlock block = NewRequestBlock();
    return Call(kSelHasAlternateNumbering, &block) == 0 && block.long1.Get() != 0;
}

namespace {

// One translation request over the table (and field) numbers; the numbers
// change only when it succeeds.
bool Translate(int16_t selector, int16_t* table, int16_t* field) {
    EngineCallbackBlock block = NewRequestBlock();
    block.tableNumber = *table;
    // Without a field pointer the field number stays 0 and only the table is translated, as the
    // two table mappings need.
    if (field) block.fieldNumber = *field;
    block.result = 0;
    if (HostBridge::Call(selector, &block) != 0) return false;
    *table = block.tableNumber;
    if (field) *field = block.fieldNumber;
    return true;
}

} // namespace

bool HostBridge::MapTableField(int16_t* table, int16_t* field) {
    // Goes from real to alternate numbers. Without alternate numbering it returns true and leaves
    // the numbers as they are; false means that a translation was refused.
    return !HasAlternateNumbering() || Translate(kSelRealFieldToAlternate, table, field);
}

bool HostBridge::MapTableNumber(int16_t* table, int16_t* field) {
    // Goes from alternate to real and, despite its name, translates the field as well as the
    // table. It undoes MapTableField.
    return !HasAlternateNumbering() || Translate(kSelAlternateFieldToReal, table, field);
}

bool HostBridge::MapTableToAlternate(int16_t* table) {
    return !HasAlternateNumbering() || Translate(kSelRealTableToAlternate, table, nullptr);
}

bool HostBridge::MapTableToReal(int16_t* table) {
    return !HasAlternateNumbering() || Translate(kSelAlternateTableToReal, table, nullptr);
}

namespace {

// The excluded types are packed into a string, one character for each, with the code type + 1:
// type 5 is excluded by the character with code 6. The shift lets type 0 be listed without a zero
// character.
bool IsExcludedType(StringObject* excludedTypes, int16_t type) {
    if (!excludedTypes) return false;
    for (int32_t i = 1; i <= excludedTypes->GetLength(); ++i)
        if (int32_t(excludedTypes->GetCharAt(i)) == type + 1) return true;
    return false;
}

} // namespace

// Builds a menu with one submenu for each table and one item for each field whose type is not
// excluded. The result is null when no field remains, so callers must test it.
ResourceMenu* HostBridge::BuildFieldMenu(Pane* ownerView, StringObject* title, StringObject* excludedTypes,
                                         bool alternate) {
    auto* menu = new ResourceMenu(ownerView, nullptr, 0, nullptr);
    if (title) menu->title->CopyFrom(title);
    int16_t tables = CountTables(alternate);
    // The test for table > 0 ends the loop if the 16-bit number wraps: after 32767 it would become
    // negative and stay within the count forever. The field loop has the same guard.
    for (int16_t table = 1; table > 0 && table <= tables; ++table) {
        UnicodeString255 name;
        GetTableName(&name, table, alternate);
        // The table's item is made only once a field of it remains.
        ResourceMenu* fields = nullptr;
        int16_t count = CountFields(table, alternate);
        for (int16_t field = 1; field > 0 && field <= count; ++field) {
            // Excluded fields are passed over before any menu object is made, so a table with only
            // such fields leaves no empty submenu behind.
            if (IsExcludedType(excludedTypes, GetFieldType(table, field, alternate))) continue;
            if (!fields) {
                auto* item = new SubmenuItem(menu, 0, &name, nullptr, 0, false);
                fields = new ResourceMenu(static_cast<Menu*>(menu), nullptr, 0, nullptr);
                fields->title->CopyFrom(&name);
                item->submenu = fields;
            }
            UnicodeString255 fieldName;
            GetFieldName(&fieldName, table, field, alternate);
            // The item carries both numbers in one value, the table in the upper 16 bits: table 3,
            // field 7 gives 196615. The unsigned casts keep a sign from spreading into the table's
            // half.
            new FieldMenuItem(fields, &fieldName, int32_t(uint32_t(uint16_t(table)) << 16 | uint16_t(field)));
        }
    }
    if (menu->items.empty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}
