// The FreeType peer the text benchmarks share: the DejaVu face opened once
// at a pixel size, as our faces are, and one glyph loaded, rendered in
// monochrome and blitted, as FreeType's own loop does it.
#pragma once

#include "platform/screen/Text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(int pixelSize) {
        FT_Init_FreeType(&library);
        FT_New_Face(library, (FaceFolder() + "/DejaVuSans.ttf").c_str(), 0, &face);
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize));
    }
    ~FreeTypeFace() {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
};

// Renders the character's glyph with its origin at (x, y) and calls
// plot(px, py) for each of its ink pixels; answers the advance in 26.6
// fixed point.
template <typename Plot>
FT_Pos DrawFreeTypeGlyph(FT_Face face, FT_ULong c, int x, int y, Plot&& plot) {
    FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
    const FT_GlyphSlot g = face->glyph;
    for (unsigned row = 0; row < g->bitmap.rows; ++row)
        for (unsigned col = 0; col < g->bitmap.width; ++col)
            if ((g->bitmap.buffer[row * unsigned(g->bitmap.pitch) + col / 8] >> (7 - col % 8)) & 1)
                plot(x + g->bitmap_left + int(col), y - g->bitmap_top + int(row));
    return g->advance.x;
}
