// What the form runtime asks of the drawing half beside the object drawers:
// a window that shows entered values instead of a record, a group of objects
// redrawn offscreen, the style bits of an object, the line-value cache put
// back to empty, and the form's scroll bars set from its page.
#include "engine/forms/model/FormDrawing.h"

#include "engine/db/Structure.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/ObjectDrawingParts.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr Pattern kWhitePattern{{0, 0, 0, 0, 0, 0, 0, 0}};
constexpr Pattern kBlackPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// The process's drawing rectangle wins when it is not empty, which lets a caller narrow drawing
// for a while by setting it. Otherwise the current port's bounds are used, or an empty rectangle
// when there is no port.
Rect DrawingArea() {
    ProcessRecord* process = GetCurrentProcessNumber() ? CurrentProcessRecord() : nullptr;
    if (process && !TbxEmptyRect(&process->drawingRect)) return process->drawingRect;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    return port ? port->portRect : Rect{0, 0, 0, 0};
}

// Entries are packed 4-byte values, numbered from 1: field 3 needs a block of at least 12 bytes
// and is read at offset 8. A missing or too short block gives 0, the same as an entry that is
// zero.
int32_t EntryOf(Handle entries, int16_t field) {
    if (!entries || field < 1 || TbxGetHandleSize(entries) < int32_t(field) * 4) return 0;
    int32_t entry = 0;
    std::memcpy(&entry, TbxDeref(entries) + (field - 1) * 4, 4);
    return entry;
}

} // namespace

// Draws a field from the entered values instead of a record. What an entry holds depends on the
// field's type: a small code for a boolean, a handle to the text for the others.
void DrawFieldObjectOutline(Handle object, Handle tableDefinition, Handle entries) {
    const FieldObjectRecord* field = FormObjectAs<FieldObjectRecord>(object);
    if (!field || field->header.hidden) return;
    // A field of another table has no entry in this window.
    bool boolean = false;
    int32_t entry = 0;
    // A table number of 0 means the window's own table. When there is no table definition, a field
    // that names a table counts as foreign and stays without a value.
    const bool otherTable = field->table && (!tableDefinition || TableNumberOf(tableDefinition) != field->table);
    // The field number is checked against the table before its descriptor is read; outside 1 to
    // the field count the field is drawn as an empty non-boolean one.
    if (!otherTable && tableDefinition && field->field >= 1 && field->field <= FieldCountOf(tableDefinition)) {
        boolean = FieldDescriptorOf(tableDefinition, field->field)[kFieldType] == kFieldBoolean;
        entry = EntryOf(entries, field->field);
    }
    SetObjectColors(field->foreColor, field->backColor, object, tableDefinition);
    const Rect r = OffsetObjectRect(field->header.rect);
    TbxTextFont(field->font);
    TbxTextSize(field->size);
    TbxTextFace(field->face);
    TbxTextMode(kSrcOr);
    if (boolean) {
        LookMessage message{};
        message.message = 3;
        message.part = 7;
        message.variant = int16_t(field->lookPart);
        message.rect = r;
        message.flags = 2 | 128;
        message.title = field->format;
        // Entry 0 is sent as 2, entry 2 as 0, and other entries as 1. A field without an entry
        // therefore also sends 2.
        message.value = entry == 0 ? 2 : entry == 2 ? 0 : 1;
        message.foreColorCode = field->foreColor;
        message.backColorCode = field->backColor;
        CallObjectLook(&message, field->lookProc);
    } else {
        TbxFillRect(&r, &kWhitePattern);
        Handle text = Handle(uint32_t(entry));
        if (text && TbxGetHandleSize(text) > 0) {
            // The clip is narrowed to the part of the field inside the old clip's bounds, so long
            // text cannot spill over its neighbours. Without an overlap no text is drawn, and in
            // both cases the old clip is put back.
            Handle saved = TbxNewRgn();
            TbxGetClip(saved);
            Rect clip = r;
            Rect old = TbxRegionBounds(saved);
            if (TbxSectRect(&clip, &old, &clip)) {
                TbxClipRect(&clip);
                // The text is drawn through a raw pointer, so its block must not move meanwhile.
                // The earlier handle state is restored rather than simply unlocking, in case the
                // owner had it locked.
                uint8_t state = TbxHGetState(text);
                TbxLockHandle(text);
                DrawTextInBox(reinterpret_cast<const uint8_t*>(TbxDeref(text)), TbxGetHandleSize(text), &r, 0);
                TbxHSetState(text, state);
            }
            TbxSetClip(saved);
            TbxDisposeRgn(saved);
        }
    }
    // The second look call comes after the content so that it draws over it; fields with no look
    // part skip it.
    if (field->lookPart) {
        LookMessage message{};
        message.message = 3;
        message.part = 8;
        message.variant = int16_t(field->lookPart);
        message.rect = r;
        message.flags = 2;
        CallObjectLook(&message, field->lookProc);
    }
    TbxTextMode(kSrcOr);
    TbxTextFace(0);
    ResetPenAndColors();
}

