/*
 * Converts typed values to text and back, working on raw value bytes whose first byte is the type
 * code. TypedValueToText handles scalars itself and passes array elements to ElementText;
 * SetValueFromText goes the other way and writes into the value or its blocks. Both reach array
 * elements through ElementAt, or through ArrayBit for the bit array, which check the index against
 * the count and the block size. Display texts are length-prefixed strings built in 256-byte locals
 * and cut to the caller's size at the end. Some separators and type names depend on the text
 * tables, so InitTextServices has to run first.
 */
#include "engine/lang/text/ValueText.h"
#include "engine/services/TextTables.h"

#include "engine/db/Structure.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// Type 13 is left out because its elements are whole values with a type byte of their own;
// SetValueFromText steps into such an element before it looks at the type.
bool IsArrayType(uint8_t type) { return (type >= 14 && type <= 22) || type == 26 || type == 31 || type == 32; }

// Bytes per element of an array type (0 for the bit array).
int32_t ElementSize(uint8_t type, Handle block) {
    switch (type) {
    case 13: return kValueSize;
    case 14:
    case 26: return 8;
    case 15: return 2;
    // Six bytes are three 16-bit date words for type 17, and a 16-bit length followed by a text
    // handle at offset 2 for type 18.
    case 17:
    case 18: return 6;
    // A string array's block opens with a 16-bit element size, and the elements follow it. A block
    // too short to hold that word gives 0, which ElementAt turns into null.
    case 21: return block && TbxGetHandleSize(block) >= 2 ? TbxDerefAs<int16_t>(block)[0] : 0;
    case 22: return 0;
    default: return 4;
    }
}

// The address of element i of an array value, or null when the element lies
// outside the value or its block.
uint8_t* ElementAt(const uint8_t* value, int32_t i) {
    uint8_t type = value[0];
    Handle block = ReadValueField<Handle>(value, kArrayHandleOffset);
    int32_t count = ReadValueField<int32_t>(value, kArrayCountOffset);
    // Index 0 is a real element in front of the counted ones, so the valid range is 0 to count
    // inclusive and a block holds count + 1 elements.
    if (!block || i < 0 || i > count) return nullptr;
    int32_t size = ElementSize(type, block);
    int32_t start = type == 21 ? 2 : 0;
    // The end of the element has to fit in the block. With 32-byte strings, element 3 starts at 2
    // + 3 * 32 = 98 and needs a block of at least 2 + 4 * 32 = 130 bytes. The bit array has size 0
    // and so gets null here.
    if (size <= 0 || start + int64_t(i + 1) * size > TbxGetHandleSize(block)) return nullptr;
    // The address points into the block and is good only while the block stays where it is. Code
    // that stores a text through it holds a HandleLock on the block meanwhile.
    return TbxDeref(block) + start + i * size;
}

// Bits are packed lowest first: element 10 is bit 2 of byte 1. A false result leaves *bit unset,
// so callers must test the result before they read it.
bool ArrayBit(const uint8_t* value, int32_t i, bool* bit) {
    Handle block = ReadValueField<Handle>(value, kArrayHandleOffset);
    int32_t count = ReadValueField<int32_t>(value, kArrayCountOffset);
    if (!block || i < 0 || i > count || i / 8 >= TbxGetHandleSize(block)) return false;
    *bit = (TbxDeref(block)[i / 8] >> (i % 8)) & 1;
    return true;
}

// The destination is also the first part, so BuildPString has to accept its own output as input.
// The name and pointer texts below rely on the same thing.
void Append(uint8_t* out, int16_t size, const uint8_t* text) { BuildPString(out, size, {out, text}); }

void Item(uint8_t* out, int16_t list, int16_t n) { GetIndexedString(out, list, n); }

void LongText(int32_t value, uint8_t* out, int16_t flags) {
    if (flags & kHexadecimal) LongToHexText(value, out, true);
    else LongToPString(value, out);
}

