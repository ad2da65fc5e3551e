// The host bridge's values: the conversion between the engine's value
// records and the framework's typed values, and the application's variables
// read and written by name.
#include "framework/foundation/HostBridge.h"

#include "framework/foundation/DateValue.h"
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/EngineValues.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// The one kind whose names carry a scope prefix; for other kinds the name is taken whole.
constexpr int32_t kVariableKind = 10;
// Callers of SplitVariableName keep buffers of 32 bytes for this many characters and a length
// byte, so a larger limit here would overrun them.
constexpr int32_t kBareNameMax = 31;
constexpr uint8_t kLozenge = 215; // the interprocess prefix, Macintosh set

// These values leave this file as SplitVariableName's result, and HostBridge::SendVariableName
// compares them with plain 0 and 2, so they must keep their numbers.
enum : int32_t { kLocalScope = 0, kProcessScope = 1, kInterprocessScope = 2 };

} // namespace

// --- Variable names ---

int32_t SplitVariableName(uint8_t* bareName, StringObject* name, int32_t kind) {
    // The name is first turned into a length-prefixed string, then its prefix decides the scope.
    // bareName receives the rest in the same form and must hold 32 bytes. For kinds other than a
    // variable the kind itself is returned as the scope and no prefix is removed.
    uint8_t text[256];
    PutRequestText(text, name, kRequestTextMax);
    int32_t skip = 0;
    int32_t scope = kind;
    if (kind == kVariableKind) {
        scope = kProcessScope;
        // Each test checks the length before the characters, so leftover bytes behind a short name
        // are not read as a prefix. "<>Total" has length 7 and gives interprocess scope, skip 2
        // and the bare name "Total"; "$i" gives local scope and "i"; a name with no prefix is a
        // process variable.
        if (text[0] >= 1 && text[1] == kLozenge) {
            scope = kInterprocessScope;
            skip = 1;
        } else if (text[0] >= 2 && text[1] == '<' && text[2] == '>') {
            scope = kInterprocessScope;
            skip = 2;
        } else if (text[0] >= 1 && text[1] == '$') {
            scope = kLocalScope;
            skip = 1;
        }
    }
    // This cannot go below 0, since a prefix is accepted only when the text is long enough to hold
    // it. "$" alone gives an empty bare name.
    int32_t n = text[0] - skip;
    // Longer names are cut without notice, so two names that agree in their first 31 characters
    // after the prefix reach the engine as one.
    if (n > kBareNameMax) n = kBareNameMax;
    bareName[0] = uint8_t(n);
    std::memcpy(bareName + 1, text + 1 + skip, size_t(n));
    return scope;
}

bool HostBridge::VariableRequest(int16_t processSelector, int16_t interprocessSelector,
                                 EngineValueRecord* record, StringObject* name, int32_t kind,
                                 uint8_t flag) {
    uint8_t bare[32];
    int32_t scope = SplitVariableName(bare, name, kind);
    // A local variable lives in the caller's process context, which the
    // engine does not reach by name.
    if (scope == kLocalScope) return false;
    EngineCallbackBlock block = NewRequestBlock();
    std::memcpy(block.text, bare, size_t(bare[0]) + 1);
    // The engine works on the caller's own record: a read fills it and a store takes the value
    // from it. The record must therefore outlive the call.
    block.handle.SetPointer(record);
    block.releaseOldValue = flag;
    return Call(scope == kInterprocessScope ? interprocessSelector : processSelector, &block) == 0;
}

bool HostBridge::ReadVariable(EngineValueRecord* record, StringObject* name, int32_t kind) {
    return VariableRequest(kSelReadVariable, kSelReadInterprocessVariable, record, name, kind, 0);
}

DataObject* HostBridge::CreateValueForVariable(StringObject* name, int32_t kind) {
    // Null comes back when the variable is local, when the request fails, or when the record's
    // type has no framework value. Otherwise the caller gets a newly made object.
    EngineValueRecord record;
    std::memset(&record, 0, sizeof record);
    if (!ReadVariable(&record, name, kind)) return nullptr;
    return CreateValueForDescriptor(&record);
}

bool HostBridge::StoreVariable(DataObject* value, StringObject* name, int32_t kind, uint8_t flag) {
    EngineValueRecord record;
    // Cleared first, since ValueToDescriptor writes just the fields that the value's type uses and
    // leaves the rest as they were.
    std::memset(&record, 0, sizeof record);
    ValueToDescriptor(value, &record);
    return VariableRequest(kSelStoreVariable, kSelStoreInterprocessVariable, &record, name, kind,
                           flag);
}

