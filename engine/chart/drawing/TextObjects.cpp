/*
 * Makes, copies, lays out, draws and edits styled text on top of the toolbox's TextEdit, one
 * record to each text object, together with its field references and cached bitmap. A record at
 * rest has no port: the wrappers lend it the current one through a TextBinding for the length of a
 * call. Edits that must respect field references go through PrepareTextReplace first and change
 * the text straight after, because the references hold text positions that have to move with it.
 * Changes of rectangle go through SetTextObjectRect, which breaks the lines anew before the height
 * is measured. Drawing uses the text itself, a picture scaled to the zoom, or a bitmap for rotated
 * text.
 */
#include "engine/chart/drawing/TextObjects.h"

#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/objects/Selection.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Traps.h"

#include <algorithm>
#include <string>

namespace {

TERec* Rec(TEHandle record) { return reinterpret_cast<TERec*>(TbxDeref(record)); }

// What a binding changed, put back by Unbind in the reverse order.
struct TextBinding {
    TEHandle record;
    // The record's own port, null for a record made by NewTextEditRecord.
    GrafPtr port = nullptr;
    bool selectAll = false, hide = false;
    // Filled only with selectAll, as the two rectangles below are only with hide.
    int16_t start = 0, end = 0;
    Rect destination{}, view{};

    // The record measures and draws in whatever port is current here, so the caller sets the port
    // before the call. Selecting all writes the offsets straight into the record, so no highlight
    // is redrawn.
    TextBinding(TEHandle te, bool all, bool hidden) : record(te), selectAll(all), hide(hidden) {
        TERec* r = Rec(te);
        port = r->inPort;
        GrafPtr current = nullptr;
        TbxGetPort(&current);
        r->inPort = current;
        if (selectAll) {
            start = r->selStart;
            end = r->selEnd;
            r->selStart = 0;
            r->selEnd = r->teLength;
        }
        if (hide) {
            destination = r->destRect;
            view = r->viewRect;
            // Laid out at its own width, far from anything visible.
            const Rect away{-32000, -32000, 32000, int16_t(-32000 + (destination.right - destination.left))};
            // A destination 200 wide becomes left -32000, right -31800: the width is the same, so
            // the lines break as they would in place.
            r->destRect = away;
            r->viewRect = away;
        }
    }
    // Without selectAll the selection is not put back, which is how keys, clicks and
    // SetTextSelectionInPort can move it for good.
    ~TextBinding() {
        TERec* r = Rec(record);
        if (hide) {
            r->destRect = destination;
            r->viewRect = view;
        }
        if (selectAll) {
            // A call that shortened the text leaves no offset past its end.
            r->selStart = std::min<int16_t>(start, r->teLength);
            // If the call deleted the whole text, a saved selection of 3 to 8 comes back as 0 to
            // 0.
            r->selEnd = std::min<int16_t>(end, r->teLength);
        }
        r->inPort = port;
    }
};

} // namespace

OSErr NewTextEditRecord(ChartArea*, const Rect* destination, const Rect* view, TEHandle* record) {
    *record = TbxTEStyleNew(destination, view);
    if (!*record) {
        // A missing record is an error even when the toolbox reports none, so noErr always comes
        // with a record.
        const OSErr err = TbxMemError();
        return err != noErr ? err : OSErr(memFullErr);
    }
    // TextEdit has stored the current port in the new record; it is cleared because a record gets
    // its port from a binding, call by call.
    Rec(*record)->inPort = nullptr;
    return noErr;
}

// A null record is accepted, and the caller's variable is zeroed so that a second call does
// nothing.
void DisposeTextEditRecord(ChartArea*, TEHandle* record) {
    if (!*record) return;
    {
        // The inner block ends the binding before the disposal, since its destructor still writes
        // to the record.
        TextBinding bound(*record, false, false);
    }
    TbxTEDispose(*record);
    *record = 0;
}

// Bound hidden, though measuring draws nothing; the width is kept, so the line heights are those
// of the real layout.
int16_t GetTextLinesHeight(ChartArea*, int32_t endLine, int32_t startLine, TEHandle record) {
    TextBinding bound(record, false, true);
    return int16_t(TbxTEGetHeight(endLine, startLine, record));
}

// The scrap is a new handle that the caller disposes, as CopyTextEditRecord does. With selectAll
// it covers the whole text whatever is selected.
Handle GetTextStyleScrap(ChartArea*, bool selectAll, TEHandle record) {
    TextBinding bound(record, selectAll, false);
    return TbxGetStylScrap(record);
}

// TextEdit inserts in front of the selection and does not delete it, so replacing text takes a
// delete first. The text and scrap stay the caller's.
void InsertStyledText(ChartArea*, bool draw, const void* text, int32_t length, Handle scrap, TEHandle record) {
    if (length < 1) return;
    TextBinding bound(record, false, !draw);
    TbxTEStyleInsert(text, length, scrap, record);
}

// TextEdit does not break lines anew when only the destination rectangle is written, so this has
// to follow a change of width.
void CalcTextEdit(ChartArea*, TEHandle record) {
    TextBinding bound(record, false, false);
    TbxTECalText(record);
}

void ActivateTextEdit(ChartArea*, bool on, TEHandle record) {
    TextBinding bound(record, false, false);
    if (on) TbxTEActivate(record);
    else TbxTEDeactivate(record);
}

