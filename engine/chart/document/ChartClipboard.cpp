/*
 * Moves chart objects and styled text between the area, the component's own clipboard in
 * ChartGlobals and the system scrap, and stores the area's picture and data in a host field.
 * Copying empties the scrap, calls ClearClipboardState, fills the own clipboard and then the
 * scrap; pasting looks at the own clipboard first and falls back to the scrap. Pastes that create
 * objects end in PlaceObjects, which adds, moves and selects them and records the undo. Units
 * coordinates grow upwards, so a UnitsRect has its larger y in top, while view rectangles grow
 * downwards.
 */
#include "engine/chart/document/ChartClipboard.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartFileMenu.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kPastedEvent = 5;
constexpr int32_t kDuplicateStep = 10 * 1024;
constexpr int16_t kErrNoPicture = 8;
// The component's text clipboard lies far outside every port.
constexpr Rect kClipboardTextRect{-32000, -32000, -30000, -30000};

UnitsRect PageRect(const ChartArea* area) { return area->Get<UnitsRect>(kSetPageRect); }

// Units y grows upwards, hence the test against top as the upper limit. Points on an edge count as
// inside.
bool Inside(const UnitsRect& r, UnitsPoint p) { return p.y <= r.top && p.y >= r.bottom && p.x >= r.left && p.x <= r.right; }

// The page's part that the view shows (the page when nothing is shown).
UnitsRect VisiblePage(ChartArea* area) {
    const UnitsRect page = PageRect(area);
    if (area->viewRect.bottom <= area->viewRect.top || area->viewRect.right <= area->viewRect.left) return page;
    UnitsRect view;
    ViewRectToUnitsRect(area, &area->viewRect, &view);
    // The intersection takes the smaller top and the larger bottom because y grows upwards: a page
    // from 100 down to 0 and a view from 60 down to -20 give 60 down to 0.
    UnitsRect r{std::min(page.top, view.top), std::max(page.left, view.left), std::max(page.bottom, view.bottom),
                std::min(page.right, view.right)};
    // A view scrolled clear of the page gives an inverted rectangle; the whole page stands in, so
    // callers get a usable area to centre in.
    if (r.top < r.bottom || r.right < r.left) return page;
    return r;
}

} // namespace

// An empty list gives the zero rectangle. The first object's bounds seed the union, as starting
// from zero would pull the origin into the result.
UnitsRect ListBounds(ChartArea* area, Handle list) {
    UnitsRect bounds{};
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        UnitsRect b;
        GetObjectBounds(area, ObjectListAt(list, i), &b);
        if (i == 0) bounds = b;
        else UnionUnitsRect(&bounds, &b, &bounds);
    }
    return bounds;
}

