// Picture pop-up menus and picture buttons: one cell of a picture cut into
// a grid, chosen by the variable's value. The description is parsed again
// before every use into one engine-wide set, so nothing here may yield
// between the parse and the last read of it.
#include "engine/forms/model/RecordLists.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/ArrayObjectParts.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Resources.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

// Holds the result of the latest parse only, so parsing for one object replaces what another left
// here. Drawing, menu tracking and button stepping read it directly instead of taking a copy.
PictureCellDescription gPictureCells;
// Written by TrackPictureMenuObject just before the menu opens, so it keeps the last top and left
// even when nothing was chosen.
PictureMenuPlacement gLastPictureMenuPlacement;

namespace {

constexpr Pattern kGrayPattern{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
constexpr int16_t kFirstPictureMenuId = 2578;
constexpr int16_t kShiftModifier = 0x200;
constexpr int16_t kDimMode = 15;
// Least number of ticks between two steps while the mouse is held on a button; at about 60 ticks a
// second this gives some seven steps a second.
constexpr uint32_t kStepTicks = 8;

// The separator of the description's fields: the language's parameter
// separator.
uint8_t FieldSeparator() {
    // The buffer starts zeroed, so a lookup that writes nothing falls back to a semicolon just as
    // an empty item does. Only the first character of a longer item counts.
    uint8_t item[256] = {0};
    GetIndexedString(item, 104, 1);
    return item[0] ? item[1] : ';';
}

// The fields of a description, split at the separator.
struct Fields {
    const uint8_t* text;
    int32_t length;
    // Offset of the next field's first character. After the last field it is length + 1, which is
    // how Next tells the end from an empty final field.
    int32_t at = 0;
    uint8_t separator;
    // The next field into out (length-prefixed); false past the end.
    bool Next(uint8_t* out) {
        out[0] = 0;
        // The test is > and not >=, so a trailing separator still yields an empty field: "4;"
        // gives "4", then "", then false. Because out is emptied first, callers may ignore the
        // result and read a missing field as 0.
        if (at > length) return false;
        int32_t end = at;
        while (end < length && text[end] != separator) ++end;
        // The length must fit the one-byte prefix; the rest of a longer field is skipped, since at
        // moves on from end and not from the copied length.
        const int32_t n = std::min<int32_t>(end - at, 255);
        out[0] = uint8_t(n);
        std::memcpy(out + 1, text + at, size_t(n));
        at = end + 1;
        return true;
    }
};

// A field's leading number (optional minus, then digits); 0 when it has none.
int32_t FieldNumber(const uint8_t* field, int32_t from = 1) {
    int32_t i = from;
    while (i <= field[0] && field[i] == ' ') ++i;
    bool negative = false;
    if (i <= field[0] && field[i] == '-') {
        negative = true;
        ++i;
    }
    // Digits stop being taken once n reaches 100000000, so the largest result is 999999999 and the
    // cast to int32_t cannot overflow: "1234567890" gives 123456789.
    int64_t n = 0;
    while (i <= field[0] && field[i] >= '0' && field[i] <= '9' && n < 100000000) n = n * 10 + (field[i++] - '0');
    return int32_t(negative ? -n : n);
}

// Clamping comes before the narrowing cast, so a huge count cannot wrap to a negative one. With at
// most 1000 columns and 1000 rows, the cell count also stays well within int32_t.
int16_t GridCount(const uint8_t* field) { return int16_t(std::clamp<int32_t>(FieldNumber(field), 0, 1000)); }

// Takes the picture from the named variable, choosing the interprocess store when the name begins
// with the interprocess prefix, which is cut off before the lookup. Gives 0 for a variable of
// another type.
Handle PictureOfVariable(const uint8_t* name) {
    // Without a process there are no variables to name.
    if (!CurrentProcessRecord()) return 0;
    TypedValue value{};
    const uint8_t* prefix = gUtil.InterprocessPrefix;
    if (prefix[0] && name[0] >= prefix[0] && std::memcmp(name + 1, prefix + 1, prefix[0]) == 0) {
        uint8_t bare[256];
        bare[0] = uint8_t(name[0] - prefix[0]);
        std::memcpy(bare + 1, name + 1 + prefix[0], bare[0]);
        FetchInterprocessVariable(bare, &value);
    } else {
        FetchVariable(name, &value);
    }
    if (value.type != kPictureValue) return 0;
    Handle picture;
    std::memcpy(&picture, value.payload + 4, 4);
    return picture;
}

// Turns the third field into a picture handle. A leading ':' or '?' followed by a nonzero number
// selects a picture by resource number, through two different loaders; anything else that isn't
// empty, including ":0", is looked up whole as a variable name.
Handle PictureOfField(const uint8_t* field) {
    if (field[0] >= 2 && (field[1] == ':' || field[1] == '?')) {
        const int32_t n = FieldNumber(field, 2);
        if (n != 0) {
            const int16_t id = int16_t(n);
            return field[1] == ':' ? TbxGetPicture(id) : GetResource(MakeFourCharCode("PICT"), id, 0);
        }
    }
    return field[0] ? PictureOfVariable(field) : 0;
}


ActiveObjectRecord* CellObject(Handle object) { return ArrayObjectRecord(object); }

// Copies the name into a buffer that must hold 32 bytes, and limits its length byte to 31 so that
// later reads by length stay inside it.
void VariableName(const ActiveObjectRecord* active, uint8_t* name) {
    std::memcpy(name, active->variableName, 32);
    name[0] = std::min<uint8_t>(name[0], 31);
}

int32_t Cells() { return int32_t(gPictureCells.columns) * gPictureCells.rows; }

// Stays an empty rectangle when no picture is loaded, so sizes computed from it come down to the
// margins alone.
Rect PictureFrame() {
    Rect frame{};
    if (gPictureCells.picture) TbxGetPictureFrame(gPictureCells.picture, &frame);
    return frame;
}

} // namespace

// The long value of a numeric variable: reals truncated, eight-byte values
// by their low word, other types 0.
int32_t NumericObjectLong(const TypedValue* value) {
    switch (value->type) {
    case kRealValue: {
        double d;
        std::memcpy(&d, value->payload, 8);
        // The range is tested before the cast, because converting an out-of-range double is
        // undefined; such values and NaN give 0. In range, 3.9 gives 3 and -3.9 gives -3.
        return d >= -2147483648.0 && d <= 2147483647.0 ? int32_t(d) : 0;
    }
    case kLongValue: {
        int32_t n;
        std::memcpy(&n, value->payload, 4);
        return n;
    }
    case kEightByteValue:
        return int32_t(uint32_t(GetEightByteValue(value)));
    default:
        return 0;
    }
}

// Reads the variable first to learn its type, so that a long or eight-byte variable keeps it. A
// variable of another type ends up real, and whatever non-real value it held is disposed before
// being replaced.
void StoreNumericObjectValue(Handle object, int32_t n) {
    ActiveObjectRecord* active = CellObject(object);
    if (!active) return;
    uint8_t name[32];
    VariableName(active, name);
    TypedValue value{};
    if (active->interprocess) FetchInterprocessVariable(name, &value);
    else FetchVariable(name, &value);
    TypedValue stored{};
    if (value.type == kLongValue) {
        stored.type = kLongValue;
        std::memcpy(stored.payload, &n, 4);
    } else if (value.type == kEightByteValue) {
        stored.type = kEightByteValue;
        SetEightByteValue(&stored, int64_t(uint32_t(n)));
    } else {
        if (value.type != kRealValue) DisposeValue(&value);
        stored.type = kRealValue;
        const double d = n;
        std::memcpy(stored.payload, &d, 8);
    }
    if (active->interprocess) StoreInterprocessVariable(name, &stored);
    else StoreVariable(name, &stored);
}

// Resets every field to its default. The picture handle is only forgotten here, not disposed.
void ReleasePictureCellDescription() { gPictureCells = PictureCellDescription{}; }

// Fills the shared set from a length-prefixed text. The order is columns, rows, picture, then
// horizontal margin, vertical margin and flags for a menu, or flags and interval for a button.
// With ';' as separator, "4;2;:128;0;30" describes a button of 4 by 2 cells, picture 128, no flags
// and an interval of 30 ticks. Fields left off the end read as 0, and a null description leaves
// the set cleared.
void ParsePictureCellDescription(const uint8_t* description, bool menu) {
    ReleasePictureCellDescription();
    if (!description) return;
    Fields fields{description + 1, description[0], 0, FieldSeparator()};
    uint8_t field[256];
    fields.Next(field);
    gPictureCells.columns = GridCount(field);
    fields.Next(field);
    gPictureCells.rows = GridCount(field);
    fields.Next(field);
    gPictureCells.picture = PictureOfField(field);
    if (menu) {
        fields.Next(field);
        gPictureCells.horizontalMargin = int16_t(std::clamp<int32_t>(FieldNumber(field), -1000, 1000));
        fields.Next(field);
        gPictureCells.verticalMargin = int16_t(std::clamp<int32_t>(FieldNumber(field), -1000, 1000));
        fields.Next(field);
        gPictureCells.flags = int16_t(FieldNumber(field));
    } else {
        fields.Next(field);
        gPictureCells.flags = int16_t(FieldNumber(field));
        fields.Next(field);
        gPictureCells.interval = std::max<int32_t>(FieldNumber(field), 0);
    }
}

// Leaves the shared set parsed as a side effect. Null out pointers are skipped. True means only
// that a picture was found; columns or rows may still be 0.
bool GetPictureCellDescription(const uint8_t* description, bool menu, Handle* picture, int16_t* columns,
                               int16_t* rows, int16_t* flags) {
    ParsePictureCellDescription(description, menu);
    if (picture) *picture = gPictureCells.picture;
    if (columns) *columns = gPictureCells.columns;
    if (rows) *rows = gPictureCells.rows;
    if (flags) *flags = gPictureCells.flags;
    return gPictureCells.picture != 0;
}

namespace {

// The span of part `index` of `count` along [start, end): each part takes
// the remaining length divided by the remaining parts, plus the gap. When
// the length leaves a remainder of exactly 1, the last pixel is a shared
// separator: parts reach one pixel further.
void CellSpan(int32_t start, int32_t end, int32_t count, int32_t index, int32_t gap, int16_t* from, int16_t* to) {
    int32_t length = end - start;
    // Three parts of 0 to 100 leave remainder 1, so they are sized from 99 and overlap by a pixel:
    // 0-34, 33-67, 66-100. A length of 101 leaves 2, which is spread instead: 0-33, 33-67, 67-101.
    const int32_t shared = count > 0 && length > 0 && length % count == 1 ? 1 : 0;
    length -= shared;
    int32_t at = start;
    for (int32_t i = 0; i <= index; ++i) {
        // Needs index < count, or the divisor reaches 0; GetPictureCellRect checks the cell number
        // before calling.
        const int32_t part = length / (count - i);
        if (i == index) {
            *from = int16_t(at);
            *to = int16_t(at + part + shared);
            return;
        }
        at += part + gap;
        length -= part;
    }
}

// The part of `count` along [start, end) whose accumulated far edge is at
// or past the coordinate; the last part when none is.
int32_t SpanAt(int32_t start, int32_t end, int32_t count, int32_t coordinate) {
    int32_t length = end - start;
    int32_t edge = start;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t part = length / (count - i);
        edge += part;
        length -= part;
        if (edge >= coordinate) return i;
    }
    return count - 1;
}

} // namespace

