/*
 * Checks the form layout model by storing forms as resources, reading them back and comparing the
 * objects that come out. The streams come from a layout written by StoreForm, from chunks laid
 * down by hand with ChunkBuilder, or from FormStream's blocks. Two readers take them:
 * BuildFormObjects fills a FormLayout of linked objects, and ReadChunkedFormRecord returns a
 * record whose pages are chains of handles; many tests run both on one resource. A second fixture
 * adds a window, so that drawing can be checked pixel by pixel. Tables, name counters, the current
 * port and the clock are shared state, so tests that change them put them back before the next one
 * runs.
 */
#include "engine/forms/model/FormLayouts.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/tests/ChunkBuilder.h"
#include "engine/forms/model/tests/FormStreams.h"

#include "engine/services/InternationalTables.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Runtime.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/resources/ChunkStreams.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Byte 0 holds the length and the characters follow with nothing to mark their end, so the string
// is built from pointer and length: "\4Band" gives "Band".
std::string PText(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}
// The literal carries its own length as an octal escape in front, and that number must match the
// text. An octal escape takes up to three digits, so a text that itself begins with a digit needs
// all three, as in "\01010:30:00": length 8, then "10:30:00".
const uint8_t* P(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}

// Stored forms in a scratch resource file, the engine's resource file open
// for its words.
class FormLayouts : public ::testing::Test {
protected:
    std::filesystem::path path;
    int16_t file = 0;
    int16_t engineFile = 0;

    void SetUp() override {
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        LoadInternationalTables();
        InitResourceManager();
        // The process id in the name keeps two test runs on one machine out of each other's file.
        // The removal that follows clears a file left by an earlier run that happened to have the
        // same id.
        path = std::filesystem::temp_directory_path() / ("qz_layouts_" + std::to_string(::getpid()) + ".RSR");
        std::filesystem::remove(path);
        file = CreateResourceFileByPath(path.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
        ASSERT_GT(file, 0);
        ResetFormsState();
        ResetFormLayoutState();
    }
    void TearDown() override {
        // The form loader leaves its result in gForms.currentForm, so a form still loaded is given
        // back here while the state still points to it.
        if (gForms.currentForm) DisposeFormObject(gForms.currentForm);
        ResetFormsState();
        ResetFormLayoutState();
        ResetResourceManager();
        std::filesystem::remove(path);
        // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, so the engine
        // file may never have been opened.
        if (engineFile > 0) TbxCloseResFile(engineFile);
        TbxResetInternationalSettings();
        TbxClearAllocationFailures();
    }
    // The type is a reference to five characters, so only a four-letter literal with its
    // terminator compiles. The default is the type the form readers are given; the moving pattern
    // test stores a 'PAT#' instead. The copy is skipped for an empty vector, whose data pointer
    // may be null.
    void Store(int16_t id, const std::vector<uint8_t>& bytes, const char (&type)[5] = "FOQZ") {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, MakeFourCharCode(type), id);
        UpdateResourceFile(file);
    }
    // A layout built from stored form id.
    FormLayout* Build(int16_t id, FormReference* reference) {
        // The caller owns the layout and deletes it. The reference is the caller's too, since the
        // layout is handed its address; tests therefore declare it beside the layout.
        auto* layout = new FormLayout;
        *reference = FormReference{id, 0};
        // Set before the build, because the reference is the one thing that tells BuildFormObjects
        // which stored form to read.
        layout->SetFormReference(reference);
        BuildFormObjects(layout);
        return layout;
    }
    // Follows the next links of one level and does not go into groups: a group is one entry, and
    // its members are reached through a second call on firstMember. Page 1 of the sample form
    // therefore gives 10 objects, although 14 are on it.
    static std::vector<FormObject*> List(FormObject* first) {
        std::vector<FormObject*> out;
        for (FormObject* o = first; o; o = o->next) out.push_back(o);
        return out;
    }
    static std::vector<std::string> Names(FormObject* first) {
        std::vector<std::string> out;
        for (FormObject* o : List(first)) out.push_back(PText(o->name));
        return out;
    }
};

// A form with one object of every class, built as the application builder
// does: constructed, set, inserted.
struct SampleForm {
    FormLayout layout;
    // Inserted into the layout like the other objects; the pointer is kept so that a test can
    // start a walk at this group.
    GroupFormObject* outer;
    GroupFormObject* inner;

    SampleForm() {
        // The argument is the number of the last page, not a count: 2 gives pages 0, 1 and 2, with
        // page 0 for the background. Objects go to whichever page is current, so SetCurrentPage
        // comes before the inserts meant for it.
        layout.MakePages(2);
        layout.SetCurrentPage(0);
        auto* back = new RectFormObject(&layout);
        back->bounds = {0, 0, 10, 300};
        back->SetName(P("\4Band"));
        back->fill = 1;
        std::memset(back->fillPattern, 0x55, 8);
        back->frame = 1;
        back->penWidth = back->penHeight = 1;
        // An insertion point of -1 appends, so the page keeps the order of these calls. A null
        // pointer puts the object in front instead, as PagesNamesOrderAndSize shows.
        layout.InsertObject(back, reinterpret_cast<FormObject*>(-1));
        layout.SetCurrentPage(1);
        // Two shapes of equal attributes: one 'DRAW' serves both.
        for (int i = 0; i < 2; ++i) {
            auto* oval = new OvalFormObject(&layout);
            // Bounds are top, left, bottom, right. The two ovals lie at {20, 10, 40, 60} and {50,
            // 10, 70, 60}; nothing but the position differs.
            oval->bounds = {int16_t(20 + 30 * i), 10, int16_t(40 + 30 * i), 60};
            oval->penWidth = oval->penHeight = 2;
            oval->frame = 1;
            oval->foreColor = 0x00FF0000;
            layout.InsertObject(oval, reinterpret_cast<FormObject*>(-1));
        }
        auto* text = new TextFormObject(&layout);
        text->bounds = {100, 10, 120, 200};
        text->SetTextFromPString(P("\5Hello"));
        text->font = 3;
        text->size = 12;
        text->opaque = 1;
        layout.InsertObject(text, reinterpret_cast<FormObject*>(-1));
        auto* box = new GroupBoxFormObject(&layout);
        box->bounds = {130, 10, 200, 200};
        box->SetTextFromPString(P("\3Box"));
        box->font = 3;
        box->size = 12;
        layout.InsertObject(box, reinterpret_cast<FormObject*>(-1));
        auto* picture = new PictureFormObject(&layout);
        picture->bounds = {210, 10, 250, 60};
        Handle pict = TbxNewHandle(14);
        // The length is given outright because the data has zero bytes in it, which would end a
        // string copy. The same 14 is what the read-back test expects as the picture's size.
        std::memcpy(TbxDeref(pict), "\0\x0e\0\0\0\0\0\x28\0\x32\0\x11\x02\xff", 14);
        picture->SetPicture(pict);
        picture->displayMode = 1;
        layout.InsertObject(picture, reinterpret_cast<FormObject*>(-1));
        auto* library = new StaticPictureFormObject(&layout);
        library->bounds = {210, 70, 250, 120};
        library->SetLibraryName(P("\4Logo"));
        library->libraryNumber = 4;
        layout.InsertObject(library, reinterpret_cast<FormObject*>(-1));
        outer = new GroupFormObject(&layout);
        outer->bounds = {300, 0, 400, 300};
        outer->SetName(P("\5Outer"));
        inner = new GroupFormObject(&layout);
        inner->bounds = {310, 0, 390, 200};
        auto* line = new LineFormObject(&layout);
        line->bounds = {320, 10, 320, 100};
        line->frame = 1;
        auto* grid = new GridFormObject(&layout);
        grid->bounds = {330, 10, 380, 110};
        grid->rows = 3;
        grid->columns = 4;
        // The group takes the chain while it has one member, then LinkAfter adds the grid, and the
        // second SetMembers hands over the chain with both. The outer group below is filled in the
        // same way.
        inner->SetMembers(line);
        line->next = nullptr;
        LinkAfter(line, grid);
        inner->SetMembers(line);
        auto* round = new RoundRectFormObject(&layout);
        round->bounds = {300, 210, 330, 290};
        outer->SetMembers(inner);
        LinkAfter(inner, round);
        outer->SetMembers(inner);
        layout.InsertObject(outer, reinterpret_cast<FormObject*>(-1));
        auto* sub = new MultiFormObject(&layout);
        sub->bounds = {410, 10, 480, 200};
        // Names kept in fixed arrays are copied together with their length byte, so the count is
        // one more than the length: 1 + 4 = 5 for "List".
        std::memcpy(sub->listFormName, "\4List", 5);
        sub->fitToLines = 1;
        layout.InsertObject(sub, reinterpret_cast<FormObject*>(-1));
        auto* variable = new VariableFormObject(&layout);
        variable->bounds = {490, 10, 510, 200};
        variable->SetVariableName(P("\5vName"));
        variable->activeKind = 0;
        variable->eventMask = 0x123456;
        variable->draggable = 1;
        variable->SetDefaultValue(P("\3abc"));
        variable->SetFirstList(7);
        std::memcpy(variable->displayFormat, "\4###0", 5);
        variable->font = 3;
        variable->size = 10;
        variable->optionA = 0x12;
        variable->option3 = 0xAB;
        Handle values = TbxNewHandle(10);
        // Four letters, two bytes, a length byte of 3 and three letters make the 10 bytes
        // allocated. They are compared byte for byte after the round trip.
        std::memcpy(TbxDeref(values), "STR#\0\1\3one", 10);
        variable->defaultValues = values;
        layout.InsertObject(variable, reinterpret_cast<FormObject*>(-1));
        auto* field = new FieldFormObject(&layout);
        field->bounds = {520, 10, 540, 200};
        field->fieldNumber = 2;
        field->tableNumber = 1;
        field->methodNumber = 0;
        field->font = 3;
        field->size = 10;
        field->eventMask = 0x9801F0;
        field->entry = 0;
        // Setting the filter text comes first, because the lines below reach the record through
        // entryFilter to fill in the minimum. The minimum goes in as the raw 8 bytes of a double,
        // with its type number set beside it.
        field->SetEntryFilterText(P("\3###"));
        EntryFilterRecord* e = TbxDerefAs<EntryFilterRecord>(field->entryFilter);
        e->minimumType = 1;
        double half = 0.5;
        std::memcpy(e->minimum, &half, 8);
        layout.InsertObject(field, reinterpret_cast<FormObject*>(-1));
        layout.SetCurrentPage(2);
        auto* last = new RectFormObject(&layout);
        last->bounds = {5, 5, 15, 15};
        layout.InsertObject(last, reinterpret_cast<FormObject*>(-1));
        // Leaves page 1 current, so the layout's own list holds the ten objects of that page when
        // a test takes over.
        layout.SetCurrentPage(1);
    }
    // Makes b the end of the chain by clearing its next link, so it serves to append and not to
    // insert in the middle.
    static void LinkAfter(FormObject* a, FormObject* b) {
        a->next = b;
        b->previous = a;
        b->next = nullptr;
    }
};

