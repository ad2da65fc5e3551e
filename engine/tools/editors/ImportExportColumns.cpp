// Column items: where a column's values come from or go to, and the array
// that carries the current block of them between the records (or
// variables) and the readers and writers.
#include "engine/tools/editors/ImportExport.h"

#include "engine/services/TextTables.h"
#include "engine/db/Cache.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/lang/text/ValueText.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The offset counts from the address given: from the type byte for a whole value, from the slot's
// first byte for an array element. The bytes are copied out because offset 2 need not suit the
// alignment of a double or a 32-bit number.
template <typename T> T ReadValueField(const uint8_t* value, int offset) {
    T field;
    std::memcpy(&field, value + offset, sizeof field);
    return field;
}

// Counterpart of ReadValueField, with the same rule for the offset. The caller chooses T, and its
// size decides how many bytes are overwritten, so calls that narrow a number name the type
// explicitly.
template <typename T> void WriteValueField(uint8_t* value, int offset, T field) {
    std::memcpy(value + offset, &field, sizeof field);
}

constexpr int kArrayCountOffset = 2;
constexpr int kArrayHandleOffset = kValueBlockHandle;
constexpr int kTextHandleOffset = kValueTextHandle;

// The element count each column array is declared with. Callers of the capture and store methods
// count rows from 0, so a freshly declared array takes rows 0 to 199.
constexpr int32_t kColumnArraySize = 200;
// The language's value words: items 7 and 8 of 'STR#' 50 are the default
// true and false words of boolean columns.
constexpr int16_t kValueWords = 50;

// Looks up a character of the number format table. The code below uses position 5 as the separator
// of boolean words, 4 as the decimal point, and 0 and 3 as digit placeholders.
uint16_t FormatCharacter(int position) { return GetTextTables().NumberFormatChars[position]; }

// The storage handle of an array value and the address of element i.
Handle StorageOf(const TypedValue* array) { return ReadValueField<Handle>(&array->type, kArrayHandleOffset); }

// The storage starts with element 0, so element i begins at i * size and needs (i + 1) * size
// bytes: with 4-byte elements, element 3 sits at byte 12 and needs a block of 16. The result is
// null when the element lies outside the block. It points into a handle's block, so fetch it again
// after anything that may move memory.
uint8_t* ElementAddress(const TypedValue* array, int32_t i, int32_t size) {
    Handle storage = StorageOf(array);
    if (!storage || (i + 1) * size > TbxGetHandleSize(storage)) return nullptr;
    return reinterpret_cast<uint8_t*>(TbxDeref(storage)) + i * size;
}

// Stores the value into element index of the array through the language's
// element store, which converts it to the element type. Runs only inside a
// language process, whose element index it borrows for the call.
bool StoreElement(TypedValue* array, int32_t index, const TypedValue* value) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || index < 0 || index > ArraySize(array)) return false;
    int32_t first = process->elementIndex, second = process->secondElementIndex;
    // The index belongs to the running process, which may be in the middle of its own array
    // access. Both indices are therefore saved first and put back whether or not the store
    // succeeded.
    process->elementIndex = index;
    process->secondElementIndex = -1;
    bool stored = StoreCurrentArrayElement(array, value);
    process->elementIndex = first;
    process->secondElementIndex = second;
    return stored;
}

// The characters of a text element, as a length-prefixed string.
void TextOfElement(const TypedValue* element, uint8_t* out) {
    out[0] = 0;
    if (element->type != kTextValue) return;
    Handle h = ReadValueField<Handle>(&element->type, kTextHandleOffset);
    // The length is read as unsigned, so a text of 40000 characters does not turn negative. It is
    // also held to the block's real size and then to the 255 characters a length-prefixed string
    // can carry.
    int32_t n = h ? std::min<int32_t>(uint16_t(ReadValueField<int16_t>(&element->type, 2)), TbxGetHandleSize(h)) : 0;
    n = std::clamp<int32_t>(n, 0, 255);
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, TbxDeref(h), size_t(n));
}

// The number an element holds, whatever the array type (a text gives the
// number it reads as).
double NumberOfElement(const TypedValue* element) {
    const uint8_t* v = &element->type;
    switch (element->type) {
    case kTextValue: {
        uint8_t text[256];
        TextOfElement(element, text);
        double x = 0;
        TextToReal(text, &x);
        return x;
    }
    case kRealValue: return ReadValueField<double>(v, 2);
    case kIntegerValue: return ReadValueField<int16_t>(v, 2);
    case kLongValue:
    case kTimeValue: return ReadValueField<int32_t>(v, 2);
    case kEightByteValue: {
        // An eight-byte number passes through a double here, which is exact only up to 2^53 in
        // magnitude. Code that needs the full 64 bits calls EightByteOfElement.
        int64_t x = GetEightByteValue(element);
        return Int64ToReal(&x);
    }
    case kBooleanValue: return v[2];
    default: return 0;
    }
}

