// The structure's style sheets ('Styl' 128 and the 'Stl#' tables) and its
// picture index ('PIC#' 128). Both are read as stored: counts that claim more
// entries than the data holds are cut to the entries present.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceWrappers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Version.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr FourCharCode kStyleType = MakeFourCharCode("Styl");
constexpr FourCharCode kStyleTableType = MakeFourCharCode("Stl#");
constexpr FourCharCode kPictureIndexType = MakeFourCharCode("PIC#");
constexpr int16_t kStyleListId = 128;
constexpr int16_t kDefaultStyleId = 803;
constexpr int16_t kPictureIndexId = 128;
constexpr int32_t kListHeader = 4;
// A 32-byte name field followed by the 16-bit picture id. The index opens with a bare 2-byte
// count, not the 4-byte header of the style lists.
constexpr int32_t kPictureEntry = 34;
constexpr int16_t kStyleBlockIds = 3000;
constexpr int16_t kSlotBias = 11;
constexpr int32_t kPictureTrailerSize = 6;

// Offset of the font block the running system reads: the third on version
// 4 or later, the second before.
int32_t PlatformBlockOffset() { return StyleSheetUsesSystemBlock() ? kStyleBlock2Offset : kStyleBlock1Offset; }

// The entries a list's data holds (its count cut to its size).
int32_t EntryCount(Handle list) {
    if (!list) return 0;
    int32_t size = TbxGetHandleSize(list);
    if (size < kListHeader) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(list), 2);
    // A count of 10 over data with room for 4 whole entries gives 4; a negative count gives 0.
    return std::clamp<int32_t>(count, 0, (size - kListHeader) / kStyleSheetEntrySize);
}

uint8_t* EntryAt(Handle list, int32_t index) {
    return reinterpret_cast<uint8_t*>(TbxDeref(list)) + kListHeader + index * kStyleSheetEntrySize;
}

int16_t EntryId(Handle list, int32_t index) {
    int16_t id;
    std::memcpy(&id, EntryAt(list, index) + kStyleSheetIdOffset, 2);
    return id;
}

void SetElementSizeWord(Handle list, int16_t word) {
    if (TbxGetHandleSize(list) >= kListHeader) std::memcpy(TbxDeref(list) + 2, &word, 2);
}

// The font number of a block from its name (a length byte of 0x80 or above
// is a font number itself).
void ResolveBlockFont(uint8_t* block) {
    int16_t number;
    if (block[0] >= 0x80) {
        // The byte is taken as signed, so 0xFF gives font -1 and 0x80 gives -128.
        number = int8_t(block[0]);
    } else {
        uint8_t name[64];
        CopyPString(block, name, 64);
        TbxGetFNum(name, &number);
    }
    std::memcpy(block + kFontBlockNumberOffset, &number, 2);
}

// The index of the last entry with the id, through the one-id cache.
int16_t LookUp(int16_t id) {
    LoadStyleSheets();
    // -1 is the cache's empty mark, so it can't be looked up as a real id; asking for it also
    // clears the cache.
    if (id == -1) {
        gUtil.styleCacheId = -1;
        gUtil.styleCacheIndex = -1;
        return -1;
    }
    if (id == gUtil.styleCacheId) return gUtil.styleCacheIndex;
    Handle list = gUtil.StyleSheetList;
    int16_t found = -1;
    // There is no early exit: with the id at indexes 2 and 5 the result is 5.
    for (int32_t i = 0, n = EntryCount(list); i < n; ++i)
        if (EntryId(list, i) == id) found = int16_t(i);
    // A miss is cached too, as index -1, so repeated requests for an absent id don't scan again.
    gUtil.styleCacheId = id;
    gUtil.styleCacheIndex = found;
    return found;
}

int32_t PictureCount(Handle index) {
    if (!index) return 0;
    int32_t size = TbxGetHandleSize(index);
    if (size < 2) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(index), 2);
    return std::clamp<int32_t>(count, 0, (size - 2) / kPictureEntry);
}

// n must be below PictureCount, since neither the handle nor the bound is checked here.
const uint8_t* PictureEntry(int32_t n) {
    return reinterpret_cast<const uint8_t*>(TbxDeref(gUtil.PictureIndex)) + 2 + n * kPictureEntry;
}

