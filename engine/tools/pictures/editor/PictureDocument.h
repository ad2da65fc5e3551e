// A picture being edited: two offscreen images of one size, the work image
// the tools draw into and the picture image holding the last committed
// state. Commit copies the work image into the picture image; Revert copies
// it back, which is the editor's one level of undo. Closing with saving
// encodes the picture image as PICT data and hands it to the owner in the
// form the document was made from.
//
// A framed document can treat the picture as a grid of equal frames,
// `columns` by `rows` in reading order, and edit one frame at a time: in a
// work image of the frame's size (mode 1) or in place, in a whole-sized work
// image clipped to the frame (mode 2). Frame (c, r) starts at (c × frame
// width, r × frame height); what lies right of or below the last whole frame
// belongs to none. The picture image always holds the whole picture; its
// drawing origin is moved to the current frame in the frame modes.
//
// The document keeps at most one floating selection (a PaintTool) until it
// is merged into the work image or dropped.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/graphics/Shapes.h"
#include "platform/toolbox/MacTypes.h"

class DibSectionPort;
class GraphicsPort;
class PaintTool;
class Picture;
class PictureShape;

// What Close makes of the picture, by the kind of the source.
constexpr FourCharCode kPictResult = 0x50494354;  // 'PICT': a PICT handle
constexpr FourCharCode kPictureResult = 0x56494D47; // 'VIMG': a Picture object
constexpr FourCharCode kShapeResult = 0x56504943;   // 'VPIC': a PictureShape

// The edited picture, for whoever opened the editor: by `kind`, a PICT
// handle or a Picture or PictureShape object; empty when there is none.
struct PictureResult {
    FourCharCode kind = 0;
    Handle handle = 0;
    RootObject* object = nullptr;
    bool IsEmpty() const { return !handle && !object; }
};

class PictureDocument : public RootObject {
public:
    PictureDocument() = default;
    ~PictureDocument() override;

    virtual DibSectionPort* GetWorkPort() { return workPort; }
    virtual DibSectionPort* GetDrawPort() { return workPort; }
    virtual DibSectionPort* GetPicturePort() { return picturePort; }
    virtual void Commit();
    virtual void RevertRect(const Shape& rect);
    virtual void Revert();
    // Copies the work image (the selection drawn on it) into another port.
    virtual void DrawTo(const Shape& sourceRect, GraphicsPort* port, const Shape& destinationRect, int16_t mode);
    virtual void DrawPictureTo(const Shape& sourceRect, GraphicsPort* port, const Shape& destinationRect,
                               int16_t mode);
    // The source not yet opened, drawn into the rectangle.
    virtual void DrawSource(GraphicsPort*, const Shape&) {}
    // Replaces both images when both are given (the former ones are not
    // released).
    virtual void SetPorts(DibSectionPort* work, DibSectionPort* picture);
    // Type 0 cuts or extends the picture at the right and bottom; any other
    // scales it. 1 when done, 0 when the new images cannot be made.
    virtual int32_t Resize(int32_t newWidth, int32_t newHeight, int16_t type);
    virtual bool Open();
    virtual void Close(bool save, bool keepPorts);
    virtual bool IsLocked() { return isLocked != 0; }
    virtual void SetLocked(bool flag) { isLocked = flag ? 1 : 0; }

    // The result of Close, now the caller's; empty while the document is
    // open.
    PictureResult TakeResult();
    // Keeps a floating selection only when none floats.
    void SetSelection(PaintTool* tool);
    // Releases the selection; with revert the work image loses its pixels.
    // Whether there was one.
    bool DropSelection(bool revert);
    // The selection's pixels pasted down into the work image; with drop the
    // selection goes, otherwise its outline shows again.
    void MergeSelection(bool drop);
    // The selection's outline one pattern phase on, in the work image.
    void AnimateSelection(GraphicsPort* port);
    PaintTool* GetSelection() const { return selection; }
    bool IsOpen() const { return isOpen != 0; }

