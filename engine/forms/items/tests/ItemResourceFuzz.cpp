// Fuzz target for the item dialog's resources, which may come from any open
// resource file (a structure's .RSR included). The first byte chooses the
// resource, the rest is its data, held in a handle whose spare room is
// poisoned:
//   0 "DITL": the item list is built twice into dialogs of one window;
//   1 "DLOG": the window size;
//   2 "Item": the item style;
//   3 "STQZ" 0: the application's format names for the style menus.
// Built into the unit tests and, with QZ_FUZZ and clang, as a libFuzzer
// program of its own.
//
// Beyond not crashing or reading outside the handle: an entry that runs past
// the end ends the list and every whole entry before it makes its item; the
// same data makes the same items twice; the handle gets its state back; the
// sizes and styles are the data's values, or the defaults when the data is
// too short; the dialogs free everything they made.
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/MenuBuilder.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

int ItemResourceFuzzInput(const uint8_t* data, size_t size);
// Closes the window the target keeps between inputs.
void ItemResourceFuzzRelease();

namespace {

WindowPtr gWindow = nullptr;

WindowPtr FuzzWindow() {
    if (!gWindow) {
        Rect frame{40, 40, 440, 640};
        gWindow = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\4Fuzz"), false, 0, InFrontOfAll(),
                               false, 0);
    }
    return gWindow;
}

int16_t Word(const uint8_t* at) { return int16_t(uint16_t(at[0]) << 8 | at[1]); }

bool MakesItem(uint8_t kind) {
    switch (kind) {
    case 0:
    case 4:
    case 5:
    case 6:
    case 8:
    case 16:
    case 32:
    case 64: return true;
    default: return false;
    }
}

// The items the list should make, found by walking the entries the plain way.
struct Expected {
    int32_t items = 0;
    int32_t firstEdit = 0; // 1-based item number, 0 none
};

Expected Walk(const uint8_t* data, size_t size) {
    Expected expected;
    if (size < 2) return expected;
    int32_t count = Word(data) + 1;
    size_t at = 2;
    for (int32_t n = 0; n < count; ++n) {
        if (at + 14 > size) break;
        uint8_t length = data[at + 13];
        if (at + 14 + length > size) break;
        uint8_t kind = data[at + 12] & 0x7F;
        if (MakesItem(kind)) {
            ++expected.items;
            if (kind == 16 && !expected.firstEdit) expected.firstEdit = expected.items;
        }
        at += 14 + length + (length & 1);
    }
    return expected;
}

struct BuiltItem {
    FourCharCode code;
    Rect bounds;
    bool enabled;
};

std::vector<BuiltItem> Build(ItemDialog* dialog, Handle list) {
    dialog->window = FuzzWindow();
    uint8_t state = TbxHGetState(list);
    FuzzCheck(dialog->AddItemsFromList(list) == 0, "a list in a handle answers 0");
    FuzzCheck(TbxHGetState(list) == state, "the handle gets its state back");
    std::vector<BuiltItem> items;
    for (int32_t n = 1; n <= dialog->CountItems(); ++n) {
        DialogItem* item = dialog->GetItem(n);
        FuzzCheck(item != nullptr && item->index == n - 1, "every entry holds its item at its place");
        items.push_back({item->typeCode, item->bounds, item->IsEnabled()});
    }
    return items;
}

int ItemList(Handle list, const uint8_t* data, size_t size) {
    Expected expected = Walk(data, size);
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(FuzzWindow());
    auto* first = new ItemDialog();
    auto* second = new ItemDialog();
    std::vector<BuiltItem> a = Build(first, list), b = Build(second, list);
    FuzzCheck(int32_t(a.size()) == expected.items, "whole entries make their items, a cut entry ends the list");
    FuzzCheck(a.size() == b.size(), "the list reads back the same items");
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        FuzzCheck(a[i].code == b[i].code && a[i].enabled == b[i].enabled, "the same kinds and flags");
        FuzzCheck(a[i].bounds.top == b[i].bounds.top && a[i].bounds.left == b[i].bounds.left &&
                      a[i].bounds.bottom == b[i].bounds.bottom && a[i].bounds.right == b[i].bounds.right,
                  "the same bounds");
    }
    FuzzCheck(first->target == (expected.firstEdit ? first->GetItem(expected.firstEdit) : nullptr),
              "the first edit item is the target");
    delete first;
    delete second;
    FuzzCheck(TbxWindowControlList(FuzzWindow()) == 0, "the items' controls go with them");
    TbxSetPort(saved);
    return expected.items > 0 ? 1 : 0;
}