void IdleTextEdit(ChartArea*, TEHandle record) {
    TextBinding bound(record, false, false);
    TbxTEIdle(record);
}

// Passes the key on as it is: the length limit and the field references are looked after by
// TypeTextKey and DeleteTextKey.
void KeyTextEdit(ChartArea*, uint8_t character, TEHandle record) {
    TextBinding bound(record, false, false);
    TbxTEKey(character, record);
}

void ClickTextEdit(ChartArea*, Point point, bool extend, TEHandle record) {
    TextBinding bound(record, false, false);
    TbxTEClick(point, extend, record);
}

Point GetTextPoint(ChartArea*, int16_t offset, TEHandle record) {
    TextBinding bound(record, false, false);
    return TbxTEGetPoint(offset, record);
}

// Reverses the mapping of SetTextJustificationInPort, so callers see plain left for text stored as
// forced left.
int16_t GetTextJustification(TEHandle record) {
    const int16_t just = Rec(record)->just;
    return just == kTEJustForceLeft ? int16_t(kTEJustLeft) : just;
}

void SetTextJustificationInPort(ChartArea*, bool draw, int16_t justification, TEHandle record) {
    TextBinding bound(record, false, !draw);
    // To TextEdit the plain left value means the default of the system's script, which may be
    // right; the forced value is left under any script.
    TbxTESetAlignment(justification == kTEJustLeft ? int16_t(kTEJustForceLeft) : justification, record);
    TbxTECalText(record);
}

void DeleteTextSelectionInPort(ChartArea*, bool selectAll, bool draw, TEHandle record) {
    TextBinding bound(record, selectAll, !draw);
    TbxTEDelete(record);
}

void CutText(ChartArea*, bool draw, TEHandle record) {
    TextBinding bound(record, false, !draw);
    TbxTECut(record);
}

void CopyText(ChartArea*, bool selectAll, TEHandle record) {
    TextBinding bound(record, selectAll, false);
    TbxTECopy(record);
}

void PasteStyledText(ChartArea*, bool draw, TEHandle record) {
    TextBinding bound(record, false, !draw);
    TbxTEStylePaste(record);
}

// Changes the style of the selection only; with draw false the record is moved out of sight while
// it happens. The lines are recalculated at the end because a new font or size changes their
// breaks and heights.
void SetTextStyle(ChartArea*, bool draw, int16_t mode, const ::TextStyle* style, TEHandle record) {
    TextBinding bound(record, false, !draw);
    int16_t rest = mode;
    if ((mode & kTEDoFace) && !(mode & kTEDoToggle)) {
        // The toolbox adds a face to those there; the exact face is had by
        // taking all five and toggling off the ones not asked for.
        ::TextStyle face = *style;
        if (style->tsFace != 0) {
            face.tsFace = 31;
            TbxTESetStyle(kTEDoFace, &face, false, record);
            // For bold and underline (1 + 4 = 5) the first call sets 31 and this one toggles off
            // 26, leaving 5. The toggle is sure to switch off, as the first call gave the whole
            // selection all five.
            face.tsFace = uint8_t(31 & ~style->tsFace);
            if (face.tsFace) TbxTESetStyle(kTEDoFace | kTEDoToggle, &face, draw, record);
        } else {
            TbxTESetStyle(kTEDoFace, &face, draw, record);
        }
        // The face is done, so only font, size and colour may remain; a mode of face alone skips
        // the next call.
        rest = int16_t(mode & ~kTEDoFace);
    }
    if (rest & kTEDoAll) TbxTESetStyle(rest, style, draw, record);
    TbxTECalText(record);
}

// The scrap remains the caller's. An end beyond the text is cut to its length, so a large value
// means up to the end.
void SetTextStyleRuns(ChartArea*, bool draw, int16_t start, int16_t end, Handle scrap, TEHandle record) {
    if (!scrap) return;
    TextBinding bound(record, false, !draw);
    TbxTEApplyStyleScrap(start, std::min<int16_t>(end, Rec(record)->teLength), scrap, draw, record);
    TbxTECalText(record);
}

// On entry mode names the attributes asked about; on return it keeps those that are the same over
// the whole selection, and only these are valid in style.
void GetContinuousStyle(ChartArea*, bool selectAll, int16_t* mode, ::TextStyle* style, TEHandle record) {
    TextBinding bound(record, selectAll, false);
    TbxTEContinuousStyle(mode, style, record);
}

// Takes the record over: it ends up in the object or, on an error, disposed, so the caller must
// not dispose it in either case.
OSErr CreateTextObject(ChartArea* area, TEHandle record, const UnitsRect* rect, Handle* object) {
    const OSErr err = NewDrawingObject(area, kObjectText, object);
    if (err != noErr) {
        DisposeTextEditRecord(area, &record);
        return err;
    }
    SetObjectRect(*object, *rect);
    ObjectPut<int32_t>(*object, kTextEdit, int32_t(record));
    ObjectPut<int16_t>(*object, kTextFrameWidth, int16_t(kNewFrameWidth));
    return noErr;
}

OSErr NewTextObjectFromText(ChartArea* area, Handle text, Handle scrap, Handle* object) {
    *object = 0;
    UnitsRect rect;
    if (const Handle selected = GetSingleSelectedObject(area, true)) {
        rect = GetObjectRect(selected);
    } else {
        const UnitsPoint at = GetPastePoint(area);
        // Units grow upwards, so the bottom is the smaller value: the new square hangs down and to
        // the right from the paste point.
        rect = UnitsRect{at.y, at.x, at.y - kNewTextSquare, at.x + kNewTextSquare};
    }
    return NewTextObjectInRect(area, &rect, text, scrap, object);
}