// Draws a chain in its own order, so later objects land on top of earlier ones. Without data,
// active objects and subforms are left out, while fields still show their entries.
void DrawFormObjectList(Handle tableDefinition, Handle entries, Handle chain, bool withData) {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    Handle saved = TbxNewRgn();
    if (!saved) return;
    TbxGetClip(saved);
    const Rect formArea = DrawingArea();
    Rect clip = TbxRegionBounds(saved);
    if (!TbxSectRect(&clip, &formArea, &clip)) clip = Rect{0, 0, 0, 0};
    TbxClipRect(&clip);
    Rect visible = clip;
    // Object rectangles are in form coordinates, so the clip is shifted by the scroll before the
    // comparison. With a clip from 0 to 300 and a vertical scroll of 100, objects between 100 and
    // 400 count as visible.
    TbxOffsetRect(&visible, FormScroll[1], FormScroll[0]);
    CallLookForRect(&formArea, nullptr);
    TbxPenMode(kPatCopy);
    TbxPenPat(&kBlackPattern);
    for (Handle object = chain; object;) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (!header) break;
        // The next handle is taken before drawing, so the loop does not rely on the header pointer
        // after calls that may move memory.
        const Handle next = header->next;
        Rect meet;
        // Lines skip the overlap test: a level or upright line can have a rectangle with no height
        // or width, which counts as empty and would be dropped.
        const bool shown = header->type == kLineObjectType || TbxSectRect(&visible, &header->rect, &meet);
        if (shown && header->type != kFormRecordType) {
            uint8_t lock = TbxHGetState(object);
            TbxLockHandle(object);
            switch (header->type) {
            case kFieldObjectType:
                DrawFieldObjectOutline(object, tableDefinition, entries);
                break;
            case kActiveObjectType:
                if (withData) DrawFormObject(object, 0, false);
                break;
            case kSubformObjectType:
                if (withData) RedrawFormObject(object, 0);
                break;
            default:
                RedrawFormObject(object, 0);
                break;
            }
            TbxHSetState(object, lock);
        }
        object = next;
    }
    TbxSetClip(saved);
    TbxDisposeRgn(saved);
    // The text settings are put to fixed values, not to those the port had on entry.
    TbxTextFont(1);
    TbxTextSize(12);
    TbxTextFace(0);
}

// Optional: while it is null, drawing a group goes ahead without it.
void (*FormObjectGroupDrawHook)(Handle object) = nullptr;

