#include "platform/win32/Clipboard.h"
#include "platform/win32/Gdi.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace win32;

struct Clipboard : ::testing::Test {
    void SetUp() override { ResetClipboard(); }
    void TearDown() override { ResetClipboard(); }
};

void* TextBlock(const char* text) {
    size_t size = std::strlen(text) + 1;
    void* block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
    std::memcpy(GlobalLock(block), text, size);
    GlobalUnlock(block);
    return block;
}

TEST_F(Clipboard, OneOpenerAtATimeAndChangesOnlyWhileOpen) {
    void* early = TextBlock("early");
    EXPECT_EQ(EmptyClipboard(), 0);
    EXPECT_EQ(SetClipboardData(CF_TEXT, early), nullptr);
    GlobalFree(early);
    EXPECT_EQ(GetClipboardSequenceNumber(), 0u);

    ASSERT_EQ(OpenClipboard(nullptr), 1);
    EXPECT_EQ(OpenClipboard(nullptr), 0);
    EXPECT_EQ(EmptyClipboard(), 1);
    void* text = TextBlock("a\r\nb");
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
    EXPECT_EQ(SetClipboardData(CF_OEMTEXT, nullptr), nullptr);
    EXPECT_EQ(GetClipboardSequenceNumber(), 2u);
    EXPECT_EQ(CloseClipboard(), 1);
    EXPECT_EQ(CloseClipboard(), 0);

    // Availability is answered closed; the data only to an opener.
    EXPECT_EQ(IsClipboardFormatAvailable(CF_TEXT), 1);
    EXPECT_EQ(IsClipboardFormatAvailable(CF_OEMTEXT), 0);
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    ASSERT_EQ(OpenClipboard(nullptr), 1);
    EXPECT_STREQ(static_cast<const char*>(GetClipboardData(CF_TEXT)), "a\r\nb");
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    CloseClipboard();
}

TEST_F(Clipboard, ReplacingAndEmptyingFreeWhatTheClipboardOwns) {
    // Leaks here show as LeakSanitizer reports: every block and object given
    // to the clipboard is freed by replacing, emptying or resetting.
    ASSERT_EQ(OpenClipboard(nullptr), 1);
    EmptyClipboard();
    SetClipboardData(CF_TEXT, TextBlock("one"));
    SetClipboardData(CF_TEXT, TextBlock("two"));
    SetClipboardData(CF_BITMAP, CreateBitmap(4, 4, 1, 32, nullptr));
    void* picture = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(METAFILEPICT));
    SetClipboardData(CF_METAFILEPICT, picture);
    EXPECT_STREQ(static_cast<const char*>(GetClipboardData(CF_TEXT)), "two");
    EXPECT_EQ(GetClipboardData(CF_METAFILEPICT), picture);
    EXPECT_EQ(EmptyClipboard(), 1);
    EXPECT_EQ(IsClipboardFormatAvailable(CF_TEXT), 0);
    EXPECT_EQ(IsClipboardFormatAvailable(CF_BITMAP), 0);
    SetClipboardData(CF_TEXT, TextBlock("kept until reset"));
    CloseClipboard();
}

TEST_F(Clipboard, RegisteredFormatsAreNumberedOncePerName) {
    UINT picture = RegisterClipboardFormatA("Mac-PICT");
    UINT rich = RegisterClipboardFormatA("Rich Text Format");
    UINT styles = RegisterClipboardFormatA("MAC styl");
    EXPECT_GE(picture, 0xC000u);
    EXPECT_NE(picture, rich);
    EXPECT_NE(rich, styles);
    EXPECT_EQ(RegisterClipboardFormatA("mac-pict"), picture);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);

    char name[6];
    EXPECT_EQ(GetClipboardFormatNameA(rich, name, sizeof name), 5);
    EXPECT_STREQ(name, "Rich ");
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);
    EXPECT_EQ(GetClipboardFormatNameA(styles + 1, name, sizeof name), 0);
}

} // namespace