// Compares at every byte offset and not just where chunks start, so the same four letters inside a
// name or a data block would count too. The id is passed back to front because the file has its
// least significant byte first: 'DRAW' is looked for as "WARD". Adding 4 to the index, instead of
// subtracting it from the size, gives 0 for a stream shorter than four bytes, where the unsigned
// size would wrap.
int CountChunks(const std::vector<uint8_t>& bytes, const char* reversedId) {
    int n = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, reversedId, 4) == 0) ++n;
    return n;
}

// Copies the contents, so the handle can be disposed of while the bytes go on to Store.
std::vector<uint8_t> BytesOf(Handle h) {
    return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}

} // namespace

TEST_F(FormLayouts, AFormWrittenAndReadBackIsTheSame) {
    // The sample's field is number 2 of table 1, which is "Age" with type 1. The writer depends on
    // that type: it decides whether the field's entry flag is kept, as the check on entry further
    // down shows.
    SetTestTables({{"People", {{"Name", 0, 0, 0}, {"Age", 1, 0, 0}}}});
    SampleForm sample;
    sample.layout.properties.keepEntryOrder = 1;
    std::memcpy(sample.layout.properties.name, "\6Sample", 7);
    Handle stored = TbxNewHandle(0);
    ASSERT_TRUE(sample.layout.StoreForm(stored));
    std::vector<uint8_t> bytes = BytesOf(stored);
    // The group id takes bytes 0 to 3, its length 4 to 7 and the form type 8 to 11, so fewer than
    // 12 bytes would put the two comparisons below out of range.
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MROF") << "least significant byte first";
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "OYAL");
    // The header's 'DRAW', then one for the background band and one for the
    // two ovals (equal attributes) and none for the group's shapes beyond
    // the attributes that change.
    EXPECT_EQ(CountChunks(bytes, "WARD"), 5) << "the header's, the band's, one for both ovals, the line's, the grid's";
    EXPECT_EQ(CountChunks(bytes, "TNOF"), 3) << "the header's, size 12 for the texts, size 10 for the active objects";
    Store(100, bytes);
    TbxDisposeHandle(stored);

    FormReference reference;
    FormLayout* read = Build(100, &reference);
    ASSERT_EQ(gUtil.LastToolboxError, 0);
    ASSERT_NE(read->pages, nullptr);
    ASSERT_EQ(read->pages->lastPage, 2);
    EXPECT_EQ(read->currentPage, 1);
    EXPECT_EQ(PText(read->properties.name), "Sample");
    EXPECT_EQ(Names(read->GetFormPage(0)), (std::vector<std::string>{"Band"}));
    // The current page lives in the layout's own list. It has to be stored before the loop reads
    // the page table directly, or the table's entry for page 1 would not be the list being
    // compared.
    sample.layout.StoreCurrentPage();
    for (int16_t p = 0; p <= 2; ++p) {
        std::vector<FormObject*> a = List(sample.layout.pages->pages[size_t(p)].first);
        std::vector<FormObject*> b = List(read->pages->pages[size_t(p)].first);
        ASSERT_EQ(a.size(), b.size()) << "page " << p;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i]->Kind(), b[i]->Kind()) << "page " << p << " object " << i;
            // Eight bytes are the four 16-bit coordinates, compared in one go.
            EXPECT_EQ(std::memcmp(&a[i]->bounds, &b[i]->bounds, 8), 0) << "page " << p << " object " << i;
            EXPECT_EQ(a[i]->foreColor, b[i]->foreColor);
            EXPECT_EQ(a[i]->backColor, b[i]->backColor);
        }
    }
    // The indexes used below follow the insertion order in SampleForm: ovals 0 and 1, text 2,
    // group box 3, picture 4, library picture 5, outer group 6, subform 7, variable 8, field 9.
    std::vector<FormObject*> page1 = List(read->GetFormPage(1));
    ASSERT_EQ(page1.size(), 10u);
    EXPECT_EQ(PText(page1[0]->name), "Oval1") << "a default name from its type's word and counter";
    EXPECT_EQ(PText(page1[1]->name), "Oval2");
    auto* text = static_cast<TextFormObject*>(page1[2]);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(text->text)), 5), "Hello");
    EXPECT_EQ(text->font, 3);
    EXPECT_EQ(text->opaque, 1);
    auto* picture = static_cast<PictureFormObject*>(page1[4]);
    ASSERT_NE(picture->picture, 0u);
    EXPECT_EQ(TbxGetHandleSize(picture->picture), 14);
    EXPECT_EQ(picture->displayMode, 1);
    auto* library = static_cast<StaticPictureFormObject*>(page1[5]);
    EXPECT_EQ(PText(library->libraryName), "Logo");
    EXPECT_EQ(library->libraryNumber, 4);
    // Groups keep both member lists, each member under its own parent.
    auto* outer = static_cast<GroupFormObject*>(page1[6]);
    ASSERT_TRUE(outer->IsGroup());
    std::vector<FormObject*> members = List(outer->firstMember);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0]->group, outer);
    EXPECT_EQ(members[1]->Kind(), 2);
    auto* inner = static_cast<GroupFormObject*>(members[0]);
    ASSERT_TRUE(inner->IsGroup());
    std::vector<FormObject*> innerMembers = List(inner->firstMember);
    // Two levels down, the list has the line first and the grid second, the order in which
    // SampleForm linked them.
    ASSERT_EQ(innerMembers.size(), 2u);
    EXPECT_EQ(innerMembers[0]->group, inner);
    EXPECT_EQ(static_cast<GridFormObject*>(innerMembers[1])->columns, 4);
    auto* sub = static_cast<MultiFormObject*>(page1[7]);
    EXPECT_EQ(PText(sub->listFormName), "List");
    EXPECT_EQ(sub->fitToLines, 1);
    auto* variable = static_cast<VariableFormObject*>(page1[8]);
    EXPECT_EQ(PText(variable->variableName), "vName");
    EXPECT_EQ(variable->eventMask, 0x123456);
    EXPECT_EQ(variable->draggable, 1);
    EXPECT_EQ(variable->optionA, 0x12);
    EXPECT_EQ(variable->option3, 0xAB);
    EXPECT_EQ(PText(variable->displayFormat), "###0");
    uint8_t text255[256];
    EXPECT_TRUE(variable->GetDefaultValue(text255));
    EXPECT_EQ(PText(text255), "abc");
    EXPECT_EQ(variable->GetFirstList(), 7);
    ASSERT_NE(variable->defaultValues, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(variable->defaultValues)), 10),
              std::string("STR#\0\1\3one", 10));
    auto* field = static_cast<FieldFormObject*>(page1[9]);
    EXPECT_EQ(field->fieldNumber, 2);
    EXPECT_EQ(field->tableNumber, 1);
    EXPECT_EQ(field->entry, 1) << "a field that is neither text nor picture is written enterable";
    ASSERT_TRUE(field->GetEntryFilterText(text255));
    EXPECT_EQ(PText(text255), "###");
    double minimum;
    std::memcpy(&minimum, TbxDerefAs<EntryFilterRecord>(field->entryFilter)->minimum, 8);
    EXPECT_EQ(minimum, 0.5) << "the real goes through its 10-byte form";
    EXPECT_EQ(Names(read->GetFormPage(2)), (std::vector<std::string>{"Rectangle1"}));
    EXPECT_EQ(read->counters.counters[kOvalObjectType], 2) << "the layout keeps the counters";

    // Written again, the layout gives the same bytes.
    Handle again = TbxNewHandle(0);
    // This time the layout comes from a file and was not built by hand, so what the reader filled
    // in, such as default names, has to survive the writer as well.
    ASSERT_TRUE(read->StoreForm(again));
    FormReference second;
    Store(101, BytesOf(again));
    FormLayout* reread = Build(101, &second);
    EXPECT_EQ(Names(reread->GetFormPage(1)), Names(read->GetFormPage(1)));
    TbxDisposeHandle(again);
    delete reread;
    delete read;
    // The tables are shared by the tests, so the list is emptied for whichever runs next.
    SetTestTables({});
}

