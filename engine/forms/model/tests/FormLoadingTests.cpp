/*
 * Checks how stored forms become a form record with a chain of objects for each page, and how the
 * blocks loaded by companion number are read. Fixture tests build a byte stream, store it as a
 * resource in a temporary file, load it by number, then read the result out of gForms.currentForm
 * and walk the page chains. Errors come back through gUtil.LastToolboxError, not as return values,
 * so it has to be read before another call replaces it. gForms, gUtil, gResources and the
 * allocation failure countdown are shared by the whole process, so a test that changes them has to
 * put them back before the next load or test relies on them.
 */
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/forms/model/tests/FormStreams.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tools/rescomp/ResourceFileIO.h"
#include "tools/rescomp/ResourceSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Turns a length-prefixed string into a std::string: p[0] is the length, 0 to 255, and the
// characters start at p + 1. No terminator is needed, so it can be pointed straight at a field of
// a loaded record.
std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Stored forms in a resource file of the engine resource manager, removed
// at the end.
class FormLoading : public ::testing::Test {
protected:
    // The process id in the name keeps test processes that run at the same time from sharing one
    // file.
    std::filesystem::path path;
    int16_t file = 0;

    // The resource manager is initialised before the file is created through it. A file left under
    // the same name is removed first, so a test never starts with resources stored by an earlier
    // run.
    void SetUp() override {
        InitResourceManager();
        path = std::filesystem::temp_directory_path() / ("qz_forms_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        ResetFormsState();
    }
    // The form is disposed before the state is reset, because its handle is found only through
    // gForms.currentForm. Clearing the allocation failures here covers a test that stopped at a
    // fatal assertion while a failure was still armed.
    void TearDown() override {
        if (gForms.currentForm) DisposeFormObject(gForms.currentForm);
        ResetFormsState();
        ResetResourceManager();
        std::filesystem::remove(path);
        TbxClearAllocationFailures();
    }
    // The array reference accepts only a literal of four characters plus its terminator, which is
    // what a resource type needs. The new handle is passed to AddResource and not disposed here.
    // An empty stream skips the copy, since data() of an empty vector may be null.
    void Store(const char (&type)[5], int16_t id, const std::vector<uint8_t>& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, MakeFourCharCode(type), id);
        UpdateResourceFile(file);
    }
    // Stores the stream as form id and loads it; the form (owned by the
    // fixture until the next load).
    Handle Load(int16_t id, const FormStream& stream) {
        Store("FOQZ", id, stream.bytes);
        return Reload(id);
    }
    // Loads a form that is already stored, without writing it again. The global is zeroed before
    // the load, so a load that fails gives 0 and not the handle of the form just disposed. Handles
    // and record pointers taken from the previous form are dead after this call.
    Handle Reload(int16_t id) {
        if (gForms.currentForm) DisposeFormObject(gForms.currentForm);
        gForms.currentForm = 0;
        LoadFormByNumber(id, nullptr, true);
        return gForms.currentForm;
    }
    static FormRecord* Form(Handle form) { return FormObjectAs<FormRecord>(form); }
    // The objects of a page, in chain order.
    static std::vector<Handle> Objects(Handle form, int16_t page) {
        std::vector<Handle> out;
        const FormPageEntry entry = Form(form)->pages[page];
        for (Handle h = entry.first; h; h = FormObjectOf(h)->next) {
            out.push_back(h);
            // A chain can run on past its page: once inherited objects are joined on, the last
            // object of page 0 links to the first of page 1. Stopping at entry.last keeps the
            // result to the one page asked for.
            if (h == entry.last) break;
        }
        return out;
    }
};

TEST_F(FormLoading, VersionPagesAndEmptyForms) {
    EXPECT_EQ(Load(1, FormStream::Form(1, 12).End()), 0u);
    EXPECT_EQ(gUtil.LastToolboxError, 9001);
    EXPECT_EQ(Reload(77), 0u) << "no such resource";
    EXPECT_NE(gUtil.LastToolboxError, 0);
    LoadFormByNumber(0, nullptr, true);
    EXPECT_EQ(gForms.currentForm, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, 0) << "form 0: no form and no error";

    // A form without numbered pages still loads: page 0 is present, with an empty chain, and is
    // also the last page.
    Handle empty = Load(2, FormStream::Form(0));
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(Form(empty)->header.type, kFormRecordType);
    EXPECT_EQ(Form(empty)->lastPage, 0);
    EXPECT_EQ(Form(empty)->header.next, 0u);
    EXPECT_EQ(Form(empty)->pages[0].first, 0u);

    // The version byte repeated reads in either byte order.
    FormStream repeated = FormStream::Form(1);
    repeated.bytes[0] = repeated.bytes[1] = 13;
    Handle two = Load(3, repeated.Shape(2, 0, 0, 5, 5).End());
    ASSERT_NE(two, 0u);
    EXPECT_EQ(Objects(two, 1).size(), 1u);
    // The form record heads the object chain: its own next leads to the first object of page 1,
    // and the state remembers the last object linked.
    EXPECT_EQ(Form(two)->header.next, Form(two)->pages[1].first);
    EXPECT_EQ(gForms.currentLastObject, Form(two)->pages[1].last);
}