// Takes over text and scrap. A null text gives an empty object; a null scrap gives text in the
// area's own font, size, face and colour, set in the port just for this and put back before the
// return.
OSErr NewTextObjectInRect(ChartArea* area, const UnitsRect* rect, Handle text, Handle scrap, Handle* object) {
    *object = 0;
    Rect destination, view;
    UnitsRectToViewRectUnscaled(area, rect, &destination);
    view = destination;
    // The view is left open far below the rectangle, so text that runs past the bottom is still
    // within it.
    view.bottom = 32000;
    TextState saved;
    SaveTextState(&saved);
    RGBColor savedColor;
    GetForeColorRGB(&savedColor);
    if (!scrap) {
        // The record takes the port's text as its style.
        TbxTextFont(area->Get<int16_t>(kSetTextFont));
        // Font, size and face are three 16-bit settings in a row, hence the offsets 2 and 4.
        TbxTextSize(area->Get<int16_t>(kSetTextFont + 2));
        TbxTextFace(area->Get<int16_t>(kSetTextFont + 4));
        SetChartForeColor(uint32_t(area->Get<int32_t>(kSetTextColor)));
        TbxTextMode(kSrcOr);
    }
    TEHandle record = 0;
    OSErr err = NewTextEditRecord(area, &destination, &view, &record);
    if (err == noErr) {
        SetTextJustificationInPort(area, false, area->Get<int8_t>(kSetJustification), record);
        const int32_t length = text ? TbxGetHandleSize(text) : 0;
        if (length >= 1) InsertStyledText(area, false, TbxDeref(text), length, scrap, record);
    }
    // Both go before the error is looked at, so they are also freed when no record could be made.
    if (text) TbxDisposeHandle(text);
    if (scrap) TbxDisposeHandle(scrap);
    RestoreTextState(&saved);
    SetForeColorRGB(&savedColor);
    if (err != noErr) return err;
    return CreateTextObject(area, record, rect, object);
}

// A null list copies to null with noErr. Otherwise the copy gets its own entries, since edits
// write starts and lengths into them.
OSErr CopyFieldReferenceList(Handle list, Handle* copy) {
    *copy = list;
    if (!list) return noErr;
    OSErr err = DuplicateChartHandle(copy);
    if (err != noErr) {
        *copy = 0;
        return err;
    }
    LockChartHandle(*copy);
    // The entries are copied one by one; a failure frees the ones made.
    const int16_t n = ObjectListCount(*copy);
    for (int16_t i = 0; i < n; i++) {
        Handle entry = ObjectListAt(list, i);
        err = DuplicateChartHandle(&entry);
        if (err != noErr) {
            // The duplicated list began with the source's entries, and slots from i on still hold
            // them. Failing at entry 2 therefore frees 0 and 1 and then the list handle alone.
            for (int16_t j = 0; j < i; j++) DisposeChartHandle(ObjectListAt(*copy, j));
            DisposeChartHandle(*copy);
            *copy = 0;
            return err;
        }
        LockChartHandle(entry);
        ObjectListPut(*copy, i, entry);
    }
    return noErr;
}

void DisposeFieldReferenceList(Handle* list) { DisposeChartHandleList(list); }

OSErr CopyTextEditRecord(ChartArea* area, TEHandle source, TEHandle* copy) {
    *copy = 0;
    const TERec* s = Rec(source);
    const Rect destination = s->destRect, view = s->viewRect;
    if (NewTextEditRecord(area, &destination, &view, copy) != noErr) return kErrTextNotCopied;
    TERec* c = Rec(*copy);
    // Alignment and line breaking rules go in before the text, so that it is laid out as in the
    // source.
    c->just = Rec(source)->just;
    c->crOnly = Rec(source)->crOnly;
    Handle scrap = GetTextStyleScrap(area, true, source);
    // This is the source record's own text handle and not a copy, so unlike the scrap it is not
    // disposed below.
    Handle text = TbxTEGetText(source);
    const int16_t length = Rec(source)->teLength;
    if (length > 0 && text) InsertStyledText(area, false, TbxDeref(text), length, scrap, *copy);
    if (scrap) TbxDisposeHandle(scrap);
    // The insertion returns no result; comparing lengths is how a text that did not fit in memory
    // is noticed.
    if (Rec(*copy)->teLength != length) {
        DisposeTextEditRecord(area, copy);
        return kErrTextNotCopied;
    }
    return noErr;
}

// Called on a record copied byte by byte, which still names the source's text, references and
// pixels. All three copies are made before any is stored, so a failure frees the new ones and
// leaves the source's alone.
OSErr CopyTextObjectData(ChartArea* area, Handle object) {
    const TEHandle source = TextObjectRecord(object);
    TEHandle copy = 0;
    if (source && CopyTextEditRecord(area, source, &copy) != noErr) return kErrTextNotCopied;
    Handle refs = 0;
    OSErr err = CopyFieldReferenceList(Handle(ObjectGet<int32_t>(object, kTextFieldRefs)), &refs);
    CachedBitmap cache, cacheCopy{};
    std::memcpy(&cache, ObjectBytes(object) + kTextCache, sizeof cache);
    if (err == noErr && cache.pixels) err = CopyCachedBitmap(area, &cache, &cacheCopy);
    if (err != noErr) {
        DisposeFieldReferenceList(&refs);
        DisposeTextEditRecord(area, &copy);
        return err;
    }
    ObjectPut<int32_t>(object, kTextEdit, int32_t(copy));
    ObjectPut<int32_t>(object, kTextFieldRefs, int32_t(refs));
    std::memcpy(ObjectBytes(object) + kTextCache, &cacheCopy, sizeof cacheCopy);
    return noErr;
}

