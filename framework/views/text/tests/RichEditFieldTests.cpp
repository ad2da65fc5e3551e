// The rich-text field over the system's rich-text control: the library's
// loading, the control window the field makes, text in and out through the
// two character sets, find and replace, font sizes in twips, faces, the
// keys the field passes on, and undo and redo of replacements.
#include "framework/views/text/RichEditField.h"

#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/RichEdit.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

using namespace win32;

namespace {

// Drives the rich-text field both through its own calls and through messages sent straight to its
// control, then compares what the two report. SetUp loads the library, opens a window and builds
// one field in it; the tests share that window, the field and the control's handle through the
// fixture's members. Small helpers replace the text and read back text, selection and character
// format. The control is a window of a class the library registers, so loading has to come before
// the field is made, and freeing comes last.
class RichEditFields : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        // Loaded afresh: another test may have forgotten the window classes.
        FreeRichEditLibrary();
        LoadRichEditLibrary();
        window = OpenWindow(320, 200);
        RectShape frame(10, 20, 200, 100);
        field = new RichEditField(window, &frame, true, false);
        control = field->GetControlWindow();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // handle without checking it again.
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override {
        // The reverse of SetUp: the fixture's teardown runs while the control's class is still
        // registered, and only then is the library released.
        ViewFixture::TearDown();
        FreeRichEditLibrary();
    }

