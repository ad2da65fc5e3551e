// Entry checks: the typed text of an object converted by its field's or
// variable's type, tested against the object's entry attributes and the
// field's uniqueness, and stored.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/services/Alerts.h"
#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/EventMethod.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The bounds' kinds in the entry attributes.
constexpr uint8_t kRealBound = 1, kDateBound = 4, kTimeBound = 11;
// Texts are compared with list items on their first characters only.
constexpr uint8_t kTextCompareLength = 30;
// End position given to TbxTESetSelect together with a start of 0, so that a refused entry's text
// is selected for retyping.
constexpr int32_t kWholeText = 30000;
constexpr int16_t kDateMessageForm = 4;
// A field descriptor flag: the related record is looked up on entry.
constexpr uint16_t kFieldLookUpOnEntry = 0x0010;

// Picks the entry attributes by object type; an object that is neither a field nor an active
// object has none. A block shorter than the part before the filter text counts as none too, so
// callers need only test for null. The result points into the handle's block, so it must be
// fetched again after calls that may allocate memory.
const EntryFilterRecord* Attributes(const EntryCheckContext* c) {
    if (!c->object) return nullptr;
    const FormObjectRecord* r = FormObjectOf(c->object);
    Handle h = r->type == kFieldObjectType    ? FormObjectAs<FieldObjectRecord>(c->object)->entryFilter
               : r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(c->object)->entryFilter
                                              : 0;
    if (!h || TbxGetHandleSize(h) < int32_t(offsetof(EntryFilterRecord, filter))) return nullptr;
    return TbxDerefAs<EntryFilterRecord>(h);
}

// The one way a list, bound, conversion or duplicate check reports a failure: valid is cleared
// first, so the entry is refused even when quiet holds back the alert. With an insert, such as the
// text of a bound, the message's caret placeholder is replaced by it before the alert is shown.
void Refuse(EntryCheckContext* c, int16_t list, int16_t item, const uint8_t* insert = nullptr) {
    c->valid = false;
    if (c->quiet) return;
    uint8_t message[256];
    GetIndexedString(message, list, item);
    if (insert) {
        uint8_t withValue[256];
        InsertAtCaret(withValue, message, insert);
        ShowAlert(withValue);
    } else {
        ShowAlert(message);
    }
}

// The bound is kept as raw bytes, so it is copied out rather than read through a cast pointer,
// which could be misaligned. The caller has to test the bound's kind first; the same bytes may
// hold a date.
double BoundReal(const uint8_t* bound) {
    double d;
    std::memcpy(&d, bound, 8);
    return d;
}

// Only 6 bytes are copied, the size in which dates are also kept in a value's payload.
DateRecord BoundDate(const uint8_t* bound) {
    DateRecord d{};
    std::memcpy(&d, bound, 6);
    return d;
}

// --- Choice lists ---

// How one list item is tested against the value.
struct ItemTest {
    virtual ~ItemTest() = default;
    virtual bool Equal(const uint8_t* text) const = 0;
    // A range item "low..high"; a text is compared with the item's whole text.
    virtual bool InRange(const uint8_t*, const uint8_t*) const { return false; }
    // A test that answers false here has each item compared whole, even when its text contains
    // "..".
    virtual bool TakesRanges() const { return true; }
};

// Splits an item text at its first ".."; false when there is none.
bool SplitRange(const uint8_t* text, uint8_t* low, uint8_t* high) {
    // Positions count from 1, after the length byte. For "1..10" (length 5) the dots are found at
    // i = 2: low gets 1 character, "1", and high gets 5 - 3 = 2 characters from position 4, "10".
    // The first pair of dots wins, so "1...5" splits into "1" and ".5". Either side may come out
    // empty.
    for (int i = 1; i + 1 <= text[0]; ++i) {
        if (text[i] != '.' || text[i + 1] != '.') continue;
        low[0] = uint8_t(i - 1);
        std::memcpy(low + 1, text + 1, low[0]);
        high[0] = uint8_t(text[0] - (i + 1));
        std::memcpy(high + 1, text + i + 2, high[0]);
        return true;
    }
    return false;
}

// Walks the items of one level and goes down into each item's children before moving on, stopping
// at the first match. A sublist item thus counts as much as a top-level one. The depth limit of 64
// bounds the recursion. The item is looked up again after the test, as the test's conversions may
// have moved memory.
bool MatchesChain(HierItem item, const ItemTest& test, int depth) {
    for (; item && depth < 64; item = HierItemPtr(item)->next) {
        uint8_t text[256];
        const HierListItem* p = HierItemPtr(item);
        // The item is copied and cut to the same limit as a converted entry, so the tests work on
        // a private text and not on the list's own memory.
        text[0] = uint8_t(std::min<int>(p->text[0], kEntryConversionLimit));
        std::memcpy(text + 1, p->text + 1, text[0]);
        uint8_t low[256], high[256];
        // Without ".." the item falls back to Equal, so one list can mix single values and ranges,
        // such as "5" and "10..20".
        const bool range = test.TakesRanges() && SplitRange(text, low, high);
        if (range ? test.InRange(low, high) : test.Equal(text)) return true;
        if (MatchesChain(HierItemPtr(item)->firstChild, test, depth + 1)) return true;
    }
    return false;
}

