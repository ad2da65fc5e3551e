#include "engine/services/ClipboardConversion.h"

#include "platform/screen/FrontEnd.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Clipboard.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <gtest/gtest.h>
#include <string>

namespace {

struct ClipboardConversion : ::testing::Test {
    void SetUp() override {
        win32::ResetClipboard();
        ResetClipboardConversion();
    }
    void TearDown() override {
        win32::ResetClipboard();
        ResetClipboardConversion();
    }
    // The string is empty both for a refusal and for data of no length, so callers look at the
    // answer to tell them apart.
    static std::string Read(FourCharCode type, int32_t* answer) {
        Handle data = TbxNewHandle(0);
        *answer = RegisterPictClipboardFormat(kClipboardRead, 0, data, type, nullptr, 0);
        std::string text = *answer > 0 ? std::string(reinterpret_cast<const char*>(TbxDeref(data)), size_t(*answer)) : std::string();
        TbxDisposeHandle(data);
        return text;
    }
    // The string has the block's full size, so a terminating null or a length prefix shows up in
    // the comparison. A format the clipboard lacks gives an empty string.
    static std::string Block(uint32_t format) {
        win32::OpenClipboard(nullptr);
        void* block = win32::GetClipboardData(format);
        std::string bytes = block ? std::string(static_cast<const char*>(block), win32::GlobalSize(block)) : "";
        win32::CloseClipboard();
        return bytes;
    }
};

constexpr FourCharCode kText = 0x54455854;
constexpr FourCharCode kStyl = 0x7374796C;

TEST_F(ClipboardConversion, TextGainsLineFeedsOnTheWayOutAndLosesThemOnTheWayBack) {
    const char text[] = "a\rb\r\nc\x8E"; // \x8E: e acute in the Macintosh set
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kText, text, 7), 0);
    // The lone \r gains a \n while the existing \r\n is not doubled, so 7 bytes become 8 and the
    // terminating null makes 9. The explicit length keeps that null in the expected string.
    EXPECT_EQ(Block(win32::CF_TEXT), std::string("a\r\nb\r\nc\xE9\0", 9));
    int32_t answer = 0;
    EXPECT_EQ(Read(kText, &answer), "a\rb\rc\x8E");
    // The line feeds are dropped again and the null is not counted: a, \r, b, \r, c and the accent
    // make 6.
    EXPECT_EQ(answer, 6);

    // Long text converts piece by piece; every byte arrives.
    std::string longText(17000, 'x');
    // The two accents lie on either side of offset 16384, so a byte lost or left unconverted where
    // one piece of that size meets the next would show.
    longText[16383] = '\x8E';
    longText[16384] = '\x8E';
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kText, longText.data(), 17000), 0);
    EXPECT_EQ(Read(kText, &answer), longText);
}

TEST_F(ClipboardConversion, OtherTypesTravelWithTheirLengthAndALyingLengthIsRefused) {
    ASSERT_EQ(RegisterPictClipboardFormat(kClipboardPut, 0, 0, kStyl, "\1\2\3", 3), 0);
    uint32_t format = PrivateClipboardFormat(kStyl);
    char name[16];
    // The 8 counts the characters of the name without its terminating null.
    ASSERT_EQ(win32::GetClipboardFormatNameA(format, name, sizeof name), 8);
    EXPECT_STREQ(name, "MAC styl");
    // Four bytes of length, least significant first, come before the three bytes of data.
    EXPECT_EQ(Block(format), std::string("\3\0\0\0\1\2\3", 7));
    int32_t answer = 0;
    EXPECT_EQ(Read(kStyl, &answer), "\1\2\3");

    // A block whose length prefix runs past its end.
    void* lying = win32::GlobalAlloc(win32::GMEM_MOVEABLE, 6);
    // Only two bytes follow the prefix in this block of six.
    uint32_t length = 100;
    std::memcpy(lying, &length, 4);
    win32::OpenClipboard(nullptr);
    // The clipboard owns the block from here on, so the test does not free it.
    win32::SetClipboardData(format, lying);
    win32::CloseClipboard();
    Handle data = TbxNewHandle(0);
    EXPECT_EQ(RegisterPictClipboardFormat(kClipboardRead, 0, data, kStyl, nullptr, 0), noTypeErr);
    EXPECT_EQ(TbxGetHandleSize(data), 0);
    TbxDisposeHandle(data);

    EXPECT_EQ(Read(0x58595A21, &answer), ""); // a type the clipboard has none of
    EXPECT_EQ(answer, noTypeErr);
}

// The scrap, the conversion and the desktop's clipboard as the shell wires
// them: the scrap's text goes out through the system clipboard, and text
// another program puts there is what the scrap reads next.
struct TextDesktop : FrontEnd {
    // Only the text the desktop is handed matters here; the other overrides do nothing or answer
    // -1.
    int DisplayDescriptor() override { return -1; }
    void Service(bool) override {}
    int MillisecondsToNextDue() override { return -1; }
    void ClipboardTextPut(const std::string& utf8) override { last = utf8; }
    std::string last;
};