namespace {

// The port the area draws in for the time of a call.
class AreaPort {
public:
    // Prefers the drawing window, then the editor window, then the form's port. With none of them
    // the current port stays set, and the destructor restores the saved one in either case.
    explicit AreaPort(ChartArea* area) {
        TbxGetPort(&saved_);
        GrafPtr port = area->drawingWindow ? area->drawingWindow : area->editorWindow ? area->editorWindow : area->formPort;
        if (port) TbxSetPort(port);
    }
    ~AreaPort() { TbxSetPort(saved_); }

private:
    GrafPtr saved_ = nullptr;
};

struct MaskData {
    const UnitsRect* rect;
    Handle list;
};

// Callback for DrawIntoCachedBitmap, with data pointing to a MaskData. The mask mode is on just
// for this drawing and the earlier value is put back, so nested use keeps its state.
void DrawMask(ChartArea* area, void* data) {
    const MaskData* mask = static_cast<const MaskData*>(data);
    const uint8_t savedMask = area->maskMode;
    area->maskMode = 1;
    DrawObjectsInRect(area, mask->rect, mask->list);
    area->maskMode = savedMask;
}

void ChartBeep() { TbxSysBeep(2); }

// --- Field references of the text clipboard ---

int16_t RefAt(Handle entry, int32_t offset) {
    int16_t v;
    std::memcpy(&v, TbxDeref(entry) + offset, 2);
    return v;
}
void SetRefAt(Handle entry, int32_t offset, int16_t v) { std::memcpy(TbxDeref(entry) + offset, &v, 2); }

// Returns 0 when the allocation fails. Both handles are dereferenced after the allocation, so no
// pointer is held while memory may move.
Handle CopyEntry(Handle entry) {
    const int32_t size = TbxGetHandleSize(entry);
    Handle copy = NewChartHandle(size);
    if (copy) std::memcpy(TbxDeref(copy), TbxDeref(entry), size_t(size));
    return copy;
}

// The references lying inside [start, end) of the object, moved so that
// they count from start.
Handle ReferencesInRange(Handle object, int32_t start, int32_t end) {
    const Handle refs = GetFieldReferences(object);
    Handle out = 0;
    for (int16_t i = 0; refs && i < ObjectListCount(refs); i++) {
        const Handle entry = ObjectListAt(refs, i);
        // Stored starts count from 1, selection offsets from 0. With the range 10 to 20, a
        // reference starting at 13 with length 4 covers 12 to 16, fits, and is stored in the copy
        // with start 12 - 10 + 1 = 3.
        const int32_t from = RefAt(entry, kRefStart) - 1, length = RefAt(entry, kRefLength);
        // A reference cut by either end of the range is left out whole, so its text is copied
        // without the link to a field.
        if (from < start || from + length > end) continue;
        Handle copy = CopyEntry(entry);
        if (!copy) continue;
        SetRefAt(copy, kRefStart, int16_t(from - start + 1));
        // The list is made at the first match, so a range without references costs no allocation.
        if (!out && NewObjectList(0, &out) != noErr) {
            DisposeChartHandle(copy);
            return 0;
        }
        AppendObjectToList(copy, out);
    }
    return out;
}

const TERec* Rec(TEHandle record) { return reinterpret_cast<const TERec*>(TbxDeref(Handle(record))); }

// The selected range of the edited text into a new text clipboard record,
// with its styles and field references.
bool CopyRangeToClipboard(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return false;
    const int32_t start = Rec(record)->selStart, end = Rec(record)->selEnd;
    // Checked before the scrap is emptied: an empty selection leaves the earlier clipboard
    // contents in place.
    if (end <= start) return false;
    TbxZeroScrap();
    ClearClipboardState();
    ChartGlobals* chart = ChartState();
    if (!chart) return false;
    TEHandle clip = 0;
    if (NewTextEditRecord(area, &kClipboardTextRect, &kClipboardTextRect, &clip) != noErr) return false;
    const Handle scrap = GetTextStyleScrap(area, false, record);
    const Handle text = Rec(record)->hText;
    InsertStyledText(area, false, TbxDeref(text) + start, end - start, scrap, clip);
    DisposeChartHandle(scrap);
    chart->clipboardText = Handle(clip);
    chart->clipboardFieldRefs = ReferencesInRange(object, start, end);
    CopyText(area, false, record);
    // Taken last, after the emptying and CopyText, so the stored count matches the scrap as this
    // copy leaves it.
    chart->scrapCount = TbxInfoScrap();
    return true;
}

} // namespace

// --- Pictures ---

OSErr EmptyPicture(ChartArea*, Handle* picture) {
    const Rect frame{0, 0, 1, 1};
    Handle h = TbxOpenPicture(&frame);
    if (!h) {
        *picture = 0;
        return kErrNoPicture;
    }
    PenState pen;
    TbxGetPenState(&pen);
    // A pen of size zero leaves no mark, so the picture is valid but shows nothing. The port's pen
    // state is saved first and put back afterwards.
    TbxPenSize(0, 0);
    TbxMoveTo(0, 0);
    TbxLineTo(0, 0);
    TbxSetPenState(&pen);
    TbxClosePicture();
    *picture = h;
    return noErr;
}

