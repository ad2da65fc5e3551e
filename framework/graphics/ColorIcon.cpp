/*
 * Loads a colour icon resource, keeps a private copy of its bytes and turns them into bitmaps or a
 * picture on request. The constructors lead through Load to SetData, which checks the layout
 * before replacing anything. BuildIconBitmaps later reads the records in that copy and makes the
 * mask, monochrome and colour bitmaps. The object owns both the copy and the bitmaps, and new data
 * makes the old bitmaps stale.
 */
#include "framework/graphics/ColorIcon.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/EnhMetafilePicture.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/PortVariants.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr ResType kColorIconType = MakeFourCharCode("cicn");
// The mask record takes 14 bytes, 4 of address and 10 of the rest, so the image record follows at
// 50 + 14 = 64.
constexpr int32_t kMaskRecord = 50;
constexpr int32_t kImageRecord = 64;

// Copies the bytes because a cast pointer would need the address to be aligned.
int16_t Short(const uint8_t* data, int32_t at) {
    int16_t v;
    std::memcpy(&v, data + at, 2);
    return v;
}

} // namespace

ColorIcon::ColorIcon(GraphicsPort*, ResourceFile* file, int16_t id) { Load(file, id); }

// Looks the name up in the given file first, then in the application's file; -1 stands for not
// found. The id is loaded from the file that knew the name, since the same number may mean another
// icon elsewhere.
template <typename Lookup> void ColorIcon::LoadFound(ResourceFile* file, Lookup idIn) {
    int16_t id = -1;
    ResourceFile* where = file;
    if (file) id = idIn(file);
    if (id == -1) {
        where = ::GetAppResourceFile();
        if (where && where != file) id = idIn(where);
    }
    if (id != -1) Load(where, id);
}

ColorIcon::ColorIcon(GraphicsPort*, ResourceFile* file, const char* name) {
    LoadFound(file, [name](ResourceFile* f) { return f->GetIdByName(kColorIconType, name); });
}

ColorIcon::ColorIcon(GraphicsPort*, ResourceFile* file, StringObject* name) {
    LoadFound(file, [name](ResourceFile* f) { return f->GetIdByName(kColorIconType, name); });
}

ColorIcon::ColorIcon(GraphicsPort*, ResourceFile* file, const uint8_t* name) {
    LoadFound(file, [name](ResourceFile* f) { return f->GetIdByName(kColorIconType, name); });
}

ColorIcon::ColorIcon(const ColorIcon& other) : Shape(other.x, other.y, other.width, other.height) {
    // TbxHandToHand replaces the handle it is given by that of a duplicate, so it works on a local
    // and the other icon keeps its own. The bitmaps are not taken over: shared ones would be
    // deleted by both destructors.
    Handle copy = other.iconData;
    if (copy && TbxHandToHand(&copy) == noErr) iconData = copy;
    resourceId = other.resourceId;
}

ColorIcon::~ColorIcon() {
    ReleaseBitmaps();
    if (iconData) TbxDisposeHandle(iconData);
}

void ColorIcon::Load(ResourceFile* file, int16_t id) {
    Handle resource = file ? file->GetResource(kColorIconType, id, nullptr) : 0;
    if (!resource) {
        file = ::GetAppResourceFile();
        resource = file ? file->GetResource(kColorIconType, id, nullptr) : 0;
    }
    if (!resource) return;
    // SetData allocates memory while reading through this raw pointer, so the block must not move
    // until it is done.
    TbxLockHandle(resource);
    if (SetData(TbxDeref(resource), TbxGetHandleSize(resource))) resourceId = id;
    TbxUnlockHandle(resource);
}

bool ColorIcon::SetData(const void* bytes, int32_t size) {
    ColorIconLayout layout;
    // A damaged icon is no icon: nothing of it is kept.
    if (!ReadColorIconLayout(static_cast<const uint8_t*>(bytes), size, &layout)) return false;
    // The new copy is made before the old data goes, so a failed allocation leaves the previous
    // icon intact.
    Handle copy = TbxNewHandle(size);
    if (!copy) return false;
    std::memcpy(TbxDeref(copy), bytes, size_t(size));
    ReleaseBitmaps();
    if (iconData) TbxDisposeHandle(iconData);
    iconData = copy;
    x = y = 0;
    width = layout.width;
    height = layout.height;
    return true;
}