// One form is written twice, as ids 200 and 201, differing in byte order alone. Both results then
// go through one set of expectations, so a value that is swapped when it should not be, or left
// unswapped, fails under one of the two traces.
TEST_F(FormLayouts, BothByteOrdersReadToTheSameObjects) {
    FormLayout* layouts[2];
    FormReference references[2];
    Handle records[2];
    for (int big = 0; big < 2; ++big) {
        ChunkBuilder c(big != 0);
        size_t form = c.Group("LAYO");
        c.Chunk("Vers").N16(3).End();
        c.Flag(0, 0x0FFF, "Size", "Orders", 2);
        c.Chunk("PAG#").N16(1).End();
        // Drawing, font and entry attributes hold for the objects that follow until another chunk
        // changes them. The rectangle further down has no 'DRAW' of its own and still gets pen 2
        // by 3 and the back colour 0x445566.
        c.Draw(0x112233, 0x445566, 2, 3);
        // A 'PAGE' chunk closes the page it numbers. Page 0 is closed at once and stays empty; the
        // variable and the rectangle belong to page 1, which the 'PAGE' with number 1 closes after
        // them.
        c.Chunk("PAGE").N16(0).End();
        c.Chunk("FONT").N16(3).N16(12).N16(1).N16(2).N16(-1).N16(0).End();
        // Entry attributes: list 7 in use, a real minimum, a date maximum.
        c.Chunk("SATT").N16(7).Byte(1).Byte(0).N16(-1).Byte(0).Byte(0).N16(-1);
        uint8_t extended[10];
        DoubleToMacExtended(2.5, extended);
        c.Byte(1).Byte(0).Bytes(extended, 10);
        // A date needs three words, 6 bytes, so four zero bytes fill it up to the 10 that a real
        // takes. The words follow the byte order of the file, while the real above is passed as
        // fixed bytes in both.
        c.Byte(4).Byte(0).N16(2026).N16(12).N16(14).Bytes("\0\0\0\0", 4);
        c.Byte(1).Byte(0).Name("abc").Name("###").End();
        // A variable named by a compiled reference: kind 7, number 0x01020304.
        c.Chunk("VAR ").Rect(10, 20, 30, 120).Byte(0x12).Byte(0x34).N16(5).N16(0).N16(0).Format("fmt");
        // In place of text the name has length 5, the kind byte 7 and a four-byte number. On a
        // host with the least significant byte first, 0x01020304 ends up in memory as 4, 3, 2, 1,
        // which gives the "\5\7\4\3\2\1" expected below for both files.
        c.Byte(8).Byte(5).Byte(7).N32(0x01020304).Byte(0).Byte(0);
        c.N32(6).N32(3).Bytes("\1\0\x09\0\0\0\xAB\xCD", 8).N16(0x1234);
        c.N32(0).N16(0).Name("Area").N32(0x00ABCDEF).Byte(0x0C).Byte(1).Byte(0).N32(0).Byte(1).N32(77).Byte(8);
        c.End();
        c.Chunk("RECT").Rect(40, 20, 60, 120).Name("Box").N32(0).N16(1).Byte(1).End();
        c.Chunk("PAGE").N16(1).End();
        // The font names come after the objects. The 3 read with the variable is therefore the
        // file's own number until this chunk ties it to "Geneva", and the expected font is
        // whatever number that name has on this machine.
        c.Chunk("FON#").N16(1).N16(3).Name("Geneva").Byte(0).End();
        c.EndGroup(form);
        Store(int16_t(200 + big), c.bytes);
        layouts[big] = Build(int16_t(200 + big), &references[big]);
        ASSERT_EQ(gUtil.LastToolboxError, 0) << "big-endian: " << big;
        // The same resource now goes through the second reader, which returns a record made of
        // handles and puts the size object's name into the buffer. The caller disposes of the
        // record.
        Handle resource = GetResource(MakeFourCharCode("FOQZ"), int16_t(200 + big), 1);
        uint8_t sizeObject[32];
        records[big] = ReadChunkedFormRecord(resource, sizeObject);
        ASSERT_NE(records[big], 0u);
        EXPECT_EQ(PText(sizeObject), "Size");
    }
    for (int big = 0; big < 2; ++big) {
        SCOPED_TRACE(big ? "most significant byte first" : "least significant byte first");
        FormLayout* layout = layouts[big];
        EXPECT_EQ(PText(layout->properties.name), "Orders");
        EXPECT_EQ(layout->properties.flags, 0x0FFF);
        EXPECT_EQ(layout->lookNumber, 2);
        std::vector<FormObject*> objects = List(layout->GetFormPage(1));
        ASSERT_EQ(objects.size(), 2u);
        auto* v = static_cast<VariableFormObject*>(objects[0]);
        EXPECT_EQ(v->bounds.bottom, 30);
        EXPECT_EQ(v->optionA, 0x12) << "the two option bytes keep their places";
        EXPECT_EQ(v->entry, 0x34);
        EXPECT_EQ(v->wordC, 5);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(v->variableName), 6), std::string("\5\7\4\3\2\1", 6))
            << "the reference's number in host order";
        EXPECT_EQ(v->activeKind, 6);
        EXPECT_EQ(v->subKind, 3);
        EXPECT_EQ(v->interprocess, 1);
        EXPECT_EQ(v->option2, 9);
        EXPECT_EQ(v->option3, 0xAB) << "single bytes are never swapped";
        EXPECT_EQ(v->option4, 0xCD);
        EXPECT_EQ(v->option5, 0x1234);
        EXPECT_EQ(v->eventMask, 0x00ABCDEF);
        EXPECT_EQ(v->focusFrame, 0);
        EXPECT_EQ(v->draggable, 1);
        EXPECT_EQ(v->droppable, 1);
        EXPECT_EQ(v->optionLong, 77);
        EXPECT_EQ(v->option6, 8);
        EXPECT_EQ(v->foreColor, 0x112233);
        int16_t local = 0;
        TbxGetFNum(P("\6Geneva"), &local);
        EXPECT_EQ(v->font, local) << "renumbered through the font names";
        EXPECT_EQ(v->style, 2);
        ASSERT_NE(v->entryFilter, 0u);
        auto* e = TbxDerefAs<EntryFilterRecord>(v->entryFilter);
        EXPECT_EQ(e->list1, 7);
        double minimum;
        std::memcpy(&minimum, e->minimum, 8);
        EXPECT_EQ(minimum, 2.5) << "the real stays most significant byte first on file";
        int16_t date[3];
        std::memcpy(date, e->maximum, 6);
        EXPECT_EQ(date[0], 2026);
        EXPECT_EQ(date[2], 14);
        EXPECT_EQ(PText(e->filter), "###");
        auto* r = static_cast<RectFormObject*>(objects[1]);
        EXPECT_EQ(PText(r->name), "Box");
        EXPECT_EQ(r->penWidth, 2);
        EXPECT_EQ(r->penHeight, 3);
        EXPECT_EQ(r->borderStyle, 1);
        EXPECT_EQ(r->backColor, 0x445566);
        auto* f = FormObjectAs<FormRecord>(records[big]);
        EXPECT_EQ(PText(f->header.name), "Orders");
        Handle first = f->pages[1].first;
        ASSERT_NE(first, 0u);
        EXPECT_EQ(FormObjectOf(first)->type, kActiveObjectType);
        EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(first)->option5, 0x1234);
        // The page has two objects, so the link of the first must lead to the one the page calls
        // its last.
        EXPECT_EQ(f->pages[1].last, FormObjectOf(first)->next);
        DisposeFormObject(records[big]);
        delete layout;
    }
}

namespace {

// One row of the table in ChunkDetails. The objects function adds chunks between the end of page 0
// and the end of page 1; the check function gets what both readers made of them. It must not
// dispose of either, since the loop does so after the call, and the record may be 0. No row
// changes the version, so they all run as version 3.
struct ChunkCase {
    const char* what;
    std::function<void(ChunkBuilder&)> objects;
    std::function<void(FormLayout*, Handle record)> check;
    int16_t version = 3;
};

} // namespace

TEST_F(FormLayouts, ChunkDetails) {
    const ChunkCase cases[] = {
        {"a 28-byte DRAW with colour codes equals the 32-byte one; 0xFFFF00FF is white",
         [](ChunkBuilder& c) {
             // 16 bytes, two pen words, two colour codes and four single bytes make 28. The longer
             // form has two 32-bit colours where this one has two 16-bit codes, which makes 32.
             c.Chunk("DRAW").Bytes(std::string(16, '\x11').data(), 16).N16(1).N16(1).N16(0).N16(1);
             c.Byte(1).Byte(1).Byte(0).Byte(0).End();
             c.Chunk("RECT").Rect(0, 0, 10, 10).End();
             c.Draw(0x000000, int32_t(0xFFFF00FF), 1, 1);
             c.Chunk("RECT").Rect(0, 0, 10, 10).End();
         },
         [](FormLayout* l, Handle) {
             std::vector<FormObject*> o = List(l->GetFormPage(1));
             ASSERT_EQ(o.size(), 2u);
             int32_t fore, back;
             ResolveColorCodes(0, 1, &fore, &back);
             EXPECT_EQ(o[0]->foreColor, fore) << "the codes give the colours a 32-byte chunk holds";
             EXPECT_EQ(o[0]->backColor, back);
             EXPECT_EQ(o[1]->backColor, 0xFFFFFF) << "0xFFFF00FF reads as white";
         }},
        {"an unnamed rectangle after two others, with a stored counter of 5, is 6",
         [](ChunkBuilder& c) {
             // "A" and "B" bring names and use up no number. The loop's 'Nam#' chunk has 5 as its
             // third value, so the first unnamed rectangle becomes 5 + 1 = 6. The subform counts
             // by itself and starts at 1.
             c.Chunk("RECT").Rect(0, 0, 1, 1).Name("A").End();
             c.Chunk("RECT").Rect(0, 0, 1, 1).Name("B").End();
             c.Chunk("RECT").Rect(0, 0, 1, 1).End();
             c.Chunk("MULT").Rect(0, 0, 1, 1).Name("").N32(0).N16(0).N16(0).N16(0);
             c.Bytes(std::string(64, '\0').data(), 64).End();
         },
         [](FormLayout* l, Handle) {
             EXPECT_EQ(Names(l->GetFormPage(1)), (std::vector<std::string>{"A", "B", "Rectangle6", "Subform1"}));
         }},
        {"a VAR chunk ending after its 18-byte record",
         [](ChunkBuilder& c) {
             c.Chunk("VAR ").Rect(0, 0, 20, 100).Byte(0).Byte(1).N16(0).N16(0).N16(0).Format("");
             c.Byte(8).Name("vShort").Byte(0);
             // These are the 18 bytes: 4 + 4 + 8 + 2, after which the chunk ends. The fifth of the
             // eight bytes is 1 here and 0 in the second variable, and that alone turns the event
             // mask from 0x9801F0 into 0x9801FA. Values that would come later in a longer chunk,
             // such as look and border style, read as 0.
             c.N32(0).N32(0).Bytes("\0\0\0\0\1\0\0\0", 8).N16(0).End();
             c.Chunk("VAR ").Rect(0, 0, 20, 100).Byte(0).Byte(1).N16(0).N16(0).N16(0).Format("");
             c.Byte(8).Name("vOther").Byte(0);
             c.N32(0).N32(0).Bytes("\0\0\0\0\0\0\0\0", 8).N16(0).End();
         },
         [](FormLayout* l, Handle record) {
             std::vector<FormObject*> o = List(l->GetFormPage(1));
             ASSERT_EQ(o.size(), 2u);
             auto* v = static_cast<VariableFormObject*>(o[0]);
             EXPECT_EQ(v->lookNumber, 0);
             EXPECT_EQ(v->borderStyle, 0);
             EXPECT_EQ(v->eventMask, 0x9801FA) << "event default flag set";
             EXPECT_EQ(static_cast<VariableFormObject*>(o[1])->eventMask, 0x9801F0);
             EXPECT_EQ(PText(v->name), "Variable1");
             ASSERT_NE(record, 0u);
             EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(FormObjectAs<FormRecord>(record)->pages[1].first)->eventDefault, 0);
         }},
        {"a picture of length 0 has no picture",
         [](ChunkBuilder& c) { c.Chunk("PICT").Rect(0, 0, 30, 30).N32(0).End(); },
         [](FormLayout* l, Handle) {
             std::vector<FormObject*> o = List(l->GetFormPage(1));
             ASSERT_EQ(o.size(), 1u);
             EXPECT_EQ(static_cast<PictureFormObject*>(o[0])->picture, 0u);
             EXPECT_EQ(PText(o[0]->name), "Picture1");
         }},
        {"a line from bottom-left to top-right keeps its direction in its record",
         [](ChunkBuilder& c) {
             c.Draw(0, 0xFFFFFF, 1, 1);
             // Top is 50 and bottom 20, so the line rises from left to right. A record's rectangle
             // has its top above its bottom, so the two are exchanged to 20 and 50 and the slant
             // is kept in the fill field as 1.
             c.Chunk("LINE").Rect(50, 10, 20, 60).End();
             c.Chunk("DRAW").Bytes(std::string(16, '\0').data(), 16).N16(1).N16(1).N32(0).N32(0xFFFFFF);
             c.Byte(0).Byte(0).Byte(0).Byte(0).End();
             c.Chunk("RECT").Rect(0, 0, 10, 10).End();
         },
         [](FormLayout*, Handle record) {
             ASSERT_NE(record, 0u);
             auto* line = FormObjectAs<ShapeObjectRecord>(FormObjectAs<FormRecord>(record)->pages[1].first);
             EXPECT_EQ(line->fill, 1) << "the direction flag";
             EXPECT_EQ(line->header.rect.top, 20);
             EXPECT_EQ(line->header.rect.bottom, 50);
             auto* rect = FormObjectAs<ShapeObjectRecord>(line->header.next);
             // The second 'DRAW' ends in four zero bytes, and its rectangle is recorded with this
             // fixed pattern in place of a real frame pattern.
             EXPECT_EQ(std::memcmp(rect->framePattern, "\1\2\3\4", 4), 0) << "no frame";
         }},
        {"surplus PAGE chunks are passed over",
         [](ChunkBuilder& c) {
             // The loop declares one page. This rectangle is closed by the first 'PAGE' and
             // counts; the next one comes after the declared last page and is dropped, as are the
             // 'PAGE' chunks with 2 and 3 and the one the loop adds at the end.
             c.Chunk("RECT").Rect(0, 0, 1, 1).End();
             c.Chunk("PAGE").N16(1).End();
             c.Chunk("RECT").Rect(0, 0, 1, 1).End();
             c.Chunk("PAGE").N16(2).End();
             c.Chunk("PAGE").N16(3).End();
         },
         [](FormLayout* l, Handle record) {
             EXPECT_EQ(l->pages->lastPage, 1);
             EXPECT_EQ(List(l->GetFormPage(1)).size(), 1u);
             ASSERT_NE(record, 0u);
             EXPECT_EQ(FormObjectAs<FormRecord>(record)->lastPage, 1);
         }},
    };
    int16_t id = 300;
    for (const ChunkCase& k : cases) {
        SCOPED_TRACE(k.what);
        // Clears the name counters, so that numbers used by one row do not show up in the default
        // names of the next.
        ResetFormLayoutState();
        ChunkBuilder c(false);
        size_t form = c.Group("LAYO");
        c.Chunk("Vers").N16(k.version).End();
        // The third value is the rectangles' counter. It is written for every row, but matters to
        // the one that checks "Rectangle6".
        c.Chunk("Nam#").N32(0).N32(0).N32(5).End();
        c.Chunk("PAG#").N16(1).End();
        c.Chunk("PAGE").N16(0).End();
        k.objects(c);
        c.Chunk("PAGE").N16(1).End();
        c.EndGroup(form);
        Store(id, c.bytes);
        FormReference reference;
        FormLayout* layout = Build(id, &reference);
        EXPECT_EQ(gUtil.LastToolboxError, 0);
        Handle resource = GetResource(MakeFourCharCode("FOQZ"), id, 1);
        uint8_t sizeObject[32];
        Handle record = ReadChunkedFormRecord(resource, sizeObject);
        k.check(layout, record);
        if (record) DisposeFormObject(record);
        delete layout;
        // Each row stores its form under an id of its own, from 300 upward, so no row can pick up
        // the form of the one before.
        ++id;
    }
}

