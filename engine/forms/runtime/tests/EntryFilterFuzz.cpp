// Fuzz target for data entry: stored filter texts and typed text. Built into
// the unit tests and, with QZ_FUZZ and clang, as a libFuzzer program of its
// own. The first byte chooses the mode.
//
// Filter mode (even): a filter text (a length byte, then the text, cut where
// the input ends), then keys and clicks. The template is at most 255
// characters and every segment lies inside it; typing and clicking keep the
// text's length and the caret within it; the value taken from the entry
// keeps the entry positions' characters only.
//
// Check mode (odd, once a table is prepared by EntryCheckFuzzSetUp): a field
// number, a flag byte, then a text of up to 32767 bytes left through
// ValidateAndStoreEntry. At most 80 characters decide a conversion; a
// refused text stores nothing and changes no mark; an accepted one reads
// back from the record and, shown again as its entry text and entered
// again, stores the same value.
#include "engine/forms/runtime/tests/EntryFilterFuzz.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Values.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/services/text/NumberHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

EntryCheckFuzzTable gEntryCheckFuzzTable;

void PrepareEntryCheckTable() {
    SetTestTables({{"Entries",
                    {{"Code", kFieldAlpha, 0, 0},
                     {"Price", kFieldReal, 0, 0},
                     {"Notes", kFieldText, 0, 0},
                     {"Due", kFieldDate, 0, 0},
                     {"Count", kFieldInteger, 0, 0},
                     {"Total", kFieldLong, 0, 0},
                     {"Start", kFieldTime, 0, 0},
                     {"Serial", kFieldEightByte, 0, 0},
                     {"Done", kFieldBoolean, 0, 0}}}});
    gEntryCheckFuzzTable.definition = GetTableDefinition(1);
    LayOutTestDefinition(gEntryCheckFuzzTable.definition);
    ResizeAllModifiedFieldMasks();
    NewRecordBuffer(gEntryCheckFuzzTable.definition, &gEntryCheckFuzzTable.record, 1);
    gEntryCheckFuzzTable.table = 1;
}

void ReleaseEntryCheckTable() {
    if (gEntryCheckFuzzTable.record) FreeRecordBuffer(gEntryCheckFuzzTable.definition, gEntryCheckFuzzTable.record);
    gEntryCheckFuzzTable = EntryCheckFuzzTable{};
}

