// Three-dimensional push, toggle and radio buttons and button grids: the
// look draws and tracks them; the variable's numeric value is their state.
// Also the frame of framed text objects, which the look draws the same way.
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/looks/Looks.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/ArrayObjectParts.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/ObjectDrawingParts.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "framework/views/DropTarget.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kThreeDButtonPart = 15;
constexpr int16_t kButtonGridPart = 16;
constexpr int16_t kFramedTextPart = 3;
// Both kinds are counted from kPushButton3DKind, so the three kinds must stay consecutive in the
// order push, toggle, radio.
constexpr uint8_t kToggleButton3DKind = kPushButton3DKind + 1;
constexpr uint8_t kRadioButton3DKind = kPushButton3DKind + 2;

// Not 0: reals compared with 0, eight-byte values by both words.
bool IsOn(const TypedValue* value) {
    switch (value->type) {
    case kRealValue: {
        double d;
        std::memcpy(&d, value->payload, 8);
        return d != 0.0;
    }
    case kLongValue:
        return NumericObjectLong(value) != 0;
    case kEightByteValue:
        return GetEightByteValue(value) != 0;
    // A value of any other type counts as off, so a toggle whose variable holds text is drawn
    // unpressed.
    default:
        return false;
    }
}

// Redraws what the rectangle shows through the look's recolouring, so a
// pressed button darkens what lies under it. The recolouring changes the
// pixels of the map it copies from, so the port's own pixels (its surface,
// not its unused bit map) are first copied into a world of the rectangle's
// size, which then goes back through it.
void RecolorUnderButton(const Rect* rect) {
    GrafPtr port = GetCurrentPort();
    // Without a port, while a picture is being recorded, or when the port already has drawing
    // procedures of its own, the darkening is skipped and the caller still draws the button.
    if (!port || IsRecordingPicture(port) || GetPortGrafProcs(port)) return;
    // The same size moved to the origin: a rectangle 20, 20, 40, 140 (top, left, bottom, right)
    // becomes 0, 0, 20, 120. An empty or inverted one ends the work before a world is made.
    const Rect local{0, 0, int16_t(rect->bottom - rect->top), int16_t(rect->right - rect->left)};
    if (local.bottom <= 0 || local.right <= 0) return;
    GWorldPtr under = nullptr;
    if (TbxNewGWorld(&under, 32, &local) != noErr || !under) return;
    // The first copy is made before the recolouring is installed, so it takes the pixels
    // unchanged; only the copy back goes through it.
    TbxSetGWorld(under, 0);
    TbxCopyBits(PortPixels(port), &under->portBits, rect, &local, kSrcCopy, 0);
    TbxSetGWorld(port, 0);
    const BitMap* pixels = PortPixels(under);
    BitsProcSave save{};
    InstallRecolorBitsProc(&save);
    TbxCopyBits(pixels, &port->portBits, &local, rect, kSrcCopy, 0);
    RemoveTransparentBitsProc(&save);
    // The copy back reads from this world's pixels, so the world can go only after it.
    TbxDisposeGWorld(under);
}

// The key of a radio button group: the upper-cased first character of the variable name, after its
// length byte. "rSize" and "Rate" both give R; an empty name gives 0.
uint8_t FoldedInitial(const ActiveObjectRecord* active) {
    return active->variableName[0] ? UpperCaseChar(active->variableName[1]) : 0;
}

} // namespace

// Work on the pixels already in the rectangle comes first, then the look draws over them. A push
// button is passed to the look as unpressed whatever its variable holds, since its value reports a
// click and not a lasting state.
void DrawThreeDButtonObject(Handle object, const Rect* rect) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    if (disabled) EngraveRectContents(rect);
    const bool pressed = active->kind != kPushButton3DKind && IsOn(&value);
    if (pressed) RecolorUnderButton(rect);
    LookMessage message;
    InitLookMessage(&message, active, kThreeDButtonPart, rect);
    message.flags = 0;
    message.value = pressed ? 1 : 0;
    CallObjectLook(&message, active->lookProc);
}

// Turns off the other radio buttons of the chain whose names share the clicked one's initial. A
// click on "rOne" clears "rTwo" but leaves "bOne" and any toggle button alone. A null chain does
// nothing.
void ClearRadioButtonGroup(Handle chain, Handle object) {
    const ActiveObjectRecord* clicked = ArrayObjectRecord(object);
    if (!clicked) return;
    const uint8_t initial = FoldedInitial(clicked);
    for (Handle h = chain; h; h = FormObjectOf(h)->next) {
        if (h == object) continue;
        const ActiveObjectRecord* other = ArrayObjectRecord(h);
        if (!other || other->kind != kRadioButton3DKind || FoldedInitial(other) != initial) continue;
        TypedValue value{};
        uint8_t disabled = 0, modified = 0;
        FetchObjectVariableValue(h, &value, &disabled, &modified, false);
        // Buttons that are already off are neither stored nor redrawn.
        if (!IsOn(&value)) continue;
        StoreNumericObjectValue(h, 0);
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        // The rectangle is only marked for the next update. Without a current port the new value
        // is still stored.
        if (port) {
            Rect r = ScrolledObjectRect(other);
            TbxInvalRect(&r);
        }
    }
}