// The 'FLAG' chunk stops after one byte and the flags, here -1 with every bit set. The rest must
// come from defaults: no minimum size and the largest 16-bit value, 0x7FFF, as maximum. Below
// version 2 the stored flags are ignored as well and kDefaultFormFlags is used.
TEST_F(FormLayouts, ShortFlagChunksAndOldVersions) {
    for (int16_t version : {1, 3}) {
        ChunkBuilder c(false);
        size_t form = c.Group("LAYO");
        c.Chunk("Vers").N16(version).End();
        c.Chunk("FLAG").Byte(0).N32(-1).End();
        c.Chunk("PAG#").N16(1).End();
        c.Chunk("PAGE").N16(0).End();
        c.Chunk("PAGE").N16(1).End();
        c.EndGroup(form);
        Store(400, c.bytes);
        FormReference reference;
        FormLayout* layout = Build(400, &reference);
        EXPECT_EQ(layout->properties.maxWidth, 0x7FFF);
        EXPECT_EQ(layout->properties.maxHeight, 0x7FFF);
        EXPECT_EQ(layout->properties.minWidth, 0);
        EXPECT_EQ(layout->properties.flags, version < 2 ? kDefaultFormFlags : -1);
        delete layout;
        uint8_t sizeObject[32];
        Handle record = ReadChunkedFormRecord(GetResource(MakeFourCharCode("FOQZ"), 400, 1), sizeObject);
        ASSERT_NE(record, 0u);
        auto* f = FormObjectAs<FormRecord>(record);
        // The two readers fill in different values for the same short chunk: the layout above has
        // a minimum width of 0, the record has -5.
        EXPECT_EQ(f->minWidth, -5) << "the record reader's margins";
        EXPECT_EQ(f->minHeight, -5);
        EXPECT_EQ(f->width, -5);
        EXPECT_EQ(f->height, -5);
        EXPECT_EQ(f->maxWidth, 0x7FFF);
        DisposeFormObject(record);
    }
}

// Each damaged stream goes through both readers, and both must report the same error. The layout
// object itself still exists and has to be deleted, but its page table stays null; the record
// reader returns 0.
TEST_F(FormLayouts, MalformedStreamsLeaveNoPages) {
    struct Case {
        const char* what;
        std::function<void(ChunkBuilder&)> body;
        int16_t error;
    };
    const Case cases[] = {
        {"a negative page count", [](ChunkBuilder& c) { c.Chunk("PAG#").N16(-3).End(); }, kChunkMalformed},
        {"object groups nested beyond the limit",
         [](ChunkBuilder& c) {
             c.Chunk("PAG#").N16(1).End();
             std::vector<size_t> open;
             // Forty levels, with a 'GRUP' object before each 'OBJG' so that every group of
             // members has a parent and depth is the sole reason for refusal. The groups are
             // closed from the innermost outward, which is why their positions are kept on a
             // stack.
             for (int i = 0; i < 40; ++i) {
                 c.Chunk("GRUP").Rect(0, 0, 1, 1).End();
                 open.push_back(c.Group("OBJG"));
             }
             while (!open.empty()) {
                 c.EndGroup(open.back());
                 open.pop_back();
             }
         },
         kChunkMalformed},
        {"a group of another type inside the form",
         [](ChunkBuilder& c) { c.EndGroup(c.Group("XXXX")); }, kChunkMalformed},
        {"an object cut inside its bounds",
         [](ChunkBuilder& c) {
             c.Chunk("PAG#").N16(1).End();
             // Bounds take four words and the chunk ends after two, so the reader runs out of data
             // in the middle of them.
             c.Chunk("RECT").N16(1).N16(2).End();
         },
         kChunkShort},
    };
    // The words of default names stay cached once read.
    uint8_t word[256];
    GetIndexedString(word, 803, 34);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ChunkBuilder c(false);
        size_t form = c.Group("LAYO");
        k.body(c);
        c.EndGroup(form);
        Store(500, c.bytes);
        // Counted after the form is stored and the name word is cached, so neither is mistaken for
        // a leak. The final check allows one handle more, for the form resource that reading may
        // leave loaded.
        int32_t before = TbxLiveHandleCount();
        FormReference reference;
        FormLayout* layout = Build(500, &reference);
        EXPECT_EQ(gUtil.LastToolboxError, k.error);
        EXPECT_EQ(layout->pages, nullptr);
        delete layout;
        uint8_t sizeObject[32];
        EXPECT_EQ(ReadChunkedFormRecord(GetResource(MakeFourCharCode("FOQZ"), 500, 1), sizeObject), 0u);
        EXPECT_EQ(gUtil.LastToolboxError, k.error);
        // All rows use id 500, so the loaded copy is let go before the next row stores its own
        // form under that id.
        ReleaseResource(GetResource(MakeFourCharCode("FOQZ"), 500, 1));
        EXPECT_LE(TbxLiveHandleCount(), before + 1) << "nothing left behind but the cached resource";
    }
}

// A damaged length that ends the form's group early leaves the last page
// without its closing chunk: what was read of it is not the form, and both
// readers refuse it rather than show part.
TEST_F(FormLayouts, AFormCutBeforeItsLastPageEndsIsRefused) {
    // The whole form runs first as a control: it differs from the cut one in its nine rectangles
    // instead of three and in the closing 'PAGE' chunk.
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "whole");
        ChunkBuilder c(false);
        size_t form = c.Group("LAYO");
        c.Chunk("PAG#").N16(1).End();
        c.Chunk("PAGE").N16(0).End();
        for (int i = 0; i < (cut ? 3 : 9); ++i) c.Chunk("RECT").Rect(0, 0, 1, 1).Name("Box" + std::to_string(i)).End();
        if (!cut) c.Chunk("PAGE").N16(1).End();
        c.EndGroup(form);
        Store(610, c.bytes);
        // The editor's reader alike: half a form saved again would lose the
        // rest for good.
        FormReference reference;
        FormLayout* layout = Build(610, &reference);
        // One comparison serves both rounds: the page table must be missing when the form was cut
        // and present when it was not.
        EXPECT_EQ(layout->pages == nullptr, cut);
        delete layout;
        uint8_t sizeObject[32];
        Handle record = ReadChunkedFormRecord(GetResource(MakeFourCharCode("FOQZ"), 610, 1), sizeObject);
        if (cut) {
            EXPECT_EQ(record, 0u);
            EXPECT_EQ(gUtil.LastToolboxError, kChunkMalformed);
        } else {
            ASSERT_NE(record, 0u);
            int objects = 0;
            // Counts by following the next handles, which end in 0.
            for (Handle h = FormObjectAs<FormRecord>(record)->pages[1].first; h; h = FormObjectOf(h)->next) ++objects;
            EXPECT_EQ(objects, 9);
            DisposeFormObject(record);
        }
        ReleaseResource(GetResource(MakeFourCharCode("FOQZ"), 610, 1));
    }
}

// No 'GRUP' comes before the 'OBJG' here, and the rectangle ahead of it cannot take members, so
// "Dropped" has no parent. The reader passes over the group without an error and goes on with the
// page, which the following 'PAGE' closes as usual.
TEST_F(FormLayouts, AnOrphanObjectGroupDropsItsMembers) {
    ChunkBuilder c(false);
    size_t form = c.Group("LAYO");
    c.Chunk("PAG#").N16(1).End();
    c.Chunk("PAGE").N16(0).End();
    c.Chunk("RECT").Rect(0, 0, 1, 1).Name("Kept").End();
    size_t group = c.Group("OBJG");
    c.Chunk("RECT").Rect(0, 0, 1, 1).Name("Dropped").End();
    c.EndGroup(group);
    c.Chunk("PAGE").N16(1).End();
    c.EndGroup(form);
    Store(600, c.bytes);
    FormReference reference;
    FormLayout* layout = Build(600, &reference);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(Names(layout->GetFormPage(1)), (std::vector<std::string>{"Kept"}));
    delete layout;
}

// A form whose page count is 0 has page 0 only: that page is the current one,
// so its objects are reached and given back with the layout.
TEST_F(FormLayouts, AFormOfPageZeroOnlyKeepsAndFreesItsObjects) {
    ChunkBuilder c(false);
    size_t form = c.Group("LAYO");
    c.Chunk("PAG#").N16(0).End();
    // The rectangle comes before the 'PAGE' chunk with number 0, because that chunk closes page 0
    // and whatever was read before it belongs there.
    c.Chunk("RECT").Rect(0, 0, 1, 1).Name("Only").End();
    c.Chunk("PAGE").N16(0).End();
    c.EndGroup(form);
    Store(610, c.bytes);
    uint8_t word[256];
    GetIndexedString(word, 803, 34);
    int32_t before = TbxLiveHandleCount();
    FormReference reference;
    FormLayout* layout = Build(610, &reference);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    ASSERT_NE(layout->pages, nullptr);
    EXPECT_EQ(layout->pages->lastPage, 0);
    EXPECT_EQ(Names(layout->GetFormPage(0)), (std::vector<std::string>{"Only"}));
    // Page 0 is current and is stored onto itself. That must neither lose the object nor leave it
    // out of reach of the delete, which the handle count at the end checks.
    layout->StoreCurrentPage();
    EXPECT_EQ(Names(layout->GetFormPage(0)), (std::vector<std::string>{"Only"})) << "storing the page keeps it";
    delete layout;
    ReleaseResource(GetResource(MakeFourCharCode("FOQZ"), 610, 1));
    EXPECT_LE(TbxLiveHandleCount(), before + 1) << "nothing left behind but the cached resource";
}