// An engine dialog written as a form block of the resource compiler, in a
// file of the compiler's byte order, loads through the toolbox path (the
// engine's own resource context) in host order. A variable name longer than
// the stream holds makes the compiler write the chunked layout (most
// significant byte first), which loads into the same objects.
TEST_F(FormLoading, AFormFromTheResourceCompilerLoadsInTheEnginesContext) {
    std::vector<int32_t> firstValues;
    // The limit on the next lines is 11 characters: bOK has 3 and gives the plain stream, while
    // the other two have 14 and 31 and give the chunked layout. The plain pass must come first, as
    // its values are what the chunked ones are compared with.
    for (const char* name : {"bOK", "b_LabelsPrint2", "bOK_with_a_31_character_name_xy"}) {
        SCOPED_TRACE(name);
        const bool chunked = std::string(name).size() > 11;
        ResourceSourceSet set;
        std::string error;
        ASSERT_TRUE(ParseResourceSource(std::string("form 300 \"attention\"\n"
                                                    "  page 1\n"
                                                    "    text 10 20 30 300 text=\"Sure?\" size=10 font=3\n"
                                                    "    variable 50 220 70 300 name=\"") +
                                            name +
                                            "\" kind=2 title=\"OK\" tip=4 attr.filter=\"#\" fore=2 back=3\n"
                                            "    variable 80 20 100 300 name=\"v1\" kind=0 size=-9 justify=2\n"
                                            "    group 0 0 100 100\n"
                                            "      line 50 100 10 20 penwidth=2\n"
                                            "    end group\n"
                                            "  end page\n"
                                            "end\n",
                                        "dialog.txt", set, error))
            << error;
        ASSERT_EQ(set.resources.size(), 1u);
        // The two layouts can be told apart by their first byte: chunked data starts with the
        // letter F. This proves that the name length really switched the layout before anything
        // else is compared.
        EXPECT_EQ(set.resources[0].data[0] == 'F', chunked);
        const std::filesystem::path dialogs =
            std::filesystem::temp_directory_path() / ("qz_dialogs_" + std::to_string(::getpid()) + ".RSR");
        ASSERT_TRUE(WriteResourceFile(dialogs.string(), set.resources, error)) << error;
        const int16_t saved = TbxCurResFile();
        // The object layouts the conversion walks are the engine's own descriptions.
        const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        // The descriptions are global and may already be loaded. Remembering this lets the cleanup
        // dispose only what this pass loaded itself.
        const bool hadDescriptions = gUtil.byteSwap != nullptr;
        if (!hadDescriptions) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        const int16_t dialogFile = TbxOpenResFile(dialogs.c_str());
        ASSERT_GT(dialogFile, 0);
        // The conversion is attached before the form is asked for, so the load can go through it.
        // A 16-bit 10 read in the wrong byte order would come out as 2560.
        TbxSetResFileFlipProc(dialogFile, FlipEngineFileResource);
        // The order matters: engineContext is a field of the current process's record, so there
        // must be a scheduler, a process, and that process made current before it can be set.
        StartTestScheduler();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        CurrentProcessRecord()->engineContext = 1;

        // The result is the reference number of the file the form was found in, here the dialog
        // file and not the engine's own file that was opened before it.
        EXPECT_EQ(LoadFormByNumber(300, nullptr, true), dialogFile);
        Handle form = gForms.currentForm;
        ASSERT_NE(form, 0u) << gUtil.LastToolboxError;
        const std::vector<Handle> objects = Objects(form, 1);
        std::vector<uint8_t> types;
        for (Handle h : objects) types.push_back(FormObjectOf(h)->type);
        // The stream's reader dissolves a group into its member; the chunked
        // layout's keeps the group, followed by its member.
        const std::vector<uint8_t> expected =
            chunked ? std::vector<uint8_t>{5, 9, 9, kGroupObjectType, 6} : std::vector<uint8_t>{5, 9, 9, 6};
        ASSERT_EQ(types, expected);
        auto* text = FormObjectAs<TextObjectRecord>(objects[0]);
        EXPECT_EQ(text->size, 10);
        EXPECT_EQ(text->font, 3);
        EXPECT_EQ(std::string(TbxDeref(text->text), TbxDeref(text->text) + text->textLength), "Sure?");
        auto* button = FormObjectAs<ActiveObjectRecord>(objects[1]);
        EXPECT_EQ(button->kind, 2);
        EXPECT_EQ(PText(button->variableName), name);
        EXPECT_EQ(PText(button->title), "OK");
        EXPECT_EQ(button->helpTip, 4);
        ASSERT_NE(button->entryFilter, 0u);
        EXPECT_EQ(*reinterpret_cast<int16_t*>(TbxDeref(button->entryFilter)), -1) << "a list reference, in host order";
        auto* entry = FormObjectAs<ActiveObjectRecord>(objects[2]);
        EXPECT_EQ(PText(entry->variableName), "v1");
        // The sign of the stored size is a separate flag: size=-9 loads as size 9 with
        // interprocess set to 1.
        EXPECT_EQ(entry->size, 9);
        EXPECT_EQ(entry->interprocess, 1);
        // The line is the last object in both layouts, so back() finds it whether or not the group
        // is kept. It was written from 50, 100 to 10, 20 and loads with its corners in order: top
        // 10, left 20, bottom 50, right 100.
        auto* line = FormObjectAs<ShapeObjectRecord>(objects.back());
        EXPECT_EQ(line->header.rect.top, 10);
        EXPECT_EQ(line->header.rect.left, 20);
        EXPECT_EQ(line->header.rect.bottom, 50);
        EXPECT_EQ(line->header.rect.right, 100);
        EXPECT_EQ(line->penWidth, 2);
        // What the two layouts carry differently (colours by code or by
        // value, the events, the focus frame) reads back the same.
        const std::vector<int32_t> values = {text->foreColor, text->backColor, button->foreColor, button->backColor,
                                             button->eventMask, button->focusFrame, entry->focusFrame,
                                             entry->focusFlag2, entry->justification, entry->eventMask,
                                             line->foreColor, line->backColor};
        // The first pass sets the reference and so compares with itself; the two chunked passes
        // are the real comparison with the plain stream.
        if (firstValues.empty()) firstValues = values;
        EXPECT_EQ(values, firstValues);

        // The context flag is cleared while the process record still exists, since
        // ClearTestProcesses comes next. The file that was current at the start is selected again
        // last, because opening and closing the others changes the current file, and the next pass
        // starts by saving it.
        CurrentProcessRecord()->engineContext = 0;
        ClearTestProcesses();
        if (gForms.currentForm) DisposeFormObject(gForms.currentForm);
        gForms.currentForm = 0;
        TbxCloseResFile(dialogFile);
        if (!hadDescriptions) DisposeByteSwapDescriptions();
        TbxCloseResFile(engineFile);
        TbxUseResFile(saved);
        std::filesystem::remove(dialogs);
    }
}