int64_t EightByteOfElement(const TypedValue* element) {
    if (element->type == kEightByteValue) return GetEightByteValue(element);
    if (element->type == kTextValue) {
        // Decimal texts keep all 64 bits.
        uint8_t text[256];
        TextOfElement(element, text);
        TypedValue wide{};
        wide.type = kEightByteValue;
        // Both indices are -1 because the target is a single value; StoreText passes an element
        // number to the same call to write into an array.
        SetValueFromText(text, &wide.type, -1, -1);
        return GetEightByteValue(&wide);
    }
    // Integer, long and time elements have at most 32 bits, so the detour through a double loses
    // nothing.
    double x = NumberOfElement(element);
    return RealToInt64(&x);
}

// The part of a boolean format before (true) or after (false) the format
// separator; false when the format holds no separator.
bool BooleanWordOfFormat(StringObject* format, bool truth, uint8_t* out) {
    uint8_t text[256];
    format->GetPascal(text, 255, kMacKind);
    uint8_t separator = uint8_t(FormatCharacter(5));
    // The first separator decides. If the separator is ';', "Yes;No" has length 6 and matches at i
    // = 4: true gives the 3 characters before it, false the 6 - 4 = 2 after it. A second separator
    // would stay part of the false word. Without any separator, out is left untouched.
    for (int i = 1; i <= text[0]; ++i) {
        if (text[i] != separator) continue;
        if (truth) {
            out[0] = uint8_t(i - 1);
            std::memcpy(out + 1, text + 1, size_t(i - 1));
        } else {
            out[0] = uint8_t(text[0] - i);
            std::memcpy(out + 1, text + i + 1, out[0]);
        }
        return true;
    }
    return false;
}

// The number text of a real through the column's display format.
void NumberTextOf(double x, StringObject* format, uint8_t* out) {
    NumberText number;
    // The number is turned into text first; a format, if there is one, then reworks that text in
    // place. Without a format the plain text is the result.
    RealToText(&x, &number);
    uint8_t formatText[256];
    formatText[0] = 0;
    // Most columns have no format: its text is not made for every value.
    if (format->GetLength() > 0) format->GetPascal(formatText, 255, kMacKind);
    if (formatText[0]) FormatNumber(&number, formatText);
    CopyPString(number.text, out, 256);
}

void DecimalTextOf(int64_t x, StringObject* format, uint8_t* out) {
    // The digits come straight from the integer, so an unformatted value keeps its full precision.
    // For a formatted one the record gets both these digits and the nearest double, because
    // FormatNumber works on the whole NumberText.
    Int64ToText(x, out);
    if (format->GetLength() == 0) return;
    uint8_t formatText[256];
    format->GetPascal(formatText, 255, kMacKind);
    if (!formatText[0]) return;
    NumberText number;
    CopyPString(out, number.text, 81);
    number.real = Int64ToReal(&x);
    FormatNumber(&number, formatText);
    CopyPString(number.text, out, 256);
}

} // namespace

// --- ExportColumn ---

ExportColumn::ExportColumn(uint8_t type, const uint8_t* columnName, ImportExportFormat* owner)
    : handler(owner), valueType(type) {
    if (columnName) name.SetFromPascal(columnName);
    std::memset(&array, 0, sizeof array);
    // The undefined type marks an array not declared yet. EnsureArray declares one on the first
    // store, when the element type is known.
    array.type = kUndefinedValue;
}

// The column owns its source, its array and the parked text blocks. RecycleArray takes a block out
// of the array before parking it, so no block is released twice here.
ExportColumn::~ExportColumn() {
    delete source;
    DisposeValue(&array);
    for (Handle h : spareTexts_) TbxDisposeHandle(h);
}

// The width in characters for the current value type, so valueType must be set before the call.
// Types not listed, pictures among them, get 0.
int16_t ExportColumn::DefaultWidth() {
    switch (valueType) {
    case kFieldAlpha:
    case kStringValue:
        // A field without a length of its own is as wide as a new table's
        // alpha field: a column of no width would write its values away.
        if (source && source->tableDefinition && source->field > 0 && source->FieldLength() > 0)
            return source->FieldLength();
        return 80;
    case kFieldReal: return 16;
    case kFieldText: return 80;
    case kFieldDate:
    case kFieldTime: return 8;
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldEightByte: return 10;
    default: return 0;
    }
}

void ExportColumn::SetSource(ColumnSource* newSource, bool) {
    delete source;
    // The column keeps a clone, so the caller still owns the source it passed. Removing the source
    // leaves the value type as it was.
    source = newSource ? newSource->Clone() : nullptr;
    if (source) valueType = source->FieldType();
}

void ExportColumn::Title(uint8_t* out, bool qualified, bool withLength) {
    out[0] = 0;
    if (source) source->Title(out, qualified, withLength);
}

void ExportColumn::GetSource(Handle* definition, int16_t* field, uint8_t* sourceName) {
    if (source) {
        source->Get(definition, field, sourceName);
        return;
    }
    if (definition) *definition = 0;
    if (field) *field = 0;
    if (sourceName) sourceName[0] = 0;
}

// Gives 0 while no array is declared, so the usual test e >= ArrayCount() also turns away reads
// from a column that holds nothing yet.
int32_t ExportColumn::ArrayCount() const { return IsArrayValueType(array.type) ? ArraySize(&array) : 0; }