bool HostBridge::SetVariableByName(int16_t index, DataObject* value) {
    UnicodeString255 name;
    // Without a resource file the name stays empty, and the request is still made with that empty
    // name.
    if (appResourceFile_) appResourceFile_->GetIndexedString(&name, 3, index);
    // Only the part before a colon is the variable's name. Positions count from 1: in "Total:x"
    // the colon is at 6, so characters 1 to 5 are kept. Without a colon the whole string is used.
    int32_t colon = name.FindChar(u':', 1, false);
    if (colon > 0) name.Substring(1, colon - 1);
    // The 1 ends up in the block's releaseOldValue field, while ReadVariable sends 0 there.
    return StoreVariable(value, &name, kVariableKind, 1);
}

bool HostBridge::SetVariableFromStrings4(DataObject* value) {
    return SetVariableByName(4, value);
}

bool HostBridge::SetBooleanVariable1(bool flag) {
    // The value can live on the stack because its content is written into a record before the
    // engine is called.
    BooleanValue value(flag ? 1 : 0);
    return SetVariableByName(1, &value);
}

// --- Type translation ---

int32_t HostBridge::ToEngineType(int32_t code) {
    // The table is not reversible. Both wide integer codes give the eight-byte type, and both 102
    // and 105 give a long array, so translating back with ToValueTypeCode yields kInt64Type and
    // 102. A code without a case, such as 108, gives the undefined type.
    switch (code) {
    case kBooleanType:
        return kEngineBoolean;
    case kShortType:
        return kEngineInteger;
    case kLongType:
        return kEngineLong;
    case kWideIntegerType:
        return kEngineEightByte;
    case kRealType:
        return kEngineReal;
    case kTimeType:
        return kEngineTime;
    case kDateType:
        return kEngineDate;
    case kStringType:
        return kEngineText;
    case kBlobType:
        return kEngineBlob;
    case kPictureType:
        return kEnginePicture;
    case kInt64Type:
        return kEngineEightByte;
    case kNamedVariableType:
        return kEnginePointer;
    case 100:
        return kEngineBooleanArray;
    case 101:
        return kEngineIntegerArray;
    case 102:
    case 105:
        return kEngineLongArray;
    case 103:
        return kEngineEightByteArray;
    case 104:
        return kEngineRealArray;
    case 106:
        return kEngineDateArray;
    case 107:
        return kEngineTextArray;
    case 109:
        return kEnginePictureArray;
    default:
        return kEngineUndefined;
    }
}

int32_t HostBridge::ToValueTypeCode(int32_t type) {
    // Several engine types share one code here: the three text forms all become kStringType, and
    // text and string arrays both become 107. Code that depends on how the characters are stored
    // must look at the record's type instead.
    switch (type) {
    case kEngineAlpha:
    case kEngineText:
    case kEngineStringVariable:
        return kStringType;
    case kEngineReal:
        return kRealType;
    case kEngineDate:
        return kDateType;
    case kEngineBoolean:
        return kBooleanType;
    case kEngineInteger:
        return kShortType;
    case kEngineLong:
        return kLongType;
    case kEnginePicture:
        return kPictureType;
    case kEngineTime:
        return kTimeType;
    case kEngineEightByte:
        return kInt64Type;
    case kEngineRealArray:
        return 104;
    case kEngineIntegerArray:
        return 101;
    case kEngineLongArray:
        return 102;
    case kEngineDateArray:
        return 106;
    case kEngineTextArray:
    case kEngineStringArray:
        return 107;
    case kEnginePictureArray:
        return 109;
    case kEngineBooleanArray:
        return 100;
    case kEngineBlob:
        return kBlobType;
    default:
        return kNullType;
    }
}

bool HostBridge::IsNumericArrayType(const EngineValueRecord* record) {
    uint8_t t = record->type;
    return t == kEngineRealArray || t == kEngineIntegerArray || t == kEngineLongArray ||
           t == kEngineEightByteArray || t == kEngineRealArray29;
}

bool HostBridge::IsArrayType(const EngineValueRecord* record) {
    uint8_t t = record->type;
    // The range test relies on the array types from kEngineRealArray to kEngineBooleanArray having
    // adjoining numbers with nothing else between them. The two types outside that range are named
    // one by one.
    return (t >= kEngineRealArray && t <= kEngineBooleanArray) || t == kEngineEightByteArray ||
           t == kEngineRealArray29;
}

