/*
 * Runs a rich text edit control on top of the toolbox's styled TextEdit record. The window
 * procedure turns edit messages into toolbox calls on the record kept for that window, in a map
 * that WM_CREATE fills and WM_DESTROY empties. Edits go through one replace routine, which also
 * notes what is needed to undo them, and the undo and redo messages replay those notes through the
 * same routine. Many helpers work through the record's selection, so the order in which they set
 * it matters. The class must be registered before a window of it can be created.
 */
#include "platform/win32/RichEdit.h"

#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Printing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

namespace {

// One replacement, kept so that it can be undone and redone: the text that
// went (with its style runs) and the text that came, at `start`.
struct Replacement {
    int32_t start = 0;
    std::string removed;
    // The bytes of a toolbox style scrap, empty when no text was removed. Only the removed text's
    // styles are recorded, so only undo puts styles back.
    std::vector<uint8_t> removedStyles;
    std::string inserted;
};

struct Control {
    // Stays 0 when no port was there at creation; ControlOf then treats the window as having no
    // control.
    TEHandle te = 0;
    // The newest change is at the back of each list. The offsets hold only if changes are replayed
    // strictly in that order.
    std::vector<Replacement> undo, redo;
    bool selectionHidden = false;
    WORD alignment = PFA_LEFT;
};

// The map is built at the first call, so it does not depend on the order in which static objects
// are constructed.
std::map<HWND, std::unique_ptr<Control>>& Controls() {
    static std::map<HWND, std::unique_ptr<Control>> controls;
    return controls;
}

// Null both for a window with no entry and for one whose record could not be made; Procedure hands
// messages for either to DefWindowProcA.
Control* ControlOf(HWND window) {
    auto at = Controls().find(window);
    return at == Controls().end() || !at->second->te ? nullptr : at->second.get();
}

// Measuring happens in the record's port, made current for the call.
class RecordPort {
public:
    explicit RecordPort(TEHandle te) {
        TbxGetPort(&saved_);
        GrafPtr port = TbxDerefAs<TERec>(te)->inPort;
        if (port && port != saved_) TbxSetPort(port);
    }
    ~RecordPort() {
        // The current port is asked for again, so a switch made by some call within the scope is
        // put back too.
        GrafPtr now;
        TbxGetPort(&now);
        if (now != saved_) TbxSetPort(saved_);
    }
    RecordPort(const RecordPort&) = delete;
    RecordPort& operator=(const RecordPort&) = delete;

private:
    GrafPtr saved_ = nullptr;
};

// The record is reached through its handle at each use: a pointer kept across toolbox calls could
// go stale, because the block behind a handle may move.
TERec* Rec(Control* c) { return TbxDerefAs<TERec>(c->te); }
int32_t Length(Control* c) { return Rec(c)->teLength; }

std::string TextRange(Control* c, int32_t start, int32_t end) {
    // The start is clamped first and the end is then held at or above it, so a reversed range
    // comes out empty. In a text of 10 bytes, 4..20 gives the 6 bytes from 4.
    start = std::clamp(start, 0, Length(c));
    end = std::clamp(end, start, Length(c));
    const char* bytes = reinterpret_cast<const char*>(TbxDeref(Rec(c)->hText));
    return std::string(bytes + start, bytes + end);
}

std::vector<uint8_t> StylesOf(Control* c, int32_t start, int32_t end) {
    // The scrap is taken from the selection, so this call leaves start..end selected; a caller
    // that needs another selection must set it afterwards.
    TbxTESetSelect(start, end, c->te);
    Handle scrap = TbxGetStylScrap(c->te);
    std::vector<uint8_t> bytes;
    if (scrap) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(scrap));
        // The bytes are copied out so that the undo lists own plain memory and the handle can be
        // disposed of here.
        bytes.assign(p, p + TbxGetHandleSize(scrap));
        TbxDisposeHandle(scrap);
    }
    return bytes;
}

void ApplyStyles(Control* c, int32_t start, int32_t end, const std::vector<uint8_t>& styles) {
    if (styles.empty() || start == end) return;
    Handle scrap = TbxNewHandle(int32_t(styles.size()));
    if (!scrap) return;
    std::memcpy(TbxDeref(scrap), styles.data(), styles.size());
    TbxTEApplyStyleScrap(start, end, scrap, false, c->te);
    TbxDisposeHandle(scrap);
}

