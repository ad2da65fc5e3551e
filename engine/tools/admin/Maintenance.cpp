// The helpers of the maintenance tools (the registers are in Registers.cpp).
#include "engine/tools/admin/Maintenance.h"

#include "engine/services/MainWindow.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kVisibleTitleStrip = 18;
constexpr FourCharCode kStructureCounter = MakeFourCharCode("XCXC");
constexpr int32_t kListEntrySize = 270;
// The key's place is counted from the entry's start; the list's own 2-byte count comes before the
// first entry.
constexpr int32_t kListEntryKeyOffset = 36;
constexpr int32_t kDefinitionHeaderSize = 30;
constexpr int32_t kDescriptorSize = 66;
constexpr int32_t kDescriptorType = 32;
constexpr int32_t kDescriptorOffset = 36;
constexpr int32_t kDefinitionTextFlag = 8;
constexpr int32_t kDefinitionSubtableFlag = 9;
constexpr int32_t kDefinitionDataSize = 22;

int16_t UserResourceId() { return CurrentUser == 0 || CurrentUser == -1 ? 1 : CurrentUser; }

} // namespace

Handle GetUserResource(FourCharCode type) { return GetResource(type, UserResourceId(), 0); }

// An existing resource is resized and overwritten in place; otherwise a new handle is filled and
// added under the same id that GetUserResource looks up. When memory or the add fails, the call
// returns without storing anything.
void SetUserResource(FourCharCode type, const uint8_t* value8) {
    Handle h = GetUserResource(type);
    if (h) {
        if (TbxGetHandleSize(h) != 8) TbxSetHandleSize(h, 8);
        // The size is read again because resizing can fail, and copying 8 bytes into a shorter
        // block would overrun it.
        if (TbxGetHandleSize(h) != 8) return;
        std::memcpy(TbxDeref(h), value8, 8);
        MarkResourceChanged(h);
    } else {
        h = TbxNewHandle(8);
        if (!h) return;
        std::memcpy(TbxDeref(h), value8, 8);
        AddResource(h, type, UserResourceId());
        if (ResourceManagerError() != noErr) {
            // A handle that could not be added still belongs to this function, so it is disposed
            // of here.
            TbxDisposeHandle(h);
            return;
        }
    }
    ReleaseResource(h);
}

Rect FitRectToMainWindow(const Rect& rect, int16_t height, int16_t width) {
    const Rect screen = TbxScreenBounds();
    // A rectangle without height counts as no earlier position and goes straight to the default
    // placement.
    if (rect.bottom > rect.top) {
        Rect strip{rect.top, rect.left, int16_t(rect.top + kVisibleTitleStrip), rect.right}, shown;
        // Any overlap of the title strip with the screen is enough; the rectangle then comes back
        // unchanged, and height and width are not used.
        if (TbxSectRect(&strip, &screen, &shown)) return rect;
    }
    Rect content = screen;
    if (WindowPtr main = MainWindow()) GetWindowRectGlobal(main, &content);
    Rect placed{int16_t(content.top + 2), int16_t(content.left + 10), 0, 0};
    placed.bottom = int16_t(placed.top + height);
    placed.right = int16_t(placed.left + width);
    // Left and up as far as needed to stay on the main screen.
    const int16_t over = int16_t(std::max(0, placed.right - screen.right));
    const int16_t under = int16_t(std::max(0, placed.bottom - screen.bottom));
    // With a screen from 0 to 800, a window 400 wide placed at left 510 ends at 910, so it is 110
    // over and moves to 400. The screen's own left and top are the limit, so a window larger than
    // the screen overhangs at the right and bottom instead.
    placed.left = int16_t(std::max<int32_t>(screen.left, placed.left - over));
    placed.right = int16_t(placed.left + width);
    placed.top = int16_t(std::max<int32_t>(screen.top, placed.top - under));
    placed.bottom = int16_t(placed.top + height);
    return placed;
}

// The results are the type codes that ComputeRecordLayout switches on; its eight-byte type 25 has
// no external counterpart here.
int16_t MapExternalTypeToFieldType(uint8_t externalType) {
    switch (externalType) {
    case 2: return 2;
    case 3: return 1;
    case 4: return 8;
    case 5: return 9;
    case 6: return 4;
    case 7: return 11;
    case 8: return 6;
    case 9: return 3;
    case 10: return 7;
    case 11: return 30;
    default: return 0;
    }
}