// Shrinks the array; a negative count, or one that is not smaller, changes nothing. Cutting 200
// elements to 37 releases the blocks of elements 38 to 200 and then writes the new count. The
// storage block itself keeps its size.
void ExportColumn::SetArrayCount(int32_t count) {
    if (!IsArrayValueType(array.type)) return;
    int32_t old = ArraySize(&array);
    if (count < 0 || count >= old) return;
    // The elements given up release what they own first.
    if (array.type == kTextArray)
        for (int32_t i = count + 1; i <= old; ++i) {
            // These elements must be released before the count drops, because afterwards a walk up
            // to ArraySize, as in RecycleArray, no longer reaches them. Clearing the slot keeps a
            // disposed handle from lingering in the storage.
            uint8_t* e = ElementAddress(&array, i, kTextElementSize);
            Handle h = e ? ReadValueField<Handle>(e, 2) : 0;
            if (h) TbxDisposeHandle(h);
            if (e) std::memset(e, 0, kTextElementSize);
        }
    if (array.type == kPictureArray || array.type == kBlobArray)
        for (int32_t i = count + 1; i <= old; ++i) {
            uint8_t* e = ElementAddress(&array, i, 4);
            Handle h = e ? ReadValueField<Handle>(e, 0) : 0;
            if (h) TbxDisposeHandle(h);
            if (e) std::memset(e, 0, 4);
        }
    WriteValueField<int32_t>(&array.type, kArrayCountOffset, count);
}

// The relation is one-way: a real column accepts integer and long fields, but an integer column
// does not accept a real one. A type without a case of its own accepts just itself.
bool ExportColumn::AcceptsFieldType(uint8_t type) const {
    if (type == valueType) return true;
    switch (valueType) {
    case kFieldAlpha: return type == kFieldText || type == kStringValue;
    case kFieldReal:
        return type == kFieldInteger || type == kFieldLong || type == kFieldEightByte || type == 28;
    case kFieldInteger: return type == kFieldLong || type == kFieldEightByte;
    default: return false;
    }
}

int16_t ExportColumn::DecimalPlaces() {
    if (valueType != kFieldReal) return 0;
    uint8_t format[256];
    displayFormat.GetPascal(format, 255, kMacKind);
    uint8_t point = uint8_t(FormatCharacter(4));
    uint8_t drop = uint8_t(FormatCharacter(0)), keep = uint8_t(FormatCharacter(3));
    for (int i = 1; i <= format[0]; ++i) {
        if (format[i] != point) continue;
        int16_t n = 0;
        // Counts the placeholders directly after the first decimal point and stops at any other
        // character. With '.' as the point and '0' as a placeholder, "0.00 kg" gives 2. A format
        // without a point gives 0.
        for (int j = i + 1; j <= format[0] && (format[j] == drop || format[j] == keep); ++j) ++n;
        return n;
    }
    return 0;
}

void ExportColumn::EmptyArray() { DisposeValue(&array); }

// Empties the array but parks its text blocks, so that LendSpareText can hand them to the elements
// of the next block. At most 4096 are parked: with 4000 already waiting, 96 more are taken and the
// rest go with the array.
void ExportColumn::RecycleArray() {
    if (array.type == kTextArray) {
        constexpr size_t kMostSpare = 4096;
        int32_t count = ArraySize(&array);
        for (int32_t i = 1; i <= count && spareTexts_.size() < kMostSpare; ++i) {
            uint8_t* e = ElementAddress(&array, i, kTextElementSize);
            Handle h = e ? ReadValueField<Handle>(e, 2) : 0;
            if (!h) continue;
            spareTexts_.push_back(h);
            // The slot must forget the block before the array is disposed, or the parked handle
            // would be released along with it.
            WriteValueField(e, 2, Handle(0));
        }
    }
    DisposeValue(&array);
}

// A text slot holds a 2-byte length at offset 0 and its handle at offset 2. A slot that already
// has a handle gets nothing, since overwriting it would lose that block. The lent block still has
// its former size and characters, so a store has to follow.
void ExportColumn::LendSpareText(uint8_t* slot) {
    if (spareTexts_.empty() || !slot || ReadValueField<Handle>(slot, 2)) return;
    WriteValueField(slot, 2, spareTexts_.back());
    spareTexts_.pop_back();
}

void ExportColumn::SetArrayFromValue(const TypedValue* value) {
    if (!value) {
        DisposeValue(&array);
        return;
    }
    DuplicateValue(value, &array);
}

void ExportColumn::ElementAsValue(int32_t e, TypedValue* out) {
    std::memset(out, 0, sizeof *out);
    out->type = kUndefinedValue;
    if (e < 0 || e >= ArrayCount()) return;
    // Rows count from 0 and language array elements from 1, hence e + 1. A row outside the array
    // leaves the undefined value set above.
    GetArrayElement(&array, e + 1, -1, true, out);
}

// Declares the array on first use and afterwards leaves it alone, even when elementType differs
// from the first one. A column that changes type therefore has to be emptied before the next
// store. The result is false when the value is not an array or the declaration fails, and callers
// then drop the value.
bool ExportColumn::EnsureArray(uint8_t elementType) {
    if (array.type != kUndefinedValue) return IsArrayValueType(array.type);
    uint8_t declared = elementType;
    // Noted before the switch, which folds BLOBs into the picture type and so loses the
    // difference.
    bool blob = elementType == kBlobValue;
    switch (elementType) {
    case kTimeValue: declared = kTimeArray; break;
    case kStringValue:
    case kAlphaValue: declared = kAlphaValue; break;
    case kFieldPicture:
    case kPictureValue:
    case kBlobValue: declared = kPictureValue; break;
    case kRealValue:
    case kTextValue:
    case kDateValue:
    case kBooleanValue:
    case kIntegerValue:
    case kLongValue:
    case kEightByteValue: break;
    default: declared = kAlphaValue; break;
    }
    if (!DeclareArray(&array, declared, kColumnArraySize, true, 0)) return false;
    // Pictures and BLOBs keep their elements the same way; the array type
    // says which the elements are.
    if (blob && array.type == kPictureArray) array.type = kBlobArray;
    return true;
}

