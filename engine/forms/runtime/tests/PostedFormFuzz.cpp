// Fuzz target for what a browser posts back to a form: the first byte
// chooses the form (bit 0 a list form, bit 1 query mode), the rest is the
// posted body, bound to a fresh fixture form of two pages. Built into the
// unit tests and, with QZ_FUZZ and clang, as a libFuzzer program of its own.
//
// Beyond not crashing:
// - only the shown page's objects and its enterable fields change: a field
//   whose object is hidden or on the other page, the other page's variable
//   and a process variable no object shows keep their values;
// - a refused value changes nothing: the total stays within its maximum;
//   an accepted one reads back (the last "Code" item, as the form's table's
//   field 1, is the stored text);
// - a query form writes no record;
// - the entry ends only for a name holding "accept", "cancel" or
//   "zzzdone", a button or a picture click, and ends accepted only with its
//   mandatory value present (input forms);
// - once the form is closed nothing it made is left.
#include "engine/forms/runtime/tests/PostedFormFuzz.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Runtime.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/web/WebText.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : int16_t { kCode = 1, kTotal, kNotes, kDone, kDue, kSecret, kHidden };
constexpr uint16_t kEnterable = 0x400, kModifiable = 0x800, kMandatory = 0x2000;
constexpr double kMostTotal = 1000;

using Bytes = std::vector<uint8_t>;

Handle gDefinition = 0;

void Designator(const char* name, uint8_t* out) {
    std::memset(out, 0, 32);
    out[0] = uint8_t(std::strlen(name));
    std::memcpy(out + 1, name, out[0]);
}
void Replace(const char* name, TypedValue value) {
    uint8_t designator[32];
    Designator(name, designator);
    TypedValue old{};
    FetchVariable(designator, &old);
    if (old.type != kUndefinedValue) DisposeValue(&old);
    StoreVariable(designator, &value);
}
int32_t LongOf(const char* name) {
    uint8_t designator[32];
    Designator(name, designator);
    TypedValue v{};
    FetchVariable(designator, &v);
    int32_t n = -1;
    if (v.type == kLongValue) std::memcpy(&n, v.payload, 4);
    return n;
}

Handle Active(Handle pages, int16_t page, uint8_t kind, const char* name, Rect rect, uint8_t action = 0) {
    Handle o = NewActiveObjectRecord();
    auto* a = FormObjectAs<ActiveObjectRecord>(o);
    a->kind = kind;
    a->entry = 1;
    a->optionBytes[0] = action;
    a->variableName[0] = uint8_t(std::strlen(name));
    std::memcpy(a->variableName + 1, name, a->variableName[0]);
    a->header.rect = rect;
    AppendFormObject(pages, page, o);
    return o;
}
Handle FieldObject(Handle pages, int16_t page, int16_t field, bool hidden = false) {
    Handle o = NewFieldObjectRecord();
    FormObjectAs<FieldObjectRecord>(o)->field = field;
    FormObjectOf(o)->rect = Rect{int16_t(20 * field), 10, int16_t(20 * field + 18), 200};
    FormObjectOf(o)->hidden = hidden ? 1 : 0;
    AppendFormObject(pages, page, o);
    return o;
}