bool HostBridge::IsTextArrayType(const EngineValueRecord* record) {
    return record->type == kEngineTextArray || record->type == kEngineStringArray;
}

// --- Values into records ---

namespace {

void WriteDate(EngineValueRecord* record, DataObject* value) {
    DateTriple date{0, 0, 0};
    // The date starts as 0/0/0, so that is what gets stored if the value sets nothing. The index
    // -1 is what this file passes when it reads a value as a whole; array loops pass the element's
    // number.
    value->GetDate(&date, -1);
    // Three 16-bit numbers, day first, six bytes in all. CreateValueForDescriptor reads them back
    // in this order, so the two must change together.
    int16_t v[3] = {date.day, date.month, date.year};
    std::memcpy(record->data, v, 6);
}

// The value's text as an alpha string at 4 (255 characters) with its length at 2.
void WriteAlpha(EngineValueRecord* record, DataObject* value) {
    UnicodeString255 text;
    value->GetText(&text, nullptr, -1);
    PutRequestText(record->String(), &text, kRequestTextMax);
    // The length is kept twice, as the string's first byte and as a 16-bit number: "Total" stores
    // 5 in both places. It is taken from the stored string, so it agrees with any shortening.
    record->Write<int16_t>(kValuePayload, record->String()[0]);
}

} // namespace

// Here the value's type decides the record's, the opposite of FillValueRecord, which keeps the
// record's type and converts the value. Whatever the record held is overwritten without being
// released, so it should be one that owns nothing.
void HostBridge::ValueToDescriptor(DataObject* value, EngineValueRecord* record) {
    switch (value->GetTypeCode()) {
    case kNullType:
        record->type = kEngineUndefined;
        break;
    case kBooleanType:
        record->type = kEngineBoolean;
        record->Write<uint8_t>(kValuePayload, value->GetBoolean(-1) ? 1 : 0);
        break;
    case kShortType:
        // A short is widened and sent as a long, although ToEngineType gives the integer type for
        // the same code.
        record->type = kEngineLong;
        record->Write<int32_t>(kValuePayload, value->GetShort(-1));
        break;
    case kLongType:
        record->type = kEngineLong;
        record->Write<int32_t>(kValuePayload, value->GetLong(-1));
        break;
    case kRealType:
        record->type = kEngineReal;
        record->Write<double>(kValuePayload, value->GetReal(-1));
        break;
    case kTimeType:
        record->type = kEngineTime;
        record->Write<int32_t>(kValuePayload, value->GetTime(-1));
        break;
    case kDateType:
        record->type = kEngineDate;
        WriteDate(record, value);
        break;
    case kStringType:
        record->type = kEngineStringVariable;
        WriteAlpha(record, value);
        break;
    case kPictureType: {
        record->type = kEnginePicture;
        Handle picture = MakeEnginePicture(value, false);
        record->Write<Handle>(kValueDataHandle, picture);
        // The payload is the picture's size in bytes. A size of 0 goes with a null handle, and
        // CreateValueForDescriptor treats either as no picture.
        record->Write<int32_t>(kValuePayload, picture ? TbxGetHandleSize(picture) : 0);
        break;
    }
    case kInt64Type:
        record->type = kEngineEightByte;
        record->Write<int64_t>(kValuePayload, value->GetLong64(-1));
        break;
    case kNamedVariableType:
        record->type = kEnginePointer;
        // The cast relies on the type code alone, so only NamedVariableValue objects may return
        // this code.
        record->Write<Handle>(kValuePayload,
                              static_cast<NamedVariableValue*>(value)->GetPointerHandle());
        break;
    default:
        break;
    }
}

// --- Records into values ---

namespace {

// Builds a number array from a record's raw elements. T must be exactly the engine's element type,
// since its size gives both the offset of the first element and the space that is checked. The
// result is never null: a missing handle or a count of 0 gives an empty array.
template <typename Array, typename T> Array* NumbersFrom(const EngineValueRecord* record) {
    int32_t count = HostBridge::GetArrayCount(record);
    Array* array = new Array(0);
    Handle h = record->Read<Handle>(kValueDataHandle);
    if (!h || count <= 0) return array;
    // The engine keeps an element 0 in front, so count elements need room for count + 1. Three
    // longs need 16 bytes; a handle of 12 gives an empty array rather than a read past its end.
    if (int64_t(count + 1) * int64_t(sizeof(T)) > TbxGetHandleSize(h)) return array;
    // Skips element 0, so for longs the copy starts at byte 4.
    array->SetAll(reinterpret_cast<const T*>(TbxDeref(h) + sizeof(T)), count);
    return array;
}

} // namespace