void EightByteText(int64_t value, uint8_t* out, int16_t flags) {
    if (!(flags & kHexadecimal)) {
        Int64ToText(value, out);
        return;
    }
    static const char digits[] = "0123456789ABCDEF";
    // The hexadecimal form has a fixed width, two characters of prefix and 16 digits with leading
    // zeros: 255 becomes 0x00000000000000FF.
    out[0] = 18;
    out[1] = '0';
    out[2] = 'x';
    // The shift runs from 60 down to 0 to give the highest four bits first. The unsigned cast
    // keeps a negative value's sign bit from being copied down.
    for (int i = 0; i < 16; ++i) out[3 + i] = uint8_t(digits[(uint64_t(value) >> (60 - 4 * i)) & 15]);
}

// A decimal or "0x" text as a 64-bit value; other characters are skipped.
int64_t TextToEightByte(const uint8_t* text) {
    bool hex = text[0] >= 2 && text[1] == '0' && (text[2] == 'x' || text[2] == 'X');
    // Digits are gathered unsigned, so an overlong number wraps modulo 2^64 instead of overflowing
    // a signed type, and the lowest 64-bit value can still be read back.
    uint64_t value = 0;
    bool negative = false;
    for (int i = hex ? 3 : 1; i <= text[0]; ++i) {
        uint8_t c = text[i];
        if (hex) {
            int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                      : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit >= 0) value = value << 4 | uint64_t(digit);
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + uint64_t(c - '0');
        } else if (c == '-') {
            // Each minus sign flips the sign wherever it stands, so "12-3" gives -123 and "--5"
            // gives 5. In a hexadecimal text it is skipped like other characters.
            negative = !negative;
        }
    }
    return int64_t(negative ? 0 - value : value);
}

void Quoted(uint8_t* out, int16_t size, const uint8_t* text, int16_t flags) {
    if (flags & kQuoteTexts) {
        const uint8_t* quote = ShortString(104, 5);
        BuildPString(out, size, {quote, text, quote});
    } else {
        CopyPString(text, out, size);
    }
}

// The characters of a text handle, at most capacity of them.
void HandleText(Handle h, int32_t length, uint8_t* out, int16_t capacity) {
    out[0] = 0;
    if (!h) return;
    // The length is limited in turn by the block's real size, the capacity and the 255 a length
    // byte can hold. The test for negative values has to precede the casts, since -1 would become
    // a length byte of 255 and a huge copy count. The buffer needs capacity + 1 bytes.
    int32_t n = length;
    if (n > TbxGetHandleSize(h)) n = TbxGetHandleSize(h);
    if (n > capacity) n = capacity;
    if (n > 255) n = 255;
    if (n < 0) n = 0;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, TbxDeref(h), size_t(n));
}

void DataSizeText(Handle h, uint8_t* out, int16_t size) {
    FormatByteSize(h ? TbxGetHandleSize(h) : 0, out, size);
}

void ByteText(Handle h, int32_t index, uint8_t* out, int16_t flags) {
    out[0] = 0;
    // The index is 0-based and only its upper end is tested, because TypedValueToText sends
    // negative indexes to DataSizeText instead.
    if (!h || index >= TbxGetHandleSize(h)) return;
    LongText(TbxDeref(h)[index], out, flags);
}