int16_t PictureEntryId(int32_t n) {
    int16_t id;
    std::memcpy(&id, PictureEntry(n) + 32, 2);
    return id;
}

} // namespace

bool StyleSheetUsesSystemBlock() {
    win32::OSVERSIONINFOA version{};
    // GetVersionExA needs the size to accept the structure. Without it the call fails, the zeroed
    // version stays 0 and the second block would be chosen.
    version.dwOSVersionInfoSize = sizeof version;
    win32::GetVersionExA(&version);
    return version.dwMajorVersion >= 4;
}

void ResolveStyleSheetFonts(Handle list) {
    if (!list) return;
    uint8_t state = TbxHGetState(list);
    // Locked because the font lookup runs while a pointer into the block is held. The saved state
    // is put back so that a handle the caller had locked stays locked.
    TbxLockHandle(list);
    int32_t block = PlatformBlockOffset();
    for (int32_t i = 0, n = EntryCount(list); i < n; ++i)
        ResolveBlockFont(EntryAt(list, i) + block);
    TbxHSetState(list, state);
}

// Does nothing once a list is in place, so a table chosen by SelectStyleSheetTable stays in force.
// Otherwise it takes the stored list or, when there is none, makes one with at most the standard
// style in it and adds that as a resource. If no list can be allocated the global stays 0, which
// EntryCount treats as empty.
void LoadStyleSheets() {
    if (gUtil.StyleSheetList) return;
    if (Handle stored = GetResource(kStyleType, kStyleListId, 1)) {
        gUtil.StyleSheetList = stored;
        ResolveStyleSheetFonts(stored);
        SetElementSizeWord(stored, kStyleSheetEntrySize);
        return;
    }
    Handle list = NewCountedList(kStyleSheetEntrySize);
    if (!list) return;
    gUtil.StyleSheetList = list;
    if (Handle standard = TbxGetResource(kStyleType, kDefaultStyleId)) {
        // A shorter resource would make the copy below read past its end; the new list then stays
        // empty.
        if (TbxGetHandleSize(standard) >= kStyleSheetEntrySize) {
            uint8_t state = TbxHGetState(standard);
            TbxLockHandle(standard);
            AppendCountedListElement(list);
            // Confirms that the append made room; only then is there an entry 0 to fill.
            if (EntryCount(list) == 1) {
                uint8_t* entry = reinterpret_cast<uint8_t*>(TbxDeref(standard));
                ResolveBlockFont(entry + PlatformBlockOffset());
                std::memcpy(EntryAt(list, 0), entry, kStyleSheetEntrySize);
            }
            TbxHSetState(standard, state);
        }
        TbxReleaseResource(standard);
    }
    // The stored list carries 1 in its element-size word.
    SetElementSizeWord(list, 1);
    AddResource(list, kStyleType, kStyleListId);
    MarkResourceChangedAndUpdate(list, 1);
    // In memory the word holds the real entry size, as it does for a list read from the file. It
    // is set back only after the update, so that the update sees the 1.
    SetElementSizeWord(list, kStyleSheetEntrySize);
}

void ForgetStyleSheets() { gUtil.StyleSheetList = 0; }

// An id without an entry gives font 1, size 0 and style 0. Each output pointer may be null when
// the caller has no use for that value.
void GetStyleSheetFont(int16_t id, int16_t* font, int16_t* size, int16_t* style) {
    int16_t index = LookUp(id);
    int16_t number = 1, points = 0, face = 0;
    if (index >= 0) {
        const uint8_t* block = EntryAt(gUtil.StyleSheetList, index) + PlatformBlockOffset();
        std::memcpy(&number, block + kFontBlockNumberOffset, 2);
        points = block[kFontBlockNumberOffset + 2];
        face = block[kFontBlockNumberOffset + 3];
    }
    if (font) *font = number;
    if (size) *size = points;
    if (style) *style = face;
}

int16_t StyleSheetIndex(int16_t id) { return LookUp(id); }

int16_t StyleSheetIdAt(int16_t index) {
    LoadStyleSheets();
    if (index < 0 || index >= EntryCount(gUtil.StyleSheetList)) return 0;
    return EntryId(gUtil.StyleSheetList, index);
}

