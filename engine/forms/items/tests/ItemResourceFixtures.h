// Item list, window and style data for the item dialog's tests and fuzz
// target, written the way the resources store them (high byte first).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using ItemBytes = std::vector<uint8_t>;

inline void PutWord(ItemBytes& out, int32_t value) {
    out.push_back(uint8_t(uint16_t(value) >> 8));
    out.push_back(uint8_t(value));
}

// One entry: 4 unread bytes, the rectangle, the type byte, the data with
// its length, and a pad byte after odd data.
inline void PutItemEntry(ItemBytes& out, Rect rect, uint8_t type, const ItemBytes& data) {
    out.insert(out.end(), {0, 0, 0, 0});
    for (int16_t v : {rect.top, rect.left, rect.bottom, rect.right}) PutWord(out, v);
    out.push_back(type);
    out.push_back(uint8_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
}

inline ItemBytes TextBytes(const char* text) { return ItemBytes(text, text + std::strlen(text)); }
inline ItemBytes IdBytes(int16_t id) {
    ItemBytes out;
    PutWord(out, id);
    return out;
}

// Every kind the list makes, one unknown kind and a disabled button.
inline ItemBytes EveryKindItemList() {
    struct Entry {
        Rect rect;
        uint8_t type;
        ItemBytes data;
    };
    const std::vector<Entry> entries = {
        {{10, 10, 30, 90}, 4, TextBytes("OK")},
        {{40, 10, 60, 150}, 5, TextBytes("Bold")},
        {{70, 10, 90, 150}, 6, TextBytes("Radio")},
        {{100, 10, 116, 80}, 8, TextBytes("Name:")},
        {{100, 90, 124, 280}, 16, {}},
        {{135, 90, 159, 280}, 16, TextBytes("x")},
        {{170, 10, 202, 42}, 32, IdBytes(1)},
        {{170, 60, 210, 200}, 64, IdBytes(825)},
        {{220, 10, 222, 370}, 64, IdBytes(824)},
        {{10, 200, 90, 202}, 64, IdBytes(826)},
        {{230, 10, 232, 370}, 64, IdBytes(828)},
        {{170, 220, 202, 252}, 64, IdBytes(827)},
        {{240, 290, 260, 370}, 0x84, TextBytes("Cancel")},
        {{240, 10, 260, 100}, 99, TextBytes("?")},
        {{170, 270, 210, 370}, 0, {}},
    };
    ItemBytes out;
    PutWord(out, int32_t(entries.size()) - 1);
    for (const Entry& e : entries) PutItemEntry(out, e.rect, e.type, e.data);
    return out;
}

inline ItemBytes DialogWindowData(Rect rect) {
    ItemBytes out;
    for (int16_t v : {rect.top, rect.left, rect.bottom, rect.right}) PutWord(out, v);
    for (int32_t v : {1, 0x0100, 0, 0, 0}) PutWord(out, v);
    return out;
}

inline ItemBytes ItemStyleData(int16_t font, int16_t size, uint8_t face, int16_t maximumLength,
                               int16_t justification, int16_t styleA, int16_t userValue) {
    ItemBytes out;
    PutWord(out, font);
    PutWord(out, size);
    out.push_back(face);
    out.push_back(0);
    PutWord(out, 7);
    PutWord(out, maximumLength);
    PutWord(out, justification);
    PutWord(out, 100);
    PutWord(out, -100);
    PutWord(out, styleA);
    PutWord(out, -1);
    PutWord(out, userValue);
    return out;
}

inline FourCharCode CodeOf(const char* text) {
    return FourCharCode(uint8_t(text[0])) << 24 | FourCharCode(uint8_t(text[1])) << 16 |
           FourCharCode(uint8_t(text[2])) << 8 | FourCharCode(uint8_t(text[3]));
}

// Adds the data to the current resource file under the type, id and name.
inline void AddFixtureResource(const char* type, int16_t id, const ItemBytes& data, const std::string& name = "") {
    Handle h = TbxNewHandle(int32_t(data.size()));
    if (!h) return;
    if (!data.empty()) std::memcpy(TbxDeref(h), data.data(), data.size());
    uint8_t pascal[256];
    pascal[0] = uint8_t(name.size());
    std::memcpy(pascal + 1, name.data(), name.size());
    TbxAddResource(h, CodeOf(type), id, pascal);
}
