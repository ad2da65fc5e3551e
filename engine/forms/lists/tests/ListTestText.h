// Texts for the list tests: length-prefixed strings and a tree as text
// (Str comes with the text fixture).
#pragma once

#include "engine/forms/lists/HierLists.h"
#include "engine/util/text/tests/TextFixture.h"

#include <cstring>
#include <string>
#include <vector>

inline std::vector<uint8_t> PS(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}
// The chain's texts, child chains in braces.
inline std::string Tree(HierItem item) {
    std::string out;
    for (; item; item = HierItemPtr(item)->next) {
        if (!out.empty()) out += ",";
        out += Str(HierItemPtr(item)->text);
        if (HierItemPtr(item)->firstChild) out += "{" + Tree(HierItemPtr(item)->firstChild) + "}";
    }
    return out;
}