// The record and reference fields are zeroed once freed, so nothing later follows them to disposed
// memory.
void DisposeTextObjectData(ChartArea* area, Handle object) {
    DropCachedBitmap(area, object);
    TEHandle record = TextObjectRecord(object);
    DisposeTextEditRecord(area, &record);
    ObjectPut<int32_t>(object, kTextEdit, 0);
    Handle refs = Handle(ObjectGet<int32_t>(object, kTextFieldRefs));
    DisposeFieldReferenceList(&refs);
    ObjectPut<int32_t>(object, kTextFieldRefs, 0);
}

void SetTextEditRects(ChartArea*, const Rect* view, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    TERec* r = Rec(record);
    r->destRect = *view;
    r->viewRect = *view;
    // With automatic height the view is one port text size taller than the destination: bottom 100
    // and size 12 give a view down to 112. With fixed height the text is cut at the rectangle.
    if (!(ObjectFlags(object) & kObjectFixedHeight)) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        if (port) r->viewRect.bottom = int16_t(r->viewRect.bottom + port->txSize);
    }
}

// Takes the height from the lines as they are broken now, so after a change of width CalcTextEdit
// has to come first.
void LayoutTextObject(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    UnitsRect rect = GetObjectRect(object);
    if (!(ObjectFlags(object) & kObjectFixedHeight)) {
        // The end line lies beyond any real one, so the sum runs to the last line. A pixel at 100
        // % is 1024 units: 36 pixels of text make 36864.
        const int32_t height = int32_t(GetTextLinesHeight(area, 32759, 1, record)) * 1024;
        // The top stays in place and the bottom moves; down is towards smaller units.
        rect.bottom = rect.top - height;
        SetObjectRect(object, rect);
    }
    Rect view;
    UnitsRectToViewRectUnscaled(area, &rect, &view);
    SetTextEditRects(area, &view, object);
}

// The order matters: the record gets the new width, its lines are broken to it, and only then is
// the height measured. With automatic height the bottom passed in is replaced by that result. The
// cached bitmap goes because it shows the old layout.
void SetTextObjectRect(ChartArea* area, const UnitsRect* rect, Handle object) {
    SetObjectRect(object, *rect);
    DropCachedBitmap(area, object);
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    Rect view;
    UnitsRectToViewRectUnscaled(area, rect, &view);
    SetTextEditRects(area, &view, object);
    CalcTextEdit(area, record);
    LayoutTextObject(area, object);
}

// Only the rectangle is scaled; the characters keep their size and wrap to the new width.
void ScaleTextObject(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, Handle object) {
    UnitsRect rect = GetObjectRect(object);
    ScaleRect(originH, originV, factorH, factorV, &rect);
    SetTextObjectRect(area, &rect, object);
}

// --- Drawing ---

namespace {

// Takes the place of EraseRect, with which TextEdit clears the area before it draws.
void EraseNothing(const Rect*) {}

// The erase routine does nothing while this lives (on every path out).
class EraseSuppressed {
public:
    EraseSuppressed() : saved_(TbxNGetTrapAddress(kTrapEraseRect, 1)) {
        // The trap is patched for every caller and not just TextEdit, so an instance should live
        // only around the one drawing call.
        TbxNSetTrapAddress(AsTrapRoutine(&EraseNothing), kTrapEraseRect, 1);
    }
    ~EraseSuppressed() { TbxNSetTrapAddress(saved_, kTrapEraseRect, 1); }

private:
    TrapRoutine saved_;
};

void SetRecordRects(TEHandle record, const Rect& destination, const Rect& view) {
    TERec* r = Rec(record);
    r->destRect = destination;
    r->viewRect = view;
}

// Carries the record and its rectangle through the untyped data pointer of DrawIntoCachedBitmap.
struct TextRender {
    TEHandle record;
    Rect bounds;
};

void DrawTextIntoBitmap(ChartArea* area, void* data) {
    const TextRender* render = static_cast<TextRender*>(data);
    UpdateTextEdit(area, &render->bounds, render->record);
}

// The text upright at its 100 % size from (0, 0).
bool RenderTextObject(ChartArea* area, Handle object, int16_t depth, CachedBitmap* bitmap) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return false;
    const Rect destination = Rec(record)->destRect, view = Rec(record)->viewRect;
    // A destination with top 30, left 40, bottom 66 and right 240 becomes 0, 0, 36, 200. The size
    // is unchanged, so the line breaks are still right.
    const Rect bounds{0, 0, int16_t(destination.bottom - destination.top), int16_t(destination.right - destination.left)};
    if (NewCachedBitmap(area, true, depth, &bounds, bitmap) != noErr) return false;
    // TextEdit draws where the record's rectangles say, so they are moved to the bitmap's origin
    // and put back after the drawing.
    SetRecordRects(record, bounds, bounds);
    TextRender render{record, bounds};
    DrawIntoCachedBitmap(area, bitmap, &render, DrawTextIntoBitmap);
    SetRecordRects(record, destination, view);
    return true;
}

} // namespace