// Renders row e by the column's value type, while the array may hold another type; the cases below
// convert what they find. A text column leaves out empty and returns its characters through handle
// and length. That handle still belongs to the array, so the caller must not dispose of it. With
// asAlpha the value is shown as alpha and the format mask is skipped.
void ExportColumn::ValueText(uint8_t* out, int32_t e, Handle* handle, int32_t* length, bool asAlpha,
                             bool withPictures) {
    out[0] = 0;
    // With both bytes zero, out reads as empty as a length-prefixed string and as a
    // zero-terminated one, whichever early exit follows.
    out[1] = 0;
    if (handle) *handle = 0;
    if (length) *length = 0;
    uint8_t working = asAlpha ? uint8_t(kFieldAlpha) : valueType;
    if (e < 0 || e >= ArrayCount()) return;
    TypedValue element;
    GetArrayElement(&array, e + 1, -1, false, &element);
    switch (working) {
    case kFieldAlpha:
    case kStringValue:
    alpha:
        if (element.type == kTextValue) {
            Handle h = ReadValueField<Handle>(&element.type, kTextHandleOffset);
            int32_t n = h ? std::min<int32_t>(ReadValueField<int16_t>(&element.type, 2), TbxGetHandleSize(h)) : 0;
            n = std::clamp<int32_t>(n, 0, 255);
            out[0] = uint8_t(n);
            if (n) std::memcpy(out + 1, TbxDeref(h), size_t(n));
        } else if (element.type == kBooleanValue) {
            GetIndexedString(out, kValueWords, element.payload[0] ? 7 : 8);
        } else {
            TypedValueToText(&array.type, e + 1, out, 256, 0);
        }
        // In this branch the display format is a text mask, so it is applied to the finished
        // characters and not to a number.
        if (!asAlpha && working != kFieldText && displayFormat.GetLength() > 0) {
            uint8_t formatText[256];
            displayFormat.GetPascal(formatText, 255, kMacKind);
            if (formatText[0]) FormatTextWithMask(out, formatText);
        }
        break;
    case kFieldReal: NumberTextOf(NumberOfElement(&element), &displayFormat, out); break;
    case kFieldText:
        if (asAlpha) goto alpha;
        if (element.type == kTextValue) {
            Handle h = ReadValueField<Handle>(&element.type, kTextHandleOffset);
            if (handle) *handle = h;
            // The 16-bit length is taken as unsigned, which lets texts of up to 65535 characters
            // through, and is limited to what the block holds.
            if (length) *length = h ? std::min<int32_t>(uint16_t(ReadValueField<int16_t>(&element.type, 2)),
                                                        TbxGetHandleSize(h))
                                    : 0;
        }
        break;
    case kFieldPicture:
    case kBlobValue:
        if (withPictures) TypedValueToText(&array.type, e + 1, out, 256, 0);
        break;
    case kFieldDate: {
        // An element that is neither text nor date leaves the record all zero, and that zero date
        // is what gets formatted.
        DateRecord date{};
        if (element.type == kTextValue) {
            uint8_t text[256];
            TextOfElement(&element, text);
            TextToDate(text, &date);
        } else if (element.type == kDateValue) {
            date.day = ReadValueField<int16_t>(&element.type, 2);
            date.month = ReadValueField<int16_t>(&element.type, 4);
            date.year = ReadValueField<int16_t>(&element.type, 6);
        }
        DateToText(&date, out, dateFormat);
        break;
    }
    case kFieldBoolean: {
        // Numbers count as true when they are not zero. A text is judged again below by its word,
        // because a word such as "true" does not read as a number.
        bool truth = element.type == kBooleanValue ? element.payload[0] != 0 : NumberOfElement(&element) != 0;
        if (element.type == kTextValue) {
            uint8_t text[256];
            TextOfElement(&element, text);
            int16_t flag = 0;
            TextToBoolean(text, &flag);
            truth = flag != 0;
        }
        if (!BooleanWordOfFormat(&displayFormat, truth, out)) GetIndexedString(out, kValueWords, truth ? 7 : 8);
        break;
    }
    case kFieldInteger:
    case kFieldLong: {
        double x = NumberOfElement(&element);
        // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5
        // becomes -3.
        DecimalTextOf(int64_t(std::llround(x)), &displayFormat, out);
        break;
    }
    case kFieldTime: {
        // Times are held in seconds. For a text element the number it reads as is just a starting
        // value; the text is then parsed as a time.
        int32_t seconds = element.type == kTimeValue ? ReadValueField<int32_t>(&element.type, 2)
                                                     : int32_t(NumberOfElement(&element));
        if (element.type == kTextValue) {
            uint8_t text[256];
            TextOfElement(&element, text);
            TextToTime(text, &seconds);
        }
        SecondsToTimeText(seconds, out, dateFormat);
        break;
    }
    case kFieldEightByte: DecimalTextOf(EightByteOfElement(&element), &displayFormat, out); break;
    default: break;
    }
    // The zero after the last character lets callers use out + 1 as a C string. With 255
    // characters it lands at out[256], so out needs 257 bytes.
    out[out[0] + 1] = 0;
}