// The fixture form: page 1 shows the fields that a browser may fill (and
// one hidden), a text variable, a check box, a radio group, a list, the
// accept, cancel and next-page buttons and a picture with a button under
// it; page 2 shows the secret field and a variable.
Handle BuildPages() {
    Handle pages = NewFormRecord();
    SetFormLastPage(pages, 2);
    for (int16_t f : {kCode, kTotal, kNotes, kDone, kDue}) FieldObject(pages, 1, f);
    FieldObject(pages, 1, kHidden, true);
    Handle total = 0;
    for (Handle o = FormObjectAs<FormRecord>(pages)->pages[1].first; o; o = FormObjectOf(o)->next)
        if (FormObjectAs<FieldObjectRecord>(o)->field == kTotal) total = o;
    Handle attributes = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    auto* e = TbxDerefAs<EntryFilterRecord>(attributes);
    e->list1 = e->list2 = e->list3 = -1;
    e->minimumType = 5;
    e->maximumType = 1;
    std::memcpy(e->maximum, &kMostTotal, 8);
    e->enterable = 1;
    FormObjectAs<FieldObjectRecord>(total)->entryFilter = attributes;
    Active(pages, 1, kEnterableVariableKind, "vName", Rect{10, 220, 30, 300});
    Active(pages, 1, kCheckBoxKind, "cOn", Rect{40, 220, 60, 300});
    Active(pages, 1, kRadioButtonKind, "rA", Rect{70, 220, 90, 300});
    Active(pages, 1, kRadioButtonKind, "rB", Rect{90, 220, 110, 300});
    Active(pages, 1, kPopUpMenuKind, "aList", Rect{120, 220, 140, 300});
    Active(pages, 1, kDefaultButtonKind, "bOK", Rect{150, 220, 170, 300}, 2);
    Active(pages, 1, kButtonKind, "bStop", Rect{150, 120, 170, 200}, 1);
    Active(pages, 1, kButtonKind, "bNext", Rect{150, 20, 170, 100}, 8);
    Handle picture = NewPictureObjectRecord();
    FormObjectAs<PictureObjectRecord>(picture)->webNumber = 12;
    FormObjectOf(picture)->rect = Rect{200, 10, 300, 110};
    AppendFormObject(pages, 1, picture);
    Active(pages, 1, kInvisibleButtonKind, "bPic", Rect{220, 30, 240, 60});
    FieldObject(pages, 2, kSecret);
    Active(pages, 2, kEnterableVariableKind, "vFar", Rect{10, 220, 30, 300});
    return pages;
}

void StoreStartValues() {
    Replace("vName", DataValue(kTextValue, "v"));
    Replace("vFar", LongValue(kLongValue, 9));
    Replace("vSecret", LongValue(kLongValue, 4));
    for (const char* name : {"cOn", "rA", "rB", "bOK", "bStop", "bNext", "bPic"}) Replace(name, LongValue(kLongValue, 0));
    TypedValue list{};
    NewLongArray(&list);
    for (int32_t i = 1; i <= 3; ++i) AppendNumberElement(&list, i);
    Replace("aList", list);
}

std::string AlphaField(Handle record, int16_t field) {
    TypedValue v{};
    GetFieldValue(gDefinition, record, field, &v);
    return std::string(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]);
}
int32_t LongField(Handle record, int16_t field) {
    TypedValue v{};
    GetFieldValue(gDefinition, record, field, &v);
    int32_t n;
    std::memcpy(&n, v.payload, 4);
    return n;
}

// --- The body as the binder reads it ---

Bytes Decoded(const uint8_t* bytes, size_t length) {
    Handle raw = TbxNewHandle(int32_t(length));
    if (!raw) return {};
    if (length) std::memcpy(TbxDeref(raw), bytes, length);
    Handle decoded = DecodeUrlTextToMac(raw);
    TbxDisposeHandle(raw);
    Bytes out;
    if (decoded) {
        out.assign(TbxDeref(decoded), TbxDeref(decoded) + TbxGetHandleSize(decoded));
        TbxDisposeHandle(decoded);
    }
    return out;
}
bool Holds(const Bytes& text, const char* word) {
    return !text.empty() && FindTextInBytes(word, text.data(), int32_t(text.size()), 0) >= 0;
}
// A number of a field item: digits accumulate, "-" turns the sign, other
// characters are skipped; false past 16 bits.
bool SmallNumber(const uint8_t* p, size_t n, int32_t* out) {
    int64_t v = 0;
    bool negative = false;
    for (size_t i = 0; i < n && i < 81; ++i) {
        if (p[i] >= '0' && p[i] <= '9') {
            v = v * 10 + (p[i] - '0');
            if (v > 32768) return false;
        } else if (p[i] == '-') {
            negative = !negative;
        }
    }
    *out = int32_t(negative ? -v : v);
    return *out >= -32768 && *out <= 32767;
}