// The corners go into the stream in the order given and must load with top above bottom and left
// before right. A line with no extent in one direction gets the pen's size there: the vertical
// line at 40 with a pen 3 wide ends at 43, and the horizontal one at 30 with a pen 4 high ends at
// 34.
TEST_F(FormLoading, ShapesAreNormalisedAndLinesKeepTheirDirection) {
    struct Case {
        uint8_t type;
        int16_t top, left, bottom, right, penWidth, penHeight;
        Rect expected;
        // For the lines, type 6, this holds the direction that sorting the corners would lose. It
        // is 0 when both pairs were swapped or neither was, as from 50, 100 to 10, 20, and 1 when
        // only one was, as from 50, 20 to 10, 100. The type 2 shape has both pairs swapped and
        // still holds 1, so there the value is not a direction.
        uint8_t fill;
    } cases[] = {
        {6, 50, 100, 10, 20, 1, 1, {10, 20, 50, 100}, 0},
        {6, 50, 20, 10, 100, 1, 1, {10, 20, 50, 100}, 1},
        {6, 10, 40, 90, 40, 3, 1, {10, 40, 90, 43}, 0},
        {6, 30, 10, 30, 90, 1, 4, {30, 10, 34, 90}, 0},
        {2, 50, 100, 10, 20, 1, 1, {10, 20, 50, 100}, 1},
    };
    FormStream s = FormStream::Form(1);
    for (const Case& c : cases) s.Shape(c.type, c.top, c.left, c.bottom, c.right, c.penWidth, c.penHeight);
    Handle form = Load(1, s.End());
    ASSERT_NE(form, 0u);
    std::vector<Handle> objects = Objects(form, 1);
    ASSERT_EQ(objects.size(), std::size(cases));
    for (size_t i = 0; i < objects.size(); ++i) {
        const ShapeObjectRecord* shape = FormObjectAs<ShapeObjectRecord>(objects[i]);
        const Rect& r = shape->header.rect;
        EXPECT_EQ((std::vector<int16_t>{r.top, r.left, r.bottom, r.right}),
                  (std::vector<int16_t>{cases[i].expected.top, cases[i].expected.left, cases[i].expected.bottom,
                                        cases[i].expected.right}))
            << "case " << i;
        EXPECT_EQ(shape->fill, cases[i].fill) << "case " << i;
        EXPECT_EQ(shape->header.type, cases[i].type);
    }
}

TEST_F(FormLoading, TextsFieldsAndActiveObjects) {
    FormStream s = FormStream::Form(1);
    // The shape directly after the three-letter text is what exposes a mistake with the pad byte:
    // a reader that did not skip it would read the shape, and everything after it, one byte off.
    s.Text("abc").Shape(2, 1, 1, 2, 2);
    s.Field(4, 2, 1, "###").NoAttributes(17);
    s.Active("vName", 15, -10, "Title").NoAttributes();
    s.Active("!", 23, 9, "!").NoAttributes();
    s.Field(5, 0, 0, "").NoAttributes();
    Handle form = Load(1, s.End());
    ASSERT_NE(form, 0u);
    std::vector<Handle> objects = Objects(form, 1);
    ASSERT_EQ(objects.size(), 6u) << "the odd text's pad byte is skipped";

    const TextObjectRecord* text = FormObjectAs<TextObjectRecord>(objects[0]);
    ASSERT_EQ(text->textLength, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(text->text)), 3), "abc");
    EXPECT_EQ(text->storedText, 0u);

    const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(objects[2]);
    EXPECT_EQ(field->field, 4);
    EXPECT_EQ(field->table, 2);
    EXPECT_EQ(field->entry, 255) << "any non-zero entry byte";
    EXPECT_EQ(field->focusFrame, 1);
    EXPECT_EQ(field->focusFlag2, 1);
    EXPECT_EQ(field->helpTip, 17);
    // The flag works in opposite senses for the two kinds of object. A field with it set gets the
    // narrow mask and one with it clear, objects[5], gets the wide one, while an active object
    // with it clear gets the narrow mask.
    EXPECT_EQ(field->eventMask, kNarrowObjectEventMask) << "a field with its flag set";
    EXPECT_EQ(PText(field->format), "###");
    // The record is only as long as its trailing string needs: the format ### has 3 characters.
    // The active object below is sized the same way by the 5 letters of its title.
    EXPECT_EQ(TbxGetHandleSize(objects[2]), FieldRecordSize(3));
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(objects[5])->eventMask, kWideObjectEventMask);

    const ActiveObjectRecord* active = FormObjectAs<ActiveObjectRecord>(objects[3]);
    EXPECT_EQ(active->kind, kEnterableVariableKind) << "kind 15 is read as 0";
    EXPECT_EQ(active->focusFrame, 1);
    EXPECT_EQ(active->focusFlag2, 1);
    EXPECT_EQ(active->size, 10);
    EXPECT_EQ(active->interprocess, 1) << "a negative size";
    EXPECT_EQ(active->eventMask, kNarrowObjectEventMask) << "an active object with its flag clear";
    // An active object outside a group counts as its own head.
    EXPECT_EQ(active->groupHead, 1);
    EXPECT_EQ(active->long1, -1);
    EXPECT_EQ(PText(active->variableName), "vName");
    EXPECT_EQ(PText(active->title), "Title");
    EXPECT_EQ(TbxGetHandleSize(objects[3]), ActiveRecordSize(5));

    const ActiveObjectRecord* bang = FormObjectAs<ActiveObjectRecord>(objects[4]);
    // The exclamation mark is both name and title here, and the kind and size differ from the
    // object before, so this case shows only that the combination leaves focusFrame at 0. It does
    // not show which part causes it.
    EXPECT_EQ(bang->focusFrame, 0);
    EXPECT_EQ(bang->bangFocus, bang->focusFrame);
    EXPECT_EQ(bang->interprocess, 0);

    // The search ignores case: the stored name is vName. The leading \5 is the length byte.
    EXPECT_EQ(FindVariableObjectByName(form, reinterpret_cast<const uint8_t*>("\5VNAME")), objects[3]);
    EXPECT_EQ(FindVariableObjectByName(form, reinterpret_cast<const uint8_t*>("\4none")), 0u);
    // Rights and bottoms of a chain: at least 1.
    EXPECT_EQ(GetObjectListRight(0), 1);
    EXPECT_EQ(GetObjectListRight(Form(form)->pages[1].first), 200);
    EXPECT_EQ(GetObjectListBottom(Form(form)->pages[1].first), 70);
}

