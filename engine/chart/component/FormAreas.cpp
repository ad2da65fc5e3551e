/*
 * Runs the chart areas placed in forms and external windows by answering the events the engine
 * sends. HandleChartAreaEvent deals with placeholders, creation and closing itself; the rest goes
 * to HandleEventOfArea, which brings layout and port up to date, acts by the area's kind, and may
 * then open the editor and report an action to the application's method. The slot in the event
 * block carries the area's handle from one event to the next. Records are fetched again from that
 * handle after calls that can run a method or a dialog. Offscreen areas serve to draw hot link
 * pictures from stored documents.
 */
#include "engine/chart/component/FormAreas.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/AreaMenuBar.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FieldLinks.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/document/ChartDocumentFiles.h"
#include "engine/chart/document/ChartFileMenu.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/editor/MouseTracking.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/forms/model/FormDrawing.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kPlaceholderStrings = 14522;
constexpr int16_t kPlaceholderIcon = 14540;
constexpr int16_t kEditingWidth = 300;
constexpr int16_t kEditingHeight = 150;
// These are answers written into the event's first value, except kEngineClosing, which comes in
// through that value with a close event.
constexpr intptr_t kPlaceholderDrawn = 102;
constexpr intptr_t kKeyNotUsed = 112;
constexpr intptr_t kAreaStays = 122;
constexpr intptr_t kEngineClosing = 130;
constexpr intptr_t kKindAnswer = 357;
constexpr int16_t kFieldPicture = 3;
constexpr int16_t kFieldBlob = 30;
// The greatest view length drawn for one slice event, so a taller area is printed over several
// events.
constexpr int16_t kPrintSlice = 720;

// The members stand in the order of the block's four pointers. They point at the sender's own
// storage, so an answer written through event or slot needs no copying back.
struct EventBlock {
    AreaEventRecord* event;
    Rect* rect;
    uint8_t* name;
    int32_t* slot;
};

EventBlock Unpack(void* block) {
    void** p = static_cast<void**>(block);
    return EventBlock{static_cast<AreaEventRecord*>(p[0]), static_cast<Rect*>(p[1]), static_cast<uint8_t*>(p[2]),
                      static_cast<int32_t*>(p[3])};
}

// The slot holds the handle as 32 bits. Going through uint32_t keeps a value with its top bit set
// from being sign-extended when Handle is wider.
Handle SlotArea(const int32_t* slot) { return slot ? Handle(uint32_t(*slot)) : 0; }

// The value -1 has every bit set. Entry n of the states belongs to menu n while the masks count
// from 0, hence n - 1; without globals the mask is -1 too.
void InitMenuStates(ChartArea* area) {
    const ChartGlobals* chart = ChartState();
    area->menuStates[0][0] = -1;
    area->menuStates[0][1] = -1;
    area->menuStates[0][2] = 0;
    for (int n = 1; n <= kChartMenuCount; n++) {
        area->menuStates[n][0] = chart ? chart->menuEnableMasks[n - 1] : -1;
        area->menuStates[n][1] = -1;
        area->menuStates[n][2] = 0;
    }
}

// What a new area takes from the default area: its action mask and menu
// method.
void TakeDefaults(ChartArea* area) {
    const ChartGlobals* chart = ChartState();
    const ChartArea* defaults = chart ? AreaRecord(chart->defaultArea) : nullptr;
    if (!defaults || defaults == area) return;
    area->actionMask = defaults->actionMask;
    std::memcpy(area->menuMethod, defaults->menuMethod, sizeof area->menuMethod);
}

// The name of the area's field and file: the name (at most 254 characters)
// and "_", '/' and '\' made '_' so that a file stays in its folder.
void DocumentName(const uint8_t* name, uint8_t* out) {
    // Cutting at 254 leaves room for the added '_' within the 255 a length byte can count.
    // "Sales/Q1" becomes "Sales_Q1_", 9 characters.
    const uint8_t n = std::min<uint8_t>(name[0], 254);
    std::memcpy(out + 1, name + 1, n);
    out[n + 1] = '_';
    out[0] = uint8_t(n + 1);
    for (int i = 1; i <= out[0]; i++)
        if (out[i] == '/' || out[i] == '\\') out[i] = '_';
}

// The field of the table named after the area, and its type; 0 when none.
int16_t FindAreaField(int16_t table, const uint8_t* name, int16_t* type) {
    uint8_t wanted[256];
    DocumentName(name, wanted);
    const int16_t count = HostCountFields(table);
    for (int16_t field = 1; field <= count; field++) {
        uint8_t fieldName[256] = {0};
        int16_t t = 0, flags = 0;
        if (HostGetFieldInfo(table, field, &t, &flags, fieldName) != 0) continue;
        // Length and bytes must agree exactly, so upper and lower case differ. The type is stored
        // only on a match, which is why callers preset it.
        if (fieldName[0] == wanted[0] && std::memcmp(fieldName + 1, wanted + 1, wanted[0]) == 0) {
            *type = t;
            return field;
        }
    }
    return 0;
}

// Empty replacements for two toolbox traps, with the parameters those traps take;
// LoadFormAreaDocument installs them while it reads a file.
void IgnoreInvalRgn(Handle) {}
void IgnoreInvalRect(const Rect*) {}

void ShowLoadError(ChartArea* area, OSErr err) {
    uint8_t text[256];
    TbxGetIndString(text, 14510, 5);
    uint8_t number[16];
    NumToPString(err, number);
    JoinPStrings(text, number);
    ShowAlertText(area, 14532, text);
}