// Cells are numbered from 1, left to right and then down: with 4 columns, cell 6 is row 1, column
// 1, both counted from 0. A number outside the grid returns false and leaves out untouched, which
// callers use to draw nothing for such values.
bool GetPictureCellRect(const Rect* frame, int32_t cell, int16_t columns, int16_t rows, int16_t columnGap,
                        int16_t rowGap, Rect* out) {
    if (columns < 1 || rows < 1 || cell < 1 || cell > int32_t(columns) * rows) return false;
    const int32_t row = (cell - 1) / columns;
    const int32_t column = (cell - 1) % columns;
    CellSpan(frame->left, frame->right, columns, column, columnGap, &out->left, &out->right);
    CellSpan(frame->top, frame->bottom, rows, row, rowGap, &out->top, &out->bottom);
    return true;
}

// Uses the same numbering as GetPictureCellRect, so row 1, column 1 of 4 columns gives 1 * 4 + 1 +
// 1 = 6. A point outside the rectangle or an empty grid gives the fallback.
int32_t HitTestGridCell(const Rect* rect, int16_t columns, int16_t rows, int32_t fallback, Point point) {
    if (columns < 1 || rows < 1 || !TbxPtInRect(point, rect)) return fallback;
    const int32_t row = SpanAt(rect->top, rect->bottom, rows, point.v);
    const int32_t column = SpanAt(rect->left, rect->right, columns, point.h);
    return row * columns + column + 1;
}