// A chain's extent in one walk: the farthest right and bottom, a line's
// start counting too (a line drawn right to left or bottom to top keeps its
// direction in its rectangle), never below 1.
TEST(FormObjectExtent, RightAndBottomComeFromOneWalk) {
    struct Case {
        const char* what;
        uint8_t type;
        Rect rect;
        int16_t right, bottom;
    };
    // Rectangles are given as top, left, bottom, right. In the first case the right side 250
    // passes the base's 200, but the bottom 60 stays under its 100. In the second the line's left
    // of 400 counts as the right extent, and in the third its top of 300 counts as the bottom. The
    // last case lies at negative coordinates and leaves the base's extent as it is.
    const Case cases[] = {
        {"a rectangle", kRectObjectType, Rect{10, 20, 60, 250}, 250, 100},
        {"a line drawn leftwards", kLineObjectType, Rect{10, 400, 20, 30}, 400, 100},
        {"a line drawn upwards", kLineObjectType, Rect{300, 10, 50, 20}, 200, 300},
        {"a rectangle wholly above and left", kRectObjectType, Rect{-50, -60, -10, -5}, 200, 100},
    };
    for (const Case& c : cases) {
        // Behind a base object reaching 200 across and 100 down.
        Handle base = NewFormObjectOfType(kRectObjectType);
        FormObjectOf(base)->rect = Rect{0, 0, 100, 200};
        Handle h = NewFormObjectOfType(c.type);
        FormObjectOf(h)->rect = c.rect;
        FormObjectOf(base)->next = h;
        int16_t right = 0, bottom = 0;
        GetObjectListExtent(base, &right, &bottom);
        EXPECT_EQ(right, c.right) << c.what;
        EXPECT_EQ(bottom, c.bottom) << c.what;
        EXPECT_EQ(GetObjectListRight(base), right) << c.what;
        EXPECT_EQ(GetObjectListBottom(base), bottom) << c.what;
        TbxDisposeHandle(h);
        TbxDisposeHandle(base);
    }
    // Both start at 0, so a result of 1 for the empty chain must have been written by the call.
    int16_t right = 0, bottom = 0;
    GetObjectListExtent(0, &right, &bottom);
    EXPECT_EQ(right, 1);
    EXPECT_EQ(bottom, 1);
}

TEST_F(FormLoading, EntryAttributesHoldDoubles) {
    FormStream s = FormStream::Form(1);
    s.Active("v", 0, 12, "").Word(1);
    s.Word(-1).Byte(0).Byte(0).Word(7).Byte(0).Byte(0).Word(-1);
    uint8_t extended[10];
    // A bound is stored as a type byte, a zero byte and ten bytes of value. The ten bytes are an
    // 80-bit extended number in the stream and an 8-byte double once loaded. 2.5 is exact in both
    // formats, so the comparison below needs no tolerance.
    s.Byte(1).Byte(0);
    DoubleToMacExtended(2.5, extended);
    s.bytes.insert(s.bytes.end(), extended, extended + 10);
    s.Byte(5).Byte(0).Fill(10);
    // The default value has a fixed slot of 32 bytes. The length byte and the 7 letters take 8,
    // and the fill supplies the other 24, so the filter string after it starts where the reader
    // expects it.
    s.Byte(1).Byte(0).Padded("default").Fill(32 - 8);
    s.Padded("~A");
    Handle form = Load(1, s.End());
    ASSERT_NE(form, 0u);
    Handle filter = FormObjectAs<ActiveObjectRecord>(Form(form)->pages[1].first)->entryFilter;
    ASSERT_NE(filter, 0u);
    const EntryFilterRecord* e = TbxDerefAs<EntryFilterRecord>(filter);
    EXPECT_EQ(e->list2, 7);
    double minimum;
    std::memcpy(&minimum, e->minimum, sizeof minimum);
    EXPECT_EQ(minimum, 2.5);
    EXPECT_EQ(e->maximumType, 5);
    EXPECT_EQ(PText(e->defaultValue), "default");
    EXPECT_EQ(PText(e->filter), "~A");
    // The filter comes last and decides the size of the record: ~A has 2 characters.
    EXPECT_EQ(TbxGetHandleSize(filter), EntryFilterSize(2));
}

