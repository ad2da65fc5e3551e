// Style sheets and the picture index, read from a structure (.QZB) made in
// the test and from toolbox resource files beside it.
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/Values.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr FourCharCode kStyl = MakeFourCharCode("Styl");

struct Style {
    std::string name;
    int16_t id;
    // The sizes for the three font blocks differ in most entries, so a test can tell from the size
    // which block was read.
    uint8_t size[3]; // per font block
    uint8_t style;
    std::string font = "Courier";
};

// A style-sheet list in memory order (element size 238).
std::vector<uint8_t> StyleList(const std::vector<Style>& styles, int16_t sizeWord = kStyleSheetEntrySize) {
    // Two header words, the count and the element size, come before the entries; three styles take
    // 4 + 3 * 238 = 718 bytes. The zero fill leaves the unused tail of each name and block clean.
    std::vector<uint8_t> data(4 + styles.size() * kStyleSheetEntrySize, 0);
    int16_t count = int16_t(styles.size());
    std::memcpy(data.data(), &count, 2);
    std::memcpy(data.data() + 2, &sizeWord, 2);
    for (size_t i = 0; i < styles.size(); ++i) {
        uint8_t* entry = data.data() + 4 + i * kStyleSheetEntrySize;
        entry[0] = uint8_t(styles[i].name.size());
        std::memcpy(entry + 1, styles[i].name.data(), styles[i].name.size());
        std::memcpy(entry + kStyleSheetIdOffset, &styles[i].id, 2);
        for (int b = 0; b < 3; ++b) {
            // A font block is 68 bytes: a name with its length byte from offset 0, the size at 66
            // and the style at 67. The third block starts 136 bytes after the first.
            uint8_t* block = entry + kStyleBlock0Offset + 68 * b;
            block[0] = uint8_t(styles[i].font.size());
            std::memcpy(block + 1, styles[i].font.data(), styles[i].font.size());
            block[66] = styles[i].size[b];
            block[67] = styles[i].style;
        }
    }
    return data;
}

Handle NewHandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

int16_t FontNumber(const char* name) {
    // Holds the length byte and up to 63 characters, so longer names must not be passed.
    uint8_t p[64];
    p[0] = uint8_t(std::strlen(name));
    std::memcpy(p + 1, name, p[0]);
    int16_t number = 0;
    TbxGetFNum(p, &number);
    return number;
}

std::string PText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class StyleSheets : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // The current port is noted before the test's own is set, so TearDown can give it back.
        TbxGetPort(&saved_);
        port_.portRect = Rect{0, 0, 50, 50};
        AttachPortSurface(&port_, 50, 50);
        TbxSetPort(&port_);
        LoadInternationalTables();
    }
    void TearDown() override {
        // The loaded list is kept in gUtil and would outlast the test, so it is dropped here and
        // the next test loads its own.
        ForgetStyleSheets();
        StructureResourceRef = 0;
        // The old port becomes current before this one loses its surface, so no current port is
        // left without pixels.
        TbxSetPort(saved_);
        DetachPortSurface(&port_);
        ResourceFixture::TearDown();
    }
    GrafPort port_{};
    GrafPtr saved_ = nullptr;
};

