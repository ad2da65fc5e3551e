#include "platform/win32/Clipboard.h"

#include "platform/win32/Gdi.h"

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
    std::vector<std::string> registered; // format kFirstRegistered + index
    DWORD sequence = 0;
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
    return 1;
}

void* SetClipboardData(UINT format, void* data) {
    if (!C().open || !data || format == 0) return nullptr;
    auto found = C().data.find(format);
    if (found != C().data.end()) {
        if (found->second != data) FreeData(format, found->second);
        found->second = data;
    } else {
        C().data[format] = data;
    }
    ++C().sequence;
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
    if (names.size() > kLastRegistered - kFirstRegistered) return 0;
    names.emplace_back(name);
    return kFirstRegistered + UINT(names.size() - 1);
}

int GetClipboardFormatNameA(UINT format, LPSTR name, int size) {
    if (format < kFirstRegistered || format - kFirstRegistered >= C().registered.size()) return 0;
    if (!name || size <= 0) return 0;
    const std::string& text = C().registered[format - kFirstRegistered];
    size_t count = std::min(text.size(), size_t(size - 1));
    std::memcpy(name, text.data(), count);
    name[count] = 0;
    return int(count);
}

DWORD GetClipboardSequenceNumber() { return C().sequence; }

void ResetClipboard() {
    FreeAll();
    C() = ClipboardState{};
}

} // namespace win32
