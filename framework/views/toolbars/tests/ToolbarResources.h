// Bar resources and control descriptions the toolbar and dock host tests
// store in a resource file, in host byte order.
#pragma once

#include "platform/toolbox/Resources.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace toolbar_resources {

// A four-character code from a text of four characters.
inline ResType Code(const char* text) {
    return (ResType(uint8_t(text[0])) << 24) | (ResType(uint8_t(text[1])) << 16) | (ResType(uint8_t(text[2])) << 8) |
           ResType(uint8_t(text[3]));
}

inline void Put32(std::vector<uint8_t>& data, size_t at, int32_t value) { std::memcpy(data.data() + at, &value, 4); }
inline void Put16(std::vector<uint8_t>& data, size_t at, int16_t value) { std::memcpy(data.data() + at, &value, 2); }

// A host-order bar resource: area, flags, place, title and items.
inline std::vector<uint8_t> BarBytes(uint8_t area, uint8_t flags, int32_t h, int32_t v,
                              const std::vector<std::pair<const char*, int16_t>>& items, bool menuBar = false,
                              const std::string& title = "") {
    size_t fixed = menuBar ? 108 : 44;
    std::vector<uint8_t> data(fixed + 6 * items.size(), 0);
    data[0] = area;
    data[1] = flags;
    Put32(data, 2, h);
    Put32(data, 6, v);
    data[10] = uint8_t(title.size());
    std::memcpy(data.data() + 11, title.data(), title.size());
    Put16(data, fixed - 2, int16_t(items.size()));
    for (size_t n = 0; n < items.size(); ++n) {
        ResType type = Code(items[n].first);
        std::memcpy(data.data() + fixed + 6 * n, &type, 4);
        Put16(data, fixed + 6 * n + 4, items[n].second);
    }
    return data;
}

// A control description header: command, place and size.
inline std::vector<uint8_t> Description(int32_t commandId, int32_t w, int32_t h, size_t size = 60) {
    std::vector<uint8_t> data(size, 0);
    Put32(data, 0, commandId);
    Put32(data, 12, w);
    Put32(data, 16, h);
    return data;
}

}  // namespace toolbar_resources