TEST_F(StyleSheets, TheLaterOfTwoEntriesWinsAndTheThirdFontBlockIsRead) {
    Create("styles.QZB");
    AddResource(NewHandleOf(StyleList({{"Body", 5, {8, 9, 10}, 1},
                                       {"Title", 7, {8, 9, 24}, 0},
                                       {"Body again", 5, {8, 9, 14}, 2, "Helvetica"}})),
                kStyl, 128);
    int16_t font = 0, size = 0, style = 0;
    // The list has not been loaded yet; the first question loads it.
    GetStyleSheetFont(5, &font, &size, &style);
    EXPECT_EQ(size, 14) << "the later entry of the id, its third block (the system reports version 5)";
    EXPECT_EQ(style, 2);
    EXPECT_EQ(font, FontNumber("Helvetica")) << "font numbers are resolved from the names at load";
    // Indexes count from 0, so 2 is the third entry.
    EXPECT_EQ(StyleSheetIndex(5), 2);
    EXPECT_EQ(StyleSheetIndex(6), -1);
    EXPECT_EQ(StyleSheetIdAt(1), 7);
    // An index past the end or below 0 gives 0 and not an error, so callers cannot tell it from an
    // entry whose id is 0.
    EXPECT_EQ(StyleSheetIdAt(3), 0);
    EXPECT_EQ(StyleSheetIdAt(-1), 0);
    // Outputs that are not wanted may be null.
    GetStyleSheetFont(7, nullptr, &size, nullptr);
    EXPECT_EQ(size, 24);

    // A second ask for the same id does not walk the list again: an entry
    // renamed meanwhile is still found at the cached index.
    GetStyleSheetFont(5, nullptr, &size, nullptr);
    int16_t renamed = 99;
    // Changes the id of the third entry behind the cache's back. A fresh walk for id 5 would now
    // find the first entry with size 10; the answer 14 below shows that the cached index was used.
    std::memcpy(TbxDeref(gUtil.StyleSheetList) + 4 + 2 * kStyleSheetEntrySize + kStyleSheetIdOffset, &renamed, 2);
    GetStyleSheetFont(5, nullptr, &size, nullptr);
    EXPECT_EQ(size, 14);
    GetStyleSheetFont(-1, &font, &size, &style);
    EXPECT_EQ((std::vector<int16_t>{font, size, style}), (std::vector<int16_t>{1, 0, 0}));
    // The question for -1 replaced the cached id. The list is walked, and with the third entry
    // renamed, the first is the one left with id 5.
    EXPECT_EQ(StyleSheetIndex(5), 0) << "after another id the list is walked again";
}

TEST_F(StyleSheets, AnUnknownIdMeasuresTheDefaultFont) {
    Create("styles.QZB");
    AddResource(NewHandleOf(StyleList({{"Body", 5, {8, 9, 30}, 1}})), kStyl, 128);
    int16_t font = 0, size = 0, style = 0;
    GetStyleSheetFont(12, &font, &size, &style);
    EXPECT_EQ((std::vector<int16_t>{font, size, style}), (std::vector<int16_t>{1, 0, 0}));
    // Measuring sets the style in the port and leaves it there, as the next checks show. Code that
    // measures in the middle of drawing has to set its own font again.
    int16_t height = StyleSheetLineHeight(12);
    EXPECT_EQ(port_.txFont, 1);
    EXPECT_EQ(port_.txSize, 0);
    EXPECT_EQ(port_.txFace, 0);
    EXPECT_EQ(height, CurrentLineHeight());
    ApplyStyleSheet(5, 4);
    EXPECT_EQ(port_.txSize, 30);
    // The style's own 1 and the extra 4 give 5.
    EXPECT_EQ(port_.txFace, 5) << "the extra bits are added to the style's";
    EXPECT_GT(StyleSheetLineHeight(5), height);
}

TEST_F(StyleSheets, WithoutAListTheDefaultStyleIsStoredInTheStructure) {
    int16_t file = Create("fresh.QZB");
    // Names the file that the default list is stored in when no list is found.
    StructureResourceRef = file;
    int16_t font = 0, size = 0, style = 0;
    GetStyleSheetFont(0, &font, &size, &style);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(font, FontNumber("MS Sans Serif"));
    Handle list = gUtil.StyleSheetList;
    ASSERT_NE(list, 0u);
    int16_t header[2];
    std::memcpy(header, TbxDeref(list), 4);
    EXPECT_EQ(header[0], 1);
    EXPECT_EQ(header[1], kStyleSheetEntrySize) << "the list in memory has its element size";
    EXPECT_EQ(PText(TbxDeref(list) + 4), "Plain");
    // The list is dropped and the file closed and opened again, so what follows is read from the
    // file and not from a handle still in memory.
    ForgetStyleSheets();
    CloseResourceFile(file);
    Open("fresh.QZB");
    Handle stored = GetResource(kStyl, 128, 1);
    ASSERT_NE(stored, 0u);
    ASSERT_EQ(TbxGetHandleSize(stored), 4 + kStyleSheetEntrySize);
    std::memcpy(header, TbxDeref(stored), 4);
    EXPECT_EQ(header[0], 1);
    // In memory the same word holds the entry size. Code that reads the stored list directly must
    // not step through it by this word.
    EXPECT_EQ(header[1], 1) << "the stored list carries 1 in its element-size word";
}