void UpdateTextEdit(ChartArea*, const Rect* rect, TEHandle record) {
    TextBinding bound(record, false, false);
    TbxTEUpdate(rect, record);
}

// With erasing off, what lies behind the text shows through between the letters.
void DrawTextEditTransparent(ChartArea* area, const Rect* rect, TEHandle record) {
    PenState pen;
    TbxGetPenState(&pen);
    TextState text;
    SaveTextState(&text);
    // Under an XOR pen the text is drawn in XOR too, so that drawing it a second time removes it.
    if (pen.pnMode == kPatXor) TbxTextMode(kSrcXor);
    {
        EraseSuppressed quiet;
        UpdateTextEdit(area, rect, record);
    }
    RestoreTextState(&text);
}

// The rectangle the frame is drawn on, in units. From a width of 2048 it grows beyond the text:
// 4096 moves top and left out by 2048, but bottom and right only by 1024, one pixel less. A
// narrower frame uses the object's rectangle as it is.
UnitsRect TextFrameRect(Handle object) {
    UnitsRect r = GetObjectRect(object);
    const int32_t w = ObjectGet<int16_t>(object, kTextFrameWidth);
    if (w > 2047) {
        r.top += w >> 1;
        r.left -= w >> 1;
        r.bottom -= (w >> 1) - 1024;
        r.right += (w >> 1) - 1024;
    }
    return r;
}

void DrawTextFrame(ChartArea* area, Handle object) {
    uint8_t frame[kPenSpecSize];
    std::memcpy(frame, ObjectBytes(object) + kTextFrame, sizeof frame);
    // Paint mode 0 means no frame; it is tested before any drawing state is saved.
    if (frame[kPaintMode] == 0) return;
    DrawingMatrix matrix;
    // Saved ahead of the rotation and put back last, so that what is drawn next is not turned with
    // this object.
    GetDrawingMatrix(area, &matrix);
    AreaDrawState state;
    SaveAreaDrawState(area, &state);
    SetObjectRotationTransform(area, object);
    ApplyLineStyle(area, frame);
    const UnitsRect r = TextFrameRect(object);
    FrameUnitsRect(area, &r);
    if (area->recordingMode) {
        EmitLineWidthComment(area, 1, 1);
        TbxPenSize(1, 1);
    }
    RestoreAreaDrawState(area, &state);
    SetChartForeBlack();
    SetDrawingMatrix(area, &matrix);
}

// The record is first set to its unscaled rectangle on every route. Text is laid out only at 100 %
// and other zooms scale a picture of it, so the lines break in the same places at any zoom.
void DrawTextObject(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    const UnitsRect rect = GetObjectRect(object);
    Rect full;
    UnitsRectToViewRectUnscaled(area, &rect, &full);
    SetTextEditRects(area, &full, object);
    bool began = false;
    if (area->recordingMode) {
        EmitTextBeginComment(area, object);
        // Remembered here, so that an opened text comment gets its end below without asking for
        // the mode again.
        began = true;
    }
    if (ObjectGet<int16_t>(object, kObjRotation) != 0) {
        // The bitmap holds the text upright; RenderTextObject supplies it when one is needed.
        DrawRotatedFromCache(area, object, kTextCache, RenderTextObject);
        if (area->recordingMode) {
            // The text itself, unseen, for printers that honour the comments.
            Handle clip;
            SaveClipRegion(&clip);
            ClipToNothing(area);
            if (began) EmitTextCenterComment(area, &full, TbxTEGetPoint(0, record));
            DrawTextEditTransparent(area, &full, record);
            RestoreClipRegion(clip);
        }
    } else if (GetAreaZoom(area) == kZoom100 || TbxIsRecordingPicture()) {
        // A picture being recorded takes the text as it is: one picture
        // records at a time.
        DrawTextEditTransparent(area, &full, record);
    } else {
        Rect view;
        UnitsRectToViewRect(area, &rect, &view);
        Handle clip;
        SaveClipRegion(&clip);
        // Set before the recording starts, since a picture takes the port's clip with it and
        // scales it along.
        TbxClipRect(&full);
        Handle picture = TbxOpenPicture(&full);
        if (picture) {
            DrawTextEditTransparent(area, &full, record);
            TbxClosePicture();
        }
        // The old clip must be back before the picture is drawn: at 200 % the view is twice as
        // large as the rectangle clipped to here.
        RestoreClipRegion(clip);
        if (picture) {
            // The picture's colours stay the text's: the port's come back.
            RGBColor fore, back;
            TbxGetForeColor(&fore);
            TbxGetBackColor(&back);
            // The scaling happens here: a picture recorded 100 by 40 is stretched to a view of 200
            // by 80 at 200 %.
            TbxDrawPicture(picture, &view);
            TbxRGBForeColor(&fore);
            TbxRGBBackColor(&back);
            TbxDisposeHandle(picture);
        }
    }
    if (!(ObjectFlags(object) & kObjectEditing)) DrawTextFrame(area, object);
    if (began) EmitComment(kCommentTextEnd);
}

// --- Editing ---

