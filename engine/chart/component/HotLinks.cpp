/*
 * Keeps an area's hot links as a singly linked list of packed byte nodes in handles, in the order
 * they were appended. Fields such as the object list at offset 6 are unaligned, so memcpy moves
 * them as 4-byte values. Freeing a list takes the object lists and undo copies along with the
 * nodes.
 */
#include "engine/chart/component/HotLinks.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

Handle NewHotLinkNode(const uint8_t* name, FourCharCode kind, Handle objects) {
    // A longer name is cut, not refused: a length byte of 40 gives 31 and a node of 18 + 1 + 31 =
    // 50 bytes.
    const uint8_t length = std::min<uint8_t>(name[0], kMostHotLinkName);
    Handle node = NewChartHandle(kHotLinkName + 1 + length);
    if (!node) return 0;
    uint8_t* p = TbxDeref(node);
    std::memcpy(p + kHotLinkObjects, &objects, 4);
    std::memcpy(p + kHotLinkKind, &kind, 4);
    p[kHotLinkName] = length;
    std::memcpy(p + kHotLinkName + 1, name + 1, length);
    return node;
}

void AppendHotLink(ChartArea* area, Handle node) {
    if (!area->hotLinkList) {
        area->hotLinkList = node;
        return;
    }
    Handle last = area->hotLinkList;
    while (HotLinkNext(last)) last = HotLinkNext(last);
    std::memcpy(TbxDeref(last) + kHotLinkNext, &node, 4);
}

Handle FindHotLink(ChartArea* area, FourCharCode kind, const uint8_t* name) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node))
        if (HotLinkKind(node) == kind && TbxEqualString(HotLinkName(node), name, false, true)) return node;
    return 0;
}

void FreeHotLinkList(Handle* head) {
    for (Handle node = *head; node;) {
        // The next handle lives in the node's own bytes, so it is read before the node goes.
        const Handle next = HotLinkNext(node);
        Handle objects = HotLinkObjects(node), undo = 0;
        std::memcpy(&undo, TbxDeref(node) + kHotLinkUndo, 4);
        DisposeChartHandle(objects);
        DisposeChartHandle(undo);
        DisposeChartHandle(node);
        node = next;
    }
    *head = 0;
}

int16_t CountHotLinks(Handle head) {
    int16_t n = 0;
    for (Handle node = head; node; node = HotLinkNext(node)) ++n;
    return n;
}