TEST_F(StyleSheets, StyleTablesShareOneSlotPerBlockOfIds) {
    const std::string path = PathOf("tables.RSR");
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GE(file, 1);
    // The third block's sizes 11, 22 and, for the structure's own list, 33 show which table an
    // answer came from.
    Handle t3000 = NewHandleOf(StyleList({{"A", 1, {0, 0, 11}, 0}}));
    Handle t3100 = NewHandleOf(StyleList({{"B", 1, {0, 0, 22}, 0}}));
    TbxAddResource(t3000, MakeFourCharCode("Stl#"), 3000, reinterpret_cast<const uint8_t*>("\0"));
    TbxAddResource(t3100, MakeFourCharCode("Stl#"), 3100, reinterpret_cast<const uint8_t*>("\0"));
    Create("tables.QZB");
    AddResource(NewHandleOf(StyleList({{"Own", 1, {0, 0, 33}, 0}})), kStyl, 128);
    int16_t size = 0;
    GetStyleSheetFont(1, nullptr, &size, nullptr);
    EXPECT_EQ(size, 33);
    Handle own = gUtil.StyleSheetList;
    // Selecting returns the list that was current before, which the caller keeps to put back with
    // SetStyleSheetTable.
    EXPECT_EQ(SelectStyleSheetTable(3000), own);
    GetStyleSheetFont(1, nullptr, &size, nullptr);
    EXPECT_EQ(size, 11) << "switching tables forgets the cached lookup";
    Handle first = SelectStyleSheetTable(3100);
    EXPECT_EQ(first, gUtil.StyleSheetList) << "3100 shares the slot of 3000";
    GetStyleSheetFont(1, nullptr, &size, nullptr);
    // Not 22: the slot was already filled by 3000, so asking for 3100 leaves that table in use.
    // Tables whose ids share a block cannot be loaded side by side.
    EXPECT_EQ(size, 11);
    SetStyleSheetTable(own);
    GetStyleSheetFont(1, nullptr, &size, nullptr);
    EXPECT_EQ(size, 33);
    // The slots outlast the test, so they are emptied before the file their tables came from is
    // closed.
    for (Handle& slot : gUtil.styleTableSlots)
        slot = 0;
    TbxCloseResFile(file);
}

TEST_F(StyleSheets, AFontSetByNameIsWrittenOutAsAStyleTable) {
    const std::string path = PathOf("written.RSR");
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GE(file, 1);
    Create("written.QZB");
    AddResource(NewHandleOf(StyleList({{"Body", 5, {8, 9, 10}, 1}, {"Title", 7, {8, 9, 24}, 0}, {"body", 8, {8, 9, 12}, 0}})),
                kStyl, 128);
    LoadStyleSheets();
    // The length byte stands in a literal of its own because a hex escape takes in all hex digits
    // after it: in "\x04BODY" the B would become part of the number.
    const uint8_t* helvetica = reinterpret_cast<const uint8_t*>("\x09" "Helvetica");
    // Block 3 of every entry of the name (compared as variable names); a size
    // or style of 0 keeps the entry's own.
    SetStyleSheetFont(reinterpret_cast<const uint8_t*>("\x04" "BODY"), 3, helvetica, 18, 0);
    // Blocks are numbered from 1 to 3, so the 4 here and the 0 in the next call must leave the
    // entry alone.
    SetStyleSheetFont(reinterpret_cast<const uint8_t*>("\x05" "Title"), 4, helvetica, 30, 0);
    SetStyleSheetFont(reinterpret_cast<const uint8_t*>("\x05" "Title"), 0, helvetica, 30, 0);
    // Size 0 keeps the 8 of the first block, while style 2 replaces its 0.
    SetStyleSheetFont(reinterpret_cast<const uint8_t*>("\x05" "Title"), 1, helvetica, 0, 2);
    struct Want {
        // Ids 5 and 8 both match "BODY" without regard to case. Id 5 keeps its style 1, as 0 was
        // passed. Id 7 still answers Courier 24, because its first block was changed and the third
        // is the one read.
        int16_t id, font, size, style;
    } want[] = {{5, FontNumber("Helvetica"), 18, 1}, {8, FontNumber("Helvetica"), 18, 0}, {7, FontNumber("Courier"), 24, 0}};
    for (const Want& w : want) {
        int16_t font = 0, size = 0, style = 0;
        GetStyleSheetFont(w.id, &font, &size, &style);
        EXPECT_EQ((std::vector<int16_t>{font, size, style}), (std::vector<int16_t>{w.font, w.size, w.style})) << w.id;
    }
    const uint8_t* title = TbxDeref(gUtil.StyleSheetList) + 4 + kStyleSheetEntrySize;
    EXPECT_EQ(PText(title + kStyleBlock0Offset), "Helvetica") << "block 1 is the entry's first font block";
    EXPECT_EQ(title[kStyleBlock0Offset + 67], 2);
    EXPECT_EQ(title[kStyleBlock0Offset + 66], 8);
    EXPECT_EQ(PText(title + kStyleBlock2Offset), "Courier") << "blocks outside 1-3 change nothing";

    // Makes the new file current, so the table is written there and not into the structure.
    TbxUseResFile(file);
    WriteStyleSheetTable(3500);
    // Taken before the size 40 is set. The stored table matching this copy shows that the second
    // write, with the id already in use, did not replace the first.
    const std::vector<uint8_t> written(TbxDeref(gUtil.StyleSheetList),
                                       TbxDeref(gUtil.StyleSheetList) + TbxGetHandleSize(gUtil.StyleSheetList));
    SetStyleSheetFont(reinterpret_cast<const uint8_t*>("\x05" "Title"), 1, helvetica, 40, 0);
    WriteStyleSheetTable(3500); // the id is taken: nothing is written
    TbxCloseResFile(file);
    file = TbxOpenResFile(path.c_str());
    ASSERT_GE(file, 1);
    Handle stored = TbxGetResource(MakeFourCharCode("Stl#"), 3500);
    ASSERT_NE(stored, 0u);
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(stored), TbxDeref(stored) + TbxGetHandleSize(stored)), written);
    int16_t id;
    ResType type;
    uint8_t name[256];
    TbxGetResInfo(stored, &id, &type, name);
    EXPECT_EQ(name[0], 0);
    TbxCloseResFile(file);
}