TEST_F(FormLoading, GroupsDissolveOrKeepTheirMembers) {
    FormStream s = FormStream::Form(1);
    // The End in this line closes the group and the one in the Load call closes the page. The
    // group holds types 3, 4 and 5, with type 2 before it and type 6 behind it, so a member put in
    // the wrong place would show in the order.
    s.Shape(2, 0, 0, 1, 1).Group().Shape(3, 0, 0, 2, 2).Shape(4, 0, 0, 3, 3).Text("x").End().Shape(6, 0, 0, 4, 4);
    Handle form = Load(1, s.End());
    ASSERT_NE(form, 0u);
    std::vector<uint8_t> types;
    for (Handle h : Objects(form, 1)) types.push_back(FormObjectOf(h)->type);
    EXPECT_EQ(types, (std::vector<uint8_t>{2, 3, 4, 5, 6})) << "the members in the group's place, in stored order";

    // The flag takes effect while a form is being read, so the same stored stream has to be loaded
    // again to see the other result.
    gForms.keepGroups = true;
    form = Reload(1);
    std::vector<Handle> objects = Objects(form, 1);
    ASSERT_EQ(objects.size(), 3u);
    const GroupObjectRecord* group = FormObjectAs<GroupObjectRecord>(objects[1]);
    ASSERT_EQ(group->header.type, kGroupObjectType);
    int members = 0;
    // A kept group has a member chain of its own that ends in 0. Counting 3 also shows that it
    // does not run on into the type 6 shape behind the group.
    for (Handle h = group->members; h; h = FormObjectOf(h)->next) ++members;
    EXPECT_EQ(members, 3);
    // Every handle goes: the form, five objects, the group, the text's text.
    EXPECT_EQ(DisposeFormObject(form), 8);
    // The form was disposed by hand just above. Without this the next Load, which disposes the
    // current form first, would dispose the same handle again.
    gForms.currentForm = 0;

    // An empty group disappears; groups nested past 32 end the page there.
    FormStream deep = FormStream::Form(2);
    deep.Group().End().Shape(2, 0, 0, 1, 1);
    for (int i = 0; i < 40; ++i) deep.Group();
    deep.Shape(3, 0, 0, 1, 1);
    gForms.keepGroups = false;
    form = Load(2, deep);
    ASSERT_NE(form, 0u);
    // The object left is the type 2 shape after the empty group. The type 3 shape lies 40 groups
    // deep, past the limit, and is not reached.
    EXPECT_EQ(Objects(form, 1).size(), 1u);
}

TEST_F(FormLoading, ScrollableAreasOfAGroupShareTheTallestRow) {
    // Size 12, the taller, gives a line height of 15 (ascent 12, descent 3).
    FormStream s = FormStream::Form(1);
    s.Group();
    // Both areas start at 10, but one ends at 110 and the other at 60, so they are stored 100 and
    // 50 high. After loading both are 50 high, with the row height that size 12 needs, although
    // the first area asks for size 9.
    s.Active("a", 6, 9, "", 0, 3, 10, 110).NoAttributes();
    s.Active("b", 6, 12, "", 0, 3, 10, 60).NoAttributes();
    s.End();
    Handle form = Load(1, s.End());
    ASSERT_NE(form, 0u);
    std::vector<Handle> objects = Objects(form, 1);
    ASSERT_EQ(objects.size(), 2u);
    for (Handle h : objects) {
        const ActiveObjectRecord* area = FormObjectAs<ActiveObjectRecord>(h);
        EXPECT_EQ(area->rowHeight, 15);
        EXPECT_EQ(area->header.rect.bottom - area->header.rect.top, 50) << "the height of the second";
    }
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(objects[1])->groupHead, 1) << "the last linked is the head";
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(objects[0])->groupHead, 0);
    // The link runs against the chain order, from the head, which is the second object, back to
    // the first.
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(objects[1])->groupLink, objects[0]);
}

TEST_F(FormLoading, ShortStreamsKeepWhatWasRead) {
    FormStream s = FormStream::Form(2);
    s.Shape(2, 0, 0, 1, 1).Text("abcdef");
    // The text has 6 letters and therefore no pad byte, so removing 3 bytes cuts through its
    // characters. The shape read before it stays, the text is dropped, and page 2, which the
    // stream never reached, has an empty chain.
    s.bytes.resize(s.bytes.size() - 3);
    Handle form = Load(1, s);
    ASSERT_NE(form, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, -39);
    EXPECT_EQ(Objects(form, 1).size(), 1u);
    EXPECT_EQ(Form(form)->pages[2].first, 0u);

    // Lengths past the data: a picture of 2^31 - 1 bytes, a text of 32767.
    for (FormStream bad : {FormStream::Form(1).Head(10).Rect(0, 0, 1, 1).Long(0x7FFFFFFF),
                           FormStream::Form(1).Head(5).Fill(28).Word(32767), FormStream::Form(1).Head(5).Fill(28).Word(-4)}) {
        form = Load(1, bad);
        ASSERT_NE(form, 0u);
        EXPECT_EQ(gUtil.LastToolboxError, -39);
        EXPECT_EQ(Form(form)->pages[1].first, 0u);
    }
    // A failed allocation leaves no form at all.
    Store("FOQZ", 2, FormStream::Form(1).Shape(2, 0, 0, 1, 1).Shape(2, 0, 0, 1, 1).End().bytes);
    // The failure is armed only after Store, which allocates a handle itself and would use up part
    // of the count. It is cleared straight after the load, before anything else needs memory.
    TbxFailAllocationsAfter(3);
    EXPECT_EQ(Reload(2), 0u);
    TbxClearAllocationFailures();
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
}