// Makes the text exactly width characters long, with the width held to 0 to 255. At width 8 a
// 4-character value gets 4 pad characters on the right, and a 10-character value loses its last 2.
// A text column's out starts empty and becomes pure padding, while its characters still come back
// through handle and length.
void ExportColumn::PaddedValueText(uint8_t* out, int32_t e, Handle* handle, int32_t* length) {
    ValueText(out, e, handle, length, false, false);
    int16_t w = std::clamp<int16_t>(width, 0, 255);
    if (out[0] > w) out[0] = uint8_t(w);
    // A pad setting of zero, or a column without a handler, falls back to a space.
    uint8_t pad = handler && handler->settings->alphaPad[0] ? handler->settings->alphaPad[0] : ' ';
    while (out[0] < w) out[++out[0]] = pad;
    out[out[0] + 1] = 0;
}

bool ExportColumn::IsTrueText(const uint8_t* text) {
    // Boolean columns without a field (variables) compare the same way: a
    // boolean variable exported to DBF must not always come out false.
    bool boolean = source && source->tableDefinition && source->field > 0 ? source->FieldType() == kFieldBoolean
                                                                           : valueType == kFieldBoolean;
    if (!boolean) return false;
    uint8_t word[256];
    uint8_t formatText[256];
    displayFormat.GetPascal(formatText, 255, kMacKind);
    // Without a separator the whole format is the true word, so the format "Yes" makes "Yes" true.
    // An empty format falls back to the language's own word.
    if (!BooleanWordOfFormat(&displayFormat, true, word)) {
        if (formatText[0]) CopyPString(formatText, word, 256);
        else GetIndexedString(word, kValueWords, 7);
    }
    // The comparison is byte for byte, so "yes" does not match "Yes". StoreText gives a text that
    // fails here a second chance through TextToBoolean.
    return word[0] == text[0] && std::memcmp(word + 1, text + 1, word[0]) == 0;
}

void ExportColumn::PreviewValueText(uint8_t* out, int32_t e, bool plain) {
    if (plain) {
        uint8_t keptType = valueType;
        MacString255 keptFormat;
        keptFormat.CopyFrom(&displayFormat);
        // The format is emptied just for this call, so that the value appears as it was read, and
        // is put back below.
        displayFormat.SetEmpty(false);
        ValueText(out, e, nullptr, nullptr, true, false);
        valueType = keptType;
        displayFormat.CopyFrom(&keptFormat);
        return;
    }
    // ImportColumn::SetSource does not update valueType, so the type is taken from the field again
    // before it steers ValueText. A source without a field keeps the type the column has.
    if (source && source->field > 0) valueType = source->FieldType();
    ValueText(out, e, nullptr, nullptr, false, false);
}

// --- Import: from the array into fields and variables ---

namespace {
// The limit of an alpha field whose type is already known (fieldType, of
// the source's field): one look-up of the field for a value, not three.
int32_t AlphaLimitOfType(ColumnSource* source, uint8_t fieldType) {
    // A source without a table definition, such as a variable, has no declared length and so no
    // limit.
    if (fieldType != kFieldAlpha || !source->tableDefinition) return 0;
    int16_t declared;
    std::memcpy(&declared, FieldDescriptorOf(source->tableDefinition, source->field) + kFieldCreationValue, 2);
    // A declared length of 20 gives 20. Zero, negative lengths and lengths of 80 or more give 80.
    return declared > 0 && declared < 80 ? declared : 80;
}

// What an alpha field takes of a value: its declared length (80 at most);
// a longer value would be stored past what the field holds. 0 no limit
// (another type, or the editor's preview, which shows values as read).
int32_t AlphaLimit(ColumnSource* source, bool raw) {
    if (raw || !source) return 0;
    return AlphaLimitOfType(source, source->FieldType());
}
} // namespace