// Draws one cell stretched to fill rect. Without a picture a gray frame marks the place; a cell
// number outside the grid draws nothing.
void DrawPictureCell(const PictureCellDescription* description, const Rect* rect, int32_t cell, bool dim) {
    if (!description->picture) {
        TbxPenNormal();
        TbxPenPat(&kGrayPattern);
        TbxFrameRect(rect);
        TbxPenNormal();
        return;
    }
    Rect frame{};
    TbxGetPictureFrame(description->picture, &frame);
    Rect c{};
    if (!GetPictureCellRect(&frame, cell, description->columns, description->rows, 0, 0, &c)) return;
    const int32_t cellWidth = c.right - c.left, cellHeight = c.bottom - c.top;
    // Both sizes are divisors below, and a picture smaller than its grid can have cells of no
    // width or height.
    if (cellWidth <= 0 || cellHeight <= 0) return;
    const int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
    // The whole picture's rectangle, scaled so the cell fills the object.
    Rect whole;
    // For a 100 by 50 picture in 4 by 2 cells, cell 6 starts at 25, 25. Drawn into a 50 by 50
    // object at 10, 10, the whole picture runs from -40, -40 to 160, 60, which puts that cell
    // exactly on the object. The products are 64-bit because two coordinate spans multiplied can
    // exceed 32 bits.
    whole.left = int16_t(rect->left - int64_t(c.left - frame.left) * width / cellWidth);
    whole.top = int16_t(rect->top - int64_t(c.top - frame.top) * height / cellHeight);
    whole.right = int16_t(whole.left + int64_t(frame.right - frame.left) * width / cellWidth);
    whole.bottom = int16_t(whole.top + int64_t(frame.bottom - frame.top) * height / cellHeight);
    ClipAndPort save;
    // The picture is drawn at its whole size, far beyond the one cell, so the drawing and the
    // dimming stay within this clip bracket.
    SaveClipAndPort(&save, rect);
    DrawPictureTransparent(description->picture, &whole, (description->flags & kCellTransparent) != 0);
    if (dim) {
        TbxPenNormal();
        TbxPenPat(&kGrayPattern);
        TbxPenMode(kDimMode);
        TbxPaintRect(rect);
        TbxPenNormal();
    }
    RestoreClipAndPort(&save);
}

