/*
 * Puts a Windows rich edit control behind the framework's text field interface. The rich edit
 * library has to be loaded before a field is made, because it supplies the control's window class.
 * The field then subclasses the control and talks to it through Send, which answers 0 when there
 * is no window. Text is converted between the Macintosh and ANSI sets on the way in and out, while
 * searches pass Unicode. Formats apply to the control's selection, so work on the whole text
 * selects everything first.
 */
#include "framework/views/text/RichEditField.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/KeyCodes.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Libraries.h"
#include "platform/win32/ModuleResources.h"
#include "platform/win32/RichEdit.h"
#include "platform/win32/WindowPlacement.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace win32;

namespace {

struct RichEditLibrary {
    bool loaded = false;
    HMODULE module = nullptr;
};

RichEditLibrary& Library() {
    // Made on first use, so it does not depend on the order in which static objects are built.
    static RichEditLibrary library;
    return library;
}

// The control holds the ANSI set, the fields the Macintosh set; a
// character without a counterpart becomes '?'.
std::string MacToAnsi(const uint8_t* text, int32_t length) {
    // Each input byte gives exactly one output byte, so lengths counted in the Macintosh text also
    // hold for the converted text; ReplaceText relies on this when it shifts the selection.
    std::string out;
    out.reserve(size_t(length));
    Collation& collation = CurrentCollation();
    for (int32_t i = 0; i < length; ++i) {
        uint8_t ch = text[i];
        if (ch < 0x80) {
            out.push_back(char(ch));
            continue;
        }
        // The two sets are bridged through Unicode; a result of 0 stands for no counterpart.
        uint8_t ansi = collation.UnicodeCharToAnsi(collation.MacCharToUnicode(ch));
        out.push_back(char(ansi ? ansi : '?'));
    }
    return out;
}

std::vector<uint8_t> AnsiToMac(const char* text, size_t length) {
    std::vector<uint8_t> out(length);
    Collation& collation = CurrentCollation();
    for (size_t i = 0; i < length; ++i) {
        uint8_t ch = uint8_t(text[i]);
        if (ch >= 0x80) {
            ch = collation.UnicodeCharToMac(collation.AnsiCharToUnicode(ch));
            if (!ch) ch = '?';
        }
        out[i] = ch;
    }
    return out;
}

CHARFORMAT2A NewFormat() {
    CHARFORMAT2A format{};
    // The control tells the versions of the structure apart by this size. The rest is zero, so a
    // format changes nothing until the caller sets bits in dwMask.
    format.cbSize = sizeof format;
    return format;
}

} // namespace

void LoadRichEditLibrary() {
    RichEditLibrary& library = Library();
    if (library.loaded) return;
    OleInitialize(nullptr);
    library.module = LoadLibraryA("riched20.dll");
    // After a failed load this stays false, so a later call tries again.
    library.loaded = library.module != nullptr;
}

void FreeRichEditLibrary() {
    RichEditLibrary& library = Library();
    if (!library.loaded) return;
    // Fields must be destroyed before this: their windows still run the procedure that lives in
    // the library.
    FreeLibrary(library.module);
    library.module = nullptr;
    library.loaded = false;
}

bool RichEditFieldLoaded() { return Library().loaded; }

RichEditField::RichEditField(View* superview, const Shape* frame, bool verticalScroll, bool horizontalScroll)
    : EditField(superview, frame) {
    // The window starts disabled and takes no mouse or keyboard input until BecomeTarget enables
    // it. ES_SAVESEL keeps the selection while the focus is elsewhere.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_CLIPSIBLINGS | WS_TABSTOP | ES_SAVESEL | ES_MULTILINE;
    if (horizontalScroll) style |= WS_HSCROLL | ES_AUTOHSCROLL;
    if (verticalScroll) style |= WS_VSCROLL | ES_AUTOVSCROLL;
    HostBridge* bridge = GetHostBridge();
    parentWindow = GetHwnd();
    control = CreateWindowExA(0, kRichEditClassName, "", style, x, y, width, height, parentWindow,
                              static_cast<HINSTANCE>(bridge ? bridge->GetAppInstance() : nullptr));
    // Without a window the object stays usable: Send and the window calls all test control first.
    if (!control) return;
    // Must be stored before subclassing, because FieldProcedure finds the field, and through it
    // the previous procedure, by this pointer.
    SetWindowLongA(control, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SubclassWindow();
}

RichEditField::~RichEditField() {
    // DestroyWindow sends its last messages through FieldProcedure, which still needs
    // previousProcedure; in the destructor's body the members are still alive.
    if (control) DestroyWindow(control);
}

void RichEditField::SubclassWindow() {
    previousProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongA(control, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&RichEditField::FieldProcedure)));
}