// Moves row e into field f of the record buffer, choosing the conversion by field type and array
// type together. An alpha, text, picture or BLOB field is left untouched when the array does not
// suit it. Number, date, time and boolean fields are written even then, with zero. Text, picture
// and BLOB elements give up their blocks, so such a row can be assigned just once.
void ExportColumn::AssignElementToField(Handle definition, Handle buffer, int16_t f, int32_t e) {
    if (!definition || !buffer || f < 1 || f > FieldCountOf(definition) || e < 0 || e >= ArrayCount()) return;
    uint8_t fieldType = FieldDescriptorOf(definition, f)[kFieldType];
    TypedValue element;
    GetArrayElement(&array, e + 1, -1, false, &element);
    uint8_t arrayType = array.type;
    TypedValue value;
    // The zeroed value is what a date field receives when the array holds no dates.
    std::memset(&value, 0, sizeof value);
    value.type = fieldType;
    uint8_t* v = &value.type;
    // Text arrays are left out on purpose of this test: a number field fed from one gets 0, not
    // the number the text reads as.
    bool numberArray = arrayType == kRealArray || arrayType == kIntegerArray || arrayType == kLongArray ||
                       arrayType == kTimeArray;
    bool eightArray = arrayType == kEightByteArray;
    switch (fieldType) {
    case kFieldAlpha: {
        // At most the field's declared length (80 characters at most).
        ColumnSource field;
        field.Set(definition, f, nullptr);
        const int32_t limit = AlphaLimit(&field, false);
        uint8_t text[256];
        if (arrayType == kTextArray) {
            Handle h = ReadValueField<Handle>(&element.type, kTextHandleOffset);
            int32_t n = h ? std::min<int32_t>(ReadValueField<int16_t>(&element.type, 2), TbxGetHandleSize(h)) : 0;
            n = std::clamp<int32_t>(n, 0, limit);
            text[0] = uint8_t(n);
            if (n) std::memcpy(text + 1, TbxDeref(h), size_t(n));
        } else if (arrayType == kStringArray) {
            // A string element keeps its length byte at payload + 2. The size passed is limit + 1
            // because it counts that length byte too.
            CopyPString(element.payload + 2, text, limit + 1);
        } else {
            return;
        }
        // An alpha value lies inside the value itself, as a length byte and up to 80 characters,
        // which makes 81 bytes.
        CopyPString(text, v + 2, 81);
        SetFieldValue(definition, buffer, f, &value);
        return;
    }
    case kFieldReal: {
        double x = numberArray || eightArray ? NumberOfElement(&element) : 0;
        WriteValueField(v, 2, x);
        break;
    }
    case kFieldText: {
        Handle text = 0;
        int32_t n = 0;
        if (arrayType == kTextArray) {
            Handle h = ReadValueField<Handle>(&element.type, kTextHandleOffset);
            n = h ? std::min<int32_t>(uint16_t(ReadValueField<int16_t>(&element.type, 2)), TbxGetHandleSize(h)) : 0;
            // The field keeps its texts in cache blocks: the characters move
            // into one, and the element is emptied.
            text = CacheAllocate(n, 8);
            // Leaving here, before anything is disposed or stored, keeps both the element and the
            // field as they were when memory runs out.
            if (!text) return;
            if (n) std::memcpy(TbxDeref(text), TbxDeref(h), size_t(n));
            uint8_t* slot = ElementAddress(&array, e + 1, kTextElementSize);
            if (h) TbxDisposeHandle(h);
            // The block was just disposed, so the slot must forget it; otherwise emptying the
            // array would release it again.
            if (slot) std::memset(slot, 0, kTextElementSize);
        } else if (arrayType == kStringArray) {
            n = element.payload[2];
            text = CacheAllocate(n, 8);
            if (!text) return;
            std::memcpy(TbxDeref(text), element.payload + 3, size_t(n));
        } else {
            return;
        }
        TypedValue old;
        // The field's former block is fetched before the new value replaces it and released only
        // after the store, so the record never refers to a freed block. Text blocks go back to the
        // cache, unlike pictures, which are plain handles.
        GetFieldValue(definition, buffer, f, &old);
        Handle previous = ReadValueField<Handle>(&old.type, 4);
        WriteValueField<int16_t>(v, 2, int16_t(n));
        WriteValueField(v, 4, text);
        SetFieldValue(definition, buffer, f, &value);
        if (previous && previous != text) CacheRelease(previous);
        return;
    }
    case kFieldPicture:
    case kFieldBlob: {
        if (arrayType != kPictureArray && arrayType != kBlobArray) return;
        uint8_t* slot = ElementAddress(&array, e + 1, 4);
        Handle h = slot ? ReadValueField<Handle>(slot, 0) : 0;
        TypedValue old;
        GetFieldValue(definition, buffer, f, &old);
        Handle previous = ReadValueField<Handle>(&old.type, 4);
        int32_t size = h ? TbxGetHandleSize(h) : 0;
        // Sizes above 32767 do not fit the signed 16-bit length and are written as -1; a picture
        // of 40000 bytes gets -1, and its real size is the handle's.
        WriteValueField<int16_t>(v, 2, int16_t(size > 32767 ? -1 : size));
        WriteValueField(v, 4, h);
        SetFieldValue(definition, buffer, f, &value);
        // The handle itself moved into the record without a copy. Clearing the slot ends the
        // array's claim to it.
        if (slot) std::memset(slot, 0, 4);
        if (previous && previous != h) TbxDisposeHandle(previous);
        return;
    }
    case kFieldDate:
        if (arrayType == kDateArray) std::memcpy(v + 2, element.payload, 6);
        break;
    case kFieldBoolean:
        // A boolean element is one byte, while the field value is a 16-bit number, written as 1 or
        // 0.
        WriteValueField<int16_t>(v, 2, arrayType == kBooleanArray && element.payload[0] ? 1 : 0);
        break;
    case kFieldInteger: {
        int16_t x = 0;
        if (arrayType == kRealArray) {
            double r = NumberOfElement(&element);
            int64_t wide = RealToInt64(&r);
            x = Int64ToShort(&wide);
        } else if (numberArray || eightArray) {
            int64_t wide = EightByteOfElement(&element);
            x = Int64ToShort(&wide);
        }
        WriteValueField(v, 2, x);
        break;
    }
    case kFieldLong:
    case kFieldTime: {
        int32_t x = 0;
        if (numberArray || eightArray) {
            int64_t wide = EightByteOfElement(&element);
            x = Int64ToInt(&wide);
        }
        WriteValueField(v, 2, x);
        break;
    }
    case kFieldEightByte: {
        int64_t x = numberArray || eightArray ? EightByteOfElement(&element) : 0;
        SetEightByteValue(v + 2, x);
        break;
    }
    default: return;
    }
    // Reached by the types whose value needs no block of its own; alpha, text, picture and BLOB
    // fields have stored theirs and returned above.
    SetFieldValue(definition, buffer, f, &value);
}