// The document of a new form area: its field's value, else its file, else
// the default area's unstored document, else a new one.
void LoadFormAreaDocument(ChartArea* area) {
    if (area->tableNumber > 0) {
        int16_t type = 0;
        const int16_t field = FindAreaField(area->tableNumber, area->areaName, &type);
        if (field > 0) area->fieldNumber = field;
        if (field > 0 && (type == kFieldPicture || type == kFieldBlob)) {
            // A value handle ends the search whether it holds a document or is empty. Only a null
            // handle goes on to the files.
            if (Handle value = HostGetFieldHandle(area->tableNumber, field)) {
                if (TbxGetHandleSize(value) > 0) {
                    const OSErr err = LoadFromFieldValue(area, value);
                    if (err != noErr) ShowLoadError(area, err);
                    area->modified = 1;
                }
                TbxDisposeHandle(value);
                return;
            }
        }
    }
    uint8_t name[256];
    DocumentName(area->areaName, name);
    uint8_t withExtension[256];
    std::memcpy(withExtension, name, size_t(name[0]) + 1);
    const uint8_t* extension = reinterpret_cast<const uint8_t*>(".QCT");
    // 251 characters and the 4 of the extension make the limit of 255. A longer name goes without
    // it, and both candidates below are then the same.
    if (withExtension[0] <= 251) {
        std::memcpy(withExtension + withExtension[0] + 1, extension, 4);
        withExtension[0] = uint8_t(withExtension[0] + 4);
    }
    int16_t volume = 0;
    TbxGetVol(nullptr, &volume);
    // The document's toolbox view set-up calls are not wanted while it is read.
    const TrapRoutine savedA927 = TbxNGetTrapAddress(kTrapInvalRgn, 1);
    const TrapRoutine savedA928 = TbxNGetTrapAddress(kTrapInvalRect, 1);
    // From here to the restoring calls there must be no return: the replacements act on the
    // toolbox as a whole, so leaving them in would drop the invalidations of other windows as
    // well.
    TbxNSetTrapAddress(AsTrapRoutine(IgnoreInvalRgn), kTrapInvalRgn, 1);
    TbxNSetTrapAddress(AsTrapRoutine(IgnoreInvalRect), kTrapInvalRect, 1);
    // The engine may know where the application keeps its documents; the
    // template options say whether it is asked before the current folder.
    const ChartGlobals* state = ChartState();
    const bool engineWay = state && state->engineFindsFiles;
    uint8_t options[2] = {0, 0};
    if (state) std::memcpy(options, &state->templateOptions, 2);
    const bool engineFirst = engineWay && options[1] != 0;
    bool loaded = false;
    // The name with extension is tried in both places before the bare name is tried in either, and
    // the first successful load ends the search.
    for (const uint8_t* candidate : {static_cast<const uint8_t*>(withExtension), static_cast<const uint8_t*>(name)}) {
        for (int way = 0; way < 2 && !loaded; ++way) {
            // Maps the pass to a place: with engineFirst true, pass 0 asks the engine and pass 1
            // the folder; with it false, pass 0 takes the folder and pass 1 the engine.
            const bool askEngine = (way == 0) == engineFirst;
            if (askEngine) {
                if (!engineWay) continue;
                int16_t file = 0;
                if (HostFindDocumentFile(candidate, &file) != 0 || file <= 0) continue;
                area->untrustedContent = 0;
                loaded = LoadChartDocumentFromFile(area, file, candidate) == noErr;
            } else {
                // Only a name that exists in the folder is read.
                FSSpec found{};
                if (TbxFSMakeFSSpec(volume, 0, candidate, &found) != noErr) continue;
                area->untrustedContent = 0;
                loaded = LoadChartDocumentIntoArea(area, false, 0, volume, candidate) == noErr;
            }
        }
        if (loaded) break;
    }
    TbxNSetTrapAddress(savedA927, kTrapInvalRgn, 1);
    TbxNSetTrapAddress(savedA928, kTrapInvalRect, 1);
    if (loaded) return;
    const ChartGlobals* chart = ChartState();
    ChartArea* defaults = chart ? AreaRecord(chart->defaultArea) : nullptr;
    if (defaults && defaults != area && defaults->unstored) {
        Handle copy = 0;
        // The copy is made before the area's own list is touched, so a failed copy leaves the area
        // with what it had.
        if (CopyObjectList(area, defaults->objectList, &copy) == noErr && copy) {
            // The settings are overwritten as one block, which would bring in the default area's
            // print record handle. The area's own is set aside and put back so that two areas do
            // not hold one handle.
            const Handle record = Handle(area->Get<int32_t>(kSetPrintRecord));
            std::memcpy(area->settings, defaults->settings, kAreaSettingsSize);
            area->Put<int32_t>(kSetPrintRecord, int32_t(record));
            DisposeObjectList(area, &area->objectList);
            area->objectList = copy;
        }
    }
}

// The rounded button of a small area, with its name centred.
void DrawButtonArea(const Rect* r, const uint8_t* name) {
    TbxEraseRect(r);
    TbxFrameRoundRect(r, 12, 12);
    TextState saved;
    SaveTextState(&saved);
    TbxTextFont(0);
    TbxTextSize(12);
    TbxTextFace(0);
    const int16_t width = TbxStringWidth(name);
    // Left 10, right 110 and a name 40 wide give x = 40, so 30 remain on both sides. The baseline
    // lies 4 below the middle.
    TbxMoveTo(int16_t((r->left + r->right - width) / 2), int16_t((r->top + r->bottom) / 2 + 4));
    TbxDrawString(name);
    RestoreTextState(&saved);
}

// Whether a point lies within the rectangle rounded with a corner oval of
// the size: in a corner square, within the quarter oval.
bool InRoundRect(Point p, const Rect& r, int16_t oval) {
    if (!TbxPtInRect(p, &r)) return false;
    // The point is compared with the nearest spot of the rectangle inset by half the oval. On a
    // 100 by 40 button at the origin with oval 12, point (1,1) is measured from (6,6): 25 + 25 =
    // 50 exceeds 36, so it is outside; (2,2) gives 32 and is inside. Away from the corners one
    // distance is 0 and the test passes.
    const int32_t half = oval / 2;
    const int32_t cx = p.h < r.left + half ? r.left + half : p.h >= r.right - half ? r.right - half : p.h;
    const int32_t cy = p.v < r.top + half ? r.top + half : p.v >= r.bottom - half ? r.bottom - half : p.v;
    const int32_t dx = p.h - cx, dy = p.v - cy;
    return dx * dx + dy * dy <= half * half;
}

