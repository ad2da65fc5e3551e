/*
 * Hands raw bytes to three table readers and compares each answer with one worked out directly
 * from the same bytes. HeldEntries gives the number of entries both sides must agree on, and the
 * loops run past that number to reach the answers for entries that are not there. The style-sheet
 * and picture-index targets swap their input into gUtil and put the previous table back before
 * disposing of it, so the targets can run one after another in one process.
 */
#include "engine/util/drawing/tests/DrawingFuzz.h"

#include "engine/util/Drawing.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Copied bytewise because an entry may start at an odd address; the word is taken in host order.
int16_t Word(const uint8_t* p) {
    int16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// Entries of `entrySize` after a header of `header` bytes whose first word
// is the count: the count cut to the whole entries present.
int32_t HeldEntries(const uint8_t* data, size_t size, size_t header, size_t entrySize) {
    // Keeps the unsigned subtraction below from wrapping, and the count from being read out of
    // data too short to hold it.
    if (size < header) return 0;
    int32_t count = Word(data);
    // With a 2-byte header and 34-byte entries, 70 bytes hold two whole entries: a count of 5
    // becomes 2, and a count of -1 becomes 0.
    return std::clamp<int32_t>(count, 0, int32_t((size - header) / entrySize));
}

} // namespace

int FuzzStyleSheetList(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    // Counted from the caller's bytes, which stay as they were while resolving writes into the
    // handle's block.
    const int32_t held = HeldEntries(data, size, 4, kStyleSheetEntrySize);
    Handle previous = gUtil.StyleSheetList;
    SetStyleSheetTable(input.handle);
    ResolveStyleSheetFonts(input.handle);
    // Resolving writes only the font numbers of the running system's block.
    const uint8_t* now = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    for (size_t at = 0; at < size; ++at) {
        size_t inEntry = at < 4 ? 0 : (at - 4) % kStyleSheetEntrySize;
        // Only the two bytes of the font number in block 2 of a held entry may differ. The header,
        // the other fields and a cut-off entry at the end must match byte for byte.
        bool numberField = at >= 4 && int32_t((at - 4) / kStyleSheetEntrySize) < held &&
                           (inEntry == kStyleBlock2Offset + kFontBlockNumberOffset ||
                            inEntry == kStyleBlock2Offset + kFontBlockNumberOffset + 1);
        FuzzCheck(numberField || now[at] == data[at], "a style list changed outside its font numbers");
    }
    // Covers one index before the list and two past its end; for these the id must read as 0.
    for (int32_t i = -1; i <= held + 1; ++i) {
        int16_t id = StyleSheetIdAt(int16_t(i));
        int16_t expected = i >= 0 && i < held ? Word(data + 4 + i * kStyleSheetEntrySize + kStyleSheetIdOffset) : 0;
        FuzzCheck(id == expected, "a style id read back differently");
        if (i < 0 || i >= held) continue;
        int16_t font = 0, points = 0, style = 0;
        // Called before the skip below, so the reader also runs for an id of -1, though its answer
        // is then not compared.
        GetStyleSheetFont(id, &font, &points, &style);
        if (id == -1) continue;
        // The last entry of the id answers.
        int32_t last = i;
        // With the ids 4, 9, 4, the search for i = 0 ends at last = 2, so the third entry's size
        // and face are expected.
        for (int32_t j = held - 1; j >= 0; --j)
            if (Word(data + 4 + j * kStyleSheetEntrySize + kStyleSheetIdOffset) == id) {
                last = j;
                break;
            }
        const uint8_t* block = data + 4 + last * kStyleSheetEntrySize + kStyleBlock2Offset;
        FuzzCheck(points == block[66] && style == block[67], "a style's size or face read back differently");
    }
    SetStyleSheetTable(previous);
    DisposeFuzzInput(&input);
    return held > 0;
}

int FuzzPictureIndex(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    // A 2-byte count, then 34 bytes an entry: a length byte, up to 31 bytes of name, and the id at
    // offset 32.
    const int32_t held = HeldEntries(data, size, 2, 34);
    Handle previous = gUtil.PictureIndex;
    gUtil.PictureIndex = input.handle;
    for (int32_t n = 0; n <= held + 1; ++n) {
        // Starts at -1 so that a reader which leaves the id alone past the end fails the check for
        // 0.
        int16_t id = -1;
        uint8_t name[256];
        GetPictureNameAndId(int16_t(n), &id, name);
        if (n >= held) {
            FuzzCheck(id == 0 && name[0] == 0, "a picture beyond the index was named");
            continue;
        }
        const uint8_t* entry = data + 2 + n * 34;
        FuzzCheck(id == Word(entry + 32), "a picture id read back differently");
        // The name has 31 bytes before the id, so a length byte of 200 must read back as 31.
        size_t length = std::min<size_t>(entry[0], 31);
        FuzzCheck(name[0] == length && std::memcmp(name + 1, entry + 1, length) == 0,
                  "a picture name read back differently");
        uint8_t found[256];
        // Only the finding is checked, not the name, since the data may list one id twice with
        // different names.
        FuzzCheck(FindPictureName(id, found), "a listed picture id was not found");
    }
    gUtil.PictureIndex = previous;
    DisposeFuzzInput(&input);
    return held > 0;
}

int FuzzPalette(const uint8_t* data, size_t size) {
    const int32_t held = HeldEntries(data, size, kPaletteHeaderSize, kPaletteEntrySize);
    // The length is passed as a signed 32-bit number, so larger sizes are cut to its maximum.
    Handle palette = NewPaletteFromData(data, int32_t(std::min<size_t>(size, 0x7FFFFFFF)));
    if (!palette) return 0;
    FuzzCheck(TbxGetHandleSize(palette) == kPaletteHeaderSize + held * kPaletteEntrySize,
              "a palette holds other entries than its data");
    // The index is passed as 16 bits: with 32767 entries held, held + 1 would wrap to a negative
    // index.
    for (int32_t i = -1; i <= std::min(held + 1, 0x7FFF); ++i) {
        // A colour that is not black, so an entry out of range passes only if the reader really
        // writes 0, 0, 0.
        RGBColor color{1, 2, 3};
        TbxGetEntryColor(palette, int16_t(i), &color);
        RGBColor expected{0, 0, 0};
        if (i >= 0 && i < held) std::memcpy(&expected, data + kPaletteHeaderSize + i * kPaletteEntrySize, 6);
        FuzzCheck(std::memcmp(&color, &expected, 6) == 0, "a palette entry read back differently");
    }
    TbxDisposeHandle(palette);
    return held > 0;
}

#ifdef QZ_FUZZ_MAIN
// One program reads the input as each of the three.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzStyleSheetList(data, size);
    FuzzPictureIndex(data, size);
    FuzzPalette(data, size);
    return 0;
}
#endif
