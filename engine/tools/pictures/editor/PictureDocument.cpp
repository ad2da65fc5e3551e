/*
 * Keeps a picture being edited as two equal-scaled images: a work image that is drawn on and a
 * picture image that holds what was committed. Commit copies work to picture, Revert copies
 * picture back, and a floating selection delays the copy. The framed variant starts from a source
 * that can be previewed, turns it into the two images on Open, and on Close with saving builds a
 * result that TakeResult then hands out. It can also divide the picture into frames, reaching the
 * current one by shifting port origins, so that coordinate 0,0 means that frame's corner in both
 * images.
 */
#include "engine/tools/pictures/editor/PictureDocument.h"

#include "engine/tools/pictures/editor/PaintTools.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/PortVariants.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;

RectShape Whole(int32_t width, int32_t height) { return RectShape(0, 0, width, height); }

} // namespace

// Plays the picture into a temporary 32-bit world and carries the pixels over one by one with
// SetPixel. White pixels are skipped, so whatever the image held there stays: callers pass an
// image already erased to white by NewPictureImage. Returns false when the world can't be made,
// leaving the image untouched.
bool DrawPictThroughWorld(Handle pict, GraphicsPort* image, int32_t width, int32_t height) {
    Rect frame{0, 0, int16_t(height), int16_t(width)};
    // Drawing into the world changes the current port and device, so both are remembered here and
    // put back before returning.
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    GWorldPtr savedWorld = nullptr;
    GDHandle savedDevice = 0;
    TbxGetGWorld(&savedWorld, &savedDevice);
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 32, &frame) != noErr || !world) {
        TbxSetGWorld(savedWorld, savedDevice);
        return false;
    }
    TbxSetPort(world);
    TbxEraseRect(&frame);
    TbxDrawPicture(pict, &frame);
    PixelView view;
    if (TbxNewPixelView(TbxGetGWorldPixMap(world), 32, &view) == noErr) {
        for (int32_t y = 0; y < view.height; ++y) {
            // Rows are found by the stride, which may be more than width times four bytes. The top
            // byte of a pixel is masked off, so it plays no part in the test for white or in the
            // colour passed on.
            const auto* row = reinterpret_cast<const uint32_t*>(view.base + int64_t(y) * view.stride);
            for (int32_t x = 0; x < view.width; ++x)
                if ((row[x] & 0xFFFFFF) != kWhite) image->SetPixel(x, y, ColorRefFromPixel(row[x] & 0xFFFFFF));
        }
    }
    TbxDisposePixelView(&view);
    TbxDisposeGWorld(world);
    TbxSetGWorld(savedWorld, savedDevice);
    TbxSetPort(savedPort);
    return true;
}

namespace {

// Picks the sources that Open and DrawSource send through DrawPictThroughWorld; other kinds, and
// pictures without data, are drawn as shapes.
bool IsPictSource(PictureShape* source) {
    return source && source->picture && source->picture->GetKind() == kPictKind && source->picture->HasData();
}

} // namespace

// Gives a white image the caller must delete, or null for a width or height of zero or less or
// when no DIB section could be made. The white erase matters: DrawPictThroughWorld leaves white
// pixels out, and the resize code relies on it for areas that no old pixels cover.
DibSectionPort* NewPictureImage(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    auto* port = new DibSectionPort(width, height, 0);
    if (!port->dibSection) {
        delete port;
        return nullptr;
    }
    port->SetBackRGB(kWhite);
    port->SetFillRGB(kWhite);
    port->EraseRect(0, 0, width, height);
    return port;
}

// --- PictureDocument ---

PictureDocument::~PictureDocument() {
    // The document owns its selection and both images, and the result as long as nobody has taken
    // it.
    delete selection;
    selection = nullptr;
    delete workPort;
    delete picturePort;
    workPort = picturePort = nullptr;
    ReleaseResult();
}

void PictureDocument::ReleaseResult() {
    // Once TakeResult has run, the handle or object belongs to the taker and must not be freed
    // here.
    if (resultTaken) return;
    if (result.handle) TbxDisposeHandle(result.handle);
    delete result.object;
    result = PictureResult{};
}

// Covers the document's current width and height, not the ports' own sizes, so those two fields
// must be up to date before a call. Does nothing when either image is null.
void PictureDocument::CopyWhole(DibSectionPort* from, DibSectionPort* to) {
    if (!from || !to) return;
    from->CopyPixels(Whole(width, height), to, Whole(width, height), 0);
}