// The text of one scalar element of an array.
void ElementText(const uint8_t* value, int32_t i, uint8_t* out, int16_t size, int16_t flags) {
    uint8_t type = value[0];
    out[0] = 0;
    // The bit array has to be handled before ElementAt, which returns null for it. Word 7 stands
    // for a set bit and word 8 for a clear one, as for a single boolean.
    if (type == 22) {
        bool bit;
        if (ArrayBit(value, i, &bit)) Item(out, kValueWordsList, bit ? 7 : 8);
        return;
    }
    const uint8_t* e = ElementAt(value, i);
    if (!e) return;
    uint8_t text[256];
    text[0] = 0;
    switch (type) {
    case 14: RealToPlainText(ReadValueField<double>(e, 0), text); break;
    case 15: LongText(ReadValueField<int16_t>(e, 0), text, flags); break;
    case 16: LongText(ReadValueField<int32_t>(e, 0), text, flags); break;
    case 26: EightByteText(GetEightByteValue(e), text, flags); break;
    case 17: {
        DateRecord d{ReadValueField<int16_t>(e, 0), ReadValueField<int16_t>(e, 2), ReadValueField<int16_t>(e, 4), 0};
        DateToText(&d, text, 4);
        break;
    }
    case 18: {
        uint8_t chars[256];
        HandleText(ReadValueField<Handle>(e, 2), ReadValueField<int16_t>(e, 0), chars, int16_t(size - 1));
        Quoted(text, 256, chars, flags);
        break;
    }
    case 19:
    case 31: DataSizeText(ReadValueField<Handle>(e, 0), text, 256); break;
    case 20: {
        Handle record = ReadValueField<Handle>(e, 0);
        // The size test guards PointerValueToText, which copies a whole PointerRecord from the
        // address without knowing the block's length.
        if (record && TbxGetHandleSize(record) >= int32_t(sizeof(PointerRecord)))
            PointerValueToText(TbxDeref(record), text, 256);
        break;
    }
    case 21: {
        uint8_t chars[256];
        int32_t elementSize = ElementSize(21, ReadValueField<Handle>(value, kArrayHandleOffset));
        // The limit is the element's own size, length byte included, so a 32-byte element yields
        // at most 31 characters.
        CopyPString(e, chars, int16_t(elementSize < 256 ? elementSize : 256));
        Quoted(text, 256, chars, flags);
        break;
    }
    case 32: SecondsToTimeText(ReadValueField<int32_t>(e, 0), text, 1); break;
    default: break;
    }
    CopyPString(text, out, size);
}

} // namespace

// The index selects what is shown. For an array, -1 gives a summary, -2 the number of the current
// element, and 0 or more that element's text; an index outside the array gives an empty text. For
// the picture and blob types, a negative index gives the data size and 0 or more a single byte.
// Other types ignore it.
void TypedValueToText(const uint8_t* value, int32_t index, uint8_t* out, int16_t size, int16_t flags) {
    uint8_t text[256];
    text[0] = 0;
    uint8_t type = value[0];
    switch (type) {
    case kRealType: RealToPlainText(ReadValueField<double>(value, kPayloadOffset), text); break;
    case kTextType: {
        uint8_t chars[256];
        HandleText(ReadValueField<Handle>(value, kTextHandleOffset), ReadValueField<int16_t>(value, kPayloadOffset),
                   chars, int16_t(size - 1));
        Quoted(text, 256, chars, flags);
        break;
    }
    case kPictureType:
    case kPicture2Type:
    case kBlobType: {
        Handle data = ReadValueField<Handle>(value, kHandleAfterSizeOffset);
        if (index < 0) DataSizeText(data, text, 256);
        else ByteText(data, index, text, flags);
        break;
    }
    case kDateType: {
        DateRecord d{ReadValueField<int16_t>(value, 2), ReadValueField<int16_t>(value, 4),
                     ReadValueField<int16_t>(value, 6), 0};
        DateToText(&d, text, 4);
        break;
    }
    case kTimeType: SecondsToTimeText(ReadValueField<int32_t>(value, kPayloadOffset), text, 1); break;
    case kUndefinedType: Item(text, kValueWordsList, 9); break;
    case kBooleanType: Item(text, kValueWordsList, value[kPayloadOffset] ? 7 : 8); break;
    case kLongType: LongText(ReadValueField<int32_t>(value, kPayloadOffset), text, flags); break;
    case kPointerType: {
        Handle record = ReadValueField<Handle>(value, kPayloadOffset);
        if (record && TbxGetHandleSize(record) >= int32_t(sizeof(PointerRecord)))
            PointerValueToText(TbxDeref(record), text, 256);
        break;
    }
    case kStringVariableType: {
        uint8_t chars[256];
        int16_t capacity = ReadValueField<int16_t>(value, kPayloadOffset);
        // A capacity outside 1 to 255 falls back to the full 256 bytes of the local buffer, so a
        // bad capacity word cannot make the copy overrun it.
        CopyPString(value + 4, chars, int16_t(capacity > 0 && capacity < 256 ? capacity : 256));
        Quoted(text, 256, chars, flags);
        break;
    }
    case kEightByteType: EightByteText(GetEightByteValue(value + kPayloadOffset), text, flags); break;
    default:
        if (!IsArrayType(type)) break;
        int32_t count = ReadValueField<int32_t>(value, kArrayCountOffset);
        int16_t current = ReadValueField<int16_t>(value, kArrayCurrentOffset);
        if (index == -1) {
            uint8_t number[16], word[256];
            LongToPString(count, number);
            Item(word, kValueDisplayList, 4);
            // The plain summary is the count followed by the list's word. With this flag the
            // current element's number comes first, then a no-break space, then the count and word
            // between two short strings.
            if (flags & kWithCurrentElement) {
                uint8_t first[16];
                LongToPString(current, first);
                BuildPString(text, 256, {first, GetTextTables().NonBreakingSpace, ShortString(104, 7), number, word,
                                         ShortString(104, 8)});
            } else {
                BuildPString(text, 256, {number, word});
            }
        } else if (index == -2) {
            LongToPString(current, text);
        } else {
            ElementText(value, index, text, 256, flags);
        }
        break;
    }
    if (flags & kWithTypeName) {
        uint8_t name[256], separator[256];
        int16_t length = 0;
        if (type == 21) length = int16_t(ElementSize(21, ReadValueField<Handle>(value, kArrayHandleOffset)));
        // The stored capacity counts the length byte, which the displayed length leaves out: a
        // capacity of 81 shows as 80.
        if (type == kStringVariableType) length = int16_t(ReadValueField<int16_t>(value, kPayloadOffset) - 1);
        ValueTypeName(type, length, name, 256);
        Item(separator, kValueDisplayList, 10);
        BuildPString(text, 256, {name, separator, text});
    }
    CopyPString(text, out, size);
}