LRESULT RichEditField::FieldProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* field = reinterpret_cast<RichEditField*>(GetWindowLongA(window, GWL_USERDATA));
    WNDPROC previous = field ? field->previousProcedure : nullptr;
    switch (message) {
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(window, &client);
        // The brush is made and deleted for each erase, so no GDI object is left behind. Returning
        // 1 tells Windows the background is done.
        HBRUSH white = CreateSolidBrush(0xFFFFFF);
        FillRect(reinterpret_cast<HDC>(wParam), &client, white);
        DeleteObject(white);
        return 1;
    }
    case WM_WINDOWPOSCHANGING:
        if (auto* position = reinterpret_cast<WINDOWPOS*>(lParam)) position->flags = SWP_FRAMECHANGED;
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        // Typing goes straight to the control, so these messages are how the field learns of it.
        // Keys that only move the caret mark it modified too.
        if (field) field->SetModified(true);
        break;
    case WM_RBUTTONDOWN: {
        // The handler gets an empty event, without the click's position. Returning 0 here keeps
        // the click from the control.
        EventRecord event;
        if (field) field->HandleContextMouseDown(&event);
        return 0;
    }
    default: break;
    }
    return CallWindowProcA(previous, window, message, wParam, lParam);
}

LRESULT RichEditField::Send(UINT message, WPARAM wParam, LPARAM lParam) {
    // SendMessage returns only after the control has handled the message, so callers may pass
    // addresses of local structures and buffers.
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}

// --- Pane operations ---

void RichEditField::DrawContent(GraphicsPort*) {
    if (!control) return;
    // The control paints itself; drawing the pane only brings the window to the pane's frame and
    // asks for a repaint of the text area.
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT format{};
    Send(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
    // FALSE leaves out the background erase, which would flash white before the text is drawn.
    InvalidateRect(control, &format, FALSE);
}

void RichEditField::SetVisible(bool flag) {
    EditField::SetVisible(flag);
    if (control) ShowWindow(control, flag ? SW_SHOW : SW_HIDE);
}

bool RichEditField::BecomeTarget() {
    bool answer = EditField::BecomeTarget();
    if (control) EnableWindow(control, TRUE);
    return answer;
}

bool RichEditField::ResignTarget(Pane* next) {
    bool answer = Pane::ResignTarget(next);
    if (control) EnableWindow(control, FALSE);
    return answer;
}

int32_t RichEditField::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    // Keys with Ctrl down are passed on, which leaves them free for commands.
    if (!key || key->IsCtrlDown()) return 1;
    // The control takes its keys straight from the system; only Return and
    // Enter come through the framework's key path.
    if (key->keyCode == kKeyReturn || key->keyCode == kKeyEnter) Send(WM_KEYDOWN, 13, 0);
    // Other keys count as used although nothing is sent, since the control already has them.
    return 0;
}

bool RichEditField::HandleContextMouseDown(EventRecord*) {
    PublishFontState();
    return true;
}

bool RichEditField::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    return Pane::HandleMessage(sender, code, argument);
}

// --- Text ---

void RichEditField::ReplaceSelection(const uint8_t* macText, int32_t length) {
    std::string ansi = MacToAnsi(macText, length);
    // The control reads up to the first zero byte, so text containing one is cut there. TRUE lets
    // the user undo the replacement.
    Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(ansi.c_str()));
}

