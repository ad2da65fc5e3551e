/*
 * Fills, empties and closes a chart area and keeps its objects and hot links in step with the host
 * engine. Setup builds settings, page rectangle and lists; teardown withdraws the area from its
 * hot links before freeing them. Objects enter through the area's object list, where they get
 * fresh ids. A hot link is a node on the area's singly linked list, owning a list of objects;
 * deletion shortens that list and leaves an undo copy, which is later restored or discarded. In
 * the other direction, linked objects subscribe to engine data and are refreshed when its stamp
 * differs from the stored one.
 */
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/FieldLinks.h"

#include "engine/chart/drawing/Units.h"

#include "engine/chart/document/ChartFileMenu.h"
#include "engine/chart/document/ChartPrinting.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/document/ChartTextData.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/objects/Attributes.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/Pictures.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kUnitsPerPoint = 1024;
// The page rectangle of a print record (top, left, bottom, right).
constexpr int32_t kPrintPageRect = 8;
// A page of US Letter within 18-point margins, when the record gives none.
constexpr int32_t kDefaultPageWidth = 576, kDefaultPageHeight = 756;

// Numbers the object before its members, and advances the stored counter before recursing so that
// nested calls carry on from it. With the counter at 7, a group of two plain objects gets 8, its
// members get 9 and 10, and the counter ends at 10.
void GiveNewIds(ChartArea* area, Handle object) {
    const int32_t id = area->Get<int32_t>(kSetLastObjectId) + 1;
    area->Put<int32_t>(kSetLastObjectId, id);
    SetObjectId(object, id);
    if (ObjectKind(object) != kObjectGroup) return;
    Handle members = Handle(ObjectGet<int32_t>(object, kGroupMembers));
    for (int16_t i = 0; members && i < ObjectListCount(members); ++i) GiveNewIds(area, ObjectListAt(members, i));
}

// Zero means that the node holds no undo copy; RemoveDeletedFromHotLinks relies on this to decide
// whether to make one.
Handle UndoCopy(Handle node) {
    int32_t v;
    std::memcpy(&v, TbxDeref(node) + kHotLinkUndo, 4);
    return Handle(v);
}
void SetUndoCopy(Handle node, Handle copy) { std::memcpy(TbxDeref(node) + kHotLinkUndo, &copy, 4); }
// Only overwrites the stored handle. The caller must dispose of the old list itself, before or
// after reading it out.
void SetObjects(Handle node, Handle list) { std::memcpy(TbxDeref(node) + kHotLinkObjects, &list, 4); }

} // namespace

// Finds the handle by comparing record addresses along the global area list. The result is 0 when
// there is no chart state, when the area is not on the list, or when a handle without a record
// cuts the walk short.
Handle AreaHandleOf(const ChartArea* area) {
    const ChartGlobals* chart = ChartState();
    for (Handle h = chart ? chart->areaList : 0; h;) {
        const ChartArea* record = AreaRecord(h);
        if (!record) break;
        if (record == area) return h;
        h = record->nextArea;
    }
    return 0;
}

// Creates the print record, object list and scroll positions only where they are missing, so
// existing ones survive a second call. The page size and rectangle are worked out afresh on every
// call.
void InitAreaContentObjects(ChartArea* area, const Rect*) {
    Handle record = Handle(area->Get<int32_t>(kSetPrintRecord));
    if (!record) {
        record = NewDefaultPrintRecord();
        area->Put<int32_t>(kSetPrintRecord, int32_t(record));
    }
    int32_t width = kDefaultPageWidth, height = kDefaultPageHeight;
    // The record must be at least 16 bytes long for the 8-byte rectangle at offset 8 to be read. A
    // shorter record, or one with an empty or inverted rectangle, leaves the default page size in
    // place.
    if (record && TbxGetHandleSize(record) >= kPrintPageRect + 8) {
        Rect page;
        std::memcpy(&page, TbxDeref(record) + kPrintPageRect, 8);
        if (page.right > page.left && page.bottom > page.top) {
            width = page.right - page.left;
            height = page.bottom - page.top;
        }
    }
    // The page centred on the origin, y growing upward.
    const int32_t w = width * kUnitsPerPoint, h = height * kUnitsPerPoint;
    area->Put<int32_t>(kSetPageWidth, w);
    area->Put<int32_t>(kSetPageHeight, h);
    // For the default page of 576 by 756 points, w is 589824 and h is 774144, giving left -294912,
    // top 387072, bottom -387072 and right 294912. Since y grows upward, the bottom is the top
    // minus the height.
    const int32_t left = -(w >> 1), top = h >> 1;
    area->Put<int32_t>(kSetPageRect, top);
    area->Put<int32_t>(kSetPageRect + 4, left);
    area->Put<int32_t>(kSetPageRect + 8, top - h);
    area->Put<int32_t>(kSetPageRect + 12, left + w);
    if (!area->objectList) NewObjectList(0, &area->objectList);
    if (!area->scrollPositions) area->scrollPositions = NewChartHandle(2);
}