// Text for a pointer record: a fixed opening string, then a variable's name with its optional
// element number, or a table's name with its optional field path. A part that cannot be resolved
// ends the text there, and what was built so far is kept.
void PointerValueToText(const uint8_t* recordBytes, uint8_t* out, int16_t size) {
    PointerRecord record;
    // Callers pass the address inside a handle's block. Working on a copy means the lookups below
    // do not depend on that block staying in place.
    std::memcpy(&record, recordBytes, sizeof record);
    uint8_t text[256];
    CopyPString(ShortString(404, 8), text, 256);
    if (record.kind != 0) {
        if (record.scope == 2) Append(text, 256, ShortString(104, 39));
        else if (record.scope == 0) Append(text, 256, ShortString(104, 12));
        uint8_t name[32];
        CopyPString(record.variable.name, name, 32);
        Append(text, 256, name);
        // Element -1 marks a pointer to the variable itself; other numbers, 0 included, are shown
        // between the two short strings.
        if (record.variable.element != -1) {
            uint8_t number[16];
            LongToPString(record.variable.element, number);
            BuildPString(text, 256, {text, ShortString(104, 9), number, ShortString(104, 10)});
        }
    } else if (record.field.table == 0) {
        BuildPString(text, 256, {text, ShortString(104, 2), ShortString(104, 3)});
    } else {
        uint8_t name[256];
        GetTableName(record.field.table, name);
        BuildPString(text, 256, {text, ShortString(104, 2), name, ShortString(104, 3)});
        Handle definition = GetTableDefinition(record.field.table);
        // A missing definition or a field number outside 1 to FieldCountOf leaves just the table's
        // name.
        if (definition && record.field.field > 0 && record.field.field <= FieldCountOf(definition)) {
            uint8_t* field = FieldDescriptorOf(definition, record.field.field);
            CopyPString(field, name, 32);
            Append(text, 256, name);
            // Each step of the path names a field of the subtable reached so far.
            uint8_t* step = field;
            for (int16_t i = 0; i < record.field.levels && i < 5; ++i) {
                // Only a field whose type byte at offset 32 is 7 leads to a subtable, with the
                // handle of its definition at offset 40. With levels 2 and path 3, 1, the loop
                // appends field 3 of the first subtable and then field 1 of the subtable that
                // field 3 holds.
                if (step[32] != 7) break;
                Handle sub = ReadValueField<Handle>(step, 40);
                if (!sub || record.field.path[i] < 1 || record.field.path[i] > FieldCountOf(sub)) break;
                step = FieldDescriptorOf(sub, record.field.path[i]);
                CopyPString(step, name, 32);
                BuildPString(text, 256, {text, ShortString(104, 6), name});
            }
        }
    }
    CopyPString(text, out, size);
}