// Whether the value matches an item of the list; -1 when the list cannot be
// loaded.
int ListMatches(int16_t number, const ItemTest& test) {
    // The list is initialized before loading because it is disposed on both outcomes, a failed
    // load included. The answer has three states, so callers must not use it as a plain truth
    // value: -1 would read as true.
    HierList list{};
    InitHierList(&list, 0, 255);
    const OSErr error = LoadChoiceList(number, &list, false);
    const int answer = error ? -1 : MatchesChain(list.firstItem, test, 0) ? 1 : 0;
    DisposeHierList(&list);
    return answer;
}

// The required and excluded lists: false (message shown) on a failure. A
// list that cannot be loaded fails nothing when quiet.
bool PassesLists(EntryCheckContext* c, const ItemTest& test, bool quietWhenMissing) {
    // A list number of -1 means no such list. The two lists treat a failed load differently: a
    // required list that can't be loaded refuses the entry unless quietWhenMissing is set, while
    // an excluded list refuses only on a real match. The required list goes first and returns on
    // failure, so at most one message is shown.
    const EntryFilterRecord* e = Attributes(c);
    if (!e) return true;
    // Both numbers are copied out now because loading the first list may move the attributes that
    // e points to.
    const int16_t required = e->list2, excluded = e->list3;
    if (required != -1) {
        const int found = ListMatches(required, test);
        if (found == 0 || (found < 0 && !quietWhenMissing)) {
            Refuse(c, kEntryListMessages, 1);
            return false;
        }
    }
    if (excluded != -1 && ListMatches(excluded, test) == 1) {
        Refuse(c, kEntryListMessages, 1);
        return false;
    }
    return true;
}

// Compares as reals: each item text is converted on the spot. A single item goes through
// RealsNearlyEqual, but a range uses plain comparisons with both ends included, so "1..10" takes 1
// and 10 and leaves out 10.5.
struct RealTest : ItemTest {
    double value;
    explicit RealTest(double v) : value(v) {}
    static double Of(const uint8_t* text) {
        double d = 0;
        TextToReal(text, &d);
        return d;
    }
    bool Equal(const uint8_t* text) const override {
        const double d = Of(text);
        return RealsNearlyEqual(&value, &d);
    }
    bool InRange(const uint8_t* low, const uint8_t* high) const override {
        return Of(low) <= value && value <= Of(high);
    }
};

// Dates are converted from the item text for each comparison, starting from a zeroed record. A
// range includes its first and last day.
struct DateTest : ItemTest {
    DateRecord value;
    explicit DateTest(const DateRecord& v) : value(v) {}
    static DateRecord Of(const uint8_t* text) {
        DateRecord d{};
        TextToDate(text, &d);
        return d;
    }
    bool Equal(const uint8_t* text) const override {
        const DateRecord d = Of(text);
        return DatesEqual(&value, &d);
    }
    bool InRange(const uint8_t* low, const uint8_t* high) const override {
        const DateRecord l = Of(low), h = Of(high);
        return DateAtOrBefore(&l, &value) && DateAtOrBefore(&value, &h);
    }
};

// Times are compared as whole seconds, exactly, and a range includes both ends: with
// "1:00:00..2:00:00" the values 3600 and 7200 both match.
struct TimeTest : ItemTest {
    int32_t value;
    explicit TimeTest(int32_t v) : value(v) {}
    static int32_t Of(const uint8_t* text) {
        int32_t s = 0;
        TextToTime(text, &s);
        return s;
    }
    bool Equal(const uint8_t* text) const override { return Of(text) == value; }
    bool InRange(const uint8_t* low, const uint8_t* high) const override {
        return Of(low) <= value && value <= Of(high);
    }
};

// Keeps the pointer it is given and copies nothing, so the text must outlive the test;
// CheckTextEntry passes a local buffer that does. Ranges are turned off because ".." may be part
// of an ordinary text.
struct TextTest : ItemTest {
    const uint8_t* value;
    explicit TextTest(const uint8_t* v) : value(v) {}
    // Only the low byte of the result is looked at, and zero there means a match.
    bool Equal(const uint8_t* text) const override { return (ComparePStringsWildcard(value, text) & 0xFF) == 0; }
    bool TakesRanges() const override { return false; }
};

// --- Text of the entry ---

// The entry's characters (at most limit), and whether the filter made them.
void EntryCharacters(const EntryCheckContext* c, bool wholeText, int32_t limit, std::vector<uint8_t>* out) {
    out->clear();
    Handle text;
    int32_t length;
    bool allocated;
    // The handle that comes back is either the edit record's own text or a new one holding just
    // the characters at the filter's entry positions; allocated tells which.
    GetEntryText(c->textEdit, &text, &length, &allocated, c->segments, wholeText);
    if (text && length > 0) {
        // The reported length is also held to the handle's real size, so the copy can't run past
        // the block, and to the caller's limit.
        length = std::min({length, TbxGetHandleSize(text), limit});
        out->assign(TbxDeref(text), TbxDeref(text) + length);
    }
    // Only a handle made for this call is disposed. Disposing the other kind would take the text
    // away from the edit record that still uses it.
    if (allocated && text) TbxDisposeHandle(text);
}