// Frees what the area owns and zeroes the print record, scroll positions and series fills, so that
// InitAreaContentObjects can build new ones and a repeated call finds nothing stale there.
void ClearAreaContent(ChartArea* area) {
    DiscardChartUndo(area);
    area->editedText = 0;
    const int32_t reference = int32_t(AreaHandleOf(area));
    // The area is taken off each hot link while the nodes still exist, because the names are read
    // out of them. HostDeleteHotLink is not called here, unlike in DiscardHotLinkUndo and
    // UnpublishHotLink.
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) {
        HostRegisterHotLinkArea(HotLinkName(node), int32_t(HotLinkKind(node)), reference, false);
        HostNotifyHotLink(HotLinkName(node), int32_t(HotLinkKind(node)));
    }
    FreeHotLinkList(&area->hotLinkList);
    DisposeGroupShell(area, &area->selectionGroup);
    DisposeObjectList(area, &area->objectList);
    DisposeChartHandle(area->scrollPositions);
    area->scrollPositions = 0;
    DisposeChartHandle(Handle(area->Get<int32_t>(kSetPrintRecord)));
    area->Put<int32_t>(kSetPrintRecord, 0);
    DisposeChartHandle(area->seriesFills);
    area->seriesFills = 0;
}

// Hides the window before the content is torn down and disposes of it last, so the user does not
// see a half-emptied drawing. The area record itself stays allocated, with its file and window
// fields cleared.
void CloseAreaContent(Handle handle) {
    ChartArea* area = AreaRecord(handle);
    if (!area) return;
    if (area->drawingWindow) TbxHideWindow(area->drawingWindow);
    if (area->documentFile) {
        TbxFSClose(area->documentFile);
        area->documentFile = 0;
    }
    ClearAreaContent(area);
    if (area->drawingWindow) {
        TbxDisposeWindow(area->drawingWindow);
        area->drawingWindow = nullptr;
    }
}

OSErr AddObjectToArea(ChartArea* area, Handle object) {
    if (!area->objectList && NewObjectList(0, &area->objectList) != noErr) return memFullErr;
    // The limit is checked before appending, and ids are given only after a successful append, so
    // a refused object does not use up an id.
    if (ObjectListCount(area->objectList) >= kMaxListObjects) return kErrTooManyObjects;
    const OSErr err = AppendObjectToList(object, area->objectList);
    if (err == noErr) GiveNewIds(area, object);
    return err;
}

OSErr AddObjectListToArea(ChartArea* area, Handle list) {
    if (!area->objectList && NewObjectList(0, &area->objectList) != noErr) return memFullErr;
    const int16_t n = list ? ObjectListCount(list) : 0;
    // The whole batch is measured against the limit first: either all n objects fit or none is
    // added.
    if (int32_t(ObjectListCount(area->objectList)) + n > kMaxListObjects) return kErrTooManyObjects;
    const OSErr err = AppendObjectList(list, area->objectList);
    if (err != noErr) return err;
    // The new ids are set through the handles in the caller's list, which must therefore still be
    // intact after the append.
    for (int16_t i = 0; i < n; ++i) GiveNewIds(area, ObjectListAt(list, i));
    return noErr;
}

