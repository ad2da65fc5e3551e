/*
 * Checks how references in angle brackets inside form texts are replaced, how a form's text
 * objects are prepared and restored, and how a form stored as a resource in the file's byte order
 * is loaded. The expansions read variables, so the tests store those first through the fixture's
 * helpers. Preparing puts an expanded text into the object and keeps the stored one aside until
 * restoring brings it back. Process and forms state are shared by the whole program, which is why
 * the fixture resets them around each test.
 */
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/tests/FormStreams.h"

#include "engine/services/EngineResources.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "platform/toolbox/Resources.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The first byte is the length and the characters follow it, with no terminating zero to rely on.
std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

struct PName {
    uint8_t s[256];
    explicit PName(const std::string& text) {
        // The length is a single byte and 255 bytes follow it in the array, so callers must pass
        // at most 255 characters.
        s[0] = uint8_t(text.size());
        std::memcpy(s + 1, text.data(), text.size());
    }
};

// Variables are found by the engine's collation, so its tables are loaded.
class FormPreparationTest : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        ResetFormsState();
    }
    // Emptying the tables keeps the ones TitlesAndFieldNames describes from turning a name into a
    // field in a later test. The base fixture goes last, as it came first in SetUp.
    void TearDown() override {
        SetTestTables({});
        ClearTestProcesses();
        ResetFormsState();
        EngineText::TearDown();
    }
    // A text value's payload is a two-byte length followed directly by the four-byte handle of the
    // characters. The handle thus sits at offset 2, which is why both parts are copied in as
    // bytes.
    static void StoreText(const std::string& name, const std::string& text) {
        TypedValue value{};
        value.type = kTextValue;
        int16_t length = int16_t(text.size());
        Handle h = TbxNewHandle(length);
        std::memcpy(TbxDeref(h), text.data(), text.size());
        std::memcpy(value.payload, &length, 2);
        std::memcpy(value.payload + 2, &h, 4);
        StoreVariable(PName(name).s, &value);
    }
    static void StoreLong(const std::string& name, int32_t n) {
        TypedValue value{};
        value.type = kLongValue;
        std::memcpy(value.payload, &n, 4);
        StoreVariable(PName(name).s, &value);
    }
    // The expansion works in place on the length-prefixed copy, so the result is read back from
    // the same buffer.
    static std::string Expanded(const std::string& text, int16_t maximum = 255) {
        PName p(text);
        ExpandReferencesInPString(p.s, maximum, 0, 0, false);
        return PText(p.s);
    }
    // The length is kept in the record as well as in the handle's size. Both have to agree, since
    // Shown reads textLength characters from the handle.
    static Handle Text(const std::string& text) {
        Handle object = NewTextObjectRecord();
        TextObjectRecord* record = FormObjectAs<TextObjectRecord>(object);
        Handle h = TbxNewHandle(int32_t(text.size()));
        std::memcpy(TbxDeref(h), text.data(), text.size());
        record->text = h;
        record->textLength = int16_t(text.size());
        return object;
    }
    static std::string Shown(Handle object) {
        const TextObjectRecord* r = FormObjectAs<TextObjectRecord>(object);
        return std::string(reinterpret_cast<const char*>(TbxDeref(r->text)), size_t(r->textLength));
    }
};

TEST_F(FormPreparationTest, ReferencesInTexts) {
    StoreText("vName", "Ann");
    StoreText("vTyped", "<vSecret>");
    StoreText("vSecret", "hidden");
    StoreText("<a>", "nested");
    StoreLong("vCount", 42);
    StoreText("vLong", std::string(120, 'x'));
    // In "<<a>>" the name looked up is "<a>", brackets included. The unmatched bracket in
    // "x<y<vName>" leaves the whole string as it is, although vName exists. The value of vTyped
    // looks like a reference itself but is not expanded again, and a name without a variable
    // leaves nothing behind.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Hello <vName>!", "Hello Ann!"},
        {"<<a>>", "nested"},
        {"x<y", "x<y"},
        {"x<y<vName>", "x<y<vName>"},
        {"a<>b", "ab"},
        {"<vTyped>", "<vSecret>"},
        {"<vCount;###0.00>", "42.00"},
        {"<vMissing>.", "."},
        {"no reference", "no reference"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expanded(c.text), c.expected) << c.text;
    // A text variable with a format: its first 80 characters through the mask.
    EXPECT_EQ(Expanded("<vLong;" + std::string(100, '#') + ">"), std::string(80, 'x'));
    // Without a format the text is not cut to 80 characters: all 120 come through.
    EXPECT_EQ(Expanded("<vLong>").size(), 120u);
    // The maximum applies to the expanded text: "Ann and more" is cut after five characters.
    EXPECT_EQ(Expanded("<vName> and more", 5), "Ann a");

    // Expansion stays within the text limit.
    Handle big = TbxNewHandle(0);
    // Each reference is 7 characters long and stands for 120, so 2100 bytes would grow to 36000,
    // which is more than the limit lets through.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "<vLong>";
    TbxSetHandleSize(big, int32_t(many.size()));
    std::memcpy(TbxDeref(big), many.data(), many.size());
    ExpandTextReferences(big, 0, 0);
    EXPECT_EQ(TbxGetHandleSize(big), kFormTextLimit);
    TbxDisposeHandle(big);
}

