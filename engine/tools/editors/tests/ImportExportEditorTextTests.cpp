// The editors' texts and measures: delimiter entries shown and read back in
// the three display forms, the fixed-width split of a column and its pane's
// widths, texts and document paths fitted into their objects, and the list
// font the chart component borrows.
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/services/EngineResources.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"

#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using ImportExportEditorTexts = ImportExportTest;

// Copies the four bytes into a vector, so that a comparison covers the whole entry and a failure
// prints its values; e must point to at least four readable bytes.
std::vector<uint8_t> Entry(const uint8_t* e) { return std::vector<uint8_t>(e, e + 4); }

TEST_F(ImportExportEditorTexts, DelimitersReadBackInTheThreeFormsAndKeepTheirFourthByteZero) {
    // Each row goes typed text, to entry, to shown text. The last step starts from the entry, so
    // what was lost in parsing stays lost: "ab" in form 1 keeps only 'a' and shows "a".
    const struct {
        uint8_t form;
        const char* typed;
        std::vector<uint8_t> entry;
        const char* shown; // the entry shown again in the form
    } cases[] = {
        {2, "9", {9, 0, 0, 0}, "9"},
        {3, "0D/0A", {13, 10, 0, 0}, "0D/0A"},
        {2, "13/10", {13, 10, 0, 0}, "13/10"},
        {3, "0d", {0, 0, 0, 0}, ""}, // lower-case letters are zero digits
        {1, "ab", {'a', 0, 0, 0}, "a"},
        {2, "1/2/3/4/5", {1, 2, 3, 0}, "1/2/3"},
        {4, "9", {0, 0, 0, 0}, ""},
    };
    Run([&] {
        for (const auto& c : cases) {
            // Filled with sevens so that a byte the parser left alone would show: "9" in form 2
            // has to give 9, 0, 0, 0 and not 9, 7, 7, 7. Form 4, which reads nothing, must still
            // clear all four.
            uint8_t entry[4] = {7, 7, 7, 7};
            ParseDelimiterText(P(c.typed).data(), c.form, entry);
            EXPECT_EQ(Entry(entry), c.entry) << c.typed;
            uint8_t text[256];
            // An entry of zeros shows as empty text, and the zeros after the last used byte add no
            // pieces: 13, 10, 0, 0 in form 2 is "13/10".
            DelimiterText(entry, c.form, text);
            EXPECT_EQ(FromP(text), c.shown) << c.typed;
        }
    });
}

TEST_F(ImportExportEditorTexts, AFixedWidthColumnSplitsAndItsPaneIsSizedByItsCharacters) {
    // The kept and the created part add up to the old width: 7 gives 4 and 3, the odd character
    // staying with the kept column, while 25 keeps 10 and passes on 15. A width of 2 is refused.
    const struct {
        int32_t width, kept, created;
        bool split;
    } splits[] = {{25, 10, 15, true}, {7, 4, 3, true}, {3, 2, 1, true}, {2, 0, 0, false}};
    for (const auto& c : splits) {
        int32_t kept = 0, created = 0;
        EXPECT_EQ(SplitFixedWidthColumn(c.width, &kept, &created), c.split) << c.width;
        // For a refused split only the return value counts; the zeros in its row are not compared.
        if (!c.split) continue;
        EXPECT_EQ(kept, c.kept) << c.width;
        EXPECT_EQ(created, c.created) << c.width;
    }
    EXPECT_EQ(FixedWidthPanePixels(7, 12), 92);
    // The field's pixels are not in proportion to the argument: going from 9 to 12 doubles them
    // from 15 to 30.
    EXPECT_EQ(FixedWidthFieldPixels(12), 30);
    EXPECT_EQ(FixedWidthFieldPixels(9), 15);
}