// The numbers compared here are the record's type bytes and not the values of Kind(): the line is
// 6 here and 4 there, the grid 19 here and 9 there. The chain has 14 entries, the ten objects of
// page 1 and the four group members. The inner group comes directly after the outer one, then its
// line and grid, then the outer group's round rectangle.
TEST_F(FormLayouts, ChunkedFormsLoadThroughTheFormLoader) {
    SampleForm sample;
    Handle stored = TbxNewHandle(0);
    ASSERT_TRUE(sample.layout.StoreForm(stored));
    Store(700, BytesOf(stored));
    TbxDisposeHandle(stored);
    // The loader returns its form through gForms.currentForm, where TearDown finds it and disposes
    // of it.
    LoadFormByNumber(700, nullptr, false);
    Handle form = gForms.currentForm;
    ASSERT_NE(form, 0u);
    EXPECT_EQ(gUtil.LastToolboxError, 0);
    std::vector<uint8_t> types;
    for (Handle h = FormObjectAs<FormRecord>(form)->pages[1].first; h; h = FormObjectOf(h)->next)
        types.push_back(FormObjectOf(h)->type);
    EXPECT_EQ(types, (std::vector<uint8_t>{4, 4, 5, 20, 10, 21, 18, 18, 6, 19, 3, 11, 9, 1}))
        << "group members follow their group in the chain";
    // The form's own link leads to the first object of page 1, so a walk that starts at the form
    // reaches the page's objects too.
    EXPECT_EQ(FormObjectAs<FormRecord>(form)->header.next, FormObjectAs<FormRecord>(form)->pages[1].first);
}

// A form in blocks is read into a layout, saved and read again. StoreForm writes chunks whatever
// the layout was read from, so the second reading takes the other path and must end with the same
// kinds, bounds and names.
TEST_F(FormLayouts, BlockAndChunkedFormsGiveTheSameObjects) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
    Store(800, FormStream::Form(1).Shape(2, 10, 10, 20, 50).Text("Hi").Field(1, 0, 0, "").End().bytes);
    FormReference reference;
    FormLayout* blocks = Build(800, &reference);
    ASSERT_EQ(gUtil.LastToolboxError, 0);
    EXPECT_EQ(blocks->GetFormPage(0), nullptr) << "the block form has no background objects";
    Handle stored = TbxNewHandle(0);
    ASSERT_TRUE(blocks->StoreForm(stored));
    Store(801, BytesOf(stored));
    TbxDisposeHandle(stored);
    FormReference second;
    FormLayout* chunked = Build(801, &second);
    std::vector<FormObject*> a = List(blocks->GetFormPage(1)), b = List(chunked->GetFormPage(1));
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->Kind(), b[i]->Kind());
        EXPECT_EQ(std::memcmp(&a[i]->bounds, &b[i]->bounds, 8), 0);
        EXPECT_EQ(PText(a[i]->name), PText(b[i]->name));
    }
    EXPECT_EQ(Names(blocks->GetFormPage(1)), (std::vector<std::string>{"Rectangle1", "Text1", "Field1"}));
    // Building again counts from the stored values: the same names.
    FormReference third;
    FormLayout* again = Build(800, &third);
    EXPECT_EQ(Names(again->GetFormPage(1)), Names(blocks->GetFormPage(1)));
    delete again;
    delete chunked;
    delete blocks;

    // A stream cut inside a shape block leaves empty pages 0 and 1.
    std::vector<uint8_t> cut = FormStream::Form(1).Shape(2, 10, 10, 20, 50).bytes;
    // No End call was made, so the last 10 bytes belong to the shape block and the cut falls
    // inside it. A damaged block form still gets its page table, with nothing on the pages, where
    // a damaged chunked form gets no table at all.
    cut.erase(cut.end() - 10, cut.end());
    Store(802, cut);
    FormReference fourth;
    FormLayout* broken = Build(802, &fourth);
    ASSERT_NE(broken->pages, nullptr);
    EXPECT_EQ(broken->pages->lastPage, 1);
    EXPECT_EQ(broken->GetFormPage(0), nullptr);
    EXPECT_EQ(broken->GetFormPage(1), nullptr);
    delete broken;
    SetTestTables({});
}

// The sign of the stored size is a flag: -12 reads as size 12 with interprocess set to 1. The
// label then shows it by putting the interprocess prefix before the name.
TEST_F(FormLayouts, ANegativeVariableSizeMarksAnInterprocessVariable) {
    FormStream s = FormStream::Form(1);
    s.Active("vShared", 0, -12, "", 0);
    s.NoAttributes();
    s.End();
    Store(900, s.bytes);
    FormReference reference;
    FormLayout* layout = Build(900, &reference);
    std::vector<FormObject*> objects = List(layout->GetFormPage(1));
    ASSERT_EQ(objects.size(), 1u);
    auto* v = static_cast<VariableFormObject*>(objects[0]);
    EXPECT_EQ(v->size, 12);
    EXPECT_EQ(v->interprocess, 1);
    EXPECT_EQ(PText(GetFormObjectLabel(v)), PText(gUtil.InterprocessPrefix) + "vShared");
    delete layout;
}

TEST_F(FormLayouts, PagesNamesOrderAndSize) {
    struct Placed {
        int16_t top, left;
    };
    struct OrderCase {
        const char* what;
        std::vector<Placed> places; // a rectangle follows the first
        std::vector<int16_t> lefts;
    };
    const OrderCase orders[] = {
        {"tops 10 and 13 are one row, ordered by their left edges", {{10, 200}, {13, 100}}, {100, 200}},
        {"tops 10 and 15 are two rows", {{15, 50}, {10, 200}}, {200, 50}},
        {"in order already", {{10, 10}, {40, 0}}, {10, 0}},
    };
    for (const OrderCase& k : orders) {
        SCOPED_TRACE(k.what);
        FormLayout layout;
        layout.MakePages(1);
        layout.SetCurrentPage(1);
        for (const Placed& p : k.places) {
            auto* v = new VariableFormObject(&layout);
            v->bounds = {p.top, p.left, int16_t(p.top + 10), int16_t(p.left + 40)};
            layout.InsertObject(v, reinterpret_cast<FormObject*>(-1));
            // True in the first round alone, so the rectangle stands between the two variables.
            // Sorting has to order the variables around an object that has no place in the entry
            // order, and keep it in the list.
            if (!layout.FindObject(P("\4Rect"))) {
                auto* r = new RectFormObject(&layout);
                r->SetName(P("\4Rect"));
                layout.InsertObject(r, reinterpret_cast<FormObject*>(-1));
            }
        }
        layout.SortEntryOrder(false);
        std::vector<int16_t> lefts;
        // The left edges differ within a row of the table, so they are enough to tell which
        // variable ended up where.
        for (FormObject* o : List(layout.GetFormPage(1)))
            if (o->IsVariable()) lefts.push_back(o->bounds.left);
        EXPECT_EQ(lefts, k.lefts);
        EXPECT_EQ(List(layout.GetFormPage(1)).size(), k.places.size() + 1) << "the rectangle stays";
    }

    FormLayout layout;
    layout.MakePages(1);
    layout.SetCurrentPage(1);
    EXPECT_EQ(layout.GetFormPage(2), nullptr) << "a page beyond the last";
    auto* a = new RectFormObject(&layout);
    a->SetName(P("\4name"));
    auto* b = new RectFormObject(&layout);
    b->SetName(P("\5name1"));
    auto* c = new RectFormObject(&layout);
    // Each insert goes to the front, which leaves the list as c, b, a. That is why c is the first
    // object in the checks that follow.
    layout.InsertObject(a, nullptr);
    layout.InsertObject(b, nullptr);
    layout.InsertObject(c, nullptr);
    EXPECT_EQ(layout.GetFormPage(-1), c);
    EXPECT_EQ(layout.GetFormPage(1), c) << "the current page answers the layout's own list";
    // Tries the wanted name, then adds numbers: "name" belongs to a and "name1" to b, so c gets
    // "name2".
    layout.MakeUniqueName(P("\4name"), c, nullptr);
    EXPECT_EQ(PText(c->name), "name2");

    // The size object: the first object whose name fits the wildcard.
    a->SetName(P("\5Edge1"));
    a->bounds = {0, 0, 300, 400};
    b->bounds = {0, 0, 100, 100};
    // The @ stands for any further characters, so "Ed@" fits "Edge1" and passes over "name1".
    std::memcpy(layout.properties.sizeObject, "\3Ed@", 4);
    // A negative width or height is a margin to add and not a fixed size. The matching object ends
    // at right 400 and bottom 300, so the form becomes 400 + 10 = 410 wide and 300 + 20 = 320
    // high.
    layout.properties.width = -10;
    layout.properties.height = -20;
    layout.ComputeSize();
    EXPECT_EQ(layout.width, 410) << "the object's right edge, then the margins";
    EXPECT_EQ(layout.height, 320);
    std::memcpy(layout.properties.sizeObject, "\4none", 5);
    layout.ComputeSize();
    EXPECT_EQ(layout.width, 10) << "no match: the margins only";
    EXPECT_EQ(layout.height, 20);

    RangeValue value;
    ParseTypedValue(P("\0"), &value);
    EXPECT_EQ(value.type, 5);
    // The text decides the type, and a time becomes its number of seconds: 10 * 3600 + 30 * 60 =
    // 37800.
    ParseTypedValue(P("\01010:30:00"), &value);
    EXPECT_EQ(value.type, 11);
    double seconds;
    std::memcpy(&seconds, value.value, 8);
    EXPECT_EQ(seconds, 37800.0);
    ParseTypedValue(P("\01212/14/2026"), &value);
    EXPECT_EQ(value.type, 4);
}

// Both walks start at the outer group and run to the end of the page's list, not just through the
// group. The last argument decides whether groups are opened: with it the inner group, line, grid
// and round rectangle (10, 4, 9, 2) come between the outer group and the subform; without it the
// walk goes from 10 straight to 11.
TEST_F(FormLayouts, IteratingWithAndWithoutGroups) {
    SampleForm sample;
    std::vector<int16_t> kinds, flat;
    for (FormElementLink link(sample.outer, false, true); link.Current(); link.Next()) kinds.push_back(link.Current()->Kind());
    for (FormElementLink link(sample.outer, false, false); link.Current(); link.Next()) flat.push_back(link.Current()->Kind());
    EXPECT_EQ(kinds, (std::vector<int16_t>{10, 10, 4, 9, 2, 11, 13, 12}));
    EXPECT_EQ(flat, (std::vector<int16_t>{10, 11, 13, 12}));
}