namespace {

// Null for a text without references; PrepareTextReplace returns the field to null when the last
// one goes.
Handle FieldRefs(Handle object) { return Handle(ObjectGet<int32_t>(object, kTextFieldRefs)); }

int16_t RefValue(Handle entry, int32_t offset) {
    int16_t v;
    std::memcpy(&v, TbxDeref(entry) + offset, 2);
    return v;
}
void SetRefValue(Handle entry, int32_t offset, int16_t v) { std::memcpy(TbxDeref(entry) + offset, &v, 2); }

// A reference's range in offsets from 0: [first, end).
void RefRange(Handle entry, int32_t* first, int32_t* end) {
    *first = RefValue(entry, kRefStart) - 1;
    *end = *first + RefValue(entry, kRefLength);
}

// The selection widened so that it cuts no reference.
void WidenSelection(Handle refs, int32_t* start, int32_t* end) {
    for (int16_t i = 0; i < ObjectListCount(refs); i++) {
        int32_t first, last;
        RefRange(ObjectListAt(refs, i), &first, &last);
        // A reference with start 5 and length 4 covers offsets 4 to 8. A caret at 6 becomes the
        // selection 4 to 8, while one at 4 or at 8 touches the edge only and stays.
        if (*start > first && *start < last) *start = first;
        if (*end > first && *end < last) *end = last;
    }
}

} // namespace

int16_t FieldReferenceCount(Handle object) { return ObjectListCount(FieldRefs(object)); }

// Callers count references from 1, the list from 0.
Handle GetFieldReference(Handle object, int16_t index) { return ObjectListAt(FieldRefs(object), int16_t(index - 1)); }

// The selected characters are about to be replaced and do not count: 100 characters with 20
// selected and 30 new ones make 110. A refusal beeps.
bool CheckTextLength(ChartArea*, TEHandle record, int32_t n) {
    const TERec* r = Rec(record);
    if (r->teLength - (r->selEnd - r->selStart) + n <= kMaxTextObjectLength) return true;
    TbxSysBeep(2);
    return false;
}

void SetTextSelectionInPort(ChartArea*, bool draw, int16_t start, int16_t end, TEHandle record) {
    TextBinding bound(record, false, !draw);
    TbxTESetSelect(start, end, record);
}

void InsertText(ChartArea*, bool draw, const void* text, int32_t length, TEHandle record) {
    if (length < 1) return;
    TextBinding bound(record, false, !draw);
    TbxTEInsert(text, length, record);
}

// Run after keys and clicks, so the user can never leave the caret inside a reference; a selection
// that already fits is not set again.
void NormaliseTextSelection(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    const Handle refs = FieldRefs(object);
    if (!record || !refs) return;
    int32_t start = Rec(record)->selStart, end = Rec(record)->selEnd;
    WidenSelection(refs, &start, &end);
    if (start != Rec(record)->selStart || end != Rec(record)->selEnd)
        SetTextSelectionInPort(area, true, int16_t(start), int16_t(end), record);
}

// Readies the selection and references for replacing the selected text by n characters, but leaves
// the text alone. After true the caller must make exactly that change at once, or the starts no
// longer match. False means there is no record or the result would be too long; nothing has been
// touched then.
bool PrepareTextReplace(ChartArea* area, Handle object, int32_t n) {
    const TEHandle record = TextObjectRecord(object);
    if (!record || !CheckTextLength(area, record, n)) return false;
    Handle refs = FieldRefs(object);
    if (!refs) return true;
    NormaliseTextSelection(area, object);
    // Read again, because the selection may just have been widened.
    const int32_t start = Rec(record)->selStart, end = Rec(record)->selEnd;
    // The references the selection covers go; those after it move.
    for (int16_t i = 0; i < ObjectListCount(refs); i++) {
        Handle entry = ObjectListAt(refs, i);
        int32_t first, last;
        RefRange(entry, &first, &last);
        if (first < end && last > start && start != end) {
            DisposeChartHandle(entry);
            ObjectListPut(refs, i, 0);
            area->fieldRefsChanged = 1;
        } else if (first >= start) {
            // With 2 to 6 selected and one character coming, a start of 11 becomes 11 + 1 - 4 = 8.
            // Inserting right before a reference pushes it along as well.
            SetRefValue(entry, kRefStart, int16_t(RefValue(entry, kRefStart) + n - (end - start)));
        }
    }
    // The loop only zeroed the slots of the references that went, so its index stayed true; the
    // gaps are closed here.
    CompactObjectList(refs);
    if (ObjectListCount(refs) == 0) {
        // An empty list is not kept, so a list handle fetched before this call may no longer be
        // valid after it.
        DisposeChartHandle(refs);
        ObjectPut<int32_t>(object, kTextFieldRefs, 0);
    }
    return true;
}

void TypeTextKey(ChartArea* area, Handle object, uint8_t character) {
    if (character == 8) {
        DeleteTextKey(area, object);
        return;
    }
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    if (character == 0) {
        // The Clear command's character: the selection goes.
        ClearText(area, object);
        return;
    }
    // The arrow keys move the caret and change nothing.
    if (!(character >= 28 && character <= 31) && !PrepareTextReplace(area, object, 1)) return;
    // TextEdit replaces the selection with the character itself, which is why one character was
    // announced above.
    KeyTextEdit(area, character, record);
    // An arrow key that steps into a reference ends with the whole of it selected.
    NormaliseTextSelection(area, object);
}