namespace {

// Passed to the engine in place of a value the caller does not have, so that 0 remains usable as a
// real value.
constexpr int16_t kNotGiven = -32000;
constexpr int kMostHotLinkText = 80;

// The 36-byte references (data kind, 32-byte name) of the hot links the
// list's objects are linked to, groups' members too, each once.
void CollectLinkReferences(Handle list, std::vector<uint8_t>* references) {
    for (int16_t i = 0; list && i < ObjectListCount(list); ++i) {
        const Handle object = ObjectListAt(list, i);
        if (!object) continue;
        // A group contributes through its members only; its own link fields are not read here.
        if (ObjectKind(object) == kObjectGroup) {
            CollectLinkReferences(Handle(ObjectGet<int32_t>(object, kGroupMembers)), references);
            continue;
        }
        if (ObjectBytes(object)[kObjLinkLength] == 0) continue;
        uint8_t reference[kHotLinkReferenceSize] = {0};
        // The link data lies directly behind the object's own record, so its offset depends on the
        // size of the record for that kind of object.
        const FourCharCode kind = ObjectGet<FourCharCode>(object, GetObjectRecordSize(ObjectKind(object)) + kLinkDataKind);
        std::memcpy(reference, &kind, 4);
        GetObjectName(object, reference + 4);
        reference[4] = uint8_t(std::min<int>(reference[4], kMostHotLinkName));
        bool known = false;
        // Compares the kind (4 bytes), the length byte and the name's characters, 11 bytes for a
        // name of 6, so that whatever follows the name does not make equal references look
        // different.
        for (size_t at = 0; at < references->size() && !known; at += kHotLinkReferenceSize)
            known = std::memcmp(references->data() + at, reference, 5 + reference[4]) == 0;
        if (!known) references->insert(references->end(), reference, reference + kHotLinkReferenceSize);
    }
}

} // namespace

// Publishes one hot link's present state: the references its objects depend on, its field links if
// it has any, and an optional text. The node is only read, so callers change its object list first
// and then call this.
void UpdateHotLink(ChartArea* area, int16_t value1, int16_t value2, int16_t value3, const uint8_t* text, Handle node) {
    const Handle objects = HotLinkObjects(node);
    const Handle pairs = HasFieldLinks(area, objects) ? CollectFieldLinks(area, objects) : 0;
    std::vector<uint8_t> bytes;
    CollectLinkReferences(objects, &bytes);
    Handle references = 0;
    if (!bytes.empty() && (references = NewChartHandle(int32_t(bytes.size()))))
        std::memcpy(TbxDeref(references), bytes.data(), bytes.size());
    // The text is a length byte followed by characters. It is cut to fit the 81-byte buffer: a
    // length of 200 is sent as 80 with the first 80 characters.
    uint8_t shown[kMostHotLinkText + 1] = {0};
    if (text) {
        shown[0] = uint8_t(std::min<int>(text[0], kMostHotLinkText));
        std::memcpy(shown + 1, text + 1, shown[0]);
    }
    // The engine keeps the handles it takes; refused, they stay ours.
    if (HostPublishHotLink(HotLinkName(node), int32_t(HotLinkKind(node)), value1, value2, references,
                           text ? shown : nullptr, value3, int32_t(uint32_t(pairs))) != 0) {
        DisposeChartHandle(references);
        DisposeChartHandle(pairs);
    }
}

void UpdateAllHotLinks(ChartArea* area, int16_t value1, int16_t value2) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node))
        UpdateHotLink(area, value1, value2, kNotGiven, nullptr, node);
}

// The engine takes a file for a hot link's source only with a table word
// that is not "look up only": no table and field go with the file's name.
void UpdateAllHotLinksWithText(ChartArea* area, int16_t value3, const uint8_t* text) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) UpdateHotLink(area, 0, 0, value3, text, node);
}

