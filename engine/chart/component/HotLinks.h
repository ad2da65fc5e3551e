// The hot links an area publishes: nodes in handles linked through their
// first field, each naming the objects it covers.
//
// Node layout: next node (int32 handle, 0 at the end), a reserved byte, the
// changed byte, the handle of the list of covered objects (borrowed from
// the area's list), the handle of an undo copy of that list or 0, the data
// kind ("PICT") and the name (a length byte and up to 31 characters); the
// node is as long as its name needs.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>

enum : int32_t {
    kHotLinkNext = 0,
    kHotLinkReserved = 4,
    kHotLinkChanged = 5,
    kHotLinkObjects = 6,
    kHotLinkUndo = 10,
    kHotLinkKind = 14,
    kHotLinkName = 18,
};
// A hot link's reference as the engine and documents know it: the data
// kind, then the name in a 32-byte field.
constexpr int32_t kHotLinkReferenceSize = 36;
constexpr int kMostHotLinkName = 31;

// A node for the name (a length byte and at most 31 characters) with the
// kind and the covered objects (the node takes the list); 0 when memory is
// short.
Handle NewHotLinkNode(const uint8_t* name, FourCharCode kind, Handle objects);
// Appends the node at the end of the area's list.
void AppendHotLink(ChartArea* area, Handle node);
// The node with the kind and the name (compared as the toolbox compares
// texts), or 0.
Handle FindHotLink(ChartArea* area, FourCharCode kind, const uint8_t* name);
// Frees every node of the list, its object list (not the objects) and its
// undo copy; the head is cleared.
void FreeHotLinkList(Handle* head);
int16_t CountHotLinks(Handle head);

inline Handle HotLinkNext(Handle node) {
    int32_t v;
    std::memcpy(&v, TbxDeref(node) + kHotLinkNext, 4);
    return Handle(v);
}
inline Handle HotLinkObjects(Handle node) {
    int32_t v;
    std::memcpy(&v, TbxDeref(node) + kHotLinkObjects, 4);
    return Handle(v);
}
inline FourCharCode HotLinkKind(Handle node) {
    FourCharCode v;
    std::memcpy(&v, TbxDeref(node) + kHotLinkKind, 4);
    return v;
}
inline const uint8_t* HotLinkName(Handle node) { return reinterpret_cast<const uint8_t*>(TbxDeref(node)) + kHotLinkName; }