TEST_F(ClipboardConversion, TheDesktopsTextReachesTheScrapThroughTheSystemClipboard) {
    TbxResetScrap();
    TbxResetStartup();
    PortInitRecord record{};
    record.size = sizeof record;
    // The scrap reaches the conversion through this callback, so the record has to be opened
    // before the first put.
    record.clipboardCallback = reinterpret_cast<void*>(&RegisterPictClipboardFormat);
    TbxOpenPortResources(&record);
    TextDesktop desktop;
    SetFrontEnd(&desktop);

    ASSERT_EQ(TbxPutScrap(5, kText, "caf\x8E\r"), noErr);
    // The desktop gets UTF-8 with a bare line feed: the accent takes two bytes and the \r arrives
    // as \n.
    EXPECT_EQ(desktop.last, "caf\xC3\xA9\n");

    // Taken before the text changes, since a changed count is how a reader of the scrap learns of
    // new content.
    int16_t count = TbxInfoScrap();
    ASSERT_TRUE(win32::TakeDesktopClipboardText("x\n\xC3\xA9y"));
    TbxScrapClipboardChanged(); // what the frame does on WM_DRAWCLIPBOARD
    EXPECT_NE(TbxInfoScrap(), count);
    Handle data = TbxNewHandle(0);
    // The five UTF-8 bytes come back as four, the accent being one byte in the Macintosh set.
    ASSERT_EQ(TbxGetScrap(data, kText, nullptr), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(data)), 4), "x\r\x8Ey");
    TbxDisposeHandle(data);

    // The desktop is a local object, so the front end must let go of it before the test returns.
    SetFrontEnd(nullptr);
    TbxResetStartup();
    TbxResetScrap();
}

// The "All" keys of QZ.INI set the library's bitmap kinds in their mask.
TEST_F(ClipboardConversion, RenderingModeSlowsTheFrameworkProcessesUntilItEnds) {
    // This is the interval that has to come back. If the second "on" saved the current one, "off"
    // would restore 120 instead of 30.
    TbxSetProcessInterval(30);
    for (int round = 0; round < 2; ++round) { // a second "on" keeps the first interval
        EXPECT_EQ(RegisterPictClipboardFormat(kClipboardRenderOn, 0, 0, 0, nullptr, 0), 0);
        EXPECT_EQ(TbxGetProcessInterval(), 120);
        EXPECT_EQ(TbxSetOption(0, 6, 0), 0);
    }
    EXPECT_EQ(RegisterPictClipboardFormat(kClipboardRenderOff, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(TbxGetProcessInterval(), 30);
    // Option 6 reads 0 while rendering is on and 64 once it has ended.
    EXPECT_EQ(TbxSetOption(0, 6, 0), 64);
    EXPECT_EQ(RegisterPictClipboardFormat(kClipboardRenderOff, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(TbxGetProcessInterval(), 30) << "off twice changes nothing more";
}

TEST(ClipboardSettings, DibKeysSetTheLibraryFlagsInTheirMask) {
    // The process number in the name keeps test programs running at the same time out of each
    // other's settings.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("qz_clip_" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    struct Case {
        const char* key;
        int32_t flags;
    };
    // Without a key the flags are 0x1000. DIB gives both bits of the mask 0x1400, while DIB16 and
    // DIB8 give one each.
    for (Case c : {Case{nullptr, 0x1000}, Case{"DIB", 0x1400}, Case{"DIB16", 0x1000}, Case{"DIB8", 0x0400}}) {
        // A key left from the round before would otherwise still count.
        std::filesystem::remove(config / "QZ.INI");
        if (c.key) win32::WritePrivateProfileStringA("All", c.key, "1", "QZ.INI");
        win32::WritePrivateProfileStringA("All", "ClipPrintLayout", "0", "QZ.INI");
        TbxResetStartup();
        TbxSetLibraryFlags(0x0002, 0x0002); // a flag outside the mask stays
        ReadClipboardSettings();
        // For DIB8 this is 0x0400 | 0x0002 = 0x0402: the settings replace the bits in their mask
        // and leave the others.
        EXPECT_EQ(TbxLibraryFlags(), c.flags | 0x0002) << (c.key ? c.key : "none");
        EXPECT_EQ(ClipboardDibFlags(), c.flags & 0x1400);
        EXPECT_EQ(ClipPrintLayout(), 0);
    }
    TbxResetStartup();
    ResetClipboardConversion();
    unsetenv("QZ_CONFIG_DIR");
    std::filesystem::remove_all(config);
}

} // namespace