// A press on the button: the rounded rectangle is inverted while the mouse
// is over it and given back when it leaves; whether the button was let go
// over it. A press in a corner outside the rounding does nothing.
bool TrackButtonPress(const Rect& r, Point start) {
    constexpr int16_t kCorner = 12;
    bool inside = InRoundRect(start, r, kCorner);
    if (!inside) return false;
    TbxInvertRoundRect(&r, kCorner, kCorner);
    while (TbxStillDown()) {
        Point p{};
        TbxGetMouse(&p);
        TbxGlobalToLocal(&p);
        const bool now = InRoundRect(p, r, kCorner);
        // Inverting twice restores the pixels, so it is done only when the mouse crosses the edge;
        // repeating it while nothing changed would make the button flicker.
        if (now == inside) continue;
        TbxInvertRoundRect(&r, kCorner, kCorner);
        inside = now;
    }
    // Let go inside, the button is still inverted and is turned back here; let go outside, the
    // loop has already done that.
    if (inside) TbxInvertRoundRect(&r, kCorner, kCorner);
    return inside;
}

// The area as the form editor shows it: its icon and what it holds.
void DrawPlaceholder(const Rect* rect, const uint8_t* name, int16_t table) {
    const ChartGlobals* chart = ChartState();
    // Falling short in one direction is enough: 400 by 100 counts as small because 100 is under
    // 150.
    const bool small = rect->right - rect->left < kEditingWidth || rect->bottom - rect->top < kEditingHeight;
    if (chart && (chart->preferences[1] & kPrefSmallAreaAsButton) && small) {
        DrawButtonArea(rect, name);
        return;
    }
    TbxEraseRect(rect);
    const Rect icon{int16_t(rect->top + 3), int16_t(rect->left + 3), int16_t(rect->top + 35), int16_t(rect->left + 35)};
    if (Handle h = TbxGetIcon(kPlaceholderIcon)) TbxPlotIcon(&icon, h);
    uint8_t text[512];
    bool dim = false;
    if (table < 1) {
        TbxGetIndString(text, kPlaceholderStrings, 4);
    } else if (!name || name[0] == 0) {
        TbxGetIndString(text, kPlaceholderStrings, 5);
    } else {
        int16_t type = 0;
        const int16_t field = FindAreaField(table, name, &type);
        // Picks the string by what the table offers: 3 without a matching field, 1 for a field
        // that can hold the document, 2 for a field of another type. Strings 4 and 5 above cover a
        // missing table and a missing name.
        const int16_t line = field == 0 ? 3 : (type == kFieldPicture || type == kFieldBlob) ? 1 : 2;
        dim = field == 0;
        uint8_t where[256];
        TbxGetIndString(where, kPlaceholderStrings, line);
        // '$' is the field's reference: [table]name_.
        uint8_t reference[256] = {0};
        uint8_t tableName[256] = {0};
        bool usable = false;
        HostGetTableName(table, tableName, &usable);
        AppendCharToPString(reference, chart ? chart->separatorChars[0] : '[');
        JoinPStrings(reference, tableName);
        AppendCharToPString(reference, chart ? chart->separatorChars[1] : ']');
        uint8_t fieldName[256];
        DocumentName(name, fieldName);
        JoinPStrings(reference, fieldName);
        // The position counts from 1. For a string such as "In $" it is 4, so the length is cut to
        // 3 and the reference is appended after "In ".
        const int16_t at = FindPString(reinterpret_cast<const uint8_t*>("\001$"), where);
        std::memcpy(text, name, size_t(name[0]) + 1);
        AppendCharToPString(text, '\r');
        if (at > 0) {
            where[0] = uint8_t(at - 1);
            JoinPStrings(text, where);
            JoinPStrings(text, reference);
        } else {
            JoinPStrings(text, where);
        }
    }
    const Rect box{rect->top, int16_t(rect->left + 40), rect->bottom, rect->right};
    RGBColor saved;
    GetForeColorRGB(&saved);
    if (dim) SetChartForeColor(PaletteIndexToPackedRGB(205));
    TbxTextBox(text + 1, text[0], &box, 0);
    SetForeColorRGB(&saved);
    TbxFrameRect(rect);
}

// The area's view in its form port.
void SetUpFormView(ChartArea* area) {
    // HandleEventOfArea comes here with each event, so the set-up has to happen once: repeating it
    // would put the origin back to the page's corner and lose the user's scrolling.
    if (area->viewSetUp) return;
    area->viewSetUp = 1;
    area->scrollBarWidth = 13;
    if (area->formPort && area->kind == kAreaFullEditing && !area->vScrollBar) CreateScrollBars(area, area->formPort);
    // The page is centred on the units origin: left at the origin, the view
    // would open on the page's middle, and a chart made on the visible page
    // (placed from the page's top-left) would stand outside it. A form's
    // area opens on its page's top-left corner.
    const UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
    SetUnitsOrigin(area, page.left, page.top);
    RelayoutAreaView(area);
    RecomputeViewOrigin(area);
}

void DisposeAreaScrollBars(ChartArea* area) {
    // The loop takes addresses so that the area's own members become 0; drawing and page changes
    // test them before they touch a bar.
    for (Handle* bar : {&area->vScrollBar, &area->hScrollBar}) {
        if (*bar) TbxDisposeControl(*bar);
        *bar = 0;
    }
}

// Draws from the back forward: background, page content, menu bar, tools, scroll bars and zoom
// box, with the frame last so that nothing covers it.
void DrawFormArea(ChartArea* area) {
    const Rect r = area->layoutRect;
    if (area->kind == kAreaButton) {
        DrawButtonArea(&r, area->areaName);
        return;
    }
    TbxEraseRect(&r);
    UpdateAreaRegion(area, &r);
    DrawAreaMenuBar(area);
    if (area->kind == kAreaFullEditing) {
        if (area->settings[kSetToolButtons] || area->settings[kSetInfoBox]) DrawAllTools(area);
        for (Handle bar : {area->vScrollBar, area->hScrollBar})
            if (bar) TbxDraw1Control(bar);
        if (area->settings[kSetZoomBox]) DrawZoomBox(area);
    }
    if (area->settings[kSetFrameFormRect]) TbxFrameRect(&r);
}