// Adds base to the variable's value to get the cell. Menus pass 0, as their values count from 1;
// buttons pass 1, as theirs count from 0. Base also selects the menu or button form of the
// description.
void DrawPictureCellForValue(Handle object, const Rect* rect, int32_t base) {
    const ActiveObjectRecord* active = CellObject(object);
    if (!active) return;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    const int32_t n = NumericObjectLong(&value);
    // Parsed after the value is fetched, so that nothing done during the fetch can replace the set
    // before it is drawn.
    ParsePictureCellDescription(active->title, base == 0);
    // Menus have no special state cells, so a disabled menu object is dimmed. DrawPictureCell
    // still reads the transparency flag from the set itself.
    const int16_t flags = base == 0 ? 0 : gPictureCells.flags;
    const int32_t cells = Cells();
    if (disabled) {
        // The disabled cell is the last of the grid, and the rollover cell is the last one left
        // before it. With 8 cells and both flags set, cell 8 shows disabled and cell 7 rollover.
        if (flags & kCellDisabledCell) DrawPictureCell(&gPictureCells, rect, cells, false);
        else DrawPictureCell(&gPictureCells, rect, base + n, true);
    } else if ((flags & kCellRollover) && active->byte6) {
        DrawPictureCell(&gPictureCells, rect, (flags & kCellDisabledCell) ? cells - 1 : cells, false);
    } else {
        DrawPictureCell(&gPictureCells, rect, base + n, false);
    }
}

void DrawPictureMenuObject(Handle object, const Rect* rect) { DrawPictureCellForValue(object, rect, 0); }
void DrawPictureButtonObject(Handle object, const Rect* rect) { DrawPictureCellForValue(object, rect, 1); }

// --- The pop-up grid ---