void ApplyStyleSheet(int16_t id, int16_t extraStyle) {
    int16_t font, size, style;
    GetStyleSheetFont(id, &font, &size, &style);
    TbxTextFont(font);
    TbxTextSize(size);
    // The bits are combined, so extraStyle can add to the style's face but not take from it.
    TbxTextFace(int16_t(style | extraStyle));
}

// The height is measured from the current port's text settings, so the style's font, size and face
// are set there and stay set afterwards.
int16_t StyleSheetLineHeight(int16_t id) {
    ApplyStyleSheet(id, 0);
    return CurrentLineHeight();
}

// Makes a 'Stl#' table current and returns the list it displaced, which SetStyleSheetTable can put
// back. A slot serves a range of ids and keeps the first table loaded for it: 3000 and 5999 both
// give 1 + 11 = slot 12, while 6000 gives 13.
Handle SelectStyleSheetTable(int16_t id) {
    Handle previous = gUtil.StyleSheetList;
    int32_t slot = id / kStyleBlockIds + kSlotBias;
    Handle& table = gUtil.styleTableSlots[slot];
    if (!table) {
        table = TbxGetResource(kStyleTableType, id);
        ResolveStyleSheetFonts(table);
    }
    // A table that wasn't found is set as 0, so the next LoadStyleSheets goes back to 'Styl' 128.
    SetStyleSheetTable(table);
    return previous;
}

void SetStyleSheetTable(Handle table) {
    gUtil.StyleSheetList = table;
    // An index cached for the previous table could point at an unrelated entry in this one.
    gUtil.styleCacheId = -1;
}

void WriteStyleSheetTable(int16_t id) {
    LoadStyleSheets();
    Handle copy = gUtil.StyleSheetList;
    // AddResource refuses a handle that already belongs to a resource, so a duplicate is added and
    // the list in use stays as it is.
    if (!copy || TbxHandToHand(&copy) != noErr) return;
    const uint8_t noName[1] = {0};
    TbxAddResource(copy, kStyleTableType, id, noName);
    // Until the add succeeds the copy must be freed here; afterwards it belongs to the resource
    // file.
    if (TbxResError() != noErr) {
        TbxDisposeHandle(copy);
        return;
    }
    TbxWriteResource(copy);
    TbxUpdateResFile(TbxCurResFile());
}

// Works on the list in use and doesn't load one. Every entry whose name matches is changed, in the
// one block picked by number 1 to 3; a size or style of 0 or less keeps the stored byte.
void SetStyleSheetFont(const uint8_t* name, int16_t block, const uint8_t* fontName, int16_t size, int16_t style) {
    Handle table = gUtil.StyleSheetList;
    if (!table || block < 1 || block > 3) return;
    const int32_t offset = kStyleBlock0Offset + (block - 1) * (kStyleBlock1Offset - kStyleBlock0Offset);
    int16_t number;
    TbxGetFNum(fontName, &number);
    uint8_t state = TbxHGetState(table);
    TbxLockHandle(table);
    for (int32_t i = 0, n = EntryCount(table); i < n; ++i) {
        uint8_t* entry = EntryAt(table, i);
        uint8_t entryName[32];
        CopyPString(entry, entryName, 32);
        if (CompareVariableNames(entryName, name) != 0) continue;
        uint8_t* fontBlock = entry + offset;
        CopyPString(fontName, fontBlock, 64);
        std::memcpy(fontBlock + kFontBlockNumberOffset, &number, 2);
        if (size > 0) fontBlock[kFontBlockNumberOffset + 2] = uint8_t(size);
        if (style > 0) fontBlock[kFontBlockNumberOffset + 3] = uint8_t(style);
    }
    TbxHSetState(table, state);
    // The looked-up entry may have changed.
    gUtil.styleCacheId = -1;
}

void LoadPictureIndex() { gUtil.PictureIndex = GetResource(kPictureIndexType, kPictureIndexId, 1); }

