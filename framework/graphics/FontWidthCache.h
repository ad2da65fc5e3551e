// FontWidthCache: one font as the ports use it (a face record, a pixel
// size, the style bits, the reference printer context it was made for), its
// metrics once read, and the widths of its UTF-16 characters, measured once
// and kept in 256-character pages. The entries live in the graphics
// globals' font cache list, most recently added first, shared by every port.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/win32/Gdi.h"

class GraphicsPort;

class FontWidthCache : public RootObject {
public:
    FontWidthCache(win32::HDC referenceDc, win32::LOGFONTA* logFont, int16_t pixelSize,
                   uint8_t style);
    ~FontWidthCache() override;

    // The width of a character on the context: measured once (the port
    // selects its font first) and then read from its page. 0 when a page
    // cannot be made.
    uint16_t GetCharWidth(char16_t character, GraphicsPort* port, win32::HDC dc);
    void GetCharWidths(const char16_t* characters, uint16_t* widths, int32_t count,
                       GraphicsPort* port, win32::HDC dc);
    void Touch();

    uint32_t lastUse;
    win32::LOGFONTA* logFont; // shared by every entry of the face
    int16_t pixelSize;
    uint8_t style;
    int16_t ascent = -1;
    int16_t descent = -1;
    int16_t leading = -1;
    win32::HDC referenceDc;
    uint16_t* pages[256] = {};
};

// Entries past this count make room by dropping one that has not been used
// for a minute.
constexpr int32_t kFontCacheLimit = 24;
constexpr uint32_t kFontCacheIdleTicks = 3600;

// The entry of the key from the font cache list (made by InitGraphics): a
// match, or a new entry put in front. With kFontCacheLimit entries or more,
// the least recently used one goes first when it is idle for more than
// kFontCacheIdleTicks (counted as an age, so the tick counter may wrap).
FontWidthCache* FindFontWidthCache(win32::HDC referenceDc, win32::LOGFONTA* logFont,
                                   int16_t pixelSize, uint8_t style);
// The ticks the cache counts in (the system environment's, else the clock's).
uint32_t FontCacheTicks();