// Anything past 255 characters is dropped, as the length byte can't count further. The copy is
// skipped for an empty entry, whose data pointer may be null.
void ToPString(const std::vector<uint8_t>& bytes, uint8_t* p) {
    p[0] = uint8_t(std::min<size_t>(bytes.size(), 255));
    if (p[0]) std::memcpy(p + 1, bytes.data(), p[0]);
}

// The filter hooks, only for an object with an entry filter.
bool HasFilter(const EntryCheckContext* c) {
    const EntryFilterRecord* e = Attributes(c);
    return e && e->filter[0] > 0;
}

// Leaves an insertion point where the selection began, with no characters selected.
void CollapseSelection(const EntryCheckContext* c) {
    if (!c->textEdit) return;
    const int16_t start = TbxDerefAs<TERec>(c->textEdit)->selStart;
    TbxTESetSelect(start, start, c->textEdit);
}

// Collapses the selection even if the entry is already refused or checks are off; only the
// question to the event filter depends on those. A nonzero answer refuses the entry without a
// message from here.
void FirstFilterHook(EntryCheckContext* c) {
    if (!HasFilter(c)) return;
    CollapseSelection(c);
    if (c->valid && !c->noChecks && AskEventFilter19(0)) c->valid = false;
}

// Same rules as FirstFilterHook, but asked through AskEventFilter19NoMethod. Callers run it after
// the list check, and an entry refused there is not asked about again.
void SecondFilterHook(EntryCheckContext* c) {
    if (!HasFilter(c)) return;
    CollapseSelection(c);
    if (c->valid && !c->noChecks && AskEventFilter19NoMethod(0)) c->valid = false;
}

// --- Conversions shared by fields and variables ---

// The converted value of a number, date or time text into the value's
// type; false (message shown unless no-checks) when the text is refused.
// With no-checks a refused number is still given as converted.
bool ConvertEntry(EntryCheckContext* c, uint8_t type, const uint8_t* text, const std::vector<uint8_t>& bytes,
                  TypedValue* value) {
    // Each case writes the payload before it tests the value, so that under no-checks the caller
    // finds the converted value in place. The attribute checks report through c->valid, which is
    // why the cases end by returning it.
    std::memset(value, 0, sizeof *value);
    value->type = type;
    const bool checks = !c->noChecks;
    // Under no-checks this answers true and leaves valid alone, so the converted value is accepted
    // as it stands. Otherwise it shows the message and the conversion fails.
    auto refuse = [&](int16_t list, int16_t item) {
        if (!checks) return true;
        Refuse(c, list, item);
        return false;
    };
    switch (type) {
    case kRealValue: {
        double d = 0;
        TextToReal(text, &d);
        std::memcpy(value->payload, &d, 8);
        if (!IsRealValid(d)) return refuse(kNumberMessages, 5);
        if (checks) CheckRealEntry(d, c);
        return c->valid;
    }
    case kIntegerValue:
    case kLongValue: {
        double d = 0;
        TextToReal(text, &d);
        // The range is tested on the real before it is rounded, since rounding a number that
        // doesn't fit has no usable result. Typing 40000 for a 16-bit integer fails the test, puts
        // 0 in the payload and gives message 3; for a 32-bit one the same text fits.
        const bool fits = type == kIntegerValue ? FitsInteger16(d) : FitsInteger32(d);
        const int32_t n = fits ? RoundRealToLong(&d) : 0;
        if (type == kIntegerValue) {
            const int16_t s = int16_t(n);
            std::memcpy(value->payload, &s, 2);
        } else {
            std::memcpy(value->payload, &n, 4);
        }
        if (!fits) return refuse(kNumberMessages, type == kIntegerValue ? 3 : 4);
        if (checks) CheckRealEntry(d, c);
        return c->valid;
    }
    case kEightByteValue: {
        // The exact 64-bit value, never through a real; the real checks
        // test the value as a real.
        int64_t n = 0;
        // Reads the raw bytes rather than the Pascal text. On unreadable input n stays 0, and that
        // zero is what no-checks stores.
        const bool readable = ParseEightByteEntry(bytes.data(), int32_t(bytes.size()), &n);
        SetEightByteValue(value, n);
        if (!readable) return refuse(kNumberMessages, 5);
        if (checks) CheckRealEntry(double(n), c);
        return c->valid;
    }
    case kDateValue: {
        DateRecord date{};
        TextToDate(text, &date);
        std::memcpy(value->payload, &date, 6);
        if (!IsValidDate(&date)) return refuse(kDateMessages, 7);
        if (checks) CheckDateEntry(&date, c);
        return c->valid;
    }
    case kTimeValue: {
        int32_t seconds = 0;
        TextToTime(text, &seconds);
        std::memcpy(value->payload, &seconds, 4);
        // Validity is taken from shared state right after the conversion. CheckTimeEntry may
        // convert list items through the same TextToTime, so the flag has to be read before it.
        if (!gUtil.TimeTextValid) return refuse(kTimeMessages, 2);
        if (checks) CheckTimeEntry(seconds, c);
        return c->valid;
    }
    default: return false;
    }
}