namespace {

struct GridMenuState {
    int32_t current = 0;  // the variable's cell
    // Starts equal to current and follows the pointer during tracking; 0 means the pointer is over
    // no cell.
    int32_t highlighted = 0;
};
GridMenuState gGridMenu;

void DrawGridMenu(Handle menu, const Rect* menuRect) {
    const int16_t width = int16_t(menuRect->right - menuRect->left), height = int16_t(menuRect->bottom - menuRect->top);
    if (width <= 0 || height <= 0) return;
    const Rect bounds{0, 0, height, width};
    GWorldPtr world = nullptr;
    if (TbxNewGWorld(&world, 32, &bounds) != 0 || !world) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(world);
    TbxEraseRect(&bounds);
    const Rect frame = PictureFrame();
    // The picture starts inside the margins, at the same offset that the menu proc uses for hit
    // testing.
    Rect picture{gPictureCells.verticalMargin, gPictureCells.horizontalMargin,
                 int16_t(gPictureCells.verticalMargin + frame.bottom - frame.top),
                 int16_t(gPictureCells.horizontalMargin + frame.right - frame.left)};
    TbxDrawPicture(gPictureCells.picture, &picture);
    Rect cell{};
    // A variable whose value is outside the grid, such as 0, has no cell to mark.
    if (GetPictureCellRect(&picture, gGridMenu.current, gPictureCells.columns, gPictureCells.rows, 0, 0, &cell)) {
        TbxInsetRect(&cell, -1, -1);
        TbxPenSize(2, 2);
        TbxPenPat(&kGrayPattern);
        TbxFrameRect(&cell);
        TbxPenNormal();
    }
    if (GetPictureCellRect(&picture, gGridMenu.highlighted, gPictureCells.columns, gPictureCells.rows, 0, 0, &cell)) {
        TbxInsetRect(&cell, -2, -2);
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        TbxRGBForeColor(&white);
        TbxPenSize(3, 3);
        TbxFrameRect(&cell);
        TbxPenNormal();
        const RGBColor black{0, 0, 0};
        TbxRGBForeColor(&black);
        TbxInsetRect(&cell, -1, -1);
        TbxFrameRect(&cell);
    }
    TbxSetPort(saved);
    TbxDisposeGWorld(world);
    (void)menu;
}

} // namespace

// Answers the menu definition messages: 0 draws, 1 finds the item under the pointer, 2 sets the
// size and 3 places the menu. It has no arguments for the grid, so gPictureCells and gGridMenu
// must stay as TrackPictureMenuObject set them until tracking ends.
void PictureGridMenuProc(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item) {
    const Rect frame = PictureFrame();
    const int16_t width = int16_t(2 * gPictureCells.horizontalMargin + frame.right - frame.left);
    const int16_t height = int16_t(2 * gPictureCells.verticalMargin + frame.bottom - frame.top);
    switch (message) {
    case 2:
        if (menu) {
            TbxDerefAs<MenuInfo>(menu)->menuWidth = width;
            TbxDerefAs<MenuInfo>(menu)->menuHeight = height;
        }
        break;
    case 3:
        // The hit point is taken as the top left corner whatever the current item is, because the
        // caller has already chosen the place.
        menuRect->top = hitPoint.v;
        menuRect->left = hitPoint.h;
        menuRect->bottom = int16_t(hitPoint.v + height);
        menuRect->right = int16_t(hitPoint.h + width);
        break;
    case 0:
    case 16967:
        DrawGridMenu(menu, menuRect);
        break;
    case 1: {
        Rect grid = *menuRect;
        grid.left = int16_t(grid.left + gPictureCells.horizontalMargin);
        grid.top = int16_t(grid.top + gPictureCells.verticalMargin);
        grid.right = int16_t(grid.left + frame.right - frame.left);
        grid.bottom = int16_t(grid.top + frame.bottom - frame.top);
        // Margins are outside the grid, so a pointer there gives item 0, no choice. Redrawing
        // happens only when the item changes.
        const int32_t chosen = HitTestGridCell(&grid, gPictureCells.columns, gPictureCells.rows, 0, hitPoint);
        if (chosen != *item) {
            *item = int16_t(chosen);
            gGridMenu.highlighted = chosen;
            DrawGridMenu(menu, menuRect);
        }
        break;
    }
    default:
        break;
    }
}