// Draws the list into a new picture at 100% zoom, with the origin moved to the list's corner and
// the frame trimmed by a mask drawing. Zoom, origins, clip, port and recording mode are all
// restored before returning. On noErr the caller owns the picture; on failure it is 0.
OSErr PictureOfObjects(ChartArea* area, Handle list, Handle* picture) {
    *picture = 0;
    if (ObjectListCount(list) == 0) return EmptyPicture(area, picture);
    AreaPort port(area);
    int32_t ux, uy;
    int16_t vh, vv;
    // The current origins and zoom are kept here because the area itself is reused for the
    // recording.
    GetUnitsOrigin(area, &ux, &uy);
    GetViewOrigin(area, &vh, &vv);
    const Fixed zoom = GetAreaZoom(area);
    SetAreaZoom(area, kZoom100);
    Rect frame;
    GetListBoundsWithHandles(area, list, &frame);
    // A Rect leaves out its bottom and right edges, so one more pixel each way keeps the outermost
    // row and column.
    frame.bottom++;
    frame.right++;
    UnitsRect units;
    ViewRectToUnitsRect(area, &frame, &units);
    // The list's top left becomes the origin, and the frame is computed again under it, so the
    // picture does not depend on where the area was scrolled.
    SetUnitsOrigin(area, units.left, units.top);
    SetViewOrigin(area, 0, 0);
    UnitsRectToViewRect(area, &units, &frame);
    // Trimmed to the objects' ink.
    CachedBitmap mask{};
    // When the mask bitmap cannot be made, the untrimmed frame is used and the picture just has
    // wider margins.
    if (NewCachedBitmap(area, true, 1, &frame, &mask) == noErr) {
        MaskData data{&units, list};
        DrawIntoCachedBitmap(area, &mask, &data, DrawMask);
        TrimToInk(&frame, &mask);
        DisposeCachedBitmap(area, &mask);
    }
    // The trimmed frame is turned back into units, as DrawObjectsInRect selects by a units
    // rectangle.
    ViewRectToUnitsRect(area, &frame, &units);
    const uint8_t recording = area->recordingMode;
    // Holding Ctrl during the export switches the recording mode off for this picture.
    area->recordingMode = IsCtrlKeyDown() ? 0 : 1;
    Handle savedClip = TbxNewRgn();
    TbxGetClip(savedClip);
    Handle h = TbxOpenPicture(&frame);
    if (h) {
        // The clip is set after the picture is opened, so it is recorded with it and limits the
        // drawing on playback too.
        TbxClipRect(&frame);
        DrawObjectsInRect(area, &units, list);
        TbxClosePicture();
    }
    TbxSetClip(savedClip);
    TbxDisposeRgn(savedClip);
    area->recordingMode = recording;
    SetAreaZoom(area, zoom);
    SetUnitsOrigin(area, ux, uy);
    SetViewOrigin(area, vh, vv);
    // The edited text is laid out again now that the zoom and origins are back, since it may have
    // been drawn under the temporary ones.
    if (area->editedText) LayoutTextObject(area, area->editedText);
    if (!h) return kErrNoPicture;
    // A picture starts with a 2-byte size and an 8-byte frame, so 10 bytes or fewer hold no
    // drawing commands and count as a failure.
    if (TbxGetHandleSize(h) <= 10) {
        TbxDisposeHandle(h);
        return kErrNoPicture;
    }
    *picture = h;
    return noErr;
}

// --- Field pictures ---

void ReadFieldPictureTrailer(ChartArea*, int16_t table, int16_t field, uint8_t trailer[6]) {
    // The trailer is zeroed first, so a missing or short field value yields six zero bytes instead
    // of an error.
    std::memset(trailer, 0, 6);
    Handle value = HostGetFieldHandle(table, field);
    if (!value) return;
    const int32_t size = TbxGetHandleSize(value);
    // Takes the last six bytes: a value of 100 bytes gives bytes 94 to 99.
    if (size >= 17) std::memcpy(trailer, TbxDeref(value) + size - 6, 6);
    TbxDisposeHandle(value);
}

OSErr AppendSixByteRecord(ChartArea*, const uint8_t trailer[6], Handle handle) {
    const int32_t size = TbxGetHandleSize(handle);
    TbxSetHandleSize(handle, size + 6);
    // The bytes are written after the growth is confirmed; on failure the caller gets the memory
    // error and nothing is copied.
    if (const OSErr err = TbxMemError(); err != noErr) return err;
    std::memcpy(TbxDeref(handle) + size, trailer, 6);
    return noErr;
}