// A floating selection is drawn on the work image but is not yet part of the picture, so without
// stamps nothing is copied. With stamps, the work image is first put back to the committed state
// and the stamps are drawn on it, which keeps the floating part itself out of the copy.
void PictureDocument::Commit() {
    if (selection) {
        if (!selection->HasStamps()) return;
        Revert();
        selection->DrawStamps(workPort, true);
    }
    CopyWhole(workPort, picturePort);
}

void PictureDocument::RevertRect(const Shape& rect) {
    if (picturePort && workPort) picturePort->CopyPixels(rect, workPort, rect, 0);
}

void PictureDocument::Revert() { CopyWhole(picturePort, workPort); }

void PictureDocument::DrawTo(const Shape& sourceRect, GraphicsPort* port, const Shape& destinationRect,
                             int16_t mode) {
    if (workPort) workPort->CopyPixels(sourceRect, port, destinationRect, mode);
}

void PictureDocument::DrawPictureTo(const Shape& sourceRect, GraphicsPort* port, const Shape& destinationRect,
                                    int16_t mode) {
    if (picturePort) picturePort->CopyPixels(sourceRect, port, destinationRect, mode);
}

// The old images are not deleted here; that is up to the caller. With a selection floating, the
// old work image is reverted before the ports are exchanged.
void PictureDocument::SetPorts(DibSectionPort* work, DibSectionPort* picture) {
    if (!work || !picture) return;
    if (selection) Revert();
    workPort = work;
    picturePort = picture;
}

// Type 0 keeps the pixels unscaled from the top left corner; other types stretch the picture to
// the new size. Going from 100×80 to 60×120 with type 0 copies 60×80 and leaves the lower 40 rows
// white. Returns 0 on failure and needs an existing picture image.
int32_t PictureDocument::Resize(int32_t newWidth, int32_t newHeight, int16_t type) {
    Commit();
    DibSectionPort* work = NewPictureImage(newWidth, newHeight);
    if (!work) return 0;
    if (type == 0) {
        const int32_t w = std::min<int32_t>(width, newWidth), h = std::min<int32_t>(height, newHeight);
        picturePort->CopyPixels(Whole(w, h), work, Whole(w, h), 0);
    } else {
        picturePort->CopyPixels(Whole(width, height), work, Whole(newWidth, newHeight), 0);
    }
    // Both new images exist before the old ones are deleted, so a failed allocation leaves the
    // document with its old images and size.
    DibSectionPort* picture = NewPictureImage(newWidth, newHeight);
    if (!picture) {
        delete work;
        return 0;
    }
    delete workPort;
    delete picturePort;
    workPort = work;
    picturePort = picture;
    // The size has to change before CopyWhole, which takes its rectangle from these fields.
    width = int16_t(newWidth);
    height = int16_t(newHeight);
    CopyWhole(workPort, picturePort);
    return 1;
}

bool PictureDocument::Open() {
    isOpen = 1;
    return true;
}

void PictureDocument::Close(bool, bool) { isOpen = 0; }

// Gives nothing while the document is open. Otherwise ownership passes to the caller, and the
// stored result is emptied so that a second call returns an empty one.
PictureResult PictureDocument::TakeResult() {
    if (isOpen) return PictureResult{};
    PictureResult taken = result;
    resultTaken = 1;
    result = PictureResult{};
    return taken;
}

// One selection at a time: while one exists the new tool is neither stored nor deleted. A stored
// tool belongs to the document, which deletes it when the selection is dropped or merged away.
void PictureDocument::SetSelection(PaintTool* tool) {
    if (!selection) selection = tool;
}

// Without revert, the pixels the selection drew stay on the work image. The return value tells
// whether there was a selection.
bool PictureDocument::DropSelection(bool revert) {
    if (!selection) return false;
    delete selection;
    selection = nullptr;
    if (revert) Revert();
    return true;
}

// Draws the selection into the work image without its outline, starting from the committed state.
// The picture image is not touched: a Commit must follow, and as Commit holds back while a plain
// selection floats, drop has to be true for the merged pixels to get through.
void PictureDocument::MergeSelection(bool drop) {
    if (!selection || !workPort) return;
    Revert();
    selection->showOutline = 0;
    selection->Draw(workPort);
    if (drop) {
        delete selection;
        selection = nullptr;
    } else {
        selection->showOutline = 1;
    }
}