// Covers the types that go through ConvertEntry. ValidateFieldEntry handles alpha and text itself,
// so for the types it lets through the undefined answer isn't reached.
uint8_t ValueTypeOfField(uint8_t fieldType) {
    switch (fieldType) {
    case kFieldReal: return kRealValue;
    case kFieldDate: return kDateValue;
    case kFieldInteger: return kIntegerValue;
    case kFieldLong: return kLongValue;
    case kFieldTime: return kTimeValue;
    case kFieldEightByte: return kEightByteValue;
    default: return kUndefinedValue;
    }
}

// A field of a type not listed here passes ValidateFieldEntry as valid, with nothing converted or
// stored. A type added here also needs a mapping in ValueTypeOfField, or a branch of its own.
bool IsCheckedFieldType(uint8_t type) {
    switch (type) {
    case kFieldAlpha:
    case kFieldReal:
    case kFieldText:
    case kFieldDate:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
    case kFieldEightByte: return true;
    default: return false;
    }
}

// A text value owning a new handle of the characters (none when empty or
// out of memory); cacheArea: a cache block, as a record's text is kept.
bool MakeTextValue(const std::vector<uint8_t>& bytes, TypedValue* value, bool cacheArea) {
    // The payload holds a 2-byte length followed by the 4-byte handle. An empty text gets length 0
    // and a zero handle and still succeeds; false means the allocation failed, with the payload
    // left zeroed.
    std::memset(value, 0, sizeof *value);
    value->type = kTextValue;
    const int16_t length = int16_t(std::min<size_t>(bytes.size(), kTEMaxLength));
    Handle h = 0;
    if (length > 0) {
        h = cacheArea ? CacheAllocate(length, 8) : TbxNewHandle(length);
        if (!h) return false;
        std::memcpy(TbxDeref(h), bytes.data(), size_t(length));
    }
    std::memcpy(value->payload, &length, 2);
    std::memcpy(value->payload + 2, &h, 4);
    return true;
}

// --- The related record of an entered field ---

// The field relates to another table and its settings ask for the related
// record when a value is entered.
bool LooksUpRelatedOnEntry(Handle definition, int16_t field, int16_t* relatedTable) {
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    if (descriptor[kFieldType] == kFieldSubtableType) return false;
    int16_t related, relatedField;
    std::memcpy(&related, descriptor + kFieldRelatedTable, 2);
    std::memcpy(&relatedField, descriptor + kFieldRelatedField, 2);
    if (related < 1 || relatedField < 1) return false;
    const uint16_t flags = FieldFlagsOf(definition, field);
    const ProcessRecord* process = CurrentProcessRecord();
    // Either source is enough: the field's own flag or the current process's setting, which
    // applies to each related field. The first process flag stands for automatic relations, the
    // second for lookup on entry.
    const bool automatic = (flags & kFieldAutomaticRelation) || (process && process->relationFlags[0]);
    const bool onEntry = (flags & kFieldLookUpOnEntry) || (process && process->relationFlags[1]);
    *relatedTable = related;
    return automatic || onEntry;
}

// The page's methods see the stored value, then the relation walk makes the
// related record current from it (several matches are offered to the user
// to choose from), and what the methods and the walk changed is redrawn. A
// lookup the user cancelled refuses the entry.
void LookUpRelatedOfEntry(EntryCheckContext* c) {
    int16_t related = 0;
    if (!LooksUpRelatedOnEntry(c->definition, c->field, &related)) return;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    // The methods and a choice offered to the user may draw in this port, so its clip region is
    // saved here and put back at the end. Without a port, or without memory for the region, both
    // steps are skipped.
    Handle clip = port ? TbxNewRgn() : 0;
    if (clip) TbxGetClip(clip);
    const bool level = RunObjectListMethods(c->objects, c->definition, c->record, c->object);
    // The state is saved and restored around the walk, so a lookup started within another leaves
    // the outer one's state as it was. The cancelled flag has to be read before the restore, which
    // overwrites it.
    const RelatedLookupState saved = gRelatedLookup;
    gRelatedLookup = RelatedLookupState{true, false, c->table, c->record, c->field};
    RelationWalk walk = NewRelationWalk();
    walk.pendingError = 1;
    walk.askChoice = 1;
    // The walk follows automatic relations: the entered field's is followed
    // for this lookup whatever made it ask.
    uint8_t* flagsAt = FieldDescriptorOf(c->definition, c->field) + kFieldFlags;
    uint16_t flags;
    std::memcpy(&flags, flagsAt, 2);
    const uint16_t followed = uint16_t(flags | kFieldAutomaticRelation);
    // The flag is patched in the shared table definition itself, so the original must go back as
    // soon as the walk returns, or the field would stay automatic for later walks. The address is
    // worked out again for that, as the definition may have moved meanwhile.
    std::memcpy(flagsAt, &followed, 2);
    SetCurrentRecordOfTable(-2, c->table, 1, 0, &walk);
    std::memcpy(FieldDescriptorOf(c->definition, c->field) + kFieldFlags, &flags, 2);
    if (gRelatedLookup.cancelled) c->valid = false;
    gRelatedLookup = saved;
    if (clip) {
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
    }
    if (level) RefreshChangedObjects(c->objects, c->definition, c->record, c->object, c->form);
}