TEST_F(FormLayouts, ScrollableAreasOfAChunkedGroupScrollTogether) {
    ChunkBuilder c(false);
    size_t form = c.Group("LAYO");
    c.Chunk("PAG#").N16(1).End();
    c.Chunk("PAGE").N16(0).End();
    c.Chunk("GRUP").Rect(0, 0, 200, 400).End();
    size_t group = c.Group("OBJG");
    // The middle area has the largest font and the largest left edge. It is thus the one that
    // should become the head and set the height for the others, although it comes neither first
    // nor last in the file.
    const int16_t sizes[] = {9, 24, 12};
    const int16_t lefts[] = {0, 300, 100};
    for (int i = 0; i < 3; ++i) {
        c.Chunk("FONT").N16(3).N16(sizes[i]).N16(0).N16(0).N16(-1).N16(0).End();
        // The areas start with different heights: 90, 100 and 110, from a common top of 10 to
        // bottoms of 100, 110 and 120. The 100 expected later is therefore the height of the size
        // 24 area, and neither the largest nor the first.
        c.Chunk("VAR ").Rect(10, lefts[i], int16_t(100 + 10 * i), int16_t(lefts[i] + 80));
        c.Byte(0).Byte(1).N16(0).N16(0).N16(0).Format("");
        c.Byte(8).Name("vArea").Byte(0).Byte(0).N32(6).N32(0).Bytes("\0\0\0\0\0\0\0\0", 8).N16(0).End();
    }
    c.EndGroup(group);
    c.Chunk("PAGE").N16(1).End();
    c.EndGroup(form);
    Store(1000, c.bytes);
    GrafPtr saved;
    TbxGetPort(&saved);
    Rect bounds{0, 0, 100, 100};
    GWorldPtr world;
    ASSERT_EQ(TbxNewGWorld(&world, 32, &bounds), noErr);
    // Toolbox font measuring works on the current port, so an offscreen one is made current while
    // the record is read and row heights are worked out. The earlier port is put back before the
    // offscreen one is disposed of.
    TbxSetPort(world);
    uint8_t sizeObject[32];
    Handle record = ReadChunkedFormRecord(GetResource(MakeFourCharCode("FOQZ"), 1000, 1), sizeObject);
    ASSERT_NE(record, 0u);
    std::vector<Handle> chain;
    for (Handle h = FormObjectAs<FormRecord>(record)->pages[1].first; h; h = FormObjectOf(h)->next) chain.push_back(h);
    // The group itself is chain[0] and the three areas follow, which is why the loop further down
    // starts at 1.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(FormObjectAs<FormRecord>(record)->pages[1].last, chain[3]);
    auto* head = FormObjectAs<ActiveObjectRecord>(chain[3]);
    EXPECT_EQ(head->header.rect.left, 300) << "the rightmost area moves to the end";
    EXPECT_EQ(head->groupHead, 1);
    // The head's link leads back to the area just before it in the chain.
    EXPECT_EQ(head->groupLink, chain[2]);
    int16_t height = int16_t(head->header.rect.bottom - head->header.rect.top);
    EXPECT_EQ(height, 100) << "the height of the area with the tallest lines";
    for (int i = 1; i < 4; ++i) {
        auto* a = FormObjectAs<ActiveObjectRecord>(chain[size_t(i)]);
        EXPECT_EQ(a->header.rect.bottom - a->header.rect.top, height);
        EXPECT_EQ(a->rowHeight, head->rowHeight);
        EXPECT_GT(a->rowHeight, 0);
    }
    EXPECT_EQ(FormObjectAs<ActiveObjectRecord>(chain[1])->groupHead, 0);
    DisposeFormObject(record);
    TbxSetPort(saved);
    TbxDisposeGWorld(world);
}

TEST_F(FormLayouts, ObjectsReadInAnEngineDialogTakeTheDialogLook) {
    ChunkBuilder c(false);
    size_t form = c.Group("LAYO");
    c.Chunk("FLAG").Byte(0).N32(0).End();
    c.Chunk("PAG#").N16(1).End();
    c.Chunk("PAGE").N16(0).End();
    // Look 0 means the object chose none, so it should take the look of the dialog. The border
    // style of -2 checks that a negative value is not passed on as a look part.
    c.Chunk("RECT").Rect(0, 0, 10, 10).Name("Plain").N32(0).N16(-2).Byte(0).End();
    // This rectangle names look 1 itself and has to keep it, even inside an engine dialog.
    c.Chunk("RECT").Rect(0, 0, 10, 10).Name("Own").N32(1).N16(0).Byte(0).End();
    c.Chunk("PAGE").N16(1).End();
    c.EndGroup(form);
    Store(1100, c.bytes);
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    // The reader learns from the current process that it works for an engine dialog, so a process
    // has to exist and be current before the flag can be set.
    CurrentProcessRecord()->engineContext = 1;
    uint8_t sizeObject[32];
    Handle record = ReadChunkedFormRecord(GetResource(MakeFourCharCode("FOQZ"), 1100, 1), sizeObject);
    // Cleared before the first assertion, so that a failed check cannot leave the engine context
    // on or the test processes behind for other tests.
    CurrentProcessRecord()->engineContext = 0;
    ClearTestProcesses();
    ASSERT_NE(record, 0u);
    auto* plain = FormObjectAs<ShapeObjectRecord>(FormObjectAs<FormRecord>(record)->pages[1].first);
    EXPECT_NE(plain->lookProc, nullptr) << "look 3";
    EXPECT_EQ(plain->lookPart, 0) << "a negative border style becomes 0";
    auto* own = FormObjectAs<ShapeObjectRecord>(plain->header.next);
    EXPECT_EQ(own->lookProc, reinterpret_cast<void*>(GetLookProc(1)));
    DisposeFormObject(record);
}

// A form and its methods are imported from a second resource file, twice. The first time the ids
// 40 and 41 are free and stay as they are; the second time they are in use, so the method is
// stored under another id and the form's reference changed to match.
TEST_F(FormLayouts, ImportedFormMethodsKeepFreeIdsAndRenumberTakenOnes) {
    SampleForm sample;
    sample.layout.StoreCurrentPage();
    // Index 9 is the field and index 8 the variable, in the insertion order of SampleForm. The
    // method numbers are set before the form is stored, so they travel in the stored bytes.
    auto* field = static_cast<FieldFormObject*>(List(sample.layout.GetFormPage(1))[9]);
    field->methodNumber = 40;
    auto* variable = static_cast<VariableFormObject*>(List(sample.layout.GetFormPage(1))[8]);
    variable->methodNumber = 41;
    Handle stored = TbxNewHandle(0);
    ASSERT_TRUE(sample.layout.StoreForm(stored));
    // The source file: the form's methods.
    const std::filesystem::path sourcePath =
        std::filesystem::temp_directory_path() / ("qz_import_" + std::to_string(::getpid()) + ".RSR");
    std::filesystem::remove(sourcePath);
    int16_t source = CreateResourceFileByPath(sourcePath.c_str(), MakeFourCharCode("QZST"), MakeFourCharCode("QZ  "));
    ASSERT_GT(source, 0);
    for (int16_t id : {40, 41}) {
        Handle method = TbxNewHandle(4);
        std::memcpy(TbxDeref(method), "code", 4);
        AddResource(method, MakeFourCharCode("CCQZ"), id);
    }
    UpdateResourceFile(source);
    // AddResource writes to the current resource file, which was the source while the methods were
    // added. The structure's file is made current again so that the form goes there.
    UseResourceFile(file);
    Store(1200, BytesOf(stored));
    TbxDisposeHandle(stored);
    // Both ids free: nothing is stored again.
    ReadPluginForm(1200, source, file);
    FormReference reference;
    FormLayout* kept = Build(1200, &reference);
    EXPECT_EQ(static_cast<ActiveFormObject*>(List(kept->GetFormPage(1))[9])->methodNumber, 40);
    delete kept;
    // Now id 41 is taken in the structure: the variable gets a new id and the
    // form is stored.
    ReadPluginForm(1200, source, file);
    FormReference again;
    FormLayout* renumbered = Build(1200, &again);
    // No line between the two imports stores a method, so the first import is what took id 41.
    int16_t moved = static_cast<ActiveFormObject*>(List(renumbered->GetFormPage(1))[8])->methodNumber;
    EXPECT_NE(moved, 41);
    EXPECT_NE(moved, 0);
    // A changed number in the form is not enough: the method itself must be found under that
    // number in the current file.
    EXPECT_NE(GetResourceCurrentFile(MakeFourCharCode("CCQZ"), moved), 0u);
    delete renumbered;
    CloseResourceFile(source);
    std::filesystem::remove(sourcePath);
}

namespace {

// A window to draw page pictures into, white, black pen.
class LayoutPictures : public FormLayouts {
protected:
    WindowPtr window = nullptr;
    // The base fixture is set up first, because the window tests store and read forms as well. The
    // window is 500 wide and 600 high, and the erased rectangle gives the same area in the
    // window's own coordinates, so pixel checks start from plain white.
    void SetUp() override {
        FormLayouts::SetUp();
        Rect bounds{40, 40, 640, 540};
        window = TbxNewWindow(nullptr, &bounds, P("\6Layout"), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        Rect all{0, 0, 600, 500};
        TbxEraseRect(&all);
    }
    void TearDown() override {
        // The window is still the current port, so the port is cleared before the window is
        // disposed of; otherwise it would point to a window that no longer exists.
        TbxSetPort(nullptr);
        if (window) TbxDisposeWindow(window);
        // The icons are given back while the resource files are still open, since the base fixture
        // closes them.
        ReleaseCheckIcons();
        FormLayouts::TearDown();
    }
    // Takes x first and then y, the other way round from a Rect, which begins with top and left.
    uint32_t At(int x, int y) { return TbxPortSurface(window)->At(x, y); }
    // Draws into the picture's own frame, so nothing is scaled or moved and the pixel checks can
    // use page coordinates.
    void Show(Handle picture) {
        Rect frame;
        TbxGetPictureFrame(picture, &frame);
        TbxDrawPicture(picture, &frame);
    }
    // The raw picture data, in which drawn text can be searched for directly.
    static std::string Bytes(Handle h) { return std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))); }
};

// Form list entries for table 1: names and ids.
Handle InstallFormList(const std::vector<std::pair<const char*, int16_t>>& forms) {
    // Table 1 must exist by now, so a test calls SetTestTables before this and RemoveFormList
    // before the tables are cleared again.
    Handle definition = GetTableDefinition(1);
    Handle list = TbxNewHandleClear(kFormListHeaderSize + int32_t(forms.size()) * kFormListEntrySize);
    int16_t count = int16_t(forms.size());
    std::memcpy(TbxDeref(list), &count, 2);
    for (size_t i = 0; i < forms.size(); ++i) {
        uint8_t* entry = TbxDeref(list) + kFormListHeaderSize + i * kFormListEntrySize;
        entry[kFormListNameOffset] = uint8_t(std::strlen(forms[i].first));
        std::memcpy(entry + kFormListNameOffset + 1, forms[i].first, std::strlen(forms[i].first));
        std::memcpy(entry + kFormListIdOffset, &forms[i].second, 2);
    }
    // The table definition holds the list's handle as four raw bytes at a fixed offset, and forms
    // look up an inherited form's name through it.
    std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
    return list;
}
void RemoveFormList(Handle list) {
    // The definition's reference is cleared before the list is disposed of, so the table never
    // points to a list that is gone.
    std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, "\0\0\0\0", 4);
    TbxDisposeHandle(list);
}

} // namespace