int32_t TextToLongHexAware(const uint8_t* text) {
    // The text is passed on with its prefix. Two characters are enough to choose this branch, so a
    // bare "0x" comes here as well.
    if (text[0] >= 2 && text[1] == '0' && (text[2] == 'x' || text[2] == 'X')) return HexTextToLong(text);
    return PStringToLong(text);
}

uint8_t GetValueLength(const uint8_t* value, int16_t* length) {
    uint8_t type = value[0];
    *length = 0;
    if (type == kAlphaType) *length = value[kPayloadOffset];
    else if (type == kStringVariableType) *length = value[4];
    else if (type == 21) *length = int16_t(ReadValueField<int32_t>(value, kArrayCountOffset));
    return type;
}

// Finds the type's name in the table, where several types share one name, such as 16 and 26. A
// type that is not listed gives an empty text. The length is used only for types 0, 21 and 24.
void ValueTypeName(uint8_t type, int16_t length, uint8_t* out, int16_t size) {
    struct Name {
        uint8_t type;
        int16_t list, item;
    };
    static const Name names[] = {{0, 22, 19},   {24, 22, 19},  {1, 22, 20},   {28, 22, 20},  {2, 22, 22},
                                 {3, 22, 23},   {10, 22, 23},  {4, 22, 21},   {6, 22, 38},   {7, 22, 24},
                                 {8, 22, 33},   {9, 22, 34},   {11, 22, 37},  {25, 22, 40},  {30, 22, 41},
                                 {14, 8, 219},  {29, 8, 219},  {15, 8, 220},  {16, 8, 221},  {26, 8, 221},
                                 {17, 8, 224},  {18, 8, 222},  {19, 8, 279},  {31, 8, 279},  {20, 8, 280},
                                 {21, 8, 218},  {22, 8, 223},  {23, 852, 11}};
    uint8_t text[256];
    text[0] = 0;
    for (const Name& n : names)
        if (n.type == type) {
            // List 8 in the table is only a marker: the real number of the keyword list is read
            // from the text tables at run time, while other list numbers are used as they stand.
            GetIndexedString(text, n.list == 8 ? GetTextTables().KeywordStringList : n.list, n.item);
            break;
        }
    if (type == 0 || type == 21 || type == 24) {
        uint8_t number[16];
        LongToPString(length, number);
        BuildPString(text, 256, {text, ShortString(104, 7), number, ShortString(104, 8)});
    }
    CopyPString(text, out, size);
}

void FormatByteSize(int32_t bytes, uint8_t* out, int16_t size) {
    // From 10240 bytes up the size is shown in units of 1024, rounded down, with its own format:
    // 10239 stays 10239, while 10240 and 11263 both become 10.
    bool large = bytes >= 10240;
    NumberText number;
    LongToNumberText(large ? bytes / 1024 : bytes, &number);
    uint8_t format[256];
    GetIndexedString(format, kValueDisplayList, large ? 13 : 12);
    FormatNumber(&number, format);
    CopyPString(number.text, out, size);
}

int32_t PercentOf(int32_t part, int32_t whole, uint8_t* out) {
    // The product is taken in 64 bits, since 50,000,000 * 100 already exceeds a 32-bit integer.
    // The division truncates, so 2 of 3 gives 66, and a whole of 0 gives 0 instead of a division
    // by zero.
    int32_t percent = whole == 0 ? 0 : int32_t(int64_t(part) * 100 / whole);
    if (out) LongToPString(percent, out);
    return percent;
}

namespace {

// Replaces a text handle's characters by the string's; false on a memory error.
bool StoreText(Handle* h, int16_t* length, const uint8_t* string) {
    // An existing handle is resized and reused, and a null one is replaced by a new handle, so the
    // caller has to write *h back into its value. On failure *length keeps its old value.
    if (*h) {
        TbxSetHandleSize(*h, string[0]);
        if (TbxMemError()) return false;
    } else {
        *h = TbxNewHandle(string[0]);
        if (!*h) return false;
    }
    // The block is dereferenced only after the resize, which may have moved it. It holds the bare
    // characters; the length is kept beside the handle.
    std::memcpy(TbxDeref(*h), string + 1, string[0]);
    *length = string[0];
    return true;
}

// Day, month and year as three 16-bit words at the address.
void SetDateFromText(const uint8_t* text, uint8_t* at) {
    // The record starts as zeros, so a part that TextToDate does not set is stored as 0.
    DateRecord d{};
    TextToDate(text, &d);
    WriteValueField(at, 0, d.day);
    WriteValueField(at, 2, d.month);
    WriteValueField(at, 4, d.year);
}

void SetTimeFromText(const uint8_t* text, uint8_t* at) {
    int32_t seconds = 0;
    TextToTime(text, &seconds);
    WriteValueField(at, 0, seconds);
}

} // namespace