TEST_F(ImportExportEditorTexts, PathsGiveUpTheirFoldersBeforeTheyAreCut) {
    Run([&] {
        Rect bounds{40, 10, 240, 410};
        // The window is created invisible and serves only as a port to measure text in.
        WindowPtr window = TbxNewWindow(nullptr, &bounds, P("Paths").data(), false, 0, nullptr, false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        // Limits are measured from the expected texts in the same port, so the test depends on no
        // particular pixel widths of the font.
        auto width = [](const std::string& s) { return TbxStringWidth(P(s).data()); };
        const std::string path = "C:\\Users\\someone\\Documents\\Imports\\orders.txt";
        uint8_t text[256];
        // A text that fits is left alone.
        std::memcpy(text, P(path).data(), path.size() + 1);
        // The limit equals the text's own width, which must still count as fitting.
        FitTextToWidth(text, int16_t(width(path)));
        EXPECT_EQ(FromP(text), path);
        // The folders give way first.
        const int16_t room = int16_t(width("C:\\..\\Imports\\orders.txt"));
        // The shortening works in place, so the full path is put back before each call; size plus
        // one covers the length byte and the characters.
        std::memcpy(text, P(path).data(), path.size() + 1);
        // Users, someone and Documents collapse into one "..", while Imports, the folder nearest
        // the document, still fits and stays.
        ShortenDocumentPath(text, room);
        EXPECT_EQ(FromP(text), "C:\\..\\Imports\\orders.txt");
        std::memcpy(text, P(path).data(), path.size() + 1);
        ShortenDocumentPath(text, int16_t(width("C:\\..\\orders.txt")));
        EXPECT_EQ(FromP(text), "C:\\..\\orders.txt");
        // Then the end is cut.
        std::memcpy(text, P(path).data(), path.size() + 1);
        // Too narrow even for "C:\..\orders.txt", so the document's name is cut; the three dots
        // have to fit within the limit as well.
        ShortenDocumentPath(text, int16_t(width("C:\\..\\or")));
        const std::string cut = FromP(text);
        EXPECT_EQ(cut.substr(cut.size() - 3), "...");
        EXPECT_LE(width(cut), width("C:\\..\\or"));
        EXPECT_EQ(cut.rfind("C:\\..", 0), 0u);
        // The port is let go before its window is disposed, so that the current port never refers
        // to a window that is gone.
        TbxSetPort(nullptr);
        TbxDisposeWindow(window);
    });
}

TEST_F(ImportExportEditorTexts, TheListFontComesFromItsStyleTableByTheLook) {
    Run([&] {
        uint8_t name[256];
        // Style starts at -1, so the 0 expected below proves that it was written.
        int16_t size = 0, style = -1;
        GetImportExportListFont(name, &size, &style);
        const bool systemLook = StyleSheetUsesSystemBlock();
        EXPECT_EQ(FromP(name), systemLook ? "Courier New" : "Courier");
        EXPECT_EQ(size, systemLook ? 9 : 10);
        EXPECT_EQ(style, 0);
        int16_t font = 0, expected = 0;
        ApplyImportExportListFont(&font, &size, &style);
        // The expected number is looked up from the name just returned, which ties the applied
        // font to the same style table entry.
        TbxGetFNum(name, &expected);
        EXPECT_EQ(font, expected);
    });
}

TEST_F(ImportExportEditorTexts, WithoutItsStyleTableTheListFontIsCourier12) {
    Run([&] {
        uint8_t name[256];
        int16_t size = 0, style = -1;
        // No resource file in the search chain: the style table is absent.
        const int16_t saved = TbxCurResFile();
        TbxUseResFile(0);
        // Confirms the table really cannot be found; otherwise the values below would say nothing
        // about the fallback.
        ASSERT_EQ(TbxGetResource(MakeFourCharCode("Stl#"), 430), Handle(0));
        GetImportExportListFont(name, &size, &style);
        EXPECT_EQ(FromP(name), "courier");
        EXPECT_EQ(size, 12);
        EXPECT_EQ(style, 0);
        int16_t font = 0, expected = 0;
        ApplyImportExportListFont(&font, &size, &style);
        TbxGetFNum(P("courier").data(), &expected);
        EXPECT_EQ(font, expected);
        // Needed besides the equality, which would also hold if both lookups had failed with 0.
        EXPECT_NE(font, 0) << "a number of the toolbox font table";
        // The current resource file is shared state, so it is put back for whatever runs next.
        TbxUseResFile(saved);
    });
}

// The engine's own copy of a resource, as bytes.
std::string EngineResource(ResType type, int16_t id) {
    // The lookup searches the current file only, so the engine's file is made current for it and
    // the previous one restored before either return. An absent resource and an empty one both
    // give an empty string.
    int16_t previous = TbxCurResFile();
    TbxUseResFile(EngineResourceFileRef());
    Handle h = TbxGet1Resource(type, id);
    TbxUseResFile(previous);
    if (!h) return std::string();
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}

// Reads four bytes in the host's order at any alignment; a word that would run past the end reads
// as 0.
uint32_t HostWord(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST_F(ImportExportEditorTexts, TheDelimiterChoicesBooleanFormatsAndPageMapsAreWhole) {
    Run([&] {
        // Each choice list: whole entries to its end, three bytes at most
        // before the entry's zero, no two entries alike, "other" last.
        for (int16_t id = 431; id <= 436; ++id) {
            SCOPED_TRACE(id);
            const std::string list = EngineResource(MakeFourCharCode("dLST"), id);
            ASSERT_FALSE(list.empty());
            std::vector<std::string> names, values;
            // Byte 0 is the number of entries. Each entry is a length byte, the name and four
            // value bytes, so a name of three letters takes 8 bytes.
            size_t at = 1;
            for (int n = 0; n < uint8_t(list[0]); ++n) {
                ASSERT_LT(at, list.size());
                const size_t length = uint8_t(list[at]);
                // Checked before the entry is read, so a wrong length stops the test instead of
                // reading beyond the list.
                ASSERT_LE(at + 1 + length + 4, list.size());
                names.push_back(list.substr(at + 1, length));
                values.push_back(list.substr(at + 1 + length, 4));
                EXPECT_EQ(values.back()[3], '\0');
                at += 1 + length + 4;
            }
            EXPECT_EQ(at, list.size());
            ASSERT_GE(names.size(), 2u);
            EXPECT_EQ(names.back(), "other");
            // Both loops stop short of the last entry: "other" stands for no fixed value, so its
            // bytes are not compared.
            for (size_t i = 0; i + 1 < values.size(); ++i)
                for (size_t j = i + 1; j + 1 < values.size(); ++j) EXPECT_NE(values[i], values[j]) << names[j];
        }
        // Each boolean format holds a true and a false word either side of
        // the format separator.
        for (int16_t n = 1; n <= 3; ++n) {
            uint8_t format[256];
            GetIndexedString(format, 450, n);
            const std::string text = FromP(format);
            const size_t at = text.find(';');
            // Exactly one separator with text on both sides: "Yes;No" would pass, ";No" and
            // "A;B;C" would not.
            EXPECT_TRUE(at != std::string::npos && at > 0 && at + 1 < text.size() &&
                        text.find(';', at + 1) == std::string::npos)
                << text;
        }
        // Each page map names a page of 'STR#' 432, an icon offset and a
        // form page after the first.
        for (int16_t id = 431; id <= 439; ++id) {
            SCOPED_TRACE(id);
            const std::string map = EngineResource(MakeFourCharCode("xMAP"), id);
            ASSERT_FALSE(map.empty());
            const int count = uint8_t(map[0]);
            EXPECT_GE(count, 1);
            // Three bytes per entry after the count, so two entries make 7 bytes; the indexing
            // below relies on this.
            ASSERT_EQ(map.size(), size_t(1 + 3 * count));
            for (int n = 0; n < count; ++n) {
                uint8_t name[256];
                GetIndexedString(name, 432, uint8_t(map[1 + 3 * n]));
                EXPECT_GT(name[0], 0) << "entry " << n;
                EXPECT_GE(uint8_t(map[3 + 3 * n]), 2) << "entry " << n;
            }
        }
    });
}

TEST_F(ImportExportEditorTexts, SettingsDocumentsAreSavedWithTheTypeTheyAreLoadedBy) {
    Run([&] {
        constexpr uint32_t kSettingsType = 0x515A5349; // 'QZSI'
        Handle open = TbxGetNamedResource(MakeFourCharCode("FGET"), P("Import Settings").data());
        Handle save = TbxGetNamedResource(MakeFourCharCode("FPUT"), P("Export Settings").data());
        ASSERT_TRUE(open && save);
        // Both resources are copied into strings, so that HostWord can check its offsets against
        // their sizes.
        const std::string get(reinterpret_cast<const char*>(TbxDeref(open)), size_t(TbxGetHandleSize(open)));
        const std::string put(reinterpret_cast<const char*>(TbxDeref(save)), size_t(TbxGetHandleSize(save)));
        // One filter each: the open dialog's type, the save dialog's primary
        // type, file type and creator.
        EXPECT_EQ(HostWord(get, 74), kSettingsType);
        EXPECT_EQ(HostWord(put, 74), kSettingsType);
        EXPECT_EQ(HostWord(put, 78), kSettingsType);
        EXPECT_EQ(HostWord(put, 82), 0x515A3036u); // 'QZ06'
        // Room for three letters and the ending zero that the string comparison needs.
        char extension[4] = {};
        EXPECT_TRUE(FindExtensionOfFileType(kSettingsType, extension, nullptr));
        // The extension table outlives a single lookup, so it is released here rather than left to
        // later tests.
        DisposeExtensionTable();
        EXPECT_STREQ(extension, "QZE");
    });
}

} // namespace