int32_t ObjectsHeight(ChartArea* area) {
    if (ObjectListCount(area->objectList) == 0) return 0;
    UnitsRect bounds{};
    for (int16_t i = 0; i < ObjectListCount(area->objectList); i++) {
        UnitsRect b;
        GetObjectBounds(area, ObjectListAt(area->objectList, i), &b);
        // The first object's bounds start the union; starting from the zero rectangle would count
        // the origin into the height.
        if (i == 0) bounds = b;
        else UnionUnitsRect(&bounds, &b, &bounds);
    }
    // Units grow upwards, so the top is the larger value and the difference is positive.
    return UnitsToViewLength(area, bounds.top - bounds.bottom);
}

// One slice of a print area: the objects from the print position down.
void PrintSlice(ChartArea* area) {
    const int32_t height = ObjectsHeight(area);
    if (area->printPosition < 0) area->printPosition = 0;
    // For a height of 1000 the slices are 720 and then 280; at position 1000 the remainder is 0
    // and nothing is drawn.
    const int32_t slice = std::min<int32_t>(kPrintSlice, height - area->printPosition);
    if (slice <= 0) return;
    int32_t ux, uy;
    GetUnitsOrigin(area, &ux, &uy);
    // The origin moves down by the part already printed, so the next objects come to lie at the
    // top of the rectangle. It is put back after drawing, or the shifts of successive slices would
    // add up.
    SetUnitsOrigin(area, ux, uy - ViewLengthToUnits(area, int16_t(area->printPosition)));
    Rect r = area->layoutRect;
    r.bottom = int16_t(std::min<int32_t>(r.bottom, r.top + slice));
    UpdateAreaRegion(area, &r);
    SetUnitsOrigin(area, ux, uy);
    area->printPosition += slice;
}

void SendToArea(Handle handle, int16_t code, intptr_t value);

// A click in a full editing area: the one active before is deactivated
// and this one activated first.
void ActivateForClick(Handle handle) {
    const ChartGlobals* chart = ChartState();
    ChartArea* area = AreaRecord(handle);
    if (!chart || !area || area->active) return;
    for (Handle other = chart->areaList; other; other = AreaRecord(other)->nextArea) {
        ChartArea* o = AreaRecord(other);
        if (other != handle && o->active && o->formPort == area->formPort && o->kind == kAreaFullEditing)
            SendToArea(other, kAreaEventDeactivate, 0);
    }
    // The deactivation above has run to its end by now, so the old area has finished its text
    // editing before the menus take this area's states.
    SendToArea(handle, kAreaEventActivate, 0);
}

// Declared ahead because SendToArea enters the handler for another area while a click is still
// being dealt with.
void HandleEventOfArea(Handle handle, AreaEventRecord* event, const Rect* rect);

void SendToArea(Handle handle, int16_t code, intptr_t value) {
    ChartArea* area = AreaRecord(handle);
    if (!area) return;
    AreaEventRecord event{};
    event.eventCode = code;
    event.firstValue = value;
    // The area's own rectangle is passed, so the handler finds nothing moved. The current area is
    // changed for the call and the former one put back afterwards.
    const Rect rect = area->formRect;
    const Handle current = ChartState()->currentArea;
    SetCurrentArea(handle);
    HandleEventOfArea(handle, &event, &rect);
    if (current) SetCurrentArea(current);
}

void Activate(ChartArea* area, const AreaEventRecord* event) {
    ChartGlobals* chart = ChartState();
    chart->lastDeactivatedArea = 0;
    // With a first value of 1 the last deactivated area is cleared and nothing else happens. An
    // area already active is left alone too, so action 3 is noted once per change.
    if (event->firstValue == 1 || area->active) return;
    area->active = 1;
    // The menus become the area's: its states go into them.
    RefreshAllMenuItems(area);
    area->menusStale = 1;
    area->actionCode = 3;
}

void Deactivate(Handle handle, ChartArea* area, const AreaEventRecord* event) {
    ChartGlobals* chart = ChartState();
    chart->lastDeactivatedArea = handle;
    if (event->firstValue != 1 && area->active) {
        area->active = 0;
        if (area->editedText) EndTextEditing(area, area->editedText);
        area->actionCode = 4;
    }
    // Stands outside the test above, so an unstored document with a field is saved even when the
    // area was not active or the first value is 1. Text editing has ended by the time the document
    // is written.
    if (area->unstored && area->tableNumber > 0 && area->fieldNumber > 0) SaveAreaToField(area);
}

// A picture of every object with six zero bytes after it, locked, for the
// engine (event 129).
void GivePicture(ChartArea* area, AreaEventRecord* event) {
    Handle picture = 0;
    const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
    if (PictureOfObjects(area, area->objectList, &picture) != noErr ||
        AppendSixByteRecord(area, zeros, picture) != noErr) {
        // On failure the engine gets zeros for pointer, size and token, and a picture already made
        // is released.
        DisposeChartHandle(picture);
        event->firstValue = 0;
        event->secondValue = 0;
        event->mouseV = event->mouseH = 0;
        event->reply = 0;
        return;
    }
    // The engine receives a bare pointer, which holds only while the block cannot move. The handle
    // travels as a token over the 4 bytes of mouseV and mouseH, and the picture-done event brings
    // it back for disposal.
    TbxLockHandle(picture);
    event->firstValue = reinterpret_cast<intptr_t>(TbxDeref(picture));
    event->secondValue = TbxGetHandleSize(picture);
    const uint32_t token = uint32_t(picture);
    std::memcpy(&event->mouseV, &token, 4);
    event->reply = 0;
}

// The Edit menu items the engine's editing events stand for (events 30 to
// 35: undo, cut, copy, paste, clear, select all).
constexpr int16_t kEditItemOfEvent[6] = {1, 3, 4, 5, 6, 9};