TEST_F(LayoutPictures, GridsEmptyPicturesAndMarkedObjects) {
    FormLayout layout;
    layout.MakePages(1);
    layout.SetCurrentPage(1);
    auto* grid = new GridFormObject(&layout);
    // The grid is 100 wide and has 3 columns, so its lines fall at 100 / 3 = 33 and 200 / 3 = 66
    // from the left edge. With a single row there is no line across.
    grid->bounds = {10, 10, 60, 110};
    grid->columns = 3;
    grid->rows = 1;
    grid->frame = 1;
    grid->penWidth = grid->penHeight = 1;
    std::memset(grid->framePattern, 0xFF, 8);
    layout.InsertObject(grid, reinterpret_cast<FormObject*>(-1));
    auto* empty = new PictureFormObject(&layout);
    empty->bounds = {100, 100, 150, 200};
    layout.InsertObject(empty, reinterpret_cast<FormObject*>(-1));
    auto* variable = new VariableFormObject(&layout);
    variable->bounds = {200, 10, 220, 100};
    layout.InsertObject(variable, reinterpret_cast<FormObject*>(-1));

    // With the first argument true, only marked objects are drawn. None is marked yet, so there is
    // no picture to return, and the caller has nothing to dispose of.
    EXPECT_EQ(layout.MakePagePicture(true, 1, false, false, nullptr), 0u) << "nothing marked";
    Handle picture = layout.MakePagePicture(false, 1, false, false, nullptr);
    ASSERT_NE(picture, 0u);
    Show(picture);
    EXPECT_EQ(At(10 + 33, 35), 0x000000u) << "the first column line";
    EXPECT_EQ(At(10 + 66, 35), 0x000000u) << "the second column line";
    EXPECT_EQ(At(10 + 50, 35), 0xFFFFFFu);
    // The bounds end at bottom 150, which lies outside the object, so row 149 is the last one of
    // its frame.
    EXPECT_EQ(At(150, 149), 0x000000u) << "the empty picture's black frame";
    // Two pixels from the corner the grey of the cross lies over the frame along both edges; ten
    // pixels along the top the frame shows black again.
    EXPECT_EQ(At(100, 102), 0x808080u) << "the grey cross on its corner";
    EXPECT_EQ(At(102, 100), 0x808080u);
    EXPECT_EQ(At(110, 100), 0x000000u);
    for (int x = 12; x < 98; ++x) ASSERT_EQ(At(x, 210), 0xFFFFFFu) << "variables draw nothing";
    TbxDisposeHandle(picture);

    empty->mark = 1;
    Handle marked = layout.MakePagePicture(true, 1, false, false, nullptr);
    ASSERT_NE(marked, 0u);
    Rect frame;
    TbxGetPictureFrame(marked, &frame);
    // The marked object starts at top 100 and left 100 on the page. Its picture begins at 0, so
    // the right edge of 200 becomes 200 - 100 = 100.
    EXPECT_EQ(frame.top, 0) << "moved to the origin";
    EXPECT_EQ(frame.right, 100);
    TbxDisposeHandle(marked);
}

TEST_F(LayoutPictures, FieldsShowTheirNamesAndInheritedFormsDrawOnce) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}, {"Married", 6, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
    Handle list = InstallFormList({{"Entry", 20}, {"Base", 21}});
    // "Base": a background rectangle; "Entry" inherits "Base" and itself is
    // inherited by nobody.
    {
        FormLayout base;
        base.MakePages(1);
        base.SetCurrentPage(1);
        auto* band = new RectFormObject(&base);
        band->bounds = {0, 0, 8, 400};
        band->frame = 1;
        band->penWidth = band->penHeight = 1;
        std::memset(band->framePattern, 0xFF, 8);
        base.InsertObject(band, reinterpret_cast<FormObject*>(-1));
        // "Base" names "Entry" as its own inherited form, and "Entry" names "Base" further down,
        // so the two refer to each other. Drawing must stop after one step instead of following
        // the circle.
        base.properties.inheritedTable = 1;
        std::memcpy(base.properties.inheritedName, "\5Entry", 6);
        Handle h = TbxNewHandle(0);
        ASSERT_TRUE(base.StoreForm(h));
        Store(21, BytesOf(h));
        TbxDisposeHandle(h);
    }
    FormLayout entry;
    FormReference reference = {20, 0};
    // The table context is what a field with table number 0 refers to. The reference gives this
    // layout id 20, the id listed for "Entry".
    entry.SetContext(GetTableDefinition(1));
    entry.SetFormReference(&reference);
    entry.MakePages(1);
    entry.SetCurrentPage(1);
    const struct {
        int16_t field, table, top;
    } fields[] = {{1, 0, 20}, {1, 2, 80}, {2, 0, 50}};
    for (const auto& f : fields) {
        auto* field = new FieldFormObject(&entry);
        field->fieldNumber = f.field;
        field->tableNumber = f.table;
        field->bounds = {f.top, 10, int16_t(f.top + 20), 200};
        field->font = 3;
        field->size = 12;
        // The third field is "Married", of type 6, the one drawn as a check box; the format
        // supplies the text that goes with it.
        if (f.field == 2) std::memcpy(field->displayFormat, "\7Married", 8);
        entry.InsertObject(field, reinterpret_cast<FormObject*>(-1));
    }
    auto* empty = new PictureFormObject(&entry);
    empty->bounds = {120, 10, 180, 110};
    entry.InsertObject(empty, nullptr);
    auto* grid = new GridFormObject(&entry);
    grid->bounds = {120, 130, 180, 330};
    grid->frame = 1;
    grid->columns = 4;
    grid->rows = 3;
    std::memset(grid->framePattern, 0xFF, 8);
    entry.InsertObject(grid, nullptr);
    entry.properties.inheritedTable = 1;
    std::memcpy(entry.properties.inheritedName, "\4Base", 5);
    entry.SetLook(3);
    // Forgets calls made by earlier drawing, so the message examined below comes from this
    // picture.
    ClearLookCalls();
    Handle picture = entry.MakePagePicture(false, 1, true, false, nullptr);
    ASSERT_NE(picture, 0u);
    std::string bytes = Bytes(picture);
    EXPECT_NE(bytes.find("Name"), std::string::npos) << "a field shows its name";
    EXPECT_NE(bytes.find("[Pets]Kind"), std::string::npos) << "another table's name between the marks";
    EXPECT_EQ(LastLookMessage(3).part, 7) << "a boolean field is a check box";
    // The base form was drawn from its own picture, without drawing "Entry"
    // inside it again.
    ASSERT_NE(entry.inheritedPicture, 0u);
    Rect frame;
    // The inherited band ends at 400, well to the right of this form's own objects, so the width
    // check below can only be met by counting the inherited form.
    ASSERT_TRUE(entry.GetInheritedFormFrame(&frame));
    EXPECT_EQ(frame.right, 400);
    // The first and the last place the text is found are the same, so it occurs once.
    EXPECT_EQ(bytes.find("[Pets]Kind"), bytes.rfind("[Pets]Kind")) << "the form's own objects once";
    EXPECT_GE(entry.width, 400) << "the page reaches over the inherited form";
    // The inherited form is a picture of its own and not part of the page picture, so both are
    // shown, the inherited one underneath.
    Show(entry.inheritedPicture);
    Show(picture);
    EXPECT_EQ(At(300, 7), 0x000000u) << "the inherited band's frame";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window, dir + "/form_layout_picture.png"));
    TbxDisposeHandle(picture);

    // A form that inherits itself draws its objects once.
    entry.properties.inheritedName[0] = 0;
    // The layout now names itself. The inherited picture held so far is disposed of and zeroed as
    // well, so the null result below cannot be confused with the picture of "Base".
    std::memcpy(entry.properties.inheritedName, "\5Entry", 6);
    TbxDisposeHandle(entry.inheritedPicture);
    entry.inheritedPicture = 0;
    EXPECT_EQ(entry.GetInheritedFormPicture(nullptr), 0u);
    RemoveFormList(list);
    SetTestTables({});
}

TEST_F(LayoutPictures, SavedPortClipIsSetAndRestoredFromAnotherPort) {
    Rect otherBounds{40, 600, 240, 800};
    WindowPtr other = TbxNewWindow(nullptr, &otherBounds, P("\5Other"), true, 0, InFrontOfAll(), false, 0);
    ASSERT_NE(other, nullptr);
    TbxSetPort(window);
    Rect wide{0, 0, 300, 300};
    // The clip that will be saved, distinct from the rectangle set later, so that the two can be
    // told apart.
    TbxClipRect(&wide);
    ClipAndPort saved;
    SaveClipAndPort(&saved);
    TbxSetPort(other);
    // Reaches below the saved clip on purpose. What both share is top 10, left 20, bottom 300 and
    // right 100: the bottom comes from the saved clip, the rest from this rectangle.
    Rect inner{10, 20, 400, 100};
    SetClipInSavedPort(&saved, &inner);
    GrafPtr now = nullptr;
    TbxGetPort(&now);
    EXPECT_EQ(now, other) << "the current port stays current";
    Rect clip = TbxRegionBounds(window->clipRgn);
    EXPECT_EQ(clip.top, 10);
    EXPECT_EQ(clip.left, 20);
    EXPECT_EQ(clip.bottom, 300) << "within the saved clip";
    EXPECT_EQ(clip.right, 100);
    // Puts back the clip of the saved port and leaves the other window current. The region stays
    // allocated, so this can be done more than once.
    RestoreSavedPort(&saved);
    TbxGetPort(&now);
    EXPECT_EQ(now, other);
    clip = TbxRegionBounds(window->clipRgn);
    EXPECT_EQ(clip.bottom, 300);
    EXPECT_EQ(clip.left, 0);
    EXPECT_NE(saved.clip, 0u) << "the saved region is kept for another restore";
    // Ends the use of the saved state: it restores clip and port, disposes of the region and sets
    // it to 0.
    RestoreClipAndPort(&saved);
    TbxGetPort(&now);
    EXPECT_EQ(now, window) << "the full restore makes the saved port current";
    EXPECT_EQ(saved.clip, 0u);
    TbxDisposeWindow(other);
}