// Single values return straight from their case; array cases leave the switch so that the current
// index can be set in one place at the end. Null means that there is no value to make: an empty
// picture or blob, or a type with no case.
DataObject* HostBridge::CreateValueForDescriptor(EngineValueRecord* record) {
    DynamicArray* array = nullptr;
    int32_t count = GetArrayCount(record);
    switch (record->type) {
    case kEngineAlpha:
    case kEngineStringVariable: {
        StringObject* text = new UnicodeString255;
        GetRequestText(text, record->String(), kRequestTextMax);
        return text;
    }
    case kEngineReal:
    case kEngineReal28:
        return new RealValue(record->Read<double>(kValuePayload));
    case kEngineText: {
        UnicodeHandleString* text = new UnicodeHandleString;
        // Length and handle are separate fields of the record. The length is checked against the
        // handle's real size, so a length of 100 with a 60-byte handle reads 60. An empty or
        // missing text still gives an empty string, not null.
        int32_t n = record->Read<int16_t>(kValuePayload);
        Handle h = record->Read<Handle>(kValueTextHandle);
        if (h && n > 0) {
            if (n > TbxGetHandleSize(h)) n = TbxGetHandleSize(h);
            text->SetFromChars(TbxDeref(h), 0, n, kMacKind);
        }
        return text;
    }
    case kEngineDate: {
        int16_t v[3];
        std::memcpy(v, record->data, 6);
        return new DateValue(DateTriple{v[0], v[1], v[2]});
    }
    case kEngineUndefined:
        return new NullValue;
    case kEngineBoolean:
        return new BooleanValue(record->Read<uint8_t>(kValuePayload));
    case kEngineInteger:
        return new ShortValue(record->Read<int16_t>(kValuePayload));
    case kEngineLong:
        return new FourByteValue(record->Read<int32_t>(kValuePayload));
    case kEngineTime:
        return new TimeValue(record->Read<int32_t>(kValuePayload));
    case kEngineEightByte:
        return new Int64Value(record->Read<int64_t>(kValuePayload));
    case kEnginePicture: {
        Handle h = record->Read<Handle>(kValueDataHandle);
        if (!h || record->Read<int32_t>(kValuePayload) == 0) return nullptr;
        void* metafile = GetPictureAsEnhMetafile(h);
        return metafile ? NewEnhMetafilePicture(metafile) : nullptr;
    }
    case kEngineRealArray:
    case kEngineRealArray29:
        array = NumbersFrom<DoubleArray, double>(record);
        break;
    case kEngineIntegerArray:
        array = NumbersFrom<ShortArray, int16_t>(record);
        break;
    case kEngineLongArray:
        array = NumbersFrom<LongArray, int32_t>(record);
        break;
    case kEngineDateArray: {
        // A negative count is treated as 0, both for the size here and by the loop, which then
        // does not run. Elements run from 1; the engine's element 0 is not carried over.
        auto* dates = new DateArray(count > 0 ? count : 0);
        for (int32_t i = 1; i <= count; ++i) {
            DateTriple date;
            GetArrayDate(record, i, &date);
            dates->SetDate(date, i);
        }
        array = dates;
        break;
    }
    case kEngineTextArray:
    case kEngineStringArray: {
        // One item an element: an empty element gives an empty string, so
        // every later element keeps its index.
        auto* strings = new ObjectArray(0);
        // Text array elements can be of any length and get a handle string; string array elements
        // fit in 255 characters.
        bool text = record->type == kEngineTextArray;
        for (int32_t i = 1; i <= count; ++i) {
            StringObject* item = text ? static_cast<StringObject*>(new UnicodeHandleString)
                                      : static_cast<StringObject*>(new UnicodeString255);
            GetArrayElement(record, i, item);
            strings->AppendObject(item, false);
        }
        array = strings;
        break;
    }
    case kEngineBooleanArray: {
        auto* bits = new BitArray(count > 0 ? count : 0);
        for (int32_t i = 1; i <= count; ++i)
            bits->SetBit(i, GetArrayBit(record, i));
        array = bits;
        break;
    }
    case kEngineBlob: {
        Handle h = record->Read<Handle>(kValueDataHandle);
        int32_t size = record->Read<int32_t>(kValuePayload);
        // Unlike an empty text, an empty blob gives null, so callers must allow for it.
        if (!h || size <= 0) return nullptr;
        if (size > TbxGetHandleSize(h)) size = TbxGetHandleSize(h);
        return new BlobValue(TbxDeref(h), size);
    }
    default:
        return nullptr;
    }
    // Only the array cases get here, each with array set, so the pointer needs no test.
    array->SetCurrentIndex(GetArrayCurrent(record));
    return array;
}