struct Expectation {
    bool mayEnd = false;
    bool codePosted = false;
    Bytes code;
};

Expectation Read(const uint8_t* data, size_t size) {
    Expectation e;
    size_t n = size;
    if (n >= 2 && ((data[n - 2] == '\r' && data[n - 1] == '\n') || (data[n - 2] == '\n' && data[n - 1] == '\r'))) n -= 2;
    else if (n >= 1 && (data[n - 1] == '\r' || data[n - 1] == '\n')) n -= 1;
    for (size_t start = 0; start < n;) {
        size_t end = start;
        while (end < n && data[end] != '&') ++end;
        const uint8_t* item = data + start;
        const size_t length = end - start;
        const uint8_t* equals = static_cast<const uint8_t*>(std::memchr(item, '=', length));
        const size_t nameLength = equals ? size_t(equals - item) : 0;
        const Bytes name = Decoded(item, nameLength);
        Bytes value = equals ? Decoded(equals + 1, length - nameLength - 1) : Decoded(item, length);
        for (const char* word : {"accept", "cancel", "zzzdone", "bOK", "bStop"}) {
            if (Holds(name, word)) e.mayEnd = true;
            // A radio item names its button by the value.
            if (Holds(name, "QZradio") && Holds(value, word)) e.mayEnd = true;
        }
        size_t separator = name.size();
        for (uint8_t mark : {uint8_t('-'), uint8_t('.')}) {
            const auto found = std::find(name.begin(), name.end(), mark);
            if (found != name.end()) {
                separator = size_t(found - name.begin());
                break;
            }
        }
        if (separator < name.size() && !Holds(name, "QZradio") && !Holds(name, "QZvar")) {
            if (Holds(name, "QZfield")) {
                const Bytes rest(name.begin() + separator + 1, name.end());
                const auto dash = std::find(rest.begin(), rest.end(), uint8_t('-'));
                int32_t table = 0, field = 0;
                const size_t at = size_t(dash - rest.begin());
                if (dash != rest.end() && SmallNumber(rest.data(), at, &table) &&
                    SmallNumber(rest.data() + at + 1, rest.size() - at - 1, &field) && (table == 0 || table == 1) &&
                    field == kCode) {
                    if (!value.empty() && value[0] == 1) value.erase(value.begin());
                    e.codePosted = true;
                    e.code = value;
                }
            } else if (name.front() >= '0' && name.front() <= '9') {
                e.mayEnd = true; // a picture click may press a button
            }
        }
        start = end + 1;
    }
    return e;
}

} // namespace

void PreparePostedFormTable() {
    SetTestTables({{"Posts",
                    {{"Code", kFieldAlpha, 0, 0},
                     {"Total", kFieldLong, 0, 0},
                     {"Notes", kFieldText, 0, 0},
                     {"Done", kFieldBoolean, 0, 0},
                     {"Due", kFieldDate, 0, 0},
                     {"Secret", kFieldLong, 0, 0},
                     {"Hidden", kFieldAlpha, 0, 0}}}});
    gDefinition = GetTableDefinition(1);
    LayOutTestDefinition(gDefinition);
    for (int16_t f = 1; f <= FieldCountOf(gDefinition); ++f) {
        const uint16_t flags = uint16_t(kEnterable | kModifiable | (f == kCode ? kMandatory : 0));
        std::memcpy(FieldDescriptorOf(gDefinition, f) + kFieldFlags, &flags, 2);
    }
    ResizeAllModifiedFieldMasks();
}

void ReleasePostedFormTable() { gDefinition = 0; }