// Parses the text according to the value's type and stores it in place. For a type 13 array, index
// picks the element and column takes over as the index inside it; otherwise column is unused.
// Returns 0, 1 for a wrong index, byte or type, or memFullErr.
OSErr SetValueFromText(const uint8_t* text, uint8_t* value, int32_t index, int32_t column) {
    uint8_t* target = value;
    HandleLock* rowLock = nullptr;
    if (value[0] == 13) {
        uint8_t* row = ElementAt(value, index);
        if (!row) return 1;
        // The row lies inside the array's block, so the block stays locked while target is in use.
        // From here on failures set result and break instead of returning, so that the lock is
        // released at the end.
        rowLock = new HandleLock(ReadValueField<Handle>(value, kArrayHandleOffset));
        target = row;
        index = column;
    }
    OSErr result = 0;
    uint8_t type = target[0];
    switch (type) {
    case kRealType: {
        double real = 0;
        TextToReal(text, &real);
        WriteValueField(target, kPayloadOffset, real);
        break;
    }
    case kTextType: {
        Handle h = ReadValueField<Handle>(target, kTextHandleOffset);
        int16_t length = ReadValueField<int16_t>(target, kPayloadOffset);
        if (!StoreText(&h, &length, text)) {
            result = memFullErr;
            break;
        }
        // StoreText may have made a new handle, so both fields are written back, and only after it
        // succeeded.
        WriteValueField(target, kTextHandleOffset, h);
        WriteValueField(target, kPayloadOffset, length);
        break;
    }
    case kPictureType:
    case kPicture2Type:
    case kBlobType: {
        Handle data = ReadValueField<Handle>(target, kHandleAfterSizeOffset);
        int32_t byte = TextToLongHexAware(text);
        // One existing byte is replaced and the data never grows, so the index must lie inside the
        // block and the number must be 0 to 255.
        if (!data || index < 0 || index >= TbxGetHandleSize(data) || byte < 0 || byte > 255) result = 1;
        else TbxDeref(data)[index] = uint8_t(byte);
        break;
    }
    case kDateType: SetDateFromText(text, target + kPayloadOffset); break;
    case kBooleanType: {
        int16_t flag = 0;
        TextToBoolean(text, &flag);
        target[kPayloadOffset] = uint8_t(flag);
        break;
    }
    case kLongType: WriteValueField(target, kPayloadOffset, TextToLongHexAware(text)); break;
    case kTimeType: SetTimeFromText(text, target + kPayloadOffset); break;
    case kStringVariableType: {
        int16_t capacity = ReadValueField<int16_t>(target, kPayloadOffset);
        CopyPString(text, target + 4, capacity > 0 && capacity <= 256 ? capacity : 256);
        break;
    }
    case kEightByteType: WriteValueField(target, kPayloadOffset, TextToEightByte(text)); break;
    default: {
        if (!IsArrayType(type)) {
            result = 1;
            break;
        }
        // Index -2 sets the current element's number, matching what TypedValueToText shows for it.
        // Index -1, the summary there, has no counterpart here and ends as error 1.
        if (index == -2) {
            WriteValueField(target, kArrayCurrentOffset, int16_t(PStringToLong(text)));
            break;
        }
        if (type == 22) {
            bool bit;
            // The call serves as the range check for the write below; the bit it reads is not
            // used.
            if (!ArrayBit(target, index, &bit)) {
                result = 1;
                break;
            }
            uint8_t word[256];
            GetIndexedString(word, kValueWordsList, 7);
            uint8_t* byte = TbxDeref(ReadValueField<Handle>(target, kArrayHandleOffset)) + index / 8;
            uint8_t mask = uint8_t(1 << (index % 8));
            // Only the word for true sets the bit, and other texts clear it. For element 10 the
            // byte is number 1 and the mask is 4, so the seven neighbouring bits are kept.
            if (ComparePStrings(text, word) == 0) *byte |= mask;
            else *byte &= uint8_t(~mask);
            break;
        }
        uint8_t* e = ElementAt(target, index);
        if (!e) {
            result = 1;
            break;
        }
        switch (type) {
        case 14: {
            double real = 0;
            TextToReal(text, &real);
            WriteValueField(e, 0, real);
            break;
        }
        case 15: WriteValueField(e, 0, int16_t(TextToLongHexAware(text))); break;
        case 16: WriteValueField(e, 0, TextToLongHexAware(text)); break;
        case 26: WriteValueField(e, 0, TextToEightByte(text)); break;
        case 17: SetDateFromText(text, e); break;
        case 18: {
            Handle h = ReadValueField<Handle>(e, 2);
            int16_t length = ReadValueField<int16_t>(e, 0);
            // The element block may move when the text handle is made.
            HandleLock lock(ReadValueField<Handle>(target, kArrayHandleOffset));
            if (!StoreText(&h, &length, text)) {
                result = memFullErr;
                break;
            }
            WriteValueField(e, 2, h);
            WriteValueField(e, 0, length);
            break;
        }
        case 21: {
            int32_t elementSize = ElementSize(21, ReadValueField<Handle>(target, kArrayHandleOffset));
            // The element's size limits the copy, so a long text is cut instead of running into
            // the next element.
            CopyPString(text, e, int16_t(elementSize < 256 ? elementSize : 256));
            break;
        }
        case 32: SetTimeFromText(text, e); break;
        // Types 19, 20 and 31 end here: ElementText can display them, but they cannot be set from
        // a text.
        default: result = 1; break;
        }
        break;
    }
    }
    delete rowLock;
    return result;
}