    // Passes the length explicitly and replaces everything. The assertion returns from this helper
    // alone, so a refused insert marks the test as failed but the test body goes on.
    void Set(const std::string& text) { ASSERT_TRUE(field->InsertText(text.data(), int32_t(text.size()), true)); }
    // The field's text in the Macintosh set.
    std::string Text(bool whole = true) {
        // The text travels through a 255-character string, so this suits short texts only; the
        // test at the control's limit compares lengths instead.
        MacString255 s;
        field->GetText(&s, whole);
        char buffer[300];
        s.GetCString(buffer, sizeof buffer, kMacKind);
        return buffer;
    }
    // The control's own bytes (the ANSI set).
    std::string ControlText() {
        char buffer[300] = {};
        // The control takes the buffer's size in bytes from this structure, which goes in the
        // first message parameter while the buffer goes in the second. CP_ACP asks for the ANSI
        // code page, so the bytes come back without the field's conversion to the Macintosh set.
        GETTEXTEX how{sizeof buffer, GT_DEFAULT, CP_ACP, nullptr, nullptr};
        SendMessageA(control, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(buffer));
        return buffer;
    }
    std::pair<int32_t, int32_t> Sel() {
        int32_t s, e;
        field->GetSelection(&s, &e);
        return {s, e};
    }
    CHARFORMAT2A Format() {
        CHARFORMAT2A format{};
        // The control tells the versions of this structure apart by its size, so the size must be
        // set before the message is sent.
        format.cbSize = sizeof format;
        SendMessageA(control, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return format;
    }

    // The tests delete none of these. The control is the field's own window, fetched once in
    // SetUp, so it is valid only as long as the field keeps that window.
    WindowView* window = nullptr;
    RichEditField* field = nullptr;
    HWND control = nullptr;
};

TEST(RichEditLibrary, LoadingMakesTheClassAndLeavesOtherBareNamesRefused) {
    // This test runs outside the fixture, so it first brings the library to a known unloaded
    // state, whatever ran before it.
    FreeRichEditLibrary();
    EXPECT_FALSE(RichEditFieldLoaded());
    LoadRichEditLibrary();
    EXPECT_TRUE(RichEditFieldLoaded());
    std::vector<std::string> classes = RegisteredClassNames();
    EXPECT_NE(std::find(classes.begin(), classes.end(), "RichEdit20A"), classes.end());
    HMODULE module = LoadLibraryA("RICHED20.DLL");
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "CreateTextServices"), nullptr);
    // Balances the LoadLibraryA above; the field's own load is still in force and is released
    // separately at the end.
    EXPECT_TRUE(FreeCodeLibrary(module));
    EXPECT_EQ(LoadLibraryA("riched32.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("msftedit.dll"), nullptr);
    // Loading twice keeps one class.
    LoadRichEditLibrary();
    classes = RegisteredClassNames();
    EXPECT_EQ(std::count(classes.begin(), classes.end(), "RichEdit20A"), 1);
    FreeRichEditLibrary();
    EXPECT_FALSE(RichEditFieldLoaded());
}

TEST_F(RichEditFields, TheControlIsADisabledChildAtThePaneUntilItBecomesTheTarget) {
    EXPECT_EQ(WindowClassName(control), "RichEdit20A");
    EXPECT_EQ(GetWindowParent(control), window->GetHwnd());
    // The window's user data holds the field's address, which lets code that has only the window
    // handle get back to the field.
    EXPECT_EQ(GetWindowLongA(control, GWL_USERDATA), reinterpret_cast<LONG_PTR>(field));
    LONG_PTR style = GetWindowLongA(control, GWL_STYLE);
    DWORD expected = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS | WS_TABSTOP | ES_SAVESEL | ES_MULTILINE |
                     WS_VSCROLL | ES_AUTOVSCROLL;
    // The whole style word is compared, so an extra bit fails as surely as a missing one.
    // WS_DISABLED is part of it: the control starts out unable to take input.
    EXPECT_EQ(DWORD(style), expected);
    RECT r{};
    ASSERT_TRUE(GetFrameWindowRect(control, &r));
    EXPECT_EQ(r.left, field->x);
    EXPECT_EQ(r.top, field->y);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);

    // Drawing follows the pane to its new place.
    field->MoveTo(30, 40, false);
    // The control is a separate window, and it is checked against the pane's new position only
    // after this call has brought it there.
    field->DrawContent(nullptr);
    ASSERT_TRUE(GetFrameWindowRect(control, &r));
    EXPECT_EQ(r.left, field->x);
    EXPECT_EQ(r.top, field->y);

    EXPECT_FALSE(IsWindowEnabled(control));
    field->SetFocusMember(true);
    ASSERT_TRUE(field->RequestTarget());
    EXPECT_TRUE(IsWindowEnabled(control));
    // A second pane takes the target away, which must disable the control again; otherwise it
    // could go on taking keys that are meant for the other pane.
    auto* other = new CountingPane(window);
    other->SetFocusMember(true);
    ASSERT_TRUE(other->RequestTarget());
    EXPECT_FALSE(IsWindowEnabled(control));

    // The field's own procedure sits in front of the control's.
    EXPECT_EQ(SendMessageA(control, WM_ERASEBKGND, 0, 0), 1);
    // The procedure rewrites the flags in place: SWP_NOZORDER and SWP_NOMOVE go in, and
    // SWP_FRAMECHANGED alone comes out. The equality check shows that the two old flags are
    // dropped, not merely joined by the new one.
    WINDOWPOS position{control, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE};
    SendMessageA(control, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
    EXPECT_EQ(position.flags, SWP_FRAMECHANGED);
    EXPECT_EQ(SendMessageA(control, WM_RBUTTONDOWN, 0, 0), 0);
}

TEST_F(RichEditFields, TheWindowsDrawingShowsTheControlsTextOnWhiteWhereThePaneNowIs) {
    Set("Hello there");
    field->MoveTo(30, 40, false);
    GraphicsPort* port = window->PreparePort();
    ASSERT_NE(port, nullptr);
    // What the text showed at the old place goes under a grey backdrop.
    port->SetFillColorRGB(0xC0, 0xC0, 0xC0);
    port->PaintRect(0, 0, window->width, window->height);
    // The log is emptied after the backdrop is painted and recording covers Render alone, so a
    // line with the text in it can only come from the window's own drawing.
    ClearDrawingLog();
    SetDrawingRecording(true);
    window->Render(port);
    SetDrawingRecording(false);
    window->ReleasePort();
    Surface* pixels = TbxPortSurface(window->GetWindow());
    // Masks off the top byte so that only the colour is compared.
    auto at = [&](int32_t h, int32_t v) { return pixels->At(h, v) & 0xFFFFFF; };
    // Three pixels in from the bottom right corner, well away from the single line of text, so
    // white here means the background was erased and not just the text's band.
    EXPECT_EQ(at(field->x + field->width - 3, field->y + field->height - 3), 0xFFFFFFu) << "erased white";
    EXPECT_EQ(at(field->x - 2, field->y + 5), 0xC0C0C0u) << "nothing drawn outside the control";
    EXPECT_EQ(at(field->x + field->width + 1, field->y + 5), 0xC0C0C0u);
    // Ink in the first line's band, at the control's new place.
    int inked = 0;
    // Looks at 80 by 16 pixels, 1280 in all, and counts whatever is not pure white, so softened
    // glyph edges count as ink too. The low bound of 20 keeps the check independent of the exact
    // font.
    for (int32_t v = field->y; v < field->y + 16; ++v)
        for (int32_t h = field->x; h < field->x + 80; ++h) inked += at(h, v) != 0xFFFFFFu;
    EXPECT_GT(inked, 20);
    bool drewText = false;
    for (const std::string& line : DrawingLog()) drewText = drewText || line.find("Hello there") != std::string::npos;
    EXPECT_TRUE(drewText);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/rich-edit-field.png"));
}

TEST_F(RichEditFields, TextGoesInAsAnsiAndComesBackInTheMacintoshSet) {
    Set("caf\x8E au lait"); // é in the Macintosh set
    // The same letter is 0x8E in one set and 0xE9 in the other. It stays one byte in both, so
    // offsets and the length of 12 agree on either side.
    EXPECT_EQ(ControlText(), "caf\xE9 au lait");
    EXPECT_EQ(Text(), "caf\x8E au lait");
    EXPECT_EQ(field->GetTextLength(true), 12);

    // Without replace-all the selection is replaced; with it, everything.
    field->SetSelection(5, 7);
    EXPECT_EQ(Text(false), "au");
    EXPECT_EQ(field->GetTextLength(false), 2);
    ASSERT_TRUE(field->InsertText("en", 2, false));
    EXPECT_EQ(Text(), "caf\x8E en lait");
    // The caret ends up after the inserted text: start 5 plus two characters gives 7.
    EXPECT_EQ(Sel(), std::make_pair(7, 7));
    Set("new");
    EXPECT_EQ(Text(), "new");
    field->DeleteSelection(true);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(field->GetTextLength(true), 0);
    // Inserting text does not count as a user's change.
    EXPECT_FALSE(field->IsModified());
}

TEST_F(RichEditFields, FindGivesTheOffsetAndReplaceKeepsTheSelection) {
    Set("one two one two");
    // The words start at 0, 4, 8 and 12. An answer is an offset from the start of the text, not
    // from where the search began, so searching from 5 gives 12. A negative start searches from 0,
    // and an empty pattern is never found.
    struct Case {
        int32_t start;
        const char* pattern;
        int32_t found;
    } cases[] = {
        {0, "two", 4}, {5, "two", 12}, {13, "two", -1}, {-3, "one", 0}, {0, "three", -1}, {0, "", -1},
    };
    for (const Case& c : cases) {
        MacString255 pattern;
        pattern.SetFromMacText(c.pattern);
        // Puts the selection at a known place before each search, to show that a search with the
        // last argument false leaves it alone.
        field->SetSelection(0, 0);
        EXPECT_EQ(field->FindText(c.start, &pattern, false), c.found) << c.start << " " << c.pattern;
        EXPECT_EQ(Sel(), std::make_pair(0, 0));
    }
    MacString255 two;
    two.SetFromMacText("two");
    EXPECT_EQ(field->FindText(5, &two, true), 12);
    EXPECT_EQ(Sel(), std::make_pair(12, 15));

    // A range: replaced, and the selection after it moves with the text.
    MacString255 three;
    three.SetFromMacText("three");
    // Three characters give way to five, so the selection at 12 to 15 slides by two to 14 to 17.
    ASSERT_TRUE(field->ReplaceText(4, 3, &three));
    EXPECT_EQ(Text(), "one three one two");
    EXPECT_EQ(Sel(), std::make_pair(14, 17));
    // Length -1 takes the new string's length.
    MacString255 ONE;
    ONE.SetFromMacText("ONE");
    // The length becomes 3, so the range is 10 to 13, exactly the second "one". The selection on
    // "two" does not shift, which the next replacement relies on.
    ASSERT_TRUE(field->ReplaceText(10, -1, &ONE));
    EXPECT_EQ(Text(), "one three ONE two");
    // Start -1: the selection.
    ASSERT_TRUE(field->ReplaceText(-1, 0, &three));
    EXPECT_EQ(Text(), "one three ONE three");
}

TEST_F(RichEditFields, FontSizesCrossInTwipsAtTheScreensResolution) {
    Set("sized text");
    field->SelectAll();
    int32_t perInch = GetGraphicsGlobals().pixelsPerInchX;
    for (int16_t size : {7, 9, 10, 12, 13, 18, 24, 36, 72}) {
        field->SetFontSize(size);
        // A twip is 1/1440 inch, and the size counts as pixels at the screen's resolution. At 96
        // pixels per inch, 12 becomes 12 * 1440 / 96 = 180 twips, and reading it back must give 12
        // again.
        EXPECT_EQ(Format().yHeight, size * 1440 / perInch) << size;
        int16_t back = 0;
        EXPECT_TRUE(field->GetFontSize(&back));
        EXPECT_EQ(back, size);
    }
    EXPECT_TRUE(field->IsModified());

    // Two sizes in the selection: none is the same throughout.
    field->SetSelection(0, 3);
    field->SetFontSize(12);
    field->SelectAll();
    int16_t mixed = 0;
    EXPECT_FALSE(field->GetFontSize(&mixed));
}

TEST_F(RichEditFields, FacesFontsAndColoursOfTheSelection) {
    Set("styled text");
    field->SelectAll();
    field->SetBold(true);
    field->SetItalic(true);
    field->SetUnderline(true);
    field->SetShadow(true);
    uint8_t face = 0;
    EXPECT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, kFaceBold | kFaceItalic | kFaceUnderline | kFaceShadow);
    EXPECT_EQ(Format().bUnderlineType, CFU_UNDERLINE);
    // Turning one face off and another on must leave the rest standing, so the expected value
    // lists the survivors as well as the change.
    field->SetItalic(false);
    field->SetOutline(true);
    EXPECT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, kFaceBold | kFaceUnderline | kFaceOutline | kFaceShadow);
    field->SetUnderline(false);
    EXPECT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, kFaceBold | kFaceOutline | kFaceShadow);

    // Part bold: the face is not the same throughout.
    field->SetSelection(0, 6);
    field->SetBold(false);
    field->SelectAll();
    EXPECT_FALSE(field->GetFace(&face));
    field->SetSelection(0, 6);
    EXPECT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, kFaceOutline | kFaceShadow);

    field->SetTextColor(PackColorRef(200, 10, 30));
    int32_t color = 0;
    EXPECT_TRUE(field->GetTextColor(&color));
    EXPECT_EQ(color, PackColorRef(200, 10, 30));

    uint8_t name[256] = {};
    int16_t number = 0;
    // Takes the first font number below 100 that has a name. Names are Pascal strings: the first
    // byte is the length, so zero there means no font was found yet.
    for (int16_t n = 1; n < 100 && !name[0]; ++n) {
        TbxGetFontName(n, name);
        number = n;
    }
    ASSERT_NE(name[0], 0);
    field->SetFontNumber(number);
    MacString255 got;
    EXPECT_TRUE(field->GetFontName(&got));
    char text[300];
    got.GetCString(text, sizeof text, kMacKind);
    EXPECT_EQ(std::string(text), std::string(reinterpret_cast<char*>(name + 1), name[0]));

    // SetStyles gives the whole text the face "Modern" (which the
    // control takes as the font of that name the system has).
    field->SetSelection(0, 0);
    EXPECT_TRUE(field->SetStyles(nullptr, 0, true));
    EXPECT_EQ(Sel(), std::make_pair(0, 11));
    int16_t modern = 0;
    // Goes from name to number and back to a name, so the expected face is whatever the system
    // supplies for "Modern" rather than that literal word.
    TbxGetFNum(reinterpret_cast<const uint8_t*>("\x06Modern"), &modern);
    uint8_t modernName[256] = {};
    TbxGetFontName(modern, modernName);
    EXPECT_EQ(std::string(Format().szFaceName), std::string(reinterpret_cast<char*>(modernName + 1), modernName[0]));
    // Makes sure the font set earlier differs from the expected one; if they were the same, the
    // check above would pass without SetStyles doing anything.
    EXPECT_NE(std::string(Format().szFaceName), std::string(reinterpret_cast<char*>(name + 1), name[0]));
}

