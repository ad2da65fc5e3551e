// Entry checks: typed texts converted by field and variable types, tested
// against lists and bounds, refused with the alert the user sees, or stored.
#include "engine/forms/runtime/tests/EntryFixture.h"
#include "engine/forms/runtime/tests/EntryFilterFuzz.h"

#include "engine/services/Alerts.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/Arrays.h"
#include "engine/core/Variables.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/services/text/TextHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

// Runs typed texts through ValidateAndStoreEntry against one prepared record and a temporary file
// of choice lists, then compares the stored value and the alert text with what is expected. The
// fixture builds the record and the file anew for each test, and its Enter helper carries a text
// from an edit record through a field object into the check. Expected alerts come from the same
// indexed strings through Message, so the tests hold no wording of their own. Later tests go the
// other way, from stored fields, variables and arrays to the text shown for entry, and the last
// one follows a list object from loading to release. Tests that use choice lists must save them
// before entering or loading anything that names them.
enum EntryField : int16_t { kAlpha = 1, kReal, kText, kDate, kInteger, kLong, kTime, kEightByte, kBoolean };

// Shared state for the tests: the definition and record handles belong to the prepared table,
// while the file at storePath belongs to the fixture. Values stored by one entry stay in the
// record for later entries of the same test, so tests compare against a fresh reading or a seeded
// value.
class EntryChecks : public EntryTest {
protected:
    // The order matters: the base fixture comes first, then the table that gives the handles, then
    // the byte swap descriptions and the resource manager, and only then the file that is created
    // through that manager.
    void SetUp() override {
        EntryTest::SetUp();
        PrepareEntryCheckTable();
        definition = gEntryCheckFuzzTable.definition;
        record = gEntryCheckFuzzTable.record;
        // A zero record would make later reads meaningless, so setup stops here instead of letting
        // the tests fail one by one.
        ASSERT_NE(record, 0u);
        // A structure file of the test's own for its choice lists.
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);
        InitResourceManager();
        // The process id in the name keeps test processes running at the same time from sharing a
        // file.
        storePath = std::filesystem::temp_directory_path() /
                    ("qz_entry_checks_" + std::to_string(::getpid()) + ".QZB");
        // A file left by an interrupted run with the same process id would otherwise bring its old
        // lists along.
        std::filesystem::remove(storePath);
        StructureResourceRef =
            CreateResourceFileByPath(storePath.c_str(), MakeFourCharCode("QZBS"), MakeFourCharCode("QZ  "));
        ASSERT_GT(StructureResourceRef, 0);
        UseResourceFile(StructureResourceRef);
        // The choice list table starts as 50 zero bytes under id 0, in the file just made current.
        AddResource(TbxNewHandleClear(50), kChoiceListTableType, 0);
        // Setting the length byte to zero empties the Pascal string, so Shown returns "" until an
        // alert is raised.
        LastAlertMessage()[0] = 0;
    }
    // The global file reference is cleared before the manager is reset, so it doesn't outlive the
    // file it names. The file is deleted from disk only after the reset, and the base fixture goes
    // last because it was set up first.
    void TearDown() override {
        ReleaseEntryCheckTable();
        StructureResourceRef = 0;
        ResetResourceManager();
        DisposeByteSwapDescriptions();
        std::filesystem::remove(storePath);
        EntryTest::TearDown();
    }
    // Saves a choice list of the items (an item of "a>b" has b as its child).
    static void SaveList(int16_t number, const std::vector<std::string>& items) {
        HierList list{};
        InitHierList(&list, 0, 255);
        for (const std::string& item : items) {
            // Only the first '>' splits an item: "pear>plum" has it at 4, giving "pear" and
            // "plum". Without one, find returns npos and substr takes the whole text as the
            // parent's.
            const size_t nested = item.find('>');
            HierItem parent = AppendHierListItem(&list, Pascal(item.substr(0, nested)).data(), 0, 0, 0, nullptr, 1,
                                                 0, 0, &list.firstItem, &list.lastItem);
            if (nested == std::string::npos) continue;
            // A parent gets at most one child here, so the child chain's tail starts at zero and
            // isn't needed after the append.
            HierItem tail = 0;
            AppendHierListItem(&list, Pascal(item.substr(nested + 1)).data(), 0, 0, 0, nullptr, 1, 0, 0,
                               &HierItemPtr(parent)->firstChild, &tail);
        }
        ASSERT_EQ(SaveChoiceList(number, &list), noErr);
        DisposeHierList(&list);
    }
    // The entry attributes with the lists and bounds of a case.
    struct Bounds {
        // -1 stands for no list: a case that sets only a bound gets past the list check.
        int16_t required = -1, excluded = -1;
        // Type 5 means no bound. With the defaults, 10 and 20 pass the list cases although maximum
        // is 0, because that 0 is never compared.
        uint8_t maximumType = 5, minimumType = 5;
        // These hold real bounds (type 1) and time bounds in seconds (type 11); date bounds (type
        // 4) use the DateRecord members instead.
        double maximum = 0, minimum = 0;
        DateRecord maximumDate{}, minimumDate{};
    };
    // Turns a case into the attributes handle a form object carries: required goes to list2 and
    // excluded to list3. The type must agree with the member that was filled, since it alone
    // decides which one is copied.
    static Handle AttributesWith(const Bounds& b, const std::string& filter = "") {
        Handle h = Attributes(filter);
        auto* e = TbxDerefAs<EntryFilterRecord>(h);
        e->list2 = b.required;
        e->list3 = b.excluded;
        e->maximumType = b.maximumType;
        e->minimumType = b.minimumType;
        // A date and a real share the same bytes of the attributes. A date fills six of them, a
        // real or time fills eight, and the unused type 5 copies its zero through the second
        // branch.
        if (b.maximumType == 4) std::memcpy(e->maximum, &b.maximumDate, 6);
        else std::memcpy(e->maximum, &b.maximum, 8);
        if (b.minimumType == 4) std::memcpy(e->minimum, &b.minimumDate, 6);
        else std::memcpy(e->minimum, &b.minimum, 8);
        return h;
    }
    // Types the text into a field object of the field and leaves it.
    bool Enter(int16_t field, const std::string& typed, Handle attributes = 0, bool noChecks = false) {
        Handle object = FieldObject(field, attributes);
        TEHandle te = NewText();
        TbxTESetText(typed.data(), int32_t(typed.size()), te);
        EntryCheckContext context;
        context.definition = definition;
        context.record = record;
        context.object = object;
        context.textEdit = te;
        // With noChecks set, a number outside the field's range is still accepted, and no message
        // appears.
        context.noChecks = noChecks;
        context.table = 1;
        // The result is kept rather than returned at once, so that the edit text can be compared
        // with the typed one after both acceptance and refusal.
        const bool valid = ValidateAndStoreEntry(&context);
        EXPECT_EQ(Text(te), typed) << "the typed text is left as it was";
        return valid;
    }
    // Builds the expected alert from the string list and item, putting insert where the caret
    // stands. With an empty insert the string is returned as stored, which suits messages that
    // name no bound.
    std::string Message(int16_t list, int16_t item, const std::string& insert = "") {
        uint8_t text[256], out[256];
        GetIndexedString(text, list, item);
        if (insert.empty()) return P(text);
        InsertAtCaret(out, text, Pascal(insert).data());
        return P(out);
    }
    // The value is zeroed before the read, so payload bytes the read doesn't fill compare equal
    // between two calls.
    TypedValue Field(int16_t field) {
        TypedValue v{};
        GetFieldValue(definition, record, field, &v);
        return v;
    }
    std::string Shown() { return P(LastAlertMessage()); }
    Handle definition = 0;
    Handle record = 0;
    std::filesystem::path storePath;
};