// A negative n stands for a picture resource directly: -200 means 'PICT' 200 and comes back in id
// unchanged. Zero and up is a position in the picture index; past its end id is 0 and the name
// empty.
void GetPictureNameAndId(int16_t n, int16_t* id, uint8_t* name) {
    name[0] = 0;
    if (n < 0) {
        *id = n;
        // Only the resource's name is wanted, so its data needn't be read in. Loading has to be
        // switched on again before leaving, or later resource calls would get handles without
        // data.
        TbxSetResLoad(false);
        if (Handle picture = TbxGetResource(MakeFourCharCode("PICT"), int16_t(-n))) {
            int16_t resourceId;
            ResType type;
            TbxGetResInfo(picture, &resourceId, &type, name);
        }
        TbxSetResLoad(true);
        return;
    }
    *id = 0;
    if (n >= PictureCount(gUtil.PictureIndex)) return;
    *id = PictureEntryId(n);
    CopyPString(PictureEntry(n), name, 32);
}

bool FindPictureName(int16_t id, uint8_t* name) {
    name[0] = 0;
    for (int32_t i = 0, n = PictureCount(gUtil.PictureIndex); i < n; ++i)
        if (PictureEntryId(i) == id) {
            CopyPString(PictureEntry(i), name, 32);
            return true;
        }
    return false;
}

int16_t FindPictureIdByName(const uint8_t* name) {
    for (int32_t i = 0, n = PictureCount(gUtil.PictureIndex); i < n; ++i) {
        uint8_t entryName[32];
        CopyPString(PictureEntry(i), entryName, 32);
        if (CompareVariableNames(entryName, name) == 0) return PictureEntryId(i);
    }
    return 0;
}

// Items carry the picture id as their number, which is what SelectedPictureId reads back for the
// selected one.
void FillPictureChoiceList(HierList* list) {
    for (int32_t i = 0, n = PictureCount(gUtil.PictureIndex); i < n; ++i) {
        uint8_t name[32];
        CopyPString(PictureEntry(i), name, 32);
        AppendHierListItem(list, name, PictureEntryId(i), 0, 0, nullptr, 0, 0, 0, &list->firstItem, &list->lastItem);
    }
    if (list->firstItem) SelectHierListItem(list, list->firstItem, false, 0);
}

void PictureChoiceSelect(DialogContext* dialog, int16_t id) {
    SetDialogNumber(dialog, "vIndex", id);
    Handle picture = GetResource(MakeFourCharCode("PICT"), id, 1);
    if (!picture) return;
    // The duplicate takes the trailer, so the loaded 'PICT' keeps its own size; a 1000-byte
    // picture becomes a 1006-byte value.
    Handle copy = picture;
    if (TbxHandToHand(&copy) != noErr) return;
    // A picture value carries a trailer: a zero word, a zero byte and a 1.
    const int32_t size = TbxGetHandleSize(copy);
    TbxSetHandleSize(copy, size + kPictureTrailerSize);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(copy);
        return;
    }
    const uint8_t trailer[kPictureTrailerSize] = {0, 0, 0, 0, 0, 1};
    std::memcpy(TbxDeref(copy) + size, trailer, kPictureTrailerSize);
    SetDialogPicture(dialog, "vPict2", copy);
}

// -1 asks for the list's selected item, other values for a position in the picture index. No
// selection, a null list or a position out of range gives 0.
int16_t SelectedPictureId(HierList* list, int16_t n) {
    if (n == -1) {
        HierItem selected = list && list->selectedLine ? GetSelectedHierListItem(list) : 0;
        return selected ? HierItemPtr(selected)->number : 0;
    }
    if (n < 0 || n >= PictureCount(gUtil.PictureIndex)) return 0;
    return PictureEntryId(n);
}

// Drops the reference without releasing the resource. PictureCount then gives 0, so the lookups
// find nothing until LoadPictureIndex runs again.
void ClosePictureChoice() { gUtil.PictureIndex = 0; }

// With flag set, bits 1 and 3 (0x0A) are left out of the mask.
int32_t DefaultObjectEventMask(int16_t, bool flag) { return flag ? 0x9801F0 : 0x9801FA; }

// Reads digits backwards from the last character and stops at the first other one: "Page12" gives
// 2 + 1 * 10 = 12, "12a" gives 0. The length byte at index 0 is not taken for a digit.
int32_t TrailingNumberOfPString(const uint8_t* text) {
    // Wraps as a 32-bit sum would on names of more than nine digits.
    uint32_t value = 0, place = 1;
    for (int32_t i = text[0]; i >= 1 && text[i] >= '0' && text[i] <= '9'; --i) {
        value += uint32_t(text[i] - '0') * place;
        place *= 10;
    }
    return int32_t(value);
}