TEST_F(FormLoading, SizeLimits) {
    Handle form = Load(1, FormStream::Form(1).Shape(2, 10, 10, 80, 120).End());
    ASSERT_NE(form, 0u);
    FormRecord* f = Form(form);
    EXPECT_EQ(f->width, 121) << "the extent plus 1";
    EXPECT_EQ(f->height, 81);
    EXPECT_EQ((std::vector<int16_t>{f->minWidth, f->minHeight, f->maxWidth, f->maxHeight}),
              (std::vector<int16_t>{50, 50, 32767, 32767}));
    f->sizing = 1;
    f->fixedWidth = 1;
    f->minWidth = 10;
    f->maxWidth = 20;
    f->minHeight = 100;
    f->maxHeight = 90;
    // The width is fixed, so the extent of 121 replaces both width limits, 10 and 20. The height
    // is not fixed: the maximum of 90 is raised to the minimum of 100, and the height becomes 100
    // too, because the extent of 81 is below that minimum.
    ComputeFormSize(form);
    EXPECT_EQ(f->minWidth, 121);
    EXPECT_EQ(f->maxWidth, 121);
    EXPECT_EQ(f->maxHeight, 100) << "a maximum below the minimum is raised";
    EXPECT_EQ(f->height, 100);
}

TEST_F(FormLoading, FontTableRenumbersEveryPage) {
    FormStream s = FormStream::Form(2);
    s.Text("a", 200).Field(1, 0, 0, "", 200).NoAttributes().Active("v", 1, 10, "", 0, 201).NoAttributes().End();
    s.Text("b", 200, 12, 20).Text("c", 9).End();
    FormStream fonts;
    // The table is a count followed by pairs of stored font number and name. The numbers 200 and
    // 201 have a meaning only within the file, and loading replaces them with the numbers the
    // system gives to those names.
    fonts.Word(2).Word(200).Padded("Courier").Word(201).Padded("Times New Roman");
    // The table has the same id as the form and must be stored before the form is loaded, as the
    // renumbering is part of the load.
    Store("FON#", 1, fonts.bytes);
    Handle form = Load(1, s);
    ASSERT_NE(form, 0u);
    int16_t courier = 0, times = 0;
    TbxGetFNum(reinterpret_cast<const uint8_t*>("\7Courier"), &courier);
    // \17 is an octal escape for 15, the length of Times New Roman.
    TbxGetFNum(reinterpret_cast<const uint8_t*>("\17Times New Roman"), &times);
    std::vector<Handle> one = Objects(form, 1), two = Objects(form, 2);
    ASSERT_EQ(one.size(), 3u);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(one[0])->font, courier);
    EXPECT_EQ(FormObjectAs<FieldObjectRecord>(one[1])->font, courier);
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(one[2])->font, times);
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(two[0])->font, courier) << "framed text, page 2";
    EXPECT_EQ(FormObjectAs<TextObjectRecord>(two[1])->font, 9) << "not in the table";
}

TEST_F(FormLoading, StringReferences) {
    // 'STR#' 12 in a toolbox file in front of the others.
    std::filesystem::path strings = path;
    strings += ".strings";
    TbxCreateResFile(strings.c_str());
    int16_t stringsFile = TbxOpenResFile(strings.c_str());
    ASSERT_GT(stringsFile, 0);
    // The list is a word with the number of strings, then each string as a length byte and its
    // characters, with no padding between them.
    FormStream list;
    list.Word(3);
    for (const char* item : {"one", "two", "three"}) {
        list.Byte(uint8_t(std::strlen(item)));
        list.bytes.insert(list.bytes.end(), item, item + std::strlen(item));
    }
    Handle h = TbxNewHandle(int32_t(list.bytes.size()));
    std::memcpy(TbxDeref(h), list.bytes.data(), list.bytes.size());
    TbxAddResource(h, MakeFourCharCode("STR#"), 12, reinterpret_cast<const uint8_t*>("\0"));
    // A reference is a colon, a list id, a comma and an index that counts from 1, so :12,3 gives
    // the third string of list 12. A text without numbers, with id 0, with index 0 or with no id
    // is no reference and stays exactly as it was.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{":12,3", "three"}, {":name", ":name"}, {":0,3", ":0,3"}, {":12,0", ":12,0"}, {":,1", ":,1"}};
    for (const Case& c : cases) {
        // The text is replaced in place and the result may be longer than the reference, so the
        // buffer has room for the length byte and the full 255 characters.
        uint8_t text[256];
        text[0] = uint8_t(std::strlen(c.text));
        std::memcpy(text + 1, c.text, text[0]);
        ResolveStringReference(text);
        EXPECT_EQ(PText(text), c.expected) << c.text;
    }
    // Stored texts, titles and formats are resolved as they are read.
    FormStream s = FormStream::Form(1);
    s.Text(":12,1").Field(1, 0, 0, ":12,2").NoAttributes().Active("v", 2, 12, ":12,3").NoAttributes();
    Handle form = Load(1, s.End());
    ASSERT_NE(form, 0u);
    std::vector<Handle> objects = Objects(form, 1);
    ASSERT_EQ(objects.size(), 3u);
    const TextObjectRecord* text = FormObjectAs<TextObjectRecord>(objects[0]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(text->text)), size_t(text->textLength)), "one");
    EXPECT_EQ(PText(FormObjectAs<FieldObjectRecord>(objects[1])->format), "two");
    EXPECT_EQ(PText(FormObjectAs<ActiveObjectRecord>(objects[2])->title), "three");
    EXPECT_EQ(TbxGetHandleSize(objects[2]), ActiveRecordSize(5));
    TbxCloseResFile(stringsFile);
    std::filesystem::remove(strings);
}