TEST_F(RichEditFields, ModifiedByTypingAndStylesButNotByTextCalls) {
    struct Case {
        const char* what;
        void (*act)(RichEditField*, HWND);
        bool modifies;
    } cases[] = {
        {"key down", [](RichEditField*, HWND c) { SendMessageA(c, WM_KEYDOWN, 'A', 0); }, true},
        {"key up", [](RichEditField*, HWND c) { SendMessageA(c, WM_KEYUP, 'A', 0); }, true},
        {"bold", [](RichEditField* f, HWND) { f->SetBold(true); }, true},
        {"plain", [](RichEditField* f, HWND) { f->SetPlain(); }, true},
        {"colour", [](RichEditField* f, HWND) { f->SetTextColor(0); }, true},
        {"size", [](RichEditField* f, HWND) { f->SetFontSize(10); }, true},
        {"insert", [](RichEditField* f, HWND) { f->InsertText("x", 1, false); }, false},
        {"select", [](RichEditField* f, HWND) { f->SetSelection(0, 1); }, false},
        {"justify", [](RichEditField* f, HWND) { f->SetJustification(2); }, false},
        {"condense", [](RichEditField* f, HWND) { f->SetCondensed(true); }, false},
    };
    for (const Case& c : cases) {
        Set("text");
        // Clears the flag after the text is set, so the flag read below reflects this row's action
        // alone.
        field->SetModified(false);
        c.act(field, control);
        EXPECT_EQ(field->IsModified(), c.modifies) << c.what;
    }
}