// --- Fields ---

bool ValidateFieldEntry(EntryCheckContext* c) {
    auto* f = FormObjectAs<FieldObjectRecord>(c->object);
    const int16_t field = f->field;
    // CheckUniqueEntry and LookUpRelatedOfEntry take the field from the context, so it is set
    // before anything else can return.
    c->field = field;
    Handle definition = c->definition;
    // The definition begins with its field count. An object without a record, or whose field
    // number is outside 1 to that count, has nowhere to store a value, and its entry passes
    // unchecked.
    if (!definition || !c->record || field < 1 || field > *TbxDerefAs<int16_t>(definition)) return true;
    const uint8_t* descriptor = FieldDescriptorOf(definition, field);
    const uint8_t type = descriptor[kFieldType];
    if (!IsCheckedFieldType(type)) return true;
    std::vector<uint8_t> bytes;
    uint8_t text[256];
    // Text fields take a path of their own: the characters are read after the first hook, the list
    // check sees the first 255 of them, and the function returns without the uniqueness check or
    // the related lookup.
    if (type == kFieldText) {
        FirstFilterHook(c);
        EntryCharacters(c, false, kTEMaxLength, &bytes);
        uint8_t head[256];
        ToPString(bytes, head);
        if (!c->noChecks) CheckTextEntry(head, c);
        SecondFilterHook(c);
        if (!c->valid) return false;
        // The old handle is noted before the store, which overwrites it in the record, and
        // released only once the new text is in. If the new text can't be allocated, the record
        // still holds its old, valid one.
        TypedValue old{};
        GetFieldValue(definition, c->record, field, &old);
        Handle oldText = 0;
        std::memcpy(&oldText, old.payload + 2, 4);
        TypedValue value;
        if (!MakeTextValue(bytes, &value, true)) return false;
        SetFieldValue(definition, c->record, field, &value);
        if (oldText) CacheRelease(oldText);
        return true;
    }
    // Dates and times keep the filter's literal characters, because separators such as "/" and ":"
    // are needed to read them. For the other types only the characters at entry positions count.
    const bool whole = type == kFieldDate || type == kFieldTime;
    EntryCharacters(c, whole, kEntryConversionLimit, &bytes);
    ToPString(bytes, text);
    TypedValue value{};
    if (type == kFieldAlpha) {
        if (!c->noChecks) FirstFilterHook(c);
        if (!c->noChecks && c->valid) CheckTextEntry(text, c);
        SecondFilterHook(c);
        // Alpha text is cut to the field's declared length after the checks have seen the longer
        // text. With a declared length of 10, a 14-character entry is stored as its first 10
        // characters, with no message. A length that is zero, negative or too large falls back to
        // the conversion limit.
        int16_t declared;
        std::memcpy(&declared, descriptor + kFieldCreationValue, 2);
        if (declared <= 0 || declared > kEntryConversionLimit) declared = int16_t(kEntryConversionLimit);
        text[0] = uint8_t(std::min<int>(text[0], declared));
        value.type = kAlphaValue;
        std::memcpy(value.payload, text, text[0] + 1u);
    } else if (!ConvertEntry(c, ValueTypeOfField(type), text, bytes, &value) && !c->noChecks) {
        return false;
    }
    if (!c->valid) return false;
    // Must come before the store: a duplicate is refused while the record still holds its old
    // value.
    CheckUniqueEntry(&value, c);
    if (!c->valid) return false;
    SetFieldValue(definition, c->record, field, &value);
    // Comes after the store because the page's methods and the relation walk read the value from
    // the record. It may still clear valid, hence the return of that flag and not of true.
    if (!c->noChecks) LookUpRelatedOfEntry(c);
    return c->valid;
}

// --- Variables ---