TEST_F(FormLoading, InheritedFormsLoadOnce) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
    Handle definition = GetTableDefinition(1);
    // Form list: "Base" (id 10) inherits "Top" (id 11), which inherits "Base".
    Handle list = TbxNewHandleClear(kFormListHeaderSize + 2 * kFormListEntrySize);
    int16_t count = 2;
    std::memcpy(TbxDeref(list), &count, 2);
    const char* names[] = {"Base", "Top"};
    for (int i = 0; i < 2; ++i) {
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + i * kFormListEntrySize;
        entry[kFormListNameOffset] = uint8_t(std::strlen(names[i]));
        std::memcpy(entry + kFormListNameOffset + 1, names[i], std::strlen(names[i]));
        int16_t id = int16_t(10 + i);
        std::memcpy(entry + kFormListIdOffset, &id, 2);
    }
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    Store("FOQZ", 10, FormStream::Form(1).Shape(2, 0, 0, 1, 1).End().bytes);
    Store("FOQZ", 11, FormStream::Form(1).Shape(3, 0, 0, 2, 2).End().bytes);

    // Only chunked forms name an inherited form: set it on the record.
    Handle base = Reload(10);
    ASSERT_NE(base, 0u);
    Form(base)->inheritedTable = 1;
    std::memcpy(Form(base)->inheritedName, "\4Base", 5);
    // The chain holds the ids of the forms already being loaded and is what stops a circle. Form
    // 10 is in it from the start, so the name Base, which leads to id 10, is refused and the chain
    // stays as it was.
    FormLoadingChain chain{10};
    TakeInheritedObjects(base, chain);
    EXPECT_EQ(Objects(base, 0).size(), 0u) << "a form inheriting itself takes nothing";
    EXPECT_EQ(chain, (FormLoadingChain{10}));

    // Four bytes overwrite the length and three letters. The last letter of Base stays behind
    // them, but the length of 3 keeps it out of the name.
    std::memcpy(Form(base)->inheritedName, "\3Top", 4);
    // Top leads to id 11, which is not in the chain yet: the id is added, and the form's object of
    // type 3 ends up on page 0 of the base form.
    TakeInheritedObjects(base, chain);
    std::vector<Handle> taken = Objects(base, 0);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(FormObjectOf(taken[0])->type, kRoundRectObjectType);
    EXPECT_EQ(chain, (FormLoadingChain{10, 11}));
    EXPECT_EQ(gForms.currentForm, base) << "the current form stays the loading one";
    // Page 1 shows the inherited object in front of its own.
    std::vector<uint8_t> types;
    // This walk goes to the end of the chain and does not use Objects, which would begin at page
    // 1's own first object and miss the inherited one in front of it.
    for (Handle h = GetPageObjectList(base, 1); h; h = FormObjectOf(h)->next) types.push_back(FormObjectOf(h)->type);
    EXPECT_EQ(types, (std::vector<uint8_t>{3, 2}));
    EXPECT_EQ(GetPageObjectList(base, 0), taken[0]);
    EXPECT_EQ(FormObjectOf(taken[0])->next, 0u) << "asking for page 0 undoes the join";

    DisposeFormObject(base);
    gForms.currentForm = 0;
    // The list's handle is taken out of the table definition before the list is disposed, so the
    // definition does not hold a dead handle when SetTestTables replaces the tables.
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
    TbxDisposeHandle(list);
    SetTestTables({});
}

