/*
 * Hands out the current port, the single screen device and a world's pixel map, and builds views
 * of a map's pixels at depth 32 or 8. A 32-bit view points straight into the map, while an 8-bit
 * one is a new block filled by matching each pixel against a palette table that is built on first
 * use and then shared. The view's owned flag tells the disposal call which of the two it has, so
 * both kinds end the same way.
 */
#include "platform/toolbox/Worlds.h"

#include "platform/screen/Surface.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <array>
#include <vector>

void TbxGetGWorld(GWorldPtr* port, GDHandle* device) {
    if (port) TbxGetPort(port);
    if (device) *device = TbxGetMainDevice();
}

void TbxSetGWorld(GWorldPtr port, GDHandle) {
    if (port) TbxSetPort(port);
}

PixMapHandle TbxGetGWorldPixMap(GWorldPtr world) {
    return world ? world->portPixMap : 0;
}

Boolean TbxLockPixels(PixMapHandle pixels) {
    return pixels != 0;
}

void TbxUnlockPixels(PixMapHandle) {}

GDHandle TbxGetMaxDevice(const Rect*) {
    return TbxGetMainDevice();
}

namespace {

// The system palette as pixels, made once.
const uint32_t* SystemPaletteTable() {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (int32_t i = 0; i < 256; ++i) {
            RGBColor c = SystemPaletteColor(i);
            t[size_t(i)] = PixelFromRGB16(c.red, c.green, c.blue);
        }
        return t;
    }();
    return table.data();
}

} // namespace

OSErr TbxNewPixelView(PixMapHandle pixels, int16_t depth, PixelView* view) {
    *view = PixelView{};
    const PixMap* map = pixels ? TbxDerefAs<PixMap>(pixels) : nullptr;
    if (!map || !map->baseAddr || map->pixelSize != 32 || (depth != 8 && depth != 32)) return -50;
    // Inverted bounds count as empty: left 50 and right 20 give width 0, not -30.
    const int32_t width = std::max(0, map->bounds.right - map->bounds.left);
    const int32_t height = std::max(0, map->bounds.bottom - map->bounds.top);
    // A world's surface keeps its rows exactly four bytes a pixel apart.
    const auto* rows = reinterpret_cast<const uint32_t*>(map->baseAddr);
    view->width = width;
    view->height = height;
    view->pixelSize = depth;
    if (depth == 32) {
        view->base = map->baseAddr;
        view->stride = width * 4;
        return noErr;
    }
    // An empty world still asks for one byte, so a null block can be read as out of memory.
    Ptr block = TbxNewPtr(std::max<int32_t>(1, width * height));
    if (!block) {
        *view = PixelView{};
        return -108;
    }
    const uint32_t* table = SystemPaletteTable();
    // Pictures repeat few colours: the nearest entry of each is searched
    // once, and a small cache keyed by the colour keeps the answers.
    struct Slot {
        // Pixels are masked to 24 bits before the lookup, so this start value matches none of them
        // and a slot's first use is a miss.
        uint32_t pixel = 0xFFFFFFFF;
        uint8_t index = 0;
    };
    std::vector<Slot> cache(4096);
    auto* out = reinterpret_cast<uint8_t*>(block);
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = rows + size_t(y) * size_t(width);
        uint8_t* to = out + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = row[x] & 0xFFFFFF;
            // The product wraps at 32 bits and the shift keeps its top 12, giving 0 to 4095, one
            // for each slot. Two colours that share a slot overwrite each other, which costs
            // another search but never a wrong index.
            Slot& slot = cache[(pixel * 2654435761u) >> 20];
            if (slot.pixel != pixel) {
                slot.pixel = pixel;
                PackRow(&pixel, 1, 8, table, 256, false, &slot.index);
            }
            to[x] = slot.index;
        }
    }
    view->base = block;
    view->stride = width;
    // The table is static storage, so it outlives the view and is not freed with it.
    view->table = table;
    view->tableSize = 256;
    view->owned = true;
    return noErr;
}

void TbxDisposePixelView(PixelView* view) {
    if (!view) return;
    // A 32-bit view's base belongs to the world and must stay. The reset below clears the flag, so
    // disposing the same view twice frees once.
    if (view->owned) TbxDisposePtr(view->base);
    *view = PixelView{};
}

Ptr TbxGetPixBaseAddr(PixMapHandle pixels) {
    const PixMap* map = pixels ? TbxDerefAs<PixMap>(pixels) : nullptr;
    return map ? map->baseAddr : nullptr;
}