// Does nothing unless there are unstored changes and a valid table and field. Otherwise it loops
// until the value is stored, the document is saved elsewhere, or the user gives up; unstored is
// cleared just when the field took the value.
void SaveAreaToField(ChartArea* area) {
    if (!area->unstored || area->tableNumber < 1 || area->fieldNumber < 1) return;
    int16_t choice = area->Get<uint8_t>(kSetSaveIntoField);
    // The single modes tried (1 the picture, 2 the data) are not offered
    // again; both together failing leaves either one worth a try.
    int16_t tried = 0;
    for (;;) {
        // Choice 1 stores the picture alone, 2 the data alone, any other value both.
        const bool withPicture = choice != 2, withData = choice != 1;
        // The tried modes collect as bits: after 1 and then 2 have failed, tried is 3.
        if (choice == 1 || choice == 2) tried = int16_t(tried | choice);
        Handle value = 0;
        // The data block is carried inside a picture, so even data alone needs an empty picture to
        // hold it.
        OSErr err = withPicture ? PictureOfObjects(area, area->objectList, &value) : EmptyPicture(area, &value);
        if (err == noErr) err = BuildPrivateScrap(area, true, withData ? area->objectList : 0, value);
        if (err == noErr) {
            uint8_t trailer[6];
            // The trailer is read from the field's present value and must be fetched before
            // HostSetFieldValue replaces that value.
            ReadFieldPictureTrailer(area, area->tableNumber, area->fieldNumber, trailer);
            err = AppendSixByteRecord(area, trailer, value);
        }
        if (err == noErr) err = HostSetFieldValue(area->tableNumber, area->fieldNumber, value);
        DisposeChartHandle(value);
        if (err == noErr) {
            // The hot links' data are now in the field.
            if (withData) UpdateAllHotLinks(area, area->tableNumber, area->fieldNumber);
            area->unstored = 0;
            return;
        }
        // Answers 1 and 2 retry with that mode, 4 saves a document instead, and anything else
        // gives up. The last two leave the area marked as unstored, because the field was not
        // updated.
        const int16_t answer = RunAutoSaveErrorDialog(area, tried);
        if (answer == 4) {
            SaveChartDocumentAs(area, false);
            area->unstored = 1;
            return;
        }
        if (answer != 1 && answer != 2) {
            area->unstored = 1;
            return;
        }
        choice = answer;
    }
}

// --- Objects ---

void ExportObjectsToClipboard(ChartArea* area, bool withBlock, Handle list) {
    ChartGlobals* chart = ChartState();
    // A single text object also goes out as text, so it can be pasted where objects cannot.
    if (ObjectListCount(list) == 1 && ObjectKind(ObjectListAt(list, 0)) == kObjectText)
        if (const TEHandle record = TextObjectRecord(ObjectListAt(list, 0))) CopyText(area, true, record);
    if (chart) {
        DisposeObjectList(area, &chart->clipboardObjects);
        chart->clipboardObjects = list;
    }
    Handle picture = 0;
    if (PictureOfObjects(area, list, &picture) == noErr) {
        // With a block requested, the picture reaches the scrap just when the block was built; a
        // picture without its objects is not put there.
        if (!withBlock || BuildPrivateScrap(area, false, list, picture) == noErr) PutScrapHandle(MakeFourCharCode("PICT"), picture);
        TbxDisposeHandle(picture);
    }
    if (chart) chart->scrapCount = TbxInfoScrap();
    if (!chart) DisposeObjectList(area, &list);
}

void CopyObjects(ChartArea* area, bool withBlock) {
    DiscardChartUndo(area);
    const Handle selection = GetSelectionList(area);
    // Leaves before the scrap is emptied, so copying with nothing selected keeps the clipboard.
    if (ObjectListCount(selection) == 0) return;
    TbxZeroScrap();
    ClearClipboardState();
    Handle copy = 0;
    if (CopyObjectList(area, selection, &copy) != noErr || !copy) return;
    ExportObjectsToClipboard(area, withBlock, copy);
}

void CutObjects(ChartArea* area, uint8_t withBlock) {
    DiscardChartUndo(area);
    Handle selected = 0;
    // This separate list of the selected objects is what DeleteObjects receives, so it is built
    // before the selection group's shell is disposed of.
    if (BuildSelectedList(area, area->objectList, &selected) != noErr || !selected) return;
    TbxZeroScrap();
    ClearClipboardState();
    Handle copy = 0;
    if (CopyObjectList(area, selected, &copy) == noErr && copy) ExportObjectsToClipboard(area, withBlock != 0, copy);
    DisposeGroupShell(area, &area->selectionGroup);
    DeleteObjects(area, selected, kUndoCut);
    // The block flag is stored with the undo record, provided DeleteObjects did leave a cut
    // record.
    if (area->undoKind == kUndoCut) area->undoExtras[0] = withBlock;
    area->actionCode = kObjectsDeletedEvent;
}