// Takes objects flagged as deleted out of the hot links' lists and publishes the shortened lists.
// The objects themselves are not disposed of, so RestoreHotLinkLists can bring them back;
// DiscardHotLinkUndo makes the removal final.
void RemoveDeletedFromHotLinks(ChartArea* area) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) {
        Handle objects = HotLinkObjects(node);
        bool covers = false;
        for (int16_t i = 0; objects && i < ObjectListCount(objects); ++i)
            covers = covers || (ObjectFlags(ObjectListAt(objects, i)) & kObjectDeleted) != 0;
        if (!covers) continue;
        // An existing undo copy is kept, so after several deletions a restore goes back to the
        // list as it was before the first of them.
        if (!UndoCopy(node)) {
            Handle copy = 0;
            if (CloneObjectListHandle(objects, &copy) == noErr) SetUndoCopy(node, copy);
        }
        // Closes the gaps in place. With A, B, C and B deleted, A stays at 0, C moves to 1 and the
        // count becomes 2. The write position never passes the read position, so no entry is lost
        // before it is read.
        int16_t kept = 0;
        for (int16_t i = 0; i < ObjectListCount(objects); ++i) {
            Handle object = ObjectListAt(objects, i);
            if (!(ObjectFlags(object) & kObjectDeleted)) ObjectListPut(objects, kept++, object);
        }
        SetObjectListCount(kept, objects);
        TbxDeref(node)[kHotLinkChanged] = 1;
        area->hotLinksChanged = 1;
        UpdateHotLink(area, kNotGiven, kNotGiven, kNotGiven, nullptr, node);
    }
}

// The undo copy becomes the live list, and the slot is then cleared so that a later discard cannot
// dispose of a list in use. Nodes without a copy are left alone. With publish false, the engine is
// not told here.
void RestoreHotLinkLists(ChartArea* area, bool publish) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) {
        Handle copy = UndoCopy(node);
        if (!copy) continue;
        DisposeChartHandle(HotLinkObjects(node));
        SetObjects(node, copy);
        SetUndoCopy(node, 0);
        if (publish) UpdateHotLink(area, kNotGiven, kNotGiven, kNotGiven, nullptr, node);
    }
}

// Makes deletions final by dropping the undo copies. Emptied hot links can be removed only now,
// since until then a restore could still fill them again.
void DiscardHotLinkUndo(ChartArea* area) {
    const int32_t reference = int32_t(AreaHandleOf(area));
    Handle previous = 0;
    for (Handle node = area->hotLinkList; node;) {
        // Read before the node may be freed. Below, previous moves on only past nodes that stay,
        // so it is the right predecessor even when several neighbours go in a row.
        const Handle next = HotLinkNext(node);
        DisposeChartHandle(UndoCopy(node));
        SetUndoCopy(node, 0);
        Handle objects = HotLinkObjects(node);
        if (objects && ObjectListCount(objects) > 0) {
            previous = node;
            node = next;
            continue;
        }
        // A hot link left without objects goes, from the engine too.
        HostNotifyHotLink(HotLinkName(node), int32_t(HotLinkKind(node)));
        HostRegisterHotLinkArea(HotLinkName(node), int32_t(HotLinkKind(node)), reference, false);
        HostDeleteHotLink(HotLinkName(node), int32_t(HotLinkKind(node)));
        if (previous) std::memcpy(TbxDeref(previous) + kHotLinkNext, &next, 4);
        else area->hotLinkList = next;
        const Handle none = 0;
        // Cutting the next link turns the node into a list of one; otherwise FreeHotLinkList would
        // run on into nodes the area still uses.
        std::memcpy(TbxDeref(node) + kHotLinkNext, &none, 4);
        Handle single = node;
        FreeHotLinkList(&single);
        area->hotLinksChanged = 1;
        node = next;
    }
}