TEST_F(FormLoading, CompanionBlocks) {
    FormStream c;
    // Two longs of header, the block count, and then each block as a length word and its bytes.
    // The count may be negative: -2 still means two blocks, and the sign is kept in
    // companionCount. The two longs, the count, the first length and its 3 bytes make 8 + 2 + 2 +
    // 3 = 15, so the zero byte erased below is the one at index 15.
    c.Long(7).Long(8).Word(-2).Word(3).Fill(3, 0xAB).Byte(0).Word(1).Byte(0xCD);
    c.bytes.erase(c.bytes.begin() + 15); // blocks of 3 and 1 bytes, no padding
    Store("CCQZ", 5, c.bytes);
    LoadFormCompanionResource(5);
    ASSERT_NE(gForms.companionList, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(gForms.companionCount, -2);
    EXPECT_EQ(gForms.companionHeader[0], 7);
    EXPECT_EQ(gForms.companionHeader[1], 8);
    Handle second;
    // The list is an array of 4-byte handles, one for each block, so the second handle starts at
    // offset 4.
    std::memcpy(&second, TbxDeref(gForms.companionList) + 4, 4);
    ASSERT_EQ(TbxGetHandleSize(second), 1);
    EXPECT_EQ(TbxDeref(second)[0], 0xCD);
    DisposeHandleList(&gForms.companionList, &gForms.companionCount);

    // A block that cannot be allocated frees the whole list.
    TbxFailAllocationsAfter(2);
    LoadFormCompanionResource(5);
    TbxClearAllocationFailures();
    EXPECT_EQ(gForms.companionList, 0u);
    EXPECT_EQ(gForms.companionCount, 0);
    EXPECT_EQ(gUtil.LastToolboxError, memFullErr);

    // A block past the end, and a missing resource.
    c.bytes.pop_back();
    Store("CCQZ", 6, c.bytes);
    LoadFormCompanionResource(6);
    EXPECT_EQ(gForms.companionList, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, -39);
    LoadFormCompanionResource(99);
    EXPECT_EQ(gForms.companionList, 0u);
    EXPECT_NE(gUtil.LastToolboxError, 0);
}

TEST_F(FormLoading, AMissingCompanionIsFoundOnceAdded) {
    FormStream c;
    c.Long(1).Long(2).Word(1).Word(1).Byte(0x5A);
    // Asked for twice while missing: the same answer each time.
    for (int pass = 0; pass < 2; ++pass) {
        LoadFormCompanionResource(7);
        EXPECT_EQ(gForms.companionList, 0u) << pass;
        EXPECT_EQ(gUtil.LastToolboxError, kResErrNotFound) << pass;
        EXPECT_EQ(ResourceManagerError(), kResErrNotFound) << pass;
    }
    // Storing the resource has to end the earlier answer: a miss that was remembered across this
    // change would hide the block now present.
    Store("CCQZ", 7, c.bytes);
    LoadFormCompanionResource(7);
    ASSERT_NE(gForms.companionList, 0u) << "added after it was missing";
    EXPECT_EQ(gForms.companionHeader[1], 2);
    DisposeHandleList(&gForms.companionList, &gForms.companionCount);

    // Missing from a file opened after the one that holds it, then found in
    // that file when it is current again.
    const std::string other = path.string() + ".QZB";
    std::filesystem::remove(other);
    int16_t second = CreateResourceFileByPath(other.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    ASSERT_GT(second, 0);
    // With this set, the search is limited to the current file, which is the one just created.
    // Number 7 is stored in the fixture's file, so it is missed until UseResourceFile makes that
    // file current again. The flag is global and is set back to 0 below.
    gResources.currentOnly = 1;
    LoadFormCompanionResource(7);
    EXPECT_EQ(gForms.companionList, 0u) << "not in the current file";
    UseResourceFile(file);
    LoadFormCompanionResource(7);
    EXPECT_NE(gForms.companionList, 0u) << "in the file now current";
    DisposeHandleList(&gForms.companionList, &gForms.companionCount);
    gResources.currentOnly = 0;
    CloseResourceFile(second);
    std::filesystem::remove(other);
}

// The walk's shortcut for an object without code answers only what a load
// found missing since the resources last changed, and leaves the state that
// load leaves.
TEST_F(FormLoading, AMethodIsKnownMissingOnlyAfterALoadFoundNothing) {
    EXPECT_FALSE(CompanionCodeKnownMissing(8)) << "never asked for";
    EXPECT_FALSE(CompanionCodeKnownMissing(0));
    LoadFormCompanionResource(8);
    ASSERT_EQ(gForms.companionList, 0u);
    // The state is noted as the failed load left it and then overwritten with other values. If the
    // shortcut only returned true without restoring them, the comparisons below would fail.
    const int16_t count = gForms.companionCount;
    const int32_t header[2] = {gForms.companionHeader[0], gForms.companionHeader[1]};
    const OSErr error = gUtil.LastToolboxError, resourceError = ResourceManagerError();
    gForms.companionCount = 3;
    gForms.companionHeader[0] = gForms.companionHeader[1] = 9;
    gUtil.LastToolboxError = 0;
    gResources.ResourceManagerError = 0;
    ASSERT_TRUE(CompanionCodeKnownMissing(8));
    EXPECT_EQ(gForms.companionList, 0u);
    EXPECT_EQ(gForms.companionCount, count);
    EXPECT_EQ(gForms.companionHeader[0], header[0]);
    EXPECT_EQ(gForms.companionHeader[1], header[1]);
    EXPECT_EQ(gUtil.LastToolboxError, error);
    EXPECT_EQ(ResourceManagerError(), resourceError);
    EXPECT_FALSE(CompanionCodeKnownMissing(9)) << "another number was not asked for";

    // Stored afterwards: no longer known missing, and the load finds it.
    FormStream c;
    c.Long(1).Long(2).Word(1).Word(1).Byte(0x5A);
    // Storing changes the resources, which ends what was known about number 8 even before the next
    // load.
    Store("CCQZ", 8, c.bytes);
    EXPECT_FALSE(CompanionCodeKnownMissing(8));
    LoadFormCompanionResource(8);
    EXPECT_NE(gForms.companionList, 0u);
    DisposeHandleList(&gForms.companionList, &gForms.companionCount);

    // A hook answers for every number: nothing is known missing then.
    LoadFormCompanionResource(10);
    SetCompanionResourceHook([](int16_t, Handle* list, int16_t* n) {
        *list = 0;
        *n = 0;
    });
    EXPECT_FALSE(CompanionCodeKnownMissing(10));
    // The hook is global, so it has to be removed here or it would go on answering for later
    // tests.
    SetCompanionResourceHook(nullptr);
    EXPECT_TRUE(CompanionCodeKnownMissing(10));
}

} // namespace
