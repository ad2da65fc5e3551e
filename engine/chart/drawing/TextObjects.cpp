#include "engine/chart/drawing/TextObjects.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Traps.h"

namespace {

TERec* Rec(TEHandle record) { return reinterpret_cast<TERec*>(TbxDeref(record)); }

// What a binding changed, put back by Unbind in the reverse order.
struct TextBinding {
    TEHandle record;
    GrafPtr port = nullptr;
    bool selectAll = false, hide = false;
    int16_t start = 0, end = 0;
    Rect destination{}, view{};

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
            r->destRect = away;
            r->viewRect = away;
        }
    }
    ~TextBinding() {
        TERec* r = Rec(record);
        if (hide) {
            r->destRect = destination;
            r->viewRect = view;
        }
        if (selectAll) {
            r->selStart = start;
            r->selEnd = end;
        }
        r->inPort = port;
    }
};

} // namespace

OSErr NewTextEditRecord(ChartArea*, const Rect* destination, const Rect* view, TEHandle* record) {
    *record = TbxTEStyleNew(destination, view);
    if (!*record) {
        const OSErr err = TbxMemError();
        return err != noErr ? err : OSErr(memFullErr);
    }
    Rec(*record)->inPort = nullptr;
    return noErr;
}

void DisposeTextEditRecord(ChartArea*, TEHandle* record) {
    if (!*record) return;
    {
        TextBinding bound(*record, false, false);
    }
    TbxTEDispose(*record);
    *record = 0;
}

int16_t GetTextLinesHeight(ChartArea*, int32_t endLine, int32_t startLine, TEHandle record) {
    TextBinding bound(record, false, true);
    return int16_t(TbxTEGetHeight(endLine, startLine, record));
}

Handle GetTextStyleScrap(ChartArea*, bool selectAll, TEHandle record) {
    TextBinding bound(record, selectAll, false);
    return TbxGetStylScrap(record);
}

void InsertStyledText(ChartArea*, bool draw, const void* text, int32_t length, Handle scrap, TEHandle record) {
    if (length < 1) return;
    TextBinding bound(record, false, !draw);
    TbxTEStyleInsert(text, length, scrap, record);
}

void CalcTextEdit(ChartArea*, TEHandle record) {
    TextBinding bound(record, false, false);
    TbxTECalText(record);
}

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

OSErr CopyTextObjectData(ChartArea* area, Handle object) {
    const TEHandle source = TextObjectRecord(object);
    TEHandle copy = 0;
    if (source) {
        const TERec* s = Rec(source);
        const Rect destination = s->destRect, view = s->viewRect;
        if (NewTextEditRecord(area, &destination, &view, &copy) != noErr) return kErrTextNotCopied;
        TERec* c = Rec(copy);
        c->just = Rec(source)->just;
        c->crOnly = Rec(source)->crOnly;
        Handle scrap = GetTextStyleScrap(area, true, source);
        Handle text = TbxTEGetText(source);
        const int16_t length = Rec(source)->teLength;
        if (length > 0 && text) InsertStyledText(area, false, TbxDeref(text), length, scrap, copy);
        if (scrap) TbxDisposeHandle(scrap);
        if (Rec(copy)->teLength != length) {
            DisposeTextEditRecord(area, &copy);
            return kErrTextNotCopied;
        }
    }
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
    if (!(ObjectFlags(object) & kObjectFixedHeight)) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        if (port) r->viewRect.bottom = int16_t(r->viewRect.bottom + port->txSize);
    }
}

void LayoutTextObject(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    UnitsRect rect = GetObjectRect(object);
    if (!(ObjectFlags(object) & kObjectFixedHeight)) {
        const int32_t height = int32_t(GetTextLinesHeight(area, 32759, 1, record)) * 1024;
        rect.bottom = rect.top - height;
        SetObjectRect(object, rect);
    }
    Rect view;
    UnitsRectToViewRectUnscaled(area, &rect, &view);
    SetTextEditRects(area, &view, object);
}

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

void ScaleTextObject(ChartArea* area, int32_t originH, int32_t originV, Fixed factorH, Fixed factorV, Handle object) {
    UnitsRect rect = GetObjectRect(object);
    ScaleRect(originH, originV, factorH, factorV, &rect);
    SetTextObjectRect(area, &rect, object);
}

// --- Drawing ---

