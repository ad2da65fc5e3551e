/*
 * Answers a file's icon by turning a colour icon resource into a Win32 icon. SHGetFileInfoA checks
 * that the file exists and picks the large or small resource; IconOfColorIcon converts its pixels
 * and mask into two bitmaps and joins them. The resource is locked while it is read and disposed
 * of afterwards, so the caller owns just the new icon.
 */
#include "platform/win32/ShellFileInfo.h"

#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Memory.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace win32 {

namespace {

constexpr int16_t kDocumentIcon = 1600;
constexpr int16_t kSmallDocumentIcon = 1601;

// An icon of the colour icon: its pixels through its colour table, shown
// where its mask is set.
HICON IconOfColorIcon(CIconHandle handle) {
    CIcon* icon = TbxLockCIcon(handle);
    if (!icon) return nullptr;
    const PixMap& map = icon->iconPMap;
    const int width = map.bounds.right - map.bounds.left, height = map.bounds.bottom - map.bounds.top;
    // The top two bits of a pixel map's rowBytes are flags, not length.
    const int rowBytes = map.rowBytes & 0x3FFF, maskRowBytes = icon->iconMask.rowBytes;
    HICON made = nullptr;
    if (width > 0 && height > 0 && map.pixelSize == 8 && map.pmTable && icon->iconData) {
        // The table's entries: a 16-bit value, then red, green and blue.
        const uint8_t* table = TbxDeref(map.pmTable);
        const int32_t tableSize = TbxGetHandleSize(map.pmTable);
        // Entries are matched by their value, not their position, from byte 8 in steps of 8. The
        // high byte of each component is kept: FFFF, 8000, 0000 becomes FF8000. An index with no
        // entry gives black.
        auto colourOf = [&](uint8_t index) -> uint32_t {
            for (int32_t at = 8; at + 8 <= tableSize; at += 8) {
                uint16_t value, r, g, b;
                std::memcpy(&value, table + at, 2);
                if (value != index) continue;
                std::memcpy(&r, table + at + 2, 2);
                std::memcpy(&g, table + at + 4, 2);
                std::memcpy(&b, table + at + 6, 2);
                return uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
            }
            return 0;
        };
        const uint8_t* pixels = TbxDeref(icon->iconData);
        const uint8_t* mask = reinterpret_cast<const uint8_t*>(icon->iconMask.baseAddr);
        // One-bit rows are padded to 16 bits: a width of 20 takes 4 bytes.
        const int andRowBytes = ((width + 15) / 16) * 2;
        // A set bit means transparent, so the mask starts all ones and each shown pixel clears its
        // own bit.
        std::vector<uint8_t> andBits(size_t(andRowBytes) * size_t(height), 0xFF);
        std::vector<uint32_t> colour(size_t(width) * size_t(height), 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const bool shown = mask && (mask[y * maskRowBytes + x / 8] & (0x80 >> (x % 8)));
                if (!shown) continue;
                andBits[size_t(y * andRowBytes + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
                colour[size_t(y * width + x)] = colourOf(pixels[y * rowBytes + x]);
            }
        }
        ICONINFO info{TRUE, 0, 0, CreateBitmap(width, height, 1, 1, andBits.data()),
                      CreateBitmap(width, height, 1, 32, colour.data())};
        if (info.hbmMask && info.hbmColor) made = CreateIconIndirect(&info);
        // Both bitmaps belong to this function and go whether or not an icon was made.
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (info.hbmColor) DeleteObject(info.hbmColor);
    }
    TbxUnlockCIcon(handle);
    return made;
}

} // namespace

uintptr_t SHGetFileInfoA(LPCSTR path, DWORD, SHFILEINFOA* info, UINT size, UINT flags) {
    if (!path || !info || size < sizeof(SHFILEINFOA)) return 0;
    // Cleared before the file is looked up, so a missing file leaves hIcon null.
    std::memset(info, 0, sizeof(SHFILEINFOA));
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    if (!(flags & SHGFI_ICON)) return 1;
    CIconHandle icon = TbxGetCIcon((flags & SHGFI_SMALLICON) ? kSmallDocumentIcon : kDocumentIcon);
    if (!icon) return 0;
    info->hIcon = IconOfColorIcon(icon);
    TbxDisposeCIcon(icon);
    return info->hIcon ? 1 : 0;
}

} // namespace win32