// Takes over the picture: it is either stored in the object or disposed of here, so the caller
// must not use or free it afterwards. The old picture goes first, so a null or empty-framed one
// leaves the object without a picture.
void SetPicture(ChartArea* area, Handle picture, Handle object) {
    DropCachedBitmap(area, object);
    DisposeChartHandle(Handle(ObjectGet<int32_t>(object, kPictHandle)));
    ObjectPut<int32_t>(object, kPictHandle, 0);
    if (!picture) return;
    Rect frame{};
    TbxGetPictureFrame(picture, &frame);
    if (frame.right <= frame.left || frame.bottom <= frame.top) {
        DisposeChartHandle(picture);
        return;
    }
    ObjectPut<int32_t>(object, kPictHandle, int32_t(picture));
    // Without the fit flag the object keeps its size; with it, the object is scaled to the
    // picture's natural size.
    if (!ObjectBytes(object)[kPictFit]) return;
    int32_t width = 0, height = 0;
    GetObjectSize(object, &width, &height);
    if (width <= 0 || height <= 0) return;
    const int64_t wanted[2] = {int64_t(frame.right - frame.left) * kUnitsPerPoint,
                               int64_t(frame.bottom - frame.top) * kUnitsPerPoint};
    // The ratios are 16.16 fixed point. A 200-point-wide frame is 204800 units; for an object
    // 409600 units wide, h is 32768, or one half. The 64-bit type is needed because the shift by
    // 16 would overflow 32 bits.
    const Fixed h = Fixed((wanted[0] << 16) / width), v = Fixed((wanted[1] << 16) / height);
    ScaleToRatio(area, h, v, object);
}

// Subscribes the area to the sources of the listed objects, going down into groups. A link length
// of zero marks an object without a link.
void SubscribeLinkedObjects(ChartArea* area, Handle list) {
    const int32_t reference = int32_t(AreaHandleOf(area));
    for (int16_t i = 0; list && i < ObjectListCount(list); ++i) {
        Handle object = ObjectListAt(list, i);
        if (ObjectKind(object) == kObjectGroup) SubscribeLinkedObjects(area, Handle(ObjectGet<int32_t>(object, kGroupMembers)));
        if (ObjectBytes(object)[kObjLinkLength] == 0) continue;
        uint8_t name[32];
        GetObjectName(object, name);
        const int32_t link = GetObjectRecordSize(ObjectKind(object));
        HostSubscribeHotLink(name, ObjectGet<int32_t>(object, link + kLinkDataKind), reference);
    }
}

// Fetches new data for linked objects and reports whether any object took some, so that callers
// and enclosing groups know that something changed.
bool RefreshLinkedObjects(ChartArea* area, Handle list) {
    bool any = false;
    for (int16_t i = 0; list && i < ObjectListCount(list); ++i) {
        Handle object = ObjectListAt(list, i);
        if (ObjectKind(object) == kObjectGroup) {
            if (RefreshLinkedObjects(area, Handle(ObjectGet<int32_t>(object, kGroupMembers)))) {
                // A group's bounds depend on its members, so they are recomputed only after a
                // member has changed.
                RecomputeObjectBounds(area, object);
                any = true;
            }
            continue;
        }
        if (ObjectBytes(object)[kObjLinkLength] == 0) continue;
        const int32_t link = GetObjectRecordSize(ObjectKind(object));
        const int32_t stamp = ObjectGet<int32_t>(object, link + kLinkStamp);
        const FourCharCode kind = ObjectGet<FourCharCode>(object, link + kLinkDataKind);
        uint8_t name[32];
        GetObjectName(object, name);
        int32_t newStamp = 0;
        Handle data = 0;
        // When the engine cannot supply the source, the link is cleared, and later refreshes pass
        // the object by.
        if (HostGetHotLinkData(name, int32_t(kind), &newStamp, &data) != 0) {
            ClearObjectLink(object);
            continue;
        }
        // An equal stamp means the object already shows this data. The handle is still ours at
        // this point and has to be released.
        if (newStamp == stamp) {
            DisposeChartHandle(data);
            continue;
        }
        if (kind == MakeFourCharCode("PICT") && ObjectKind(object) == kObjectPicture) {
            // SetPicture takes over the data handle, so this branch must not dispose of it, unlike
            // the other two.
            SetPicture(area, data, object);
        } else if (kind == MakeFourCharCode("TTR ") && ObjectKind(object) == kObjectChart) {
            Handle made[3] = {0, 0, 0};
            const OSErr err = ChartDataFromText(area, data, &made[0], &made[1], &made[2]);
            DisposeChartHandle(data);
            // The old stamp is kept when conversion fails or the chart refuses the data, so the
            // next refresh tries again.
            if (err != noErr) continue;
            if (SendChartTypeMessage(area, kChartNewData, intptr_t(made), nullptr, ChartRecordOf(object)) != noErr) {
                // Refused, the three handles are still ours; once accepted, they are left to the
                // chart and must not be freed here.
                DisposeHandlePairList(area, &made[0]);
                DisposeSeriesBlock(area, &made[1]);
                DisposeSeriesBlock(area, &made[2]);
                continue;
            }
            SyncChartObjectBounds(area, object);
        } else {
            // Data of a kind that does not suit the object cannot be shown, so it is released and
            // the link cleared.
            DisposeChartHandle(data);
            ClearObjectLink(object);
            continue;
        }
        ObjectPut<int32_t>(object, link + kLinkStamp, newStamp);
        SetObjectChangedFlag(object, true);
        area->changeFlags |= 0x1;
        any = true;
    }
    return any;
}