// --- Values into existing records ---

namespace {

// The engine type an undefined record takes for a value's code (5: none):
// the translation table's, except that the wide kinds take the long forms
// and a named variable value gives none.
uint8_t TypeForUndefined(int32_t code) {
    // FillValueRecord can write a long array but has no case for an eight-byte one, so 103 has to
    // become a long array here; its elements are then converted one at a time. Codes that the
    // table does not know leave the record undefined.
    switch (code) {
    case kWideIntegerType:
        return kEngineLong;
    case 103:
        return kEngineLongArray;
    case 108:
        return kEnginePictureArray;
    case kNamedVariableType:
        return kEngineUndefined;
    default:
        return uint8_t(HostBridge::ToEngineType(code));
    }
}

// The count of elements a value brings to an array record: an array's own
// count, else the record's.
int32_t CountFor(DataObject* value, const EngineValueRecord* record) {
    // A single value thus fills the elements that the record already has and does not change their
    // number.
    if (value->IsArray()) return static_cast<DynamicArray*>(value)->GetCount();
    return HostBridge::GetArrayCount(record);
}

// Resizes the record's array for count elements; false (count unchanged)
// when the toolbox refuses.
bool SizeArray(EngineValueRecord* record, int32_t count) {
    return HostBridge::ResizeArray(record, count) == 0;
}

} // namespace