// Puts `text` in place of start..end, the caret after it; false (nothing
// changed) when the text would pass the record's limit.
bool Replace(Control* c, int32_t start, int32_t end, const std::string& text, bool undoable) {
    start = std::clamp(start, 0, Length(c));
    end = std::clamp(end, start, Length(c));
    // Counted in 64 bits so that a very long text cannot overflow the sum. With 100 bytes held,
    // putting 5 in place of 10..30 gives 100 - 20 + 5 = 85 to compare with the limit.
    if (int64_t(Length(c)) - (end - start) + int64_t(text.size()) > kTEMaxLength) return false;
    Replacement change;
    change.start = start;
    // The old text and its styles must be read before the delete below, after which they are gone.
    change.removed = TextRange(c, start, end);
    if (undoable && start != end) change.removedStyles = StylesOf(c, start, end);
    change.inserted = text;
    // Set again because StylesOf may have moved the selection, and because the delete and the
    // insert act on whatever is selected.
    TbxTESetSelect(start, end, c->te);
    if (start != end) TbxTEDelete(c->te);
    if (!text.empty()) TbxTEInsert(text.data(), int32_t(text.size()), c->te);
    TbxTESetSelect(start + int32_t(text.size()), start + int32_t(text.size()), c->te);
    // Replacing nothing with nothing is not worth an undo step. A recorded change empties the redo
    // list, whose offsets belong to a text that no longer exists.
    if (undoable && (start != end || !text.empty())) {
        c->undo.push_back(std::move(change));
        c->redo.clear();
    }
    return true;
}

// Takes the newest change of `from` back (undo) or forward again (redo)
// and keeps it on `to`.
bool Step(Control* c, std::vector<Replacement>& from, std::vector<Replacement>& to, bool back) {
    if (from.empty()) return false;
    Replacement change = std::move(from.back());
    from.pop_back();
    // `now` is what stands in the control and `then` what takes its place. If "cat" at 5 became
    // "horse", undo puts "cat" over 5..10 and redo puts "horse" over 5..8.
    const std::string& now = back ? change.inserted : change.removed;
    const std::string& then = back ? change.removed : change.inserted;
    int32_t start = change.start;
    // Passed as not undoable, or the replay would record itself as a new change and empty the redo
    // list.
    Replace(c, start, start + int32_t(now.size()), then, false);
    if (back) ApplyStyles(c, start, start + int32_t(then.size()), change.removedStyles);
    TbxTESetSelect(start + int32_t(then.size()), start + int32_t(then.size()), c->te);
    // `now` and `then` refer into `change`, so it may be moved away only after their last use.
    to.push_back(std::move(change));
    return true;
}

void Selection(Control* c, int32_t* start, int32_t* end) {
    *start = Rec(c)->selStart;
    *end = Rec(c)->selEnd;
}

LRESULT SetSelection(Control* c, LONG start, LONG end) {
    if (start < 0) {
        // A start of -1 takes the selection away: the caret stays at its end.
        int32_t s, e;
        Selection(c, &s, &e);
        TbxTESetSelect(e, e, c->te);
        return 0;
    }
    // A negative end means the end of the text, so 0 and -1 select everything. The ends may come
    // in either order: 8 and 3 select 3..8.
    if (end < 0) end = Length(c);
    TbxTESetSelect(std::min(start, end), std::max(start, end), c->te);
    return 0;
}

// Heights cross in twips; the record's sizes are pixels of the screen (what
// the toolbox draws a size as), so a height comes back as it was set.
int32_t ScreenPixelsPerInch() {
    // The screen is asked once and the answer kept for the run; 96 stands in when the device gives
    // no usable number.
    static int32_t perInch = [] {
        HDC screen = CreateCompatibleDC(nullptr);
        int32_t n = GetDeviceCaps(screen, LOGPIXELSX);
        DeleteDC(screen);
        return n > 0 ? n : 96;
    }();
    return perInch;
}

int16_t PixelsOfTwips(LONG twips) {
    int64_t perInch = ScreenPixelsPerInch();
    // An inch is 1440 twips, and adding 720 rounds to the nearest pixel. At 96 pixels an inch, 250
    // twips give (24000 + 720) / 1440 = 17. The clamp keeps the size at 1 or more and within 16
    // bits.
    return int16_t(std::clamp<int64_t>((int64_t(twips) * perInch + 720) / 1440, 1, 32767));
}