namespace {
constexpr OSErr kErrNoSuchHotLink = 5;
// Compares handles, not contents; a null list holds nothing.
bool ListHolds(Handle list, Handle object) {
    for (int16_t i = 0; list && i < ObjectListCount(list); ++i)
        if (ObjectListAt(list, i) == object) return true;
    return false;
}
} // namespace

OSErr PublishHotLink(ChartArea* area, const uint8_t* name, Handle objects) {
    const FourCharCode kind = MakeFourCharCode("PICT");
    // Announced with no data: no table and field hold it yet, and the
    // engine asks the area for it while the area is registered.
    OSErr err = HostPublishHotLink(name, int32_t(kind), 0, 0, 0, nullptr, kNotGiven, kNotGiven);
    if (err == noErr) err = HostRegisterHotLinkArea(name, int32_t(kind), int32_t(AreaHandleOf(area)), true);
    if (err != noErr) return err;
    Handle copy = 0;
    // The node gets its own copy of the list, so the caller keeps ownership of the one passed in.
    // The copy must be disposed of here if no node can be made to own it.
    if (CloneObjectListHandle(objects, &copy) != noErr) return memFullErr;
    Handle node = NewHotLinkNode(name, kind, copy);
    if (!node) {
        DisposeChartHandle(copy);
        return memFullErr;
    }
    AppendHotLink(area, node);
    // Publishes a second time, now that the node exists and its references and field links can be
    // collected from it.
    UpdateHotLink(area, kNotGiven, kNotGiven, kNotGiven, nullptr, node);
    MarkChartChanged(area);
    return noErr;
}

OSErr UnpublishHotLink(ChartArea* area, FourCharCode kind, const uint8_t* name) {
    Handle node = FindHotLink(area, kind, name);
    if (!node) return kErrNoSuchHotLink;
    MarkChartChanged(area);
    Handle previous = 0;
    // The list is linked one way only, so the predecessor has to be searched for. None found means
    // that the node is the head.
    for (Handle n = area->hotLinkList; n && n != node; n = HotLinkNext(n)) previous = n;
    const Handle next = HotLinkNext(node);
    if (previous) std::memcpy(TbxDeref(previous) + kHotLinkNext, &next, 4);
    else area->hotLinkList = next;
    uint8_t stored[kMostHotLinkName + 1];
    // The name lives inside the node, which is freed before the engine calls below need it.
    std::memcpy(stored, HotLinkName(node), size_t(HotLinkName(node)[0]) + 1);
    const Handle none = 0;
    std::memcpy(TbxDeref(node) + kHotLinkNext, &none, 4);
    FreeHotLinkList(&node);
    HostNotifyHotLink(stored, int32_t(kind));
    HostRegisterHotLinkArea(stored, int32_t(kind), int32_t(AreaHandleOf(area)), false);
    HostDeleteHotLink(stored, int32_t(kind));
    return noErr;
}