// Works in place on the definition: a 30-byte header starting with the field count, then one
// 66-byte descriptor per field. Each field's offset is the sum of the sizes before it. Types 1, 4,
// 2, 9 get offsets 0, 10, 16, 16 and a data size of 20.
void ComputeRecordLayout(Handle definition) {
    if (!definition || TbxGetHandleSize(definition) < kDefinitionHeaderSize) return;
    uint8_t* d = TbxDeref(definition);
    // Cleared first because the loop can only set these flags; a removed text or subtable field
    // would otherwise leave its mark.
    d[kDefinitionTextFlag] = d[kDefinitionSubtableFlag] = 0;
    int16_t fields;
    std::memcpy(&fields, d, 2);
    // Only the descriptors the definition really holds.
    const int32_t held = (TbxGetHandleSize(definition) - kDefinitionHeaderSize) / kDescriptorSize;
    // A stored count of 5 in a 228-byte handle becomes 3, since (228 - 30) / 66 = 3; a negative
    // count becomes 0.
    fields = int16_t(std::clamp<int32_t>(fields, 0, held));
    int32_t offset = 0, previous = 1;
    for (int16_t f = 0; f < fields; ++f) {
        uint8_t* field = d + kDefinitionHeaderSize + kDescriptorSize * f;
        int32_t size;
        switch (field[kDescriptorType]) {
        case 0: case 6: case 8: size = 2; break;
        case 1: size = 10; break;
        case 4: size = 6; break;
        case 9: case 11: size = 4; break;
        case 25: size = 8; break;
        case 2: case 3: case 30: size = 0; d[kDefinitionTextFlag] = 1; break;
        case 7: size = 8; d[kDefinitionSubtableFlag] = 1; break;
        // The size carried over can be 0, when the field before is text, picture or BLOB.
        default: size = previous; break;
        }
        // Copied bytewise because the first descriptor's offset lies at byte 66 of the handle,
        // which is not a multiple of 4.
        std::memcpy(field + kDescriptorOffset, &offset, 4);
        offset += size;
        previous = size;
    }
    const int16_t dataSize = int16_t(offset);
    std::memcpy(d + kDefinitionDataSize, &dataSize, 2);
}

void IncrementStructureCounter() {
    Handle h = GetResource(kStructureCounter, 0, 0);
    if (!h) {
        h = TbxNewHandleClear(4);
        if (!h) return;
        AddResource(h, kStructureCounter, 0);
        if (ResourceManagerError() != noErr) {
            TbxDisposeHandle(h);
            return;
        }
    }
    // A resource too short for the count is left as it is, neither enlarged nor counted.
    if (TbxGetHandleSize(h) < 4) return;
    int32_t count;
    std::memcpy(&count, TbxDeref(h), 4);
    ++count;
    std::memcpy(TbxDeref(h), &count, 4);
    // This marks the change for the resource manager; the file is not updated here.
    MarkResourceChanged(h);
}

int16_t FindListEntryByKey(Handle owner, int16_t key) {
    if (!owner || key == 0 || TbxGetHandleSize(owner) < 2) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(owner), 2);
    const int32_t held = (TbxGetHandleSize(owner) - 2) / kListEntrySize;
    // Limits the stored count to the whole entries the handle holds, so the search cannot read
    // past its end.
    count = int16_t(std::clamp<int32_t>(count, 0, held));
    // Going backwards makes the last entry win when a key occurs twice. The key of entry 2 is read
    // at byte 2 + 270 + 36 = 308.
    for (int16_t i = count; i >= 1; --i) {
        int16_t value;
        std::memcpy(&value, TbxDeref(owner) + 2 + kListEntrySize * (i - 1) + kListEntryKeyOffset, 2);
        if (value == key) return i;
    }
    return 0;
}

Handle FindListedWindowRef(void*) { return 0; }

int16_t ReturnFalseHook() { return 0; }

Handle NoFormObjectHandler(Handle, int16_t) { return 0; }