TEST_F(RichEditFields, ReturnAndEnterReachTheControlAndCtrlKeysAreNotHandled) {
    field->SetFocusMember(true);
    ASSERT_TRUE(field->RequestTarget());
    Set("ab");
    field->SetSelection(1, 1);
    // The rows run in order on one text and one caret: Return and Enter each add a carriage
    // return, and later rows expect both. An answer of 0 means the field dealt with the key, 1
    // that it left it to others.
    struct Case {
        uint16_t keyCode;
        char16_t character;
        bool ctrl;
        int32_t answer;
        const char* text;
    } cases[] = {
        {kKeyReturn, 0, false, 0, "a\rb"},
        {kKeyEnter, 0, false, 0, "a\r\rb"},
        {'X', u'x', false, 0, "a\r\rb"}, // the control takes typing itself
        {kKeyReturn, 0, true, 1, "a\r\rb"},
        {'V', u'v', true, 1, "a\r\rb"},
    };
    for (const Case& c : cases) {
        KeyEvent key(c.character, c.keyCode, c.ctrl, false, false);
        EXPECT_EQ(field->HandleKeyDown(&key), c.answer) << c.keyCode;
        EXPECT_EQ(Text(), c.text) << c.keyCode;
    }
    // Characters typed into the control itself.
    SendMessageA(control, WM_CHAR, 'z', 0);
    SendMessageA(control, WM_CHAR, VK_BACK, 0);
    SendMessageA(control, WM_CHAR, 'y', 0);
    EXPECT_EQ(Text(), "a\r\ryb");
}