bool RichEditField::InsertText(const void* text, int32_t length, bool replaceAll) {
    if (replaceAll) Send(EM_SETSEL, 0, -1);
    // A null text or a negative length becomes an empty replacement, which deletes the selection.
    ReplaceSelection(static_cast<const uint8_t*>(text), text ? std::max(length, 0) : 0);
    return true;
}

Handle RichEditField::CopyTextHandle(bool whole) {
    int32_t length = GetTextLength(whole);
    // Room for two bytes per character, as a double-byte code page may need, plus the closing
    // zero: 10 characters get 21 bytes. EM_GETSELTEXT is given no buffer size, so the buffer must
    // be large enough beforehand.
    std::vector<char> buffer(size_t(length) * 2 + 1);
    LRESULT got;
    if (whole) {
        GETTEXTEX how{DWORD(buffer.size()), GT_DEFAULT, CP_ACP, nullptr, nullptr};
        got = Send(EM_GETTEXTEX, reinterpret_cast<WPARAM>(&how), reinterpret_cast<LPARAM>(buffer.data()));
    } else {
        got = Send(EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer.data()));
    }
    // The count that came back is kept within the buffer before it is used as a length.
    std::vector<uint8_t> mac = AnsiToMac(buffer.data(), size_t(std::clamp<LRESULT>(got, 0, LRESULT(buffer.size()))));
    // The field keeps no reference to the new handle, so it belongs to the caller. Empty text
    // gives a handle of size 0.
    Handle handle = TbxNewHandle(int32_t(mac.size()));
    if (handle && !mac.empty()) std::memcpy(TbxDeref(handle), mac.data(), mac.size());
    return handle;
}

void RichEditField::DeleteSelection(bool selectAllFirst) {
    if (selectAllFirst) Send(EM_SETSEL, 0, -1);
    Send(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(""));
}