// The cases run in order on one record, so an accepted entry is the starting value for the next
// entry in that field. Bounds are held by pointer and must outlive the case table.
TEST_F(EntryChecks, TypedTextsAreCheckedByFieldTypeAndOnlyTheFirstFailureIsShown) {
    SaveList(300, {"10..20", "apple", "pear>plum"});
    // Thirty characters is the compared length: forty x's match this item and are refused, while
    // twenty-nine don't match and pass.
    SaveList(301, {std::string(30, 'x')});
    Bounds realMax;
    realMax.maximumType = 1;
    realMax.maximum = 99.5;
    Bounds realMin;
    realMin.minimumType = 1;
    realMin.minimum = -5;
    Bounds dateMax;
    dateMax.maximumType = 4;
    // The record is day first, while the typed texts are month first: "12/31/2024" is this very
    // day and passes, since a bound is itself allowed.
    dateMax.maximumDate = DateRecord{31, 12, 2024, 0};
    Bounds timeMax;
    timeMax.maximumType = 11;
    timeMax.maximum = 3600.4; // compared in whole seconds
    Bounds inList;
    inList.required = 300;
    Bounds notInList;
    notInList.excluded = 301;
    // Typed "200" breaks both the list and the 99.5 maximum, which shows which of the two checks
    // speaks.
    Bounds both = realMax;
    both.required = 300;
    std::string dateBound, timeBound;
    {
        // The bounds are formatted by the same routines as other shown dates and times, so the
        // expected messages follow the current format settings. 3600 seconds is one hour, the
        // whole part of the 3600.4 bound.
        uint8_t text[256];
        DateToText(&dateMax.maximumDate, text, 4);
        dateBound = P(text);
        SecondsToTimeText(3600, text, 1);
        timeBound = P(text);
    }
    // A null bounds pointer gives the object no attributes handle at all, which differs from
    // attributes with no lists or bounds set.
    struct Case {
        int16_t field;
        std::string typed;
        const Bounds* bounds;
        bool valid;
        std::string message;
    };
    // Number cases sit on both sides of a limit: 99.5 passes a maximum of 99.5 and 100 doesn't,
    // and -32768 fits an integer field while 32768 is one too many.
    const std::vector<Case> cases = {
        {kReal, "12.5", nullptr, true, ""},
        {kReal, "100", &realMax, false, Message(122, 2, "99.5")},
        {kReal, "99.5", &realMax, true, ""},
        {kReal, "-6", &realMin, false, Message(122, 3, "-5")},
        {kReal, "10", &inList, true, ""},
        {kReal, "20", &inList, true, ""},
        {kReal, "21", &inList, false, Message(122, 1)},
        // The list check comes first and is the only message.
        {kReal, "200", &both, false, Message(122, 1)},
        {kInteger, "32768", nullptr, false, Message(80, 3)},
        {kInteger, "-32768", nullptr, true, ""},
        {kLong, "2147483648", nullptr, false, Message(80, 4)},
        {kDate, "1/1/2025", &dateMax, false, Message(122, 4, dateBound)},
        {kDate, "12/31/2024", &dateMax, true, ""},
        {kDate, "13/45/2024", nullptr, false, Message(14, 7)},
        {kTime, "1:00:00", &timeMax, true, ""},
        {kTime, "1:00:01", &timeMax, false, Message(122, 2, timeBound)},
        {kTime, "1:75:00", nullptr, false, Message(132, 2)},
        // Texts: a range item matches only its own text; sublists are searched.
        {kAlpha, "10..20", &inList, true, ""},
        {kAlpha, "15", &inList, false, Message(122, 1)},
        {kAlpha, "plum", &inList, true, ""},
        {kText, "apple", &inList, true, ""},
        // Forty characters are compared with the items on their first thirty.
        {kAlpha, std::string(40, 'x'), &notInList, false, Message(122, 1)},
        {kAlpha, std::string(29, 'x'), &notInList, true, ""},
        // Without entry attributes every list and range check passes.
        {kReal, "1e300", nullptr, true, ""},
        {kAlpha, "anything", nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.typed);
        // Alert text from an earlier refusal would otherwise still be there when an accepted case
        // expects "".
        LastAlertMessage()[0] = 0;
        ScriptedResponder user;
        // The scripted answer dismisses the alert. The responder is made anew for each case, so
        // its count of shown alerts starts at zero.
        user.answers = {"bOK"};
        // Read just before the entry, because earlier cases may have changed this field.
        TypedValue before = Field(c.field);
        EXPECT_EQ(Enter(c.field, c.typed, c.bounds ? AttributesWith(*c.bounds) : 0), c.valid);
        EXPECT_EQ(Shown(), c.message);
        if (!c.valid) {
            ASSERT_EQ(user.shown.size(), 1u) << "one alert";
            EXPECT_EQ(user.shown[0].name, "attention");
            EXPECT_EQ(user.shown[0].texts["mess0"], c.message);
            TypedValue after = Field(c.field);
            EXPECT_EQ(std::memcmp(before.payload, after.payload, 8), 0) << "a refusal stores nothing";
        } else {
            EXPECT_TRUE(user.shown.empty());
        }
    }
}