TEST_F(LayoutPictures, FieldMethodMarkAndRightToLeftLabel) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}}}});
    FormLayout layout;
    layout.SetContext(GetTableDefinition(1));
    auto* field = new FieldFormObject(&layout);
    field->fieldNumber = 1;
    field->bounds = {20, 20, 40, 220};
    field->font = 3;
    field->size = 12;
    field->methodNumber = 7;
    layout.MakePages(1);
    layout.SetCurrentPage(1);
    layout.InsertObject(field, reinterpret_cast<FormObject*>(-1));
    // Counts pixels that are not white between two x positions. The rows 22 to 37 lie inside the
    // field's frame, which runs from 20 to 40, so the frame's top and bottom lines are not counted
    // as text.
    auto darkIn = [&](int left, int right) {
        int dark = 0;
        for (int x = left; x < right; ++x)
            for (int y = 22; y < 38; ++y) dark += At(x, y) != 0xFFFFFFu;
        return dark;
    };
    struct Case {
        bool colour, rightToLeft;
        int16_t method;
        bool mark;
    } cases[] = {{false, false, 7, true}, {true, false, 7, false}, {false, false, 0, false}, {false, true, 7, true}};
    // The mark needs a method number and a port without colour, so the rows take away one of the
    // two conditions at a time. The last row keeps both and turns the writing direction.
    for (const Case& c : cases) {
        Rect all{0, 0, 600, 500};
        TbxEraseRect(&all);
        // A port version of 0 makes the window count as one without colour. The true value is put
        // back right after drawing, together with the text direction, so the checks and the next
        // row run on an unchanged window.
        const int16_t kept = window->portVersion;
        if (!c.colour) window->portVersion = 0;
        TbxSetSysJust(c.rightToLeft ? -1 : 0);
        gUtil.DoubleByteMode = c.rightToLeft ? 1 : 0;
        field->methodNumber = c.method;
        field->Draw(0, 0);
        window->portVersion = kept;
        TbxSetSysJust(0);
        gUtil.DoubleByteMode = 0;
        SCOPED_TRACE(testing::Message() << "colour " << c.colour << " rtl " << c.rightToLeft << " method " << c.method);
        EXPECT_EQ(At(22, 22) == 0x000000u, c.mark) << "the triangle's corner";
        // The point is 14 pixels right of and below the field's corner, while the mark's legs run
        // along the top and left edges. The area counted for the label starts at 40 and so does
        // not reach the mark.
        EXPECT_EQ(At(20 + 14, 20 + 14), 0xFFFFFFu) << "beyond the triangle's hypotenuse";
        if (c.mark) {
            EXPECT_EQ(At(20 + 12, 21), 0x000000u) << "the legs run along the top and the left edge";
            EXPECT_EQ(At(21, 20 + 12), 0x000000u);
            EXPECT_EQ(At(20 + 8, 20 + 5), 0x000000u) << "solid over the label";
        }
        EXPECT_EQ(At(219, 30), 0x000000u) << "the frame";
        // The label sits at one end: near the left edge, or ending 2 pixels
        // before the right edge.
        EXPECT_EQ(darkIn(40, 80) > 0, !c.rightToLeft);
        EXPECT_EQ(darkIn(180, 217) > 0, c.rightToLeft);
    }
    SetTestTables({});
}

TEST_F(LayoutPictures, LabelTextByLabelMode) {
    FormLayout layout;
    VariableFormObject variable(&layout);
    variable.SetVariableName(P("\6vTotal"));
    std::memcpy(variable.displayFormat, "\5:91,1", 6);
    uint8_t resolved[256];
    std::memcpy(resolved, "\5:91,1", 6);
    ResolveStringReference(resolved);
    // Makes sure the reference leads to a different text. If it did not, mode 1 could not be told
    // apart from the modes that show the format as it is stored.
    ASSERT_NE(PText(resolved), ":91,1") << "the reference names a string of the engine";
    const struct {
        int16_t mode;
        std::string label;
    } cases[] = {{1, PText(resolved)}, {2, "vTotal"}, {3, ":91,1"}, {0, ":91,1"}};
    uint8_t label[256];
    for (const auto& c : cases) {
        gLayouts.labelMode = c.mode;
        variable.GetLabelText(label);
        EXPECT_EQ(PText(label), c.label) << "mode " << c.mode;
    }
    FieldFormObject field(&layout);
    std::memcpy(field.displayFormat, "\5:91,1", 6);
    gLayouts.labelMode = 2;
    field.GetLabelText(label);
    EXPECT_EQ(PText(label), ":91,1") << "a field has no variable name";
    // Made without a layout. Mode 1 would resolve the reference for an object on a form, but here
    // the format has to come back unresolved.
    VariableFormObject loose(nullptr);
    std::memcpy(loose.displayFormat, "\5:91,1", 6);
    gLayouts.labelMode = 1;
    loose.GetLabelText(label);
    EXPECT_EQ(PText(label), ":91,1") << "outside a layout the format stays as stored";
}

TEST_F(LayoutPictures, AreaParametersAndTextStyle) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
    FormLayout layout;
    layout.SetContext(GetTableDefinition(2));
    // The variable has no look of its own, so the look expected in both blocks is the one set here
    // on the layout.
    layout.SetLook(3);
    VariableFormObject variable(&layout);
    variable.font = 4;
    variable.size = 10;
    variable.style = 1;
    variable.justification = 11;
    variable.foreColor = 0x112233;
    variable.backColor = 0x445566;
    variable.draggable = 1;
    variable.activeKind = 6;
    variable.interprocess = 1;
    // The block gives out the address and size of this data and does not copy it, so the handle
    // has to outlive the use of the block.
    variable.defaultValues = TbxNewHandleClear(24);
    AreaParameterBlock block;
    variable.FillAreaParameters(&block);
    EXPECT_EQ(block.marker, 1632);
    EXPECT_EQ(block.font, 4);
    EXPECT_EQ(block.justification, 11);
    EXPECT_EQ(block.size, 10);
    EXPECT_EQ(block.style, 1);
    EXPECT_EQ(block.foreColor, 0x112233);
    EXPECT_EQ(block.backColor, 0x445566);
    EXPECT_EQ(block.data, TbxDeref(variable.defaultValues));
    EXPECT_EQ(block.dataSize, 24);
    EXPECT_EQ(block.tableNumber, 2);
    EXPECT_EQ(block.lookProc, layout.lookProc) << "the layout's look when the object has none";
    EXPECT_EQ(block.draggable, 1);
    EXPECT_EQ(block.droppable, 0);
    EXPECT_EQ(block.currentPort, window);
    EXPECT_EQ(block.deviceContext, static_cast<void*>(TbxGetPortHDC(window)));
    EXPECT_EQ(block.interprocess, 1);
    // The layout's window goes out only when it has no colour.
    layout.port = window;
    variable.FillAreaParameters(&block);
    EXPECT_EQ(block.windowPort, nullptr);
    EXPECT_EQ(block.nativeWindow, nullptr);
    // With a port version of 0 the window counts as having no colour, which is the condition for
    // giving it out. The version is restored directly after the call, before the results are
    // looked at.
    const int16_t kept = window->portVersion;
    window->portVersion = 0;
    variable.FillAreaParameters(&block);
    window->portVersion = kept;
    layout.port = nullptr;
    EXPECT_EQ(block.windowPort, window);
    EXPECT_EQ(block.nativeWindow, static_cast<void*>(TbxGetWindowHWND(window)));
    TbxDisposeHandle(variable.defaultValues);
    // The variable still held the handle just disposed of. Clearing it keeps both the next call
    // and the variable itself from using it, and gives the case of no data: a null pointer with
    // size 0.
    variable.defaultValues = 0;
    variable.FillAreaParameters(&block);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.dataSize, 0);

    TextStyleBlock text;
    Rect r{1, 2, 3, 4};
    variable.transparent = 1;
    variable.FillTextStyle(&text, &r);
    EXPECT_EQ(text.rect.right, 4);
    EXPECT_EQ(text.font, 4);
    EXPECT_EQ(text.size, 10);
    EXPECT_EQ(text.style, 1);
    EXPECT_EQ(text.justification, 11);
    EXPECT_EQ(text.transparent, 1);
    EXPECT_EQ(text.kind, 6);
    EXPECT_EQ(text.foreColor, 0x112233);
    EXPECT_EQ(text.lookProc, layout.lookProc);
    SetTestTables({});
}

TEST_F(LayoutPictures, MovingPatternFrameSteps) {
    // Four patterns: rows of one value each.
    std::vector<uint8_t> list = {4, 0};
    // The list starts with a 16-bit count, least significant byte first, and then has 8 bytes for
    // each pattern: 2 + 4 * 8 = 34 in all.
    for (uint8_t v : {0x00, 0xFF, 0xAA, 0x0F}) list.insert(list.end(), 8, v);
    Store(2, list, "PAT#");
    // With a clock set by hand the test decides how many ticks pass, so the 16-tick limit can be
    // checked on both sides without waiting.
    ClockUseManual(1000);
    {
        // Takes pattern list 2 and a limit of 3. The list has four patterns, but only the first
        // three, 0x00, 0xFF and 0xAA, are used, and the 0x0F one never appears. Counting from 0,
        // position 2 is 0xAA.
        MovingPatternFrame frame(2, 3);
        EXPECT_EQ(frame.used, 3) << "at most the limit";
        EXPECT_EQ(frame.position, 2);
        EXPECT_EQ(frame.current[0], 0xAA) << "the id is the first position too";
        frame.rect = {10, 10, 30, 40};
        auto blackOnTop = [&] {
            int n = 0;
            for (int x = 10; x < 40; ++x) n += At(x, 10) == 0x000000u;
            return n;
        };
        frame.Draw();
        // 0xAA is 10101010 in binary, so half of the 30 pixels along the top edge are black.
        EXPECT_EQ(blackOnTop(), 15) << "pattern 0xAA: every other pixel";
        frame.Step();
        EXPECT_EQ(frame.position, 2) << "not running";
        frame.running = true;
        // Time is counted from here. Without this the first interval would depend on when the
        // object was made.
        frame.lastStep = TbxTickCount();
        ClockAdvanceTicks(15);
        frame.Step();
        EXPECT_EQ(frame.position, 2) << "before 16 ticks";
        ClockAdvanceTicks(1);
        frame.Step();
        EXPECT_EQ(frame.position, 0) << "after the last used pattern comes the first";
        // The step draws the difference of the old and new pattern with XOR: 0xAA against 0x00
        // gives 0xAA, and drawing that over the present frame leaves white. The next step draws
        // 0x00 against 0xFF in the same way, which turns all 30 pixels black. Anything else drawn
        // over the frame between steps would upset this.
        EXPECT_EQ(frame.difference[0], 0xAA);
        EXPECT_EQ(blackOnTop(), 0) << "the XOR frame turns the frame to pattern 0x00";
        ClockAdvanceTicks(16);
        frame.Step();
        EXPECT_EQ(frame.position, 1);
        EXPECT_EQ(blackOnTop(), 30) << "then to pattern 0xFF";
        EXPECT_EQ(At(20, 20), 0xFFFFFFu) << "only the frame";
        // Position 3 exists in the list but lies beyond the three in use, so the pattern stays
        // that of position 1.
        frame.TakePosition(3);
        EXPECT_EQ(frame.current[0], 0xFF) << "a position past those used takes no pattern";
    }
    // Real time comes back after the inner block has ended, when the frame object no longer
    // exists.
    ClockUseReal();
}