void DeleteTextKey(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    TERec* r = Rec(record);
    // A backspace at a caret deletes the character before it, which PrepareTextReplace could not
    // see. Selecting that character first shows it: with a reference over 4 to 8 and the caret at
    // 8, the selection 7 to 8 widens to 4 to 8 and the whole reference goes. At offset 0 there is
    // nothing before the caret.
    if (FieldRefs(object) && r->selStart == r->selEnd && r->selStart > 0)
        SetTextSelectionInPort(area, true, int16_t(r->selStart - 1), r->selEnd, record);
    if (!PrepareTextReplace(area, object, 0)) return;
    KeyTextEdit(area, 8, record);
    NormaliseTextSelection(area, object);
}

Handle GetFieldReferences(Handle object) { return FieldRefs(object); }

// A length of 0 tells PrepareTextReplace that nothing takes the selection's place.
void ClearText(ChartArea* area, Handle object) {
    if (!PrepareTextReplace(area, object, 0)) return;
    DeleteTextSelectionInPort(area, false, true, TextObjectRecord(object));
}

// The references are settled before the cut, while the selection still shows what is going.
void CutTextObject(ChartArea* area, Handle object) {
    if (!PrepareTextReplace(area, object, 0)) return;
    CutText(area, true, TextObjectRecord(object));
}

// The caller says how long the text to be pasted is; n has to match what the paste inserts, since
// the references behind it move by that much.
void PasteTextLength(ChartArea* area, Handle object, int32_t n) {
    if (!PrepareTextReplace(area, object, n)) return;
    PasteStyledText(area, true, TextObjectRecord(object));
}

void ClickTextObject(ChartArea* area, Handle object, Point point, bool extend) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    ClickTextEdit(area, point, extend, record);
    // Done once TextEdit has finished with the click, so clicking inside a reference selects it
    // whole.
    NormaliseTextSelection(area, object);
}

namespace {

bool ReplaceWhole(ChartArea* area, int32_t length, const void* text, Handle scrap, TEHandle record) {
    // Tested before the delete, so a text that is too long leaves the old one in place.
    if (length > kMaxTextObjectLength) {
        TbxSysBeep(2);
        return false;
    }
    // Deleting everything brings the selection to 0, so the new text goes in from the start.
    DeleteTextSelectionInPort(area, true, false, record);
    InsertStyledText(area, false, text, length, scrap, record);
    return true;
}

// The change flag is set only when there was a list to drop.
void DropFieldReferences(ChartArea* area, Handle object) {
    Handle refs = FieldRefs(object);
    if (!refs) return;
    DisposeFieldReferenceList(&refs);
    ObjectPut<int32_t>(object, kTextFieldRefs, 0);
    area->fieldRefsChanged = 1;
}

} // namespace

// The field references are left as they are; their starts and lengths are not fitted to the new
// text.
bool ReplaceAllText(ChartArea* area, int32_t length, const void* text, Handle scrap, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    return record && ReplaceWhole(area, length, text, scrap, record);
}

bool ReplaceAllTextDroppingReferences(ChartArea* area, int32_t length, const void* text, Handle scrap, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return false;
    DropFieldReferences(area, object);
    return ReplaceWhole(area, length, text, scrap, record);
}

// Replaces the selection by the field's text and records where it lies. The entry belongs to the
// object only once this returns true; until then it is still the caller's.
bool InsertFieldReference(ChartArea* area, bool draw, Handle entry, int32_t length, const void* text, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    // The references the selection cuts go and those after it move, as
    // for any replacement, so that every start stays true.
    if (!record || !PrepareTextReplace(area, object, length)) return false;
    // Fetched only now, as PrepareTextReplace may have disposed the list.
    Handle refs = FieldRefs(object);
    if (!refs) {
        if (NewObjectList(0, &refs) != noErr) return false;
        ObjectPut<int32_t>(object, kTextFieldRefs, int32_t(refs));
    }
    const int32_t start = Rec(record)->selStart;
    // Finds the place that keeps the list in order of start. Starts count from 1 and the selection
    // from 0: with starts 3 and 20 and the selection at 9, the entry goes to index 1 with start
    // 10.
    int16_t at = 0;
    while (at < ObjectListCount(refs) && RefValue(ObjectListAt(refs, at), kRefStart) <= start) at++;
    const int16_t n = ObjectListCount(refs);
    if (SetObjectListCount(int16_t(n + 1), refs) != noErr) {
        if (n == 0) DropFieldReferences(area, object);
        return false;
    }
    // Moved from the end backwards, so no entry is overwritten before it has been copied.
    for (int16_t i = n; i > at; i--) ObjectListPut(refs, i, ObjectListAt(refs, int16_t(i - 1)));
    ObjectListPut(refs, at, entry);
    SetRefValue(entry, kRefStart, int16_t(start + 1));
    SetRefValue(entry, kRefLength, int16_t(length));
    // The references are already in step, so the plain delete and insert are used; preparing again
    // would move them twice.
    DeleteTextSelectionInPort(area, false, draw, record);
    InsertText(area, draw, text, length, record);
    return true;
}