void DrawFormObjectGroup(Handle tableDefinition, Handle record, Handle chain, Handle object, const FormState* state) {
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header) return;
    if (FormObjectGroupDrawHook) FormObjectGroupDrawHook(object);
    // Everything that overlaps the object is drawn again in chain order, so
    // objects above it stay above.
    Rect r = OffsetObjectRect(header->rect);
    // The area grows by 3 on each side, so a rectangle from 10 to 50 is redrawn from 7 to 53, and
    // is then cut to the drawing area.
    TbxInsetRect(&r, -3, -3);
    Rect area = DrawingArea();
    if (!TbxSectRect(&r, &area, &r)) return;
    BeginPortOffscreenDrawing(&r);
    // The steps nest: the clip and port are saved inside the offscreen drawing and must be
    // restored before it ends.
    ClipAndPort save;
    SaveClipAndPort(&save, &r);
    TbxEraseRect(&r);
    DrawFormObjectsClipped(tableDefinition, record, chain, true, false, state, true);
    RestoreClipAndPort(&save);
    EndOffscreenDrawing();
}

void DisplayHierListObject(Handle object) {
    if (object && FormObjectOf(object)->type == kActiveObjectType && !FormObjectOf(object)->hidden)
        RedrawFormObject(object, 0);
}

// The bits come from the object's own record: fields can give both, active objects just the focus
// frame, and other types or a null handle give 0.
int32_t GetFormObjectStyleLong(Handle object) {
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header) return 0;
    int32_t style = 0;
    if (header->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(object);
        if (field->focusFrame) style |= kStyleFocusFrame;
        if (field->scrollBar) style |= kStyleScrollBar;
    } else if (header->type == kActiveObjectType) {
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        if (active->focusFrame) style |= kStyleFocusFrame;
    }
    return style;
}

void ClearLineValueCache(Handle cache) {
    if (!cache) return;
    // The header is the cache's first bytes: dispose of its tables through
    // a fresh cache's shape, keeping the handle the owner holds.
    Handle fresh = NewLineValueCache();
    if (!fresh) return;
    const int32_t size = TbxGetHandleSize(fresh);
    // Both new blocks are obtained before the cache is touched, so running out of memory here
    // leaves its contents as they were.
    Handle old = TbxNewHandle(TbxGetHandleSize(cache));
    if (!old) {
        DisposeLineValueCaches(fresh);
        return;
    }
    std::memcpy(TbxDeref(old), TbxDeref(cache), size_t(TbxGetHandleSize(cache)));
    // The byte copy now stands for the old cache, so disposing of it releases the old tables while
    // the owner's handle stays valid.
    DisposeLineValueCaches(old);
    TbxSetHandleSize(cache, size);
    std::memcpy(TbxDeref(cache), TbxDeref(fresh), size_t(size));
    // Just the block goes, not its tables: the cache now holds the same bytes and has taken over
    // whatever they refer to.
    TbxDisposeHandle(fresh);
}

int32_t UpdateFormScrollBars(Handle object, FormState* state, int32_t) {
    if (!state || !state->window || !state->pageObjects) return 0;
    // The bars reach as far as the page's objects lie beyond the form area.
    const Rect& area = state->formArea;
    int16_t right, bottom;
    GetObjectListExtent(state->pageObjects, &right, &bottom);
    if (Handle bar = state->verticalScrollBar) {
        const int16_t value = TbxGetControlValue(bar);
        // The maximum is the overhang plus the current value: objects reaching 700 in an area 500
        // high, with the bar at 50, give 250. Adding the value also keeps the maximum from falling
        // below the present position when everything fits.
        TbxSetControlMaximum(bar, int16_t(std::max(0, bottom - (area.bottom - area.top)) + value));
    }
    if (Handle bar = state->horizontalScrollBar) {
        const int16_t value = TbxGetControlValue(bar);
        TbxSetControlMaximum(bar, int16_t(std::max(0, right - (area.right - area.left)) + value));
    }
    (void)object;
    // The result is the vertical bar's position, and 0 also when there is no such bar.
    return state->verticalScrollBar ? TbxGetControlValue(state->verticalScrollBar) : 0;
}