void PictureDocument::AnimateSelection(GraphicsPort* port) {
    if (selection) selection->AnimateOutline(port ? port : workPort);
}

// --- FramedPictureDocument ---

void FramedPictureDocument::TakeSourceSize() {
    if (!source) return;
    // Sizes are held in 16 bits, so a source 40000 wide is cut to 32767 instead of wrapping to a
    // negative number. A size of 0 is accepted here but makes Open fail, since NewPictureImage
    // refuses it.
    width = totalWidth = int16_t(std::clamp(source->width, 0, 32767));
    height = totalHeight = int16_t(std::clamp(source->height, 0, 32767));
}

FramedPictureDocument::FramedPictureDocument(Handle pict, int16_t confirmed) {
    // The result kind follows the way the document was made, so that Close hands back the same
    // sort of thing that was passed in.
    editConfirmed = confirmed;
    resultKind = kPictResult;
    if (!pict) return;
    source = new PictureShape(new PictPicture(pict, true));
    ownsSource = 1;
    TakeSourceSize();
}

FramedPictureDocument::FramedPictureDocument(Picture* picture, int16_t confirmed) {
    editConfirmed = confirmed;
    resultKind = kPictureResult;
    if (!picture) return;
    source = new PictureShape(picture);
    ownsSource = 1;
    TakeSourceSize();
}

FramedPictureDocument::FramedPictureDocument(PictureShape* shape, int16_t confirmed) {
    editConfirmed = confirmed;
    resultKind = kShapeResult;
    source = shape;
    // The shape stays the caller's: ReleaseSource forgets it without deleting it. It must outlive
    // its use here, and Open and DrawSource change its position, size and display mode.
    ownsSource = 0;
    TakeSourceSize();
}

FramedPictureDocument::FramedPictureDocument(const void* address, int32_t length, int32_t pictureKind,
                                             int16_t confirmed) {
    editConfirmed = confirmed;
    resultKind = kPictResult;
    if (!address || length <= 0) return;
    source = new PictureShape(address, length, pictureKind);
    ownsSource = 1;
    TakeSourceSize();
}

FramedPictureDocument::~FramedPictureDocument() {
    // Closing without saving discards uncommitted changes and makes no new result.
    Close(false, false);
    ReleaseSource();
}

void FramedPictureDocument::ReleaseSource() {
    if (ownsSource) delete source;
    source = nullptr;
    ownsSource = 0;
}

// Returns true at once when already open, even if locked since; a locked document that is closed
// stays closed. Both images are made before any field changes, so running out of memory leaves the
// source in place for previews.
bool FramedPictureDocument::Open() {
    if (isOpen || isLocked) return isOpen != 0;
    DibSectionPort* work = NewPictureImage(width, height);
    DibSectionPort* picture = work ? NewPictureImage(width, height) : nullptr;
    if (!picture) {
        delete work;
        return false;
    }
    workPort = work;
    picturePort = picture;
    if (IsPictSource(source)) {
        DrawPictThroughWorld(Handle(source->picture->GetHandle()), workPort, width, height);
    } else if (source) {
        source->MoveTo(0, 0);
        source->SetSize(width, height);
        source->displayMode = 1;
        workPort->DrawPictureShape(source);
    }
    // From here on the two images are the document's content, and DrawSource has nothing left to
    // draw.
    ReleaseSource();
    // Fills the picture image with what was just drawn, so that the first Revert brings back the
    // source and not a white page.
    PictureDocument::Commit();
    isOpen = 1;
    editConfirmed = 1;
    return true;
}

void FramedPictureDocument::Close(bool save, bool keepPorts) {
    if (!isOpen) return;
    if (save) {
        // The selection has to be merged and gone before Commit, which would otherwise hold back.
        // An earlier result that nobody took is freed before the new one replaces it.
        MergeSelection(true);
        Commit();
        ReleaseResult();
        resultTaken = 0;
        // The whole picture, whatever frame is shown.
        const int32_t x = picturePort->originX, y = picturePort->originY;
        picturePort->originX = picturePort->originY = 0;
        Handle data = picturePort->MakePictData();
        picturePort->originX = x, picturePort->originY = y;
        if (data) {
            // The PICT data is handed over as it is, wrapped in a picture, or wrapped in a picture
            // inside a shape, according to the kind set by the constructor. If no data could be
            // made, no result is stored.
            result.kind = resultKind;
            if (resultKind == kPictResult)
                result.handle = data;
            else if (resultKind == kPictureResult)
                result.object = new PictPicture(data, true);
            else
                result.object = new PictureShape(new PictPicture(data, true));
        }
    }
    delete selection;
    selection = nullptr;
    // With keepPorts the images outlive the closing, and the destructor deletes them.
    if (!keepPorts) {
        delete workPort;
        delete picturePort;
        workPort = picturePort = nullptr;
    }
    isOpen = 0;
}

