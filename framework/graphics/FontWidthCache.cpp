/*
 * Caches character widths so that text layout asks GDI for each one just once per font.
 * FindFontWidthCache looks an entry up in the shared list by its whole key, or makes one and puts
 * it in front. The entry then answers GetCharWidth from pages of 256 widths, made when a character
 * of that page is first asked for. A match comes back with its lastUse unchanged, so Touch has to
 * be called to keep an entry from ageing.
 */
#include "framework/graphics/FontWidthCache.h"

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/screen/TickClock.h"

#include <cstdlib>
#include <cstring>

uint32_t FontCacheTicks() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetTicks() : TbxTickCount();
}

FontWidthCache::FontWidthCache(win32::HDC reference, win32::LOGFONTA* face, int16_t size,
                               uint8_t bits)
    : lastUse(FontCacheTicks()), logFont(face), pixelSize(size), style(bits),
      referenceDc(reference) {}

FontWidthCache::~FontWidthCache() {
    for (uint16_t*& page : pages) {
        std::free(page);
        page = nullptr;
    }
}

uint16_t FontWidthCache::GetCharWidth(char16_t character, GraphicsPort* port, win32::HDC dc) {
    uint16_t*& page = pages[character >> 8];
    if (!page) {
        page = static_cast<uint16_t*>(std::malloc(256 * sizeof(uint16_t)));
        if (!page) return 0;
        // Fills every width with 0xFFFF, the mark for a character not measured yet.
        std::memset(page, 0xFF, 256 * sizeof(uint16_t));
    }
    uint16_t& width = page[character & 0xFF];
    if (width == 0xFFFF) {
        if (port) port->SelectFont(2);
        win32::SIZE size{0, 0};
        win32::GetTextExtentPoint32W(dc, &character, 1, &size);
        // Stops at 0xFFFE so that a measured width is never taken for the 0xFFFF mark and measured
        // again.
        width = uint16_t(size.cx < 0 ? 0 : size.cx > 0xFFFE ? 0xFFFE : size.cx);
    }
    return width;
}

void FontWidthCache::GetCharWidths(const char16_t* characters, uint16_t* widths, int32_t count,
                                   GraphicsPort* port, win32::HDC dc) {
    for (int32_t i = 0; i < count; ++i)
        widths[i] = GetCharWidth(characters[i], port, dc);
}

void FontWidthCache::Touch() {
    lastUse = FontCacheTicks();
}

FontWidthCache* FindFontWidthCache(win32::HDC referenceDc, win32::LOGFONTA* logFont,
                                   int16_t pixelSize, uint8_t style) {
    ListCollection* list = GetGraphicsGlobals().fontCacheList;
    if (!list) return nullptr;
    FontWidthCache* oldest = nullptr;
    for (LinkedList::Cell* cell = list->FirstCell(); cell; cell = cell->next) {
        auto* entry = reinterpret_cast<FontWidthCache*>(cell->item);
        if (entry->referenceDc == referenceDc && entry->logFont == logFont &&
            entry->pixelSize == pixelSize && entry->style == style)
            return entry;
        if (!oldest || entry->lastUse < oldest->lastUse) oldest = entry;
    }
    uint32_t now = FontCacheTicks();
    // The unsigned subtraction stays right across a wrap: a last use at 0xFFFFFF00 and a present
    // tick of 0x1000 give an age of 0x1100, or 4352 ticks, which is past the limit of 3600.
    if (oldest && list->GetCount() >= kFontCacheLimit && now - oldest->lastUse > kFontCacheIdleTicks)
        list->Remove(&oldest, false);
    auto* entry = new FontWidthCache(referenceDc, logFont, pixelSize, style);
    list->AddFirst(&entry);
    return entry;
}