// Prefers the centre of the single selected object, then the last click. Either is used if it lies
// in the visible part of the page; otherwise the centre of that part is returned.
UnitsPoint GetPastePoint(ChartArea* area) {
    const UnitsRect visible = VisiblePage(area);
    UnitsPoint point{};
    bool have = false;
    if (const Handle selected = GetSingleSelectedObject(area, true)) {
        UnitsRect b;
        GetObjectBounds(area, selected, &b);
        point = UnitsPoint{b.top + (b.bottom - b.top) / 2, b.left + (b.right - b.left) / 2};
        have = true;
    } else if (area->Get<int32_t>(kSetLastClick) != int32_t(0x80000000)) {
        point = UnitsPoint{area->Get<int32_t>(kSetLastClick), area->Get<int32_t>(kSetLastClick + 4)};
        have = true;
    }
    if (have && Inside(visible, point)) return point;
    // With top 1000 and bottom 200 the difference is negative, and 1000 + (-800) / 2 gives 600.
    return UnitsPoint{visible.top + (visible.bottom - visible.top) / 2, visible.left + (visible.right - visible.left) / 2};
}

// Takes over list on success and failure alike. With x equal to kPlaceAtPastePoint the list is
// centred on the paste point and y is ignored; otherwise x and y are distances right and down from
// the page's top left.
OSErr PlaceObjects(ChartArea* area, bool undoable, bool draw, bool select, int32_t x, int32_t y, Handle list) {
    OSErr err = AddObjectListToArea(area, list);
    if (err != noErr) {
        DisposeObjectList(area, &list);
        return err;
    }
    const UnitsRect bounds = ListBounds(area, list);
    int32_t dx, dy;
    if (x == kPlaceAtPastePoint) {
        // Fetched before DeselectAll below, while the earlier selection still exists.
        const Handle selected = GetSingleSelectedObject(area, true);
        const UnitsPoint at = GetPastePoint(area);
        const int32_t w = bounds.right - bounds.left, h = bounds.top - bounds.bottom;
        // Centres the bounds on the point: with width 2000, height 1000 and a point at x 5000, y
        // 3000, left is 4000 and top 3500.
        int32_t left = at.x - w / 2, top = at.y + h / 2;
        if (area->Get<uint8_t>(kSetSnapToGrid)) SnapPointToGrid(area, &left, &top);
        dx = left - bounds.left;
        dy = top - bounds.top;
        if (selected) {
            UnitsRect s;
            GetObjectBounds(area, selected, &s);
            // An object of the same size centred on the selected one would hide it, so the paste
            // moves one grid step right and down, or 1024 units when no step is set.
            if (s.right - s.left == w && s.top - s.bottom == h) {
                int32_t step = area->Get<int32_t>(kSetGridStep);
                if (step <= 0) step = 1024;
                dx += step;
                dy -= step;
            }
        }
    } else {
        const UnitsRect page = PageRect(area);
        dx = page.left + x - bounds.left;
        dy = page.top - y - bounds.top;
    }
    if (dx || dy) OffsetObjectList(area, dx, dy, list);
    DeselectAll(area);
    SelectTool(area, 0);
    if (select) {
        SetObjectListSelected(list, true);
        RebuildSelectionGroup(area);
    }
    SetObjectListChangedFlag(list, true);
    area->changeFlags |= 0x1;
    // The undo record keeps the list handle. Without undo just the list is disposed of, as the
    // objects now belong to the area.
    if (undoable) {
        BeginUndoRecord(area, kUndoAdd);
        area->undoData = list;
    }
    if (draw) InvalidateListIfVisible(area, list);
    if (!undoable) DisposeChartHandle(list);
    return noErr;
}

