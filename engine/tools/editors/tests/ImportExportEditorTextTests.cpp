// The editors' texts and measures: delimiter entries shown and read back in
// the three display forms, the fixed-width split of a column and its pane's
// widths, texts and document paths fitted into their objects, and the list
// font the chart component borrows.
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using ImportExportEditorTexts = ImportExportTest;

std::vector<uint8_t> Entry(const uint8_t* e) { return std::vector<uint8_t>(e, e + 4); }

TEST_F(ImportExportEditorTexts, DelimitersReadBackInTheThreeFormsAndKeepTheirFourthByteZero) {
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
            uint8_t entry[4] = {7, 7, 7, 7};
            ParseDelimiterText(P(c.typed).data(), c.form, entry);
            EXPECT_EQ(Entry(entry), c.entry) << c.typed;
            uint8_t text[256];
            DelimiterText(entry, c.form, text);
            EXPECT_EQ(FromP(text), c.shown) << c.typed;
        }
    });
}

TEST_F(ImportExportEditorTexts, AFixedWidthColumnSplitsAndItsPaneIsSizedByItsCharacters) {
    const struct {
        int32_t width, kept, created;
        bool split;
    } splits[] = {{25, 10, 15, true}, {7, 4, 3, true}, {3, 2, 1, true}, {2, 0, 0, false}};
    for (const auto& c : splits) {
        int32_t kept = 0, created = 0;
        EXPECT_EQ(SplitFixedWidthColumn(c.width, &kept, &created), c.split) << c.width;
        if (!c.split) continue;
        EXPECT_EQ(kept, c.kept) << c.width;
        EXPECT_EQ(created, c.created) << c.width;
    }
    EXPECT_EQ(FixedWidthPanePixels(7, 12), 92);
    EXPECT_EQ(FixedWidthFieldPixels(12), 30);
    EXPECT_EQ(FixedWidthFieldPixels(9), 15);
}

TEST_F(ImportExportEditorTexts, PathsGiveUpTheirFoldersBeforeTheyAreCut) {
    Run([&] {
        Rect bounds{40, 10, 240, 410};
        WindowPtr window = TbxNewWindow(nullptr, &bounds, P("Paths").data(), false, 0, nullptr, false, 0);
        ASSERT_NE(window, nullptr);
        TbxSetPort(window);
        auto width = [](const std::string& s) { return TbxStringWidth(P(s).data()); };
        const std::string path = "C:\\Users\\someone\\Documents\\Imports\\orders.txt";
        uint8_t text[256];
        // A text that fits is left alone.
        std::memcpy(text, P(path).data(), path.size() + 1);
        FitTextToWidth(text, int16_t(width(path)));
        EXPECT_EQ(FromP(text), path);
        // The folders give way first.
        const int16_t room = int16_t(width("C:\\..\\Imports\\orders.txt"));
        std::memcpy(text, P(path).data(), path.size() + 1);
        ShortenDocumentPath(text, room);
        EXPECT_EQ(FromP(text), "C:\\..\\Imports\\orders.txt");
        std::memcpy(text, P(path).data(), path.size() + 1);
        ShortenDocumentPath(text, int16_t(width("C:\\..\\orders.txt")));
        EXPECT_EQ(FromP(text), "C:\\..\\orders.txt");
        // Then the end is cut.
        std::memcpy(text, P(path).data(), path.size() + 1);
        ShortenDocumentPath(text, int16_t(width("C:\\..\\or")));
        const std::string cut = FromP(text);
        EXPECT_EQ(cut.substr(cut.size() - 3), "...");
        EXPECT_LE(width(cut), width("C:\\..\\or"));
        EXPECT_EQ(cut.rfind("C:\\..", 0), 0u);
        TbxSetPort(nullptr);
        TbxDisposeWindow(window);
    });
}

TEST_F(ImportExportEditorTexts, WithoutItsStyleTableTheListFontIsCourier12) {
    Run([&] {
        uint8_t name[256];
        int16_t size = 0, style = -1;
        GetImportExportListFont(name, &size, &style);
        EXPECT_EQ(FromP(name), "courier");
        EXPECT_EQ(size, 12);
        EXPECT_EQ(style, 0);
        int16_t font = 0, expected = 0;
        ApplyImportExportListFont(&font, &size, &style);
        TbxGetFNum(P("courier").data(), &expected);
        EXPECT_EQ(font, expected);
        EXPECT_NE(font, 0) << "a number of the toolbox font table";
    });
}

} // namespace
