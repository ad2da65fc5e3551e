/*
 * Keeps one clipboard state for the whole process and carries plain text both ways between it and
 * the desktop front end. A copy runs OpenClipboard, EmptyClipboard, SetClipboardData and
 * CloseClipboard in that order; emptying, or setting CF_TEXT, also sends the text out through
 * OfferText. In the other direction TakeDesktopClipboardText replaces the data without the
 * clipboard being open. Both directions record the text in desktopText, so the same text coming
 * back is not taken for a new change.
 */
#include "platform/win32/Clipboard.h"

#include "platform/screen/FrontEnd.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Paths.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>
#include <vector>

namespace win32 {

namespace {

constexpr UINT kFirstRegistered = 0xC000;
constexpr UINT kLastRegistered = 0xFFFF;

struct ClipboardState {
    bool open = false;
    HWND opener = nullptr;
    HWND owner = nullptr;
    std::map<UINT, void*> data;
    // Only appended to, so an index, and with it a format number, keeps its meaning until
    // ResetClipboard.
    std::vector<std::string> registered; // format kFirstRegistered + index
    DWORD sequence = 0;
    HWND viewer = nullptr;
    // The text last handed to the desktop clipboard, to tell our own
    // change from another program's.
    std::string desktopText;
};

ClipboardState& C() {
    static ClipboardState state;
    return state;
}

// Frees what the clipboard owns for the format.
void FreeData(UINT format, void* data) {
    if (!data) return;
    switch (format) {
    case CF_BITMAP:
    case CF_PALETTE:
        DeleteObject(static_cast<HGDIOBJ>(data));
        return;
    case CF_ENHMETAFILE:
        DeleteEnhMetaFile(static_cast<HENHMETAFILE>(data));
        return;
    case CF_METAFILEPICT:
        // A block too small for the record is freed without being read as one. The metafile goes
        // before the block, because its handle is lost with the block.
        if (GlobalSize(data) >= sizeof(METAFILEPICT)) {
            auto* record = static_cast<METAFILEPICT*>(GlobalLock(data));
            if (record->hMF) DeleteMetaFile(record->hMF);
            GlobalUnlock(data);
        }
        GlobalFree(data);
        return;
    default:
        GlobalFree(data);
    }
}

// The desktop clipboard follows CF_TEXT: the block's zero-ended text in
// code page 1252 goes out as UTF-8 with LF line ends.
void OfferText(void* block) {
    FrontEnd* frontEnd = CurrentFrontEnd();
    if (!frontEnd) return;
    std::string text;
    if (block) {
        const char* bytes = static_cast<const char*>(GlobalLock(block));
        size_t size = GlobalSize(block);
        // The search ends at the block's size, so text without a zero is taken whole.
        text.assign(bytes, std::find(bytes, bytes + size, '\0'));
        GlobalUnlock(block);
    }
    std::string lines;
    // The CR of a CR LF is dropped and a lone CR becomes LF: "a\r\nb\rc" goes out as "a\nb\nc".
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\r') lines += text[i];
        else if (i + 1 >= text.size() || text[i + 1] != '\n') lines += '\n';
    C().desktopText = Utf8FromAnsi(lines);
    frontEnd->ClipboardTextPut(C().desktopText);
}

void FreeAll() {
    for (auto& [format, data] : C().data) FreeData(format, data);
    C().data.clear();
}

} // namespace

BOOL OpenClipboard(HWND owner) {
    if (C().open) return 0;
    C().open = true;
    C().opener = owner;
    return 1;
}

BOOL CloseClipboard() {
    if (!C().open) return 0;
    C().open = false;
    C().opener = nullptr;
    return 1;
}

BOOL EmptyClipboard() {
    if (!C().open) return 0;
    FreeAll();
    C().owner = C().opener;
    ++C().sequence;
    // A null block offers empty text, so emptying clears the desktop's text as well.
    OfferText(nullptr);
    return 1;
}

void* SetClipboardData(UINT format, void* data) {
    if (!C().open || !data || format == 0) return nullptr;
    auto found = C().data.find(format);
    if (found != C().data.end()) {
        // Putting the stored handle again must not free it, or the table would keep a dead handle.
        if (found->second != data) FreeData(format, found->second);
        found->second = data;
    } else {
        C().data[format] = data;
    }
    ++C().sequence;
    if (format == CF_TEXT) OfferText(data);
    return data;
}

void* GetClipboardData(UINT format) {
    if (!C().open) return nullptr;
    auto found = C().data.find(format);
    return found == C().data.end() ? nullptr : found->second;
}

BOOL IsClipboardFormatAvailable(UINT format) { return C().data.count(format) ? 1 : 0; }

UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name) return 0;
    auto& names = C().registered;
    for (size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(names[i].c_str(), name) == 0) return kFirstRegistered + UINT(i);
    // The range holds 0x3FFF + 1 = 16384 names. Known names were answered above, so a full table
    // refuses only new ones.
    if (names.size() > kLastRegistered - kFirstRegistered) return 0;
    names.emplace_back(name);
    return kFirstRegistered + UINT(names.size() - 1);
}

int GetClipboardFormatNameA(UINT format, LPSTR name, int size) {
    if (format < kFirstRegistered || format - kFirstRegistered >= C().registered.size()) return 0;
    if (!name || size <= 0) return 0;
    const std::string& text = C().registered[format - kFirstRegistered];
    // One byte is kept for the zero: with size 5, "Picture" gives "Pict" and the answer 4.
    size_t count = std::min(text.size(), size_t(size - 1));
    std::memcpy(name, text.data(), count);
    name[count] = 0;
    return int(count);
}

DWORD GetClipboardSequenceNumber() { return C().sequence; }

bool TakeDesktopClipboardText(const std::string& utf8) {
    if (utf8 == C().desktopText) return false;
    C().desktopText = utf8;
    // A lone LF becomes CR LF; a CR LF stays.
    std::string lines;
    for (char c : AnsiFromUtf8(utf8))
        if (c == '\n' && (lines.empty() || lines.back() != '\r')) lines += "\r\n";
        else lines += c;
    FreeAll();
    C().owner = nullptr;
    // The extra byte stays zero and ends the text. If the allocation fails the clipboard is left
    // empty, but the change is still counted and announced.
    if (void* block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, lines.size() + 1)) {
        std::memcpy(GlobalLock(block), lines.data(), lines.size());
        GlobalUnlock(block);
        C().data[CF_TEXT] = block;
    }
    ++C().sequence;
    // Sent last, so a viewer that reads the clipboard in reply finds the new data and sequence
    // number.
    if (C().viewer) SendMessageA(C().viewer, WM_DRAWCLIPBOARD, 0, 0);
    return true;
}

void SetClipboardViewerWindow(HWND window) { C().viewer = window; }

void ResetClipboard() {
    // The state holds bare handles, which the assignment below would drop without freeing.
    FreeAll();
    C() = ClipboardState{};
}

} // namespace win32