// Wraps one object in a list for PlaceObjects. The object is consumed either way: if the list
// cannot be built, both are disposed of here.
OSErr PlaceNewObject(ChartArea* area, bool undoable, bool draw, bool select, int32_t x, int32_t y, Handle object) {
    Handle list = 0;
    if (NewObjectList(0, &list) != noErr || AppendObjectToList(object, list) != noErr) {
        DisposeChartHandle(list);
        DisposeDrawingObject(area, &object);
        return memFullErr;
    }
    return PlaceObjects(area, undoable, draw, select, x, y, list);
}

OSErr PasteAsPictureObject(ChartArea* area, bool undoable, Handle picture) {
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    // The rectangle hangs down from the origin, so its bottom is negative. Its position is
    // provisional, since PlaceNewObject moves the object.
    const UnitsRect rect{0, 0, -PointsToUnits(int16_t(frame.bottom - frame.top)),
                         PointsToUnits(int16_t(frame.right - frame.left))};
    Handle object = 0;
    const OSErr err = CreatePictureObject(area, picture, &rect, &object);
    if (err != noErr) return err;
    return PlaceNewObject(area, undoable, true, true, kPlaceAtPastePoint, 0, object);
}

OSErr PasteFromPicture(ChartArea* area, bool undoable, Handle picture) {
    const int32_t at = FindPrivateBlock(area, picture);
    // A negative offset means the picture carries no private block and is pasted as a plain
    // picture.
    if (at >= 0) {
        Handle list = 0;
        const OSErr err = ReadPrivateBlock(area, nullptr, &list, at, picture);
        if (err == noErr && list && ObjectListCount(list) > 0) {
            // The objects were rebuilt from the block, so the picture is no longer needed. The
            // caller must not use its handle after this call.
            TbxDisposeHandle(picture);
            return PlaceObjects(area, undoable, true, true, kPlaceAtPastePoint, 0, list);
        }
        DisposeObjectList(area, &list);
        // A picture whose block has no objects shows its picture part.
        StripPrivateBlock(area, picture);
    }
    return PasteAsPictureObject(area, undoable, picture);
}

void Paste(ChartArea* area) {
    DiscardChartUndo(area);
    ChartGlobals* chart = ChartState();
    BeginChartBusy();
    // This error stands when no branch finds anything to paste, so the chart is not marked as
    // changed.
    OSErr err = -102;
    if (chart && chart->clipboardText) {
        Handle object = 0;
        err = NewTextObjectFromText(area, 0, 0, &object);
        if (err == noErr) {
            // PasteClipboardText works on area->editedText, so the new object takes that place for
            // the call and the earlier one is put back.
            const Handle edited = area->editedText;
            area->editedText = object;
            PasteClipboardText(area, false);
            area->editedText = edited;
            err = PlaceNewObject(area, true, true, true, kPlaceAtPastePoint, 0, object);
        }
    } else if (chart && ObjectListCount(chart->clipboardObjects) > 0) {
        Handle copy = 0;
        // A copy is placed, so the clipboard's list stays available for further pastes.
        err = CopyObjectList(area, chart->clipboardObjects, &copy);
        if (err == noErr) err = PlaceObjects(area, true, true, true, kPlaceAtPastePoint, 0, copy);
    } else {
        Handle text = 0, styles = 0, picture = 0;
        // Empty text does not count, and the search goes on to the picture.
        if (GetScrapHandle(MakeFourCharCode("TEXT"), &text) == noErr && text && TbxGetHandleSize(text) > 0) {
            GetScrapHandle(MakeFourCharCode("styl"), &styles);
            Handle object = 0;
            err = NewTextObjectFromText(area, text, styles, &object);
            if (err == noErr) {
                LayoutTextObject(area, object);
                err = PlaceNewObject(area, true, true, true, kPlaceAtPastePoint, 0, object);
            }
        } else if (GetScrapHandle(MakeFourCharCode("PICT"), &picture) == noErr && picture) {
            err = PasteFromPicture(area, true, picture);
            // PasteFromPicture may already have disposed of the handle; clearing it keeps the
            // disposal below from touching it again.
            picture = 0;
        }
        DisposeChartHandle(text);
        DisposeChartHandle(styles);
        DisposeChartHandle(picture);
    }
    EndChartBusy();
    if (err != noErr) return;
    MarkChartChanged(area);
    area->actionCode = kPastedEvent;
}