LONG TwipsOfPixels(int16_t pixels) { return LONG(int64_t(pixels) * 1440 / ScreenPixelsPerInch()); }

// Character formats: face bits are the toolbox's (bold 1, italic 2,
// underline 4, outline 8, shadow 16).
struct EffectBit {
    // The same bit names the effect in both dwMask and dwEffects, so one field serves for testing
    // either.
    DWORD mask;
    uint8_t face;
};
constexpr EffectBit kEffects[] = {
    {CFM_BOLD, 1}, {CFM_ITALIC, 2}, {CFM_UNDERLINE, 4}, {CFM_OUTLINE, 8}, {CFM_SHADOW, 16},
};

void SetFace(Control* c, uint8_t bits, bool on) {
    if (!bits) return;
    int16_t mode = kTEDoFace;
    TextStyle now{};
    TbxTEContinuousStyle(&mode, &now, c->te);
    // The toolbox adds face bits; taking some away goes through toggling
    // them where the whole selection has them.
    TextStyle style{};
    style.tsFace = bits;
    if (on) {
        TbxTESetStyle(kTEDoFace, &style, false, c->te);
        return;
    }
    // Adding first makes the selection uniform, which the toggle relies on. With only the first of
    // two letters bold, both become bold here and both lose it in the next call.
    TbxTESetStyle(kTEDoFace, &style, false, c->te); // now every run has them
    TbxTESetStyle(int16_t(kTEDoFace | kTEDoToggle), &style, false, c->te);
}

LRESULT SetCharFormat(Control* c, const CHARFORMAT2A* format) {
    // The shorter, older form of the structure is accepted too, since it holds the fields before
    // wWeight. Fields beyond them may be touched only when cbSize covers the whole structure.
    if (!format || format->cbSize < offsetof(CHARFORMAT2A, wWeight)) return 0;
    DWORD mask = format->dwMask;
    TextStyle style{};
    int16_t mode = 0;
    if (mask & CFM_FACE) {
        // One byte longer than the field, so that a name filling it completely still ends in a
        // zero.
        char name[LF_FACESIZE + 1] = {};
        std::memcpy(name, format->szFaceName, LF_FACESIZE);
        uint8_t pascal[LF_FACESIZE + 2];
        size_t n = std::strlen(name);
        // The toolbox takes Pascal strings, with the length in the first byte: "Geneva" becomes 6
        // and then its six letters.
        pascal[0] = uint8_t(n);
        std::memcpy(pascal + 1, name, n);
        int16_t number = 0;
        TbxGetFNum(pascal, &number);
        style.tsFont = number;
        mode |= kTEDoFont;
    }
    if (mask & CFM_SIZE) {
        style.tsSize = PixelsOfTwips(format->yHeight);
        mode |= kTEDoSize;
    }
    if (mask & CFM_COLOR) {
        DWORD rgb = format->crTextColor;
        // Red is in the lowest byte. Multiplying by 0x101 repeats a byte in both halves of the
        // 16-bit part, so 0x80 becomes 0x8080 and 0xFF the full 0xFFFF.
        style.tsColor = RGBColor{uint16_t((rgb & 0xFF) * 0x101), uint16_t((rgb >> 8 & 0xFF) * 0x101),
                                 uint16_t((rgb >> 16 & 0xFF) * 0x101)};
        mode |= kTEDoColor;
    }
    if (mode) TbxTESetStyle(mode, &style, false, c->te);
    uint8_t set = 0, cleared = 0;
    for (const EffectBit& effect : kEffects) {
        // An effect the mask does not name goes into neither set and keeps its state in the text.
        if (!(mask & effect.mask)) continue;
        (format->dwEffects & effect.mask ? set : cleared) |= effect.face;
    }
    if (mask & CFM_UNDERLINETYPE && format->cbSize >= sizeof(CHARFORMAT2A))
        (format->bUnderlineType != CFU_UNDERLINENONE ? set : cleared) |= 4;
    // Clearing runs last, so a bit that landed in both sets ends up off.
    SetFace(c, set, true);
    SetFace(c, cleared, false);
    return 1;
}