// A PICT source with a QuickTime image is locked whatever the flag says when QuickTime is absent,
// or when no environment is known. Open releases the source, so after that the flag alone decides.
void FramedPictureDocument::SetLocked(bool flag) {
    bool locked = flag;
    if (source && source->picture && source->picture->GetKind() == 1) {
        auto* pict = static_cast<PictPicture*>(source->picture);
        SystemEnvironment* environment = GetSystemEnvironment();
        if (pict->ContainsQuickTimeImage() && !(environment && environment->HasQuickTime())) locked = true;
    }
    isLocked = locked ? 1 : 0;
}

void FramedPictureDocument::DrawSource(GraphicsPort* port, const Shape& rect) {
    if (!source || !port) return;
    if (IsPictSource(source)) {
        // The PICT is played at its own size into a temporary image and then scaled into the
        // rectangle by the copy. This happens again on each call, as the preview is not kept.
        DibSectionPort* preview = NewPictureImage(width, height);
        if (!preview) return;
        DrawPictThroughWorld(Handle(source->picture->GetHandle()), preview, width, height);
        preview->CopyPixels(Whole(width, height), port, rect, 0);
        delete preview;
        return;
    }
    source->MoveTo(rect.x, rect.y);
    source->SetSize(rect.width, rect.height);
    source->displayMode = 5;
    port->DrawPictureShape(source);
}

// In mode 2 the work image is as large as the whole picture, but the current frame alone is
// copied. Both origins sit on that frame, so the same 0,0 rectangle fits both images. A floating
// selection holds the copy back.
void FramedPictureDocument::Commit() {
    if (mode != 2) {
        PictureDocument::Commit();
        return;
    }
    if (selection) return;
    if (workPort && picturePort) {
        const RectShape frame(0, 0, clipFrameWidth, clipFrameHeight);
        workPort->CopyPixels(frame, picturePort, frame, 0);
    }
}

void FramedPictureDocument::Revert() {
    if (mode != 2) {
        PictureDocument::Revert();
        return;
    }
    // Reaches two pixels beyond the frame on each side, where SelectFrame draws its border. With
    // the usual clip to the frame the border survives; with the clip grown by 2 this call wipes
    // it.
    RevertRect(RectShape(-2, -2, clipFrameWidth + 4, clipFrameHeight + 4));
}

void FramedPictureDocument::DrawPictureTo(const Shape& sourceRect, GraphicsPort* port,
                                          const Shape& destinationRect, int16_t copyMode) {
    if (!picturePort) return;
    // The origins are set to 0 for the copy so that sourceRect counts from the corner of the whole
    // picture, whichever frame is current, and are put back afterwards.
    const int32_t x = picturePort->originX, y = picturePort->originY;
    picturePort->originX = picturePort->originY = 0;
    picturePort->CopyPixels(sourceRect, port, destinationRect, copyMode);
    picturePort->originX = x, picturePort->originY = y;
}

// With frames of 32×32, column 2 and row 1 give the origin 64,32. The work image is shifted in
// mode 2 alone, because in mode 1 it is no larger than one frame and starts at 0,0.
void FramedPictureDocument::PlaceOrigins(int16_t column, int16_t row) {
    const int32_t x = column * FrameWidth(), y = row * FrameHeight();
    if (picturePort) picturePort->originX = x, picturePort->originY = y;
    if (mode == 2 && workPort) workPort->originX = x, workPort->originY = y;
}

void FramedPictureDocument::ClipWorkToFrame(int32_t grow) {
    if (!workPort) return;
    workPort->SelectClipRegion(nullptr);
    // The growth applies to both sides, hence twice in the size: a 32×32 frame grown by 2 gives
    // the rectangle -2,-2 of 36×36.
    workPort->SetClipRectShape(RectShape(-grow, -grow, clipFrameWidth + 2 * grow, clipFrameHeight + 2 * grow), false);
}