    int16_t width = 0;
    int16_t height = 0;
    PaintTool* selection = nullptr;
    DibSectionPort* workPort = nullptr;
    DibSectionPort* picturePort = nullptr;
    int16_t isOpen = 0;
    int16_t isLocked = 0;
    FourCharCode resultKind = kPictResult;
    int16_t editConfirmed = 0;
    PictureResult result;
    int16_t resultTaken = 0;

protected:
    void ReleaseResult();
    void CopyWhole(DibSectionPort* from, DibSectionPort* to);
};

// A new offscreen image of the size at the display's depth, erased white;
// null when it cannot be made.
DibSectionPort* NewPictureImage(int32_t width, int32_t height);
// Plays PICT data through the toolbox into a 32-bit world of the size and
// sets the image's pixels that are not white from it: the picture's own
// drawing, with no conversion on the way. False when the world cannot be
// made.
bool DrawPictThroughWorld(Handle pict, GraphicsPort* image, int32_t width, int32_t height);

class FramedPictureDocument : public PictureDocument {
public:
    // A PICT handle (the document owns it), kind 'PICT'.
    FramedPictureDocument(Handle pict, int16_t confirmed);
    // A picture object (the document owns it), kind 'VIMG'.
    FramedPictureDocument(Picture* picture, int16_t confirmed);
    // A picture shape (the caller's), kind 'VPIC'.
    FramedPictureDocument(PictureShape* shape, int16_t confirmed);
    // Picture data of a kind, copied; none for a length of 0 or less.
    FramedPictureDocument(const void* address, int32_t length, int32_t pictureKind, int16_t confirmed);
    ~FramedPictureDocument() override;

    void Commit() override;
    void Revert() override;
    void DrawPictureTo(const Shape& sourceRect, GraphicsPort* port, const Shape& destinationRect,
                       int16_t mode) override;
    void DrawSource(GraphicsPort* port, const Shape& rect) override;
    int32_t Resize(int32_t newWidth, int32_t newHeight, int16_t type) override;
    bool Open() override;
    void Close(bool save, bool keepPorts) override;
    void SetLocked(bool flag) override;

    void SetGrid(bool enabled, int16_t wantedColumns, int16_t wantedRows);
    // Mode 0, 1 or 2; a and b are the frame size, or with divide the
    // counts the whole picture is divided by. False for a frame size out of
    // range (nothing changes).
    bool SetMode(int16_t newMode, int16_t a, int16_t b, bool divide);
    bool SelectFrame(int16_t column, int16_t row, bool noRedraw);
    // With counts the grid's columns and rows, else the frame size; (1, 1)
    // when the grid is off.
    void GetGrid(bool counts, int16_t* first, int16_t* second) const;
    // A frame to the left, to the right, above, below.
    void GetNavigation(bool* left, bool* right, bool* up, bool* down) const;
    bool PreviousColumn();
    bool NextColumn();
    bool PreviousRow();
    bool NextRow();
    // The next frame in reading order, after the last the first.
    bool NextFrame();
    bool HasSource() const { return source != nullptr; }
    int16_t FrameWidth() const { return mode == 2 ? clipFrameWidth : width; }
    int16_t FrameHeight() const { return mode == 2 ? clipFrameHeight : height; }

    int16_t mode = 0;
    int16_t totalWidth = 0, totalHeight = 0;
    int16_t currentColumn = 0, currentRow = 0;
    int16_t columns = 0, rows = 0;
    int16_t clipFrameHeight = 0, clipFrameWidth = 0;
    uint8_t ownsSource = 0;
    PictureShape* source = nullptr;
    int16_t gridEnabled = 0;
    int16_t gridColumns = 1, gridRows = 1;

private:
    void TakeSourceSize();
    void ReleaseSource();
    // The picture image's drawing origin at frame (c, r) (and the work
    // image's in mode 2).
    void PlaceOrigins(int16_t column, int16_t row);
    void ClipWorkToFrame(int32_t grow);
};