namespace {

std::vector<uint8_t> TextOf(TEHandle te) {
    const TERec* r = TbxDerefAs<TERec>(te);
    if (!r->hText || r->teLength <= 0) return {};
    return std::vector<uint8_t>(TbxDeref(r->hText), TbxDeref(r->hText) + r->teLength);
}

void CheckEntryText(TEHandle te, Handle segments) {
    const std::vector<uint8_t> text = TextOf(te);
    Handle entered;
    int32_t length;
    bool allocated;
    GetEntryText(te, &entered, &length, &allocated, segments);
    std::vector<uint8_t> expected;
    const bool filtered = EntryFilterSegmentCount(segments) > 0 && !IsSetOnlyFilter(segments);
    if (filtered) {
        for (int16_t i = 0; i < EntryFilterSegmentCount(segments); ++i) {
            const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
            if (s->kind != kEntrySegment) continue;
            for (int32_t p = s->first; p <= s->last && p < int32_t(text.size()); ++p) expected.push_back(text[p]);
        }
    } else {
        expected = text;
    }
    FuzzCheck(allocated == filtered, "only a filter with entry positions builds a new text");
    FuzzCheck(length == int32_t(expected.size()), "the value keeps the entry positions' characters");
    FuzzCheck(length == 0 || std::memcmp(TbxDeref(entered), expected.data(), size_t(length)) == 0,
              "the value is the entry positions' characters in order");
    if (allocated) TbxDisposeHandle(entered);
}

int FilterMode(const uint8_t* data, size_t size) {
    uint8_t filter[256] = {0};
    size_t at = 0;
    if (at < size) {
        const uint8_t asked = data[at++];
        filter[0] = uint8_t(std::min<size_t>(asked, size - at));
        std::memcpy(filter + 1, data + at, filter[0]);
        at += filter[0];
    }
    uint8_t tmpl[257];
    Handle segments = ParseEntryFilterText(filter, tmpl);
    FuzzCheck(segments != 0, "a filter always parses");
    const int16_t count = EntryFilterSegmentCount(segments);
    const bool setOnly = IsSetOnlyFilter(segments);
    for (int16_t i = 0; i < count; ++i) {
        const EntryFilterSegment* s = EntryFilterSegmentAt(segments, i);
        FuzzCheck(s->kind <= kLiteralSegment, "a segment is an entry or a literal");
        if (setOnly) continue;
        FuzzCheck(s->first >= 0 && s->first <= s->last && s->last < tmpl[0], "a segment lies inside the template");
    }
    const Rect frame{0, 0, 40, 400};
    TEHandle te = TbxTENew(&frame, &frame);
    if (!te) {
        TbxDisposeHandle(segments);
        return 0;
    }
    TbxTESetText(tmpl + 1, tmpl[0], te);
    // A value put in first.
    size_t valueLength = 0;
    if (at < size) {
        const uint8_t asked = data[at++] % 32;
        valueLength = std::min<size_t>(asked, size - at);
    }
    // A set-only filter tests typed characters only: it starts empty.
    ApplyEntryFilterToText(data + at, setOnly ? 0 : int32_t(valueLength), te, segments);
    at += valueLength;
    const int32_t length = TbxDerefAs<TERec>(te)->teLength;
    if (!setOnly && count > 0) FuzzCheck(length == tmpl[0], "the template's length is the text's");
    CheckEntryText(te, segments);
    for (; at + 1 < size; at += 2) {
        const uint8_t op = data[at], value = data[at + 1];
        if (op & 1) {
            const int32_t len = TbxDerefAs<TERec>(te)->teLength;
            Point p = TbxTEGetPoint(int16_t(value % (len + 1)), te);
            HandleEntryFilterClick(p, (op & 2) != 0, te, segments);
        } else {
            HandleEntryFilterKey(value, te, 0, segments);
        }
        const TERec* r = TbxDerefAs<TERec>(te);
        FuzzCheck(r->selStart >= 0 && r->selStart <= r->teLength, "the caret stays within the text");
        if (!setOnly && count > 0) FuzzCheck(r->teLength == length, "typing keeps the template's length");
        if (setOnly) {
            const EntryFilterSegment* s = EntryFilterSegmentAt(segments, 0);
            const std::vector<uint8_t> text = TextOf(te);
            for (uint8_t c : text) FuzzCheck(IsEntryCharacterAllowed(s, c), "a set-only filter lets in its set only");
        }
        CheckEntryText(te, segments);
    }
    TbxTEDispose(te);
    TbxDisposeHandle(segments);
    return count > 0 ? 1 : 0;
}

struct Stored {
    TypedValue value{};
    uint32_t mark = 0;
};

Stored ReadField(int16_t field) {
    Stored s;
    GetFieldValue(gEntryCheckFuzzTable.definition, gEntryCheckFuzzTable.record, field, &s.value);
    s.mark = FieldModificationMark(gEntryCheckFuzzTable.table, field);
    return s;
}

std::vector<uint8_t> ValueBytes(const TypedValue& v) {
    if (v.type == kTextValue || v.type == kAlphaValue) {
        if (v.type == kAlphaValue) return std::vector<uint8_t>(v.payload + 1, v.payload + 1 + v.payload[0]);
        int16_t length;
        Handle h;
        std::memcpy(&length, v.payload, 2);
        std::memcpy(&h, v.payload + 2, 4);
        if (!h || length <= 0) return {};
        return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + length);
    }
    return std::vector<uint8_t>(v.payload, v.payload + 8);
}

bool SameStored(const TypedValue& a, const TypedValue& b) {
    if (a.type == kRealValue && b.type == kRealValue) {
        double x, y;
        std::memcpy(&x, a.payload, 8);
        std::memcpy(&y, b.payload, 8);
        // A real's entry text keeps six significant digits in its
        // scientific form.
        return x == y || std::fabs(x - y) <= 1e-5 * std::max(std::fabs(x), std::fabs(y));
    }
    if (a.type == kDateValue) return std::memcmp(a.payload, b.payload, 6) == 0;
    if (a.type == kIntegerValue) return std::memcmp(a.payload, b.payload, 2) == 0;
    if (a.type == kLongValue || a.type == kTimeValue) return std::memcmp(a.payload, b.payload, 4) == 0;
    return ValueBytes(a) == ValueBytes(b);
}

bool Enter(Handle object, const uint8_t* text, size_t length, bool noChecks) {
    const Rect frame{0, 0, 40, 400};
    TEHandle te = TbxTENew(&frame, &frame);
    if (!te) return false;
    TbxTESetText(text, int32_t(length), te);
    const std::vector<uint8_t> before = TextOf(te);
    EntryCheckContext context;
    context.definition = gEntryCheckFuzzTable.definition;
    context.record = gEntryCheckFuzzTable.record;
    context.object = object;
    context.textEdit = te;
    context.noChecks = noChecks;
    context.table = gEntryCheckFuzzTable.table;
    const bool valid = ValidateAndStoreEntry(&context);
    FuzzCheck(valid || TextOf(te) == before, "a refusal leaves the typed text as it was");
    TbxTEDispose(te);
    return valid;
}