TEST_F(RichEditFields, ReplacementsAreUndoneAndRedoneWithTheirStyles) {
    Set("alpha beta");
    field->SetSelection(0, 5);
    field->SetBold(true);
    // Forgets the steps made by setting the text and the bold face, so the only step left to undo
    // later is the replacement.
    field->ClearUndo();
    EXPECT_FALSE(field->CanUndo());

    MacString255 gamma;
    gamma.SetFromMacText("gamma");
    ASSERT_TRUE(field->ReplaceText(0, 5, &gamma));
    EXPECT_EQ(Text(), "gamma beta");
    EXPECT_TRUE(field->CanUndo());
    field->Undo();
    EXPECT_EQ(Text(), "alpha beta");
    field->SetSelection(0, 5);
    uint8_t face = 0;
    EXPECT_TRUE(field->GetFace(&face));
    EXPECT_EQ(face, kFaceBold);
    // Undone, it can still be redone.
    EXPECT_TRUE(field->CanUndo());
    // Undo and redo are asked about together by CanUndo, so it stays true after the undo. This
    // call puts the replacement back, and the two calls after it check that undoing stops at the
    // cleared point.
    field->Redo();
    EXPECT_EQ(Text(), "gamma beta");
    field->Undo();
    field->Undo(); // the replace-all of "alpha beta" was cleared: nothing more
    EXPECT_EQ(Text(), "alpha beta");
    field->ClearUndo();
    EXPECT_FALSE(field->CanUndo());
    // The last undo left a replacement that could be redone; asking the control itself shows that
    // clearing drops that side too.
    EXPECT_EQ(SendMessageA(control, EM_CANREDO, 0, 0), 0);
}

TEST_F(RichEditFields, TextPastTheControlsLimitChangesNothing) {
    std::string big(32767, 'a');
    // Fills the control exactly to its limit, so one more character is already too many.
    Set(big);
    EXPECT_EQ(field->GetTextLength(true), 32767);
    field->SetCaret(true);
    // The call still answers true although nothing is added, so a caller that must know whether
    // the text went in has to compare lengths.
    ASSERT_TRUE(field->InsertText("b", 1, false));
    EXPECT_EQ(field->GetTextLength(true), 32767);
    EXPECT_EQ(Sel(), std::make_pair(32767, 32767));
}

} // namespace