TEST_F(FormPreparationTest, TitlesAndFieldNames) {
    SetTestTables({{"People", {{"Age", 9, 0, 0}, {"Score", 1, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
    StoreText("Nothing", "a variable");
    // A field without a record to read shows nothing; a name that is no
    // field of the table is a variable's.
    PName text("<?Score>, <?2>, <?[Pets]Kind>, <?[2]>, <?[People]Nothing>, <Age>, <Nothing>");
    // Table 1, People, is the one that unqualified names refer to. So "?Score" and "?2" both give
    // the title of its second field, while "?[2]" gives the name of the second table, Pets. An
    // unknown field after a table leaves the table's name, hence "People".
    ExpandReferencesInPString(text.s, 255, 1, 0, false);
    EXPECT_EQ(PText(text.s), "Score, Score, Kind, Pets, People, , a variable");
}

TEST_F(FormPreparationTest, PrepareAndRestore) {
    StoreText("vName", "Ann");
    Handle form = NewFormRecord();
    ASSERT_TRUE(SetFormLastPage(form, 1));
    Handle a = Text("Hi <vName>"), b = Text("plain");
    AppendFormObject(form, 0, a);
    AppendFormObject(form, 1, b);
    GetPageObjectList(form, 1); // page 1 joined behind page 0: still prepared once
    // The two partial passes together do the work of a full one: this one leaves texts alone, and
    // the next expands them.
    PrepareFormObjects(nullptr, form, kPrepareAllButTexts);
    EXPECT_EQ(Shown(a), "Hi <vName>");
    PrepareFormObjects(nullptr, form, kPrepareTextsOnly);
    EXPECT_EQ(Shown(a), "Hi Ann");
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(b)->storedText, 0u) << "no reference: nothing kept aside";
    // The handle is remembered, not just the characters, because a second expansion that made a
    // new handle with the same text would otherwise go unnoticed.
    Handle expanded = FormObjectAs<TextObjectRecord>(a)->text;
    PrepareFormObjects(nullptr, form, kPrepareAll);
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(a)->text, expanded) << "prepared already";
    RestoreFormObjects(form);
    EXPECT_EQ(Shown(a), "Hi <vName>");
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(a)->storedText, 0u);
    RestoreFormObjects(form);
    EXPECT_EQ(Shown(a), "Hi <vName>") << "restoring twice is harmless";
    EXPECT_EQ(FormObjectOf(a)->next, b) << "the join stays";
    // The count is the form, its two text objects and their two text handles. The second object
    // can be reached from page 0 through the join and from page 1, yet it is counted once.
    EXPECT_EQ(DisposeFormObject(form), 5);
}

} // namespace

// Engine dialogs stored as forms come from the engine's own (big-endian)
// resource files through the toolbox calls while the process is in the
// engine's own resource context.
TEST_F(FormPreparationTest, EngineDialogFormsLoadThroughTheToolbox) {
    // The swap descriptions come from a resource and stay loaded until the end of the test, where
    // they are disposed.
    Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
    ASSERT_NE(swaps, 0u);
    ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);

    std::string path = std::string(::testing::TempDir()) + "qz_dialog_forms.RSR";
    // A file left behind by a run that stopped early would bring its old resources along.
    std::remove(path.c_str());
    TbxCreateResFile(path.c_str());
    int16_t forms = TbxOpenResFile(path.c_str());
    ASSERT_GT(forms, 0);
    FormStream s = FormStream::Form(1);
    // The shape runs upwards, from 50 to 10, while the loaded rectangle is expected with top 10
    // and bottom 50: reading puts the edges in order.
    s.Shape(6, 50, 20, 10, 100, 2).Active("vName", 0, 12, "OK").NoAttributes(3).End();
    SwapFormListResource(0, int32_t(s.bytes.size()), s.bytes.data()); // to the file's order
    Handle h = TbxNewHandle(int32_t(s.bytes.size()));
    std::memcpy(TbxDeref(h), s.bytes.data(), s.bytes.size());
    TbxAddResource(h, MakeFourCharCode("FOQZ"), 3000, reinterpret_cast<const uint8_t*>("\0"));
    // Closing and opening the file again makes the load read the form from the file, through the
    // flip procedure set below, instead of finding the handle just added.
    TbxCloseResFile(forms);
    forms = TbxOpenResFile(path.c_str());
    TbxSetResFileFlipProc(forms, FlipEngineFileResource);

    // The engine context is on only around the load, so that nothing after it looks up resources
    // there.
    CurrentProcessRecord()->engineContext = 1;
    EXPECT_EQ(LoadFormByNumber(3000, nullptr, true), forms) << "the file the form came from";
    CurrentProcessRecord()->engineContext = 0;
    Handle form = gForms.currentForm;
    ASSERT_NE(form, 0u);
    Handle line = FormObjectAs<FormRecord>(form)->pages[1].first;
    const Rect& r = FormObjectOf(line)->rect;
    EXPECT_EQ((std::vector<int16_t>{r.top, r.left, r.bottom, r.right}), (std::vector<int16_t>{10, 20, 50, 100}));
    EXPECT_EQ(FormObjectAs<ShapeObjectRecord>(line)->penWidth, 2);
    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(FormObjectOf(line)->next);
    EXPECT_EQ(active->size, 12);
    // The 3 is the one given to NoAttributes when the stream was built.
    EXPECT_EQ(active->helpTip, 3);
    EXPECT_EQ(PText(active->title), "OK");
    DisposeFormObject(form);
    TbxCloseResFile(forms);
    std::remove(path.c_str());
    DisposeByteSwapDescriptions();
}