int32_t RichEditField::GetTextLength(bool whole) {
    if (whole) {
        // Asks for characters rather than bytes, the same unit as the selection offsets used
        // below.
        GETTEXTLENGTHEX how{GTL_NUMCHARS, CP_UNICODE};
        return int32_t(Send(EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
    }
    int32_t start, end;
    GetSelection(&start, &end);
    return end - start;
}

// --- Formats ---

void RichEditField::SetJustification(int32_t kind) {
    static const WORD kAlignments[] = {PFA_LEFT, PFA_CENTER, PFA_RIGHT, PFA_JUSTIFY};
    PARAFORMAT2 format{};
    format.cbSize = sizeof format;
    // Only the alignment is marked as valid, so indents and tabs of the selected paragraphs stay
    // as they are. A kind outside 0 to 3 aligns left.
    format.dwMask = PFM_ALIGNMENT;
    format.wAlignment = kind >= 0 && kind <= 3 ? kAlignments[kind] : PFA_LEFT;
    Send(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&format));
}

void RichEditField::SetCharacterFormat(uint32_t mask, uint32_t effects, bool modifies) {
    CHARFORMAT2A format = NewFormat();
    // The mask names the effects to change and effects gives their new state. SetBold(false) sends
    // CFM_BOLD with no effect bit, which turns bold off and leaves italic alone. With an empty
    // selection the format applies to what is typed next.
    format.dwMask = mask;
    format.dwEffects = effects;
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    if (modifies) SetModified(true);
}

void RichEditField::SetFontNumber(int16_t font) {
    uint8_t name[256] = {};
    TbxGetFontName(font, name);
    CHARFORMAT2A format = NewFormat();
    format.dwMask = CFM_FACE;
    // The name is a Pascal string: its length is in byte 0 and its text starts at byte 1. At most
    // 31 characters are copied, so the zeroed structure still ends the name with a zero.
    std::memcpy(format.szFaceName, name + 1, std::min<size_t>(name[0], LF_FACESIZE - 1));
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SetModified(true);
}

void RichEditField::SetFontSize(int16_t size) {
    CHARFORMAT2A format = NewFormat();
    format.dwMask = CFM_SIZE;
    // The control measures height in twips, 1440 to the inch, while the field's size is in pixels.
    // Size 12 at 96 pixels per inch gives 12 * 1440 / 96 = 180. The lower bound of 1 prevents a
    // division by zero.
    format.yHeight = LONG(size) * 1440 / std::max(1, GetGraphicsGlobals().pixelsPerInchX);
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SetModified(true);
}

void RichEditField::SetBold(bool on) { SetCharacterFormat(CFM_BOLD, on ? CFE_BOLD : 0, true); }
void RichEditField::SetItalic(bool on) { SetCharacterFormat(CFM_ITALIC, on ? CFE_ITALIC : 0, true); }
void RichEditField::SetOutline(bool on) { SetCharacterFormat(CFM_OUTLINE, on ? CFE_OUTLINE : 0, true); }
void RichEditField::SetShadow(bool on) { SetCharacterFormat(CFM_SHADOW, on ? CFE_SHADOW : 0, true); }

void RichEditField::SetUnderline(bool on) {
    CHARFORMAT2A format = NewFormat();
    // Underlining is set by its type rather than by an effect bit, so it cannot go through
    // SetCharacterFormat.
    format.dwMask = CFM_UNDERLINETYPE;
    format.bUnderlineType = on ? CFU_UNDERLINE : CFU_UNDERLINENONE;
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SetModified(true);
}

void RichEditField::SetPlain() { SetCharacterFormat(0, 0, true); }

void RichEditField::SetTextColor(int32_t color) {
    CHARFORMAT2A format = NewFormat();
    format.dwMask = CFM_COLOR;
    // A colour reference uses the low three bytes. The effects are zero, so CFE_AUTOCOLOR is off
    // and the control uses this colour instead of the system's.
    format.crTextColor = DWORD(color) & 0xFFFFFF;
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SetModified(true);
}

void RichEditField::GetCharacterFormat(void* format) {
    // The caller must pass a CHARFORMAT2A with its size filled in. The control sets in dwMask only
    // the attributes that are the same throughout the selection, which is how the getters below
    // tell a uniform selection from a mixed one.
    Send(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(format));
}

bool RichEditField::GetFontName(StringObject* name) {
    CHARFORMAT2A format = NewFormat();
    GetCharacterFormat(&format);
    // One byte longer than the longest face name and zeroed, so the name ends with a zero even
    // when it fills its field.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, format.szFaceName, LF_FACESIZE);
    if (name) name->SetFromAnsiText(face);
    return (format.dwMask & CFM_FACE) != 0;
}

bool RichEditField::GetFace(uint8_t* face) {
    CHARFORMAT2A format = NewFormat();
    GetCharacterFormat(&format);
    struct Bit {
        DWORD effect;
        uint8_t face;
    };
    static const Bit kBits[] = {{CFE_BOLD, kFaceBold},
                                {CFE_ITALIC, kFaceItalic},
                                {CFE_UNDERLINE, kFaceUnderline},
                                {CFE_OUTLINE, kFaceOutline},
                                {CFE_SHADOW, kFaceShadow}};
    uint8_t bits = 0;
    bool same = true;
    for (const Bit& bit : kBits) {
        // The mask and effect constants of these styles have the same values, so one bit serves
        // both tests. For a selection that is italic throughout but only partly bold, the bold bit
        // is missing from the mask: the answer is false and the face holds italic alone.
        if (!(format.dwMask & bit.effect)) same = false;
        else if (format.dwEffects & bit.effect) bits |= bit.face;
    }
    if (face) *face = bits;
    return same;
}

// At 110 pixels per inch size 12 is stored as 157 twips; 157 * 110 is 17270, which would read back
// as 11 if cut off, but adding 720 first gives 12.
bool RichEditField::GetFontSize(int16_t* size) {
    CHARFORMAT2A format = NewFormat();
    GetCharacterFormat(&format);
    // Rounded, so that a size set at any resolution reads back the same.
    if (size) *size = int16_t((int64_t(format.yHeight) * GetGraphicsGlobals().pixelsPerInchX + 720) / 1440);
    return (format.dwMask & CFM_SIZE) != 0;
}

bool RichEditField::GetTextColor(int32_t* color) {
    CHARFORMAT2A format = NewFormat();
    GetCharacterFormat(&format);
    if (color) *color = int32_t(format.crTextColor & 0xFFFFFF);
    return (format.dwMask & CFM_COLOR) != 0;
}

// --- Selection ---

void RichEditField::SetSelection(int32_t start, int32_t end) { Send(EM_SETSEL, WPARAM(start), LPARAM(end)); }

void RichEditField::GetSelection(int32_t* start, int32_t* end) {
    // Starts at zero so that both offsets are 0 when there is no control to fill it in.
    CHARRANGE range{0, 0};
    Send(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    if (start) *start = range.cpMin;
    if (end) *end = range.cpMax;
}

void RichEditField::ShowSelection() { Send(EM_HIDESELECTION, FALSE, 0); }

int32_t RichEditField::FindText(int32_t start, StringObject* pattern, bool select) {
    if (!pattern) return -1;
    std::vector<char16_t> text(size_t(pattern->GetLength()) + 1, 0);
    int32_t n = pattern->CopyUnicodeCharacters(text.data(), 0, int32_t(text.size()) - 1);
    text[size_t(std::max(n, 0))] = 0;
    FINDTEXTEXW find{};
    // An end of -1 searches to the end of the text; a negative start counts as 0.
    find.chrg = CHARRANGE{std::max(start, 0), -1};
    find.lpstrText = text.data();
    LRESULT at = Send(EM_FINDTEXTEXW, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    // The control fills chrgText with the range it found, which gives the end of the match as well
    // as its start.
    if (at >= 0 && select) SetSelection(find.chrgText.cpMin, find.chrgText.cpMax);
    return at < 0 ? -1 : int32_t(at);
}

bool RichEditField::ReplaceText(int32_t start, int32_t length, StringObject* string) {
    std::vector<uint8_t> mac(string ? size_t(string->GetLength()) * 2 + 1 : 1);
    int32_t n = string ? string->CopyMacCharacters(mac.data(), int32_t(mac.size())) : 0;
    // A start of -1 means the current selection is replaced, and length is ignored.
    if (start == -1) {
        ReplaceSelection(mac.data(), n);
        return true;
    }
    int32_t oldStart, oldEnd;
    GetSelection(&oldStart, &oldEnd);
    // A length of -1 overwrites as many characters as are inserted. A null string inserts nothing,
    // so the range is only deleted.
    int32_t replaced = length == -1 ? n : length;
    Send(EM_SETSEL, WPARAM(start), LPARAM(start + replaced));
    int32_t s, e;
    // Reads the range back because the control cuts one that runs past the end of the text; the
    // shift must count what was really replaced.
    GetSelection(&s, &e);
    ReplaceSelection(mac.data(), n);
    // The selection held before comes back, shifted when it lay after the
    // replaced range.
    int32_t shift = n - (e - s);
    // Replacing 2 to 5 with 7 characters gives a shift of 4, so a selection of 10 to 12 returns as
    // 14 to 16. An offset inside the replaced range, such as 3, falls back to its start, 2.
    auto moved = [&](int32_t offset) { return offset >= e ? offset + shift : offset <= s ? offset : s; };
    SetSelection(moved(oldStart), moved(oldEnd));
    return true;
}

// --- Undo ---

void RichEditField::ClearUndo() { Send(EM_EMPTYUNDOBUFFER, 0, 0); }
void RichEditField::Redo() { Send(EM_REDO, 0, 0); }
void RichEditField::Undo() { Send(EM_UNDO, 0, 0); }
// The edit menu's one undo item stands for both directions.
bool RichEditField::CanUndo() { return Send(EM_CANUNDO, 0, 0) != 0 || Send(EM_CANREDO, 0, 0) != 0; }

// --- Styles ---

bool RichEditField::SetStyles(const void*, int32_t, bool) {
    // SCF_SELECTION reaches only selected text, so everything is selected first, and it stays
    // selected afterwards.
    Send(EM_SETSEL, 0, -1);
    CHARFORMAT2A format = NewFormat();
    format.dwMask = CFM_FACE;
    std::strcpy(format.szFaceName, "Modern");
    Send(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return true;
}

Handle RichEditField::GetStyleHandle() {
    Send(EM_SETSEL, 0, -1);
    return 0;
}