LRESULT GetCharFormat(Control* c, CHARFORMAT2A* format) {
    if (!format || format->cbSize < offsetof(CHARFORMAT2A, wWeight)) return 0;
    int16_t mode = kTEDoAll;
    TextStyle style{};
    // The mode goes in asking for every attribute and comes back with those that are the same
    // throughout the selection. The others stay out of the returned mask, and their fields are
    // left as the caller had them.
    TbxTEContinuousStyle(&mode, &style, c->te);
    DWORD mask = 0, effects = 0;
    if (mode & kTEDoFont) {
        mask |= CFM_FACE;
        uint8_t name[256] = {};
        TbxGetFontName(style.tsFont, name);
        // One byte fewer than the field, so the cleared buffer keeps its ending zero.
        size_t n = std::min<size_t>(name[0], LF_FACESIZE - 1);
        std::memset(format->szFaceName, 0, LF_FACESIZE);
        std::memcpy(format->szFaceName, name + 1, n);
    }
    if (mode & kTEDoSize) {
        mask |= CFM_SIZE;
        format->yHeight = TwipsOfPixels(style.tsSize);
    }
    if (mode & kTEDoColor) {
        mask |= CFM_COLOR;
        format->crTextColor = DWORD(style.tsColor.red >> 8) | DWORD(style.tsColor.green >> 8) << 8 |
                              DWORD(style.tsColor.blue >> 8) << 16;
    }
    if (mode & kTEDoFace) {
        for (const EffectBit& effect : kEffects) {
            mask |= effect.mask;
            if (style.tsFace & effect.face) effects |= effect.mask;
        }
        if (format->cbSize >= sizeof(CHARFORMAT2A)) {
            mask |= CFM_UNDERLINETYPE;
            format->bUnderlineType = style.tsFace & 4 ? CFU_UNDERLINE : CFU_UNDERLINENONE;
        }
    }
    format->dwMask = mask;
    format->dwEffects = effects;
    return LRESULT(mask);
}

LRESULT CopyText(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    // Room is kept for the zero: "abcdef" into 4 bytes gives "abc" and answers 3. The answer never
    // counts the zero.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return LRESULT(n);
}

LRESULT FindText(Control* c, FINDTEXTEXW* find) {
    if (!find || !find->lpstrText) return -1;
    // The pattern in the control's set: a character it cannot hold matches
    // nothing.
    std::string pattern;
    for (const WCHAR* p = find->lpstrText; *p; ++p) {
        WCHAR ch = *p;
        if (ch > 0xFF) return -1;
        pattern.push_back(char(ch));
    }
    int32_t from = std::clamp<int32_t>(find->chrg.cpMin, 0, Length(c));
    // A negative end searches to the end of the text; an end before the start leaves an empty
    // range, which matches nothing.
    int32_t to = find->chrg.cpMax < 0 ? Length(c) : std::clamp<int32_t>(find->chrg.cpMax, from, Length(c));
    std::string range = TextRange(c, from, to);
    // Bytes are compared exactly, so case counts, and a match must lie wholly inside the range. An
    // empty pattern finds nothing.
    size_t at = pattern.empty() ? std::string::npos : range.find(pattern);
    if (at == std::string::npos) return -1;
    // The position found is relative to the range: from 10, a match at 3 of 4 letters is 13..17 in
    // the text.
    find->chrgText = CHARRANGE{LONG(from + at), LONG(from + at + pattern.size())};
    return LRESULT(from + at);
}

void Type(Control* c, const std::string& text) {
    int32_t s, e;
    Selection(c, &s, &e);
    Replace(c, s, e, text, true);
}

void Delete(Control* c, bool backwards) {
    int32_t s, e;
    Selection(c, &s, &e);
    if (s == e) {
        // At the edge of the text there is nothing to take, and returning here leaves the undo and
        // redo lists alone.
        if (backwards ? s == 0 : e == Length(c)) return;
        // With only a caret, the range grows by one byte on the side being deleted, and that byte
        // is removed as if it had been selected.
        backwards ? --s : ++e;
    }
    Replace(c, s, e, std::string(), true);
}