bool ValidateVariableEntry(EntryCheckContext* c) {
    // The variable's present value is fetched for its type, which decides how the typed text is
    // converted. Types without a case of their own are stored as text.
    TypedValue current{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(c->object, &current, &disabled, &modified, false);
    std::vector<uint8_t> bytes;
    uint8_t text[256];
    switch (current.type) {
    case kRealValue:
    case kIntegerValue:
    case kLongValue:
    case kDateValue:
    case kTimeValue:
    case kEightByteValue: {
        const bool whole = current.type == kDateValue || current.type == kTimeValue;
        EntryCharacters(c, whole, kEntryConversionLimit, &bytes);
        ToPString(bytes, text);
        TypedValue value{};
        if (!ConvertEntry(c, current.type, text, bytes, &value) && !c->noChecks) return false;
        SetObjectVariableValue(c->object, &value);
        return c->valid;
    }
    case kStringValue: {
        EntryCharacters(c, false, kEntryConversionLimit, &bytes);
        ToPString(bytes, text);
        if (!c->noChecks) CheckTextEntry(text, c);
        SecondFilterHook(c);
        if (!c->valid) return false;
        // A string value carries its width in the first two payload bytes. The new value takes
        // over that width and is cut to it: width 5 turns "abcdefgh" into "abcde". The clamp keeps
        // the result within what a length byte can hold.
        int16_t width;
        std::memcpy(&width, current.payload, 2);
        TypedValue value{};
        value.type = kStringValue;
        std::memcpy(value.payload, &width, 2);
        text[0] = uint8_t(std::min<int>(text[0], std::clamp<int>(width, 0, 255)));
        std::memcpy(value.payload + kValueStringText, text, text[0] + 1u);
        SetObjectVariableValue(c->object, &value);
        return true;
    }
    // The list check sees the first 255 characters, but up to kTEMaxLength are stored. The text
    // goes into an ordinary handle, not a cache block, since it belongs to a variable and not to a
    // record.
    default: {
        EntryCharacters(c, false, kTEMaxLength, &bytes);
        ToPString(bytes, text);
        if (!c->noChecks) CheckTextEntry(text, c);
        SecondFilterHook(c);
        if (!c->valid) return false;
        TypedValue value;
        if (!MakeTextValue(bytes, &value, false)) return false;
        SetObjectVariableValue(c->object, &value);
        return true;
    }
    }
}

// An entered area is told it is left and may refuse; leaving the form's
// entry for good it is told so, otherwise it is entered again unless it
// did that itself.
bool LeaveAreaObject(EntryCheckContext* c) {
    // An area without the focus gets no event and can't object to being left.
    if (!HasObjectFocus(c->object)) return true;
    const int16_t answer = SendAreaFormEvent(c->object, kAreaLeft, c->areaLeave ? 0 : 1, c->form);
    SetObjectFocus(c->object, false);
    if (answer == kAreaRefusesLeave) return false;
    if (c->areaLeave) {
        SendAreaFormEvent(c->object, kAreaLeftForGood, 1, c->form);
        return true;
    }
    if (!HasObjectFocus(c->object)) {
        SendAreaFormEvent(c->object, kAreaEntered, 1, c->form);
        SetObjectFocus(c->object, true);
    }
    return true;
}

} // namespace

// Decides by the number's text: a value is invalid if its text is empty or begins with "nan"
// between two decimal separators. The separator is the first byte of the international resource,
// so where that is a comma the text looked for is ",nan,".
bool IsRealValid(double value) {
    NumberText number{};
    RealToText(&value, &number);
    if (number.text[0] == 0) return false;
    uint8_t separator = '.';
    if (Handle intl = TbxIUGetIntl(0)) separator = TbxDeref(intl)[0];
    const uint8_t nan[6] = {5, separator, 'n', 'a', 'n', separator};
    return std::memcmp(number.text, nan, 6) != 0;
}

// Both limits are included, and a fraction beyond them fails: 32767.4 doesn't fit. A not-a-number
// value fails as well, since its comparisons are false.
bool FitsInteger16(double value) { return value >= -32768.0 && value <= 32767.0; }
bool FitsInteger32(double value) { return value >= -2147483648.0 && value <= 2147483647.0; }

bool ParseEightByteEntry(const uint8_t* text, int32_t length, int64_t* value) {
    *value = 0;
    // Spaces are trimmed at both ends by moving i up and length down. The result was set to 0
    // first and is written again only on success, so each failure leaves 0.
    int32_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    while (length > i && text[length - 1] == ' ') --length;
    bool negative = false;
    // Takes one sign at most; in "+-5" the second sign reaches the digit loop and is refused. A
    // sign alone, or only spaces, is caught by the length test that follows.
    if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i >= length) return false;
    // Accumulated as a negative number, so the most negative value fits.
    int64_t n = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        const int digit = text[i] - '0';
        // Tests for overflow before the step, as signed overflow is undefined. The division
        // truncates toward zero, which gives the smallest n that still fits. With n at
        // -922337203685477580 a further digit 8 is accepted and gives exactly INT64_MIN, while a 9
        // moves the limit to -922337203685477579 and is refused.
        if (n < (INT64_MIN + digit) / 10) return false;
        n = n * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign gets this far but has no positive 64-bit
        // counterpart, and negating it would overflow.
        if (n == INT64_MIN) return false;
        n = -n;
    }
    *value = n;
    return true;
}