TEST_F(StyleSheets, ThePictureIndexNamesTheStructuresPictures) {
    Create("pictures.QZB");
    // A count word, then 34 bytes an entry: a length byte, up to 31 characters and the id at
    // offset 32.
    std::vector<uint8_t> index(2 + 3 * 34, 0);
    int16_t count = 3;
    std::memcpy(index.data(), &count, 2);
    const char* names[] = {"Logo", "Chart", "Logo copy"};
    // The third entry repeats the id of the first, which shows below that a search by id stops at
    // the first match.
    int16_t ids[] = {300, 301, 300};
    for (int i = 0; i < 3; ++i) {
        uint8_t* e = index.data() + 2 + 34 * i;
        e[0] = uint8_t(std::strlen(names[i]));
        std::memcpy(e + 1, names[i], e[0]);
        std::memcpy(e + 32, &ids[i], 2);
    }
    AddResource(NewHandleOf(index), MakeFourCharCode("PIC#"), 128);
    uint8_t name[64];
    int16_t id = -1;
    GetPictureNameAndId(1, &id, name);
    EXPECT_EQ(id, 0) << "no index loaded yet";
    LoadPictureIndex();
    // Entries are asked for from 0, so 1 is "Chart". One past the last, 3, gives id 0 and an empty
    // name.
    GetPictureNameAndId(1, &id, name);
    EXPECT_EQ(id, 301);
    EXPECT_EQ(PText(name), "Chart");
    GetPictureNameAndId(3, &id, name);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(name[0], 0);
    EXPECT_TRUE(FindPictureName(300, name));
    EXPECT_EQ(PText(name), "Logo") << "the first entry of the id";
    EXPECT_FALSE(FindPictureName(302, name));
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(FindPictureIdByName(reinterpret_cast<const uint8_t*>("\x05" "Chart")), 301);
    EXPECT_EQ(FindPictureIdByName(reinterpret_cast<const uint8_t*>("\x04" "None")), 0);

    // The picture choice dialog: the list of the entries, the first chosen.
    HierList list;
    InitHierList(&list, 0, 255);
    FillPictureChoiceList(&list);
    std::vector<std::string> rows;
    for (HierItem item = list.firstItem; item; item = HierItemPtr(item)->next)
        rows.push_back(PText(HierItemPtr(item)->text) + "=" + std::to_string(HierItemPtr(item)->number));
    EXPECT_EQ(rows, (std::vector<std::string>{"Logo=300", "Chart=301", "Logo copy=300"}));
    // -1 asks for the chosen row, which after filling is the first. A number from 0 up names a row
    // by position: 2 is "Logo copy" with id 300, and 3, past the end, gives 0.
    EXPECT_EQ(SelectedPictureId(&list, -1), 300);
    SelectHierListItem(&list, HierItemPtr(list.firstItem)->next, false, 0);
    EXPECT_EQ(SelectedPictureId(&list, -1), 301);
    EXPECT_EQ(SelectedPictureId(&list, 2), 300);
    EXPECT_EQ(SelectedPictureId(&list, 3), 0);
    DisposeHierList(&list);
    // Choosing an id shows a copy of the structure's picture as a value.
    const std::vector<uint8_t> chart = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    AddResource(NewHandleOf(chart), MakeFourCharCode("PICT"), 301);
    DialogContext* dialog = NewDialogContext();
    PictureChoiceSelect(dialog, 301);
    EXPECT_EQ(GetDialogNumber(dialog, "vIndex"), 301);
    TypedValue value{};
    GetDialogValue(dialog, "vPict2", &value);
    EXPECT_EQ(value.type, kPictureValue);
    Handle held;
    // The picture's handle lies 4 bytes into the value's payload; it is copied out as bytes, so
    // its alignment there does not matter.
    std::memcpy(&held, value.payload + 4, 4);
    ASSERT_NE(held, 0u);
    std::vector<uint8_t> expected = chart;
    // As a value the picture is 6 bytes longer than the resource: 12 bytes become 18.
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 1});
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(held), TbxDeref(held) + TbxGetHandleSize(held)), expected)
        << "the picture with its value trailer";
    EXPECT_NE(held, GetResource(MakeFourCharCode("PICT"), 301, 1)) << "a copy, not the resource";
    DisposeDialogContext(dialog);
    ClosePictureChoice();
    EXPECT_EQ(gUtil.PictureIndex, 0u);
    // Closing the choice emptied the index. It is loaded again, so the negative numbers below are
    // tried with an index present.
    LoadPictureIndex();

    // A negative number names one of the engine's own pictures.
    const std::string path = PathOf("engine.RSR");
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GE(file, 1);
    Handle picture = TbxNewHandleClear(10);
    TbxAddResource(picture, MakeFourCharCode("PICT"), 5, reinterpret_cast<const uint8_t*>("\x07" "Arrow 5"));
    // -5 is looked up as picture resource 5, not in the index, and the id comes back negative as
    // it was given.
    GetPictureNameAndId(-5, &id, name);
    EXPECT_EQ(id, -5);
    EXPECT_EQ(PText(name), "Arrow 5");
    GetPictureNameAndId(-6, &id, name);
    // With no resource 6 the id is still handed back and just the name is empty, whereas a row
    // past the end of the index gives id 0.
    EXPECT_EQ(id, -6);
    EXPECT_EQ(name[0], 0);
    TbxCloseResFile(file);
    // The index is a global, so it is emptied for the tests that follow.
    gUtil.PictureIndex = 0;
}

TEST(ObjectHelpers, EventMasksAndTrailingNumbers) {
    // The type makes no difference to the mask for the values tried, a negative one included. The
    // flag takes out the bits 0x0A: 0xFA becomes 0xF0.
    for (int16_t type : {0, 1, 4, 12, -3}) {
        EXPECT_EQ(DefaultObjectEventMask(type, false), 0x9801FA);
        EXPECT_EQ(DefaultObjectEventMask(type, true), 0x9801F0);
    }
    // Just the digits at the very end count: "x1y2" gives 2, not 12, and "abc" gives 0. Leading
    // zeros are harmless, as "007" gives 7.
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"\x03" "a10", 10}, {"\x03" "abc", 0}, {"", 0}, {"\x02" "12", 12}, {"\x04" "x1y2", 2}, {"\x03" "007", 7}};
    for (const Case& c : cases)
        EXPECT_EQ(TrailingNumberOfPString(reinterpret_cast<const uint8_t*>(c.text)), c.value) << c.text;
}

} // namespace