// NaN is tested by itself because its ordered comparisons are false: a check written as "below the
// minimum or above the maximum" would let it through.
TEST_F(EntryChecks, NotANumberIsInvalidWhateverTheSeparator) {
    EXPECT_FALSE(IsRealValid(std::nan("")));
    EXPECT_TRUE(IsRealValid(1.5));
    EXPECT_TRUE(IsRealValid(0));
    // Repeats the check under other separator settings, where NaN must still be refused and -2.25
    // still accepted.
    SetIntl(',', 1, '.');
    EXPECT_FALSE(IsRealValid(std::nan("")));
    EXPECT_TRUE(IsRealValid(-2.25));
    // Covers the edges of both integer widths: -32768 and 2147483647 fit, while 32768 and
    // 2147483648 are the first values past the top.
    EXPECT_TRUE(FitsInteger16(-32768) && !FitsInteger16(32768) && !FitsInteger16(std::nan("")));
    EXPECT_TRUE(FitsInteger32(2147483647.0) && !FitsInteger32(2147483648.0) && !FitsInteger32(std::nan("")));
}

TEST_F(EntryChecks, AcceptedEntriesReadBackFromTheRecord) {
    ASSERT_TRUE(Enter(kReal, "12.25"));
    double d;
    TypedValue v = Field(kReal);
    // The payload holds the double as raw bytes, so it is copied out rather than read through a
    // cast pointer.
    std::memcpy(&d, v.payload, 8);
    EXPECT_EQ(d, 12.25);
    // 41.6 must become 42; cutting off the fraction would give 41.
    ASSERT_TRUE(Enter(kInteger, "41.6"));
    EXPECT_EQ(Field(kInteger).payload[0], 42) << "rounded";
    ASSERT_TRUE(Enter(kAlpha, "Smith"));
    EXPECT_EQ(ValueText(Field(kAlpha)), "Smith");
    ASSERT_TRUE(Enter(kText, "A longer note\rwith two lines"));
    EXPECT_EQ(ValueText(Field(kText)), "A longer note\rwith two lines");
    // A shorter text over a longer one shows that nothing of the old tail is left behind.
    ASSERT_TRUE(Enter(kText, "Shorter"));
    EXPECT_EQ(ValueText(Field(kText)), "Shorter");
    // A boolean field is not converted here: always valid, nothing stored.
    EXPECT_TRUE(Enter(kBoolean, "garbage"));
    // No checks: an invalid number is stored as converted, without a message.
    EXPECT_TRUE(Enter(kInteger, "70000", 0, true));
    EXPECT_EQ(Shown(), "");
}