// Without frames this is the plain resize plus the totals. With frames, types below 10 change the
// whole picture and keep the frame size, without scaling; type 12 gives the frames a new size;
// other types return 0.
int32_t FramedPictureDocument::Resize(int32_t newWidth, int32_t newHeight, int16_t type) {
    if (mode == 0) {
        const int32_t done = PictureDocument::Resize(newWidth, newHeight, type);
        if (done) totalWidth = width, totalHeight = height;
        return done;
    }
    Commit();
    // Taken before the size fields change, since the loop below still has to find the old frames.
    const int32_t oldFrameWidth = FrameWidth(), oldFrameHeight = FrameHeight();
    auto freshWork = [&](int32_t w, int32_t h) {
        delete workPort;
        workPort = NewPictureImage(w, h);
    };
    if (type < 10) {
        DibSectionPort* whole = NewPictureImage(newWidth, newHeight);
        if (!whole) {
            // The picture image is still whole, so a new work image is made and filled from it
            // again.
            freshWork(mode == 1 ? width : totalWidth, mode == 1 ? height : totalHeight);
            PlaceOrigins(currentColumn, currentRow);
            Revert();
            return 0;
        }
        const int32_t w = std::min<int32_t>(totalWidth, newWidth), h = std::min<int32_t>(totalHeight, newHeight);
        DrawPictureTo(RectShape(0, 0, w, h), whole, RectShape(0, 0, w, h), 0);
        delete picturePort;
        picturePort = whole;
        totalWidth = int16_t(newWidth);
        totalHeight = int16_t(newHeight);
        // In mode 1 the work image holds one frame, in mode 2 the whole picture.
        freshWork(mode == 1 ? width : totalWidth, mode == 1 ? height : totalHeight);
        if (mode == 2 && workPort) ClipWorkToFrame(0);
        // The short form of SelectFrame is needed: the full one would begin with a Commit and copy
        // the blank new work image over the picture. The Revert below then fills the work image.
        SelectFrame(currentColumn, currentRow, true);
        PlaceOrigins(currentColumn, currentRow);
        Revert();
        return workPort ? 1 : 0;
    }
    if (type != 12) return 0;
    // Every frame centred in frames of the new size.
    DibSectionPort* whole = NewPictureImage(newWidth * columns, newHeight * rows);
    if (!whole) return 0;
    for (int16_t r = 0; r < rows; ++r)
        for (int16_t c = 0; c < columns; ++c) {
            RectShape from(c * oldFrameWidth, r * oldFrameHeight, oldFrameWidth, oldFrameHeight);
            RectShape to(c * newWidth, r * newHeight, newWidth, newHeight);
            // An axis that shrinks takes the middle of the old frame; one
            // that grows puts the old frame in the middle, unscaled when
            // both grow and stretched along it when only one does.
            const bool growsX = newWidth >= oldFrameWidth, growsY = newHeight >= oldFrameHeight;
            // From 32 to 24 pixels, the frame in column 1 is read from x 32 + 16 - 12 = 36, 24
            // wide, losing 4 pixels on either side.
            if (!growsX) from.x += oldFrameWidth / 2 - newWidth / 2, from.width = newWidth;
            if (!growsY) from.y += oldFrameHeight / 2 - newHeight / 2, from.height = newHeight;
            // From 32 to 48 pixels, column 1 is written at x 48 + 24 - 16 = 56, 32 wide, with 8
            // white pixels on either side.
            if (growsX && growsY) {
                to.x += newWidth / 2 - oldFrameWidth / 2, to.width = oldFrameWidth;
                to.y += newHeight / 2 - oldFrameHeight / 2, to.height = oldFrameHeight;
            }
            DrawPictureTo(from, whole, to, 0);
        }
    delete picturePort;
    picturePort = whole;
    totalWidth = int16_t(newWidth * columns);
    totalHeight = int16_t(newHeight * rows);
    if (mode == 2) {
        clipFrameWidth = int16_t(newWidth);
        clipFrameHeight = int16_t(newHeight);
        freshWork(totalWidth, totalHeight);
        if (workPort) ClipWorkToFrame(0);
    } else {
        width = int16_t(newWidth);
        height = int16_t(newHeight);
        freshWork(width, height);
    }
    // Selection of frames starts over at the first one, and the Revert loads it into the fresh
    // work image.
    currentColumn = currentRow = 0;
    PlaceOrigins(0, 0);
    Revert();
    return workPort ? 1 : 0;
}