// Rebuilds the link's list by walking the area's own list, so the result follows the area's order
// without duplicates. With A, B, C, D in the area, D and A linked, and C and A added, it becomes
// A, C, D. Objects that are not directly in the area's list, such as group members, are left out.
OSErr AddObjectsToHotLink(ChartArea* area, Handle objects, FourCharCode kind, const uint8_t* name) {
    Handle node = FindHotLink(area, kind, name);
    if (!node) return kErrNoSuchHotLink;
    Handle old = HotLinkObjects(node), merged = 0;
    if (NewObjectList(0, &merged) != noErr) return memFullErr;
    for (int16_t i = 0; area->objectList && i < ObjectListCount(area->objectList); ++i) {
        Handle object = ObjectListAt(area->objectList, i);
        if ((ListHolds(old, object) || ListHolds(objects, object)) && AppendObjectToList(object, merged) != noErr) {
            DisposeChartHandle(merged);
            return memFullErr;
        }
    }
    // The old list goes only once the merged one is complete; running out of memory earlier leaves
    // the link as it was.
    DisposeChartHandle(old);
    SetObjects(node, merged);
    TbxDeref(node)[kHotLinkChanged] = 1;
    UpdateHotLink(area, kNotGiven, kNotGiven, kNotGiven, nullptr, node);
    return noErr;
}

// Turns changed flags on objects into one notification per affected hot link. A link can also
// arrive here already marked, for instance by RemoveDeletedFromHotLinks.
void PropagateHotLinkChanges(ChartArea* area) {
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) {
        Handle objects = HotLinkObjects(node);
        for (int16_t i = 0; objects && i < ObjectListCount(objects); ++i)
            if (ObjectFlags(ObjectListAt(objects, i)) & kObjectChanged) {
                TbxDeref(node)[kHotLinkChanged] = 1;
                area->hotLinksChanged = 1;
            }
    }
    // The object flags are cleared in a pass of their own, because an object may belong to several
    // links. Clearing them in the first loop would hide the change from the links further on.
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node))
        SetObjectListChangedFlag(HotLinkObjects(node), false);
    if (!area->hotLinksChanged) return;
    area->hotLinksChanged = 0;
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node)) {
        if (!TbxDeref(node)[kHotLinkChanged]) continue;
        TbxDeref(node)[kHotLinkChanged] = 0;
        HostNotifyHotLink(HotLinkName(node), int32_t(HotLinkKind(node)));
    }
}

namespace {

// The rectangle is drawn again at the window's next update.
void InvalidateRectOfArea(ChartArea* area, const Rect* rect) {
    GrafPtr window = area->editorWindow ? area->editorWindow : area->formPort;
    if (!window) return;
    GrafPtr saved = nullptr;
    // Invalidation acts on the current port, so the area's window is made current for the call and
    // the previous port is put back afterwards.
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxInvalRect(rect);
    TbxSetPort(saved);
}

} // namespace

// Turns the area into a fresh untitled document. The old content must go before the settings are
// reset, since the print record's handle is kept among them and would be lost.
void NewAreaContent(ChartArea* area) {
    if (area->kind == kAreaInEditorWindow)
        if (ChartGlobals* chart = ChartState()) chart->untitledCount++;
    ClearAreaContent(area);
    InitAreaSettings(area);
    InitAreaContentObjects(area, nullptr);
    const ChartGlobals* chart = ChartState();
    const ChartArea* defaults = chart ? AreaRecord(chart->defaultArea) : nullptr;
    if (defaults && defaults != area) {
        // The settings, but the area's own print record and id counter.
        const int32_t record = area->Get<int32_t>(kSetPrintRecord);
        // The copy also brings in the default area's print record handle. Without putting our own
        // back, two areas would own one record and clearing both would dispose of it twice.
        std::memcpy(area->settings, defaults->settings, kAreaSettingsSize);
        area->Put<int32_t>(kSetPrintRecord, record);
        // Starts numbering again, so the first object added to the document gets id 1.
        area->Put<int32_t>(kSetLastObjectId, 0);
    }
    area->modified = 0;
    SetAreaTitle(area, true);
    area->unstored = 1;
    PublishFieldLinks(area);
    if (area->kind != kAreaOffscreen) {
        // The default area's view position means nothing here: the new
        // document is shown from its page's top-left corner.
        const UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
        SetUnitsOrigin(area, page.left, page.top);
        ApplyAreaViewOptions(area);
    }
    const Rect everything = area->layoutRect;
    InvalidateRectOfArea(area, &everything);
}