// Eight-byte integers can't pass through a double unharmed: above 2 to the 53rd, neighbouring
// integers share one double, so 9007199254740993 would come back as 9007199254740992.
TEST_F(EntryChecks, EightByteEntriesKeepTheirExactValue) {
    struct Case {
        std::string typed;
        bool valid;
        int64_t value;
    };
    // The table takes both ends of the 64-bit range and the first value above it. Surrounding
    // spaces are accepted, but a fraction, an empty text and a lone minus sign are refused.
    const Case cases[] = {
        {"9007199254740993", true, 9007199254740993LL}, // not a double
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {" 9223372036854775807 ", true, std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", false, 0},
        {"12.5", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ScriptedResponder user;
        user.answers = {"bOK"};
        LastAlertMessage()[0] = 0;
        // Seeding 7 before each entry makes a refusal visible: the field must still hold 7, not
        // the value accepted by the case before.
        TypedValue seven = EightByteValue(7);
        SetFieldValue(definition, record, kEightByte, &seven);
        EXPECT_EQ(Enter(kEightByte, c.typed), c.valid);
        TypedValue stored = Field(kEightByte);
        EXPECT_EQ(GetEightByteValue(&stored), c.valid ? c.value : 7);
        EXPECT_EQ(Shown(), c.valid ? "" : Message(80, 5));
        if (!c.valid) continue;
        // Shown again and entered again, the same value.
        TEHandle te = NewText();
        // The round trip would expose a loss in either direction, in formatting the stored value
        // or in converting the text again.
        SetEntryTextFromField(definition, record, FieldObject(kEightByte), true, te, 0);
        EXPECT_TRUE(Enter(kEightByte, Text(te)));
        stored = Field(kEightByte);
        EXPECT_EQ(GetEightByteValue(&stored), c.value);
    }
    // The real bounds apply to its real value.
    Bounds small;
    // A type 1 bound is a real even for an eight-byte field, so 1001 is compared with 1000.0 and
    // the alert shows the bound as "1000".
    small.maximumType = 1;
    small.maximum = 1000;
    ScriptedResponder user;
    user.answers = {"bOK"};
    EXPECT_FALSE(Enter(kEightByte, "1001", AttributesWith(small)));
    EXPECT_EQ(Shown(), Message(122, 2, "1000"));
}

TEST_F(EntryChecks, VariablesTakeTheirTypedValue) {
    // The variable must already hold a real, because its present type decides how the typed text
    // is converted.
    TypedValue real = RealValue(1);
    StoreVariable(Pascal("vPrice").data(), &real);
    Handle object = VariableObject("vPrice");
    TEHandle te = NewText();
    TbxTESetText("3.75", 4, te);
    EntryCheckContext context;
    // Only the object and the edit text are set: a variable's entry needs no definition, record or
    // table.
    context.object = object;
    context.textEdit = te;
    ASSERT_TRUE(ValidateAndStoreEntry(&context));
    TypedValue v{};
    FetchVariable(Pascal("vPrice").data(), &v);
    double d;
    std::memcpy(&d, v.payload, 8);
    EXPECT_EQ(d, 3.75);
    // Refused: the variable keeps its value.
    ScriptedResponder user;
    user.answers = {"bOK"};
    Bounds ten;
    ten.maximumType = 1;
    ten.maximum = 10;
    // A second object for the same variable adds a maximum of 10, while the context and edit
    // record are reused. The refused 20 must leave 3.75 in place.
    context.object = VariableObject("vPrice", AttributesWith(ten));
    TbxTESetText("20", 2, te);
    EXPECT_FALSE(ValidateAndStoreEntry(&context));
    FetchVariable(Pascal("vPrice").data(), &v);
    std::memcpy(&d, v.payload, 8);
    EXPECT_EQ(d, 3.75);
    EXPECT_EQ(Shown(), Message(122, 2, "10"));
    // A text variable through a filter keeps the entry positions only.
    TypedValue text = DataValue(kTextValue, "");
    StoreVariable(Pascal("vPhone").data(), &text);
    context.object = VariableObject("vPhone", Attributes("(###) ###"));
    uint8_t tmpl[257];
    // The filter is parsed into segments that tell the entry positions from the fixed characters.
    // With them, "(123) 456" is stored as "123456", without brackets or space.
    context.segments = ParseEntryFilter(FormObjectAs<ActiveObjectRecord>(context.object)->entryFilter, tmpl);
    TbxTESetText("(123) 456", 9, te);
    ASSERT_TRUE(ValidateAndStoreEntry(&context));
    FetchVariable(Pascal("vPhone").data(), &v);
    EXPECT_EQ(ValueText(v), "123456");
    // The test disposes of the parsed segments itself once the entry is stored.
    TbxDisposeHandle(context.segments);
}

// Stores values directly, without typing, so a failure here points to the display side alone.
TEST_F(EntryChecks, ValuesShowAsTheirEntryText) {
    TypedValue price = RealValue(12.5);
    SetFieldValue(definition, record, kReal, &price);
    TypedValue date = DateValue(5, 3, 2024);
    SetFieldValue(definition, record, kDate, &date);
    TypedValue code = AlphaValue("4155551234");
    SetFieldValue(definition, record, kAlpha, &code);
    struct Case {
        int16_t field;
        std::string filter;
        std::string shown;
    };
    uint8_t dateText[256];
    const DateRecord march{5, 3, 2024, 0};
    DateToText(&march, dateText, 4);
    // The ten digits fill the filter's ten positions, and its brackets, space and dash are added
    // for display only. A boolean gives an empty text.
    const Case cases[] = {
        {kReal, "", "12.5"},
        {kDate, "", P(dateText)},
        {kAlpha, "(###) ###-####", "(415) 555-1234"},
        {kBoolean, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        TEHandle te = NewText();
        SetEntryTextFromField(definition, record, FieldObject(c.field, c.filter.empty() ? 0 : Attributes(c.filter)),
                              true, te, 0);
        EXPECT_EQ(Text(te), c.shown);
    }
    // Without a record: an empty text.
    TEHandle te = NewText();
    // Old text is put in first, so an empty result proves that the call cleared it rather than
    // left it untouched.
    TbxTESetText("old", 3, te);
    SetEntryTextFromField(definition, 0, FieldObject(kReal), true, te, 0);
    EXPECT_EQ(Text(te), "");
}

} // namespace

namespace {

TEST_F(EntryChecks, VariablesShowAsTheirEntryText) {
    TypedValue real = RealValue(3.5);
    StoreVariable(Pascal("vReal").data(), &real);
    TypedValue big = EightByteValue(9007199254740993LL);
    StoreVariable(Pascal("vBig").data(), &big);
    TypedValue date = DateValue(5, 3, 2024);
    StoreVariable(Pascal("vDate").data(), &date);
    TypedValue names{};
    NewTextArray(&names);
    AppendTextElement(&names, Pascal("Ann").data());
    AppendTextElement(&names, Pascal("Bob").data());
    // The number of the current element is a 16-bit value at byte 8 of an array's payload. Entry
    // text for an array is that element, so 2 shows "Bob".
    int16_t current = 2;
    std::memcpy(names.payload + 8, &current, 2);
    StoreVariable(Pascal("aNames").data(), &names);
    TypedValue outside{};
    NewTextArray(&outside);
    AppendTextElement(&outside, Pascal("Cy").data());
    // Element 5 of a one-element array doesn't exist, and the text must then be empty. Reusing the
    // variable is harmless to the first array, whose payload has its own copy of the 2.
    current = 5;
    std::memcpy(outside.payload + 8, &current, 2);
    StoreVariable(Pascal("aOutside").data(), &outside);
    uint8_t dateText[256];
    const DateRecord march{5, 3, 2024, 0};
    DateToText(&march, dateText, 4);
    struct Case {
        const char* name;
        const char* filter;
        std::string shown;
    };
    // The filter on aNames has two positions, so "Bob" is cut to two letters and shown in capitals
    // as "BO". vMissing was never stored and shows as empty.
    const Case cases[] = {
        {"vReal", "", "3.5"},
        {"vBig", "", "9007199254740993"},
        {"vDate", "", P(dateText)},
        {"aNames", "", "Bob"},
        {"aOutside", "", ""},
        {"aNames", "~A##", "BO"},
        {"vMissing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEHandle te = NewText();
        // Cases that expect "" need text to clear, or a call that did nothing would pass.
        TbxTESetText("old", 3, te);
        SetEntryTextFromVariable(VariableObject(c.name, *c.filter ? Attributes(c.filter) : 0), true, te, 0);
        EXPECT_EQ(Text(te), c.shown);
    }
}

} // namespace

namespace {

// Follows one list through its life: made on the first load, kept on the second, detached on
// release and finally freed by the test.
TEST_F(EntryChecks, AListObjectShowsTheChoiceListItsAttributesName) {
    SaveList(7, {"Red", "Green", "Blue"});
    Handle attributes = Attributes();
    // list1 names the list to display, unlike list2 and list3, which restrict what may be entered.
    TbxDerefAs<EntryFilterRecord>(attributes)->list1 = 7;
    Handle object = VariableObject("hColors", attributes);
    FormObjectAs<ActiveObjectRecord>(object)->kind = kHierarchicalListKind;
    LoadObjectHierList(object, false);
    HierList* list = SyncObjectVariable(object);
    ASSERT_NE(list, nullptr) << "the variable names the list made for the object";
    int items = 0;
    // Follows the next links only, so it counts top-level items; the three colours have no
    // children.
    for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) ++items;
    EXPECT_EQ(items, 3);
    LoadObjectHierList(object, false);
    EXPECT_EQ(SyncObjectVariable(object), list) << "a live list is kept";
    EXPECT_EQ(list->attachedObject, uint32_t(object));
    // Release only cuts the tie to the object. The list itself stays alive, which is why its
    // attachedObject can still be read and why the test must free it.
    ReleasePageHierLists(object);
    EXPECT_EQ(list->attachedObject, 0u) << "released with the page";
    // Without a choice list the variable is left alone.
    Handle none = VariableObject("hNone", Attributes());
    FormObjectAs<ActiveObjectRecord>(none)->kind = kHierarchicalListKind;
    LoadObjectHierList(none, false);
    TypedValue untouched{};
    GetObjectVariableValue(none, &untouched);
    // The object names no list, so loading must not create one or give the variable a value.
    EXPECT_EQ(untouched.type, kUndefinedValue);
    // The contents go first, then the structure, which was allocated on the heap when the object
    // was loaded. The list in SaveList lives on the stack and needs only the first step.
    DisposeHierList(list);
    delete list;
}

} // namespace