// A group passes when each member passes, through mutual recursion with ListWithinPage. A single
// object passes when ObjectMeetsRect accepts it for the page. An empty group passes as well.
bool ObjectWithinPage(ChartArea* area, Handle object) {
    if (ObjectKind(object) == kObjectGroup) return ListWithinPage(area, Handle(ObjectGet<int32_t>(object, kGroupMembers)));
    const UnitsRect page = PageRect(area);
    return ObjectMeetsRect(area, object, &page);
}

bool ListWithinPage(ChartArea* area, Handle list) {
    for (int16_t i = 0; i < ObjectListCount(list); i++)
        if (!ObjectWithinPage(area, ObjectListAt(list, i))) return false;
    return true;
}

// Moves the objects, tests them and moves them back, so the list ends where it began.
bool ListWithinPageAfterOffset(ChartArea* area, int32_t dx, int32_t dy, Handle list) {
    OffsetObjectList(area, dx, dy, list);
    const bool within = ListWithinPage(area, list);
    OffsetObjectList(area, -dx, -dy, list);
    return within;
}

void DuplicateSelection(ChartArea* area) {
    if (!area->selectionGroup) return;
    DiscardChartUndo(area);
    Handle copy = 0;
    if (CopyDrawingObject(area, area->selectionGroup, &copy) != noErr || !copy) return;
    // The members are detached from the copied group before it is disposed of, so that just the
    // shell goes and the copies survive.
    Handle members = Handle(ObjectGet<int32_t>(copy, kGroupMembers));
    ObjectPut<int32_t>(copy, kGroupMembers, 0);
    DisposeDrawingObject(area, &copy);
    if (AddObjectListToArea(area, members) != noErr) {
        DisposeObjectList(area, &members);
        return;
    }
    // The candidates: the last offset, ten points right and down, none.
    struct Candidate {
        int32_t dx, dy;
        bool last;
    };
    Candidate candidates[3];
    int n = 0;
    if (area->duplicateOffsetSet && (area->duplicateOffset[0] || area->duplicateOffset[1]))
        candidates[n++] = {area->duplicateOffset[0], area->duplicateOffset[1], true};
    candidates[n++] = {kDuplicateStep, -kDuplicateStep, false};
    candidates[n++] = {0, 0, false};
    bool beeped = false;
    for (int i = 0; i < n; i++) {
        const Candidate& c = candidates[i];
        // The last candidate, no offset, is taken without a test, so the loop ends with a
        // placement. If the others fail, the beep sounds once.
        if (i + 1 < n && !ListWithinPageAfterOffset(area, c.dx, c.dy, members)) {
            if (!beeped) ChartBeep();
            beeped = true;
            continue;
        }
        OffsetObjectList(area, c.dx, c.dy, members);
        // A newly chosen offset is remembered for the next duplicate. After a fallback to 0, 0 the
        // test above skips the stored offset and starts again with the ten points.
        if (!c.last) {
            area->duplicateOffsetSet = 1;
            area->duplicateOffset[0] = c.dx;
            area->duplicateOffset[1] = c.dy;
        }
        break;
    }
    const Handle selection = GetSelectionList(area);
    // The old handles are toggled while the old objects are still flagged as selected; the flags
    // then pass to the copies and the group is rebuilt from them.
    ToggleListHandles(area, selection);
    SetObjectListSelected(selection, false);
    SetObjectListSelected(members, true);
    RebuildSelectionGroup(area);
    SetObjectListChangedFlag(members, true);
    area->changeFlags |= 0x1;
    InvalidateListIfVisible(area, members);
    BeginUndoRecord(area, kUndoAdd);
    area->undoData = members;
    MarkChartChanged(area);
    area->actionCode = kPastedEvent;
}

// --- The text being edited ---

void CopyTextSelection(ChartArea* area) {
    DiscardChartUndo(area);
    const Handle object = area->editedText;
    if (!object) return;
    CopyRangeToClipboard(area, object);
}