namespace {

void EraseNothing(const Rect*) {}

// The erase routine does nothing while this lives (on every path out).
class EraseSuppressed {
public:
    EraseSuppressed() : saved_(TbxNGetTrapAddress(kTrapEraseRect, 1)) {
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
    const Rect bounds{0, 0, int16_t(destination.bottom - destination.top), int16_t(destination.right - destination.left)};
    if (NewCachedBitmap(area, true, depth, &bounds, bitmap) != noErr) return false;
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

void DrawTextEditTransparent(ChartArea* area, const Rect* rect, TEHandle record) {
    PenState pen;
    TbxGetPenState(&pen);
    TextState text;
    SaveTextState(&text);
    if (pen.pnMode == kPatXor) TbxTextMode(kSrcXor);
    {
        EraseSuppressed quiet;
        UpdateTextEdit(area, rect, record);
    }
    RestoreTextState(&text);
}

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
    if (frame[kPaintMode] == 0) return;
    DrawingMatrix matrix;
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
        began = true;
    }
    if (ObjectGet<int16_t>(object, kObjRotation) != 0) {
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
        TbxClipRect(&full);
        Handle picture = TbxOpenPicture(&full);
        if (picture) {
            DrawTextEditTransparent(area, &full, record);
            TbxClosePicture();
        }
        RestoreClipRegion(clip);
        if (picture) {
            TbxDrawPicture(picture, &view);
            TbxDisposeHandle(picture);
        }
    }
    if (!(ObjectFlags(object) & kObjectEditing)) DrawTextFrame(area, object);
    if (began) EmitComment(kCommentTextEnd);
}

// --- Editing ---

namespace {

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
        if (*start > first && *start < last) *start = first;
        if (*end > first && *end < last) *end = last;
    }
}

} // namespace

int16_t FieldReferenceCount(Handle object) { return ObjectListCount(FieldRefs(object)); }

Handle GetFieldReference(Handle object, int16_t index) { return ObjectListAt(FieldRefs(object), int16_t(index - 1)); }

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

void NormaliseTextSelection(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    const Handle refs = FieldRefs(object);
    if (!record || !refs) return;
    int32_t start = Rec(record)->selStart, end = Rec(record)->selEnd;
    WidenSelection(refs, &start, &end);
    if (start != Rec(record)->selStart || end != Rec(record)->selEnd)
        SetTextSelectionInPort(area, true, int16_t(start), int16_t(end), record);
}

bool PrepareTextReplace(ChartArea* area, Handle object, int32_t n) {
    const TEHandle record = TextObjectRecord(object);
    if (!record || !CheckTextLength(area, record, n)) return false;
    Handle refs = FieldRefs(object);
    if (!refs) return true;
    NormaliseTextSelection(area, object);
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
            SetRefValue(entry, kRefStart, int16_t(RefValue(entry, kRefStart) + n - (end - start)));
        }
    }
    CompactObjectList(refs);
    if (ObjectListCount(refs) == 0) {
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
    if (!PrepareTextReplace(area, object, 1)) return;
    {
        TextBinding bound(record, false, false);
        TbxTEKey(character, record);
    }
    NormaliseTextSelection(area, object);
}

void DeleteTextKey(ChartArea* area, Handle object) {
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    TERec* r = Rec(record);
    if (FieldRefs(object) && r->selStart == r->selEnd && r->selStart > 0)
        SetTextSelectionInPort(area, true, int16_t(r->selStart - 1), r->selEnd, record);
    if (!PrepareTextReplace(area, object, 0)) return;
    {
        TextBinding bound(record, false, false);
        TbxTEKey(8, record);
    }
    NormaliseTextSelection(area, object);
}

void GetTextObjectStyle(ChartArea*, TextObjectStyle* style, Handle object) {
    *style = TextObjectStyle{-1, -1, int16_t(0x8000), -3};
    const TEHandle record = TextObjectRecord(object);
    if (!record) return;
    TextBinding bound(record, true, false);
    int16_t mode = kTEDoAll;
    ::TextStyle found{};
    TbxTEContinuousStyle(&mode, &found, record);
    if (mode & kTEDoFont) style->font = found.tsFont;
    if (mode & kTEDoSize) style->size = found.tsSize;
    if (mode & kTEDoFace) style->face = found.tsFace;
    if (mode & kTEDoColor) style->color = int32_t(PackRGB(&found.tsColor));
}