int CheckMode(const uint8_t* data, size_t size) {
    if (!gEntryCheckFuzzTable.definition || size < 2) return 0;
    const int16_t fields = *TbxDerefAs<int16_t>(gEntryCheckFuzzTable.definition);
    const int16_t field = int16_t(1 + data[0] % std::max<int16_t>(fields, 1));
    const bool noChecks = (data[1] & 1) != 0;
    const uint8_t* text = data + 2;
    const size_t length = std::min<size_t>(size - 2, kTEMaxLength);
    const uint8_t type = FieldDescriptorOf(gEntryCheckFuzzTable.definition, field)[kFieldType];
    Handle object = NewFieldObjectRecord();
    if (!object) return 0;
    FormObjectAs<FieldObjectRecord>(object)->field = field;
    const Stored before = ReadField(field);
    const std::vector<uint8_t> beforeBytes = ValueBytes(before.value);
    const bool valid = Enter(object, text, length, noChecks);
    const Stored after = ReadField(field);
    if (!valid) {
        FuzzCheck(after.mark == before.mark, "a refused text changes no mark");
        FuzzCheck(after.value.type == before.value.type && ValueBytes(after.value) == beforeBytes,
                  "a refused text stores nothing");
    }
    if (type != kFieldText && length > size_t(kEntryConversionLimit) && !noChecks) {
        // The characters past the 80th decide nothing.
        const std::vector<uint8_t> stored = ValueBytes(after.value);
        const bool cutValid = Enter(object, text, size_t(kEntryConversionLimit), noChecks);
        FuzzCheck(cutValid == valid, "at most 80 characters are read for a conversion");
        if (valid) FuzzCheck(ValueBytes(ReadField(field).value) == stored, "the same 80 characters, the same value");
    }
    if (valid && !noChecks) {
        const Stored accepted = ReadField(field);
        TypedValue first = accepted.value;
        std::vector<uint8_t> firstBytes = ValueBytes(first);
        bool roundTrip = true;
        if (type == kFieldDate) {
            DateRecord d{};
            std::memcpy(&d, first.payload, 6);
            roundTrip = d.year >= 1930 && d.year <= 2029; // two-digit years of the entry text
        }
        // A time's entry text does not read back every time the conversion
        // accepts; times are checked for storing whole or not at all only.
        if (type == kFieldTime) roundTrip = false;
        if (roundTrip) {
            const Rect frame{0, 0, 40, 400};
            TEHandle te = TbxTENew(&frame, &frame);
            SetEntryTextFromField(gEntryCheckFuzzTable.definition, gEntryCheckFuzzTable.record, object, true, te, 0);
            const std::vector<uint8_t> shown = TextOf(te);
            TbxTEDispose(te);
            FuzzCheck(Enter(object, shown.data(), shown.size(), false), "a value shown again is accepted");
            const Stored storedAgain = ReadField(field);
            FuzzCheck(storedAgain.value.type == first.type, "shown and entered again, the same type");
            if (first.type == kTextValue || first.type == kAlphaValue)
                FuzzCheck(ValueBytes(storedAgain.value) == firstBytes, "shown and entered again, the same text");
            else FuzzCheck(SameStored(storedAgain.value, first), "shown and entered again, the same value");
        }
    }
    TbxDisposeHandle(object);
    return valid ? 1 : 0;
}

} // namespace

int EntryFilterFuzzInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1 << 16)) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const uint8_t* bytes = TbxDeref(input.handle);
    const int answer = (bytes[0] & 1) ? CheckMode(bytes + 1, size - 1) : FilterMode(bytes + 1, size - 1);
    DisposeFuzzInput(&input);
    return answer;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/lang/tests/ProcessFixture.h"

namespace {

// A table of every entered type in an open database with one process.
void EntryCheckFuzzSetUp() {
    InitCacheArea(1 << 20);
    gDatabase.databaseOpened = 1;
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    LoadFirstProcessState();
    PrepareEntryCheckTable();
    // No one answers the alerts: each ends as the headless dialog does.
    static ScriptedResponder user;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (EntryCheckFuzzSetUp(), true);
    (void)ready;
    EntryFilterFuzzInput(data, size);
    return 0;
}
#endif
