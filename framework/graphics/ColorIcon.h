// ColorIcon: a shape drawing a colour icon read from a 'cicn' resource. It
// keeps its own copy of the resource data (host order, as the resource
// manager converts it) and makes three GDI bitmaps of it on first draw: the
// mask, the one-bit image and the colour image. The graphics port draws it
// (GraphicsPort::DrawColorIcon); the box is (0, 0) and the pixel map's size
// once data is loaded.
//
// 'cicn' data: a 50-byte pixel map record, the 14-byte mask and one-bit
// image records, a 4-byte data handle, the mask rows, the image rows, the
// colour table (8 bytes, then 8 per entry), then the pixel rows. Data whose
// records do not fit the bytes is refused: the icon then has no data.
#pragma once

#include "framework/graphics/Shapes.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/MacTypes.h"

class GraphicsPort;
class PictureShape;
class ResourceFile;
class StringObject;

class ColorIcon : public Shape {
public:
    // An icon without data (SetData gives it some).
    ColorIcon() = default;
    // 'cicn' id in the file, else (no file, or none there) in the
    // application's resource file.
    ColorIcon(GraphicsPort* port, ResourceFile* file, int16_t id);
    // The id of the name in the file, else in the application's file.
    ColorIcon(GraphicsPort* port, ResourceFile* file, const char* name);
    ColorIcon(GraphicsPort* port, ResourceFile* file, StringObject* name);
    // A Pascal string name (length byte first).
    ColorIcon(GraphicsPort* port, ResourceFile* file, const uint8_t* name);
    // Copies the box, the data and the id; bitmaps are made again.
    ColorIcon(const ColorIcon& other);
    ColorIcon& operator=(const ColorIcon&) = delete;
    ~ColorIcon() override;

    int16_t GetResourceId() const { return resourceId; }
    bool HasData() const { return iconData != 0; }
    // The icon recorded at (0, 0) in mode 0 into a picture shape of its
    // size; null when no metafile could be recorded.
    PictureShape* ToPictureShape();
    // Deletes the three bitmaps; the next draw makes them again.
    void ReleaseBitmaps();
    // A copy of 'cicn' data (host order) replaces the icon's; the box
    // becomes (0, 0) and its size. False, changing nothing, for damaged data.
    bool SetData(const void* bytes, int32_t size);
    // Makes the bitmaps from the data for drawing on the port; false when
    // there is no data.
    bool BuildIconBitmaps(GraphicsPort* port);

    Handle iconData = 0;
    win32::HBITMAP monoBitmap = nullptr;
    win32::HBITMAP maskBitmap = nullptr;
    win32::HBITMAP colorBitmap = nullptr;
    int16_t resourceId = -1;

private:
    // Copies the 'cicn' id from the file or the application's file.
    void Load(ResourceFile* file, int16_t id);
    // Finds the id of the name (a lookup on one file), then loads it.
    template <typename Lookup> void LoadFound(ResourceFile* file, Lookup idIn);
};