namespace {

// Binds the body to a fresh fixture form and checks the outcome; the
// handles left once the form is closed.
int32_t BindOnce(const uint8_t* data, size_t size) {
    const uint8_t mode = data[0];
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    StoreStartValues();
    const int32_t live = TbxLiveHandleCount();

    Handle record = 0;
    NewRecordBuffer(gDefinition, &record, 0);
    FuzzCheck(record != 0, "the record is made");
    TypedValue v = AlphaValue("seed");
    SetFieldValue(gDefinition, record, kCode, &v);
    v = LongValue(kLongValue, 5);
    SetFieldValue(gDefinition, record, kTotal, &v);
    v = LongValue(kLongValue, 77);
    SetFieldValue(gDefinition, record, kSecret, &v);
    v = AlphaValue("h");
    SetFieldValue(gDefinition, record, kHidden, &v);

    FormState form{};
    FormEventContext context{};
    ToolboxEvent event{};
    context.form = &form;
    context.event = &event;
    form.tableNumber = 1;
    form.tableDefinition = gDefinition;
    form.record = record;
    form.recordNumber = -3;
    form.modificationAllowed = 1;
    form.webForm = 1;
    form.formLoaded = 1;
    form.subformCount = 0;
    form.pendingPage = -1;
    form.currentPage = 1;
    form.listForm = mode & 1;
    form.queryMode = (mode >> 1) & 1;
    if (form.queryMode)
        form.queryCriteria = TbxNewHandleClear(FieldCountOf(gDefinition) * int32_t(sizeof(Handle)));
    form.pageContainer = BuildPages();
    form.pageObjects = GetPageObjectList(form.pageContainer, 1);

    Handle posted = TbxNewHandle(int32_t(length));
    FuzzCheck(posted != 0, "the body is held");
    if (length) std::memcpy(TbxDeref(posted), body, length);
    BindPostedFormData(&context, posted);
    TbxDisposeHandle(posted);

    const Expectation expected = Read(body, length);
    FuzzCheck(LongField(record, kSecret) == 77, "a field only the other page shows keeps its value");
    FuzzCheck(AlphaField(record, kHidden) == "h", "a hidden field object takes nothing");
    FuzzCheck(LongOf("vFar") == 9, "the other page's variable keeps its value");
    FuzzCheck(LongOf("vSecret") == 4, "a process variable no object shows keeps its value");
    FuzzCheck(LongField(record, kTotal) <= int32_t(kMostTotal), "a refused total is not stored");
    if (form.queryMode) {
        FuzzCheck(AlphaField(record, kCode) == "seed" && LongField(record, kTotal) == 5, "a query form writes no record");
    } else if (expected.codePosted) {
        int16_t declared = 0;
        std::memcpy(&declared, FieldDescriptorOf(gDefinition, kCode) + kFieldCreationValue, 2);
        if (declared <= 0 || declared > 80) declared = 80;
        const size_t kept = std::min<size_t>(expected.code.size(), size_t(declared));
        FuzzCheck(AlphaField(record, kCode) == std::string(expected.code.begin(), expected.code.begin() + kept),
                  "the last posted code reads back from the record");
    }
    FuzzCheck(form.pendingPage == -1 || (form.pendingPage >= 1 && form.pendingPage <= 2), "a page asked for exists");
    if (form.endOfEntry) {
        FuzzCheck(expected.mayEnd, "the entry ends only by the rules of a post");
        FuzzCheck(form.closingAction == 1 || form.closingAction == 2, "a post cancels or accepts");
        if (!form.cancelled && !form.listForm && !form.queryMode)
            FuzzCheck(!AlphaField(record, kCode).empty(), "an input form ends accepted with its mandatory value");
    }

    CloseWebForm(&context, 0);
    FreeRecordBuffer(gDefinition, record);
    // The variables the post changed hold handles of their own.
    StoreStartValues();
    return TbxLiveHandleCount() - live;
}

} // namespace

int PostedFormFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1 || !gDefinition) return 0;
    // The first run may fill caches that live on (texts, tables); the
    // second, from the same state, must leave nothing.
    BindOnce(data, size);
    FuzzCheck(BindOnce(data, size) == 0, "the closed form leaves nothing behind");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/lang/tests/ProcessFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        InitCacheArea(1 << 20);
        gDatabase.databaseOpened = 1;
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        LoadFirstProcessState();
        PreparePostedFormTable();
        return true;
    }();
    (void)ready;
    PostedFormFuzzInput(data, size);
    return 0;
}
#endif