int WindowSize(const uint8_t* data, size_t size) {
    int16_t width = 0, height = 0;
    bool read = ReadDialogWindowSize(data, int32_t(size), &width, &height);
    FuzzCheck(read == (size >= 8), "the size is read when the rectangle is there");
    if (!read) {
        FuzzCheck(width == 200 && height == 200, "200 by 200 without it");
        return 0;
    }
    FuzzCheck(width == int16_t(Word(data + 6) - Word(data + 2)) && height == int16_t(Word(data + 4) - Word(data)),
              "the size is the rectangle's");
    return 1;
}

int Style(const uint8_t* data, size_t size) {
    ItemStyle style;
    bool read = ReadItemStyle(data, int32_t(size), &style);
    FuzzCheck(read == (size >= size_t(kItemStyleSize)), "the style is read when the record is whole");
    if (!read) {
        ItemStyle defaults;
        DefaultItemStyle(&defaults);
        FuzzCheck(style.maximumLength == -1 && style.styleA == -1 && style.styleB == -1 && style.userValue == 0 &&
                      style.font == defaults.font && style.size == defaults.size && style.hasMaximum == 0,
                  "the default style");
        return 0;
    }
    FuzzCheck(style.maximumLength == Word(data + 8) && style.hasMaximum == (Word(data + 8) >= 1 ? 1 : 0),
              "the maximum length and its flag");
    FuzzCheck(style.justification == Word(data + 10) && style.userValue == Word(data + 20) &&
                  style.editValue1 == Word(data + 12) && style.editValue2 == Word(data + 14),
              "the values widened with their sign");
    FuzzCheck(Word(data) == -1 || style.font == Word(data), "a font other than -1 is the data's");
    return 1;
}

// "STQZ" 0: every name lies inside its own entry and the data, no more
// names than the count and the whole entries allow, the same twice.
int Formats(const uint8_t* data, size_t size) {
    auto names = ReadApplicationFormats(data, int32_t(size));
    FuzzCheck(names == ReadApplicationFormats(data, int32_t(size)), "the same data reads the same names");
    int16_t count = 0;
    if (size >= 2) std::memcpy(&count, data, 2);
    size_t whole = size >= 2 ? (size - 2) / size_t(kApplicationFormatSize) : 0;
    FuzzCheck(names.size() <= size_t(std::max<int16_t>(count, 0)) && names.size() <= whole,
              "no more names than the count and the whole entries");
    for (size_t n = 0; n < names.size(); ++n) {
        const uint8_t* entry = data + 2 + n * size_t(kApplicationFormatSize);
        FuzzCheck(names[n].size() == size_t(entry[0]) + 1 && names[n].size() <= size_t(kApplicationFormatSize),
                  "a name is its entry's length-prefixed text");
    }
    return names.empty() ? 0 : 1;
}

} // namespace

int ItemResourceFuzzInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    uint8_t mode = data[0];
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    if (!input.handle) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    int answer = 0;
    switch (mode % 4) {
    case 0: answer = ItemList(input.handle, bytes, size - 1); break;
    case 1: answer = WindowSize(bytes, size - 1); break;
    case 2: answer = Style(bytes, size - 1); break;
    default: answer = Formats(bytes, size - 1); break;
    }
    DisposeFuzzInput(&input);
    return answer;
}

void ItemResourceFuzzRelease() {
    if (gWindow) TbxDisposeWindow(gWindow);
    gWindow = nullptr;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ItemResourceFuzzInput(data, size);
    return 0;
}
#endif