void ExportColumn::StoreElementInVariable(int32_t e) {
    if (!source || e < 0 || e >= ArrayCount()) return;
    uint8_t variable[256];
    source->name.GetPascal(variable, 255, kMacKind);
    TypedValue value;
    GetArrayElement(&array, e + 1, -1, true, &value);
    // A store takes the value's blocks and leaves the old ones: they go.
    TypedValue old;
    FetchVariable(variable, &old);
    StoreVariable(variable, &value);
    // Disposed last, once the variable holds the new value and no longer refers to these blocks.
    DisposeValue(&old);
}

// --- Export columns ---

ExportFieldColumn::ExportFieldColumn(ColumnSource* ownedSource, ImportExportFormat* owner)
    : ExportColumn(0, nullptr, owner) {
    // The source is taken over without cloning and deleted with the column, so the caller must not
    // delete it. The type is set next because DefaultWidth depends on it.
    source = ownedSource;
    valueType = source ? source->FieldType() : 0;
    width = DefaultWidth();
}

// Copies the field of the current record into row e. The type is read from the field at each call,
// but the array keeps the element type of its first capture. Without a record, or with a row
// outside the array, nothing is stored.
void FieldColumn::Capture(TableContext* state, int32_t e) {
    if (!source || !source->tableDefinition || !state || !state->recordBuffer) return;
    valueType = source->FieldType();
    if (!EnsureArray(valueType) || e < 0 || e >= ArrayCount()) return;
    TypedValue field;
    GetFieldValue(source->tableDefinition, state->recordBuffer, source->field, &field);
    switch (valueType) {
    case kFieldText:
    case kFieldPicture:
    case kFieldBlob: {
        // The field's block is copied: the record keeps its own.
        Handle h = ReadValueField<Handle>(&field.type, 4);
        Handle copy = 0;
        if (h) {
            int32_t size = TbxGetHandleSize(h);
            // A text block may be larger than its text, so the stored length limits the copy;
            // pictures and BLOBs are copied at full block size.
            if (valueType == kFieldText) size = std::min<int32_t>(size, uint16_t(ReadValueField<int16_t>(&field.type, 2)));
            copy = TbxNewHandle(size);
            if (copy) std::memcpy(TbxDeref(copy), TbxDeref(h), size_t(size));
        }
        if (valueType == kFieldText) {
            uint8_t* slot = ElementAddress(&array, e + 1, kTextElementSize);
            if (!slot) break;
            // A row may be captured again, so the slot's earlier block is released before the new
            // handle covers it.
            Handle old = ReadValueField<Handle>(slot, 2);
            if (old) TbxDisposeHandle(old);
            // A missing field block or a failed allocation leaves a null handle, recorded with
            // length 0 as an empty text.
            WriteValueField<int16_t>(slot, 0, int16_t(copy ? TbxGetHandleSize(copy) : 0));
            WriteValueField(slot, 2, copy);
        } else {
            uint8_t* slot = ElementAddress(&array, e + 1, 4);
            if (!slot) break;
            Handle old = ReadValueField<Handle>(slot, 0);
            if (old) TbxDisposeHandle(old);
            WriteValueField(slot, 0, copy);
        }
        break;
    }
    case kFieldBoolean: {
        // The field holds a 16-bit flag and the array wants a one-byte truth value, so a value of
        // the language's boolean type is built for the store.
        TypedValue truth{};
        truth.type = kBooleanValue;
        truth.payload[0] = ReadValueField<int16_t>(&field.type, 2) != 0;
        StoreElement(&array, e + 1, &truth);
        break;
    }
    default: StoreElement(&array, e + 1, &field); break;
    }
}

// The first defined value decides the array's element type, and later rows are converted to it. An
// undefined variable leaves its element unchanged.
void VariableColumn::Capture(TableContext*, int32_t e) {
    if (!source) return;
    uint8_t variable[256];
    source->name.GetPascal(variable, 255, kMacKind);
    TypedValue value;
    FetchVariable(variable, &value);
    if (value.type == kUndefinedValue) return;
    if (!EnsureArray(value.type) || e < 0 || e >= ArrayCount()) return;
    StoreElement(&array, e + 1, &value);
}

// --- Import columns ---

void ImportColumn::SetSource(ColumnSource* newSource, bool reset) {
    delete source;
    source = newSource ? newSource->Clone() : nullptr;
    // A declared array keeps its element type, so without the reset values for a new field would
    // still be converted to the old field's type.
    if (reset) EmptyArray();
}

