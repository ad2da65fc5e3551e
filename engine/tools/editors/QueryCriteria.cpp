/*
 * Converts the value of a query criteria line between text, a byte buffer in the line and a
 * field's value, and finds the field the line refers to. TextToLineValue fills the buffer and
 * LineValueTextByType reads it; a change of type runs through both by way of text. The buffer is
 * laid out differently for different types, so valueType must change together with the bytes.
 * LineFieldToken turns the line's field number and path into a token, which ResolveLineField
 * resolves to a table definition and field. Given a table definition, LineValueToText first
 * converts the stored value, so it can change its line.
 */
#include "engine/tools/editors/Queries.h"

#include "engine/db/Structure.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "framework/foundation/EngineTypeCodes.h"

#include <cstring>

namespace {

// The words for true and false of a boolean value.
constexpr int16_t kQueryWordsList = 1060;
constexpr int16_t kTrueWordItem = 15;
constexpr int16_t kFalseWordItem = 16;

// A signed decimal: digits accumulate, a leading minus makes it negative,
// anything after the digits ends it; past the 64-bit range it stops
// growing.
int64_t DecimalToInt64(const uint8_t* text) {
    // Characters before the first digit are skipped, and a minus among them flips the sign, so
    // "--5" gives 5. A text without digits gives 0.
    uint64_t magnitude = 0;
    bool negative = false, digits = false;
    for (int i = 1; i <= text[0]; ++i) {
        uint8_t c = text[i];
        if (c == '-' && !digits) {
            negative = !negative;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            // The magnitude is kept unsigned because the negative side reaches one further than
            // the positive side: 9223372036854775808 against 9223372036854775807.
            uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
            uint64_t next = magnitude * 10 + (c - '0');
            // The division tests for overflow before next is trusted, since the multiplication may
            // have wrapped. With the positive limit and 922337203685477580 gathered so far, a 7
            // still fits exactly, while an 8 lowers the quotient to 922337203685477579 and the
            // result is held at the limit.
            if (magnitude > (limit - (c - '0')) / 10 || next > limit) {
                magnitude = limit;
                break;
            }
            magnitude = next;
        } else if (digits) {
            break;
        }
    }
    // The lowest value is returned as a constant because its magnitude has no positive int64_t to
    // negate.
    if (negative) return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

} // namespace

// The bytes are copied rather than read through a cast pointer: value is a plain byte buffer
// shared by the types, with no promise of the alignment a double may need.
double LineReal(const QueryCriteriaLine* line) {
    double v;
    std::memcpy(&v, line->value, 8);
    return v;
}
void SetLineReal(QueryCriteriaLine* line, double value) { std::memcpy(line->value, &value, 8); }
// The index counts 16-bit words, not bytes. A date uses three of them: day at 0, month at 1 and
// year at 2, which is bytes 0 to 5.
int16_t LineWord(const QueryCriteriaLine* line, int index) {
    int16_t v;
    std::memcpy(&v, line->value + 2 * index, 2);
    return v;
}
void SetLineWord(QueryCriteriaLine* line, int16_t value, int index) {
    std::memcpy(line->value + 2 * index, &value, 2);
}
int32_t LineLong(const QueryCriteriaLine* line) {
    int32_t v;
    std::memcpy(&v, line->value, 4);
    return v;
}
void SetLineLong(QueryCriteriaLine* line, int32_t value) { std::memcpy(line->value, &value, 4); }
int64_t LineEightBytes(const QueryCriteriaLine* line) {
    int64_t v;
    std::memcpy(&v, line->value, 8);
    return v;
}
void SetLineEightBytes(QueryCriteriaLine* line, int64_t value) { std::memcpy(line->value, &value, 8); }

void TextToLineValue(const uint8_t* text, uint8_t valueType, QueryCriteriaLine* destination) {
    destination->valueType = valueType;
    // For a type above kFieldEightByte the line takes the type alone and its value bytes stay as
    // they were.
    if (valueType > kFieldEightByte) return;
    switch (valueType) {
    case kFieldAlpha:
    case kFieldText: {
        // Text is stored with its length byte first and is cut to kQueryValueTextMax characters,
        // the same limit LineValueTextByType applies on the way back.
        int length = text[0] > kQueryValueTextMax ? kQueryValueTextMax : text[0];
        destination->value[0] = uint8_t(length);
        std::memcpy(destination->value + 1, text + 1, length);
        break;
    }
    case kFieldReal: {
        double real = 0;
        TextToReal(text, &real);
        SetLineReal(destination, real);
        break;
    }
    case kFieldDate: {
        DateRecord date{};
        TextToDate(text, &date);
        SetLineWord(destination, date.day, 0);
        SetLineWord(destination, date.month, 1);
        SetLineWord(destination, date.year, 2);
        break;
    }
    case kFieldBoolean: {
        int16_t flag = 0;
        // When TextToBoolean returns zero, the number in the text is stored instead, so a numeric
        // text can still give a nonzero word.
        SetLineWord(destination, TextToBoolean(text, &flag) ? 1 : int16_t(PStringToLong(text)));
        break;
    }
    case kFieldInteger: SetLineWord(destination, int16_t(PStringToLong(text))); break;
    case kFieldLong: SetLineLong(destination, PStringToLong(text)); break;
    case kFieldTime: {
        int32_t seconds = 0;
        TextToTime(text, &seconds);
        SetLineLong(destination, seconds);
        break;
    }
    case kFieldEightByte: SetLineEightBytes(destination, DecimalToInt64(text)); break;
    default: break;
    }
}

void LineValueTextByType(const QueryCriteriaLine* line, uint8_t valueType, uint8_t* text) {
    // The type comes from the caller, not from the line, so the bytes must already hold a value of
    // that type. The text stays empty for an invalid date and for a type without a case below.
    text[0] = 0;
    switch (valueType) {
    case kFieldAlpha:
    case kFieldText: {
        int length = line->value[0] > kQueryValueTextMax ? kQueryValueTextMax : line->value[0];
        text[0] = uint8_t(length);
        std::memcpy(text + 1, line->value + 1, length);
        break;
    }
    case kFieldReal: {
        NumberText number{};
        double real = LineReal(line);
        RealToText(&real, &number);
        CopyPString(number.text, text, kQueryValueTextMax + 1);
        break;
    }
    case kFieldDate: {
        DateRecord date{LineWord(line, 0), LineWord(line, 1), LineWord(line, 2), 0};
        if (IsValidDate(&date)) DateToText(&date, text, 4);
        break;
    }
    case kFieldBoolean:
        GetIndexedString(text, kQueryWordsList, LineWord(line) ? kTrueWordItem : kFalseWordItem);
        break;
    case kFieldInteger: Int64ToText(LineWord(line), text); break;
    case kFieldLong: Int64ToText(LineLong(line), text); break;
    case kFieldTime: SecondsToTimeText(LineLong(line), text, 1); break;
    case kFieldEightByte: Int64ToText(LineEightBytes(line), text); break;
    default: break;
    }
}

void ConvertLineValueToType(QueryCriteriaLine* line, uint8_t fieldType) {
    // An equal type returns early, which spares the value a trip through text that could lose
    // precision or cut it.
    if (line->valueType == fieldType) return;
    uint8_t text[kQueryValueTextMax + 1] = {0};
    bool textual = fieldType == kFieldAlpha || fieldType == kFieldText;
    // Numeric and boolean targets take over the old value through its text: an integer 12 becomes
    // a long 12. A text field keeps the value just when it was text before, and a date or time
    // starts from empty text, so the old value is dropped there.
    bool keepsText = fieldType == kFieldReal || fieldType == kFieldBoolean || fieldType == kFieldInteger ||
                     fieldType == kFieldLong || fieldType == kFieldEightByte ||
                     (textual && (line->valueType == kFieldAlpha || line->valueType == kFieldText));
    if (keepsText) LineValueTextByType(line, line->valueType, text);
    TextToLineValue(text, fieldType, line);
}

void LineFieldToken(const QueryCriteriaLine* line, const QueryPath* path, CodeToken* token) {
    std::memset(token, 0, sizeof *token);
    token->kind = kFieldToken;
    // A negative field number marks a field reached through a path: the token gets the positive
    // number, and the path's steps are copied if the path is present and its length is in range. A
    // positive field ignores the path.
    token->field.field = int16_t(line->field < 0 ? -int32_t(line->field) : line->field);
    token->field.table = line->table;
    if (line->field < 0 && path && path->length >= 0 && path->length <= kQueryMaxPathLength) {
        token->field.levels = path->length;
        for (int16_t i = 0; i < path->length; ++i) token->field.path[i] = path->fields[i];
    }
}

void ResolveLineField(Handle queryTableDefinition, const QueryCriteriaLine* line, const QueryPath* path,
                      Handle* definition, int16_t* field) {
    *definition = 0;
    *field = 0;
    // Field 0 means that no field has been chosen yet. This and the other failures leave
    // definition and field both 0, so callers need to test just one of them.
    if (line->field == 0) return;
    if (line->field < 0 && path && (path->length < 0 || path->length > kQueryMaxPathLength)) return;
    CodeToken token{};
    LineFieldToken(line, path, &token);
    ResolveFieldToken(reinterpret_cast<const uint8_t*>(&token), definition, field, queryTableDefinition);
    // The range check lets callers pass the result straight to FieldDescriptorOf, even when the
    // line names a field number the table does not have.
    if (!*definition || *field < 1 || *field > FieldCountOf(*definition)) {
        *definition = 0;
        *field = 0;
    }
}

uint8_t LineFieldType(Handle queryTableDefinition, const QueryCriteriaLine* line, const QueryPath* path) {
    Handle definition = 0;
    int16_t field = 0;
    ResolveLineField(queryTableDefinition, line, path, &definition, &field);
    if (!field) return kQueryNoValue;
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    return descriptor ? descriptor[kFieldType] : kQueryNoValue;
}

void LineValueToText(Handle queryTableDefinition, QueryCriteriaLine* line, const QueryPath* path, uint8_t* text) {
    uint8_t type = line->valueType;
    if (queryTableDefinition) {
        // The line is converted in place, not just shown in another type. Callers working on a
        // copy must store it back to keep the conversion.
        type = LineFieldType(queryTableDefinition, line, path);
        ConvertLineValueToType(line, type);
    }
    LineValueTextByType(line, type, text);
}

void LineFromQueryFormText(const uint8_t* text, int16_t field, uint8_t fieldType, uint8_t conjunction,
                           QueryCriteriaLine* line) {
    std::memset(line, 0, sizeof *line);
    line->field = field;
    line->conjunction = conjunction;
    int length = text[0];
    // Returns the length of the prefix when the text begins with it, otherwise 0, so the result
    // serves both as the test and as the number of characters to skip.
    auto starts = [&](const char* prefix) {
        int n = int(std::strlen(prefix));
        return length >= n && std::memcmp(text + 1, prefix, size_t(n)) == 0 ? n : 0;
    };
    int skip = 0;
    line->comparator = kCompareEqual;
    // The two-character operators are tried before their one-character beginnings. For "<=10" the
    // skip is 2 and the value is "10"; testing "<" first would leave "=10". Without an operator
    // the skip is 0 and the whole text is compared for equality.
    if ((skip = starts("#"))) line->comparator = kCompareNotEqual;
    else if ((skip = starts("<="))) line->comparator = kCompareLessOrEqual;
    else if ((skip = starts("<"))) line->comparator = kCompareLess;
    else if ((skip = starts("="))) line->comparator = kCompareEqual;
    else if ((skip = starts(">="))) line->comparator = kCompareGreaterOrEqual;
    else if ((skip = starts(">"))) line->comparator = kCompareGreater;
    uint8_t rest[kQueryValueTextMax + 1];
    int restLength = length - skip > kQueryValueTextMax ? kQueryValueTextMax : length - skip;
    rest[0] = uint8_t(restLength);
    std::memcpy(rest + 1, text + 1 + skip, size_t(restLength));
    if (fieldType == kFieldBoolean) {
        int16_t flag = 0;
        line->valueType = kFieldBoolean;
        SetLineWord(line, TextToBoolean(rest, &flag) ? 1 : 0);
        return;
    }
    TextToLineValue(rest, fieldType, line);
}

void LineValueFromFieldValue(uint8_t fieldType, const TypedValue* value, QueryCriteriaLine* line) {
    line->valueType = fieldType;
    // The buffer is cleared first because the shorter types fill just part of it, as a date with
    // its 6 bytes does.
    std::memset(line->value, 0, sizeof line->value);
    switch (fieldType) {
    case kFieldAlpha:
    case kFieldText: {
        uint8_t length = value->payload[0] > kQueryValueTextMax ? kQueryValueTextMax : value->payload[0];
        line->value[0] = length;
        std::memcpy(line->value + 1, value->payload + 1, length);
        break;
    }
    case kFieldReal:
    case kFieldEightByte: std::memcpy(line->value, value->payload, 8); break;
    case kFieldDate: std::memcpy(line->value, value->payload, 6); break;
    // The payload holds a boolean in a byte, the line in a word, so it is normalised to 1 or 0
    // rather than copied.
    case kFieldBoolean: SetLineWord(line, value->payload[0] ? 1 : 0); break;
    case kFieldInteger: std::memcpy(line->value, value->payload, 2); break;
    case kFieldLong:
    case kFieldTime: std::memcpy(line->value, value->payload, 4); break;
    // A type that cannot be held in a line replaces the type set above with kQueryNoValue, leaving
    // the bytes zero.
    default: line->valueType = kQueryNoValue; break;
    }
}