// Replaces the text of reference index, counted from 1. PrepareTextReplace is bypassed because it
// would drop the very reference that the selection covers, so the starts are moved here.
void UpdateFieldReferenceText(ChartArea* area, bool draw, int32_t length, const void* text, int16_t index, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    const Handle refs = FieldRefs(object);
    const Handle entry = record ? ObjectListAt(refs, int16_t(index - 1)) : 0;
    if (!entry) return;
    const int16_t s = RefValue(entry, kRefStart), l = RefValue(entry, kRefLength);
    SetRefValue(entry, kRefLength, int16_t(length));
    // If the reference at 5 grows from 4 to 6 characters, one starting at 12 moves to 14. Its own
    // start is not greater than s and stays.
    for (int16_t i = 0; i < ObjectListCount(refs); i++) {
        const Handle other = ObjectListAt(refs, i);
        if (RefValue(other, kRefStart) > s) SetRefValue(other, kRefStart, int16_t(RefValue(other, kRefStart) + length - l));
    }
    // The old start and length are used, for the text has not changed yet: start 5 and length 4
    // select 4 to 8.
    SetTextSelectionInPort(area, false, int16_t(s - 1), int16_t(s - 1 + l), record);
    DeleteTextSelectionInPort(area, false, draw, record);
    InsertText(area, draw, text, length, record);
}

namespace {

// The reference text (which: 0) or the format text (1) of an entry.
void GetEntryText(Handle entry, int which, uint8_t* text) {
    const int16_t refLength = RefValue(entry, kRefTextLength);
    const int16_t length = which == 0 ? refLength : RefValue(entry, kRefFormatLength);
    // The result is a length byte and the characters, so at most 255 are returned and the buffer
    // needs 256 bytes.
    const int32_t n = std::clamp<int32_t>(length, 0, 255);
    text[0] = uint8_t(n);
    // The two texts lie back to back, the reference text first, so the format text begins at the
    // reference text's length.
    std::memcpy(text + 1, TbxDeref(entry) + kRefTexts + (which == 0 ? 0 : refLength), size_t(n));
}

OSErr SetEntryText(Handle entry, int which, const uint8_t* text) {
    const int32_t refLength = RefValue(entry, kRefTextLength), formatLength = RefValue(entry, kRefFormatLength);
    const int32_t newRef = which == 0 ? text[0] : refLength, newFormat = which == 1 ? text[0] : formatLength;
    // Saved before the resize, because the format text moves when the reference text changes
    // length: going from 3 to 5 characters shifts it by 2, and shrinking the block could cut it
    // off.
    std::string format(reinterpret_cast<const char*>(TbxDeref(entry)) + kRefTexts + refLength, size_t(formatLength));
    const OSErr err = SetChartHandleSize(entry, kRefTexts + newRef + newFormat);
    if (err != noErr) return err;
    // The address is taken after the resize, which may have moved the block.
    uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(entry)) + kRefTexts;
    if (which == 0) std::memcpy(bytes, text + 1, size_t(newRef));
    std::memcpy(bytes + newRef, which == 1 ? reinterpret_cast<const char*>(text + 1) : format.data(), size_t(newFormat));
    // The lengths are written last, so a failed resize leaves the entry as it was.
    SetRefValue(entry, kRefTextLength, int16_t(newRef));
    SetRefValue(entry, kRefFormatLength, int16_t(newFormat));
    return noErr;
}

} // namespace

void GetReferenceText(Handle entry, uint8_t* text) { GetEntryText(entry, 0, text); }
OSErr SetReferenceText(Handle entry, const uint8_t* text) { return SetEntryText(entry, 0, text); }
void GetFormatText(Handle entry, uint8_t* text) { GetEntryText(entry, 1, text); }
OSErr SetFormatText(Handle entry, const uint8_t* text) { return SetEntryText(entry, 1, text); }

// Gives the plain characters without a length byte and without the limit of 255. The new handle is
// the caller's, and null when it could not be made.
Handle CopyReferenceText(Handle entry) {
    const int32_t n = std::max<int32_t>(0, RefValue(entry, kRefTextLength));
    Handle copy = NewChartHandle(n);
    if (copy) std::memcpy(TbxDeref(copy), TbxDeref(entry) + kRefTexts, size_t(n));
    return copy;
}

bool IsTextBeingEdited(Handle object) { return ObjectFlags(object) & kObjectEditing; }

void SetTextBeingEdited(Handle object, bool on) {
    SetObjectFlags(object, uint16_t(on ? ObjectFlags(object) | kObjectEditing : ObjectFlags(object) & ~kObjectEditing));
}

bool IsTextHeightAuto(Handle object) { return !(ObjectFlags(object) & kObjectFixedHeight); }

// TextEdit works on upright text only, so a rotated object cannot be edited in place.
bool IsTextObjectEditable(Handle object) {
    return ObjectGet<int16_t>(object, kObjRotation) == 0 && !(ObjectFlags(object) & kObjectHidden);
}

int16_t GetTextObjectJustification(Handle object) {
    const TEHandle record = TextObjectRecord(object);
    return record ? GetTextJustification(record) : int16_t(kTEJustLeft);
}

// An attribute that varies within the text keeps the marker set first, as they all do for an
// object without a record. In a text of 12 and 18 point the size bit comes back clear and the size
// keeps its marker.
void GetTextObjectStyle(ChartArea*, TextObjectStyle* style, Handle object) {
    *style = TextObjectStyle{-1, -1, int16_t(0x8000), -3};
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    int16_t mode = kTEDoAll;
    ::TextStyle found{};
    GetContinuousStyle(nullptr, true, &mode, &found, record);
    if (mode & kTEDoFont) style->font = found.tsFont;
    if (mode & kTEDoSize) style->size = found.tsSize;
    if (mode & kTEDoFace) style->face = found.tsFace;
    if (mode & kTEDoColor) style->color = int32_t(PackRGB(&found.tsColor));
}
