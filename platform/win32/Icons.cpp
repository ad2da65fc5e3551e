/*
 * Builds icons from GDI bitmaps, draws them and loads shared ones from module resources.
 * CreateIconIndirect copies the rows it needs into bitmaps the icon owns, and DestroyIcon frees
 * them. LoadIconA turns resource bytes into one double-height bitmap, passes it through
 * CreateIconIndirect and caches the result by module and name. The live count covers the icons
 * callers must destroy, not the cached ones.
 */
#include "platform/win32/Icons.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/win32/ModuleResources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace win32 {

// Owns both bitmaps. The mask is as tall as the icon, and both pointers are set once
// CreateIconIndirect has succeeded.
struct HICON__ {
    HBITMAP mask = nullptr;
    HBITMAP color = nullptr;
    int32_t width = 0, height = 0;
};

namespace {

int32_t gLiveIcons = 0;

// A new bitmap of the same size and depth holding the rows (top, height) of
// the source.
HBITMAP CopyRows(HBITMAP source, int32_t top, int32_t height) {
    BITMAP description{};
    if (!source || GetObjectA(source, sizeof description, &description) == 0) return nullptr;
    int32_t width = description.bmWidth;
    // The whole range must lie inside the source; a partial copy is refused with null.
    if (width <= 0 || height <= 0 || top < 0 || top + height > description.bmHeight) return nullptr;
    // One-bit sources stay monochrome and other depths become 32 bits.
    UINT depth = description.bmBitsPixel == 1 ? 1 : 32;
    HBITMAP copy = CreateBitmap(width, height, 1, depth, nullptr);
    if (!copy) return nullptr;
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, width, height, from, 0, top, SRCCOPY);
    // GDI lets a bitmap be selected into only one memory context at a time, so both are released
    // before the contexts go.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

int32_t HeightOf(HBITMAP bitmap) {
    BITMAP description{};
    // A null or unreadable bitmap gives 0, which CopyRows then refuses, so creating the icon
    // fails.
    return bitmap && GetObjectA(bitmap, sizeof description, &description) ? description.bmHeight : 0;
}

} // namespace

HICON CreateIconIndirect(const ICONINFO* info) {
    if (!info || !info->hbmMask) return nullptr;
    BITMAP mask{};
    if (GetObjectA(info->hbmMask, sizeof mask, &mask) == 0) return nullptr;
    auto* icon = new HICON__;
    icon->width = mask.bmWidth;
    // Without a colour bitmap, a mask 64 rows high makes an icon of 32: rows 0 to 31 are the AND
    // mask and 32 to 63 the XOR image.
    icon->height = info->hbmColor ? mask.bmHeight : mask.bmHeight / 2;
    icon->mask = CopyRows(info->hbmMask, 0, icon->height);
    icon->color = info->hbmColor ? CopyRows(info->hbmColor, 0, std::min(icon->height, HeightOf(info->hbmColor)))
                                 : CopyRows(info->hbmMask, icon->height, icon->height);
    // One copy may have succeeded, so it is freed here before giving up.
    if (!icon->mask || !icon->color) {
        if (icon->mask) DeleteObject(icon->mask);
        if (icon->color) DeleteObject(icon->color);
        delete icon;
        return nullptr;
    }
    ++gLiveIcons;
    return icon;
}

BOOL DestroyIcon(HICON icon) {
    if (!icon) return FALSE;
    DeleteObject(icon->mask);
    DeleteObject(icon->color);
    delete icon;
    --gLiveIcons;
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    // Recorded before the checks, so a call that then fails still appears.
    if (IsDrawingRecording()) RecordDrawing("DrawIcon " + std::to_string(x) + " " + std::to_string(y));
    if (!dc || !icon) return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return FALSE;
    // Recording is off during the drawing below and then returns to its earlier setting, which
    // keeps the icon to a single entry.
    bool recording = IsDrawingRecording();
    SetDrawingRecording(false);
    // Monochrome bits reach a colour context through its text (0) and
    // background (1) colours: black and white, whatever the caller set.
    COLORREF text = SetTextColor(dc, RGB(0, 0, 0)), back = SetBkColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(memory, icon->mask);
    // Where the mask is 0 the destination turns black, so the XOR that follows puts the image
    // there unchanged. Where the mask is 1 and the image 0, the destination survives both steps.
    BitBlt(dc, x, y, icon->width, icon->height, memory, 0, 0, SRCAND);
    SelectObject(memory, icon->color);
    BitBlt(dc, x, y, icon->width, icon->height, memory, 0, 0, SRCINVERT);
    SelectObject(memory, old);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
    DeleteDC(memory);
    SetDrawingRecording(recording);
    return TRUE;
}

// The caller owns the two new bitmaps and must delete them. The hotspot is given as the centre:
// 16, 16 for a 32 by 32 icon.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
    if (!icon || !info) return FALSE;
    *info = ICONINFO{TRUE, DWORD(icon->width / 2), DWORD(icon->height / 2),
                     CopyRows(icon->mask, 0, icon->height), CopyRows(icon->color, 0, icon->height)};
    return TRUE;
}

int32_t LiveIconCount() {
    return gLiveIcons;
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    HMODULE module = reinterpret_cast<HMODULE>(instance);
    std::string key = IsIntResource(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name))
                                          : std::string(name ? name : "");
    // The shared icons go with the program (their bitmaps with the GDI
    // table, which may be gone first).
    static struct SharedIcons {
        std::map<std::pair<HMODULE, std::string>, HICON> icons;
        ~SharedIcons() {
            for (auto& entry : icons) delete entry.second;
        }
    } shared;
    auto found = shared.icons.find({module, key});
    if (found != shared.icons.end()) return found->second;
    HRSRC resource = FindResourceA(module, name, "ICN#");
    // 32 by 32 pixels at one bit each take 128 bytes, so image and mask together need 256.
    if (!resource || SizeofResource(module, resource) < 256) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
    if (!bytes) return nullptr;
    // One monochrome bitmap twice the icon's height: the AND mask (clear
    // where the icon shows) above the XOR image (set for its white pixels).
    uint8_t rows[64 * 4];
    // With image 0xF0 and mask 0xFC, the AND byte is 0x03 and the XOR byte 0x0C: four black
    // pixels, two white, and two that leave the background alone.
    for (int i = 0; i < 128; ++i) {
        uint8_t image = bytes[i], mask = bytes[128 + i];
        rows[i] = uint8_t(~mask);
        rows[128 + i] = uint8_t(mask & ~image);
    }
    HBITMAP bitmap = CreateBitmap(32, 64, 1, 1, rows);
    if (!bitmap) return nullptr;
    // The null colour bitmap makes CreateIconIndirect split the double-height mask. It copies the
    // rows, so the bitmap can be deleted straight after.
    ICONINFO info{TRUE, 16, 16, bitmap, nullptr};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(bitmap);
    if (!icon) return nullptr;
    // Takes back the count CreateIconIndirect added, as callers never destroy a shared icon.
    --gLiveIcons;
    shared.icons[{module, key}] = icon;
    return icon;
}

} // namespace win32