// Opens the grid as a pop-up menu and stores the chosen cell number. Returns true only when the
// value changed; a missing picture, a disabled object, a cancelled menu or choosing the current
// cell all give false.
bool TrackPictureMenuObject(Handle object, const ToolboxEvent* event) {
    const ActiveObjectRecord* active = CellObject(object);
    if (!active) return false;
    ParsePictureCellDescription(active->title, true);
    if (!gPictureCells.picture) return false;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    if (disabled) return false;
    const int32_t current = NumericObjectLong(&value);
    // Parsing again after the read keeps the description the menu shows.
    ParsePictureCellDescription(active->title, true);
    // Takes the first menu number not in use, so that inserting this temporary menu cannot clash
    // with an existing one.
    int16_t id = kFirstPictureMenuId;
    while (TbxGetMenuHandle(id) && id < 32767) ++id;
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>("\0"));
    if (!menu) return false;
    TbxSetMenuDefinition(menu, PictureGridMenuProc);
    // A pop-up menu must be in the menu list to be tracked; inserting it as hierarchical keeps it
    // out of the menu bar.
    TbxInsertMenu(menu, kHierarchicalMenu);
    const Rect frame = PictureFrame();
    const int32_t width = frame.right - frame.left + 2 * gPictureCells.horizontalMargin + 5;
    const int32_t height = frame.bottom - frame.top + 2 * gPictureCells.verticalMargin + 5;
    Point mouse = event ? event->where : Point{0, 0};
    const Rect screen = TbxScreenBounds();
    int32_t top = mouse.v + 2, left = mouse.h + 2;
    // A menu that would cross the right or bottom edge opens on the other side of the pointer.
    // With the mouse at 1000, a width of 205 and a screen ending at 1024, 1002 + 205 is too far,
    // so left becomes 795.
    if (left + width > screen.right) left = mouse.h - width;
    if (top + height > screen.bottom) top = mouse.v - height;
    gLastPictureMenuPlacement = PictureMenuPlacement{int16_t(top), int16_t(left)};
    gGridMenu = GridMenuState{current, current};
    // This call and its counterpart below enclose the whole of tracking, while the menu proc keeps
    // reading the shared set.
    AdjustSwitchLock(1, 0);
    const int32_t answer = TbxPopUpMenuSelect(menu, int16_t(top), int16_t(left), int16_t(current));
    AdjustSwitchLock(1, 1);
    // The menu leaves the menu list before it is disposed, so the list never holds a dead handle.
    TbxDeleteMenu(id);
    TbxSetMenuDefinition(menu, nullptr);
    TbxDisposeMenu(menu);
    // The low word of the answer is the item, which here is the cell number; the high word is the
    // menu number.
    const int32_t chosen = answer & 0xFFFF;
    if (answer == 0 || chosen == current) return false;
    StoreNumericObjectValue(object, chosen);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (port) {
        Rect r = ScrolledObjectRect(active);
        TbxInvalRect(&r);
    }
    return true;
}

// --- Picture buttons ---

namespace {

// Redraws the button with the cell of the value, buffered so the window
// never shows the background alone.
void ShowButtonValue(const Rect* rect, int32_t value, void* lookProc) {
    BeginPortOffscreenDrawing(rect);
    CallLookForRect(rect, reinterpret_cast<LookProc>(lookProc));
    DrawPictureCell(&gPictureCells, rect, value + 1, false);
    EndOffscreenDrawing();
}

bool MouseInside(const Rect* rect) {
    Point where;
    TbxGetMouse(&where);
    TbxGlobalToLocal(&where);
    return TbxPtInRect(where, rect);
}

} // namespace