int32_t FindTextInListItems(const uint8_t* pattern, const uint8_t* value) {
    uint8_t type = value[0];
    if (type != 18 && type != 21) return 0;
    int32_t count = ReadValueField<int32_t>(value, kArrayCountOffset);
    // The search starts at 1 and skips element 0, which leaves 0 free to mean that nothing was
    // found.
    for (int32_t i = 1; i <= count; ++i) {
        const uint8_t* e = ElementAt(value, i);
        if (!e) break;
        if (type == 18) {
            Handle h = ReadValueField<Handle>(e, 2);
            if (!h) continue;
            int16_t length = ReadValueField<int16_t>(e, 0);
            if (length > TbxGetHandleSize(h)) length = int16_t(TbxGetHandleSize(h));
            // An empty element is compared by length alone and matches only an empty pattern; the
            // rest go through the wildcard comparison.
            if (length == 0 ? pattern[0] == 0 : CompareTextWildcard(TbxDeref(h), pattern + 1, length, pattern[0]) == 0)
                return i;
        } else if (ComparePStringsWildcard(e, pattern) == 0) {
            return i;
        }
    }
    return 0;
}

// Puts the string into element 0 of a text or string array and makes 0 the current element. Other
// types are left alone.
void StoreTextInObject(const uint8_t* string, uint8_t* value) {
    uint8_t type = value[0];
    if (type != 18 && type != 21) return;
    uint8_t* e = ElementAt(value, 0);
    if (!e) return;
    if (type == 18) {
        // StoreText may allocate and move memory, while e still has to be valid for the two writes
        // after it.
        HandleLock lock(ReadValueField<Handle>(value, kArrayHandleOffset));
        Handle h = ReadValueField<Handle>(e, 2);
        int16_t length = 0;
        // When memory runs out, the element's fields and the current element number stay as they
        // were.
        if (!StoreText(&h, &length, string)) return;
        WriteValueField(e, 2, h);
        WriteValueField(e, 0, length);
    } else {
        int32_t elementSize = ElementSize(21, ReadValueField<Handle>(value, kArrayHandleOffset));
        CopyPString(string, e, int16_t(elementSize < 256 ? elementSize : 256));
    }
    WriteValueField<int16_t>(value, kArrayCurrentOffset, 0);
}
