/*
 * Checks the clipboard calls: who may change the contents and when, who frees the blocks, how
 * formats are numbered, and how text passes to and from the desktop. The clipboard's state
 * outlives a single test, so the fixture resets it before and after each one. Text handed over
 * comes from TextBlock, and a recording front end stands in for the desktop's own clipboard.
 */
#include "platform/win32/Clipboard.h"

#include "platform/screen/FrontEnd.h"
#include "platform/win32/Gdi.h"

#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {

using namespace win32;

struct Clipboard : ::testing::Test {
    void SetUp() override { ResetClipboard(); }
    void TearDown() override { ResetClipboard(); }
};

// Copies the text with its terminator into a movable global block. SetClipboardData takes the
// block over when it succeeds; after a refusal the caller still has to free it.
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
    // The refused call did not take the block, so it is freed here.
    GlobalFree(early);
    EXPECT_EQ(GetClipboardSequenceNumber(), 0u);

    ASSERT_EQ(OpenClipboard(nullptr), 1);
    EXPECT_EQ(OpenClipboard(nullptr), 0);
    EXPECT_EQ(EmptyClipboard(), 1);
    void* text = TextBlock("a\r\nb");
    EXPECT_EQ(SetClipboardData(CF_TEXT, text), text);
    EXPECT_EQ(SetClipboardData(CF_OEMTEXT, nullptr), nullptr);
    // Emptying and setting the text count one each; the null CF_OEMTEXT call adds nothing, and
    // that format stays unavailable below.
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
    // Left on the clipboard on purpose, so that the reset in TearDown has a block to free.
    SetClipboardData(CF_TEXT, TextBlock("kept until reset"));
    CloseClipboard();
}

TEST_F(Clipboard, RegisteredFormatsAreNumberedOncePerName) {
    UINT picture = RegisterClipboardFormatA("Mac-PICT");
    UINT rich = RegisterClipboardFormatA("Rich Text Format");
    UINT styles = RegisterClipboardFormatA("MAC styl");
    // Registered formats are numbered from 0xC000 up, clear of the predefined ones such as
    // CF_TEXT.
    EXPECT_GE(picture, 0xC000u);
    EXPECT_NE(picture, rich);
    EXPECT_NE(rich, styles);
    // Names match without regard to case, so this finds the first registration.
    EXPECT_EQ(RegisterClipboardFormatA("mac-pict"), picture);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);

    char name[6];
    // The six-byte buffer holds five characters and the terminator; the answer counts the
    // characters only.
    EXPECT_EQ(GetClipboardFormatNameA(rich, name, sizeof name), 5);
    EXPECT_STREQ(name, "Rich ");
    // A predefined format and a number nobody registered both have no name to give.
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);
    EXPECT_EQ(GetClipboardFormatNameA(styles + 1, name, sizeof name), 0);
}

// A desktop that remembers the text it was given.
struct RecordingDesktop : FrontEnd {
    int DisplayDescriptor() override { return -1; }
    void Service(bool) override {}
    int MillisecondsToNextDue() override { return -1; }
    void ClipboardTextPut(const std::string& utf8) override { texts.push_back(utf8); }
    std::vector<std::string> texts;
};

TEST_F(Clipboard, TextIsTheDesktopClipboardsTextBothWays) {
    RecordingDesktop desktop;
    SetFrontEnd(&desktop);
    OpenClipboard(nullptr);
    EmptyClipboard();
    // Byte E9 in code page 1252 is C3 A9 in UTF-8, and both CR LF and a lone CR reach the desktop
    // as LF.
    SetClipboardData(CF_TEXT, TextBlock("caf\xE9\r\nx\ry"));
    CloseClipboard();
    ASSERT_EQ(desktop.texts.size(), 2u); // emptied, then the text
    EXPECT_EQ(desktop.texts[0], "");
    EXPECT_EQ(desktop.texts[1], "caf\xC3\xA9\nx\ny");

    // What we put ourselves comes back as no change.
    DWORD sequence = GetClipboardSequenceNumber();
    EXPECT_FALSE(TakeDesktopClipboardText("caf\xC3\xA9\nx\ny"));
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);

    // Another program's text replaces everything, in code page 1252 with
    // CR LF line ends; a character the code page lacks becomes "?".
    OpenClipboard(nullptr);
    // Only the presence of this format matters, so any block will do; the desktop's text must
    // remove it.
    SetClipboardData(CF_DIB, TextBlock("bits"));
    CloseClipboard();
    // E2 82 AC is the euro sign, 80 in code page 1252; E2 86 92 is an arrow, which the code page
    // lacks. The CR LF already at the end must not gain a second CR.
    EXPECT_TRUE(TakeDesktopClipboardText("a\nb\xE2\x82\xAC\xE2\x86\x92\r\n"));
    EXPECT_GT(GetClipboardSequenceNumber(), sequence);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    OpenClipboard(nullptr);
    void* block = GetClipboardData(CF_TEXT);
    ASSERT_NE(block, nullptr);
    // Building the string from GlobalSize compares the whole block, so its size must be exactly
    // nine bytes, terminator included.
    EXPECT_EQ(std::string(static_cast<const char*>(block), GlobalSize(block)), std::string("a\r\nb\x80?\r\n\0", 9));
    CloseClipboard();
    // The front end is a local object, so it is unhooked before it goes out of scope.
    SetFrontEnd(nullptr);
}

} // namespace