// Lists are checked first, then the maximum, then the minimum, and the first failure ends the
// check, so the user sees one message. The result is left in c->valid.
void CheckRealEntry(double value, EntryCheckContext* c) {
    const EntryFilterRecord* e = Attributes(c);
    if (!e || !PassesLists(c, RealTest(value), false)) return;
    // Fetched again because the list check loads lists, which may move the block the earlier
    // pointer leads to.
    e = Attributes(c);
    // A bound counts only when its kind matches the value's type, so one left from another type is
    // ignored.
    if (e->maximumType == kRealBound && value > BoundReal(e->maximum)) {
        uint8_t bound[256];
        RealToPlainText(BoundReal(e->maximum), bound);
        Refuse(c, kEntryListMessages, 2, bound);
        return;
    }
    // Written as a negated comparison so that a not-a-number value, for which each comparison is
    // false, is refused by a minimum.
    if (e->minimumType == kRealBound && !(value >= BoundReal(e->minimum))) {
        uint8_t bound[256];
        RealToPlainText(BoundReal(e->minimum), bound);
        Refuse(c, kEntryListMessages, 3, bound);
    }
}

// Same order as CheckRealEntry: lists, then latest date, then earliest. Both bounds are themselves
// allowed dates. A refused date gets messages 4 and 5, with the bound written in kDateMessageForm.
void CheckDateEntry(const DateRecord* value, EntryCheckContext* c) {
    const EntryFilterRecord* e = Attributes(c);
    if (!e || !PassesLists(c, DateTest(*value), false)) return;
    e = Attributes(c);
    if (e->maximumType == kDateBound) {
        const DateRecord maximum = BoundDate(e->maximum);
        if (!DateAtOrBefore(value, &maximum)) {
            uint8_t bound[256];
            DateToText(&maximum, bound, kDateMessageForm);
            Refuse(c, kEntryListMessages, 4, bound);
            return;
        }
    }
    if (e->minimumType == kDateBound) {
        const DateRecord minimum = BoundDate(e->minimum);
        if (!DateAtOrAfter(value, &minimum)) {
            uint8_t bound[256];
            DateToText(&minimum, bound, kDateMessageForm);
            Refuse(c, kEntryListMessages, 5, bound);
        }
    }
}

void CheckTimeEntry(int32_t seconds, EntryCheckContext* c) {
    const EntryFilterRecord* e = Attributes(c);
    if (!e || !PassesLists(c, TimeTest(seconds), false)) return;
    e = Attributes(c);
    // Bounds are held as reals and compared in whole seconds.
    auto whole = [](const uint8_t* bound) { return int64_t(std::llround(BoundReal(bound))); };
    // The bound is rounded to the nearest second: a maximum kept as 3600.4 becomes 3600, so 3600
    // passes and 3601 is refused.
    if (e->maximumType == kTimeBound && seconds > whole(e->maximum)) {
        uint8_t bound[256];
        SecondsToTimeText(int32_t(whole(e->maximum)), bound, 1);
        Refuse(c, kEntryListMessages, 2, bound);
        return;
    }
    if (e->minimumType == kTimeBound && seconds < whole(e->minimum)) {
        uint8_t bound[256];
        SecondsToTimeText(int32_t(whole(e->minimum)), bound, 1);
        Refuse(c, kEntryListMessages, 3, bound);
    }
}

// Texts have no bounds, only lists. Passing true means that a required list which can't be loaded
// doesn't refuse the entry, unlike for numbers, dates and times. The answer is dropped because a
// failure is already noted in c->valid.
void CheckTextEntry(const uint8_t* text, EntryCheckContext* c) {
    uint8_t head[256];
    head[0] = std::min(text[0], kTextCompareLength);
    std::memcpy(head + 1, text + 1, head[0]);
    PassesLists(c, TextTest(head), true);
}

void CheckUniqueEntry(const TypedValue* value, EntryCheckContext* c) {
    if (c->noChecks || !c->valid || !c->definition || c->field < 1) return;
    const uint8_t* descriptor = FieldDescriptorOf(c->definition, c->field);
    uint16_t flags;
    int16_t index;
    std::memcpy(&flags, descriptor + kFieldFlags, 2);
    std::memcpy(&index, descriptor + kFieldIndexNumber, 2);
    // Only a unique index in working order can answer the question. While the index is marked for
    // rebuilding, the entry passes without a uniqueness check.
    if (!(flags & kFieldIndexed) || !(flags & kFieldUnique) || (flags & kFieldRebuildIndex)) return;
    // Another process may be working on the index: it is given a moment
    // before the entry is refused.
    const uint32_t start = TbxTickCount();
    for (;;) {
        // Fetched anew on each turn, since other processes run during the yield and may change or
        // remove the index. If it is gone, the entry is refused without a message.
        const IndexDescriptor* d = GetIndexDescriptor(index);
        if (!d) {
            c->valid = false;
            return;
        }
        if (d->claim != kIndexClaimed) break;
        // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
        // 0x10 it gives 32 ticks.
        if (TbxTickCount() - start >= kUniqueIndexWaitTicks) {
            c->valid = false;
            return;
        }
        // Without yielding, the process that holds the claim would get no time to finish, and the
        // wait would run to its limit.
        YieldProcess();
    }
    if (!LockIndex(index)) {
        c->valid = false;
        return;
    }
    const int32_t found = FindExactRecordByKey(value, c->recordNumber);
    // The index is released before anything else, so that other processes aren't held up while the
    // alert waits for the user.
    UnlockIndex();
    if (found == -1) return;
    uint8_t name[256];
    name[0] = std::min<uint8_t>(descriptor[kFieldName], 31);
    std::memcpy(name + 1, descriptor + kFieldName + 1, name[0]);
    Refuse(c, kUniqueMessages, 4, name);
    if (c->textEdit) TbxTESetSelect(0, kWholeText, c->textEdit);
    // The refused value was not stored, so the field's changed mark is taken back. The marks are
    // one bit per field: field 10 is bit 2 of byte 1.
    if (c->record && c->field <= kMaximumStoredFields) {
        uint8_t* changed = TbxDerefAs<RecordBuffer>(c->record)->changedFields;
        changed[c->field >> 3] &= uint8_t(~(1 << (c->field & 7)));
    }
}