// An editing command from the engine: copy always; the others only for an
// area that may be edited in place and draws in the form itself.
void EditCommandEvent(ChartArea* area, int16_t code) {
    // The code must lie in the range from undo to select all, as the caller's cases ensure. Paste,
    // event 33, gives index 3 and thus item 5.
    const int16_t item = kEditItemOfEvent[code - kAreaEventUndo];
    const bool inPlace = area->settings[kSetEditInPlace] && !area->drawingWindow;
    if (code != kAreaEventCopy && !inPlace) return;
    ChartGlobals* chart = ChartState();
    const int16_t source = chart->commandSource;
    // The command runs as if chosen from a menu, then the earlier source returns. The globals are
    // asked for again afterwards and tested, since the command may have changed them.
    chart->commandSource = kCommandFromMenu;
    GetMenuHandler(area, 3, item);
    if ((chart = ChartState())) chart->commandSource = source;
}

// The engine's own Edit menu follows the area's: its items 1 and 3 to 7
// take the enabled state of the area's undo, cut, copy, paste, clear and
// select all.
void SyncEngineEditMenu(ChartArea* area, const AreaEventRecord* event) {
    const Handle menu = Handle(uint32_t(event->firstValue));
    if (!area->active || !menu || !TbxIsValidHandle(menu)) return;
    static constexpr int16_t kEngineItems[6] = {1, 3, 4, 5, 6, 7};
    for (int i = 0; i < 6; ++i) {
        // The two tables run in parallel and differ in the last entry, where the area's item 9
        // sets the engine's item 7.
        if (MenuItemEnabled(area, 3, kEditItemOfEvent[i])) TbxEnableItem(menu, kEngineItems[i]);
        else TbxDisableItem(menu, kEngineItems[i]);
    }
}

// The form shows another page: the area's scroll bars are shown only on the
// page the area lies on.
void FollowFormPage(ChartArea* area, int32_t page) {
    // The page is 0 until the first update event records one, so a page change that comes before
    // it hides the bars.
    const bool shown = area->formPage > 0 && area->formPage == page;
    for (Handle bar : {area->vScrollBar, area->hScrollBar}) {
        if (!bar) continue;
        if (shown) TbxShowControl(bar);
        else TbxHideControl(bar);
    }
}

// The mouse where it stands now, in the area's port.
Point MouseInPort() {
    // The conversion works on the current port, so the area's port has to be set first, which
    // HandleEventOfArea does before it dispatches.
    Point p{};
    TbxGetMouse(&p);
    TbxGlobalToLocal(&p);
    return p;
}

// Idle time for the active area: the tips follow the mouse, the caret
// blinks, the ruler marks follow the mouse over the page.
void IdleFormArea(ChartArea* area) {
    const Point p = MouseInPort();
    TrackMouseTips(area, p);
    if (area->editedText) IdleTextEdit(area, TextObjectRecord(area->editedText));
    if (TbxPtInRect(p, &area->viewRect)) UpdateRulerMarks(area, p, true, false);
}

// The cursor over the active area: the tool's over the page, else the arrow.
void AdjustFormAreaCursor(ChartArea* area) {
    const Point p = MouseInPort();
    if (!TbxPtInRect(p, &area->viewRect)) {
        EndChartBusy(kArrowCursor);
        return;
    }
    const int16_t tool = area->settings[kSetCurrentTool];
    const ChartGlobals* chart = ChartState();
    // A tool number outside the table gets class 0 without the table being read.
    const uint8_t toolClass = tool >= 0 && tool < kChartToolCount ? chart->toolTable[tool].toolClass : 0;
    if (toolClass == 1 || toolClass == 2) EndChartBusy(kDrawingCursor);
    else if (tool == 1) EndChartBusy(area->editedText ? kTextEditCursor : kTextToolCursor);
    else EndChartBusy(kArrowCursor);
}

// A click in a full editing area: its menu bar, its scroll bars, or the
// page.
void ClickFormArea(ChartArea* area, Point where, uint16_t modifiers) {
    if (TrackAreaMenuBar(area, where)) return;
    Handle control = 0;
    const GrafPtr port = area->formPort;
    const int16_t part = port ? TbxFindControl(where, port, &control) : 0;
    // A form's window can contain controls that are not the area's. A hit on one of those is
    // passed over and goes on to the zoom box and page tests.
    if (part && control && (control == area->vScrollBar || control == area->hScrollBar)) {
        TrackScrollBar(area, control, part, where);
        return;
    }
    const Rect zoomBox = ZoomBoxRect(area);
    if (area->settings[kSetZoomBox] && TbxPtInRect(where, &zoomBox)) ClickZoomBox(area, where, modifiers);
    else if (TbxPtInRect(where, &area->viewRect)) ClickInPage(area, where, modifiers);
}

