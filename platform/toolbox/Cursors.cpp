/*
 * Holds the cursor's image, hide level and obscured flag, and tells the front end after each
 * change so that it can show the new state. The front end is given no details; TbxCurrentCursor
 * hands out a copy of the whole state. Images come either from the four built-in cursors, made as
 * handles on first request, or from 'CURS' resources, and take effect through TbxSetCursor or
 * SetCursorImage.
 */
#include "platform/screen/FrontEnd.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct CursorState {
    Cursor image{};
    // True until an image is set, and again after TbxInitCursor; image is then blank.
    bool arrow = true;
    // 0 when shown, one lower for each hide not yet matched by a show.
    int16_t level = 0;
    bool obscured = false;
    // Cursor ids 1 to 4, at index id - 1; 0 until first asked for.
    Handle standard[4] = {};
};

CursorState& C() {
    static CursorState state;
    return state;
}

// The library's own cursors, 16 rows each: I-beam, cross, plus, watch.
constexpr uint16_t kStandard[4][16] = {
    {0x0C60, 0x0280, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100,
     0x0100, 0x0100, 0x0280, 0x0C60},
    {0x0400, 0x0400, 0x0400, 0x0400, 0x0400, 0xFFE0, 0x0400, 0x0400, 0x0400, 0x0400, 0x0400, 0, 0,
     0, 0, 0},
    {0x0000, 0x0E00, 0x0A00, 0x0A00, 0x0A00, 0xFBE0, 0x8020, 0xFBE0, 0x0A00, 0x0A00, 0x0E00, 0, 0,
     0, 0, 0},
    {0x3F00, 0x3F00, 0x3F00, 0x3F00, 0x4080, 0x8440, 0x8440, 0x8460, 0x9C40, 0x8040, 0x4080, 0x3F00,
     0x3F00, 0x3F00, 0x3F00, 0x0000},
};
// Row, then column, counted from 0: {4, 7} is the fifth row, eighth column.
constexpr Point kHotSpots[4] = {{4, 7}, {5, 5}, {5, 5}, {8, 8}};

// The standard cursors go back before the handle table does at exit
// (registered after the table exists, so run before its destructor).
void ReleaseStandardCursors() {
    for (Handle& h : C().standard) {
        if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
        h = 0;
    }
}

// A front end shows the cursor as it now is.
void Changed() {
    if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->CursorChanged();
}

} // namespace

// Copies the image, so the caller's cursor may go afterwards. Level and obscured stay as they are:
// a hidden cursor stays hidden with its new image.
void SetCursorImage(const Cursor* cursor) {
    if (!cursor) return;
    C().image = *cursor;
    C().arrow = false;
    Changed();
}

Handle TbxGetCursor(int16_t id) {
    if (id >= 1 && id <= 4) {
        Handle& h = C().standard[id - 1];
        // Made again if a caller has disposed of the handle, so the cached one is not relied on
        // blindly.
        if (!h || !TbxIsValidHandle(h)) {
            h = TbxNewHandleClear(sizeof(Cursor));
            if (!h) return 0;
            // A static initialiser runs once, so the release is registered a single time however
            // many cursors are made.
            static const bool registered = std::atexit(ReleaseStandardCursors) == 0;
            (void)registered;
            Cursor* c = TbxDerefAs<Cursor>(h);
            std::memcpy(c->data, kStandard[id - 1], sizeof c->data);
            // Mask and data are the same bits, so the set pixels draw black and the rest let the
            // screen show through.
            std::memcpy(c->mask, kStandard[id - 1], sizeof c->mask);
            c->hotSpot = kHotSpots[id - 1];
        }
        return h;
    }
    return TbxGetResource(MakeFourCharCode("CURS"), id);
}

void TbxInitCursor() {
    C().image = Cursor{};
    C().arrow = true;
    C().level = 0;
    C().obscured = false;
    Changed();
}

void TbxShowCursor() {
    TbxRecordPresentation("ShowCursor");
    // Never rises above 0, so extra shows are not saved up against a later hide. After two hides
    // (-2) it takes two shows to bring the cursor back, and only the second clears obscured.
    if (C().level < 0) ++C().level;
    if (C().level == 0) C().obscured = false;
    Changed();
}

void TbxHideCursor() {
    TbxRecordPresentation("HideCursor");
    --C().level;
    Changed();
}

void TbxObscureCursor() {
    TbxRecordPresentation("ObscureCursor");
    C().obscured = true;
    Changed();
}

void TbxSetCursor(Handle cursor) {
    char line[32];
    std::snprintf(line, sizeof line, "SetCursor %u", unsigned(cursor));
    TbxRecordPresentation(line);
    // A handle that is invalid or too small for a Cursor leaves the present image in place, though
    // the call has been recorded.
    if (cursor && TbxIsValidHandle(cursor) && TbxGetHandleSize(cursor) >= int32_t(sizeof(Cursor)))
        SetCursorImage(TbxDerefAs<Cursor>(cursor));
}

CursorView TbxCurrentCursor() {
    CursorView view{};
    std::memcpy(view.data, C().image.data, sizeof view.data);
    std::memcpy(view.mask, C().image.mask, sizeof view.mask);
    view.hotSpot = C().image.hotSpot;
    view.level = C().level;
    view.obscured = C().obscured;
    view.arrow = C().arrow;
    return view;
}