// Set by LookUpRelatedOfEntry for the length of one relation walk. The cancelled flag comes back
// through it and refuses the entry.
RelatedLookupState gRelatedLookup;

int32_t FindRelatedRecord(TypedValue* value, int16_t relatedField, int16_t relatedTable) {
    // The record the entry's relation walk made current (the user may have
    // chosen it among several) stands when it holds the value.
    const TableContext* context = GetTableContext(relatedTable);
    Handle definition = GetTableDefinition(relatedTable);
    // The current record is considered only if it is loaded, has a buffer and a record number, and
    // the field exists in its table. Otherwise the search goes straight to the index.
    if (context && context->loaded && context->recordBuffer && context->recordNumber >= 0 && definition &&
        relatedField >= 1 && relatedField <= FieldCountOf(definition)) {
        TypedValue held{};
        GetFieldValue(definition, context->recordBuffer, relatedField, &held);
        const uint8_t type = FieldDescriptorOf(definition, relatedField)[kFieldType];
        // The value types are compared first, so SameRelationValue is given two values of one
        // type.
        const bool same = held.type == value->type && SameRelationValue(type, held, *value);
        DisposeValue(&held);
        if (same) return context->recordNumber;
    }
    return FindRecordByIndexedValue(value, relatedField, relatedTable);
}

// Sends the entry to the check that fits its object. The order matters: areas and hierarchical
// lists are active objects too, so they must be picked out before the variable check, which would
// treat them as typed text. An object that takes no entry passes as valid.
bool ValidateAndStoreEntry(EntryCheckContext* c) {
    c->valid = true;
    if (!c->object) return true;
    const FormObjectRecord* r = FormObjectOf(c->object);
    if (r->type == kFieldObjectType) return ValidateFieldEntry(c) && c->valid;
    if (r->type != kActiveObjectType) return true;
    if (IsAreaObject(c->object)) return LeaveAreaObject(c);
    if (FormObjectAs<ActiveObjectRecord>(c->object)->kind == kHierarchicalListKind) {
        // The item being edited goes into the list.
        if (HierList* list = SyncObjectVariable(c->object)) CommitHierListItemEdit(list);
        return true;
    }
    return ValidateVariableEntry(c) && c->valid;
}

// Checks a value that arrives as bytes and not from an edit record: quiet is set, so the answer is
// all the caller gets. The context must already hold the definition, field and record number for
// the uniqueness check; without a definition or field that check passes.
bool CheckPostedEntry(EntryCheckContext* c, uint8_t type, const uint8_t* bytes, int32_t length, TypedValue* value) {
    c->valid = true;
    c->quiet = true;
    const std::vector<uint8_t> all(bytes, bytes + std::max<int32_t>(length, 0));
    const std::vector<uint8_t> head(all.begin(), all.begin() + std::min<size_t>(all.size(), kEntryConversionLimit));
    uint8_t text[256];
    ToPString(head, text);
    switch (type) {
    case kRealValue:
    case kIntegerValue:
    case kLongValue:
    case kDateValue:
    case kTimeValue:
    case kEightByteValue:
        if (!ConvertEntry(c, type, text, head, value)) return false;
        break;
    case kAlphaValue: {
        CheckTextEntry(text, c);
        if (!c->valid) return false;
        int16_t declared = int16_t(kEntryConversionLimit);
        // Without a definition and field the conversion limit serves as the declared length, and
        // the same limit replaces a declared length that is out of range.
        if (c->definition && c->field >= 1)
            std::memcpy(&declared, FieldDescriptorOf(c->definition, c->field) + kFieldCreationValue, 2);
        if (declared <= 0 || declared > kEntryConversionLimit) declared = int16_t(kEntryConversionLimit);
        std::memset(value, 0, sizeof *value);
        value->type = kAlphaValue;
        value->payload[0] = uint8_t(std::min<int>(text[0], declared));
        std::memcpy(value->payload + 1, text + 1, value->payload[0]);
        break;
    }
    // Other types are checked as text on their first 255 characters. The function returns here
    // without writing to value or testing uniqueness, so the caller has to build the value from
    // its own bytes.
    default: {
        ToPString(all, text);
        CheckTextEntry(text, c);
        return c->valid;
    }
    }
    CheckUniqueEntry(value, c);
    return c->valid;
}