// The steps before the switch put the area in order for whatever follows, the switch acts by kind
// and code, and the steps after it run for every kind. Cases end with break and not with return,
// because the port saved here is put back at the very end.
void HandleEventOfArea(Handle handle, AreaEventRecord* event, const Rect* rect) {
    ChartArea* area = AreaRecord(handle);
    ChartGlobals* chart = ChartState();
    const int16_t code = event->eventCode;
    // The area follows its object's rectangle.
    if (rect && std::memcmp(rect, &area->formRect, sizeof(Rect)) != 0 && area->kind != kAreaForPrinting)
        area->formRect = *rect;
    // The area lays itself out below its menu bar, which its menu band
    // option may have shown or hidden since.
    if (const Rect layout = AreaLayoutRectFor(area, area->formRect);
        area->kind != kAreaForPrinting && std::memcmp(&layout, &area->layoutRect, sizeof(Rect)) != 0) {
        area->layoutRect = layout;
        RelayoutAreaView(area);
        RecomputeViewOrigin(area);
    }
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (area->drawingWindow) TbxSetPort(area->drawingWindow);
    else if (area->formPort) TbxSetPort(area->formPort);
    SetUpFormView(area);
    // A scrap count other than the remembered one means the clipboard has changed since, so the
    // state kept about it is dropped.
    if (const int16_t count = TbxInfoScrap(); count != chart->scrapCount) ClearClipboardState();
    // Cleared at the start so that the action reported at the end belongs to this event.
    area->actionCode = 0;
    switch (area->kind) {
    case kAreaFullEditing:
        switch (code) {
        case kAreaEventIdle:
            if (area->active) IdleFormArea(area);
            break;
        case kAreaEventMouseDown:
            // The engine gives the click's place in the form's window.
            ClickFormArea(area, Point{event->mouseV, event->mouseH}, TbxCurrentModifiers());
            break;
        case kAreaEventKeyDown:
        case kAreaEventAutoKey:
            // The first value packs two bytes: 0x2461 passes 0x61 and then 0x24. A key the area
            // does not use, or one arriving while it is inactive, is answered with kKeyNotUsed.
            if (!area->active || !HandleChartKeyDown(area, uint8_t(event->firstValue & 0xFF),
                                                     uint8_t(event->firstValue >> 8 & 0xFF), 0))
                event->firstValue = kKeyNotUsed;
            break;
        case kAreaEventUpdate: {
            // A form may draw its window into an offscreen world copied to
            // the window afterwards: the area draws there too, or the copy
            // would cover it.
            if (chart->enginePort && chart->enginePort != area->formPort &&
                MapOffscreenToWindowPort(chart->enginePort) == area->formPort)
                TbxSetPort(chart->enginePort);
            area->formPage = HostGetDialogCurrentState();
            BeginChartBusy(area);
            // A second value of 1 brings fields and links up to date and 2 loads the document
            // again, both before the drawing below. The whole area is drawn then, so the refresh
            // is told not to invalidate.
            if (event->secondValue == 1) {
                RefreshFieldValues(area, false, area->objectList);
                RefreshLinkedObjects(area, area->objectList);
            } else if (event->secondValue == 2) {
                LoadFormAreaDocument(area);
                ApplyAreaViewOptions(area);
            }
            DrawFormArea(area);
            EndChartBusy();
            break;
        }
        case kAreaEventCursor:
            if (area->active) AdjustFormAreaCursor(area);
            else EndChartBusy();
            break;
        case kAreaEventUndo:
        case kAreaEventCut:
        case kAreaEventCopy:
        case kAreaEventPaste:
        case kAreaEventClear:
        case kAreaEventSelectAll: EditCommandEvent(area, code); break;
        case kAreaEventEditMenu: SyncEngineEditMenu(area, event); break;
        case kAreaEventPageChange: FollowFormPage(area, event->secondValue); break;
        case kAreaEventTips:
            TrackMouseTips(area, Point{event->mouseV, event->mouseH});
            break;
        case kAreaEventActivate: Activate(area, event); break;
        case kAreaEventDeactivate: Deactivate(handle, area, event); break;
        case kAreaEventPrintStart:
        case kAreaEventPrintHeight:
        case kAreaEventPrintSlice: event->firstValue = 0; break;
        case kAreaEventMinimumSize:
            event->reply = 121;
            event->firstValue = kEditingHeight;
            event->secondValue = kEditingWidth;
            break;
        case kAreaEventRefresh:
            // The single | evaluates both sides; with || a changed field would keep the linked
            // objects from being refreshed.
            if (RefreshFieldValues(area, true, area->objectList) | RefreshLinkedObjects(area, area->objectList))
                MarkChartChanged(area);
            break;
        case 128: event->reply = 3; break;
        case kAreaEventPicture: GivePicture(area, event); break;
        case kAreaEventPictureDone: {
            uint32_t token = 0;
            std::memcpy(&token, &event->mouseV, 4);
            DisposeChartHandle(Handle(token));
            break;
        }
        default: break;
        }
        break;
    case kAreaButton:
        switch (code) {
        case kAreaEventMouseDown:
            // The press only notes that the editor is wanted; it opens after the switch, once the
            // button has been tracked to its end.
            if (TrackButtonPress(area->layoutRect, Point{event->mouseV, event->mouseH})) {
                area->active = 1;
                area->editorWanted = 1;
            }
            break;
        case kAreaEventKeyDown:
        case kAreaEventAutoKey: event->firstValue = kKeyNotUsed; break;
        case kAreaEventUpdate: DrawButtonArea(&area->layoutRect, area->areaName); break;
        case kAreaEventCursor: EndChartBusy(); break;
        case kAreaEventPrintStart:
        case kAreaEventPrintHeight:
        case kAreaEventPrintSlice: event->firstValue = 0; break;
        default: break;
        }
        break;
    case kAreaForPrinting:
        switch (code) {
        case kAreaEventUpdate:
            area->printPosition = 0;
            DrawFormArea(area);
            area->printPosition = -1;
            break;
        case kAreaEventPrintStart:
            area->printPosition = 0;
            event->firstValue = 0;
            break;
        case kAreaEventPrintHeight:
            // What remains to print: a height of 1000 at position 720 leaves 280. A position of -1
            // counts as 0, and the answer does not fall below 0.
            event->firstValue = std::max<int32_t>(0, ObjectsHeight(area) - std::max<int32_t>(0, area->printPosition));
            break;
        case kAreaEventPrintSlice: PrintSlice(area); break;
        default: break;
        }
        break;
    default: break;
    }
    if (code == kAreaEventAskKind) event->firstValue = kKindAnswer;
    // After the event: the editor when asked for, hot links announced.
    if (area->editorWanted) {
        const bool toolBar = HostIsToolBarShown();
        if (toolBar) HostShowToolBar(false);
        EnterChartEditor(area);
        RunChartEventLoop(area);
        LeaveChartEditor(area);
        if (toolBar) HostShowToolBar(true);
        // The editor runs an event loop of its own, in which the area may go away, so the record
        // is fetched again and tested before use.
        area = AreaRecord(handle);
    }
    if (area) {
        PropagateHotLinkChanges(area);
        // Actions noted by the cases above, such as 3 on activation, go out here. A reported one
        // replaces whatever answer the first value held.
        if (area->actionCode && ReportAreaAction(area)) event->firstValue = kAreaActionReported;
    }
    TbxSetPort(saved);
}