void ColorIcon::ReleaseBitmaps() {
    for (win32::HBITMAP* bitmap : {&monoBitmap, &maskBitmap, &colorBitmap}) {
        // Clearing the pointer afterwards lets this run again, from a rebuild or the destructor,
        // without deleting a bitmap twice.
        if (*bitmap) win32::DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
}

bool ColorIcon::BuildIconBitmaps(GraphicsPort* port) {
    if (!iconData) return false;
    ReleaseBitmaps();
    TbxLockHandle(iconData);
    const uint8_t* data = TbxDeref(iconData);
    ColorIconLayout l;
    if (!ReadColorIconLayout(data, TbxGetHandleSize(iconData), &l)) {
        TbxUnlockHandle(iconData);
        return false;
    }
    BitMap mask, image;
    // Takes the row size and the bounds in one go and skips the 4-byte address stored before them,
    // which means nothing in memory; the real address is set below. This relies on the two fields
    // lying next to each other in BitMap.
    std::memcpy(&mask.rowBytes, data + kMaskRecord + 4, 10);
    std::memcpy(&image.rowBytes, data + kImageRecord + 4, 10);
    mask.baseAddr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data + l.maskOffset));
    image.baseAddr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(data + l.imageOffset));
    maskBitmap = GraphicsPort::BuildMonoBitmap(mask);
    monoBitmap = GraphicsPort::BuildMonoBitmap(image);

    // The pixel map record without its address fields, over a copy of the
    // rows padded to their unpacked size (packed rows may stop short) and a
    // handle of the colour table.
    PixMap map{};
    std::memcpy(&map.rowBytes, data + 4, 10);
    map.pmVersion = Short(data, 14);
    map.packType = Short(data, 16);
    std::memcpy(&map.packSize, data + 18, 4);
    std::memcpy(&map.hRes, data + 22, 4);
    std::memcpy(&map.vRes, data + 26, 4);
    map.pixelType = Short(data, 30);
    map.pixelSize = Short(data, 32);
    map.cmpCount = Short(data, 34);
    map.cmpSize = Short(data, 36);
    std::memcpy(&map.planeBytes, data + 38, 4);
    int32_t size = TbxGetHandleSize(iconData);
    // If the rows unpack to 1024 bytes and only 600 are stored, the last 424 stay zero, so a
    // reader of the full size does not run past the end.
    std::vector<uint8_t> rows(size_t(std::max(l.pixelBytes, size - l.pixelOffset)), 0);
    std::memcpy(rows.data(), data + l.pixelOffset, size_t(size - l.pixelOffset));
    map.baseAddr = reinterpret_cast<Ptr>(rows.data());
    map.pmTable = TbxNewHandle(l.tableBytes);
    if (map.pmTable) std::memcpy(TbxDeref(map.pmTable), data + l.tableOffset, size_t(l.tableBytes));
    // The rows and the colour table live only within this method, so the port has to finish with
    // both before it returns. Without a port there is no colour bitmap, yet the result is still
    // true: it tells that the data was readable, not that each bitmap exists.
    colorBitmap = port ? port->BuildDibFromPixMap(map) : nullptr;
    if (map.pmTable) TbxDisposeHandle(map.pmTable);
    TbxUnlockHandle(iconData);
    return true;
}

PictureShape* ColorIcon::ToPictureShape() {
    MetafilePort port(nullptr, 0, 0, width, height);
    if (!port.recording) return nullptr;
    int32_t oldX = x, oldY = y;
    // The recording port covers only the icon's own area from 0,0, so the icon is drawn there and
    // then put back where it was.
    MoveTo(0, 0);
    port.DrawColorIcon(this, 0);
    MoveTo(oldX, oldY);
    return port.ClosePictureShape();
}