// Stores a value into a record that already has a type, converting the value to that type. Only an
// undefined record takes its type from the value, and not when compiled_ is set; then it stays
// undefined and nothing is written. Array records are resized first, filled next, and given their
// current index and count last.
void HostBridge::FillValueRecord(DataObject* value, EngineValueRecord* record) {
    int32_t code = value->GetTypeCode();
    if (record->type == kEngineUndefined && !compiled_) {
        record->type = TypeForUndefined(code);
        if (record->type == kEngineText) {
            // The bytes of an undefined record mean nothing, so length and handle are cleared
            // before StoreText works on them; otherwise leftovers could pass for an existing text.
            record->Write<int16_t>(kValuePayload, 0);
            record->Write<Handle>(kValueTextHandle, 0);
        }
        // These are the array codes. The new array must start with no elements and no handle,
        // because the sizing step below works from what the record holds.
        if (code >= 100 && code <= 109) {
            record->Write<int32_t>(kValuePayload, 0);
            record->Write<Handle>(kValueDataHandle, 0);
            record->Write<int16_t>(kValueCurrent, 0);
        }
    }
    switch (record->type) {
    case kEngineAlpha:
    case kEngineStringVariable:
        WriteAlpha(record, value);
        return;
    case kEngineReal:
        record->Write<double>(kValuePayload, value->GetReal(-1));
        return;
    case kEngineText:
        if (code == kStringType) {
            // A string value is stored directly; other values go through a temporary text first.
            StoreText(static_cast<StringObject*>(value), record->data);
        } else {
            UnicodeHandleString text;
            value->GetText(&text, nullptr, -1);
            StoreText(&text, record->data);
        }
        return;
    case kEngineDate:
        WriteDate(record, value);
        return;
    case kEngineBoolean:
        record->Write<uint8_t>(kValuePayload, value->GetBoolean(-1) ? 1 : 0);
        return;
    case kEngineInteger:
        record->Write<int16_t>(kValuePayload, value->GetShort(-1));
        return;
    case kEngineLong:
    case kEngineTime:
        record->Write<int32_t>(kValuePayload, value->GetLong(-1));
        return;
    case kEngineEightByte:
        record->Write<int64_t>(kValuePayload, value->GetLong64(-1));
        return;
    default:
        break;
    }
    // Pictures, blobs, pointers and records that are still undefined end here unchanged.
    if (!IsArrayType(record)) return;
    int32_t count = CountFor(value, record);
    switch (record->type) {
    case kEngineRealArray:
    case kEngineIntegerArray:
    case kEngineLongArray: {
        // Sizing comes before the handle is read, since an empty record gets its handle only then.
        // When the toolbox refuses, the record's elements, index and count are left alone.
        if (!SizeArray(record, count)) return;
        // The value code whose elements have the same layout as the record's, which allows one
        // block copy. For a long array that is 102; a value of code 105 also belongs to long
        // arrays but goes through the loop.
        int32_t matching = record->type == kEngineIntegerArray ? 101
                           : record->type == kEngineLongArray  ? 102
                                                               : 104;
        Handle h = record->Read<Handle>(kValueDataHandle);
        if (code == matching) {
            // Element 0, then the raw elements behind it.
            auto* array = static_cast<DynamicArray*>(value);
            int32_t size = array->GetElementSize();
            // The framework's array is copied from its element 1, so the engine's element 0 has no
            // source here and is set to zero.
            std::memset(TbxDeref(h), 0, size_t(size));
            if (count > 0) {
                // Three longs are 12 bytes, written from byte 4 on. The elements are locked for
                // the copy and must be unlocked afterwards.
                std::memcpy(TbxDeref(h) + size, array->LockElements(),
                            size_t(count) * size_t(size));
                array->UnlockElements();
            }
        } else {
            // Starts at 0 because this path also asks the value for the engine's element 0. The
            // getters convert each element to the record's type.
            for (int32_t i = 0; i <= count; ++i) {
                if (record->type == kEngineIntegerArray)
                    SetArrayShort(record, i, value->GetShort(i));
                else if (record->type == kEngineLongArray)
                    SetArrayLong(record, i, value->GetLong(i));
                else
                    SetArrayReal(record, i, value->GetReal(i));
            }
        }
        break;
    }
    case kEngineDateArray:
        if (!SizeArray(record, count)) return;
        for (int32_t i = 0; i <= count; ++i) {
            // Reset on every round, so an element that sets no date stores 0/0/0 and not the date
            // before it.
            DateTriple date{0, 0, 0};
            value->GetDate(&date, i);
            SetArrayDate(record, i, date);
        }
        break;
    case kEngineBooleanArray:
        if (!SizeArray(record, count)) return;
        for (int32_t i = 0; i <= count; ++i)
            SetArrayBit(record, i, value->GetBoolean(i));
        break;
    case kEngineTextArray: {
        // The previous element texts go; each element gets its own.
        int32_t old = GetArrayCount(record);
        // This must come before the resize: each text record owns its characters, and shrinking
        // the array would drop records that had not been cleared. Element 0 is included.
        for (int32_t i = 0; i <= old; ++i) {
            Handle h = record->Read<Handle>(kValueDataHandle);
            // Each text record takes 6 bytes, so element i ends at (i + 1) * 6; elements 0 to 3
            // need 24. The loop stops where the handle is too short, whatever the count says.
            if (!h || int64_t(i + 1) * 6 > TbxGetHandleSize(h)) break;
            ClearTextRecord(TbxDeref(h) + i * 6);
        }
        if (!SizeArray(record, count)) return;
        // Element 0 was cleared above and is not filled again, so it stays empty.
        for (int32_t i = 1; i <= count; ++i) {
            UnicodeHandleString text;
            value->GetText(&text, nullptr, i);
            SetArrayElement(record, i, &text);
        }
        break;
    }
    case kEngineStringArray: {
        if (!record->Read<Handle>(kValueDataHandle)) {
            // A string array starts with a 2-byte slot size, followed by 256-byte slots, element 0
            // among them. That makes 258 bytes plus 256 for each element: a count of 3 takes 1026.
            // The cleared memory makes every slot an empty string.
            Handle h = TbxNewHandleClear(count * 256 + 258);
            if (!h) return;
            // One length byte and 255 characters. Only a new array gets this size written here; an
            // existing one goes through the resize instead.
            int16_t slot = 256;
            std::memcpy(TbxDeref(h), &slot, 2);
            record->Write<Handle>(kValueDataHandle, h);
            record->Write<int32_t>(kValuePayload, count);
        } else if (!SizeArray(record, count)) {
            return;
        }
        for (int32_t i = 1; i <= count; ++i) {
            UnicodeString255 text;
            value->GetText(&text, nullptr, i);
            SetArrayElement(record, i, &text);
        }
        break;
    }
    default:
        return;
    }
    // A single value has no current element, so the record's index goes back to 0.
    int32_t current = value->IsArray() ? static_cast<DynamicArray*>(value)->GetCurrentIndex() : 0;
    record->Write<int16_t>(kValueCurrent, int16_t(current));
    // Written last, so the early returns above leave the count that the record had or that the
    // resize gave it.
    record->Write<int32_t>(kValuePayload, count);
}