void CreateFormArea(const EventBlock& b) {
    ChartGlobals* chart = ChartState();
    AreaEventRecord* event = b.event;
    const bool external = event->secondValue == -1;
    const uint8_t* name = b.name ? b.name : reinterpret_cast<const uint8_t*>("");
    // Cleared first so that the early returns leave no handle behind; the slot is filled once the
    // area is complete.
    if (b.slot) *b.slot = 0;
    if (name[0] == 0 && !external) return;
    int8_t kind = kAreaFullEditing;
    // A reply of 0 asks for printing and is decided before the size is looked at, so a small area
    // still prints its content and not a button.
    if (event->reply == 0) {
        kind = kAreaForPrinting;
    } else if ((chart->preferences[1] & kPrefSmallAreaAsButton) && !external &&
               (b.rect->right - b.rect->left < kEditingWidth || b.rect->bottom - b.rect->top < kEditingHeight)) {
        kind = kAreaButton;
    }
    const Handle handle = NewAreaRecord();
    if (!handle) return;
    SetCurrentArea(handle);
    ChartArea* area = AreaRecord(handle);
    area->kind = kind;
    area->inExternalWindow = external ? 1 : 0;
    area->formPage = 0;
    // Only a positive table leads to a search for the area's field, so the -1 of an external
    // window goes straight to the files.
    area->tableNumber = external ? int16_t(-1) : int16_t(event->secondValue & 0xFFFF);
    area->fieldNumber = -1;
    area->formPort = chart->enginePort;
    std::memcpy(area->areaName, name, size_t(name[0]) + 1);
    Rect r = *b.rect;
    if (external) TbxInsetRect(&r, -1, -1);
    area->formRect = *b.rect;
    area->layoutRect = r;
    area->portVisRect = area->formPort ? area->formPort->portRect : r;
    area->actionCode = 0;
    TakeDefaults(area);
    area->printPosition = -1;
    area->menuMarkerShown = external ? 0 : 1;
    area->menusRestricted = 0;
    InitMenuStates(area);
    InitAreaContent(handle, &r);
    // Fetched anew after the content has been set up, since the pointer from before may no longer
    // hold.
    area = AreaRecord(handle);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (area->formPort) TbxSetPort(area->formPort);
    SetUpFormView(area);
    // Loading comes first because the references and links to refresh arrive with the document, as
    // do the settings behind the view options.
    LoadFormAreaDocument(area);
    RefreshFieldValues(area, false, area->objectList);
    RefreshLinkedObjects(area, area->objectList);
    ApplyAreaViewOptions(area);
    // The loaded settings may show or hide the menu band, so the layout made before loading is
    // worked out again.
    area->layoutRect = AreaLayoutRectFor(area, area->formRect);
    RelayoutAreaView(area);
    SetUpFormView(area);
    // The list is taken from the loaded objects; published any earlier, it would find no links.
    PublishFieldLinks(area);
    if (area->formPort) TbxClipRect(&area->formPort->portRect);
    TbxSetPort(saved);
    // Filled before the action is reported, so the slot is already valid while the application's
    // method runs.
    if (b.slot) *b.slot = int32_t(uint32_t(handle));
    area->actionCode = 1;
    if (ReportAreaAction(area)) event->firstValue = kAreaActionReported;
}

// Closing asks about unsaved changes first: an external window's document
// always (cancel allowed unless the engine closes for good, 130), another
// area's only when its document is not kept in a field. False when the
// user cancelled: the area stays.
bool MayCloseFormArea(ChartArea* area, intptr_t value) {
    if (area->kind != kAreaFullEditing) return true;
    bool cancelAllowed = false;
    if (area->inExternalWindow) cancelAllowed = value != kEngineClosing;
    else if (!area->modified || (area->tableNumber > 0 && area->fieldNumber > 0)) return true;
    bool cancelled = false;
    AskSaveChanges(area, cancelAllowed, &cancelled);
    return !cancelled;
}

void CloseFormArea(const EventBlock& b, Handle handle) {
    ChartArea* area = AreaRecord(handle);
    if (!MayCloseFormArea(area, b.event->firstValue)) {
        b.event->firstValue = kAreaStays;
        return;
    }
    area = AreaRecord(handle);
    // Reported while the area is still whole, so the method can read it. The method may close the
    // area itself, which is why the record is tested again before the disposal.
    area->actionCode = 2;
    if (ReportAreaAction(area)) b.event->firstValue = kAreaActionReported;
    area = AreaRecord(handle);
    if (!area) return;
    // The record goes last because the scroll bars and the content are reached through it.
    DisposeAreaScrollBars(area);
    CloseAreaContent(handle);
    DisposeAreaRecord(handle);
    if (b.slot) *b.slot = 0;
}

} // namespace

OSErr LoadFromFieldValue(ChartArea* area, Handle value) {
    // The search comes before the clearing, so a value without chart data returns an error and
    // leaves the area as it was. A failure in reading comes after the clearing, when the old
    // content is gone.
    const int32_t at = FindPrivateBlock(area, value);
    if (at < 0) return kErrNotAChartDocument;
    ClearAreaContent(area);
    Handle list = 0;
    const OSErr err = ReadPrivateBlock(area, area, &list, at, value);
    InitAreaContentObjects(area, nullptr);
    if (err == noErr && list) {
        DisposeObjectList(area, &area->objectList);
        area->objectList = list;
    }
    // The links that came with the document are registered under this area's handle, so the engine
    // knows which area they belong to.
    const int32_t reference = int32_t(uint32_t(AreaHandleOf(area)));
    for (Handle node = area->hotLinkList; node; node = HotLinkNext(node))
        HostRegisterHotLinkArea(HotLinkName(node), int32_t(HotLinkKind(node)), reference, true);
    return err;
}

bool ReportAreaAction(ChartArea* area) {
    const int16_t n = area->actionCode;
    // Action n is bit n - 1 of the mask: action 4 needs 0x8. The range test keeps the shift within
    // the 32 bits.
    if (n < 1 || n > 32 || !(uint32_t(area->actionMask) >> (n - 1) & 1)) return false;
    const ChartGlobals* chart = ChartState();
    // From here on the answer is true even when no method can be called: it says that the mask
    // asks for the action, not that a method ran.
    if (!chart || chart->eventMethod[0] == 0) return true;
    const int16_t method = HostFindMethodByName(chart->eventMethod);
    if (method <= 0) return true;
    Handle values = 0;
    if (NewHostValueArray(4, &values) != noErr) return true;
    const bool elsewhere = area->inExternalWindow || area->kind == kAreaOffscreen;
    const int32_t table = area->inExternalWindow ? -1 : area->kind == kAreaOffscreen ? 0 : area->tableNumber;
    // The method receives four longs: area handle, action bit, table and field. A form area gives
    // its own numbers, an external window -1 and 0, an offscreen area 0 and 0.
    const int32_t longs[4] = {int32_t(uint32_t(AreaHandleOf(area))), int32_t(1u << (n - 1)), table,
                              elsewhere ? 0 : area->fieldNumber};
    for (int16_t i = 1; i <= 4; i++) {
        EngineValueRecord* v = GetHostValueAt(values, i);
        v->type = kEngineLong;
        v->Write<int32_t>(kValuePayload, longs[i - 1]);
    }
    HostCallMethod(method, values, 4);
    DisposeChartHandle(values);
    return true;
}

