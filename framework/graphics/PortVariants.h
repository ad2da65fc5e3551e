// The kinds of GraphicsPort: DevicePort (a window's context, with one pane
// buffered offscreen at a time), BasicPort (a context someone else owns,
// with a device scale: printed pages), MetafilePort (records into a new
// enhanced metafile until it is closed), DibSectionPort (a device-independent
// bitmap of a size and depth, encodable as PICT data) and MemoryPort (a
// one-pixel scratch context).
#pragma once

#include "framework/graphics/GraphicsPort.h"
#include "platform/win32/Icons.h"
#include "platform/win32/Metafiles.h"

class EnhMetafilePicture;
class PictureShape;

class DevicePort : public GraphicsPort {
public:
    explicit DevicePort(win32::HDC dc) : GraphicsPort(dc) {}
    ~DevicePort() override;

    // Nothing while already buffering; the pane's drawing then goes to a
    // bitmap of its size until a flush without keep.
    void BeginBuffering(Pane* pane) override;
    void FlushBufferRegion(RegionShape* region, bool keep) override;
    void FlushBufferRect(RectShape* rect, bool keep) override;
    void FlushBuffer(bool keep) override;
    void CancelBuffering() override;
    void ResetState() override;

private:
    // The buffer record, popped from selectedObjectStack: the bitmap holds
    // the pane's box from (padX, padY) on; (x, y) is the bitmap's corner in
    // the window, on the window's 8-pixel grid so that patterns, laid from a
    // context's (0, 0), meet those drawn in the window itself.
    struct Buffer {
        intptr_t palette, bitmap, pane, width, height, padX, padY, x, y;
    };
    Buffer PopBuffer();
    void PushBuffer(const Buffer& buffer);
    // Copies (left, top, width, height) of the buffer (the whole pane with
    // `whole`) to the window; the window's clip is the saved one, limited to
    // `region` when given.
    void Flush(int32_t left, int32_t top, int32_t width, int32_t height, RegionShape* region,
               bool keep, bool whole);
    void EndBuffer(const Buffer& buffer, win32::HDC memory);
};

class BasicPort : public GraphicsPort {
public:
    explicit BasicPort(win32::HDC dc) : GraphicsPort(dc) {}
    BasicPort(win32::HDC dc, double deviceScaleX, double deviceScaleY);
    bool IsBasicPort() override { return true; }
};

class MetafilePort : public GraphicsPort {
public:
    // Records the box (x, y, width, height) of the reference context (null:
    // the current toolbox port's); the frame is the box in hundredths of
    // millimetres on the reference device.
    MetafilePort(win32::HDC reference, int32_t x, int32_t y, int32_t width, int32_t height);
    // A metafile still recording is closed and deleted.
    ~MetafilePort() override;
    bool IsMetafilePort() override { return true; }
    // Ends the recording; the metafile (the caller's), null when not recording.
    win32::HENHMETAFILE CloseMetafile();
    // The closed metafile as a picture that owns it; null when none.
    EnhMetafilePicture* ClosePicture();
    // That picture in a new picture shape; null when none.
    PictureShape* ClosePictureShape();
    // The frame of the box on a device of that size in millimetres and pixels.
    static win32::RECT FrameOf(int32_t horzSize, int32_t vertSize, int32_t horzRes, int32_t vertRes,
                               int32_t x, int32_t y, int32_t width, int32_t height);

    win32::HPALETTE displacedPalette = nullptr;
    uint8_t recording = 0;

private:
    win32::HDC metafileDc = nullptr;
};

class DibSectionPort : public GraphicsPort {
public:
    // Depth 0: the current toolbox port's depth.
    DibSectionPort(int32_t width, int32_t height, int16_t depth);
    ~DibSectionPort() override;
    int32_t GetWidth() override { return width; }
    int32_t GetHeight() override { return height; }
    // The PICT data of the section in a new handle; 0 for a depth with no
    // form or a stream failure.
    Handle MakePictData();
    // The PICT data of a Windows icon drawn at (0, 0): a new handle, 0 when
    // the icon cannot be drawn or no data results.
    Handle IconToPict(win32::HICON icon);

    void* bits = nullptr;
    win32::HBITMAP dibSection = nullptr;
    win32::HGDIOBJ displacedBitmap = nullptr;
    int32_t width, height;
    int16_t depth = 0;
};

class MemoryPort : public GraphicsPort {
public:
    MemoryPort();
    ~MemoryPort() override;

    win32::HBITMAP bitmap = nullptr;
    win32::HGDIOBJ displacedBitmap = nullptr;
};