// Counts of zero or less leave the stored ones as they are. The pair -1, -1 also raises the stored
// counts to at least 1 and, when the grid is switched off, leaves frame mode. A grid without a
// positive count on both axes ends up off.
void FramedPictureDocument::SetGrid(bool enabled, int16_t wantedColumns, int16_t wantedRows) {
    gridEnabled = enabled ? 1 : 0;
    if (wantedColumns > 0) gridColumns = wantedColumns;
    if (wantedRows > 0) gridRows = wantedRows;
    if (wantedColumns == -1 && wantedRows == -1) {
        gridColumns = std::max<int16_t>(gridColumns, 1);
        gridRows = std::max<int16_t>(gridRows, 1);
        if (!enabled && mode != 0) SetMode(0, 1, 1, true);
    }
    if (gridColumns < 1 || gridRows < 1) gridEnabled = 0;
}

// Mode 0 shows the whole picture. Mode 1 gives the work image the size of one frame; mode 2 keeps
// it whole but clips drawing to the current frame. The two numbers are counts of frames when
// divide is set, otherwise a frame's size in pixels.
bool FramedPictureDocument::SetMode(int16_t newMode, int16_t a, int16_t b, bool divide) {
    if (newMode == 0) {
        if (mode == 0) return true;
        Commit();
        // The frame's corner must be read while the old mode and frame indices still hold; the
        // selection is moved by it below.
        const int32_t originX = currentColumn * FrameWidth(), originY = currentRow * FrameHeight();
        DibSectionPort* work = NewPictureImage(totalWidth, totalHeight);
        if (!work) return false;
        if (picturePort) picturePort->originX = picturePort->originY = 0;
        delete workPort;
        workPort = work;
        mode = 0;
        width = totalWidth;
        height = totalHeight;
        // A floating selection over the frame stays where it shows.
        if (selection) {
            RectShape frame(0, 0, clipFrameWidth ? clipFrameWidth : width, clipFrameHeight ? clipFrameHeight : height);
            // The bounds counted from the frame's corner and now count from the picture's: x 5 in
            // column 2 of 32-pixel frames becomes 64 + 5 = 69.
            if (selection->bounds.Intersects(&frame)) selection->bounds.MoveTo(selection->bounds.x + originX,
                                                                              selection->bounds.y + originY);
        }
        currentColumn = currentRow = columns = rows = 0;
        clipFrameWidth = clipFrameHeight = 0;
        Revert();
        return true;
    }
    if (newMode != 1 && newMode != 2) return false;
    if (a <= 0 || b <= 0) return false;
    // Whole-number division: a width of 100 divided by 3 gives frames of 33, and the last pixel
    // column lies in no frame. Frames of no size or larger than the picture are refused before
    // anything changes.
    const int32_t frameWidth = divide ? totalWidth / a : a, frameHeight = divide ? totalHeight / b : b;
    if (frameWidth <= 0 || frameHeight <= 0 || frameWidth > totalWidth || frameHeight > totalHeight) return false;
    // Must come before the origins are cleared and the work image is replaced, as it stores the
    // frame being left.
    Commit();
    // The work image may be used again below, so the old frame's clip and origin have to go.
    if (mode == 2 && workPort) {
        workPort->SelectClipRegion(nullptr);
        workPort->originX = workPort->originY = 0;
    }
    if (newMode == 1) {
        // A work image of the right size is kept when mode 1 is set again with the same frame
        // size.
        if (frameWidth != width || frameHeight != height || mode != 1) {
            delete workPort;
            workPort = nullptr;
        }
        mode = 1;
        width = int16_t(frameWidth);
        height = int16_t(frameHeight);
        clipFrameWidth = clipFrameHeight = 0;
        if (!workPort) workPort = NewPictureImage(width, height);
    } else {
        // Coming from mode 0 the work image already has the full size and stays; one left from
        // mode 1 is normally a single frame and is replaced.
        if (!workPort || workPort->GetWidth() != totalWidth || workPort->GetHeight() != totalHeight) {
            delete workPort;
            workPort = NewPictureImage(totalWidth, totalHeight);
        }
        mode = 2;
        width = totalWidth;
        height = totalHeight;
        clipFrameWidth = int16_t(frameWidth);
        clipFrameHeight = int16_t(frameHeight);
    }
    currentColumn = currentRow = 0;
    // Counted from the rounded frame size, so that frames fit wholly inside the picture.
    columns = int16_t(totalWidth / frameWidth);
    rows = int16_t(totalHeight / frameHeight);
    SetPorts(workPort, picturePort);
    PlaceOrigins(0, 0);
    if (mode == 2) ClipWorkToFrame(0);
    Revert();
    return workPort != nullptr;
}