void HandleChartAreaEvent(void* block) {
    ChartGlobals* chart = ChartState();
    if (!chart || !block) return;
    const EventBlock b = Unpack(block);
    if (!b.event) return;
    // Placeholder and create events are handled before the slot is looked at, since they need no
    // existing area. The placeholder's reply brings the table number in.
    switch (b.event->eventCode) {
    case kAreaEventPlaceholder:
        DrawPlaceholder(b.rect, b.name, b.event->reply);
        b.event->firstValue = kPlaceholderDrawn;
        return;
    case kAreaEventCreate: CreateFormArea(b); return;
    default: break;
    }
    const Handle handle = SlotArea(b.slot);
    // An event whose slot is missing or does not hold a chart area's handle ends here without an
    // answer.
    if (!IsChartArea(handle)) return;
    SetCurrentArea(handle);
    ChartArea* area = AreaRecord(handle);
    if (b.event->eventCode != kAreaEventClose && area->kind != kAreaForPrinting && area->formPort)
        area->portVisRect = area->formPort->portRect;
    if (b.event->eventCode == kAreaEventClose) {
        CloseFormArea(b, handle);
        return;
    }
    // Activation goes first so that the click meets an area whose menus and state are already in
    // place.
    if (b.event->eventCode == kAreaEventMouseDown && area->kind == kAreaFullEditing) ActivateForClick(handle);
    HandleEventOfArea(handle, b.event, b.rect);
}

intptr_t PictureOfHotLink(ChartArea* area, const uint8_t* key) {
    // The kind fills the key's first 4 bytes and the rest, from byte 4, goes to the search.
    // Copying avoids an unaligned read.
    FourCharCode kind;
    std::memcpy(&kind, key, 4);
    const Handle node = FindHotLink(area, kind, key + 4);
    // The result -1 means that the link is missing, has no objects or gives no picture. Otherwise
    // a picture handle goes back, and releasing it is left to the caller.
    if (!node || ObjectListCount(HotLinkObjects(node)) == 0) return -1;
    Handle picture = 0;
    if (PictureOfObjects(area, HotLinkObjects(node), &picture) != noErr) return -1;
    return intptr_t(uint32_t(picture));
}

void DispatchChartAreaCall(int32_t selector, void* block, intptr_t* answer) {
    if (!answer || !*answer) return;
    // On entry the answer holds the address of the key, on return the result. The address is kept
    // here because the key is needed until the picture has been made.
    const uint8_t* key = reinterpret_cast<const uint8_t*>(*answer);
    if (selector == -6) {
        const Handle handle = Handle(uint32_t(uintptr_t(block)));
        *answer = IsChartArea(handle) ? PictureOfHotLink(AreaRecord(handle), key) : 0;
        return;
    }
    // A document read into an area of its own for the call.
    ChartGlobals* chart = ChartState();
    const Handle current = chart ? chart->currentArea : 0;
    Handle temporary = 0;
    if (CreateOffscreenArea(&temporary) != 0) {
        *answer = 0;
        return;
    }
    ChartArea* area = AreaRecord(temporary);
    OSErr err;
    // Selector -5 passes a file number in the block argument; the other selectors that get this
    // far pass a handle to the document.
    if (selector == -5) {
        err = ReadChartDocument(area, 0, int16_t(uintptr_t(block)));
    } else {
        err = ReadChartDocument(area, Handle(uint32_t(uintptr_t(block))), 0);
    }
    // Stays 0 when the document cannot be read, whereas a link that is not found gives -1.
    intptr_t result = 0;
    if (err == noErr) {
        // The document shows what its fields and its own links hold now.
        RefreshFieldValues(area, false, area->objectList);
        RefreshLinkedObjects(area, area->objectList);
        result = PictureOfHotLink(area, key);
    }
    // The temporary area's hot links are not the engine's.
    FreeHotLinkList(&area->hotLinkList);
    CloseAreaContent(temporary);
    DisposeAreaRecord(temporary);
    // Creating the offscreen area made it the current one, so the area that was current before is
    // put back.
    if (current) SetCurrentArea(current);
    *answer = result;
}

int16_t CreateOffscreenArea(Handle* result) {
    *result = 0;
    const Handle handle = NewAreaRecord();
    if (!handle) return memFullErr;
    ChartArea* area = AreaRecord(handle);
    if (OpenHiddenAreaWindow(area, &area->drawingWindow) != 0) {
        // Without a window the area has nowhere to draw, so its record is released and the result
        // stays 0.
        DisposeAreaRecord(handle);
        return kErrNoHiddenWindow;
    }
    area->madeByRoutine = 1;
    area->kind = kAreaOffscreen;
    area->formPage = 0;
    area->tableNumber = 0;
    area->fieldNumber = 0;
    // It draws in its hidden window only: no form's port.
    area->layoutRect = area->drawingWindow->portRect;
    area->portVisRect = area->layoutRect;
    area->printPosition = -1;
    area->actionCode = 0;
    TakeDefaults(area);
    area->menuMarkerShown = 0;
    area->menusRestricted = 0;
    InitMenuStates(area);
    InitAreaContent(handle, nullptr);
    RelayoutAreaView(AreaRecord(handle));
    // The new area is left as the current one; a caller that needs the former area has to save it
    // beforehand, as DispatchChartAreaCall does.
    SetCurrentArea(handle);
    *result = handle;
    return 0;
}