void ImportColumn::MarkEmpty() { DisposeValue(&array); }

// Puts a short text into row e, converted to the array's element type. With raw the text is kept
// as alpha without a length limit, whatever the field is.
void ImportColumn::StoreText(const uint8_t* text, int32_t e, bool raw) {
    if (!source) return;
    const uint8_t fieldType = raw ? 0 : source->FieldType();
    uint8_t elementType = raw ? uint8_t(kFieldAlpha) : fieldType;
    if (!EnsureArray(elementType) || e < 0 || e >= ArrayCount()) return;
    // Declared outside the if because text points into it until the end of the method. With a
    // limit of 20, a text of 35 characters is replaced by its first 20, and the caller's text
    // stays unchanged.
    uint8_t cut[256];
    if (const int32_t limit = raw ? 0 : AlphaLimitOfType(source, fieldType); limit > 0 && text[0] > limit) {
        cut[0] = uint8_t(limit);
        std::memcpy(cut + 1, text + 1, size_t(limit));
        text = cut;
    }
    if (array.type == kBooleanArray) {
        TypedValue truth{};
        truth.type = kBooleanValue;
        // The column's own true word is tried first, so a format such as "Paid" works; other texts
        // are left to the language's reading of true and false.
        if (IsTrueText(text)) truth.payload[0] = 1;
        else {
            int16_t flag = 0;
            TextToBoolean(text, &flag);
            truth.payload[0] = flag ? 1 : 0;
        }
        StoreElement(&array, e + 1, &truth);
        return;
    }
    // The text resizes the block lent to its element instead of making one.
    if (array.type == kTextArray && !spareTexts_.empty()) LendSpareText(ElementAddress(&array, e + 1, kTextElementSize));
    SetValueFromText(text, &array.type, e + 1, -1);
}

// Takes ownership of the handle in every case: it either ends up in the array or is disposed here,
// so the caller must not use it afterwards. Columns that do not keep texts refuse it.
void ImportColumn::StoreLongText(Handle text, int32_t length, int32_t e, bool raw) {
    if (!source) {
        if (text) TbxDisposeHandle(text);
        return;
    }
    uint8_t elementType = raw ? uint8_t(kFieldAlpha) : source->FieldType();
    bool takes = elementType == kFieldAlpha || elementType == kFieldText || elementType == kStringValue;
    if (!takes || !EnsureArray(elementType) || array.type != kTextArray || e < 0 || e >= ArrayCount()) {
        if (text) TbxDisposeHandle(text);
        return;
    }
    uint8_t* slot = ElementAddress(&array, e + 1, kTextElementSize);
    if (!slot) {
        if (text) TbxDisposeHandle(text);
        return;
    }
    Handle old = ReadValueField<Handle>(slot, 2);
    // The test against text matters when the same block is stored again, which must not be freed
    // first.
    if (old && old != text) TbxDisposeHandle(old);
    if (const int32_t limit = AlphaLimit(source, raw); limit > 0 && length > limit) {
        length = limit;
        // The block shrinks along with the length, so its size and the recorded length agree.
        if (text) TbxSetHandleSize(text, limit);
    }
    // The recorded length stops at 32767, so a text of 40000 characters counts as 32767 for
    // readers, which take the smaller of this length and the block size.
    WriteValueField<int16_t>(slot, 0, int16_t(std::clamp<int32_t>(length, 0, 32767)));
    WriteValueField(slot, 2, text);
}

// Stores a typed value in row e and leaves the value itself to the caller. The first value fixes
// the array's type; where value and array differ later, the language's element store converts.
void ImportColumn::StoreValue(const TypedValue* value, int32_t e) {
    if (!value || value->type == kUndefinedValue || !EnsureArray(value->type) || e < 0 || e >= ArrayCount()) return;
    if (value->type == kBooleanValue && array.type == kBooleanArray) {
        StoreElement(&array, e + 1, value);
        return;
    }
    // Texts longer than 255 characters move whole.
    if (value->type == kTextValue && array.type == kTextArray) {
        Handle h = ReadValueField<Handle>(&value->type, kTextHandleOffset);
        int32_t n = h ? std::min<int32_t>(uint16_t(ReadValueField<int16_t>(&value->type, 2)), TbxGetHandleSize(h)) : 0;
        Handle copy = TbxNewHandle(n);
        // Without memory for the copy the element keeps its earlier text, since the old block is
        // released only further down.
        if (!copy) return;
        if (n) std::memcpy(TbxDeref(copy), TbxDeref(h), size_t(n));
        uint8_t* slot = ElementAddress(&array, e + 1, kTextElementSize);
        if (!slot) {
            TbxDisposeHandle(copy);
            return;
        }
        Handle old = ReadValueField<Handle>(slot, 2);
        if (old) TbxDisposeHandle(old);
        WriteValueField<int16_t>(slot, 0, int16_t(n));
        WriteValueField(slot, 2, copy);
        return;
    }
    if (value->type == kEightByteValue && array.type == kEightByteArray) {
        uint8_t* slot = ElementAddress(&array, e + 1, 8);
        // Written directly into the slot, so the 64 bits arrive without any conversion and without
        // needing a language process.
        if (slot) SetEightByteValue(slot, GetEightByteValue(value));
        return;
    }
    StoreElement(&array, e + 1, value);
}