// Refuses positions outside the grid. With noRedraw it moves the indices and the picture's origin
// but touches no pixels, leaving the work image to the caller.
bool FramedPictureDocument::SelectFrame(int16_t column, int16_t row, bool noRedraw) {
    if (column < 0 || row < 0 || column >= columns || row >= rows) return false;
    if (noRedraw) {
        currentColumn = column;
        currentRow = row;
        if (picturePort) picturePort->originX = column * FrameWidth(), picturePort->originY = row * FrameHeight();
        return true;
    }
    if (mode != 2) {
        // The order matters: Commit stores the old frame while the origin still points to it, then
        // the origin moves, then Revert loads the new frame.
        Commit();
        currentColumn = column;
        currentRow = row;
        PlaceOrigins(column, row);
        Revert();
        return true;
    }
    // Widens the clip by the border's two pixels so that the Revert can wipe the old frame's
    // border; the clip is narrowed again once the origin has moved.
    ClipWorkToFrame(2);
    Commit();
    Revert();
    currentColumn = column;
    currentRow = row;
    PlaceOrigins(column, row);
    ClipWorkToFrame(0);
    Revert();
    if (workPort) {
        // The border lies just outside the frame, where the clip would suppress it, so the clip is
        // lifted for these two elements and then restored to keep later drawing inside. Commit
        // copies the frame alone and leaves the border behind.
        workPort->SaveClip(false);
        workPort->SelectClipRegion(nullptr);
        workPort->DrawStandardElement(16, 0, -2, -2, clipFrameWidth + 4, clipFrameHeight + 4, nullptr, 0);
        workPort->DrawStandardElement(17, 0, -1, -1, clipFrameWidth + 2, clipFrameHeight + 2, nullptr, 0);
        workPort->RestoreClip();
    }
    return true;
}

// Returns 1 and 1 when the grid is off, whether counts or sizes were asked for.
void FramedPictureDocument::GetGrid(bool counts, int16_t* first, int16_t* second) const {
    if (!gridEnabled) {
        *first = *second = 1;
        return;
    }
    *first = counts ? gridColumns : width;
    *second = counts ? gridRows : height;
}

// Tells which of the four steps below would succeed; without frames, none.
void FramedPictureDocument::GetNavigation(bool* left, bool* right, bool* up, bool* down) const {
    const bool framed = mode != 0;
    *left = framed && currentColumn > 0;
    *right = framed && currentColumn + 1 < columns;
    *up = framed && currentRow > 0;
    *down = framed && currentRow + 1 < rows;
}

// These four leave the edges to SelectFrame: a step past the grid returns false, with nothing
// committed or moved.
bool FramedPictureDocument::PreviousColumn() { return mode != 0 && SelectFrame(int16_t(currentColumn - 1), currentRow, false); }
bool FramedPictureDocument::NextColumn() { return mode != 0 && SelectFrame(int16_t(currentColumn + 1), currentRow, false); }
bool FramedPictureDocument::PreviousRow() { return mode != 0 && SelectFrame(currentColumn, int16_t(currentRow - 1), false); }
bool FramedPictureDocument::NextRow() { return mode != 0 && SelectFrame(currentColumn, int16_t(currentRow + 1), false); }

// Goes along the rows and wraps round: with 3 columns and 2 rows, column 2 of row 0 leads to
// column 0 of row 1, and column 2 of row 1 back to the first frame.
bool FramedPictureDocument::NextFrame() {
    if (mode == 0) return false;
    if (currentColumn + 1 < columns) return SelectFrame(int16_t(currentColumn + 1), currentRow, false);
    if (currentRow + 1 < rows) return SelectFrame(0, int16_t(currentRow + 1), false);
    return SelectFrame(0, 0, false);
}