void CutTextSelection(ChartArea* area) {
    const Handle object = area->editedText;
    if (!object) return;
    const TEHandle record = TextObjectRecord(object);
    // An empty selection returns before the undo is discarded, so a cut without effect leaves the
    // earlier undo usable.
    if (!record || Rec(record)->selEnd <= Rec(record)->selStart) return;
    DiscardChartUndo(area);
    MarkChartChanged(area);
    // The typing undo must start before the text changes.
    BeginTypingUndo(area, kTypingCut);
    CopyRangeToClipboard(area, object);
    // Invalidated while the text still has its old extent, so the area it gives up is redrawn too.
    InvalidateObjectIfVisible(area, object);
    CutTextObject(area, object);
    LayoutTextObject(area, object);
    RecomputeSelectionBounds(area);
    // Read once more after CutTextObject, so any change it makes to the scrap is counted.
    if (ChartGlobals* chart = ChartState()) chart->scrapCount = TbxInfoScrap();
}

// Replaces the selection of area->editedText with the clipboard text, its styles and its field
// references. Undo is left to the caller; with draw false the text is changed without drawing.
void PasteClipboardText(ChartArea* area, bool draw) {
    ChartGlobals* chart = ChartState();
    const Handle object = area->editedText;
    if (!chart || !chart->clipboardText || !object) return;
    const TEHandle record = TextObjectRecord(object);
    const TEHandle clip = TEHandle(chart->clipboardText);
    if (!record) return;
    const int32_t n = Rec(clip)->teLength;
    if (!PrepareTextReplace(area, object, n)) return;
    // Read before the deletion: the selection's start is where the new text goes in and what the
    // references are shifted by.
    const int32_t at = Rec(record)->selStart;
    const Handle scrap = GetTextStyleScrap(area, true, clip);
    DeleteTextSelectionInPort(area, false, draw, record);
    InsertStyledText(area, draw, TbxDeref(Rec(clip)->hText), n, scrap, record);
    DisposeChartHandle(scrap);
    // The copied references join the object's list at the insertion point.
    const Handle copied = chart->clipboardFieldRefs;
    for (int16_t i = 0; copied && i < ObjectListCount(copied); i++) {
        Handle entry = CopyEntry(ObjectListAt(copied, i));
        if (!entry) break;
        // A copied start of 3 pasted at offset 40 becomes 43, still counted from 1.
        SetRefAt(entry, kRefStart, int16_t(RefAt(entry, kRefStart) + at));
        Handle refs = GetFieldReferences(object);
        if (!refs) {
            if (NewObjectList(0, &refs) != noErr) {
                DisposeChartHandle(entry);
                break;
            }
            ObjectPut<int32_t>(object, kTextFieldRefs, int32_t(refs));
        }
        // The list stays sorted by start; an entry with an equal start goes behind those already
        // there.
        int16_t place = 0;
        const int16_t count = ObjectListCount(refs);
        while (place < count && RefAt(ObjectListAt(refs, place), kRefStart) <= RefAt(entry, kRefStart)) place++;
        if (SetObjectListCount(int16_t(count + 1), refs) != noErr) {
            DisposeChartHandle(entry);
            break;
        }
        // Shifts from the end so nothing is overwritten: with 3 entries and place 1, slot 2 moves
        // to 3, slot 1 to 2, and the new entry takes slot 1.
        for (int16_t k = count; k > place; k--) ObjectListPut(refs, k, ObjectListAt(refs, int16_t(k - 1)));
        ObjectListPut(refs, place, entry);
    }
    LayoutTextObject(area, object);
    RecomputeSelectionBounds(area);
}

void PasteText(ChartArea* area) {
    DiscardChartUndo(area);
    const Handle object = area->editedText;
    if (!object) return;
    ChartGlobals* chart = ChartState();
    // The component's own text is preferred because it carries the field references.
    if (chart && chart->clipboardText) {
        MarkChartChanged(area);
        BeginTypingUndo(area, kTypingPaste);
        PasteClipboardText(area, true);
        return;
    }
    // With no destination handle this asks just for the length. An error comes back negative and,
    // like empty text, ends the paste before the chart is marked as changed.
    const int32_t n = TbxGetScrap(0, MakeFourCharCode("TEXT"), nullptr);
    if (n < 1) return;
    MarkChartChanged(area);
    BeginTypingUndo(area, kTypingPaste);
    PasteTextLength(area, object, n);
    LayoutTextObject(area, object);
    RecomputeSelectionBounds(area);
}