// Lets the look follow the mouse and then stores the outcome. The result says whether the look
// accepted the click, not whether the value changed; a disabled object refuses at once.
bool TrackButtonObjectClick(Handle object, bool repeat, FormState* state, int16_t modifiers) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return false;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    if (disabled) return false;
    const Rect rect = ScrolledObjectRect(active);
    const bool on = active->kind != kPushButton3DKind && NumericObjectLong(&value) == 1;
    // A radio button that is on cannot be clicked off; only a repeat click gets through to the
    // look.
    if (active->kind == kRadioButton3DKind && on && !repeat) return false;
    LookMessage message;
    InitLookMessage(&message, active, kThreeDButtonPart, &rect);
    message.message = 4;
    message.flags = 2;
    if (active->dropTarget && static_cast<DropTarget*>(active->dropTarget)->CountEntries(true, false) > 0)
        message.flags |= 64;
    message.value = on ? 1 : 0;
    // Bit 0 carries the repeat, the high word the modifiers: a repeat with modifiers 0x0100 gives
    // 0x01000001.
    message.reserved1 = (repeat ? 1 : 0) | (modifiers << 16);
    CallObjectLook(&message, active->lookProc);
    if (!message.answer) return false;
    const bool nowOn = message.value != 0;
    // An accepted push button stores its 1 each time, even if the variable already holds 1. The
    // other kinds store only when the look reports a changed state.
    if (active->kind == kPushButton3DKind || nowOn != on) {
        // The condition groups as (push button or not on) ? 1 : 0, so a toggle that was on stores
        // 0.
        const int32_t stored = active->kind == kPushButton3DKind || !on ? 1 : 0;
        StoreNumericObjectValue(object, stored);
        // The clicked button is stored first and skipped by the clearing, so the group ends with
        // it on. A null state leaves the other buttons as they are.
        if (active->kind == kRadioButton3DKind && state) ClearRadioButtonGroup(state->pageObjects, object);
    }
    return true;
}

void DrawButtonGridObject(Handle object, const Rect* rect) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    LookMessage message;
    InitLookMessage(&message, active, kButtonGridPart, rect);
    message.value = int16_t(NumericObjectLong(&value));
    CallObjectLook(&message, active->lookProc);
}

// True only when the look returns a number other than the current one. Unlike
// TrackButtonObjectClick, an accepted click that leaves the value alone gives false.
bool TrackButtonGridClick(Handle object) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return false;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    const int32_t current = NumericObjectLong(&value);
    const Rect rect = ScrolledObjectRect(active);
    LookMessage message;
    InitLookMessage(&message, active, kButtonGridPart, &rect);
    message.message = 4;
    message.value = int16_t(current);
    CallObjectLook(&message, active->lookProc);
    if (!message.answer || message.value == current) return false;
    StoreNumericObjectValue(object, message.value);
    return true;
}

// Three-dimensional toggle and radio buttons fall to the default and give false, because their
// value stays after the click.
bool IsMomentaryButtonObject(Handle object) {
    const ActiveObjectRecord* active = ArrayObjectRecord(object);
    if (!active) return false;
    switch (active->kind) {
    case kButtonKind:
    case kInvisibleButtonKind:
    case kHighlightButtonKind:
    case kPushButton3DKind:
    case kDefaultButtonKind:
    case kLookObjectKind:
        return true;
    case kPictureButtonKind: {
        // For a picture button the title decides. The flags start at 0, so a description that sets
        // none counts as not momentary.
        int16_t flags = 0;
        GetPictureCellDescription(active->title, false, nullptr, nullptr, nullptr, &flags);
        return (flags & kCellMomentary) != 0;
    }
    default:
        return false;
    }
}

// There is no object record here, so the message is filled by hand instead of by InitLookMessage,
// and the justification travels in its value field.
void DrawFramedTextFrame(const Rect* rect, Handle text, int16_t justification, void* lookProc) {
    LookMessage message{};
    message.message = 3;
    message.part = kFramedTextPart;
    message.rect = *rect;
    message.flags = 2;
    message.value = justification;
    uint8_t title[256] = {0};
    if (text) {
        // The title has a one-byte length, so a text of 300 bytes is cut to its first 255. A null
        // handle leaves an empty title.
        const int32_t n = std::min<int32_t>(TbxGetHandleSize(text), 255);
        title[0] = uint8_t(n);
        std::memcpy(title + 1, TbxDeref(text), size_t(n));
    }
    // The message holds a pointer to the local buffer, which therefore has to last until the look
    // returns.
    message.title = title;
    CallObjectLook(&message, lookProc);
}