void Create(HWND window) {
    auto control = std::make_unique<Control>();
    RECT r{};
    GetFrameWindowRect(window, &r);
    // The toolbox's Rect runs top, left, bottom, right, unlike RECT, which starts with left.
    Rect frame{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // The record lives in the parent toolbox window's port, when there is one.
    GrafPtr port = static_cast<GrafPtr>(ToolboxWindowOf(GetWindowParent(window)));
    if (port) TbxSetPort(port);
    // Without a parent port the record is made in whatever port is current; with neither, it is
    // not made and te stays 0.
    if (port || saved) control->te = TbxTEStyleNew(&frame, &frame);
    if (port && saved) TbxSetPort(saved);
    Controls()[window] = std::move(control);
}

void Destroy(HWND window) {
    // Looked up in the map itself, because ControlOf would hide an entry without a record and
    // leave it there. The record is disposed of by hand, as Control does not do so when it goes.
    auto at = Controls().find(window);
    if (at == Controls().end()) return;
    if (at->second->te) TbxTEDispose(at->second->te);
    Controls().erase(at);
}

// The background through the window's own procedure (a subclass may fill
// it), with the parent's context moved to the control's corner and clipped
// to it; then the text, laid out where the control stands now.
void Paint(HWND window, Control* c) {
    GrafPtr port = static_cast<GrafPtr>(ToolboxWindowOf(GetWindowParent(window)));
    if (!port) return;
    RECT r{};
    GetFrameWindowRect(window, &r);
    if (HDC dc = TbxGetPortHDC(port)) {
        int saved = SaveDC(dc);
        POINT origin{};
        // This call serves to read the present origin, which the next one shifts: an origin of
        // 10,20 and a control at 30,40 give 40,60. The clip comes after, because its rectangle is
        // measured from the new origin. RestoreDC takes both back.
        SetViewportOrgEx(dc, 0, 0, &origin);
        SetViewportOrgEx(dc, origin.x + r.left, origin.y + r.top, nullptr);
        IntersectClipRect(dc, 0, 0, r.right - r.left, r.bottom - r.top);
        DispatchFrameMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        RestoreDC(dc, saved);
    }
    Rect frame{int16_t(r.top), int16_t(r.left), int16_t(r.bottom), int16_t(r.right)};
    TERec* record = Rec(c);
    // The control may have been moved or resized since the last paint. The text's rectangle shifts
    // by the same distance as the view, which keeps any scrolling: with the view's top going from
    // 50 to 80, a text top of 40 becomes 70. The lines are then broken again for the new width.
    if (std::memcmp(&record->viewRect, &frame, sizeof frame) != 0) {
        int16_t dh = int16_t(frame.left - record->viewRect.left), dv = int16_t(frame.top - record->viewRect.top);
        record->destRect = Rect{int16_t(record->destRect.top + dv), int16_t(record->destRect.left + dh),
                                int16_t(record->destRect.top + dv + (frame.bottom - frame.top)),
                                int16_t(record->destRect.left + dh + (frame.right - frame.left))};
        record->viewRect = frame;
        TbxTECalText(c->te);
    }
    TbxTEUpdate(&frame, c->te);
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Creation and destruction come before the lookup: there is no control yet at the first, and
    // the second must also drop an entry that has no record.
    if (message == WM_CREATE) {
        Create(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        Destroy(window);
        return 0;
    }
    Control* c = ControlOf(window);
    if (!c) return DefWindowProcA(window, message, wParam, lParam);
    // Holds for the rest of the message, so the helpers called below need not set the port
    // themselves.
    RecordPort port(c->te);
    switch (message) {
    case WM_PAINT:
        if (IsWindowVisible(window)) Paint(window, c);
        return 0;
    case EM_SETSEL: return SetSelection(c, LONG(wParam), LONG(lParam));
    case EM_EXGETSEL: {
        auto* range = reinterpret_cast<CHARRANGE*>(lParam);
        if (range) *range = CHARRANGE{Rec(c)->selStart, Rec(c)->selEnd};
        return 0;
    }
    case EM_REPLACESEL: {
        const char* text = reinterpret_cast<const char*>(lParam);
        int32_t s, e;
        Selection(c, &s, &e);
        // A null text deletes the selection.
        Replace(c, s, e, text ? std::string(text) : std::string(), wParam != 0);
        // A change that cannot be undone leaves the kept ones at offsets
        // that no longer hold: they go.
        if (!wParam) {
            c->undo.clear();
            c->redo.clear();
        }
        return 0;
    }
    case EM_GETTEXTEX: {
        auto* how = reinterpret_cast<const GETTEXTEX*>(wParam);
        if (!how) return 0;
        int32_t s = 0, e = Length(c);
        if (how->flags & GT_SELECTION) Selection(c, &s, &e);
        // cb is the size of the caller's buffer, and a text too long for it is cut to fit.
        return CopyText(TextRange(c, s, e), reinterpret_cast<char*>(lParam), how->cb);
    }
    case EM_GETSELTEXT: {
        int32_t s, e;
        Selection(c, &s, &e);
        std::string text = TextRange(c, s, e);
        // The message carries no buffer size, so the caller must provide room for the selected
        // text and its ending zero.
        return CopyText(text, reinterpret_cast<char*>(lParam), text.size() + 1);
    }
    case EM_GETTEXTLENGTHEX: return Length(c);
    case EM_SETPARAFORMAT: {
        auto* format = reinterpret_cast<const PARAFORMAT2*>(lParam);
        if (!format || !(format->dwMask & PFM_ALIGNMENT)) return 0;
        // The toolbox engine has no justified lines: they show left-aligned.
        int16_t just = format->wAlignment == PFA_CENTER ? kTEJustCenter
                       : format->wAlignment == PFA_RIGHT ? kTEJustRight
                                                         : kTEJustLeft;
        c->alignment = format->wAlignment;
        TbxTESetAlignment(just, c->te);
        return 1;
    }
    case EM_SETCHARFORMAT: return SetCharFormat(c, reinterpret_cast<const CHARFORMAT2A*>(lParam));
    case EM_GETCHARFORMAT: return GetCharFormat(c, reinterpret_cast<CHARFORMAT2A*>(lParam));
    case EM_HIDESELECTION: c->selectionHidden = wParam != 0; return 0;
    case EM_FINDTEXTEXW: return FindText(c, reinterpret_cast<FINDTEXTEXW*>(lParam));
    case EM_GETRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        RECT r{};
        GetFrameWindowRect(window, &r);
        if (rect) *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        return 0;
    }
    case EM_EMPTYUNDOBUFFER:
        c->undo.clear();
        c->redo.clear();
        return 0;
    case EM_UNDO: return Step(c, c->undo, c->redo, true);
    case EM_REDO: return Step(c, c->redo, c->undo, false);
    case EM_CANUNDO: return !c->undo.empty();
    case EM_CANREDO: return !c->redo.empty();
    case WM_CHAR:
        // Only keyboard input looks at the disabled state; the edit messages above still work on a
        // disabled control.
        if (!IsWindowEnabled(window)) return 0;
        if (wParam == WPARAM(VK_BACK)) Delete(c, true);
        else if (wParam == WPARAM(VK_RETURN) || (wParam >= 32 && wParam <= 0xFF && wParam != 127))
            Type(c, std::string(1, char(wParam)));
        return 0;
    case WM_KEYDOWN:
        if (!IsWindowEnabled(window)) return 0;
        switch (int(wParam)) {
        case VK_RETURN: Type(c, "\r"); break;
        case VK_DELETE: Delete(c, false); break;
        case VK_LEFT:
        case VK_RIGHT: {
            int32_t s, e;
            Selection(c, &s, &e);
            // An arrow collapses a selection to its edge on that side: 3..7 goes to 3 or to 7. A
            // lone caret moves by one and stops at either end of the text.
            int32_t at = int(wParam) == VK_LEFT ? (s == e ? std::max(0, s - 1) : s) : (s == e ? std::min(Length(c), e + 1) : e);
            TbxTESetSelect(at, at, c->te);
            break;
        }
        default: break;
        }
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

// There is nothing to set up here, so the call just answers success.
HRESULT OleInitialize(void*) { return 0; }
void OleUninitialize() {}

void RegisterRichEditClass() {
    std::vector<std::string> classes = RegisteredClassNames();
    // Makes repeated calls harmless: a class already registered stays as it is.
    if (std::find(classes.begin(), classes.end(), kRichEditClassName) != classes.end()) return;
    WNDCLASSA windowClass{};
    windowClass.procedure = &Procedure;
    windowClass.className = kRichEditClassName;
    RegisterClassA(&windowClass);
}

// Changes only the WS_DISABLED bit of the style. The answer tells whether the window was disabled
// before, not whether the call worked.
BOOL EnableWindow(HWND window, BOOL enable) {
    LONG_PTR style = GetWindowLongA(window, GWL_STYLE);
    BOOL wasDisabled = (style & WS_DISABLED) != 0;
    SetWindowLongA(window, GWL_STYLE, enable ? style & ~LONG_PTR(WS_DISABLED) : style | WS_DISABLED);
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) { return (GetWindowLongA(window, GWL_STYLE) & WS_DISABLED) == 0; }

} // namespace win32