// Follows the mouse until release, previewing cells as it goes, and stores the variable only at
// the end. The preview works from a local value, so leaving the button brings back the starting
// cell.
bool TrackPictureButtonClick(Handle object, const ToolboxEvent* event, void* lookProc) {
    ActiveObjectRecord* active = CellObject(object);
    if (!active) return false;
    ParsePictureCellDescription(active->title, false);
    if (!gPictureCells.picture) return false;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    if (disabled) return false;
    ParsePictureCellDescription(active->title, false);
    // A button with an interval is advanced by StepPictureButtonObject, so a click is accepted
    // without touching its value.
    if (gPictureCells.interval != 0) return true;
    const int16_t flags = gPictureCells.flags;
    // Clicks must not reach the state cells at the end of the grid: 8 cells with both flags leave
    // 6, values 0 to 5.
    int32_t n = Cells();
    if (flags & kCellDisabledCell) --n;
    if ((flags & kCellRollover) && n > 2) --n;
    const int32_t start = NumericObjectLong(&value);
    const Rect rect = ScrolledObjectRect(active);
    ProcessRecord* process = CurrentProcessRecord();
    const Rect savedDrawing = process ? process->drawingRect : Rect{};
    if (process) process->drawingRect = rect;
    const bool back = event && (event->modifiers & kShiftModifier);
    int32_t shown = start;
    uint32_t lastStep = 0;
    bool first = true;
    while (TbxStillDown()) {
        const uint32_t now = TbxTickCount();
        // The first pass skips the wait, so a short click still takes effect. The unsigned
        // difference stays right when the tick count wraps.
        if (!first && now - lastStep < kStepTicks) continue;
        first = false;
        lastStep = now;
        int32_t next = start;
        if (MouseInside(&rect) && n > 0) {
            // Stepping from the shown value keeps advancing while the button is held; stepping
            // from start gives the same neighbour each time, so one press moves one cell.
            const int32_t reference = (flags & kCellStepFromShown) ? shown : start;
            // Two cells without wrapping act as a toggle, and the shift key makes no difference.
            if (n == 2 && !(flags & kCellWrap)) {
                next = reference == 0 ? 1 : 0;
            } else {
                next = reference + (back ? -1 : 1);
                // Adding n before the second remainder handles stepping back from 0: with n = 6,
                // -1 becomes 5. Without wrapping, the value stops at either end.
                if (flags & kCellWrap) next = ((next % n) + n) % n;
                else next = std::clamp<int32_t>(next, 0, n - 1);
            }
        }
        if (next != shown) {
            shown = next;
            ShowButtonValue(&rect, shown, lookProc);
        }
    }
    const bool changed = shown != start;
    if (changed) {
        int32_t stored = shown;
        // A momentary button goes back to a resting value on release, yet the click still reports
        // true because changed was worked out beforehand.
        if (flags & kCellMomentary) {
            stored = (flags & kCellRollover) ? 2 : 0;
            ShowButtonValue(&rect, stored, lookProc);
        }
        StoreNumericObjectValue(object, stored);
    }
    if (process) process->drawingRect = savedDrawing;
    active->byte6 = 1;
    return changed;
}

// Called repeatedly to update the rollover state and advance a timed button; the result says
// whether the object needs redrawing.
bool StepPictureButtonObject(WindowPtr window, Handle object, const Rect* visible, Handle) {
    ActiveObjectRecord* active = CellObject(object);
    if (!active) return false;
    TypedValue value{};
    uint8_t disabled = 0, modified = 0;
    FetchObjectVariableValue(object, &value, &disabled, &modified, false);
    if (disabled) return false;
    const int32_t current = NumericObjectLong(&value);
    ParsePictureCellDescription(active->title, false);
    const int16_t flags = gPictureCells.flags;
    bool redraw = false;
    if (flags & kCellRollover) {
        bool over = false;
        if (window && TbxFrontWindow() == window) {
            Point where;
            TbxGetMouse(&where);
            GrafPtr saved = nullptr;
            TbxGetPort(&saved);
            // Local coordinates depend on the current port, so the window's port is set for the
            // conversion and the earlier one put back.
            TbxSetPort(window);
            TbxGlobalToLocal(&where);
            TbxSetPort(saved);
            over = visible && TbxPtInRect(where, visible);
        }
        if (uint8_t(over) != active->byte6) redraw = true;
        active->byte6 = over;
    } else {
        active->byte6 = 0;
    }
    // Timed stepping pauses while the pointer is over a rollover button.
    if (active->byte6 || gPictureCells.interval == 0) return redraw;
    const uint32_t now = TbxTickCount();
    // long1 holds the tick of the last step, and -1 lets the first step happen at once.
    if (active->long1 != -1 && now - uint32_t(active->long1) < uint32_t(gPictureCells.interval)) return redraw;
    active->long1 = int32_t(now);
    // State cells stay out of the animation: 8 cells with both flags cycle through values 0 to 5,
    // and 5 is followed by 0.
    const int32_t cycle = Cells() - ((flags & kCellDisabledCell) ? 1 : 0) - ((flags & kCellRollover) ? 1 : 0);
    if (cycle < 1) return redraw;
    StoreNumericObjectValue(object, (current + 1) % cycle);
    // The variable advances even when the object is out of view; only the redraw is left out.
    return visible && !TbxEmptyRect(visible);
}
